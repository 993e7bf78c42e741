/*
 * Fills the two trees from the engines, carries the expanded state of their items across a refill
 * and turns a record into a selected item. SaveExpansion has to run while the old items still
 * stand; Populate then builds the new ones through FillFrom, which restores expansion, selection
 * and scroll position. Lookups walk the children and compare records, so these classes keep no
 * item pointers that a refill could leave dangling. The flag arrays carry state from a save to the
 * next restore, which clears them.
 */
#include "shell/trees/treeview_layouts.h"

#include <functional>

namespace shell {
namespace {

// These checks guard array indexing: the expansion tables have exactly kTreeAddresses and
// kGroupNodes entries, and a record may hold a number outside them.
bool ValidAddress(int a) { return a >= 0 && a < kTreeAddresses; }
bool ValidGroup(int g) { return g >= 0 && g < kGroupNodes; }

// Under the parent: the first device item whose device index is at least the given one.
QTreeWidgetItem* FirstDeviceFrom(QTreeWidgetItem* parent, int deviceIndex) {
    // A null parent is accepted, so the result of a group lookup can be passed on unchecked.
    if (parent == nullptr) return nullptr;
    for (int i = 0; i < parent->childCount(); ++i) {
        const CTreeItemData r = CTreeviewCtrl::GetItemData(parent->child(i));
        // Child order decides, so this is the nearest higher address only while the devices stand
        // in ascending order. With devices 3, 7 and 9, asking for 5 gives 7 and asking for 10
        // gives null.
        if (r.itemKind == kDeviceItem && r.deviceIndex >= deviceIndex) return parent->child(i);
    }
    return nullptr;
}

// Kind and index must both match, because inputs and scene values are children of the same device
// and an index alone could mean either. The device must not be null.
QTreeWidgetItem* ChildOfKind(QTreeWidgetItem* device, int kind, int index) {
    for (int i = 0; i < device->childCount(); ++i) {
        const CTreeItemData r = CTreeviewCtrl::GetItemData(device->child(i));
        if (r.itemKind == kind && r.index == index) return device->child(i);
    }
    return nullptr;
}

// A scene value or sub-device of the record's device under the parent; the
// next higher device when the device is gone; null when its child is missing.
QTreeWidgetItem* FindChildItem(const CTreeviewCtrl& tree, QTreeWidgetItem* parent,
                               const CTreeItemData& record) {
    if (QTreeWidgetItem* device = tree.FindDeviceChild(record.deviceIndex, parent)) {
        return ChildOfKind(device, record.itemKind, record.index);
    }
    // The replacement is the next device's own item, not a child of it: if device 5 is gone, a
    // record of one of its inputs can lead to device 6.
    return FirstDeviceFrom(parent, record.deviceIndex + 1);
}

// Each child's subtree before the child itself.
void VisitChildrenFirst(QTreeWidgetItem* parent, const std::function<void(QTreeWidgetItem*)>& visit) {
    for (int i = 0; i < parent->childCount(); ++i) {
        VisitChildrenFirst(parent->child(i), visit);
        visit(parent->child(i));
    }
}

}  // namespace

// ---- device layout ----

CTreeviewCtrlDevice::CTreeviewCtrlDevice(ITreeHost* host, QWidget* parent) : CTreeviewCtrl(host, parent) {
    setObjectName(QStringLiteral("deviceTree"));
}

void CTreeviewCtrlDevice::ResetState() {
    CTreeviewCtrl::ResetState();
    deviceExpanded_.fill(false);
}

QTreeWidgetItem* CTreeviewCtrlDevice::FindDeviceItem(int deviceIndex) {
    return FindDeviceChild(deviceIndex, GetRootItem());
}

// Writes flags only for devices that are in the tree now; without a network item nothing changes.
void CTreeviewCtrlDevice::SaveExpansion() {
    QTreeWidgetItem* root = GetRootItem();
    if (root == nullptr) return;
    for (int i = 0; i < root->childCount(); ++i) {
        const CTreeItemData r = GetItemData(root->child(i));
        if (r.itemKind == kDeviceItem && ValidAddress(r.deviceIndex)) {
            deviceExpanded_[static_cast<std::size_t>(r.deviceIndex)] = root->child(i)->isExpanded();
        }
    }
}

void CTreeviewCtrlDevice::RestoreExpansion() {
    QTreeWidgetItem* root = GetRootItem();
    if (root == nullptr) return;
    SetItemExpanded(root, true);
    for (int i = 0; i < root->childCount(); ++i) {
        const CTreeItemData r = GetItemData(root->child(i));
        if (r.itemKind == kDeviceItem && ValidAddress(r.deviceIndex) &&
            deviceExpanded_[static_cast<std::size_t>(r.deviceIndex)]) {
            SetItemExpanded(root->child(i), true);
        }
    }
    // The flags are used up by one restore, so an address that is vacant now does not open by
    // itself when a device takes it later.
    deviceExpanded_.fill(false);
}

void CTreeviewCtrlDevice::Populate(std::span<IDeviceEngine* const> engines) {
    FillFrom(BuildDeviceTree(MakeLayoutSource(engines)));
}

bool CTreeviewCtrlDevice::SelectItemByData(const CTreeItemData& record) {
    QTreeWidgetItem* root = GetRootItem();
    if (root == nullptr) return false;
    switch (record.itemKind) {
    // A device that is gone hands the selection to the next higher one; when there is none, the
    // result is false.
    case kDeviceItem: return SelectFound(FirstDeviceFrom(root, record.deviceIndex));
    case kSceneValueItem:
    case kSubDeviceItem: return SelectFound(FindChildItem(*this, root, record));
    default: return SelectFound(root);
    }
}

// ---- group layout ----

CTreeviewCtrlGroup::CTreeviewCtrlGroup(ITreeHost* host, QWidget* parent) : CTreeviewCtrl(host, parent) {
    setObjectName(QStringLiteral("groupTree"));
}

// Does not touch groupToExpand_, so a pending request to open a group outlives the reset.
void CTreeviewCtrlGroup::ResetState() {
    CTreeviewCtrl::ResetState();
    groupExpanded_.fill(false);
    for (auto& row : deviceExpanded_) row.fill(false);
}

QTreeWidgetItem* CTreeviewCtrlGroup::GetGroupItem(int group) const {
    QTreeWidgetItem* root = GetRootItem();
    if (root == nullptr || !ValidGroup(group)) return nullptr;
    for (int i = 0; i < root->childCount(); ++i) {
        const CTreeItemData r = GetItemData(root->child(i));
        if (r.itemKind == kGroupItem && r.group == group) return root->child(i);
    }
    return nullptr;
}

// Walks up from the item, so a device or one of its children answers with the group it stands
// under. A null item gives the ungrouped node too.
int CTreeviewCtrlGroup::GetGroupOfItem(QTreeWidgetItem* item) const {
    for (QTreeWidgetItem* i = item; i != nullptr; i = i->parent()) {
        const CTreeItemData r = GetItemData(i);
        if (r.itemKind == kGroupItem) return r.group;
    }
    return kUngroupedNode;
}

// A device in groups 3 and 7 is found under 3, the lower group; the ungrouped node is tried last.
QTreeWidgetItem* CTreeviewCtrlGroup::FindDeviceItem(int deviceIndex) {
    for (int g = 1; g <= CTreeItemData::kGroups; ++g) {
        if (QTreeWidgetItem* found = FindDeviceChild(deviceIndex, GetGroupItem(g))) return found;
    }
    return FindDeviceChild(deviceIndex, GetGroupItem(kUngroupedNode));
}

void CTreeviewCtrlGroup::SaveExpansion() {
    QTreeWidgetItem* root = GetRootItem();
    // With the network item collapsed, nothing is recorded and the flags keep their values.
    if (root == nullptr || !root->isExpanded()) return;
    VisitChildrenFirst(root, [this](QTreeWidgetItem* item) {
        const CTreeItemData r = GetItemData(item);
        if (!ValidGroup(r.group)) return;
        const auto g = static_cast<std::size_t>(r.group);
        if (r.itemKind == kGroupItem) {
            groupExpanded_[g] = item->isExpanded();
        } else if (r.itemKind == kDeviceItem && ValidAddress(r.deviceIndex)) {
            // The flag belongs to the pair of group and address, since one device can be open
            // under group 1 and closed under group 3.
            deviceExpanded_[g][static_cast<std::size_t>(r.deviceIndex)] = item->isExpanded();
        }
    });
    // This must follow the walk, which would otherwise overwrite the request with the group's
    // present state.
    if (ValidGroup(groupToExpand_)) groupExpanded_[static_cast<std::size_t>(groupToExpand_)] = true;
}

void CTreeviewCtrlGroup::RestoreExpansion() {
    QTreeWidgetItem* root = GetRootItem();
    if (root == nullptr) return;
    SetItemExpanded(root, true);
    // Devices come before their group, and a device's flag is applied even when the group above it
    // stays closed.
    VisitChildrenFirst(root, [this](QTreeWidgetItem* item) {
        const CTreeItemData r = GetItemData(item);
        if (!ValidGroup(r.group)) return;
        const auto g = static_cast<std::size_t>(r.group);
        const bool expand = r.itemKind == kGroupItem ? groupExpanded_[g]
                            : r.itemKind == kDeviceItem && ValidAddress(r.deviceIndex)
                                ? deviceExpanded_[g][static_cast<std::size_t>(r.deviceIndex)]
                                : false;
        if (expand) SetItemExpanded(item, true);
    });
    groupExpanded_.fill(false);
    for (auto& row : deviceExpanded_) row.fill(false);
    // The request is good for one fill only.
    groupToExpand_ = -1;
}

void CTreeviewCtrlGroup::Populate(std::span<IDeviceEngine* const> engines) {
    FillFrom(BuildGroupTree(MakeLayoutSource(engines)));
}

bool CTreeviewCtrlGroup::SelectItemByData(const CTreeItemData& record) {
    QTreeWidgetItem* root = GetRootItem();
    if (root == nullptr) return false;
    switch (record.itemKind) {
    case kGroupItem: return SelectFound(GetGroupItem(record.group));
    // The next higher device is sought in the same group only, even if the device still stands
    // under another one.
    case kDeviceItem: return SelectFound(FirstDeviceFrom(GetGroupItem(record.group), record.deviceIndex));
    case kSceneValueItem:
    case kSubDeviceItem: {
        QTreeWidgetItem* group = GetGroupItem(record.group);
        return group != nullptr && SelectFound(FindChildItem(*this, group, record));
    }
    default: return SelectFound(root);
    }
}

}  // namespace shell
