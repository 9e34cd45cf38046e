#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QDeadlineTimer;
class QLocalServer;

// Keeps the application to one running instance per user: a lock file in the
// application-data folder and another in the runtime folder (where a full
// data disk cannot keep it from being written), both held for the life of
// the process, and a local socket in the data folder on which the running
// instance listens; either lock taken means an instance runs. A launch asks
// there first, then takes the locks. A second launch finds an instance,
// asks it to come forward and must then end before it reads or writes any
// store (else it would file a false crash report for the running instance
// and both would write the same files). An instance that is quitting answers
// no more, and a launch meanwhile waits until it has gone and is the
// instance then. A lock left by a process that died is taken over. Main
// thread only.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // Without a runtime folder, the data folder's lock alone.
    explicit SingleInstance(const QString& dataDirectory, const QString& runtimeDirectory = {},
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the running instance from now on. False when
    // another one holds the lock and said its window came forward. Waits up
    // to `wait` for an answer, or for the holder to go (quitting, it answers
    // no more; starting, it listens a moment after it took the lock).
    // Where neither lock can be written (a full disk, no runtime folder), a
    // running instance that answers is still asked; none answering does not
    // keep the user from working: true, unguarded.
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
    enum class Locked { ours, held, unavailable };
    Locked take(QLockFile& lock, const QString& path);
    // Both locks, or what keeps them from this process.
    Locked takeLocks();
    void listen();
    // One request to the holder of the lock; true once it answered.
    bool askRunningInstance(const QDeadlineTimer& deadline) const;

    QString m_dataDirectory;
    QString m_runtimeDirectory;
    QString m_lockPath;
    QString m_socketPath;
    QLockFile m_lock;
    std::unique_ptr<QLockFile> m_runtimeLock;
    bool m_unavailableSaid = false;
    std::unique_ptr<QLocalServer> m_server;
};
