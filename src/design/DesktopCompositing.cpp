/*
 * Asks the X server, over Qt's own connection, whether a compositing manager is present. The
 * window's root gives the screen number, the number gives the selection's name, and an owner of
 * that selection means yes. Each step waits for its reply, and a failed atom or owner request
 * counts as no.
 */
#include "design/DesktopCompositing.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// The caller owns xcb replies and must release them with free, not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

// The screen number of the window's root.
int screenOf(xcb_connection_t* c, xcb_window_t window)
{
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry)
        return 0;
    int number = 0;
    // The roots come in screen order, so the count of roots passed is the number.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++number)
        if (it.data->root == geometry->root)
            return number;
    return 0;
}

} // namespace

bool compositingManagerRuns(QWindow& window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return true;
    // On screen 0 this is _NET_WM_CM_S0. Calling winId creates the native window if there is none
    // yet.
    const QByteArray selection = "_NET_WM_CM_S" + QByteArray::number(screenOf(c, xcb_window_t(window.winId())));
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(selection.size()), selection.constData()), nullptr));
    if (!atom)
        return false;
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}
