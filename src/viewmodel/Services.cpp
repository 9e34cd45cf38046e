/*
 * Builds the bundle of collaborators the view model runs on, either a local one with the stores,
 * identity and termination marks, or a production one that adds network, translation, speech and
 * desktop access. Both take a shared scheduler and finish by returning a filled Services value. In
 * the production build, later objects are given earlier ones, so the order of the assignments
 * matters. Objects that depend on a configuration or store known only later are left as factory
 * functions, which hold what they need from the bundle and run when called.
 */
#include "viewmodel/Services.h"

#include "AppInfo.h"
#include "backend/RemoteLLMProvider.h"
#include "core/Scheduler.h"
#include "diagnostics/FaultReportService.h"
#include "diagnostics/RuntimeDebugLogger.h"
#include "models/RemoteAuthenticationConfiguration.h"
#include "storage/AuthSessionStore.h"
#include "storage/InstallationIdentityStore.h"
#include "storage/PreparedSessionStore.h"
#include "storage/RecentHistoryStore.h"
#include "storage/RememberedPasswordStore.h"
#include "storage/SettingsStore.h"
#include "storage/UnarchivedHistoryStore.h"
#include "speech/PermissionProvider.h"
#include "translation/ApertiumTagger.h"
#include "translation/ApertiumTranslationEngine.h"
#include "translation/AptPackageListCache.h"
#include "packages/PackageKitInstaller.h"
#include "core/HttpTransport.h"
#include "documents/DocumentImportService.h"
#include "viewmodel/AppLifecycleEvents.h"
#include "viewmodel/BackendClients.h"
#include "viewmodel/DesktopRoles.h"
#include "viewmodel/DocumentAdapters.h"
#include "viewmodel/FastTextLanguageRecognizer.h"
#include "viewmodel/FaultReportAdapter.h"
#include "viewmodel/FolderChooser.h"
#include "viewmodel/LexicalTagging.h"
#include "viewmodel/OverlayControl.h"
#include "viewmodel/SpeechAdapters.h"
#include "viewmodel/StandIns.h"
#include "viewmodel/TranslationAdapters.h"
#include "viewmodel/WindowControl.h"

#include <QNetworkAccessManager>

// Defaulted here, after the includes, because destroying a unique_ptr member needs its complete
// type. Defaulting these in the header would demand the same of code that includes it.
Services::Services() = default;
Services::Services(Services&&) noexcept = default;
Services& Services::operator=(Services&&) noexcept = default;
Services::~Services() = default;

namespace {
// The values are matched by position, and the fromUtf8 ones share a type, so swapping two of them
// would still compile.
AppIdentity thisApplication()
{
    return AppIdentity{
        QString::fromUtf8(AppInfo::backendBaseUrl),
        QString::fromUtf8(AppInfo::platform),
        RemoteAuthenticationConfiguration::localDeviceName(),
        QString::fromUtf8(AppInfo::version),
        QString::fromUtf8(AppInfo::build),
        // Where debugLog really writes: the shared logger's file.
        RuntimeDebugLogger::logFileURL().toLocalFile(),
    };
}
} // namespace

// The returned function holds its own copy of `paths`, so it may be called long after the caller's
// object is gone. Mode and version are read at the call, not when the mark is made.
std::function<void(const std::optional<QString>&, const std::optional<QString>&)>
Services::gracefulTerminationMark(const AppPaths& paths)
{
    return [paths](const std::optional<QString>& currentMode, const std::optional<QString>& appVersion) {
        FaultReportService::markGracefulTerminationForCurrentRun(currentMode, appVersion, paths);
    };
}

// Built like the graceful mark, but records an expected termination with permissionRestart as its
// reason, so the two kinds of exit stay distinguishable.
std::function<void(const std::optional<QString>&, const std::optional<QString>&)>
Services::permissionRestartMark(const AppPaths& paths)
{
    return [paths](const std::optional<QString>& currentMode, const std::optional<QString>& appVersion) {
        FaultReportService::markExpectedTerminationForCurrentRun(ExpectedTerminationReason::permissionRestart,
                                                                 currentMode, appVersion, paths);
    };
}

// Assigns no network, translation, speech or desktop collaborators; those members stay as the
// default constructor leaves them.
Services Services::local(const AppPaths& paths, std::shared_ptr<Scheduler> scheduler)
{
    Services services;
    services.scheduler = std::move(scheduler);
    services.identity = thisApplication();
    services.settingsStore = std::make_unique<SettingsStore>(paths);
    services.authSessionStore = std::make_shared<AuthSessionStore>(paths);
    services.rememberedPasswordStore = std::make_unique<RememberedPasswordStore>(paths);
    services.installationIdentityStore = std::make_unique<InstallationIdentityStore>(paths);
    services.preparedSessionStore = std::make_unique<PreparedSessionStore>(paths);
    services.recentHistoryStore = std::make_unique<RecentHistoryStore>(paths);
    services.unarchivedHistoryStore = std::make_unique<UnarchivedHistoryStore>(paths);
    services.markGracefulTermination = gracefulTerminationMark(paths);
    services.markPermissionRestart = permissionRestartMark(paths);
    return services;
}

Services Services::production(const AppPaths& paths, std::shared_ptr<Scheduler> scheduler,
                              std::unique_ptr<FolderChooser> folderChooser, std::shared_ptr<DocumentPicker> documentPicker)
{
    Services services;
    // The parameter is empty after this move, so the code below must read `services.scheduler`
    // instead.
    services.scheduler = std::move(scheduler);
    services.identity = thisApplication();
    // Not owned: the manager lives as long as the application object.
    services.network = std::shared_ptr<QNetworkAccessManager>(HttpTransport::sharedAccessManager(),
                                                              [](QNetworkAccessManager*) {});
    // One package installer for language packs and speech models; it goes
    // with the engine that uses it.
    auto installer = std::make_shared<PackageKitInstaller>();
    ApertiumTranslationEngine::Config engineConfig;
    // A raw pointer, which does not keep the installer alive; the engine's deleter below does
    // that.
    engineConfig.installer = installer.get();
    engineConfig.scheduler = services.scheduler;
    // apt is asked only when its package lists changed since the last launch.
    engineConfig.listPackages =
        [cache = std::make_shared<AptPackageListCache>(
             paths.dataFile(QStringLiteral("apertium-package-names.json")), QStringLiteral("/var/lib/apt/lists"),
             ApertiumTranslationEngine::aptLister())](std::chrono::milliseconds timeLimit, const CancelToken& closing) {
            // The cache is held through a shared pointer, so copies of this function work on one
            // cache instead of each starting its own.
            return cache->packageNames(timeLimit, closing);
        };
    // The deleter captures the installer, which therefore still exists while the engine's
    // destructor runs.
    services.translationEngine = std::shared_ptr<TranslationEngine>(
        new ApertiumTranslationEngine(engineConfig), [installer](TranslationEngine* engine) { delete engine; });
    LocalSpeechRecognizer::Dependencies speech = LocalSpeechRecognizer::Dependencies::system();
    speech.installer = installer;
    // This and the permission provider are taken from `speech` before it is moved into the
    // recogniser; reading them after that move would find a moved-from object.
    services.speechLocales = std::make_shared<EngineSpeechLocales>(speech.engines);
    services.permissionProvider = speech.permissions;

    // The collaborators in start-up order.
    services.settingsStore = std::make_unique<SettingsStore>(paths);
    // Shared, unlike the other stores, because the LLM provider factory below keeps it too and
    // hands it to the providers it makes.
    services.authSessionStore = std::make_shared<AuthSessionStore>(paths);
    services.rememberedPasswordStore = std::make_unique<RememberedPasswordStore>(paths);
    services.installationIdentityStore = std::make_unique<InstallationIdentityStore>(paths);
    services.speechRecognizer = std::make_unique<LocalSpeechRecognition>(std::move(speech));
    services.overlayController = std::make_unique<PanelLessOverlayControl>();
    // Without a picker from the caller, UnavailableDocumentPicker takes its place, so the import
    // service is not handed a null one.
    services.documentImportService = std::make_unique<DocumentImportAdapter>(std::make_unique<DocumentImportService>(
        paths, DocumentImportService::Dependencies{
                   documentPicker ? std::move(documentPicker) : std::make_shared<UnavailableDocumentPicker>(), nullptr,
                   std::nullopt}));
    services.preparedSessionStore = std::make_unique<PreparedSessionStore>(paths);
    services.recentHistoryStore = std::make_unique<RecentHistoryStore>(paths);
    services.unarchivedHistoryStore = std::make_unique<UnarchivedHistoryStore>(paths);

    services.makeSessionPreparationService = [](PreparedSessionStore& store) {
        return std::make_unique<SessionPreparationAdapter>(store);
    };
    // The provider shares the session store but gets the scheduler only by reference. The
    // function's own copy keeps the scheduler alive as long as the function itself exists.
    services.makeLLMProvider = [store = services.authSessionStore, scheduler = services.scheduler](
                                   const QString& baseURL, const RemoteAuthenticationConfiguration& configuration)
        -> std::shared_ptr<LLMProvider> {
        return std::make_shared<RemoteLLMProvider>(baseURL, store, configuration, *scheduler);
    };
    // Network and clock are captured as raw pointers and dereferenced at the call, so the
    // scheduler must still be held by someone then. Moving the bundle does not disturb them, as
    // the objects behind the shared pointers stay where they are.
    services.makeFaultReportService = [paths, network = services.network.get(), clock = services.scheduler.get()](
                                          const FaultReportClientConfiguration& configuration, AuthSessionStore& sessions) {
        return std::make_unique<FaultReportServiceAdapter>(
            std::make_unique<FaultReportService>(configuration, sessions, *network, *clock, paths));
    };
    services.markGracefulTermination = gracefulTerminationMark(paths);
    services.markPermissionRestart = permissionRestartMark(paths);

    // Must come after the engine and the speech locales are set, or it would be given null
    // pointers. The availability checker below shares the same engine.
    services.languageCatalogLoader =
        std::make_unique<EngineLanguageCatalogLoader>(services.translationEngine, services.speechLocales);
    services.translationAvailabilityChecker = std::make_unique<EngineTranslationAvailability>(services.translationEngine);
    services.windowControl = std::make_unique<RegisteredWindowControl>();
    services.lifecycleEvents = std::make_shared<AppLifecycleEvents>();
    services.lifecycleEvents->attachToApplication();
    services.lexicalTagger = std::make_unique<ApertiumLexicalTagger>(std::make_shared<ApertiumTagger>());
    services.languageRecognizer = std::make_unique<FastTextLanguageRecognizer>();
    services.backendClients = std::make_unique<RemoteBackendClients>(services.scheduler);
    services.urlOpener = std::make_unique<DesktopUrlOpener>();
    services.applicationControl = std::make_unique<QtApplicationControl>();
    // A null chooser from the caller is replaced by NoFolderChooser, so this member is set either
    // way.
    services.folderChooser = folderChooser ? std::move(folderChooser) : std::make_unique<NoFolderChooser>();
    services.fileRevealer = std::make_unique<FileManagerRevealer>();
    services.settingsOpener = std::make_unique<SoundSettingsOpener>();
    // The factories captured shared or raw pointers and copies, not `services` itself, so they
    // stay valid when the value is moved out.
    return services;
}
