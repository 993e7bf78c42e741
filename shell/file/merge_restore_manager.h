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

#include "network/network_file_codec.h"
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

class CMergeRestoreManager : private NetworkFile::IReadSteps {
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

    // readOnly: the file's storages are opened for reading only.
    explicit CMergeRestoreManager(bool readOnly);
    virtual ~CMergeRestoreManager();
    CMergeRestoreManager(const CMergeRestoreManager&) = delete;
    CMergeRestoreManager& operator=(const CMergeRestoreManager&) = delete;

    void SetMatchDialogFactory(MatchDialogFactory factory) { dialogFactory_ = std::move(factory); }

    // Reads the network file in root into the network (NetworkFile::Read,
    // with the matching between the devices and the network record). Done
    // when the file was taken in; Cancelled when the user cancelled the
    // matching and Damaged* when the file proved damaged (the corrupt-file
    // warning has been shown), the previous network back in both; NoVersion
    // and NoSystem when the file is none to take in (nothing changed, nothing
    // shown: the reason is the caller's to show). placed runs once the file's
    // devices are in place and the events are released, before the extra
    // streams are read.
    NetworkFile::ReadResult Run(platform::Storage& root, CDaliSubnet& network, bool merge, bool online,
                                const NetworkFile::ExtraStreams& extras = {},
                                const std::function<void()>& placed = {});

    // The version of the file being read; 0 before it is known.
    uint16_t FormatVersion() const { return formatVersion_; }

    static MatchResult CompareAddress(const IDeviceEngine* project, const IDeviceEngine* network);

private:
    // The state of a previous device that the matching dialog may change.
    struct KeptState {
        const IDeviceEngine* engine = nullptr;
        bool missing = false;
        bool removable = false;
    };

    // The network's own record: its name and group names.
    struct NetworkRecord {
        std::optional<std::string> name;
        std::vector<std::string> groups;
        bool operator==(const NetworkRecord&) const = default;
    };

    class HeldEvents;

    // The steps of the read: the previous devices into the backup set and the
    // dialog made; the restore or the merge listing and the matching dialog;
    // the sets finished.
    void Begin(uint16_t version) override;
    bool TakeDevices() override;
    void PlaceDevices() override;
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
    bool merge_ = false;
    bool dialogOnline_ = false;  // the application's flag, for the dialog
    bool placed_ = false;
    CDaliSubnet* network_ = nullptr;
    std::unique_ptr<HeldEvents> held_;
    std::function<void()> onPlaced_;
    NetworkRecord before_;
    bool wasModified_ = false;
    std::unique_ptr<IMatchUnmatchedDlg> dialog_;
    CDeviceEngineManager* manager_ = nullptr;
    bool readOnly_;
    uint16_t formatVersion_ = 0;
    MatchDialogFactory dialogFactory_;
    std::array<KeptState, kAddressCount> kept_{};
    std::string problem_;  // why the file proved damaged, for the warning
};

}  // namespace shell
