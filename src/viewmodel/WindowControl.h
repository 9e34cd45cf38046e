#pragma once

// The application's main window, as the app shell registered it. Session
// control minimises it when a session starts and restores it at the end.
// An explicit reference: never "the first window that is not a panel".
class PrimaryWindow {
public:
    virtual ~PrimaryWindow() = default;
    virtual void minimize() = 0;
    virtual void restore() = 0;
};

class WindowControl {
public:
    virtual ~WindowControl() = default;
    // None until the shell has created the main window.
    virtual PrimaryWindow* primaryWindow() const = 0;
};

// Holds whatever window the shell hands over; none by default.
class RegisteredWindowControl final : public WindowControl {
public:
    PrimaryWindow* primaryWindow() const override { return m_window; }
    void setPrimaryWindow(PrimaryWindow* window) { m_window = window; }

private:
    PrimaryWindow* m_window = nullptr;
};
