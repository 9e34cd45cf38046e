// Ends its application object while the shared network manager holds a
// kept-alive connection. Exits 0 when the manager's network thread has ended
// before the application object stops delivering events: an event that
// thread delivers while the object goes crashes the program.

#include "core/HttpTransport.h"
#include "core/Scheduler.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One connection on a raw socket, so nothing of it runs through Qt: answers
// one request and keeps the connection open until the server goes.
class KeptAliveServer {
public:
    KeptAliveServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~KeptAliveServer()
    {
        // Wakes the thread in its accept or its read.
        ::shutdown(m_listener, SHUT_RDWR);
        if (const int connection = m_connection; connection >= 0)
            ::shutdown(connection, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }

private:
    void serve()
    {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        m_connection = connection;
        char buffer[4096];
        QByteArray request;
        while (!request.contains("\r\n\r\n")) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, got);
        }
        const QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok";
        ::send(connection, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
        while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
        }
        ::close(connection);
    }

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<int> m_connection{-1};
    std::thread m_thread;
};

QCoro::Task<> fetch(HttpTransport& transport, quint16 port, bool* done)
{
    HttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    const HttpResponse response = co_await transport.send(request);
    if (response.status != 200 || response.body != "ok")
        std::abort();
    *done = true;
}

constexpr std::chrono::seconds kPatience(30);
bool networkThreadOutlived = false;

// Qt names the manager's thread; the kernel keeps its first 15 bytes.
bool hasNetworkThread()
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QFileInfo& task : tasks.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(task.filePath() + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("QNetworkAccessM"))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    KeptAliveServer server;
    {
        QCoreApplication app(argc, argv);
        // Registered before the manager exists, so it runs after whatever
        // the manager registers: the last moment the application object
        // still delivers events.
        qAddPostRoutine([] {
            const QDeadlineTimer deadline(kPatience);
            while (hasNetworkThread() && !deadline.hasExpired())
                std::this_thread::sleep_for(1ms); // fixed-wait: the kernel ends an ended thread's task in its own time
            networkThreadOutlived = hasNetworkThread();
        });
        QtScheduler scheduler;
        HttpTransport transport(scheduler, HttpTimeouts{15s, 20s});
        bool done = false;
        auto task = fetch(transport, server.port(), &done);
        const QDeadlineTimer deadline(kPatience);
        while (!done && !deadline.hasExpired())
            app.processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!done || !hasNetworkThread()) {
            std::puts(done ? "no network thread to watch" : "no answer");
            return 2;
        }
    }
    if (networkThreadOutlived) {
        std::puts("the network thread outlived the application object");
        return 1;
    }
    std::puts("ended");
    return 0;
}
