/*
 * Runs session preparation against a scripted local server and a real session store, checking what
 * is requested, returned and saved. A short project description with no files is answered locally;
 * other inputs go through the provider to the server. Either way the result is then written to the
 * store, where the new session replaces the active one of the same mode and account. The failure
 * tests compare the store file's bytes before and after, so an error or cancellation must leave it
 * exactly as it was.
 */
#include "BackendFixture.h"

#include "backend/RemoteLLMProvider.h"
#include "core/AtomicFile.h"
#include "core/TextUtils.h"
#include "documents/SessionPreparationService.h"
#include "storage/PreparedSessionStore.h"

#include <QDir>
#include <QFile>

namespace {

// Used both to count requests and to script the server's replies, so it must match the path the
// client posts to.
const QString kPrepare = QStringLiteral("/v1/llm/prepare");

UploadedDocument document(const QString& name, const QString& text)
{
    return UploadedDocument::make(name, QStringLiteral("pdf"), QStringLiteral("/files/") + name, text);
}

// Hands the request to the real client and, once the context has arrived,
// cancels the preparation: the moment just before the store write.
class CancelAfterReply final : public LLMProvider {
public:
    // The token is kept by value, and the test hands another copy to the service. This relies on
    // copies sharing one state: cancelling here must be seen there.
    CancelAfterReply(std::shared_ptr<LLMProvider> inner, CancelToken cancel)
        : m_inner(std::move(inner)), m_cancel(std::move(cancel))
    {
    }
    LLMProviderKind kind() const override { return m_inner->kind(); }
    FastModelPreset model() const override { return m_inner->model(); }
    QCoro::Task<PreparedSessionContext> prepareSession(LLMPreparationRequest request, std::optional<CancelToken>) override
    {
        // The inner call gets no token, so the request cannot end as cancelled by itself. The
        // context is returned normally after the cancel, which leaves it to the service to notice
        // the token before writing. If the inner call throws, the token is left alone.
        PreparedSessionContext context = co_await m_inner->prepareSession(std::move(request));
        m_cancel.cancel();
        co_return context;
    }
    // This and the remaining overrides only complete the interface, with empty results.
    QCoro::Task<QString> sendQuestion(LLMQuestionRequest, std::optional<CancelToken>) override { co_return QString(); }
    QCoro::Task<LectureSummaryResult> generateLectureSummary(LLMLectureSummaryRequest, std::optional<CancelToken>) override
    {
        co_return LectureSummaryResult{};
    }
    QCoro::Task<> streamAnswer(LLMQuestionRequest, EventHandler, std::optional<CancelToken>) override { co_return; }
    void cancelRequest() override {}

private:
    std::shared_ptr<LLMProvider> m_inner;
    CancelToken m_cancel;
};

class SessionPreparationTest : public BackendTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since signing in uses what the base fixture provides.
        BackendTest::SetUp();
        signedIn();
    }

    std::shared_ptr<LLMProvider> provider()
    {
        // A real client pointed at the test server, so the tests cover the actual request and
        // error handling.
        return std::make_shared<RemoteLLMProvider>(server().baseUrlText(), store, configuration(), scheduler);
    }
    SessionPreparationInput defence(const QString& description, std::vector<UploadedDocument> files = {})
    {
        // Fields are set by position: the first list holds the main files, and the empty one after
        // it is where the letter goes in interview mode.
        return SessionPreparationInput{AppMode::pre, QStringLiteral("me@example.com"), QStringLiteral("fp-pre"),
                                       provider(), std::move(files), {}, description};
    }
    SessionPreparationResult prepare(SessionPreparationInput input, CancelToken cancel = CancelToken())
    {
        // Waits for the task to finish, for tests that expect success. Those expecting an error
        // pass the task to the failure helper instead.
        return awaitTask(service.prepare(std::move(input), std::move(cancel)));
    }

    // Declared before the service because members are initialised in declaration order and the
    // service is built from this store.
    PreparedSessionStore sessions{paths()};
    SessionPreparationService service{sessions};
};

} // namespace

// The upper edge of the local path: 24 characters once trimmed, where the next test shows that 25
// go to the server.
TEST_F(SessionPreparationTest, ShortDefenceDescriptionIsPreparedLocally)
{
    const QString typed = QStringLiteral(" \n\t机器人手臂控制系统的设计与实现：基于视觉抓取规划  \n");
    // Guards the test's own input: an edit that changed the length would move it off the boundary.
    ASSERT_EQ(TextUtils::graphemeCount(TextUtils::trimmed(typed)), 24);
    const SessionPreparationResult result = prepare(defence(typed));
    EXPECT_EQ(requestCount(kPrepare), 0u);
    EXPECT_EQ(result.session.preparedDigest,
              QStringLiteral("Minimal project context:\n"
                             "- Student provided a very short project description: 机器人手臂控制系统的设计与实现：基于视觉抓取规划\n"
                             "- No project files were uploaded.\n"
                             "- Treat project details as incomplete and do not invent missing facts."));
    // The description is kept as typed, with its outer white space; only the digest uses the
    // trimmed form.
    EXPECT_EQ(result.session.userDescription, typed);
    EXPECT_TRUE(result.session.sourceFilesMetadata.empty());
    EXPECT_EQ(result.session.mode, AppMode::pre);
    EXPECT_EQ(result.session.accountScope, QStringLiteral("me@example.com"));
    EXPECT_EQ(result.session.materialsFingerprint, QStringLiteral("fp-pre"));
    // The provider and model are recorded even though no request was sent.
    EXPECT_EQ(result.session.provider, LLMProviderKind::deepSeek);
    EXPECT_EQ(result.session.model, FastModelPreset::deepseekChat);
    EXPECT_TRUE(result.session.isActive);
    // The combined condition is false only when none of the three ids is set, as no remote session
    // exists.
    EXPECT_FALSE(result.session.providerSessionId || result.session.previousResponseId || result.session.providerCacheId);
    // The returned list must match what a fresh load reads back, which shows the session really
    // was saved.
    EXPECT_EQ(result.allSessions, sessions.load());
    EXPECT_EQ(result.allSessions, std::vector<PreparedSession>{result.session});
}

// Each case departs from the local path in one respect: length, a file, no description, only white
// space, or the mode.
TEST_F(SessionPreparationTest, EverythingElseGoesToTheAnswerService)
{
    struct Case {
        const char* name;
        SessionPreparationInput input;
    };
    // Same short description and no files; only the mode differs, so the mode alone must send it
    // to the server.
    SessionPreparationInput interview = defence(QStringLiteral("short"));
    interview.mode = AppMode::interview;
    const Case cases[] = {
        {"25 characters", defence(QStringLiteral("机器人手臂控制系统的设计与实现：基于视觉抓取规划！"))},
        {"one file", defence(QStringLiteral("short"), {document(QStringLiteral("a.pdf"), QStringLiteral("text"))})},
        {"empty description", defence(QString())},
        {"blank description", defence(QStringLiteral(" \n\t "))},
        {"interview, whatever the description", interview},
    };
    size_t requests = 0;
    for (const Case& c : cases) {
        const SessionPreparationResult result = prepare(c.input);
        // Raised before comparing, so each case must add exactly one request. After a case
        // answered locally, the later counts are off as well.
        EXPECT_EQ(requestCount(kPrepare), ++requests) << c.name;
        EXPECT_FALSE(result.session.preparedDigest.startsWith(QStringLiteral("Minimal project context:"))) << c.name;
        EXPECT_FALSE(result.session.preparedDigest.isEmpty()) << c.name;
    }
}

// Covers which stored sessions a new one deactivates: those of its mode whose account matches or
// is empty.
TEST_F(SessionPreparationTest, StoresTheNewSessionAsTheOnlyActiveOneOfItsMode)
{
    const PreparedSession sameScope = [] {
        PreparedSession s;
        s.mode = AppMode::interview;
        // Differs from the input's account in case and outer spaces, yet must count as the same
        // account.
        s.accountScope = QStringLiteral(" Me@Example.com ");
        return s;
    }();
    PreparedSession noScope = sameScope;
    // Copies carry the original's id, so each needs a new one to be told apart in the lookups
    // below.
    noScope.id = QUuid::createUuid();
    noScope.accountScope.clear();
    PreparedSession otherAccount = sameScope;
    otherAccount.id = QUuid::createUuid();
    otherAccount.accountScope = QStringLiteral("other@example.com");
    PreparedSession otherMode = sameScope;
    otherMode.id = QUuid::createUuid();
    otherMode.mode = AppMode::pre;
    sessions.save({sameScope, noScope, otherAccount, otherMode});

    SessionPreparationInput input{AppMode::interview, QStringLiteral("me@example.com"), QStringLiteral("fp-interview"),
                                  provider(), {document(QStringLiteral("cv.pdf"), QStringLiteral("Zhang Wei"))},
                                  {document(QStringLiteral("letter.pdf"), QStringLiteral("Dear committee"))}, QString()};
    const SessionPreparationResult first = prepare(input);
    // The résumé's facts first, then the letter's.
    ASSERT_EQ(first.session.sourceFilesMetadata.size(), 2u);
    // The last value is the length of the document's text: "Zhang Wei" has 9 characters and "Dear
    // committee" has 14.
    EXPECT_EQ(first.session.sourceFilesMetadata[0], (PreparedSourceFileMetadata{"cv.pdf", "pdf", 9}));
    EXPECT_EQ(first.session.sourceFilesMetadata[1], (PreparedSourceFileMetadata{"letter.pdf", "pdf", 14}));
    // The identical input again: it must add another session and deactivate the first, not reuse
    // it.
    const SessionPreparationResult second = prepare(input);

    const std::vector<PreparedSession> stored = sessions.load();
    EXPECT_EQ(stored, second.allSessions);
    // Four saved beforehand plus two prepared; deactivated sessions stay in the store.
    ASSERT_EQ(stored.size(), 6u);
    const auto active = [&](const QUuid& id) {
        return std::find_if(stored.begin(), stored.end(), [&](const auto& s) { return s.id == id; })->isActive;
    };
    EXPECT_FALSE(active(sameScope.id));
    EXPECT_FALSE(active(noScope.id));
    EXPECT_TRUE(active(otherAccount.id));
    EXPECT_TRUE(active(otherMode.id));
    EXPECT_FALSE(active(first.session.id));
    EXPECT_TRUE(active(second.session.id));
    // New sessions are appended, so the latest is last.
    EXPECT_EQ(stored.back().id, second.session.id);
}

TEST_F(SessionPreparationTest, ProviderFailureStoresNothing)
{
    PreparedSession earlier;
    earlier.mode = AppMode::pre;
    earlier.accountScope = QStringLiteral("me@example.com");
    sessions.save({earlier});
    // Raw bytes are compared instead of loaded sessions, so even a rewrite with equal content but
    // different formatting would show.
    const QByteArray before = readFile(sessions.filePath());
    server().scriptStatus(QStringLiteral("POST"), kPrepare, 500, QStringLiteral("model overloaded"));
    // The empty description forces the request; a short one would be prepared locally and never
    // meet the scripted failure.
    const auto error = failure<LLMProviderError>(service.prepare(defence(QString()), CancelToken()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("model overloaded"));
    EXPECT_EQ(readFile(sessions.filePath()), before);
}

TEST_F(SessionPreparationTest, CancelledBeforeTheStoreWriteStoresNothing)
{
    PreparedSession earlier;
    earlier.mode = AppMode::pre;
    earlier.accountScope = QStringLiteral("me@example.com");
    sessions.save({earlier});
    const QByteArray before = readFile(sessions.filePath());

    CancelToken cancel;
    SessionPreparationInput input = defence(QString());
    // The wrapper and the service receive the same token, so the cancel made after the reply
    // reaches the service's check.
    input.provider = std::make_shared<CancelAfterReply>(provider(), cancel);
    const auto error = failure<TransportError>(service.prepare(std::move(input), cancel));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isCancellation());
    // One request did go out, so the cancellation came after the reply and not before the call.
    EXPECT_EQ(requestCount(kPrepare), 1u);
    EXPECT_EQ(readFile(sessions.filePath()), before);

    // Cancelled while the request runs: the request ends as cancelled, nothing stored.
    CancelToken early;
    // A held-back reply keeps the request in flight while the test cancels. A second token is
    // needed because the first is already cancelled.
    server().scriptDelay(QStringLiteral("POST"), kPrepare, 2000);
    auto running = service.prepare(defence(QString()), early);
    // The task starts running when it is created, so the request can be awaited here before the
    // task is. The count is 2 because the first half of the test made one.
    ASSERT_TRUE(spinUntil([&] { return requestCount(kPrepare) == 2; }));
    early.cancel();
    const auto cancelled = failure<TransportError>(std::move(running));
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->isCancellation());
    EXPECT_EQ(readFile(sessions.filePath()), before);
}

TEST_F(SessionPreparationTest, StoreFailureReachesTheCallerAsItsOwnError)
{
    // A folder where the store's file should be: the write on the worker fails.
    ASSERT_TRUE(QDir().mkpath(sessions.filePath()));
    // Short enough to be prepared locally, so no server reply is involved and the store write is
    // what fails.
    const auto error = failure<FileError>(service.prepare(defence(QStringLiteral("机器人手臂")), CancelToken()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), QStringLiteral("保存本地 session 失败：无法写入本地文件"));
}
