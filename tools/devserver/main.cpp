// devserver: the local stand-in for the Quillorbit backend, for tests and
// `make run`. Prints the port it listens on as its first line.
#include "Backend.h"
#include "HttpConnection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>

#include <cstdio>

#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>

// Parses the options, sets up a `Backend`, and listens on the loopback address, handing each
// parsed request to that one shared backend. The order matters: options are applied before
// listening starts, and the port is printed before any demo text, so a caller can read it from the
// first line. Requests are served once the event loop runs at the end.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Quillorbit backend"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("8765"));
    const QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("Seed a demo account and print it."));
    // Pace and keep-alive have no default here, so leaving them out keeps the backend's own
    // values.
    const QCommandLineOption paceOption(QStringLiteral("answer-pace-ms"),
                                        QStringLiteral("Delay between streamed answer chunks."), QStringLiteral("ms"));
    const QCommandLineOption keepAliveOption(QStringLiteral("keepalive-ms"),
                                             QStringLiteral("Interval of event-stream keep-alive comments."),
                                             QStringLiteral("ms"));
    const QCommandLineOption parentOption(QStringLiteral("exit-with-parent"),
                                         QStringLiteral("End when the process that started it ends (tests)."));
    const QCommandLineOption idleOption(QStringLiteral("idle-close-ms"),
                                        QStringLiteral("Close a connection whose client sends nothing for this long (0: never)."),
                                        QStringLiteral("ms"), QStringLiteral("30000"));
    parser.addOptions({portOption, demoOption, paceOption, keepAliveOption, parentOption, idleOption});
    // Ends the process itself on `--help` or an unknown option, so nothing below runs then.
    parser.process(app);

    if (parser.isSet(parentOption)) {
        // A test that crashes leaves no server behind.
        const pid_t parent = getppid();
        // The kernel sends the signal only for a parent that ends after this call. If it ended
        // just before, the process has already been given another parent, and the changed id below
        // is the only sign of it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            return 0;
    }

    bool ok = false;
    // The upper bound matters because the port is later narrowed to 16 bits: 70000 would parse,
    // then wrap to 4464. Bad input exits with 2, a failed listen with 1.
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "devserver: invalid port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    // Negative numbers and text that is not a number both become 0, which turns the idle limit
    // off.
    HttpConnection::setIdleCloseMs(qMax(0, parser.value(idleOption).toInt()));

    // Declared before the server so that it is destroyed after it; the connection handlers keep a
    // reference to it.
    Backend backend;
    QJsonObject settings;
    if (parser.isSet(paceOption))
        settings.insert("answerPaceMs", parser.value(paceOption).toInt());
    if (parser.isSet(keepAliveOption))
        settings.insert("keepAliveMs", parser.value(keepAliveOption).toInt());
    backend.applySettings(settings);

    QTcpServer server;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        // One signal may stand for several waiting clients, so take sockets until the queue
        // returns null.
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            auto* connection = new HttpConnection(socket, &server);
            connection->setHandler([&backend](HttpConnection* c, HttpRequest r) { backend.handle(c, std::move(r)); });
        }
    });
    if (!server.listen(QHostAddress::LocalHost, quint16(port))) {
        std::fprintf(stderr, "devserver: cannot listen on 127.0.0.1:%u: %s\n", port, qPrintable(server.errorString()));
        return 1;
    }
    // Ask the server for the port, since with `--port 0` the system chose it.
    std::printf("%u\n", unsigned(server.serverPort()));
    // Output to a pipe is block-buffered, so without the flush a waiting parent would not see the
    // port while the server runs.
    std::fflush(stdout);

    if (parser.isSet(demoOption)) {
        const QString email = QStringLiteral("demo@quillorbit.local");
        const QString password = QStringLiteral("demo-password");
        // No request can arrive ahead of the account, because the event loop has not started yet.
        backend.seedAccount(email, password, QStringLiteral("演示账号"));
        std::printf("devserver: listening on http://127.0.0.1:%u\n"
                    "devserver: demo account  e-mail: %s  password: %s\n"
                    "devserver: try  curl -s -X POST http://127.0.0.1:%u/v1/auth/login "
                    "-H 'Content-Type: application/json' -H 'X-Quillorbit-Platform: linux' "
                    "-H 'X-Quillorbit-Install-ID: demo-install' "
                    "-d '{\"email\":\"%s\",\"password\":\"%s\",\"install_id\":\"demo-install\",\"platform\":\"linux\"}'\n",
                    unsigned(server.serverPort()), qPrintable(email), qPrintable(password), unsigned(server.serverPort()),
                    qPrintable(email), qPrintable(password));
        std::fflush(stdout);
    }

    return app.exec();
}
