#pragma once

// The two layouts of the left pane: the device layout (every device under the
// network item in address order, with its inputs and scene values) and the
// group layout (groups 1-16 and "Ungrouped", each device under every group it
// belongs to). Both refill from the engines, keep which items were expanded
// across a refill, and select the item that matches a record or a set of keys.

#include <array>

#include "shell/trees/treeview_ctrl.h"

namespace shell {

class CTreeviewCtrlDevice final : public CTreeviewCtrl {
public:
    explicit CTreeviewCtrlDevice(ITreeHost* host, QWidget* parent = nullptr);

    void ResetState() override;
    QTreeWidgetItem* FindDeviceItem(int deviceIndex) override;
    void RestoreExpansion() override;
    void SaveExpansion() override;
    void Populate(std::span<IDeviceEngine* const> engines) override;
    bool SelectItemByData(const CTreeItemData& record) override;

private:
    std::array<bool, kTreeAddresses> deviceExpanded_{};
};

class CTreeviewCtrlGroup final : public CTreeviewCtrl {
public:
    explicit CTreeviewCtrlGroup(ITreeHost* host, QWidget* parent = nullptr);

    void ResetState() override;
    // The first device item of that address under the groups (1-16, then "Ungrouped").
    QTreeWidgetItem* FindDeviceItem(int deviceIndex) override;
    void RestoreExpansion() override;
    void SaveExpansion() override;
    void Populate(std::span<IDeviceEngine* const> engines) override;
    bool SelectItemByData(const CTreeItemData& record) override;

    // Group node 0..16 -> its item (found in the tree, never kept); null otherwise.
    QTreeWidgetItem* GetGroupItem(int group) const;
    // The group node of the nearest group item at or above the item; 0 for none.
    int GetGroupOfItem(QTreeWidgetItem* item) const;
    // A group node to show expanded after the next fill (-1: none).
    void SetGroupToExpand(int group) { groupToExpand_ = static_cast<int16_t>(group); }
    int GetGroupToExpand() const { return groupToExpand_; }

private:
    int16_t groupToExpand_ = -1;
    std::array<bool, kGroupNodes> groupExpanded_{};
    std::array<std::array<bool, kTreeAddresses>, kGroupNodes> deviceExpanded_{};
};

}  // namespace shell
