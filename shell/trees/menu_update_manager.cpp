/*
 * Works out which edit and scene commands are enabled for the current selection and what their
 * captions say. Update is the way in: it takes one context with the selected items and the
 * network's state, and runs one rule per command over it. Rules for commands with a changing
 * caption write the state and the text themselves, while the others return a bool that Update
 * stores. Paste also depends on the pending items and remembers the record they would be dropped
 * on. The rules read engines through the records, and several of them give a different answer when
 * the network is offline.
 */
#include "shell/trees/menu_update_manager.h"

#include <algorithm>
#include <array>

#include "dali/device_catalogue.h"
#include "dali/dali_helpers.h"
#include "network/engine_interfaces.h"

namespace shell {
namespace {

// Captions shown until the first Update that rewrites them. The part after the tab is the shortcut
// column of the menu.
constexpr const char* kRenameInitial = "&Rename\tF2";
constexpr const char* kPasteInitial = "&Paste\tCtrl+V";
constexpr const char* kDeleteInitial = "&Delete\tDel";
constexpr const char* kCopyInitial = "&Copy\tCtrl+C";
constexpr const char* kCutInitial = "Cu&t\tCtrl+X";

// Pieces of the rewritten captions. The suffix goes between word and keys, so it has to stay ahead
// of the tab: "&Paste", " Group" and "\tCtrl+V" give "&Paste Group\tCtrl+V".
constexpr const char* kRenameWord = "Rena&me";
constexpr const char* kRenameKeys = "\tF2";
constexpr const char* kPasteWord = "&Paste";
constexpr const char* kPasteKeys = "\tCtrl+V";
constexpr const char* kDeleteWord = "&Delete";
constexpr const char* kIgnoreWord = "Ignore";
constexpr const char* kDeleteKeys = "\tDel";
constexpr const char* kCutWord = "Cu&t";
constexpr const char* kCutKeys = "\tCtrl+X";
constexpr const char* kCopyWord = "&Copy";
constexpr const char* kCopyKeys = "\tCtrl+C";

constexpr int kIgnoredSceneLevel = 255;
constexpr int kSceneInput = 3;
constexpr int kSecondSceneInput = 4;

// The sensors whose key 4 holds their own group, and the 746 sensors, which
// keep their scene group on key 3 and take no presets.
bool IsPresetGroupType(int type) { return DeviceTypeHas(type, device_catalogue::kGroupSensor); }
// A type that is not in the catalogue gives false, so it is not barred from presets here.
bool IsNoPresetSensorType(int type) {
    const DeviceCatalogueRow* row = FindDeviceType(type);
    return row != nullptr && row->sceneKey == 3;
}

bool IsLoad(const IDeviceEngine* e) { return e != nullptr && IsLoadType(e->GetDeviceType()); }
bool IsSensor(const IDeviceEngine* e) { return e != nullptr && IsMultisensorType(e->GetDeviceType()); }
int TypeOf(const IDeviceEngine* e) { return e != nullptr ? e->GetDeviceType() : -1; }

bool InGroupTree(const CTreeItemData& r) { return r.treeKind == kGroupTreeKind; }
bool InDeviceTree(const CTreeItemData& r) { return r.treeKind == kDeviceTreeKind; }

}  // namespace

CMenuUpdateManager::CMenuUpdateManager()
    : renameText_(kRenameInitial),
      pasteText_(kPasteInitial),
      deleteText_(kDeleteInitial),
      copyText_(kCopyInitial),
      cutText_(kCutInitial) {}

CMenuUpdateManager::~CMenuUpdateManager() = default;

// The first item that qualifies settles the answer. Loads count by themselves, online or not,
// whereas other devices count only online and through their scene group.
bool CMenuUpdateManager::ComputeHasScenes(const MenuUpdateContext& c) {
    for (const SelectedTreeItem& item : c.selected) {
        const CTreeItemData& r = item.record;
        switch (r.itemKind) {
        case kNetworkItem:
            if (c.loads > 0) return true;
            break;
        case kGroupItem:
            for (const CTreeItemData& child : item.children) {
                if (IsLoad(child.engine)) return true;
                // The sensor must take its scenes from the very group it is listed under: under
                // group 5 a scene group of 5 counts and one of 3 does not. Sensors under group 0
                // are passed over.
                if (IsSensor(child.engine) && child.group != 0 && c.online &&
                    child.engine->GetSceneGroup() == child.group) {
                    return true;
                }
            }
            break;
        case kDeviceItem:
            if (r.engine == nullptr) break;
            if (IsLoad(r.engine)) return true;
            if (!c.online) break;
            // In the device tree any scene group but 0 will do; in the group tree it has to be the
            // group the item stands in.
            if (InDeviceTree(r) && r.engine->GetSceneGroup() != 0) return true;
            if (InGroupTree(r) && r.group != 0 && r.engine->GetSceneGroup() == r.group) return true;
            break;
        default: break;
        }
    }
    return false;
}

void CMenuUpdateManager::Update(const MenuUpdateContext& c) {
    // While suspended, states, captions and the paste target keep their last values.
    if (suspended_) return;
    hasScenes_ = c.hasActiveTree && ComputeHasScenes(c);
    if (!c.hasActiveTree) {
        // Without an active tree only the states are cleared; captions and the paste target stay
        // as they were.
        std::fill(std::begin(enabled_), std::end(enabled_), false);
        return;
    }
    enabled_[kStoreAsScene] = StoreAsScene(c);
    enabled_[kStoreScenePresets] = StoreScenePresets(c);
    Rename(c);
    // Recall follows the same rule as store, so the two are enabled together.
    enabled_[kRecallScene] = StoreAsScene(c);
    enabled_[kProperties] = Properties(c);
    Paste(c);
    enabled_[kInsert] = Insert(c);
    enabled_[kIdentify] = Identify(c);
    Delete(c);
    Cut(c);
    Copy(c);
}

// Looks for one scene value that belongs to a load, or, online, to a sensor with a scene group.
// Items of other kinds are skipped and do not veto, so a mixed selection can still enable the
// command.
bool CMenuUpdateManager::StoreAsScene(const MenuUpdateContext& c) const {
    for (const SelectedTreeItem& item : c.selected) {
        const CTreeItemData& r = item.record;
        if (r.itemKind != kSceneValueItem || r.engine == nullptr) continue;
        if (IsLoad(r.engine)) return true;
        if (c.online && IsSensor(r.engine) && r.engine->GetSceneGroup() != 0) return true;
    }
    return false;
}

// One qualifying item is enough, and the search stops there. A network with neither loads nor
// multisensors is refused at once.
bool CMenuUpdateManager::StoreScenePresets(const MenuUpdateContext& c) const {
    if (c.loads == 0 && c.multisensors == 0) return false;
    bool result = false;
    for (const SelectedTreeItem& item : c.selected) {
        if (result) break;
        const CTreeItemData& r = item.record;
        switch (r.itemKind) {
        case kNetworkItem: result = c.loads > 0; break;
        case kGroupItem:
            // One child is enough: a load, or a group sensor whose key 4 holds another group than
            // the one it is listed under. In group 5, key 4 at 2 enables the command and key 4 at
            // 5 does not.
            for (const CTreeItemData& child : item.children) {
                if (IsLoad(child.engine)) {
                    result = true;
                } else if (child.engine != nullptr && IsPresetGroupType(TypeOf(child.engine)) &&
                           child.group != 0 && child.group != child.engine->GetKeyGroup(kSecondSceneInput)) {
                    result = true;
                }
                if (result) break;
            }
            break;
        case kDeviceItem:
            if (IsLoad(r.engine)) {
                result = true;
            } else if (IsSensor(r.engine) && !IsNoPresetSensorType(TypeOf(r.engine))) {
                // Taken as it stands: the second test replaces the first.
                const int g3 = r.engine->GetKeyGroup(kSceneInput);
                const int g4 = r.engine->GetKeyGroup(kSecondSceneInput);
                // With keys 3 and 4 both at 5, only an item in group 5 passes. With 5 and 7, any
                // group but 7 passes. With 0 and 7 none does, and with both at 0 all do.
                result = g3 == r.group;
                if (g3 != g4) {
                    result = g3 != 0 && r.group != g4;
                } else if (g3 == 0) {
                    result = true;
                }
            }
            break;
        default: break;
        }
    }
    return result;
}

// Only a single selection can be renamed; otherwise the command goes off and the caption keeps its
// last text.
void CMenuUpdateManager::Rename(const MenuUpdateContext& c) {
    if (c.selected.size() != 1) {
        enabled_[kRename] = false;
        return;
    }
    const CTreeItemData& r = c.selected.front().record;
    std::string suffix;
    bool enabled = true;
    if (r.itemKind == kNetworkItem) {
        suffix = " Network";
    } else if (r.itemKind == kGroupItem && r.group != 0) {
        suffix = " Group";
    } else if (r.itemKind == kDeviceItem) {
        suffix = " Device";
    } else {
        // Group 0, scene values and sub-devices cannot be renamed, and the caption goes back to
        // the bare word.
        enabled = false;
    }
    enabled_[kRename] = enabled;
    renameText_ = std::string(kRenameWord) + suffix + kRenameKeys;
}

bool CMenuUpdateManager::Properties(const MenuUpdateContext& c) const {
    if (c.selected.size() != 1) return false;
    const CTreeItemData& r = c.selected.front().record;
    if (r.itemKind == kDeviceItem || r.itemKind == kSceneValueItem) return true;
    if (r.itemKind != kSubDeviceItem) return false;
    // The callback is optional. When it is not set, no sub-device counts as a scene one and
    // Properties stays enabled.
    return !(c.isSceneSubDevice && c.isSceneSubDevice(r.engine, r.index));
}

void CMenuUpdateManager::Paste(const MenuUpdateContext& c) {
    // Cleared first, so that an early return leaves no target from an earlier selection marked as
    // valid.
    hasPasteTarget_ = false;
    if (c.selected.size() != 1 || pending_ == nullptr || pending_->ItemCount() < 1) {
        enabled_[kPaste] = false;
        return;
    }
    pasteTarget_ = c.selected.front().record;
    // The target is remembered even when the drop is then refused, so having a target does not
    // mean that Paste is enabled.
    hasPasteTarget_ = true;
    const bool enabled = pending_->CanDropOn(pasteTarget_);
    enabled_[kPaste] = enabled;
    std::string suffix;
    // The caption names the kind only when exactly one item is pending and it can be dropped here;
    // otherwise it reads plain Paste.
    if (enabled && pending_->ItemCount() == 1) {
        switch (pending_->FirstItemKind()) {
        case kGroupItem: suffix = " Group"; break;
        case kDeviceItem: suffix = " Device"; break;
        case kSceneValueItem: suffix = " Scene"; break;
        case kSubDeviceItem: suffix = " Subdevice"; break;
        default: break;
        }
    }
    pasteText_ = std::string(kPasteWord) + suffix + kPasteKeys;
}

// Needs a vacant address and no progress window open. An empty selection is fine, but several
// selected items are not.
bool CMenuUpdateManager::Insert(const MenuUpdateContext& c) const {
    if (c.progressOpen || !c.vacantAddress) return false;
    if (c.selected.empty()) return true;
    if (c.selected.size() != 1) return false;
    const int kind = c.selected.front().record.itemKind;
    // The range test relies on the item kinds being numbered in one run from network to
    // sub-device.
    return kind >= kNetworkItem && kind <= kSubDeviceItem;
}

bool CMenuUpdateManager::Identify(const MenuUpdateContext& c) const {
    if (!c.online || c.selected.size() != 1 || !c.hasCurrentItem) return false;
    // The record tested is that of the current item, not of the selected one, although exactly one
    // item must be selected as well.
    const CTreeItemData& r = c.currentItem;
    if (r.itemKind != kDeviceItem && r.itemKind != kSceneValueItem && r.itemKind != kSubDeviceItem)
        return false;
    if (r.engine == nullptr || DeviceTypeHas(r.engine->GetDeviceType(), device_catalogue::kNotIdentifiable))
        return false;
    // A device marked as missing cannot be identified.
    return r.engine->IsMissing() == 0;
}

// Sets both state and caption. A single item is judged by its kind and tree, several are judged
// together, and an empty selection leaves the command off with the plain caption.
void CMenuUpdateManager::Delete(const MenuUpdateContext& c) {
    // While a label is being edited the command is off and its caption is left alone.
    if (c.editingLabel) {
        enabled_[kDelete] = false;
        return;
    }
    std::string word = kDeleteWord;
    std::string suffix;
    bool enabled = false;
    if (c.selected.size() <= 1) {
        if (!c.selected.empty()) {
            const SelectedTreeItem& item = c.selected.front();
            const CTreeItemData& r = item.record;
            switch (r.itemKind) {
            case kGroupItem:
                // An empty group or group 0 leaves the command off with the bare word as caption.
                if (!item.children.empty() && r.group != 0) {
                    enabled = true;
                    suffix = " Group";
                }
                break;
            case kDeviceItem:
                // In the group tree the command takes the device out of its group, so it needs a
                // group other than 0. In the device tree it concerns the device itself.
                if (InGroupTree(r)) {
                    suffix = " Device from Group";
                    enabled = r.group != 0;
                } else {
                    suffix = " Device";
                    // Offline, any device can be deleted. Online, it must be missing, removable or
                    // of a type that is always deletable, so a present ordinary device stays.
                    enabled =
                        !c.online ||
                        (r.engine != nullptr &&
                         (r.engine->IsMissing() != 0 || r.engine->IsRemovable() != 0 ||
                          DeviceTypeHas(r.engine->GetDeviceType(), device_catalogue::kAlwaysDeletable)));
                }
                break;
            case kSceneValueItem:
                word = kIgnoreWord;
                suffix = " Scene";
                // A level of 255 is already ignored, so there is nothing left to do; at 254 the
                // command is on. A sensor's scene can be ignored only from the group tree.
                enabled = r.engine != nullptr && r.engine->GetSceneLevel(r.index) != kIgnoredSceneLevel &&
                          (!IsSensor(r.engine) || InGroupTree(r));
                break;
            case kSubDeviceItem:
                if (InGroupTree(r) && r.group != 0) {
                    enabled = true;
                    suffix = " Subdevice from Group";
                }
                break;
            default: break;
            }
        }
    } else {
        // The counts cover the items seen so far and are tested after each one, so the first item
        // to break a rule ends the loop.
        int scenes = 0, others = 0, subDevices = 0, present = 0, ungrouped = 0;
        bool networkSeen = false;
        const int total = static_cast<int>(c.selected.size());
        enabled = true;
        for (const SelectedTreeItem& item : c.selected) {
            const CTreeItemData& r = item.record;
            if (r.itemKind == kSceneValueItem) {
                ++scenes;
            } else {
                ++others;
            }
            if (r.itemKind == kSubDeviceItem) ++subDevices;
            if (r.itemKind == kNetworkItem) networkSeen = true;
            if (r.itemKind == kDeviceItem && c.online && r.engine != nullptr && r.engine->IsMissing() == 0)
                ++present;
            if (InGroupTree(r) && r.group == 0) ++ungrouped;
            const bool deviceTree = InDeviceTree(r);
            // Refused are scene values mixed with other kinds, and in the device tree sub-devices
            // alone or with just the network node, or a device present online. A selection wholly
            // in group 0 is refused too, unless it is all scene values: three ungrouped devices
            // give 3 ungrouped against 0 scenes, and the third turns the command off.
            if ((scenes != 0 && others != 0) ||
                (subDevices != 0 && others == subDevices && scenes == 0 && deviceTree) ||
                (subDevices != 0 && others == subDevices + 1 && networkSeen && scenes == 0 && deviceTree) ||
                (present != 0 && deviceTree) || (ungrouped == total && scenes != ungrouped)) {
                enabled = false;
                break;
            }
        }
        // Mixtures were refused in the loop, so a scene count above 0 here means that all the
        // items are scene values.
        if (enabled && scenes != 0) {
            word = kIgnoreWord;
            suffix = " Scenes";
        }
    }
    enabled_[kDelete] = enabled;
    deleteText_ = word + suffix + kDeleteKeys;
}

void CMenuUpdateManager::Cut(const MenuUpdateContext& c) {
    std::string suffix;
    bool enabled = false;
    // Several items can be cut whatever their kinds, and the caption then has no suffix.
    if (c.selected.size() > 1) {
        enabled = true;
    } else if (c.selected.size() == 1) {
        const SelectedTreeItem& item = c.selected.front();
        const CTreeItemData& r = item.record;
        if (r.itemKind == kGroupItem) {
            // One child of a recognised type is enough. An empty group has none and stays off.
            enabled = std::any_of(item.children.begin(), item.children.end(), [](const CTreeItemData& child) {
                return child.engine != nullptr &&
                       child.engine->GetDeviceType() != DeviceTypeId::kUnrecognised;
            });
            if (enabled) suffix = " Group";
        } else if (r.itemKind == kDeviceItem && InGroupTree(r) && r.engine != nullptr &&
                   r.engine->GetDeviceType() != DeviceTypeId::kUnrecognised) {
            // A device can be cut only from the group tree, and only with an engine of a
            // recognised type.
            enabled = true;
            suffix = " Device";
        } else if (r.itemKind == kSubDeviceItem && InGroupTree(r)) {
            enabled = true;
            suffix = " Sub Device";
        }
    }
    enabled_[kCut] = enabled;
    cutText_ = std::string(kCutWord) + suffix + kCutKeys;
}

// The first item that can be copied enables the command, and the rest are neither checked nor able
// to veto. Groups and devices need a group other than 0 and a load; scene values and sub-devices
// always qualify.
void CMenuUpdateManager::Copy(const MenuUpdateContext& c) {
    std::string suffix;
    bool enabled = false;
    for (const SelectedTreeItem& item : c.selected) {
        const CTreeItemData& r = item.record;
        if (r.itemKind == kGroupItem && !item.children.empty() && r.group != 0 &&
            std::any_of(item.children.begin(), item.children.end(),
                        [](const CTreeItemData& child) { return IsLoad(child.engine); })) {
            enabled = true;
            // For group 5 alone the finished caption is "&Copy Group #5\tCtrl+C".
            suffix = " Group #" + std::to_string(r.group);
        } else if (r.itemKind == kDeviceItem && InGroupTree(r) && r.group != 0 && IsLoad(r.engine)) {
            enabled = true;
            suffix = " Device";
        } else if (r.itemKind == kSceneValueItem) {
            enabled = true;
            suffix = " Scene";
        } else if (r.itemKind == kSubDeviceItem) {
            enabled = true;
            suffix = " SubDevice";
        }
        if (enabled) break;
    }
    enabled_[kCopy] = enabled;
    // The suffix describes only the first item that qualified, so it is dropped unless exactly one
    // item is selected.
    copyText_ = c.selected.size() == 1 ? std::string(kCopyWord) + suffix + kCopyKeys
                                       : std::string(kCopyWord) + kCopyKeys;
}

}  // namespace shell
