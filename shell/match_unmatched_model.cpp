/*
 * Pairs DALI devices from a project file with devices found on the network when the two do not
 * line up by themselves. Engines enter through AddUnmatched, which sorts them by class into
 * project and network lists of plain pointers; the engine manager's merge, main and backup sets
 * keep the ownership. SettleClass picks the class to work on, and Match, Insert or Ignore then
 * settles one entry and takes it off the lists. Match and Insert also record loads whose address
 * changed, and RemapKeys uses those records afterwards to redirect the keys of devices in the main
 * set. The free functions in match compute names and button states without touching the model.
 */
#include "shell/match_unmatched_model.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "dali/dali_helpers.h"
#include "engines/msensor746_eng.h"
#include "engines/multisensor_eng.h"
#include "network/engine.h"
#include "network/engine_manager.h"

namespace shell {
namespace match {

// Row order matters: ClassesWithProjects walks this table, so its result follows the table and not
// the numbers (7 comes before 6). Several ids share one name, so a name cannot be turned back into
// an id. The size is part of the type, so a new row also needs a larger count here or the surplus
// initialiser will not compile.
const std::array<CatalogueRow, 163> kCatalogue{{
    {0, "Ballast"},
    {4, "Dimmer"},
    {5, "Converter"},
    {7, "Relay"},
    {6, "LED Driver"},
    {269, "1-10V Converter (Ballast Style) 862"},
    {276, "1-10V Converter (Din Rail) 876"},
    {299, "1-10V Converter dsi (Din Rail) 877"},
    {272, "Transistor Dimmer 864"},
    {279, "Universal Dimmer 865"},
    {277, "Thyristor Dimmer 867"},
    {274, "16A Dimmer 871(s)"},
    {275, "25A Dimmer 873(s)"},
    {256, "Rotary 154"},
    {266, "IR Receiver 159"},
    {257, "Single Slider 186"},
    {258, "Dual Slider 187"},
    {259, "Button 231"},
    {260, "Button 232"},
    {261, "Button 234"},
    {262, "Button 235"},
    {263, "Button 236"},
    {332, "Button 241"},
    {333, "Button 242"},
    {334, "Button 244"},
    {335, "Button 245"},
    {336, "Button 246"},
    {337, "Button 247"},
    {338, "Button 248"},
    {265, "MultiSensor 747"},
    {268, "MultiSensor 753"},
    {330, "MultiSensor 758"},
    {331, "Input Unit 817"},
    {270, "Input Unit 816"},
    {300, "Input Unit 952"},
    {271, "Mini Input Unit 818"},
    {273, "Trev Converter 868"},
    {278, "Relay Unit 893"},
    {297, "Corvala 4 948"},
    {298, "Blinds Controller 889"},
    {306, "8 Channel Relay Unit 896"},
    {310, "Relay Module 836/SW8"},
    {307, "8 Channel Dimmer 836Dim8"},
    {329, "4 Channel Dimmer 836Dim4"},
    {308, "836 Option4"},
    {309, "Ballast Controller 836/CTR8"},
    {327, "4 Channel Ballast Controller 878"},
    {328, "4 Channel Relay 878"},
    {339, "4 Channel Dimmer 866"},
    {398, "4 Channel Dimmer 866"},
    {280, "Ostrel 1x54kq Ballast"},
    {281, "Ostrel 1x49kq Ballast"},
    {282, "Ostrel 1x39kq Ballast"},
    {283, "Ostrel 1x24kq Ballast"},
    {284, "Ostrel 1x80kq Ballast"},
    {285, "Ostrel 2x54kq Ballast"},
    {286, "Ostrel 2x49kq Ballast"},
    {287, "Ostrel 2x39kq Ballast"},
    {288, "Ostrel 2x24kq Ballast"},
    {289, "Ostrel 1x14kq Ballast"},
    {290, "Ostrel 1x21kq Ballast"},
    {291, "Ostrel 1x28kq Ballast"},
    {292, "Ostrel 1x35kq Ballast"},
    {293, "Ostrel 2x14kq Ballast"},
    {294, "Ostrel 2x21kq Ballast"},
    {295, "Ostrel 2x28kq Ballast"},
    {296, "Ostrel 2x35kq Ballast"},
    {301, "Ostrel 2x55kq Ballast"},
    {302, "Ostrel 2x36kq Ballast"},
    {303, "Ostrel 1x55kq Ballast"},
    {304, "Ostrel 1x36kq Ballast"},
    {305, "Ostrel 4x14kq Ballast"},
    {311, "Ostrel 1x54 eVor Ballast"},
    {312, "Ostrel 1x14-35 eVor Ballast"},
    {313, "Ostrel 1x49 eVor Ballast"},
    {314, "Ostrel 1x39 eVor Ballast"},
    {315, "Ostrel 1x24 eVor Ballast"},
    {316, "Ostrel 2x54 eVor Ballast"},
    {317, "Ostrel 1x80 eVor Ballast"},
    {341, "Ostrel 2x80 eVor Ballast"},
    {318, "Ostrel 2x49 eVor Ballast"},
    {319, "Ostrel 1x36 eVor Ballast"},
    {320, "Ostrel 1x55 eVor Ballast"},
    {321, "Ostrel 2x14-35 eVor Ballast"},
    {322, "Ostrel 2x39 eVor Ballast"},
    {323, "Ostrel 2x55 eVor Ballast"},
    {324, "Ostrel 2x36 eVor Ballast"},
    {325, "Ostrel 2x24 eVor Ballast"},
    {340, "Ostrel 3x14 eVor Ballast"},
    {326, "Ostrel 4x14 eVor Ballast"},
    {342, "Ostrel 1/2x26-42eVor-c"},
    {343, "Ostrel 1/2x18eVor-c"},
    {344, "Ostrel 1/2x18-24eVor-c"},
    {345, "Ostrel 2x26-42eVor-c"},
    {346, "Ostrel 1/2x36-38eVor-c"},
    {347, "Ostrel 1x14-17eVor-c"},
    {348, "Ostrel 2x14-17eVor-c"},
    {267, "Ceiling PIR Detector 782"},
    {349, "Microwave Detector 794"},
    {350, "Tilting Microwave Detector 795"},
    {351, "OSTREL PF 1x30 R DA LED Driver"},
    {352, "Switch Interface 819"},
    {353, "Ostrel 891 Power Relay"},
    {354, "Ostrel 892 Signal Relay"},
    {355, "Ostrel 727 High Bay PIR"},
    {356, "Ostrel 728 Wall Mounted PIR"},
    {397, "Ostrel 729 PIR"},
    {357, "16A Dimmer 871s"},
    {358, "25A Dimmer 873s"},
    {359, "Ostrel Relay 871"},
    {360, "Ostrel Relay 873"},
    {361, "OSTREL PG 1x70 R DA LED Driver"},
    {362, "OSTREL PG 2x35 R DA LED Driver"},
    {363, "OSTREL PG 1x70 R DA LED Driver"},
    {364, "Ostrel 835 EnOcean Gateway"},
    {379, "Ostrel 835/2 EnOcean Gateway"},
    {380, "Ostrel 835/3 EnOcean Gateway"},
    {365, "Ostrel EnOcean Button"},
    {366, "Ostrel EnOcean Button"},
    {367, "8 Channel Dimmer 836Uni8"},
    {368, "3 Channel Dimmer 836Dim3"},
    {369, "Ostrel 883 Controller"},
    {370, "Ostrel 884 Controller"},
    {371, "Ostrel 530 - Custom Button"},
    {372, "Ostrel 531 - 2 Button On/Off"},
    {373, "Ostrel 532 - 2 Button Up/Down"},
    {374, "Ostrel 533 - 4 Button On/Off/Up/Down"},
    {375, "Ostrel 534 - 4 Scenes + Off"},
    {376, "Ostrel 535 - 4 Scenes, Off & Modifiers"},
    {377, "Ostrel 536 - 7 Scenes, Off & Modifiers"},
    {378, "Ostrel 539 - 9 Scenes + Off"},
    {381, "8 Channel Relay Unit 897"},
    {382, "Pellavine 659"},
    {383, "Pellavine 659"},
    {384, "Pellavine 643"},
    {385, "Pellavine 643"},
    {386, "Pellavine 643"},
    {387, "Pellavine 643"},
    {388, "Pellavine 642"},
    {389, "Pellavine 642"},
    {390, "Pellavine 642"},
    {391, "Pellavine 642"},
    {392, "Pellavine 641"},
    {393, "Pellavine 641"},
    {394, "Pellavine 641"},
    {395, "Pellavine 641"},
    {396, "Pellavine 924"},
    {399, "Pellavine 613"},
    {400, "Pellavine 613"},
    {401, "Pellavine 613"},
    {402, "Pellavine 613"},
    {403, "Pellavine 618"},
    {404, "Pellavine 618"},
    {405, "Pellavine 618"},
    {406, "Pellavine 618"},
    {407, "Pellavine 624"},
    {408, "Pellavine 624"},
    {409, "Pellavine 624"},
    {410, "Pellavine 624"},
    {411, "PIR Detector 736"},
    {412, "MultiSensor 737"},
    {413, "MultiSensor 763"},
    {414, "High Bay Sensor 738"}
}};

namespace {

struct ClassName {
    int deviceClass;
    std::string_view name;
};
// Names for classes that gather more than one product. GetClassName looks here before the
// catalogue, so class 259 reads "Button 231/241" and not the catalogue's "Button 231".
constexpr auto kOwnClassNames = std::to_array<ClassName>({
    {259, "Button 231/241"},
    {260, "Button 232/242"},
    {261, "Button 234/244"},
    {262, "Button 235/245"},
    {263, "Button 236/246"},
    {271, "Ostrel 818/819"},
});

constexpr const char* kVirtualMark = "VIRTUAL";
constexpr const char* kPhysicalMark = "PHYSICAL";

ButtonState Enabled(const char* text = "") { return {true, text}; }
ButtonState Disabled(const char* text = "") { return {false, text}; }
// The caption tells what a press will do, not the present state, so a virtual device gets the
// "make physical" text.
const char* VirtualButtonText(bool isVirtual) { return isVirtual ? kMakePhysicalText : kMakeVirtualText; }

}  // namespace

// Maps a device type to the class under which it is listed, so that related types can be paired
// with each other. The first range containing the type wins, both ends included, so overlapping
// rows would depend on table order.
int GetDeviceClass(int deviceType) {
    for (const ClassRange& row : kClassTable) {
        if (deviceType >= row.first && deviceType <= row.last) {
            // kIdMinus73 is a marker and not a class: such a row shifts each type down by
            // kPanelSeriesOffset, so a run of types maps one to one onto a run of classes. Other
            // rows fold their whole range into a single class.
            return row.deviceClass == kIdMinus73 ? deviceType - kPanelSeriesOffset : row.deviceClass;
        }
    }
    // A type outside the ranges is its own class.
    return deviceType;
}

// Guards the use of a class as an index: a true result means that GetDeviceClass gives a value
// from 0 to kClassCount - 1. The unrecognised type is turned away first, before any mapping.
bool IsListedType(int deviceType) {
    if (deviceType == CpDaliDeviceEngine::kUnrecognisedType) return false;
    const int deviceClass = GetDeviceClass(deviceType);
    return deviceClass >= 0 && deviceClass < kClassCount;
}

std::string GetClassName(int deviceClass) {
    for (const ClassName& own : kOwnClassNames) {
        if (own.deviceClass == deviceClass) return std::string(own.name);
    }
    for (const CatalogueRow& row : kCatalogue) {
        if (row.deviceType == deviceClass) return std::string(row.name);
    }
    // An unknown class gives an empty string, not an error.
    return {};
}

// Addresses are held from 0 but shown from 1: "Dimmer" at address 4, virtual, becomes "Dimmer @5
// [VIRTUAL]".
std::string FormatEntry(std::string_view name, int shortAddress, bool isVirtual) {
    std::string text(name);
    text += " @";
    text += std::to_string(shortAddress + 1);
    text += " [";
    text += isVirtual ? kVirtualMark : kPhysicalMark;
    text += "]";
    return text;
}

// An empty optional means there is no entry on that side; a filled one tells whether that entry is
// virtual. The branches therefore cover both sides, project only, network only and neither.
ButtonStates ComputeButtons(std::optional<bool> projectVirtual, std::optional<bool> networkVirtual,
                            bool online) {
    ButtonStates s;
    if (projectVirtual && networkVirtual) {
        s.ignore = Disabled();
        s.makeVirtual = Disabled();
        // A pair can be matched only if both are virtual or both are physical. With a virtual
        // project entry and a physical network entry the button is disabled and shows the insert
        // text.
        s.match = *projectVirtual == *networkVirtual ? Enabled(kMatchText) : Disabled(kInsertText);
    } else if (projectVirtual) {
        s.ignore = Enabled();
        s.makeVirtual = Enabled(VirtualButtonText(*projectVirtual));
        s.match = Enabled(kInsertText);
    } else if (networkVirtual) {
        s.match = Disabled();
        // Offline, a lone network entry may be ignored or toggled whatever its state. Online, a
        // physical one allows neither.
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

// Physical selection is offered only while online, with network entries to choose from and none
// chosen yet. Flashing needs the reverse, a chosen entry, so the two are not enabled together.
ProcedureButtons ComputeProcedureButtons(int deviceClass, bool networkListEmpty, bool networkSelected,
                                         bool online) {
    ProcedureButtons b;
    b.physicalSelection = !networkListEmpty && online && !networkSelected;
    const bool usable = networkSelected && online;
    // Loads are flashed and other devices are asked to identify themselves, hence the two
    // captions; flashesEdit can be true only for loads.
    if (IsLoadType(deviceClass)) {
        b.flash = {usable, kFlashLoadText};
        b.flashesEdit = usable;
    } else {
        b.flash = {usable, kIdentifyControlText};
        b.flashesEdit = false;
    }
    return b;
}

}  // namespace match

namespace {

constexpr int kGearRandomAddressFirst = 34;
constexpr int kRandomAddressBytes = 3;
// Position of the destination within one six-byte key record; in the third record of a key it is
// byte 2 * 6 + 2 = 14 of RecordBytes.
constexpr int kDestinationByte = 2;
constexpr uint8_t kNotShortAddress = 0x80;  // groups, broadcast and special forms
constexpr uint8_t kSelectorBit = 0x01;
constexpr int kSceneKey = 3;
constexpr int kRecordSize = 6;
constexpr int kMaxRecords = 3;
constexpr uint8_t kReplacedFlag = 1;

using RecordBytes = std::array<uint8_t, kRecordSize * kMaxRecords>;

// The slot of an engine in a set of short-address slots (merge, backup), or -1.
int SlotOf(const CDeviceEngineSet& set, const CpDaliDeviceEngine* engine) {
    // The test is pointer identity, so the result does not depend on the address the engine
    // reports. A null engine would match the first slot that yields null, which is why callers
    // rule out null beforehand.
    for (int i = 0; i < set.GetCapacity(); ++i) {
        if (set.GetAtSlot(i) == engine) return i;
    }
    return -1;
}

// A multisensor in scene mode keeps three records for its key 3.
int ReadKeyRecords(CpDaliDeviceEngine& device, int key, bool scenes, RecordBytes& bytes) {
    // Bytes that no getter fills stay 0xFF. As a destination that has the kNotShortAddress bit
    // set, so RemapPairKeys passes over it.
    bytes.fill(0xFF);
    if (key == kSceneKey && scenes) {
        int count = 0;
        if (auto* sensor = dynamic_cast<CpMultisensorDeviceEng*>(&device)) {
            count = sensor->GetKeyRecordBytes(key, bytes);
        } else if (auto* sensor746 = dynamic_cast<Cp746MSensorDeviceEng*>(&device)) {
            count = sensor746->GetKeyRecordBytes(key, bytes);
        }
        // The sensors report a byte count, so 18 bytes make 3 records. A count of zero falls
        // through to the ordinary single-record read.
        if (count > 0) return count / kRecordSize;
    }
    std::array<uint8_t, kRecordSize> record{};
    record.fill(0xFF);
    device.GetKeyRecord(key, record);
    std::copy(record.begin(), record.end(), bytes.begin());
    return 1;
}

// Counterpart of ReadKeyRecords: records must be the number it returned, so that a key is written
// back in the form in which it was read. Only the used part of the buffer is passed on.
void WriteKeyRecords(CpDaliDeviceEngine& device, int key, int records, const RecordBytes& bytes) {
    if (records > 1) {
        const std::span<const uint8_t> used(bytes.data(), static_cast<std::size_t>(records * kRecordSize));
        if (auto* sensor = dynamic_cast<CpMultisensorDeviceEng*>(&device)) {
            sensor->SetKeyRecordBytes(key, used);
            return;
        }
        if (auto* sensor746 = dynamic_cast<Cp746MSensorDeviceEng*>(&device)) {
            sensor746->SetKeyRecordBytes(key, used);
            return;
        }
    }
    std::array<uint8_t, kRecordSize> record{};
    std::copy(bytes.begin(), bytes.begin() + kRecordSize, record.begin());
    device.SetKeyRecord(key, record);
}

}  // namespace

CMatchUnmatchedModel::CMatchUnmatchedModel(bool merge, bool online) : merge_(merge), online_(online) {}

// Returns false for a null engine or an unlisted type, and the lists then stay unchanged. The
// IsListedType test must come first, because the class is used directly as an index. The pointer
// is stored without taking ownership.
bool CMatchUnmatchedModel::AddUnmatched(CpDaliDeviceEngine* engine, bool project) {
    if (!engine || !match::IsListedType(engine->GetDeviceType())) return false;
    Lists& lists = lists_[static_cast<std::size_t>(match::GetDeviceClass(engine->GetDeviceType()))];
    (project ? lists.project : lists.network).push_back(engine);
    return true;
}

// Only project entries count as open work. Network devices left without a counterpart do not keep
// this true, which agrees with the way SettleClass chooses.
bool CMatchUnmatchedModel::HasUnmatched() const {
    return std::any_of(lists_.begin(), lists_.end(), [](const Lists& l) { return !l.project.empty(); });
}

// Returns a reference to the live list, so Match, Insert and Ignore change it under a caller who
// is still iterating. A class out of range gets a shared empty list, which keeps the reference
// valid.
const std::vector<CpDaliDeviceEngine*>& CMatchUnmatchedModel::ProjectList(int deviceClass) const {
    static const std::vector<CpDaliDeviceEngine*> kNone;
    if (deviceClass < 0 || deviceClass >= match::kClassCount) return kNone;
    return lists_[static_cast<std::size_t>(deviceClass)].project;
}

const std::vector<CpDaliDeviceEngine*>& CMatchUnmatchedModel::NetworkList(int deviceClass) const {
    static const std::vector<CpDaliDeviceEngine*> kNone;
    if (deviceClass < 0 || deviceClass >= match::kClassCount) return kNone;
    return lists_[static_cast<std::size_t>(deviceClass)].network;
}

// Treats each catalogue id as a class. Ids that GetDeviceClass folds into another class have empty
// lists and so drop out by themselves.
std::vector<int> CMatchUnmatchedModel::ClassesWithProjects() const {
    std::vector<int> classes;
    for (const match::CatalogueRow& row : match::kCatalogue) {
        if (!ProjectList(row.deviceType).empty()) classes.push_back(row.deviceType);
    }
    return classes;
}

std::optional<int> CMatchUnmatchedModel::SettleClass() {
    // Each class is looked at once before the restart and once after it.
    for (int guard = 0; guard <= 2 * match::kClassCount; ++guard) {
        // A position below zero or at kRestartClass and beyond starts again from the lowest class
        // that has project entries. If there is none, nothing is left to settle.
        if (current_ < 0 || current_ >= match::kRestartClass) {
            const auto lowest = std::find_if(lists_.begin(), lists_.end(),
                                             [](const Lists& l) { return !l.project.empty(); });
            if (lowest == lists_.end()) return std::nullopt;
            current_ = static_cast<int>(lowest - lists_.begin());
        }
        // The current class is kept while it still has project entries; only when it runs dry does
        // the search move up. With 259 just emptied and 261 filled and below kRestartClass, it
        // steps through 260 and stays at 261.
        if (!ProjectList(current_).empty()) return current_;
        ++current_;
    }
    return std::nullopt;
}

void CMatchUnmatchedModel::Erase(std::vector<CpDaliDeviceEngine*>& list, const CpDaliDeviceEngine* engine) {
    list.erase(std::remove(list.begin(), list.end(), engine), list.end());
}

// Searches the lists of all classes, so the caller need not know the class. The engine is only
// compared and not dereferenced.
void CMatchUnmatchedModel::Unlist(CpDaliDeviceEngine* engine, bool project) {
    for (Lists& lists : lists_) Erase(project ? lists.project : lists.network, engine);
}

// Moves a project engine from the merge set to the main set at the given address. Match and Insert
// both go through here, and both must have checked manager_ first.
bool CMatchUnmatchedModel::TakeIntoNetwork(CpDaliDeviceEngine* project, int address) {
    CMainDeviceEngineSet& main = manager_->GetMainSet();
    CMergeDeviceEngineSet& merge = manager_->GetMergeSet();
    const int slot = SlotOf(merge, project);
    // An occupied main slot would delete P (or refuse it) while the lists still
    // hold it: never replace here.
    if (slot < 0 || main.GetAt(address) != nullptr) return false;
    // Ownership passes through this local pointer: the merge slot gives the engine up before the
    // main set receives it, so two sets never own it at once. The slot's flag is cleared because
    // the slot no longer holds that engine.
    EnginePtr engine = merge.ReleaseAt(slot);
    merge.SetSlotFlag(slot, 0);
    main.ReplaceAt(address, std::move(engine));
    // Confirms that the main set really holds this engine. The callers go on using the project
    // pointer only after a true result.
    return main.GetAt(address) == project;
}

// Notes an address change for RemapKeys. Only loads matter, since they are what the remapped keys
// point at, and an unchanged address needs no rewriting.
void CMatchUnmatchedModel::RecordMove(const CpDaliDeviceEngine& project, int from, int to) {
    if (IsLoadType(project.GetDeviceType()) && from != to) {
        pairs_.push_back({static_cast<int16_t>(from), static_cast<int16_t>(to)});
    }
}

// Puts the project engine in the place of a network device, at that device's address. The
// preconditions are tested before the first change, so a failure there leaves the engines, sets
// and lists as they were.
bool CMatchUnmatchedModel::Match(CpDaliDeviceEngine* project, CpDaliDeviceEngine* network) {
    if (!manager_ || !project || !network) return false;
    CBackupDeviceEngineSet& backup = manager_->GetBackupSet();
    const int to = network->GetShortAddress();
    const int backupSlot = SlotOf(backup, network);
    if (to < kFirstAddress || to > kLastAddress || backupSlot < 0) return false;
    if (SlotOf(manager_->GetMergeSet(), project) < 0 || manager_->GetMainSet().GetAt(to) != nullptr) return false;

    // Types may differ within one class, and the project engine then takes on the type actually
    // found. Across classes it keeps its own type.
    if (match::GetDeviceClass(project->GetDeviceType()) == match::GetDeviceClass(network->GetDeviceType())) {
        project->SetDeviceType(network->GetDeviceType());
    }
    // Read before the move, as RecordMove needs the address from the project file.
    const int from = project->GetShortAddress();
    if (IsLoadType(project->GetDeviceType())) {
        std::array<uint8_t, kRandomAddressBytes> random{};
        // GetBytes is given a first and a last index, 34 and 36, while SetBytes is given a first
        // index and a count, 34 and 3. If the read fails, the project's own bytes stay.
        if (network->GetBytes(kGearRandomAddressFirst, kGearRandomAddressFirst + kRandomAddressBytes - 1,
                              random.data())) {
            project->SetBytes(kGearRandomAddressFirst, kRandomAddressBytes, random.data());
        }
    }
    if (!TakeIntoNetwork(project, to)) return false;
    RecordMove(*project, from, to);
    // The network engine stays in the backup set and is merely flagged as replaced.
    backup.SetSlotFlag(backupSlot, kReplacedFlag);
    Unlist(project, true);
    Unlist(network, false);
    // Comes last, once the engine sits in the main set with the type and random address it has
    // taken over.
    manager_->WriteBackDevice(project);
    return true;
}

// Finds an address free in both the main and the backup set, so that an inserted device does not
// land on one still held in backup. The project's own address is preferred, because then no keys
// need remapping.
int CMatchUnmatchedModel::FindInsertAddress(const CpDaliDeviceEngine& project) const {
    if (!manager_) return kNoAddress;
    const CMainDeviceEngineSet& main = manager_->GetMainSet();
    const CBackupDeviceEngineSet& backup = manager_->GetBackupSet();
    const int own = project.GetShortAddress();
    if (own >= kFirstAddress && own <= kLastAddress && !main.GetAt(own) && !backup.GetAt(own)) return own;
    int candidate = kFirstAddress;
    for (;;) {
        const int inMain = main.FindFreeIndex(candidate);
        if (inMain < 0) return kNoAddress;
        const int inBoth = backup.FindFreeIndex(inMain);
        if (inBoth < 0) return kNoAddress;
        // Both sets must agree. If main offers 2 but backup has 2 taken and offers 3, the search
        // asks main again from 3, and 3 is returned once both give it. Agreement above
        // kLastAddress counts as no address.
        if (inBoth == inMain) return inBoth <= kLastAddress ? inBoth : kNoAddress;
        candidate = inBoth;
    }
}

// Adds a project device that has no network counterpart. Unlike Match it leaves the backup set
// alone and copies nothing from another engine.
bool CMatchUnmatchedModel::Insert(CpDaliDeviceEngine* project) {
    if (!project) return false;
    const int address = FindInsertAddress(*project);
    if (address == kNoAddress) return false;
    const int from = project->GetShortAddress();
    if (!TakeIntoNetwork(project, address)) return false;
    // Panel keys aimed at the load's file address must follow it, as for Match.
    RecordMove(*project, from, address);
    // Only a device that is not virtual is marked removable.
    if (!project->IsMissing()) project->SetRemovable(1);
    Unlist(project, true);
    return true;
}

void CMatchUnmatchedModel::Ignore(CpDaliDeviceEngine* engine, bool project) {
    if (!engine) return;
    // Must precede the removal from the merge set below, so that the lists do not keep a pointer
    // to an engine the set has dropped. After ignoring a project entry, callers should not use its
    // pointer again.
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
        // A network device is not removed, only flagged the same way as one replaced by Match.
        if (slot >= 0) backup.SetSlotFlag(slot, kReplacedFlag);
    }
}

// The engine's missing flag is what the model treats as virtual, so toggling it changes the state
// shown without moving the engine between lists.
void CMatchUnmatchedModel::ToggleVirtual(CpDaliDeviceEngine* engine) {
    if (engine) engine->SetMissing(engine->IsMissing() ? 0 : 1);
}

// Call this after the last Match and Insert. Only devices in the main set are rewritten and the
// pairs are then dropped, so a panel brought in later would miss them.
void CMatchUnmatchedModel::RemapKeys() {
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
        CpDaliDeviceEngine* device = main.GetAt(address);
        // Loads are the targets of keys, so only the other devices have their keys examined.
        if (!device || IsLoadType(device->GetDeviceType())) continue;
        const int inputs = device->GetTotalInputCount();
        if (inputs <= 0) continue;
        // The flags outlive a single pair and mark records already redirected. With pairs 1 to 5
        // and 5 to 9, a key aimed at 1 becomes 5 in the first pass; without its flag the second
        // pass would wrongly carry it on to 9.
        auto& flags = remapped_[device];
        if (flags.size() < static_cast<std::size_t>(inputs)) flags.resize(static_cast<std::size_t>(inputs));
        const bool scenes = IsMultisensorType(device->GetDeviceType()) && device->HasScenes();
        for (int key = 0; key < inputs; ++key) {
            RecordBytes bytes{};
            const int records = ReadKeyRecords(*device, key, scenes, bytes);
            bool changed = false;
            for (int r = 0; r < records; ++r) {
                bool& done = flags[static_cast<std::size_t>(key)][static_cast<std::size_t>(r)];
                uint8_t& destination = bytes[static_cast<std::size_t>(r * kRecordSize + kDestinationByte)];
                // Bits 1 to 6 hold the short address once the top bit is known to be clear, so
                // groups and broadcast must be excluded before the shift is compared.
                if (done || (destination & kNotShortAddress) || (destination >> 1) != pair.from) continue;
                // The lowest bit is carried over unchanged. Moving from 4 to 9 turns 0x09 into
                // 0x13: 9 << 1 is 0x12, plus the selector bit.
                destination = static_cast<uint8_t>((pair.to << 1) | (destination & kSelectorBit));
                done = true;
                changed = true;
            }
            // One write covers all records of the key, and keys without a matching destination are
            // not written at all.
            if (changed) WriteKeyRecords(*device, key, records, bytes);
        }
    }
}

}  // namespace shell
