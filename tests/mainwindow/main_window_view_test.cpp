/*
 * Drives the real main window, built over the fixture's fake services, with synthetic clicks and
 * keys, and compares what the drawn items report with the state of the view model and the window
 * controller. A test first launches signed in or signed out through the fixture, since item
 * lookups go through the running app's main window. Changes enter by a click, through the
 * controller or through the view model, and are given time to arrive by settling, by running the
 * scheduler's due work or by a bounded wait. Positions are compared in scene coordinates, mostly
 * after a forced frame, so that stale layout is not measured.
 */
#include "AppTestSupport.h"

#include "mainwindow/SetupWindowController.h"
#include "models/LocaleNames.h"
#include "viewmodel/AppViewModel.h"
#include "TestPatience.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Language = SupportedTranslationLanguage;

// A catalog counting how often its languages are listed.
class CountedCatalog final : public LanguageCatalog {
public:
    explicit CountedCatalog(std::shared_ptr<const LanguageCatalog> inner) : m_inner(std::move(inner)) {}
    // The comma counts the call first and then hands on the inner catalog's own reference, so
    // nothing is copied.
    const std::vector<Language>& sourceLanguages() const override { return (++listed, m_inner->sourceLanguages()); }
    const std::vector<Language>& targetLanguages() const override { return (++listed, m_inner->targetLanguages()); }
    // Left uncounted on purpose of the measure: asking whether one pair works lists nothing, so it
    // may happen before a dropdown opens.
    bool supportsTranslation(const Language& source, const Language& target) const override
    {
        return m_inner->supportsTranslation(source, target);
    }
    // The filtered lists count as well; otherwise a listing made through them would slip past a
    // check for zero.
    std::vector<Language> availableTargetLanguages(const Language& source) const override
    {
        return (++listed, m_inner->availableTargetLanguages(source));
    }
    std::vector<Language> availableSourceLanguages(const Language& target) const override
    {
        return (++listed, m_inner->availableSourceLanguages(target));
    }
    // Mutable because the counted methods are const in the interface, public so that a test can
    // read it directly.
    mutable int listed = 0;

private:
    std::shared_ptr<const LanguageCatalog> m_inner;
};

// The application's main window over the view-model fixture; the test
// clicks and types into it as a user would.
class MainWindowViewTest : public AppTest {
protected:
    // `customise` goes to makeApp, ahead of launch(), so a test can swap a service before the
    // program starts using it. The result is a reference to the main window, exposed and with its
    // signed-in screen at rest.
    QQuickWindow& launchedSignedIn(const std::function<void(Services&)>& customise = {})
    {
        QuillorbitApp& running = makeApp(customise);
        running.launch();
        settle();
        // Sets the state directly instead of filling in the sign-in form, so tests of the
        // signed-in screen do not depend on that form.
        running.viewModel().setIsSignedIn(true);
        QQuickWindow* window = running.mainWindow();
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so cannot
        // stand in a function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, kTestPatienceMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("settingsButton")) != nullptr; }, kTestPatienceMs));
        // The signed-in screen has slid in.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            // Looked up anew on each poll, as the item may not exist yet. Both end values are
            // required: a position read in mid-slide would be off, and a click aimed by it could
            // miss.
            QQuickItem* slide = item(QStringLiteral("signedInContentSlide"));
            return slide && slide->x() == 0 && slide->opacity() == 1;
        }, kTestPatienceMs));
        return *window;
    }
    QQuickItem* item(const QString& objectName) const
    {
        // Searches the item tree on each call and keeps nothing, so it is null while a screen is
        // not built. Tests use that to wait for one.
        return findItem(app->mainWindow()->contentItem(), objectName);
    }
    void click(const QString& objectName)
    {
        QQuickItem* target = item(objectName);
        // A failed ASSERT leaves this helper, not the test that called it, so the test goes on
        // with the failure recorded and no click made.
        ASSERT_TRUE(target) << objectName.toStdString();
        // The mouse event needs window coordinates. An unscaled item at (100, 50), 40 wide and 20
        // high, is clicked at (120, 60).
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        // The event goes to the window at a point, not to the item itself, so whatever lies on top
        // there receives it. The dimming-layer test depends on this.
        QTest::mouseClick(app->mainWindow(), Qt::LeftButton, {}, centre.toPoint());
    }
    SetupWindowController& controller() { return *app->setupWindow(); }
    QQuickWindow* popover(const QString& objectName) const
    {
        // A dropdown is a window of its own among the main window's QObject children, so item(),
        // which walks the main window's visual items, does not reach into it.
        return app->mainWindow()->findChild<QQuickWindow*>(objectName);
    }
    // Clicks `control` and waits until the popover has faded in.
    QQuickWindow* openPopover(const QString& control, const QString& objectName)
    {
        click(control);
        QQuickWindow* shown = popover(objectName);
        EXPECT_TRUE(shown);
        // The EXPECT above does not stop on null, so the wait that dereferences the window is
        // guarded. Callers that use the result must check it themselves.
        if (shown) {
            // Being exposed is not enough: `revealed` must reach exactly 1, the end of the fade,
            // before a test clicks in the list or measures it.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return shown->isExposed() && shown->property("revealed").toDouble() == 1; }, kTestPatienceMs));
        }
        return shown;
    }
    static void clickIn(QQuickWindow* window, const QString& objectName)
    {
        QQuickItem* target = findItem(window->contentItem(), objectName);
        ASSERT_TRUE(target) << objectName.toStdString();
        // The centre is in the coordinates of the window passed in, so the click must be sent to
        // that same window and not to the main one.
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
    }
    // The null test comes first, since there need be no settings window before the gear is
    // pressed.
    bool settingsShown() const { return app->settingsWindow() && app->settingsWindow()->isVisible(); }
    // Where the item lies in the window, once the scene is laid out anew.
    QRectF laidOut(const QString& objectName)
    {
        // Rendering a frame carries out the pending polish, which is where Qt Quick positions
        // laid-out items. The image itself is thrown away.
        app->mainWindow()->grabWindow();
        return sceneRect(item(objectName), objectName);
    }
    static QRectF sceneRect(QQuickItem* found, const QString& what = QString())
    {
        EXPECT_TRUE(found) << what.toStdString();
        // A missing item fails the test but yields an empty rectangle, so the caller goes on
        // without a crash. The size is the item's own, so the rectangle is right only for items
        // that are not scaled or rotated.
        return found ? QRectF(found->mapToScene(QPointF(0, 0)), found->size()) : QRectF();
    }
    // Content ends 12 points above the bottom edge of the root view.
    double contentBottom() { return laidOut(QStringLiteral("setupWindowView")).bottom() - 12; }
    // The item under `from` that shows `text`.
    static QQuickItem* showing(QQuickItem* from, const QString& text)
    {
        // Depth first, with an exact match, and the first visible hit wins. An item without a
        // `text` property reads as an empty string, so searching for empty text would match the
        // first visible item.
        if (from->isVisible() && from->property("text").toString() == text)
            return from;
        for (QQuickItem* child : from->childItems())
            if (QQuickItem* found = showing(child, text))
                return found;
        return nullptr;
    }
    // Returns nothing, which is what allows ASSERT here, unlike in the signed-in launch. It is
    // done once the form's body section exists.
    void launchSignedOut()
    {
        QuillorbitApp& running = makeApp();
        running.launch();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(running.mainWindow(), kTestPatienceMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("authBodySection")) != nullptr; }, kTestPatienceMs));
    }
};
// Sixteen characters twelve times over, 192 in all: long enough that both screens' error lines are
// cut short, as the tests using it check at their end.
const QString longError = QStringLiteral("服务端返回了一段很长的错误说明，") .repeated(12);

TEST_F(MainWindowViewTest, TheGearOpensTheOneSettingsWindow)
{
    launchedSignedIn();
    click(QStringLiteral("settingsButton"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsShown(); }, kTestPatienceMs));
    // Kept so that the second click can be shown to reuse the same window and not replace it.
    QQuickWindow* settings = app->settingsWindow();
    click(QStringLiteral("settingsButton"));
    QCoreApplication::processEvents();
    EXPECT_EQ(app->settingsWindow(), settings);
    // The main window and the settings window; another settings window would make three.
    EXPECT_EQ(app->windows().size(), 2);
}

TEST_F(MainWindowViewTest, UnderADimmingLayerClicksAndKeysPressNothing)
{
    QQuickWindow& window = launchedSignedIn();
    QQuickItem* gear = item(QStringLiteral("settingsButton"));
    ASSERT_TRUE(gear);
    // The gear holds the focus before the layer comes up, so a layer that left the focus where it
    // was would let the keys below press it.
    gear->forceActiveFocus(Qt::TabFocusReason);
    controller().setShowsForgotPasswordDialog(true);
    QQuickItem* layer = item(QStringLiteral("forgotPasswordLayer"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return layer->isVisible(); }, kTestPatienceMs));

    click(QStringLiteral("settingsButton"));
    // Tab goes first, so the keys after it also cover the case where the focus has been moved on
    // to some other control.
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(&window, key);
    // Tries to put the focus back on the gear while the layer is up; even then Space and Return
    // must not press it.
    gear->forceActiveFocus(Qt::TabFocusReason);
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return})
        QTest::keyClick(&window, key);
    // Gives a settings window that was wrongly asked for the chance to appear before its absence
    // is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(settingsShown());

    // Once the layer is gone the same click works.
    controller().setShowsForgotPasswordDialog(false);
    // The layer must really be gone, not merely told to go, as it would still swallow the click
    // while visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !layer->isVisible(); }, kTestPatienceMs));
    click(QStringLiteral("settingsButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settingsShown(); }, kTestPatienceMs));
}

// The content area under the 28-point title bar.
TEST_F(MainWindowViewTest, ALegalDocumentEnlargesTheWindowUntilItCloses)
{
    QQuickWindow& window = launchedSignedIn();
    // The window's height includes the title bar, so 452 of content makes 480. This is the size
    // the window must return to at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(460, 452 + 28); }, kTestPatienceMs));
    app->viewModel().setIsSignedIn(false);
    controller().setPresentedLegalDocument(LegalDocumentKind::terms);
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(560, 560 + 28); }, kTestPatienceMs))
        << window.width() << "x" << window.height();
    // The minimum grows along with the size, to 520 by 548; otherwise the user could shrink the
    // window below what the document is given.
    EXPECT_EQ(window.minimumSize(), QSize(520, 520 + 28));
    // The items follow the window's new size at the next polish.
    EXPECT_TRUE(QTest::qWaitFor([&] { return laidOut(QStringLiteral("setupWindowView")).size() == QSizeF(560, 560); }, kTestPatienceMs))
        << laidOut(QStringLiteral("setupWindowView")).width();
    controller().setPresentedLegalDocument(std::nullopt);
    settle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(460, 452 + 28); }, kTestPatienceMs));
    // The width may go 30 points below the normal 460, while the minimum height equals the normal
    // height.
    EXPECT_EQ(window.minimumSize(), QSize(430, 452 + 28));
    // Compares the position too: the root view starts at y 28, directly under the title bar.
    // laidOut draws a frame on each poll, which moves the layout forward.
    EXPECT_TRUE(QTest::qWaitFor([&] { return laidOut(QStringLiteral("setupWindowView")) == QRectF(0, 28, 460, 452); }, kTestPatienceMs))
        << laidOut(QStringLiteral("setupWindowView")).x();
}

TEST_F(MainWindowViewTest, ALanguageChoiceClosesBothDropdownsAndReachesTheViewModelOnTheNextTurn)
{
    launchedSignedIn();
    AppViewModel& model = app->viewModel();
    const auto& options = model.availableTargetLanguageOptions();
    ASSERT_GE(options.size(), 2u);
    int other = 0;
    // Finds the first option that is not the current target: index 1 if the current one is first,
    // otherwise 0. The size check above keeps this in range as long as the options differ from one
    // another.
    while (options[size_t(other)] == model.currentTargetLanguage())
        ++other;
    // A copy, so it still holds the old language when the model's own value changes.
    const SupportedTranslationLanguage before = model.currentTargetLanguage();

    openPopover(QStringLiteral("sourceLanguageButton"), QStringLiteral("sourceLanguagePopover"));
    EXPECT_TRUE(controller().showsSourceLanguagePicker());
    // The source list is still open here, so this also shows that opening one list closes the
    // other.
    QQuickWindow* list = openPopover(QStringLiteral("targetLanguageButton"), QStringLiteral("targetLanguagePopover"));
    ASSERT_TRUE(list);
    EXPECT_FALSE(controller().showsSourceLanguagePicker());
    EXPECT_TRUE(controller().showsTargetLanguagePicker());

    // Rows are named by their index in the options, so `other` picks the same language in the list
    // as in the vector.
    clickIn(list, QStringLiteral("languageRow") + QString::number(other));
    EXPECT_FALSE(controller().showsSourceLanguagePicker());
    EXPECT_FALSE(controller().showsTargetLanguagePicker());
    // The pickers close within the click, but the choice is only queued: the model keeps the old
    // language until the scheduler runs.
    EXPECT_EQ(model.currentTargetLanguage(), before);
    scheduler->runDue();
    EXPECT_EQ(model.currentTargetLanguage().translationIdentifier(), options[size_t(other)].translationIdentifier());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, kTestPatienceMs));
}

// The signed-in screen names the two languages; the lists behind them are
// listed (ordered by name, which loads ICU's collation) when one first opens.
TEST_F(MainWindowViewTest, TheLanguagesAreListedWhenADropdownFirstOpens)
{
    std::shared_ptr<CountedCatalog> catalog;
    launchedSignedIn([&](Services& services) {
        auto& loader = static_cast<FakeCatalogLoader&>(*services.languageCatalogLoader);
        // Wraps the catalog the loader already had, so the languages stay the same and only the
        // counting is added.
        catalog = std::make_shared<CountedCatalog>(loader.fallback);
        loader.fallback = catalog;
    });
    ASSERT_TRUE(catalog);
    // Covers the launch, the sign-in and the slide: none of them may list the languages.
    EXPECT_EQ(catalog->listed, 0);

    QQuickWindow* list = openPopover(QStringLiteral("targetLanguageButton"), QStringLiteral("targetLanguagePopover"));
    ASSERT_TRUE(list);
    EXPECT_GT(catalog->listed, 0);
    // This call can raise the count itself, so it has to stay below the check that opening the
    // dropdown raised it.
    const size_t rows = app->viewModel().availableTargetLanguageOptions().size();
    ASSERT_GE(rows, 2u);
    // Rows count from zero: five languages give languageRow4 as the last, and languageRow5 must
    // not exist.
    EXPECT_TRUE(findItem(list->contentItem(), QStringLiteral("languageRow") + QString::number(rows - 1)));
    EXPECT_FALSE(findItem(list->contentItem(), QStringLiteral("languageRow") + QString::number(rows)));
}

// A list taller than the room under its button scrolls; it opens with the
// chosen language in view, wherever in the list it is, not at the top.
TEST_F(MainWindowViewTest, ALongLanguageListOpensAtTheChosenLanguage)
{
    launchedSignedIn([](Services& services) {
        std::vector<Language> languages;
        // Thirty languages, to make the list taller than the room it has.
        for (const char* id : {"ar", "ca", "cs", "da", "de", "el", "en", "es", "eu", "fi", "fr", "gl", "he", "hi",
                               "hu", "id", "it", "ja", "ko", "nl", "pl", "pt", "ro", "ru", "sv", "th", "tr", "uk",
                               "vi", "zh"})
            languages.push_back(Language(QString::fromLatin1(id)));
        static_cast<FakeCatalogLoader&>(*services.languageCatalogLoader).fallback =
            std::make_shared<ListLanguageCatalog>(std::move(languages));
    });
    AppViewModel& model = app->viewModel();
    // A copy, so that row numbers keep their meaning while the test changes the selection.
    const std::vector<Language> options = model.availableTargetLanguageOptions();
    ASSERT_GE(options.size(), 20u);
    // The row of the chosen target lies within what the open list shows.
    const auto chosenRowInView = [&](QQuickWindow* list) {
        // The position in the options is also the row's number; a target missing from the options
        // fails the check below.
        const auto at = std::find(options.begin(), options.end(), model.currentTargetLanguage());
        EXPECT_NE(at, options.end());
        QQuickItem* row = findItem(list->contentItem(), QStringLiteral("languageRow") + QString::number(at - options.begin()));
        EXPECT_TRUE(row);
        if (!row)
            return false;
        const QRectF shown = row->mapRectToScene(row->boundingRect());
        // The whole row has to show. A row with its top at -5, or with its bottom below the list's
        // height, counts as out of view.
        return shown.top() >= 0 && shown.bottom() <= list->height();
    };

    // Near the end of the list.
    model.selectCurrentModeTargetLanguage(options[options.size() - 2]);
    // Runs whatever the selection queued, so the list opens on the new target and not on the old
    // one.
    scheduler->runDue();
    QQuickWindow* list = openPopover(QStringLiteral("targetLanguageButton"), QStringLiteral("targetLanguagePopover"));
    ASSERT_TRUE(list);
    // Asserted here because the check of the scroll position further down dereferences this row.
    ASSERT_TRUE(findItem(list->contentItem(), QStringLiteral("languageRow0")));
    EXPECT_LT(list->height(), 22 * 40) << "the list does not scroll";
    EXPECT_TRUE(chosenRowInView(list));
    // The first row must start above the window's top edge, at a negative y, which shows that the
    // list has scrolled.
    EXPECT_FALSE(findItem(list->contentItem(), QStringLiteral("languageRow0"))->mapRectToScene(QRectF(0, 0, 1, 1)).top() >= 0)
        << "the list opened at its top";

    // The target near the start: the list opens there, and a click there chooses.
    click(QStringLiteral("targetLanguageButton"));
    // A click on the button of an open list closes it. The list must be hidden before the next
    // opening, or that click would meet it half closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, kTestPatienceMs));
    model.selectCurrentModeTargetLanguage(options[1]);
    scheduler->runDue();
    list = openPopover(QStringLiteral("targetLanguageButton"), QStringLiteral("targetLanguagePopover"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(chosenRowInView(list));
    // The click goes to a scene position, so the row must lie inside the list's window; row 2 is
    // right beside the chosen row 1.
    clickIn(list, QStringLiteral("languageRow2"));
    scheduler->runDue();
    EXPECT_EQ(model.currentTargetLanguage().translationIdentifier(), options[2].translationIdentifier());
}

TEST_F(MainWindowViewTest, AModeChangeClosesTheDropdowns)
{
    launchedSignedIn();
    QQuickWindow* list = openPopover(QStringLiteral("sourceLanguageButton"), QStringLiteral("sourceLanguagePopover"));
    ASSERT_TRUE(list);
    app->viewModel().selectMode(AppMode::drama);
    // The controller's flag falls at once, while the window takes time to disappear; hence a
    // direct check here and a wait for the other.
    EXPECT_FALSE(controller().showsSourceLanguagePicker());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, kTestPatienceMs));

    // Drama's source list offers automatic detection; choosing a card closes it too.
    settle();
    list = openPopover(QStringLiteral("sourceLanguageButton"), QStringLiteral("sourceLanguagePopover"));
    ASSERT_TRUE(list);
    QQuickItem* automatic = findItem(list->contentItem(), QStringLiteral("automaticLanguageRow"));
    ASSERT_TRUE(automatic);
    EXPECT_TRUE(automatic->isVisible());
    // Pressed in the main window while the list is still open above it, so both must happen: the
    // mode changes and the list closes.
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
    // Returns the indices of the marked rows. A row that is not found is passed over and looks
    // unmarked, so `count` should come from the model's options.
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
    // Comparing the whole vector demands exactly one mark in the right place: with the current
    // target at index 3, only {3} passes.
    EXPECT_EQ(selectedRows(list, int(targets.size())), std::vector<int>{int(current - targets.begin())});
    controller().closeLanguagePickers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, kTestPatienceMs));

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
    // While detection is on, the mark belongs to the automatic row alone, although the mode's
    // language rows are still listed.
    EXPECT_TRUE(selectedRows(list, sources).empty());

    // Picking a language is what ends automatic detection; the mark must then pass from the
    // automatic row to row 0.
    clickIn(list, QStringLiteral("languageRow0"));
    settle();
    ASSERT_FALSE(model.isDramaSourceLanguageAutomatic());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, kTestPatienceMs));
    list = openPopover(QStringLiteral("sourceLanguageButton"), QStringLiteral("sourceLanguagePopover"));
    ASSERT_TRUE(list);
    EXPECT_FALSE(automatic->property("selected").toBool());
    EXPECT_EQ(selectedRows(list, sources), std::vector<int>{0});
    EXPECT_EQ(item(QStringLiteral("sourceLanguageButton"))->property("text").toString(),
              model.availableSourceLanguageOptions()[0].displayName());
}

// Nothing the user reads or presses lies under the window buttons: not the
// badge of either form, not the signed-in title bar, not the reset dialog.
TEST_F(MainWindowViewTest, ContentKeepsClearOfTheWindowButtons)
{
    launchSignedOut();
    // Measured once and used for all the screens below, on the understanding that the buttons stay
    // put as the content changes.
    const QRectF buttons = laidOut(QStringLiteral("windowButtons"));
    // An empty rectangle intersects nothing, so without this the checks below would pass even if
    // the buttons had no size.
    ASSERT_FALSE(buttons.isEmpty());
    EXPECT_LE(buttons.bottom(), laidOut(QStringLiteral("setupWindowView")).top());
    for (const AuthMode mode : {AuthMode::login, AuthMode::register_}) {
        controller().setAuthMode(mode);
        settle();
        EXPECT_FALSE(laidOut(QStringLiteral("authBadge")).intersects(buttons)) << rawValue(mode).toStdString();
    }
    controller().setAuthMode(AuthMode::login);
    controller().openForgotPasswordDialog();
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("forgotPasswordPanel"))->isVisible(); }, kTestPatienceMs));
    EXPECT_FALSE(laidOut(QStringLiteral("forgotPasswordPanel")).intersects(buttons));
    controller().closeForgotPasswordDialog();

    app->viewModel().setIsSignedIn(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return item(QStringLiteral("signedInTopBar")) != nullptr; }, kTestPatienceMs));
    EXPECT_FALSE(laidOut(QStringLiteral("signedInTopBar")).intersects(buttons));
}

// With its status line or a two-line error the reset dialog still fits the
// window: its gaps give way, its buttons stay inside it, below the line.
TEST_F(MainWindowViewTest, TheForgotPasswordPanelFitsTheWindowWithItsStatusOrErrorLine)
{
    launchSignedOut();
    controller().openForgotPasswordDialog();
    settle();
    QQuickItem* panel = item(QStringLiteral("forgotPasswordPanel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->isVisible(); }, kTestPatienceMs));
    const QString networkError = QStringLiteral("发送验证码失败：无法连接到服务端，请检查当前网络、域名解析或服务端状态，稍后再试一次");
    for (const bool error : {false, true}) {
        SCOPED_TRACE(error ? "error" : "status");
        if (error) {
            // The status from the first round is cleared, so that the error line is measured on
            // its own.
            controller().setForgotPasswordStatusText(std::nullopt);
            controller().setForgotPasswordErrorText(networkError);
        } else {
            controller().setForgotPasswordStatusText(QStringLiteral("验证码已发送，30 分钟内有效"));
        }
        settle();
        const QString lineName = error ? QStringLiteral("forgotPasswordErrorLine") : QStringLiteral("forgotPasswordStatusLine");
        const QRectF line = laidOut(lineName);
        if (error) {
            // Makes sure the case is the intended one: if the text or the width changed so that it
            // fitted on one line, the tighter layout would go untested.
            ASSERT_EQ(item(lineName)->property("lineCount").toInt(), 2);
        }
        const QRectF view = laidOut(QStringLiteral("setupWindowView"));
        // Measured again in each round, since the dialog may lay itself out differently for the
        // status and for the error.
        const QRectF shown = laidOut(QStringLiteral("forgotPasswordPanel"));
        EXPECT_GE(shown.top(), view.top());
        EXPECT_LE(shown.bottom(), view.bottom());
        const QRectF cancel = laidOut(QStringLiteral("forgotPasswordCancelButton"));
        const QRectF submit = laidOut(QStringLiteral("forgotPasswordSubmitButton"));
        // At least 24 points stay free under the button: with the panel ending at 470, the button
        // may reach 446.
        EXPECT_LE(submit.bottom(), shown.bottom() - 24);
        EXPECT_LE(line.bottom(), cancel.top());
        // Together with the check above, this places the line between the last field and the
        // buttons, touching neither.
        EXPECT_GE(line.top(), laidOut(QStringLiteral("forgotConfirmPasswordField")).bottom());
        EXPECT_GE(laidOut(QStringLiteral("forgotPasswordCloseButton")).top(), shown.top() + 24);
    }
}

// A card's title (with its chip) sits 8 points over its subtitle, the two
// centred as one stack in the card's height.
TEST_F(MainWindowViewTest, AModeCardCentresItsTitleOverItsSubtitle)
{
    launchedSignedIn();
    app->viewModel().setPermissionAudit(grantedAudit());
    settle();
    for (const QString& mode : {QStringLiteral("pre"), QStringLiteral("interview"), QStringLiteral("lecture"), QStringLiteral("drama")}) {
        SCOPED_TRACE(mode.toStdString());
        QQuickItem* found = item(mode + QStringLiteral("ModeCard"));
        ASSERT_TRUE(found);
        // Comes before the title and the subtitle because it draws the frame; sceneRect only reads
        // positions and would otherwise see an old layout.
        const QRectF face = laidOut(mode + QStringLiteral("ModeCard"));
        const QRectF title = sceneRect(showing(found, found->property("title").toString()), QStringLiteral("title"));
        const QRectF subtitle = sceneRect(showing(found, found->property("subtitle").toString()), QStringLiteral("subtitle"));
        // The chip may reach lower than the title, and the gap counts from the lower of the two.
        // With the title ending at 40 and the chip at 42, the subtitle belongs at 50.
        double headerBottom = title.bottom();
        if (QQuickItem* chip = findItem(found, QStringLiteral("stateChip")); chip && chip->isVisible())
            headerBottom = std::max(headerBottom, sceneRect(chip).bottom());
        EXPECT_NEAR(subtitle.top() - headerBottom, 8, 0.5);
        // The space above the title equals the space below the subtitle, within a point to allow
        // for rounding.
        EXPECT_NEAR(title.top() - face.top(), face.bottom() - subtitle.bottom(), 1);
    }
}

// The lists hang under their buttons but never past the window's sides.
TEST_F(MainWindowViewTest, TheLanguageListsStayWithinTheWindowSideToSide)
{
    QQuickWindow& window = launchedSignedIn();
    for (const QString& side : {QStringLiteral("source"), QStringLiteral("target")}) {
        QQuickWindow* list = openPopover(side + QStringLiteral("LanguageButton"), side + QStringLiteral("LanguagePopover"));
        ASSERT_TRUE(list);
        EXPECT_GE(list->x(), window.x()) << side.toStdString();
        // With the window at x 100 and 460 wide, a list 300 wide may start anywhere from 100 to
        // 260.
        EXPECT_LE(list->x() + list->width(), window.x() + window.width()) << side.toStdString();
        controller().closeLanguagePickers();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !list->isVisible(); }, kTestPatienceMs));
    }
}

// A long language name (加泰罗尼亚语) shows whole in the target button, in a
// mode with the plain lists and in drama; the row keeps within the window.
TEST_F(MainWindowViewTest, ALongLanguageNameShowsWholeInItsButton)
{
    // Set before the launch, so that the names are Chinese from the first time the screen asks for
    // them.
    LocaleNames::setCurrent(std::make_shared<IcuLocaleNames>(QStringLiteral("zh_CN")));
    // A shared_ptr built with a deleter calls it even for a null pointer. This resets the global
    // names however the test ends, including a failed ASSERT, so later tests do not inherit them.
    const std::shared_ptr<void> restore(nullptr, [](void*) { LocaleNames::setCurrent(nullptr); });
    QQuickWindow& window = launchedSignedIn();
    const SupportedTranslationLanguage catalan(QStringLiteral("ca"));
    AppViewModel& model = app->viewModel();
    for (const AppMode mode : {AppMode::lecture, AppMode::drama}) {
        // Both pairs are set in both rounds, so the target is Catalan whichever pair the mode
        // reads.
        model.updatePreferences([&](AppPreferences& p) {
            p.mode = mode;
            p.lectureTranslationPair = {SupportedTranslationLanguage::english(), catalan};
            p.dramaTranslationPair = {SupportedTranslationLanguage::english(), catalan};
        });
        settle();
        const std::string where = mode == AppMode::drama ? "in drama" : "in lecture";
        QQuickItem* button = item(QStringLiteral("targetLanguageButton"));
        ASSERT_TRUE(button) << where;
        QQuickItem* title = nullptr;
        // The assignment inside the condition keeps the item that was found for the checks after
        // the wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (title = showing(button, QStringLiteral("加泰罗尼亚语"))) != nullptr; }, kTestPatienceMs))
            << where;
        app->mainWindow()->grabWindow();
        // Two separate signs of a cut name: the text was elided, or it is wider than the room its
        // item has.
        EXPECT_FALSE(title->property("truncated").toBool()) << where;
        EXPECT_LE(title->property("contentWidth").toDouble(), title->width()) << where;
        // Scene coordinates start at the window's left edge, so its width is also the position of
        // its right edge.
        EXPECT_LE(sceneRect(button).right(), window.width()) << where;
    }
}

// The legal text has 4 points between its lines.
TEST_F(MainWindowViewTest, TheLegalTextHasRoomBetweenItsLines)
{
    launchSignedOut();
    controller().setPresentedLegalDocument(LegalDocumentKind::privacy);
    settle();
    QQuickItem* text = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (text = item(QStringLiteral("legalDocumentText"))) && text->isVisible(); }, kTestPatienceMs));
    const int lines = text->property("lineCount").toInt();
    // Shows that a real document has been loaded and wrapped; over so many lines a missing gap far
    // exceeds the one-point tolerance below.
    ASSERT_GT(lines, 20);
    const double plain = QFontMetricsF(text->property("font").value<QFont>()).lineSpacing();
    // Measured against the font's own spacing, so it holds for whatever font is in use. Thirty
    // lines of 16 points need 30 × 20 - 1 = 599; without the gaps they would make only 480.
    EXPECT_GE(text->implicitHeight(), lines * (plain + 4) - 1) << lines << " lines of " << plain;
}

// The session minimises the window; a sheet raised in it then brings it back.
TEST_F(MainWindowViewTest, ASheetRaisedDuringASessionBringsTheMinimisedWindowBack)
{
    QQuickWindow& window = launchedSignedIn();
    AppViewModel& model = app->viewModel();
    model.setIsSessionRunning(true);
    window.showMinimized();
    // Proves that the window really was minimised; if it were not, the check after the sheet would
    // pass without showing anything.
    ASSERT_TRUE(window.windowStates() & Qt::WindowMinimized);

    model.presentPermissionSheet(PermissionSheetContext::currentMode);
    // No wait here: the window must be restored by the time the call that raises the sheet
    // returns. Only the layer may take time to appear.
    EXPECT_FALSE(window.windowStates() & Qt::WindowMinimized);
    EXPECT_TRUE(window.isVisible());
    QQuickItem* layer = item(QStringLiteral("permissionSheetLayer"));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(QTest::qWaitFor([&] { return layer->isVisible(); }, kTestPatienceMs));
}

// The form's sections hold their content in both modes, busy or not, with a
// message of any length: nothing reaches into the next section or past the window.
TEST_F(MainWindowViewTest, TheSignInFormHoldsItsContentInEveryState)
{
    launchSignedOut();
    AppViewModel& model = app->viewModel();

    for (const AuthMode mode : {AuthMode::login, AuthMode::register_}) {
        controller().setAuthMode(mode);
        settle();
        // The lowest row of the body differs between the modes, and it is the one that would spill
        // into the section below first.
        const QString lastRow = mode == AuthMode::login ? QStringLiteral("autoLoginToggle")
                                                        : QStringLiteral("termsConsentRow");
        // With the mode and the message this makes eight states. They follow one another in the
        // same window, so leftovers from one state would show in the next.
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
                // At least 10 points lie between the sections: a body ending at 300 means that the
                // actions start at 310 or lower.
                EXPECT_LE(body.bottom() + 10, action.top());
                EXPECT_LE(action.bottom(), contentBottom());
                EXPECT_GE(laidOut(QStringLiteral("primaryAuthButton")).top(), action.top());
                EXPECT_GE(laidOut(QStringLiteral("authMessageLine")).top(), action.top());
                // The busy line is measured only while loading; in the idle states its position
                // says nothing.
                if (loading) {
                    EXPECT_LE(laidOut(QStringLiteral("authBusyLine")).bottom(), action.bottom());
                }
            }
        }
    }
    // Reads the state the loops ended in, registration while busy with the long message, so the
    // long message must stay last in the list.
    EXPECT_TRUE(item(QStringLiteral("authMessageLine"))->property("truncated").toBool());
}

// An error line of one, two or many lines leaves the buttons inside the
// window: the cards give up height down to their faces.
TEST_F(MainWindowViewTest, TheSignedInScreenKeepsItsButtonsInTheWindowBelowAnyErrorLine)
{
    launchedSignedIn();
    AppViewModel& model = app->viewModel();
    model.setPermissionAudit(grantedAudit());
    // Messages of 6, 56 and 192 characters. The long one has to come last, because the check after
    // the loop reads the state it leaves behind.
    for (const QString& message : {QStringLiteral("当前不能交换"), QStringLiteral("语言包准备超时，请稍后重试。").repeated(4), longError}) {
        SCOPED_TRACE(std::to_string(message.size()) + " characters");
        model.setErrorText(message);
        settle();
        const QRectF error = laidOut(QStringLiteral("signedInErrorLine"));
        ASSERT_TRUE(item(QStringLiteral("signedInErrorLine"))->isVisible());
        const QRectF start = laidOut(QStringLiteral("startAssistanceButton"));
        EXPECT_LE(start.bottom(), contentBottom());
        EXPECT_LE(error.bottom(), start.top());
        // From top to bottom the order is cards, error line, start button, and none may overlap
        // the next however tall the line grows.
        EXPECT_LE(laidOut(QStringLiteral("modeCards")).bottom(), error.top());
        for (const QString& card : {QStringLiteral("preModeCard"), QStringLiteral("dramaModeCard")}) {
            QQuickItem* found = item(card);
            // A card may shrink to make room, but not below the height it reports as its own
            // minimum.
            EXPECT_GE(found->height(), found->property("compressedHeight").toDouble());
        }
    }
    EXPECT_TRUE(item(QStringLiteral("signedInErrorLine"))->property("truncated").toBool());
}

// A missing permission hides no other failure: a settings save that fails
// on a click is told on the line while the current source lacks its access.
TEST_F(MainWindowViewTest, TheErrorLineTellsOtherFailuresWhileAPermissionIsMissing)
{
    launchedSignedIn();
    AppViewModel& model = app->viewModel();
    const auto lackAccessOfTheSource = [&] {
        // Takes away the one permission the current source needs, so the helper works for whatever
        // source the mode has chosen. It reads the source at each call, which is why it can be
        // used again after the mode change.
        model.setPermissionAudit(auditWithout(model.currentAudioInputSource() == AudioInputSource::microphone
                                                  ? PermissionKind::microphone
                                                  : PermissionKind::screenCapture));
        // The sheet must be down, as the error line is hidden while it is up.
        model.setShowsPermissionSheet(false);
        settle();
        ASSERT_FALSE(model.permissionAudit().hasRequiredAccess(model.currentAudioInputSource()));
    };
    lackAccessOfTheSource();
    // A file where the settings folder belongs: the next save fails.
    const QString folder = QFileInfo(paths().userDefaultsFile()).absolutePath();
    // The folder has to go first, since a file cannot be created where a directory of that name
    // exists.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Opening for writing has created the file, and it stays in place empty; its presence alone is
    // what blocks the folder.
    blocker.close();

    click(QStringLiteral("lectureModeCard"));
    ASSERT_TRUE(waitUntil([&] { return model.errorText().has_value(); }));
    settle();
    // The mode's own source lacks its access too (the fakes' audit after a mode change grants all).
    lackAccessOfTheSource();
    // The save's message must survive the second loss of access, neither cleared nor replaced by
    // one about the permission.
    EXPECT_EQ(model.errorText(), QStringLiteral("保存设置失败：所选路径不是文件夹"));
    QQuickItem* line = item(QStringLiteral("signedInErrorLine"));
    ASSERT_TRUE(line);
    EXPECT_TRUE(waitUntil([&] { return line->isVisible(); }));
    EXPECT_EQ(line->property("text").toString(), QStringLiteral("保存设置失败：所选路径不是文件夹"));
    // The permission sheet, once up, tells its own story instead.
    model.setShowsPermissionSheet(true);
    settle();
    // Only the sheet has changed since the line was seen visible, so the sheet is what hides it.
    EXPECT_FALSE(line->isVisible());
}

} // namespace
