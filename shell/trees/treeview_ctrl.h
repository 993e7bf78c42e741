#pragma once

// The base of both network trees: the record on every item, the network item
// at the top, the texts of device, sub-device and scene-value items, renaming
// by label editing (network, groups, devices), the context menu, the mouse and
// key glue of drag and drop, and the memory of the selection and scroll
// position across a rebuild. GUI thread only.

#include <QMetaType>
#include <QPersistentModelIndex>
#include <QTimer>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "shell/trees/layout_builder.h"
#include "shell/trees/menu_update_manager.h"
#include "shell/trees/multi_tree.h"
#include "shell/trees/tree_item_data.h"

class CDaliSystem;
class IDeviceEngine;

Q_DECLARE_METATYPE(shell::CTreeItemData)

namespace shell {

class CImageList;
class CTreeviewCtrl;
class ICommandTarget;

// What the trees call out to: the left pane and, through it, the main window.
class ITreeHost {
public:
    virtual ~ITreeHost() = default;
    // Opens the device windows for the active tree's selection.
    virtual void OnTreeSelectionChanged() = 0;
    virtual CTreeviewCtrl* GetActiveTreeview() = 0;
    virtual void UpdateMenuState() = 0;
    virtual void CancelCutCopy() = 0;
    // The Properties command (the property window follows the selection).
    virtual void ShowProperties() = 0;
    virtual bool IsPropertyWindowOpen() = 0;
    virtual uint32_t GetUserMode() = 0;
    virtual CDaliSystem* GetNetwork() = 0;
    virtual const CImageList* GetDeviceImages() = 0;
    // The Edit menu as a context menu at a screen point.
    virtual void ShowEditMenu(const QPoint& globalPoint) = 0;
    // The keyboard focus goes to the main window (after a label edit).
    virtual void FocusMainWindow() = 0;
    // The network took a new name: the network item of each tree shows it.
    virtual void NetworkRenamed(const QString& name) = 0;
    // Where the commands of the trees' own menus go (the drag popup's); null
    // without a main window, when the tree finishes its drop itself.
    virtual ICommandTarget* GetCommandTarget() { return nullptr; }
    // What the open property window shows, as a record (engine, item kind
    // device, sub-device or scene value, and the index); blank when it is
    // closed or shows no device.
    virtual CTreeItemData GetPropertyWindowItem() { return CTreeItemData::Blank(); }
};

// A drag in progress, or a right drag's popup waiting for its command.
class ITreeDragManager {
public:
    virtual ~ITreeDragManager() = default;
    virtual bool BeginDrag(const QPoint& point, QTreeWidgetItem* item) = 0;
    virtual bool IsDragging() const = 0;
    virtual void DragMove(CTreeviewCtrl& tree, const QPoint& point) = 0;
    virtual void AutoScroll(const QPoint& globalCursor) = 0;
    // True when the drop was done; a right drag opens its popup and stays.
    virtual bool Drop(CTreeviewCtrl& tree, const QPoint& point) = 0;
    virtual void EndDrag() = 0;
    // The wheel scrolled the tree during a drag: the drop target is tested again.
    virtual void WheelMoved(CTreeviewCtrl& tree, const QPoint& point) = 0;
    // The record of the item to select after the drop.
    virtual CTreeItemData GetResultRecord() const = 0;
    virtual void CopyHere() = 0;
    virtual void MoveHere() = 0;
    // The drop test with the copy (6) or cut (5) mode on the manager's target.
    virtual bool CanDropHere(int mode) const = 0;
};

class CTreeviewCtrl : public CMultiTree {
public:
    // Drag modes handed to the drag manager.
    static constexpr int kRightDrag = 1;
    static constexpr int kMoveDrag = 3;
    static constexpr int kCopyDrag = 4;
    static constexpr int kCutDropTest = 5;
    static constexpr int kCopyDropTest = 6;
    static constexpr int kDragTimerMs = 75;
    // A right press must move more than this before a right drag starts.
    static constexpr int kRightDragDistance = 6;
    static constexpr int kRecordRole = Qt::UserRole;

    using DragManagerFactory =
        std::function<std::unique_ptr<ITreeDragManager>(CTreeviewCtrl& tree, int mode)>;

    explicit CTreeviewCtrl(ITreeHost* host, QWidget* parent = nullptr);
    ~CTreeviewCtrl() override;

    // ---- virtual operations ----
    virtual bool CreateTree(QWidget* parent);
    virtual void ResetState();
    virtual QTreeWidgetItem* FindDeviceItem(int deviceIndex) = 0;
    virtual void RestoreExpansion() = 0;
    virtual void SaveExpansion() = 0;
    // Fills the tree from the engines of short addresses 0..62 (null where none).
    virtual void Populate(std::span<IDeviceEngine* const> engines);
    virtual QTreeWidgetItem* InsertRootItem(int treeKind);
    virtual bool ReselectItem();
    virtual bool SelectItemByData(const CTreeItemData& record) = 0;
    // Clears the selection and selects the item of the property window's keys.
    bool SelectItemByKeys(int group, int shortAddress, int subDevice, int scene) override;

    // ---- records ----
    static CTreeItemData GetItemData(const QTreeWidgetItem* item);
    static void SetItemData(QTreeWidgetItem* item, const CTreeItemData& record);
    // The record with its engine only while that engine still holds the
    // record's address in the network (a tree not yet rebuilt after a
    // deletion keeps records of engines that are gone); else without engine.
    CTreeItemData GetLiveItemData(const QTreeWidgetItem* item) const;

    QTreeWidgetItem* GetRootItem() const;
    void SetRootItem(QTreeWidgetItem* item) { root_ = item; }
    void SetOnline(bool online) { online_ = online; }
    bool IsOnline() const { return online_; }
    void StoreSelection();
    const CTreeItemData& GetStoredSelection() const { return storedSelection_; }
    void SetStoredSelection(const CTreeItemData& record) { storedSelection_ = record; }
    void StoreScrollPosition();
    void RestoreScrollPosition();
    void InsertSceneItems(QTreeWidgetItem* parent, IDeviceEngine* engine, int treeKind, int group);
    bool IsItemExpanded(QTreeWidgetItem* item) const { return item != nullptr && item->isExpanded(); }
    void SetHasChildren(QTreeWidgetItem* item);
    QTreeWidgetItem* FindDeviceChild(int deviceIndex, QTreeWidgetItem* parent) const;
    QTreeWidgetItem* FindItemByData(const CTreeItemData& record) const;
    bool IsEditingLabel() const { return editingLabel_; }
    // Starts the label edit of an item (the Rename command); false when refused.
    bool EditLabel(QTreeWidgetItem* item);
    // The selected items' live records in tree order, a group item with its children's.
    std::vector<SelectedTreeItem> GetSelectedRecords() const;
    // The network item shows the network's (new) name.
    void SetNetworkText(const QString& name);
    // The property window's item by its keys: a selection that is that item
    // already stays; else that device, sub-device or scene value (under the
    // group when it stands there, else wherever the tree shows it first) is
    // selected alone. False, the selection unchanged, when the tree does not
    // show it: never a neighbour in its place.
    bool FollowItemByKeys(int group, int shortAddress, int subDevice, int scene);
    // The item of the engine of that kind and index, under the group node when
    // it stands there (or only there), else the first in tree order; null when none.
    QTreeWidgetItem* FindEngineItem(const IDeviceEngine* engine, int itemKind, int index, int group,
                                    bool onlyInGroup = false) const;

    // ---- drag and drop ----
    void SetDragManagerFactory(DragManagerFactory factory) { dragFactory_ = std::move(factory); }
    ITreeDragManager* GetDragManager() const { return dragManager_.get(); }
    void OnCopyHere();
    void OnMoveHere();
    void OnCancelDrop();
    bool OnUpdateCopyHere() const;
    bool OnUpdateMoveHere() const;
    bool OnUpdateCancelDrop() const { return true; }

    ITreeHost* GetHost() const { return host_; }

protected:
    // Items from a layout: appended under the parent (the tree's top level for null).
    QTreeWidgetItem* RenderNode(QTreeWidgetItem* parent, const TreeNodeSpec& node);
    void RenderChildren(QTreeWidgetItem* parent, const TreeNodeSpec& node);
    // The fill of a layout: the network item, the layout's nodes under it,
    // then expansion, selection and scroll restored, with redrawing held back meanwhile.
    void FillFrom(const LayoutResult& layout);
    LayoutSource MakeLayoutSource(std::span<IDeviceEngine* const> engines) const;
    // Selects (focus and selection) the item found; false for none.
    bool SelectFound(QTreeWidgetItem* item);

    bool BeginLabelEdit(QTreeWidgetItem* item, QString& text) override;
    void EndLabelEdit(QTreeWidgetItem* item, const QString& text, bool accepted) override;
    // A double click on a device opens its window (the first click did): the
    // item keeps its expansion, so the rows below do not jump.
    bool ConsumesDoubleClick(QTreeWidgetItem* item) const override;

    // IMultiTreeListener
    void SelChanged(Item item, bool selected) override;
    void CaretChanged(Item oldCaret, Item newCaret) override;
    void SelectionSettled() override;
    void BeginDrag(Item item) override;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // After a fill: the item the stored selection follows (its device's,
    // wherever the rebuild put it), or null for the record's own rules.
    QTreeWidgetItem* FollowedItem() const;
    // The engine is one of the network's devices (compared, never followed).
    bool IsNetworkEngine(const IDeviceEngine* engine) const;
    // The first item (depth first) whose record matches, one under the group
    // node before any other (or only there); null when none.
    QTreeWidgetItem* FindMatch(const std::function<bool(const CTreeItemData&)>& matches, int group,
                               bool onlyInGroup) const;
    void SelectionChanged(Item oldItem, Item newItem);
    void StartDrag(QTreeWidgetItem* item, const QPoint& point, int mode);
    void EndDragManager();
    // After a left press on the tree: the device windows and the property window follow.
    void AfterLeftPress();

    ITreeHost* host_;
    CTreeItemData storedSelection_ = CTreeItemData::Zero();
    int vScroll_ = 0;
    int hScroll_ = 0;
    QTreeWidgetItem* root_ = nullptr;  // compared with the top-level items before use
    bool online_ = false;
    QString editText_;
    QTimer dragTimer_;
    bool rightDragPending_ = false;
    QPersistentModelIndex rightDragItem_;
    QPoint rightDragPoint_;
    QPoint leftPressPoint_;
    HitZone leftPressZone_ = HitZone::kNowhere;
    bool leftPressed_ = false;
    DragManagerFactory dragFactory_;
    std::unique_ptr<ITreeDragManager> dragManager_;
    bool editingLabel_ = false;
};

}  // namespace shell
