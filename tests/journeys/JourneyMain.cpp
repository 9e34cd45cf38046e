#include "PrivateDisplay.h"
#include "TestEnvironment.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Each journey runs in a network of its own: the program's backend address
// is fixed at build time, so its port must be free for this journey's
// stand-in whatever else runs on the machine (`make run`, other test runs).
// Only loopback exists there. Needs root, else an unprivileged user
// namespace.
namespace {

bool writeFile(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return written;
}

bool enterOwnNetwork()
{
    if (unshare(CLONE_NEWNET) != 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return false;
        writeFile("/proc/self/setgroups", "deny");
        if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
            || !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Before any thread exists: a namespace is entered by the calling thread only.
    if (!enterOwnNetwork()) {
        std::perror("journeys: no network namespace of its own");
        return 1;
    }
    writeOutputLineByLine();
    isolateUserFolders();
    // The screenshots are taken from the test process, on the same display,
    // of the size $QUILLORBIT_TEST_SCREEN gives ("3840x2160"; 1920x1080 without it).
    const QByteArray screen = qgetenv("QUILLORBIT_TEST_SCREEN");
    return runTestsOnPrivateDisplay(argc, argv, {}, screen.isEmpty() ? std::string("1920x1080") : screen.toStdString());
}
