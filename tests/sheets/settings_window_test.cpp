// The settings window as the application shows it, used with real clicks
// and keys: over the view-model fixture (fakes, real stores and files in a
// temporary folder, virtual time), and its feedback form against the
// stand-in backend.
#include "DevServerAppTest.h"

#include "sheets/SettingsSheetController.h"
#include "storage/AuthSessionStore.h"
#include "viewmodel/AppViewModel.h"
#include "TestPatience.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Status = LocalTranslationAvailabilityStatus;
using FeedbackReply = Outcome<RemoteFeedbackSubmissionResponse>;
const QString kEmail = QStringLiteral("me@example.com");

// What the window tests share: the settings window opened as the gear opens
// it, items found by name, clicks and keys as a user makes them.
template <class Base>
class SettingsWindowFixture : public Base {
protected:
    using Base::settle;
    using Base::waitUntil;

    QQuickWindow* settings() const { return this->app->settingsWindow(); }
    void openSettings()
    {
        this->app->openWindow(QStringLiteral("settings"));
        // It asks for the keyboard as it opens: typed before it has it, keys are lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings(), kTestPatienceMs));
        settle();
    }
    void closeSettings()
    {
        click(QStringLiteral("settingsCloseButton"));
        ASSERT_TRUE(waitUntil([&] { return !settings()->isVisible(); }));
    }
    QQuickItem* item(const QString& objectName, QQuickWindow* window = nullptr) const
    {
        window = window ? window : settings();
        return window ? findItem(window->contentItem(), objectName) : nullptr;
    }
    QString text(const QString& objectName, QQuickWindow* window = nullptr) const
    {
        QQuickItem* found = item(objectName, window);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(objectName);
    }
    bool enabled(const QString& objectName) const
    {
        QQuickItem* found = item(objectName);
        return found && found->isEnabled();
    }
    bool shows(const QString& objectName) const
    {
        QQuickItem* found = item(objectName);
        return found && found->isVisible() && found->width() > 0;
    }
    QQuickWindow* alert(const QString& objectName) const
    {
        return this->settings()->template findChild<QQuickWindow*>(objectName);
    }
    static bool isShown(QQuickWindow* window) { return window && window->isVisible() && window->isExposed(); }

    // Scrolls the column to the control first, as the user would.
    void click(const QString& objectName, QQuickWindow* window = nullptr)
    {
        window = window ? window : settings();
        QQuickItem* target = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (target = item(objectName, window)) && target->isVisible(); }))
            << objectName.toStdString();
        if (QQuickItem* scroller = item(QStringLiteral("settingsScroller"), window)) {
            auto* content = scroller->property("contentItem").value<QQuickItem*>();
            const double top = target->mapToItem(content, QPointF(0, 0)).y();
            const double room = std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height());
            scroller->setProperty("contentY", std::clamp(top - (scroller->height() - target->height()) / 2, 0.0, room));
        }
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
        settle();
    }
    void typeFeedback(const QString& message)
    {
        click(QStringLiteral("feedbackEditor"));
        for (const QChar c : message)
            QTest::keyClick(settings(), c.toLatin1());
        settle();
    }
    void answer(const QString& alertName, const QString& buttonText)
    {
        QQuickWindow* shown = alert(alertName);
        ASSERT_TRUE(waitUntil([&] { return isShown(shown); })) << alertName.toStdString();
        for (int i = 0; i < 3; ++i)
            if (text(QStringLiteral("alertButton%1").arg(i), shown) == buttonText)
                return click(QStringLiteral("alertButton%1").arg(i), shown);
        FAIL() << "no button " << buttonText.toStdString();
    }
};

// Over the view-model fixture.
class SettingsWindowTest : public SettingsWindowFixture<AppTest> {
protected:
    void launch(bool signedIn = true)
    {
        AppPreferences preferences;
        preferences.email = kEmail;
        preferences.mode = AppMode::drama;
        preferences.historySaveFolderPath = historyFolder;
        storePreferences(preferences);
        makeApp().launch();
        settleRefreshes(grantedAudit(), Status::installed);
        if (signedIn)
            model().setIsSignedIn(true);
        openSettings();
    }
    AppViewModel& model() { return app->viewModel(); }
    void startSessionWithATurn()
    {
        model().startSession();
        speech->audits.back().resolve(grantedAudit());
        checker->checks.back().resolve(Status::installed);
        speech->starts.back()->succeed();
        model().setHistory({ConversationTurn::make(QStringLiteral("Hello there."), QString(), QStringLiteral("你好。"))});
        ASSERT_TRUE(model().isSessionRunning());
    }

    QString historyFolder = root() + QStringLiteral("/history");
};

TEST_F(SettingsWindowTest, FeedbackBusyStateAndResultSurviveAClosedWindowWhileAnUnsentFormStartsAfresh)
{
    launch();
    EXPECT_FALSE(enabled(QStringLiteral("submitFeedbackButton")));
    typeFeedback(QStringLiteral("   "));
    EXPECT_FALSE(enabled(QStringLiteral("submitFeedbackButton")));
    EXPECT_TRUE(shows(QStringLiteral("feedbackPlaceholder")));

    // Not sent: closing forgets the text and the switch.
    typeFeedback(QStringLiteral("draft"));
    click(QStringLiteral("feedbackLogSwitch"));
    EXPECT_TRUE(item(QStringLiteral("feedbackLogSwitch"))->property("checked").toBool());
    closeSettings();
    openSettings();
    EXPECT_EQ(text(QStringLiteral("feedbackEditor")), QString());
    EXPECT_FALSE(item(QStringLiteral("feedbackLogSwitch"))->property("checked").toBool());

    // Sent, then closed while under way: busy again after reopening, and the result lands there.
    typeFeedback(QStringLiteral("The export hangs"));
    click(QStringLiteral("submitFeedbackButton"));
    ASSERT_EQ(backend.feedbackReplies.size(), 1u);
    closeSettings();
    openSettings();
    EXPECT_EQ(text(QStringLiteral("submitFeedbackButton")), QStringLiteral("提交中..."));
    EXPECT_EQ(text(QStringLiteral("feedbackEditor")), QStringLiteral("The export hangs"));
    EXPECT_FALSE(enabled(QStringLiteral("feedbackEditor")));
    FakeBackend::pending(backend.feedbackReplies).resolve(FeedbackReply::success({true, {}, true}));
    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("feedbackStatusText")) == QStringLiteral("反馈已发送到管理员邮箱"); }));
    EXPECT_EQ(text(QStringLiteral("submitFeedbackButton")), QStringLiteral("提交反馈"));
    EXPECT_EQ(text(QStringLiteral("feedbackEditor")), QString());

    // The result is for this opening only.
    closeSettings();
    openSettings();
    EXPECT_FALSE(shows(QStringLiteral("feedbackStatusText")));
}

// Until its text outgrows the feedback box, the wheel over it scrolls the
// column as it does anywhere else; then it scrolls the text.
TEST_F(SettingsWindowTest, TheWheelOverTheFeedbackBoxScrollsTheColumnUntilTheTextOutgrowsIt)
{
    launch();
    QQuickItem* scroller = item(QStringLiteral("settingsScroller"));
    QQuickItem* box = item(QStringLiteral("feedbackEditorBox"));
    ASSERT_TRUE(scroller && box);
    const auto contentY = [&] { return scroller->property("contentY").toDouble(); };
    const auto boxCentre = [&] {
        // The box in the middle of the window, room to scroll either way.
        auto* content = scroller->property("contentItem").value<QQuickItem*>();
        const double top = box->mapToItem(content, QPointF(0, 0)).y();
        scroller->setProperty("contentY", top - (scroller->height() - box->height()) / 2);
        settle();
        return box->mapToScene(box->boundingRect().center());
    };
    const auto wheel = [&](QPointF at, int delta) {
        QWheelEvent event(at, settings()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(settings(), &event);
        settle();
    };
    const auto wheelUp = [&](QPointF at) { wheel(at, 120); };

    // Beside the box, on the panel's bare margin, as a check of the wheel itself.
    QPointF at = boxCentre();
    double before = contentY();
    wheelUp(QPointF(box->mapToScene(QPointF(-8, box->height() / 2))));
    ASSERT_LT(contentY(), before) << "the wheel scrolls nothing";

    at = boxCentre();
    before = contentY();
    wheelUp(at);
    EXPECT_LT(contentY(), before) << "the wheel over the empty box does not scroll the window";

    typeFeedback(QStringLiteral("a few words"));
    at = boxCentre();
    before = contentY();
    wheelUp(at);
    EXPECT_LT(contentY(), before) << "the wheel over a short text does not scroll the window";

    // The caret at the end keeps the text scrolled to its bottom: up it goes.
    typeFeedback(QString(QStringLiteral("line\r")).repeated(20));
    QQuickItem* textScroller = item(QStringLiteral("feedbackEditor"))->parentItem()->parentItem();
    at = boxCentre();
    before = contentY();
    const double textBefore = textScroller->property("contentY").toDouble();
    ASSERT_GT(textBefore, 0);
    wheelUp(at);
    // A wheel step flicks the text: it moves over a few frames.
    EXPECT_TRUE(waitUntil([&] { return textScroller->property("contentY").toDouble() < textBefore; }))
        << "the wheel does not scroll a long text";
    // Within a pixel: the column may snap a half-pixel position on a later frame.
    EXPECT_NEAR(contentY(), before, 1.0) << "the wheel over a long text scrolls the window";
}

// The editor lies inside the box's margins; a press on them, as on the
// text, gives it the keyboard.
TEST_F(SettingsWindowTest, APressAnywhereOnTheFeedbackBoxGivesTheEditorTheKeys)
{
    launch();
    QQuickItem* scroller = item(QStringLiteral("settingsScroller"));
    QQuickItem* box = item(QStringLiteral("feedbackEditorBox"));
    QQuickItem* editor = item(QStringLiteral("feedbackEditor"));
    ASSERT_TRUE(scroller && box && editor);
    auto* content = scroller->property("contentItem").value<QQuickItem*>();
    const auto boxInView = [&] {
        scroller->setProperty("contentY",
                              box->mapToItem(content, QPointF(0, 0)).y() - (scroller->height() - box->height()) / 2);
        settle();
    };
    QList<BoxSpot> spots = spotsNearEdges(box);
    spots.append({"in the middle", {box->width() / 2, box->height() / 2}});
    QString typed;
    for (const auto& spot : spots) {
        SCOPED_TRACE(spot.where);
        // The keyboard on another control of the form first.
        click(QStringLiteral("feedbackLogSwitch"));
        ASSERT_FALSE(editor->hasActiveFocus());
        boxInView();
        QTest::mouseClick(settings(), Qt::LeftButton, {}, box->mapToScene(spot.at).toPoint());
        settle();
        EXPECT_TRUE(editor->hasActiveFocus());
        QTest::keyClick(settings(), 'x');
        settle();
        typed += u'x';
        EXPECT_EQ(text(QStringLiteral("feedbackEditor")), typed);
    }
}

TEST_F(SettingsWindowTest, SignedOutTheFeedbackFormIsLockedAndTheAccountPanelAbsent)
{
    launch(false);
    EXPECT_FALSE(shows(QStringLiteral("accountSection")));
    EXPECT_FALSE(enabled(QStringLiteral("feedbackEditor")));
    EXPECT_FALSE(enabled(QStringLiteral("feedbackLogSwitch")));
    EXPECT_FALSE(enabled(QStringLiteral("submitFeedbackButton")));
    model().setIsSignedIn(true);
    settle();
    EXPECT_TRUE(shows(QStringLiteral("accountSection")));
    EXPECT_EQ(text(QStringLiteral("accountEmail")), QStringLiteral("账号：") + kEmail);
    EXPECT_TRUE(enabled(QStringLiteral("feedbackEditor")));
}

// A long address ends in "…" inside its panel, the whole of it still there
// to copy; the column scrolls below the window buttons, never under them.
TEST_F(SettingsWindowTest, ALongAddressEndsInAnEllipsisAndTheColumnScrollsClearOfTheWindowButtons)
{
    launch();
    const QString address = QStringLiteral("lin.xiaoyu.graduate.student.exchange.programme@mail.university-of-example.edu.cn");
    model().updatePreferences([&](AppPreferences& p) { p.email = address; });
    settle();
    QQuickItem* email = item(QStringLiteral("accountEmail"));
    QQuickItem* panel = item(QStringLiteral("accountSection"));
    ASSERT_TRUE(email && panel);
    settings()->grabWindow();
    EXPECT_TRUE(email->property("truncated").toBool());
    EXPECT_LE(email->mapToScene(QPointF(email->width(), 0)).x(), panel->mapToScene(QPointF(panel->width() - 24, 0)).x());
    EXPECT_EQ(text(QStringLiteral("accountEmail")), QStringLiteral("账号：") + address);

    QQuickItem* buttons = item(QStringLiteral("windowButtons"));
    QQuickItem* scroller = item(QStringLiteral("settingsScroller"));
    ASSERT_TRUE(buttons && scroller);
    scroller->setProperty("contentY", scroller->property("contentHeight").toDouble() / 2);
    settle();
    const QRectF strip(buttons->mapToScene(QPointF(0, 0)), buttons->size());
    const QRectF viewport(scroller->mapToScene(QPointF(0, 0)), scroller->size());
    EXPECT_TRUE(scroller->clip());
    EXPECT_GE(viewport.top(), strip.bottom());
}

TEST_F(SettingsWindowTest, ClearingHistoryAsksFirstAndAFailureShowsInTheWindow)
{
    QDir().mkpath(historyFolder);
    const QString exported = historyFolder + QStringLiteral("/Quillorbit-2026-01-01_10-00-00.txt");
    const QString other = historyFolder + QStringLiteral("/notes.txt");
    for (const QString& path : {exported, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    launch();

    click(QStringLiteral("clearHistoryButton"));
    answer(QStringLiteral("clearHistoryConfirmation"), QStringLiteral("取消"));
    EXPECT_TRUE(waitUntil([&] { return !isShown(alert(QStringLiteral("clearHistoryConfirmation"))); }));
    EXPECT_TRUE(QFile::exists(exported));

    click(QStringLiteral("clearHistoryButton"));
    answer(QStringLiteral("clearHistoryConfirmation"), QStringLiteral("清空历史"));
    EXPECT_FALSE(QFile::exists(exported));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_FALSE(shows(QStringLiteral("settingsActionStatus")));

    // A folder that cannot be listed (a file stands where it was): the window says so.
    ASSERT_TRUE(QDir(historyFolder).removeRecursively());
    QFile blocker(historyFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    click(QStringLiteral("clearHistoryButton"));
    answer(QStringLiteral("clearHistoryConfirmation"), QStringLiteral("清空历史"));
    ASSERT_TRUE(shows(QStringLiteral("settingsActionStatus")));
    EXPECT_TRUE(text(QStringLiteral("settingsActionStatusText")).startsWith(QStringLiteral("清空历史失败：")))
        << text(QStringLiteral("settingsActionStatusText")).toStdString();

    // A failed export shows there too; closing the window forgets the line.
    fileChooser->saveAnswer = historyFolder + QStringLiteral("/inside-a-file.txt");
    click(QStringLiteral("exportLogButton"));
    ASSERT_TRUE(waitUntil([&] {
        return text(QStringLiteral("settingsActionStatusText")).startsWith(QStringLiteral("导出日志失败："));
    }));
    closeSettings();
    openSettings();
    EXPECT_FALSE(shows(QStringLiteral("settingsActionStatus")));
}

TEST_F(SettingsWindowTest, SigningOutDuringASessionAsksWhetherToSaveItsHistory)
{
    launch();
    startSessionWithATurn();

    click(QStringLiteral("signOutButton"));
    answer(QStringLiteral("signOutSessionPrompt"), QStringLiteral("取消"));
    settle();
    EXPECT_TRUE(model().isSessionRunning());
    EXPECT_TRUE(model().isSignedIn());

    // Saving without a folder chosen fails: still signed in, the window says why.
    AppPreferences preferences = model().preferences();
    preferences.historySaveFolderPath.clear();
    model().setPreferences(preferences);
    click(QStringLiteral("signOutButton"));
    answer(QStringLiteral("signOutSessionPrompt"), QStringLiteral("保存历史后结束"));
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("settingsActionStatus")); }));
    EXPECT_EQ(text(QStringLiteral("settingsActionStatusText")), QStringLiteral("保存历史失败：还没有选择历史保存位置"));
    EXPECT_TRUE(model().isSessionRunning());
    EXPECT_TRUE(model().isSignedIn());

    // With a folder: the transcript is saved, then the user is signed out and the window closes.
    QDir().mkpath(historyFolder);
    fileChooser->answer = historyFolder;
    click(QStringLiteral("signOutButton"));
    answer(QStringLiteral("signOutSessionPrompt"), QStringLiteral("保存历史后结束"));
    ASSERT_TRUE(waitUntil([&] { return !model().isSignedIn(); }));
    EXPECT_FALSE(model().isSessionRunning());
    EXPECT_EQ(QDir(historyFolder).entryList({QStringLiteral("Quillorbit-*.txt")}, QDir::Files).size(), 1);
    EXPECT_TRUE(waitUntil([&] { return !settings()->isVisible(); }));
}

// Signing out while the end recognises what was heard: the prompt says what
// that end would leave unrecognised, as the end dialog does, and so does the
// main window once the session has ended with the account.
TEST_F(SettingsWindowTest, SigningOutWhileTheEndRecognisesSaysWhatWasNotRecognised)
{
    launch();
    speech->finishesHeard = true;
    startSessionWithATurn();
    speech->undecodedSeconds = 45.9;
    model().requestStopSession();
    ASSERT_TRUE(model().isFinishingHeardSpeech());

    click(QStringLiteral("signOutButton"));
    QQuickWindow* prompt = alert(QStringLiteral("signOutSessionPrompt"));
    ASSERT_TRUE(waitUntil([&] { return isShown(prompt); }));
    EXPECT_TRUE(text(QStringLiteral("alertMessage"), prompt).startsWith(QStringLiteral("最后约 46 秒未能识别")))
        << text(QStringLiteral("alertMessage"), prompt).toStdString();
    answer(QStringLiteral("signOutSessionPrompt"), QStringLiteral("不保存直接结束"));
    ASSERT_TRUE(waitUntil([&] { return !model().isSignedIn(); }));
    EXPECT_FALSE(model().isSessionRunning());
    EXPECT_EQ(model().errorText(), QStringLiteral("最后约 46 秒未能识别"));
}

// A pasted book fills the form up to its limit and no further: the editor
// never takes in more, the counter says it is full, and a paste over a
// selection has the selection's room.
TEST_F(SettingsWindowTest, APasteFillsTheFeedbackUpToItsLimit)
{
    launch();
    const qsizetype limit = SettingsSheetController::feedbackMessageLimit;
    EXPECT_EQ(text(QStringLiteral("feedbackCounter")), QStringLiteral("0/%1").arg(limit));
    typeFeedback(QStringLiteral("Hi "));
    QGuiApplication::clipboard()->setText(QStringLiteral("很长的日志").repeated(200000)); // a million characters
    QTest::keyClick(settings(), Qt::Key_V, Qt::ControlModifier);
    settle();
    const QString filled = text(QStringLiteral("feedbackEditor"));
    EXPECT_EQ(filled.size(), limit);
    EXPECT_TRUE(filled.startsWith(QStringLiteral("Hi 很长的日志")));
    EXPECT_EQ(text(QStringLiteral("feedbackCounter")), QStringLiteral("%1/%1").arg(limit));

    // Typing at the limit adds nothing; a paste over everything replaces it.
    QTest::keyClick(settings(), Qt::Key_X);
    settle();
    EXPECT_EQ(text(QStringLiteral("feedbackEditor")), filled);
    QGuiApplication::clipboard()->setText(QStringLiteral("短"));
    QTest::keyClick(settings(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(settings(), Qt::Key_V, Qt::ControlModifier);
    settle();
    EXPECT_EQ(text(QStringLiteral("feedbackEditor")), QStringLiteral("短"));
    EXPECT_EQ(text(QStringLiteral("feedbackCounter")), QStringLiteral("1/%1").arg(limit));
}

// The feedback form against the stand-in backend.
class SettingsFeedbackTest : public SettingsWindowFixture<DevServerAppTest> {
protected:
    void launch()
    {
        ASSERT_NO_FATAL_FAILURE(launchSignedIn());
        openSettings();
    }
    size_t sent() { return server().requests(QStringLiteral("/v1/client/feedback")).size(); }
};

TEST_F(SettingsFeedbackTest, OneSubmissionAtATimeARefusalKeepsTheTextAndASuccessClearsIt)
{
    launch();
    const QString status = QStringLiteral("feedbackStatusText");

    // Refused by the backend: it says so and keeps the text for another try.
    typeFeedback(QStringLiteral("  The log export hangs  "));
    server().script({.method = QStringLiteral("POST"), .path = QStringLiteral("/v1/client/feedback"),
                     .status = 200, .body = QByteArray(R"({"accepted":false,"feedbackID":"x","notificationQueued":false})")});
    click(QStringLiteral("submitFeedbackButton"));
    ASSERT_TRUE(waitUntil([&] { return text(status) == QStringLiteral("提交失败：服务端未接受反馈"); }));
    EXPECT_EQ(text(QStringLiteral("feedbackEditor")), QStringLiteral("  The log export hangs  "));
    EXPECT_TRUE(enabled(QStringLiteral("submitFeedbackButton")));

    // An error status reads the same way.
    server().scriptStatus(QStringLiteral("POST"), QStringLiteral("/v1/client/feedback"), 503, QStringLiteral("maintenance"));
    click(QStringLiteral("submitFeedbackButton"));
    ASSERT_TRUE(waitUntil([&] { return text(status).startsWith(QStringLiteral("提交失败：")) && sent() == 2; }));
    EXPECT_EQ(text(QStringLiteral("feedbackEditor")), QStringLiteral("  The log export hangs  "));

    // While one is under way a second click sends nothing.
    server().scriptDelay(QStringLiteral("POST"), QStringLiteral("/v1/client/feedback"), 1500);
    click(QStringLiteral("submitFeedbackButton"));
    EXPECT_EQ(text(QStringLiteral("submitFeedbackButton")), QStringLiteral("提交中..."));
    EXPECT_FALSE(shows(status));
    click(QStringLiteral("submitFeedbackButton"));
    ASSERT_TRUE(waitUntil([&] { return text(status) == QStringLiteral("反馈已发送到管理员邮箱"); }));
    EXPECT_EQ(sent(), 3u);
    EXPECT_EQ(server().requests(QStringLiteral("/v1/client/feedback")).back().json().value(QStringLiteral("message")).toString(),
              QStringLiteral("The log export hangs"));
    EXPECT_EQ(text(QStringLiteral("feedbackEditor")), QString());
    EXPECT_FALSE(enabled(QStringLiteral("submitFeedbackButton")));
}

// A backend that echoes the request's token or a password in its error never
// has them shown: the status line carries the server's words without them,
// on one short line.
TEST_F(SettingsFeedbackTest, ServerWordsInTheStatusLineAreShortAndCarryNoSecret)
{
    launch();
    const QString token = AuthSessionStore(paths()).load()->accessToken;
    ASSERT_FALSE(token.isEmpty());
    typeFeedback(QStringLiteral("Export hangs"));
    server().scriptStatus(QStringLiteral("POST"), QStringLiteral("/v1/client/feedback"), 400,
                          QStringLiteral("rejected header Authorization: Bearer ") + token
                              + QStringLiteral("\n\n{\"password\": \"pw-123456\"}\n") + QStringLiteral("padding ").repeated(5000));
    click(QStringLiteral("submitFeedbackButton"));
    const QString status = QStringLiteral("feedbackStatusText");
    ASSERT_TRUE(waitUntil([&] { return text(status).startsWith(QStringLiteral("提交失败：")); }));
    const QString shown = text(status);
    EXPECT_TRUE(shown.contains(QStringLiteral("rejected header Authorization: Bearer"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(token)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("pw-123456"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
    EXPECT_LT(shown.size(), 260);
}

} // namespace
