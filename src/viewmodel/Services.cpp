#include "viewmodel/Services.h"

#include "AppInfo.h"
#include "core/Scheduler.h"
#include "models/RemoteAuthenticationConfiguration.h"
#include "storage/AuthSessionStore.h"
#include "storage/InstallationIdentityStore.h"
#include "storage/PreparedSessionStore.h"
#include "storage/RecentHistoryStore.h"
#include "storage/RememberedPasswordStore.h"
#include "storage/SettingsStore.h"
#include "viewmodel/AppLifecycleEvents.h"
#include "viewmodel/OverlayControl.h"
#include "viewmodel/StandIns.h"
#include "viewmodel/ViewModelTuning.h"
#include "viewmodel/WindowControl.h"

Services::Services() = default;
Services::Services(Services&&) noexcept = default;
Services& Services::operator=(Services&&) noexcept = default;
Services::~Services() = default;

Services Services::production(const AppPaths& paths, std::shared_ptr<Scheduler> scheduler)
{
    Services services;
    services.scheduler = std::move(scheduler);
    services.identity = AppIdentity{
        ViewModelTuning::officialBackendBaseURL(),
        QString::fromUtf8(AppInfo::platform),
        RemoteAuthenticationConfiguration::localDeviceName(),
        QString::fromUtf8(AppInfo::version),
        QString::fromUtf8(AppInfo::build),
        paths.logFile(QStringLiteral("runtime-debug.log")),
    };

    // The start-up order of the collaborators.
    services.settingsStore = std::make_unique<SettingsStore>(paths);
    services.authSessionStore = std::make_unique<AuthSessionStore>(paths);
    services.rememberedPasswordStore = std::make_unique<RememberedPasswordStore>(paths);
    services.installationIdentityStore = std::make_unique<InstallationIdentityStore>(paths);
    services.speechRecognizer = std::make_unique<UncheckedSpeechRecognition>();
    services.overlayController = std::make_unique<PanelLessOverlayControl>();
    services.documentImportService = std::make_unique<UnavailableDocumentImport>();
    services.preparedSessionStore = std::make_unique<PreparedSessionStore>(paths);
    services.recentHistoryStore = std::make_unique<RecentHistoryStore>(paths);

    services.makeSessionPreparationService = [](PreparedSessionStore&) {
        return std::make_unique<UnavailableSessionPreparation>();
    };
    services.makeFaultReportService = [](const RemoteAuthenticationConfiguration&, AuthSessionStore&) {
        return std::make_unique<LocalOnlyFaultReports>();
    };
    services.markGracefulTermination = [](const std::optional<QString>&, const std::optional<QString>&) {};

    services.languageCatalogLoader = std::make_unique<BuiltInLanguageCatalogLoader>();
    services.translationAvailabilityChecker = std::make_unique<NoTranslationAvailability>();
    services.remoteAccount = std::make_unique<OfflineAccountSession>();
    services.windowControl = std::make_unique<RegisteredWindowControl>();
    services.lifecycleEvents = std::make_unique<AppLifecycleEvents>();
    services.lifecycleEvents->attachToApplication();
    return services;
}
