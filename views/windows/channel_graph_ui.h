#pragma once

// The channel graph, the right pane of the main window: one horizontal level
// bar per load of the network ("channel"), with its level in percent and the
// device's name, address and presence. The user drags a bar to set that
// load's level on the line, Ctrl-clicks bars to select several, drags rows by
// their percent column to reorder them (the view scrolls while the pointer
// waits above or below the rows), right-clicks a bar to store its level as a
// scene or open the load's properties, and scrolls with the scroll bar or the
// keys. The graph observes every load engine, so it follows the bus as it
// happens. The row order is kept in the network file (CChannelOrder).
//
// Threads: GUI thread, except the observer calls of the engines
// (OnLevelChanged, OnStatusChanged, GetDragLevel, OnEngineGone) and
// OnSystemNotify, which come on the marshaller thread: they take the records'
// small lock, store, and post a repaint. The graph never calls an engine
// while holding that lock, and calls each load only through the link of its
// channel, as the faces do: an engine going on another thread waits for a
// call in progress, and no call starts after it has gone.

#include <QAbstractScrollArea>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/ui_interfaces.h"
#include "views/windows/channel_order.h"
#include "views/faces/device_host.h"
#include "views/faces/face_support.h"
#include "views/common/view_poster.h"

class QMenu;
class QAction;
class ILoadEngine;
namespace platform {
class Stream;
}

namespace views {

// One channel of the graph.
struct CChannelRecord {
    static constexpr int kNoDragLevel = 255;
    ILoadEngine* engine = nullptr;  // not owned, not for calling; null once the engine went
    std::string label;              // "<name> @<address+1> [VIRTUAL|PHYSICAL]"
    uint8_t channel = 0;
    uint16_t level = 0;
    double percent = 0.0;
    int dragLevel = kNoDragLevel;  // the level last sent by a drag of this row
    bool selected = false;
    uint16_t status = 0;
    // Not present on the line (in the design only, or gone since): it has no level to draw.
    bool isVirtual = false;
};

class CChannelGraphUI : public QAbstractScrollArea, public CLoadInterfaceUI {
public:
    enum class Mode { kNone, kLevelDrag, kRowMove };

    static constexpr int kAdded = 0;
    static constexpr int kNotAdded = 2;
    static constexpr int kPropertiesCommand = 32773;
    static constexpr int kFirstSceneCommand = 32966;
    static constexpr int kSceneCount = 16;
    static constexpr int kAutoScrollMs = 75;
    // A group repaint whose last load does not report in this time repaints anyway.
    static constexpr int kGroupRepaintTimeoutMs = 500;
    static constexpr int kMaxLevel = 254;
    // GetDragLevel for a channel without a record.
    static constexpr int kNoLevel = -1;
    static constexpr int kLabelX = 50;
    static constexpr int kRowGap = 4;
    static constexpr int kRowPadding = 4;
    static constexpr const char* kFailureSuffix = " - Lamp Failure";
    static constexpr const char* kNoReplySuffix = " - No Reply";
    static constexpr const char* kStoreAsSceneText = "Store &As Scene";
    static constexpr const char* kSceneItemText = "Scene %1";
    static constexpr const char* kPropertiesText = "&Properties";

    // Shows the popup menu at a global position and gives the action chosen
    // (tests choose it themselves).
    using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& globalPos)>;

    explicit CChannelGraphUI(IDeviceViewsHost* host, QWidget* parent = nullptr);
    ~CChannelGraphUI() override;

    // ---- services for the shell ----
    // Frees every record (unregistering from the engines) and makes room for
    // capacity channels.
    void InitChannels(int capacity);
    int GetChannelCapacity() const;
    // A channel outside the capacity or without a record: nothing.
    int RemoveChannel(int channel);
    // Every channel removed.
    void RemoveAllChannels();
    // SystemEvent::AllChanged repaints; SystemEvent::LevelOfSeveral names the
    // last load of a group command. Any thread.
    void OnSystemNotify(int code, int32_t value);
    int LoadChannelOrder(platform::Stream* stream);
    int SaveChannelOrder(platform::Stream* stream);

    // ---- observer of the load engines ----
    void OnLevelChanged(uint16_t channel, int arcLevel) override;
    int GetDragLevel(uint16_t channel) override;
    int AddEngine(ILoadEngine* engine) override;
    void OnNameChanged(uint16_t channel, const char* name, bool isVirtual) override;
    void OnStatusChanged(uint16_t channel, uint16_t status) override;
    void OnEngineGone(ILoadEngine* engine) override;

    // ---- geometry (viewport coordinates) ----
    QRect GraphArea() const { return graph_; }
    QRect LabelColumn() const { return labels_; }
    int RowHeight() const { return rowHeight_; }
    int VisibleRows() const { return visibleRows_; }
    int ScrollPosition() const;
    QRect RowRect(int position) const;
    int HitTestBar(const QPoint& point) const;
    int LabelRowAt(const QPoint& point) const;
    int RowAt(const QPoint& point) const;
    int AutoScrollDirection(const QPoint& point) const;
    // The arc level a pointer at x designates on the graph.
    int PointerToLevel(int x) const;

    // ---- state, for the shell and tests ----
    int GetRowCount() const;
    std::vector<uint16_t> GetRows() const;
    bool HasChannel(int channel) const;
    // A copy of the record of a channel (its engine may go meanwhile).
    bool GetRecord(int channel, CChannelRecord& record) const;
    // The level text of a channel's row ("OFF", "89.7%"); empty without a record.
    QString GetLevelText(int channel) const;
    static QString LevelTextOf(const CChannelRecord& record);
    Mode GetMode() const { return mode_; }
    int GetMoveTarget() const { return moveTarget_; }
    int GetMenuRow() const { return menuRow_; }
    int GetGroupRepaintChannel() const { return groupChannel_.load(); }
    bool IsAutoScrolling() const { return autoScroll_.isActive(); }
    int GetFullRepaintCount() const { return fullRepaints_.load(); }
    int GetRowRedrawCount() const { return rowRedraws_.load(); }
    bool IsRequestPending() const { return pending_.load(); }

    // The popup menu of a bar (Scene 16 only in the service and production
    // test modes).
    std::unique_ptr<QMenu> BuildPopupMenu();
    void SetMenuRunner(MenuRunner runner) { menuRunner_ = std::move(runner); }
    // A command of the popup menu.
    void OnCommand(int id);
    // The load at the menu row stores its actual level as scene 1..16.
    void StoreAsScene(int scene);
    void OnProperties();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void Layout();
    void UpdateScrollRange();
    void DrawGraph(QPainter& painter, const QRect& area);
    void DrawRow(QPainter& painter, int position);
    void RedrawRow(int position);
    using Link = CEngineLink<ILoadEngine>;
    // The link of a channel, null outside the table.
    Link* LinkOf(int channel) const;
    // The graph lets go of the engine of a channel (GUI thread).
    void LetGo(int channel);
    uint16_t ChannelAtLocked(int position) const;
    // The record of a channel, null outside the table or without one; mutex_ held.
    CChannelRecord* RecordLocked(int channel) const;
    void UpdateLevelDrag(int channel);
    void ClearSelection();
    void OnAutoScroll();
    void StopAutoScroll();
    void ScrollBy(int rows);
    void ReportAbort();
    std::string MakeLabel(const char* name, int channel, bool isVirtual) const;

    IDeviceViewsHost* host_;
    CViewPoster poster_;

    // The records and the order, shared with the marshaller thread.
    mutable std::mutex mutex_;
    CChannelOrder order_;                                 // guarded by mutex_
    std::vector<std::unique_ptr<CChannelRecord>> table_;  // guarded by mutex_
    // One link per channel, sized on the GUI thread while no engine is bound
    // (so read without mutex_); never called into under mutex_.
    std::vector<std::unique_ptr<Link>> links_;

    // Geometry (GUI thread); the graph's left and width also for GetDragLevel.
    QRect graph_;
    QRect labels_;
    int rowHeight_ = 0;
    int averageChar_ = 0;
    int visibleRows_ = 0;
    std::atomic<int> graphLeft_{0};
    std::atomic<int> graphWidth_{0};

    // Interaction (GUI thread, except the atomics).
    Mode mode_ = Mode::kNone;
    int pressedRow_ = -1;
    int menuRow_ = -1;
    int moveSource_ = -1;
    int moveTarget_ = -1;
    int autoScrollDirection_ = -1;
    QPoint autoScrollPoint_;
    QTimer autoScroll_;
    bool moved_ = false;
    bool buttonHeld_ = false;
    std::atomic<int> pointerX_{0};
    std::atomic<bool> pending_{false};
    std::atomic<int> dragChannel_{-1};

    // What the engines' threads ask to be redrawn, taken on the GUI thread.
    void RequestRepaint();
    void RequestRow(int position);
    void TakeRequests();
    std::atomic<bool> repaintAll_{false};
    std::atomic<uint64_t> dirtyRows_{0};  // bit p: row position p
    std::atomic<bool> groupWatch_{false};

    std::atomic<int> groupChannel_{-1};
    QTimer groupTimeout_;
    std::atomic<int> fullRepaints_{0};
    std::atomic<int> rowRedraws_{0};
    MenuRunner menuRunner_;
};

}  // namespace views
