#include "TestEnvironment.h"

#include "app/QuillorbitApp.h"

#include <QByteArray>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Window-manager behaviour needs a window manager, which the other window
// tests must not meet: this executable runs its own X server with openbox on
// it. Both end with the test process, also when it crashes.
namespace {

pid_t spawn(const std::string& display, std::initializer_list<const char*> command, int keepFd = -1)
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

// Starts Xvfb on a free display and returns its name (":N"); empty on failure.
std::string startServer(pid_t& server)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const std::string fd = std::to_string(fds[1]);
    server = spawn({}, {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"}, fds[1]);
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number.push_back(c);
    close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv)
{
    isolateUserFolders();
    ::testing::InitGoogleTest(&argc, argv);
    pid_t server = 0;
    const std::string display = startServer(server);
    if (display.empty()) {
        std::fprintf(stderr, "no private X server could be started\n");
        return 1;
    }
    const pid_t windowManager = spawn(display, {"openbox", "--sm-disable"});
    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int status = 1;
    {
        QCoreApplication::setApplicationName(QStringLiteral("Quillorbit-tests"));
        prepareApplicationProcess();
        QGuiApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    stop(windowManager);
    stop(server);
    return status;
}
