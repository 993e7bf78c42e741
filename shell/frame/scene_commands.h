#pragma once

// The frame's commands on the lights and on the network as a whole: store a
// scene, recall a scene, store the scene presets, identify a device, check the
// loads' status, and the scene export. They walk the active tree's selection
// (ICommandSelection) and reach the bus through the network object and the
// engines; questions, messages and windows go through ICommandHost, so the
// logic runs without widgets.
//
// GUI thread only; every bus procedure blocks until the marshaller is done.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "network/app_services.h"
#include "shell/services/command_selection.h"

class CDaliSystem;

namespace shell {

// What the commands need of the frame and the application.
class ICommandHost {
public:
    virtual ~ICommandHost() = default;
    // The network object, or null.
    virtual CDaliSystem* GetNetwork() = 0;
    virtual bool IsOnline() = 0;
    virtual int GetUserMode() = 0;
    // An OK/Cancel question with the application's name as caption: true for OK.
    virtual bool Confirm(const std::string& text) = 0;
    // A message with an OK button and the application's name as caption.
    virtual void ShowMessage(const std::string& text, PromptIcon icon) = 0;
    // Runs the identify dialog modally for a device.
    virtual void RunIdentifyDialog(int deviceType, int shortAddress) = 0;
};

// DALI numbers the commands use.
inline constexpr uint8_t kBroadcastAddress = 0xFF;
inline constexpr uint8_t kFirstGroupAddress = 0x81;     // group 1; each further group + 2
inline constexpr uint8_t kCommandGoToScene = 16;        // + scene
inline constexpr uint8_t kCommandStoreDtrAsScene = 64;  // + scene
inline constexpr uint8_t kSpecialStoreDtr = 0xA3;
inline constexpr int kFrameBits = 16;
inline constexpr int kSceneNumbers = 16;  // the user's scenes 1..16 are s 0..15
inline constexpr int kPresetScenes = 4;   // presets go to scenes 1..4
inline constexpr int kGroupFlags = 17;    // 0 "Ungrouped" and groups 1..16

// The address byte of group g (1..16) and of short address a.
constexpr uint8_t GroupAddressByte(int group) {
    return static_cast<uint8_t>(kFirstGroupAddress + 2 * (group - 1));
}
constexpr uint8_t ShortAddressByte(int shortAddress) { return static_cast<uint8_t>(2 * shortAddress + 1); }

// The preset levels of scenes 1..4: 100, 75, 50 and 25 %.
std::array<uint8_t, kPresetScenes> PresetLevels();

// Device types that have no LED to show they are identified.
bool IsUnidentifiableType(int deviceType);

// ---- texts ----
inline constexpr const char* kPresetsManyText =
    "The scene presets are about to be stored for all  of the selected items.\n"
    "Any scene data held in scenes 1 to 4 will be lost in all Load Interfaces\n"
    "and Multisenors that are selected  or  contained in  a selected group or \n"
    "network item, are you sure?";
inline constexpr const char* kPresetsNetworkText =
    "The scene presets are about to be stored for the whole network.\n"
    "Any scene data held in scenes  1 to 4  will be lost in all Load\n"
    "Interfaces and Multisenors in the network, are you sure?";
inline constexpr const char* kPresetsLoadText =
    "The scene presets are about to be stored for the selected Load Interface.\n"
    "Any scene data held in scenes 1 to 4 will be lost for the selected device, are you sure?";
inline constexpr const char* kNoLedText =
    "This unit can not be identified as it does\nnot contain an LED to signal that it has been selected.";
// The question for a group item (0 "Ungrouped").
std::string PresetsGroupText(int group);
// The question for a device item other than a load; inGroup: the item stands
// under a group 1..16.
std::string PresetsDeviceText(bool inGroup, int userMode);

// ---- when the commands are offered ----
// Store As Scene and Recall Scene (the single commands): a selected scene
// value of a load, or, online, of a sensor that has a scene group.
bool CanStoreOrRecallScene(const std::vector<SelectedItem>& items, bool online);
// Store Scene Presets: a selected item that holds a load or a sensor whose
// scenes follow the item's group.
bool CanStorePresets(CDaliSystem& network, const ICommandSelection& selection,
                     const std::vector<SelectedItem>& items);
// Identify: online, one selected device, scene value or sub-device whose unit
// has an LED and is on the line.
bool CanIdentify(const std::vector<SelectedItem>& items, bool online);

// ---- the commands ----
// "Store As Scene": every selected scene value stores its device's level.
void StoreAsSceneSingle(ICommandHost& host, ICommandSelection& selection);
// "Store As Scene" n (1..16).
void StoreAsScene(ICommandHost& host, ICommandSelection& selection, int n);
// "Recall Scene": the first selected scene value's device goes to it.
void RecallSceneSingle(ICommandHost& host, ICommandSelection& selection);
// "Recall Scene" n (1..16).
void RecallScene(ICommandHost& host, ICommandSelection& selection, int n);
// "Store Scene Presets".
void StoreScenePresets(ICommandHost& host, ICommandSelection& selection);
// "Identify": online only; the warning for a unit without an LED, else the dialog.
void Identify(ICommandHost& host, ICommandSelection& selection);
// "Check Load Status": every engine queries its status; an interface that
// fails posts (8, 0) and the program goes on offline. False when the
// procedure itself was aborted (the engines report their own aborts).
bool CheckLoadStatus(CDaliSystem& network);

// ---- the scene export ("Print Scenes to File") ----
// A cell as written: quoted (double quotes doubled) when it holds a comma, a
// double quote or a line break; otherwise as it is.
std::string CsvCell(const std::string& text);
// The whole file: the network's name, an empty line, the header and one line
// per load, each line ended by CR LF.
std::string BuildSceneExport(CDaliSystem& network);
// Creates (replaces) the file and writes the text; false when it cannot be
// made or written, and then nothing is left of a new file.
bool WriteSceneExport(const std::string& path, const std::string& text);

}  // namespace shell
