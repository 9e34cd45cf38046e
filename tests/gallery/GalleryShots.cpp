/*
 * Builds the table of pictures the gallery draws: each entry names a screen and a state, with an
 * optional step that fills the view model before the screen loads and an optional step that drives
 * the shown window. The set-up steps come from factories returning a lambda over the fixture;
 * where a factory takes a `more` callback, that runs after the defaults so a shot can replace
 * them. The steps that drive the window wait on properties of the named QML items, such as opacity
 * or height, so the picture is not taken halfway through a change. Helpers for the sessions write
 * the model directly, with no recogniser or server behind them. The list is built once, on the
 * first call of galleryShots(), with the generated bar and screen-size shots after the written-out
 * ones.
 */
#include "Gallery.h"

#include "mainwindow/SetupWindowController.h"
#include "overlay/OverlayLayout.h"
#include "overlay/SessionEndFlow.h"
#include "sheets/SettingsSheetController.h"
#include "viewmodel/AppViewModel.h"
#include "TestPatience.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace {

// The main window signed in, in `mode`, with access granted.
std::function<void(GalleryTest&)> signedIn(AppMode mode, std::function<void(AppViewModel&)> more = {})
{
    // Captures by value, because the returned step is kept in the shot table and runs long after
    // this call has returned; a reference to a parameter would dangle by then.
    return [mode, more](GalleryTest& t) {
        AppViewModel& model = t.application().viewModel();
        model.selectMode(mode);
        model.setIsSignedIn(true);
        model.setPermissionAudit(grantedAudit());
        // An empty std::function tests false here; calling it would throw. Running it last lets a
        // shot replace what was set above, as the interview shots do with the preparation states.
        if (more)
            more(model);
    };
}

// Documents as the import lists them, named `name-1.ext` on.
std::vector<UploadedDocument> documents(int count, const QString& name, const QString& extension)
{
    // Numbers run from 1, and a count of 0 gives an empty list, which the callers use to clear a
    // document slot.
    std::vector<UploadedDocument> list;
    // The texts grow with the number, so the entries can be told apart by length: a count of 3
    // gives 1200, 2400 and 3600 characters. The path is text only; no file is written there.
    for (int i = 1; i <= count; ++i)
        list.push_back(UploadedDocument::make(QStringLiteral("%1-%2.%3").arg(name).arg(i).arg(extension), extension,
                                              QStringLiteral("/tmp/%1-%2.%3").arg(name).arg(i).arg(extension),
                                              QString(1200 * i, QLatin1Char('x'))));
    return list;
}

// Sets up the defence preparation with `files` PDFs. The file list is always replaced, even by an
// empty one, and `more` runs after it to add a stage or a failure on top.
std::function<void(GalleryTest&)> withDefence(int files, std::function<void(AppViewModel&)> more = {})
{
    return [files, more](GalleryTest& t) {
        AppViewModel& model = t.application().viewModel();
        model.setPreUploadedDocuments(documents(files, QStringLiteral("毕业论文"), QStringLiteral("pdf")));
        // The project description comes along only with files, so withDefence(0) would leave the
        // form's description as the fixture has it.
        if (files > 0)
            model.setPreProjectDescription(QStringLiteral("基于视觉的分拣机械臂：我负责抓取规划与误差分析。"));
        if (more)
            more(model);
    };
}

// Sets up the interview preparation from a flag for the résumé and a count of letters: (true, 2)
// makes three documents in two separate slots, one PDF and two DOCX files.
std::function<void(GalleryTest&)> withInterview(bool resume, int letters, std::function<void(AppViewModel&)> more = {})
{
    return [resume, letters, more](GalleryTest& t) {
        AppViewModel& model = t.application().viewModel();
        // Without a résumé the slot is left as it is, while the letters below are replaced even
        // when their count is 0.
        if (resume)
            model.setInterviewResumeDocuments(documents(1, QStringLiteral("简历"), QStringLiteral("pdf")));
        model.setInterviewMotivationLetterDocuments(documents(letters, QStringLiteral("动机信"), QStringLiteral("docx")));
        if (more)
            more(model);
    };
}

// Puts one mode's preparation into its busy stage. Any mode other than `pre` falls to the
// interview branch, so passing lecture or drama would change the interview's state. It is meant to
// be called from a `more` callback, after the documents are in place.
void preparing(AppViewModel& model, AppMode mode)
{
    if (mode == AppMode::pre)
        model.setPrePreparationState(PreparationStageState::preparing);
    else
        model.setInterviewPreparationState(PreparationStageState::preparing);
}

// Marks one mode's preparation as failed, with the same choice of branch as preparing(). The stage
// and the error text are separate fields of the model, so both have to be set for the sheet to
// have a message to go with the failure.
void failed(AppViewModel& model, AppMode mode)
{
    if (mode == AppMode::pre)
        model.setPrePreparationState(PreparationStageState::failed);
    else
        model.setInterviewPreparationState(PreparationStageState::failed);
    model.setErrorText(QStringLiteral("无法连接到服务端，请检查当前网络、域名解析或服务端状态"));
}

// The settings window's controller.
SettingsSheetController& settingsFlow(GalleryTest& t)
{
    // Callers get a reference, so the application must already have its settings controller when a
    // shot's step runs.
    return *t.application().settingsSheet();
}

// Signed in with a history folder and three stored prepared sessions.
void settingsSignedIn(GalleryTest& t)
{
    AppViewModel& model = t.application().viewModel();
    // Works on a copy and hands it back whole, so the preferences not named here keep the
    // fixture's values.
    AppPreferences preferences = model.preferences();
    preferences.email = QStringLiteral("lin.xiaoyu@example.com");
    preferences.historySaveFolderPath = QStringLiteral("/home/lin/Documents/Quillorbit 历史记录/2026 春季学期/答辩与面试");
    model.setPreferences(preferences);
    model.setIsSignedIn(true);
    // The address set above is used again as the account of two of the three sessions; the middle
    // one belongs to another address, so the list mixes the user's own sessions with a foreign
    // one.
    model.setPreparedSessions({preparedSession(AppMode::interview, preferences.email),
                               preparedSession(AppMode::pre, QStringLiteral("other@example.com")),
                               preparedSession(AppMode::pre, preferences.email, false)});
}

// A feedback sent and left waiting for the backend's answer.
void feedbackUnderWay(GalleryTest& t)
{
    // The message and the log choice must be in the controller before it submits. Nothing here
    // answers the backend call, so used on its own this leaves the form in its busy state, which
    // is what the feedback-busy shot draws.
    SettingsSheetController& flow = settingsFlow(t);
    flow.setFeedbackMessage(QStringLiteral("导出日志副本时按钮没有反应，\n希望能提示导出到了哪里。"));
    flow.setIncludeFeedbackLog(true);
    flow.submitFeedback();
}

// Takes the feedback form through a whole round trip: submit, wait for the call to reach the fake
// backend, answer it, and wait until the controller is no longer submitting. `accepted` decides
// whether the sent or the failed state is drawn.
void answerFeedback(GalleryTest& t, bool accepted)
{
    feedbackUnderWay(t);
    // The log excerpt is read first, on the log's own thread.
    ASSERT_TRUE(t.waitFor([&] {
        // The submission goes on in a later turn once the log has been read, so each check runs
        // the turns queued by then. One settle ahead of the wait could come before the log's
        // thread has finished, and the call would not be seen.
        t.settle();
        return !t.fakeBackend().feedbackReplies.empty();
    }));
    // Reached only with a call waiting, because the ASSERT above leaves the function otherwise. A
    // refusal is still a successful outcome, one whose response carries false; it is not a failed
    // connection.
    FakeBackend::pending(t.fakeBackend().feedbackReplies)
        .resolve(Outcome<RemoteFeedbackSubmissionResponse>::success({accepted, {}, accepted}));
    // Runs the turn that carries the answer back before the wait below looks at the controller.
    t.settle();
    EXPECT_TRUE(t.waitFor([&] { return !settingsFlow(t).isSubmittingFeedback(); }));
}

// A sheet taller than its window, scrolled down to its footer as the user would.
void scrollToFooter(GalleryTest& t)
{
    // The lowest position is the content's height less the visible height: content 900 high in a
    // view of 600 scrolls to 300. The content has to be the taller one, since 500 in 600 would
    // give -100. The item is looked up by name, so this can run only once the sheet is loaded.
    QQuickItem* scroller = t.item(QStringLiteral("sheetScroller"));
    scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - scroller->height());
}

// Stores one prepared session that the reuse sheet can offer. `files` and `description` are
// independent: 0 files with a description gives the description-only state, and one file with an
// empty description gives the résumé-only state.
std::function<void(GalleryTest&)> withReusable(AppMode mode, int files, const QString& description)
{
    return [mode, files, description](GalleryTest& t) {
        PreparedSession session = preparedSession(mode, QString(), true, files, description);
        // Gives the stored files readable names in place of those from preparedSession(), which
        // must have made at least `files` entries for the index to be valid. The list is built
        // anew on each pass and entry i taken from it, so i = 1 yields the file numbered 2. With 0
        // files the loop does nothing.
        for (int i = 0; i < files; ++i)
            session.sourceFilesMetadata[size_t(i)] = PreparedSourceFileMetadata::from(
                documents(files, mode == AppMode::pre ? QStringLiteral("答辩材料") : QStringLiteral("简历"),
                          QStringLiteral("pdf"))[size_t(i)]);
        t.application().viewModel().setPreparedSessions({session});
    };
}

// The main window signed in, in `mode`, showing the permission sheet in
// `context` over `audit`; `more` sets the rest.
std::function<void(GalleryTest&)> permissionSheet(PermissionSheetContext context, AppMode mode, PermissionAudit audit,
                                                  std::function<void(AppViewModel&)> more = {})
{
    // `mutable` is needed because the step changes its captured audit, which would otherwise be
    // const. The copy inside the step keeps the change, and a second run would only set the same
    // value again.
    return [=](GalleryTest& t) mutable {
        AppViewModel& model = t.application().viewModel();
        model.selectMode(mode);
        model.setIsSignedIn(true);
        // As on Linux, where nothing stands between the user and a grant.
        audit.permissionPromptSupported = true;
        model.setPermissionAudit(audit);
        // Derived from the same audit that the model was just given, after the prompt flag was
        // set, so the text and the sheet's rows describe one state.
        model.setPermissionStatusText(audit.summary(model.currentAudioInputSource()));
        // The pack counts as installed unless `more` says otherwise; the downloading shots rely on
        // being able to overwrite this line.
        model.setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::installed);
        if (more)
            more(model);
        // Presented last, once the audit, the status and the shot's own changes are all in the
        // model, so the sheet opens on the finished state.
        model.presentPermissionSheet(context);
    };
}

// A permission sheet whose card is taller than the window, scrolled down to its footer.
void scrollPermissionSheetToFooter(GalleryTest& t)
{
    // The same arithmetic as scrollToFooter(), on the scroller of the permission sheet, which has
    // its own object name. It too needs the sheet on screen and its card taller than the view.
    QQuickItem* scroller = t.item(QStringLiteral("permissionScroller"));
    scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() - scroller->height());
}

// The overlay in drama mode, with `style` for the subtitles and, when
// given, a turn of `heard` and `translated` as the newest.
std::function<void(GalleryTest&)> drama(DramaSubtitleColorStyle style = DramaSubtitleColorStyle::white,
                                        const char* heard = nullptr, const char* translated = nullptr)
{
    // Copies the two text pointers, not the text, so what they point to must live as long as the
    // shot table. String literals do; the buffer of a temporary QByteArray would not.
    return [=](GalleryTest& t) {
        AppViewModel& model = t.application().viewModel();
        model.updatePreferences([&](AppPreferences& p) {
            p.mode = AppMode::drama;
            p.dramaSubtitleColorStyle = style;
        });
        // Without a heard line the history is left alone, which gives the idle bar. With one, it
        // becomes the whole history, a single turn. A null `translated` would become a null
        // string, a turn with no translation.
        if (heard)
            model.setHistory({ConversationTurn::make(QString::fromUtf8(heard), QString(), QString::fromUtf8(translated))});
    };
}

// The short pair shared by the shots whose subject is colour, controls or dialogs and not the
// length of the lines. Both are literals, so the steps may keep the bare pointers.
const char* const heard = "I never said that. You must have misheard me, Daniel.";
const char* const translated = "我从没那么说过。你一定是听错了，丹尼尔。";

// Waits until the alert `name` shows at the height its content needs, its
// message whole: the message is laid out a frame after it is set, and wraps
// only once laid out, so the first show grows the alert.
void waitForAlert(GalleryTest& t, const QString& name)
{
    // The alert is a window of its own, so it is looked for among the child windows and not among
    // the items of the main one. If it is missing, the ASSERT ends only this helper, and the
    // shot's step goes on after it.
    QQuickWindow* alert = t.childWindow(name);
    ASSERT_TRUE(alert) << name.toStdString();
    QQuickItem* message = findItem(alert->contentItem(), QStringLiteral("alertMessageView"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(t.waitFor([&] {
        // An alert without a message counts as whole at once. Otherwise the height must be above 0
        // as well as reach the content's height: before the first layout both can be 0, and 0 >= 0
        // alone would pass too early.
        const bool messageWhole = alert->property("message").toString().isEmpty()
            || (message->height() > 0 && message->height() >= message->property("contentHeight").toReal());
        // All three conditions must hold in the same check. An exposed window may still have its
        // first, shorter height, and a window of the right height may still have a message that
        // has not been laid out.
        return alert->isExposed() && alert->height() == alert->property("fittedHeight").toInt() && messageWhole;
    }));
}

// Brings up the drama bar's controls by hovering and waits until they are fully opaque. It runs
// after the screen has loaded, and after any resizing, because it looks up where the items are at
// that moment.
void showControls(GalleryTest& t)
{
    // From a corner first: the pointer may rest where the last shot left it,
    // and a move to where it is already is no move.
    QTest::mouseMove(t.window(), QPoint(2, 2));
    // The whole overlay is the target, not a button, so no button is singled out by the pointer on
    // purpose.
    t.hover(QStringLiteral("floatingOverlayView"));
    EXPECT_TRUE(t.waitFor([&] { return t.item(QStringLiteral("dramaControls"))->opacity() == 1.0; }));
}

// Opens one of the drama bar's language lists. The popover's name is made from the button's:
// sourceLanguageButton leads to sourceLanguageButtonPopover. The main window names its popovers
// differently, so its shots call openPopover() with both names.
void openPicker(GalleryTest& t, const QString& button)
{
    // The buttons belong to the controls that appear on hover, so these have to be up before one
    // can be clicked.
    showControls(t);
    t.openPopover(button, button + QStringLiteral("Popover"));
}

// A lecture session with `rows` more bilingual turns and, when `live`, the
// chunk still being spoken, waiting for its translation.
void lectureSession(GalleryTest& t, int rows, bool live)
{
    AppViewModel& model = t.application().viewModel();
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::lecture; });
    model.setIsSessionRunning(true);
    model.setIsSessionPaused(false);
    // Starts from the turns already in the model and adds to them, so a second call lengthens the
    // feed. scrollFeedUp() depends on this: 30 rows and then 2 more make 32.
    std::vector<ConversationTurn> turns = model.history();
    for (int i = 0; i < rows; ++i) {
        // Taken before the turn is added, so the first of an empty feed is step 1, and a call on
        // 30 existing rows goes on with 31 and 32.
        const qsizetype step = turns.size() + 1;
        turns.push_back(ConversationTurn::make(
            QStringLiteral("Step %1: the recursion splits the list in half and merges the sorted halves back together.").arg(step),
            QString(), QStringLiteral("第 %1 步：递归把列表分成两半，再把排好序的两半合并起来。").arg(step)));
    }
    model.setHistory(turns);
    // The text shown while nothing is being said. It stays in the session without a live chunk and
    // is replaced below in one with it.
    model.setTranscript(waitingQuestionPlaceholder(AppMode::lecture));
    if (live) {
        // The running transcript repeats the last finished sentence and goes on from there. After
        // 8 rows the committed part is the sentence of step 8, and what follows it, the clause
        // about the cost of each level, is the chunk still being spoken.
        const QString committed = turns.empty() ? QString() : turns.back().question;
        // Written straight into the state, ahead of the setters below, so the mark for what is
        // already committed is in place by the time the longer text arrives. Without it, nothing
        // would say that the first part is already a row of the feed.
        model.state().transcriptPipeline.lastCommittedTranscriptText = committed;
        model.setStableTranscriptText(committed + QStringLiteral(" so the cost of each level is linear"));
        model.setTranscript(model.stableTranscriptText());
    }
    // The list refreshes wait for a later turn; running them here means that the feed has its rows
    // when the helper returns.
    t.settle();
}

// A question-and-answer session in `mode` with `turns` recorded turns,
// waiting for the next question.
void questionAnswerSession(GalleryTest& t, AppMode mode, int turns = 0)
{
    AppViewModel& model = t.application().viewModel();
    model.updatePreferences([&](AppPreferences& p) { p.mode = mode; });
    model.setIsSessionRunning(true);
    model.setIsSessionPaused(false);
    // Unlike lectureSession(), this builds a fresh list and replaces the history, so `turns` is
    // the total and 0 leaves it empty.
    std::vector<ConversationTurn> history;
    // The questions and the translations further down are paired by position and must stay the
    // same length and order; the loop below indexes both with i % 4.
    const QString questions[] = {
        QStringLiteral("Could you walk us through the main contribution of your thesis?"),
        QStringLiteral("Why did you pick a vision-based approach instead of force sensing?"),
        QStringLiteral("How did you measure the grasping error, and how large was it?"),
        QStringLiteral("What would you change if you had another six months?")};
    const QString translations[] = {QStringLiteral("你能介绍一下论文的主要贡献吗？"),
                                    QStringLiteral("为什么选择视觉方案而不是力传感？"),
                                    QStringLiteral("你是怎么测量抓取误差的，误差有多大？"),
                                    QStringLiteral("如果再给你六个月，你会改进什么？")};
    // Four texts serve any number of turns: with 8, turns 4 to 7 repeat the texts of turns 0 to 3.
    for (int i = 0; i < turns; ++i) {
        ConversationTurn turn = ConversationTurn::make(
            questions[i % 4], QStringLiteral("The planner predicts the grasp pose from two camera views, then a short "
                                             "closed-loop correction removes the remaining offset; across 200 trials the "
                                             "mean error stayed under two millimetres, which is what the sorting line needs."),
            translations[i % 4],
            QStringLiteral("规划器根据两个相机视角预测抓取位姿，再用一小段闭环校正消除剩余偏差；200 次实验中平均误差低于两毫米，满足分拣线的要求。"));
        // A fixed date and time keep the pictures the same from run to run. Turn 0 is at 14:03:00,
        // turn 1 at 14:05:07 and turn 7 at 14:17:49. The seconds wrap at 60 but the minutes do
        // not, so the times stay valid up to i = 28, which is minute 59.
        turn.createdAt = Timestamp::fromDateTime(QDateTime(QDate(2026, 6, 12), QTime(14, 3 + 2 * i, 7 * i % 60)));
        history.push_back(turn);
    }
    model.setHistory(history);
    // The placeholder and the empty translation stand for the wait between questions. A shot with
    // an answer under way adds its current turn afterwards, through streamingAnswer().
    model.setTranscript(waitingQuestionPlaceholder(mode));
    model.setTranslation(QString());
    t.settle();
}

// The current question with its translation and an answer still streaming.
void streamingAnswer(GalleryTest& t, const QString& answer)
{
    // Comes after questionAnswerSession(), which sets up the running session around it. The caller
    // chooses the answer's text; the question, its translation and the unfinished translated
    // answer are fixed.
    AppViewModel& model = t.application().viewModel();
    ConversationTurn turn = ConversationTurn::make(
        QStringLiteral("Why did you pick a vision-based approach instead of force sensing?"), answer,
        QStringLiteral("为什么选择视觉方案而不是力传感？"), QStringLiteral("因为视觉方案不需要改装夹爪，而且……"));
    // The streaming flag goes up before the turn is set, so the turn is never in the model as a
    // finished answer.
    model.setIsAnswerStreaming(true);
    model.setCurrentConversationTurn(turn);
    t.settle();
}

// Waits for the question card to reach an end of its fade. The comparison is exact, so only values
// at which the opacity comes to rest, 0 or 1 here, are of use; one in between could be passed over
// between two checks.
void waitForCard(GalleryTest& t, double opacity)
{
    EXPECT_TRUE(t.waitFor([&] { return t.item(QStringLiteral("questionAnswerCard"))->opacity() == opacity; }));
}

void lectureSummary(GalleryTest& t, int todos)
{
    LectureSummaryResult result;
    result.topic = QStringLiteral("归并排序的时间复杂度");
    result.keyPoints = {QStringLiteral("递归把问题分成两半"), QStringLiteral("每一层的合并是线性的"), QStringLiteral("总代价是 n log n")};
    result.keywords = {QStringLiteral("分治"), QStringLiteral("递归"), QStringLiteral("合并")};
    result.emphasis = {QStringLiteral("考试会考递推式的求解")};
    const QString texts[] = {QStringLiteral("复习主定理的三种情况"), QStringLiteral("查一下 Timsort 的做法"),
                             QStringLiteral("手写一遍归并排序"), QStringLiteral("复习递归树方法"),
                             QStringLiteral("练习课后第 3 题")};
    for (int i = 0; i < todos; ++i) {
        LectureTodoItem todo;
        // The categories are taken in turn by number: five tasks get 0, 1, 2, 0 and 1. The
        // enumeration has to keep at least three values counted from 0 for this cast to make
        // sense.
        todo.category = LectureTodoCategory(i % 3);
        // The texts repeat after five, independently of the categories, so a sixth task would have
        // the first text with category 2.
        todo.text = texts[i % 5];
        result.todos.push_back(todo);
    }
    // The result and the status line are separate in the model; both are set so that the panel's
    // heading agrees with its content.
    t.application().viewModel().setLectureSummaryResult(result);
    t.application().viewModel().setLectureSummaryStatusText(QStringLiteral("课堂整理已更新"));
}

// The user scrolls the feed up with the wheel, far enough to stop
// following; rows arrive; the user comes back down short of the end.
void scrollFeedUp(GalleryTest& t)
{
    QQuickItem* feed = t.item(QStringLiteral("lectureFeed"));
    ASSERT_TRUE(feed);
    // The feed may still be moving to its end after loading. Turning the wheel during that
    // movement would start from a position that differs from run to run.
    EXPECT_TRUE(t.waitFor([&] { return !feed->property("scrolling").toBool(); }));
    // Sends one wheel event at a point a third across and halfway down the feed. A delta of 120 is
    // one notch, positive for up. sendEvent delivers it before returning, so the feed has handled
    // each notch by the time the next one is made.
    const auto wheel = [&](int delta) {
        const QPointF at = feed->mapToScene(QPointF(feed->width() / 3, feed->height() / 2));
        QWheelEvent event(at, t.window()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(t.window(), &event);
    };
    // Ten notches are far enough from the end for the feed to stop following, so the rows added
    // next arrive below the visible part instead of pulling the view down.
    for (int i = 0; i < 10; ++i)
        wheel(120);
    // Two rows are added to those already there, with a new live chunk behind the last of them,
    // while the user is reading further up.
    lectureSession(t, 2, true);
    // Goes down until at most 170 remains and stops there, so the view need not be back at the
    // end. The loop does not run the event loop, so it relies on each notch changing the remaining
    // distance as it is delivered.
    while (feed->property("remainingDistance").toDouble() > 170)
        wheel(-120);
}

// The main window signed out, the backend reachable, the security check
// enabled as `policy` says; `more` sets up the form and its dialogs.
std::function<void(GalleryTest&)> signedOut(std::function<void(AppViewModel&, SetupWindowController&)> more = {},
                                            bool turnstile = true, bool trusted = false)
{
    return [more, turnstile, trusted](GalleryTest& t) {
        AppViewModel& model = t.application().viewModel();
        RemoteAuthPolicy policy = RemoteAuthPolicy::defaultValue();
        // The two flags cover three situations: (true, false) has the check enabled and required,
        // (true, true) has it enabled but already passed for this install, and (false, false) has
        // it switched off.
        policy.loginTurnstileEnabled = turnstile;
        // Required only when the check is enabled and this install is not trusted yet, so
        // `required` and `trusted` are never both true.
        policy.loginTurnstileRequiredForCurrentInstall = turnstile && !trusted;
        policy.loginTurnstileTrustedForCurrentInstall = trusted;
        model.setLoginTurnstilePolicy(policy);
        // A reachable backend is the starting point; the shots for checking and unreachable change
        // it in `more`.
        model.setBackendConnectionState(BackendConnectionState::reachable);
        model.updatePreferences([](AppPreferences& p) { p.email = QStringLiteral("me@example.com"); });
        model.setPassword(QStringLiteral("secret"));
        // Gets the controller as well as the model, because the register form, the password reset
        // and the legal texts keep their state in the setup window's controller.
        if (more)
            more(model, *t.application().setupWindow());
    };
}

// Turns the signed-out window into a filled-in register form. The first password goes into the
// model and its repetition into the controller, so the two must be kept equal by hand here. The
// address is the controller's own, apart from the login address in the preferences.
void registering(AppViewModel& model, SetupWindowController& c)
{
    c.setAuthMode(AuthMode::register_);
    c.setRegisterEmail(QStringLiteral("new@example.com"));
    model.setPassword(QStringLiteral("secret"));
    c.setConfirmPassword(QStringLiteral("secret"));
}

// Opens the password reset dialog with its fields filled in. The shots for the busy, error and
// sent states call this first and then add the one thing that sets them apart.
void forgotPassword(SetupWindowController& c)
{
    c.openForgotPasswordDialog();
    // Read only after the dialog is open, then changed and put back whole, so the fields not
    // filled in here keep what the open dialog has in them.
    PasswordResetDraft draft = c.forgotPasswordDraft();
    draft.verificationCode = QStringLiteral("123456");
    draft.newPassword = draft.confirmPassword = QStringLiteral("new-secret");
    c.setForgotPasswordDraft(draft);
}

// The prompt that blocks the window until the program is updated. Without a download address,
// std::nullopt, the same prompt is drawn with no link to offer. The version number and the texts
// are the same in both pictures.
AppUpdatePromptContext requiredUpdate(std::optional<QString> downloadURL)
{
    return AppUpdatePromptContext(AppUpdatePromptContext::Mode::required, 42, QStringLiteral("2.1.0"),
                                  std::move(downloadURL), QStringLiteral("需要更新"),
                                  QStringLiteral("当前版本已停止服务，请下载安装最新版本后继续使用。更新完成前无法登录或开始辅助。"));
}


// One line per picture. A view adds its screen as screens/<screen>.qml (an
// Item or a Window with a `galleryState` property) and one entry per state.
// A question-and-answer session of `mode` with two turns, as the bottom bar
// shows it: new (never started), running or paused after 75:03.
enum class QaSession { fresh, running, paused };
// Makes the set-up step for one state of the bottom bar. Two recorded turns are there in each
// state, even in a session that was never started, so the pictures differ in the bar and not in
// the history.
std::function<void(GalleryTest&)> questionAnswerBar(AppMode mode, QaSession session = QaSession::running)
{
    return [mode, session](GalleryTest& t) {
        questionAnswerSession(t, mode, 2);
        AppViewModel& model = t.application().viewModel();
        // A new session counts as paused too; the second flag tells the two apart. `fresh` gives
        // paused and not entered, `running` gives not paused and entered, `paused` gives both.
        // This overrides the running state questionAnswerSession() has just set.
        model.setIsSessionPaused(session != QaSession::running);
        model.setHasSessionEnteredActivePhase(session != QaSession::fresh);
        // The time is 75 * 60 + 3 = 4503 seconds, past the hour on purpose so that the bar has to
        // show 75:03 with minutes above 59. A new session has no time to show and keeps the
        // fixture's value.
        if (session != QaSession::fresh)
            model.state().timing.sessionElapsedBeforePause = 75 * 60 + 3;
        // questionAnswerSession() settled before these changes were made, so what they left for a
        // later turn still has to run.
        t.settle();
    };
}

// The swap refused: the target is not offered as a source.
void refuseSwap(GalleryTest& t)
{
    AppViewModel& model = t.application().viewModel();
    // A copy of the list, to be shortened without touching the model's own until it is set below.
    std::vector<SupportedTranslationLanguage> sources = model.supportedSourceLanguages();
    const QString target = model.currentTargetLanguage().translationIdentifier();
    // Languages are matched by their translation identifier, which takes out every source that
    // would translate as the current target. A swap needs the target as the new source, so it can
    // then no longer be carried out.
    std::erase_if(sources, [&](const SupportedTranslationLanguage& l) { return l.translationIdentifier() == target; });
    model.setSupportedSourceLanguages(sources);
    // The shortened list has to reach the screen before the click; the button would otherwise
    // still be judged by the old one.
    t.settle();
    t.click(QStringLiteral("swapLanguagesButton"));
    EXPECT_TRUE(t.waitFor([&] { return t.item(QStringLiteral("swapRefusalNote"))->isVisible(); }));
}

// Every state of the bar and its lists, for one of the two modes.
void addQuestionAnswerBarShots(std::vector<GalleryShot>& shots, AppMode mode)
{
    // Adds nine pictures for the mode, 18 over the two calls. The screen is the same for both, so
    // the prefix is what keeps the state names, and with them the file names, from colliding.
    const QString screen = QStringLiteral("overlay-question-answer");
    const QString prefix = mode == AppMode::pre ? QStringLiteral("defence-bar-") : QStringLiteral("interview-bar-");
    // Makes the step that opens a list from the names of its button and its popover. It keeps bare
    // pointers, so it must be given string literals, as it is below.
    const auto open = [](const char* control, const char* popover) {
        return [control, popover](GalleryTest& t) { t.openPopover(QString::fromLatin1(control), QString::fromLatin1(popover)); };
    };
    shots.push_back({screen, prefix + QStringLiteral("new-session"), questionAnswerBar(mode, QaSession::fresh)});
    shots.push_back({screen, prefix + QStringLiteral("running"), questionAnswerBar(mode, QaSession::running)});
    shots.push_back({screen, prefix + QStringLiteral("paused"), questionAnswerBar(mode, QaSession::paused)});
    shots.push_back({screen, prefix + QStringLiteral("history-hidden"), questionAnswerBar(mode, QaSession::running),
                     [](GalleryTest& t) {
                         t.click(QStringLiteral("historyToggleButton"));
                         // The click only starts the column's disappearance; the picture has to
                         // wait until it is really gone.
                         EXPECT_TRUE(t.waitFor([&] { return !t.item(QStringLiteral("historyColumn"))->isVisible(); }));
                     }});
    shots.push_back({screen, prefix + QStringLiteral("answer-length-open"), questionAnswerBar(mode, QaSession::running),
                     open("answerLengthChip", "answerLengthPopover")});
    shots.push_back({screen, prefix + QStringLiteral("audio-source-open"), questionAnswerBar(mode, QaSession::running),
                     open("audioSourceChip", "audioInputPopover")});
    shots.push_back({screen, prefix + QStringLiteral("source-language-open"), questionAnswerBar(mode, QaSession::running),
                     open("sourceLanguagePicker", "sourceLanguagePickerPopover")});
    shots.push_back({screen, prefix + QStringLiteral("target-language-open"), questionAnswerBar(mode, QaSession::running),
                     open("targetLanguagePicker", "targetLanguagePickerPopover")});
    shots.push_back({screen, prefix + QStringLiteral("swap-refused"), questionAnswerBar(mode, QaSession::running), refuseSwap});
}

// The drama bar at the size a screen lays out, with the subtitles at
// `scale` (in per cent in the state's name): a long sentence over its
// translation at each scale, and a short one with the controls up at 1.0.
void addDramaBarShots(std::vector<GalleryShot>& shots)
{
    // The long pair is kept apart from the short `heard` and `translated`, because these shots are
    // about how the lines fit the bar's width at each screen size.
    const char* const longHeard =
        "And that is exactly why we cannot leave tonight without the papers, the keys and the car that your brother promised us";
    const char* const longTranslated = "这正是为什么我们今晚不能在没有文件、钥匙和你哥哥上周答应给我们的那辆车的情况下离开";
    // Each size adds six pictures: three subtitle scales, the controls, the catching-up notice and
    // the tooltip, so 18 in all. The sizes are only input for the layout; no screen of that size
    // is needed.
    for (const QSize screen : {QSize(1366, 768), QSize(1920, 1080), QSize(2560, 1440)}) {
        // The size comes from the program's own layout of the drama overlay on such a screen, so
        // the pictures follow when that layout changes. It is worked out when the table is built
        // and captured by value.
        const QSize bar = overlayLayout(AppMode::drama, QRectF(QPointF(), QSizeF(screen))).frame.size().toSize();
        const auto atSize = [bar](GalleryTest& t) {
            t.window()->resize(bar);
            // An item placed in a window does not follow the window's size by itself, so the
            // loaded screen is resized along with it. It is found as the first child of the
            // content item, which has to remain the screen's root.
            QQuickItem* screenItem = t.window()->contentItem()->childItems().value(0);
            screenItem->setSize(bar);
            // Both must have arrived: the window manager's answer to the resize may come later,
            // and the overlay inside the screen gets its width from a layout of its own.
            EXPECT_TRUE(t.waitFor([&] {
                return t.window()->size() == bar && t.item(QStringLiteral("floatingOverlayView"))->width() == bar.width();
            }));
            // A frame at the new size, so the picture is not the old one scaled.
            QSignalSpy swapped(t.window(), &QQuickWindow::frameSwapped);
            // The spy is already listening when the frame is asked for, so the signal cannot come
            // before anyone counts it.
            t.window()->update();
            EXPECT_TRUE(swapped.wait(kTestPatienceMs));
        };
        const QString size = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
        // The scale goes into the name in per cent, so 1.4 on the smallest screen is called
        // screen-1366x768-scale-140. qRound keeps the name right even if the product comes out a
        // little below the whole number.
        for (const double scale : {1.0, 1.4, 1.8}) {
            shots.push_back({QStringLiteral("overlay-drama"), QStringLiteral("screen-%1-scale-%2").arg(size).arg(qRound(scale * 100)),
                             [=](GalleryTest& t) {
                                 // drama() returns a step and does not perform it; the second pair
                                 // of parentheses runs it at once, so that the subtitle scale can
                                 // be set on top of it.
                                 drama(DramaSubtitleColorStyle::white, longHeard, longTranslated)(t);
                                 t.application().viewModel().updatePreferences([=](AppPreferences& p) { p.dramaSubtitleScale = scale; });
                             },
                             atSize});
        }
        shots.push_back({QStringLiteral("overlay-drama"), QStringLiteral("screen-%1-controls").arg(size),
                         drama(DramaSubtitleColorStyle::white, heard, translated), [=](GalleryTest& t) {
                             // The size comes before the hover, since the pointer is aimed at
                             // where the overlay is now; resizing afterwards would move the bar
                             // away from under it.
                             atSize(t);
                             showControls(t);
                         }});
        // Catching up: the notice at the top of the bar over long lines at
        // the largest size, with the controls up.
        shots.push_back({QStringLiteral("overlay-drama"), QStringLiteral("screen-%1-catching-up-controls").arg(size),
                         [=](GalleryTest& t) {
                             drama(DramaSubtitleColorStyle::white, longHeard, longTranslated)(t);
                             AppViewModel& model = t.application().viewModel();
                             model.updatePreferences([](AppPreferences& p) {
                                 p.dramaSubtitleScale = AppPreferences::maximumDramaSubtitleScale;
                             });
                             // The session has to count as running for the notice to have a
                             // session to be about. No recogniser is at work, so the next line
                             // reports the backlog itself.
                             model.setIsSessionRunning(true);
                             model.recognitionBacklogChanged(true);
                         },
                         [=](GalleryTest& t) {
                             atSize(t);
                             showControls(t);
                         }});
        // The source pill's tooltip, beside the pill, clear of the lines.
        shots.push_back({QStringLiteral("overlay-drama"), QStringLiteral("screen-%1-source-tooltip").arg(size),
                         drama(DramaSubtitleColorStyle::white, longHeard, longTranslated), [=](GalleryTest& t) {
                             atSize(t);
                             showControls(t);
                             QQuickItem* pill = t.item(QStringLiteral("sourceLanguageButton"));
                             // Looked up among the pill's QObject children, since a tooltip need
                             // not be part of the tree of visual items that the other lookups go
                             // through.
                             auto* tip = pill->findChild<QObject*>(QStringLiteral("sourceLanguageButtonTooltip"));
                             ASSERT_TRUE(tip);
                             const QPoint centre = pill->mapToScene(pill->boundingRect().center()).toPoint();
                             // Repeats the pointer move at each check, because one move may come
                             // before the pill is ready to notice it. The target is one pixel
                             // beside the centre until the tooltip is visible and the centre
                             // itself from then on.
                             EXPECT_TRUE(t.waitFor([&] {
                                 // Moves within the pill until it counts as hovered.
                                 QTest::mouseMove(t.window(), centre + QPoint(tip->property("visible").toBool() ? 0 : 1, 0));
                                 // Ends on `opened`, while `visible` above only steers the
                                 // pointer, so a tooltip that has merely begun to show does not
                                 // end the wait.
                                 return tip->property("opened").toBool();
                             }));
                         }});
    }
}

// Takes the written-out shots by value and adds the generated ones behind them, 36 in all: nine
// for each of two modes and 18 for the drama bar. The order here is the order of the index page.
std::vector<GalleryShot> withGeneratedShots(std::vector<GalleryShot> shots)
{
    addQuestionAnswerBarShots(shots, AppMode::interview);
    addQuestionAnswerBarShots(shots, AppMode::pre);
    addDramaBarShots(shots);
    return shots;
}

} // namespace

// Returns the one list, built on the first call and kept for the rest of the run, so references to
// its entries stay valid. The factories run while the list is built, and the steps they return run
// when a shot is drawn. An entry with two names alone draws the screen as it loads; `{}` in third
// place means that there is nothing to set up and only the fourth step matters.
const std::vector<GalleryShot>& galleryShots()
{
    static const std::vector<GalleryShot> shots = withGeneratedShots({
        {QStringLiteral("design-controls"), QStringLiteral("rest")},
        {QStringLiteral("design-controls"), QStringLiteral("button-pressed"),
         {}, [](GalleryTest& t) { t.press(QStringLiteral("primaryFill")); }},
        {QStringLiteral("design-controls"), QStringLiteral("session-button-pressed"),
         {}, [](GalleryTest& t) {
             t.press(QStringLiteral("sessionPrimary"));
             // press() leaves the button held down and the shrinking takes a moment; the wait is
             // for a scale below 0.981, so that the picture does not show the button still near
             // its full size.
             EXPECT_TRUE(t.waitFor([&] { return t.item(QStringLiteral("sessionPrimary"))->scale() < 0.981; }));
         }},
        {QStringLiteral("design-symbols"), QStringLiteral("all")},
        {QStringLiteral("design-dropdowns"), QStringLiteral("language-list-open"),
         {}, [](GalleryTest& t) { t.openPopover(QStringLiteral("sourceChip"), QStringLiteral("sourcePopover")); }},
        {QStringLiteral("design-dropdowns"), QStringLiteral("audio-list-open"),
         {}, [](GalleryTest& t) { t.openPopover(QStringLiteral("audioChip"), QStringLiteral("audioPopover")); }},
        {QStringLiteral("design-dialogs"), QStringLiteral("dimming-layer")},
        {QStringLiteral("design-dialogs"), QStringLiteral("sheet"),
         {}, [](GalleryTest& t) { t.openWindow(QStringLiteral("sheet")); }},
        {QStringLiteral("design-dialogs"), QStringLiteral("alert"),
         {}, [](GalleryTest& t) { t.openWindow(QStringLiteral("alert")); }},
        {QStringLiteral("main-window"), QStringLiteral("signed-in-pre-ready"),
         signedIn(AppMode::pre, [](AppViewModel& m) {
             // One picture covers two stages: the selected mode is ready while the other has
             // materials to reuse.
             m.setPrePreparationState(PreparationStageState::ready);
             m.setInterviewPreparationState(PreparationStageState::reusable);
         })},
        {QStringLiteral("main-window"), QStringLiteral("signed-in-interview-idle"),
         signedIn(AppMode::interview, [](AppViewModel& m) { m.setPrePreparationState(PreparationStageState::failed); })},
        {QStringLiteral("main-window"), QStringLiteral("signed-in-interview-preparing"),
         signedIn(AppMode::interview, [](AppViewModel& m) {
             // The busy stage and an error text are set together, to show how the window lays out
             // both at the same time.
             m.setInterviewPreparationState(PreparationStageState::preparing);
             m.setErrorText(QStringLiteral("示例错误：资料仍在处理"));
         })},
        {QStringLiteral("main-window"), QStringLiteral("signed-in-lecture"), signedIn(AppMode::lecture)},
        {QStringLiteral("main-window"), QStringLiteral("signed-in-drama"), signedIn(AppMode::drama)},
        {QStringLiteral("main-window"), QStringLiteral("source-dropdown-open"), signedIn(AppMode::lecture),
         [](GalleryTest& t) { t.openPopover(QStringLiteral("sourceLanguageButton"), QStringLiteral("sourceLanguagePopover")); }},
        {QStringLiteral("main-window"), QStringLiteral("target-dropdown-open"), signedIn(AppMode::lecture),
         [](GalleryTest& t) { t.openPopover(QStringLiteral("targetLanguageButton"), QStringLiteral("targetLanguagePopover")); }},
        {QStringLiteral("main-window"), QStringLiteral("drama-source-dropdown-open"), signedIn(AppMode::drama),
         [](GalleryTest& t) { t.openPopover(QStringLiteral("sourceLanguageButton"), QStringLiteral("sourceLanguagePopover")); }},
        {QStringLiteral("main-window"), QStringLiteral("authentication-alert"),
         signedIn(AppMode::lecture, [](AppViewModel& m) {
             // An update prompt is pending as well as the authentication alert, and the step then
             // waits for the authentication alert: the picture shows that one being presented
             // while both are wanted. The update-alert shot has the same prompt alone.
             m.setAuthAlert(AuthAlertContext(QStringLiteral("无法连接服务端"), QStringLiteral("请检查网络后重试。"), true));
             m.setOptionalUpdatePrompt(AppUpdatePromptContext(AppUpdatePromptContext::Mode::optional, 2, QStringLiteral("1.1.0"),
                                                              std::nullopt, QStringLiteral("发现新版本"),
                                                              QStringLiteral("新版本已发布。")));
         }),
         [](GalleryTest& t) { waitForAlert(t, QStringLiteral("authAlert")); }},
        {QStringLiteral("main-window"), QStringLiteral("update-alert"),
         signedIn(AppMode::lecture, [](AppViewModel& m) {
             m.setOptionalUpdatePrompt(AppUpdatePromptContext(AppUpdatePromptContext::Mode::optional, 2, QStringLiteral("1.1.0"),
                                                              std::nullopt, QStringLiteral("发现新版本"),
                                                              QStringLiteral("新版本已发布。")));
         }),
         [](GalleryTest& t) {
             waitForAlert(t, QStringLiteral("optionalUpdateAlert"));
         }},
        // Signed out, a legal document enlarges the window to 560 × 560.
        {QStringLiteral("main-window"), QStringLiteral("legal-document"),
         [](GalleryTest& t) { t.application().setupWindow()->setPresentedLegalDocument(LegalDocumentKind::terms); }},
        {QStringLiteral("main-window"), QStringLiteral("permission-post-login-all-granted"),
         permissionSheet(PermissionSheetContext::postLogin, AppMode::lecture, grantedAudit())},
        {QStringLiteral("main-window"), QStringLiteral("permission-post-login-one-missing"),
         permissionSheet(PermissionSheetContext::postLogin, AppMode::lecture, auditWithout(PermissionKind::microphone))},
        {QStringLiteral("main-window"), QStringLiteral("permission-post-login-one-missing-footer"),
         permissionSheet(PermissionSheetContext::postLogin, AppMode::lecture, auditWithout(PermissionKind::microphone)),
         scrollPermissionSheetToFooter},
        {QStringLiteral("main-window"), QStringLiteral("permission-current-all-granted"),
         permissionSheet(PermissionSheetContext::currentMode, AppMode::drama, grantedAudit())},
        {QStringLiteral("main-window"), QStringLiteral("permission-current-one-missing"),
         permissionSheet(PermissionSheetContext::currentMode, AppMode::drama, auditWithout(PermissionKind::screenCapture),
                         [](AppViewModel& m) { m.setErrorText(QStringLiteral("系统内录 还没有开启")); })},
        {QStringLiteral("main-window"), QStringLiteral("permission-current-pack-downloading"),
         permissionSheet(PermissionSheetContext::currentMode, AppMode::lecture, [] {
             // This lambda is called on the spot, when the table is built, and only its result
             // goes into the step. It starts from a full grant and takes the speech model away.
             PermissionAudit audit = grantedAudit();
             // These fields describe one situation and belong together: no local recogniser,
             // nothing on the device, an install needed and possible, and the package that would
             // bring it.
             audit.localSpeechBackend = LocalSpeechBackend::unavailable;
             audit.onDeviceAvailable = false;
             audit.speechAssetState = SpeechModelAssetState::installRequired;
             audit.speechAssetInstallAvailable = true;
             audit.speechModelPackage = QStringLiteral("pocketsphinx-en-us");
             return audit;
         }(), [](AppViewModel& m) {
             // Replaces the installed status that permissionSheet() sets before it calls this, so
             // the sheet shows the language pack being fetched as well as the speech model
             // missing.
             m.setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::needsDownload);
             m.setIsPreparingTranslationAssets(true);
         })},
        {QStringLiteral("main-window"), QStringLiteral("permission-current-pack-downloading-footer"),
         permissionSheet(PermissionSheetContext::currentMode, AppMode::lecture, grantedAudit(), [](AppViewModel& m) {
             // The audit is a full grant here, so the language pack is the one thing still missing
             // on this sheet.
             m.setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::needsDownload);
             m.setIsPreparingTranslationAssets(true);
         }),
         scrollPermissionSheetToFooter},
        {QStringLiteral("preparation-sheet"), QStringLiteral("pre-empty")},
        {QStringLiteral("preparation-sheet"), QStringLiteral("pre-three-documents"), withDefence(3)},
        {QStringLiteral("preparation-sheet"), QStringLiteral("pre-file-limit"), withDefence(10)},
        {QStringLiteral("preparation-sheet"), QStringLiteral("pre-file-limit-footer"), withDefence(10), scrollToFooter},
        {QStringLiteral("preparation-sheet"), QStringLiteral("pre-preparing"),
         withDefence(3, [](AppViewModel& m) { preparing(m, AppMode::pre); }), scrollToFooter},
        {QStringLiteral("preparation-sheet"), QStringLiteral("pre-failed"),
         withDefence(3, [](AppViewModel& m) { failed(m, AppMode::pre); }), scrollToFooter},
        {QStringLiteral("preparation-sheet"), QStringLiteral("pre-import-refused"),
         withDefence(2, [](AppViewModel& m) {
             m.setPreMaterialImportFailureText(QStringLiteral("读取 binary.txt 失败：无法识别文本编码"));
         })},
        {QStringLiteral("preparation-sheet"), QStringLiteral("pre-missing-files"),
         {}, [](GalleryTest& t) {
             // The submit button is in the footer, below the visible part of the sheet, so it has
             // to be scrolled into view before it can be clicked. With nothing set up, the click
             // is what brings out the message about missing files.
             scrollToFooter(t);
             t.click(QStringLiteral("submitButton"));
         }},
        {QStringLiteral("preparation-sheet"), QStringLiteral("pre-upload-notice"),
         {}, [](GalleryTest& t) { t.click(QStringLiteral("uploadProjectFilesButton")); }},
        {QStringLiteral("preparation-sheet"), QStringLiteral("interview-empty")},
        {QStringLiteral("preparation-sheet"), QStringLiteral("interview-resume"), withInterview(true, 0)},
        {QStringLiteral("preparation-sheet"), QStringLiteral("interview-resume-failed"),
         withInterview(true, 0, [](AppViewModel& m) { failed(m, AppMode::interview); })},
        {QStringLiteral("preparation-sheet"), QStringLiteral("interview-import-refused"),
         withInterview(false, 1, [](AppViewModel& m) {
             m.setInterviewMaterialImportFailureText(
                 QStringLiteral("读取 简历数据.ipynb 失败：提取的文本超过 500 万字，无法读取"));
         })},
        {QStringLiteral("preparation-sheet"), QStringLiteral("interview-three-documents"), withInterview(true, 2)},
        {QStringLiteral("preparation-sheet"), QStringLiteral("interview-three-documents-footer"), withInterview(true, 2),
         scrollToFooter},
        {QStringLiteral("preparation-sheet"), QStringLiteral("interview-preparing"),
         withInterview(true, 0, [](AppViewModel& m) { preparing(m, AppMode::interview); })},
        {QStringLiteral("preparation-sheet"), QStringLiteral("interview-failed"),
         withInterview(true, 1, [](AppViewModel& m) { failed(m, AppMode::interview); }), scrollToFooter},
        {QStringLiteral("preparation-sheet"), QStringLiteral("interview-upload-notice"),
         {}, [](GalleryTest& t) { t.click(QStringLiteral("uploadResumeButton")); }},
        {QStringLiteral("reuse-sheet"), QStringLiteral("pre-files-and-description"),
         withReusable(AppMode::pre, 3, QStringLiteral("项目描述"))},
        {QStringLiteral("reuse-sheet"), QStringLiteral("pre-description-only"),
         withReusable(AppMode::pre, 0, QStringLiteral("项目描述"))},
        {QStringLiteral("reuse-sheet"), QStringLiteral("interview-resume"), withReusable(AppMode::interview, 1, QString())},
        {QStringLiteral("reuse-sheet"), QStringLiteral("pre-none")},
        {QStringLiteral("settings-window"), QStringLiteral("window-signed-in"), settingsSignedIn},
        {QStringLiteral("settings-window"), QStringLiteral("window-long-address-scrolled"),
         [](GalleryTest& t) {
             settingsSignedIn(t);
             // Only the address changes, after the stored sessions were made for the earlier one,
             // so in this picture none of the three belongs to the signed-in account.
             t.application().viewModel().updatePreferences([](AppPreferences& p) {
                 p.email = QStringLiteral("lin.xiaoyu.graduate.student.exchange.programme@mail.university-of-example.edu.cn");
             });
         },
         [](GalleryTest& t) { t.item(QStringLiteral("settingsScroller"))->setProperty("contentY", 40); }},
        {QStringLiteral("settings-window"), QStringLiteral("signed-in"), settingsSignedIn},
        {QStringLiteral("settings-window"), QStringLiteral("signed-out")},
        {QStringLiteral("settings-window"), QStringLiteral("window-model-dropdown"), settingsSignedIn,
         [](GalleryTest& t) { t.openPopover(QStringLiteral("providerSelector"), QStringLiteral("modelDropdown")); }},
        {QStringLiteral("settings-window"), QStringLiteral("window-clear-history"), settingsSignedIn,
         [](GalleryTest& t) {
             // Asked for through the controller and not by a click, so the picture does not depend
             // on how far the settings are scrolled.
             settingsFlow(t).requestClearHistory();
             waitForAlert(t, QStringLiteral("clearHistoryConfirmation"));
         }},
        {QStringLiteral("settings-window"), QStringLiteral("window-action-failed"),
         [](GalleryTest& t) {
             settingsSignedIn(t);
             AppViewModel& model = t.application().viewModel();
             AppPreferences preferences = model.preferences();
             // Points the history folder at the running program, which exists but is a plain file.
             // Clearing the history there cannot work as it would in a folder, so the failure
             // comes about without any special rights or a broken disk.
             preferences.historySaveFolderPath = QCoreApplication::applicationFilePath();
             model.setPreferences(preferences);
         },
         [](GalleryTest& t) {
             settingsFlow(t).requestClearHistory();
             // Gives the confirming answer directly, right after the request, so the picture shows
             // what follows the question and not the question itself.
             settingsFlow(t).answerClearHistory(Alerts::ButtonRole::destructive);
         }},
        {QStringLiteral("settings-window"), QStringLiteral("feedback-busy"), settingsSignedIn, feedbackUnderWay},
        {QStringLiteral("settings-window"), QStringLiteral("feedback-sent"), settingsSignedIn,
         [](GalleryTest& t) { answerFeedback(t, true); }},
        {QStringLiteral("settings-window"), QStringLiteral("feedback-failed"), settingsSignedIn,
         [](GalleryTest& t) { answerFeedback(t, false); }},
        {QStringLiteral("overlay-drama"), QStringLiteral("idle"), drama()},
        {QStringLiteral("overlay-drama"), QStringLiteral("live"), drama(DramaSubtitleColorStyle::white, heard, translated)},
        {QStringLiteral("overlay-drama"), QStringLiteral("long-shrunk"),
         drama(DramaSubtitleColorStyle::white,
               "And that is exactly why we cannot leave tonight without the papers, the keys and the car that your brother promised us last week",
               "这正是为什么我们今晚不能在没有文件、钥匙和你哥哥上周答应给我们的那辆车的情况下离开")},
        {QStringLiteral("overlay-drama"), QStringLiteral("colour-black"), drama(DramaSubtitleColorStyle::black, heard, translated)},
        {QStringLiteral("overlay-drama"), QStringLiteral("colour-blue"), drama(DramaSubtitleColorStyle::blue, heard, translated)},
        {QStringLiteral("overlay-drama"), QStringLiteral("colour-red"), drama(DramaSubtitleColorStyle::red, heard, translated)},
        {QStringLiteral("overlay-drama"), QStringLiteral("hover-controls"), drama(DramaSubtitleColorStyle::white, heard, translated),
         showControls},
        {QStringLiteral("overlay-drama"), QStringLiteral("source-list-open"), drama(DramaSubtitleColorStyle::white, heard, translated),
         [](GalleryTest& t) { openPicker(t, QStringLiteral("sourceLanguageButton")); }},
        {QStringLiteral("overlay-drama"), QStringLiteral("target-list-open"), drama(DramaSubtitleColorStyle::white, heard, translated),
         [](GalleryTest& t) { openPicker(t, QStringLiteral("targetLanguageButton")); }},
        {QStringLiteral("overlay-drama"), QStringLiteral("paused"),
         [](GalleryTest& t) {
             // Runs the idle set-up at once and then changes the one thing this state is about.
             drama()(t);
             t.application().viewModel().setIsSessionPaused(true);
         }},
        {QStringLiteral("overlay-drama"), QStringLiteral("end-dialog"),
         [](GalleryTest& t) {
             drama(DramaSubtitleColorStyle::white, heard, translated)(t);
             // The flag is set before the screen loads, so the dialog is wanted from the start and
             // the second step has nothing to press; it only waits for the alert's final size.
             t.application().viewModel().setShowsHistorySaveConfirmation(true);
         },
         [](GalleryTest& t) { waitForAlert(t, QStringLiteral("sessionEndDialog")); }},
        {QStringLiteral("overlay-drama"), QStringLiteral("audio-alert"),
         [](GalleryTest& t) {
             drama()(t);
             t.application().viewModel().setOverlayAlertMessage(
                 QStringLiteral("检测到麦克风可能正被其他应用占用，请先结束微信、Teams 或其他通话应用后再继续。"));
         },
         [](GalleryTest& t) { waitForAlert(t, QStringLiteral("audioInputAlert")); }},
        {QStringLiteral("overlay-drama"), QStringLiteral("save-failure"), drama(DramaSubtitleColorStyle::white, heard, translated),
         [](GalleryTest& t) {
             // Saved with no folder chosen: the fixture's folder chooser is cancelled.
             t.application().viewModel().setIsSessionRunning(true);
             // Goes to the flow that the screen got as `sessionEnd`, so this needs the screen
             // loaded. The default answer is the one that saves, and the cancelled folder choice
             // turns it into the failure shown here.
             t.sessionEnd().answer(Alerts::ButtonRole::default_);
             t.settle();
             waitForAlert(t, QStringLiteral("saveFailureAlert"));
         }},
        {QStringLiteral("overlay-drama"), QStringLiteral("small-screen"), drama(DramaSubtitleColorStyle::white, heard, translated),
         showControls},
        {QStringLiteral("overlay-question-answer"), QStringLiteral("interview-waiting"),
         [](GalleryTest& t) { questionAnswerSession(t, AppMode::interview); }},
        {QStringLiteral("overlay-question-answer"), QStringLiteral("defence-waiting"),
         [](GalleryTest& t) { questionAnswerSession(t, AppMode::pre); }},
        {QStringLiteral("overlay-question-answer"), QStringLiteral("interview-streaming"),
         [](GalleryTest& t) {
             questionAnswerSession(t, AppMode::interview, 1);
             streamingAnswer(t, QStringLiteral("Mainly because the gripper did not have to be rebuilt: two cameras"));
         }},
        {QStringLiteral("overlay-question-answer"), QStringLiteral("defence-streaming"),
         [](GalleryTest& t) {
             questionAnswerSession(t, AppMode::pre, 2);
             streamingAnswer(t, QStringLiteral("Mainly because the gripper did not have to be rebuilt: two cameras"));
         }},
        {QStringLiteral("overlay-question-answer"), QStringLiteral("long-answer-largest-text"),
         [](GalleryTest& t) {
             questionAnswerSession(t, AppMode::interview, 1);
             // The size is raised through the same method a user's step goes through, not set to a
             // value, so six steps have to be enough to get from the starting size to the largest.
             for (int i = 0; i < 6; ++i)
                 t.application().viewModel().increaseInterviewOverlayTextScale();
             QString answer;
             // Eight copies of the two-clause sentence make an answer long enough to test the
             // card's room at that text size.
             for (int i = 0; i < 8; ++i)
                 answer += QStringLiteral("The planner predicts the grasp pose from two camera views, then a short closed-loop "
                                          "correction removes the remaining offset. ");
             streamingAnswer(t, answer);
         }},
        {QStringLiteral("overlay-question-answer"), QStringLiteral("history-eight-one-expanded"),
         [](GalleryTest& t) { questionAnswerSession(t, AppMode::pre, 8); },
         [](GalleryTest& t) {
             QQuickItem* button = nullptr;
             // There is one such button for each turn that can be expanded, and the order in which
             // they are found need not be the order on screen. Comparing their heights in the
             // scene picks the topmost one, so the same turn is opened on each run.
             for (QQuickItem* found : findItems(t.window()->contentItem(), QStringLiteral("historyExpandButton")))
                 if (!button || found->mapToScene(QPointF()).y() < button->mapToScene(QPointF()).y())
                     button = found;
             ASSERT_TRUE(button);
             QTest::mouseClick(t.window(), Qt::LeftButton, {}, button->mapToScene(button->boundingRect().center()).toPoint());
             // The button's own label tells when the turn is open: it then offers to fold the text
             // up again.
             EXPECT_TRUE(t.waitFor([&] { return button->property("text").toString() == QStringLiteral("收起"); }));
         }},
        {QStringLiteral("overlay-question-answer"), QStringLiteral("hover-reveal-faded"),
         [](GalleryTest& t) {
             questionAnswerSession(t, AppMode::interview, 2);
             // A toggle and not a setter: it turns the feature on only because the fixture starts
             // with it off. A changed default would turn this picture into its opposite.
             t.application().viewModel().toggleInterviewHoverReveal();
         },
         [](GalleryTest& t) {
             // Moves the pointer to a corner explicitly, since it may still be over the card from
             // an earlier shot and the card would then not fade.
             QTest::mouseMove(t.window(), QPoint(5, 5));
             waitForCard(t, 0);
         }},
        {QStringLiteral("overlay-question-answer"), QStringLiteral("hover-reveal-shown"),
         [](GalleryTest& t) {
             questionAnswerSession(t, AppMode::interview, 2);
             t.application().viewModel().toggleInterviewHoverReveal();
         },
         [](GalleryTest& t) {
             // The counterpart of the shot above: the same set-up, with the pointer over the
             // panel, so the card has to come back to full opacity.
             t.hover(QStringLiteral("questionPanel"));
             waitForCard(t, 1);
         }},
        {QStringLiteral("overlay-question-answer"), QStringLiteral("minimum-size-unpinned"),
         [](GalleryTest& t) {
             questionAnswerSession(t, AppMode::interview, 3);
             t.application().viewModel().toggleOverlayPinned();
         }},
        {QStringLiteral("overlay-drama"), QStringLiteral("unpinned"),
         [](GalleryTest& t) {
             drama(DramaSubtitleColorStyle::white, heard, translated)(t);
             t.application().viewModel().toggleOverlayPinned();
         },
         showControls},
        {QStringLiteral("overlay-lecture"), QStringLiteral("unpinned"),
         [](GalleryTest& t) {
             lectureSession(t, 8, true);
             t.application().viewModel().toggleOverlayPinned();
         }},
        {QStringLiteral("overlay-lecture"), QStringLiteral("empty"), [](GalleryTest& t) { lectureSession(t, 0, false); }},
        {QStringLiteral("overlay-lecture"), QStringLiteral("feed"), [](GalleryTest& t) { lectureSession(t, 30, true); }},
        {QStringLiteral("overlay-lecture"), QStringLiteral("following-note"),
         [](GalleryTest& t) { lectureSession(t, 30, true); }, scrollFeedUp},
        {QStringLiteral("overlay-lecture"), QStringLiteral("transparent"),
         [](GalleryTest& t) {
             lectureSession(t, 30, true);
             lectureSummary(t, 5);
             // One step on from the starting transparency. The summary is filled in first, so the
             // picture shows both the feed and the panel over the changed background.
             t.application().viewModel().cycleLectureBackgroundTransparency();
         }},
        {QStringLiteral("overlay-lecture"), QStringLiteral("summary-loading"),
         [](GalleryTest& t) {
             lectureSession(t, 8, true);
             // Only the flag and the status text are set; no request is made, so the panel stays
             // in its loading state for as long as the picture needs.
             t.application().viewModel().setIsLectureSummaryGenerating(true);
             t.application().viewModel().setLectureSummaryStatusText(QStringLiteral("正在整理最近这段课堂内容"));
         }},
        {QStringLiteral("overlay-lecture"), QStringLiteral("summary-empty"), [](GalleryTest& t) { lectureSession(t, 8, false); }},
        {QStringLiteral("overlay-lecture"), QStringLiteral("summary-todos"),
         [](GalleryTest& t) {
             lectureSession(t, 8, false);
             lectureSummary(t, 5);
         }},
        {QStringLiteral("overlay-lecture"), QStringLiteral("summary-collapsed"),
         [](GalleryTest& t) { lectureSession(t, 8, true); },
         [](GalleryTest& t) {
             // Waits for the panel to be gone after the click, as with the history column, because
             // the collapse is not finished when the click returns.
             t.click(QStringLiteral("summaryCollapseHandle"));
             EXPECT_TRUE(t.waitFor([&] { return !t.item(QStringLiteral("lectureSummaryPanel"))->isVisible(); }));
         }},
        {QStringLiteral("overlay-lecture"), QStringLiteral("audio-picker-open"),
         [](GalleryTest& t) { lectureSession(t, 8, true); },
         [](GalleryTest& t) { t.openPopover(QStringLiteral("audioSourceChip"), QStringLiteral("audioSourcePopover")); }},
        {QStringLiteral("overlay-lecture"), QStringLiteral("source-picker-open"),
         [](GalleryTest& t) { lectureSession(t, 8, true); },
         [](GalleryTest& t) { t.openPopover(QStringLiteral("sourceLanguagePicker"), QStringLiteral("sourceLanguagePickerPopover")); }},
        {QStringLiteral("overlay-lecture"), QStringLiteral("target-picker-open"),
         [](GalleryTest& t) { lectureSession(t, 8, true); },
         [](GalleryTest& t) { t.openPopover(QStringLiteral("targetLanguagePicker"), QStringLiteral("targetLanguagePickerPopover")); }},
        {QStringLiteral("main-window"), QStringLiteral("login"), signedOut()},
        {QStringLiteral("main-window"), QStringLiteral("register"),
         signedOut([](AppViewModel& m, SetupWindowController& c) { registering(m, c); })},
        {QStringLiteral("main-window"), QStringLiteral("login-busy"),
         signedOut([](AppViewModel& m, SetupWindowController&) { m.setIsAuthLoading(true); })},
        {QStringLiteral("main-window"), QStringLiteral("login-long-error"),
         signedOut([](AppViewModel& m, SetupWindowController&) {
             m.setErrorText(QStringLiteral("登录失败：服务端暂时无法处理这次请求，请稍后再试；如果问题持续出现，请在设置里提交反馈并附上运行日志。"));
         })},
        {QStringLiteral("main-window"), QStringLiteral("register-code-sent"),
         signedOut([](AppViewModel& m, SetupWindowController& c) {
             registering(m, c);
             // Accepting the terms goes into the preferences, while the code and its status text
             // are the controller's; the picture needs all three on top of the filled-in form.
             m.updatePreferences([](AppPreferences& p) { p.acceptedTerms = true; });
             c.setRegisterVerificationCode(QStringLiteral("123456"));
             c.setRegisterVerificationStatusText(QStringLiteral("验证码已发送，30 分钟内有效"));
         })},
        {QStringLiteral("main-window"), QStringLiteral("security-check-checking"),
         signedOut([](AppViewModel& m, SetupWindowController&) {
             // Overrides the reachable backend that signedOut() has just set; the security check's
             // own policy stays enabled and required.
             m.setBackendConnectionState(BackendConnectionState::checking);
         })},
        {QStringLiteral("main-window"), QStringLiteral("security-check-unreachable"),
         signedOut([](AppViewModel& m, SetupWindowController&) {
             m.setBackendConnectionState(BackendConnectionState::unreachable);
         })},
        {QStringLiteral("main-window"), QStringLiteral("security-check-not-needed"), signedOut({}, false)},
        {QStringLiteral("main-window"), QStringLiteral("security-check-trusted"), signedOut({}, true, true)},
        {QStringLiteral("main-window"), QStringLiteral("security-check-verified"),
         signedOut([](AppViewModel& m, SetupWindowController&) {
             m.setLoginTurnstileClientState(LoginTurnstileClientState::verified());
         })},
        {QStringLiteral("main-window"), QStringLiteral("security-check-failed"),
         signedOut([](AppViewModel& m, SetupWindowController&) {
             m.setLoginTurnstileClientState(LoginTurnstileClientState::failed(QStringLiteral("安全验证失败，请重新验证")));
         })},
        {QStringLiteral("main-window"), QStringLiteral("security-check-dialog-unavailable"),
         signedOut([](AppViewModel&, SetupWindowController& c) { c.setShowsLoginTurnstileDialog(true); }, false)},
        {QStringLiteral("main-window"), QStringLiteral("forgot-password"),
         signedOut([](AppViewModel&, SetupWindowController& c) { forgotPassword(c); })},
        {QStringLiteral("main-window"), QStringLiteral("forgot-password-busy"),
         signedOut([](AppViewModel&, SetupWindowController& c) {
             forgotPassword(c);
             // Set after the draft is complete, so the busy dialog shows filled-in fields. No
             // request is behind the flag, so it does not end by itself.
             c.setIsSubmittingForgotPasswordReset(true);
         })},
        {QStringLiteral("main-window"), QStringLiteral("forgot-password-error"),
         signedOut([](AppViewModel&, SetupWindowController& c) {
             forgotPassword(c);
             c.setForgotPasswordErrorText(QStringLiteral("重置密码失败：请先发送验证码"));
         })},
        {QStringLiteral("main-window"), QStringLiteral("forgot-password-code-sent"),
         signedOut([](AppViewModel&, SetupWindowController& c) {
             forgotPassword(c);
             c.setForgotPasswordStatusText(QStringLiteral("验证码已发送，30 分钟内有效"));
         })},
        {QStringLiteral("main-window"), QStringLiteral("forgot-password-network-error"),
         signedOut([](AppViewModel&, SetupWindowController& c) {
             forgotPassword(c);
             c.setForgotPasswordErrorText(
                 QStringLiteral("发送验证码失败：无法连接到服务端，请检查当前网络、域名解析或服务端状态，稍后再试一次"));
         })},
        {QStringLiteral("main-window"), QStringLiteral("legal-privacy"),
         signedOut([](AppViewModel& m, SetupWindowController& c) {
             registering(m, c);
             // Opened over the register form, so the picture shows the document as someone signing
             // up would reach it.
             c.openLegalDocument(LegalDocumentKind::privacy);
         })},
        {QStringLiteral("main-window"), QStringLiteral("required-update"),
         signedOut([](AppViewModel& m, SetupWindowController&) {
             m.setRequiredUpdatePrompt(requiredUpdate(QStringLiteral("https://download.example.com/quillorbit.deb")));
         })},
        {QStringLiteral("main-window"), QStringLiteral("required-update-without-link"),
         signedOut([](AppViewModel& m, SetupWindowController&) { m.setRequiredUpdatePrompt(requiredUpdate(std::nullopt)); })},
    });
    return shots;
}
