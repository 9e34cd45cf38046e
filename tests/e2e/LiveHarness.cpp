/*
 * Builds the application's view model over a temporary folder and drives it through real sign-ins,
 * sessions and spoken sentences. start() brings up the sound server, stores the preferences, swaps
 * the window-facing services for recording ones and leaves a pointer to the view model, so the
 * calls that drive the application need it first. The recording classes share one log with the
 * harness through shared pointers, so it can still be read after the services have been moved into
 * the view model. Waits keep the event loop running and poll view model state, the runtime log or
 * pactl's output. Teardown runs in the reverse direction: session, view model, backend streams,
 * sound server.
 */
#include "LiveHarness.h"

#include "KeptAptPackageNames.h"
#include "LoopbackServer.h"
#include "RuntimeLogSince.h"
#include "SpeechTestAudio.h"

#include "core/Scheduler.h"
#include "diagnostics/RuntimeDebugLogger.h"
#include "documents/DocumentImportService.h"
#include "documents/DocumentPicker.h"
#include "storage/SettingsStore.h"
#include "viewmodel/AppViewModel.h"
#include "viewmodel/DocumentAdapters.h"
#include "viewmodel/FolderChooser.h"
#include "viewmodel/OverlayControl.h"
#include "viewmodel/Services.h"
#include "viewmodel/WindowControl.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <cstdio>

// Counts calls, not changes: two shows in a row add two to overlayShows while overlayVisible just
// stays true.
class LiveHarness::RecordingOverlay final : public OverlayControl {
public:
    explicit RecordingOverlay(std::shared_ptr<WindowLog> log) : m_log(std::move(log)) {}
    void updateAppearance(double) override {}
    void setPinned(bool) override {}
    void show() override
    {
        ++m_log->overlayShows;
        m_log->overlayVisible = true;
    }
    void hide() override
    {
        ++m_log->overlayHides;
        m_log->overlayVisible = false;
    }

private:
    std::shared_ptr<WindowLog> m_log;
};

// The harness owns this object and hands the window control a bare pointer. m_mainWindow is
// declared before m_ownedVm, so it is destroyed after a view model the harness owns.
class LiveHarness::RecordingMainWindow final : public PrimaryWindow {
public:
    explicit RecordingMainWindow(std::shared_ptr<WindowLog> log) : m_log(std::move(log)) {}
    void minimize() override { ++m_log->mainWindowMinimizes; }
    void restore() override { ++m_log->mainWindowRestores; }

private:
    std::shared_ptr<WindowLog> m_log;
};

// Answers at once with the folder given at construction, so no dialog blocks a scenario. Both
// kinds of question raise the same counter, and a save question accepts the proposed name
// unchanged.
class LiveHarness::FixedFolderChooser final : public FolderChooser {
public:
    FixedFolderChooser(std::shared_ptr<WindowLog> log, QString folder) : m_log(std::move(log)), m_folder(std::move(folder)) {}
    std::optional<QString> chooseFolder(const QString&) override
    {
        ++m_log->folderQuestions;
        return m_folder;
    }
    std::optional<QString> chooseSaveFile(const QString&, const QString& proposedName) override
    {
        ++m_log->folderQuestions;
        return QDir(m_folder).filePath(proposedName);
    }

private:
    std::shared_ptr<WindowLog> m_log;
    QString m_folder;
};

class LiveHarness::ListedFilePicker final : public DocumentPicker {
public:
    ListedFilePicker(std::shared_ptr<WindowLog> log, std::shared_ptr<QStringList> files)
        : m_log(std::move(log)), m_files(std::move(files))
    {
    }
    QStringList chooseFiles(const DocumentPickerRequest& request) override
    {
        m_log->filePickerRequests.push_back(request.nameFilters);
        // Handing the list over empties it, so one setPickedFiles() serves one request. A second
        // request without a new list gets no files, which looks like a cancelled dialog.
        return std::exchange(*m_files, {});
    }

private:
    std::shared_ptr<WindowLog> m_log;
    std::shared_ptr<QStringList> m_files;
};

// m_paths is derived from m_root, which works because the header declares m_root first; members
// are initialised in declaration order, whatever the order written here. Whether the temporary
// folder could be made is checked in start().
LiveHarness::LiveHarness(AppPreferences stored, DevServer::Options serverOptions)
    : m_paths(AppPaths::underRoot(m_root.path())), m_stored(std::move(stored)),
      m_server(std::make_unique<DevServer>(serverOptions)), m_scheduler(std::make_shared<QtScheduler>()),
      m_windows(std::make_shared<WindowLog>()), m_pickedFiles(std::make_shared<QStringList>()),
      m_mainWindow(std::make_unique<RecordingMainWindow>(m_windows))
{
}

LiveHarness::~LiveHarness()
{
    // A failed scenario leaves the program's own account of it behind.
    if (m_vm && ::testing::Test::HasFailure()) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const QString folder = QStringLiteral(QUILLORBIT_BINARY_DIR "/e2e-logs");
        QDir().mkpath(folder);
        // Parameterised tests carry slashes in their names, which would be read as folders. Suite
        // "Modes/Live", test "Talks/0" and process 412 give "Modes_Live.Talks_0-412.log". The
        // process id keeps test programs running side by side from sharing a file.
        const QString name = QStringLiteral("%1.%2-%3.log")
                                 .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))
                                 .arg(QCoreApplication::applicationPid())
                                 .replace(QLatin1Char('/'), QLatin1Char('_'));
        const QString kept = QDir(folder).filePath(name);
        // QFile::copy does not overwrite, so a log left under the same name has to go first.
        QFile::remove(kept);
        if (QFile::copy(m_vm->runtimeLogPathDisplayText(), kept))
            std::fprintf(stderr, "the runtime log: %s\n", qPrintable(kept));
    }
    // The log was copied above because its path is asked of the view model, which may be gone
    // after this block. For a view model built by a caller's builder the reset does nothing: its
    // owner destroys it later, and here it is just stopped and forgotten.
    if (m_vm) {
        if (m_vm->isSessionRunning())
            m_vm->stopSession();
        m_ownedVm.reset();
        m_vm = nullptr;
        // Requests and streams the view model left end before the server goes.
        try {
            // An exception leaving a destructor would end the whole test program, so it is caught
            // and reported as a failure of this test.
            EXPECT_TRUE(spinUntil([this] { return m_server->openEventStreams() == 0; }));
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the stand-in backend did not answer: " << error.what();
        }
        EXPECT_TRUE(roundTrip());
    }
    // Reached even when start() failed before there was a view model. It comes last so that
    // capture is not cut off under a running session.
    m_daemon.stop();
}

QString LiveHarness::historyFolder() const
{
    return m_root.filePath(QStringLiteral("history"));
}

// Writes through the list shared with the picker, so it also works after start() has moved the
// picker into the view model. Files not yet handed over are replaced, not added to.
void LiveHarness::setPickedFiles(QStringList paths)
{
    *m_pickedFiles = std::move(paths);
}

QString LiveHarness::writeMaterial(const QString& name, const QByteArray& contents) const
{
    QDir(m_root.path()).mkpath(QStringLiteral("materials"));
    const QString path = m_root.filePath(QStringLiteral("materials/") + name);
    QFile file(path);
    // A short write counts as a failure too, and the caller sees either as an empty path. The file
    // is closed on return, so its contents are flushed before the path is used.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return {};
    return path;
}

::testing::AssertionResult LiveHarness::start(const std::function<void(Services&)>& customise)
{
    return start(customise, [this](Services services) -> AppViewModel& {
        m_ownedVm = std::make_unique<AppViewModel>(std::move(services));
        return *m_ownedVm;
    });
}

::testing::AssertionResult LiveHarness::start(const std::function<void(Services&)>& customise,
                                              const ViewModelBuilder& build)
{
    if (!m_root.isValid())
        return ::testing::AssertionFailure() << "no temporary folder";
    if (!m_daemon.start())
        return ::testing::AssertionFailure() << "sound server: " << m_daemon.error().toStdString();
    // Saved before the services and the view model are built, so that they find these preferences
    // as if an earlier launch had left them.
    SettingsStore(m_paths).save(m_stored);
    keepAptPackageNames(m_paths.applicationDataDirectory());

    Services services = Services::production(m_paths, m_scheduler);
    services.identity.backendBaseURL = m_server->baseUrlText();
    services.overlayController = std::make_unique<RecordingOverlay>(m_windows);
    auto windows = std::make_unique<RegisteredWindowControl>();
    windows->setPrimaryWindow(m_mainWindow.get());
    services.windowControl = std::move(windows);
    services.folderChooser = std::make_unique<FixedFolderChooser>(m_windows, historyFolder());
    services.documentImportService = std::make_unique<DocumentImportAdapter>(std::make_unique<DocumentImportService>(
        m_paths,
        DocumentImportService::Dependencies{std::make_shared<ListedFilePicker>(m_windows, m_pickedFiles), nullptr,
                                            std::nullopt}));
    // The address is noted before `customise` runs and compared afterwards, which tells whether
    // the overlay was replaced. startListening() expects a recorded show only when it was not.
    const OverlayControl* recording = services.overlayController.get();
    if (customise)
        customise(services);
    // A real overlay shows itself; only the stand-in's shows are counted.
    m_overlayRecorded = services.overlayController.get() == recording;
    m_vm = &build(std::move(services));
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult LiveHarness::waitFor(const std::function<bool()>& done, const char* what, int ms)
{
    if (QTest::qWaitFor(done, ms))
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "timed out waiting for " << what;
    // A wait may be made before start() has built the view model; the failure then carries just
    // the name of what was awaited.
    if (m_vm) {
        failure << " (runtime status \"" << m_vm->runtimeStatusText().toStdString() << "\", answer status \""
                << m_vm->answerStatusText().toStdString() << "\", transcript \""
                << m_vm->transcript().toStdString() << "\"";
        if (m_vm->errorText())
            failure << ", error \"" << m_vm->errorText()->toStdString() << "\"";
        failure << ", " << searchNote() << ")";
    }
    return failure;
}

int LiveHarness::cheaperSearchTurns() const
{
    // Draining first gets lines still queued into the file. The count covers the whole log, not
    // the latest sentence, and is 0 as well when the log cannot be opened.
    RuntimeDebugLogger& log = RuntimeDebugLogger::shared();
    log.drain(std::chrono::seconds(10));
    QFile file(log.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return int(file.readAll().count("recognition decoding cheaper seconds="));
}

std::string LiveHarness::searchNote() const
{
    const int turns = cheaperSearchTurns();
    return turns == 0 ? std::string("the recogniser decoded fully throughout")
                      : "the recogniser took the cheaper search " + std::to_string(turns) + " time(s)";
}

::testing::AssertionResult LiveHarness::signIn(const QString& email, const QString& password)
{
    m_server->createAccount(email, password);
    if (auto reached = waitFor([this] { return m_vm->backendConnectionState() == BackendConnectionState::reachable; },
                               "the start-up check to reach the stand-in");
        !reached)
        return reached;
    m_vm->updatePreferences([&email](AppPreferences& p) { p.email = email; });
    m_vm->setPassword(password);
    m_vm->startLoginLocalAccount();
    // The wait ends on success or on a settled error, so a refused sign-in fails at once instead
    // of using up the bound. With a refusal the wait itself succeeds, isSignedIn() is false, and
    // the error text goes into the failure. An error seen while signing in is still under way does
    // not end the wait.
    return waitFor([this] { return m_vm->isSignedIn() || (!m_vm->isAuthLoading() && m_vm->errorText()); },
                   "the sign-in")
               && m_vm->isSignedIn()
        ? ::testing::AssertionSuccess()
        : ::testing::AssertionFailure() << "not signed in: " << m_vm->errorText().value_or(QString()).toStdString();
}

::testing::AssertionResult LiveHarness::startListening()
{
    // As a user would: "开始辅助" pressed while the machine's languages or the
    // pair's pack are still being checked only says to try again later (the
    // machine's catalog may replace the pair, which is then checked anew).
    if (auto checked = waitFor([this] {
            return m_vm->hasLoadedLanguageCatalog()
                && m_vm->translationAvailabilityStatus() != LocalTranslationAvailabilityStatus::checking;
        }, "the check of the languages and the pack");
        !checked)
        return checked;
    // Sessions can be started several times in one scenario, so a show is proved by the count
    // rising, not by its being above zero.
    const int shown = m_windows->overlayShows;
    // Starting and unpausing both happen inside the callback, after listenAfter() has marked its
    // place in the log; a capture line written at either step is therefore seen.
    return listenAfter([&]() -> ::testing::AssertionResult {
        m_vm->startSession();
        if (auto running = waitFor([this] { return m_vm->isSessionRunning() || m_vm->errorText(); },
                                   "the session to start");
            !running)
            return running;
        if (!m_vm->isSessionRunning())
            return ::testing::AssertionFailure() << "the session did not start: " << m_vm->errorText()->toStdString();
        if (m_overlayRecorded && m_windows->overlayShows == shown)
            return ::testing::AssertionFailure() << "the overlay was not shown";
        // Every mode but drama starts paused until the overlay's button is pressed.
        if (m_vm->isSessionPaused())
            m_vm->toggleSessionPause();
        return ::testing::AssertionSuccess();
    });
}

::testing::AssertionResult LiveHarness::listenAfter(const std::function<::testing::AssertionResult()>& start)
{
    // What was in the log before does not count, once the lines already
    // posted are written.
    RuntimeDebugLogger& logger = RuntimeDebugLogger::shared();
    logger.drain(std::chrono::milliseconds(patienceMs));
    const RuntimeLogSince log(logger.filePath());
    if (auto started = start(); !started)
        return started;
    // Matches the wording of the log line, so a change of that text makes this wait time out.
    return waitFor([&] { return log.added().contains("[asr-capture] capture delivers sound"); },
                   "capture to deliver sound");
}

::testing::AssertionResult LiveHarness::say(const QString& sentence)
{
    return say(sentence, currentSink());
}

::testing::AssertionResult LiveHarness::say(const QString& sentence, const char* sink)
{
    const QString wav = SpeechTestAudio::sentenceWav(sentence);
    if (wav.isEmpty())
        return ::testing::AssertionFailure() << "could not synthesise \"" << sentence.toStdString() << "\"";
    return play(wav, sink);
}

::testing::AssertionResult LiveHarness::sayWav(const QString& wav)
{
    if (wav.isEmpty())
        return ::testing::AssertionFailure() << "could not synthesise the recording";
    return play(wav, currentSink());
}

// Asked anew for each sentence, so a scenario may switch the source between two of them. Any
// source other than the microphone is fed through the output sink.
const char* LiveHarness::currentSink() const
{
    const bool microphone = m_vm->currentAudioInputSource() == AudioInputSource::microphone;
    return microphone ? PulseTestDaemon::microphoneFeedSink : PulseTestDaemon::outputSink;
}

::testing::AssertionResult LiveHarness::play(const QString& wav, const char* sink)
{
    if (!m_daemon.play(wav, QString::fromLatin1(sink)))
        return ::testing::AssertionFailure() << "the sound server refused to play";
    return waitUntilPlayed();
}

::testing::AssertionResult LiveHarness::waitUntilPlayed()
{
    // Asked without blocking the event loop, so the view model's work is not
    // held up while the sentence plays. Between asks the sound server's own
    // events say when a stream went: a subscriber that has seen an ask's
    // client come sees every stream that goes after that ask.
    const QByteArray sample = '"' + m_daemon.playingSampleName() + '"';
    // Runs in the daemon's environment, so that pactl talks to the private sound server and not to
    // the machine's own.
    const auto pactl = [this](const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(m_daemon.environment());
        process->start(QStringLiteral("pactl"), arguments);
        return process;
    };
    const std::unique_ptr<QProcess> events = pactl({QStringLiteral("subscribe")});
    QByteArray heard;
    std::unique_ptr<QProcess> ask;
    // Length of `heard` when the current ask began: bytes before it were seen earlier, bytes after
    // it came during or since the ask. The first ask starts at 0, so nothing precedes it and a
    // "still playing" answer leads to a second ask. If the first ask's client event has arrived by
    // then, say 30 bytes, the second starts at 30, finds "on client" before that mark, and later
    // asks wait for a removal.
    qsizetype heardAtAsk = 0;
    QDeadlineTimer askDeadline;
    bool askAgain = true;
    bool played = false;
    const bool ended = spinUntil(
        [&] {
            heard += events->readAllStandardOutput();
            if (ask && ask->state() != QProcess::NotRunning) {
                if (!askDeadline.hasExpired())
                    return false;
                ask->kill(); // a stuck ask: ask again
                ask->waitForFinished(patienceMs);
                ask.reset();
                askAgain = true;
            }
            if (ask) {
                const bool answered = ask->exitStatus() == QProcess::NormalExit && ask->exitCode() == 0;
                // The name is searched with its quotes, so "s1" is not found in "s10". A failed or
                // crashed pactl also prints no name, hence the check of its exit first.
                if (answered && !ask->readAllStandardOutput().contains(sample))
                    return played = true;
                // Still playing: when the subscriber had seen a client come
                // or go before this ask began, the stream's end will show;
                // until then, ask again.
                askAgain = !answered || !heard.left(heardAtAsk).contains("on client");
                ask.reset();
            }
            // Searching from the mark includes removals that arrived while the ask was running, so
            // a stream that ended just after the list was taken is not missed. Any stream's
            // removal leads to a new ask; the list then decides whether it was this one.
            if (!askAgain && heard.indexOf("'remove' on sink-input", heardAtAsk) < 0)
                return false;
            // Marked before pactl starts, so every event read from here on counts as later than
            // the ask.
            heardAtAsk = heard.size();
            askDeadline.setRemainingTime(10000);
            ask = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
            askAgain = false;
            return false;
        },
        patienceMs);
    // Both processes are ended and waited for on success and on timeout alike, since a QProcess
    // should not be destroyed while its program runs.
    events->kill();
    events->waitForFinished(patienceMs);
    if (ask) {
        ask->kill();
        ask->waitForFinished(patienceMs);
    }
    if (!ended || !played)
        return ::testing::AssertionFailure() << "the sentence did not finish playing";
    return ::testing::AssertionSuccess();
}

QStringList LiveHarness::historyFiles() const
{
    QStringList files;
    // A folder that does not exist yet lists as empty, so this can be asked before any history has
    // been written.
    const QDir dir(historyFolder());
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        files.append(dir.filePath(name));
    return files;
}

QString plainWords(const QString& text)
{
    // Splits at runs of anything but word characters and apostrophes, so contractions stay whole:
    // "Well -- it's 3 o'clock!" becomes "well it's 3 o'clock". Skipping empty parts keeps the
    // final "!" from leaving a trailing space.
    static const QRegularExpression nonWord(QStringLiteral("[^\\w']+"));
    return text.toLower().split(nonWord, Qt::SkipEmptyParts).join(QLatin1Char(' '));
}
