#include "app/SingleInstance.h"

#include "core/AtomicFile.h"
#include "diagnostics/DebugLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <utility>

namespace {
const QString kCategory = QStringLiteral("app");
const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray kShownAnswer = QByteArrayLiteral("shown\n");
const QString kLockName = QStringLiteral("/quillorbit-instance.lock");
} // namespace

SingleInstance::SingleInstance(const QString& dataDirectory, const QString& runtimeDirectory, QObject* parent)
    : QObject(parent), m_dataDirectory(dataDirectory), m_runtimeDirectory(runtimeDirectory),
      m_lockPath(dataDirectory + kLockName),
      m_socketPath(dataDirectory + QStringLiteral("/quillorbit-instance.socket")), m_lock(m_lockPath)
{
    // A live holder is never stale; a dead one is recognised by its process
    // id at once, whatever the lock's age.
    m_lock.setStaleLockTime(0);
    if (!runtimeDirectory.isEmpty()) {
        m_runtimeLock = std::make_unique<QLockFile>(runtimeDirectory + kLockName);
        m_runtimeLock->setStaleLockTime(0);
    }
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

SingleInstance::Locked SingleInstance::take(QLockFile& lock, const QString& path)
{
    if (lock.tryLock(0)) {
        // QLockFile makes it 0666 less the umask.
        QFile::setPermissions(path, AtomicFile::ownerReadWrite);
        return Locked::ours;
    }
    if (lock.error() == QLockFile::LockFailedError)
        return Locked::held;
    // Once: a launch waiting for the holder of the other lock tries again and again.
    if (!std::exchange(m_unavailableSaid, true))
        debugLog(kCategory, QStringLiteral("instance lock unavailable error=") + QString::number(int(lock.error()))
                                + QStringLiteral(" path=") + path);
    return Locked::unavailable;
}

SingleInstance::Locked SingleInstance::takeLocks()
{
    // The data folder's first: an instance of an earlier version holds that one only.
    const Locked data = take(m_lock, m_lockPath);
    if (data == Locked::held)
        return Locked::held;
    const Locked runtime =
        m_runtimeLock ? take(*m_runtimeLock, m_runtimeDirectory + kLockName) : Locked::unavailable;
    if (runtime == Locked::held) {
        // An instance started while the data folder had no room holds that one alone.
        if (data == Locked::ours)
            m_lock.unlock();
        return Locked::held;
    }
    return data == Locked::ours || runtime == Locked::ours ? Locked::ours : Locked::unavailable;
}

bool SingleInstance::claim(std::chrono::milliseconds wait)
{
    AtomicFile::preparePrivateDirectory(m_dataDirectory);
    if (m_runtimeLock)
        AtomicFile::preparePrivateDirectory(m_runtimeDirectory);
    const QDeadlineTimer deadline(wait);
    // First: an instance that could take no lock (a full disk) runs
    // unguarded, and a lock free again proves nothing.
    if (askRunningInstance(deadline))
        return false;
    for (;;) {
        const Locked locked = takeLocks();
        if (locked == Locked::ours) {
            listen();
            return true;
        }
        if (askRunningInstance(deadline))
            return false;
        if (locked == Locked::unavailable) {
            listen();
            return true;
        }
        // Nobody answered: the holder is starting, or quitting and about to
        // let go of the lock.
        if (deadline.hasExpired())
            break;
        QThread::msleep(50);
    }
    qWarning("Quillorbit is already running, but did not answer the request to show its window.");
    return false;
}

void SingleInstance::listen()
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours (or none could be had and nobody answered there): a
    // socket file left there belongs to a process that is gone.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        debugLog(kCategory, QStringLiteral("instance socket not listening error=") + m_server->errorString());
        return;
    }
    // After the event loop: an answer from now on would bring nothing forward.
    // A quit may still deliver events (a loop of its own in a handler or the
    // teardown), and a launch answered then would end with no window.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SingleInstance::stopAnswering);
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only whole requests count; anything else is ignored.
                while (socket->canReadLine()) {
                    if (socket->readLine(64) == kRaiseRequest) {
                        debugLog(kCategory, QStringLiteral("another launch asked to show the window"));
                        emit activationRequested();
                        // Answered once the window came forward, unless a
                        // quit began meanwhile.
                        if (!m_server->isListening())
                            return;
                        socket->write(kShownAnswer);
                        socket->flush();
                    }
                }
                if (socket->bytesAvailable() > 64)
                    socket->abort();
            });
        }
    });
}

void SingleInstance::stopAnswering()
{
    if (!m_server || !m_server->isListening())
        return;
    m_server->close();
    // A launch that asked and has had no answer finds the connection closed
    // and waits for the lock.
    for (QLocalSocket* socket : m_server->findChildren<QLocalSocket*>())
        socket->abort();
    debugLog(kCategory, QStringLiteral("quitting: other launches wait for this instance to end"));
}

bool SingleInstance::askRunningInstance(const QDeadlineTimer& deadline) const
{
    const auto remainingMs = [&] { return int(qMax<qint64>(deadline.remainingTime(), 0)); };
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(remainingMs()))
        return false;
    socket.write(kRaiseRequest);
    if (!socket.waitForBytesWritten(remainingMs()))
        return false;
    // A busy instance answers late; one that is going closes the connection.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(remainingMs()))
            return false;
    }
    return socket.readLine(64) == kShownAnswer;
}
