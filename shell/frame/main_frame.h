#pragma once

// The program's main window: menu bar (menu 128) with the add-device and scene
// menus, three toolbars, the status bar, and a splitter with the network trees
// on the left and the channel graph on the right. It keeps its layout in the
// settings, follows USB interfaces as they are plugged in and out, and on
// closing asks to save a modified network, saves its layout and, when the
// preference is set, locks the system.
//
// GUI thread only, except GetHidDeviceList (the list has its own lock).

#include <QMainWindow>
#include <QPointer>
#include <QSplitter>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "network/hid_transport.h"
#include "shell/services/command_ui.h"
#include "shell/frame/frame_commands.h"
#include "shell/trees/left_pane.h"
#include "shell/trees/menu_update_manager.h"
#include "shell/services/shell_frame.h"
#include "views/forms/configuration_container.h"
#include "views/windows/channel_graph_ui.h"

class QAction;
class QLabel;
class QMenu;
class QShortcut;
class IDeviceEngine;

namespace platform {
class HidEnumerator;
}

namespace shell {

class IShellServices;
class CFrameCommands;
class ICommandSelection;
class CMenuManager;
class CToolbarManager;

// The right pane: the channel graph of the network's loads, as the
// application sees it.
class CChannelGraphPane final : public views::CChannelGraphUI, public IChannelGraph {
public:
    CChannelGraphPane(views::IDeviceViewsHost* host, QWidget* parent);

    void OnSystemNotify(int code, int32_t param) override { CChannelGraphUI::OnSystemNotify(code, param); }
    void InitChannels(int count) override { CChannelGraphUI::InitChannels(count); }
    int GetChannelCapacity() const override { return CChannelGraphUI::GetChannelCapacity(); }
    int AddEngine(ILoadEngine* engine) override { return CChannelGraphUI::AddEngine(engine); }
    int RemoveChannel(int shortAddress) override { return CChannelGraphUI::RemoveChannel(shortAddress); }
    int SaveChannelOrder(platform::Stream* stream) override {
        return CChannelGraphUI::SaveChannelOrder(stream);
    }
    int LoadChannelOrder(platform::Stream* stream) override {
        return CChannelGraphUI::LoadChannelOrder(stream);
    }
};

// A static splitter of one row and two columns.
class CSplitterBar : public QSplitter {
public:
    explicit CSplitterBar(QWidget* parent);
    CLeftPane* GetLeftPane() const;
    CChannelGraphPane* GetRightPane() const;
    bool RebuildTrees(bool query);
};

class CMainFrame final : public QMainWindow,
                         public IShellFrame,
                         public ICommandTarget,
                         public ILeftPaneFrame,
                         public IFrameWindow {
public:
    using EnumeratorFactory = std::function<std::unique_ptr<platform::HidEnumerator>()>;

    // How often the USB interfaces are scanned for plugging and unplugging.
    static constexpr int kHidPollMs = 1500;
    // The first-run width of a desktop wider than this, and the height kept free below it.
    static constexpr int kInitialWidth = 300;
    static constexpr int kInitialHeightMargin = 50;
    static constexpr int kStatusPaneWidth = 20;
    static constexpr int kPortPaneWidth = 160;
    static constexpr uint8_t kBroadcast = 0xFF;
    static constexpr uint8_t kLockSystemCommand = 225;
    static constexpr int kLockSystemBits = 17;

    // The main window, or null when it cannot be made (the installation's
    // product masks are missing: the settings have said so). The enumerator
    // factory gives the USB interface list its enumerator (tests).
    static std::unique_ptr<CMainFrame> Create(IShellServices& services, EnumeratorFactory enumerators = {});
    ~CMainFrame() override;

    // IMainFrame
    ISendCommandDlg* GetSendCommandDlg() override;
    CHidDeviceList* GetHidDeviceList() override { return hidList_.get(); }

    // IShellFrame
    QWidget* GetWidget() override { return this; }
    // Rebuilds the trees; with query set every address is sampled on the bus.
    void RefreshViews(bool query) override;
    void RedrawMenuBar() override;
    void SetOnlineStatus(bool online) override;
    void ShowOnlineState(const COnlineState& state) override;
    void ShowStatusNote(const std::string& text) override;
    void ClearTrees() override;
    IChannelGraph* GetChannelGraph() override { return splitter_ ? splitter_->GetRightPane() : nullptr; }
    void SetTabStripEnabled(bool enabled) override;
    QRect GetTreePaneScreenRect() override;
    void FocusActiveTree() override;
    void SelectTreeItemByKeys(int group, int shortAddress, int subDevice, int scene) override;
    int GetActiveTree() const override;
    void FocusTree(int tree) override;
    void SuspendMenuUpdates() override { menuUpdate_.SuspendUpdates(); }
    void ResumeMenuUpdates() override { menuUpdate_.ResumeUpdates(); }
    void RefreshChannelGraph() override;

    // ICommandTarget: every id goes to the frame commands' table.

    void OnCommand(int id) override;
    CommandState GetCommandState(int id) override;
    // ILeftPaneFrame: the trees' popup commands come here too.
    ICommandTarget* GetCommandTarget() override { return this; }

    // ---- services ----
    CSplitterBar* GetSplitter() const { return splitter_; }
    QStatusBar* GetStatusBar() { return statusBar(); }
    CMenuManager* GetMenuManager() const { return menuManager_.get(); }
    CToolbarManager* GetToolbarManager() const { return toolbarManager_.get(); }
    // Recomputes the command states of the menus' and toolbars' items, the
    // Edit rules first (from the active tree's selection).
    void UpdateMenuState() override;
    // Removes the cut marks and drops the pending Cut or Copy.
    void CancelCutCopy() override;
    void ShowProperties() override;
    bool IsPropertyWindowOpen() override;
    CTreeItemData GetPropertyWindowItem() override;
    void ShowEditMenu(const QPoint& globalPoint) override;
    CMenuUpdateManager& GetMenuUpdateManager() override { return menuUpdate_; }
    // The active tree of the left pane, or null.
    CTreeviewCtrl* GetActiveTreeview() const override;
    // The Edit rules' view of the program's state now.
    MenuUpdateContext DescribeSelection() const;
    // The property window for an item (engine null: the network or a group).
    void OpenProperties(IDeviceEngine* engine, int subDevice, int scene, bool activate) override;
    views::CConfigurationContainer& GetConfigurationContainer() { return *properties_; }
    // Whether a tree item's sub-device is the scene input of a multisensor in scene mode.
    static bool IsSceneSubDevice(const IDeviceEngine* engine, int subDeviceIndex);

    // A device change: the USB interface list is scanned again.
    void OnDeviceChange();
    // The first-run size for a desktop of that size.
    static QSize InitialSize(const QSize& desktop);

    int RefreshCount() const { return refreshCount_; }
    QString StatusText() const;
    QLabel* GetStatusIconPane() const { return statusIcon_; }
    QLabel* GetPortPane() const { return portPane_; }
    // Every action of the menus and toolbars with that command id.
    std::vector<QAction*> FindActions(int id) const;
    // The command table behind the menus, toolbars and accelerators.
    CFrameCommands* GetFrameCommands() const { return commands_.get(); }

    // IFrameWindow: what the commands switch.
    void CloseWindow() override { close(); }
    CLeftPane* GetLeftPane() const override { return splitter_ ? splitter_->GetLeftPane() : nullptr; }
    CommandState GetToolbarState(int bar) override;
    void ToggleToolbar(int bar) override;
    bool HasLargeIcons() const override { return largeIcons_ == 1; }
    void ToggleLargeIcons() override;
    bool IsStatusBarShown() const override;
    void ToggleStatusBar() override;
    void FollowUserMode(uint32_t userMode) override;
    void UpdateSendCommandItem(uint32_t userMode) override;
    void ReopenProperties() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // F1 and Shift+F1 on a highlighted item of this window's menus open its help topic.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CMainFrame(IShellServices& services, EnumeratorFactory enumerators);
    // The creation steps; false when the window cannot be made.
    bool CreateWindow();
    void BuildMenuBar();
    void BuildAccelerators();
    bool CreateStatusBar();
    void CreateClient();
    void UpdateToolbarActions();
    // "Controls" goes on a row of its own when the top row cannot hold it.
    void WrapToolbars();
    void SaveLayout();
    void LockSystemOnClose();
    // Whether a popup menu is one of this window's (its menu bar's or a scene popup).
    bool OwnsMenu(const QMenu* menu) const;
    // The item F1 asks about: the highlighted one, else the one pointed at.
    QAction* HighlightedItem(QMenu* menu) const;

    IShellServices& services_;
    EnumeratorFactory enumerators_;
    std::unique_ptr<CHidDeviceList> hidList_;
    QTimer hidPoll_;
    QLabel* statusIcon_ = nullptr;
    QLabel* portPane_ = nullptr;
    QString idleText_;
    QString statusNote_;  // shown instead of the idle text while set
    CSplitterBar* splitter_ = nullptr;
    std::unique_ptr<CToolbarManager> toolbarManager_;
    std::unique_ptr<CMenuManager> menuManager_;
    CMenuUpdateManager menuUpdate_;
    std::vector<QShortcut*> accelerators_;
    // The property window (its window is owned by this frame's window).
    std::unique_ptr<views::CConfigurationContainer> properties_;
    std::unique_ptr<ICommandSelection> selection_;
    std::unique_ptr<CFrameCommands> commands_;

    // The visibility flags, written to the settings at close.
    uint32_t mainToolbarShown_ = 1;
    uint32_t loadsToolbarShown_ = 1;
    uint32_t controlsToolbarShown_ = 1;
    uint32_t statusBarShown_ = 1;
    uint32_t largeIcons_ = 1;
    uint32_t loadsMask_ = 0;
    uint32_t controlsMask_ = 0;

    bool online_ = false;
    int refreshCount_ = 0;
    // A menu's F1 was acted on at its shortcut override; its key press is swallowed.
    bool menuHelpPending_ = false;
    // Where the pointer last moved over one of this window's open menus.
    QPointer<QMenu> pointedMenu_;
    QPoint pointedAt_;
};

}  // namespace shell
