/*
 * Carries out cut, copy, paste and delete on the selected items of a tree. Cut and copy capture
 * the selection in a drag-and-drop manager that waits as the pending clipboard, and paste replays
 * it as a drop on the target tree. Delete words its question from copied records, then finds the
 * item of each record again and acts by its kind: leaving a group, giving up a scene value or
 * removing a device from the network. Those steps run one by one through RunAbortable, with the
 * network's events suspended around the whole loop.
 */
#include "shell/frame/edit_commands.h"

#include "dali/dali_helpers.h"
#include "network/dali_system.h"
#include "network/engine_interfaces.h"
#include "network/ui_interfaces.h"
#include "shell/services/shell_frame.h"
#include "shell/services/network_guards.h"
#include "shell/frame/scene_commands.h"
#include "shell/trees/multi_tree_core.h"
#include "shell/trees/treeview_ctrl.h"

namespace shell {
namespace {

constexpr uint8_t kCommandReset = 32;
constexpr int kSceneByteBase = 16;  // image byte of scene s: 16 + s
constexpr int kIgnoreLevel = 255;
constexpr int kRemoved = 0;

// Groups count from 1 and bits from 0, so group 3 gives 1 << 2 = 0x0004. Group 0 would shift by
// -1, which is why LeaveGroup tests IsGroupNode first.
uint16_t GroupBit(int group) { return static_cast<uint16_t>(1u << (group - 1)); }
bool IsGroupNode(int group) { return group >= 1 && group <= CTreeItemData::kGroups; }

bool IsLoad(const IDeviceEngine* engine) { return engine && IsLoadType(engine->GetDeviceType()); }

// Clears one bit of the group mask and keeps the other memberships: with mask 0x0005, leaving
// group 3 writes 0x0001. A null engine or a node that is no numbered group changes nothing.
void LeaveGroup(IDeviceEngine* engine, int group) {
    if (engine == nullptr || !IsGroupNode(group)) return;
    engine->SetGroups(static_cast<uint16_t>(engine->GetGroups() & ~GroupBit(group)));
}

void Select(CTreeviewCtrl& tree, QTreeWidgetItem* item) {
    if (item) tree.SetItemState(item, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
}

// Looks only at the root's direct children; an empty tree or one without that node gives null.
QTreeWidgetItem* FindUngrouped(const CTreeviewCtrl& tree) {
    QTreeWidgetItem* root = tree.GetRootItem();
    for (int i = 0; root != nullptr && i < root->childCount(); ++i) {
        const CTreeItemData r = CTreeviewCtrl::GetItemData(root->child(i));
        if (r.itemKind == kGroupItem && r.group == kUngroupedNode) return root->child(i);
    }
    return nullptr;
}

// A control device or sub-device leaves its group: a move onto "Ungrouped".
void MoveToUngrouped(CTreeviewCtrl& tree, QTreeWidgetItem* item, CDaliSystem* network) {
    // Without an "Ungrouped" node there is nowhere to drop, and the item stays where it is.
    QTreeWidgetItem* ungrouped = FindUngrouped(tree);
    if (ungrouped == nullptr) return;
    CTreeDropAdapter adapter(tree);
    // A move manager for this one item takes the same DoDrop path as a paste, so both follow the
    // same drop rules.
    CDragAndDropManager manager(adapter, CDragAndDropManager::kMoveDrag, item, network);
    (void)manager.DoDrop(adapter, ungrouped, true, CDragAndDropManager::kTestMode);
}

// A device leaves the network: its windows first, while its engine still exists.
void RemoveFromNetwork(ICommandHost& host, CTreeviewCtrl& tree, QTreeWidgetItem* item, const CTreeItemData& r,
                       IDeviceWindowManager* windows, int countdown) {
    CDaliSystem* network = host.GetNetwork();
    IDeviceEngine* engine = r.engine;
    if (network == nullptr || engine == nullptr) return;
    const bool switchModule = DeviceTypeHas(engine->GetDeviceType(), device_catalogue::kAlwaysDeletable);
    // An interface that failed earlier in this command has closed already,
    // while the application may not have heard of it yet.
    const bool online = host.IsOnline() && network->IsOnline();
    // The engine set keeps a present device it may not drop while online: it
    // keeps its item, its window and its channel row then.
    if (online && !engine->IsMissing() && !switchModule && !engine->IsRemovable()) return;
    if (IConfigurationContainer* properties = engine->GetConfigurationContainer()) properties->Close();
    if (windows) windows->RemoveDevice(r.deviceIndex);  // the window and the channel row
    // At a countdown of 1 the selection moves before the item is deleted: to the sibling above
    // (item 3 selects child 2), or to the root when the item is the first child or has no parent.
    if (countdown == 1) {
        QTreeWidgetItem* parent = item->parent();
        const int at = parent ? parent->indexOfChild(item) : -1;
        Select(tree, at > 0 ? parent->child(at - 1) : tree.GetRootItem());
    }
    if (online && !engine->IsMissing() && switchModule) {
        // Its own memory of the keys is cleared before it leaves the network.
        // Its window has gone already: when the interface fails here the
        // device still leaves the (now offline) network.
        (void)RunAbortable(*network, kAbortedInCommand, [&] {
            // A DALI address byte for a command is twice the short address plus one, so device 5
            // is addressed with 11.
            uint16_t answer = 0;
            (void)network->SendCommand(static_cast<uint8_t>(2 * r.deviceIndex + 1), kCommandReset, kFrameBits,
                                       answer);
        });
    }
    // Deleting the item also detaches it from its parent and deletes its children. The pointer is
    // dead from here on, so the rest works from the record r, which is a copy held by the caller.
    delete item;
    if (network->RemoveDevice(r.deviceIndex) != kRemoved) {
        // Refused after all: the views are built again from what the network holds.
        network->PostEvent(::SystemEvent::AllChanged, 0);
    }
}

}  // namespace

// adapter_ is declared before manager_, so it is built first and destroyed last; the manager is
// built on it and needs it for its whole life.
CPendingCutCopy::CPendingCutCopy(CTreeviewCtrl& tree, int mode, CDaliSystem* network)
    : adapter_(tree), manager_(std::make_unique<CDragAndDropManager>(adapter_, mode, nullptr, network)) {}

// The first record speaks for the whole clipboard; -1 means that nothing was captured.
int CPendingCutCopy::FirstItemKind() const {
    const std::vector<CTreeItemData>& records = manager_->GetRecords();
    return records.empty() ? -1 : records.front().itemKind;
}

bool CPendingCutCopy::CanDropOn(const CTreeItemData& target) const { return manager_->CanDropOn(target); }

std::string DeleteQuestion(const std::vector<CTreeItemData>& selected) {
    if (selected.empty()) return {};
    const CTreeItemData& f = selected.front();
    // Several records are described by the first one alone, with the scene value test before the
    // tree test. A mixed selection therefore gets the wording of its front item.
    if (selected.size() >= 2) {
        if (f.itemKind == kSceneValueItem)
            return "You are about to set the selected set of scenes to IGNORE.\n\nAre you sure?";
        if (f.treeKind == kDeviceTreeKind)
            return "You are about to remove all of the selected devices from the Network.\n\nAre you sure?";
        return "You are about to remove the grouping information for all of the selected devices.\n\nAre you "
               "sure?";
    }
    switch (f.itemKind) {
    case kGroupItem:
        return "You are about to remove the grouping information from all devices in this group.\n\nAre you "
               "sure?";
    case kDeviceItem:
        return f.treeKind == kDeviceTreeKind
                   ? "You are about to remove the selected device from the Network.\n\nAre you sure?"
                   : "You are about remove the selected device from this group.\n\nAre you sure?";
    case kSceneValueItem: return "You are about to set this scene to IGNORE\n\nAre you sure?";
    case kSubDeviceItem:
        return "You are about remove the selected sub device from this group.\n\nAre you sure?";
    default: return {};
    }
}

void CutOrCopy(CMenuUpdateManager& rules, CTreeviewCtrl& tree, CDaliSystem* network, bool cut) {
    // The earlier cut or copy is cancelled through the tree's host before the new manager takes
    // its place.
    if (ITreeHost* host = tree.GetHost()) host->CancelCutCopy();
    rules.SetPendingClipboard(std::make_unique<CPendingCutCopy>(
        tree, cut ? CDragAndDropManager::kCut : CDragAndDropManager::kCopy, network));
    // The marks show at once.
    tree.viewport()->repaint();
}

bool PasteClipboard(CMenuUpdateManager& rules, CTreeviewCtrl& tree) {
    // Null both when nothing is pending and when the pending clipboard is of another class; either
    // way there is nothing to paste.
    auto* pending = dynamic_cast<CPendingCutCopy*>(rules.GetPendingClipboard());
    QTreeWidgetItem* target = tree.GetFirstSelectedItem();
    if (pending == nullptr || target == nullptr) return false;
    CDragAndDropManager& manager = pending->GetManager();
    // The target gets its own adapter, because the paste may land in a different tree from the one
    // the items were taken from.
    CTreeDropAdapter adapter(tree);
    const bool done = manager.DoDrop(adapter, target, true, CDragAndDropManager::kTestMode);
    // A cut is pasted once; a copy stays for more.
    if (done && manager.GetMode() == CDragAndDropManager::kCut) {
        CTreeviewCtrl& source = pending->GetTree();
        for (QTreeWidgetItem* item = source.GetFirstCutItem(); item != nullptr;) {
            // The successor is read while this item still carries its cut mark, so the walk does
            // not have to continue from an item that is no longer cut.
            QTreeWidgetItem* next = source.GetNextCutItem(item);
            source.SetItemState(item, 0, kItemCut);
            item = next;
        }
        // The clipboard is given up here, so pending and manager must not be used afterwards. The
        // loop above needed them and has to come first.
        rules.SetPendingClipboard(nullptr);
    }
    return done;
}

void DeleteSelection(ICommandHost& host, CTreeviewCtrl& tree, IDeviceWindowManager* windows) {
    // Records, not items: each step may take items out of the tree.
    std::vector<CTreeItemData> records;
    for (QTreeWidgetItem* item : tree.GetSelectedList()) records.push_back(CTreeviewCtrl::GetItemData(item));
    if (records.empty()) return;
    const bool confirmed = host.Confirm(DeleteQuestion(records));
    tree.viewport()->update();
    tree.setFocus();
    CDaliSystem* network = host.GetNetwork();
    // Lives until the function returns, so events do not reach the views while the loop is still
    // looking up items.
    CSuspendedEvents suspended(network);
    if (!confirmed || network == nullptr) return;
    int countdown = static_cast<int>(records.size());
    for (const CTreeItemData& record : records) {
        // Records left to do, this one included: three device records give 3, 2 and 1, and
        // RemoveFromNetwork moves the selection at 1.
        const int count = countdown--;
        if (record.itemKind == kNetworkItem) {
            if (count > 1) {
                tree.SetItemState(tree.GetRootItem(), 0, kItemSelected);
                --countdown;
            }
            continue;
        }
        // An earlier step may have taken this item out of the tree, for instance along with its
        // parent; a record with no item left is skipped.
        QTreeWidgetItem* item = tree.FindItemByData(record);
        if (item == nullptr) continue;
        const CTreeItemData r = tree.GetLiveItemData(item);
        (void)RunAbortable(*network, kAbortedInCommand, [&] {
            switch (r.itemKind) {
            case kGroupItem:
                for (int i = 0; i < item->childCount(); ++i) {
                    QTreeWidgetItem* child = item->child(i);
                    const CTreeItemData d = tree.GetLiveItemData(child);
                    if (d.itemKind != kDeviceItem || d.engine == nullptr) continue;
                    // A load keeps its memberships as a mask on the device, so one bit is cleared.
                    // Other devices have a group for each key, so the keys shown under this group
                    // are set to ungrouped one by one.
                    if (IsLoad(d.engine)) {
                        LeaveGroup(d.engine, r.group);
                        continue;
                    }
                    for (int k = 0; k < child->childCount(); ++k) {
                        const CTreeItemData s = CTreeviewCtrl::GetItemData(child->child(k));
                        if (s.itemKind == kSubDeviceItem) d.engine->SetKeyGroup(s.index, kUngroupedNode);
                    }
                }
                break;
            case kDeviceItem:
                if (r.treeKind == kDeviceTreeKind) {
                    RemoveFromNetwork(host, tree, item, r, windows, count);
                } else if (IsLoad(r.engine)) {
                    // The selection goes to the parent while the item is still in place, before
                    // the group change.
                    Select(tree, item->parent());
                    LeaveGroup(r.engine, r.group);
                } else {
                    MoveToUngrouped(tree, item, network);
                }
                break;
            case kSceneValueItem:
                if (r.engine == nullptr) break;
                if (r.treeKind == kGroupTreeKind && IsMultisensorType(r.engine->GetDeviceType())) {
                    // In the group tree a multisensor gets level 255 plus a 1 in the image byte of
                    // the scene, so index 3 writes byte 19. Other cases leave the scene through
                    // RemoveFromScene.
                    r.engine->SetSceneLevel(r.index, kIgnoreLevel);
                    (void)r.engine->WriteE2(kSceneByteBase + r.index, 1);
                } else {
                    r.engine->RemoveFromScene(r.index);
                }
                break;
            case kSubDeviceItem:
                // Sub-devices can leave a group only in the group tree; in the other tree nothing
                // is done.
                if (r.treeKind == kGroupTreeKind) MoveToUngrouped(tree, item, network);
                break;
            default: break;
            }
        });
    }
}

}  // namespace shell
