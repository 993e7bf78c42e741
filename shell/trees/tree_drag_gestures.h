#pragma once

// The mouse side of drag and drop in a network tree: an in-widget drag (the
// items never leave the tree, and a right drag ends in a popup), with the
// tree's viewport grabbing the mouse, three cursors drawn here (move, copy, refused), a
// floating picture of what is dragged, the drop highlight on the item under
// the cursor, and scrolling while the cursor stays near an edge. The rules
// are CDragAndDropManager's. GUI thread only.

#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>

#include <memory>

#include "shell/trees/drag_drop_manager.h"
#include "shell/trees/tree_drop_adapter.h"
#include "shell/trees/treeview_ctrl.h"

namespace shell {

// Where the cursor stands for scrolling: 1 a line up, 2 a line down, 3 a page
// up, 4 a page down, 0 none. top and bottom are the view's edges.
int AutoScrollZone(int y, int top, int bottom, int margin);

class CTreeDragGestures final : public ITreeDragManager {
public:
    enum class CursorLook { kNone, kMove, kCopy, kRefused };

    CTreeDragGestures(CTreeviewCtrl& tree, int mode, CDaliSystem* network);
    ~CTreeDragGestures() override;

    // The factory the trees take: managers for this network.
    static CTreeviewCtrl::DragManagerFactory Factory(std::function<CDaliSystem*()> network);

    bool BeginDrag(const QPoint& point, QTreeWidgetItem* item) override;
    bool IsDragging() const override { return dragging_; }
    void DragMove(CTreeviewCtrl& tree, const QPoint& point) override;
    void AutoScroll(const QPoint& globalCursor) override;
    bool Drop(CTreeviewCtrl& tree, const QPoint& point) override;
    void EndDrag() override;
    void WheelMoved(CTreeviewCtrl& tree, const QPoint& point) override;
    CTreeItemData GetResultRecord() const override { return manager_.GetResultRecord(); }
    void CopyHere() override;
    void MoveHere() override;
    bool CanDropHere(int mode) const override;

    CDragAndDropManager& GetManager() { return manager_; }
    CursorLook GetCursorLook() const { return look_; }
    QTreeWidgetItem* GetHighlightedItem() const;
    int GetScrollZone() const { return scrollZone_; }
    // The popup of a right drop while it is open.
    QMenu* GetPopup() const { return popup_; }
    static QCursor MakeCursor(CursorLook look);

private:
    bool TestAt(QTreeWidgetItem* item, bool everyMode);
    void SetLook(CursorLook look);
    void Highlight(QTreeWidgetItem* item);
    void ShowImage(const QPoint& point);
    void EndImage();
    void OpenPopup(const QPoint& point);
    void ReleaseGrab();

    CTreeviewCtrl& tree_;
    CTreeDropAdapter adapter_;
    mutable CDragAndDropManager manager_;
    bool dragging_ = false;
    bool cursorSet_ = false;
    CursorLook dragLook_ = CursorLook::kMove;
    CursorLook look_ = CursorLook::kNone;
    QPoint popupPoint_;
    int scrollZone_ = 0;
    int scrollTick_ = 0;
    QPointer<QLabel> image_;
    QPointer<QMenu> popup_;
    QPersistentModelIndex highlight_;
};

}  // namespace shell
