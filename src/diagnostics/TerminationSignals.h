#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (logout, shutdown, Ctrl+C) into an orderly
// QCoreApplication::quit(), so aboutToQuit runs and the run is marked as
// ended cleanly. The handler only writes one byte to a pipe; the quit happens
// on the main thread. Install once, after the application object exists.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // False when the pipe or a handler cannot be set up (signals keep their default action).
    static bool install();

private:
    explicit TerminationSignals(int readFd, QObject* parent);
    void drain();

    int m_readFd;
    QSocketNotifier* m_notifier;
};
