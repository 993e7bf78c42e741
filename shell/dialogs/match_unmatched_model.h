#pragma once

// What the device-matching dialog decides, without a widget: the device
// classes (devices of one class can stand in for each other) and their names,
// the per-class lists of unmatched project and network devices, the button
// states, and the commands Match, Insert, Ignore, Make Virtual/Physical and
// Finish's re-pointing of panel keys at loads that moved.
//
// The engines stay owned by the engine sets; the lists only borrow them. Match
// and Insert hand a project engine from the merge set to the main set.
//
// GUI thread only.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/dialogs/device_type_catalogue.h"

class IDeviceEngine;
class CDeviceEngineManager;

namespace shell {

namespace match {

// Classes are the ids below the catalogue's first unknown id; that id stands
// for "start again from the lowest class".
inline constexpr int kClassCount = device_catalogue::kFirstUnknownId;
inline constexpr int kRestartClass = kClassCount;

// The classes are the device catalogue's matchClass column: types of one
// class can stand in for each other (the 24x panels share the 23x classes);
// a type without a row is a class of its own.

// Type id -> class id.
int GetDeviceClass(int deviceType);
// Whether a device of the type is listed: not unrecognised, class below kClassCount.
bool IsListedType(int deviceType);

// The class box walks the device-type catalogue (device_type_catalogue.h) in its order.

// The class box's name of a class: the panel-series and input-unit classes
// have names of their own, every other class its catalogue row's name (empty
// when the catalogue has none).
std::string GetClassName(int deviceClass);

// "%s @%d [%s]": the name, the short address plus one, VIRTUAL or PHYSICAL.
std::string FormatEntry(std::string_view name, int shortAddress, bool isVirtual);

inline constexpr const char* kMatchText = "Match";
inline constexpr const char* kInsertText = "Insert";
inline constexpr const char* kMakeVirtualText = "Make Virtual";
inline constexpr const char* kMakePhysicalText = "Make Physical";
inline constexpr const char* kPhysicalSelectionText = "Physical Selection";
inline constexpr const char* kCancelSelectionText = "Cancel Selection";
inline constexpr const char* kFlashLoadText = "Flash Load";
inline constexpr const char* kIdentifyControlText = "Identify Control";
inline constexpr const char* kCancelIdentificationText = "Cancel Identification";
inline constexpr const char* kMergeCaption = "Merge Network";
inline constexpr const char* kRestoreCaption = "Restore Network";
inline constexpr const char* kNoAddressCaption = "Merge";
inline constexpr const char* kNoAddressText =
    "There are no more addresses left to insert a device into.\n\nTo insert more devices try:\n\n"
    "1.  Removing the desired number of devices before the matching process has begun, or\n"
    "2.  Ignore any of the unmatched system devices at the required addresses\n\n"
    "Note that only virtual devices can be removed in online mode.";
inline constexpr const char* kNotInClassText =
    "The selected device does not exist in the System list.\nIt may have already been matched or the "
    "selected device\nis not of the correct type!";
inline constexpr const char* kHelpTopic = "using_quorell/cqr5231.htm";
// Finish while devices of the file are still listed: they are not taken in.
std::string UnassignedOnFinishText(int count);

// One button's state; text empty: the text stays as it is.
struct ButtonState {
    bool enabled = false;
    std::string text;
    friend bool operator==(const ButtonState&, const ButtonState&) = default;
};

// The three command buttons for a selection (null: nothing selected in that
// list). A button whose state the table leaves unchanged is nullopt.
struct ButtonStates {
    ButtonState ignore;
    std::optional<ButtonState> makeVirtual;
    ButtonState match;
};
// isVirtual of each selected device; online: the program's interface.
ButtonStates ComputeButtons(std::optional<bool> projectVirtual, std::optional<bool> networkVirtual,
                            bool online);

// The physical-selection button and the flash button with its edit.
struct ProcedureButtons {
    bool physicalSelection = false;
    ButtonState flash;
    bool flashesEdit = false;
};
ProcedureButtons ComputeProcedureButtons(int deviceClass, bool networkListEmpty, bool networkSelected,
                                         bool online);

// A load that moved: panel keys aimed at `from` go to `to`.
struct RemapPair {
    int16_t from;
    int16_t to;
    friend bool operator==(const RemapPair&, const RemapPair&) = default;
};

}  // namespace match

class CMatchUnmatchedModel {
public:
    static constexpr int kNoAddress = -1;
    static constexpr int kFirstAddress = 0;
    static constexpr int kLastAddress = 62;

    CMatchUnmatchedModel(bool merge, bool online);

    bool IsMerge() const { return merge_; }
    bool IsOnline() const { return online_; }
    void SetManager(CDeviceEngineManager* manager) { manager_ = manager; }
    CDeviceEngineManager* GetManager() const { return manager_; }

    // Appends a device to its class's project or network list; false (not
    // listed) for a null engine, an unrecognised device or a class from kClassCount.
    bool AddUnmatched(IDeviceEngine* engine, bool project);
    bool HasUnmatched() const;
    // The project devices still listed (neither matched, inserted nor ignored).
    int UnmatchedProjectCount() const;
    const std::vector<IDeviceEngine*>& ProjectList(int deviceClass) const;
    const std::vector<IDeviceEngine*>& NetworkList(int deviceClass) const;
    // The catalogue's class ids that have project devices, in catalogue order.
    std::vector<int> ClassesWithProjects() const;

    int GetCurrentClass() const { return current_; }
    void SetCurrentClass(int deviceClass) { current_ = deviceClass; }
    // Moves the current class on to the class that is shown: itself when it
    // has project devices, else the next one up (the restart value wraps to the
    // lowest). nullopt when no project device is left: the dialog finishes.
    std::optional<int> SettleClass();

    // Match: P takes N's place on the line. True when P went into the main set.
    bool Match(IDeviceEngine* project, IDeviceEngine* network);
    // The address Insert would give P: its own when free in the main and the
    // backup set, else the lowest address free in both; kNoAddress when none.
    int FindInsertAddress(const IDeviceEngine& project) const;
    // Insert: P goes into the main set at a free address. False (nothing
    // changed) when no address is free.
    bool Insert(IDeviceEngine* project);
    // The device leaves its list: a network device is flagged in the backup set
    // (deleted at the end of the run), a project device deleted from the merge set.
    void Ignore(IDeviceEngine* engine, bool project);
    // Flips the device's virtual state.
    static void ToggleVirtual(IDeviceEngine* engine);

    const std::vector<match::RemapPair>& GetRemapPairs() const { return pairs_; }
    // Finish: re-points the keys of the control devices taken into the network
    // for every pair in order, and forgets the pairs.
    void RemapKeys();
    // One pair: keys of the main set's control devices aimed at `from` aim at
    // `to`, each key record moved at most once over all pairs.
    void RemapPairKeys(const match::RemapPair& pair);

private:
    struct Lists {
        std::vector<IDeviceEngine*> project;
        std::vector<IDeviceEngine*> network;
    };
    static void Erase(std::vector<IDeviceEngine*>& list, const IDeviceEngine* engine);
    void Unlist(IDeviceEngine* engine, bool project);
    // Hands P from the merge set to the main set at the address; false when
    // the main set refused it.
    bool TakeIntoNetwork(IDeviceEngine* project, int address);
    // A load placed at another address than its file address: a pair.
    void RecordMove(const IDeviceEngine& project, int from, int to);

    bool merge_;
    bool online_;
    CDeviceEngineManager* manager_ = nullptr;
    std::array<Lists, match::kClassCount> lists_;
    std::vector<match::RemapPair> pairs_;
    // Key records already re-pointed: per engine, per key, per record. Sized by
    // each device's own input count.
    std::map<const IDeviceEngine*, std::vector<std::array<bool, 3>>> remapped_;
    int current_ = 0;
};

}  // namespace shell
