/*
 * Tells an X11 window manager what kind of window a widget is by looking up atoms over Qt's own
 * xcb connection and rewriting one window property; builds without xcb get an empty function.
 */
#include "views/x11_window_type.h"

#include <QGuiApplication>
#include <QWidget>

#include <array>
#include <cstdlib>
#include <cstring>

#if QUORELL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace views {

#if QUORELL_HAVE_XCB
namespace {

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    // Blocks for the server's answer, so each lookup costs a round trip. The caller owns the reply
    // and must free it.
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// Replaces the window's _NET_WM_WINDOW_TYPE with the toolbar type and then
// the given fallback.
void MarkWindowTypes(QWidget* window, const char* fallback) {
    // internalWinId() is 0 until the native window exists, whereas winId() would create it here.
    if (!window || !window->internalWinId()) return;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    const xcb_atom_t property = InternAtom(connection, "_NET_WM_WINDOW_TYPE");
    const std::array<xcb_atom_t, 2> types{InternAtom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                          InternAtom(connection, fallback)};
    // Checked before writing, so a failed lookup leaves the existing property untouched.
    if (property == XCB_ATOM_NONE || types[0] == XCB_ATOM_NONE || types[1] == XCB_ATOM_NONE) return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->internalWinId()),
                        property, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(types.size()), types.data());
    // xcb buffers requests, so without this the change could sit unsent.
    xcb_flush(connection);
}

}  // namespace

// The toolbar type first; the utility type for a window manager without it.
void MarkAsPaletteWindow(QWidget* window) { MarkWindowTypes(window, "_NET_WM_WINDOW_TYPE_UTILITY"); }
#else
void MarkAsPaletteWindow(QWidget*) {}
#endif

}  // namespace views
