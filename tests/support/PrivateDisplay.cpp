#include "PrivateDisplay.h"

#include <QElapsedTimer>
#include <QApplication>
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
    // openbox claims the screen (and sets _NET_SUPPORTING_WM_CHECK) long
    // before it serves events: a window mapped in between has its map request
    // read into openbox's own queue, which its event loop never looks at until
    // some later event arrives, so the window is never shown. The startup
    // command runs only once openbox is about to enter that loop.
    char folder[] = "/tmp/quillorbit-openbox-XXXXXX";
    if (!mkdtemp(folder))
        return;
    m_startupFolder = folder;
    const std::string startup = "touch " + m_startupFolder + "/started";
    m_windowManager = spawn(m_name, {"openbox", "--sm-disable", "--startup", startup.c_str()});
}

PrivateDisplay::~PrivateDisplay()
{
    stop(m_windowManager);
    stop(m_server);
    if (!m_startupFolder.empty()) {
        std::remove((m_startupFolder + "/started").c_str());
        rmdir(m_startupFolder.c_str());
    }
}

bool PrivateDisplay::waitUntilManaging(int timeoutMs) const
{
    if (m_windowManager <= 0)
        return false;
    const std::string marker = m_startupFolder + "/started";
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        if (access(marker.c_str(), F_OK) == 0)
            return true;
        siginfo_t ended{};
        if (waitid(P_PID, id_t(m_windowManager), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0)
            return false;
        QThread::msleep(20);
    }
    return false;
}

int runTestsOnPrivateDisplay(int argc, char** argv, const std::function<void()>& beforeApplication,
                             const std::string& screenSize)
{
    const PrivateDisplay display(screenSize);
    if (display.name().empty()) {
        std::fprintf(stderr, "no private X server could be started\n");
        return 1;
    }
    // Tests begin once openbox serves the screen: a window mapped while it
    // starts up can wait in vain for its first expose. Qt then also meets
    // the window manager's hints when it connects.
    if (!display.waitUntilManaging(60000)) {
        std::fprintf(stderr, "openbox never came up\n");
        return 1;
    }
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (beforeApplication)
        beforeApplication();
    // Gone before the display is; the program's file dialogs are widgets.
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
