#include "ViewModelTest.h"

#include "backend/RemoteLLMProvider.h"
#include "core/HttpTransport.h"
#include "core/Json.h"
#include "diagnostics/RuntimeDebugLogger.h"
#include "models/Authentication.h"
#include "storage/PreparedSessionStore.h"
#include "storage/RecentHistoryStore.h"
#include "storage/RememberedPasswordStore.h"
#include "storage/SettingsStore.h"
#include "viewmodel/DocumentImport.h"
#include "viewmodel/SessionPreparation.h"

#include "TestAwait.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class ConstructionTest : public ViewModelTest {
protected:
    static QStringList legacyPasswordLines(qint64 logMark)
    {
        return runtimeLogLinesSince(logMark, QStringLiteral("auth"))
            .filter(QStringLiteral("legacy remembered password migrated email="));
    }

    // Preferences as an older version stored them: plain JSON, legacy password included.
    void storeLegacyPreferences(const AppPreferences& preferences)
    {
        QSettings defaults(paths().userDefaultsFile(), QSettings::IniFormat);
        defaults.setValue(QLatin1String(SettingsStore::key), Json::encode(preferences));
        defaults.sync();
    }
};

TEST_F(ConstructionTest, FirstLaunch)
{
    const qint64 logMark = runtimeLogSize();
    AppViewModel& model = start();

    EXPECT_EQ(model.preferences().mode, AppMode::pre);
    EXPECT_TRUE(model.password().isEmpty());
    EXPECT_TRUE(model.preparedSessions().empty());
    EXPECT_TRUE(model.recentHistorySessions().empty());
    EXPECT_EQ(model.authStatusText(), QStringLiteral("正在初始化正式服务端状态…"));
    EXPECT_FALSE(model.isAuthLoading());
    EXPECT_FALSE(model.isAutoRestoringSession());
    EXPECT_EQ(model.transcript(), waitingQuestionPlaceholder(AppMode::pre));
    EXPECT_EQ(model.translation(),
              SupportedTranslationLanguage::simplifiedChinese().displayName() + QStringLiteral("理解会出现在这里"));
    EXPECT_EQ(model.supportedSourceLanguages(), catalogLoader->fallback->sourceLanguages());
    EXPECT_EQ(model.translationAvailabilityStatus(), LocalTranslationAvailabilityStatus::checking);
    EXPECT_EQ(model.permissionStatusText(), QStringLiteral("尚未检查权限"));
    EXPECT_EQ(model.permissionAudit().speechCapabilityMessage, PermissionAudit::empty().speechCapabilityMessage);
    EXPECT_EQ(model.prePreparationStatusText(), QStringLiteral("还未初始化"));
    EXPECT_EQ(model.interviewPreparationStatusText(), QStringLiteral("还未初始化"));
    EXPECT_EQ(model.dramaAutoDetectionStatusText(), QStringLiteral("启动后自动识别"));
    EXPECT_FALSE(model.errorText().has_value());
    EXPECT_FALSE(model.showsPermissionSheet());
    EXPECT_TRUE(model.loginTurnstilePolicy().singleDeviceSessions);
    EXPECT_FALSE(model.loginTurnstilePolicy().loginTurnstileEnabled);
    EXPECT_EQ(model.loginTurnstileClientState(), LoginTurnstileClientState::idle());
    EXPECT_EQ(model.backendConnectionState(), BackendConnectionState::idle);
    // The loaded preferences were stored silently; only the two audio resets
    // ran the observer (the pairs wait for the machine's catalog).
    EXPECT_EQ(overlay->opacities.size(), 2u);
    EXPECT_TRUE(overlay->pins.empty());
    EXPECT_EQ(runtimeLogLinesSince(logMark, QStringLiteral("app")),
              QStringList{QStringLiteral("init mode=pre translationLog=") + RuntimeDebugLogger::logFileURL().toLocalFile()});
    EXPECT_TRUE(legacyPasswordLines(logMark).isEmpty());
}

// The built-in list cannot tell what this machine translates: a pair it lacks
// is checked with the engine until the machine's catalog has answered, and
// only a pair that catalog does not offer is unsupported at once.
TEST_F(ConstructionTest, APairTheBuiltInListLacksIsCheckedUntilTheMachinesCatalogAnswers)
{
    const std::vector<SupportedTranslationLanguage> frenchOnly{SupportedTranslationLanguage::french()};
    AppViewModel& model = start([&](Services&) { catalogLoader->fallback = std::make_shared<ListLanguageCatalog>(frenchOnly); });

    EXPECT_EQ(model.translationAvailabilityStatus(), LocalTranslationAvailabilityStatus::checking);
    runLaterTurns();
    EXPECT_EQ(checker->checks.size(), 2u);
    checker->checks.back().resolve(LocalTranslationAvailabilityStatus::unsupported);
    EXPECT_FALSE(model.errorText().has_value());
    EXPECT_FALSE(model.showsPermissionSheet());

    catalogLoader->loads.front().resolve(std::make_shared<ListLanguageCatalog>(frenchOnly));
    EXPECT_EQ(model.translationAvailabilityStatus(), LocalTranslationAvailabilityStatus::unsupported);
    runLaterTurns();
    EXPECT_EQ(checker->checks.size(), 2u);
    EXPECT_FALSE(model.showsPermissionSheet());
}

struct AutoSignInCase {
    const char* name;
    friend void PrintTo(const AutoSignInCase& c, std::ostream* os) { *os << c.name; }
    bool autoLogin;
    enum { none, corrupt, valid } sessionFile;
    bool restoring;
};

class AutoSignInTest : public ConstructionTest, public ::testing::WithParamInterface<AutoSignInCase> {};

TEST_P(AutoSignInTest, RestoringStateFollowsTheStoredSession)
{
    const AutoSignInCase& c = GetParam();
    AppPreferences preferences;
    preferences.autoLogin = c.autoLogin;
    storePreferences(preferences);
    if (c.sessionFile == AutoSignInCase::valid)
        storeValidSession();
    else if (c.sessionFile == AutoSignInCase::corrupt)
        writeFile(QStringLiteral("data/Quillorbit/auth-session.json"), "not a session");

    AppViewModel& model = start();

    EXPECT_EQ(model.isAuthLoading(), c.restoring);
    EXPECT_EQ(model.isAutoRestoringSession(), c.restoring);
    EXPECT_EQ(model.authStatusText(), c.restoring ? QStringLiteral("正在恢复登录状态")
                                                  : QStringLiteral("正在初始化正式服务端状态…"));
    EXPECT_FALSE(model.errorText().has_value());

    // The remote start-up ends the restoring state whatever its outcome.
    runLaterTurns();
    ASSERT_EQ(backend.publicConfigs.size(), 1u);
    backend.publicConfigs.front().resolve(
        Outcome<RemoteAppConfig>::failure(TransportError(TransportError::Kind::cannotConnect, QStringLiteral("refused"))));
    runLaterTurns();
    EXPECT_FALSE(model.isAuthLoading());
    EXPECT_FALSE(model.isAutoRestoringSession());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoSignInTest,
    ::testing::Values(AutoSignInCase{"noSessionFile", true, AutoSignInCase::none, false},
                      AutoSignInCase{"corruptSessionFile", true, AutoSignInCase::corrupt, false},
                      AutoSignInCase{"validSession", true, AutoSignInCase::valid, true},
                      AutoSignInCase{"autoLoginOff", false, AutoSignInCase::valid, false}),
    [](const auto& info) { return std::string(info.param.name); });

// An older unsealed session file is sealed again when the store reads it: a
// probe for whether the initialiser looked at the session at all.
TEST_F(ConstructionTest, TheSessionStoreIsReadOnlyWhenSigningInAutomatically)
{
    AuthSession session;
    session.accessToken = QStringLiteral("access");
    session.refreshToken = QStringLiteral("refresh");
    const QString sessionFile = writeFile(QStringLiteral("data/Quillorbit/auth-session.json"), Json::encode(session));
    const QByteArray unsealed = readFile(sessionFile);

    AppPreferences preferences;
    preferences.autoLogin = false;
    storePreferences(preferences);
    EXPECT_FALSE(start().isAutoRestoringSession());
    EXPECT_EQ(readFile(sessionFile), unsealed);

    preferences.autoLogin = true;
    storePreferences(preferences);
    EXPECT_TRUE(start().isAutoRestoringSession());
    EXPECT_NE(readFile(sessionFile), unsealed);
}

TEST_F(ConstructionTest, LegacyPasswordMovesToTheSealedStoreWhenRemembering)
{
    AppPreferences preferences;
    preferences.email = QStringLiteral("  Me@Example.COM ");
    preferences.rememberPassword = true;
    preferences.rememberedPassword = QStringLiteral("hunter2");
    storeLegacyPreferences(preferences);
    const qint64 logMark = runtimeLogSize();

    AppViewModel& model = start();

    EXPECT_EQ(legacyPasswordLines(logMark).size(), 1);
    EXPECT_EQ(model.password(), QStringLiteral("hunter2"));
    EXPECT_TRUE(model.preferences().rememberedPassword.isEmpty());
    EXPECT_TRUE(storedPreferences().rememberedPassword.isEmpty());
    EXPECT_EQ(RememberedPasswordStore(paths()).loadPassword(QStringLiteral("me@example.com")), QStringLiteral("hunter2"));
    EXPECT_EQ(overlay->opacities.size(), 3u); // the migration is one more assignment
}

TEST_F(ConstructionTest, LegacyPasswordIsDroppedWhenNotRemembering)
{
    AppPreferences preferences;
    preferences.email = QStringLiteral("me@example.com");
    preferences.rememberPassword = false;
    preferences.rememberedPassword = QStringLiteral("hunter2");
    storeLegacyPreferences(preferences);
    const qint64 logMark = runtimeLogSize();

    AppViewModel& model = start();

    EXPECT_TRUE(legacyPasswordLines(logMark).isEmpty());
    EXPECT_TRUE(model.password().isEmpty());
    EXPECT_TRUE(model.preferences().rememberedPassword.isEmpty());
    EXPECT_FALSE(QFile::exists(RememberedPasswordStore(paths()).filePath()));
}

TEST_F(ConstructionTest, RememberedPasswordFillsThePasswordField)
{
    AppPreferences preferences;
    preferences.email = QStringLiteral("me@example.com");
    preferences.rememberPassword = true;
    storePreferences(preferences);
    RememberedPasswordStore(paths()).save(QStringLiteral("pw"), QStringLiteral("me@example.com"));

    EXPECT_EQ(start().password(), QStringLiteral("pw"));
}

TEST_F(ConstructionTest, AnsweringModesGoBackToSystemAudio)
{
    AppPreferences preferences;
    preferences.preAudioInputSource = AudioInputSource::microphone;
    preferences.interviewAudioInputSource = AudioInputSource::microphone;
    preferences.lectureAudioInputSource = AudioInputSource::microphone;
    storePreferences(preferences);

    AppViewModel& model = start();

    EXPECT_EQ(model.preferences().preAudioInputSource, AudioInputSource::systemAudio);
    EXPECT_EQ(model.preferences().interviewAudioInputSource, AudioInputSource::systemAudio);
    EXPECT_EQ(model.preferences().lectureAudioInputSource, AudioInputSource::microphone);
    ASSERT_EQ(model.preferences().mode, AppMode::pre);
    EXPECT_EQ(model.currentAudioInputSource(), AudioInputSource::systemAudio);
    EXPECT_EQ(model.state().session.interviewSessionAudioInputSource, AudioInputSource::systemAudio);
    EXPECT_EQ(storedPreferences().interviewAudioInputSource, AudioInputSource::systemAudio);
}

TEST_F(ConstructionTest, RecentHistoryIsThatOfTheTrimmedLowerCasedAccount)
{
    const auto sessionFor = [](const QString& scope) {
        RecentHistorySession session;
        session.accountScope = scope;
        return session;
    };
    RecentHistoryStore store(paths());
    store.insert(sessionFor(QStringLiteral("me@example.com")));
    store.insert(sessionFor(QString()));
    store.insert(sessionFor(QStringLiteral("other@example.com")));
    AppPreferences preferences;
    preferences.email = QStringLiteral(" ME@example.com\n");
    storePreferences(preferences);

    AppViewModel& model = start();

    EXPECT_EQ(model.currentAccountScope(), QStringLiteral("me@example.com"));
    ASSERT_EQ(model.recentHistorySessions().size(), 2u);
    for (const RecentHistorySession& session : model.recentHistorySessions())
        EXPECT_NE(session.accountScope, QStringLiteral("other@example.com"));
}

// Stored pairs are normalised against the catalog the machine reports, never
// against the built-in list that stands in until then.
TEST_F(ConstructionTest, StoredPairsAreNormalisedAgainstTheMachinesCatalog)
{
    AppPreferences preferences;
    preferences.lectureTranslationPair = TranslationPair{SupportedTranslationLanguage(QStringLiteral("ja")),
                                                         SupportedTranslationLanguage::english()};
    preferences.dramaTranslationPair = TranslationPair{SupportedTranslationLanguage::english(),
                                                       SupportedTranslationLanguage::english()};
    storePreferences(preferences);

    AppViewModel& model = start();
    EXPECT_EQ(model.preferences().lectureTranslationPair, preferences.lectureTranslationPair);
    EXPECT_EQ(model.preferences().dramaTranslationPair, preferences.dramaTranslationPair);
    EXPECT_EQ(storedPreferences().lectureTranslationPair, preferences.lectureTranslationPair);
    runLaterTurns();
    catalogLoader->loads.front().resolve(standardTestCatalog());

    // Japanese is not offered: the default source takes its place, the target is kept.
    EXPECT_EQ(model.preferences().preTranslationPair.source.translationIdentifier(), QStringLiteral("fr"));
    EXPECT_EQ(model.preferences().interviewTranslationPair.target.translationIdentifier(), QStringLiteral("en"));
    // English cannot translate into itself: the default target.
    EXPECT_EQ(model.preferences().dramaTranslationPair.target.translationIdentifier(), QStringLiteral("zh"));
    EXPECT_EQ(storedPreferences().dramaTranslationPair, model.preferences().dramaTranslationPair);
}

// A target the built-in list lacks (Catalan) is kept through the start when
// the machine offers it, launch after launch, and nothing is said about it.
TEST_F(ConstructionTest, AStoredTargetTheBuiltInListLacksIsStillChosenAfterARestart)
{
    using Language = SupportedTranslationLanguage;
    const Language catalan(QStringLiteral("ca"));
    const auto machine = std::make_shared<ListLanguageCatalog>(std::vector<Language>{Language::english(), Language::spanish(), catalan});
    AppPreferences preferences;
    preferences.mode = AppMode::lecture;
    preferences.preTranslationPair = preferences.interviewTranslationPair = preferences.lectureTranslationPair =
        TranslationPair{Language::english(), catalan};
    preferences.dramaTranslationPair = TranslationPair{Language::english(), catalan};
    storePreferences(preferences);

    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE(launch);
        AppViewModel& model = start();
        model.setIsSignedIn(true);
        EXPECT_EQ(model.currentTargetLanguage().translationIdentifier(), QStringLiteral("ca"));
        // Asked of the engine, not refused by the built-in list.
        EXPECT_EQ(model.translationAvailabilityStatus(), LocalTranslationAvailabilityStatus::checking);
        runLaterTurns();
        catalogLoader->loads.front().resolve(machine);
        settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        EXPECT_EQ(model.preferences().lectureTranslationPair.target.translationIdentifier(), QStringLiteral("ca"));
        EXPECT_EQ(model.preferences().dramaTranslationPair.target.translationIdentifier(), QStringLiteral("ca"));
        EXPECT_EQ(model.translationAvailabilityStatus(), LocalTranslationAvailabilityStatus::installed);
        model.selectMode(AppMode::lecture);
        settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
        EXPECT_FALSE(model.errorText().has_value());
        EXPECT_FALSE(model.showsPermissionSheet());
        EXPECT_FALSE(model.isPreparingTranslationAssets());
    }
    EXPECT_EQ(storedPreferences().lectureTranslationPair, preferences.lectureTranslationPair);
    EXPECT_EQ(storedPreferences().dramaTranslationPair, preferences.dramaTranslationPair);
}

// A stored pair the machine cannot translate gives way to one that works now
// rather than one whose pack would be downloaded unasked, and the user is told
// once: after signing in when the catalog comes before. The built-in default
// gives way silently: the user never chose it, and naming it would contradict
// the languages on screen.
TEST_F(ConstructionTest, APairTheMachineLacksGivesWayToAnInstalledOneAndSaysSoOnce)
{
    using Language = SupportedTranslationLanguage;
    const Language basque(QStringLiteral("eu"));
    const auto machine = std::make_shared<ListLanguageCatalog>(
        std::vector<Language>{Language::english(), basque, Language::spanish()}, QSet<QString>{},
        QSet<QString>{QStringLiteral("en>eu")});
    AuthSession session;
    session.accessToken = QStringLiteral("access");
    session.account.email = QStringLiteral("me@example.com");

    // The default pair, on a first launch: replaced, and nothing said.
    AppViewModel& first = start();
    runLaterTurns();
    catalogLoader->loads.front().resolve(machine);
    EXPECT_EQ(first.currentTranslationPair().source.translationIdentifier(), QStringLiteral("en"));
    EXPECT_EQ(first.currentTranslationPair().target.translationIdentifier(), QStringLiteral("es"));
    first.applyAuthenticatedSession(session, QStringLiteral("服务端登录成功"));
    EXPECT_FALSE(first.errorText().has_value()) << first.errorText().value_or(QString()).toStdString();
    first.selectMode(AppMode::drama);
    EXPECT_FALSE(first.errorText().has_value()) << first.errorText().value_or(QString()).toStdString();

    // A pair the user chose: said after the sign-in, once.
    AppPreferences chosen;
    chosen.preTranslationPair = chosen.interviewTranslationPair = chosen.lectureTranslationPair =
        chosen.dramaTranslationPair = TranslationPair{Language::spanish(), Language::german()};
    const QString notice = QStringLiteral("当前系统不支持 ") + Language::spanish().displayName() + QStringLiteral(" -> ")
                           + Language::german().displayName() + QStringLiteral(" 的本地翻译");
    storePreferences(chosen);
    AppViewModel& second = start();
    runLaterTurns();
    catalogLoader->loads.front().resolve(machine);
    EXPECT_FALSE(second.errorText().has_value());
    second.applyAuthenticatedSession(session, QStringLiteral("服务端登录成功"));
    EXPECT_EQ(second.errorText().value_or(QString()), notice);
    second.setErrorText(std::nullopt);
    second.applyAuthenticatedSession(session, QStringLiteral("服务端登录成功"));
    EXPECT_FALSE(second.errorText().has_value()) << "said twice";

    // Signed in already: said at once. The next launch keeps the new pair silently.
    storePreferences(chosen);
    AppViewModel& third = start();
    third.setIsSignedIn(true);
    runLaterTurns();
    catalogLoader->loads.front().resolve(machine);
    EXPECT_EQ(third.errorText().value_or(QString()), notice);
    // Drama's pair gave way too: said when drama is chosen, once.
    third.setErrorText(std::nullopt);
    third.selectMode(AppMode::drama);
    EXPECT_EQ(third.errorText().value_or(QString()), notice);
    third.setErrorText(std::nullopt);
    third.selectMode(AppMode::lecture);
    third.selectMode(AppMode::drama);
    EXPECT_FALSE(third.errorText().has_value());
    AppViewModel& fourth = start();
    fourth.setIsSignedIn(true);
    runLaterTurns();
    catalogLoader->loads.front().resolve(machine);
    EXPECT_EQ(fourth.currentTranslationPair().source.translationIdentifier(), QStringLiteral("es"));
    EXPECT_FALSE(fourth.errorText().has_value());
}

TEST_F(ConstructionTest, StartUpTasksBeginOnALaterTurn)
{
    AppViewModel& model = start();
    EXPECT_TRUE(faultBootstrapModes.empty());
    EXPECT_TRUE(catalogLoader->loads.empty());
    EXPECT_TRUE(backend.publicConfigs.empty());
    EXPECT_TRUE(speech->audits.empty()); // the audits too are tasks of a later turn

    runLaterTurns();
    EXPECT_EQ(faultBootstrapModes, std::vector<QString>{QStringLiteral("pre")});
    EXPECT_EQ(catalogLoader->loads.size(), 1u);
    EXPECT_EQ(backend.publicConfigs.size(), 1u); // the start-up backend check
    EXPECT_EQ(speech->audits.size(), 2u);
    EXPECT_EQ(checker->checks.size(), 2u);

    // The machine's catalog arrives: applied, with one more audit and availability check.
    const auto machineCatalog = standardTestCatalog({QStringLiteral("fr>zh")});
    catalogLoader->loads.front().resolve(machineCatalog);
    EXPECT_EQ(model.supportedSourceLanguages(), machineCatalog->sourceLanguages());
    // fr -> zh is no longer offered: the shared pair was repaired.
    EXPECT_NE(model.preferences().lectureTranslationPair.target.translationIdentifier(), QStringLiteral("zh"));
    // The placeholder names the repaired pair's target, not the old one.
    EXPECT_EQ(model.translation(), model.currentTranslationPair().target.displayName() + QStringLiteral("理解会出现在这里"));
    runLaterTurns();
    EXPECT_EQ(speech->audits.size(), 3u);
    EXPECT_EQ(checker->checks.size(), 3u);
}

TEST_F(ConstructionTest, AViewModelGoneBeforeItsTasksStartStartsNone)
{
    start();
    vm.reset();
    runLaterTurns();
    EXPECT_TRUE(faultBootstrapModes.empty());
    EXPECT_EQ(scheduler->pendingCount(), 0u);
}

TEST_F(ConstructionTest, ServicesMadeOnFirstUseAreMadeOnce)
{
    AppViewModel& model = start();
    EXPECT_EQ(preparationServicesMade, 0);
    SessionPreparation* first = &model.sessionPreparationService();
    EXPECT_EQ(first, &model.sessionPreparationService());
    EXPECT_EQ(preparationServicesMade, 1);

    runLaterTurns();
    ASSERT_EQ(faultConfigurations.size(), 1u);
    FaultReports* reports = &model.faultReportService();
    EXPECT_EQ(reports, &model.faultReportService());
    EXPECT_EQ(faultConfigurations.size(), 1u);

    const FaultReportClientConfiguration& configuration = faultConfigurations.front();
    EXPECT_EQ(configuration.platform, QStringLiteral("linux"));
    EXPECT_EQ(configuration.baseURL, model.currentBackendBaseURL());
    EXPECT_FALSE(configuration.installID.isEmpty());
}

// Mended: an installation id that cannot be stored is still one id for the whole process.
TEST_F(ConstructionTest, TheInstallationIdIsReadOncePerProcess)
{
    // A folder where the id file should be: every write fails.
    ASSERT_TRUE(QDir().mkpath(paths().dataFile(QStringLiteral("install-id.txt"))));
    AppViewModel& model = start();
    const QString first = model.faultReportConfiguration().installID;
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(model.faultReportConfiguration().installID, first);
}

// The real collaborators over a temporary folder: the view model starts and
// its start-up tasks run without touching anything outside that folder.
// Every client of the process shares one network access manager.
TEST_F(ConstructionTest, ProductionServicesShareOneNetworkAccessManager)
{
    const Services services = Services::production(paths(), scheduler);
    EXPECT_EQ(services.network.get(), HttpTransport::sharedAccessManager());
    EXPECT_TRUE(services.backendClients && services.urlOpener && services.applicationControl);
}

TEST_F(ConstructionTest, ConstructsWithTheProductionServices)
{
    // The start-up backend check may still be on its way when the test ends,
    // and a request's scheduler must outlive it: this one lives as long as
    // the process.
    static const auto processScheduler = std::make_shared<VirtualScheduler>();
    scheduler = processScheduler;
    auto model = std::make_unique<AppViewModel>(Services::production(paths(), scheduler));
    // Listening before the start-up tasks run: an audit that is back by then
    // is applied while they start.
    QSignalSpy audits(model.get(), &AppViewModel::permissionAuditChanged);
    runLaterTurns();
    // The start-up backend check is on its way to the built-in backend.
    EXPECT_EQ(model->backendConnectionState(), BackendConnectionState::checking);
    EXPECT_FALSE(model->supportedSourceLanguages().empty());
    EXPECT_TRUE(QFile::exists(paths().dataFile(QStringLiteral("fault-report-run-state.json"))));

    // The recogniser's real audit (files and the sound server only) comes back and is applied.
    // Worker threads report through the event loop; refreshes they trigger start on later turns.
    ASSERT_TRUE(waitUntil([&] { return !audits.isEmpty(); }));
    EXPECT_NE(model->permissionStatusText(), QStringLiteral("尚未检查权限"));

    // The document import reads real files and caches them in the data folder;
    // without a file dialog a pick reads as cancelled.
    DocumentImport& documents = model->documentImportService();
    EXPECT_TRUE(documents.pickDocumentURLs(AppMode::pre, 0, std::nullopt, std::nullopt, std::nullopt).empty());
    const QString notes = writeFile(QStringLiteral("files/notes.md"), "  Robot arm\r\n");
    const auto imported = awaitTask(documents.importDocuments({notes}, AppMode::interview, InterviewDocumentRole::resume, CancelToken()));
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].extractedText, QStringLiteral("Robot arm"));
    EXPECT_TRUE(imported[0].localStructuredDigest);
    EXPECT_TRUE(QFile::exists(paths().dataFile(QStringLiteral("document-extraction-cache.json"))));
    EXPECT_TRUE(QFile::exists(paths().dataFile(QStringLiteral("interview-material-digests.json"))));

    // A defence with only a short description is prepared on the device and stored as active.
    SessionPreparationInput input{AppMode::pre, QStringLiteral("me@example.com"), QStringLiteral("fp"),
                                  std::make_shared<FakeLLMProvider>(), {}, {}, QStringLiteral("Robot arm")};
    const SessionPreparationResult prepared = awaitTask(model->sessionPreparationService().prepare(input, CancelToken()));
    EXPECT_TRUE(prepared.session.preparedDigest.startsWith(QStringLiteral("Minimal project context:")));
    EXPECT_EQ(PreparedSessionStore(paths()).load(), prepared.allSessions);
}

// Every use gets a client of its own, built from what the caller passes.
TEST_F(ConstructionTest, ProductionAnswerClientsAreBackendClientsBuiltPerUse)
{
    Services services = Services::production(paths(), scheduler);
    ASSERT_TRUE(services.makeLLMProvider);
    const RemoteAuthenticationConfiguration configuration{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("id"),
                                                          QStringLiteral("linux"), std::nullopt, std::nullopt,
                                                          std::nullopt};
    const std::shared_ptr<LLMProvider> first = services.makeLLMProvider(configuration.baseURL, configuration);
    const std::shared_ptr<LLMProvider> second = services.makeLLMProvider(configuration.baseURL, configuration);
    ASSERT_TRUE(dynamic_cast<RemoteLLMProvider*>(first.get()));
    EXPECT_NE(first, second);
    EXPECT_EQ(first->kind(), LLMProviderKind::deepSeek);
    EXPECT_EQ(first->model(), FastModelPreset::deepseekChat);
}

// The scripted stream the view-model tests drive: steps sent while the
// handler is busy wait their turn, and a failure ends the call.
TEST_F(ConstructionTest, FakeAnswerStreamDeliversStepsInOrder)
{
    FakeLLMProvider provider;
    std::vector<LLMAnswerStreamEvent> seen;
    Deferred<bool> handlerBusy;
    bool failed = false;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await provider.streamAnswer({}, [&](LLMAnswerStreamEvent event) -> QCoro::Task<> {
                seen.push_back(event);
                if (seen.size() == 1)
                    co_await handlerBusy;
            });
        } catch (const TransportError& error) {
            failed = error.isCancellation();
        }
    };
    auto task = run();
    ASSERT_EQ(provider.streams.size(), 1u);
    FakeAnswerStream& stream = *provider.streams.front();
    stream.send(LLMAnswerStreamEvent::started());
    stream.send(LLMAnswerStreamEvent::delta(QStringLiteral("a")));
    stream.fail(TransportError(TransportError::Kind::cancelled, QStringLiteral("cancelled")));
    EXPECT_EQ(seen.size(), 1u);
    handlerBusy.resolve(true);
    EXPECT_EQ(seen, (std::vector<LLMAnswerStreamEvent>{LLMAnswerStreamEvent::started(),
                                                       LLMAnswerStreamEvent::delta(QStringLiteral("a"))}));
    EXPECT_TRUE(stream.ended);
    EXPECT_TRUE(failed);
}

} // namespace
