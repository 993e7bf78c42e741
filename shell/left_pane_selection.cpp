/*
 * Reports what is selected in the tree on the left pane's current tab, in the form the commands
 * work with. Nothing is cached: each call reads the widgets again, and without a pane or tree the
 * selection is empty.
 */
#include "shell/left_pane_selection.h"

#include <QTabWidget>
#include <QTreeWidget>

#include "shell/main_frame.h"

namespace shell {
namespace {

// Null when the pane is gone, has no tabs, or shows a page that is not a tree.
QTreeWidget* ActiveTree(const CLeftPane* pane) {
    return pane && pane->GetTabs() ? qobject_cast<QTreeWidget*>(pane->GetTabs()->currentWidget()) : nullptr;
}

}  // namespace

CLeftPaneSelection::CLeftPaneSelection(CLeftPane* pane) : pane_(pane) {}

bool CLeftPaneSelection::HasActiveTree() const { return ActiveTree(pane_.data()) != nullptr; }

std::vector<SelectedItem> CLeftPaneSelection::GetSelectedItems() const {
    std::vector<SelectedItem> items;
    QTreeWidget* tree = ActiveTree(pane_.data());
    if (!tree) return items;
    const TreeKind kind = GetLayout() == CLeftPane::kDeviceLayout ? TreeKind::Device : TreeKind::Group;
    // Tree order: the root, then its children.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree->topLevelItem(i);
        if (root->isSelected()) items.push_back({kind, ItemKind::Network});
        for (int c = 0; c < root->childCount(); ++c) {
            // A selected child is reported only in the group layout, always as the ungrouped
            // group.
            if (root->child(c)->isSelected() && kind == TreeKind::Group) {
                items.push_back({kind, ItemKind::Group, nullptr, kUngroupedGroup});
            }
        }
    }
    return items;
}

std::vector<SelectedItem> CLeftPaneSelection::GetDevicesInGroup(int) const { return {}; }

// Without a pane the group layout is assumed.
int CLeftPaneSelection::GetLayout() const { return pane_ ? pane_->GetLayout() : CLeftPane::kGroupLayout; }

int CLeftPaneSelection::GetGroupOfFirstSelected() const { return kUngroupedGroup; }

void CLeftPaneSelection::SetGroupToExpand(int) {}

}  // namespace shell
