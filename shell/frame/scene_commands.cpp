/*
 * Carries out the scene commands on the selected tree items: store, recall, presets and identify,
 * with a load status check and a CSV export of the scene levels beside them. The CanXxx functions
 * tell whether a command applies to the selection, and the commands test the selection again
 * themselves. A network goes out as one broadcast, after which the other items are skipped; a
 * numbered group goes out to its group address, and ungrouped loads are handled one by one. Flags
 * for the groups already done, kept for one call, spare their devices a second turn.
 */
#include "shell/frame/scene_commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "dali/dali_helpers.h"
#include "dali/device_catalogue.h"
#include "network/dali_system.h"
#include "network/engine_interfaces.h"
#include "shell/services/network_guards.h"

namespace shell {
namespace {

constexpr int kSceneByteBase = 16;  // image byte of scene s: 16 + s
constexpr int kOneByte = 1;
constexpr int kUserModeService = 2;
constexpr int kNoLevel = 255;
constexpr double kPresetStepPercent = 25.0;
constexpr double kFullPercent = 100.0;
constexpr const char* kLineEnd = "\r\n";

// The sensors' key (input) that holds their scene group and the one that holds their own group.
constexpr int kSensorKeySceneGroup = 3;
constexpr int kSensorKeyOwnGroup = 4;

bool IsGroupSensorType(int type) { return DeviceTypeHas(type, device_catalogue::kGroupSensor); }
// The 746 sensors keep their scene group on key 3 and have no own group.
bool IsSceneInput3Type(int type) {
    // A type without a catalogue row counts as false.
    const DeviceCatalogueRow* row = FindDeviceType(type);
    return row != nullptr && row->sceneKey == kSensorKeySceneGroup;
}

// Group 0 and numbers out of range fail here; the group branches of the commands then work on the
// ungrouped devices instead.
bool IsGroupNumber(int g) { return g >= 1 && g <= kLastGroup; }

// Menus and texts count scenes from 1, engines and command bytes from 0: Scene 16 is passed on as
// 15.
int SceneOf(int n) { return n - 1; }
bool IsSceneNumber(int n) { return n >= 1 && n <= kSceneNumbers; }

bool IsLoad(const IDeviceEngine* engine) { return engine && IsLoadType(engine->GetDeviceType()); }
bool IsMultisensor(const IDeviceEngine* engine) {
    return engine && IsMultisensorType(engine->GetDeviceType());
}

// A device item of the group tree below a group whose frame has gone out
// already needs nothing of its own.
bool CoveredByDoneGroup(const SelectedItem& item, const std::array<bool, kGroupFlags>& done) {
    // Depends on the order of the selection: a device listed before its group is still handled by
    // itself. The range is tested first because the group serves as an index.
    return item.tree == SelectionTree::Group && item.group >= 0 && item.group < kGroupFlags &&
           done[item.group];
}

void Send(CDaliSystem& network, uint8_t address, uint8_t command) {
    uint16_t answer = 0;
    // SendCommand wants a place for the answer; nothing here looks at it.
    network.SendCommand(address, command, kFrameBits, answer);
}

// DTR and STORE DTR AS SCENE for scenes 1..4, pair by pair: an aborted pair
// posts (8, 0) and the next one follows.
void SendPresets(CDaliSystem& network, uint8_t target) {
    const std::array<uint8_t, kPresetScenes> levels = PresetLevels();
    for (int k = 0; k < kPresetScenes; ++k) {
        // The level must be in the DTR before the command that stores it. Both sit in one
        // abortable step, so if the first is aborted the second is not sent and the scene does not
        // take over an older DTR value.
        RunAbortable(network, kAbortedInCommand, [&] {
            Send(network, kSpecialStoreDtr, levels[static_cast<std::size_t>(k)]);
            Send(network, target, static_cast<uint8_t>(kCommandStoreDtrAsScene + k));
        });
    }
}

std::string Format(const char* pattern, const std::string& a, const std::string& b, const std::string& c) {
    // The first call only measures and the second writes. The extra 1 makes room for the
    // terminating zero, which lands on the string's own terminator. A pattern must hold exactly
    // three %s.
    const int size = std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str(), c.c_str());
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(out.data(), out.size() + 1, pattern, a.c_str(), b.c_str(), c.c_str());
    return out;
}

}  // namespace

std::array<uint8_t, kPresetScenes> PresetLevels() {
    std::array<uint8_t, kPresetScenes> levels{};
    for (int k = 0; k < kPresetScenes; ++k) {
        // Steps down from full: k = 0, 1, 2, 3 gives 100, 75, 50 and 25 percent, each turned into
        // an arc level.
        levels[static_cast<std::size_t>(k)] =
            static_cast<uint8_t>(PercentToArcLevel(kFullPercent - kPresetStepPercent * k));
    }
    return levels;
}

bool IsUnidentifiableType(int deviceType) {
    return DeviceTypeHas(deviceType, device_catalogue::kNotIdentifiable);
}

std::string PresetsGroupText(int group) {
    constexpr const char* kPattern =
        "The scene presets  are about to be stored for %s.  Any scene data held in scenes\n"
        "1 to 4  will be lost in all Load Interfaces and Multisensors %s%s,are you sure?";
    // The three parts fill the pattern in order. Group 5 reads "stored for group 5" and later "in
    // group 5"; the ungrouped case leaves the second part empty because its third part already
    // forms the whole phrase.
    if (!IsGroupNumber(group)) return Format(kPattern, "all ungrouped devices", "", "that are Ungrouped");
    const std::string name = "group " + std::to_string(group);
    return Format(kPattern, name, "in ", name);
}

std::string PresetsDeviceText(bool inGroup, int userMode) {
    constexpr const char* kPattern =
        "The scene presets are about to be stored for %s.  Any scene data\n"
        "held in scenes  1 to 4  and  14 to %s  will be lost for %s,  are you sure?";
    // User modes from 2 up are warned about scenes 14 to 16, lower ones about 14 to 15.
    return Format(kPattern, inGroup ? "the selected Multisensor" : "all Load Interfaces on the Network",
                  userMode >= kUserModeService ? "16" : "15",
                  inGroup ? "all Load Interfaces in the 'In Group'" : "all Load Interfaces in the Network");
}

bool CanStoreOrRecallScene(const std::vector<SelectedItem>& items, bool online) {
    // One fitting scene value is enough, even among items that do not fit. A load qualifies
    // offline too, while a multisensor needs the system online and a scene group other than 0.
    return std::any_of(items.begin(), items.end(), [online](const SelectedItem& item) {
        if (item.kind != SelectionKind::SceneValue || !item.engine) return false;
        return IsLoad(item.engine) ||
               (online && IsMultisensor(item.engine) && item.engine->GetSceneGroup() != 0);
    });
}

bool CanStorePresets(CDaliSystem& network, const ICommandSelection& selection,
                     const std::vector<SelectedItem>& items) {
    DeviceCounts counts;
    network.GetDeviceCounts(counts);
    if (counts.loads == 0 && counts.multisensors == 0) return false;
    for (const SelectedItem& item : items) {
        switch (item.kind) {
        case SelectionKind::Network:
            // Multisensors alone do not enable presets for the whole network; it takes at least
            // one load.
            if (counts.loads > 0) return true;
            break;
        case SelectionKind::Group:
            for (const SelectedItem& child : selection.GetDevicesInGroup(item.group)) {
                if (IsLoad(child.engine)) return true;
                // A sensor counts when it is listed below a group other than its own. With key 4
                // on group 2, it counts below group 5 but not below group 2, and never below group
                // 0.
                if (child.engine && IsGroupSensorType(child.engine->GetDeviceType()) && child.group != 0 &&
                    child.group != child.engine->GetKeyGroup(kSensorKeyOwnGroup)) {
                    return true;
                }
            }
            break;
        case SelectionKind::Device: {
            if (IsLoad(item.engine)) return true;
            if (!IsMultisensor(item.engine) || IsSceneInput3Type(item.engine->GetDeviceType())) break;
            const int g3 = item.engine->GetKeyGroup(kSensorKeySceneGroup);
            const int g4 = item.engine->GetKeyGroup(kSensorKeyOwnGroup);
            bool offered = g3 == item.group;
            // With different groups, the scene group must be set and the item must not hang below
            // the sensor's own group: for key 3 on 5 and key 4 on 2, an item below 5 passes and
            // one below 2 does not. With equal groups, both being 0 passes, and otherwise the item
            // must hang below that same group.
            if (g3 != g4) {
                offered = g3 != 0 && item.group != g4;
            } else if (g3 == 0) {
                offered = true;
            }
            if (offered) return true;
            break;
        }
        case SelectionKind::SceneValue:
        case SelectionKind::SubDevice: break;
        }
    }
    return false;
}

bool CanIdentify(const std::vector<SelectedItem>& items, bool online) {
    // Identifying works on one device at a time, so a multiple selection turns it off even when
    // each item would qualify alone.
    if (!online || items.size() != 1) return false;
    const SelectedItem& item = items.front();
    if (item.kind != SelectionKind::Device && item.kind != SelectionKind::SceneValue &&
        item.kind != SelectionKind::SubDevice) {
        return false;
    }
    return item.engine && !IsUnidentifiableType(item.engine->GetDeviceType()) &&
           item.engine->IsMissing() == 0;
}

void StoreAsSceneSingle(ICommandHost& host, ICommandSelection& selection) {
    CDaliSystem* network = host.GetNetwork();
    if (!network) return;
    for (const SelectedItem& item : selection.GetSelectedItems()) {
        if (item.kind != SelectionKind::SceneValue || !item.engine) continue;
        // Each scene value is an abortable step of its own, so an abort does not keep the
        // following ones from being stored.
        RunAbortable(*network, kAbortedInCommand, [&] { item.engine->StoreLevelAsScene(item.index); });
    }
}

void StoreAsScene(ICommandHost& host, ICommandSelection& selection, int n) {
    CDaliSystem* network = host.GetNetwork();
    if (!network || !IsSceneNumber(n) || !selection.HasActiveTree()) return;
    const int s = SceneOf(n);
    std::array<bool, kGroupFlags> done{};
    // Lives until the function returns and so spans the whole loop, not a single item.
    CSuspendedEvents suspended(network);
    for (const SelectedItem& item : selection.GetSelectedItems()) {
        bool stop = false;
        RunAbortable(*network, kAbortedInCommand, [&] {
            switch (item.kind) {
            case SelectionKind::Network:
                // Set before the store, so that an aborted broadcast still ends the loop.
                stop = true;
                network->StoreScene(kBroadcastAddress, s, false);
                break;
            case SelectionKind::Group:
                if (IsGroupNumber(item.group)) {
                    network->StoreScene(GroupAddressByte(item.group), s, false);
                    // Set after the store: if that is aborted the flag stays off, and devices
                    // selected below the group are then stored one by one.
                    done[static_cast<std::size_t>(item.group)] = true;
                    // Leaves the switch only; the next selected item still gets its turn.
                    if (!host.IsOnline()) break;
                    for (const SelectedItem& child : selection.GetDevicesInGroup(item.group)) {
                        if (IsMultisensor(child.engine) && child.engine->GetSceneGroup() != 0) {
                            // Reads one image byte of the sensor after the group store. For Scene
                            // 3, s is 2 and the byte is 18.
                            child.engine->ReadE2(kSceneByteBase + s, kOneByte);
                        }
                    }
                } else {
                    // There is no group address to use here, so each load stores through its own
                    // engine and other devices are passed over.
                    for (const SelectedItem& child : selection.GetDevicesInGroup(kUngroupedGroup)) {
                        if (IsLoad(child.engine)) child.engine->StoreLevelAsScene(s);
                    }
                }
                break;
            case SelectionKind::Device:
                if (item.engine && !CoveredByDoneGroup(item, done)) item.engine->StoreLevelAsScene(s);
                break;
            case SelectionKind::SceneValue:
            case SelectionKind::SubDevice: break;
            }
        });
        if (stop) break;
    }
}

void RecallSceneSingle(ICommandHost& host, ICommandSelection& selection) {
    CDaliSystem* network = host.GetNetwork();
    if (!network) return;
    const std::vector<SelectedItem> items = selection.GetSelectedItems();
    if (items.empty()) return;
    // Storing runs through all selected scene values, but recalling takes the first item alone.
    // The reference points into the local vector, which must outlive the step below.
    const SelectedItem& first = items.front();
    if (first.kind != SelectionKind::SceneValue || !first.engine) return;
    RunAbortable(*network, kAbortedInCommand, [&] { first.engine->GoToScene(first.index); });
}

void RecallScene(ICommandHost& host, ICommandSelection& selection, int n) {
    CDaliSystem* network = host.GetNetwork();
    if (!network || !IsSceneNumber(n) || !selection.HasActiveTree()) return;
    const int s = SceneOf(n);
    // The scene is part of the command byte: Scene 3 sends the base code plus 2.
    const auto command = static_cast<uint8_t>(kCommandGoToScene + s);
    std::array<bool, kGroupFlags> done{};
    for (const SelectedItem& item : selection.GetSelectedItems()) {
        bool broadcast = false;
        RunAbortable(*network, kAbortedInCommand, [&] {
            switch (item.kind) {
            case SelectionKind::Network: {
                DeviceCounts counts;
                network->GetDeviceCounts(counts);
                // Without loads nothing is sent, broadcast stays false and the loop moves on to
                // the next item.
                if (counts.loads > 0) {
                    broadcast = true;
                    Send(*network, kBroadcastAddress, command);
                }
                break;
            }
            case SelectionKind::Group:
                if (IsGroupNumber(item.group)) {
                    // Set before the send, unlike in StoreAsScene, so devices below this group are
                    // skipped even when its frame is aborted.
                    done[static_cast<std::size_t>(item.group)] = true;
                    Send(*network, GroupAddressByte(item.group), command);
                } else {
                    for (const SelectedItem& child : selection.GetDevicesInGroup(kUngroupedGroup)) {
                        if (IsLoad(child.engine)) child.engine->GoToScene(s);
                    }
                }
                break;
            case SelectionKind::Device:
                if (item.engine && !CoveredByDoneGroup(item, done)) item.engine->GoToScene(s);
                break;
            case SelectionKind::SceneValue:
            case SelectionKind::SubDevice: break;
            }
        });
        if (broadcast) break;
    }
}

void StoreScenePresets(ICommandHost& host, ICommandSelection& selection) {
    CDaliSystem* network = host.GetNetwork();
    if (!network || !selection.HasActiveTree()) return;
    std::array<bool, kGroupFlags> done{};
    CSuspendedEvents suspended(network);
    const std::vector<SelectedItem> items = selection.GetSelectedItems();
    const bool single = items.size() == 1;
    // Several items share this one question; the per-item questions below appear only for a single
    // selection, so the user is asked once either way. Refusing ends the command before anything
    // is sent.
    if (items.size() >= 2 && !host.Confirm(kPresetsManyText)) return;
    for (const SelectedItem& item : items) {
        bool sendPresets = false;
        uint8_t target = 0;
        bool last = false;
        switch (item.kind) {
        case SelectionKind::Network:
            if (single && !host.Confirm(kPresetsNetworkText)) return;
            target = kBroadcastAddress;
            sendPresets = true;
            last = true;
            break;
        case SelectionKind::Group: {
            if (single && !host.Confirm(PresetsGroupText(item.group))) return;
            const std::vector<SelectedItem> children = selection.GetDevicesInGroup(item.group);
            // An empty group gets no frames, but the question has been asked by then.
            if (children.empty()) break;
            if (IsGroupNumber(item.group)) {
                target = GroupAddressByte(item.group);
                done[static_cast<std::size_t>(item.group)] = true;
                sendPresets = true;
            } else {
                for (const SelectedItem& child : children) {
                    // Ungrouped loads each get the full set of presets at their own short address,
                    // built from the device index.
                    if (IsLoad(child.engine)) SendPresets(*network, ShortAddressByte(child.deviceIndex));
                }
            }
            break;
        }
        case SelectionKind::Device: {
            const bool load = IsLoad(item.engine);
            if (single) {
                const std::string question =
                    load ? std::string(kPresetsLoadText)
                         : PresetsDeviceText(item.tree == SelectionTree::Group && IsGroupNumber(item.group),
                                             host.GetUserMode());
                if (!host.Confirm(question)) return;
            }
            if (!item.engine) break;
            // A done group covers its loads but not its multisensors, which still set their
            // default scenes through their own engine.
            if (IsMultisensor(item.engine) || (load && !CoveredByDoneGroup(item, done))) {
                RunAbortable(*network, kAbortedInCommand, [&] { item.engine->SetDefaultScenes(); });
            }
            break;
        }
        case SelectionKind::SceneValue:
        // Ends the whole command, not just this item; whatever came earlier in the selection has
        // already been sent.
        case SelectionKind::SubDevice: return;
        }
        // Reached for a network or a numbered group only. Ungrouped loads were served inside the
        // switch, and devices go through their engine.
        if (sendPresets) SendPresets(*network, target);
        if (last) break;
    }
}

void Identify(ICommandHost& host, ICommandSelection& selection) {
    if (!host.IsOnline()) return;
    const std::vector<SelectedItem> items = selection.GetSelectedItems();
    if (items.empty()) return;
    // Only the first item counts here, even if more are selected, whereas CanIdentify accepts
    // exactly one.
    const SelectedItem& first = items.front();
    if (first.kind != SelectionKind::Device && first.kind != SelectionKind::SceneValue &&
        first.kind != SelectionKind::SubDevice) {
        return;
    }
    if (!first.engine) return;
    const int type = first.engine->GetDeviceType();
    // The user gets a warning instead of the dialog for types that cannot be identified.
    if (IsUnidentifiableType(type)) {
        host.ShowMessage(kNoLedText, PromptIcon::Warning);
        return;
    }
    host.RunIdentifyDialog(type, first.deviceIndex);
}

bool CheckLoadStatus(CDaliSystem& network) {
    return RunAbortable(network, kAbortedInCommand, [&] { network.CheckLoadStatus(); });
}

std::string CsvCell(const std::string& text) {
    // Text without a comma, quote or line break goes out unchanged. Otherwise it is wrapped in
    // quotes and inner quotes are doubled: Hall "A" becomes "Hall ""A""".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string BuildSceneExport(CDaliSystem& network) {
    std::string out;
    const char* networkName = network.GetName();
    out += CsvCell(networkName ? networkName : "");
    out += kLineEnd;
    out += kLineEnd;
    out += "Load Interfaces";
    // One heading per scene; every load row below must write the same number of cells to stay in
    // line.
    for (int n = 1; n <= kSceneNumbers; ++n) out += ",Scene #" + std::to_string(n);
    out += kLineEnd;
    CMainDeviceEngineSet& main = network.GetMainSet();
    for (int a = 0; a < CDaliSystem::kAddressCount; ++a) {
        IDeviceEngine* engine = main.GetAt(a);
        // Also skips empty addresses, since IsLoad is false for null.
        if (!IsLoad(engine)) continue;
        const char* name = engine->GetName();
        // Addresses are shown from 1, so index 0 reads "@ 1". The joined cell is quoted as a
        // whole, because the name may hold a comma.
        const std::string cell = std::string(name ? name : "") + " @ " + std::to_string(a + 1) + " [" +
                                 (engine->IsMissing() ? "VIRTUAL" : "PHYSICAL") + "]";
        out += CsvCell(cell);
        for (int s = 0; s < kSceneNumbers; ++s) {
            const int level = engine->GetSceneLevel(s);
            // 255 marks a scene without a level. It is written as ** so that it does not pass for
            // a percentage.
            if (level == kNoLevel) {
                out += ",**";
            } else {
                const auto arc = static_cast<int16_t>(level);
                out += "," + FormatPercent(static_cast<uint16_t>(level), ArcLevelToPercent(arc));
            }
        }
        out += kLineEnd;
    }
    return out;
}

bool WriteSceneExport(const std::string& path, const std::string& text) {
    // Binary mode keeps the \r\n line ends as they are on platforms that would translate \n. An
    // existing file is emptied at once, so its old content is gone even if the write fails.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a full disk may show only now; the test for failure has to
    // come after it.
    file.close();
    if (file.fail()) {
        std::error_code ec;
        // Removes the incomplete file. The error_code form does not throw on a file system error,
        // and the result stays false whether or not the removal works.
        std::filesystem::remove(path, ec);
        return false;
    }
    return true;
}

}  // namespace shell
