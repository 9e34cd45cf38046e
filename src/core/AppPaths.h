#pragma once

#include <QString>

// Where the application keeps its files. Production reads the XDG variables;
// tests build one over a temporary root so nothing touches $HOME.
class AppPaths {
public:
    // From $XDG_DATA_HOME, $XDG_STATE_HOME and $XDG_CONFIG_HOME (with their
    // home-relative defaults), falling back to privateTemporaryFolder() under
    // the temporary folder.
    static AppPaths standard();
    // "<tempRoot>/Quillorbit-<uid>", made with mode 0700 when missing. The
    // temporary folder is shared by every user, so a folder there that is not
    // ours, is a link, or that others may write to is refused: a fresh private
    // folder "<tempRoot>/Quillorbit-<uid>-XXXXXX" is made instead. Empty when
    // neither can be had.
    static QString privateTemporaryFolder(const QString& tempRoot);
    // Everything below one root: <root>/data/Quillorbit, <root>/state/Quillorbit/logs,
    // <root>/config/Quillorbit/Quillorbit.conf.
    static AppPaths underRoot(const QString& root);

    // The application-data folder ("Quillorbit"), shared by every store, cache and queue.
    const QString& applicationDataDirectory() const { return m_dataDir; }
    const QString& logsDirectory() const { return m_logsDir; }
    // The INI file behind the user defaults.
    const QString& userDefaultsFile() const { return m_userDefaultsFile; }

    QString dataFile(const QString& name) const;
    QString logFile(const QString& name) const;

private:
    AppPaths(QString dataDir, QString logsDir, QString userDefaultsFile);

    QString m_dataDir;
    QString m_logsDir;
    QString m_userDefaultsFile;
};
