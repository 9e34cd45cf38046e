#include "PrivateDisplay.h"

#include <QElapsedTimer>
#include <QApplication>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

} // namespace

pid_t PrivateDisplay::spawn(const std::string& display, std::initializer_list<const char*> command, int keepFd)
{
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(1);
    for (int fd = 3; fd < 256; ++fd)
        if (fd != keepFd)
            close(fd);
    if (!display.empty())
        setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (const char* part : command)
        argv.push_back(const_cast<char*>(part));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

PrivateDisplay::PrivateDisplay(const std::string& screenSize)
{
    const std::string screen = screenSize + "x24";
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const std::string fd = std::to_string(fds[1]);
    m_server = spawn({}, {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp"}, fds[1]);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number.push_back(c);
    close(fds[0]);
    if (number.empty())
        return;
    m_name = ":" + number;
    m_windowManager = spawn(m_name, {"openbox", "--sm-disable"});
}

PrivateDisplay::~PrivateDisplay()
{
    stop(m_windowManager);
    stop(m_server);
}

namespace {

bool windowManagerRuns()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        if (xprop.waitForFinished(5000) && xprop.readAllStandardOutput().contains("window id"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace

int runTestsOnPrivateDisplay(int argc, char** argv, const std::function<void()>& beforeApplication,
                             const std::string& screenSize)
{
    const PrivateDisplay display(screenSize);
    if (display.name().empty()) {
        std::fprintf(stderr, "no private X server could be started\n");
        return 1;
    }
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (beforeApplication)
        beforeApplication();
    // Gone before the display is; the program's file dialogs are widgets.
    QApplication app(argc, argv);
    // Tests begin once openbox manages the screen: a window mapped while it
    // starts up can wait in vain for its first expose.
    if (!windowManagerRuns()) {
        std::fprintf(stderr, "openbox never came up\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
