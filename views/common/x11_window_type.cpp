/*
 * Tells an X11 window manager what kind of window a widget is by writing its _NET_WM_WINDOW_TYPE
 * property over Qt's own connection. The marking functions need a native window that already
 * exists and otherwise do nothing. Dialogs are marked only under one window manager, recognised by
 * the name it publishes. Built without xcb, the same functions are empty and report false.
 */
#include "views/common/x11_window_type.h"

#include <QGuiApplication>
#include <QWidget>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#if QUORELL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace views {

#if QUORELL_HAVE_XCB
namespace {

// Waits for the server's answer. The 0 asks it to create an atom it does not know yet, so
// XCB_ATOM_NONE here means the request failed.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Null without an application or when Qt runs on a platform other than X11. The connection belongs
// to Qt and must not be closed here.
xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// A window property's value, empty when the window has none of that type.
std::string WindowProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                           xcb_atom_t type, uint32_t longs) {
    // The length is counted in units of 32 bits, so 16 longs allow at most 64 bytes.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, property, type, 0, longs);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply) return {};
    std::string value;
    // A missing property or one of another type comes back with a different type and leaves the
    // value empty.
    if (reply->type == type) {
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply));
        value.assign(data, static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    // xcb allocates replies with malloc and leaves them to the caller.
    std::free(reply);
    return value;
}

// The name the running window manager gives itself (EWMH), empty without one.
std::string WindowManagerName(xcb_connection_t* connection) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return {};
    // The root window's property holds the id of a window owned by the manager, and the name is
    // read from that second window.
    const std::string check = WindowProperty(
        connection, screen->root, InternAtom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
    // Anything but exactly one window id means that no usable manager window was announced.
    if (check.size() != sizeof(xcb_window_t)) return {};
    xcb_window_t manager = XCB_WINDOW_NONE;
    std::memcpy(&manager, check.data(), sizeof manager);
    constexpr uint32_t kNameLongs = 16;
    return WindowProperty(connection, manager, InternAtom(connection, "_NET_WM_NAME"),
                          InternAtom(connection, "UTF8_STRING"), kNameLongs);
}

// Replaces the window's _NET_WM_WINDOW_TYPE with the toolbar type and then
// the given fallback.
void MarkWindowTypes(QWidget* window, const char* fallback) {
    // internalWinId only looks; winId would create the native window as a side effect.
    if (!window || !window->internalWinId()) return;
    xcb_connection_t* connection = Connection();
    if (!connection) return;
    const xcb_atom_t property = InternAtom(connection, "_NET_WM_WINDOW_TYPE");
    const std::array<xcb_atom_t, 2> types{InternAtom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                          InternAtom(connection, fallback)};
    if (property == XCB_ATOM_NONE || types[0] == XCB_ATOM_NONE || types[1] == XCB_ATOM_NONE) return;
    // The order of the atoms is the order of preference: a manager takes the first type it knows.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->internalWinId()),
                        property, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(types.size()), types.data());
    // xcb buffers requests, so without the flush the change could stay unsent until something else
    // is written.
    xcb_flush(connection);
}

}  // namespace

// The toolbar type first; the utility type for a window manager without it.
void MarkAsPaletteWindow(QWidget* window) { MarkWindowTypes(window, "_NET_WM_WINDOW_TYPE_UTILITY"); }

bool MarkAsFixedDialog(QWidget* window) {
    if (!window || !window->internalWinId()) return false;
    xcb_connection_t* connection = Connection();
    // The name must match exactly; a manager that gives no name yields an empty string and so
    // false, with the window left as it was.
    if (!connection || WindowManagerName(connection) != "Openbox") return false;
    MarkWindowTypes(window, "_NET_WM_WINDOW_TYPE_DIALOG");
    return true;
}

bool MarkAsOwnedWithoutMinimise(QWidget* window) { return MarkAsFixedDialog(window); }
#else
void MarkAsPaletteWindow(QWidget*) {}
bool MarkAsFixedDialog(QWidget*) { return false; }
bool MarkAsOwnedWithoutMinimise(QWidget*) { return false; }
#endif

}  // namespace views
