#pragma once

// What the application object needs of its main window, of the device-window
// manager and of the channel graph. The main window and the views implement
// these.

#include <QIcon>
#include <string>

#include "network/app_services.h"
#include "network/ui_interfaces.h"

class QWidget;
namespace platform {
class Stream;
}

namespace shell {

// What the status bar shows of the connection: pane 1 the status icon (image
// 1 online, 0 offline), pane 2 the interface's name or "Offline".
inline constexpr const char* kOfflineStatusText = "Offline";
struct COnlineState {
    bool online = false;
    std::string interfaceName;  // the interface connected, online only

    int IconIndex() const { return online ? 1 : 0; }
    std::string StatusText() const { return online ? interfaceName : kOfflineStatusText; }
    friend bool operator==(const COnlineState&, const COnlineState&) = default;
};

// The channel graph pane (right of the splitter).
class IChannelGraph {
public:
    virtual ~IChannelGraph() = default;
    // Network event 4 (a load's level was addressed). Any thread: stores the
    // value and posts a repaint, never touches a widget.
    virtual void OnSystemNotify(int code, int32_t param) = 0;
    virtual void InitChannels(int count) = 0;
    virtual void RemoveChannel(int shortAddress) = 0;
    // The display order in a network file's "Channel Graph" stream: 0
    // success, 2 null stream or stream error.
    virtual int SaveChannelOrder(platform::Stream* stream) = 0;
    virtual int LoadChannelOrder(platform::Stream* stream) = 0;
};

// The device-window manager: the device windows and their view filters.
class IDeviceWindowManager : public CUIDeviceManager {
public:
    virtual void SetShowLoadInterfaces(bool show) = 0;
    virtual void SetShowControlPanels(bool show) = 0;
    virtual bool GetShowLoadInterfaces() const = 0;
    virtual bool GetShowControlPanels() const = 0;
    virtual void SetRestorePositions(bool restore) = 0;
    virtual void CloseAll() = 0;
    virtual void ClearSavedLayoutWindows() = 0;
    // Repaints every open device window at once (GUI thread).
    virtual void UpdateAllWindows() = 0;
};

// The main window. GUI thread only.
class IShellFrame : public IMainFrame {
public:
    virtual QWidget* GetWidget() = 0;
    // Rebuilds the views from the engines; an open property form re-checks
    // its device.
    virtual void RefreshViews(bool all) = 0;
    virtual void RedrawMenuBar() = 0;
    // Status bar: the online/offline icon and text.
    virtual void SetOnlineStatus(bool online) = 0;
    // Status bar: the connection's icon and the interface's name (or
    // "Offline"). The application calls it whenever the state changes; a new
    // window reads the current one with CCorvalaQuorellApp::GetOnlineState.
    virtual void ShowOnlineState(const COnlineState& state) { SetOnlineStatus(state.online); }
    // The tree views are reset and emptied (before the network goes).
    virtual void ClearTrees() = 0;
    // The right pane of the splitter, or null.
    virtual IChannelGraph* GetChannelGraph() = 0;
    virtual void SetTabStripEnabled(bool enabled) = 0;
};

}  // namespace shell
