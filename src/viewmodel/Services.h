#pragma once

#include "core/AppPaths.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class AppLifecycleEvents;
class ApplicationControl;
class BackendClientFactory;
class AuthSessionStore;
class DocumentImport;
class DocumentPicker;
class FaultReports;
class FileRevealer;
class FolderChooser;
class InstallationIdentityStore;
class LanguageCatalogLoader;
class LanguageRecognizer;
class LexicalTagger;
class LLMProvider;
class OverlayControl;
class PermissionProvider;
class QNetworkAccessManager;
class SpeechLocaleSource;
class TranslationEngine;
class PreparedSessionStore;
class RecentHistoryStore;
class UnarchivedHistoryStore;
class RememberedPasswordStore;
class Scheduler;
class SessionPreparation;
class SettingsOpener;
class SettingsStore;
class SpeechRecognition;
class TranslationAvailabilityChecker;
class UrlOpener;
class WindowControl;
struct FaultReportClientConfiguration;
struct RemoteAuthenticationConfiguration;

// What the application says about itself to the backend and in its logs.
struct AppIdentity {
    QString backendBaseURL;
    QString platform;
    std::optional<QString> deviceName;
    std::optional<QString> appVersion;
    std::optional<QString> appBuild;
    // The runtime log file, named in the start-up line.
    QString runtimeLogPath;
};

// Every collaborator of the view model, handed over whole at construction.
// The stores are the real ones (tests point them at a temporary folder); the
// rest are role interfaces, so tests pass fakes.
struct Services {
    Services();
    Services(Services&&) noexcept;
    Services& operator=(Services&&) noexcept;
    ~Services();

    // The real collaborators over `paths`, the stores in start-up order. The
    // file dialogs are the app shell's; without them (tests) every choice
    // reads as cancelled.
    static Services production(const AppPaths& paths, std::shared_ptr<Scheduler> scheduler,
                               std::unique_ptr<FolderChooser> folderChooser = nullptr,
                               std::shared_ptr<DocumentPicker> documentPicker = nullptr);
    // Only what lives in the application's folders: identity, the stores and
    // the graceful-termination mark. The caller fills in the other roles.
    static Services local(const AppPaths& paths, std::shared_ptr<Scheduler> scheduler);
    // Writes "this run ended cleanly" into the run state under `paths`.
    static std::function<void(const std::optional<QString>&, const std::optional<QString>&)>
    gracefulTerminationMark(const AppPaths& paths);
    // Writes "this run's end is expected (a relaunch)" into the run state under `paths`.
    static std::function<void(const std::optional<QString>&, const std::optional<QString>&)>
    permissionRestartMark(const AppPaths& paths);

    // Every delay and later turn; also the clock.
    std::shared_ptr<Scheduler> scheduler;
    AppIdentity identity;

    // Shared pieces the collaborators below lean on; declared first so they go last.
    // The process's one network access manager (HttpTransport's shared one).
    std::shared_ptr<QNetworkAccessManager> network;
    // Shared: work on their worker threads may outlast the view model.
    std::shared_ptr<TranslationEngine> translationEngine;
    std::shared_ptr<SpeechLocaleSource> speechLocales;
    // What the system allows for capture; the recogniser asks it too.
    std::shared_ptr<PermissionProvider> permissionProvider;

    std::unique_ptr<SettingsStore> settingsStore;
    // Shared with the backend clients, which keep it for their calls.
    std::shared_ptr<AuthSessionStore> authSessionStore;
    std::unique_ptr<RememberedPasswordStore> rememberedPasswordStore;
    std::unique_ptr<InstallationIdentityStore> installationIdentityStore;
    std::unique_ptr<SpeechRecognition> speechRecognizer;
    std::unique_ptr<OverlayControl> overlayController;
    std::unique_ptr<DocumentImport> documentImportService;
    std::unique_ptr<PreparedSessionStore> preparedSessionStore;
    std::unique_ptr<RecentHistoryStore> recentHistoryStore;
    // Where sessions the recent history had no room for at quit wait for the next launch.
    std::unique_ptr<UnarchivedHistoryStore> unarchivedHistoryStore;

    // Made on first use.
    std::function<std::unique_ptr<SessionPreparation>(PreparedSessionStore&)> makeSessionPreparationService;
    std::function<std::unique_ptr<FaultReports>(const FaultReportClientConfiguration&, AuthSessionStore&)>
        makeFaultReportService;
    // A new answer-service client for every use (preparation, one answer
    // stream, one lecture summary), on the shared session store.
    std::function<std::shared_ptr<LLMProvider>(const QString& baseURL,
                                                const RemoteAuthenticationConfiguration& configuration)>
        makeLLMProvider;
    // Marks this run as ended cleanly; synchronous, on disk when it returns.
    std::function<void(const std::optional<QString>& currentMode, const std::optional<QString>& appVersion)>
        markGracefulTermination;
    // Marks this run's coming end as an expected relaunch; synchronous, like the above.
    std::function<void(const std::optional<QString>& currentMode, const std::optional<QString>& appVersion)>
        markPermissionRestart;

    std::unique_ptr<LanguageCatalogLoader> languageCatalogLoader;
    std::unique_ptr<TranslationAvailabilityChecker> translationAvailabilityChecker;
    std::unique_ptr<WindowControl> windowControl;
    // Shared, so its holder (a test, the shell) may still emit once this
    // view model is gone.
    std::shared_ptr<AppLifecycleEvents> lifecycleEvents;
    // Word classes for the question heuristics; none: no word is a verb.
    std::unique_ptr<LexicalTagger> lexicalTagger;
    // The language of a text, for drama's automatic source language; none: nothing is recognised.
    std::unique_ptr<LanguageRecognizer> languageRecognizer;

    // Account and backend session: the backend clients (a new one per
    // operation), opening an update download, quitting for a required update.
    std::unique_ptr<BackendClientFactory> backendClients;
    std::unique_ptr<UrlOpener> urlOpener;
    std::unique_ptr<ApplicationControl> applicationControl;
    // Asks for the history folder when a save needs one; none: nothing is chosen.
    std::unique_ptr<FolderChooser> folderChooser;

    // Local actions: revealing a file, the sound settings.
    std::unique_ptr<FileRevealer> fileRevealer;
    std::unique_ptr<SettingsOpener> settingsOpener;
};
