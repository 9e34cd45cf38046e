#include "AppTestSupport.h"

#include "mainwindow/SetupWindowController.h"
#include "viewmodel/AppViewModel.h"
#include "LoopbackServer.h"
#include "TestPatience.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

bool shownOnScreen(QQuickItem* item)
{
    if (!item || item->width() <= 0)
        return false;
    for (QQuickItem* it = item; it; it = it->parentItem())
        if (!it->isVisible() || it->opacity() <= 0)
            return false;
    return true;
}

// The main window signed in, its permission sheet over the fixture's fakes.
class PermissionSheetTest : public AppTest {
protected:
    void launchSignedIn(AppMode mode, const std::function<void(Services&)>& customise = {})
    {
        app.reset();
        AppPreferences preferences;
        preferences.mode = mode;
        preferences.email = QStringLiteral("me@example.com");
        storePreferences(preferences);
        makeApp(customise).launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app->mainWindow(), kTestPatienceMs));
        // The start-up checks, answered before the test sets its own state.
        settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        model().setIsSignedIn(true);
        settle();
    }
    AppViewModel& model() { return app->viewModel(); }
    QQuickItem* item(const QString& objectName) const { return findItem(app->mainWindow()->contentItem(), objectName); }
    bool shows(const QString& objectName) const { return shownOnScreen(item(objectName)); }
    QString text(const QString& objectName) const
    {
        QQuickItem* found = item(objectName);
        return found ? found->property("text").toString() : QStringLiteral("<missing %1>").arg(objectName);
    }
    QString pill(const QString& rowName) const
    {
        QQuickItem* found = item(rowName + QStringLiteral("Pill"));
        return shownOnScreen(found) ? found->property("title").toString() : QString();
    }
    bool sheetShown() const { return shows(QStringLiteral("permissionPrimaryButton")); }
    bool sheetGone() const
    {
        QQuickItem* layer = item(QStringLiteral("permissionSheetLayer"));
        return layer && !layer->isVisible();
    }
    void present(PermissionSheetContext context)
    {
        model().presentPermissionSheet(context);
        ASSERT_TRUE(waitUntil([&] { return sheetShown(); }));
    }
    // As the user does: scrolls the rows to the control (the header and the
    // footer stay put) and clicks its middle.
    void click(const QString& objectName)
    {
        QQuickItem* target = nullptr;
        ASSERT_TRUE(waitUntil([&] { return shownOnScreen(target = item(objectName)); })) << objectName.toStdString();
        auto* scroller = qobject_cast<QQuickItem*>(item(QStringLiteral("permissionScroller")));
        auto* content = scroller ? scroller->property("contentItem").value<QQuickItem*>() : nullptr;
        if (content && content->isAncestorOf(target)) {
            const double top = target->mapToItem(content, QPointF(0, 0)).y();
            const double room = std::max(0.0, scroller->property("contentHeight").toDouble() - scroller->height());
            scroller->setProperty("contentY", std::clamp(top - (scroller->height() - target->height()) / 2, 0.0, room));
        }
        QTest::mouseClick(app->mainWindow(), Qt::LeftButton, {},
                          target->mapToScene(target->boundingRect().center()).toPoint());
        settle();
    }
    // The tallest card: the system audio, the language pack and the speech
    // model missing, for the current mode; the audit it shows.
    PermissionAudit presentEverythingMissing()
    {
        PermissionAudit audit = auditWithout(PermissionKind::screenCapture);
        audit.localSpeechBackend = LocalSpeechBackend::unavailable;
        audit.onDeviceAvailable = false;
        audit.speechAssetState = SpeechModelAssetState::installRequired;
        audit.speechAssetInstallAvailable = true;
        audit.speechModelPackage = QStringLiteral("pocketsphinx-en-us");
        model().setPermissionAudit(audit);
        model().setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::needsDownload);
        present(PermissionSheetContext::currentMode);
        return audit;
    }
    // The item's box in the window's coordinates.
    QRectF sceneBox(const QString& objectName) const
    {
        QQuickItem* found = item(objectName);
        return found ? found->mapRectToScene(found->boundingRect()) : QRectF();
    }
};

enum class Outcome { closes, closesAndStarts, relaunches, refreshes };

struct FooterCase {
    const char* name;
    PermissionSheetContext context;
    AppMode mode; // lecture listens to the microphone, drama to the system audio
    PermissionAudit audit;
    bool restartRecorded;
    const char* primaryTitle;
    Outcome primary;
    const char* secondaryTitle;
    Outcome secondary;
    const char* screenCapturePill; // "" when that row is not listed or offers its buttons
};

TEST_F(PermissionSheetTest, TheFooterFollowsRestartReadinessAndContext)
{
    const PermissionAudit granted = grantedAudit();
    const PermissionAudit noSystemAudio = auditWithout(PermissionKind::screenCapture);
    const PermissionAudit noMicrophone = auditWithout(PermissionKind::microphone);
    const std::vector<FooterCase> cases{
        {"post-login, restart recorded", PermissionSheetContext::postLogin, AppMode::lecture, noSystemAudio, true,
         "重新打开应用", Outcome::relaunches, "稍后", Outcome::closes, "需重开"},
        {"system audio, restart recorded", PermissionSheetContext::currentMode, AppMode::drama, noSystemAudio, true,
         "重新打开应用", Outcome::relaunches, "稍后", Outcome::closes, "需重开"},
        {"microphone ignores the restart", PermissionSheetContext::currentMode, AppMode::lecture, noSystemAudio, true,
         "开始辅助", Outcome::closesAndStarts, "刷新状态", Outcome::refreshes, ""},
        {"post-login, all granted", PermissionSheetContext::postLogin, AppMode::lecture, granted, false, "进入主界面",
         Outcome::closes, "刷新状态", Outcome::refreshes, "已允许"},
        {"post-login, one missing", PermissionSheetContext::postLogin, AppMode::drama, noMicrophone, false, "稍后处理",
         Outcome::closes, "刷新状态", Outcome::refreshes, "已允许"},
        {"current mode, not ready", PermissionSheetContext::currentMode, AppMode::drama, noSystemAudio, false, "知道了",
         Outcome::closes, "刷新状态", Outcome::refreshes, ""},
        {"current mode, ready", PermissionSheetContext::currentMode, AppMode::drama, granted, false, "开始辅助",
         Outcome::closesAndStarts, "刷新状态", Outcome::refreshes, "已允许"},
    };

    for (const FooterCase& c : cases) {
        SCOPED_TRACE(c.name);
        launchSignedIn(c.mode);
        model().setPermissionAudit(c.audit);
        model().setTranslationAvailabilityStatus(LocalTranslationAvailabilityStatus::installed);
        model().setRequiresAppRestartForPermissions(c.restartRecorded);
        present(c.context);
        if (HasFatalFailure())
            return;

        EXPECT_EQ(text(QStringLiteral("permissionPrimaryButton")), QString::fromUtf8(c.primaryTitle));
        EXPECT_EQ(text(QStringLiteral("permissionSecondaryButton")), QString::fromUtf8(c.secondaryTitle));
        EXPECT_EQ(pill(QStringLiteral("screenCaptureRow")), QString::fromUtf8(c.screenCapturePill));
        EXPECT_EQ(shows(QStringLiteral("permissionRestartHint")), c.primary == Outcome::relaunches);

        // The button that leaves the sheet open is pressed first, then the other.
        const bool primaryFirst = c.primary == Outcome::relaunches;
        for (const bool primary : {primaryFirst, !primaryFirst}) {
            SCOPED_TRACE(primary ? "primary" : "secondary");
            const Outcome outcome = primary ? c.primary : c.secondary;
            const size_t auditsBefore = speech->auditLocales.size();
            const int relaunchesBefore = applicationControl->relaunches;
            click(primary ? QStringLiteral("permissionPrimaryButton") : QStringLiteral("permissionSecondaryButton"));
            EXPECT_EQ(applicationControl->relaunches - relaunchesBefore, outcome == Outcome::relaunches ? 1 : 0);
            switch (outcome) {
            case Outcome::relaunches:
                EXPECT_TRUE(model().showsPermissionSheet());
                break;
            case Outcome::refreshes:
                EXPECT_TRUE(waitUntil([&] { return speech->auditLocales.size() > auditsBefore; }));
                EXPECT_TRUE(model().showsPermissionSheet());
                EXPECT_EQ(model().permissionSheetContext(), c.context);
                // The new audit and language-pack check come back as before.
                settleRefreshes(c.audit, LocalTranslationAvailabilityStatus::installed);
                model().setRequiresAppRestartForPermissions(c.restartRecorded);
                EXPECT_TRUE(waitUntil([&] {
                    return text(QStringLiteral("permissionPrimaryButton")) == QString::fromUtf8(c.primaryTitle);
                }));
                break;
            case Outcome::closes:
                EXPECT_EQ(speech->auditLocales.size(), auditsBefore) << "closing refreshes nothing";
                [[fallthrough]];
            case Outcome::closesAndStarts:
                EXPECT_TRUE(waitUntil([&] { return sheetGone(); }));
                EXPECT_EQ(model().permissionSheetContext(), PermissionSheetContext::currentMode);
                EXPECT_EQ(startedLocales().size(), outcome == Outcome::closesAndStarts ? 1u : 0u);
                break;
            }
        }
    }
}

// Each row's control reaches the view model's operation, and the row shows
// what follows: progress while the request runs, then its refusal.
TEST_F(PermissionSheetTest, EachRowActionReachesItsOperation)
{
    auto engine = std::make_shared<FakeTranslationEngine>();
    engine->packages = {QStringLiteral("apertium-eng-spa")};
    launchSignedIn(AppMode::drama, [engine](Services& services) { services.translationEngine = engine; });

    const PermissionAudit audit = presentEverythingMissing();
    if (HasFatalFailure())
        return;

    EXPECT_EQ(text(QStringLiteral("permissionTitle")), QStringLiteral("权限检查"));
    EXPECT_TRUE(text(QStringLiteral("translationRowDetail")).contains(QStringLiteral("apertium-eng-spa")));
    EXPECT_TRUE(text(QStringLiteral("speechAssetRowDetail")).contains(QStringLiteral("pocketsphinx-en-us")));
    EXPECT_FALSE(shows(QStringLiteral("microphoneRowGrantButton"))) << "system audio lists no microphone row";

    // Grant: progress while the system answers, then the refusal in the sheet.
    click(QStringLiteral("screenCaptureRowGrantButton"));
    ASSERT_EQ(speech->permissionRequests, std::vector<PermissionKind>{PermissionKind::screenCapture});
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("screenCaptureRowProgress")); }));
    speech->permissionAnswers.back().resolve(PermissionRequestResult::denied);
    settleRefreshes(audit, LocalTranslationAvailabilityStatus::needsDownload);
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("screenCaptureRowGrantButton")); }));
    EXPECT_TRUE(model().showsPermissionSheet());
    EXPECT_EQ(text(QStringLiteral("permissionError")), QStringLiteral("系统内录 还没有开启"));
    EXPECT_TRUE(shows(QStringLiteral("permissionError")));

    // Settings: the sound settings through the settings opener.
    click(QStringLiteral("screenCaptureRowSettingsButton"));
    EXPECT_EQ(settingsOpener->opened, 1);

    // The language pack: its preparation starts and the row shows progress.
    click(QStringLiteral("translationRowActionButton"));
    EXPECT_TRUE(model().isPreparingTranslationAssets());
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("translationRowProgress")); }));

    // The speech model: its install for the current source's locale.
    click(QStringLiteral("speechAssetRowActionButton"));
    EXPECT_EQ(speech->installLocales.size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return shows(QStringLiteral("speechAssetRowProgress")); }));

    // "刷新状态" checks again; the refusal it replies to is no longer shown.
    click(QStringLiteral("permissionSecondaryButton"));
    EXPECT_TRUE(waitUntil([&] { return !shows(QStringLiteral("permissionError")); }));
    EXPECT_TRUE(model().showsPermissionSheet());

    // The close button puts the context back and hides the sheet.
    click(QStringLiteral("permissionCloseButton"));
    EXPECT_TRUE(waitUntil([&] { return sheetGone(); }));
    EXPECT_FALSE(model().showsPermissionSheet());
}

// The tallest card (a permission, the language pack and the speech model
// missing) is taller than the window: its header and footer stay in the
// window while the rows between them scroll, with a scroll bar, so every
// button can be reached.
TEST_F(PermissionSheetTest, TheFooterStaysInTheWindowAndTheRowsScroll)
{
    launchSignedIn(AppMode::drama);
    presentEverythingMissing();
    if (HasFatalFailure())
        return;
    // Settled at its full size (it grows in from 0.98).
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("permissionSheet"))->scale() == 1.0; }));

    const QRectF window(QPointF(0, 0), app->mainWindow()->size());
    const QRectF card = sceneBox(QStringLiteral("permissionCard"));
    EXPECT_TRUE(window.contains(card)) << "card " << card.top() << ".." << card.bottom() << " in " << window.height();
    for (const char* name : {"permissionTitle", "permissionCloseButton", "permissionPrimaryButton", "permissionSecondaryButton"}) {
        const QRectF box = sceneBox(QString::fromLatin1(name));
        EXPECT_TRUE(card.contains(box)) << name << " " << box.top() << ".." << box.bottom();
    }
    QQuickItem* scroller = item(QStringLiteral("permissionScroller"));
    ASSERT_TRUE(scroller);
    EXPECT_TRUE(scroller->property("interactive").toBool()) << "this card is taller than the window";
    EXPECT_TRUE(shows(QStringLiteral("permissionScrollBar")));
    const QRectF rows = scroller->mapRectToScene(scroller->boundingRect());
    EXPECT_LE(rows.bottom(), sceneBox(QStringLiteral("permissionPrimaryButton")).top());

    // The wheel over the rows brings the language pack's button into view;
    // the footer has not moved.
    const QRectF footerBefore = sceneBox(QStringLiteral("permissionPrimaryButton"));
    QQuickItem* download = item(QStringLiteral("translationRowActionButton"));
    ASSERT_TRUE(download);
    const auto inView = [&] { return rows.contains(download->mapRectToScene(download->boundingRect())); };
    for (int turn = 0; turn < 20 && !inView(); ++turn) {
        const QPointF at = rows.center();
        QWheelEvent wheel(at, app->mainWindow()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // A turn a moment after the one before, as a hand turns it.
        wheel.setTimestamp(ulong(1000 + 200 * turn));
        QGuiApplication::sendEvent(app->mainWindow(), &wheel);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !scroller->property("moving").toBool(); }, kTestPatienceMs));
    }
    ASSERT_TRUE(inView()) << scroller->property("contentY").toDouble() << " of " << scroller->property("contentHeight").toDouble()
                          << " in " << scroller->height() << "; button " << download->mapRectToScene(download->boundingRect()).top()
                          << ".." << download->mapRectToScene(download->boundingRect()).bottom() << " rows " << rows.top() << ".."
                          << rows.bottom();
    EXPECT_EQ(sceneBox(QStringLiteral("permissionPrimaryButton")), footerBefore);
    QTest::mouseClick(app->mainWindow(), Qt::LeftButton, {},
                      download->mapToScene(download->boundingRect().center()).toPoint());
    settle();
    EXPECT_TRUE(model().isPreparingTranslationAssets());
}

// After sign-in the check runs 420 ms later: the sheet shows in its
// post-login form when a permission is missing, and not when none is.
TEST_F(PermissionSheetTest, SigningInShowsTheSheetOnlyWhenSomethingIsMissing)
{
    for (const bool missing : {true, false}) {
        SCOPED_TRACE(missing ? "microphone missing" : "all granted");
        launchSignedIn(AppMode::lecture);
        scheduler->advance(std::chrono::milliseconds(420));
        ASSERT_FALSE(speech->audits.empty());
        speech->audits.back().resolve(missing ? auditWithout(PermissionKind::microphone) : grantedAudit());
        settle();
        if (missing) {
            ASSERT_TRUE(waitUntil([&] { return sheetShown(); }));
            EXPECT_EQ(text(QStringLiteral("permissionTitle")), QStringLiteral("权限准备"));
            EXPECT_EQ(item(QStringLiteral("permissionSummaryPill"))->property("title").toString(), QStringLiteral("2/3"));
            EXPECT_EQ(text(QStringLiteral("permissionPrimaryButton")), QStringLiteral("稍后处理"));
            EXPECT_TRUE(shows(QStringLiteral("microphoneRowGrantButton")));
            EXPECT_FALSE(shows(QStringLiteral("translationRowTitle")));
            EXPECT_FALSE(shows(QStringLiteral("speechAssetRowTitle")));
        } else {
            // The audit applies as it resolves; what that posted has run, and
            // what it left for a later turn too.
            ASSERT_TRUE(roundTrip());
            settle();
            EXPECT_FALSE(model().showsPermissionSheet());
            EXPECT_TRUE(sheetGone());
        }
    }
}

} // namespace
