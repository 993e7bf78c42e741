#pragma once

// A network tree as the drop rules see it: its items are the tree's own,
// its records those stored on them.

#include "shell/trees/drag_drop_manager.h"

class QTreeWidgetItem;

namespace shell {

class CTreeviewCtrl;

class CTreeDropAdapter final : public IDropTree {
public:
    explicit CTreeDropAdapter(CTreeviewCtrl& tree) : tree_(tree) {}

    static Item ToItem(const QTreeWidgetItem* item) { return item; }
    static QTreeWidgetItem* ToTreeItem(Item item) {
        return const_cast<QTreeWidgetItem*>(static_cast<const QTreeWidgetItem*>(item));
    }
    CTreeviewCtrl& GetTree() const { return tree_; }

    std::vector<Item> GetSelectedItems() const override;
    CTreeItemData GetRecord(Item item) const override;
    Item FindItemByData(const CTreeItemData& record) const override;
    std::vector<Item> GetChildren(Item item) const override;
    void SetCutMark(Item item) override;
    void UnselectAll() override;
    void SelectItem(Item item) override;
    void BeginWait() override;
    void EndWait() override;

private:
    CTreeviewCtrl& tree_;
};

}  // namespace shell
