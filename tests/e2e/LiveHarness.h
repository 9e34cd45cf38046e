#pragma once

#include "DevServer.h"
#include "PulseTestDaemon.h"

#include "core/AppPaths.h"
#include "models/AppPreferences.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AppViewModel;
class QtScheduler;
struct Services;

// The assembled application without its windows: the view model built by the
// production service factory over a temporary folder, its recogniser on a
// private PulseAudio daemon, real Apertium translation and tagging, and the
// stand-in backend on loopback. Only the window-facing roles (overlay, main
// window, file and folder choosers) are recording stand-ins. Real time
// throughout; every wait is for an event, with a generous bound for a
// loaded machine.
//
// Used by the end-to-end scenarios and the live-pipeline benchmark.
class LiveHarness {
public:
    // What the windows were asked to do.
    struct WindowLog {
        int overlayShows = 0;
        int overlayHides = 0;
        bool overlayVisible = false;
        int mainWindowMinimizes = 0;
        int mainWindowRestores = 0;
        int folderQuestions = 0;
        std::vector<QStringList> filePickerRequests; // name filters of each request
    };

    // `stored`: the preferences a previous launch left (mode, language pairs…);
    // the account fields are filled in by signIn().
    explicit LiveHarness(AppPreferences stored = {}, DevServer::Options serverOptions = {});
    ~LiveHarness();
    LiveHarness(const LiveHarness&) = delete;
    LiveHarness& operator=(const LiveHarness&) = delete;

    // Starts the sound server and builds the view model; `customise` may
    // change the production services first (a benchmark's probes).
    ::testing::AssertionResult start(const std::function<void(Services&)>& customise = {});
    // The same, with the view model built by `build` (an application shell
    // that owns it and must outlive the harness) instead of the harness.
    using ViewModelBuilder = std::function<AppViewModel&(Services)>;
    ::testing::AssertionResult start(const std::function<void(Services&)>& customise, const ViewModelBuilder& build);

    AppViewModel& vm() { return *m_vm; }
    DevServer& server() { return *m_server; }
    PulseTestDaemon& daemon() { return m_daemon; }
    const AppPaths& paths() const { return m_paths; }
    const WindowLog& windows() const { return *m_windows; }
    // Where the folder chooser points the history files.
    QString historyFolder() const;
    // The files the file picker hands over next (absolute paths).
    void setPickedFiles(QStringList paths);
    // Writes a file the user may pick (below the temporary folder); its path.
    QString writeMaterial(const QString& name, const QByteArray& contents) const;

    // Makes the account on the stand-in and signs in through the form once
    // the start-up check has reached the backend.
    ::testing::AssertionResult signIn(const QString& email, const QString& password = QStringLiteral("e2e-secret-1"));
    // Starts a session of the stored mode and, as the overlay's button does,
    // lets it listen; returns once capture delivers sound.
    ::testing::AssertionResult startListening();
    // Does what makes capture start, restart or resume (a resume, the sound
    // server back) and, when that succeeded, returns once the recogniser's
    // line in the runtime log says capture delivers sound: what is said from
    // then on is heard.
    ::testing::AssertionResult listenAfter(const std::function<::testing::AssertionResult()>& start);
    // Speaks `sentence` (Festival's voice) into the sink the current audio
    // source captures and returns once the sound server has played it all.
    ::testing::AssertionResult say(const QString& sentence);
    // Plays it into the given sink.
    ::testing::AssertionResult say(const QString& sentence, const char* sink);
    // Plays a prepared recording (SpeechTestAudio::passageWav) as `say` does.
    ::testing::AssertionResult sayWav(const QString& wav);
    // Returns once the sentence playing now has been played all.
    ::testing::AssertionResult waitUntilPlayed();

    // Runs the event loop until `done` holds; `what` names it in the failure.
    // The bound only ends a scenario that hangs: a loaded machine makes every
    // step late (a recogniser's model loads in 20 s at a load of 40).
    ::testing::AssertionResult waitFor(const std::function<bool()>& done, const char* what, int ms = patienceMs);
    static constexpr int patienceMs = 90000;

    // Whether the recogniser took its cheaper search, which costs words, as
    // the runtime log tells it: said by every failed wait and beside every
    // check of the words heard, so a wrong word says whether load caused it.
    int cheaperSearchTurns() const;
    std::string searchNote() const;

    // The history files in the chosen folder, by name.
    QStringList historyFiles() const;

private:
    // The sink the current audio source captures.
    const char* currentSink() const;
    ::testing::AssertionResult play(const QString& wav, const char* sink);

    class RecordingOverlay;
    class RecordingMainWindow;
    class FixedFolderChooser;
    class ListedFilePicker;

    QTemporaryDir m_root;
    AppPaths m_paths;
    AppPreferences m_stored;
    PulseTestDaemon m_daemon;
    std::unique_ptr<DevServer> m_server;
    std::shared_ptr<QtScheduler> m_scheduler;
    std::shared_ptr<WindowLog> m_windows;
    std::shared_ptr<QStringList> m_pickedFiles;
    std::unique_ptr<RecordingMainWindow> m_mainWindow;
    std::unique_ptr<AppViewModel> m_ownedVm;
    AppViewModel* m_vm = nullptr;
    bool m_overlayRecorded = true;
};

// The words of a recognised text, lower case, without punctuation.
QString plainWords(const QString& text);
