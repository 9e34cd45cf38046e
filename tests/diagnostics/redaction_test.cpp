#include "diagnostics/LogRedaction.h"

#include "core/KnownSecrets.h"

#include <gtest/gtest.h>

using namespace LogRedaction;

namespace {

struct Case {
    const char* input;
    const char* expected;
};

} // namespace

TEST(Redaction, DiskRulesTable)
{
    const Case cases[] = {
        // Authorization header, any letter case.
        {"Authorization: Bearer abc.DEF_1-2", "Authorization: Bearer [REDACTED]"},
        {"AUTHORIZATION:bearer   tok", "Authorization: Bearer [REDACTED]"},
        {"authorization: BEARER xyz rest", "Authorization: Bearer [REDACTED] rest"},
        // A whole bearer token goes, base64 padding and +/~ included.
        {"token bearer ab+c/d~e== tail", "token Bearer [REDACTED] tail"},
        {"Authorization: Bearer eyJ0eXAi.eyJzdWIi.sig+/x==", "Authorization: Bearer [REDACTED]"},
        // A token that begins with another character is left alone.
        {"bearer [abc]", "bearer [abc]"},
        {"bearer", "bearer"},
        // API keys keep name and separator; the value goes up to a comma or blank.
        {"api_key: abc123, next", "api_key: [REDACTED], next"},
        // "key=" runs again over "api_key=[REDACTED]," and takes the comma with it.
        {"api_key=abc123, next", "api_key=[REDACTED] next"},
        {"API-KEY: secret rest", "API-KEY: [REDACTED] rest"},
        {"apikey =  v", "apikey =  [REDACTED]"},
        {"api key:v1", "api key:[REDACTED]"},
        // Query strings: the value up to "&" or blank, also in longer names.
        {"https://x/y?key=abc&lang=en", "https://x/y?key=[REDACTED]&lang=en"},
        {"?mykey=abc def", "?mykey=[REDACTED] def"},
        // "sk-" keys: the whole key, dashes and underscores included.
        {"use sk-abc123 now", "use sk-[REDACTED] now"},
        {"sk-proj-AbC_9-xyz.", "sk-[REDACTED]."},
        {"SK-abc", "SK-abc"},
        {"task-force", "task-force"},
        {"中文sk-abc", "中文sk-abc"},
        {"中文 sk-abc 完", "中文 sk-[REDACTED] 完"},
        // Nothing secret: unchanged.
        {"plain 中文 line", "plain 中文 line"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redactSensitiveContent(QString::fromUtf8(c.input)).toStdString(), c.expected) << c.input;
}

TEST(Redaction, RulesAreIdempotentOverCorpus)
{
    const char* corpus[] = {
        "Authorization: Bearer abc.def api_key=1 key=2&x=3 sk-4-5",
        "bearer a+b/c== bearer ~x api-key:zz,yy",
        "GET /v1?key=abc&apikey=def&sk=sk-ghi_jkl",
        "authorization:bearer x, Authorization: Bearer [REDACTED]",
        "key=key=key= sk-sk-sk- bearer bearer q",
        "api_key=sk-abc123 Bearer sk-zz",
        "中文sk-abc、bearer 令牌 key=值&下一个",
    };
    for (const char* text : corpus) {
        const QString once = redactSensitiveContent(QString::fromUtf8(text));
        EXPECT_EQ(redactSensitiveContent(once), once) << text;
        const QString upload = redactRemoteUploadContent(QString::fromUtf8(text));
        EXPECT_EQ(redactRemoteUploadContent(upload), upload) << text;
    }
}

TEST(Redaction, UploadRulesTable)
{
    const Case cases[] = {
        {"mail Alice.B+x@Example.COM now", "mail [REDACTED_EMAIL] now"},
        {"学生a@b.cn说", "学生a@b.cn说"}, // no word boundary before "a": CJK letters are word characters
        {"学生 a@b.cn 说", "学生 [REDACTED_EMAIL] 说"},
        {"question=what is this answer=it is a test", "question=[REDACTED_TEXT] answer=[REDACTED_TEXT]"},
        {"mode=interview question=你好 吗 len=3", "mode=interview question=[REDACTED_TEXT] len=3"},
        {"QUESTION=x y", "QUESTION=[REDACTED_TEXT]"},
        // "transcript=" is found inside "visibleTranscript=".
        {"visibleTranscript=abc count=2", "visibleTranscript=[REDACTED_TEXT] count=2"},
        {"audiosource=mic x=1", "audiosource=[REDACTED_TEXT] x=1"},
        // The second occurrence survives unless inside the first value.
        {"question=a b=1 question=c", "question=[REDACTED_TEXT] b=1 question=c"},
        {"question=a question=c d=1", "question=[REDACTED_TEXT] question=c d=1"},
        {"question=a,question=c d=1", "question=[REDACTED_TEXT] d=1"},
        {"session start Authorization: Bearer t", "session start Authorization: Bearer [REDACTED]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redactRemoteUploadContent(QString::fromUtf8(c.input)).toStdString(), c.expected) << c.input;
}

namespace {

QStringList numbered(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines.append(QStringLiteral("line %1").arg(i));
    return lines;
}

} // namespace

TEST(Redaction, FocusedLines)
{
    QStringList lines = numbered(20);
    EXPECT_TRUE(focusedRemoteUploadLines(lines, 2, 24).isEmpty());

    lines[3] = QStringLiteral("x Failed here");
    lines[15] = QStringLiteral("超时了");
    EXPECT_EQ(focusedRemoteUploadLines(lines, 2, 24),
              QStringList({"line 1", "line 2", "x Failed here", "line 4", "line 5", "...", "line 13", "line 14",
                           "超时了", "line 16", "line 17"}));

    // Three positions apart: one unbroken group of eight.
    lines = numbered(20);
    lines[5] = QStringLiteral("error a");
    lines[8] = QStringLiteral("error b");
    EXPECT_EQ(focusedRemoteUploadLines(lines, 2, 24).size(), 8);
    EXPECT_FALSE(focusedRemoteUploadLines(lines, 2, 24).contains(QStringLiteral("...")));

    // Signals at both ends contribute only the side that exists.
    lines = numbered(10);
    lines[0] = QStringLiteral("crash first");
    lines[9] = QStringLiteral("crash last");
    EXPECT_EQ(focusedRemoteUploadLines(lines, 2, 24),
              QStringList({"crash first", "line 1", "line 2", "...", "line 7", "line 8", "crash last"}));

    // Only the latest 24 marked positions.
    lines = numbered(40);
    for (int i = 0; i < 40; i += 2)
        lines[i] = QStringLiteral("error %1").arg(i);
    const QStringList focused = focusedRemoteUploadLines(lines, 2, 24);
    EXPECT_EQ(focused.size(), 24);
    EXPECT_EQ(focused.first(), QStringLiteral("error 16"));
    EXPECT_EQ(focused.last(), QStringLiteral("line 39"));
}

// Every token, key or password form must lose its whole value, on disk and in
// uploads, while the text around it stays.
TEST(Redaction, SecretFormsLoseTheirWholeValue)
{
    const char* jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl";
    const Case cases[] = {
        {"h Bearer=%1 t", "h Bearer [REDACTED] t"},
        {"h bearer:%1 t", "h Bearer [REDACTED] t"},
        {"h Bearer%20%1 t", "h Bearer [REDACTED] t"},
        // The log writes a line feed as backslash and "n" before the rules run.
        {"h Bearer\\n%1 t", "h Bearer [REDACTED] t"},
        {"h Bearer\r\\n%1 t", "h Bearer [REDACTED] t"},
        // The tail of a token cut by a line feed goes with it.
        {"h Bearer eyJhbGci\\nOiJIUzI1NiJ9 t", "h Bearer [REDACTED] t"},
        {"Authorization: Bearer abc\\ndef", "Authorization: Bearer [REDACTED]"},
        // A doubled prefix is one prefix.
        {"h Bearer Bearer %1 t", "h Bearer [REDACTED] t"},
        {"Authorization: Bearer bearer %1", "Authorization: Bearer [REDACTED]"},
        // JSON fields and form fields named after secrets.
        {R"({"accessToken":"%1","x":1})", R"({"accessToken":"[REDACTED]","x":1})"},
        {R"({"refreshToken" : "r.e\"f-1", "x":1})", R"({"refreshToken" : "[REDACTED]", "x":1})"},
        {"grant access_token=%1&refresh_token=abc.def&x=1", "grant access_token=[REDACTED]&refresh_token=[REDACTED]&x=1"},
        {R"({"api_key": "abc 123, def"})", R"({"api_key": "[REDACTED]"})"},
        {R"({"apiKey":"zzz"})", R"({"apiKey":"[REDACTED]"})"},
        {R"({"email":"a","password":"p@ss w,rd"})", R"({"email":"a","password":"[REDACTED]"})"},
        {"login password=hunter2,x&remember=1", "login password=[REDACTED]&remember=1"},
        {"PASSWORD: s3cret next", "PASSWORD: [REDACTED] next"},
        // Words that merely look alike stay.
        {"token_type bearer [x] passwords saved", "token_type bearer [x] passwords saved"},
        {R"({"token_type":"bearer"})", R"({"token_type":"bearer"})"},
    };
    for (const Case& c : cases) {
        const QString input = QString::fromUtf8(c.input).replace(QStringLiteral("%1"), QString::fromLatin1(jwt));
        const QString disk = redactSensitiveContent(input);
        EXPECT_EQ(disk.toStdString(), c.expected) << c.input;
        EXPECT_FALSE(disk.contains(QLatin1String("c2lnbmF0dXJl"))) << c.input;
        EXPECT_EQ(redactSensitiveContent(disk), disk) << c.input;
        EXPECT_EQ(redactRemoteUploadContent(input).toStdString(), c.expected) << c.input;
    }
}

// A value the program knows to be secret goes wherever it stands, with no
// keyword before it; one too short to tell from ordinary words is left to the
// keyword rules, and a replaced value is forgotten.
TEST(Redaction, KnownSecretsGoWhereverTheyStand)
{
    using KnownSecrets::Kind;
    const QString access = QStringLiteral("at-7f3a9c1e5b");
    const QString refresh = QStringLiteral("rt-99e1d0aa42");
    KnownSecrets::remember(Kind::accessToken, access);
    KnownSecrets::remember(Kind::refreshToken, refresh);
    KnownSecrets::remember(Kind::password, QStringLiteral("hunter2!"));
    const Case cases[] = {
        {"bad request from token at-7f3a9c1e5b", "bad request from token [REDACTED]"},
        {"(at-7f3a9c1e5b,rt-99e1d0aa42)", "([REDACTED],[REDACTED])"},
        {"x=at-7f3a9c1e5bat-7f3a9c1e5b", "x=[REDACTED][REDACTED]"},
        {"wrong credentials: hunter2! for you", "wrong credentials: [REDACTED] for you"},
        {"AT-7F3A9C1E5B differs in case", "AT-7F3A9C1E5B differs in case"},
        {"Bearer at-7f3a9c1e5b", "Bearer [REDACTED]"},
    };
    for (const Case& c : cases) {
        const QString input = QString::fromUtf8(c.input);
        const QString disk = redactSensitiveContent(input);
        EXPECT_EQ(disk.toStdString(), c.expected) << c.input;
        EXPECT_EQ(redactSensitiveContent(disk), disk) << c.input;
        EXPECT_EQ(redactRemoteUploadContent(input).toStdString(), c.expected) << c.input;
    }
    KnownSecrets::remember(Kind::password, QStringLiteral("abc"));
    EXPECT_EQ(redactSensitiveContent(QStringLiteral("abc hunter2! abcdef")), QStringLiteral("abc hunter2! abcdef"));
    KnownSecrets::remember(Kind::accessToken, QString());
    KnownSecrets::remember(Kind::refreshToken, QString());
    KnownSecrets::remember(Kind::password, QString());
    EXPECT_EQ(redactSensitiveContent(QStringLiteral("token at-7f3a9c1e5b")), QStringLiteral("token at-7f3a9c1e5b"));
}

// The address rule runs on the logger's only thread: a long line of
// URL-encoded text with one address must not take time in its square.
TEST(Redaction, AddressRuleIsLinearOnLongLines)
{
    QString encoded;
    while (encoded.size() < 200'000)
        encoded += QStringLiteral("%E4%B8%AD%E6%96%87+");
    const QString line = encoded + QStringLiteral(" mail me at student@uni.edu.cn now");
    // Same result as the plain expression, which a short line still shows.
    EXPECT_TRUE(redactRemoteUploadContent(line).endsWith(QStringLiteral(" mail me at [REDACTED_EMAIL] now")));
    // One address glued to the long run: the run is its local part from the
    // first word boundary on.
    const QString glued = encoded + QStringLiteral("x@y.org tail");
    EXPECT_EQ(redactRemoteUploadContent(glued), QStringLiteral("%[REDACTED_EMAIL] tail"));
    // A run that ends in "@" without a domain is left as it is.
    const QString noDomain = encoded + QStringLiteral("@ tail");
    EXPECT_EQ(redactRemoteUploadContent(noDomain), noDomain);
}

TEST(Redaction, AddressRuleMatchesTheExpression)
{
    const Case cases[] = {
        {"a@b.co", "[REDACTED_EMAIL]"},
        {"x a@b.c y", "x a@b.c y"},                          // one-letter top-level domain
        {"a@b.com@c.org", "[REDACTED_EMAIL]@c.org"},         // the second "@" has no local part left
        {"x@y@b.com", "x@[REDACTED_EMAIL]"},                 // the first has no domain, the second has
        {"学生a.b@x.cn 说", "学生a[REDACTED_EMAIL] 说"},       // starts at the first word boundary
        {"-a@b.io and c@d.ORG.", "-[REDACTED_EMAIL] and [REDACTED_EMAIL]."},
        {"a@b.com1", "a@b.com1"},                            // no boundary after the domain letters
        {"a@b.cn.x1 z", "[REDACTED_EMAIL].x1 z"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redactRemoteUploadContent(QString::fromUtf8(c.input)).toStdString(), c.expected) << c.input;
}
