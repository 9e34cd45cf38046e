#include "AppTestSupport.h"

#include "mainwindow/SetupWindowController.h"
#include "models/LocaleNames.h"
#include "overlay/OverlayLayout.h"
#include "overlay/SessionEndFlow.h"
#include "viewmodel/AppViewModel.h"
#include "LoopbackServer.h"
#include "OverlayPanel.h"
#include "TestPatience.h"

#include <QDeadlineTimer>
#include <QWheelEvent>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

// The screens the program meets, drawn whole: one screen size at one display
// scale per run (QUILLORBIT_TEST_SCREEN, as "1366x768", and
// QT_SCALE_FACTOR), on a private X server of that size under openbox. Each
// picture is the whole screen as the user sees it, windows where the window
// manager put them, saved as <build>/screenshots/screens/<screen>-scale-<scale>-<name>.png.

namespace {

std::string screenSize()
{
    const QByteArray given = qgetenv("QUILLORBIT_TEST_SCREEN");
    return given.isEmpty() ? std::string("1920x1080") : given.toStdString();
}

QString variant()
{
    const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
    return QStringLiteral("%1-scale-%2").arg(QString::fromStdString(screenSize())).arg(qRound(scale * 100));
}

class GalleryScreensTest : public AppTest {
protected:
    QRect available() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    QQuickWindow* launchSignedIn(AppMode mode)
    {
        QuillorbitApp& running = makeApp();
        running.viewModel().selectMode(mode);
        running.launch();
        QQuickWindow* main = running.mainWindow();
        EXPECT_TRUE(main && QTest::qWaitForWindowExposed(main, kTestPatienceMs));
        settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        running.viewModel().setIsSignedIn(true);
        settle();
        return main;
    }

    // Waits until nothing moves any more, then saves the whole screen.
    void saveScreen(const QString& name, const std::function<bool()>& ready = {})
    {
        if (ready) {
            EXPECT_TRUE(QTest::qWaitFor(ready, kTestPatienceMs)) << name.toStdString();
        }
        const QImage picture = stillScreen();
        ASSERT_FALSE(picture.isNull());
        const QString folder = QStringLiteral(QUILLORBIT_BINARY_DIR "/screenshots/screens");
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + variant() + QLatin1Char('-') + name + QStringLiteral(".png");
        EXPECT_TRUE(picture.save(path)) << path.toStdString();
    }
    void drawDramaBar(const QString& name, const QString& heard, const QString& translated);
    void drawQuestionPanelNotices(AppMode mode, const QString& name);
    void drawQuestionAndAnswer(AppMode mode, const QString& name);

    // The whole screen once nothing moves any more: every shown window has
    // drawn a fresh frame, and the screen is the same as a frame before, so
    // animations and the window manager's moves are over.
    static QImage stillScreen()
    {
        const QDeadlineTimer deadline(kTestPatienceMs);
        QImage before;
        for (;;) {
            for (QWindow* shown : QGuiApplication::topLevelWindows()) {
                auto* quick = qobject_cast<QQuickWindow*>(shown);
                if (!quick || !quick->isExposed())
                    continue;
                QSignalSpy swapped(quick, &QQuickWindow::frameSwapped);
                quick->update();
                EXPECT_TRUE(spinUntil([&] { return !swapped.isEmpty() || !quick->isExposed(); }, int(deadline.remainingTime())))
                    << quick->objectName().toStdString();
            }
            QCoreApplication::processEvents();
            QImage now = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            if (now == before)
                return now;
            if (deadline.hasExpired()) {
                ADD_FAILURE() << "the screen kept changing";
                return now;
            }
            before = std::move(now);
        }
    }
};

// The permission sheet at its tallest: the language pack and the speech
// model missing besides the system audio.
TEST_F(GalleryScreensTest, PermissionSheet)
{
    QQuickWindow* main = launchSignedIn(AppMode::drama);
    ASSERT_TRUE(main);
    presentTallestPermissionSheet();
    saveScreen(QStringLiteral("permission-sheet"), [&] {
        QQuickItem* sheet = findItem(main->contentItem(), QStringLiteral("permissionSheet"));
        return sheet && sheet->scale() == 1.0;
    });
}

TEST_F(GalleryScreensTest, SettingsWindow)
{
    QQuickWindow* main = launchSignedIn(AppMode::lecture);
    ASSERT_TRUE(main);
    app->setupWindow()->openSettings();
    QQuickWindow* settings = app->settingsWindow();
    ASSERT_TRUE(settings && QTest::qWaitForWindowExposed(settings, kTestPatienceMs));
    saveScreen(QStringLiteral("settings-window"));
}

// The question panel while the recogniser catches up, then while the end
// recognises what is left at its longest bound: the notice over a question
// whose answer streams.
void GalleryScreensTest::drawQuestionPanelNotices(AppMode mode, const QString& name)
{
    AppViewModel& model = makeApp().viewModel();
    model.updatePreferences([=](AppPreferences& p) { p.mode = mode; });
    model.setIsSessionRunning(true);
    model.setIsSessionPaused(false);
    model.setHistory({ConversationTurn::make(QStringLiteral("Could you introduce your project in two minutes?"),
                                             QStringLiteral("It plans grasps for a two-finger gripper from two camera views."),
                                             QStringLiteral("你能用两分钟介绍一下你的项目吗？"),
                                             QStringLiteral("它根据两个摄像头的画面为双指夹爪规划抓取。"))});
    model.setIsAnswerStreaming(true);
    model.setCurrentConversationTurn(ConversationTurn::make(
        QStringLiteral("Why did you pick a vision-based approach instead of force sensing?"),
        QStringLiteral("Mainly because the gripper did not have to be rebuilt: two cameras"),
        QStringLiteral("为什么选择视觉方案而不是力传感？"), QStringLiteral("主要是因为夹爪不需要改装：两个摄像头")));
    model.recognitionBacklogChanged(true);
    runLaterTurns();
    OverlayPanel overlay(*app, *scheduler, mode, available());
    QQuickWindow* panel = overlay.window();
    ASSERT_TRUE(panel);
    QQuickItem* notice = findItem(panel->contentItem(), QStringLiteral("sessionNoticeLine"));
    ASSERT_TRUE(notice);
    saveScreen(name + QStringLiteral("-catching-up"), [&] { return notice->isVisible(); });
    model.state().sessionLifecycle.isFinishingHeard = true;
    model.state().sessionLifecycle.finishBoundSeconds = 60;
    emit model.sessionPresentationChanged();
    runLaterTurns();
    saveScreen(name + QStringLiteral("-finishing"), [&] {
        return notice->isVisible() && notice->property("text").toString().startsWith(QStringLiteral("正在识别剩余语音"));
    });
}

// A question answered, as the panels show it without a notice.
void GalleryScreensTest::drawQuestionAndAnswer(AppMode mode, const QString& name)
{
    AppViewModel& model = makeApp().viewModel();
    model.updatePreferences([=](AppPreferences& p) { p.mode = mode; });
    model.setIsSessionRunning(true);
    model.setIsSessionPaused(false);
    model.setCurrentConversationTurn(ConversationTurn::make(
        QStringLiteral("Why do you want to join our company?"),
        QStringLiteral("Because your team builds the tools I have used every day for years, and I want to make them better."),
        QStringLiteral("你为什么想加入我们公司？"), QStringLiteral("因为你们团队做的工具我多年来每天都在用，我想让它们变得更好。")));
    runLaterTurns();
    OverlayPanel overlay(*app, *scheduler, mode, available());
    ASSERT_TRUE(overlay.window());
    saveScreen(name);
}

TEST_F(GalleryScreensTest, InterviewQuestionAndAnswer)
{
    drawQuestionAndAnswer(AppMode::interview, QStringLiteral("interview-question-answer"));
}

TEST_F(GalleryScreensTest, DefenceQuestionAndAnswer)
{
    drawQuestionAndAnswer(AppMode::pre, QStringLiteral("defence-question-answer"));
}

TEST_F(GalleryScreensTest, InterviewQuestionPanelNotices)
{
    drawQuestionPanelNotices(AppMode::interview, QStringLiteral("interview-question-panel"));
}

TEST_F(GalleryScreensTest, DefenceQuestionPanelNotices)
{
    drawQuestionPanelNotices(AppMode::pre, QStringLiteral("defence-question-panel"));
}

// The drama bar with `heard` over `translated`, then with its controls up.
void GalleryScreensTest::drawDramaBar(const QString& name, const QString& heard, const QString& translated)
{
    AppViewModel& model = makeApp().viewModel();
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::drama; });
    model.setIsSessionRunning(true);
    model.setHistory({ConversationTurn::make(heard, QString(), translated)});
    runLaterTurns();
    OverlayPanel overlay(*app, *scheduler, AppMode::drama, available());
    QQuickWindow* panel = overlay.window();
    ASSERT_TRUE(panel);
    saveScreen(name);

    QQuickItem* controls = findItem(panel->contentItem(), QStringLiteral("dramaControls"));
    ASSERT_TRUE(controls);
    QTest::mouseMove(panel, QPoint(panel->width() / 2, panel->height() / 2));
    saveScreen(name + QStringLiteral("-controls"), [&] {
        if (controls->opacity() < 1.0)
            QTest::mouseMove(panel, QPoint(panel->width() / 2 + 1, panel->height() / 2));
        return controls->opacity() == 1.0;
    });
}

// The drama bar where the overlay lays it out on this screen, with a long
// sentence over its translation; then with its controls up.
TEST_F(GalleryScreensTest, DramaBar)
{
    drawDramaBar(QStringLiteral("drama-bar"),
                 QStringLiteral("And that is exactly why we cannot leave tonight without the papers, the keys and the car that "
                                "your brother promised us"),
                 QStringLiteral("I per això mateix no podem marxar aquesta nit sense els papers, les claus i el cotxe que el teu "
                                "germà ens va prometre"));
}

// A long line heard whose translation has not come (111 characters): it
// shows whole, and keeps its two lines with the controls up.
TEST_F(GalleryScreensTest, DramaBarUntranslated)
{
    drawDramaBar(QStringLiteral("drama-bar-untranslated"),
                 QStringLiteral("I told you we would meet at the station before the last train, but you never came and I "
                                "waited there all night."),
                 QString());
}

// The subtitle size from the default: "+" pressed with the pointer on it
// (the lines as the student sees them then, and once the pointer leaves),
// and "+" at the largest size, off, saying why.
TEST_F(GalleryScreensTest, DramaBarSizeButtons)
{
    AppViewModel& model = makeApp().viewModel();
    model.updatePreferences([](AppPreferences& p) { p.mode = AppMode::drama; });
    model.setIsSessionRunning(true);
    model.setHistory({ConversationTurn::make(QStringLiteral("I never said that. You must have misheard me, Daniel."), QString(),
                                             QStringLiteral("我从没那么说过。你一定是听错了，丹尼尔。"))});
    runLaterTurns();
    OverlayPanel overlay(*app, *scheduler, AppMode::drama, available());
    QQuickWindow* panel = overlay.window();
    ASSERT_TRUE(panel);
    QQuickItem* controls = findItem(panel->contentItem(), QStringLiteral("dramaControls"));
    QQuickItem* larger = findItem(panel->contentItem(), QStringLiteral("largerButton"));
    ASSERT_TRUE(controls && larger);
    const auto pointAt = [&](QPoint at) {
        return [=] {
            if (controls->opacity() < 1.0) {
                QTest::mouseMove(panel, at + QPoint(1, 0));
                QTest::mouseMove(panel, at);
            }
            return controls->opacity() == 1.0;
        };
    };
    const auto away = [&] {
        QTest::mouseMove(panel, QPoint(-50, -50));
        return !controls->isVisible();
    };
    saveScreen(QStringLiteral("drama-size-default"));
    const QPoint onLarger = larger->mapToScene(larger->boundingRect().center()).toPoint();
    QTest::mouseMove(panel, onLarger);
    saveScreen(QStringLiteral("drama-size-default-controls"), pointAt(onLarger));
    QTest::mouseClick(panel, Qt::LeftButton, {}, onLarger);
    saveScreen(QStringLiteral("drama-size-larger-controls"), pointAt(onLarger));
    saveScreen(QStringLiteral("drama-size-larger"), away);
    model.updatePreferences([](AppPreferences& p) { p.dramaSubtitleScale = AppPreferences::maximumDramaSubtitleScale; });
    QTest::mouseMove(panel, onLarger);
    saveScreen(QStringLiteral("drama-size-largest-controls"), [&] {
        QQuickItem* said = findText(panel->contentItem(), QStringLiteral("字幕已是最大"));
        return pointAt(onLarger)() && said && said->isVisible() && said->opacity() == 1.0;
    });
}

// A lecture translating into a language whose pack is missing: the rows that
// have ended and the one being spoken each say why they have no translation.
TEST_F(GalleryScreensTest, LectureFeedWithoutLanguagePack)
{
    LocaleNames::setCurrent(std::make_shared<IcuLocaleNames>(QStringLiteral("zh_CN")));
    const std::shared_ptr<void> restore(nullptr, [](void*) { LocaleNames::setCurrent(nullptr); });
    AppViewModel& model = makeApp().viewModel();
    model.updatePreferences([](AppPreferences& p) {
        p.mode = AppMode::lecture;
        p.lectureTranslationPair.source = SupportedTranslationLanguage::english();
        p.lectureTranslationPair.target = SupportedTranslationLanguage(QStringLiteral("eu"));
    });
    model.setIsSessionRunning(true);
    model.setIsSessionPaused(false);
    model.setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::needsDownload);
    std::vector<ConversationTurn> turns;
    for (const char* sentence : {"Today we look at how the old harbour shaped the city.",
                                 "The first warehouses stood where the market is now.",
                                 "Then the railway came, and the harbour lost its trade."})
        turns.push_back(ConversationTurn::make(QString::fromUtf8(sentence), QString(), QString()));
    model.setHistory(turns);
    model.state().transcriptPipeline.lastCommittedTranscriptText = turns.back().question;
    model.setStableTranscriptText(turns.back().question + QStringLiteral(" so the people who worked there moved away"));
    model.setTranscript(model.stableTranscriptText());
    runLaterTurns();
    OverlayPanel overlay(*app, *scheduler, AppMode::lecture, available());
    ASSERT_TRUE(overlay.window());
    saveScreen(QStringLiteral("lecture-missing-pack"));
}

// The main window in interview mode over the materials of an earlier
// preparation: the hint over the buttons wraps between words.
TEST_F(GalleryScreensTest, MainWindowReuseHint)
{
    QQuickWindow* main = launchSignedIn(AppMode::interview);
    ASSERT_TRUE(main);
    AppViewModel& model = app->viewModel();
    model.setPreparedSessions({preparedSession(AppMode::interview, model.currentAccountScope())});
    model.restorePreparationStateFromPreparedSessions();
    settle();
    saveScreen(QStringLiteral("main-window-reuse-hint"), [&] {
        QQuickItem* hint = findItem(main->contentItem(), QStringLiteral("modePreparationHint"));
        return hint && hint->isVisible();
    });
}

// The target list of the main window opens at the chosen language, the
// last of a list taller than the room the screen leaves it.
TEST_F(GalleryScreensTest, MainWindowLanguageList)
{
    QQuickWindow* main = launchSignedIn(AppMode::lecture);
    ASSERT_TRUE(main);
    AppViewModel& model = app->viewModel();
    const std::vector<SupportedTranslationLanguage>& targets = model.supportedTargetLanguages();
    ASSERT_FALSE(targets.empty());
    model.selectCurrentModeTargetLanguage(targets.back());
    settle();
    app->setupWindow()->toggleTargetLanguagePicker();
    settle();
    saveScreen(QStringLiteral("main-window-target-list"));
}

// The interview's preparation sheet: what the panels accept, wrapped between words.
TEST_F(GalleryScreensTest, InterviewPreparationSheet)
{
    QQuickWindow* main = launchSignedIn(AppMode::interview);
    ASSERT_TRUE(main);
    app->setupWindow()->openPreparationFlow(AppMode::interview);
    settle();
    // The sheet is a window of its own over the main window.
    saveScreen(QStringLiteral("interview-preparation-sheet"), [&] {
        for (QWindow* shown : QGuiApplication::topLevelWindows())
            if (auto* quick = qobject_cast<QQuickWindow*>(shown); quick && quick->isExposed())
                if (QQuickItem* panel = findItem(quick->contentItem(), QStringLiteral("resumePanel")); panel && panel->isVisible())
                    return true;
        return false;
    });
}

// The drama bar while its target's pack is missing: a long line heard (111
// characters) over why it has no translation; with the controls up the
// words heard keep their two lines, the message giving way.
TEST_F(GalleryScreensTest, DramaBarWithoutLanguagePack)
{
    LocaleNames::setCurrent(std::make_shared<IcuLocaleNames>(QStringLiteral("zh_CN")));
    const std::shared_ptr<void> restore(nullptr, [](void*) { LocaleNames::setCurrent(nullptr); });
    AppViewModel& model = makeApp().viewModel();
    model.updatePreferences([](AppPreferences& p) {
        p.mode = AppMode::drama;
        p.dramaSourceLanguageMode = DramaSourceLanguageMode::manual;
        p.dramaTranslationPair = TranslationPair{SupportedTranslationLanguage::english(), SupportedTranslationLanguage(QStringLiteral("eu"))};
    });
    model.setIsSessionRunning(true);
    model.setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::needsDownload);
    model.setTranscript(QStringLiteral("I told you we would meet at the station before the last train, but you never came and I "
                                       "waited there all night."));
    model.setTranslation(QString());
    runLaterTurns();
    OverlayPanel overlay(*app, *scheduler, AppMode::drama, available());
    QQuickWindow* panel = overlay.window();
    ASSERT_TRUE(panel);
    saveScreen(QStringLiteral("drama-bar-missing-pack"));
    QQuickItem* controls = findItem(panel->contentItem(), QStringLiteral("dramaControls"));
    ASSERT_TRUE(controls);
    QTest::mouseMove(panel, QPoint(panel->width() / 2, panel->height() / 2));
    saveScreen(QStringLiteral("drama-bar-missing-pack-controls"), [&] {
        if (controls->opacity() < 1.0)
            QTest::mouseMove(panel, QPoint(panel->width() / 2 + 1, panel->height() / 2));
        return controls->opacity() == 1.0;
    });
}

// The sign-in window, signed out; where the screen is lower than its form
// the form scrolls: the window as it opens, then with the wheel turned
// to the form's end (the button and the line under it).
TEST_F(GalleryScreensTest, SignInWindow)
{
    QuillorbitApp& running = makeApp();
    running.launch();
    QQuickWindow* main = running.mainWindow();
    ASSERT_TRUE(main && QTest::qWaitForWindowExposed(main, kTestPatienceMs));
    running.viewModel().setErrorText(QStringLiteral("邮箱或密码不正确"));
    settle();
    saveScreen(QStringLiteral("sign-in-window"));
    QQuickItem* scroller = findItem(main->contentItem(), QStringLiteral("contentScroller"));
    ASSERT_TRUE(scroller);
    if (!scroller->property("interactive").toBool())
        return;
    const QPoint over = scroller->mapToScene(scroller->boundingRect().center()).toPoint();
    saveScreen(QStringLiteral("sign-in-window-scrolled"), [&] {
        QWheelEvent wheel(over, main->mapToGlobal(over), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(main, &wheel);
        return scroller->property("contentY").toDouble()
               >= scroller->property("contentHeight").toDouble() - scroller->height() - 0.5;
    });
}

} // namespace
