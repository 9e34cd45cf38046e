/*
 * Drives the sheet controllers over a view model with fake services and checks what a sheet would
 * show: texts, flags, rows, signals and log lines. The fixtures store preferences before they
 * start the view model, then attach a controller to it. Replies from the fakes stay open until a
 * test resolves them by hand, and delayed work runs only when a test turns the event loop, so the
 * states in between can be checked as well. Two plain tests at the level of types and static
 * functions need no view model.
 */
#include "ViewModelTest.h"

#include "QtPrinters.h"
#include "TypedInterface.h"

#include "documents/DocumentImportError.h"
#include "sheets/ModePreparationSheetController.h"
#include "sheets/PermissionSheetController.h"
#include "sheets/ReusablePreparationSheetController.h"
#include "sheets/SettingsSheetController.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// One constant serves as both the stored email and the scope of the prepared sessions, so the two
// always match.
const QString kScope = QStringLiteral("me@example.com");

// Numbers the documents from 0: a count of 2 with prefix "r" gives r0 and r1, at /tmp/r0 and
// /tmp/r1. A count of 0 gives an empty list, which the case tables use to clear a kind of
// material. Nothing is written to those paths here.
std::vector<UploadedDocument> documentsNamed(int count, const QString& prefix)
{
    std::vector<UploadedDocument> list;
    for (int i = 0; i < count; ++i)
        list.push_back(UploadedDocument::make(prefix + QString::number(i), QStringLiteral("md"),
                                              QStringLiteral("/tmp/") + prefix + QString::number(i), QStringLiteral("text")));
    return list;
}

// A sheet's controller over a view model with fakes, as the sheet makes it.
class SheetControllersTest : public ViewModelTest {
protected:
    // Starts the view model and opens the fixture's own sheet on it. The preferences are stored
    // before start() so that the view model comes up with them.
    AppViewModel& startIn(AppMode mode)
    {
        AppPreferences preferences;
        // Lecture is stored whatever `mode` is, because the parameter goes to the sheet alone.
        // When a test later finds another mode in the preferences, a submit must have put it
        // there.
        preferences.mode = AppMode::lecture;
        preferences.email = kScope;
        storePreferences(preferences);
        AppViewModel& model = start();
        open(sheet, mode);
        return model;
    }
    // Sets the mode before the view model, so the controller already has its mode when it first
    // meets the model. The connection has no context object and lasts as long as the controller
    // does.
    void open(ModePreparationSheetController& opened, AppMode mode)
    {
        opened.setMode(mode);
        opened.setViewModel(vm.get());
        QObject::connect(&opened, &ModePreparationSheetController::dismissRequested, [this] { ++dismissals; });
    }
    // Delivers the events already queued, then runs the delayed turns, then delivers what those
    // turns queued. A test that needs to look between the first two steps calls processEvents() by
    // itself.
    void nextTurns()
    {
        QCoreApplication::processEvents();
        runLaterTurns();
        QCoreApplication::processEvents();
    }

    // Opened by startIn(). The table test below declares a local controller of the same name for
    // each case, which hides this one.
    ModePreparationSheetController sheet;
    // Counts dismissRequested from each controller passed to open(), not just from the fixture's
    // sheet.
    int dismissals = 0;
};

// The view model is shared by all cases, while each case gets a fresh controller, so an inline
// message or an auto-start flag cannot leak from one case into the next.
TEST_F(SheetControllersTest, ASubmitPreparesOrSaysWhyNot)
{
    struct Case {
        const char* name;
        AppMode mode;
        int files;
        int resumes;
        int letters;
        bool prepares;
        // No value means that no inline line is shown. The defence without files has none either,
        // since the prompt for files speaks in its place.
        std::optional<QString> message;
        bool asksForFiles;
        // The line expected after "submit tapped"; empty when the submit should log nothing more.
        QString logLine;
    };
    // Ten and eleven files stand on either side of the defence limit. The letter-only case shows
    // that a motivation letter does not stand in for the résumé.
    const Case cases[] = {
        {"defence, 10 files", AppMode::pre, 10, 0, 0, true, std::nullopt, false, QString()},
        {"defence, 11 files", AppMode::pre, 11, 0, 0, false, QStringLiteral("答辩模式最多上传 10 个文件。"), false,
         QStringLiteral("blocked pre submit: too many files count=11")},
        {"defence, no file", AppMode::pre, 0, 0, 0, false, std::nullopt, true,
         QStringLiteral("pre submit opened missing-files prompt")},
        {"interview, letter only", AppMode::interview, 0, 0, 1, false, QStringLiteral("请先上传简历。"), false,
         QStringLiteral("blocked interview submit: no resume")},
        {"interview, résumé", AppMode::interview, 0, 1, 0, true, std::nullopt, false, QString()},
    };
    AppViewModel& model = startIn(AppMode::lecture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModePreparationSheetController sheet;
        open(sheet, c.mode);
        // All three lists are set in every case, zero counts included, because the model keeps its
        // documents between cases. The résumé case thus drops the letter that the case before it
        // left behind.
        model.setPreUploadedDocuments(documentsNamed(c.files, QStringLiteral("p")));
        model.setInterviewResumeDocuments(documentsNamed(c.resumes, QStringLiteral("r")));
        model.setInterviewMotivationLetterDocuments(documentsNamed(c.letters, QStringLiteral("m")));
        // Taken right before the submit, so that lines logged by the setup or by earlier cases are
        // not read.
        const qint64 logSize = runtimeLogSize();

        sheet.handleSubmit();
        // The mode is stored even when the submit is refused or stops to ask for files.
        EXPECT_EQ(model.preferences().mode, c.mode);
        // Compared with a bool in both directions: a refused submit must also leave the state at
        // something other than preparing.
        EXPECT_EQ(model.preparationState(c.mode) == PreparationStageState::preparing, c.prepares);
        EXPECT_EQ(sheet.shouldAutoStartAfterPreparation(), c.prepares);
        EXPECT_EQ(sheet.currentInlineMessage(), c.message);
        EXPECT_EQ(sheet.showsMissingPreFilesPrompt(), c.asksForFiles);
        const QStringList lines = runtimeLogLinesSince(logSize, QStringLiteral("prepare-sheet"));
        // An ASSERT, because the next line reads the first entry.
        ASSERT_FALSE(lines.isEmpty());
        // The sum works because each case fills only lists that belong to its own mode. With one
        // letter and no résumé it is 0 + 0 + 1, so the line says docs=1 although the submit is
        // refused.
        EXPECT_EQ(lines[0], QStringLiteral("submit tapped mode=%1 docs=%2 provider=deepSeek")
                                .arg(rawValue(c.mode))
                                .arg(c.files + c.resumes + c.letters));
        // Compares everything after the first line, so a surplus log line fails the case just as a
        // missing one does.
        EXPECT_EQ(lines.mid(1), c.logLine.isEmpty() ? QStringList() : QStringList{c.logLine});
        // No reply is resolved in this test, so an accepted preparation would still be running
        // when the next case begins.
        model.cancelPreparation(c.mode);
    }
}

// Follows one sheet through a refused submit, an import, an accepted submit and a failed
// preparation, checking at each stage which message wins the inline line.
TEST_F(SheetControllersTest, TheInlineLineHidesWhileImportingAndShowsAFailure)
{
    AppViewModel& model = startIn(AppMode::interview);
    sheet.handleSubmit();
    EXPECT_EQ(sheet.currentInlineMessage(), QStringLiteral("请先上传简历。"));

    // A résumé import hides the own message until it ends; only the next submit clears it.
    sheet.beginUploadFlow(UploadLegalPromptKind::interviewResume);
    // Starting the flow only raises the prompt at this point; the import begins with
    // confirmUploadPrompt().
    EXPECT_EQ(sheet.pendingUploadPrompt(), UploadLegalPromptKind::interviewResume);
    EXPECT_EQ(sheet.uploadPromptTitle(), QStringLiteral("上传简历前确认"));
    EXPECT_EQ(sheet.uploadPromptContinueTitle(), QStringLiteral("继续上传简历"));
    // The path the fake picker hands out, so it has to be in place before the prompt is confirmed.
    documents->nextPick = {QStringLiteral("/tmp/resume.pdf")};
    sheet.confirmUploadPrompt();
    // The import stays in progress until its reply is resolved below, which leaves room to check
    // the sheet in the meantime.
    ASSERT_TRUE(model.isInterviewMaterialProcessing());
    EXPECT_FALSE(sheet.canSubmit());
    EXPECT_TRUE(sheet.showsActivity());
    EXPECT_EQ(sheet.currentInlineMessage(), std::nullopt);
    // back() is the reply of the latest request, here the import just confirmed. The document it
    // delivers is r0, which gives the interview its résumé.
    documents->replies.back().resolve(FakeReply<std::vector<UploadedDocument>>::success(documentsNamed(1, QStringLiteral("r"))));
    nextTurns();
    ASSERT_FALSE(model.isInterviewMaterialProcessing());
    // The résumé has arrived by now, yet the old text comes back: the import only covered it, and
    // the sheet does not check its message again until a submit.
    EXPECT_EQ(sheet.currentInlineMessage(), QStringLiteral("请先上传简历。"));

    // A failure clears the auto-start flag and shows the view model's reason.
    sheet.handleSubmit();
    // With a résumé present the submit is accepted and clears the sheet's own message, so a text
    // seen after the failure can only come from the view model.
    EXPECT_EQ(sheet.currentInlineMessage(), std::nullopt);
    ASSERT_TRUE(sheet.shouldAutoStartAfterPreparation());
    preparation->replies.back().resolve(FakeReply<SessionPreparationResult>::failure(std::runtime_error("boom")));
    nextTurns();
    ASSERT_EQ(model.interviewPreparationState(), PreparationStageState::failed);
    EXPECT_FALSE(sheet.shouldAutoStartAfterPreparation());
    // Compared with the model's own text and not with a literal, so the wording for a failed
    // preparation is not fixed here.
    EXPECT_EQ(sheet.currentInlineMessage(), model.errorText());
    // Neither the refusal nor the failure may close the sheet, or the user would not see the
    // reason.
    EXPECT_EQ(dismissals, 0);
}

// After a failed preparation, an upload that fails too says why beside the
// files only, not twice; the next upload of the mode takes the reason away.
TEST_F(SheetControllersTest, AFailedUploadShowsItsReasonOnceAndUntilTheNextUpload)
{
    // The first half brings the interview to the failed state, because only then could the inline
    // line repeat the view model's error beside the files.
    AppViewModel& model = startIn(AppMode::interview);
    documents->nextPick = {QStringLiteral("/tmp/resume.pdf")};
    sheet.beginUploadFlow(UploadLegalPromptKind::interviewResume);
    sheet.confirmUploadPrompt();
    documents->replies.back().resolve(FakeReply<std::vector<UploadedDocument>>::success(documentsNamed(1, QStringLiteral("r"))));
    nextTurns();
    sheet.handleSubmit();
    preparation->replies.back().resolve(FakeReply<SessionPreparationResult>::failure(std::runtime_error("boom")));
    nextTurns();
    ASSERT_EQ(model.interviewPreparationState(), PreparationStageState::failed);
    // A failed preparation is not an import failure, so the place beside the files stays empty for
    // now.
    EXPECT_FALSE(sheet.importFailureText());

    // The text built from the file name and the detail passed to extractionFailed() below:
    // "letter.ipynb" and the detail after the colon are put into one sentence.
    const QString reason = QStringLiteral("读取 letter.ipynb 失败：不是有效的 Jupyter 笔记本");
    documents->nextPick = {QStringLiteral("/tmp/letter.ipynb")};
    // This upload starts without confirmUploadPrompt(), so the pick has to be set before the flow
    // begins.
    sheet.beginUploadFlow(UploadLegalPromptKind::interviewMotivationLetter);
    documents->replies.back().resolve(FakeReply<std::vector<UploadedDocument>>::failure(
        DocumentImportError::extractionFailed(QStringLiteral("letter.ipynb"), QStringLiteral("不是有效的 Jupyter 笔记本"))));
    nextTurns();
    // The import's reason replaces the one from the failed preparation in the view model. The
    // inline line would show the same text, so it has to stay empty while the files show it.
    EXPECT_EQ(model.errorText(), reason);
    EXPECT_EQ(sheet.importFailureText(), reason);
    EXPECT_EQ(sheet.currentInlineMessage(), std::nullopt);

    // Gone once the next upload starts.
    documents->nextPick = {QStringLiteral("/tmp/letter.pdf")};
    // The reason goes as soon as the upload starts, before its reply is resolved.
    sheet.beginUploadFlow(UploadLegalPromptKind::interviewMotivationLetter);
    EXPECT_EQ(sheet.importFailureText(), std::nullopt);
    documents->replies.back().resolve(FakeReply<std::vector<UploadedDocument>>::success(documentsNamed(1, QStringLiteral("l"))));
    nextTurns();
    EXPECT_EQ(sheet.importFailureText(), std::nullopt);
    // The error is gone from the view model as well, so the earlier preparation failure does not
    // return once the upload has succeeded.
    EXPECT_EQ(model.errorText(), std::nullopt);
}

// Checks the order of three things: the state turns ready inside the call, the sheet asks to be
// closed when the event loop next runs, and the session starts only in a later turn.
TEST_F(SheetControllersTest, AStoredSessionWithTheSameMaterialsClosesAndStartsOnALaterTurn)
{
    AppViewModel& model = startIn(AppMode::pre);
    model.setIsSignedIn(true);
    // Has to come before the fingerprint is taken, which is computed from the materials the model
    // holds at that moment. A description set afterwards would no longer match the stored session.
    model.setPreProjectDescription(QStringLiteral("a robot arm that sorts parts"));
    PreparedSession stored = preparedSession(AppMode::pre, kScope, false, 0, model.preProjectDescription());
    stored.materialsFingerprint = model.currentPreparationMaterialsFingerprint(AppMode::pre);
    // The session goes both into the store and into the running view model, so the two agree about
    // it.
    storePreparedSessions({stored});
    model.setPreparedSessions({stored});

    // The number before the submit; a session start shows as a rise by one, whatever the setup has
    // already counted.
    const quint64 starts = model.state().sessionLifecycle.startGeneration.current();
    // Without files the submit only opens the missing-files prompt, and the next call is the
    // user's choice to go on with the description alone.
    sheet.handleSubmit();
    sheet.continuePrePreparationWithoutFiles();
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::ready);
    // The fake preparation was never created, so the ready state comes from the stored session and
    // not from a new request.
    EXPECT_FALSE(preparation);
    // Nothing happens inside the call that turned the state ready.
    EXPECT_EQ(dismissals, 0);
    // Only the queued events, not the delayed turns: this separates the closing of the sheet from
    // the start of the session.
    QCoreApplication::processEvents();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(model.state().sessionLifecycle.startGeneration.current(), starts);
    // Runs the delayed turns, and with them the start that was still missing one line above.
    nextTurns();
    EXPECT_EQ(model.state().sessionLifecycle.startGeneration.current(), starts + 1);
}

// The stored mode begins as lecture, so finding drama proves that the submit wrote it, while the
// state, the message and the prompt stay untouched.
TEST_F(SheetControllersTest, ASubmitInAModeWithoutMaterialsOnlyStoresTheMode)
{
    AppViewModel& model = startIn(AppMode::drama);
    sheet.handleSubmit();
    EXPECT_EQ(model.preferences().mode, AppMode::drama);
    EXPECT_EQ(sheet.currentState(), PreparationStageState::idle);
    EXPECT_EQ(sheet.currentInlineMessage(), std::nullopt);
    EXPECT_FALSE(sheet.showsMissingPreFilesPrompt());
    EXPECT_EQ(sheet.title(), QStringLiteral("面试初始化"));
}

// The summary line is for sessions without files, since file rows speak for themselves. The note
// about the description belongs to the defence only: the interview case has a description too and
// still shows no note.
TEST_F(SheetControllersTest, TheReuseSummaryFollowsTheStoredSession)
{
    struct Case {
        const char* name;
        AppMode mode;
        int files;
        QString description;
        QString summary;
        bool note;
    };
    // The last case has a description of nothing but white space, which counts as none: it gives
    // the text for missing file information and no note.
    const Case cases[] = {
        {"defence, files and description", AppMode::pre, 3, QStringLiteral("项目"), QString(), true},
        {"interview, files and description", AppMode::interview, 3, QStringLiteral("项目"), QString(), false},
        {"defence, description only", AppMode::pre, 0, QStringLiteral("项目"), QStringLiteral("上次初始化只使用了项目描述。"), true},
        {"blank description", AppMode::pre, 0, QStringLiteral(" \n\t"), QStringLiteral("没有记录到文件信息。"), false},
    };
    AppViewModel& model = startIn(AppMode::lecture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreparedSession stored = preparedSession(c.mode, kScope, true, c.files, c.description);
        // Makes the second file's entry equal to the first, to show that rows are not merged by
        // value. It needs two entries, hence the check on the count.
        if (c.files > 1)
            stored.sourceFilesMetadata[1] = stored.sourceFilesMetadata[0];
        model.setPreparedSessions({stored});
        ReusablePreparationSheetController reuse;
        reuse.setMode(c.mode);
        reuse.setViewModel(&model);
        ASSERT_TRUE(reuse.hasSession());
        EXPECT_EQ(reuse.providerText(), QStringLiteral("DeepSeek"));
        EXPECT_EQ(reuse.modelText(), QStringLiteral("deepseek-chat"));
        EXPECT_EQ(reuse.sourceSummaryText(), c.summary);
        EXPECT_EQ(reuse.showsDescriptionNote(), c.note);
        const QList<PreparedFileRow> rows = reuse.fileRows();
        // One row per file, duplicates included: three files give three rows, and none give an
        // empty list. The ASSERT guards the indexing below.
        ASSERT_EQ(rows.size(), c.files);
        if (c.files > 1) {
            // Equal entries are separate rows.
            EXPECT_EQ(rows[0], rows[1]);
            EXPECT_EQ(rows[0].extensionText, QStringLiteral("PDF"));
            EXPECT_EQ(rows[0].characterCountText, QStringLiteral("10 chars"));
        }
        // Cleared from elsewhere while the sheet shows.
        model.clearAllPreparedSessions();
        // The controller was not told anything directly; it has to notice the change through the
        // view model.
        EXPECT_FALSE(reuse.hasSession());
    }
}

// Views read every value typed, and write only what a sheet sets up (its view
// model and mode) or the user edits.
TEST(SheetControllerInterfaces, AreTypedAndReadOnlyButWhatViewsSet)
{
    // Pairs each controller's meta-object with the names of the properties that views may write.
    const struct {
        const QMetaObject* type;
        QSet<QByteArray> edited;
    } cases[] = {
        {&ModePreparationSheetController::staticMetaObject, {"viewModel", "mode"}},
        {&ReusablePreparationSheetController::staticMetaObject, {"viewModel", "mode"}},
        {&SettingsSheetController::staticMetaObject, {"shown", "showsModelDropdown", "feedbackMessage", "includeFeedbackLog"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type->className());
        // Compared with an empty list, so a failure prints the faults themselves and not just
        // their number.
        EXPECT_EQ(typedInterfaceFaults(*c.type, c.edited), QStringList());
    }
}

// White space around the version is cut off before it is judged, so a blank, an empty and an
// absent version all end in the same text for an unknown version.
TEST(SettingsVersionText, TheTrimmedVersionWithoutTheBuildElseUnknown)
{
    const std::vector<std::pair<std::optional<QString>, QString>> cases{
        {QStringLiteral("1.4.2"), QStringLiteral("当前版本 1.4.2")},
        {QStringLiteral(" \n1.4.2\t\n"), QStringLiteral("当前版本 1.4.2")},
        {QStringLiteral(" \n "), QStringLiteral("当前版本未知")},
        {QString(), QStringLiteral("当前版本未知")},
        {std::nullopt, QStringLiteral("当前版本未知")},
    };
    for (const auto& [version, shown] : cases)
        EXPECT_EQ(SettingsSheetController::appVersionDisplayText(version), shown) << version.value_or("<none>").toStdString();
}

// --- The permission sheet ---

enum class Press { closes, closesAndStarts, relaunches, refreshes };

// The permission sheet's controller over a signed-in view model, as the
// sheet makes it, its rows' model checked by Qt's model tester.
class PermissionSheetControllerTest : public ViewModelTest {
protected:
    // Stores the wanted mode itself, unlike startIn() above, because the permission rows depend on
    // the view model's mode. The refreshes are settled with everything granted before a test sets
    // its own audit.
    AppViewModel& signedIn(AppMode mode)
    {
        AppPreferences preferences;
        preferences.mode = mode;
        preferences.email = kScope;
        storePreferences(preferences);
        AppViewModel& model = start();
        settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        model.setIsSignedIn(true);
        model.setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::installed);
        return model;
    }
    // Fatal reporting ends the test program at the first breach of the item model's rules, so a
    // wrong insert or remove signal cannot pass unnoticed. The tester is attached before a test
    // changes anything.
    void open(PermissionSheetController& opened)
    {
        opened.setViewModel(vm.get());
        testers.push_back(std::make_unique<QAbstractItemModelTester>(opened.permissionRowsModel(),
                                                                     QAbstractItemModelTester::FailureReportingMode::Fatal));
    }
    // A value of the row named `name` as the sheet's delegates read it: a role of the rows' model.
    static QVariant rowValue(PermissionSheetController& sheet, const QString& name, const char* role)
    {
        // Looks roles up by name, as delegates do. For a name that is not in the table key() gives
        // 0, so a misspelt role reads role 0 and does not fail by itself.
        QAbstractItemModel* rows = sheet.permissionRowsModel();
        const int nameRole = rows->roleNames().key("name");
        for (int i = 0; i < rows->rowCount(); ++i)
            if (rows->data(rows->index(i, 0), nameRole).toString() == name)
                return rows->data(rows->index(i, 0), rows->roleNames().key(role));
        // An invalid value means that no such row is listed. It turns into an empty string, and a
        // test can also ask for it with isValid().
        return {};
    }

    // Holds the testers until the fixture ends, so they watch their models through the whole test.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

// The footer's two buttons by the restart flag, the context and readiness,
// and what each press does.
TEST_F(PermissionSheetControllerTest, TheFooterFollowsRestartReadinessAndContext)
{
    struct Case {
        const char* name;
        PermissionSheetContext context;
        AppMode mode; // lecture listens to the microphone, drama to the system audio
        // The one permission left out of the audit; no value means that all are granted.
        std::optional<PermissionKind> missing;
        bool restartRecorded;
        const char* primaryTitle;
        // What the press must lead to, checked through the fakes and the view model and not
        // through the title.
        Press primary;
        const char* secondaryTitle;
        Press secondary;
        const char* screenCapturePill; // "" when that row is not listed or offers its buttons
    };
    // A recorded restart matters only where screen capture is listed. The lecture in the current
    // mode listens to the microphone, so it may start although the restart is recorded and screen
    // capture is missing; after sign-in the same mode lists that row and asks for the relaunch.
    const Case cases[] = {
        {"post-login, restart recorded", PermissionSheetContext::postLogin, AppMode::lecture, PermissionKind::screenCapture,
         true, "重新打开应用", Press::relaunches, "稍后", Press::closes, "需重开"},
        {"system audio, restart recorded", PermissionSheetContext::currentMode, AppMode::drama, PermissionKind::screenCapture,
         true, "重新打开应用", Press::relaunches, "稍后", Press::closes, "需重开"},
        {"microphone ignores the restart", PermissionSheetContext::currentMode, AppMode::lecture,
         PermissionKind::screenCapture, true, "开始辅助", Press::closesAndStarts, "刷新状态", Press::refreshes, ""},
        {"post-login, all granted", PermissionSheetContext::postLogin, AppMode::lecture, std::nullopt, false, "进入主界面",
         Press::closes, "刷新状态", Press::refreshes, "已允许"},
        {"post-login, one missing", PermissionSheetContext::postLogin, AppMode::drama, PermissionKind::microphone, false,
         "稍后处理", Press::closes, "刷新状态", Press::refreshes, "已允许"},
        {"current mode, not ready", PermissionSheetContext::currentMode, AppMode::drama, PermissionKind::screenCapture,
         false, "知道了", Press::closes, "刷新状态", Press::refreshes, ""},
        {"current mode, ready", PermissionSheetContext::currentMode, AppMode::drama, std::nullopt, false, "开始辅助",
         Press::closesAndStarts, "刷新状态", Press::refreshes, "已允许"},
    };
    for (const Case& c : cases) {
        // A press changes the view model, so each button gets a run of its own from a fresh start.
        for (const bool primary : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (primary ? ", primary" : ", secondary"));
            // Destroys the view model of the run before, ahead of signedIn() starting another. The
            // controller of that run has already gone with its scope.
            vm.reset();
            AppViewModel& model = signedIn(c.mode);
            const PermissionAudit audit = c.missing ? auditWithout(*c.missing) : grantedAudit();
            // Set after signedIn(), whose settled refreshes have just reported everything as
            // granted.
            model.setPermissionAudit(audit);
            model.setRequiresAppRestartForPermissions(c.restartRecorded);
            model.presentPermissionSheet(c.context);
            PermissionSheetController sheet;
            open(sheet);

            EXPECT_EQ(sheet.primaryFooterTitle(), QString::fromUtf8(c.primaryTitle));
            EXPECT_EQ(sheet.secondaryFooterTitle(), QString::fromUtf8(c.secondaryTitle));
            // The hint goes with the relaunch button: it shows in exactly the cases where the
            // primary press relaunches.
            EXPECT_EQ(sheet.needsRestartHint(), c.primary == Press::relaunches);
            // The title is read only when the row ends in a pill. A row that offers buttons and a
            // row that is not listed both come out as an empty string.
            const QString pill = rowValue(sheet, QStringLiteral("screenCapture"), "trailing").value<PermissionRows::Trailing>() == PermissionRows::Trailing::pill
                ? rowValue(sheet, QStringLiteral("screenCapture"), "pillTitle").toString()
                : QString();
            // Qt treats a null string and an empty one as equal, so "" in the table matches the
            // QString() from above.
            EXPECT_EQ(pill, QString::fromUtf8(c.screenCapturePill));

            const Press press = primary ? c.primary : c.secondary;
            // The setup may already have asked for audits, so only the growth after the press
            // counts.
            const size_t audits = speech->audits.size();
            const int relaunches = applicationControl->relaunches;
            if (primary)
                sheet.pressPrimary();
            else
                sheet.pressSecondary();
            runLaterTurns();
            EXPECT_EQ(applicationControl->relaunches - relaunches, press == Press::relaunches ? 1 : 0);
            // A refresh and a relaunch leave the sheet open; the fake only counts the relaunch and
            // the program goes on. The other two presses close it.
            EXPECT_EQ(model.showsPermissionSheet(), press == Press::relaunches || press == Press::refreshes);
            // Starting asks for a new audit too, not only the refresh. Closing and relaunching
            // must not.
            EXPECT_EQ(speech->audits.size() > audits, press == Press::refreshes || press == Press::closesAndStarts);
            if (press == Press::refreshes) {
                // A refresh must not turn a post-login sheet into one for the current mode, or the
                // other way round.
                EXPECT_EQ(model.permissionSheetContext(), c.context);
            }
            if (press == Press::closesAndStarts) {
                EXPECT_TRUE(model.state().sessionLifecycle.isStarting);
            }
        }
    }
}

// The rows follow the audit in place: a grant changes its row's values
// (the same row, so a press on it is not lost); another audio source
// changes which rows there are.
TEST_F(PermissionSheetControllerTest, TheRowsChangeInPlace)
{
    // In lecture with the microphone as its source, screen capture is not needed, so the
    // current-mode sheet begins with two rows.
    AppViewModel& model = signedIn(AppMode::lecture);
    model.setPermissionAudit(auditWithout(PermissionKind::microphone));
    model.presentPermissionSheet(PermissionSheetContext::currentMode);
    PermissionSheetController sheet;
    open(sheet);
    QAbstractItemModel* rows = sheet.permissionRowsModel();
    ASSERT_EQ(rows->rowCount(), 2); // speech recognition and the microphone
    EXPECT_EQ(rowValue(sheet, QStringLiteral("microphone"), "trailing").value<PermissionRows::Trailing>(), PermissionRows::Trailing::buttons);
    EXPECT_EQ(rowValue(sheet, QStringLiteral("microphone"), "title").toString(), QStringLiteral("麦克风"));

    // The spies are made after the first rows are in place, so they record only the changes that
    // follow.
    QSignalSpy changed(rows, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    model.setPermissionAudit(grantedAudit());
    EXPECT_EQ(rowValue(sheet, QStringLiteral("microphone"), "trailing").value<PermissionRows::Trailing>(), PermissionRows::Trailing::pill);
    EXPECT_EQ(rowValue(sheet, QStringLiteral("microphone"), "pillTitle").toString(), QStringLiteral("已允许"));
    // An ASSERT, because the next line reads the first signal. Row 1 is the microphone, which
    // stands after speech recognition at row 0.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_TRUE(inserted.isEmpty() && removed.isEmpty() && reset.isEmpty());

    // The same audit again: nothing to tell.
    model.setPermissionAudit(grantedAudit());
    EXPECT_EQ(changed.size(), 1);

    // The system audio for the lecture: its row stands where the microphone's was.
    changed.clear();
    // Still two rows, as screen capture takes the place of the microphone.
    model.selectLectureAudioInputSource(AudioInputSource::systemAudio);
    runLaterTurns();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rowValue(sheet, QStringLiteral("screenCapture"), "title").toString(), QStringLiteral("系统内录"));
    // An invalid value and not merely an empty title: the microphone's row itself is gone.
    EXPECT_FALSE(rowValue(sheet, QStringLiteral("microphone"), "title").isValid());
    EXPECT_TRUE(reset.isEmpty());

    // After sign-in every kind is listed.
    model.presentPermissionSheet(PermissionSheetContext::postLogin);
    EXPECT_EQ(rows->rowCount(), 3);
    // This spy was never cleared, so the single signal covers the switch of the audio source as
    // well: that switch inserted nothing, and the growth from two rows to three accounts for the
    // one insertion.
    EXPECT_EQ(inserted.size(), 1);
}

} // namespace
