#pragma once

// The device windows: one small floating window per short address that shows
// the device live through its face and lets the user press its keys, drag its
// levels and open its properties. CUIDeviceManager owns the 63 CUIDevice
// entries; an entry has a window only while it is open. The manager opens
// windows for the tree selection, places new ones in a layered cascade from
// the work area's bottom-right corner, filters them by device kind, lays them
// out on Window > Cascade, keeps which windows each tree layout had open and
// closes a window when its device leaves.
//
// The windows are tool windows owned by the main window, as owned windows are
// on Windows: the window manager keeps them above it and minimises them with
// it. Every position is kept inside the available geometry of the main
// window's screen, and a window that opens is raised.
//
// Positions are those of top-level windows on the desktop: under a window
// system that lets no client place its windows (Wayland) the cascade, the
// remembered positions and Window > Cascade have no effect; the program runs
// them under X11 (xcb).
//
// GUI thread only, except UpdateAllWindows (any thread: the repaint is
// queued to the GUI thread).

#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dali/device_catalogue.h"
#include "network/ui_interfaces.h"
#include "views/faces/device_faces.h"
#include "views/faces/device_host.h"
#include "views/windows/device_placement.h"
#include "views/faces/quorell_ui.h"

class IDeviceEngine;

namespace views {

inline constexpr int kDeviceWindowCount = 63;
inline constexpr int kGroupNodeCount = 17;  // 0 "Ungrouped", 1..16 the groups
inline constexpr const char* kDeviceWindowTitle = "@%1";
inline constexpr const char* kCreateFailedText = "Could not create device window - Product Code = %1";

// A network-tree item as the device windows need it.
struct DeviceTreeItem {
    enum Type { kNetwork = 0, kGroup = 1, kDevice = 2, kSceneValue = 3, kSubDevice = 4 };
    int tree = kGroupTree;  // the tree that holds the item
    int type = -1;
    int group = 0;  // group items: node 0..16
    // Device items: the device's short address; scene-value and sub-device
    // items: that of their parent device item (their own when they have none).
    int deviceIndex = -1;
    std::vector<int> childDevices;  // group items: the device children, in tree order
};

class CUIDevice;

// The window itself: forwards its events to the face. A tool window of its
// owner (null: a window of its own).
class CDeviceWindow final : public QWidget {
public:
    CDeviceWindow(CUIDevice& device, QWidget* owner);
    ~CDeviceWindow() override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class CUIDevice;
    template <typename F>
    void Dispatch(F&& call);
    // A press, release or double click of that button goes to the face's handler of it.
    void DispatchButton(const QMouseEvent* event, Qt::MouseButton button,
                        void (CQuorellUI::*handler)(int, int, int));
    // Null once the entry let go of this window (it is being deleted).
    CUIDevice* device_;
};

class CUIDevice {
public:
    static constexpr int kInitialSize = 150;

    explicit CUIDevice(IDeviceViewsHost* host);
    ~CUIDevice();
    CUIDevice(const CUIDevice&) = delete;
    CUIDevice& operator=(const CUIDevice&) = delete;

    // Makes the window (hidden, owned by the parent) and its face; false when
    // it cannot be made.
    bool CreateForEngine(IDeviceEngine* engine, QWidget* parent, const FaceFactory& faces = MakeDefaultFace);
    // The remembered position is forgotten with it.
    void SetPresent(bool present);
    bool IsPresent() const { return present_; }
    void SetDeviceType(int type) { deviceType_ = type; }
    int GetDeviceType() const { return deviceType_; }
    void SetAddress(int address) { address_ = address; }
    int GetAddress() const { return address_; }
    bool IsOpen() const { return window_ != nullptr; }
    // True when a window was open and is gone.
    bool Close();
    void SetLayer(int layer) { layer_ = layer; }
    int GetLayer() const { return layer_; }
    void SetGroupSlot(int slot) { groupSlot_ = slot; }
    int GetGroupSlot() const { return groupSlot_; }
    QPoint GetLastPosition() const { return lastPosition_; }
    // (0, 0) for a node outside 0..16.
    QPoint GetGroupPosition(int node) const;
    void SetIcon(const QIcon& icon);

    QWidget* GetWindow() const { return window_; }
    CQuorellUI* GetFace() const { return face_.get(); }
    // The engine the open window was made for (null when closed); for
    // telling whether the address still holds that device, not for calling.
    const IDeviceEngine* GetShownEngine() const { return window_ ? shown_ : nullptr; }

private:
    friend class CDeviceWindow;

    // The window goes: position memory, the face detached and deleted.
    void OnDestroy();
    // The window is being deleted by its owner (the main window went first).
    void OnWindowDeleted(CDeviceWindow* window);
    // The face's calls from the window's events; a close meanwhile (a
    // serving wait runs queued work) deletes the face only afterwards.
    template <typename F>
    void Dispatch(F&& call);

    IDeviceViewsHost* host_;
    CDeviceWindow* window_ = nullptr;  // owned while open
    const IDeviceEngine* shown_ = nullptr;
    std::unique_ptr<CQuorellUI> face_;
    std::unique_ptr<CQuorellUI> retiredFace_;
    int dispatchDepth_ = 0;
    bool closingFromWindow_ = false;
    int layer_ = 0;
    int deviceType_ = DeviceTypeId::kNoType;
    int address_ = 0;
    bool present_ = false;
    QPoint lastPosition_;
    std::array<QPoint, kGroupNodeCount> groupPositions_{};
    QIcon icon_;
    int groupSlot_ = -1;
};

class CUIDeviceManager : public IUIDeviceManager {
public:
    static constexpr int kNoGroupSlot = -1;

    // The work area follows the screen of the host's main window (the
    // primary screen without one); the caption height is the style's.
    explicit CUIDeviceManager(IDeviceViewsHost* host);
    // Geometry given, kept whatever the screens (tests; a window system
    // without screens).
    CUIDeviceManager(IDeviceViewsHost* host, const QRect& workArea, int captionHeight);
    ~CUIDeviceManager() override;

    // Throws std::out_of_range for an address outside 0..62.
    CUIDevice& GetDeviceWindow(int address);
    const CUIDevice& GetDeviceWindow(int address) const;

    bool OpenForTreeItem(const DeviceTreeItem& item);
    // The window of the address, opened when it can be; null otherwise. A new
    // window is owned by the parent (null: the host's main window), shown
    // without taking the focus and raised.
    QWidget* OpenDeviceWindow(int address, int tree, QWidget* parent = nullptr);
    int CountOpenWindows() const;
    bool CloseAll();
    // The device left the network (the core calls it on the GUI thread before
    // the engine goes): absent, no type, window closed.
    void RemoveDevice(int shortAddress) override;

    void SaveGroupLayoutWindows() { SaveOpen(groupLayout_); }
    void SaveDeviceLayoutWindows() { SaveOpen(deviceLayout_); }
    void RestoreGroupLayoutWindows() { Restore(groupLayout_); }
    void RestoreDeviceLayoutWindows() { Restore(deviceLayout_); }
    void ClearSavedLayoutWindows();
    const std::vector<uint8_t>& GetGroupLayoutWindows() const { return groupLayout_; }
    const std::vector<uint8_t>& GetDeviceLayoutWindows() const { return deviceLayout_; }

    void SetShowLoadInterfaces(bool show) { showLoads_ = show; }
    bool GetShowLoadInterfaces() const { return showLoads_; }
    void SetShowControlPanels(bool show) { showControls_ = show; }
    bool GetShowControlPanels() const { return showControls_; }
    // Shows the open windows that pass the filters, hides the others.
    void ApplyViewFilters();
    // Window > Cascade from the origin.
    void Cascade(const QPoint& origin);
    void SetRestorePositions(bool restore) { restorePositions_ = restore; }
    bool GetRestorePositions() const { return restorePositions_; }
    // Any thread: every open window repaints (queued to the GUI thread).
    void UpdateAllWindows();

    // Whether the window overlaps another open window of its layer.
    bool OverlapsSameLayer(const CUIDevice& window) const;
    // The window's outer size: with the decorations the window system gives
    // it, or, before it has been shown, those of the main window.
    QSize FrameSizeOf(const QWidget& window) const;
    bool PassesFilters(int deviceType) const;
    void SetFaceFactory(FaceFactory faces) { faces_ = std::move(faces); }

    // The available geometry of the main window's screen now (the given
    // geometry when the manager was made with one).
    QRect GetWorkArea() const;
    const CCascadePlacer& GetPlacer() const { return placer_; }
    int GetShownGroup() const { return shownGroup_; }

private:
    void SaveOpen(std::vector<uint8_t>& list) const;
    void Restore(const std::vector<uint8_t>& list);
    void PlaceByCascade(CUIDevice& window);
    bool OverlapsSameLayer(const CUIDevice& window, const QRect& frame, int layer) const;
    // Follows the main window's screen: a new work area gets a new cascade
    // (the current layer stays).
    void SyncWorkArea();
    void RepaintOpenWindows();

    IDeviceViewsHost* host_;
    std::vector<std::unique_ptr<CUIDevice>> windows_;
    std::vector<uint8_t> groupLayout_;
    std::vector<uint8_t> deviceLayout_;
    int shownGroup_ = 0;
    bool showLoads_ = true;
    bool showControls_ = true;
    QRect workArea_;
    int captionHeight_;
    bool followScreen_;
    CCascadePlacer placer_;
    bool restorePositions_ = false;
    int groupSlot_ = kNoGroupSlot;
    FaceFactory faces_ = MakeDefaultFace;
    std::shared_ptr<bool> alive_;  // queued repaints check it
};

}  // namespace views
