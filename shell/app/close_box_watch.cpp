/*
 * Looks up two X11 atoms once, at construction, and joins the application's native event stream
 * only if both are found. Each event then runs through a chain of tests; a close request for the
 * blocked window is taken from Qt and answered by a zero-delay timer that runs the handler. Built
 * without XCB, it installs nothing and filters nothing.
 */
#include "shell/app/close_box_watch.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <utility>

#if QUORELL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace shell {
namespace {

#if QUORELL_HAVE_XCB
uint32_t InternAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    // 0 is no valid atom, so the constructor can take it as failure.
    if (!reply) return 0;
    const uint32_t atom = reply->atom;
    std::free(reply);
    return atom;
}
#endif

}  // namespace

CCloseBoxWatch::CCloseBoxWatch(QWidget* window, std::function<void()> onBlockedClose)
    : window_(window), onBlockedClose_(std::move(onBlockedClose)) {
#if QUORELL_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    wmProtocols_ = InternAtom(connection, "WM_PROTOCOLS");
    wmDeleteWindow_ = InternAtom(connection, "WM_DELETE_WINDOW");
    if (wmProtocols_ == 0 || wmDeleteWindow_ == 0) return;
    qApp->installNativeEventFilter(this);
    installed_ = true;
#endif
}

CCloseBoxWatch::~CCloseBoxWatch() {
    if (installed_ && qApp) qApp->removeNativeEventFilter(this);
}

bool CCloseBoxWatch::IsBlocked() const {
    const QWidget* modal = QApplication::activeModalWidget();
    // A watched window that is itself the active modal one is not blocked.
    return modal != nullptr && modal != window_.data() && window_ && window_->isVisible();
}

bool CCloseBoxWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) {
#if QUORELL_HAVE_XCB
    if (!window_ || eventType != QByteArrayLiteral("xcb_generic_event_t")) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client: 0xA1 & 0x7F gives 33, XCB_CLIENT_MESSAGE.
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->format != 32 || client->type != wmProtocols_ || client->data.data32[0] != wmDeleteWindow_)
        return false;
    // internalWinId() gives 0 for a window without a native handle, where winId() would create
    // one.
    if (client->window != static_cast<xcb_window_t>(window_->internalWinId()) || !IsBlocked()) return false;
    // Qt would drop it; the close path decides, out of the native event's handling.
    QTimer::singleShot(0, window_.data(), [handler = onBlockedClose_] {
        // A copy, so the watch may be gone by now; the call is dropped if the window dies first.
        if (handler) handler();
    });
    return true;
#else
    (void)eventType;
    (void)message;
    return false;
#endif
}

}  // namespace shell
