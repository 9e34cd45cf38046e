#pragma once

#include "DevServer.h"
#include "ItemProbeClient.h"
#include "PulseTestDaemon.h"

#include <QJsonObject>
#include <QProcess>
#include <QPoint>
#include <QRectF>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

// A user's journey through the shipped program: `quillorbit` as a child
// process with XDG folders of its own, on the private display the journey
// executable runs (Xvfb with openbox), against the stand-in backend on the
// program's own backend port and a private sound server. The journey sees
// the program as a user does: it finds items by object name through the
// program's item probe ($QUILLORBIT_ITEM_PROBE), clicks and types with
// xdotool, and reads what is drawn, the files the program writes and what
// the stand-in recorded. Every step leaves a screenshot in
// <build>/screenshots/journeys/.
class Journey : public ::testing::Test {
protected:
    // An item as it is on screen.
    struct Item {
        QRectF rect; // the X screen's pixels, whatever the program's display scale
        bool visible = false;
        double opacity = 0; // with its parents'
        bool centreInView = false;
        bool enabled = false;
        bool windowExposed = false;
        bool windowActive = false;
        QString text; // its own text property, if it has one
        std::optional<bool> checked;
        std::optional<bool> selected;
        QStringList texts; // the texts drawn inside it
        int window = -1;
    };

    Journey();
    ~Journey() override;
    void SetUp() override;
    void TearDown() override;
    // The data folder holds apt's names of the language packs before the first
    // launch, as on a second launch (KeptAptPackageNames.h); a journey about
    // waiting for apt says no.
    virtual bool startsWithAptPackageNames() const { return true; }

    // How long a wait lasts before it fails: it only ends a journey that
    // hangs, since a loaded machine makes every step late.
    static constexpr int patienceMs = 90000;

    // --- the program ---
    // Starts it and waits until it answers on its probe.
    void launch();
    // An environment variable for the launches from now on (a benchmark's
    // variant: the scene graph the program draws with, its display scale).
    // $QUILLORBIT_JOURNEY_SCALE, when set, runs every journey at that display
    // scale (QT_SCALE_FACTOR).
    void setProgramVariable(const QString& name, const QString& value) { m_extraVariables.insert(name, value); }
    // One left out of the program's environment from now on.
    void unsetProgramVariable(const QString& name)
    {
        m_extraVariables.remove(name);
        m_removedVariables.push_back(name);
    }
    QProcess& program() { return *m_program; }
    // Waits for the program to end by itself; its exit code, or -1.
    int waitForExit(int timeoutMs = patienceMs);
    // Another launch beside the running one; its exit code once it ended by
    // itself (-1 when it did not within the time).
    int launchAgain(int timeoutMs = patienceMs);
    // Another launch beside the running (or quitting) one, which it replaces
    // as the journey's program: the one before is handed back to wait for.
    // answering() waits until the new one answers on its probe.
    std::unique_ptr<QProcess> launchBeside();
    void answering();
    // The program runs on a tenth of one core from now on, all its threads
    // together, as under the kernel's quota on a loaded laptop; until
    // letGo(), the journey's end or the hold of a program launched later.
    void holdToATenthOfACore();
    void letGo();

    // --- what is on screen ---
    // Every item of that name; the one shown first.
    QList<Item> items(const QString& name);
    std::optional<Item> item(const QString& name);
    QList<QJsonObject> windows();
    // The own texts of every item of that name (a list's rows, also those
    // scrolled out of view), in tree order.
    QStringList shownTexts(const QString& name);
    // Waits until an item of that name is shown whole (opaque, its centre in
    // view, where it was at the look before: no longer moving) and meets the
    // condition; fails the test otherwise.
    Item waitForItem(const QString& name, const std::function<bool(const Item&)>& condition = {},
                     int timeoutMs = patienceMs);
    // Waits until the item is gone or hidden.
    bool waitForItemGone(const QString& name, int timeoutMs = patienceMs);
    // Waits until an item of that name shows the text somewhere in it.
    Item waitForText(const QString& name, const QString& text, int timeoutMs = patienceMs);
    // False at once after a fatal failure.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = patienceMs);

    // --- when it reached the screen ---
    // From now on the program notes the first frame swapped in which an item
    // of that name draws a text containing `text`; the moment it was armed.
    std::optional<qint64> watchText(const QString& name, const QString& text);
    // That frame's swap, once it happened. Both in nanoseconds of the
    // monotonic clock (std::chrono::steady_clock here).
    std::optional<qint64> drawnAt(const QString& name);

    // The frames the program's windows have swapped since they were first
    // counted (the first call starts counting and reads 0 for each).
    qint64 framesSwapped();

    // --- input, as a user gives it ---
    void click(const QString& name);
    // Moves the pointer over the middle of an item shown in an exposed
    // window, opaque or not (a bar whose controls come up on hover).
    void hover(const QString& name);
    // Moves the pointer there (in the X screen's pixels) and clicks, or only moves it.
    void clickAt(QPointF point, bool press = true);
    void type(const QString& text);
    // Turns the mouse wheel over an item, down (positive) or up.
    void scroll(const QString& name, int steps);
    // Turns the wheel over `area`, a step at a time, until the item's centre
    // is in view.
    void scrollTo(const QString& name, const QString& area);
    // Clicks into a field and types, then waits until the field shows what it
    // held followed by the text (a password field as its mask); a fatal
    // failure as soon as it shows something else.
    void typeInto(const QString& field, const QString& text);
    void key(const QString& combination); // xdotool's names: "ctrl+q", "Return"

    // --- steps many journeys share ---
    // Makes the account on the stand-in and signs in through the form.
    void signIn(const QString& email = QStringLiteral("journey@quillorbit.test"),
                const QString& password = QStringLiteral("journey-secret-1"));
    // Chooses the mode's card on the signed-in screen and presses "开始辅助"
    // (mode: "pre", "interview", "lecture", "drama").
    void startAssistance(const QString& mode);
    // Speaks the sentence (Festival's voice) into a sink of the sound server
    // (PulseTestDaemon::outputSink: the system audio) and returns once it has
    // been played all.
    void say(const QString& sentence, const char* sink);
    // The sentences one after another with `pauseSeconds` of silence between
    // them (SpeechTestAudio::passageWav), as a talk; returns once played.
    void sayPassage(const QStringList& sentences, double pauseSeconds, const char* sink);
    // The same talk, returning as it begins to play, so that a state it
    // brings about is watched for while it lasts; untilSaid() waits for its end.
    void startPassage(const QStringList& sentences, double pauseSeconds, const char* sink);
    void untilSaid();
    // A mode or language chosen while the pair cannot be translated here
    // (the first pair, French to Chinese, and English to Chinese until the
    // target is chosen) brings up the permission sheet a moment later, once
    // apt has said which packs exist: closed as a user would, if it comes
    // within `waitMs`.
    void closePermissionSheetIfShown(int waitMs = 2000);
    // Opens a list with its button and chooses the row that reads `label`,
    // scrolled to as a user would;
    // the rows are named `rowPrefix` followed by their index.
    void chooseFromList(const QString& button, const QString& rowPrefix, const QString& label);
    // The main window's source and target language, each chosen from its
    // list (a permission sheet the choice brings up is closed).
    void chooseLanguages(const QString& source, const QString& target);
    // Waits for the program's file or folder dialog (Qt's own) of that title
    // to be the active window, types the path into its name field and
    // accepts it.
    void chooseInFileDialog(const QString& title, const QString& path);
    // What the window manager has as the window's _NET_WM_STATE.
    QString windowManagerState(qulonglong windowId);
    // The native id of the window that shows the item, or 0.
    qulonglong windowIdOf(const QString& itemName);

    // A picture of the whole screen, numbered in the journey's order.
    void screenshot(const QString& step);

    // --- the world around it ---
    DevServer& server() { return *m_server; }
    PulseTestDaemon& sound() { return *m_sound; }
    // The program's folders ($XDG_DATA_HOME/Quillorbit and so on).
    QString dataFolder() const;
    QString stateFolder() const;
    QString configFolder() const;
    // A folder for the journey's own files (documents to import, history).
    QString userFolder() const;
    // The folder first on the program's PATH: stand-ins for the programs it runs.
    QString binFolder() const;
    // How often the program's runtime log has the line so far.
    int timesLogged(const QString& line) const;
    bool logged(const QString& line) const { return timesLogged(line) > 0; }
    // Does what makes capture start, restart or resume (a click, the sound
    // server back) and waits until the program's log says capture delivers
    // sound: what is said from then on reaches the recogniser.
    void listenAfter(const std::function<void()>& start);
    // What the program asked the desktop to open (a stand-in `xdg-open` on
    // its PATH records each call's arguments), oldest first.
    QStringList desktopOpened() const;

private:
    QProcessEnvironment programEnvironment() const;
    QJsonObject ask(const QJsonObject& request);
    bool runXdotool(const QStringList& arguments);
    void play(const QString& wav, const QString& what, const char* sink);
    void startPlaying(const QString& wav, const QString& what, const char* sink);
    QString m_playing;
    int m_playingSeconds = 0;
    void keepFailure();

    QTemporaryDir m_home;
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<PulseTestDaemon> m_sound;
    std::unique_ptr<QProcess> m_program;
    class Throttle;
    std::unique_ptr<Throttle> m_throttle;
    ItemProbeClient m_probe;
    int m_shot = 0;
    QPoint m_pointer{-1, -1};
    QProcessEnvironment m_extraVariables;
    QStringList m_removedVariables;
};
