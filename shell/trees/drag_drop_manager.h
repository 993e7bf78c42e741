#pragma once

// Transfers between items of the network trees, without widgets: the items
// taken at creation (by a drag, Cut, Copy or Delete) are kept as copies of
// their records, and a drop onto an item is tested or performed by a fixed
// table of rules that change group masks, key groups, key records and scene
// levels through the engines. The tree is reached through IDropTree, so the
// rules run the same under the Qt trees and in tests. GUI thread only.

#include <cstdint>
#include <vector>

#include "shell/trees/tree_item_data.h"

class CDaliSystem;
class IDeviceEngine;

namespace shell {

// What the rules need of a tree. Items are opaque handles, valid until the
// tree changes; the manager finds them again by record before every step.
class IDropTree {
public:
    using Item = const void*;
    virtual ~IDropTree() = default;
    // The selected items in display order.
    virtual std::vector<Item> GetSelectedItems() const = 0;
    virtual CTreeItemData GetRecord(Item item) const = 0;
    virtual Item FindItemByData(const CTreeItemData& record) const = 0;
    virtual std::vector<Item> GetChildren(Item item) const = 0;
    virtual void SetCutMark(Item item) = 0;
    virtual void UnselectAll() = 0;
    // Focus and selection on the item (after a performed drop).
    virtual void SelectItem(Item item) = 0;
    // The wait cursor around long performs.
    virtual void BeginWait() {}
    virtual void EndWait() {}
};

class CDragAndDropManager {
public:
    enum Mode : int32_t {
        kTestMode = 0,  // DoDrop: keep the manager's own mode
        kRightDrag = 1,
        kMoveDrag = 3,
        kCopyDrag = 4,
        kCut = 5,
        kCopy = 6,
    };
    // A key record as copied between inputs: 6 bytes, 18 for a scene-mode
    // sensor's constant-light input.
    static constexpr int kKeyRecordMax = 18;

    // Over the tree's selection (which is then unselected; a Cut also marks
    // the items), or over one item only, leaving the selection alone.
    CDragAndDropManager(IDropTree& tree, int mode, IDropTree::Item only = nullptr,
                        CDaliSystem* network = nullptr);
    virtual ~CDragAndDropManager() = default;

    static bool IsMoveMode(int mode) { return mode == kRightDrag || mode == kMoveDrag || mode == kCut; }
    static bool IsCopyMode(int mode) { return mode == kCopyDrag || mode == kCopy; }

    // Tests (perform false) or performs the drop of the records onto the
    // target of targetTree; mode 0 keeps the manager's mode. The answer is
    // that of the last rule run. A rule whose bus work is aborted posts the
    // aborted event and counts as refused; the next record is still tried.
    bool DoDrop(IDropTree& targetTree, IDropTree::Item target, bool perform, int mode);
    // The test of a drop onto the item with that record (the Paste rule).
    bool CanDropOn(const CTreeItemData& target);

    int GetMode() const { return mode_; }
    void SetMode(int mode) { mode_ = mode; }
    const CTreeItemData& GetResultRecord() const { return result_; }
    const std::vector<CTreeItemData>& GetRecords() const { return records_; }
    // The records of a Cut or Copy; empty for a drag.
    std::vector<CTreeItemData> GetClipboardRecords() const;
    int GetSelectedCount() const { return selectedCount_; }
    IDropTree& GetSourceTree() const { return source_; }

private:
    bool Run(const CTreeItemData& dst, bool perform);
    bool RunRule(const CTreeItemData& src, IDropTree::Item srcItem, const CTreeItemData& dst, bool move);
    bool MoveToGroupTree(const CTreeItemData& src, IDropTree::Item srcItem, const CTreeItemData& dst);
    bool CopyToGroupTree(const CTreeItemData& src, IDropTree::Item srcItem, const CTreeItemData& dst);
    bool CopyToDeviceTree(const CTreeItemData& src, const CTreeItemData& dst);
    bool MoveDevice(const CTreeItemData& src, int targetGroup);
    bool CopyDevice(const CTreeItemData& src, int targetGroup);
    bool CopySceneValue(const CTreeItemData& src, const CTreeItemData& dst);
    bool CopyKeyRecord(const CTreeItemData& src, const CTreeItemData& dst, bool setGroup);
    // The device items under a group item of the source tree.
    std::vector<CTreeItemData> DevicesUnder(IDropTree::Item groupItem) const;

    IDropTree& source_;
    CDaliSystem* network_;
    int mode_;
    bool perform_ = false;
    int selectedCount_ = 0;
    CTreeItemData result_ = CTreeItemData::Blank();
    std::vector<CTreeItemData> records_;
};

}  // namespace shell
