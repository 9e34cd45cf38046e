/*
 * Drives material import and session preparation in the view model with fakes whose replies the
 * tests resolve by hand. A test sets materials, starts an import or preparation, looks at the
 * running state, then resolves the reply and checks stage, texts, errors and stored sessions.
 * Because replies stay open, a test can cancel, supersede or change materials first and let the
 * old reply arrive late. Sessions pass through the real store on disk, and a materials fingerprint
 * decides whether an earlier one is reused.
 */
#include "ViewModelTest.h"

#include "backend/LLMProvider.h"
#include "core/HttpTransport.h"
#include "documents/DocumentImportError.h"
#include "documents/PreparationFingerprint.h"
#include "storage/PreparedSessionStore.h"
#include "viewmodel/SessionPreparation.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// The trimmed, lower-case form of the address that startIn() stores with spaces and capitals.
const QString kScope = QStringLiteral("me@example.com");

// Name, path and text all derive from the given name, so documents with different names also
// differ in content. The path is just a label here: no file is created for it.
UploadedDocument document(const QString& name)
{
    return UploadedDocument::make(name, QStringLiteral("md"), QStringLiteral("/tmp/") + name,
                                  QStringLiteral("text of ") + name);
}

// For example, a count of 2 gives doc0 and doc1. Pass another prefix where two groups in one test
// must not share names.
std::vector<UploadedDocument> documentsNamed(int count, const QString& prefix = QStringLiteral("doc"))
{
    std::vector<UploadedDocument> list;
    for (int i = 0; i < count; ++i)
        list.push_back(document(prefix + QString::number(i)));
    return list;
}

using ImportReply = FakeReply<std::vector<UploadedDocument>>;
using PreparationReply = FakeReply<SessionPreparationResult>;

class PreparationTest : public ViewModelTest {
protected:
    // Preferences and sessions are written before start(), which loads them. The email is untidy
    // on purpose: tests that expect kScope also prove that it is normalised.
    AppViewModel& startIn(AppMode mode, const std::vector<PreparedSession>& stored = {})
    {
        AppPreferences preferences;
        preferences.mode = mode;
        preferences.email = QStringLiteral("  Me@Example.com ");
        storePreferences(preferences);
        // An empty list leaves the store untouched; it does not clear sessions that are already on
        // disk.
        if (!stored.empty())
            storePreparedSessions(stored);
        return start();
    }

    // What the preparation service returns: the session stored as the real one would.
    SessionPreparationResult storedResult(const SessionPreparationInput& input)
    {
        // Scope, mode and file count come from the request. The fingerprint must be copied too, or
        // a later request with the same materials would find nothing to reuse.
        PreparedSession session = preparedSession(input.mode, input.accountScope, true, int(input.uploadedDocuments.size()));
        session.materialsFingerprint = input.materialsFingerprint;
        // Writes to the real store, so after a success the disk holds the session even when the
        // model goes on to ignore the reply.
        const std::vector<PreparedSession> all = PreparedSessionStore(paths()).insertAndActivate(session, input.mode);
        return {session, all};
    }

    void resolvePreparation(size_t index)
    {
        // at() throws when no such call was made, where operator[] would be undefined. Calls and
        // replies share their index.
        preparation->replies.at(index).resolve(PreparationReply::success(storedResult(preparation->calls.at(index).input)));
    }
};

// --- Stage, texts and the account-scope rule ---

TEST_F(PreparationTest, TheActiveSessionFollowsTheAccountScopeRule)
{
    struct Case {
        const char* name;
        QString email;
        QString storedScope;
        bool active;
    };
    // Scopes are compared trimmed and without regard to case. A session with an empty scope fits
    // any email, even none, while a scoped one needs its own account, so signing out hides it.
    const Case cases[] = {
        {"same scope", kScope, kScope, true},
        {"case and spaces", kScope, QStringLiteral(" ME@example.COM\n"), true},
        {"empty stored scope", kScope, QString(), true},
        {"another account", kScope, QStringLiteral("other@example.com"), false},
        {"signed out, scoped", QString(), kScope, false},
        {"signed out, unscoped", QString(), QString(), true},
    };
    AppViewModel& model = startIn(AppMode::pre);
    for (const Case& c : cases) {
        model.updatePreferences([&](AppPreferences& p) { p.email = c.email; });
        model.setPreparedSessions({preparedSession(AppMode::pre, c.storedScope)});
        EXPECT_EQ(model.hasActivePrePreparedSession(), c.active) << c.name;
        // The defence session must not count for the interview mode, whatever its scope.
        EXPECT_FALSE(model.hasActiveInterviewPreparedSession()) << c.name;
    }

    // The later of two active sessions wins.
    model.updatePreferences([&](AppPreferences& p) { p.email = kScope; });
    const PreparedSession older = preparedSession(AppMode::pre, kScope);
    // An empty scope fits the account as well, so both sessions qualify and their order in the
    // list has to decide.
    const PreparedSession newer = preparedSession(AppMode::pre, QString());
    model.setPreparedSessions({older, newer});
    EXPECT_EQ(model.currentPreparedSession(AppMode::pre)->id, newer.id);
    EXPECT_EQ(model.preparedSessionCount(), 2);
}

// Each step adds one fact and expects the message to change, which pins the order of the checks:
// no materials, description alone, files present, reusable session, import running.
TEST_F(PreparationTest, BlockingMessagesAndPendingTextsFollowTheMaterials)
{
    AppViewModel& model = startIn(AppMode::pre);
    EXPECT_EQ(model.preparationBlockingMessage(), QStringLiteral("答辩模式请先上传项目材料并点击提交"));
    model.setPreProjectDescription(QStringLiteral("robot arm"));
    EXPECT_EQ(model.preparationBlockingMessage(), QStringLiteral("答辩模式请先补充项目文件后提交，或重新确认是否只使用项目描述"));
    model.setPreUploadedDocuments(documentsNamed(1));
    EXPECT_EQ(model.preparationBlockingMessage(), QStringLiteral("答辩模式还没有完成初始化"));
    model.setPrePreparationState(PreparationStageState::reusable);
    EXPECT_EQ(model.preparationBlockingMessage(), QStringLiteral("答辩模式检测到上次资料，请先确认复用或重新上传"));
    // The stage is still reusable here, so this shows that running processing outranks it.
    model.setIsPreMaterialProcessing(true);
    EXPECT_EQ(model.preparationBlockingMessage(), QStringLiteral("答辩资料仍在处理中，请稍等本地解析完成"));

    // The defence flag for processing stays set, yet the interview message ignores it: each mode
    // looks at its own materials.
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::interview; });
    EXPECT_EQ(model.preparationBlockingMessage(), QStringLiteral("面试模式请先上传简历并点击提交"));
    // The letter is optional and the résumé is not, so a letter alone still leaves the mode
    // blocked.
    model.setInterviewMotivationLetterDocuments(documentsNamed(1));
    EXPECT_EQ(model.pendingPreparationStatusText(AppMode::interview), QStringLiteral("动机信已选择，仍需上传简历"));
    model.setInterviewResumeDocuments(documentsNamed(1));
    EXPECT_EQ(model.preparationBlockingMessage(), QStringLiteral("面试模式还没有完成初始化"));
    EXPECT_EQ(model.pendingPreparationStatusText(AppMode::interview), QStringLiteral("简历与动机信已选择，等待初始化"));

    // Lecture mode needs no materials: it counts as ready from the start and its blocking message
    // is empty.
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::lecture; });
    EXPECT_EQ(model.preparationBlockingMessage(), QString());
    EXPECT_EQ(model.currentPreparationState(), PreparationStageState::ready);
    EXPECT_FALSE(model.isCurrentModeMaterialProcessing());
    EXPECT_EQ(model.materialProcessingStatusText(AppMode::lecture), std::nullopt);
}

TEST_F(PreparationTest, ReuseClearAndClearAllMoveTheStages)
{
    PreparedSession pre = preparedSession(AppMode::pre, kScope, true, 2);
    PreparedSession interview = preparedSession(AppMode::interview, kScope);
    PreparedSession foreign = preparedSession(AppMode::pre, QStringLiteral("other@example.com"));
    // The foreign session comes first and is active too. The text below reports 2 files, the count
    // of this account's session, so the foreign one was passed over.
    AppViewModel& model = startIn(AppMode::pre, {foreign, pre, interview});
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::reusable);
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("检测到上次初始化资料：2 个文件"));

    // An old error, set to show that accepting a session clears it.
    model.setErrorText(QStringLiteral("old"));
    model.acceptReusablePreparedSession(AppMode::pre);
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::ready);
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("已就绪：DeepSeek / deepseek-chat"));
    EXPECT_EQ(model.preRuntimeState(), SessionRuntimeState::ready);
    EXPECT_EQ(model.errorText(), std::nullopt);

    // A fresh upload deletes this account's active session only.
    model.beginFreshPreparation(AppMode::pre);
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("还未初始化"));
    EXPECT_EQ(model.preparedSessions(), (std::vector<PreparedSession>{foreign, interview}));
    // The deletion has to reach the disk as well, or the session would be back at the next launch.
    EXPECT_EQ(PreparedSessionStore(paths()).load(), model.preparedSessions());

    // Accepting without an active session changes nothing.
    model.setErrorText(QStringLiteral("kept"));
    model.acceptReusablePreparedSession(AppMode::pre);
    EXPECT_EQ(model.errorText(), QStringLiteral("kept"));

    // Unlike a fresh upload, this also removes the other account's session and those of the other
    // modes.
    model.clearAllPreparedSessions();
    EXPECT_TRUE(model.preparedSessions().empty());
    EXPECT_EQ(model.interviewPreparationState(), PreparationStageState::idle);
    EXPECT_TRUE(PreparedSessionStore(paths()).load().empty());
}

TEST_F(PreparationTest, StoreFailuresReportAndKeepTheState)
{
    AppViewModel& model = startIn(AppMode::pre, {preparedSession(AppMode::pre, kScope)});
    // A copy taken before the failures, so the later comparisons don't follow changes in the
    // model.
    const auto before = model.preparedSessions();
    // A folder where the file should be: every write fails.
    const QString file = paths().dataFile(QStringLiteral("prepared-sessions.json"));
    // The file has to go first, because mkpath cannot make a folder where a file of that name
    // exists.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/x")));

    model.clearCurrentPrePreparedSession();
    EXPECT_TRUE(model.errorText()->startsWith(QStringLiteral("清理当前 Session Cache 失败：")));
    EXPECT_EQ(model.preparedSessions(), before);
    // Memory follows the disk: when the store refuses the deletion, the session stays listed and
    // can still be reused.
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::reusable);

    model.clearAllPreparedSessions();
    EXPECT_TRUE(model.errorText()->startsWith(QStringLiteral("清空本地 Session Cache 失败：")));
    EXPECT_EQ(model.preparedSessions(), before);

    // A stale mark keeps its in-memory change and still resets the stage.
    model.setPreProjectDescription(QStringLiteral("changed"));
    EXPECT_TRUE(model.errorText()->startsWith(QStringLiteral("保存本地 session 失败：")));
    EXPECT_FALSE(model.preparedSessions().front().isActive);
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("资料已变更，请重新初始化"));
}

TEST_F(PreparationTest, CancellingALectureOrDramaPreparationDoesNothing)
{
    AppViewModel& model = startIn(AppMode::pre);
    model.setErrorText(QStringLiteral("kept"));
    // The log may already hold lines from the launch, so only those written after this point are
    // searched.
    const qint64 log = runtimeLogSize();
    model.cancelPreparation(AppMode::lecture);
    model.cancelPreparation(AppMode::drama);
    EXPECT_EQ(model.errorText(), QStringLiteral("kept"));
    EXPECT_TRUE(runtimeLogLinesSince(log, QStringLiteral("prepare")).isEmpty());
}

// --- Material import ---

TEST_F(PreparationTest, ImportsPassTheirPickerArgumentsAndShowTheirTexts)
{
    // The optional fields are the overrides handed to the picker. A nullopt means that the import
    // passes none, not that any value will do.
    struct Case {
        const char* name;
        std::function<void(AppViewModel&)> run;
        AppMode mode;
        int existing;
        std::optional<QString> message;
        std::optional<bool> multiple;
        std::optional<int> limit;
        std::optional<InterviewDocumentRole> role;
        QString progress;
        QString processing;
        QString done;
    };
    // The interview imports pass 0 existing files although one is already chosen, since the new
    // file replaces it. The defence import passes 8, adds the 2 picked files and ends at 10.
    const Case cases[] = {
        {"resume", [](AppViewModel& m) { m.importInterviewResumeDocument(); }, AppMode::interview, 0,
         QStringLiteral("选择简历文件"), false, 1, InterviewDocumentRole::resume,
         QStringLiteral("正在读取简历并整理结构..."), QStringLiteral("简历处理中，完成后可直接提交"),
         QStringLiteral("简历与动机信已选择，等待初始化")},
        {"letter", [](AppViewModel& m) { m.importInterviewMotivationLetterDocument(); }, AppMode::interview, 0,
         QStringLiteral("选择动机信文件"), false, 1, InterviewDocumentRole::motivationLetter,
         QStringLiteral("正在读取动机信并整理结构..."), QStringLiteral("动机信处理中，完成后可直接提交"),
         QStringLiteral("简历与动机信已选择，等待初始化")},
        {"defence", [](AppViewModel& m) { m.importDocumentsForCurrentMode(); }, AppMode::pre, 8, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt, QStringLiteral("正在读取 2 个文件..."),
         QStringLiteral("资料处理中，完成后可直接提交"), QStringLiteral("已上传 10 个文件，等待初始化")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the previous case's model before the next one starts with the same fakes.
        vm.reset();
        AppViewModel& model = startIn(c.mode);
        // All three groups are filled in each case, so a wrong existing count or a mixed-up group
        // shows in the checks.
        model.setPreUploadedDocuments(documentsNamed(8));
        model.setInterviewResumeDocuments(documentsNamed(1, QStringLiteral("r")));
        model.setInterviewMotivationLetterDocuments(documentsNamed(1, QStringLiteral("m")));
        documents->nextPick = {QStringLiteral("/a.md"), QStringLiteral("/b.md")};
        c.run(model);

        ASSERT_EQ(documents->picks.size(), 1u);
        const auto& pick = documents->picks[0];
        EXPECT_EQ(pick.mode, c.mode);
        EXPECT_EQ(pick.existingCount, c.existing);
        EXPECT_EQ(pick.message, c.message);
        EXPECT_EQ(pick.allowsMultipleSelection, c.multiple);
        EXPECT_EQ(pick.limit, c.limit);
        ASSERT_EQ(documents->imports.size(), 1u);
        EXPECT_EQ(documents->imports[0].role, c.role);
        EXPECT_TRUE(model.isMaterialProcessing(c.mode));
        EXPECT_EQ(model.materialProcessingStatusText(c.mode), c.progress);
        EXPECT_EQ(c.mode == AppMode::pre ? model.prePreparationStatusText() : model.interviewPreparationStatusText(),
                  c.processing);

        // Set while the import runs, so it is the successful result that clears it and not the
        // start of the import.
        model.setErrorText(QStringLiteral("old"));
        documents->replies[0].resolve(ImportReply::success(documentsNamed(2, QStringLiteral("new"))));
        EXPECT_FALSE(model.isMaterialProcessing(c.mode));
        EXPECT_EQ(model.materialProcessingStatusText(c.mode), std::nullopt);
        EXPECT_EQ(c.mode == AppMode::pre ? model.prePreparationStatusText() : model.interviewPreparationStatusText(),
                  c.done);
        EXPECT_EQ(model.errorText(), std::nullopt);
        // The fakes outlive the model. Without clearing them, the next case would find two picks
        // and resolve the old reply at index 0.
        documents->picks.clear();
        documents->imports.clear();
        documents->replies.clear();
    }
    // The defence case runs last, so vm still holds its model: 8 documents plus 2 appended.
    EXPECT_EQ(vm->preUploadedDocuments().size(), 10u);
}

TEST_F(PreparationTest, PickerOutcomesAndAFailedBatchKeepTheDocuments)
{
    AppViewModel& model = startIn(AppMode::pre);
    const auto eight = documentsNamed(8);
    model.setPreUploadedDocuments(eight);

    // Closing the picker changes nothing.
    model.importDocumentsForCurrentMode();
    // nextPick is empty, which stands for a picker closed without a choice. The import must end
    // before any processing flag or text is set.
    EXPECT_FALSE(model.isPreMaterialProcessing());
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("还未初始化"));
    EXPECT_TRUE(documents->imports.empty());

    // This error comes from the picker, before any file is read, so processing never starts and
    // the message is the only change.
    documents->pickError = DocumentImportError::tooManyFiles(10);
    model.importDocumentsForCurrentMode();
    EXPECT_EQ(model.errorText(), QStringLiteral("最多只能上传 10 个文件"));
    EXPECT_FALSE(model.isPreMaterialProcessing());
    EXPECT_EQ(model.preUploadedDocuments(), eight);

    documents->pickError.reset();
    documents->nextPick = {QStringLiteral("/a.md"), QStringLiteral("/b.md"), QStringLiteral("/c.md")};
    model.importDocumentsForCurrentMode();
    // One unreadable file fails the whole batch: a.md and c.md are not added either, and the
    // earlier eight stay.
    documents->replies[0].resolve(ImportReply::failure(DocumentImportError::emptyExtraction(QStringLiteral("b.md"))));
    EXPECT_EQ(model.errorText(), QStringLiteral("文件读取后没有提取到文本：b.md"));
    EXPECT_EQ(model.preUploadedDocuments(), eight);
    EXPECT_FALSE(model.isPreMaterialProcessing());
    // The end of an import recomputes the text from the documents present, so it names the eight
    // files and no longer says that nothing is initialised.
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("资料已选择，等待初始化"));
}

TEST_F(PreparationTest, ASupersededImportNeverTouchesItsSuccessor)
{
    AppViewModel& model = startIn(AppMode::interview);
    documents->nextPick = {QStringLiteral("/resume.md")};
    model.importInterviewResumeDocument();
    documents->nextPick = {QStringLiteral("/letter.md")};
    // Both interview imports share one task slot and one progress text, so starting the letter's
    // import supersedes the résumé's.
    model.importInterviewMotivationLetterDocument();
    ASSERT_EQ(documents->replies.size(), 2u);
    // The superseded import's reads stop; the letter's go on.
    EXPECT_TRUE(documents->imports[0].cancel.isCancelled());
    EXPECT_FALSE(documents->imports[1].cancel.isCancelled());

    // The résumé import ends late: dropped, and the letter's import still runs.
    documents->replies[0].resolve(ImportReply::success(documentsNamed(1, QStringLiteral("resume"))));
    EXPECT_TRUE(model.interviewResumeDocuments().empty());
    EXPECT_TRUE(model.isInterviewMaterialProcessing());
    EXPECT_EQ(model.interviewMaterialProcessingStatusText(), QStringLiteral("正在读取动机信并整理结构..."));
    EXPECT_EQ(model.interviewPreparationStatusText(), QStringLiteral("动机信处理中，完成后可直接提交"));
    // The letter's handle is still reachable by a cancel.
    EXPECT_TRUE(model.state().preparationTasks.interviewMaterialProcessingTask.isRunning());

    documents->replies[1].resolve(ImportReply::success(documentsNamed(1, QStringLiteral("letter"))));
    EXPECT_EQ(model.interviewMotivationLetterDocuments().size(), 1u);
    EXPECT_EQ(model.interviewPreparationStatusText(), QStringLiteral("动机信已选择，仍需上传简历"));
    // One chosen file is enough for filesSelected, even though the missing résumé still blocks
    // preparation.
    EXPECT_EQ(model.interviewRuntimeState(), SessionRuntimeState::filesSelected);
}

TEST_F(PreparationTest, RemovingDocumentsMarksTheSessionStale)
{
    PreparedSession stored = preparedSession(AppMode::pre, kScope);
    AppViewModel& model = startIn(AppMode::pre, {stored});
    const auto files = documentsNamed(1);
    model.setPreUploadedDocuments(files);
    // The description stays after the file is removed, so some material remains and the text asks
    // for a new initialisation.
    model.setPreProjectDescription(QStringLiteral("robot"));
    model.acceptReusablePreparedSession(AppMode::pre);

    model.removeDocument(files[0].id, AppMode::pre);
    EXPECT_TRUE(model.preUploadedDocuments().empty());
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("文件已变更，请重新初始化"));
    // Kept in the store, inactive, for a later reuse by fingerprint.
    const auto kept = PreparedSessionStore(paths()).load();
    ASSERT_EQ(kept.size(), 1u);
    // Removing a document deactivates the session but does not delete it, unlike a fresh upload.
    EXPECT_FALSE(kept[0].isActive);

    // With the last material gone, the next removal has to fall back to the initial text and
    // state.
    model.setPreProjectDescription(QString());
    // An id that matches no document is harmless: nothing is removed, but the status is still
    // recomputed.
    model.removeDocument(QUuid::createUuid(), AppMode::pre);
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("还未初始化"));
    EXPECT_EQ(model.preRuntimeState(), SessionRuntimeState::idle);
}

// --- The preparation request ---

TEST_F(PreparationTest, AFreshPreparationIsStoredAndItsMaterialsAreReusedAfterAChange)
{
    AppViewModel& model = startIn(AppMode::pre);
    model.setPreUploadedDocuments(documentsNamed(2));
    model.setPreProjectDescription(QStringLiteral("robot arm"));
    model.setErrorText(QStringLiteral("old"));
    const qint64 log = runtimeLogSize();

    model.prepareCurrentModeSession();
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::preparing);
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("正在初始化项目上下文"));
    EXPECT_EQ(model.preRuntimeState(), SessionRuntimeState::preparing);
    // The old error goes when the request starts, not when it succeeds.
    EXPECT_EQ(model.errorText(), std::nullopt);
    // The service is made when a request first needs it, so this pointer stays null until then. A
    // request answered from the stored sessions never creates it.
    ASSERT_NE(preparation, nullptr);
    ASSERT_EQ(preparation->calls.size(), 1u);
    const SessionPreparationInput& input = preparation->calls[0].input;
    EXPECT_EQ(input.accountScope, kScope);
    EXPECT_EQ(input.userDescription, QStringLiteral("robot arm"));
    EXPECT_EQ(input.uploadedDocuments, model.preUploadedDocuments());
    // Computed again from the same parts: mode, documents, description, provider and model. A
    // change to any input of the fingerprint has to be made here too.
    EXPECT_EQ(input.materialsFingerprint,
              PreparationFingerprint::materialsFingerprint(AppMode::pre, model.preUploadedDocuments(), {},
                                                           QStringLiteral("robot arm"), LLMProviderKind::deepSeek,
                                                           FastModelPreset::deepseekChat));
    EXPECT_EQ(input.provider, llmProviders.back());

    // Until now the request was open; resolving it runs the model's completion before the call
    // returns.
    resolvePreparation(0);
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::ready);
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("已就绪：DeepSeek / deepseek-chat"));
    EXPECT_EQ(model.preparedSessions(), PreparedSessionStore(paths()).load());
    EXPECT_FALSE(model.state().preparationTasks.preparationTask.isRunning());

    // Edit the description and back: the deactivated session is found by its fingerprint.
    model.setPreProjectDescription(QStringLiteral("robot arm!"));
    EXPECT_FALSE(model.hasActivePrePreparedSession());
    model.setPreProjectDescription(QStringLiteral("robot arm"));
    model.prepareCurrentModeSession();
    // Still the one call from before: the second request was answered from the stored sessions.
    EXPECT_EQ(preparation->calls.size(), 1u);
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::ready);
    EXPECT_TRUE(model.hasActivePrePreparedSession());
    // Reuse must activate the session on disk too, or the next launch would not offer it.
    EXPECT_TRUE(PreparedSessionStore(paths()).load().front().isActive);

    const QStringList lines = runtimeLogLinesSince(log, QStringLiteral("prepare"));
    EXPECT_TRUE(lines.contains(QStringLiteral("requested mode=pre provider=deepSeek model=deepseek-chat docs_pre=2 "
                                              "docs_interview_resume=0 docs_interview_motivation=0")))
        << lines.join('\n').toStdString();
    // The log writes ids in capitals without braces, while QUuid gives lower case, hence
    // toUpper().
    const QString reused = QStringLiteral("reused cached session mode=pre id=")
                           + model.preparedSessions().front().id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_TRUE(lines.contains(reused)) << lines.join('\n').toStdString();
}

TEST_F(PreparationTest, RequestsOutsideTheLimitsStartNothing)
{
    AppViewModel& model = startIn(AppMode::pre);
    // One more than the limit of 10. The setter takes any number; it is the request that refuses.
    model.setPreUploadedDocuments(documentsNamed(11));
    model.prepareCurrentModeSession();
    EXPECT_EQ(model.errorText(), QStringLiteral("答辩模式最多上传 10 个文件"));
    // A refused request is not a failed one: the stage stays idle.
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);

    // The 11 documents are still set, so the message shows that processing is checked before the
    // number of files.
    model.setIsPreMaterialProcessing(true);
    model.prepareCurrentModeSession();
    EXPECT_EQ(model.errorText(), QStringLiteral("答辩资料仍在处理中，请稍等本地解析完成"));
    model.setIsPreMaterialProcessing(false);

    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::interview; });
    model.setInterviewMotivationLetterDocuments(documentsNamed(1));
    model.prepareCurrentModeSession();
    EXPECT_EQ(model.errorText(), QStringLiteral("面试模式请先上传简历"));

    // Reuse comes before the résumé check: the same file once prepared as a résumé.
    PreparedSession once = preparedSession(AppMode::interview, kScope, false);
    // Taken from the present materials, a letter without a résumé, so this inactive session
    // matches the next request exactly.
    once.materialsFingerprint = model.currentPreparationMaterialsFingerprint(AppMode::interview);
    // Has no matching fingerprint and stands later in the list, so picking simply the last
    // interview session would fail the id check below.
    PreparedSession unprinted = preparedSession(AppMode::interview, kScope, false);
    model.setPreparedSessions({once, unprinted});
    // Reuse activates the session in the store, so the disk needs the same list as the model.
    PreparedSessionStore(paths()).save(model.preparedSessions());
    model.prepareCurrentModeSession();
    EXPECT_EQ(model.interviewPreparationState(), PreparationStageState::ready);
    EXPECT_EQ(model.currentPreparedSession(AppMode::interview)->id, once.id);

    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::lecture; });
    const qint64 log = runtimeLogSize();
    model.prepareCurrentModeSession();
    EXPECT_TRUE(runtimeLogLinesSince(log, QStringLiteral("prepare")).isEmpty());
    // Neither the refusals nor the reuse nor the lecture request got as far as creating the
    // service.
    EXPECT_EQ(preparation, nullptr);
}

TEST_F(PreparationTest, AFailureIsShownAndFiled)
{
    AppViewModel& model = startIn(AppMode::interview);
    model.setInterviewResumeDocuments(documentsNamed(1));
    model.prepareCurrentModeSession();
    // The same description must reach the user's message and the filed fault, so both are compared
    // with this one object.
    const LLMProviderError error = LLMProviderError::requestFailed(QStringLiteral("boom"));
    preparation->replies[0].resolve(PreparationReply::failure(error));

    EXPECT_EQ(model.errorText(), error.description());
    EXPECT_EQ(model.interviewPreparationState(), PreparationStageState::failed);
    EXPECT_EQ(model.interviewPreparationStatusText(), QStringLiteral("初始化失败"));
    EXPECT_EQ(model.interviewRuntimeState(), SessionRuntimeState::error);
    ASSERT_EQ(faults.filed.size(), 1u);
    EXPECT_EQ(faults.filed[0].category, QStringLiteral("session-prepare"));
    EXPECT_EQ(faults.filed[0].title, QStringLiteral("初始化失败"));
    // The whole map is compared, so an added key fails this test as well as a changed value.
    EXPECT_EQ(faults.filed[0].metadata,
              (QMap<QString, QString>{{QStringLiteral("mode"), QStringLiteral("interview")},
                                      {QStringLiteral("error"), error.description()}}));
}

// The user cancels while the request runs; however it ends, nothing more changes.
TEST_F(PreparationTest, ACancelledPreparationIsNeverAFailureNorApplied)
{
    // Each case ends the same cancelled request in another way. The checks after it are identical,
    // because the ending must make no difference.
    struct Case {
        const char* name;
        std::function<void(Deferred<PreparationReply>&, const SessionPreparationInput&)> end;
    };
    const Case cases[] = {
        {"cancellation error",
         [](auto& reply, auto&) { reply.resolve(PreparationReply::failure(TransportError(TransportError::Kind::cancelled, QString()))); }},
        {"other error",
         [](auto& reply, auto&) { reply.resolve(PreparationReply::failure(LLMProviderError::emptyResponse())); }},
        {"success", [this](auto& reply, auto& input) { reply.resolve(PreparationReply::success(storedResult(input))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm.reset();
        // Cleared with the old model, so the checks below can't read the previous case's calls by
        // mistake.
        preparation = nullptr;
        faults.filed.clear();
        AppViewModel& model = startIn(AppMode::pre);
        model.setPreUploadedDocuments(documentsNamed(1));
        model.prepareCurrentModeSession();
        // Cancelling sets the token and resets the stage at once, but the reply stays open, which
        // is what lets each case end it afterwards.
        model.cancelPreparation(AppMode::pre);
        EXPECT_TRUE(preparation->calls[0].cancel.isCancelled());
        EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);

        c.end(preparation->replies[0], preparation->calls[0].input);
        EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);
        EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("资料已选择，等待初始化"));
        EXPECT_EQ(model.errorText(), std::nullopt);
        EXPECT_TRUE(faults.filed.empty());
        // In the success case the session was written to the store, yet the model must not take it
        // over.
        EXPECT_FALSE(model.hasActivePrePreparedSession());
    }
}

TEST_F(PreparationTest, SupersedingAnotherModesPreparationResetsItAndKeepsTheNewHandle)
{
    AppViewModel& model = startIn(AppMode::interview);
    model.setInterviewResumeDocuments(documentsNamed(1));
    // Both modes get their materials first, so the second request can start while the first is
    // still open.
    model.setPreUploadedDocuments(documentsNamed(1));
    model.prepareCurrentModeSession();
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::pre; });
    // The modes share one preparation slot, so this request cancels the interview's. The interview
    // stage has to be reset with it, or it would show preparing for good.
    model.prepareCurrentModeSession();

    EXPECT_EQ(model.interviewPreparationState(), PreparationStageState::idle);
    EXPECT_EQ(model.interviewPreparationStatusText(), QStringLiteral("简历已选择，动机信可选"));
    EXPECT_TRUE(preparation->calls[0].cancel.isCancelled());

    // The superseded call ends late: the defence preparation keeps its handle.
    preparation->replies[0].resolve(PreparationReply::failure(TransportError(TransportError::Kind::cancelled, QString())));
    EXPECT_EQ(model.interviewPreparationState(), PreparationStageState::idle);
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::preparing);
    // Proves that the handle survived: had the late reply cleared it, this cancel would not reach
    // the second call.
    model.cancelPreparation(AppMode::pre);
    EXPECT_TRUE(preparation->calls[1].cancel.isCancelled());
}

TEST_F(PreparationTest, ChangingTheMaterialsCancelsARunningPreparation)
{
    struct Case {
        const char* name;
        std::function<void(AppViewModel&, ViewModelTest&)> change;
    };
    // The first two change the materials within the call itself. The import changes them later,
    // when its result arrives, and so takes the branch below.
    const Case cases[] = {
        {"description", [](AppViewModel& m, ViewModelTest&) { m.setPreProjectDescription(QStringLiteral("other")); }},
        {"removal", [](AppViewModel& m, ViewModelTest&) { m.removeDocument(m.preUploadedDocuments()[0].id, AppMode::pre); }},
        {"import",
         [](AppViewModel& m, ViewModelTest&) {
             m.importDocumentsForCurrentMode();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm.reset();
        preparation = nullptr;
        AppViewModel& model = startIn(AppMode::pre);
        model.setPreUploadedDocuments(documentsNamed(1));
        model.prepareCurrentModeSession();
        // Emptied so that a reply found after the change can only come from this case's import.
        documents->replies.clear();
        documents->nextPick = {QStringLiteral("/more.md")};
        c.change(model, *this);
        // Tells the import case from the others. Its preparation may go on while files are read,
        // since a closed picker or a failed import would leave the materials as they were.
        if (!documents->replies.empty()) {
            // The import itself does not change the materials; its result does.
            EXPECT_FALSE(preparation->calls[0].cancel.isCancelled());
            // Adding the document changes the fingerprint, so the running preparation would be for
            // outdated materials and is cancelled here.
            documents->replies[0].resolve(ImportReply::success(documentsNamed(1, QStringLiteral("more"))));
        }
        EXPECT_TRUE(preparation->calls[0].cancel.isCancelled());
        EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);

        // The late success belongs to the old materials and must neither move the stage nor
        // activate a session.
        resolvePreparation(0);
        EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);
        EXPECT_FALSE(model.hasActivePrePreparedSession());
    }
}

TEST_F(PreparationTest, SigningOutOrAnotherAccountCancelsThePreparation)
{
    AppViewModel& model = startIn(AppMode::pre);
    model.setPreUploadedDocuments(documentsNamed(1));
    documents->nextPick = {QStringLiteral("/a.md")};
    model.importDocumentsForCurrentMode();
    model.setIsPreMaterialProcessing(false); // lets the request through while the import runs
    model.prepareCurrentModeSession();
    model.signOut();

    EXPECT_TRUE(preparation->calls[0].cancel.isCancelled());
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);
    EXPECT_FALSE(model.isPreMaterialProcessing());
    // The reply belongs to the account that has signed out, so arriving now it must not bring a
    // session back.
    resolvePreparation(0);
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);
    EXPECT_FALSE(model.hasActivePrePreparedSession());
}

} // namespace
