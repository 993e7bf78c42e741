/*
 * Answers the drop rules from one tree control, handing its items out as plain handles and casting
 * them back on the way in. It keeps no state beyond the tree reference.
 */
#include "shell/trees/tree_drop_adapter.h"

#include <QApplication>
#include <QCursor>

#include "shell/trees/multi_tree_core.h"
#include "shell/trees/treeview_ctrl.h"

namespace shell {

std::vector<IDropTree::Item> CTreeDropAdapter::GetSelectedItems() const {
    std::vector<Item> items;
    for (QTreeWidgetItem* item : tree_.GetSelectedList()) items.push_back(item);
    return items;
}

CTreeItemData CTreeDropAdapter::GetRecord(Item item) const {
    // The live record carries an engine only while the network still holds it at the recorded
    // address; otherwise the engine is null.
    return tree_.GetLiveItemData(static_cast<const QTreeWidgetItem*>(item));
}

IDropTree::Item CTreeDropAdapter::FindItemByData(const CTreeItemData& record) const {
    return tree_.FindItemByData(record);
}

std::vector<IDropTree::Item> CTreeDropAdapter::GetChildren(Item item) const {
    std::vector<Item> children;
    const QTreeWidgetItem* parent = static_cast<const QTreeWidgetItem*>(item);
    // The null test sits in the loop condition, so a null item gives an empty list.
    for (int i = 0; parent != nullptr && i < parent->childCount(); ++i) children.push_back(parent->child(i));
    return children;
}

void CTreeDropAdapter::SetCutMark(Item item) { tree_.SetItemState(ToTreeItem(item), kItemCut, kItemCut); }

void CTreeDropAdapter::UnselectAll() { tree_.SelectAll(false); }

void CTreeDropAdapter::SelectItem(Item item) {
    tree_.SetItemState(ToTreeItem(item), kItemFocused | kItemSelected, kItemFocused | kItemSelected);
}

// Qt stacks override cursors, so each BeginWait needs its own EndWait.
void CTreeDropAdapter::BeginWait() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
void CTreeDropAdapter::EndWait() { QApplication::restoreOverrideCursor(); }

}  // namespace shell
