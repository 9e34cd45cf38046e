#include "ViewModelTest.h"

#include "QtPrinters.h"
#include "TypedInterface.h"
#include "overlay/DramaOverlayController.h"
#include "overlay/LectureOverlayController.h"
#include "overlay/OverlayRootController.h"
#include "overlay/QuestionAnswerOverlayController.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// The overlay views' controllers over the view-model fixture (real stores,
// fakes for the rest, virtual time).
class OverlayViewControllersTest : public ViewModelTest {
protected:
    // Signed in, in `mode`, every permission granted.
    AppViewModel& model(AppMode mode)
    {
        AppPreferences preferences;
        preferences.mode = mode;
        preferences.email = QStringLiteral("me@example.com");
        storePreferences(preferences);
        AppViewModel& started = start();
        settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        started.setIsSignedIn(true);
        runLaterTurns();
        return started;
    }
};

// Each step: a control clicked (toggle) or a list asking to close (dismiss),
// and the list open afterwards.
TEST_F(OverlayViewControllersTest, OneListIsOpenAtATimeAndALateCloseOfAnotherLeavesItOpen)
{
    using P = OverlayPicker;
    const struct Step {
        bool toggle;
        P picker;
        P open;
    } steps[] = {
        {true, P::audioInput, P::audioInput},
        // Opening another closes the first.
        {true, P::sourceLanguage, P::sourceLanguage},
        // The first list's close arrives after the other opened.
        {false, P::audioInput, P::sourceLanguage},
        {true, P::targetLanguage, P::targetLanguage},
        {true, P::answerLength, P::answerLength},
        // Its own control closes it again.
        {true, P::answerLength, P::none},
        {false, P::answerLength, P::none},
        {true, P::targetLanguage, P::targetLanguage},
        {false, P::targetLanguage, P::none},
    };
    LectureOverlayController controller;
    controller.setViewModel(&model(AppMode::lecture));
    QSignalSpy changes(&controller, &OverlayViewController::openPickerChanged);
    P before = P::none;
    for (const Step& step : steps) {
        SCOPED_TRACE(int(&step - steps));
        const qsizetype count = changes.count();
        if (step.toggle)
            controller.togglePicker(step.picker);
        else
            controller.dismissPicker(step.picker);
        EXPECT_EQ(controller.openPicker(), step.open);
        EXPECT_EQ(controller.isPickerOpen(), step.open != P::none);
        EXPECT_EQ(controller.showsAudioInputPicker(), step.open == P::audioInput);
        EXPECT_EQ(controller.showsSourceLanguagePicker(), step.open == P::sourceLanguage);
        EXPECT_EQ(controller.showsTargetLanguagePicker(), step.open == P::targetLanguage);
        EXPECT_EQ(controller.showsAnswerLengthPicker(), step.open == P::answerLength);
        EXPECT_EQ(changes.count() - count, step.open != before ? 1 : 0);
        before = step.open;
    }
}

// The running time moves once a second of virtual time while the session
// runs, with no view asking; it stands still once the session ends.
TEST_F(OverlayViewControllersTest, TheSessionTimeMovesEachSecondWhileTheSessionRuns)
{
    AppViewModel& vm = model(AppMode::lecture);
    LectureOverlayController controller;
    controller.setViewModel(&vm);
    EXPECT_EQ(controller.sessionDurationText(), QStringLiteral("00:00"));
    startListening(vm);
    ASSERT_TRUE(vm.isSessionRunning());
    ASSERT_FALSE(vm.isSessionPaused());
    QSignalSpy ticks(&controller, &OverlayViewController::sessionDurationTextChanged);
    scheduler->advance(std::chrono::seconds(1));
    EXPECT_EQ(controller.sessionDurationText(), QStringLiteral("00:01"));
    scheduler->advance(std::chrono::seconds(60));
    EXPECT_EQ(controller.sessionDurationText(), QStringLiteral("01:01"));
    EXPECT_GE(ticks.count(), 2);
    EXPECT_EQ(controller.sessionDurationText(), vm.currentSessionDurationText());

    vm.stopSession();
    runLaterTurns();
    const QString stopped = controller.sessionDurationText();
    ticks.clear();
    scheduler->advance(std::chrono::seconds(5));
    EXPECT_EQ(controller.sessionDurationText(), stopped);
    EXPECT_EQ(ticks.count(), 0);
}

// A choice from the drama bar's lists arrives after its popover asked to
// close the list, and takes effect at once; the source is either detected
// or chosen.
TEST_F(OverlayViewControllersTest, TheDramaBarsChoicesTakeEffectAtOnceAfterTheListCloses)
{
    AppViewModel& vm = model(AppMode::drama);
    DramaOverlayController controller;
    controller.setViewModel(&vm);
    ASSERT_EQ(controller.sourceLanguageMode(), DramaSourceLanguageMode::automatic);
    const SupportedTranslationLanguage current = controller.sourceLanguage();
    SupportedTranslationLanguage other;
    for (const SupportedTranslationLanguage& option : controller.sourceLanguageOptions())
        if (option.translationIdentifier() != current.translationIdentifier())
            other = option;
    ASSERT_FALSE(other.id().isEmpty());

    // As the popover does: the close first, then the choice.
    controller.togglePicker(OverlayPicker::sourceLanguage);
    controller.dismissPicker(OverlayPicker::sourceLanguage);
    EXPECT_FALSE(controller.isPickerOpen());
    controller.chooseSourceLanguage(other);
    EXPECT_EQ(controller.sourceLanguageMode(), DramaSourceLanguageMode::manual);
    EXPECT_EQ(vm.preferences().dramaSourceLanguageMode, DramaSourceLanguageMode::manual);
    EXPECT_EQ(controller.sourceLanguage().translationIdentifier(), other.translationIdentifier());
    EXPECT_EQ(controller.sourceLanguageText(), other.displayName());
    // Nothing of it waits for a later turn.
    runLaterTurns();
    EXPECT_FALSE(controller.isPickerOpen());
    EXPECT_EQ(controller.sourceLanguageMode(), DramaSourceLanguageMode::manual);
    EXPECT_EQ(controller.sourceLanguage().translationIdentifier(), other.translationIdentifier());

    controller.togglePicker(OverlayPicker::sourceLanguage);
    controller.dismissPicker(OverlayPicker::sourceLanguage);
    EXPECT_FALSE(controller.isPickerOpen());
    controller.chooseAutomaticSourceLanguage();
    EXPECT_EQ(controller.sourceLanguageMode(), DramaSourceLanguageMode::automatic);
    EXPECT_EQ(controller.sourceLanguageText(), vm.dramaSourceLanguageControlValueText());

    // The target list likewise.
    SupportedTranslationLanguage target;
    for (const SupportedTranslationLanguage& option : controller.targetLanguageOptions())
        if (option.translationIdentifier() != controller.targetLanguage().translationIdentifier())
            target = option;
    ASSERT_FALSE(target.id().isEmpty());
    controller.chooseTargetLanguage(target);
    EXPECT_EQ(controller.targetLanguage().translationIdentifier(), target.translationIdentifier());

    // A size button asks for as many steps as make the lines change.
    const double scale = controller.subtitleScale();
    controller.changeSubtitleScale(2);
    const double larger = controller.subtitleScale();
    EXPECT_GT(larger, scale);
    controller.changeSubtitleScale(-2);
    EXPECT_DOUBLE_EQ(controller.subtitleScale(), scale);
}

// The interview and defence views share a controller; each changes its own
// mode's scale, hover reveal and audio source.
TEST_F(OverlayViewControllersTest, TheQuestionAnswerControllerActsOnItsOwnMode)
{
    AppViewModel& vm = model(AppMode::pre);
    for (const AppMode mode : {AppMode::pre, AppMode::interview}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        vm.updatePreferences([mode](AppPreferences& p) { p.mode = mode; });
        runLaterTurns();
        QuestionAnswerOverlayController controller;
        controller.setMode(mode);
        controller.setViewModel(&vm);
        const auto own = [&] { return mode == AppMode::pre ? vm.currentPreOverlayTextScale() : vm.currentInterviewOverlayTextScale(); };
        const auto other = [&] { return mode == AppMode::pre ? vm.currentInterviewOverlayTextScale() : vm.currentPreOverlayTextScale(); };
        const double otherBefore = other();
        controller.increaseTextScale();
        EXPECT_GT(controller.textScale(), 1.0);
        EXPECT_DOUBLE_EQ(controller.textScale(), own());
        EXPECT_DOUBLE_EQ(other(), otherBefore);
        controller.decreaseTextScale();
        EXPECT_DOUBLE_EQ(controller.textScale(), 1.0);

        const bool reveal = controller.revealsContentOnlyOnHover();
        controller.toggleHoverReveal();
        EXPECT_NE(controller.revealsContentOnlyOnHover(), reveal);
        EXPECT_EQ(mode == AppMode::pre ? vm.isPreHoverRevealEnabled() : vm.isInterviewHoverRevealEnabled(), !reveal);
        controller.toggleHoverReveal();

        const AudioInputSource next = controller.audioInputSource() == AudioInputSource::microphone
            ? AudioInputSource::systemAudio : AudioInputSource::microphone;
        controller.selectAudioInputSource(next);
        runLaterTurns();
        EXPECT_EQ(controller.audioInputSource(), next);
    }
}

// A card expanded twice closes again; the history column's switch flips.
TEST_F(OverlayViewControllersTest, HistoryCardsAndColumnFollowTheirToggles)
{
    QuestionAnswerOverlayController controller;
    controller.setViewModel(&model(AppMode::interview));
    EXPECT_TRUE(controller.showsHistoryPanel());
    controller.toggleHistoryExpansion(QStringLiteral("a"));
    controller.toggleHistoryExpansion(QStringLiteral("b"));
    controller.toggleHistoryExpansion(QStringLiteral("a"));
    EXPECT_EQ(controller.expandedHistoryTurnIds(), QStringList{QStringLiteral("b")});
    controller.toggleHistoryPanel();
    EXPECT_FALSE(controller.showsHistoryPanel());
    controller.toggleHistoryPanel();
    EXPECT_TRUE(controller.showsHistoryPanel());
}

// The summary chip brings the hidden panel back as it asks for the summary.
TEST_F(OverlayViewControllersTest, AskingForTheSummaryShowsTheHiddenPanel)
{
    LectureOverlayController controller;
    controller.setViewModel(&model(AppMode::lecture));
    controller.setSummaryPanelShown(false);
    EXPECT_FALSE(controller.showsSummaryPanel());
    controller.generateSummary();
    EXPECT_TRUE(controller.showsSummaryPanel());
}

// The root view rebuilds its mode's view only when the mode changes, not
// on every change of the preferences.
TEST_F(OverlayViewControllersTest, TheRootFollowsTheModeOnlyWhenItChanges)
{
    AppViewModel& vm = model(AppMode::lecture);
    OverlayRootController root;
    root.setViewModel(&vm);
    EXPECT_EQ(root.mode(), AppMode::lecture);
    QSignalSpy modes(&root, &OverlayRootController::modeChanged);
    vm.cycleLectureBackgroundTransparency();
    EXPECT_EQ(modes.count(), 0);
    vm.updatePreferences([](AppPreferences& p) { p.mode = AppMode::drama; });
    EXPECT_EQ(modes.count(), 1);
    EXPECT_EQ(root.mode(), AppMode::drama);
}

} // namespace

// Views read every value typed, and set only a controller's view model (and
// the question-and-answer view its mode).
TEST(OverlayViewControllerInterfaces, AreTypedAndReadOnlyButWhatViewsSet)
{
    const struct {
        const QMetaObject* type;
        QSet<QByteArray> edited;
    } cases[] = {
        {&OverlayRootController::staticMetaObject, {"viewModel"}},
        {&LectureOverlayController::staticMetaObject, {"viewModel"}},
        {&QuestionAnswerOverlayController::staticMetaObject, {"viewModel", "mode"}},
        {&DramaOverlayController::staticMetaObject, {"viewModel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type->className());
        EXPECT_EQ(typedInterfaceFaults(*c.type, c.edited), QStringList());
        // ... and so are the fields of the records they hand out.
        for (int i = QObject::staticMetaObject.propertyCount(); i < c.type->propertyCount(); ++i) {
            const QMetaType type = c.type->property(i).metaType();
            if (const QMetaObject* record = type.metaObject(); record && !(type.flags() & QMetaType::PointerToQObject)) {
                EXPECT_EQ(untypedPropertyFaults(*record), QStringList()) << c.type->property(i).name();
            }
        }
    }
}
