#include "shell/file/merge_restore_manager.h"

#include <string>
#include <utility>

#include "dali/dali_helpers.h"
#include "dali/device_catalogue.h"
#include "network/app_services.h"
#include "network/dali_subnet.h"
#include "network/engine_interfaces.h"
#include "network/engine_manager.h"
#include "network/engine_owner.h"
#include "network/network_file_codec.h"
#include "platform/com/hresult.h"
#include "platform/log/log.h"
#include "platform/storage/storage.h"
#include "views/common/wait_cursor.h"

namespace shell {
namespace {

constexpr platform::Logger kLog("merge");

// Control gear keeps its random address in image bytes 34-36.
constexpr int kGearRandomAddress = 34;
constexpr int kRandomAddressSize = 3;

// Stands in when no matching dialog can be made: it lists nothing and a run
// that needs it is cancelled, so no file device is dropped unseen.
class NoMatchDialog final : public IMatchUnmatchedDlg {
public:
    void SetNetwork(CDaliSubnet*) override {}
    void AddUnmatched(IDeviceEngine* engine, bool project) override {
        if (project && engine && engine->GetDeviceType() != DeviceTypeId::kUnrecognised) unmatched_ = true;
    }
    bool HasUnmatched() const override { return unmatched_; }
    bool RunModal() override {
        kLog.Error("no device-matching dialog is available: the merge or restore is cancelled");
        return false;
    }

private:
    bool unmatched_ = false;
};

}  // namespace

// Events are held back for the whole run; every way out raises event 1 and
// lets them through again, so the views are refreshed once.
class CMergeRestoreManager::HeldEvents {
public:
    explicit HeldEvents(CDaliSubnet& network) : network_(network) { network_.SuspendEvents(); }
    ~HeldEvents() {
        network_.PostEvent(SystemEvent::AllChanged, 0);
        network_.ResumeEvents();
    }
    HeldEvents(const HeldEvents&) = delete;
    HeldEvents& operator=(const HeldEvents&) = delete;

private:
    CDaliSubnet& network_;
};

CMergeRestoreManager::NetworkRecord CMergeRestoreManager::RecordOf(CDaliSubnet& network) {
    NetworkRecord record;
    if (const char* name = network.GetName()) record.name = name;
    for (int g = 0; g < CDaliSystem::kGroupCount; ++g) record.groups.push_back(network.GetGroupName(g));
    return record;
}

CMergeRestoreManager::CMergeRestoreManager(bool readOnly) : readOnly_(readOnly) {}

CMergeRestoreManager::~CMergeRestoreManager() = default;

MatchResult CMergeRestoreManager::CompareAddress(const IDeviceEngine* project, const IDeviceEngine* network) {
    if (project && network) {
        const bool sameType = project->GetDeviceType() == network->GetDeviceType();
        const bool sameState = project->IsMissing() == network->IsMissing();
        return sameType && sameState ? MatchResult::Matched : MatchResult::Different;
    }
    if (project) return MatchResult::ProjectOnly;
    if (network) return MatchResult::NetworkOnly;
    return MatchResult::Neither;
}

NetworkFile::ReadResult CMergeRestoreManager::Run(platform::Storage& root, CDaliSubnet& network, bool merge,
                                                  bool online, const NetworkFile::ExtraStreams& extras,
                                                  const std::function<void()>& placed) {
    network_ = &network;
    merge_ = merge;
    dialogOnline_ = online;
    onPlaced_ = placed;
    NetworkFile::ReadResult result;
    try {
        result = NetworkFile::Read(root, readOnly_, network, network.GetEngineManager().GetMergeSet(), extras,
                                   *this);
    } catch (const platform::ComError& error) {
        if (!held_) throw;  // nothing taken apart yet
        // Whatever the storage refused on the way, the file is not taken in
        // half-read: the previous network comes back.
        kLog.Error(std::string("reading the network file failed: ") + error.what());
        problem_ =
            "It could not be read: " + (error.Detail().empty() ? error.ErrorMessage() : error.Detail());
        if (problem_.back() != '.') problem_ += '.';
        ReportCorruptFile();
        held_.reset();
        result.status = NetworkFile::ReadStatus::DamagedDevices;
        result.reason = problem_;
        return result;
    } catch (...) {
        // Nothing of the file is kept; the error itself is the caller's.
        if (held_ && !placed_) RestorePrevious();
        held_.reset();
        throw;
    }
    if (result.status == NetworkFile::ReadStatus::DamagedDevices ||
        result.status == NetworkFile::ReadStatus::DamagedNetwork) {
        problem_ = result.reason;
        ReportCorruptFile();
    }
    held_.reset();
    return result;
}

void CMergeRestoreManager::Begin(uint16_t version) {
    formatVersion_ = version;
    held_ = std::make_unique<HeldEvents>(*network_);
    online_ = network_->IsOnline();
    manager_ = &network_->GetEngineManager();
    manager_->MoveMainToBackup();
    KeepPreviousStates();
    dialog_.reset();
    if (dialogFactory_) dialog_ = dialogFactory_(merge_, dialogOnline_);
    if (!dialog_) dialog_ = std::make_unique<NoMatchDialog>();
    dialog_->SetNetwork(network_);
}

bool CMergeRestoreManager::TakeDevices() {
    {
        views::CWaitCursor wait;
        if (merge_) {
            ListAllUnmatched();
        } else {
            Restore();
        }
    }
    if (dialog_->HasUnmatched() && !dialog_->RunModal()) {
        RestorePrevious();
        return false;
    }
    // The network record is read before the previous devices are let go, so
    // that a damaged record can still put them back.
    before_ = RecordOf(*network_);
    wasModified_ = network_->IsImageModified();
    return true;
}

void CMergeRestoreManager::PlaceDevices() {
    FinishSets();
    // A restore gives back what the file holds. A merge makes a network that
    // is in no file yet: unless it left the network as it was, it is modified,
    // so that Backup and the save question do not let it go unsaved.
    network_->SetImageModified(merge_ && (wasModified_ || MergeChangedNetwork(before_)));
    placed_ = true;
    held_.reset();
    if (onPlaced_) onPlaced_();
}

void CMergeRestoreManager::ListAllUnmatched() {
    CDeviceEngineSet& mergeSet = manager_->GetMergeSet();
    CDeviceEngineSet& backupSet = manager_->GetBackupSet();
    for (int address = 0; address < kAddressCount; ++address) {
        IDeviceEngine* project = mergeSet.GetAt(address);
        if (project && project->GetDeviceType() != DeviceTypeId::kUnrecognised)
            dialog_->AddUnmatched(project, true);
    }
    for (int address = 0; address < kAddressCount; ++address) {
        IDeviceEngine* previous = backupSet.GetAt(address);
        if (previous && previous->GetDeviceType() != DeviceTypeId::kUnrecognised)
            dialog_->AddUnmatched(previous, false);
    }
}

void CMergeRestoreManager::Restore() {
    if (online_) {
        RestoreOnline();
    } else {
        RestoreOffline();
    }
}

void CMergeRestoreManager::RestoreOffline() {
    CDeviceEngineSet& mergeSet = manager_->GetMergeSet();
    CDeviceEngineSet& backupSet = manager_->GetBackupSet();
    CMainDeviceEngineSet& mainSet = manager_->GetMainSet();
    for (int address = 0; address < kAddressCount; ++address) {
        // The main set is empty: nothing is replaced.
        if (EnginePtr project = mergeSet.ReleaseAt(address))
            (void)mainSet.ReplaceAt(address, std::move(project));
    }
    // The previous devices are flagged rather than deleted here: the finishing
    // walk deletes them, and until then a damaged network record can still
    // bring them back.
    for (int address = 0; address < kAddressCount; ++address) {
        if (backupSet.GetAt(address)) backupSet.SetSlotFlag(address, 1);
    }
}

void CMergeRestoreManager::RestoreOnline() {
    CDeviceEngineSet& mergeSet = manager_->GetMergeSet();
    CDeviceEngineSet& backupSet = manager_->GetBackupSet();
    const int count = backupSet.GetCount();
    network_->BeginProgress(kProgressBar);
    network_->SetProgressRange(kProgressBar, 0, count, count, kRestoringText);
    for (int address = 0; address < kAddressCount; ++address) {
        IDeviceEngine* project = mergeSet.GetAt(address);
        IDeviceEngine* previous = backupSet.GetAt(address);
        try {
            ApplyMatch(CompareAddress(project, previous), address);
        } catch (const char* text) {
            kLog.Warning(std::string("restoring address ") + std::to_string(address) + ": " +
                         (text ? text : ""));
        } catch (const platform::ComError& error) {
            kLog.Warning(std::string("restoring address ") + std::to_string(address) + ": " + error.what());
        }
        if (previous) network_->StepProgress(kProgressBar, 1);
    }
    network_->CompleteProgress(kProgressBar);
    network_->EndProgress(kProgressBar);
}

void CMergeRestoreManager::ApplyMatch(MatchResult result, int address) {
    CDeviceEngineSet& mergeSet = manager_->GetMergeSet();
    CDeviceEngineSet& backupSet = manager_->GetBackupSet();
    IDeviceEngine* project = mergeSet.GetAt(address);
    IDeviceEngine* previous = backupSet.GetAt(address);
    switch (result) {
    case MatchResult::Matched: {
        if (IsLoadType(project->GetDeviceType())) {
            // The gear keeps the random address it has drawn on the line.
            uint8_t random[kRandomAddressSize] = {};
            if (previous->GetBytes(kGearRandomAddress, kGearRandomAddress + kRandomAddressSize - 1, random)) {
                project->SetBytes(kGearRandomAddress, kRandomAddressSize, random);
            }
        }
        EnginePtr taken = mergeSet.ReleaseAt(address);
        IDeviceEngine* engine = taken.get();
        if (manager_->GetMainSet().ReplaceAt(address, std::move(taken)) == CDeviceEngineSet::kBadIndex)
            return;
        backupSet.SetSlotFlag(address, 1);
        manager_->WriteBackDevice(engine);
        break;
    }
    case MatchResult::ProjectOnly: dialog_->AddUnmatched(project, true); break;
    case MatchResult::NetworkOnly: dialog_->AddUnmatched(previous, false); break;
    case MatchResult::Different:
        dialog_->AddUnmatched(project, true);
        dialog_->AddUnmatched(previous, false);
        break;
    case MatchResult::Neither: break;
    }
}

void CMergeRestoreManager::FinishSets() {
    CDeviceEngineSet& mergeSet = manager_->GetMergeSet();
    CDeviceEngineSet& backupSet = manager_->GetBackupSet();
    CMainDeviceEngineSet& mainSet = manager_->GetMainSet();
    for (int address = 0; address < kAddressCount; ++address) {
        if (!backupSet.DeleteIfFlagged(address) && backupSet.GetAt(address)) {
            if (!mainSet.GetAt(address)) {
                (void)mainSet.ReplaceAt(address, backupSet.ReleaseAt(address));
            } else {
                // The matching dialog never places a device over an unflagged
                // previous one; should it happen, the placed device stays.
                kLog.Warning("address " + std::to_string(address) +
                             " was taken; its previous device is dropped");
                (void)backupSet.RemoveAt(address);
            }
        }
        // A file device no one took: not part of the network.
        (void)mergeSet.DeleteIfFlagged(address);
    }
    mergeSet.DeleteAll();
    backupSet.DeleteAll();
}

bool CMergeRestoreManager::MergeChangedNetwork(const NetworkRecord& before) const {
    if (RecordOf(*network_) != before) return true;
    const CMainDeviceEngineSet& mainSet = manager_->GetMainSet();
    for (int address = 0; address < kAddressCount; ++address) {
        const KeptState& kept = kept_[static_cast<std::size_t>(address)];
        const IDeviceEngine* engine = mainSet.GetAt(address);
        // A file device taken in, a previous device let go, or one made
        // virtual or physical.
        if (engine != kept.engine) return true;
        if (engine && (engine->IsMissing() != 0) != kept.missing) return true;
    }
    return false;
}

void CMergeRestoreManager::KeepPreviousStates() {
    const CDeviceEngineSet& backupSet = manager_->GetBackupSet();
    for (int address = 0; address < kAddressCount; ++address) {
        const IDeviceEngine* engine = backupSet.DeviceAtSlot(address);
        kept_[static_cast<std::size_t>(address)] =
            engine ? KeptState{engine, engine->IsMissing() != 0, engine->IsRemovable() != 0} : KeptState{};
    }
}

void CMergeRestoreManager::RestorePrevious() {
    // The matching dialog may have made previous devices virtual or physical;
    // the network comes back as it was, before it is written to the line.
    CDeviceEngineSet& backupSet = manager_->GetBackupSet();
    for (int address = 0; address < kAddressCount; ++address) {
        const KeptState& kept = kept_[static_cast<std::size_t>(address)];
        IDeviceEngine* engine = backupSet.DeviceAtSlot(address);
        if (!engine || engine != kept.engine) continue;
        if ((engine->IsMissing() != 0) != kept.missing) engine->SetMissing(kept.missing ? 1 : 0);
        engine->SetRemovable(kept.removable ? 1 : 0);
    }
    manager_->RestoreFromBackup();
}

void CMergeRestoreManager::ReportCorruptFile() {
    std::string text = kCorruptFileText;
    if (!problem_.empty()) text += "\n\n" + problem_ + NetworkFile::NewerFormatNote(formatVersion_);
    // The program's services, as the network was given them.
    if (IAppServices* app = network_ ? network_->GetApplication() : nullptr) {
        PromptUser(*app, text, app->GetAppName(), PromptButtons::Ok, PromptIcon::Warning);
    }
    RestorePrevious();
}

}  // namespace shell
