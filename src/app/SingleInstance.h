#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QDeadlineTimer;
class QLocalServer;

// Keeps the application to one running instance per user: a lock file in the
// application-data folder, held for the life of the process, and a local
// socket beside it on which the running instance listens. A second launch
// finds the lock taken, asks the running instance to come forward and must
// then end before it reads or writes any store (else it would file a false
// crash report for the running instance and both would write the same files).
// An instance that is quitting answers no more, and a launch meanwhile waits
// until it has gone and is the instance then. A lock left by a process that
// died is taken over. Main thread only.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(const QString& dataDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the running instance from now on. False when
    // another one holds the lock and said its window came forward. Waits up
    // to `wait` for an answer, or for the holder to go (quitting, it answers
    // no more; starting, it listens a moment after it took the lock).
    // A lock that cannot be had for any other reason (a folder that cannot be
    // written) does not keep the user from working: true, unguarded.
    bool claim(std::chrono::milliseconds wait = std::chrono::seconds(30));
    // From now on other launches are not answered (nor one that asked and
    // has no answer yet): they wait for this process to end. At quit.
    void stopAnswering();

    QString lockFilePath() const { return m_lockPath; }
    QString socketPath() const { return m_socketPath; }

signals:
    // Another launch asked this instance to bring its window forward.
    void activationRequested();

private:
    void listen();
    // One request to the holder of the lock; true once it answered.
    bool askRunningInstance(const QDeadlineTimer& deadline) const;

    QString m_dataDirectory;
    QString m_lockPath;
    QString m_socketPath;
    QLockFile m_lock;
    std::unique_ptr<QLocalServer> m_server;
};
