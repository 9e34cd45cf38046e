// Core of the view model: construction and start-up, the property observers,
// the services made on first use, and the application lifecycle.
#include "viewmodel/AppViewModel.h"

#include "diagnostics/DebugLog.h"
#include "models/Authentication.h"
#include "storage/AuthSessionStore.h"
#include "storage/InstallationIdentityStore.h"
#include "storage/PreparedSessionStore.h"
#include "storage/RecentHistoryStore.h"
#include "storage/RememberedPasswordStore.h"
#include "storage/SettingsStore.h"
#include "viewmodel/AccountFailures.h"
#include "viewmodel/AppLifecycleEvents.h"
#include "viewmodel/FaultReports.h"
#include "viewmodel/LanguageCatalog.h"
#include "viewmodel/OverlayControl.h"
#include "viewmodel/SessionPreparation.h"
#include "viewmodel/SignInRules.h"
#include "viewmodel/TranslationDriverHost.h"
#include "viewmodel/WindowControl.h"

#include "core/TextUtils.h"

#include <QPointer>

AppViewModel::AppViewModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.scheduler && m_services.settingsStore && m_services.languageCatalogLoader
             && m_services.backendClients);

    // Initial values, stored silently: no notification, no observer.
    m_supportedLanguageCatalog = m_services.languageCatalogLoader->fallbackCatalog();
    m_preferences = m_services.settingsStore->load();

    // From here on every step is an assignment: it notifies, and the
    // preferences' observer saves each time.
    migrateLegacyRememberedPasswordIfNeeded();
    setPassword(loadRememberedPasswordIfNeeded());
    resetQAAudioDefaults(std::nullopt);
    setAuthStatusText(initialAuthStatusText());
    if (m_preferences.autoLogin && hasStoredAuthSession()) {
        setAuthStatusText(QStringLiteral("正在恢复登录状态"));
        // The start-up restore holds the busy flag until it ends.
        m_state.account.startupHoldsAuthLoading = true;
        holdAuthLoading();
        setIsAutoRestoringSession(true);
    }
    if (m_services.rememberedPasswordStore->takeLostToDamagedKey())
        setErrorText(QStringLiteral("登录状态已失效，请重新登录"));
    setPreparedSessions(m_services.preparedSessionStore->load());
    takeSessionsKeptAside();
    setRecentHistorySessions(m_services.recentHistoryStore->load(currentAccountScope()));
    applySupportedLanguageCatalog(m_supportedLanguageCatalog);
    setTranscript(waitingQuestionPlaceholder(m_preferences.mode));
    setTranslation(currentTargetLanguage().displayName() + QStringLiteral("理解会出现在这里"));
    connectDisplayItemModels();
    debugLog(QStringLiteral("app"), QStringLiteral("init mode=") + rawValue(m_preferences.mode)
                                        + QStringLiteral(" translationLog=") + m_services.identity.runtimeLogPath);
    registerAppLifecycleObservers();
    restorePreparationStateFromPreparedSessions();
    refreshPermissionAudit();
    refreshTranslationAvailability();
    syncDramaAutoDetectionPresentationState();
    if (m_services.translationEngine)
        m_translationDrivers = std::make_unique<TranslationDriverHost>(*this, *m_services.translationEngine, scheduler());

    connectDerivedValueSignals();
    m_services.speechRecognizer->setBacklogHandler([self = QPointer<AppViewModel>(this)](bool behind) {
        if (self)
            self->recognitionBacklogChanged(behind);
    });
    // The slow start-up work begins once the constructor has returned and the
    // main loop is free; a view model gone by then starts none of it.
    scheduler().later(this, [this] { startStartupTasks(); });
}

// Tasks still in flight hold only a QPointer and end without work. The
// account event stream would never end by itself: it is cancelled.
AppViewModel::~AppViewModel()
{
    finishAllQmlRequests();
    m_state.account.appEventStreamTask.reset();
    // A task still waiting (the microphone watchdog's sleep) must wake up to
    // end; one never woken keeps its frame and the scheduler forever.
    m_state.sessionTasks = {};
}

double AppViewModel::overlayWindowOpacity() const
{
    return 1.0;
}

// --- Observers ---

void AppViewModel::preferencesDidChange(const AppPreferences&)
{
    trackTranslationPairGeneration();
    try {
        m_services.settingsStore->save(m_preferences);
    } catch (const std::exception& error) {
        // The preferences in memory stay in force for this run; the user
        // learns that they will not outlive it.
        setErrorText(QStringLiteral("保存设置失败：") + AccountFailures::userMessage(error));
        debugLog(QStringLiteral("settings"), QStringLiteral("save failed error=") + AccountFailures::errorDescription(error));
    }
    m_services.overlayController->updateAppearance(overlayWindowOpacity());
}

void AppViewModel::isOverlayPinnedDidChange(bool)
{
    m_services.overlayController->setPinned(m_isOverlayPinned);
}

void AppViewModel::preProjectDescriptionDidChange(const QString& previous)
{
    if (m_preProjectDescription == previous)
        return;
    cancelPreparationForChangedMaterials(AppMode::pre);
    // Compared on the whole text: an edit of white space still invalidates the prepared session.
    if (activePreparedSession(AppMode::pre)) {
        markPreparedSessionStale(AppMode::pre);
        return;
    }
    if (!TextUtils::isBlank(m_preProjectDescription))
        setPreRuntimeState(SessionRuntimeState::filesSelected);
}

// --- Construction helpers ---

void AppViewModel::migrateLegacyRememberedPasswordIfNeeded()
{
    const QString legacyPassword = m_preferences.rememberedPassword;
    if (legacyPassword.isEmpty())
        return;
    if (m_preferences.rememberPassword) {
        const QString email = SignInRules::normalizedEmail(m_preferences.email);
        m_services.rememberedPasswordStore->save(legacyPassword, email);
        debugLog(QStringLiteral("auth"), QStringLiteral("legacy remembered password migrated email=") + email);
    }
    // Dropped without being stored when remembering is off.
    updatePreferences([](AppPreferences& preferences) { preferences.rememberedPassword.clear(); });
}

QString AppViewModel::loadRememberedPasswordIfNeeded() const
{
    if (!m_preferences.rememberPassword)
        return {};
    return m_services.rememberedPasswordStore->loadPassword(SignInRules::normalizedEmail(m_preferences.email));
}

void AppViewModel::resetQAAudioDefaults(std::optional<AppMode> mode)
{
    const bool resetPre = !mode || *mode == AppMode::pre;
    const bool resetInterview = !mode || *mode == AppMode::interview;
    // Assigned even when already systemAudio: each assignment saves.
    if (resetPre) {
        updatePreferences([](AppPreferences& p) { p.preAudioInputSource = AudioInputSource::systemAudio; });
        m_state.session.preSessionAudioInputSource = AudioInputSource::systemAudio;
    }
    if (resetInterview) {
        updatePreferences([](AppPreferences& p) { p.interviewAudioInputSource = AudioInputSource::systemAudio; });
        m_state.session.interviewSessionAudioInputSource = AudioInputSource::systemAudio;
    }
}

QString AppViewModel::initialAuthStatusText()
{
    return QStringLiteral("正在初始化正式服务端状态…");
}

QString AppViewModel::initialLectureSummaryStatusText()
{
    // Names the lecture header's chip, which reads "总结".
    return QStringLiteral("点击右上角“总结”生成本段总结和 Todo");
}

bool AppViewModel::hasStoredAuthSession() const
{
    try {
        return m_services.authSessionStore->load().has_value();
    } catch (const std::exception& error) {
        // An unreadable session file is no stored session; nothing to tell the user.
        debugLog(QStringLiteral("auth"), QStringLiteral("stored session unreadable error=") + QString::fromUtf8(error.what()));
        return false;
    }
}

QString AppViewModel::currentAccountScope() const
{
    return TextUtils::lowercased(TextUtils::trimmed(m_preferences.email));
}

void AppViewModel::applySupportedLanguageCatalog(std::shared_ptr<const LanguageCatalog> catalog)
{
    const bool replaced = catalog != m_supportedLanguageCatalog;
    m_supportedLanguageCatalog = std::move(catalog);
    // A list nobody has read yet is listed from this catalog when first read;
    // what else derives from the catalog is told at once.
    if (m_supportedSourceLanguages)
        setSupportedSourceLanguages(m_supportedLanguageCatalog->sourceLanguages());
    if (m_supportedTargetLanguages)
        setSupportedTargetLanguages(m_supportedLanguageCatalog->targetLanguages());
    if (replaced && (!m_supportedSourceLanguages || !m_supportedTargetLanguages))
        Q_EMIT languageSelectionChanged();
    // The built-in list only stands in for the machine's: a stored language
    // it lacks may well be offered here, and is kept until the machine says.
    if (holdsMachineLanguageCatalog())
        normalizeStoredTranslationPairs();
    syncDramaAutoDetectionAfterCatalogRefresh();
    refreshPermissionAudit();
    refreshTranslationAvailability();
}

bool AppViewModel::holdsMachineLanguageCatalog() const
{
    return m_supportedLanguageCatalog != m_services.languageCatalogLoader->fallbackCatalog();
}

SupportedTranslationLanguage AppViewModel::currentTargetLanguage() const
{
    return currentTranslationPair().target;
}

// --- Services made on first use ---

SessionPreparation& AppViewModel::sessionPreparationService()
{
    if (!m_sessionPreparationService)
        m_sessionPreparationService = m_services.makeSessionPreparationService(*m_services.preparedSessionStore);
    return *m_sessionPreparationService;
}

FaultReports& AppViewModel::faultReportService()
{
    if (!m_faultReportService)
        m_faultReportService = m_services.makeFaultReportService(faultReportConfiguration(), *m_services.authSessionStore);
    return *m_faultReportService;
}

FaultReportClientConfiguration AppViewModel::faultReportConfiguration()
{
    const AppIdentity& identity = m_services.identity;
    return FaultReportClientConfiguration{currentBackendBaseURL(), installationId(), identity.platform,
                                          identity.deviceName,     identity.appVersion, identity.appBuild};
}

QString AppViewModel::installationId()
{
    if (!m_installationId)
        m_installationId = m_services.installationIdentityStore->loadOrCreate();
    return *m_installationId;
}

// --- Start-up tasks ---

void AppViewModel::startStartupTasks()
{
    runFaultReportStartup();
    runLanguageCatalogLoad();
    removeAbandonedHistoryTemporaries();
    runRemoteStartup();
}

QCoro::Task<> AppViewModel::runFaultReportStartup()
{
    try {
        co_await faultReportService().bootstrap(rawValue(m_preferences.mode));
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("fault-report"), QStringLiteral("bootstrap failed error=") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> AppViewModel::runLanguageCatalogLoad()
{
    QPointer<AppViewModel> self(this);
    std::shared_ptr<const LanguageCatalog> catalog;
    try {
        catalog = co_await m_services.languageCatalogLoader->load();
    } catch (const std::exception& error) {
        debugLog(QStringLiteral("app"), QStringLiteral("language catalog load failed error=") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    m_state.launch.languageCatalogLoaded = true;
    if (!catalog) {
        // Nothing more to wait for: a sheet held back for the languages is
        // decided now, and a pair that was still being checked is checked again.
        refreshPermissionAudit();
        refreshTranslationAvailability();
        co_return;
    }
    applySupportedLanguageCatalog(std::move(catalog));
}

QCoro::Task<> AppViewModel::runRemoteStartup()
{
    co_await bootstrapRemoteStartupState();
}

// --- Lifecycle ---

void AppViewModel::registerAppLifecycleObservers()
{
    AppLifecycleEvents* events = m_services.lifecycleEvents.get();
    if (!events)
        return;
    // A second registration replaces the first: each event is handled once.
    disconnect(m_appTerminationObserver);
    disconnect(m_appDidBecomeActiveObserver);
    // Direct: the run state must be on disk before the process exits.
    m_appTerminationObserver = connect(events, &AppLifecycleEvents::willTerminate, this, [this] {
        // The last chance for the running session and those a full disk kept
        // out of the recent history. The session is taken and the microphone
        // closed before anything is written, which a busy disk makes wait.
        keepSessionsAtQuit();
        if (m_services.markGracefulTermination)
            m_services.markGracefulTermination(rawValue(m_preferences.mode), currentAppVersion());
        writeSessionsKeptAtQuit();
    }, Qt::DirectConnection);
    m_appDidBecomeActiveObserver = connect(events, &AppLifecycleEvents::didBecomeActive, this, [this] {
        refreshRemoteAccountStatusSilently(QStringLiteral("app-active"));
    });
}

PrimaryWindow* AppViewModel::primaryWindow() const
{
    return m_services.windowControl ? m_services.windowControl->primaryWindow() : nullptr;
}
