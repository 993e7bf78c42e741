/*
 * Loads the device and name records of a stored network into the open one, keeping the previous
 * state until the result is known. Run parks the current devices in the backup set, ReadDevices
 * fills a separate merge set, and ReadSystemData writes names straight into the network. If both
 * succeed, the merge set's engines move into the main set and the backup is deleted; otherwise the
 * saved names and the backup come back. Events stay suspended throughout, so listeners get one
 * change notice at the end.
 */
#include "shell/merge_restore_manager.h"

#include <QtGlobal>

#include <array>
#include <charconv>
#include <optional>
#include <string>

#include "dali/dali_helpers.h"
#include "dali/device_type.h"
#include "network/dali_subnet.h"
#include "network/device_record.h"
#include "platform/storage/storage.h"
#include "shell/corvala_quorell_app.h"
#include "shell/message_box.h"
#include "shell/network_file.h"

namespace shell {
namespace {

constexpr const char* kCorruptFileText =
    "The file being read has become corrupted!\n  The previous system is being restored";
constexpr int kEventAllChanged = 1;
constexpr int kAddressCount = CDaliSystem::kAddressCount;
// In COM structured storage a stream inside a storage has to be opened with exclusive sharing,
// even for reading only.
constexpr uint32_t kStreamReadMode = platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE;

// Widens char by char without decoding, so it is right for ASCII names only.
std::u16string Utf16(std::string_view ascii) { return {ascii.begin(), ascii.end()}; }

// "1".."63": the short address plus one, in decimal without leading zeros.
std::optional<int> AddressOfStream(const platform::StatStg& element) {
    if (element.type != platform::STGTY_STREAM) return std::nullopt;
    const std::string name = element.NameUtf8();
    // Refusing a leading zero leaves one spelling per address: "7" gives address 6, "07" gives
    // nothing.
    if (name.empty() || name[0] == '0') return std::nullopt;
    int number = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
    // from_chars stops at the first character that is no digit, so "7a" parses as 7 and only the
    // end check rejects it. A number too large for int is caught through ec.
    if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
    // A minus sign does parse, so "-7" gets this far and falls to the lower bound.
    if (number < 1 || number > kAddressCount) return std::nullopt;
    return number - 1;
}

// The network's name and group names, to put back when the file's record proves damaged.
struct NetworkNames {
    std::string name;
    std::array<std::string, CDaliSystem::kGroupCount> groups;
    bool modified = false;

    explicit NetworkNames(CDaliSubnet& network) {
        const char* n = network.GetName();
        // A null name is kept as an empty string, since std::string must not be built from a null
        // pointer.
        name = n ? n : "";
        for (int g = 0; g < CDaliSystem::kGroupCount; ++g) groups[static_cast<std::size_t>(g)] = network.GetGroupName(g);
        modified = network.IsImageModified();
    }
    void PutBack(CDaliSubnet& network) const {
        network.SetName(name.c_str());
        for (int g = 0; g < CDaliSystem::kGroupCount; ++g) {
            (void)network.SetGroupName(g, groups[static_cast<std::size_t>(g)].c_str());
        }
        // Set last, so the saved flag stands whatever the name setters did to it.
        network.SetImageModified(modified);
    }
};

}  // namespace

CMergeRestoreManager::CMergeRestoreManager(uint16_t formatVersion, bool readOnly)
    : formatVersion_(formatVersion), readOnly_(readOnly) {}

CMergeRestoreManager::~CMergeRestoreManager() = default;

bool CMergeRestoreManager::Run(platform::Storage& system, CDaliSubnet& network, bool /*merge*/, bool /*online*/) {
    network.SuspendEvents();
    CDeviceEngineManager& engines = network.GetEngineManager();
    engines.MoveMainToBackup();
    // Must be taken before ReadSystemData, which overwrites the names in the network itself.
    const NetworkNames previous(network);

    // The short circuit matters: the names are touched only once every device record has been
    // read.
    bool taken = ReadDevices(system, network) && ReadSystemData(system, network);
    if (taken) {
        // Offline every device of the file takes its address; the previous ones go.
        CMainDeviceEngineSet& main = engines.GetMainSet();
        CMergeDeviceEngineSet& file = engines.GetMergeSet();
        for (int a = 0; a < kAddressCount; ++a) {
            // An address the file does not use releases a null engine and is passed over, so
            // nothing is put there.
            if (EnginePtr engine = file.ReleaseAt(a)) (void)main.ReplaceAt(a, std::move(engine));
        }
        engines.GetBackupSet().DeleteAll();
        // Comes after the devices are in place: the network now matches what was read, so it
        // counts as unmodified.
        network.SetImageModified(false);
    } else {
        ReportCorruptFile();
        previous.PutBack(network);
        engines.RestoreFromBackup();
    }
    // Posted on success and on failure alike, because the devices were moved in both cases.
    network.PostEvent(kEventAllChanged, 0);
    network.ResumeEvents();
    return taken;
}

bool CMergeRestoreManager::ReadDevices(platform::Storage& system, CDaliSubnet& network) {
    std::shared_ptr<platform::Storage> devices;
    if (platform::FAILED(system.TryOpenStorage(Utf16(CDaliSystem::kDevicesStorage), ElementOpenMode(readOnly_),
                                               devices)) ||
        !devices) {
        // Unlike missing system data, a missing devices storage fails the whole load.
        return false;
    }
    CMergeDeviceEngineSet& file = network.GetEngineManager().GetMergeSet();
    for (const platform::StatStg& element : devices->EnumElements()) {
        const std::optional<int> address = AddressOfStream(element);
        // Elements whose names are not addresses are skipped, not treated as damage.
        if (!address) continue;
        std::shared_ptr<platform::Stream> stream;
        if (platform::FAILED(devices->TryOpenStream(element.name, kStreamReadMode, stream)) || !stream) return false;
        const std::optional<uint16_t> type = DeviceRecord::PeekDeviceType(stream.get());
        if (!type) return false;
        // An unrecognised type drops just this device, whereas a type that cannot be read at all
        // fails the load.
        if (*type == CpDeviceType::kUnrecognised) continue;
        CpDaliDeviceEngine* engine = file.CreateEngineAt(*address, *type);
        if (!engine) continue;  // the factory refused the type and said so
        if (engine->ReadRecord(stream.get()) != DeviceRecord::kDone) return false;
        if (formatVersion_ == kFirstFormatVersion && !IsLoadType(engine->GetDeviceType())) {
            // The first format stored control devices without a valid product code.
            std::array<uint8_t, CpDeviceType::kCodeBytes> code{};
            // A product code that the lookup knows is left alone; only an unknown one is replaced
            // by the default for the engine's type.
            if (engine->GetBytes(0, static_cast<int>(code.size()) - 1, code.data()) &&
                CpDeviceType::LookUpProductCode(CpDeviceType::ReadProductCode(code.data())) ==
                    CpDeviceType::kUnrecognised) {
                code = CpDeviceType::EncodeProductCode(CpDeviceType::DefaultCode(engine->GetDeviceType()));
                (void)engine->SetBytes(0, static_cast<int>(code.size()), code.data());
                // Clears the mark after the write, so the substituted code does not count as a
                // change to the device.
                engine->SetImageModified(false);
            }
        }
    }
    return true;
}

bool CMergeRestoreManager::ReadSystemData(platform::Storage& system, CDaliSubnet& network) {
    std::shared_ptr<platform::Storage> storage;
    if (platform::FAILED(system.TryOpenStorage(Utf16(CDaliSystem::kSystemStorage), ElementOpenMode(readOnly_),
                                               storage)) ||
        !storage) {
        return true;  // the names stay as they are
    }
    std::shared_ptr<platform::Stream> stream;
    if (platform::FAILED(storage->TryOpenStream(Utf16(CDaliSystem::kSystemStream), kStreamReadMode, stream)) ||
        !stream) {
        return true;
    }
    // A failed read may already have changed some names, which is why Run puts the earlier ones
    // back.
    return network.ReadRecord(stream.get()) == DeviceRecord::kDone;
}

void CMergeRestoreManager::ReportCorruptFile() {
    MessageBoxRequest box;
    box.text = kCorruptFileText;
    CCorvalaQuorellApp* app = GetApp();
    box.caption = app ? app->GetOperationCaption() : std::string();
    box.icon = PromptIcon::Warning;
    (void)ShowMessageBox(box);
}

}  // namespace shell
