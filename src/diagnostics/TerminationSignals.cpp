/*
 * Carries a signal into the Qt event loop: the handler writes to one end of a socket pair, and the
 * notifier on the other end runs the slot that quits.
 */
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int writeFd = -1;

void onSignal(int)
{
    // The handler may interrupt code that is about to check errno, so write() must not change it.
    const int savedErrno = errno;
    const char byte = 1;
    // Async-signal-safe; a full pipe already holds a pending quit.
    [[maybe_unused]] const ssize_t ignored = ::write(writeFd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(int readFd, QObject* parent)
    : QObject(parent)
    , m_readFd(readFd)
    , m_notifier(new QSocketNotifier(readFd, QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::drain);
}

void TerminationSignals::drain()
{
    char buffer[64];
    // The socket is non-blocking, so read() returns -1 once it is empty; several queued signals
    // end in one quit.
    while (::read(m_readFd, buffer, sizeof buffer) > 0) {
    }
    QCoreApplication::quit();
}

bool TerminationSignals::install()
{
    auto* app = QCoreApplication::instance();
    if (!app || writeFd >= 0)
        return false;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    // Set before the handlers are registered, since a signal may arrive at once.
    writeFd = fds[1];
    new TerminationSignals(fds[0], app);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    bool ok = true;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ok = ::sigaction(signal, &action, nullptr) == 0 && ok;
    return ok;
}
