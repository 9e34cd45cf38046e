/*
 * Carries out desktop actions through Qt, D-Bus and helper programs: opening addresses, revealing
 * files, showing sound settings, quitting and relaunching. Nothing here waits for another program
 * to finish its work, so results say at most that something was started, and failures of the
 * openers go to the debug log. A relaunch takes two steps in order: the helper is started first,
 * then the caller quits, which lets the helper go on.
 */
#include "viewmodel/DesktopRoles.h"

#include "diagnostics/DebugLog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

void DesktopUrlOpener::open(const QUrl& url)
{
    if (!QDesktopServices::openUrl(url))
        debugLog(QStringLiteral("app"), QStringLiteral("no handler opened url=") + url.toString());
}

void QtApplicationControl::quit()
{
    QCoreApplication::quit();
}

QStringList relaunchHelperArguments(const QString& program, qint64 pid)
{
    // The new instance starts only once this pid is gone, so this run's end
    // marks never land on the new run's state. Paths travel as arguments,
    // never inside the script text.
    const QString script = QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; exec \"$0\"");
    // After -c and the script, sh takes the next argument as $0 and the one after as $1. For
    // program /opt/app and pid 42 the loop polls 42 and then executes /opt/app.
    return {QStringLiteral("-c"), script, program, QString::number(pid)};
}

std::optional<QString> QtApplicationControl::startRelaunchAfterExit()
{
    const QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty())
        return QStringLiteral("找不到应用程序文件");
    // Detached, because the helper has to outlive this process. Success means only that the shell
    // started, not that the new instance did.
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"),
                                 relaunchHelperArguments(program, QCoreApplication::applicationPid())))
        return QStringLiteral("无法启动 /bin/sh");
    return std::nullopt;
}

namespace {

void openContainingFolder(const QString& path)
{
    // A folder opens itself, a file its parent: /a/b.txt gives /a. A path that does not exist
    // counts as a file.
    const QString folder = QFileInfo(path).isDir() ? path : QFileInfo(path).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        debugLog(QStringLiteral("app"), QStringLiteral("no handler opened folder=") + folder);
}

} // namespace

void FileManagerRevealer::reveal(const QString& path)
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus a call never answers, not even with an error.
    if (!bus.isConnected()) {
        debugLog(QStringLiteral("app"), QStringLiteral("no session bus to reveal error=") + bus.lastError().message());
        openContainingFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, so a single path still travels as a list
    // and the second argument has to be present.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asynchronous: a file manager that is slow to start must not hold up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 3000));
    // The path is captured by value, since reveal() has returned by the time the answer comes. No
    // answer within 3000 ms also arrives as an error and leads to the folder.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [path](QDBusPendingCallWatcher* finished) {
        // Deferred, because the watcher is still emitting the signal that runs this lambda.
        finished->deleteLater();
        if (!finished->isError())
            return;
        debugLog(QStringLiteral("app"), QStringLiteral("file manager did not reveal error=") + finished->error().message());
        openContainingFolder(path);
    });
}

bool SoundSettingsOpener::openSoundSettings()
{
    struct Candidate {
        const char* program;
        QStringList arguments;
    };
    const Candidate candidates[] = {
        {"pavucontrol", {}},
        {"gnome-control-center", {QStringLiteral("sound")}},
        {"systemsettings", {QStringLiteral("kcm_pulseaudio")}},
    };
    for (const Candidate& candidate : candidates) {
        const QString executable = QStandardPaths::findExecutable(QString::fromLatin1(candidate.program));
        if (executable.isEmpty())
            continue;
        // A program that is installed but fails to start does not end the search; the next
        // candidate gets its turn.
        if (QProcess::startDetached(executable, candidate.arguments))
            return true;
        debugLog(QStringLiteral("app"), QStringLiteral("sound settings did not start program=") + executable);
    }
    return false;
}
