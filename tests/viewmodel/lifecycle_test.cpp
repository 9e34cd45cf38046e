/*
 * Emits the application's lifecycle signals by hand and checks what the view model does with them:
 * quitting records how the run ended, and activation while signed in asks the backend for a
 * bootstrap. Preferences are stored before start(), so the model starts in the mode the test
 * expects. The fakes keep each bootstrap request pending until a test resolves it, which lets a
 * test hold one in flight or finish it late.
 */
#include "ViewModelTest.h"

#include "core/Json.h"
#include "diagnostics/FaultReportRecords.h"

#include <gtest/gtest.h>

namespace {

class LifecycleTest : public ViewModelTest {};

TEST_F(LifecycleTest, QuittingMarksTheRunAsEndedCleanly)
{
    AppPreferences preferences;
    preferences.mode = AppMode::lecture;
    storePreferences(preferences);
    AppViewModel& model = start();

    Q_EMIT lifecycle->willTerminate();

    ASSERT_EQ(gracefulMarks.size(), 1u);
    EXPECT_EQ(gracefulMarks.front().first, QStringLiteral("lecture"));
    EXPECT_EQ(gracefulMarks.front().second, model.currentAppVersion());
    // Without this, the comparison above would also pass with two empty versions.
    EXPECT_TRUE(model.currentAppVersion().has_value());
}

TEST_F(LifecycleTest, QuittingWritesACleanRunState)
{
    AppPreferences preferences;
    preferences.mode = AppMode::drama;
    storePreferences(preferences);
    // Installs the mark that writes under the test's paths(), so the run state can be read back
    // from disk below.
    AppViewModel& model = start([this](Services& services) {
        services.markGracefulTermination = Services::gracefulTerminationMark(paths());
    });

    Q_EMIT lifecycle->willTerminate();

    const RunState state =
        Json::decode<RunState>(readFile(paths().dataFile(QStringLiteral("fault-report-run-state.json"))));
    EXPECT_TRUE(state.cleanExitAt.has_value());
    EXPECT_EQ(state.currentMode, QStringLiteral("drama"));
    EXPECT_EQ(state.appVersion, model.currentAppVersion());
}

TEST_F(LifecycleTest, ActivationWhileSignedOutRefreshesNothing)
{
    start();
    Q_EMIT lifecycle->didBecomeActive();
    EXPECT_TRUE(backend.bootstraps.empty());
}

TEST_F(LifecycleTest, TwoQuickActivationsGiveOneRefresh)
{
    AppViewModel& model = start();
    model.setIsSignedIn(true);

    Q_EMIT lifecycle->didBecomeActive();
    // The first request is still unresolved, so this activation adds none.
    Q_EMIT lifecycle->didBecomeActive();
    ASSERT_EQ(backend.bootstraps.size(), 1u);

    // A failed refresh also clears the in-flight flag, so the third activation sends request
    // number two.
    backend.bootstraps.front().resolve(Outcome<RemoteAppBootstrap>::failure(AuthenticationError::invalidResponse()));
    EXPECT_FALSE(model.state().account.isRemoteBootstrapRefreshInFlight);
    Q_EMIT lifecycle->didBecomeActive();
    EXPECT_EQ(backend.bootstraps.size(), 2u);
}

TEST_F(LifecycleTest, ThePrimaryWindowIsTheOneTheShellRegistered)
{
    AppViewModel& model = start();
    EXPECT_EQ(model.primaryWindow(), nullptr);
    FakeWindow window;
    // Registered after start(), so the model must look the window up when asked.
    windows->setPrimaryWindow(&window);
    EXPECT_EQ(model.primaryWindow(), &window);
}

TEST_F(LifecycleTest, RegisteringAgainReplacesTheObservers)
{
    AppViewModel& model = start();
    model.setIsSignedIn(true);
    // start() has already registered observers; if this call added a second set, one quit would
    // leave two marks.
    model.registerAppLifecycleObservers();

    Q_EMIT lifecycle->willTerminate();
    EXPECT_EQ(gracefulMarks.size(), 1u);
    Q_EMIT lifecycle->didBecomeActive();
    EXPECT_EQ(backend.bootstraps.size(), 1u);
}

// Teardown cancels nothing: work still in flight comes back to a view model
// that is gone and ends without touching anything.
TEST_F(LifecycleTest, WorkFinishingAfterTheViewModelIsGoneEndsQuietly)
{
    AppViewModel& model = start();
    model.setIsSignedIn(true);
    runLaterTurns();
    Q_EMIT lifecycle->didBecomeActive();
    // These stop the test early, since front() and back() on an empty container are undefined.
    ASSERT_FALSE(catalogLoader->loads.empty());
    ASSERT_FALSE(speech->audits.empty());
    ASSERT_FALSE(checker->checks.empty());
    ASSERT_FALSE(backend.publicConfigs.empty());
    ASSERT_FALSE(backend.bootstraps.empty());
    // Copies, so that each request can still be resolved after the reset.
    auto load = catalogLoader->loads.front();
    auto audit = speech->audits.back();
    auto check = checker->checks.back();
    auto startup = backend.publicConfigs.front();
    auto refresh = backend.bootstraps.front();

    vm.reset();
    load.resolve(standardTestCatalog());
    audit.resolve(grantedAudit());
    check.resolve(LocalTranslationAvailabilityStatus::needsDownload);
    startup.resolve(Outcome<RemoteAppConfig>::success(RemoteAppConfig{}));
    refresh.resolve(Outcome<RemoteAppBootstrap>::failure(AuthenticationError::unauthorized()));
    runLaterTurns();
    EXPECT_EQ(scheduler->pendingCount(), 0u);
    EXPECT_TRUE(gracefulMarks.empty());
}

TEST_F(LifecycleTest, AnActivationAfterTheViewModelIsGoneDoesNothing)
{
    AppViewModel& model = start();
    model.setIsSignedIn(true);
    runLaterTurns();
    // The services' own source: an activation reaches the view model.
    const size_t before = backend.bootstraps.size();
    Q_EMIT lifecycle->didBecomeActive();
    // Shows that the signal does reach the model first; otherwise an unchanged count at the end
    // would prove nothing.
    ASSERT_EQ(backend.bootstraps.size(), before + 1);

    // Shares ownership of the emitter, so it outlives the reset and can still emit.
    const std::shared_ptr<AppLifecycleEvents> events = lifecycle;
    vm.reset();
    Q_EMIT events->didBecomeActive();
    Q_EMIT events->willTerminate();
    runLaterTurns();
    EXPECT_EQ(backend.bootstraps.size(), before + 1);
    EXPECT_TRUE(gracefulMarks.empty());
}

} // namespace
