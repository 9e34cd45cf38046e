#include "app/SingleInstance.h"

#include "core/AtomicFile.h"
#include "diagnostics/DebugLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace {
const QString kCategory = QStringLiteral("app");
const QByteArray kRaiseRequest = QByteArrayLiteral("raise\n");
const QByteArray kShownAnswer = QByteArrayLiteral("shown\n");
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
    const QDeadlineTimer deadline(wait);
    for (;;) {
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
        if (askRunningInstance(deadline))
            return false;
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
    // The lock is ours: a socket file left there belongs to a process that is gone.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath)) {
        debugLog(kCategory, QStringLiteral("instance socket not listening error=") + m_server->errorString());
        return;
    }
    // After the event loop: an answer from now on would bring nothing forward.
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
