/*
 * Decides whether records taken from a source tree may be dropped on a target item and, when
 * performing, writes the change through the engines. DoDrop and CanDropOn both go through Run,
 * which looks each record up again in the source tree and hands it to RunRule; that picks the rule
 * by the target's tree and by move or copy. Testing and performing share the same rule code:
 * perform_, set by Run before each rule and cleared at the end, decides whether a rule writes or
 * only answers.
 */
#include "shell/trees/drag_drop_manager.h"

#include <array>
#include <span>

#include "dali/dali_helpers.h"
#include "network/engine_interfaces.h"
#include "shell/services/network_guards.h"

namespace shell {
namespace {

bool IsGroupNode(int group) { return group >= 1 && group <= CTreeItemData::kGroups; }
// Group 1 is bit 0 (0x0001) and group 16 is bit 15 (0x8000). Check IsGroupNode first: group 0
// would shift by a negative count.
uint16_t GroupBit(int group) { return static_cast<uint16_t>(1u << (group - 1)); }
bool IsLoad(const IDeviceEngine* engine) { return engine && IsLoadType(engine->GetDeviceType()); }
bool IsMultisensor(const IDeviceEngine* engine) {
    return engine && IsMultisensorType(engine->GetDeviceType());
}

// The wait cursor while a perform runs, on every way out.
class CWaitWhile {
public:
    // With on false no tree is kept, so a test run passes through here without touching the
    // cursor.
    CWaitWhile(IDropTree& tree, bool on) : tree_(on ? &tree : nullptr) {
        if (tree_) tree_->BeginWait();
    }
    ~CWaitWhile() {
        if (tree_) tree_->EndWait();
    }
    // A copy would call EndWait a second time for one BeginWait.
    CWaitWhile(const CWaitWhile&) = delete;
    CWaitWhile& operator=(const CWaitWhile&) = delete;

private:
    IDropTree* tree_;
};

}  // namespace

CDragAndDropManager::CDragAndDropManager(IDropTree& tree, int mode, IDropTree::Item only,
                                         CDaliSystem* network)
    : source_(tree), network_(network), mode_(mode) {
    if (only != nullptr) {
        // One item of a command (Delete): its record only, the selection stays.
        selectedCount_ = 1;
        records_.push_back(tree.GetRecord(only));
        return;
    }
    const std::vector<IDropTree::Item> selected = tree.GetSelectedItems();
    selectedCount_ = static_cast<int>(selected.size());
    // Marks are set and records read before UnselectAll, while the handles are still good.
    for (IDropTree::Item item : selected) {
        if (mode == kCut) tree.SetCutMark(item);
        records_.push_back(tree.GetRecord(item));
    }
    // From now on the items are known by their records only.
    tree.UnselectAll();
}

std::vector<CTreeItemData> CDragAndDropManager::GetClipboardRecords() const {
    // Goes by the current mode, so a later SetMode or a DoDrop with a drag mode makes the same
    // records stop counting as clipboard content.
    if (mode_ == kCut || mode_ == kCopy) return records_;
    return {};
}

bool CDragAndDropManager::DoDrop(IDropTree& targetTree, IDropTree::Item target, bool perform, int mode) {
    // The mode passed in stays after the call, even when the target is null, and later CanDropOn
    // calls are judged by it.
    if (mode != kTestMode) mode_ = mode;
    if (target == nullptr) {
        result_ = CTreeItemData::Blank();
        return false;
    }
    // Copied before any rule runs: performing may change the tree, so the rules and the search
    // afterwards use this record and not the handle.
    const CTreeItemData dst = targetTree.GetRecord(target);
    const bool answer = Run(dst, perform);
    result_ = dst;
    if (perform && answer) {
        // Found again: the handle may not have outlived the changes.
        if (IDropTree::Item again = targetTree.FindItemByData(dst)) targetTree.SelectItem(again);
    }
    return answer;
}

// Judges by the manager's current mode and leaves result_ as it was.
bool CDragAndDropManager::CanDropOn(const CTreeItemData& target) { return Run(target, false); }

bool CDragAndDropManager::Run(const CTreeItemData& dst, bool perform) {
    // Only copies are held back here. Two scene values onto a scene value are refused as a whole,
    // while one scene value selected together with a device gives sameKind 1 and goes on to the
    // rules.
    if (selectedCount_ > 1 && IsCopyMode(mode_) &&
        (dst.itemKind == kSceneValueItem || dst.itemKind == kSubDeviceItem)) {
        // Several scene values (or inputs) onto one: none of them would be the answer.
        int sameKind = 0;
        for (const CTreeItemData& r : records_) sameKind += r.itemKind == dst.itemKind ? 1 : 0;
        if (sameKind >= 2) return false;
    }
    const bool move = IsMoveMode(mode_);
    bool answer = false;
    for (const CTreeItemData& record : records_) {
        // Found again before every step: an earlier step may have moved items.
        IDropTree::Item item = source_.FindItemByData(record);
        // A skipped record leaves the answer alone. If the first record is accepted and the second
        // is the target itself, the answer stays true; if all are skipped, it is false.
        if (item == nullptr || record == dst) continue;
        perform_ = perform;
        // Tests, and performs without a network, call the rule directly; the abort guard is only
        // for performs that have a network to report to.
        if (!perform || network_ == nullptr) {
            answer = RunRule(record, item, dst, move);
            continue;
        }
        bool ok = false;
        const bool ran =
            RunAbortable(*network_, kAbortedInCommand, [&] { ok = RunRule(record, item, dst, move); });
        answer = ran && ok;
    }
    perform_ = false;
    return answer;
}

bool CDragAndDropManager::RunRule(const CTreeItemData& src, IDropTree::Item srcItem, const CTreeItemData& dst,
                                  bool move) {
    // The target's tree alone chooses the table, so a record from either tree can be judged here.
    if (dst.treeKind == kGroupTreeKind) {
        return move ? MoveToGroupTree(src, srcItem, dst) : CopyToGroupTree(src, srcItem, dst);
    }
    // Nothing can be moved within the device tree: it shows no grouping.
    return move ? false : CopyToDeviceTree(src, dst);
}

// Looks at direct children only and returns copies, which stay usable while the moves that follow
// change the tree.
std::vector<CTreeItemData> CDragAndDropManager::DevicesUnder(IDropTree::Item groupItem) const {
    std::vector<CTreeItemData> devices;
    for (IDropTree::Item child : source_.GetChildren(groupItem)) {
        CTreeItemData r = source_.GetRecord(child);
        if (r.itemKind == kDeviceItem) devices.push_back(r);
    }
    return devices;
}

bool CDragAndDropManager::MoveToGroupTree(const CTreeItemData& src, IDropTree::Item srcItem,
                                          const CTreeItemData& dst) {
    if (src.itemKind == kGroupItem && dst.itemKind == kGroupItem) {
        const std::vector<CTreeItemData> devices = DevicesUnder(srcItem);
        if (devices.empty()) return false;
        if (perform_) {
            CWaitWhile wait(source_, true);
            // One device's refusal, such as a load already in the target group, neither stops the
            // others nor changes the answer.
            for (const CTreeItemData& device : devices) (void)MoveDevice(device, dst.group);
        }
        return true;
    }
    if (src.itemKind == kDeviceItem && dst.itemKind == kGroupItem) return MoveDevice(src, dst.group);
    if (src.itemKind != kSubDeviceItem || src.engine == nullptr) return false;
    // Example: an input of the device at address 5, shown under group 2, is dropped on device 5
    // under group 7 and takes key group 7. Dropped on device 6 it is refused.
    if (dst.itemKind == kDeviceItem) {
        // Onto its own device under another group: as onto that group.
        if (dst.engine == nullptr || dst.engine->GetShortAddress() != src.deviceIndex) return false;
    } else if (dst.itemKind != kGroupItem) {
        return false;
    }
    if (src.group == dst.group) return false;
    if (perform_) src.engine->SetKeyGroup(src.index, dst.group);
    return true;
}

bool CDragAndDropManager::MoveDevice(const CTreeItemData& src, int targetGroup) {
    IDeviceEngine* engine = src.engine;
    if (engine == nullptr) return true;
    // Within a group move this nests inside the caller's CWaitWhile, so BeginWait and EndWait have
    // to cope with nested pairs.
    CWaitWhile wait(source_, perform_);
    // A load keeps one mask for all its groups, while an input device keeps a group for each
    // input, so the two are moved in different ways.
    if (IsLoad(engine)) {
        if (targetGroup == kUngroupedNode) {
            if (src.group == kUngroupedNode) return false;
            // "Ungrouped" is no group: the load leaves all of them.
            if (perform_) engine->SetGroups(0);
            return true;
        }
        if (!IsGroupNode(targetGroup)) return false;
        uint16_t mask = engine->GetGroups();
        if (mask & GroupBit(targetGroup)) return false;
        if (perform_) {
            // A load in groups 1 and 3 (0x0005) moved from 3 to 5 becomes 0x0015 and then 0x0011:
            // membership of group 1 is kept. Coming from "Ungrouped" there is no bit to take out.
            mask |= GroupBit(targetGroup);
            if (IsGroupNode(src.group)) mask &= static_cast<uint16_t>(~GroupBit(src.group));
            engine->SetGroups(mask);
        }
        return true;
    }
    if (src.group == targetGroup) return false;
    if (perform_) {
        const int inputs = engine->GetInputCount();
        for (int i = 0; i < inputs; ++i) {
            // Only the inputs that address the source group follow. Key groups 2, 2, 5, 2 moved
            // from 2 to 7 become 7, 7, 5, 7.
            if (engine->GetKeyGroup(i) == src.group) engine->SetKeyGroup(i, targetGroup);
        }
    }
    return true;
}

bool CDragAndDropManager::CopyDevice(const CTreeItemData& src, int targetGroup) {
    IDeviceEngine* engine = src.engine;
    // Copying needs a mask that can hold several groups; an input has a single key group, so
    // devices other than loads are refused.
    if (!IsLoad(engine) || !IsGroupNode(targetGroup)) return false;
    const uint16_t mask = engine->GetGroups();
    // A load in no group has nothing to copy from.
    if (mask == 0 || (mask & GroupBit(targetGroup))) return false;
    // Adds the bit and keeps the others: 0x0001 copied to group 4 becomes 0x0009.
    if (perform_) engine->SetGroups(static_cast<uint16_t>(mask | GroupBit(targetGroup)));
    return true;
}

bool CDragAndDropManager::CopyToGroupTree(const CTreeItemData& src, IDropTree::Item srcItem,
                                          const CTreeItemData& dst) {
    if (src.itemKind == kGroupItem && dst.itemKind == kGroupItem) {
        const std::vector<CTreeItemData> devices = DevicesUnder(srcItem);
        // A test is settled by the first device that could be copied; a perform has to go through
        // them all.
        if (!perform_) {
            for (const CTreeItemData& device : devices) {
                if (CopyDevice(device, dst.group)) return true;
            }
            return false;
        }
        CWaitWhile wait(source_, true);
        bool any = false;
        // The call stands left of the || so that it still runs once any is true; swapped round,
        // the copying would stop after the first success.
        for (const CTreeItemData& device : devices) any = CopyDevice(device, dst.group) || any;
        return any;
    }
    if (src.itemKind == kDeviceItem && dst.itemKind == kGroupItem) return CopyDevice(src, dst.group);
    if (src.itemKind == kSceneValueItem) return CopySceneValue(src, dst);
    // In the group tree the target input ends up in the group it is shown under; CopyToDeviceTree
    // passes false, as its items stand for no group.
    if (src.itemKind == kSubDeviceItem && dst.itemKind == kSubDeviceItem)
        return CopyKeyRecord(src, dst, true);
    return false;
}

bool CDragAndDropManager::CopyToDeviceTree(const CTreeItemData& src, const CTreeItemData& dst) {
    if (src.engine == nullptr || dst.engine == nullptr) return false;
    if (src.itemKind == kSceneValueItem) return CopySceneValue(src, dst);
    if (src.itemKind == kSubDeviceItem && dst.itemKind == kSubDeviceItem)
        return CopyKeyRecord(src, dst, false);
    return false;
}

bool CDragAndDropManager::CopySceneValue(const CTreeItemData& src, const CTreeItemData& dst) {
    if (dst.itemKind != kDeviceItem && dst.itemKind != kSceneValueItem) return false;
    if (src.engine == nullptr || dst.engine == nullptr) return false;
    // Scene levels of loads go to loads; a sensor's only to a multisensor.
    const bool possible = IsLoad(src.engine) ? IsLoad(dst.engine) : IsMultisensor(dst.engine);
    if (!possible) return false;
    if (perform_) {
        // Dropped on a device, the level keeps its scene number; dropped on a scene value, it
        // takes that one's. Source index 3 goes to scene 3 of a device, but to scene 7 when
        // dropped on the value with index 7.
        const int scene = dst.itemKind == kSceneValueItem ? dst.index : src.index;
        dst.engine->SetSceneLevel(scene, src.engine->GetSceneLevel(src.index));
    }
    return true;
}

bool CDragAndDropManager::CopyKeyRecord(const CTreeItemData& src, const CTreeItemData& dst, bool setGroup) {
    if (src.engine == nullptr || dst.engine == nullptr) return false;
    // Checked in a test too, so an input of an incompatible kind is refused before anything is
    // written.
    if (!IsKindCompatible(src.engine->GetInputType(src.index), dst.engine->GetInputType(dst.index)))
        return false;
    if (!perform_) return true;
    // At the length the source gives; the target stores what it has room for.
    std::array<uint8_t, kKeyRecordMax> record{};
    const int length = src.engine->GetKeyRecordData(src.index, record);
    if (length > 0) {
        dst.engine->SetKeyRecordData(
            dst.index, std::span<const uint8_t>(record.data(), static_cast<std::size_t>(length)));
    }
    // Group 0 would turn the copied destination into broadcast: the copied one stays.
    if (setGroup && IsGroupNode(dst.group)) dst.engine->SetKeyGroup(dst.index, dst.group);
    return true;
}

}  // namespace shell
