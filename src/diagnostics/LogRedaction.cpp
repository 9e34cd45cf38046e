#include "LogRedaction.h"

#include "core/KnownSecrets.h"

#include <QRegularExpression>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

namespace LogRedaction {

namespace {

// Literals that every match of a rule contains, found in one pass over the
// text so the common line that holds nothing secret skips every expression.
enum Trigger : unsigned {
    bearerWord = 1u << 0,   // "bearer", any case
    keyWord = 1u << 1,      // "key", any case
    keyAssign = 1u << 2,    // "key=", any case
    skPrefix = 1u << 3,     // "sk-", exact case
    secretName = 1u << 4,   // "token" or "password", any case, then "=" or ":" (isAssignedAt)
    atSign = 1u << 5,       // "@"
    quoteMark = 1u << 6,    // '"'
};

// A rule runs when the text holds any literal of `trigger` and every one of
// `needs`.
struct RuleSpec {
    const char16_t* pattern;
    const char16_t* replacement;
    unsigned trigger;
    unsigned needs = 0;
};

// What may stand between "bearer" and its token: blanks, a line break the
// log wrote as backslash and "n" (or a raw one), "%20", "=" or ":".
#define QO_BEARER_GAP u"(?:\\s|\\\\[nrt]|%20|[=:])+"
// A token, including a tail that a line break cut off from it (written as
// backslash and "n" in the log, raw in a fault report's texts).
#define QO_TOKEN u"[A-Za-z0-9._~+/=%\\-]+(?:(?:\\\\[nrt]|[\\r\\n\\t])+[A-Za-z0-9._~+/=%\\-]+)*+"
// A doubled "Bearer Bearer" prefix is one prefix, so its token still goes.
#define QO_BEARER u"bearer(?:" QO_BEARER_GAP u"bearer(?=" QO_BEARER_GAP u"))*+" QO_BEARER_GAP QO_TOKEN
#define QO_TOKEN_NAME u"(?:(?:access|refresh)[_-]?token|password)"
#define QO_SECRET_NAME u"(?:" QO_TOKEN_NAME u"|api[_ -]?key)"

// The first five are the log's own rules, with token classes wide enough that
// no tail of a secret survives next to the marker; the last two take the
// values of secret-named fields, JSON-quoted or bare (forms, query strings;
// a bare API key is the third rule's).
constexpr std::array<RuleSpec, 7> sensitiveRules{{
    {u"(?i)authorization:\\s*" QO_BEARER, u"Authorization: Bearer [REDACTED]", bearerWord},
    {u"(?i)" QO_BEARER, u"Bearer [REDACTED]", bearerWord},
    {u"(?i)(api[_ -]?key\\s*[=:]\\s*)([^,\\s]+)", u"$1[REDACTED]", keyWord},
    {u"(?i)(key=)([^&\\s]+)", u"$1[REDACTED]", keyAssign},
    {u"\\bsk-[A-Za-z0-9_\\-]+", u"sk-[REDACTED]", skPrefix},
    {u"(?i)(" QO_SECRET_NAME u"\"?\\s*[=:]\\s*\")(?:[^\"\\\\]|\\\\.)*+", u"$1[REDACTED]", keyWord | secretName, quoteMark},
    {u"(?i)(" QO_TOKEN_NAME u"\"?\\s*[=:]\\s*)([^\"&\\s][^&\\s\"']*+)", u"$1[REDACTED]", secretName},
}};

#undef QO_BEARER_GAP
#undef QO_TOKEN
#undef QO_BEARER
#undef QO_SECRET_NAME
#undef QO_TOKEN_NAME

// The address rule of uploads, applied around each "@" only (see redactEmails).
constexpr const char16_t* emailPattern = u"(?i)\\b[A-Z0-9._%+\\-]+@[A-Z0-9.\\-]+\\.[A-Z]{2,}\\b";
constexpr const char16_t* emailDomainPattern = u"(?i)@[A-Z0-9.\\-]+\\.[A-Z]{2,}\\b";

constexpr std::array<const char16_t*, 7> snippetKeys{
    u"question=", u"answer=", u"source=", u"translation=", u"transcript=", u"visibleTranscript=", u"committedTranscript=",
};

constexpr std::array<const char16_t*, 23> errorSignals{
    u"error", u"failed", u"failure", u"invalid", u"unreachable", u"timeout", u"exception", u"fatal",
    u"crash", u"rejected", u"denied", u"forbidden", u"unauthorized", u"429", u"500", u"502", u"503",
    u"失败", u"异常", u"错误", u"超时", u"不可用", u"无效",
};

// Patterns are compiled once for the process; matchers are not thread-safe,
// so each thread keeps its own.
struct CompiledRule {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
};

std::unique_ptr<icu::RegexPattern> compilePattern(const char16_t* pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(icu::UnicodeString(pattern), parseError, status));
    if (U_FAILURE(status))
        qFatal("invalid redaction pattern");
    return compiled;
}

struct CompiledRules {
    std::vector<CompiledRule> sensitive;
    std::unique_ptr<icu::RegexPattern> email;
    std::unique_ptr<icu::RegexPattern> emailDomain;
};

const CompiledRules& compiledRules()
{
    // Never destroyed: the log worker may still redact a line while the
    // process tears down its statics.
    static const auto* const rules = [] {
        auto* result = new CompiledRules;
        for (const RuleSpec& spec : sensitiveRules)
            result->sensitive.push_back(CompiledRule{compilePattern(spec.pattern), icu::UnicodeString(spec.replacement)});
        result->email = compilePattern(emailPattern);
        result->emailDomain = compilePattern(emailDomainPattern);
        return result;
    }();
    return *rules;
}

std::unique_ptr<icu::RegexMatcher> makeMatcher(const icu::RegexPattern& pattern)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status))
        qFatal("cannot create a redaction matcher");
    return matcher;
}

struct Matchers {
    std::vector<std::unique_ptr<icu::RegexMatcher>> sensitive;
    std::unique_ptr<icu::RegexMatcher> email;
    std::unique_ptr<icu::RegexMatcher> emailDomain;
};

Matchers& threadMatchers()
{
    thread_local Matchers matchers = [] {
        const CompiledRules& rules = compiledRules();
        Matchers made;
        for (const CompiledRule& rule : rules.sensitive)
            made.sensitive.push_back(makeMatcher(*rule.pattern));
        made.email = makeMatcher(*rules.email);
        made.emailDomain = makeMatcher(*rules.emailDomain);
        return made;
    }();
    return matchers;
}

// The matcher must not keep referring to a buffer that is about to go.
void detach(icu::RegexMatcher& matcher)
{
    static const auto* const nothing = new icu::UnicodeString;
    matcher.reset(*nothing);
}

// A read-only alias of the QString's UTF-16 buffer: no copy on the way in.
icu::UnicodeString alias(const QString& text)
{
    return icu::UnicodeString(false, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

bool hasLowerAt(const QString& text, qsizetype at, std::u16string_view literal)
{
    if (at + qsizetype(literal.size()) > text.size())
        return false;
    for (size_t k = 0; k < literal.size(); ++k)
        if (asciiLower(text.at(at + qsizetype(k)).unicode()) != literal[k])
            return false;
    return true;
}

// Whether a value follows a secret's name ending before `at`, as the rules
// that take it ask: an optional quote, blanks, then "=" or ":". A line that
// merely names a password ("password cleared") compiles no expression.
bool isAssignedAt(const QString& text, qsizetype at)
{
    if (at < text.size() && text.at(at) == QLatin1Char('"'))
        ++at;
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    return at < text.size() && (text.at(at) == QLatin1Char('=') || text.at(at) == QLatin1Char(':'));
}

// Which rule literals the text holds, in one pass. Case-insensitive matching
// of the rules is ASCII here as in the patterns' literals.
unsigned triggersIn(const QString& text)
{
    unsigned found = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        switch (asciiLower(text.at(i).unicode())) {
        case u'b':
            if (hasLowerAt(text, i, u"bearer"))
                found |= bearerWord;
            break;
        case u'k':
            if (hasLowerAt(text, i, u"key")) {
                found |= keyWord;
                if (i + 3 < size && text.at(i + 3) == QLatin1Char('='))
                    found |= keyAssign;
            }
            break;
        case u's':
            if (text.at(i) == QLatin1Char('s') && i + 2 < size && text.at(i + 1) == QLatin1Char('k')
                && text.at(i + 2) == QLatin1Char('-'))
                found |= skPrefix;
            break;
        case u't':
            if (hasLowerAt(text, i, u"token") && isAssignedAt(text, i + 5))
                found |= secretName;
            break;
        case u'p':
            if (hasLowerAt(text, i, u"password") && isAssignedAt(text, i + 8))
                found |= secretName;
            break;
        case u'@':
            found |= atSign;
            break;
        case u'"':
            found |= quoteMark;
            break;
        default:
            break;
        }
    }
    return found;
}

QString applyRule(const QString& text, size_t index)
{
    const CompiledRule& rule = compiledRules().sensitive[index];
    const icu::UnicodeString input = alias(text);
    icu::RegexMatcher& matcher = *threadMatchers().sensitive[index];
    matcher.reset(input);
    UErrorCode status = U_ZERO_ERROR;
    std::optional<icu::UnicodeString> output;
    if (matcher.find(status) && U_SUCCESS(status))
        output = matcher.replaceAll(rule.replacement, status);
    detach(matcher);
    if (!output || U_FAILURE(status))
        return text;
    return QString(reinterpret_cast<const QChar*>(output->getBuffer()), output->length());
}

QString applySensitiveRules(const QString& text, unsigned triggers)
{
    // The rules are compiled on the first line that may hold a secret: a
    // start that logs none never loads ICU's regular expressions.
    QString result = text;
    // What the program knows to be secret goes wherever it stands.
    for (const QString& secret : KnownSecrets::values())
        result.replace(secret, QStringLiteral("[REDACTED]"));
    for (size_t i = 0; i < sensitiveRules.size(); ++i) {
        const RuleSpec& rule = sensitiveRules[i];
        if ((triggers & rule.trigger) && (triggers & rule.needs) == rule.needs)
            result = applyRule(result, i);
    }
    return result;
}

bool isLocalPartChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_'
        || c == u'%' || c == u'+' || c == u'-';
}

bool isDomainChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'-';
}

// The address rule, run only around each "@": the domain is checked from the
// "@" first, and only then is the local part before it handed to the whole
// expression. A long run of address characters with many word boundaries
// therefore costs one pass instead of one pass per boundary.
QString redactEmails(const QString& text)
{
    Matchers& matchers = threadMatchers();
    icu::RegexMatcher& domain = *matchers.emailDomain;
    icu::RegexMatcher& whole = *matchers.email;
    const icu::UnicodeString input = alias(text);
    domain.reset(input);
    whole.reset(input);
    domain.useTransparentBounds(true);
    whole.useTransparentBounds(true);
    const qsizetype size = text.size();
    QString result;
    qsizetype copied = 0;  // text before this is in result
    qsizetype matchEnd = 0; // no match may start before the previous one's end
    for (qsizetype at = text.indexOf(QLatin1Char('@')); at >= 0; at = text.indexOf(QLatin1Char('@'), at + 1)) {
        qsizetype localStart = at;
        while (localStart > matchEnd && isLocalPartChar(text.at(localStart - 1).unicode()))
            --localStart;
        if (localStart == at)
            continue;
        qsizetype domainEnd = at + 1;
        while (domainEnd < size && isDomainChar(text.at(domainEnd).unicode()))
            ++domainEnd;
        UErrorCode status = U_ZERO_ERROR;
        domain.region(at, domainEnd, status);
        if (U_FAILURE(status) || !domain.lookingAt(status) || U_FAILURE(status))
            continue;
        whole.region(localStart, domainEnd, status);
        if (U_FAILURE(status) || !whole.find(status) || U_FAILURE(status))
            continue;
        const qsizetype start = whole.start(status);
        const qsizetype end = whole.end(status);
        if (U_FAILURE(status))
            continue;
        result += QStringView(text).mid(copied, start - copied);
        result += QStringLiteral("[REDACTED_EMAIL]");
        copied = matchEnd = end;
        at = end - 1;
    }
    detach(domain);
    detach(whole);
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isBlankLine(const QString& line)
{
    for (const QChar c : line)
        if (!c.isSpace())
            return false;
    return true;
}

bool isSignalLine(const QString& line)
{
    const QString lower = line.toLower();
    for (const char16_t* signal : errorSignals)
        if (lower.contains(QStringView(signal)))
            return true;
    return false;
}

// Start of the first " [A-Za-z_]+=" in `text` from `from`, or -1.
qsizetype nextPairStart(const QString& text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char(' '))
            continue;
        qsizetype j = i + 1;
        while (j < text.size()) {
            const char16_t c = text.at(j).unicode();
            if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_')
                ++j;
            else
                break;
        }
        if (j > i + 1 && j < text.size() && text.at(j) == QLatin1Char('='))
            return i;
    }
    return -1;
}

} // namespace

QString redactSensitiveContent(const QString& text)
{
    return applySensitiveRules(text, triggersIn(text));
}

QString redactSnippetValue(const QString& text, const QString& marker)
{
    const qsizetype found = text.indexOf(marker, 0, Qt::CaseInsensitive);
    if (found < 0)
        return text;
    const qsizetype restStart = found + marker.size();
    const QString head = text.left(restStart);
    const qsizetype next = nextPairStart(text, restStart);
    if (next < 0)
        return head + QStringLiteral("[REDACTED_TEXT]");
    return head + QStringLiteral("[REDACTED_TEXT]") + text.mid(next);
}

QString redactRemoteUploadContent(const QString& line)
{
    const unsigned triggers = triggersIn(line);
    QString result = applySensitiveRules(line, triggers);
    if (triggers & atSign)
        result = redactEmails(result);
    for (const char16_t* key : snippetKeys)
        result = redactSnippetValue(result, QString::fromUtf16(key));
    return result;
}

QStringList focusedRemoteUploadLines(const QStringList& lines, qsizetype contextRadius, qsizetype maxLines)
{
    std::set<qsizetype> marked;
    const qsizetype last = lines.size() - 1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!isSignalLine(lines.at(i)))
            continue;
        for (qsizetype p = std::max<qsizetype>(0, i - contextRadius); p <= std::min(last, i + contextRadius); ++p)
            marked.insert(p);
    }
    if (marked.empty() || maxLines <= 0)
        return {};
    std::vector<qsizetype> kept(marked.begin(), marked.end());
    if (qsizetype(kept.size()) > maxLines)
        kept.erase(kept.begin(), kept.end() - maxLines);
    QStringList result;
    for (size_t k = 0; k < kept.size(); ++k) {
        if (k > 0 && kept[k] - kept[k - 1] > 1)
            result.append(QStringLiteral("..."));
        result.append(lines.at(kept[k]));
    }
    return result;
}

std::optional<QString> uploadExcerptFromTail(const QByteArray& tail, qint64 maxLines)
{
    if (tail.isEmpty() || maxLines <= 0)
        return std::nullopt;
    const QString text = QString::fromUtf8(tail);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isLineBreak(text.at(i)))
            continue;
        if (i > start) {
            QString line = redactRemoteUploadContent(text.mid(start, i - start));
            if (!isBlankLine(line))
                lines.append(std::move(line));
        }
        start = i + 1;
    }
    if (lines.isEmpty())
        return std::nullopt;
    if (lines.size() > maxLines)
        lines = lines.mid(lines.size() - qsizetype(maxLines));
    const QStringList focused = focusedRemoteUploadLines(lines, 2, 24);
    if (focused.isEmpty())
        return lines.join(QLatin1Char('\n'));
    QStringList parts;
    parts.append(QStringLiteral("关键错误日志:"));
    parts.append(focused);
    parts.append(QString());
    parts.append(QStringLiteral("最近运行上下文:"));
    parts.append(lines);
    return parts.join(QLatin1Char('\n'));
}

QString flattenedDetail(const QString& text, qsizetype maxCharacters)
{
    // Whatever the page's size, only its start is looked at.
    QString flat = text.left(64 * 1024);
    if (flat.trimmed().startsWith(QLatin1Char('<'))) {
        static const QRegularExpression hidden(QStringLiteral("<(script|style)\\b.*?</\\1\\s*>"),
                                               QRegularExpression::CaseInsensitiveOption
                                                   | QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression markup(QStringLiteral("<[^>]*>"));
        flat.remove(hidden);
        flat.replace(markup, QStringLiteral(" "));
    }
    flat = flat.simplified();
    if (flat.size() > maxCharacters) {
        qsizetype cut = qMax<qsizetype>(maxCharacters - 1, 0);
        // Never leave half of a surrogate pair.
        if (cut > 0 && flat.at(cut - 1).isHighSurrogate())
            --cut;
        flat = flat.left(cut) + QStringLiteral("…");
    }
    return flat;
}

} // namespace LogRedaction
