#include "AppTestSupport.h"

#include "mainwindow/SetupWindowController.h"
#include "viewmodel/AppViewModel.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

Q_IMPORT_QML_PLUGIN(Quillorbit_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillorbit_DesignPlugin)

namespace {

// The application's main window over the view-model fixture; the test
// clicks and types into it as a user would.
class MainWindowViewTest : public AppTest {
protected:
    QQuickWindow& launchedSignedIn()
    {
        QuillorbitApp& running = makeApp();
        running.launch();
        settle();
        running.viewModel().setIsSignedIn(true);
        QQuickWindow* window = running.mainWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("settingsButton")) != nullptr; }, 5000));
        // The signed-in screen has slid in.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            QQuickItem* slide = item(QStringLiteral("signedInContentSlide"));
            return slide && slide->x() == 0 && slide->opacity() == 1;
        }, 5000));
        return *window;
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            scheduler->runDue();
            QCoreApplication::processEvents();
        }
    }
    QQuickItem* item(const QString& objectName) const
    {
        return findItem(app->mainWindow()->contentItem(), objectName);
    }
    void click(const QString& objectName)
    {
        QQuickItem* target = item(objectName);
        ASSERT_TRUE(target) << objectName.toStdString();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(app->mainWindow(), Qt::LeftButton, {}, centre.toPoint());
    }
    SetupWindowController& controller() { return *app->setupWindow(); }
    QQuickWindow* popover(const QString& objectName) const
    {
        return app->mainWindow()->findChild<QQuickWindow*>(objectName);
    }
    // Clicks `control` and waits until the popover has faded in.
    QQuickWindow* openPopover(const QString& control, const QString& objectName)
    {
        click(control);
        QQuickWindow* shown = popover(objectName);
        EXPECT_TRUE(shown);
        if (shown) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return shown->isExposed() && shown->property("revealed").toDouble() == 1; }, 5000));
        }
        return shown;
    }
    static void clickIn(QQuickWindow* window, const QString& objectName)
    {
        QQuickItem* target = findItem(window->contentItem(), objectName);
        ASSERT_TRUE(target) << objectName.toStdString();
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
    }
    bool settingsShown() const { return app->settingsWindow() && app->settingsWindow()->isVisible(); }
    // Where the item lies in the window, once the scene is laid out anew.
    QRectF laidOut(const QString& objectName)
    {
        app->mainWindow()->grabWindow();
        QQuickItem* found = item(objectName);
        EXPECT_TRUE(found) << objectName.toStdString();
        return found ? QRectF(found->mapToScene(QPointF(0, 0)), found->size()) : QRectF();
    }
};

// Content ends 12 points above the window's bottom edge.
constexpr double contentBottom = 452 - 12;
const QString longError = QStringLiteral("服务端返回了一段很长的错误说明，") .repeated(12);

TEST_F(MainWindowViewTest, TheGearOpensTheOneSettingsWindow)
{
    launchedSignedIn();
    click(QStringLiteral("settingsButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsShown(); }, 5000));
    QQuickWindow* settings = app->settingsWindow();
    click(QStringLiteral("settingsButton"));
    QCoreApplication::processEvents();
    EXPECT_EQ(app->settingsWindow(), settings);
    EXPECT_EQ(app->windows().size(), 2);
}

TEST_F(MainWindowViewTest, UnderADimmingLayerClicksAndKeysPressNothing)
{
    QQuickWindow& window = launchedSignedIn();
    QQuickItem* gear = item(QStringLiteral("settingsButton"));
    ASSERT_TRUE(gear);
    gear->forceActiveFocus(Qt::TabFocusReason);
    controller().setShowsForgotPasswordDialog(true);
    QQuickItem* layer = item(QStringLiteral("forgotPasswordLayer"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return layer->isVisible(); }, 5000));

    click(QStringLiteral("settingsButton"));
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(&window, key);
    gear->forceActiveFocus(Qt::TabFocusReason);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return})
        QTest::keyClick(&window, key);
    QCoreApplication::processEvents();
    EXPECT_FALSE(settingsShown());

    // Once the layer is gone the same click works.
    controller().setShowsForgotPasswordDialog(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !layer->isVisible(); }, 5000));
    click(QStringLiteral("settingsButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settingsShown(); }, 5000));
}

TEST_F(MainWindowViewTest, ALegalDocumentEnlargesTheWindowUntilItCloses)
{
    QQuickWindow& window = launchedSignedIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(460, 452); }, 5000));
    app->viewModel().setIsSignedIn(false);
    controller().setPresentedLegalDocument(LegalDocumentKind::terms);
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(560, 560); }, 5000))
        << window.width() << "x" << window.height();
    EXPECT_EQ(window.minimumSize(), QSize(520, 520));
    controller().setPresentedLegalDocument(std::nullopt);
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(460, 452); }, 5000));
    EXPECT_EQ(window.minimumSize(), QSize(430, 452));
}

TEST_F(MainWindowViewTest, ALanguageChoiceClosesBothDropdownsAndReachesTheViewModelOnTheNextTurn)
{
    launchedSignedIn();
    AppViewModel& model = app->viewModel();
    const auto& options = model.availableTargetLanguageOptions();
    ASSERT_GE(options.size(), 2u);
    int other = 0;
    while (options[size_t(other)] == model.currentTargetLanguage())
        ++other;
    const SupportedTranslationLanguage before = model.currentTargetLanguage();

    openPopover(QStringLiteral("sourceLanguageButton"), QStringLiteral("sourceLanguagePopover"));
    EXPECT_TRUE(controller().showsSourceLanguagePicker());
    QQuickWindow* list = openPopover(QStringLiteral("targetLanguageButton"), QStringLiteral("targetLanguagePopover"));
    ASSERT_TRUE(list);
    EXPECT_FALSE(controller().showsSourceLanguagePicker());
    EXPECT_TRUE(controller().showsTargetLanguagePicker());

    clickIn(list, QStringLiteral("languageRow") + QString::number(other));
    EXPECT_FALSE(controller().showsSourceLanguagePicker());
    EXPECT_FALSE(controller().showsTargetLanguagePicker());
    EXPECT_EQ(model.currentTargetLanguage(), before);
    scheduler->runDue();
    EXPECT_EQ(model.currentTargetLanguage().translationIdentifier(), options[size_t(other)].translationIdentifier());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 5000));
}

TEST_F(MainWindowViewTest, AModeChangeClosesTheDropdowns)
{
    launchedSignedIn();
    QQuickWindow* list = openPopover(QStringLiteral("sourceLanguageButton"), QStringLiteral("sourceLanguagePopover"));
    ASSERT_TRUE(list);
    app->viewModel().selectMode(AppMode::drama);
    EXPECT_FALSE(controller().showsSourceLanguagePicker());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 5000));

    // Drama's source list offers automatic detection; choosing a card closes it too.
    settle();
    list = openPopover(QStringLiteral("sourceLanguageButton"), QStringLiteral("sourceLanguagePopover"));
    ASSERT_TRUE(list);
    QQuickItem* automatic = findItem(list->contentItem(), QStringLiteral("automaticLanguageRow"));
    ASSERT_TRUE(automatic);
    EXPECT_TRUE(automatic->isVisible());
    click(QStringLiteral("lectureModeCard"));
    settle();
    EXPECT_EQ(app->viewModel().preferences().mode, AppMode::lecture);
    EXPECT_FALSE(controller().showsSourceLanguagePicker());
}

// Which rows carry the mark, read from the dropdown as drawn.
TEST_F(MainWindowViewTest, TheDropdownsMarkTheCurrentLanguageAndDramaMarksNothingWhileDetecting)
{
    launchedSignedIn();
    AppViewModel& model = app->viewModel();
    const auto selectedRows = [](QQuickWindow* list, int count) {
        std::vector<int> marked;
        for (int i = 0; i < count; ++i)
            if (QQuickItem* row = findItem(list->contentItem(), QStringLiteral("languageRow") + QString::number(i));
                row && row->property("selected").toBool())
                marked.push_back(i);
        return marked;
    };

    const auto& targets = model.availableTargetLanguageOptions();
    const auto current = std::find(targets.begin(), targets.end(), model.currentTargetLanguage());
    ASSERT_NE(current, targets.end());
    QQuickWindow* list = openPopover(QStringLiteral("targetLanguageButton"), QStringLiteral("targetLanguagePopover"));
    ASSERT_TRUE(list);
    EXPECT_EQ(selectedRows(list, int(targets.size())), std::vector<int>{int(current - targets.begin())});
    controller().closeLanguagePickers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 5000));

    model.selectMode(AppMode::drama);
    model.enableDramaAutomaticSourceLanguage();
    settle();
    const int sources = int(model.availableSourceLanguageOptions().size());
    ASSERT_GT(sources, 0);
    list = openPopover(QStringLiteral("sourceLanguageButton"), QStringLiteral("sourceLanguagePopover"));
    ASSERT_TRUE(list);
    QQuickItem* automatic = findItem(list->contentItem(), QStringLiteral("automaticLanguageRow"));
    ASSERT_TRUE(automatic);
    EXPECT_TRUE(automatic->property("selected").toBool());
    EXPECT_TRUE(selectedRows(list, sources).empty());

    clickIn(list, QStringLiteral("languageRow0"));
    settle();
    ASSERT_FALSE(model.isDramaSourceLanguageAutomatic());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, 5000));
    list = openPopover(QStringLiteral("sourceLanguageButton"), QStringLiteral("sourceLanguagePopover"));
    ASSERT_TRUE(list);
    EXPECT_FALSE(automatic->property("selected").toBool());
    EXPECT_EQ(selectedRows(list, sources), std::vector<int>{0});
    EXPECT_EQ(item(QStringLiteral("sourceLanguageButton"))->property("text").toString(),
              model.availableSourceLanguageOptions()[0].displayName());
}

// The session minimises the window; a sheet raised in it then brings it back.
TEST_F(MainWindowViewTest, ASheetRaisedDuringASessionBringsTheMinimisedWindowBack)
{
    QQuickWindow& window = launchedSignedIn();
    AppViewModel& model = app->viewModel();
    model.setIsSessionRunning(true);
    window.showMinimized();
    ASSERT_TRUE(window.windowStates() & Qt::WindowMinimized);

    model.presentPermissionSheet(PermissionSheetContext::currentMode);
    EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(window.isVisible());
    QQuickItem* layer = item(QStringLiteral("permissionSheetLayer"));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(QTest::qWaitFor([&] { return layer->isVisible(); }, 5000));
}

// The form's sections hold their content in both modes, busy or not, with a
// message of any length: nothing reaches into the next section or past the window.
TEST_F(MainWindowViewTest, TheSignInFormHoldsItsContentInEveryState)
{
    QuillorbitApp& running = makeApp();
    running.launch();
    QQuickWindow* window = running.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("authBodySection")) != nullptr; }, 5000));
    AppViewModel& model = running.viewModel();

    for (const AuthMode mode : {AuthMode::login, AuthMode::register_}) {
        controller().setAuthMode(mode);
        settle();
        const QString lastRow = mode == AuthMode::login ? QStringLiteral("autoLoginToggle")
                                                        : QStringLiteral("termsConsentRow");
        for (const bool loading : {false, true}) {
            for (const QString& message : {QStringLiteral("邮箱或密码错误"), longError}) {
                SCOPED_TRACE(rawValue(mode).toStdString() + (loading ? " busy, " : " idle, ")
                             + std::to_string(message.size()) + " characters");
                model.setIsAuthLoading(loading);
                model.setErrorText(message);
                settle();
                const QRectF body = laidOut(QStringLiteral("authBodySection"));
                const QRectF action = laidOut(QStringLiteral("authActionSection"));
                EXPECT_LE(laidOut(lastRow).bottom(), body.bottom());
                EXPECT_LE(body.bottom() + 10, action.top());
                EXPECT_LE(action.bottom(), contentBottom);
                EXPECT_GE(laidOut(QStringLiteral("primaryAuthButton")).top(), action.top());
                EXPECT_GE(laidOut(QStringLiteral("authMessageLine")).top(), action.top());
                if (loading)
                    EXPECT_LE(laidOut(QStringLiteral("authBusyLine")).bottom(), action.bottom());
            }
        }
    }
    EXPECT_TRUE(item(QStringLiteral("authMessageLine"))->property("truncated").toBool());
}

// An error line of one, two or many lines leaves the buttons inside the
// window: the cards give up height down to their faces.
TEST_F(MainWindowViewTest, TheSignedInScreenKeepsItsButtonsInTheWindowBelowAnyErrorLine)
{
    launchedSignedIn();
    AppViewModel& model = app->viewModel();
    model.setPermissionAudit(grantedAudit());
    for (const QString& message : {QStringLiteral("当前不能交换"), QStringLiteral("语言包准备超时，请稍后重试。").repeated(4), longError}) {
        SCOPED_TRACE(std::to_string(message.size()) + " characters");
        model.setErrorText(message);
        settle();
        const QRectF error = laidOut(QStringLiteral("signedInErrorLine"));
        ASSERT_TRUE(item(QStringLiteral("signedInErrorLine"))->isVisible());
        const QRectF start = laidOut(QStringLiteral("startAssistanceButton"));
        EXPECT_LE(start.bottom(), contentBottom);
        EXPECT_LE(error.bottom(), start.top());
        EXPECT_LE(laidOut(QStringLiteral("modeCards")).bottom(), error.top());
        for (const QString& card : {QStringLiteral("preModeCard"), QStringLiteral("dramaModeCard")}) {
            QQuickItem* found = item(card);
            EXPECT_GE(found->height(), found->property("compressedHeight").toDouble());
        }
    }
    EXPECT_TRUE(item(QStringLiteral("signedInErrorLine"))->property("truncated").toBool());
}

} // namespace
