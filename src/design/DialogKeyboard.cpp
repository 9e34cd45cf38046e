#include "design/DialogKeyboard.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

namespace {

// The window a closing dialog handed the keyboard to, until a window of the
// program holds it: a dialog that opens meanwhile (the next of a chain) counts
// the keyboard as the program's.
QPointer<QWindow>& handedTo()
{
    static QPointer<QWindow> window;
    return window;
}

void noteHandedTo(QWindow* window)
{
    static const bool watching = [] {
        QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow* focused) {
            if (focused)
                handedTo() = nullptr;
        });
        return true;
    }();
    Q_UNUSED(watching);
    handedTo() = window;
}

// Gives the keyboard to `window` on the X server while the program still
// holds it, as a client may. Asked of the window manager once the dialog is
// gone, the keyboard would already be elsewhere: the window manager gives it
// to another program's window, then refuses to take it from there for a
// program the user has just clicked.
bool setServerFocus(QWindow* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()), XCB_CURRENT_TIME);
    xcb_flush(c);
    return true;
}

} // namespace

void DialogKeyboard::setDialog(QWindow* dialog)
{
    if (dialog == m_dialog)
        return;
    m_dialog = dialog;
    emit dialogChanged();
}

bool DialogKeyboard::opening()
{
    if (!m_dialog)
        return false;
    QWindow* focused = QGuiApplication::focusWindow();
    if (!focused && handedTo() && handedTo()->isVisible())
        focused = handedTo();
    // Shown again while it holds the keyboard: whoever had it before still counts.
    if (focused != m_dialog)
        m_returnTo = focused;
    // A dialog of a window that never takes the keyboard from another
    // program (the overlay) keeps to that: it maps with a zero user time, so
    // the window manager leaves the keyboard where it is, and modeless, as Qt
    // activates a modal window as it maps.
    QWindow* parent = m_dialog->transientParent();
    const bool keepsToItsParentsRule = parent && parent->property("_q_showWithoutActivating").toBool();
    const bool takes = focused || !keepsToItsParentsRule;
    m_dialog->setProperty("_q_showWithoutActivating", !takes);
    m_dialog->setModality(takes ? Qt::WindowModal : Qt::NonModal);
    return takes;
}

void DialogKeyboard::closing()
{
    m_target = nullptr;
    QWindow* returnTo = m_returnTo;
    m_returnTo = nullptr;
    if (!m_dialog || QGuiApplication::focusWindow() != m_dialog)
        return;
    // A window that is not on screen (minimised) cannot take the keyboard.
    QWindow* chosen = nullptr;
    for (QWindow* candidate : {returnTo, m_dialog->transientParent()}) {
        if (candidate && candidate != m_dialog && candidate->isVisible() && candidate->isExposed()) {
            chosen = candidate;
            break;
        }
    }
    if (!chosen)
        return;
    noteHandedTo(chosen);
    // Elsewhere the platform is asked once the dialog has gone.
    if (!setServerFocus(chosen))
        m_target = chosen;
}

void DialogKeyboard::closed()
{
    if (m_target)
        m_target->requestActivate();
    m_target = nullptr;
}
