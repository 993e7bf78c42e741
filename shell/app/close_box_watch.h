#pragma once

// The main window's close box while an application-modal window shows. Under
// X11 the window manager's close box sends the window WM_DELETE_WINDOW, and Qt
// drops that message for a window a modal window blocks: the close box would
// do nothing while the progress window shows, although Alt+F4 (which closes
// the active window, the progress window) reaches the program's close path.
// The watch sees the message before Qt does and hands it to that path. Other
// platforms, and a window no modal window blocks, are left to Qt.

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace shell {

class CCloseBoxWatch final : public QAbstractNativeEventFilter {
public:
    // onBlockedClose runs from the event loop, on the GUI thread.
    CCloseBoxWatch(QWidget* window, std::function<void()> onBlockedClose);
    ~CCloseBoxWatch() override;
    CCloseBoxWatch(const CCloseBoxWatch&) = delete;
    CCloseBoxWatch& operator=(const CCloseBoxWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool IsBlocked() const;

    QPointer<QWidget> window_;
    std::function<void()> onBlockedClose_;
    uint32_t wmProtocols_ = 0;
    uint32_t wmDeleteWindow_ = 0;
    bool installed_ = false;
};

}  // namespace shell
