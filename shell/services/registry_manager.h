#pragma once

// The program's settings: a fixed table of named values under
// "Software\Ostrel\Quorell", each below HKEY_CURRENT_USER (per-user settings
// the program writes) or HKEY_LOCAL_MACHINE (installation values, read only).
// Callers pass the table index (RegistryValue). Besides the table it keeps the
// main window's placement and the per-user "UserMode".
//
// Every call opens and closes its own key, so the object holds no state that
// changes after construction and may be used from any thread.
//
// "UserMode" unlocks the maker's service and production-test modes; it is a
// per-user value the user can edit, a convenience switch, not access control.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/app_services.h"
#include "platform/registry/reg_types.h"

class QWidget;

namespace shell {

// Indices of the settings table. 8, 9, 18 and 19 hold no value.
enum RegistryValue : int {
    kMainFramePlacement = 0,
    kSplitter = 1,
    kToolbarMainVisible = 2,
    kToolbarLoadsVisible = 3,
    kToolbarControlsVisible = 4,
    kStatusBarVisible = 5,
    kToolbarLargeIcons = 6,
    kCommPort = 7,
    kActiveTreeviewMode = 10,
    kInterfaceDisplayModes = 11,
    kLockSystem = 12,
    kEnhancedIR = 13,
    kProductFieldsLoads = 14,
    kProductFieldsControls = 15,
    kCompanyName = 16,
    kProductName = 17,
    kPhysicalSelectionLevel = 20,
};

enum class RegistryType { None, Dword, String };

struct RegistryEntry {
    std::string_view name;  // empty: an unused index
    platform::RootKey root;
    RegistryType type;
};

inline constexpr int kRegistryValueCount = 21;

inline constexpr std::array<RegistryEntry, kRegistryValueCount> kRegistryTable{{
    {"Main Frame Placement", platform::HKEY_CURRENT_USER, RegistryType::String},
    {"Splitter", platform::HKEY_CURRENT_USER, RegistryType::Dword},
    {"Toolbar Main Visible", platform::HKEY_CURRENT_USER, RegistryType::Dword},
    {"Toolbar Loads Visible", platform::HKEY_CURRENT_USER, RegistryType::Dword},
    {"Toolbar Controls Visible", platform::HKEY_CURRENT_USER, RegistryType::Dword},
    {"Status Bar Visible", platform::HKEY_CURRENT_USER, RegistryType::Dword},
    {"Toolbar Large Icons", platform::HKEY_CURRENT_USER, RegistryType::Dword},
    {"Comm Port", platform::HKEY_CURRENT_USER, RegistryType::String},
    {"", platform::HKEY_CURRENT_USER, RegistryType::None},
    {"", platform::HKEY_CURRENT_USER, RegistryType::None},
    {"Active Treeview Mode", platform::HKEY_CURRENT_USER, RegistryType::Dword},
    {"Interface Display Modes", platform::HKEY_CURRENT_USER, RegistryType::Dword},
    {"Lock System", platform::HKEY_CURRENT_USER, RegistryType::Dword},
    {"EnhancedIR", platform::HKEY_CURRENT_USER, RegistryType::Dword},
    {"Dynamic Product Fields - Loads", platform::HKEY_LOCAL_MACHINE, RegistryType::Dword},
    {"Dynamic Product Fields - Controls", platform::HKEY_LOCAL_MACHINE, RegistryType::Dword},
    {"Company Name", platform::HKEY_LOCAL_MACHINE, RegistryType::String},
    {"Product Name", platform::HKEY_LOCAL_MACHINE, RegistryType::String},
    {"", platform::HKEY_CURRENT_USER, RegistryType::None},
    {"", platform::HKEY_CURRENT_USER, RegistryType::None},
    {"Physical Selection Level", platform::HKEY_LOCAL_MACHINE, RegistryType::Dword},
}};

// Defaults the callers preset before a read (a missing value keeps them).
inline constexpr uint32_t kDefaultSplitter = 260;
inline constexpr uint32_t kDefaultStatusBarVisible = 1;
inline constexpr uint32_t kDefaultToolbarLargeIcons = 0;
inline constexpr uint32_t kDefaultActiveTreeviewMode = 0;
inline constexpr uint32_t kDefaultInterfaceDisplayModes = 0x0101;
inline constexpr uint32_t kDefaultLockSystem = 0;
inline constexpr uint32_t kDefaultEnhancedIR = 0;
inline constexpr uint32_t kDefaultPhysicalSelectionLevel = 146;

inline constexpr const char* kUserModeValue = "UserMode";
// The per-user folder of the last network file chosen in a file dialog.
inline constexpr const char* kLastFileFolderValue = "Last File Folder";
// The installation value holding the access code of the history window's
// hidden switch to the service mode (capital letters and digits).
inline constexpr const char* kServiceAccessCodeValue = "Service Access Code";
inline constexpr std::size_t kServiceAccessCodeMaxLength = 16;
inline constexpr const char* kNotInstalledText = "Application not installed properly, please re-install.";
inline constexpr const char* kNotInstalledCaption = "Error";

// A string value fits a buffer of this many characters, its terminator included.
inline constexpr std::size_t kRegistryStringBuffer = 260;
// The placement text is read up to this many characters.
inline constexpr std::size_t kPlacementTextLimit = 255;
// A restored window that does not fit the work area gets the work area less this on each side.
inline constexpr int kWorkAreaMargin = 20;

// User modes stored in "UserMode".
enum UserMode : uint32_t {
    kUserModeSimple = 0,
    kUserModeAdvanced = 1,
    kUserModeService = 2,
    kUserModeProductionTest = 3,
};

// A rectangle as the placement text holds it: right and bottom exclusive.
struct PlacementRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const PlacementRect&, const PlacementRect&) = default;
};

// The ten fields of a window placement after its length.
struct WindowPlacement {
    uint32_t flags = 0;
    uint32_t showCmd = 0;
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    PlacementRect normal;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

inline constexpr uint32_t kShowNormal = 1;
inline constexpr uint32_t kShowMinimized = 2;
inline constexpr uint32_t kShowMaximized = 3;
inline constexpr uint32_t kShowRestore = 9;

// "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d".
std::string FormatPlacement(const WindowPlacement& placement);
// All ten fields, numbers only, nothing after them; otherwise nothing.
std::optional<WindowPlacement> ParsePlacement(std::string_view text);
// The placement a restore applies: the stored one when it parses and its normal
// rectangle lies inside the work area, else the work area less 20 px (the rest
// zero when nothing parsed); the show command always "restore".
WindowPlacement PlacementToRestore(std::optional<WindowPlacement> stored, const PlacementRect& workArea);

class CRegistryManager final : public ::CRegistryManager {
public:
    CRegistryManager();
    ~CRegistryManager() override;

    static const RegistryEntry* Entry(int index);

    // A DWORD of the table: true when read; otherwise out keeps its value and
    // the installation message is shown for the required installation values.
    bool GetDword(uint32_t& out, int index) override;
    // The setters return whether the change was made: saved to the file, or on
    // a thread that saves in the background (BeginBackgroundSettings) queued to
    // be saved. A change that could not be saved (the settings file locked by
    // another process for too long, or not writable) stays in memory and is
    // saved with the next change that can be.
    bool SetDword(uint32_t value, int index);
    // A string of the table; at most 259 characters fit, a longer value or one
    // of another type counts as missing.
    bool GetString(std::string& out, int index);
    bool SetString(std::string_view text, int index);

    uint32_t GetUserMode();
    bool SetUserMode(uint32_t mode);
    // The installation's service access code; empty (the switch is off) when
    // missing, longer than 16 characters, or holding anything but capital
    // letters and digits. Like "UserMode" a convenience, not access control.
    std::string GetServiceAccessCode();

    // The folder of the last network file chosen in a file dialog; empty when
    // none is stored (or the value is not a string).
    std::string GetLastFileFolder();
    void SetLastFileFolder(std::string_view folder);

    // Deletes a per-user value under the program's key (the key is created
    // when missing). False when it could not be deleted (a missing value is
    // not a failure).
    bool DeleteUserValue(std::string_view name);

    // Saves a live, not minimized frame's placement; restores the stored one
    // (or the work area's) on a frame being created.
    void SaveWindowPlacement(QWidget* frame);
    void RestoreWindowPlacement(QWidget* frame);

    // The installation message ("Error", no owner, through the program's
    // message box) for the required installation values 14-17; nothing for
    // any other index.
    void ReportMissingValue(int index);
};

// Settings changes made on the calling thread (the GUI thread) are made in
// memory at once and saved in the background by the settings store's writer,
// which waits its turn for the settings file like any other instance; the
// calling thread never waits for the file. What then could not be saved (at
// once for a file that may not be written, after platform's
// kBackgroundSaveBoundMs while another instance holds it), and changes
// dropped because another instance saved a newer one, are told to the user
// from the event loop (caption: the program's name). Returns whether the
// thread saved in the background before.
bool BeginBackgroundSettings(const std::string& caption);
// The thread saves as before; nothing more is told.
void EndBackgroundSettings(bool before);

// Has the changes that could not be saved tried again in the background (from
// any thread; nothing when none are unsaved).
void RetryUnsavedSettingsLater();

// At exit: the changes still unsaved are tried once more (waiting as long as
// any thread may); those that still cannot be saved are named to the user in
// one message (kSettingsNotKeptText, the program's name as caption), after the
// changes dropped meanwhile and not yet named (kSettingsDroppedText), and are
// then given up. Returns the unsaved settings' names (empty when every change
// is saved).
std::vector<std::string> SaveSettingsBeforeExit(const std::string& caption);

// Whether a change that could not be saved is kept (and saved later): not when
// the settings file cannot be used at all, which refuses every change.
bool UnsavedSettingsAreKept();

// Shows what the settings store told and the user has not yet been shown
// (also called from the event loop when the store tells something).
void ShowSettingsNotices();

// The message at exit; %s: the settings, one a line.
inline constexpr const char* kSettingsNotKeptText =
    "The following settings could not be saved:\n\n%s\n\nAnother program holds the settings file, or it "
    "may not be written. These settings will not be kept.";

// Said where the user asked for a change that could not even be made.
inline constexpr const char* kSettingsNotSavedText =
    "The settings could not be saved: another program holds the settings file, or it may not be "
    "written. The change is kept and saved with the next change that can be.";

// Said where the user asked for a change that was refused, not kept: the
// settings file cannot be used.
inline constexpr const char* kSettingsRefusedText =
    "The settings could not be saved: the settings file cannot be used (another program may have damaged "
    "or replaced it). The change is not saved.";

// Said when changes waiting to be saved find the settings file unusable.
inline constexpr const char* kSettingsFileUnusableText =
    "The settings could not be saved: the settings file cannot be used (another program may have damaged "
    "or replaced it). The changes are kept and saved once it can be used again.";

// Said when changes saved in the background still could not be saved; %d:
// the seconds they may wait for another program.
inline constexpr const char* kSettingsNotSavedInTimeText =
    "The settings could not be saved: another program has held the settings file for more than %d "
    "seconds, or it may not be written. The changes are kept and saved as soon as they can be.";

// Said when another program saved a newer change of settings changed here; %s:
// the settings, one a line.
inline constexpr const char* kSettingsDroppedText =
    "The following settings were changed by another program after they were changed here:\n\n%s\n\n"
    "The other program's newer settings are kept.";

}  // namespace shell
