/*
 * Shows the network as a tree whose items carry records, and turns mouse, key and label-edit
 * events into selections, renames and drags. A fill renders node specs into items, then restores
 * expansion, selection and scroll position from what was stored before. Engine pointers in records
 * may be stale, so they are checked against the network's main set before an engine is followed.
 * dragManager_ owns the current drag and can outlive its moving part, waiting for a copy, move or
 * cancel command; while it is set, a press ends it instead of selecting. The host may be null.
 */
#include "shell/trees/treeview_ctrl.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

#include "network/dali_system.h"
#include "network/engine_interfaces.h"
#include "resources/art.h"
#include "shell/services/dali_image_list.h"
#include "shell/trees/tree_texts.h"
#include "platform/log/log.h"

namespace shell {
namespace {

constexpr platform::Logger kLog("trees");

constexpr int kIndentation = 19;  // room for the expand buttons and lines

// A record for the keys as the property window hands them.
CTreeItemData RecordFromKeys(int group, int shortAddress, int subDevice, int scene) {
    // Key values of -1 mean "not given", and a sub-device wins over a scene when both are.
    // treeKind stays -1 and engine null, so under operator== this record does not equal one made
    // for either tree; a search for it has to go by the other fields.
    CTreeItemData r = CTreeItemData::Blank();
    r.group = static_cast<int16_t>(group);
    r.deviceIndex = static_cast<int16_t>(shortAddress);
    if (subDevice != -1) {
        r.itemKind = kSubDeviceItem;
        r.index = static_cast<int16_t>(subDevice);
    } else if (scene != -1) {
        r.itemKind = kSceneValueItem;
        r.index = static_cast<int16_t>(scene);
    } else {
        r.itemKind = kDeviceItem;
        r.index = -1;
    }
    return r;
}

}  // namespace

CTreeviewCtrl::CTreeviewCtrl(ITreeHost* host, QWidget* parent) : CMultiTree(parent), host_(host) {
    dragTimer_.setInterval(kDragTimerMs);
    // A pointer held still sends no move events, so the timer hands its position to the manager at
    // each tick.
    connect(&dragTimer_, &QTimer::timeout, this, [this] {
        if (dragManager_) dragManager_->AutoScroll(QCursor::pos());
    });
}

CTreeviewCtrl::~CTreeviewCtrl() { dragTimer_.stop(); }

bool CTreeviewCtrl::CreateTree(QWidget* parent) {
    if (parent != nullptr && parentWidget() != parent) setParent(parent);
    setIconSize(QSize(res::kImageListSize, res::kImageListSize));
    setIndentation(kIndentation);
    return true;
}

void CTreeviewCtrl::ResetState() {
    // Only the handle is forgotten; the items themselves are not removed here. From now on
    // GetRootItem finds no root until InsertRootItem sets a new one.
    root_ = nullptr;
    rightDragPending_ = false;
    online_ = false;
    // The zero record has the network item's kind, so FollowedItem has nothing to follow and the
    // next fill goes by the record itself.
    storedSelection_ = CTreeItemData::Zero();
}

void CTreeviewCtrl::Populate(std::span<IDeviceEngine* const>) {}

// ---- records ----

CTreeItemData CTreeviewCtrl::GetItemData(const QTreeWidgetItem* item) {
    // A null item or one without a record yields kind -1, which matches no item kind, so callers
    // can test itemKind without a null check of their own.
    if (item == nullptr) return CTreeItemData::Blank();
    const QVariant v = item->data(0, kRecordRole);
    return v.canConvert<CTreeItemData>() ? v.value<CTreeItemData>() : CTreeItemData::Blank();
}

void CTreeviewCtrl::SetItemData(QTreeWidgetItem* item, const CTreeItemData& record) {
    if (item != nullptr) item->setData(0, kRecordRole, QVariant::fromValue(record));
}

// Keeps the engine only if the main set holds that same pointer at the record's own address. If a
// device has moved from address 3 to 5 while its item still says 3, the engine comes back null;
// the other fields are returned as stored.
CTreeItemData CTreeviewCtrl::GetLiveItemData(const QTreeWidgetItem* item) const {
    CTreeItemData r = GetItemData(item);
    if (r.engine == nullptr) return r;
    CDaliSystem* network = host_ != nullptr ? host_->GetNetwork() : nullptr;
    // Compared only, never followed, until the network confirms it.
    if (network == nullptr || r.deviceIndex < 0 || r.deviceIndex >= kTreeAddresses ||
        network->GetMainSet().GetAt(r.deviceIndex) != r.engine) {
        r.engine = nullptr;
    }
    return r;
}

QTreeWidgetItem* CTreeviewCtrl::GetRootItem() const {
    // The stored handle is only compared, so a forgotten item is never followed.
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i) == root_) return root_;
    }
    return nullptr;
}

QTreeWidgetItem* CTreeviewCtrl::InsertRootItem(int treeKind) {
    TreeNodeSpec node;
    CDaliSystem* network = host_ != nullptr ? host_->GetNetwork() : nullptr;
    const char* name = network != nullptr ? network->GetName() : nullptr;
    node.text = name != nullptr ? name : "";
    node.image = kNetworkImage;
    node.record = CTreeItemData::Make(treeKind, kNetworkItem, nullptr, -1, -1, -1);
    // The root is rendered without children, which FillFrom adds afterwards. Setting root_ here is
    // what lets the searches and SetNetworkText reach the new tree.
    root_ = RenderNode(nullptr, node);
    return root_;
}

void CTreeviewCtrl::SetNetworkText(const QString& name) {
    if (QTreeWidgetItem* root = GetRootItem()) root->setText(0, name);
}

void CTreeviewCtrl::StoreSelection() {
    // With nothing selected the earlier record stays. It is stored raw, not live, so its engine
    // pointer can still be compared after a rebuild, even if the device has changed address.
    if (QTreeWidgetItem* first = GetFirstSelectedItem()) storedSelection_ = GetItemData(first);
}

void CTreeviewCtrl::StoreScrollPosition() {
    vScroll_ = verticalScrollBar()->value();
    hScroll_ = horizontalScrollBar()->value();
}

void CTreeviewCtrl::RestoreScrollPosition() {
    // The layout has to be brought up to date first: a scroll bar clamps its value to its range,
    // and the range of a tree just filled would otherwise be out of date.
    doItemsLayout();
    updateGeometries();
    verticalScrollBar()->setValue(vScroll_);
    horizontalScrollBar()->setValue(hScroll_);
    viewport()->update();
}

void CTreeviewCtrl::InsertSceneItems(QTreeWidgetItem* parent, IDeviceEngine* engine, int treeKind,
                                     int group) {
    if (parent == nullptr || engine == nullptr) return;
    TreeNodeSpec holder;
    // The address recorded on the parent goes before the engine's own, which serves only when the
    // record has none (-1).
    const int address =
        GetItemData(parent).deviceIndex >= 0 ? GetItemData(parent).deviceIndex : engine->GetShortAddress();
    AppendSceneNodes(holder, engine, address, treeKind, group, host_ != nullptr ? host_->GetUserMode() : 0);
    RenderChildren(parent, holder);
    if (holder.hasChildren) SetHasChildren(parent);
}

void CTreeviewCtrl::SetHasChildren(QTreeWidgetItem* item) {
    if (item != nullptr && item->childIndicatorPolicy() != QTreeWidgetItem::ShowIndicator) {
        item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
}

QTreeWidgetItem* CTreeviewCtrl::FindDeviceChild(int deviceIndex, QTreeWidgetItem* parent) const {
    if (parent == nullptr) return nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        const CTreeItemData r = GetItemData(parent->child(i));
        if (r.itemKind == kDeviceItem && r.deviceIndex == deviceIndex) return parent->child(i);
    }
    return nullptr;
}

QTreeWidgetItem* CTreeviewCtrl::FindItemByData(const CTreeItemData& record) const {
    // Depth first, each child's subtree before the child; the network item is never compared.
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> search =
        [&](QTreeWidgetItem* parent) -> QTreeWidgetItem* {
        for (int i = 0; i < parent->childCount(); ++i) {
            QTreeWidgetItem* child = parent->child(i);
            if (QTreeWidgetItem* found = search(child)) return found;
            // Compares the stored record, so the device index plays no part and the engine pointer
            // is not followed.
            if (GetItemData(child) == record) return child;
        }
        return nullptr;
    };
    QTreeWidgetItem* root = GetRootItem();
    return root != nullptr ? search(root) : nullptr;
}

std::vector<SelectedTreeItem> CTreeviewCtrl::GetSelectedRecords() const {
    std::vector<SelectedTreeItem> records;
    for (QTreeWidgetItem* item : GetSelectedList()) {
        SelectedTreeItem s{GetLiveItemData(item), {}};
        // Only a group brings its children along, and only the direct ones; keys and scenes below
        // a device are not listed.
        if (s.record.itemKind == kGroupItem) {
            for (int i = 0; i < item->childCount(); ++i)
                s.children.push_back(GetLiveItemData(item->child(i)));
        }
        records.push_back(std::move(s));
    }
    return records;
}

// ---- rendering ----

QTreeWidgetItem* CTreeviewCtrl::RenderNode(QTreeWidgetItem* parent, const TreeNodeSpec& node) {
    // The constructor appends the item to its parent or to the tree, which then owns it, so
    // siblings stand in the order of the specs.
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, QString::fromStdString(node.text));
    if (const CImageList* images = host_ != nullptr ? host_->GetDeviceImages() : nullptr) {
        item->setIcon(0, images->GetIcon(node.image, node.overlay));
    }
    SetItemData(item, node.record);
    // The selectable and drag flags are left out, so Qt's own selection and dragging do not act on
    // the item. The editable flag is what lets editItem open an editor on it.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsEditable);
    // The expand button follows the spec, not the items present: a node can show one while no
    // child has been rendered yet.
    item->setChildIndicatorPolicy(node.hasChildren ? QTreeWidgetItem::ShowIndicator
                                                   : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    RenderChildren(item, node);
    return item;
}

void CTreeviewCtrl::RenderChildren(QTreeWidgetItem* parent, const TreeNodeSpec& node) {
    for (const TreeNodeSpec& child : node.children) RenderNode(parent, child);
}

LayoutSource CTreeviewCtrl::MakeLayoutSource(std::span<IDeviceEngine* const> engines) const {
    LayoutSource source;
    source.engines = engines;
    source.online = online_;
    CDaliSystem* network = host_ != nullptr ? host_->GetNetwork() : nullptr;
    if (network != nullptr) {
        const char* name = network->GetName();
        source.networkName = name != nullptr ? name : "";
        // Groups count from 0 here, while tree nodes count from 1: group 0 belongs to node 1,
        // because node 0 is "Ungrouped".
        for (int g = 0; g < CTreeItemData::kGroups; ++g)
            source.groupNames[static_cast<std::size_t>(g)] = network->GetGroupName(g);
    }
    source.userMode = host_ != nullptr ? host_->GetUserMode() : 0;
    return source;
}

void CTreeviewCtrl::FillFrom(const LayoutResult& layout) {
    // Redrawing is held back during the fill and comes back however it ends.
    struct UpdatesHeld {
        QWidget* widget;
        explicit UpdatesHeld(QWidget* w) : widget(w) { widget->setUpdatesEnabled(false); }
        ~UpdatesHeld() { widget->setUpdatesEnabled(true); }
    } held(this);
    // The layout's root supplies the tree kind and the children; the root's text comes from the
    // network's current name.
    QTreeWidgetItem* root = InsertRootItem(layout.root.record.treeKind);
    RenderChildren(root, layout.root);
    if (layout.root.hasChildren) SetHasChildren(root);
    // An error does not undo the fill: the nodes the layout did produce stay in the tree.
    if (!layout.error.empty()) kLog.Warning("The network tree was filled in part: " + layout.error);
    // The scroll position comes last because expanding changes the height of the content and
    // selecting scrolls to the item found; either would move a position restored earlier.
    RestoreExpansion();
    ReselectItem();
    RestoreScrollPosition();
}

bool CTreeviewCtrl::ReselectItem() {
    QTreeWidgetItem* followed = FollowedItem();
    // A followed item goes first, as the stored record may no longer match once a change has moved
    // the item to another group.
    const bool selected = followed != nullptr ? SelectFound(followed) : SelectItemByData(storedSelection_);
    // Only the tree shown leads the property window: the other one may be
    // filled before the shown one has items again.
    if (selected && host_ != nullptr && host_->GetActiveTreeview() == this && host_->IsPropertyWindowOpen())
        host_->ShowProperties();
    return selected;
}

// Looks through addresses 0 to 62 instead of trusting a recorded one, so a device that has moved
// still counts, where GetLiveItemData would drop its engine. The pointer is only compared, so a
// stale one may be passed.
bool CTreeviewCtrl::IsNetworkEngine(const IDeviceEngine* engine) const {
    CDaliSystem* network = host_ != nullptr ? host_->GetNetwork() : nullptr;
    if (engine == nullptr || network == nullptr) return false;
    for (int a = 0; a < kTreeAddresses; ++a) {
        if (network->GetMainSet().GetAt(a) == engine) return true;
    }
    return false;
}

QTreeWidgetItem* CTreeviewCtrl::FollowedItem() const {
    const CTreeItemData& stored = storedSelection_;
    const bool ofDevice = stored.itemKind == kDeviceItem || stored.itemKind == kSubDeviceItem ||
                          stored.itemKind == kSceneValueItem;
    // A device, key or scene keeps the selection wherever its change put it:
    // under another group, at another address.
    if (ofDevice && IsNetworkEngine(stored.engine))
        return FindEngineItem(stored.engine, stored.itemKind, stored.index, stored.group);
    // A drop onto a group: the item the property window shows, when the drop moved it there.
    if (stored.itemKind == kGroupItem && host_ != nullptr && host_->IsPropertyWindowOpen()) {
        // The search is limited to the stored group. With group node 4 stored and a device shown
        // that has no item under node 4, the result is null and the group itself is selected again
        // by its record.
        const CTreeItemData shown = host_->GetPropertyWindowItem();
        if (IsNetworkEngine(shown.engine))
            return FindEngineItem(shown.engine, shown.itemKind, shown.index, stored.group, true);
    }
    return nullptr;
}

// Walks the tree from the top, a parent before its children, and prefers a match in the wanted
// group over the first match found. For a device under nodes 2 and 5, group 5 gives the item under
// 5; group 7 gives the one under 2, or null when onlyInGroup is set.
QTreeWidgetItem* CTreeviewCtrl::FindMatch(const std::function<bool(const CTreeItemData&)>& matches, int group,
                                          bool onlyInGroup) const {
    QTreeWidgetItem* first = nullptr;
    QTreeWidgetItem* inGroup = nullptr;
    std::function<void(QTreeWidgetItem*)> visit = [&](QTreeWidgetItem* parent) {
        // Once a match in the group is found, the loops at every level stop.
        for (int i = 0; i < parent->childCount() && inGroup == nullptr; ++i) {
            QTreeWidgetItem* child = parent->child(i);
            const CTreeItemData r = GetItemData(child);
            if (matches(r)) {
                if (first == nullptr) first = child;
                if (r.group == group) inGroup = child;
            }
            visit(child);
        }
    };
    if (QTreeWidgetItem* root = GetRootItem()) visit(root);
    if (inGroup != nullptr) return inGroup;
    return onlyInGroup ? nullptr : first;
}

QTreeWidgetItem* CTreeviewCtrl::FindEngineItem(const IDeviceEngine* engine, int itemKind, int index,
                                               int group, bool onlyInGroup) const {
    if (engine == nullptr) return nullptr;
    return FindMatch(
        [&](const CTreeItemData& r) {
            // The engine alone identifies a device, so its index is ignored; keys and scenes of
            // one engine differ only by index.
            return r.engine == engine && r.itemKind == itemKind &&
                   (itemKind == kDeviceItem || r.index == index);
        },
        group, onlyInGroup);
}

bool CTreeviewCtrl::FollowItemByKeys(int group, int shortAddress, int subDevice, int scene) {
    const int kind = subDevice != -1 ? kSubDeviceItem : scene != -1 ? kSceneValueItem : kDeviceItem;
    const int index = subDevice != -1 ? subDevice : scene;
    auto matches = [&](const CTreeItemData& r) {
        return r.itemKind == kind && r.deviceIndex == shortAddress &&
               (kind == kDeviceItem || r.index == index);
    };
    // The group is not compared here: if the same device is already selected under another group,
    // that selection stays instead of jumping to the asked one.
    if (GetSelectedCount() == 1 && matches(GetItemData(GetFirstSelectedItem()))) return true;
    QTreeWidgetItem* found = FindMatch(matches, group, false);
    // The search comes before the clearing, so a miss leaves the current selection as it was.
    if (found == nullptr) return false;
    SelectAll(false);
    return SelectFound(found);
}

bool CTreeviewCtrl::SelectFound(QTreeWidgetItem* item) {
    if (item == nullptr) return false;
    const bool ok = SetItemState(item, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    scrollToItem(item);
    return ok;
}

// ---- label editing ----

bool CTreeviewCtrl::EditLabel(QTreeWidgetItem* item) {
    if (item == nullptr || editingLabel_) return false;
    editItem(item, 0);
    // BeginLabelEdit sets this flag when it accepts the item, so a refused edit returns false.
    return editingLabel_;
}

bool CTreeviewCtrl::BeginLabelEdit(QTreeWidgetItem* item, QString& text) {
    // Renaming needs exactly one selected item. The network, the numbered groups and devices with
    // a live engine can be edited; "Ungrouped", keys and scene values are refused.
    if (item == nullptr || GetSelectedCount() != 1) return false;
    const CTreeItemData r = GetItemData(item);
    switch (r.itemKind) {
    case kNetworkItem: text = item->text(0); break;
    case kGroupItem:
        if (r.group == kUngroupedNode) return false;
        text = item->text(0);
        break;
    case kDeviceItem: {
        const CTreeItemData live = GetLiveItemData(item);
        if (live.engine == nullptr) return false;
        const char* name = live.engine->GetName();
        // The editor starts with the bare name, not the label: for "Lamp @3 [PHYSICAL]" it holds
        // "Lamp". EndLabelEdit builds the label again around the new name.
        text = QString::fromUtf8(name != nullptr ? name : "");
        break;
    }
    default: return false;
    }
    // Kept so that EndLabelEdit can tell an unchanged text and store nothing.
    editText_ = text;
    editingLabel_ = true;
    return true;
}

void CTreeviewCtrl::EndLabelEdit(QTreeWidgetItem* item, const QString& text, bool accepted) {
    if (accepted && item != nullptr && text != editText_) {
        // The record is taken again as a live one, since the network may have changed while the
        // editor was open; a device no longer there has a null engine and is not renamed.
        const CTreeItemData r = GetLiveItemData(item);
        CDaliSystem* network = host_ != nullptr ? host_->GetNetwork() : nullptr;
        const std::string utf8 = text.toStdString();
        switch (r.itemKind) {
        case kNetworkItem:
            if (network != nullptr) {
                network->SetName(utf8.c_str());
                // The name is read back after storing, so the tree shows what the network holds
                // rather than what was typed. Group names are handled the same way.
                const char* name = network->GetName();
                const QString shown = QString::fromUtf8(name != nullptr ? name : "");
                if (host_ != nullptr) {
                    host_->NetworkRenamed(shown);
                } else {
                    SetNetworkText(shown);
                }
            }
            break;
        case kGroupItem:
            // Nodes 1 to 16 map to groups 0 to 15, so node 16 renames group 15; "Ungrouped" is
            // kept out by the lower bound.
            if (network != nullptr && r.group > kUngroupedNode && r.group <= CTreeItemData::kGroups) {
                network->SetGroupName(r.group - 1, utf8.c_str());
                item->setText(0, QString::fromStdString(network->GetGroupName(r.group - 1)));
            }
            break;
        case kDeviceItem:
            // A device keeps a name: an empty one would be stored, yet read
            // back from the file as none, the default name. The label stays.
            if (r.engine != nullptr && !text.isEmpty()) {
                r.engine->SetName(utf8.c_str());
                item->setText(0, QString::fromStdString(FormatDeviceLabel(r.deviceIndex, r.engine)));
            }
            break;
        default: break;  // scene values and sub-devices keep their texts
        }
    }
    // Reached after a cancelled or unchanged edit too. If the flag stayed set, EditLabel would
    // refuse each later edit.
    editingLabel_ = false;
    if (host_ != nullptr) host_->FocusMainWindow();
    releaseMouse();
}

bool CTreeviewCtrl::ConsumesDoubleClick(QTreeWidgetItem* item) const {
    return GetItemData(item).itemKind == kDeviceItem;
}

// ---- selection notifications ----

void CTreeviewCtrl::SelChanged(Item item, bool selected) {
    // A lost selection is passed as the old item and a gained one as the new item, so for a real
    // item the two differ and the menu state is updated.
    SelectionChanged(selected ? nullptr : item, selected ? item : nullptr);
}

void CTreeviewCtrl::CaretChanged(Item oldCaret, Item newCaret) {
    CMultiTree::CaretChanged(oldCaret, newCaret);
    SelectionChanged(oldCaret, newCaret);
}

void CTreeviewCtrl::SelectionChanged(Item oldItem, Item newItem) {
    if (host_ != nullptr && oldItem != newItem) host_->UpdateMenuState();
}

// The device windows follow the selection once it stands: a Ctrl+click passes through a moment
// with one item fewer selected, and a click clears the others one by one.
void CTreeviewCtrl::SelectionSettled() {
    // Only the active tree leads the device windows. They stay put while a right press may still
    // become a drag, and for as long as a drag manager exists.
    if (host_ != nullptr && !rightDragPending_ && host_->GetActiveTreeview() == this && !dragManager_)
        host_->OnTreeSelectionChanged();
}

// ---- drag and drop ----

void CTreeviewCtrl::StartDrag(QTreeWidgetItem* item, const QPoint& point, int mode) {
    if (!dragFactory_ || item == nullptr) return;
    std::unique_ptr<ITreeDragManager> manager = dragFactory_(*this, mode);
    if (!manager) return;
    // The manager is kept only once its drag has begun. Otherwise it is ended and destroyed here,
    // and dragManager_ stays null, which BeginDrag reads as "no drag started".
    if (!manager->BeginDrag(point, item)) {
        manager->EndDrag();
        return;
    }
    dragManager_ = std::move(manager);
    dragTimer_.start();
}

void CTreeviewCtrl::EndDragManager() {
    if (!dragManager_) return;
    // A manager may be present with its drag already over, after Escape or a right drop; then it
    // is only released, not ended a second time.
    if (dragManager_->IsDragging()) dragManager_->EndDrag();
    dragTimer_.stop();
    dragManager_.reset();
}

void CTreeviewCtrl::BeginDrag(Item item) {
    const bool copy = QApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    // The drag starts from where the button went down, not from where the pointer is by now.
    StartDrag(Cast(item), leftPressPoint_, copy ? kCopyDrag : kMoveDrag);
    if (leftPressed_) {
        // Cleared so that the button's release does not run AfterLeftPress for the same press.
        leftPressed_ = false;
        // A drag unselects what it carries: the property window stays on the
        // device dragged rather than following an empty selection.
        if (!dragManager_) AfterLeftPress();
    }
}

void CTreeviewCtrl::OnCopyHere() {
    if (!dragManager_) return;
    dragManager_->CopyHere();
    // The result must be read before the reset destroys the manager. As the stored selection it
    // leads ReselectItem to the copied item at the next fill.
    storedSelection_ = dragManager_->GetResultRecord();
    dragManager_.reset();
}

void CTreeviewCtrl::OnMoveHere() {
    if (!dragManager_) return;
    dragManager_->MoveHere();
    // As for a copy: read before the reset, and used by the next fill to select the moved item.
    storedSelection_ = dragManager_->GetResultRecord();
    dragManager_.reset();
}

void CTreeviewCtrl::OnCancelDrop() {
    if (!dragManager_) return;
    // The stored selection is left alone, so a cancelled drop does not change what the next fill
    // selects.
    dragManager_->EndDrag();
    dragManager_.reset();
}

bool CTreeviewCtrl::OnUpdateCopyHere() const {
    // Offered only between the drop and its command: the manager still exists, but nothing is
    // being dragged any more.
    return dragManager_ && !dragManager_->IsDragging() && dragManager_->CanDropHere(kCopyDropTest);
}

bool CTreeviewCtrl::OnUpdateMoveHere() const {
    return dragManager_ && !dragManager_->IsDragging() && dragManager_->CanDropHere(kCutDropTest);
}

// ---- events ----

void CTreeviewCtrl::AfterLeftPress() {
    if (host_ == nullptr) return;
    // The host hears of the selection only for a press on an icon or label that leaves one item
    // selected; an open property window is refreshed in either case.
    if (GetSelectedCount() == 1 && (leftPressZone_ == HitZone::kIcon || leftPressZone_ == HitZone::kLabel)) {
        host_->OnTreeSelectionChanged();
    }
    if (host_->IsPropertyWindowOpen()) host_->ShowProperties();
}

void CTreeviewCtrl::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    event->accept();
    switch (event->button()) {
    case Qt::LeftButton:
        rightDragPending_ = false;
        if (dragManager_) {
            // A click ends a drag, or a right drag whose popup closed without a command.
            EndDragManager();
            return;
        }
        leftPressPoint_ = p;
        // The zone is remembered because AfterLeftPress usually runs later, on release or after a
        // drag that did not start.
        leftPressZone_ = HitTest(p, nullptr);
        leftPressed_ = true;
        OnLButtonDown(event->modifiers(), p);
        // A press on the expand button is finished at once, and clearing leftPressed_ keeps the
        // release from handling it again.
        if (leftPressZone_ == HitZone::kButton) {
            leftPressed_ = false;
            AfterLeftPress();
        }
        return;
    case Qt::RightButton: {
        rightDragPending_ = false;
        if (dragManager_) {
            EndDragManager();
            return;
        }
        QTreeWidgetItem* item = nullptr;
        const HitZone zone = HitTest(p, &item);
        if (item != nullptr) {
            // Without Ctrl a single selected item gives way to the one pressed. A selection of
            // several stays, so that a right drag or the menu can work on all of them.
            if (!event->modifiers().testFlag(Qt::ControlModifier) && GetSelectedCount() == 1) {
                SetItemState(GetFirstSelectedItem(), 0, kItemSelected);
            }
            if (zone == HitZone::kIcon || zone == HitZone::kLabel) {
                SetItemState(item, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
            }
            // A persistent index turns invalid if its item is removed before the pointer moves.
            // itemFromIndex then gives null and StartDrag does nothing.
            rightDragItem_ = QPersistentModelIndex(indexFromItem(item));
            rightDragPoint_ = p;
            rightDragPending_ = true;
        }
        if (host_ != nullptr && host_->IsPropertyWindowOpen()) host_->ShowProperties();
        return;
    }
    case Qt::MiddleButton: EndDragManager(); return;
    default: return;
    }
}

void CTreeviewCtrl::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (rightDragPending_) {
        // The distance must be exceeded on one axis; a move of exactly kRightDragDistance still
        // counts as a click, and its release opens the edit menu.
        if (std::abs(p.x() - rightDragPoint_.x()) > kRightDragDistance ||
            std::abs(p.y() - rightDragPoint_.y()) > kRightDragDistance) {
            rightDragPoint_ = p;
            rightDragPending_ = false;
            StartDrag(itemFromIndex(rightDragItem_), p, kRightDrag);
        }
        event->accept();
        return;
    }
    if (dragManager_ && dragManager_->IsDragging()) dragManager_->DragMove(*this, p);
    CMultiTree::mouseMoveEvent(event);
}

void CTreeviewCtrl::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (dragManager_ && dragManager_->IsDragging()) {
            // After a successful drop the manager goes at once and a pending cut or copy is
            // dropped with it. After a refused one the manager stays, and only the scroll timer
            // stops.
            if (dragManager_->Drop(*this, p)) {
                if (host_ != nullptr) host_->CancelCutCopy();
                storedSelection_ = dragManager_->GetResultRecord();
                dragManager_.reset();
            }
            dragTimer_.stop();
        }
        CMultiTree::mouseReleaseEvent(event);
        if (leftPressed_) {
            leftPressed_ = false;
            AfterLeftPress();
        }
        return;
    }
    if (event->button() == Qt::RightButton) {
        // No manager means the right button was pressed and released without a drag, so this is a
        // plain right click and the edit menu opens at the pointer.
        if (!dragManager_) {
            CMultiTree::mouseReleaseEvent(event);
            rightDragPending_ = false;
            if (host_ != nullptr) host_->ShowEditMenu(viewport()->mapToGlobal(p));
            return;
        }
        if (dragManager_->IsDragging()) {
            dragTimer_.stop();
            // Unlike a left drop, the manager is kept: OnCopyHere, OnMoveHere and OnCancelDrop
            // still need it, and each of them releases it.
            dragManager_->Drop(*this, p);
            if (host_ != nullptr) host_->CancelCutCopy();
            storedSelection_ = dragManager_->GetResultRecord();
        }
        rightDragPending_ = false;
    }
    CMultiTree::mouseReleaseEvent(event);
}

void CTreeviewCtrl::wheelEvent(QWheelEvent* event) {
    // The base scrolls first. Other rows are then under a pointer that has not moved, so the
    // manager is told afterwards.
    CMultiTree::wheelEvent(event);
    if (dragManager_ && dragManager_->IsDragging())
        dragManager_->WheelMoved(*this, event->position().toPoint());
}

void CTreeviewCtrl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Escape ends a drag (its manager stays until the next click) and a pending Cut or Copy.
        if (dragManager_ && dragManager_->IsDragging()) {
            dragManager_->EndDrag();
            dragTimer_.stop();
        }
        if (host_ != nullptr) host_->CancelCutCopy();
        CMultiTree::keyPressEvent(event);
        return;
    }
    // The base handles the key first, so the property window is shown for the selection the key
    // leads to, not the one before it.
    CMultiTree::keyPressEvent(event);
    if (host_ != nullptr && host_->IsPropertyWindowOpen()) host_->ShowProperties();
}

void CTreeviewCtrl::focusOutEvent(QFocusEvent* event) {
    CMultiTree::focusOutEvent(event);
    viewport()->update();
    if (host_ != nullptr) host_->UpdateMenuState();
}

bool CTreeviewCtrl::viewportEvent(QEvent* event) {
    // No tips while something is dragged over the tree.
    if (event->type() == QEvent::ToolTip && dragManager_ && dragManager_->IsDragging()) return true;
    return CMultiTree::viewportEvent(event);
}

// Both layouts select by the record the keys make, each finding it in its own way.
bool CTreeviewCtrl::SelectItemByKeys(int group, int shortAddress, int subDevice, int scene) {
    // Clears before searching, so unlike FollowItemByKeys the old selection is not kept when the
    // keys match nothing.
    SelectAll(false);
    return SelectItemByData(RecordFromKeys(group, shortAddress, subDevice, scene));
}

}  // namespace shell
