#pragma once

#include "TempAppPaths.h"
#include "TestPatience.h"
#include "ViewModelFakes.h"
#include "VirtualScheduler.h"

#include "models/AppPreferences.h"
#include "viewmodel/AppLifecycleEvents.h"
#include "viewmodel/AppViewModel.h"
#include "viewmodel/Services.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A view model over the real stores in a temporary folder, with fakes for
// every other collaborator and virtual time. Nothing runs until the test
// calls start(); the fakes stay reachable through the raw pointers below and
// those of FakeRoles.
class ViewModelTest : public TempAppPathsTest, protected FakeRoles {
protected:
    ViewModelTest();
    ~ViewModelTest() override;

    // Builds the view model; `customise` may change the services first.
    AppViewModel& start(const std::function<void(Services&)>& customise = {});
    // Runs what is due on the next turn of the main loop (the start-up tasks, refreshes).
    void runLaterTurns() { scheduler->runDue(); }
    // Runs the event loop and what falls due in virtual time until `done`
    // holds (at most `ms` of real time).
    bool waitUntil(const std::function<bool()>& done, int ms = kTestPatienceMs);

    // What a previous launch left behind, written through the real stores.
    void storePreferences(const AppPreferences& preferences);
    AppPreferences storedPreferences() const;
    void storeValidSession();
    void storePreparedSessions(const std::vector<PreparedSession>& sessions);

    // The shared runtime log: its size now, and the lines of `category` written
    // since a size taken earlier (once the log writer is idle).
    static qint64 runtimeLogSize();
    static QStringList runtimeLogLinesSince(qint64 size, const QString& category);

    // Settles every refresh started so far: audits with `audit`, availability checks with `status`.
    void settleRefreshes(const PermissionAudit& audit, LocalTranslationAvailabilityStatus status);
    // The locales of every recogniser start, once every audit asked for so far is granted.
    std::vector<QString> startedLocales();
    // Starts a session of the current mode past its checks and lets it
    // listen, as "开始" does in the modes that start paused.
    void startListening(AppViewModel& model);
    // Restarts the capture of the running session in `mode`, as another
    // audio source chosen does: granted, and the recogniser starts (or fails to).
    void restartCapture(AppViewModel& model, AppMode mode, bool succeeds = true);

    std::shared_ptr<VirtualScheduler> scheduler = std::make_shared<VirtualScheduler>();
    std::unique_ptr<AppViewModel> vm;

    FakeDocumentImport* documents = nullptr;

    // Every backend call, parked until the test answers it.
    FakeBackend backend;
    FaultReportLog faults;
    std::vector<QString>& faultBootstrapModes = faults.bootstrapModes;
    std::vector<FaultReportClientConfiguration> faultConfigurations;
    int preparationServicesMade = 0;
    // The session-preparation fake, once the view model has made it.
    FakePreparation* preparation = nullptr;
    // Every answer-service client the view model built, oldest first.
    std::vector<std::shared_ptr<FakeLLMProvider>> llmProviders;
    std::vector<std::pair<std::optional<QString>, std::optional<QString>>> gracefulMarks;

    // Local actions.
    FakeFileRevealer* fileRevealer = nullptr;
    FakeSettingsOpener* settingsOpener = nullptr;
    FakeFolderChooser* fileChooser = nullptr;
    std::vector<std::pair<std::optional<QString>, std::optional<QString>>> permissionRestartMarks;
};

// A prepared session of `mode` for `scope`.
PreparedSession preparedSession(AppMode mode, const QString& scope, bool active = true, int files = 1,
                                const QString& description = {});
