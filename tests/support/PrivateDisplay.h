#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <sys/types.h>

// A private X server (Xvfb, 1920x1080 unless told, 24 bits, on a display
// number the server picks itself, so several can start at once) with
// openbox managing it. Both end with the process that started them, also
// when it crashes.
class PrivateDisplay {
public:
    explicit PrivateDisplay(const std::string& screenSize = "1920x1080");
    ~PrivateDisplay(); // stops both
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // ":N"; empty when no server could be started.
    const std::string& name() const { return m_name; }

    // Waits until openbox has finished starting and serves its event loop,
    // up to `timeoutMs`; false when it ended or never got there.
    bool waitUntilManaging(int timeoutMs) const;

    // Runs a program with $DISPLAY set to this display, ended with the caller.
    static pid_t spawn(const std::string& display, std::initializer_list<const char*> command, int keepFd = -1);

private:
    pid_t m_server = 0;
    pid_t m_windowManager = 0;
    std::string m_name;
    std::string m_startupFolder; // openbox marks its start there
    int m_startupFd = -1;
};

// The body of a test main: runs the tests (already initialised) in a
// QApplication on a private display of this kind (`screenSize`, as
// "1366x768"), on the xcb platform; `beforeApplication` runs first,
// `afterApplication` once the QApplication is made. The test status, 1 when
// no display started.
int runTestsOnPrivateDisplay(int argc, char** argv, const std::function<void()>& beforeApplication = {},
                             const std::string& screenSize = "1920x1080",
                             const std::function<void()>& afterApplication = {});
