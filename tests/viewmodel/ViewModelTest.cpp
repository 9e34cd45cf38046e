/*
 * Builds an AppViewModel for each test over real stores in a temporary folder, with fakes for the
 * collaborators that would reach outside. A test first writes stored state, then calls start(),
 * which hands the fakes to the view model and keeps raw pointers to them. From then on the test
 * answers parked audits, checks and recogniser starts by hand, and turns of the virtual scheduler
 * carry the results onward. Stored files outlive a second start(), so calling it again acts like a
 * relaunch over the same data.
 */
#include "ViewModelTest.h"

#include "LoopbackServer.h"

#include "diagnostics/RuntimeDebugLogger.h"
#include "models/Authentication.h"
#include "storage/AuthSessionStore.h"
#include "storage/PreparedSessionStore.h"
#include "storage/SettingsStore.h"

#include <QFile>
#include <QFileInfo>

ViewModelTest::ViewModelTest() = default;

// The view model goes before the services its fakes point into; calls left
// unanswered end next (they may still log). The shared log writer is left
// idle: a line still being written while the process tears down its statics
// can crash the exit.
ViewModelTest::~ViewModelTest()
{
    vm.reset();
    // The tasks the view model cancelled on its way out wake on a later turn.
    scheduler->runDue();
    DeferredDetail::abandonPending();
    RuntimeDebugLogger::shared().drain(std::chrono::milliseconds(kTestPatienceMs));
}

// Due tasks run before each look at the condition, so `done` sees their effects in the same pass.
// It may be called many times and should not change state itself.
bool ViewModelTest::waitUntil(const std::function<bool()>& done, int ms)
{
    return spinUntil(
        [&] {
            scheduler->runDue();
            return done();
        },
        ms);
}

AppViewModel& ViewModelTest::start(const std::function<void(Services&)>& customise)
{
    // The old view model goes first, while the records its fakes write to are still intact;
    // whatever it records on its way out is then wiped below.
    vm.reset();
    // Assigned in place, because faultBootstrapModes is a reference into this object and the fault
    // report fakes hold its address.
    faults = {};
    backend = {};
    faultConfigurations.clear();
    gracefulMarks.clear();
    permissionRestartMarks.clear();
    preparationServicesMade = 0;
    llmProviders.clear();

    Services services = fakeServices(paths(), scheduler, backend, this);
    auto documentsFake = std::make_unique<FakeDocumentImport>();
    // The raw pointer is taken before the move; afterwards the services own the fake, so it is
    // valid only as long as they keep it.
    documents = documentsFake.get();
    services.documentImportService = std::move(documentsFake);
    // Local actions.
    auto revealerFake = std::make_unique<FakeFileRevealer>();
    auto settingsFake = std::make_unique<FakeSettingsOpener>();
    auto choosersFake = std::make_unique<FakeFolderChooser>();
    fileRevealer = revealerFake.get();
    settingsOpener = settingsFake.get();
    fileChooser = choosersFake.get();
    services.fileRevealer = std::move(revealerFake);
    services.settingsOpener = std::move(settingsFake);
    services.folderChooser = std::move(choosersFake);
    services.markPermissionRestart = [this](const std::optional<QString>& mode, const std::optional<QString>& version) {
        permissionRestartMarks.emplace_back(mode, version);
    };
    services.makeSessionPreparationService = [this](PreparedSessionStore&) {
        ++preparationServicesMade;
        auto fake = std::make_unique<FakePreparation>();
        preparation = fake.get();
        return fake;
    };
    services.makeLLMProvider = [this](const QString& baseURL, const RemoteAuthenticationConfiguration& configuration) {
        auto provider = std::make_shared<FakeLLMProvider>();
        provider->baseURL = baseURL;
        provider->configuration = configuration;
        // Ownership is shared with the test, so a provider can still be inspected after the view
        // model drops it.
        llmProviders.push_back(provider);
        return std::shared_ptr<LLMProvider>(provider);
    };
    services.makeFaultReportService = [this](const FaultReportClientConfiguration& configuration, AuthSessionStore&) {
        faultConfigurations.push_back(configuration);
        return std::make_unique<FakeFaultReports>(&faults);
    };
    services.markGracefulTermination = [this](const std::optional<QString>& mode, const std::optional<QString>& version) {
        gracefulMarks.emplace_back(mode, version);
    };
    // Runs after every fake is installed, so whatever it sets wins.
    if (customise)
        customise(services);

    vm = std::make_unique<AppViewModel>(std::move(services));
    return *vm;
}

void ViewModelTest::storePreferences(const AppPreferences& preferences)
{
    SettingsStore(paths()).save(preferences);
}

// Reads through a new store, so the result reflects what was saved and not the view model's own
// copy.
AppPreferences ViewModelTest::storedPreferences() const
{
    return SettingsStore(paths()).load();
}

void ViewModelTest::storeValidSession()
{
    AuthSession session;
    session.accessToken = QStringLiteral("access");
    session.refreshToken = QStringLiteral("refresh");
    session.account.id = QStringLiteral("42");
    session.account.email = QStringLiteral("me@example.com");
    AuthSessionStore(paths()).save(session);
}

void ViewModelTest::storePreparedSessions(const std::vector<PreparedSession>& sessions)
{
    PreparedSessionStore(paths()).save(sessions);
}

qint64 ViewModelTest::runtimeLogSize()
{
    // Lines still queued must reach the file first, or they would land after the mark and count as
    // new.
    RuntimeDebugLogger::shared().drain(std::chrono::milliseconds(kTestPatienceMs));
    return QFileInfo(RuntimeDebugLogger::shared().filePath()).size();
}

QStringList ViewModelTest::runtimeLogLinesSince(qint64 size, const QString& category)
{
    RuntimeDebugLogger::shared().drain(std::chrono::milliseconds(kTestPatienceMs));
    QFile file(RuntimeDebugLogger::shared().filePath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(size))
        return {};
    // Matches the end of one bracketed field and the whole category field. With category "audio",
    // a line holding "] [audio] opened" yields "opened"; lines without the marker, such as the
    // empty piece after the last newline, are dropped.
    const QString marker = QStringLiteral("] [") + category + QStringLiteral("] ");
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(marker);
        if (at >= 0)
            lines.append(line.mid(at + marker.size()));
    }
    return lines;
}

void ViewModelTest::settleRefreshes(const PermissionAudit& audit, LocalTranslationAvailabilityStatus status)
{
    // Refreshes queued for a later turn have to run first, or their requests would not be in the
    // lists yet.
    runLaterTurns();
    for (auto& pending : speech->audits)
        if (!pending.isResolved())
            pending.resolve(audit);
    // Checks come after audits, so one requested as soon as an audit is answered is settled too.
    // Requests the test has already answered keep their answer.
    for (auto& pending : checker->checks)
        if (!pending.isResolved())
            pending.resolve(status);
}

std::vector<QString> ViewModelTest::startedLocales()
{
    // Only the audits and checks are answered; the recogniser starts themselves stay as they were.
    settleRefreshes(grantedAudit(), LocalTranslationAvailabilityStatus::installed);
    std::vector<QString> locales;
    for (const auto& start : speech->starts)
        locales.push_back(start->locale);
    return locales;
}

void ViewModelTest::startListening(AppViewModel& model)
{
    // The order follows the session's own steps: audit, availability check, recogniser start. Each
    // back() relies on the step before having already added its request, as no scheduler turn is
    // run in between.
    model.startSession();
    speech->audits.back().resolve(grantedAudit());
    checker->checks.back().resolve(LocalTranslationAvailabilityStatus::installed);
    speech->starts.back()->succeed();
    // A toggle would pause a session that is already listening, hence the test first.
    if (model.isSessionPaused())
        model.toggleSessionPause();
}

PreparedSession preparedSession(AppMode mode, const QString& scope, bool active, int files, const QString& description)
{
    PreparedSession session;
    session.mode = mode;
    session.accountScope = scope;
    session.isActive = active;
    session.preparedDigest = QStringLiteral("digest");
    session.userDescription = description;
    // Files are named by index: 3 gives f0, f1 and f2, and 0 leaves the list empty.
    for (int i = 0; i < files; ++i)
        session.sourceFilesMetadata.push_back(PreparedSourceFileMetadata{QStringLiteral("f%1").arg(i), QStringLiteral("pdf"), 10});
    return session;
}

void ViewModelTest::restartCapture(AppViewModel& model, AppMode mode, bool succeeds)
{
    model.restartActiveCapture(mode, CaptureRestartReason::inputSourceChanged);
    QCoreApplication::processEvents();
    // A failed ASSERT returns from this helper only, so the calling test carries on unless it
    // checks for fatal failures itself. The guard also keeps back() off an empty list.
    ASSERT_FALSE(speech->audits.empty());
    speech->audits.back().resolve(grantedAudit());
    ASSERT_FALSE(speech->starts.empty());
    if (succeeds)
        speech->starts.back()->succeed();
    else
        speech->starts.back()->fail(QStringLiteral("无法打开音频设备"));
    QCoreApplication::processEvents();
}
