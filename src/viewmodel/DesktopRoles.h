#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Opens an address in the user's default handler (an update download).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // The handler's answer is not reported back.
    virtual void open(const QUrl& url) = 0;
};

// Ends the application (the required-update prompt's "退出应用", the relaunch).
class ApplicationControl {
public:
    virtual ~ApplicationControl() = default;
    virtual void quit() = 0;
    // Starts a helper that launches a new instance once this process has
    // ended; the caller then quits. The reason when the helper cannot start.
    virtual std::optional<QString> startRelaunchAfterExit() = 0;
};

// Shows a file selected in the file manager.
class FileRevealer {
public:
    virtual ~FileRevealer() = default;
    // The file manager's answer is not reported back.
    virtual void reveal(const QString& path) = 0;
};

// Opens the system's sound settings (microphone and system-audio capture).
class SettingsOpener {
public:
    virtual ~SettingsOpener() = default;
    // False when no sound settings program is installed or none started.
    virtual bool openSoundSettings() = 0;
};

// QDesktopServices; needs a GUI application.
class DesktopUrlOpener final : public UrlOpener {
public:
    void open(const QUrl& url) override;
};

// The /bin/sh arguments of the relaunch helper: it waits until `pid` has
// ended, then starts `program`.
QStringList relaunchHelperArguments(const QString& program, qint64 pid);

// Leaves the main loop, so the orderly end of the process runs.
class QtApplicationControl final : public ApplicationControl {
public:
    void quit() override;
    std::optional<QString> startRelaunchAfterExit() override;
};

// org.freedesktop.FileManager1.ShowItems on the session bus; without a session
// bus or a file manager that answers, the file's folder opens through
// QDesktopServices.
class FileManagerRevealer final : public FileRevealer {
public:
    void reveal(const QString& path) override;
};

// The first of pavucontrol, GNOME's and KDE's sound settings found on PATH.
class SoundSettingsOpener final : public SettingsOpener {
public:
    bool openSoundSettings() override;
};
