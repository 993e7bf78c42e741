#pragma once

// What the application object needs of its main window, of the device-window
// manager and of the channel graph. The main window and the views implement
// these.

#include <QIcon>
#include <QRect>
#include <string>

#include "network/app_services.h"
#include "network/ui_interfaces.h"
#include "views/windows/ui_device.h"

class QWidget;
class IDeviceEngine;
class ILoadEngine;
namespace platform {
class Stream;
}

namespace shell {

class CTreeviewCtrl;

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

// The channel graph pane (right of the splitter). GUI thread, except
// OnSystemNotify.
class IChannelGraph {
public:
    virtual ~IChannelGraph() = default;
    // Network event 4 (a load's level was addressed). Any thread: stores the
    // value and posts a repaint, never touches a widget.
    virtual void OnSystemNotify(int code, int32_t param) = 0;
    // Room for that many channels; every row goes.
    virtual void InitChannels(int count) = 0;
    virtual int GetChannelCapacity() const = 0;
    // Adds or rebinds the channel of a load engine: 0 added, 2 otherwise.
    virtual int AddEngine(ILoadEngine* engine) = 0;
    // The row of that short address goes (nothing without one); 0.
    virtual int RemoveChannel(int shortAddress) = 0;
    // The network file's "Channel Graph" stream: 0 done, 2 no stream or a
    // stream error (a damaged order gives the ascending order).
    virtual int SaveChannelOrder(platform::Stream* stream) = 0;
    virtual int LoadChannelOrder(platform::Stream* stream) = 0;
};

// The device-window manager: the device windows and their view filters.
// GUI thread, except UpdateAllWindows.
class IDeviceWindowManager : public IUIDeviceManager {
public:
    virtual void SetShowLoadInterfaces(bool show) = 0;
    virtual void SetShowControlPanels(bool show) = 0;
    virtual bool GetShowLoadInterfaces() const = 0;
    virtual bool GetShowControlPanels() const = 0;
    virtual void SetRestorePositions(bool restore) = 0;
    virtual bool GetRestorePositions() const = 0;
    virtual bool CloseAll() = 0;
    virtual void ClearSavedLayoutWindows() = 0;
    // Repaints every open device window (any thread: queued to the GUI thread).
    virtual void UpdateAllWindows() = 0;
    // The window entry of a short address; throws std::out_of_range outside 0..62.
    virtual views::CUIDevice& GetDeviceWindow(int shortAddress) = 0;
    // Opens (or closes) the windows for a selected tree item.
    virtual bool OpenForTreeItem(const views::DeviceTreeItem& item) = 0;
    virtual QWidget* OpenDeviceWindow(int shortAddress, int tree, QWidget* parent) = 0;
    virtual int CountOpenWindows() const = 0;
    virtual void SaveGroupLayoutWindows() = 0;
    virtual void SaveDeviceLayoutWindows() = 0;
    virtual void RestoreGroupLayoutWindows() = 0;
    virtual void RestoreDeviceLayoutWindows() = 0;
    virtual void ApplyViewFilters() = 0;
    // Window > Cascade from that origin (the work area's right edge - 136, 10).
    virtual void Cascade(const QPoint& origin) = 0;
    virtual QRect GetWorkArea() const = 0;
};

// The main window, as the application object reaches it (it makes the window
// through its frame factory and knows no more of it than this). GUI thread only.
class IShellFrame : public IMainFrame {
public:
    virtual QWidget* GetWidget() = 0;
    // Rebuilds the views from the engines (asking the bus at every address
    // only when `query` is set); an open property form re-checks its device.
    virtual void RefreshViews(bool query) = 0;
    virtual void RedrawMenuBar() = 0;
    // Status bar: the online/offline icon and text.
    virtual void SetOnlineStatus(bool online) = 0;
    // Status bar: the connection's icon and the interface's name (or
    // "Offline"). The application calls it whenever the state changes; a new
    // window reads the current one from the application object.
    virtual void ShowOnlineState(const COnlineState& state) { SetOnlineStatus(state.online); }
    // Status bar: a note in place of the idle text until the program goes
    // offline (an empty text takes it away).
    virtual void ShowStatusNote(const std::string& /*text*/) {}
    // The tree views are reset and emptied (before the network goes).
    virtual void ClearTrees() = 0;
    // The right pane of the splitter, or null.
    virtual IChannelGraph* GetChannelGraph() = 0;
    virtual void SetTabStripEnabled(bool enabled) = 0;
    // The tree pane on the screen (empty: none), and the active tree's focus
    // and selection by keys (group, short address, sub-device, scene), for
    // the property window.
    virtual QRect GetTreePaneScreenRect() { return {}; }
    virtual void FocusActiveTree() {}
    virtual void SelectTreeItemByKeys(int /*group*/, int /*shortAddress*/, int /*subDevice*/, int /*scene*/) {
    }
    // The tree the left pane shows (views::kGroupTree or views::kDeviceTree),
    // and the keyboard focus to one of them.
    virtual int GetActiveTree() const { return views::kGroupTree; }
    virtual void FocusTree(int /*tree*/) {}
    // The Edit rules wait while the network changes under them (the
    // application counts the nesting).
    virtual void SuspendMenuUpdates() {}
    virtual void ResumeMenuUpdates() {}
    // The property window for an item (engine null: the network or a group).
    virtual void OpenProperties(IDeviceEngine* /*engine*/, int /*subDevice*/, int /*scene*/,
                                bool /*activate*/) {}
    // Every load engine to the channel graph again, without asking the bus.
    virtual void RefreshChannelGraph() {}
};

}  // namespace shell
