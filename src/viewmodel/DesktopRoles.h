#pragma once

#include <QUrl>

// Opens an address in the user's default handler (an update download).
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // The handler's answer is not reported back.
    virtual void open(const QUrl& url) = 0;
};

// Ends the application (the required-update prompt's "退出应用").
class ApplicationControl {
public:
    virtual ~ApplicationControl() = default;
    virtual void quit() = 0;
};

// QDesktopServices; needs a GUI application.
class DesktopUrlOpener final : public UrlOpener {
public:
    void open(const QUrl& url) override;
};

// Leaves the main loop, so the orderly end of the process runs.
class QtApplicationControl final : public ApplicationControl {
public:
    void quit() override;
};
