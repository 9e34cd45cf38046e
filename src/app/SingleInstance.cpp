#include "app/SingleInstance.h"

#include "core/AtomicFile.h"
#include "diagnostics/DebugLog.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace {
const QString kCategory = QStringLiteral("app");
const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
} // namespace

SingleInstance::SingleInstance(const QString& dataDirectory, QObject* parent)
    : QObject(parent), m_dataDirectory(dataDirectory),
      m_lockPath(dataDirectory + QStringLiteral("/quillorbit-instance.lock")),
      m_socketPath(dataDirectory + QStringLiteral("/quillorbit-instance.socket")), m_lock(m_lockPath)
{
    // A live holder is never stale; a dead one is recognised by its process
    // id at once, whatever the lock's age.
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
}

bool SingleInstance::claim(std::chrono::milliseconds wait)
{
    AtomicFile::preparePrivateDirectory(m_dataDirectory);
    if (m_lock.tryLock(0)) {
        // QLockFile makes it 0666 less the umask.
        QFile::setPermissions(m_lockPath, AtomicFile::ownerReadWrite);
        listen();
        return true;
    }
    if (m_lock.error() != QLockFile::LockFailedError) {
        debugLog(kCategory, QStringLiteral("instance lock unavailable error=") + QString::number(int(m_lock.error()))
                                + QStringLiteral(" path=") + m_lockPath);
        return true;
    }
    if (!askRunningInstance(wait))
        qWarning("Quillorbit is already running, but did not answer the request to show its window.");
    return false;
}

void SingleInstance::listen()
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // The lock is ours: a socket file left there belongs to a process that is gone.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        debugLog(kCategory, QStringLiteral("instance socket not listening error=") + m_server->errorString());
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only whole requests count; anything else is ignored.
                while (socket->canReadLine()) {
                    if (socket->readLine(64) == kRaiseRequest) {
                        debugLog(kCategory, QStringLiteral("another launch asked to show the window"));
                        emit activationRequested();
                    }
                }
                if (socket->bytesAvailable() > 64)
                    socket->abort();
            });
        }
    });
}

bool SingleInstance::askRunningInstance(std::chrono::milliseconds wait) const
{
    // The running instance may itself be starting: it listens right after it
    // took the lock, so keep trying for a moment.
    const QDeadlineTimer deadline(wait);
    do {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 0)))) {
            socket.write(kRaiseRequest);
            const bool sent = socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 0)));
            socket.disconnectFromServer();
            if (sent)
                return true;
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}
