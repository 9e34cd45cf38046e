/*
 * Drives the material upload sheet and the reuse sheet with real clicks and key presses in a
 * signed-in main window. Results are read back from the view model, the controller's sheet mode,
 * the picker's counter and the session start counter. A test launches first, because the model and
 * the controller are reached through the running app; then it opens a sheet, uploads and submits.
 * A submitted preparation stays pending until the test resolves the fake reply, so the states in
 * between can be checked at leisure.
 */
#include "AppTestSupport.h"
#include "PdfResume.h"

#include "documents/DocumentImportService.h"
#include "documents/DocumentPicker.h"
#include "mainwindow/SetupWindowController.h"
#include "models/LegalDocuments.h"
#include "storage/PreparedSessionStore.h"
#include "viewmodel/AppViewModel.h"
#include "viewmodel/DocumentAdapters.h"
#include "TestPatience.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Serves both as the signed-in email and as the account scope of the stored sessions, so that what
// a test stores belongs to the account it launches with.
const QString kScope = QStringLiteral("me@example.com");
using PreparationReply = FakeReply<SessionPreparationResult>;

// Hands out the files the test chose, as the user would pick them.
class ChosenFiles final : public DocumentPicker {
public:
    // Stays in place after a call: each request gets the same list until the test sets another. An
    // empty list stands for a picker left without a choice.
    QStringList next;
    // Counts openings of the picker, which lets a test tell an upload stopped at the notice from
    // one that got as far as choosing files.
    int asked = 0;
    QStringList chooseFiles(const DocumentPickerRequest&) override
    {
        ++asked;
        return next;
    }
};

// A null item counts as not shown. Visibility already takes the parents into account, but opacity
// is the item's own, and an item scrolled out of the viewport still counts as shown.
bool shownOnScreen(QQuickItem* item)
{
    return item && item->isVisible() && item->opacity() > 0 && item->width() > 0;
}

// The main window signed in, presenting the sheets over the real document
// import (files in the temporary folder) and the fake preparation service.
class PreparationSheetsTest : public AppTest {
protected:
    // The order matters: preferences and stored sessions are written before the app is made so
    // that launching finds them, and the import service is replaced before launch. A failed wait
    // at the end returns from this helper alone, not from the calling test.
    void launchSignedIn(AppMode mode, const std::vector<PreparedSession>& stored = {})
    {
        AppPreferences preferences;
        preferences.mode = mode;
        preferences.email = kScope;
        storePreferences(preferences);
        if (!stored.empty())
            storePreparedSessions(stored);
        makeApp([this](Services& services) {
            // The picker is shared with the fixture, so a test can change the files it returns
            // long after the service was built.
            services.documentImportService = std::make_unique<DocumentImportAdapter>(std::make_unique<DocumentImportService>(
                paths(), DocumentImportService::Dependencies{picker, nullptr, 2}));
        }).launch();
        settle();
        // Sets the signed-in state directly on the model, so no sign-in flow has to run first.
        model().setIsSignedIn(true);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->mainWindow(), kTestPatienceMs));
    }
    AppViewModel& model() { return app->viewModel(); }
    SetupWindowController& controller() { return *app->setupWindow(); }

    // Searches the main window's children at all depths and gives null when no window has that
    // name, which the helpers below accept.
    QQuickWindow* sheet(const QString& objectName) const
    {
        return app->mainWindow()->findChild<QQuickWindow*>(objectName);
    }
    QQuickWindow* preparationSheet() const { return sheet(QStringLiteral("preparationSheet")); }
    QQuickWindow* reuseSheet() const { return sheet(QStringLiteral("reusablePreparationSheet")); }
    // A window can be visible before the window system has put it on screen, so exposure is
    // required as well.
    static bool isShown(QQuickWindow* window) { return window && window->isVisible() && window->isExposed(); }

    // Opens the material sheet through the main window's flow and waits until it shows.
    QQuickWindow* openPreparationSheet(AppMode mode)
    {
        controller().openPreparationFlow(mode, false);
        QQuickWindow* shown = preparationSheet();
        // The window is looked up once, before the wait, so it must exist as soon as the flow was
        // opened. The check is non-fatal because a fatal one needs a void function; after a
        // timeout the caller still gets the pointer, possibly null.
        EXPECT_TRUE(waitUntil([&] { return isShown(shown) && in(shown, QStringLiteral("submitButton")); }));
        return shown;
    }
    static QQuickItem* in(QQuickWindow* window, const QString& objectName)
    {
        return window ? findItem(window->contentItem(), objectName) : nullptr;
    }
    static QString textIn(QQuickWindow* window, const QString& objectName)
    {
        QQuickItem* found = in(window, objectName);
        // A missing item yields a marker with its name instead of an empty string, so a failed
        // comparison says which item was not found.
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(objectName);
    }
    static bool shows(QQuickWindow* window, const QString& objectName) { return shownOnScreen(in(window, objectName)); }

public:
    // Public, unlike the helpers before it, because the closing test's lambdas call it through a
    // PreparationSheetsTest reference, and a derived test class may not reach a protected member
    // that way.
    void click(QQuickWindow* window, const QString& objectName)
    {
        QQuickItem* target = nullptr;
        // The condition looks the item up anew at each try and stores it, so the target used below
        // is the one that passed the check, even if the sheet created it late.
        ASSERT_TRUE(waitUntil([&] { return shownOnScreen(target = in(window, objectName)); }))
            << objectName.toStdString();
        // Must come before the click point is computed, since scrolling moves the target within
        // the window.
        scrollIntoView(target);
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
        settle();
    }
    // As the user scrolls a sheet taller than its window down to a control.
    static void scrollIntoView(QQuickItem* target)
    {
        // Climbs the parents to the enclosing scroller. Controls outside it, such as the footer
        // buttons, reach the top without finding one and are left where they are.
        QQuickItem* scroller = target->parentItem();
        while (scroller && scroller->objectName() != QStringLiteral("sheetScroller"))
            scroller = scroller->parentItem();
        if (!scroller)
            return;
        auto* content = scroller->property("contentItem").value<QQuickItem*>();
        // Measured against the content, not the viewport, so the value does not depend on how far
        // the sheet is scrolled already.
        const double top = target->mapToItem(content, QPointF(0, 0)).y();
        const double room = scroller->property("contentHeight").toDouble() - scroller->height();
        // Centres the target in the viewport, as far as the content allows. With a viewport of
        // 400, content of 700 and a target 40 high at 500, centring asks for 500 - 180 = 320, and
        // the end of the content limits it to 300.
        scroller->setProperty("contentY", std::clamp(top - (scroller->height() - target->height()) / 2, 0.0, room));
    }

protected:
    // Files for the picker, written into the temporary folder.
    QStringList textFiles(int count, const QString& prefix)
    {
        // The prefix keeps batches apart: two files with prefix "a" become a-1.md and a-2.md, so a
        // later batch with "b" adds new files instead of writing over the first ones.
        QStringList files;
        for (int i = 1; i <= count; ++i)
            files << writeFile(QStringLiteral("materials/%1-%2.md").arg(prefix).arg(i),
                               QStringLiteral("# %1 %2\nA gripper that sorts parts.\n").arg(prefix).arg(i).toUtf8());
        return files;
    }
    QString pdfResume() { return writePdfResume(writeFile(QStringLiteral("materials/resume.pdf"), QByteArray())); }
    // Uploads through the sheet: the notice when it asks, then the picker's files.
    void upload(QQuickWindow* window, const QString& button, const QStringList& files, size_t expectedRows)
    {
        // Set before the click, since the picker may be asked during it.
        picker->next = files;
        click(window, button);
        // Looked at once, without waiting, because click has already let the interface settle.
        // Within one opening, uploads after an accepted notice skip this step.
        if (shows(window, QStringLiteral("uploadNoticeDialog")))
            click(window, QStringLiteral("uploadNoticeContinueButton"));
        // The expected number is the total over the three document lists after the upload, not the
        // number added: a second batch of five passes 10, and a refused file passes the unchanged
        // total. If the wait runs out, the model's error text is printed as the likely reason.
        ASSERT_TRUE(waitUntil([&] {
            return !model().isPreMaterialProcessing() && !model().isInterviewMaterialProcessing()
                && model().preUploadedDocuments().size() + model().interviewResumeDocuments().size()
                       + model().interviewMotivationLetterDocuments().size()
                    == expectedRows;
        })) << model().errorText().value_or(QString()).toStdString();
        settle();
    }

    // The stored session a real preparation of `input` would give.
    void finishPreparation()
    {
        // Needs a submit beforehand. With several calls made, the latest one is answered.
        ASSERT_TRUE(preparation && !preparation->calls.empty());
        const SessionPreparationInput& input = preparation->calls.back().input;
        PreparedSession session = preparedSession(input.mode, input.accountScope, true, int(input.uploadedDocuments.size()));
        // Takes the fingerprint from the submitted request, so the session is tied to the very
        // materials the sheet sent.
        session.materialsFingerprint = input.materialsFingerprint;
        // The session goes into the store before the reply is resolved, so the app finds the store
        // and the reply in agreement when it handles the success. The returned list travels in the
        // same reply.
        const std::vector<PreparedSession> all = PreparedSessionStore(paths()).insertAndActivate(session, input.mode);
        preparation->replies.back().resolve(PreparationReply::success({session, all}));
    }
    // Gives zero when there is no fake service object, so it can be asked before anything was
    // submitted.
    size_t preparationCalls() const { return preparation ? preparation->calls.size() : 0; }
    // Reads the lifecycle's generation counter as the number of starts: the tests expect 0 while
    // nothing was started and 1 after a single start.
    quint64 sessionStarts() { return model().state().sessionLifecycle.startGeneration.current(); }

    // Exists before the app does, since launchSignedIn hands it to the import service. Each test
    // gets a new fixture, so the counter begins at 0.
    std::shared_ptr<ChosenFiles> picker = std::make_shared<ChosenFiles>();
};

// At the sheet's own size, as the defence sheet opens and as the interview
// sheet shows one résumé with or without its error line: "取消" and "提交"
// show whole; the content above them scrolls, with its bar in view.
TEST_F(PreparationSheetsTest, TheFooterAlwaysShowsAndOnlyTheContentAboveItScrolls)
{
    struct Case {
        const char* name;
        AppMode mode;
        bool resume;
        bool failed;
    };
    // The cases share one running app, so each pass sets the documents it needs and clears its
    // states again at the end.
    const Case cases[] = {
        {"defence as it opens", AppMode::pre, false, false},
        {"interview with a résumé", AppMode::interview, true, false},
        {"interview with a résumé and its error line", AppMode::interview, true, true},
    };
    launchSignedIn(AppMode::pre);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the résumé straight into the model without an import; a case without one sets an
        // empty list, which also removes what an earlier case left.
        model().setInterviewResumeDocuments(c.resume ? std::vector<UploadedDocument>{UploadedDocument::make(
                                                           QStringLiteral("简历.pdf"), QStringLiteral("pdf"),
                                                           QStringLiteral("/tmp/简历.pdf"), QString(1200, QLatin1Char('x')))}
                                                     : std::vector<UploadedDocument>{});
        if (c.failed) {
            model().setInterviewPreparationState(PreparationStageState::failed);
            model().setErrorText(QStringLiteral("无法连接到服务端，请检查当前网络、域名解析或服务端状态"));
        }
        QQuickWindow* window = openPreparationSheet(c.mode);
        ASSERT_TRUE(window);
        // The size depends on the mode: 520 by 520 for the defence and 520 by 560 for the
        // interview. Error line or not, the interview sheet keeps its height, so the extra line
        // has to be absorbed by the scrolled content.
        EXPECT_EQ(window->size(), QSize(520, c.mode == AppMode::pre ? 520 : 560));
        if (c.failed) {
            ASSERT_TRUE(shows(window, QStringLiteral("inlineMessage")));
        }
        // Rendering a frame makes pending layout take effect, so the positions read below are the
        // final ones.
        window->grabWindow();
        const QRectF sheet(QPointF(0, 0), window->contentItem()->size());
        QQuickItem* scroller = in(window, QStringLiteral("sheetScroller"));
        const QRectF viewport(scroller->mapToScene(QPointF(0, 0)), scroller->size());
        for (const char* name : {"preparationCancelButton", "submitButton"}) {
            QQuickItem* button = in(window, QString::fromLatin1(name));
            const QRectF laidOut(button->mapToScene(QPointF(0, 0)), button->size());
            EXPECT_TRUE(sheet.contains(laidOut)) << name << " at " << laidOut.y() << "+" << laidOut.height();
            // A button that begins at or below the viewport's lower edge cannot be part of what
            // scrolls. With the viewport ending at 440, a top of 440 passes and 430 fails.
            EXPECT_GE(laidOut.top(), viewport.bottom()) << name << " scrolls with the content";
        }
        // A bar is required only when the content is taller than the viewport; a sheet whose
        // content fits may go without one.
        if (scroller->property("contentHeight").toDouble() > scroller->height()) {
            QQuickItem* bar = in(window, QStringLiteral("sheetScrollBar"));
            ASSERT_TRUE(bar) << "no scroll bar";
            EXPECT_TRUE(bar->isVisible() && bar->opacity() > 0 && bar->height() > 0) << "the content scrolls unseen";
        }
        // Clearing the controller's mode closes the sheet. The wait keeps the next case from
        // measuring a window that is still on its way out.
        controller().setPreparationSheetMode(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
        // Puts state and error back, otherwise a failed case would show its message in whatever
        // case follows it.
        model().setInterviewPreparationState(PreparationStageState::idle);
        model().setErrorText(std::nullopt);
        settle();
    }
}

// Covers the submit without files in three steps: the question is dismissed, then confirmed with
// no description, then confirmed with one. Only the last reaches the preparation service.
TEST_F(PreparationSheetsTest, ADefenceWithoutFilesAsksAndABlankDescriptionIsRefused)
{
    launchSignedIn(AppMode::pre);
    QQuickWindow* window = openPreparationSheet(AppMode::pre);
    EXPECT_EQ(window->size(), QSize(520, 520));
    EXPECT_EQ(textIn(window, QStringLiteral("uploadProjectFilesButtonCounter")), QStringLiteral("0/10"));

    // "返回上传文件" only closes the question.
    click(window, QStringLiteral("submitButton"));
    ASSERT_TRUE(shows(window, QStringLiteral("missingFilesDialog")));
    click(window, QStringLiteral("missingFilesBackButton"));
    EXPECT_FALSE(shows(window, QStringLiteral("missingFilesDialog")));
    EXPECT_FALSE(shows(window, QStringLiteral("inlineMessage")));

    // "继续" with nothing to prepare from: refused, nothing prepared.
    click(window, QStringLiteral("submitButton"));
    click(window, QStringLiteral("missingFilesContinueButton"));
    EXPECT_FALSE(shows(window, QStringLiteral("missingFilesDialog")));
    EXPECT_EQ(textIn(window, QStringLiteral("inlineMessage")), QStringLiteral("请先上传项目文件，或填写项目补充描述。"));
    EXPECT_TRUE(shows(window, QStringLiteral("inlineMessage")));
    // The state stays idle, not failed, because the refusal comes before any preparation begins.
    EXPECT_EQ(model().prePreparationState(), PreparationStageState::idle);
    EXPECT_EQ(preparationCalls(), 0u);

    // With a description typed into the sheet, "继续" prepares from it alone.
    click(window, QStringLiteral("descriptionField"));
    // Keys go in one by one through the focused field, so the check below covers the way from the
    // keyboard to the model, not just a property set.
    for (char key : std::string("robot arm"))
        QTest::keyClick(window, key);
    EXPECT_EQ(model().preProjectDescription(), QStringLiteral("robot arm"));
    click(window, QStringLiteral("submitButton"));
    // The question is open again at this point, and the message from the earlier refusal has
    // already gone.
    EXPECT_FALSE(shows(window, QStringLiteral("inlineMessage")));
    click(window, QStringLiteral("missingFilesContinueButton"));
    EXPECT_EQ(model().prePreparationState(), PreparationStageState::preparing);
    EXPECT_EQ(preparationCalls(), 1u);
    // The fake reply is left unresolved, so the sheet stays in its preparing state while these
    // texts are read.
    EXPECT_EQ(textIn(window, QStringLiteral("submitButton")), QStringLiteral("提交中…"));
    EXPECT_EQ(textIn(window, QStringLiteral("activityText")), QStringLiteral("正在初始化项目上下文..."));
}

// The description's field lies inside its box's margins; a press on them
// gives it the keyboard as a press on the text does.
TEST_F(PreparationSheetsTest, APressNearTheDescriptionBoxsEdgesTypesIntoTheDescription)
{
    launchSignedIn(AppMode::pre);
    QQuickWindow* window = openPreparationSheet(AppMode::pre);
    QQuickItem* box = in(window, QStringLiteral("descriptionBox"));
    QQuickItem* field = in(window, QStringLiteral("descriptionField"));
    ASSERT_TRUE(box && field);
    // Done once before the loop: the spots are mapped to the scene at each click, and the box has
    // to be in view for the presses to land on it.
    scrollIntoView(box);
    settle();
    QString typed;
    // Clicks the spots directly, because the click helper would press the centre of an item and
    // miss the margins.
    for (const BoxSpot& spot : spotsNearEdges(box)) {
        SCOPED_TRACE(spot.where);
        // The keyboard away from the field before (the sheet has no other
        // control that takes it at a click without doing something).
        field->setFocus(false);
        settle();
        // Guards the meaning of the later check: if the field still had the focus here, having it
        // after the press would prove nothing.
        ASSERT_FALSE(field->hasActiveFocus());
        QTest::mouseClick(window, Qt::LeftButton, {}, box->mapToScene(spot.at).toPoint());
        settle();
        EXPECT_TRUE(field->hasActiveFocus());
        QTest::keyClick(window, 'x');
        settle();
        typed += u'x';
        // The text grows by one letter per spot, so after the third it must be "xxx". A lost key
        // or a doubled one shows at once, and so does a press that replaces the text.
        EXPECT_EQ(model().preProjectDescription(), typed);
    }
}

// Checks both sides of the limit: eleven documents are stopped at submit, and ten, the limit
// itself, go through.
TEST_F(PreparationSheetsTest, ElevenDefenceFilesAreRefusedAndTenArePrepared)
{
    launchSignedIn(AppMode::pre);
    QQuickWindow* window = openPreparationSheet(AppMode::pre);
    upload(window, QStringLiteral("uploadProjectFilesButton"), textFiles(5, QStringLiteral("a")), 5);
    // Expects 10 rows, the sum of both batches of five.
    upload(window, QStringLiteral("uploadProjectFilesButton"), textFiles(5, QStringLiteral("b")), 10);
    // The import refuses an eleventh file itself; the sheet checks the list it is given anyway.
    std::vector<UploadedDocument> eleven = model().preUploadedDocuments();
    // The extra document goes into the model by hand, past the import, to give the sheet a list
    // longer than it could get by uploading.
    eleven.push_back(UploadedDocument::make(QStringLiteral("c-1.md"), QStringLiteral("md"), textFiles(1, QStringLiteral("c"))[0],
                                            QStringLiteral("text")));
    model().setPreUploadedDocuments(eleven);
    settle();
    EXPECT_EQ(textIn(window, QStringLiteral("uploadProjectFilesButtonCounter")), QStringLiteral("11/10"));

    click(window, QStringLiteral("submitButton"));
    EXPECT_EQ(textIn(window, QStringLiteral("inlineMessage")), QStringLiteral("答辩模式最多上传 10 个文件。"));
    EXPECT_EQ(preparationCalls(), 0u);

    // One away by its trash button: exactly that one goes, and ten are prepared.
    click(window, QStringLiteral("removeDocument:c-1.md"));
    ASSERT_EQ(model().preUploadedDocuments().size(), 10u);
    // The size alone would also pass if a different document had been removed, so the name is
    // checked too.
    EXPECT_TRUE(std::none_of(model().preUploadedDocuments().begin(), model().preUploadedDocuments().end(),
                             [](const UploadedDocument& d) { return d.fileName == QStringLiteral("c-1.md"); }));
    EXPECT_EQ(textIn(window, QStringLiteral("uploadProjectFilesButtonCounter")), QStringLiteral("10/10"));
    click(window, QStringLiteral("submitButton"));
    EXPECT_FALSE(shows(window, QStringLiteral("inlineMessage")));
    // One click is enough here, because with files present the question about missing files does
    // not come up.
    EXPECT_EQ(preparationCalls(), 1u);
}

// Uses the picker's counter to tell whether the notice stood in the way: the counter moves only
// when an upload got past it.
TEST_F(PreparationSheetsTest, TheUploadNoticeIsAskedOncePerOpening)
{
    launchSignedIn(AppMode::pre);
    QQuickWindow* window = openPreparationSheet(AppMode::pre);
    picker->next = textFiles(1, QStringLiteral("a"));

    click(window, QStringLiteral("uploadProjectFilesButton"));
    ASSERT_TRUE(shows(window, QStringLiteral("uploadNoticeDialog")));
    EXPECT_EQ(in(window, QStringLiteral("uploadNoticeDialog"))->property("title").toString(), QStringLiteral("上传项目前确认"));
    EXPECT_EQ(in(window, QStringLiteral("uploadNoticeDialog"))->property("message").toString(),
              LegalDocumentCatalog::uploadPrivacyNotice());
    EXPECT_EQ(textIn(window, QStringLiteral("uploadNoticeContinueButton")), QStringLiteral("继续上传文件"));
    // "取消" uploads nothing, and the next upload asks again.
    click(window, QStringLiteral("uploadNoticeCancelButton"));
    EXPECT_FALSE(shows(window, QStringLiteral("uploadNoticeDialog")));
    // Still 0, so the notice comes before the picker and cancelling it keeps the picker closed.
    EXPECT_EQ(picker->asked, 0);
    click(window, QStringLiteral("uploadProjectFilesButton"));
    ASSERT_TRUE(shows(window, QStringLiteral("uploadNoticeDialog")));
    click(window, QStringLiteral("uploadNoticeContinueButton"));
    EXPECT_EQ(picker->asked, 1);
    ASSERT_TRUE(waitUntil([&] { return model().preUploadedDocuments().size() == 1; }));
    settle();
    EXPECT_EQ(textIn(window, QStringLiteral("uploadProjectFilesButtonCounter")), QStringLiteral("1/10"));

    // Accepted for the rest of this opening.
    picker->next = {};
    click(window, QStringLiteral("uploadProjectFilesButton"));
    EXPECT_FALSE(shows(window, QStringLiteral("uploadNoticeDialog")));
    // The picker was asked at once this time. It returned an empty list, so nothing is imported
    // and no wait is needed.
    EXPECT_EQ(picker->asked, 2);

    // Closed and opened again: asked again.
    click(window, QStringLiteral("preparationCloseButton"));
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_FALSE(controller().preparationSheetMode());
    window = openPreparationSheet(AppMode::pre);
    click(window, QStringLiteral("uploadProjectFilesButton"));
    EXPECT_TRUE(shows(window, QStringLiteral("uploadNoticeDialog")));
    // Unchanged at 2: the notice is up again and holds the picker back until it is answered.
    EXPECT_EQ(picker->asked, 2);
}

// Every way of closing the sheet while it prepares ends the preparation.
TEST_F(PreparationSheetsTest, ClosingWhilePreparingCancelsThePreparation)
{
    // Each entry pairs a name for the failure trace with an action. The fixture is passed in
    // because the two button cases need its click helper.
    const std::pair<const char*, std::function<void(PreparationSheetsTest&, QQuickWindow*)>> ways[] = {
        {"Escape", [](PreparationSheetsTest&, QQuickWindow* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"window manager's close", [](PreparationSheetsTest&, QQuickWindow* w) { w->close(); }},
        {"close button", [](PreparationSheetsTest& t, QQuickWindow* w) { t.click(w, QStringLiteral("preparationCloseButton")); }},
        {"取消", [](PreparationSheetsTest& t, QQuickWindow* w) { t.click(w, QStringLiteral("preparationCancelButton")); }},
    };
    launchSignedIn(AppMode::interview);
    QQuickWindow* window = openPreparationSheet(AppMode::interview);
    EXPECT_EQ(window->size(), QSize(520, 560));
    // Uploaded once for all four ways. Closing the sheet cancels the preparation but leaves the
    // résumé in the model, so each later pass can submit straight away.
    upload(window, QStringLiteral("uploadResumeButton"), {pdfResume()}, 1);
    ASSERT_EQ(model().interviewResumeDocuments().size(), 1u);
    EXPECT_EQ(model().interviewResumeDocuments()[0].fileName, QStringLiteral("resume.pdf"));
    EXPECT_GT(model().interviewResumeDocuments()[0].characterCount, 20);

    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        window = openPreparationSheet(AppMode::interview);
        click(window, QStringLiteral("submitButton"));
        ASSERT_EQ(model().interviewPreparationState(), PreparationStageState::preparing);
        EXPECT_EQ(textIn(window, QStringLiteral("activityText")), QStringLiteral("正在初始化面试上下文..."));
        // Taken before the sheet closes, so the check below looks at the token of this very call
        // and not of one from another pass.
        const CancelToken running = preparation->calls.back().cancel;
        // Key handling depends on the active window, so Escape is sent only once the sheet is
        // active; the other ways run under the same condition.
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kTestPatienceMs));
        close(*this, window);
        ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
        EXPECT_FALSE(controller().preparationSheetMode());
        EXPECT_TRUE(running.isCancelled());
        // Cancelling leads back to idle rather than to failed, which leaves the sheet ready for
        // the next pass.
        EXPECT_EQ(model().interviewPreparationState(), PreparationStageState::idle);
        settle();
        EXPECT_EQ(sessionStarts(), 0u);
    }
}

// Sets the ready state by hand first and reaches it through a submit afterwards, so that the two
// outcomes can be compared: both close the sheet, but only the second starts a session.
TEST_F(PreparationSheetsTest, AReadyStateClosesTheSheetAndStartsOnlyWhatThisSheetSubmitted)
{
    launchSignedIn(AppMode::interview);
    QQuickWindow* window = openPreparationSheet(AppMode::interview);

    // Ready without a submit from this sheet: it closes, nothing starts.
    model().setInterviewPreparationState(PreparationStageState::ready);
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_FALSE(controller().preparationSheetMode());
    settle();
    EXPECT_EQ(sessionStarts(), 0u);
    // Takes back the state set by hand, so the next opening starts from a sheet that has nothing
    // ready.
    model().setInterviewPreparationState(PreparationStageState::idle);

    // Without a résumé the submit is refused in the sheet.
    window = openPreparationSheet(AppMode::interview);
    click(window, QStringLiteral("submitButton"));
    EXPECT_EQ(textIn(window, QStringLiteral("inlineMessage")), QStringLiteral("请先上传简历。"));
    upload(window, QStringLiteral("uploadResumeButton"), {pdfResume()}, 1);
    click(window, QStringLiteral("submitButton"));
    // Exactly one call, although submit was clicked twice: the refused click did not reach the
    // service.
    ASSERT_EQ(preparationCalls(), 1u);
    finishPreparation();
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(model().interviewPreparationState(), PreparationStageState::ready);
    // Waits, because the start may come a little after the sheet has gone.
    EXPECT_TRUE(waitUntil([&] { return sessionStarts() == 1; }));
}

// Closing the main window only hides it, and its sheet with it: a
// preparation the sheet submitted still closes the sheet and starts the
// session meanwhile.
TEST_F(PreparationSheetsTest, ASheetHiddenWithTheMainWindowStillStartsWhatItSubmitted)
{
    launchSignedIn(AppMode::pre);
    QQuickWindow* window = openPreparationSheet(AppMode::pre);
    upload(window, QStringLiteral("uploadProjectFilesButton"), textFiles(1, QStringLiteral("a")), 1);
    click(window, QStringLiteral("submitButton"));
    ASSERT_EQ(preparationCalls(), 1u);

    // The sheet leaves and comes back with its window, still preparing.
    QQuickWindow* main = app->mainWindow();
    main->close();
    // Both windows must be gone before the main one is shown again, otherwise the next wait could
    // pass on a sheet that was never hidden.
    ASSERT_TRUE(waitUntil([&] { return !main->isVisible() && !window->isVisible(); }));
    main->show();
    ASSERT_TRUE(waitUntil([&] { return isShown(window); }));
    EXPECT_EQ(textIn(window, QStringLiteral("submitButton")), QStringLiteral("提交中…"));

    main->close();
    ASSERT_TRUE(waitUntil([&] { return !main->isVisible() && !window->isVisible(); }));
    finishPreparation();
    // Waits on the controller's mode, not on the window: the sheet is already hidden with the main
    // window, so a visibility check would pass before the reply was handled.
    ASSERT_TRUE(waitUntil([&] { return !controller().preparationSheetMode(); }));
    EXPECT_TRUE(waitUntil([&] { return sessionStarts() == 1; }));
}

// Fails the pending reply and then sets ready by hand, to show that a failed submit no longer
// counts as a request to start.
TEST_F(PreparationSheetsTest, AFailedPreparationKeepsTheSheetOpenWithTheReason)
{
    launchSignedIn(AppMode::pre);
    QQuickWindow* window = openPreparationSheet(AppMode::pre);
    upload(window, QStringLiteral("uploadProjectFilesButton"), textFiles(2, QStringLiteral("a")), 2);
    click(window, QStringLiteral("submitButton"));
    ASSERT_EQ(preparationCalls(), 1u);
    preparation->replies.back().resolve(PreparationReply::failure(std::runtime_error("服务暂时不可用")));
    ASSERT_TRUE(waitUntil([&] { return model().prePreparationState() == PreparationStageState::failed; }));
    settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(shows(window, QStringLiteral("inlineMessage")));
    // Compares with the model's own error text, so the wording may change freely. Should the model
    // hold no error, the placeholder makes the comparison fail.
    EXPECT_EQ(textIn(window, QStringLiteral("inlineMessage")), model().errorText().value_or(QStringLiteral("<none>")));
    // A later ready from elsewhere closes the sheet without starting: the failure cleared the flag.
    model().setPrePreparationState(PreparationStageState::ready);
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    settle();
    EXPECT_EQ(sessionStarts(), 0u);
}

// A file that is not taken says why right under the files, in the log and,
// once the sheet is gone, on the main window's line, though the system audio
// the mode listens to is missing; the next upload that succeeds clears it.
TEST_F(PreparationSheetsTest, ARefusedUploadSaysWhyBesideTheFiles)
{
    launchSignedIn(AppMode::pre);
    model().setPermissionAudit(auditWithout(PermissionKind::screenCapture));
    // Keeps the permission sheet from coming up over the main window while one permission is
    // reported missing.
    model().setShowsPermissionSheet(false);
    QQuickWindow* window = openPreparationSheet(AppMode::pre);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // escape before it. The explicit length of 10 is needed since the data ends in zero bytes,
    // where a plain C string would stop.
    const QString binary = writeFile(QStringLiteral("materials/binary.txt"), QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0", 10));
    const QString reason = QStringLiteral("读取 binary.txt 失败：无法识别文本编码");
    // Remembers where the log ends now, so that only lines written by this upload are searched.
    const qint64 logStart = runtimeLogSize();

    EXPECT_FALSE(shows(window, QStringLiteral("importFailureLine")));
    upload(window, QStringLiteral("uploadProjectFilesButton"), {binary}, 0);
    EXPECT_TRUE(shows(window, QStringLiteral("importFailureLine")));
    EXPECT_EQ(textIn(window, QStringLiteral("importFailureLine")), reason);
    EXPECT_EQ(textIn(window, QStringLiteral("uploadProjectFilesButtonCounter")), QStringLiteral("0/10"));
    EXPECT_TRUE(runtimeLogLinesSince(logStart, QStringLiteral("prepare"))
                    .contains(QStringLiteral("import failed mode=pre error=") + reason));

    // Ten files and one more: the picker's refusal shows there too.
    upload(window, QStringLiteral("uploadProjectFilesButton"), textFiles(10, QStringLiteral("a")), 10);
    // The successful upload has removed the earlier reason, so the text checked next can only come
    // from the new refusal.
    EXPECT_FALSE(shows(window, QStringLiteral("importFailureLine")));
    // Still expects 10: the refused file leaves the total as it was.
    upload(window, QStringLiteral("uploadProjectFilesButton"), textFiles(1, QStringLiteral("b")), 10);
    EXPECT_EQ(textIn(window, QStringLiteral("importFailureLine")), QStringLiteral("最多只能上传 10 个文件"));
    EXPECT_TRUE(shows(window, QStringLiteral("importFailureLine")));

    // The main window tells it too once the sheet is closed.
    click(window, QStringLiteral("preparationCloseButton"));
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    settle();
    QQuickItem* mainLine = findItem(app->mainWindow()->contentItem(), QStringLiteral("signedInErrorLine"));
    ASSERT_TRUE(mainLine);
    EXPECT_TRUE(waitUntil([&] { return mainLine->isVisible(); }));
    EXPECT_EQ(mainLine->property("text").toString(), QStringLiteral("最多只能上传 10 个文件"));
}

// Goes through the offer twice, cancelled and then accepted, to show that cancelling leaves the
// stored session available for the next start.
TEST_F(PreparationSheetsTest, TheReuseSheetStartsWithTheStoredMaterialsOrLeadsToAFreshUpload)
{
    PreparedSession stored = preparedSession(AppMode::pre, kScope, true, 3, QStringLiteral("项目描述"));
    launchSignedIn(AppMode::pre, {stored});
    // Fatal, because the rest relies on the launch having recognised the stored session; without
    // it the start would not lead to the reuse sheet.
    ASSERT_EQ(model().prePreparationState(), PreparationStageState::reusable);

    controller().handleStartAssistance();
    QQuickWindow* window = reuseSheet();
    ASSERT_TRUE(waitUntil([&] { return isShown(window) && shows(window, QStringLiteral("reuseMaterialsButton")); }));
    EXPECT_EQ(window->width(), 520);
    // The note shows because the stored session carries a description; the interview session in
    // the last test has none, and there the note is absent.
    EXPECT_TRUE(shows(window, QStringLiteral("reuseDescriptionNote")));

    // "取消" changes nothing; the sheet is offered again.
    click(window, QStringLiteral("reuseCancelButton"));
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(model().prePreparationState(), PreparationStageState::reusable);
    controller().handleStartAssistance();
    ASSERT_TRUE(waitUntil([&] { return isShown(window) && shows(window, QStringLiteral("reuseMaterialsButton")); }));

    // "继续使用这些资料": closes, the materials are ready and the session starts.
    click(window, QStringLiteral("reuseMaterialsButton"));
    ASSERT_TRUE(waitUntil([&] { return !window->isVisible(); }));
    EXPECT_FALSE(controller().reusablePreparationSheetMode());
    EXPECT_EQ(model().prePreparationState(), PreparationStageState::ready);
    EXPECT_TRUE(waitUntil([&] { return sessionStarts() == 1; }));
    // Accepting goes straight to the session, without the upload sheet opening in between.
    EXPECT_FALSE(controller().preparationSheetMode());
}

// The reuse sheet is as tall as what it shows: its buttons sit 24 points
// above its bottom edge (a fixed height left some 180 points empty under
// three files), also once the stored materials are cleared while it shows.
TEST_F(PreparationSheetsTest, TheReuseSheetIsAsTallAsItsContent)
{
    launchSignedIn(AppMode::pre, {preparedSession(AppMode::pre, kScope, true, 3, QStringLiteral("项目描述"))});
    controller().handleStartAssistance();
    QQuickWindow* window = reuseSheet();
    ASSERT_TRUE(waitUntil([&] { return isShown(window) && shows(window, QStringLiteral("reuseMaterialsButton")); }));
    QQuickItem* button = in(window, QStringLiteral("reuseMaterialsButton"));
    // Computed anew at each call, since the button moves when the sheet is laid out again.
    const auto buttonBottom = [&] { return button->mapToScene(QPointF(0, button->height())).y(); };
    // Allows one point for rounding: in a sheet 400 tall the buttons must end between 375 and 377.
    const auto fits = [&] { return std::abs(buttonBottom() + 24 - window->height()) <= 1; };
    EXPECT_TRUE(waitUntil(fits)) << "buttons end at " << buttonBottom() << " in a sheet " << window->height() << " tall";
    EXPECT_EQ(window->width(), 520);
    // Taken after the fit was reached, as the height that the sheet without files has to stay
    // below.
    const int withFiles = window->height();

    model().clearAllPreparedSessions();
    ASSERT_TRUE(waitUntil([&] { return shows(window, QStringLiteral("noReusableMaterialsText")); }));
    // Both conditions are tested in the same try, because the window and the button may reach
    // their new places at different moments.
    EXPECT_TRUE(waitUntil([&] { return fits() && window->height() < withFiles; }))
        << "buttons end at " << buttonBottom() << " in a sheet " << window->height() << " tall";
}

// Checks the replacement in three places: the controller's sheet mode, the session held by the
// model and the sessions saved in the store.
TEST_F(PreparationSheetsTest, ReplacingTheMaterialsDropsThePreparedSessionAndOpensTheUploadSheet)
{
    launchSignedIn(AppMode::interview, {preparedSession(AppMode::interview, kScope, true, 2)});
    ASSERT_EQ(model().interviewPreparationState(), PreparationStageState::reusable);
    controller().handleStartAssistance();
    QQuickWindow* window = reuseSheet();
    ASSERT_TRUE(waitUntil([&] { return isShown(window) && shows(window, QStringLiteral("replaceMaterialsButton")); }));
    EXPECT_FALSE(shows(window, QStringLiteral("reuseDescriptionNote")));

    click(window, QStringLiteral("replaceMaterialsButton"));
    // This local name hides the fixture's upload helper for the rest of the test.
    QQuickWindow* upload = preparationSheet();
    ASSERT_TRUE(waitUntil([&] { return isShown(upload) && shows(upload, QStringLiteral("submitButton")); }));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(controller().preparationSheetMode(), AppMode::interview);
    EXPECT_FALSE(model().currentPreparedSession(AppMode::interview));
    // Read through a new store object over the same paths, so the check sees what was saved and
    // not what the app holds in memory.
    const std::vector<PreparedSession> kept = PreparedSessionStore(paths()).load();
    // Stored sessions may remain; what must not remain is an active one for the interview, which a
    // later launch could offer again.
    EXPECT_TRUE(std::none_of(kept.begin(), kept.end(), [](const PreparedSession& s) {
        return s.isActive && s.mode == AppMode::interview;
    }));
    EXPECT_EQ(sessionStarts(), 0u);
}

} // namespace
