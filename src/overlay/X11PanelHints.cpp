/*
 * Asks an X11 window manager to show the overlay panel on all desktops, out of the taskbar and
 * pager, and optionally above other windows. Before mapping, prepareForMapping() writes the
 * properties directly. Once the window is mapped, the window manager owns that state, so
 * requestMappedState() and setKeptAbove() send requests to the root window instead. On a platform
 * other than X11 connection() gives null, and the public functions do nothing.
 */
#include "overlay/X11PanelHints.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t allDesktops = 0xFFFFFFFF;
// _NET_WM_STATE actions, and the source indication of a normal application.
constexpr uint32_t stateRemove = 0;
constexpr uint32_t stateAdd = 1;
constexpr uint32_t sourceApplication = 1;

// xcb hands out replies allocated with malloc, which the caller must release with free(), not
// delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The 0 asks the server to create the atom if the name is new. Each call waits for a round trip,
// and a failed one gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const QByteArray& name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window's root and that root's screen number.
struct RootOf {
    xcb_window_t root = XCB_WINDOW_NONE;
    int screen = 0;
};

// Screens are numbered by their order in the connection's setup, so a root matching the second
// entry gives 1. If the geometry cannot be read, the result is no root and screen 0.
RootOf rootOf(xcb_connection_t* c, xcb_window_t window)
{
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!geometry)
        return {};
    int number = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++number)
        if (it.data->root == geometry->root)
            return {geometry->root, number};
    return {geometry->root, 0};
}

bool selectionOwned(xcb_connection_t* c, const QByteArray& selection)
{
    Reply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, selection)), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

// By convention a window manager owns the selection WM_Sn of the screen it manages, so screen 0 is
// checked through "WM_S0".
bool windowManagerRuns(xcb_connection_t* c, int screen)
{
    return selectionOwned(c, "WM_S" + QByteArray::number(screen));
}

// What the panel asks for besides keeping above.
std::array<xcb_atom_t, 3> panelStates(xcb_connection_t* c)
{
    return {atom(c, "_NET_WM_STATE_STICKY"), atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
}

// A missing property or one of another type gives an empty list. The length is counted in 32-bit
// units, so at most 1024 atoms are read, and they are copied out before the reply is freed.
std::vector<xcb_atom_t> readStates(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return {};
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return std::vector<xcb_atom_t>(data, data + reply->value_len);
}

void writeStates(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, const std::vector<xcb_atom_t>& states)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_ATOM, 32, uint32_t(states.size()),
                        states.data());
}

void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::array<uint32_t, 5> data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (size_t i = 0; i < data.size(); ++i)
        event.data.data32[i] = data[i];
    // The window manager listens on the root with these masks, so the event goes there, while
    // event.window names the window it is about.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

void writeKeptAbove(xcb_connection_t* c, xcb_window_t window, bool keptAbove)
{
    const xcb_atom_t property = atom(c, "_NET_WM_STATE");
    const xcb_atom_t above = atom(c, "_NET_WM_STATE_ABOVE");
    std::vector<xcb_atom_t> states = readStates(c, window, property);
    // The other states are kept, and erasing first means the atom is never listed twice, even if
    // it was already set.
    std::erase(states, above);
    if (keptAbove)
        states.push_back(above);
    writeStates(c, window, property, states);
}

void askKeptAbove(xcb_connection_t* c, const RootOf& root, xcb_window_t window, bool keptAbove)
{
    sendToRoot(c, root.root, window, atom(c, "_NET_WM_STATE"),
               {keptAbove ? stateAdd : stateRemove, atom(c, "_NET_WM_STATE_ABOVE"), 0, sourceApplication, 0});
}

} // namespace

namespace X11PanelHints {

// Must run before the window is shown, as window managers read these properties when it is mapped.
// The state list is replaced as a whole, so anything set earlier is dropped.
void prepareForMapping(QWindow& window, bool keptAbove)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    std::vector<xcb_atom_t> states;
    for (xcb_atom_t state : panelStates(c))
        states.push_back(state);
    if (keptAbove)
        states.push_back(atom(c, "_NET_WM_STATE_ABOVE"));
    writeStates(c, id, atom(c, "_NET_WM_STATE"), states);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    // xcb buffers requests, and the writes above wait for no reply, so without a flush they could
    // sit unsent.
    xcb_flush(c);
}

void requestMappedState(QWindow& window, bool keptAbove)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    const RootOf root = rootOf(c, id);
    if (!windowManagerRuns(c, root.screen))
        return;
    const xcb_atom_t netWmState = atom(c, "_NET_WM_STATE");
    const auto states = panelStates(c);
    // One _NET_WM_STATE message has room for two states, so the three take two messages, the
    // second with 0 in its spare slot.
    sendToRoot(c, root.root, id, netWmState, {stateAdd, states[0], states[1], sourceApplication, 0});
    sendToRoot(c, root.root, id, netWmState, {stateAdd, states[2], 0, sourceApplication, 0});
    askKeptAbove(c, root, id, keptAbove);
    sendToRoot(c, root.root, id, atom(c, "_NET_WM_DESKTOP"), {allDesktops, sourceApplication, 0, 0, 0});
    xcb_flush(c);
}

void setKeptAbove(QWindow& window, bool keptAbove, bool mapped)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    const xcb_window_t id = xcb_window_t(window.winId());
    const RootOf root = rootOf(c, id);
    // Only a running window manager can act on a request; for an unmapped window, or with none
    // running, the property is edited directly.
    if (mapped && windowManagerRuns(c, root.screen))
        askKeptAbove(c, root, id, keptAbove);
    else
        writeKeptAbove(c, id, keptAbove);
    xcb_flush(c);
}

} // namespace X11PanelHints
