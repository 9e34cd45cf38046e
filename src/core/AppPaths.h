#pragma once

#include <QString>

// Where the application keeps its files. Production reads the XDG variables;
// tests build one over a temporary root so nothing touches $HOME.
class AppPaths {
public:
    // From $XDG_DATA_HOME, $XDG_STATE_HOME and $XDG_CONFIG_HOME (with their
    // home-relative defaults), falling back to privateTemporaryFolder() under
    // the temporary folder; the runtime folder from $XDG_RUNTIME_DIR, none
    // without it.
    static AppPaths standard();
    // "<tempRoot>/Quillorbit-<uid>", made with mode 0700 when missing. The
    // temporary folder is shared by every user, so a folder there that is not
    // ours, is a link, or that others may write to is refused: a fresh private
    // folder "<tempRoot>/Quillorbit-<uid>-XXXXXX" is made instead. Empty when
    // neither can be had.
    static QString privateTemporaryFolder(const QString& tempRoot);
    // Everything below one root: <root>/data/Quillorbit, <root>/state/Quillorbit
    // (its logs in logs/), <root>/config/Quillorbit/Quillorbit.conf,
    // <root>/runtime/Quillorbit.
    static AppPaths underRoot(const QString& root);
    // "<runtime>/Quillorbit/<16 hex digits>": each data folder has its own
    // (a test's program over its own folders never meets the user's).
    static QString runtimeFolderFor(const QString& runtimeBase, const QString& dataDir);

    // The application-data folder ("Quillorbit"), shared by every store, cache and queue.
    const QString& applicationDataDirectory() const { return m_dataDir; }
    // The application's state folder ("Quillorbit"), which holds the logs.
    const QString& stateDirectory() const { return m_stateDir; }
    const QString& logsDirectory() const { return m_logsDir; }
    // The application's own folder in the user's runtime folder (a tmpfs on
    // most desktops, gone at logout), apart from the data folder's disk.
    // Empty where the session has no runtime folder.
    const QString& runtimeDirectory() const { return m_runtimeDir; }
    // The INI file behind the user defaults.
    const QString& userDefaultsFile() const { return m_userDefaultsFile; }

    QString dataFile(const QString& name) const;
    QString logFile(const QString& name) const;

private:
    AppPaths(QString dataDir, QString stateDir, QString userDefaultsFile, QString runtimeDir);

    QString m_dataDir;
    QString m_stateDir;
    QString m_logsDir;
    QString m_runtimeDir;
    QString m_userDefaultsFile;
};
