/*
 * Drives a SetupWindowController over an AppViewModel, with time moved by hand on the scheduler
 * the tests share with it. The fixture fills the stores, starts the model, answers its start-up
 * refreshes and then builds the controller, so a test begins from a settled state. From there a
 * test changes the model or calls the controller, moves the scheduler with runDue or advance, and
 * reads the result from either side. Much of what is checked is the turn on which something
 * happens: some effects are there as soon as the call returns, others wait for the scheduler.
 * Permission checks are seen through the speech fake, whose list of audits grows by one for a
 * check.
 */
#include "ViewModelTest.h"

#include "QtPrinters.h"
#include "TypedInterface.h"

#include "mainwindow/SetupWindowController.h"
#include "storage/PreparedSessionStore.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Status = LocalTranslationAvailabilityStatus;

// Both the stored e-mail and the scope given to preparedSession, so that a stored session belongs
// to the account the model starts with.
const QString scope = QStringLiteral("me@example.com");

// A view model over real stores and fakes, the main window's controller on
// the same virtual clock.
class SetupWindowControllerTest : public ViewModelTest {
protected:
    // The stores are filled before start(), because that is where the model restores its mode,
    // address and prepared sessions. The controller comes last, so it never sees the start-up
    // refreshes being answered. The reference returned is to the fixture's model; the tests use it
    // beside `controller`.
    AppViewModel& startIn(AppMode mode, const std::vector<PreparedSession>& prepared = {})
    {
        AppPreferences preferences;
        preferences.mode = mode;
        preferences.email = scope;
        storePreferences(preferences);
        if (!prepared.empty())
            storePreparedSessions(prepared);
        AppViewModel& model = start();
        // Answered with everything granted, so that no start-up audit is left open to be mistaken
        // for one the test causes.
        settleRefreshes(grantedAudit(), Status::installed);
        controller = std::make_unique<SetupWindowController>(model, *scheduler);
        controller->setStartupTrace([this](const QString& line) { traces << line; });
        return model;
    }
    // Counts from the start of the fixture, start-up audits included. Tests therefore take the
    // value before a step and compare with it afterwards, not with a fixed number.
    size_t auditCount() const { return speech->auditLocales.size(); }
    // A value of a mode card as the screen's delegates read it: a role of the cards' model.
    QString card(int row, const char* role) const
    {
        // QHash::key searches by value, so this goes from a role's name back to its number. For a
        // name the model does not have it returns 0, which is Qt::DisplayRole; a misspelt role
        // thus shows up as a wrong text, not as an error.
        QAbstractItemModel* cards = controller->modeCardsModel();
        return cards->data(cards->index(row, 0), cards->roleNames().key(role)).toString();
    }

    // Built on the model and the scheduler. Being a member of the derived fixture, it is destroyed
    // before the members of the base class.
    std::unique_ptr<SetupWindowController> controller;
    QStringList traces;
};

// Views read every field typed, and write only what the user types or picks.
TEST(SetupWindowControllerInterface, IsTypedAndReadOnlyButTheFieldsTheUserEdits)
{
    // The names listed are the properties allowed to be writable. A new field that the user edits
    // has to be added here; the empty list expected means no property breaks the rule.
    EXPECT_EQ(typedInterfaceFaults(SetupWindowController::staticMetaObject,
                                   {"authMode", "signInEmail", "rememberPassword", "autoLogin", "acceptedTerms",
                                    "registerEmail", "confirmPassword", "registerVerificationCode",
                                    "forgotPasswordDraft"}),
              QStringList());
}

TEST_F(SetupWindowControllerTest, ThePermissionCheckRuns420MillisecondsAfterSignInAndOpensTheSheet)
{
    AppViewModel& model = startIn(AppMode::lecture);
    controller->handleAppear();
    // The trace line is written during the call itself, whereas the focus below moves to the
    // e-mail field once the scheduler has run.
    EXPECT_EQ(traces, QStringList{QStringLiteral("SetupWindowView.onAppear signedIn=false")});
    // Appearing while signed out schedules no check; the sign-in further down does.
    EXPECT_FALSE(controller->isPostLoginPermissionCheckPending());
    scheduler->runDue();
    EXPECT_EQ(controller->focusedField(), FormField::email);

    controller->setShowsLoginTurnstileDialog(true);
    // The sign-in does two things: it closes the verification dialog before the setter returns,
    // and it starts the 420 ms delay.
    model.setIsSignedIn(true);
    EXPECT_FALSE(controller->showsLoginTurnstileDialog());
    const size_t before = auditCount();
    // One millisecond short of the delay: 419 ms must show nothing, and the single millisecond
    // after it, making 420, must bring exactly one audit.
    scheduler->advance(419ms);
    EXPECT_EQ(auditCount(), before);
    scheduler->advance(1ms);
    scheduler->runDue();
    ASSERT_EQ(auditCount(), before + 1);
    // The newest audit is the one just counted. Answering it without the microphone is what raises
    // the sheet; its context tells a check after sign-in from one made for the current mode.
    speech->audits.back().resolve(auditWithout(PermissionKind::microphone));
    EXPECT_TRUE(model.showsPermissionSheet());
    EXPECT_EQ(model.permissionSheetContext(), PermissionSheetContext::postLogin);
}

// Each row: what happens between the schedule and its due time.
TEST_F(SetupWindowControllerTest, APendingCheckIsCancelledBySignOutDisappearanceAndEveryNewSchedule)
{
    struct Case {
        const char* name;
        std::function<void(AppViewModel&, SetupWindowController&, VirtualScheduler&)> meanwhile;
        // Audits expected 420 ms after the last schedule: 0 when the check was cancelled for good,
        // 1 when a newer schedule replaced it.
        int checks;
    };
    const std::vector<Case> cases = {
        {"signed out", [](AppViewModel& m, SetupWindowController&, VirtualScheduler&) { m.setIsSignedIn(false); }, 0},
        {"disappeared", [](AppViewModel&, SetupWindowController& c, VirtualScheduler&) { c.handleDisappear(); }, 0},
        {"appeared again",
         [](AppViewModel&, SetupWindowController& c, VirtualScheduler& s) {
             // The sign-in's check would be due 220 ms after this second appearance. If it
             // survived, the 419 ms advance in the loop would catch it.
             s.advance(200ms);
             c.handleAppear();
         },
         1},
        {"signed out and in",
         [](AppViewModel& m, SetupWindowController&, VirtualScheduler& s) {
             // Signing out drops the first check and signing in schedules a new one 100 ms later.
             // The first would have come due 320 ms after the second sign-in, again inside the 419
             // ms that must stay quiet.
             m.setIsSignedIn(false);
             s.advance(100ms);
             m.setIsSignedIn(true);
         },
         1},
    };
    AppViewModel& model = startIn(AppMode::lecture);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Some rows leave the model signed in. Signing out first makes the next line a real change
        // of state, which is what schedules the check.
        model.setIsSignedIn(false);
        model.setIsSignedIn(true);
        const size_t before = auditCount();
        // Ends at the last schedule, if any; an earlier one would be due by now + 419 ms.
        c.meanwhile(model, *controller, *scheduler);
        scheduler->advance(419ms);
        EXPECT_EQ(auditCount(), before);
        scheduler->advance(1ms);
        EXPECT_EQ(auditCount(), before + size_t(c.checks));
        // Two more seconds bring out a leftover timer that would run a second check after the
        // expected one.
        scheduler->advance(2s);
        EXPECT_EQ(auditCount(), before + size_t(c.checks));
        // Answers the audit the row may have left open, so that the next row starts from a settled
        // model.
        settleRefreshes(grantedAudit(), Status::installed);
    }
}

TEST_F(SetupWindowControllerTest, AppearingWhileSignedInClearsTheFocusAndSchedulesTheCheck)
{
    AppViewModel& model = startIn(AppMode::drama);
    model.setIsSignedIn(true);
    // Set by hand, so that the empty focus expected after the appearance is a change and not just
    // the initial value.
    controller->setFocusedField(FormField::password);
    // One second is past the 420 ms, so the check scheduled by the sign-in runs here and is
    // answered below. What is counted after `before` then belongs to handleAppear alone.
    scheduler->advance(1s);
    settleRefreshes(grantedAudit(), Status::installed);
    const size_t before = auditCount();
    controller->handleAppear();
    EXPECT_EQ(traces.last(), QStringLiteral("SetupWindowView.onAppear signedIn=true"));
    scheduler->runDue();
    EXPECT_EQ(controller->focusedField(), std::nullopt);
    scheduler->advance(420ms);
    scheduler->runDue();
    EXPECT_EQ(auditCount(), before + 1);

    // A window gone before its check is due checks nothing.
    controller->handleAppear();
    // Destroys the controller with a check still scheduled. The advance that follows passes its
    // due time, so the scheduled work must neither run an audit nor reach the destroyed object.
    controller.reset();
    scheduler->advance(1s);
    EXPECT_EQ(auditCount(), before + 1);
}

// The four things a press on the start button can lead to. The test checks all of them for each
// case, so the three not expected are shown not to have happened.
enum class Outcome { sessionStart, reuseSheet, preparationSheet, permissionSheet };

struct StartCase {
    const char* name;
    AppMode mode;
    // Puts a prepared session for the case's mode in the store before the start. With no state
    // given, this is how a case gets the state the model restores by itself.
    bool storedSession;
    std::optional<PreparationStageState> state; // none: as restored at start
    // The one permission the audits report as not granted; none means everything is granted.
    std::optional<PermissionKind> missing;
    Outcome outcome;
};

class StartButtonDecisions : public SetupWindowControllerTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartButtonDecisions, Decide)
{
    const StartCase& c = GetParam();
    AppViewModel& model = startIn(c.mode, c.storedSession ? std::vector{preparedSession(c.mode, scope)}
                                                          : std::vector<PreparedSession>{});
    model.setIsSignedIn(true);
    // Defence preparation has its own setter and every other mode falls to the interview one. A
    // case for lecture or drama should therefore leave the state empty, or it would change the
    // interview state instead.
    if (c.state)
        (c.mode == AppMode::pre ? model.setPrePreparationState(*c.state) : model.setInterviewPreparationState(*c.state));
    const PermissionAudit audit = c.missing ? auditWithout(*c.missing) : grantedAudit();
    const size_t startsBefore = speech->starts.size();
    controller->handleStartAssistance();
    // Answered twice with the same audit: the first round can set off another refresh, and the
    // decision is read after that one has been answered too.
    settleRefreshes(audit, Status::installed);
    settleRefreshes(audit, Status::installed);

    // Compares two truth values, so it fails both when an expected session does not start and when
    // an unexpected one does. The sheet checks below work the same way, with nullopt for a closed
    // sheet.
    EXPECT_EQ(speech->starts.size() > startsBefore, c.outcome == Outcome::sessionStart);
    EXPECT_EQ(controller->reusablePreparationSheetMode(),
              c.outcome == Outcome::reuseSheet ? std::optional(c.mode) : std::nullopt);
    EXPECT_EQ(controller->preparationSheetMode(),
              c.outcome == Outcome::preparationSheet ? std::optional(c.mode) : std::nullopt);
    EXPECT_EQ(model.showsPermissionSheet(), c.outcome == Outcome::permissionSheet);
    EXPECT_EQ(model.preferences().mode, c.mode);
}

// ReusableDefence and ReusableWithoutASession belong together: the reusable state leads to the
// reuse sheet when a stored session backs it, and to the preparation sheet when there is none. The
// last two cases show a missing permission winning over a mode that could otherwise start. The
// names become parts of test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    SetupWindowController, StartButtonDecisions,
    ::testing::Values(
        StartCase{"LectureNeedsNothing", AppMode::lecture, false, {}, {}, Outcome::sessionStart},
        StartCase{"DramaNeedsNothing", AppMode::drama, false, {}, {}, Outcome::sessionStart},
        StartCase{"PreparedInterview", AppMode::interview, false, PreparationStageState::ready, {}, Outcome::sessionStart},
        StartCase{"ReusableDefence", AppMode::pre, true, {}, {}, Outcome::reuseSheet},
        StartCase{"ReusableWithoutASession", AppMode::pre, false, PreparationStageState::reusable, {},
                  Outcome::preparationSheet},
        StartCase{"IdleInterview", AppMode::interview, false, {}, {}, Outcome::preparationSheet},
        StartCase{"FailedDefence", AppMode::pre, false, PreparationStageState::failed, {}, Outcome::preparationSheet},
        StartCase{"PreparedDefenceWithoutSpeechRecognition", AppMode::pre, false, PreparationStageState::ready,
                  PermissionKind::speechRecognition, Outcome::permissionSheet},
        StartCase{"LectureWithoutMicrophone", AppMode::lecture, false, {}, PermissionKind::microphone,
                  Outcome::permissionSheet}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST_F(SetupWindowControllerTest, ReplacingMaterialsClosesTheReuseSheetBeforeTheMaterialSheetOpensForTheSameMode)
{
    AppViewModel& model = startIn(AppMode::interview, {preparedSession(AppMode::interview, scope)});
    model.setIsSignedIn(true);
    // Nothing set this state by hand: it comes from the stored session, and without it the press
    // below would not open the reuse sheet.
    ASSERT_EQ(model.interviewPreparationState(), PreparationStageState::reusable);
    controller->handleStartAssistance();
    ASSERT_EQ(controller->reusablePreparationSheetMode(), AppMode::interview);

    // Records the signals in the order they arrive, with the value read at that moment. Looking at
    // the final state alone could not tell whether both sheets were ever open together.
    QStringList events;
    QObject::connect(controller.get(), &SetupWindowController::reusablePreparationSheetModeChanged, [&] {
        events << QStringLiteral("reuse=") + (controller->reusablePreparationSheetMode() ? "open" : "closed");
    });
    QObject::connect(controller.get(), &SetupWindowController::preparationSheetModeChanged, [&] {
        events << QStringLiteral("material=")
                      + (controller->preparationSheetMode() ? rawValue(*controller->preparationSheetMode()) : QString());
    });
    // In this turn the reuse sheet closes, the prepared session is dropped and the state returns
    // to idle. The material sheet waits for the next turn, so there is a moment with neither sheet
    // open.
    controller->replaceMaterials(AppMode::interview);
    EXPECT_EQ(events, QStringList{QStringLiteral("reuse=closed")});
    EXPECT_FALSE(model.currentPreparedSession(AppMode::interview));
    EXPECT_EQ(model.interviewPreparationState(), PreparationStageState::idle);

    scheduler->runDue();
    EXPECT_EQ(events, (QStringList{QStringLiteral("reuse=closed"), QStringLiteral("material=interview")}));
    EXPECT_EQ(controller->reusablePreparationSheetMode(), std::nullopt);
}

TEST_F(SetupWindowControllerTest, ModifyMaterialsDropsThePreparedSessionAndOpensTheMaterialSheet)
{
    AppViewModel& model = startIn(AppMode::pre, {preparedSession(AppMode::pre, scope)});
    model.setIsSignedIn(true);
    model.setPrePreparationState(PreparationStageState::ready);
    // Takes no mode and acts on the current one. With no reuse sheet to close first, the material
    // sheet is open when the call returns, without running the scheduler.
    controller->modifyMaterials();
    EXPECT_EQ(controller->preparationSheetMode(), AppMode::pre);
    EXPECT_EQ(controller->reusablePreparationSheetMode(), std::nullopt);
    EXPECT_EQ(model.prePreparationState(), PreparationStageState::idle);
    EXPECT_FALSE(model.currentPreparedSession(AppMode::pre));
}

TEST_F(SetupWindowControllerTest, TheRegistrationFormKeepsTheStoredEmailAndParksTheSignInFields)
{
    AppViewModel& model = startIn(AppMode::lecture);
    model.setPassword(QStringLiteral("secret"));
    controller->handleAppear();
    controller->setConfirmPassword(QStringLiteral("x"));
    controller->setPresentedLegalDocument(LegalDocumentKind::terms);
    // Two fields are revealed, one of the sign-in form and one of the reset dialog, because the
    // form change below must hide the first and leave the second as it is.
    controller->toggleSecureFieldReveal(SecureFieldRevealKey::authPassword);
    controller->toggleSecureFieldReveal(SecureFieldRevealKey::forgotPassword);
    model.setErrorText(QStringLiteral("登录失败：x"));

    controller->setAuthMode(AuthMode::register_);
    // Checked in the model and in the store: the registration form has an address of its own, so
    // opening it must not overwrite the one used for signing in.
    EXPECT_EQ(model.preferences().email, scope);
    EXPECT_EQ(storedPreferences().email, scope);
    EXPECT_EQ(model.password(), QString());
    EXPECT_EQ(model.errorText(), std::nullopt);
    EXPECT_EQ(controller->confirmPassword(), QString());
    EXPECT_EQ(controller->presentedLegalDocument(), std::nullopt);
    EXPECT_FALSE(controller->isSecureFieldRevealed(SecureFieldRevealKey::authPassword));
    EXPECT_TRUE(controller->isSecureFieldRevealed(SecureFieldRevealKey::forgotPassword));

    // A new registration e-mail drops the code sent for the old one.
    controller->setRegisterEmail(QStringLiteral("new@example.com"));
    controller->setRegisterVerificationChallenge(VerificationChallenge{QStringLiteral("c1"), QString(), 60});
    controller->setRegisterVerificationStatusText(QStringLiteral("验证码已发送，30 分钟内有效"));
    controller->setRegisterEmail(QStringLiteral("other@example.com"));
    EXPECT_EQ(controller->registerVerificationChallenge(), std::nullopt);
    EXPECT_EQ(controller->registerVerificationStatusText(), std::nullopt);

    // Typed into the password the two forms share. Going back must discard it and bring back
    // "secret", which was put aside when the registration form opened.
    model.setPassword(QStringLiteral("typed while registering"));
    controller->setRegisterVerificationCode(QStringLiteral("123456"));
    controller->setAuthMode(AuthMode::login);
    EXPECT_EQ(model.preferences().email, scope);
    EXPECT_EQ(model.password(), QStringLiteral("secret"));
    EXPECT_EQ(controller->registerVerificationCode(), QString());
    scheduler->runDue();
    EXPECT_EQ(controller->focusedField(), FormField::email);

    // In the sign-in form an e-mail change leaves a challenge alone.
    controller->setRegisterVerificationChallenge(VerificationChallenge{QStringLiteral("c2"), QString(), 60});
    // The challenge is tied to registerEmail. This changes the stored sign-in address instead, so
    // nothing may be dropped.
    model.updatePreferences([](AppPreferences& p) { p.email = QStringLiteral("x@example.com"); });
    EXPECT_TRUE(controller->registerVerificationChallenge());
}

TEST_F(SetupWindowControllerTest, SigningInClosesTheSignedOutDialogsTheForgotPasswordOneOnceItsRequestEnds)
{
    AppViewModel& model = startIn(AppMode::lecture);
    controller->setShowsLoginTurnstileDialog(true);
    controller->setPresentedLegalDocument(LegalDocumentKind::privacy);
    controller->setShowsForgotPasswordDialog(true);
    // Marks a reset request as running. That alone keeps the dialog open through the sign-in,
    // while the other two dialogs close at once.
    controller->setIsSubmittingForgotPasswordReset(true);

    model.setIsSignedIn(true);
    EXPECT_FALSE(controller->showsLoginTurnstileDialog());
    EXPECT_EQ(controller->presentedLegalDocument(), std::nullopt);
    EXPECT_TRUE(controller->showsForgotPasswordDialog());

    // The end of the request closes the dialog because the user is signed in by now; the
    // signed-out half of the test shows the same event leaving it open.
    controller->setIsSubmittingForgotPasswordReset(false);
    EXPECT_FALSE(controller->showsForgotPasswordDialog());

    // Signed out, a request that ends leaves the dialog open.
    model.setIsSignedIn(false);
    controller->setShowsForgotPasswordDialog(true);
    controller->setIsSendingForgotPasswordCode(true);
    controller->setIsSendingForgotPasswordCode(false);
    EXPECT_TRUE(controller->showsForgotPasswordDialog());
}

TEST_F(SetupWindowControllerTest, LanguagePickersOpenOneAtATimeAndAChoiceReachesTheViewModelOnTheNextTurn)
{
    AppViewModel& model = startIn(AppMode::lecture);
    model.setIsSignedIn(true);
    controller->toggleSourceLanguagePicker();
    EXPECT_TRUE(controller->showsSourceLanguagePicker());
    controller->toggleTargetLanguagePicker();
    EXPECT_FALSE(controller->showsSourceLanguagePicker());
    EXPECT_TRUE(controller->showsTargetLanguagePicker());

    const auto& options = model.availableTargetLanguageOptions();
    ASSERT_GE(options.size(), 2u);
    const SupportedTranslationLanguage before = model.currentTargetLanguage();
    int other = 0;
    // Finds the first option unlike the current language, so that the choice makes a visible
    // difference. The size check above is there so that such an option exists; otherwise the loop
    // would run past the end.
    while (options[size_t(other)] == before)
        ++other;
    // Takes a position in the options list. The dropdown closes during the call, but the model
    // keeps its old language until the scheduler runs.
    controller->chooseTargetLanguage(other);
    EXPECT_FALSE(controller->showsTargetLanguagePicker());
    EXPECT_EQ(model.currentTargetLanguage(), before);
    scheduler->runDue();
    EXPECT_EQ(model.currentTargetLanguage().translationIdentifier(), options[size_t(other)].translationIdentifier());

    // A mode change closes an open dropdown.
    controller->toggleSourceLanguagePicker();
    // Unlike a language choice, the card's mode reaches the preferences within the call.
    controller->selectModeFromCard(AppMode::drama);
    EXPECT_FALSE(controller->showsSourceLanguagePicker());
    EXPECT_EQ(model.preferences().mode, AppMode::drama);
}

} // namespace

namespace {

TEST_F(SetupWindowControllerTest, TheScreenFollowsThePreparationStateWithItsHintChipAndButtons)
{
    struct Case {
        PreparationStageState state;
        bool importing;
        const char* chip;
        const char* hint;
        bool modify;
        bool startDisabled;
    };
    // The rows run in order on one model, each starting from what the last one left. The two ready
    // rows differ in the import alone: the modify button stays, while the start is held back.
    // Preparing is the other state that holds it back.
    const Case cases[] = {
        {PreparationStageState::idle, false, "待初始化", "先开始配置，上传简历；如有动机信也可以一并补充。", false, false},
        {PreparationStageState::reusable, false, "可复用", "检测到上次初始化资料。点击查看并确认后可选择复用或重新上传。", false, false},
        {PreparationStageState::preparing, false, "初始化中", "正在准备面试上下文，请稍候。", false, true},
        {PreparationStageState::ready, false, "已就绪", "当前面试资料已确认，可直接开始辅助。", true, false},
        {PreparationStageState::ready, true, "已就绪", "当前面试资料已确认，可直接开始辅助。", true, true},
        {PreparationStageState::failed, false, "需重试", "上次初始化失败，请检查简历或模型配置后重试。", false, false},
    };
    AppViewModel& model = startIn(AppMode::interview);
    model.setIsSignedIn(true);
    int announcements = 0;
    QObject::connect(controller.get(), &SetupWindowController::screenChanged, [&] { ++announcements; });
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.state).toStdString());
        const int before = announcements;
        // Worked out before the setters run. The idle row may match what the model already has,
        // and then no signal is expected.
        const bool changes = model.interviewPreparationState() != c.state ||
                             model.isInterviewMaterialProcessing() != c.importing;
        model.setInterviewPreparationState(c.state);
        model.setIsInterviewMaterialProcessing(c.importing);
        // Asks whether there was a signal, not how many: going from ready with an import to failed
        // changes two values and may announce twice.
        EXPECT_EQ(announcements > before, changes);
        EXPECT_EQ(card(1, "mode"), QStringLiteral("interview"));
        EXPECT_EQ(card(1, "stateText"), QString::fromUtf8(c.chip));
        EXPECT_EQ(controller->modePreparationHint(), QString::fromUtf8(c.hint));
        EXPECT_EQ(controller->showsModifyMaterialsButton(), c.modify);
        EXPECT_EQ(controller->startButtonDisabled(), c.startDisabled);
    }

    // Lecture: no chip, no hint, the start never held back.
    model.setIsInterviewMaterialProcessing(true);
    model.selectMode(AppMode::lecture);
    scheduler->runDue();
    EXPECT_EQ(card(2, "stateText"), QString());
    EXPECT_EQ(controller->modePreparationHint(), QString());
    EXPECT_FALSE(controller->showsModifyMaterialsButton());
    EXPECT_FALSE(controller->startButtonDisabled());
}

// A missing permission hides nothing: the line says what else failed.
TEST_F(SetupWindowControllerTest, TheErrorLineHidesOnlyWhileThePermissionSheetShows)
{
    AppViewModel& model = startIn(AppMode::drama);
    model.setIsSignedIn(true);
    model.setPermissionAudit(grantedAudit());
    EXPECT_EQ(controller->signedInError(), std::nullopt);
    // An empty text is still an error text: it comes through as an empty string, not as nullopt.
    model.setErrorText(QString());
    EXPECT_EQ(controller->signedInError(), QString());
    model.setErrorText(QStringLiteral("交换失败"));
    EXPECT_EQ(controller->signedInError(), QStringLiteral("交换失败"));
    model.setShowsPermissionSheet(true);
    EXPECT_EQ(controller->signedInError(), std::nullopt);
    model.setShowsPermissionSheet(false);
    // The sheet is closed and a permission is missing. The line must come back, which shows that
    // the open sheet hides it and not the audit result.
    model.setPermissionAudit(auditWithout(PermissionKind::screenCapture));
    EXPECT_EQ(controller->signedInError(), QStringLiteral("交换失败"));
}

TEST_F(SetupWindowControllerTest, ADramaLanguageChoiceEndsAutomaticDetectionOnTheNextTurn)
{
    AppViewModel& model = startIn(AppMode::drama);
    model.setIsSignedIn(true);
    model.enableDramaAutomaticSourceLanguage();
    ASSERT_TRUE(model.isDramaSourceLanguageAutomatic());

    const auto& options = model.availableSourceLanguageOptions();
    ASSERT_FALSE(options.empty());
    controller->toggleSourceLanguagePicker();
    // Position 0 is the first real language. Automatic detection is not in this list and has a
    // call of its own, used below.
    controller->chooseSourceLanguage(0);
    EXPECT_FALSE(controller->showsSourceLanguagePicker());
    EXPECT_TRUE(model.isDramaSourceLanguageAutomatic());
    scheduler->runDue();
    EXPECT_FALSE(model.isDramaSourceLanguageAutomatic());
    EXPECT_EQ(model.dramaSourceLanguageControlValueText(), options[0].displayName());

    // And back to detecting by itself.
    controller->chooseDramaAutomaticSourceLanguage();
    scheduler->runDue();
    EXPECT_TRUE(model.isDramaSourceLanguageAutomatic());
}

TEST_F(SetupWindowControllerTest, ASheetRaisedDuringASessionAsksForTheWindowToComeForward)
{
    AppViewModel& model = startIn(AppMode::lecture);
    model.setIsSignedIn(true);
    int requests = 0;
    QObject::connect(controller.get(), &SetupWindowController::windowForwardRequested, [&] { ++requests; });

    // Without a session the window is where the user is.
    model.presentPermissionSheet(PermissionSheetContext::currentMode);
    EXPECT_EQ(requests, 0);
    model.dismissPermissionSheet();

    // During one it is minimised: the sheet would show where nobody sees it.
    model.setIsSessionRunning(true);
    // The same call as before the session; the running session is the one difference, and it
    // brings exactly one request.
    model.presentPermissionSheet(PermissionSheetContext::currentMode);
    EXPECT_EQ(requests, 1);
    // Closing it asks for nothing.
    model.dismissPermissionSheet();
    EXPECT_EQ(requests, 1);
}

} // namespace
