#pragma once

// The left pane of the main window's splitter: a tab strip ("Groups Layout",
// "Device Layout") over the two network trees, of which the one of the
// selected tab is shown. It rebuilds both trees from the network when the
// views are refreshed (optionally asking the bus at every address), tells the
// device windows which addresses hold a device, hands the channel graph its
// loads, opens the device windows of the selection and swaps the windows
// remembered for each layout. GUI thread only.

#include <QTabBar>
#include <QWidget>

#include <array>

#include "dali/device_catalogue.h"
#include "shell/services/shell_frame.h"
#include "shell/trees/treeview_layouts.h"

class QStackedWidget;

namespace shell {

class IShellServices;
class CLeftPane;

// What the pane needs of the main window.
class ILeftPaneFrame {
public:
    virtual ~ILeftPaneFrame() = default;
    virtual void UpdateMenuState() = 0;
    virtual void CancelCutCopy() = 0;
    virtual void ShowProperties() = 0;
    virtual bool IsPropertyWindowOpen() = 0;
    // What the open property window shows (blank: closed, or no device).
    virtual CTreeItemData GetPropertyWindowItem() { return CTreeItemData::Blank(); }
    // The Edit menu as a context menu at a screen point.
    virtual void ShowEditMenu(const QPoint& globalPoint) = 0;
    virtual QWidget* GetWidget() = 0;
    // The main window's command table.
    virtual ICommandTarget* GetCommandTarget() = 0;
};

class CTreeviewTab final : public QTabBar {
public:
    static constexpr const char* kGroupTabText = "&Groups Layout  ";
    static constexpr const char* kDeviceTabText = "&Device Layout  ";
    static constexpr const char* kGroupTip = "Select the Group Layout";
    static constexpr const char* kDeviceTip = "Select the Device Layout";
    static constexpr int kGroupTabImage = 1;
    static constexpr int kDeviceTabImage = 2;

    explicit CTreeviewTab(QWidget* parent = nullptr);
    // The tabs, their tips and images, and the stored layout; false when the
    // pane is missing.
    bool CreateTabs(CLeftPane* pane);
    // -1 before the tabs exist, else 0 (group layout) or 1 (device layout).
    int GetLayout() const { return layout_; }
    // Switches the pane to the layout and selects its tab.
    void SetLayout(int layout);
    // The width the tab strip needs to show every caption whole: each tab's
    // size as the style lays it out with the strip's font (icon, text,
    // padding), side by side.
    int WholeTabsWidth() const;

protected:
    void focusInEvent(QFocusEvent* event) override;

private:
    void OnTabChanged(int index);

    CLeftPane* pane_ = nullptr;
    int layout_ = -1;
    bool switching_ = false;
};

class CLeftPane final : public QWidget, public ITreeHost {
public:
    enum Layout { kGroupLayout = 0, kDeviceLayout = 1 };
    static constexpr const char* kDiscoveryFaultText =
        "Determining the existence of a device at address %d \nis not possible due to a fault in the Serial "
        "Interface .\n\nDo you want to continue discovering the Network";
    // ReadDeviceAt's answer when the interface failed while sampling.
    static constexpr int kSampleFailed = 2;

    // The frame may be null (tests); then the main window's services do nothing.
    CLeftPane(IShellServices& services, ILeftPaneFrame* frame, QWidget* parent = nullptr);
    ~CLeftPane() override;

    // The main window goes first: the pane stops calling it.
    void SetFrame(ILeftPaneFrame* frame) { frame_ = frame; }
    CTreeviewTab* GetTab() const { return tab_; }
    CTreeviewCtrlGroup* GetGroupTree() const { return groupTree_; }
    CTreeviewCtrlDevice* GetDeviceTree() const { return deviceTree_; }
    // The layout of the tab strip (0 before it has one).
    int GetLayout() const;
    void SetLayout(int layout);
    // The tree of the tab strip's layout; the group tree for any other value.
    CTreeviewCtrl* GetActiveTreeview() override;
    void OnTreeSelectionChanged() override;
    // Rebuilds both trees from the network; true when rebuilt (false when a
    // rebuild was already running).
    bool RebuildTrees(bool query);
    int DiscoverDevices();
    void RefreshChannelGraph();
    void SetChannelGraph(IChannelGraph* graph) {
        if (graph != nullptr) channelGraph_ = graph;
    }
    IChannelGraph* GetChannelGraph() const { return channelGraph_; }
    void SetClearing(bool clearing) { clearing_ = clearing; }
    bool IsClearing() const { return clearing_; }
    // Resets and empties both trees (before the network goes).
    void ClearTrees();
    void SetTabStripEnabled(bool enabled);
    // The device-window manager the pane talks to (the application's by default).
    void SetDeviceWindowManager(IDeviceWindowManager* manager) { windows_ = manager; }
    IDeviceWindowManager* GetDeviceWindowManager() const;
    // What the device windows need of a tree item.
    static views::DeviceTreeItem ToDeviceTreeItem(const QTreeWidgetItem* item);
    // The width in which the trees show whole the longest label a device of
    // any product has by default (its name, the last address and the longer
    // state), at its depth in the group layout.
    int DefaultLabelsWidth() const;

    // ITreeHost
    void UpdateMenuState() override;
    void CancelCutCopy() override;
    void ShowProperties() override;
    bool IsPropertyWindowOpen() override;
    CTreeItemData GetPropertyWindowItem() override;
    uint32_t GetUserMode() override;
    CDaliSystem* GetNetwork() override;
    const CImageList* GetDeviceImages() override;
    void ShowEditMenu(const QPoint& globalPoint) override;
    void FocusMainWindow() override;
    void NetworkRenamed(const QString& name) override;
    ICommandTarget* GetCommandTarget() override;

private:
    void MarkPresence(int address, IDeviceEngine* engine);

    IShellServices& services_;
    ILeftPaneFrame* frame_;
    bool query_ = false;
    IChannelGraph* channelGraph_ = nullptr;
    CTreeviewTab* tab_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    CTreeviewCtrlGroup* groupTree_ = nullptr;
    CTreeviewCtrlDevice* deviceTree_ = nullptr;
    IDeviceWindowManager* windows_ = nullptr;
    bool clearing_ = false;
    bool rebuilding_ = false;
};

}  // namespace shell
