/*
 * Runs RemoteLLMProvider against a local DevServer and checks both the requests it sends and how
 * it reads replies. A typical test signs in, which fills the session store, optionally scripts a
 * reply for a path, makes the call and then inspects the server's request log. Session preparation
 * and lecture summaries share the same transport, so error texts, headers, token renewal and
 * cancellation are tested through either one. Renewal depends on the state of both the store and
 * the server: a refused token is replaced from the store or by a refresh, and the call is then
 * repeated at most once.
 */
#include "BackendFixture.h"

#include "backend/RemoteLLMProvider.h"

#include <QJsonArray>
#include <QJsonObject>

#include <set>

namespace {

using Kind = AuthenticationError::Kind;

const QString kPrepare = QStringLiteral("/v1/llm/prepare");
const QString kSummary = QStringLiteral("/v1/llm/lecture-summary");
// Marks a key to leave out of a reply.
const QString kAbsent = QStringLiteral("<absent>");

class LLMProviderTest : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        // A known wall clock lets a test compare a defaulted creation date exactly. It is set
        // after the base SetUp().
        scheduler.setWallStart(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC));
    }

    // Built the way the view model does: a new client per use, no session given.
    std::unique_ptr<RemoteLLMProvider> provider(std::optional<QString> baseURL = {},
                                                std::optional<RemoteAuthenticationConfiguration> config = {})
    {
        // Only an absent argument falls back to the test server. An empty string counts as a value
        // and reaches the provider unchanged, which the base URL test relies on.
        return std::make_unique<RemoteLLMProvider>(baseURL.value_or(server().baseUrlText()), store,
                                                   config.value_or(configuration()), scheduler);
    }

    void answer(const QString& path, int status, const QByteArray& body, int times = 1)
    {
        // With the default of one use, a scripted reply serves a single request; later requests to
        // the path get the server's own answer again.
        DevServer::Script s;
        s.path = path;
        s.status = status;
        s.body = body;
        s.times = times;
        server().script(s);
    }

    static QByteArray prepareReply(const QJsonObject& overrides)
    {
        QJsonObject reply{{"provider", "deepSeek"}, {"model", "deepseek-chat"}, {"preparedDigest", " digest "},
                          {"createdAt", "2026-12-12T10:00:00Z"}, {"documentCount", 2}};
        // kAbsent removes a key altogether, whereas QJsonValue::Null leaves the key in place with
        // a null value. The decoder has to cope with both.
        for (auto it = overrides.begin(); it != overrides.end(); ++it) {
            if (it.value() == QJsonValue(kAbsent))
                reply.remove(it.key());
            else
                reply.insert(it.key(), it.value());
        }
        return Json::serialize(reply);
    }

    PreparedSessionContext prepare(LLMPreparationRequest request = {})
    {
        // The temporary client lives until the end of this full expression, and so through the
        // whole wait.
        return awaitTask(provider()->prepareSession(std::move(request)));
    }

    static LLMLectureSummaryRequest lecture()
    {
        return LLMLectureSummaryRequest{QStringLiteral("英语"), QStringLiteral("简体中文"),
                                        QStringLiteral("Remember the key idea: entropy always grows. It is important."),
                                        QStringLiteral("记住关键：熵总是增加。")};
    }

    static QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
    {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
    }
};

// The digest stays optional: when it is nullopt, the request leaves out the
// local_structured_digest key instead of sending an empty one.
UploadedDocument document(const QString& name, const QString& text, std::optional<QString> digest = std::nullopt)
{
    return UploadedDocument::make(name, QStringLiteral("pdf"), QStringLiteral("/tmp/") + name, text, digest);
}

TEST_F(LLMProviderTest, PreparationSendsSnakeCaseBodiesAndReadsTheReply)
{
    signedIn();
    LLMPreparationRequest interview;
    interview.mode = AppMode::interview;
    interview.uploadedDocuments = {document(QStringLiteral("cv"), QStringLiteral("Built a compiler.\n"))};
    interview.supplementalDocuments = {document(QStringLiteral("letter"), QStringLiteral("I like ML."),
                                                QStringLiteral("{\"motivation\":1}"))};
    const PreparedSessionContext context = prepare(interview);

    const auto sent = server().requests(kPrepare);
    ASSERT_EQ(sent.size(), 1u);
    const QJsonObject body = sent[0].json();
    // QJsonObject returns its keys sorted, so this compares the complete set of keys and an
    // additional one would fail.
    EXPECT_EQ(body.keys(), (QStringList{"mode", "supplemental_documents", "uploaded_documents", "user_description"}));
    EXPECT_EQ(body.value("mode").toString(), QStringLiteral("interview"));
    // Comparing QJsonValue objects tells an empty string from a missing key, which would be
    // undefined; toString() gives an empty string for both.
    EXPECT_EQ(body.value("user_description"), QJsonValue(QString()));
    const QJsonObject cv = body.value("uploaded_documents").toArray().at(0).toObject();
    // Comparing the whole object also proves that neither the local file path nor an empty digest
    // is sent.
    EXPECT_EQ(cv, (QJsonObject{{"file_name", "cv"}, {"file_extension", "pdf"}, {"extracted_text", "Built a compiler.\n"}}));
    const QJsonObject letter = body.value("supplemental_documents").toArray().at(0).toObject();
    EXPECT_EQ(letter.value("local_structured_digest"), QJsonValue(QStringLiteral("{\"motivation\":1}")));

    EXPECT_EQ(context.provider, LLMProviderKind::deepSeek);
    EXPECT_EQ(context.model, FastModelPreset::deepseekChat);
    EXPECT_EQ(context.documentCount, 2);
    EXPECT_TRUE(context.summary.startsWith(QStringLiteral("面试准备摘要"))) << context.summary.toStdString();
    // This date comes from the server and is held against the real clock. A date that failed to
    // parse would give the scheduler's 2026-03-04 05:06:07 instead.
    EXPECT_LT(std::abs(context.createdAt.toDateTime().secsTo(QDateTime::currentDateTimeUtc())), 60);

    // A defence: its description unchanged, no supplemental material.
    LLMPreparationRequest defence;
    defence.mode = AppMode::pre;
    defence.uploadedDocuments = {document(QStringLiteral("thesis"), QStringLiteral("Chapter 1"))};
    defence.userDescription = QStringLiteral("  毕业设计：编译器 \n");
    prepare(defence);
    // The request log keeps growing within a test, so index 1 is the second preparation.
    const QJsonObject second = server().requests(kPrepare).at(1).json();
    EXPECT_EQ(second.value("mode").toString(), QStringLiteral("pre"));
    // No supplemental documents means an empty array, not a missing key.
    EXPECT_EQ(second.value("supplemental_documents"), QJsonValue(QJsonArray()));
    EXPECT_EQ(second.value("user_description").toString(), defence.userDescription);
}

// Unknown provider or model names and unreadable dates do not fail the call; each falls back by
// itself, and the other fields keep what the reply said.
TEST_F(LLMProviderTest, PreparationReplyVocabulariesFallBackAndDatesDefaultToNow)
{
    signedIn();
    const QDateTime now = scheduler.wallNow();
    struct Case {
        QJsonObject overrides;
        LLMProviderKind provider;
        FastModelPreset model;
        QDateTime createdAt;
    };
    // "mistral" becomes deepSeek and "gpt-99" becomes deepseekChat. A date with an offset is
    // converted, so 18:00 at +08:00 equals 10:00 UTC, and fractions of a second survive. A date
    // without a time counts as unreadable and gives the current time, not midnight.
    const std::vector<Case> cases = {
        {{{"provider", "openAI"}, {"model", "qwen-flash"}}, LLMProviderKind::openAI, FastModelPreset::qwenFlash,
         utc(2026, 12, 12, 10, 0, 0)},
        {{{"provider", "deepseek"}, {"model", "gpt-99"}}, LLMProviderKind::deepSeek, FastModelPreset::deepseekChat,
         utc(2026, 12, 12, 10, 0, 0)},
        {{{"provider", "mistral"}, {"model", "DeepSeek-Chat"}}, LLMProviderKind::deepSeek, FastModelPreset::deepseekChat,
         utc(2026, 12, 12, 10, 0, 0)},
        {{{"provider", "grok"}, {"createdAt", "2026-12-12T10:00:00.250Z"}}, LLMProviderKind::grok,
         FastModelPreset::deepseekChat, utc(2026, 12, 12, 10, 0, 0, 250)},
        {{{"createdAt", "2026-12-12T18:00:00+08:00"}}, LLMProviderKind::deepSeek, FastModelPreset::deepseekChat,
         utc(2026, 12, 12, 10, 0, 0)},
        {{{"createdAt", ""}}, LLMProviderKind::deepSeek, FastModelPreset::deepseekChat, now},
        {{{"createdAt", "2026-12-12"}}, LLMProviderKind::deepSeek, FastModelPreset::deepseekChat, now},
        {{{"createdAt", "yesterday"}}, LLMProviderKind::deepSeek, FastModelPreset::deepseekChat, now},
    };
    for (const Case& c : cases) {
        // Scripted again for each case, since one reply is used up by one prepare().
        answer(kPrepare, 200, prepareReply(c.overrides));
        const PreparedSessionContext context = prepare();
        const std::string label = Json::serialize(c.overrides).toStdString();
        EXPECT_EQ(context.provider, c.provider) << label;
        EXPECT_EQ(context.model, c.model) << label;
        EXPECT_EQ(context.createdAt.toDateTime(), c.createdAt) << label;
        EXPECT_EQ(context.summary, QStringLiteral(" digest ")) << label; // not trimmed
        EXPECT_EQ(context.documentCount, 2) << label;
    }
}

TEST_F(LLMProviderTest, RepliesThatDoNotDecodeAreInvalidResponses)
{
    signedIn();
    // The count "2" as a string is not converted to a number, "Review" does not match the category
    // "review", and a missing emphasis list is refused although an empty one is accepted.
    const std::vector<std::pair<QString, QByteArray>> cases = {
        {kPrepare, prepareReply({{"documentCount", kAbsent}})},
        {kPrepare, prepareReply({{"documentCount", "2"}})},
        {kPrepare, prepareReply({{"preparedDigest", QJsonValue::Null}})},
        {kPrepare, QByteArray()},
        {kPrepare, QByteArray("not json")},
        {kSummary, R"({"topic":"t","keyPoints":[],"keywords":[],"emphasis":[],"todos":[{"category":"Review","text":"x"}]})"},
        {kSummary, R"({"topic":"t","keyPoints":[],"keywords":[],"emphasis":[],"todos":[{"category":"homework","text":"x"}]})"},
        {kSummary, R"({"topic":"t","keyPoints":[],"keywords":[],"todos":[]})"},
        {kSummary, R"({"topic":"t","keyPoints":[1],"keywords":[],"emphasis":[],"todos":[]})"},
    };
    for (const auto& [path, body] : cases) {
        answer(path, 200, body);
        std::optional<LLMProviderError> error;
        // The two calls yield different result types, so their tasks cannot share one variable;
        // only the error type is common.
        if (path == kPrepare)
            error = failure<LLMProviderError>(provider()->prepareSession({}));
        else
            error = failure<LLMProviderError>(provider()->generateLectureSummary(lecture()));
        ASSERT_TRUE(error) << body.toStdString();
        EXPECT_EQ(error->kind(), LLMProviderError::Kind::invalidResponse) << body.toStdString();
        EXPECT_EQ(error->description(), QStringLiteral("服务端返回了无效响应"));
    }
}

TEST_F(LLMProviderTest, LectureSummarySendsItsFourStringsAndCleansTheReply)
{
    signedIn();
    // The stand-in's own reply decodes.
    const LectureSummaryResult real = awaitTask(provider()->generateLectureSummary(lecture()));
    EXPECT_FALSE(real.topic.isEmpty());
    EXPECT_EQ(real.todos.size(), 3u);
    const QJsonObject body = server().requests(kSummary).at(0).json();
    EXPECT_EQ(body, (QJsonObject{{"source_language_name", "英语"},
                                 {"target_language_name", "简体中文"},
                                 {"transcript_excerpt", lecture().transcriptExcerpt},
                                 {"translation_excerpt", lecture().translationExcerpt}}));

    answer(kSummary, 200, R"({"topic":"   ","keyPoints":[" real point ","","   "],"keywords":["a","\n"],
        "emphasis":[],"todos":[{"category":"review","text":"  read ch. 2 "},{"category":"practice","text":"   "},
        {"category":"research","text":"find papers"}],"extra":true})");
    const LectureSummaryResult cleaned = awaitTask(provider()->generateLectureSummary(lecture()));
    // A blank topic becomes empty but does not make the reply invalid.
    EXPECT_EQ(cleaned.topic, QString());
    EXPECT_EQ(cleaned.keyPoints, QStringList{QStringLiteral("real point")});
    EXPECT_EQ(cleaned.keywords, QStringList{QStringLiteral("a")});
    EXPECT_TRUE(cleaned.emphasis.isEmpty());
    ASSERT_EQ(cleaned.todos.size(), 2u);
    EXPECT_EQ(cleaned.todos[0].category, LectureTodoCategory::review);
    EXPECT_EQ(cleaned.todos[0].text, QStringLiteral("read ch. 2"));
    EXPECT_EQ(cleaned.todos[1].category, LectureTodoCategory::research);
    // The reply carries no ids, so they are created on the client and must be distinct and not
    // null.
    EXPECT_NE(cleaned.todos[0].id, cleaned.todos[1].id);
    EXPECT_FALSE(cleaned.todos[0].id.isNull());
}

TEST_F(LLMProviderTest, ErrorTextComesFromDetailThenBodyThenStatus)
{
    signedIn();
    struct Case {
        int status;
        QByteArray body;
        QString message;
    };
    // The detail is used only if it is a string with visible text. A blank detail or a list, as in
    // the 422 case, falls through to the trimmed body. A body that is empty, blank or not valid
    // UTF-8 leaves just the status, for example "HTTP 502".
    const std::vector<Case> cases = {
        {400, R"({"detail":"  材料过长 \n"})", QStringLiteral("材料过长")},
        {400, R"({"detail":"   "})", QStringLiteral(R"({"detail":"   "})")},
        {422, " {\"detail\":[{\"msg\":\"field required\"}]}\n", QStringLiteral(R"({"detail":[{"msg":"field required"}]})")},
        {429, "slow down\nplease\n", QStringLiteral("slow down\nplease")},
        {500, "", QStringLiteral("HTTP 500")},
        {503, "  \n", QStringLiteral("HTTP 503")},
        {502, "\xff\xfe", QStringLiteral("HTTP 502")},
    };
    for (const Case& c : cases) {
        answer(kPrepare, c.status, c.body);
        const auto error = failure<LLMProviderError>(provider()->prepareSession({}));
        ASSERT_TRUE(error) << c.status;
        EXPECT_EQ(error->kind(), LLMProviderError::Kind::requestFailed) << c.status;
        // message() holds the bare text; description() puts the fixed prefix in front of it.
        EXPECT_EQ(error->message(), c.message) << c.status;
        EXPECT_EQ(error->description(), QStringLiteral("服务端请求失败：") + c.message);
    }
}

TEST_F(LLMProviderTest, UnusableBaseUrlOrNoSessionSendsNothing)
{
    signedIn();
    // These fail as AuthenticationError, not as LLMProviderError, even though both use the same
    // wording for a bad address.
    for (const QString& base : {QStringLiteral(""), QStringLiteral("  \n "), QStringLiteral("not a url")}) {
        const auto error = failure<AuthenticationError>(provider(base)->prepareSession({}));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::invalidBaseURL);
        EXPECT_EQ(error->description(), QStringLiteral("服务端地址无效"));
    }
    // A trailing line break is trimmed away.
    awaitTask(provider(server().baseUrlText() + QStringLiteral("\n"))->prepareSession({}));
    // A count of exactly one shows that the three unusable addresses sent nothing and the trimmed
    // one did reach the server.
    EXPECT_EQ(requestCount(kPrepare), 1u);

    // With the store emptied, the call must fail before any request goes out.
    store->clear();
    const auto none = failure<AuthenticationError>(provider()->generateLectureSummary(lecture()));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->kind(), Kind::missingStoredSession);
    EXPECT_EQ(none->description(), QStringLiteral("当前没有可恢复的登录会话"));
    EXPECT_EQ(requestCount(kSummary), 0u);
}

TEST_F(LLMProviderTest, HeadersNameTheClientAndNotTheDevice)
{
    const AuthSession session = signedIn();
    prepare();
    const auto sent = server().requests(kPrepare).at(0);
    EXPECT_EQ(sent.header("Content-Type"), QStringLiteral("application/json"));
    EXPECT_EQ(sent.header("Accept"), QStringLiteral("application/json"));
    EXPECT_EQ(sent.header("Authorization"), QStringLiteral("Bearer ") + session.accessToken);
    EXPECT_EQ(sent.header("X-Quillorbit-Platform"), QStringLiteral("linux"));
    EXPECT_EQ(sent.header("X-Quillorbit-Install-ID"), QStringLiteral("install-backend-tests"));
    EXPECT_EQ(sent.header("X-Quillorbit-Version"), QStringLiteral("1.0.0"));
    EXPECT_EQ(sent.header("X-Quillorbit-Build"), QStringLiteral("7"));
    // Checks the names of all headers sent, so that a device header added later would be noticed.
    for (const QString& name : sent.headers.keys())
        EXPECT_FALSE(name.contains(QStringLiteral("device"))) << name.toStdString();

    // Header values are trimmed, and one that ends up empty is left out entirely: the blank
    // version sends no header, while " 8 " is sent as "8".
    RemoteAuthenticationConfiguration blank = configuration();
    blank.appVersion = QStringLiteral("  \n");
    blank.appBuild = QStringLiteral(" 8 ");
    awaitTask(provider(std::nullopt, blank)->generateLectureSummary(lecture()));
    const auto second = server().requests(kSummary).at(0);
    EXPECT_FALSE(second.hasHeader("X-Quillorbit-Version"));
    EXPECT_EQ(second.header("X-Quillorbit-Build"), QStringLiteral("8"));
}

TEST_F(LLMProviderTest, RefusedTokenIsRenewedOnceAndRetriedOnce)
{
    const AuthSession first = signedIn();
    // Only the server forgets the token. The store still holds it, so the first request goes out
    // with it and is refused.
    server().expireAccessTokens(email());
    prepare();
    const auto sent = server().requests(kPrepare);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/refresh")), 1u);
    EXPECT_EQ(sent[0].header("Authorization"), QStringLiteral("Bearer ") + first.accessToken);
    // The renewed session is written back to the store, and the retry must carry that same token.
    const AuthSession renewed = *store->load();
    EXPECT_NE(renewed.accessToken, first.accessToken);
    EXPECT_EQ(sent[1].header("Authorization"), QStringLiteral("Bearer ") + renewed.accessToken);
}

TEST_F(LLMProviderTest, SecondRefusalReachesTheCallerWithReadableText)
{
    for (const auto& [body, text] : std::vector<std::pair<QByteArray, QString>>{
             {R"({"detail":"账号已停用"})", QStringLiteral("账号已停用")},
             {QByteArray(), QStringLiteral("登录状态已失效，请重新登录")}}) {
        // Both rounds use the same server, so the log is cleared to let the counts below apply to
        // one round.
        server().clearRequests();
        signedIn();
        // The token has to be expired for a real refresh to happen. If the server still accepted
        // it, renewal would keep it and the call would end without a retry, as in the next test.
        server().expireAccessTokens(email());
        // Two uses cover the original request and its retry, so the second refusal is also a 401.
        answer(kSummary, 401, body, 2);
        const auto error = failure<RemoteLLMTransportError>(provider()->generateLectureSummary(lecture()));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->isUnauthorized());
        // The server's detail is shown when there is one; an empty body gives the fixed text
        // asking the user to sign in again.
        EXPECT_EQ(error->description(), text);
        EXPECT_EQ(requestCount(kSummary), 2u);
        EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/refresh")), 1u);
    }
}

// The refusal is scripted for this path alone, so the token remains good elsewhere. Renewal asks
// /v1/auth/me, ends up with the same token and gives up, because repeating the request with it
// would change nothing.
TEST_F(LLMProviderTest, RenewalThatKeepsTheRefusedTokenFailsWithoutRetry)
{
    signedIn();
    answer(kPrepare, 401, R"({"detail":"模型不可用"})");
    const auto error = failure<AuthenticationError>(provider()->prepareSession({}));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::unauthorized);
    // The fixed text appears here, not the detail from the refused reply.
    EXPECT_EQ(error->description(), QStringLiteral("登录状态已失效，请重新登录"));
    EXPECT_EQ(requestCount(kPrepare), 1u);
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/me")), 1u);
}

TEST_F(LLMProviderTest, SessionSavedMeanwhileByAnotherClientIsUsedForTheRetry)
{
    const AuthSession first = signedIn();
    DevServer::Script refusal;
    refusal.path = kPrepare;
    refusal.status = 401;
    // The delay holds back the 401 long enough for the newer session to be stored before the
    // client handles the refusal.
    refusal.delayMs = 200;
    server().script(refusal);
    // The client is a temporary that is destroyed at the end of this statement while its request
    // is still running, so the task must not depend on it.
    auto task = provider()->prepareSession({});
    // Once the request has arrived it is certain to carry the old token; saving the new session
    // earlier could let the first attempt use it.
    ASSERT_TRUE(spinUntil([&] { return requestCount(kPrepare) == 1; }));
    // Another part of the app signs in again and stores the new session.
    const DevServer::Session issued = server().signIn(email(), QStringLiteral("install-backend-tests"));
    const AuthSession newer = Json::decode<AuthSession>(Json::serialize(issued.json));
    store->save(newer);

    awaitTask(std::move(task));
    const auto sent = server().requests(kPrepare);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].header("Authorization"), QStringLiteral("Bearer ") + newer.accessToken);
    // The store already holds a token other than the refused one, so it is used directly and no
    // refresh is spent.
    EXPECT_EQ(requestCount(QStringLiteral("/v1/auth/refresh")), 0u);
    EXPECT_NE(newer.accessToken, first.accessToken);
}

TEST_F(LLMProviderTest, CancellingTheCallEndsItAsCancelled)
{
    signedIn();
    // The server never answers this request, so only the cancellation can end the task.
    server().scriptHang(QStringLiteral("POST"), kPrepare);
    CancelToken cancel;
    auto task = provider()->prepareSession({}, cancel);
    // Waiting for the request to arrive makes sure that a running call is cancelled, not one that
    // has yet to start.
    ASSERT_TRUE(spinUntil([&] { return requestCount(kPrepare) == 1; }));
    cancel.cancel();
    // Cancellation arrives as a TransportError and is not turned into an LLMProviderError, so
    // callers can tell it from a failed request.
    const auto error = failure<TransportError>(std::move(task));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancellation());
}

TEST_F(LLMProviderTest, ProviderAndModelAreFixed)
{
    // Kind and model are available without a session or a request; they do not come from a reply.
    auto client = provider();
    EXPECT_EQ(client->kind(), LLMProviderKind::deepSeek);
    EXPECT_EQ(client->model(), FastModelPreset::deepseekChat);
    EXPECT_EQ(rawValue(client->model()), QStringLiteral("deepseek-chat"));
}

} // namespace
