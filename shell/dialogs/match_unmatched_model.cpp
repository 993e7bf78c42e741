/*
 * Holds, per device class, the project and network engines that still lack a partner, and carries
 * out the user's decision on them. AddUnmatched fills the lists; Match, Insert and Ignore find the
 * engine in the merge or backup set, change that set and take the engine off its list. Match and
 * Insert share TakeIntoNetwork and leave an address pair behind for a load that moves. RemapKeys
 * uses up those pairs, so it belongs after the last move. Without SetManager beforehand, no engine
 * set is changed.
 */
#include "shell/dialogs/match_unmatched_model.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "dali/dali_helpers.h"
#include "dali/device_catalogue.h"
#include "network/engine_interfaces.h"
#include "network/engine_manager.h"

namespace shell {
namespace match {

namespace {

constexpr const char* kVirtualMark = "VIRTUAL";
constexpr const char* kPhysicalMark = "PHYSICAL";

ButtonState Enabled(const char* text = "") { return {true, text}; }
ButtonState Disabled(const char* text = "") { return {false, text}; }
const char* VirtualButtonText(bool isVirtual) { return isVirtual ? kMakePhysicalText : kMakeVirtualText; }

}  // namespace

// A type without a catalogue row comes back unchanged, so the result can lie outside 0 to
// kClassCount - 1 and must be checked before it is used as an index.
int GetDeviceClass(int deviceType) {
    const DeviceCatalogueRow* row = FindDeviceType(deviceType);
    return row != nullptr ? row->MatchClass() : deviceType;
}

bool IsListedType(int deviceType) {
    if (deviceType == DeviceTypeId::kUnrecognised) return false;
    const int deviceClass = GetDeviceClass(deviceType);
    return deviceClass >= 0 && deviceClass < kClassCount;
}

// The class id is looked up as if it were a device type. A row with an empty className, or no row
// at all, falls back to the type's plain name.
std::string GetClassName(int deviceClass) {
    const DeviceCatalogueRow* row = FindDeviceType(deviceClass);
    if (row != nullptr && !row->className.empty()) return std::string(row->className);
    return std::string(DeviceTypeName(deviceClass).value_or(std::string_view{}));
}

std::string FormatEntry(std::string_view name, int shortAddress, bool isVirtual) {
    std::string text(name);
    text += " @";
    // Addresses count from zero inside and from one on screen: a virtual device "Lamp" at short
    // address 0 reads "Lamp @1 [VIRTUAL]".
    text += std::to_string(shortAddress + 1);
    text += " [";
    text += isVirtual ? kVirtualMark : kPhysicalMark;
    text += "]";
    return text;
}

ButtonStates ComputeButtons(std::optional<bool> projectVirtual, std::optional<bool> networkVirtual,
                            bool online) {
    ButtonStates s;
    // With a selection in both lists only the match button can be live, and only for two virtual
    // or two physical devices. A mixed pair shows the disabled button with the insert text.
    if (projectVirtual && networkVirtual) {
        s.ignore = Disabled();
        s.makeVirtual = Disabled();
        s.match = *projectVirtual == *networkVirtual ? Enabled(kMatchText) : Disabled(kInsertText);
    } else if (projectVirtual) {
        s.ignore = Enabled();
        s.makeVirtual = Enabled(VirtualButtonText(*projectVirtual));
        s.match = Enabled(kInsertText);
    } else if (networkVirtual) {
        s.match = Disabled();
        // The online state matters only for a lone network device: offline it can be ignored or
        // flipped, online a physical one allows neither.
        if (!online) {
            s.ignore = Enabled();
            s.makeVirtual = Enabled(VirtualButtonText(*networkVirtual));
        } else if (*networkVirtual) {
            s.ignore = Enabled();  // the other button keeps its state
        } else {
            s.ignore = Disabled();
            s.makeVirtual = Disabled();
        }
    } else {
        s.ignore = Disabled();
        s.makeVirtual = Disabled();
        s.match = Disabled();
    }
    return s;
}

ProcedureButtons ComputeProcedureButtons(int deviceClass, bool networkListEmpty, bool networkSelected,
                                         bool online) {
    ProcedureButtons b;
    // Offered only while there is something in the network list to pick and nothing is picked yet;
    // flashing below needs the opposite, a selected device.
    b.physicalSelection = !networkListEmpty && online && !networkSelected;
    const bool usable = networkSelected && online;
    if (IsLoadType(deviceClass)) {
        b.flash = {usable, kFlashLoadText};
        b.flashesEdit = usable;
    } else {
        b.flash = {usable, kIdentifyControlText};
        b.flashesEdit = false;
    }
    return b;
}

std::string UnassignedOnFinishText(int count) {
    const std::string devices =
        count == 1 ? "1 device of the file has" : std::to_string(count) + " devices of the file have";
    return devices +
           " not been matched, inserted or ignored and will not be taken into the network.\n\n"
           "Do you want to finish anyway?";
}

}  // namespace match

namespace {

constexpr int kGearRandomAddressFirst = 34;
constexpr int kRandomAddressBytes = 3;
constexpr int kDestinationByte = 2;
constexpr uint8_t kNotShortAddress = 0x80;  // groups, broadcast and special forms
// Lowest bit of the destination byte, carried over unchanged when the address above it is
// replaced.
constexpr uint8_t kSelectorBit = 0x01;
constexpr int kSceneKey = 3;
// Record r starts at byte 6 * r of RecordBytes and has its destination at 6 * r + 2, so three
// records fill 18 bytes with destinations at 2, 8 and 14.
constexpr int kRecordSize = 6;
constexpr int kMaxRecords = 3;
constexpr uint8_t kReplacedFlag = 1;

using RecordBytes = std::array<uint8_t, kRecordSize * kMaxRecords>;

// The slot of an engine in a set of short-address slots (merge, backup), or -1.
int SlotOf(const CDeviceEngineSet& set, const IDeviceEngine* engine) {
    for (int i = 0; i < set.GetCapacity(); ++i) {
        // Compares pointers, not addresses: an engine that has left the set gives -1 even if
        // another device now has its short address.
        if (set.DeviceAtSlot(i) == engine) return i;
    }
    return -1;
}

// A multisensor in scene mode keeps three records for its key 3.
int ReadKeyRecords(IDeviceEngine& device, int key, bool scenes, RecordBytes& bytes) {
    // A destination left at 0xFF has its top bit set, so RemapPairKeys takes it for no short
    // address and passes over it.
    bytes.fill(0xFF);
    if (key == kSceneKey && scenes) {
        // The multisensors' key records run on past the first.
        const int count =
            device.GetInterfaces().multisensor != nullptr ? device.GetKeyRecordData(key, bytes) : 0;
        // The count is in bytes: 18 means three records. Zero or less falls through to the
        // single-record read below.
        if (count > 0) return count / kRecordSize;
    }
    std::array<uint8_t, kRecordSize> record{};
    record.fill(0xFF);
    device.GetKeyRecord(key, record);
    std::copy(record.begin(), record.end(), bytes.begin());
    return 1;
}

// Counterpart of ReadKeyRecords: several records go back as one block, a single one through
// SetKeyRecord. The span covers only the records that were read, so two of them send 12 bytes and
// leave out the filler.
void WriteKeyRecords(IDeviceEngine& device, int key, int records, const RecordBytes& bytes) {
    if (records > 1) {
        const std::span<const uint8_t> used(bytes.data(), static_cast<std::size_t>(records * kRecordSize));
        if (device.GetInterfaces().multisensor != nullptr) {
            device.SetKeyRecordData(key, used);
            return;
        }
    }
    std::array<uint8_t, kRecordSize> record{};
    std::copy(bytes.begin(), bytes.begin() + kRecordSize, record.begin());
    device.SetKeyRecord(key, record);
}

}  // namespace

CMatchUnmatchedModel::CMatchUnmatchedModel(bool merge, bool online) : merge_(merge), online_(online) {}

bool CMatchUnmatchedModel::AddUnmatched(IDeviceEngine* engine, bool project) {
    if (!engine || !match::IsListedType(engine->GetDeviceType())) return false;
    // IsListedType has already confined the class to the array's range. The same engine added
    // twice is listed twice, and Unlist takes out both entries.
    Lists& lists = lists_[static_cast<std::size_t>(match::GetDeviceClass(engine->GetDeviceType()))];
    (project ? lists.project : lists.network).push_back(engine);
    return true;
}

int CMatchUnmatchedModel::UnmatchedProjectCount() const {
    std::size_t n = 0;
    for (const Lists& l : lists_) n += l.project.size();
    return static_cast<int>(n);
}

bool CMatchUnmatchedModel::HasUnmatched() const {
    // Network devices left over do not count: only project devices keep the matching going.
    return std::any_of(lists_.begin(), lists_.end(), [](const Lists& l) { return !l.project.empty(); });
}

const std::vector<IDeviceEngine*>& CMatchUnmatchedModel::ProjectList(int deviceClass) const {
    // One shared empty vector, so a class out of range still gets a reference that stays valid
    // after the call.
    static const std::vector<IDeviceEngine*> kNone;
    if (deviceClass < 0 || deviceClass >= match::kClassCount) return kNone;
    return lists_[static_cast<std::size_t>(deviceClass)].project;
}

const std::vector<IDeviceEngine*>& CMatchUnmatchedModel::NetworkList(int deviceClass) const {
    static const std::vector<IDeviceEngine*> kNone;
    if (deviceClass < 0 || deviceClass >= match::kClassCount) return kNone;
    return lists_[static_cast<std::size_t>(deviceClass)].network;
}

std::vector<int> CMatchUnmatchedModel::ClassesWithProjects() const {
    std::vector<int> classes;
    for (const DeviceTypeRow& row : kDeviceTypeCatalogue) {
        if (!ProjectList(row.id).empty()) classes.push_back(row.id);
    }
    return classes;
}

std::optional<int> CMatchUnmatchedModel::SettleClass() {
    // Each class is looked at once before the restart and once after it.
    for (int guard = 0; guard <= 2 * match::kClassCount; ++guard) {
        // Any value out of range jumps to the lowest class with project devices. Say only classes
        // 2 and 5 have some: from 3 the loop steps over 4 to 5 and stops; from 6 it climbs to
        // kRestartClass and then jumps to 2.
        if (current_ < 0 || current_ >= match::kRestartClass) {
            const auto lowest =
                std::find_if(lists_.begin(), lists_.end(), [](const Lists& l) { return !l.project.empty(); });
            if (lowest == lists_.end()) return std::nullopt;
            current_ = static_cast<int>(lowest - lists_.begin());
        }
        if (!ProjectList(current_).empty()) return current_;
        ++current_;
    }
    return std::nullopt;
}

void CMatchUnmatchedModel::Erase(std::vector<IDeviceEngine*>& list, const IDeviceEngine* engine) {
    // std::remove only moves the kept pointers forward, and erase cuts off the rest. The engines
    // themselves are not deleted.
    list.erase(std::remove(list.begin(), list.end(), engine), list.end());
}

void CMatchUnmatchedModel::Unlist(IDeviceEngine* engine, bool project) {
    // Searches every class, so the result does not depend on the engine's present type, and an
    // engine that is not listed does no harm.
    for (Lists& lists : lists_) Erase(project ? lists.project : lists.network, engine);
}

bool CMatchUnmatchedModel::TakeIntoNetwork(IDeviceEngine* project, int address) {
    CMainDeviceEngineSet& main = manager_->GetMainSet();
    CMergeDeviceEngineSet& merge = manager_->GetMergeSet();
    const int slot = SlotOf(merge, project);
    // An occupied main slot would delete P (or refuse it) while the lists still
    // hold it: never replace here.
    if (slot < 0 || main.GetAt(address) != nullptr) return false;
    // Ownership passes from the merge slot through this local pointer into the main set. The
    // address of the engine stays the same, so the caller's pointer can be compared afterwards.
    EnginePtr engine = merge.ReleaseAt(slot);
    merge.SetSlotFlag(slot, 0);
    main.ReplaceAt(address, std::move(engine));
    // The move counts as done only if the main set now holds this very engine at the address.
    return main.GetAt(address) == project;
}

void CMatchUnmatchedModel::RecordMove(const IDeviceEngine& project, int from, int to) {
    // Only loads are targets of the key re-pointing, so a control device that changes its address
    // leaves no pair.
    if (IsLoadType(project.GetDeviceType()) && from != to) {
        pairs_.push_back({static_cast<int16_t>(from), static_cast<int16_t>(to)});
    }
}

bool CMatchUnmatchedModel::Match(IDeviceEngine* project, IDeviceEngine* network) {
    if (!manager_ || !project || !network) return false;
    CBackupDeviceEngineSet& backup = manager_->GetBackupSet();
    const int to = network->GetShortAddress();
    const int backupSlot = SlotOf(backup, network);
    // These checks come before the project engine is altered: the network device needs an address
    // from 0 to 62 and a backup slot, the project a merge slot, and the main slot must be empty.
    if (to < kFirstAddress || to > kLastAddress || backupSlot < 0) return false;
    if (SlotOf(manager_->GetMergeSet(), project) < 0 || manager_->GetMainSet().GetAt(to) != nullptr)
        return false;

    // Types within one class may differ, and the project then takes on the network device's exact
    // type. Across classes it keeps its own.
    if (match::GetDeviceClass(project->GetDeviceType()) == match::GetDeviceClass(network->GetDeviceType())) {
        project->SetDeviceType(network->GetDeviceType());
    }
    // Read before the move, so that the pair keeps the file address even if the main set gives the
    // engine a new one.
    const int from = project->GetShortAddress();
    if (IsLoadType(project->GetDeviceType())) {
        std::array<uint8_t, kRandomAddressBytes> random{};
        // GetBytes takes the first and last index, 34 and 36, while SetBytes takes the first index
        // and a count, 34 and 3. If the read fails the project keeps the bytes it has.
        if (network->GetBytes(kGearRandomAddressFirst, kGearRandomAddressFirst + kRandomAddressBytes - 1,
                              random.data())) {
            project->SetBytes(kGearRandomAddressFirst, kRandomAddressBytes, random.data());
        }
    }
    if (!TakeIntoNetwork(project, to)) return false;
    RecordMove(*project, from, to);
    backup.SetSlotFlag(backupSlot, kReplacedFlag);
    Unlist(project, true);
    Unlist(network, false);
    // Comes last, when the project already sits in the main set with its final type and bytes.
    manager_->WriteBackDevice(project);
    return true;
}

int CMatchUnmatchedModel::FindInsertAddress(const IDeviceEngine& project) const {
    if (!manager_) return kNoAddress;
    const CMainDeviceEngineSet& main = manager_->GetMainSet();
    const CBackupDeviceEngineSet& backup = manager_->GetBackupSet();
    const int own = project.GetShortAddress();
    if (own >= kFirstAddress && own <= kLastAddress && !main.GetAt(own) && !backup.GetAt(own)) return own;
    int candidate = kFirstAddress;
    // Asks both sets in turn until they agree. If main is free from 3 on and backup is taken at 3
    // and 4, main offers 3, backup answers 5, and the next round starting at 5 ends with 5. The
    // candidate grows each round, so the loop ends.
    for (;;) {
        const int inMain = main.FindFreeIndex(candidate);
        if (inMain < 0) return kNoAddress;
        const int inBoth = backup.FindFreeIndex(inMain);
        if (inBoth < 0) return kNoAddress;
        // The sets may offer an index above 62. As the search runs upwards, nothing lower is free
        // then, and the result is kNoAddress.
        if (inBoth == inMain) return inBoth <= kLastAddress ? inBoth : kNoAddress;
        candidate = inBoth;
    }
}

bool CMatchUnmatchedModel::Insert(IDeviceEngine* project) {
    if (!project) return false;
    const int address = FindInsertAddress(*project);
    if (address == kNoAddress) return false;
    const int from = project->GetShortAddress();
    if (!TakeIntoNetwork(project, address)) return false;
    // Panel keys aimed at the load's file address must follow it, as for Match.
    RecordMove(*project, from, address);
    if (!project->IsMissing()) project->SetRemovable(1);
    Unlist(project, true);
    return true;
}

void CMatchUnmatchedModel::Ignore(IDeviceEngine* engine, bool project) {
    if (!engine) return;
    // Must come before RemoveAt, which deletes a project engine: an entry left in the lists would
    // dangle. After ignoring a project device the caller must not use the pointer again either.
    Unlist(engine, project);
    if (!manager_) return;
    if (project) {
        CMergeDeviceEngineSet& merge = manager_->GetMergeSet();
        const int slot = SlotOf(merge, engine);
        if (slot >= 0) {
            merge.RemoveAt(slot);
            merge.SetSlotFlag(slot, 0);
        }
    } else {
        CBackupDeviceEngineSet& backup = manager_->GetBackupSet();
        const int slot = SlotOf(backup, engine);
        if (slot >= 0) backup.SetSlotFlag(slot, kReplacedFlag);
    }
}

void CMatchUnmatchedModel::ToggleVirtual(IDeviceEngine* engine) {
    // The virtual state is the engine's missing flag: 1 for virtual, 0 for physical.
    if (engine) engine->SetMissing(engine->IsMissing() ? 0 : 1);
}

void CMatchUnmatchedModel::RemapKeys() {
    // remapped_ outlives the single pair. With the pairs 3 to 5 and 5 to 3, a key aimed at 3 goes
    // to 5 in the first pass, and its flag stops the second pass from turning it back.
    for (const match::RemapPair& pair : pairs_) RemapPairKeys(pair);
    pairs_.clear();
}

void CMatchUnmatchedModel::RemapPairKeys(const match::RemapPair& pair) {
    if (!manager_ || pair.from == pair.to) return;
    CMainDeviceEngineSet& main = manager_->GetMainSet();
    // Only devices now in the network: a project device still in the merge set
    // is deleted at the end of the run, and writing its keys would reach
    // whatever device sits at its address.
    for (int address = kFirstAddress; address <= kLastAddress; ++address) {
        IDeviceEngine* device = main.GetAt(address);
        if (!device || IsLoadType(device->GetDeviceType())) continue;
        const int inputs = device->GetTotalInputCount();
        if (inputs <= 0) continue;
        auto& flags = remapped_[device];
        // Only ever grown, with the new flags false, so marks set for an earlier pair survive.
        if (flags.size() < static_cast<std::size_t>(inputs)) flags.resize(static_cast<std::size_t>(inputs));
        const bool scenes = IsMultisensorType(device->GetDeviceType()) && device->HasScenes();
        for (int key = 0; key < inputs; ++key) {
            RecordBytes bytes{};
            const int records = ReadKeyRecords(*device, key, scenes, bytes);
            bool changed = false;
            for (int r = 0; r < records; ++r) {
                bool& done = flags[static_cast<std::size_t>(key)][static_cast<std::size_t>(r)];
                uint8_t& destination = bytes[static_cast<std::size_t>(r * kRecordSize + kDestinationByte)];
                if (done || (destination & kNotShortAddress) || (destination >> 1) != pair.from) continue;
                // The short address sits above the selector bit. For a move from 3 to 5,
                // destination 0x07 (address 3, selector 1) becomes 0x0B (address 5, selector 1).
                destination = static_cast<uint8_t>((pair.to << 1) | (destination & kSelectorBit));
                done = true;
                changed = true;
            }
            // A key with no hit is not written at all; a key with one goes back with all the
            // records read for it.
            if (changed) WriteKeyRecords(*device, key, records, bytes);
        }
    }
}

}  // namespace shell
