#pragma once

// Brings a network file's "System" storage into the open network, as a restore
// (the file goes back onto the line it came from: a file device that finds the
// same type and state at its address takes that device over) or as a merge
// (the file is a design; the user pairs its devices with the network's in the
// matching dialog).
//
// For the whole run the network's previous devices wait in the backup set and
// the file's devices in the merge set, so that Cancel in the matching dialog,
// a damaged file or an error on the way puts the previous network back as it
// was. The network's events are held back meanwhile and released on every way
// out, with one event 1 for the views.
//
// GUI thread: the run shows message boxes and the matching dialog, and waits
// for the bus while devices are written back.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/dialogs/match_unmatched.h"

class CDeviceEngineManager;
namespace platform {
class Storage;
class Stream;
}  // namespace platform

namespace shell {

// How a file device (P) and a network device (N) at one address compare.
enum class MatchResult : int {
    Matched = 0,  // same device-type id, same state (both virtual or both physical)
    ProjectOnly = 3,
    NetworkOnly = 4,
    Different = 5,  // another type, or the same type in another state
    Neither = 6,
};

class CMergeRestoreManager {
public:
    // Makes the matching dialog of one run (merge flag, the application's
    // online flag). Without one no dialog can be shown, and a run that needs
    // one ends as if it had been cancelled.
    using MatchDialogFactory = std::function<std::unique_ptr<IMatchUnmatchedDlg>(bool merge, bool online)>;

    static constexpr int kProgressBar = 1;
    static constexpr int kAddressCount = 63;
    static constexpr const char* kCorruptFileText =
        "The file being read has become corrupted!\n  The previous system is being restored";
    static constexpr const char* kRestoringText = "Restoring Network, please wait...";

    // formatVersion: major << 8 | minor of the file (the network-file codec
    // reads it); readOnly: the file's storages are opened for reading only.
    CMergeRestoreManager(uint16_t formatVersion, bool readOnly);
    virtual ~CMergeRestoreManager();
    CMergeRestoreManager(const CMergeRestoreManager&) = delete;
    CMergeRestoreManager& operator=(const CMergeRestoreManager&) = delete;

    void SetMatchDialogFactory(MatchDialogFactory factory) { dialogFactory_ = std::move(factory); }

    // Takes the file's storage "System" into the network: true when the file
    // was taken in, false when the user cancelled the matching or the file
    // proved damaged (the previous network is back then).
    bool Run(platform::Storage& system, CDaliSubnet& network, bool merge, bool online);

    static MatchResult CompareAddress(const CpDaliDeviceEngine* project, const CpDaliDeviceEngine* network);

private:
    // The state of a previous device that the matching dialog may change.
    struct KeptState {
        const CpDaliDeviceEngine* engine = nullptr;
        bool missing = false;
        bool removable = false;
    };

    // The network's own record: its name and group names.
    struct NetworkRecord {
        std::optional<std::string> name;
        std::vector<std::string> groups;
        bool operator==(const NetworkRecord&) const = default;
    };

    bool RunSteps(platform::Storage& system, bool merge);
    // The file's devices into the merge set (the network-file codec reads
    // them); false when the file proved damaged (nothing shown yet).
    bool ReadDevices(platform::Storage& system);
    // The network's name and group names; false when the record is damaged
    // (the previous names are back then). A missing record changes nothing.
    bool ReadSystemData(platform::Storage& system);
    void ListAllUnmatched();
    void Restore();
    void RestoreOffline();
    void RestoreOnline();
    void ApplyMatch(MatchResult result, int address);
    void FinishSets();
    static NetworkRecord RecordOf(CDaliSubnet& network);
    // After the finishing walk: whether the merge left the network otherwise
    // than it was before the run.
    bool MergeChangedNetwork(const NetworkRecord& before) const;
    void KeepPreviousStates();
    // The previous network back: states the dialog changed, then the sets.
    void RestorePrevious();
    // The corrupt-file warning, with the reason the reader found, then the previous network back.
    void ReportCorruptFile();

    bool online_ = false;
    CDaliSubnet* network_ = nullptr;
    std::unique_ptr<IMatchUnmatchedDlg> dialog_;
    CDeviceEngineManager* manager_ = nullptr;
    bool readOnly_;
    uint16_t formatVersion_;
    MatchDialogFactory dialogFactory_;
    std::array<KeptState, kAddressCount> kept_{};
    std::string problem_;  // why the file proved damaged, for the warning
};

}  // namespace shell
