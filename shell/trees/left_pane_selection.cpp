/*
 * Answers questions about the selection from the pane's two network trees, copying tree items into
 * plain SelectedItem values. The selected items come from the tree of the layout on show, while
 * the questions about groups go to the group tree whichever layout that is. With the pane gone,
 * queries fall back to an empty list, the group layout or the ungrouped group, and setting the
 * group to expand does nothing.
 */
#include "shell/trees/left_pane_selection.h"

#include <QTreeWidget>

#include "shell/trees/left_pane.h"
#include "shell/trees/treeview_layouts.h"

namespace shell {
namespace {

// The selection's view of one tree item, its engine only while the network
// still holds it there.
SelectedItem ToSelected(const CTreeviewCtrl& tree, QTreeWidgetItem* item, const CTreeviewCtrlGroup* groups) {
    const CTreeItemData record = tree.GetLiveItemData(item);
    SelectedItem out;
    out.tree = record.treeKind == kDeviceTreeKind ? SelectionTree::Device : SelectionTree::Group;
    // A kind outside the network to sub-device range becomes a network item. The cast needs
    // SelectionKind to number its kinds as the tree records do.
    out.kind = static_cast<SelectionKind>(record.itemKind >= kNetworkItem && record.itemKind <= kSubDeviceItem
                                              ? record.itemKind
                                              : kNetworkItem);
    out.engine = record.engine;
    out.index = record.index;
    out.deviceIndex = record.deviceIndex;
    out.group = kUngroupedGroup;
    // A group node carries its own number; other items get theirs looked up by their place in the
    // tree. Device tree items stay ungrouped.
    if (out.tree == SelectionTree::Group && groups != nullptr) {
        out.group = out.kind == SelectionKind::Group ? record.group : groups->GetGroupOfItem(item);
    }
    return out;
}

}  // namespace

CLeftPaneSelection::CLeftPaneSelection(CLeftPane* pane) : pane_(pane) {}

bool CLeftPaneSelection::HasActiveTree() const { return pane_ && pane_->GetActiveTreeview() != nullptr; }

std::vector<SelectedItem> CLeftPaneSelection::GetSelectedItems() const {
    std::vector<SelectedItem> items;
    CTreeviewCtrl* tree = pane_ ? pane_->GetActiveTreeview() : nullptr;
    if (tree == nullptr) return items;
    const CTreeviewCtrlGroup* groups = tree == pane_->GetGroupTree() ? pane_->GetGroupTree() : nullptr;
    // Re-found on every call: a command may have deleted or moved items since.
    for (QTreeWidgetItem* item : tree->GetSelectedList()) items.push_back(ToSelected(*tree, item, groups));
    return items;
}

std::vector<SelectedItem> CLeftPaneSelection::GetDevicesInGroup(int group) const {
    std::vector<SelectedItem> items;
    CTreeviewCtrlGroup* groups = pane_ ? pane_->GetGroupTree() : nullptr;
    QTreeWidgetItem* node = groups ? groups->GetGroupItem(group) : nullptr;
    if (node == nullptr) return items;
    // Goes over the direct children only and keeps those that are devices.
    for (int i = 0; i < node->childCount(); ++i) {
        SelectedItem child = ToSelected(*groups, node->child(i), groups);
        if (child.kind == SelectionKind::Device) items.push_back(child);
    }
    return items;
}

int CLeftPaneSelection::GetLayout() const { return pane_ ? pane_->GetLayout() : CLeftPane::kGroupLayout; }

int CLeftPaneSelection::GetGroupOfFirstSelected() const {
    CTreeviewCtrlGroup* groups = pane_ ? pane_->GetGroupTree() : nullptr;
    QTreeWidgetItem* first = groups ? groups->GetFirstSelectedItem() : nullptr;
    return first ? groups->GetGroupOfItem(first) : kUngroupedGroup;
}

void CLeftPaneSelection::SetGroupToExpand(int group) {
    if (CTreeviewCtrlGroup* groups = pane_ ? pane_->GetGroupTree() : nullptr) groups->SetGroupToExpand(group);
}

}  // namespace shell
