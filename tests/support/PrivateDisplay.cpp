#include "PrivateDisplay.h"
#include "TestPatience.h"

#include <QApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
    // No auto-repeat: a key whose release comes late on a loaded machine
    // (xdotool descheduled between press and release) is typed once, not
    // three times.
    m_server = spawn({}, {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-r"},
                     fds[1]);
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
    // It says so through a named pipe, read without blocking from here on.
    const std::string marker = m_startupFolder + "/started";
    if (mkfifo(marker.c_str(), 0600) != 0)
        return;
    m_startupFd = open(marker.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_startupFd < 0)
        return;
    const std::string startup = "sh -c \"echo started >" + marker + "\"";
    m_windowManager = spawn(m_name, {"openbox", "--sm-disable", "--startup", startup.c_str()});
}

PrivateDisplay::~PrivateDisplay()
{
    stop(m_windowManager);
    stop(m_server);
    if (m_startupFd >= 0)
        close(m_startupFd);
    if (!m_startupFolder.empty()) {
        std::remove((m_startupFolder + "/started").c_str());
        rmdir(m_startupFolder.c_str());
    }
}

bool PrivateDisplay::waitUntilManaging(int timeoutMs) const
{
    if (m_windowManager <= 0 || m_startupFd < 0)
        return false;
    // Either the start-up command writes, or openbox ends first.
    const int ended = int(syscall(SYS_pidfd_open, m_windowManager, 0));
    pollfd watched[2] = {{m_startupFd, POLLIN, 0}, {ended, POLLIN, 0}};
    QDeadlineTimer deadline(timeoutMs);
    int ready = 0;
    do {
        ready = poll(watched, ended >= 0 ? 2 : 1, int(deadline.remainingTime()));
    } while (ready < 0 && errno == EINTR);
    const bool started = ready > 0 && (watched[0].revents & (POLLIN | POLLHUP));
    if (ended >= 0)
        close(ended);
    return started;
}

int runTestsOnPrivateDisplay(int argc, char** argv, const std::function<void()>& beforeApplication,
                             const std::string& screenSize, const std::function<void()>& afterApplication)
{
    const PrivateDisplay display(screenSize);
    if (display.name().empty()) {
        std::fprintf(stderr, "no private X server could be started\n");
        return 1;
    }
    // Tests begin once openbox serves the screen: a window mapped while it
    // starts up can wait in vain for its first expose. Qt then also meets
    // the window manager's hints when it connects.
    if (!display.waitUntilManaging(kTestPatienceMs)) {
        std::fprintf(stderr, "openbox never came up\n");
        return 1;
    }
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (beforeApplication)
        beforeApplication();
    // Gone before the display is; the program's file dialogs are widgets.
    QApplication app(argc, argv);
    if (afterApplication)
        afterApplication();
    return RUN_ALL_TESTS();
}
