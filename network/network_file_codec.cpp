/*
 * Fills an open root storage from a network and reads one back. Writing goes version word, channel
 * order, then the system storage, filled by the network object. Reading is a chain in which a
 * failed step ends the read: version, system storage, device records into the engine set, network
 * record, extra streams, with the caller's IReadSteps callbacks in between. Failures before the
 * extra streams come back as a status and a reason; a stream failure there leaves the status at
 * Done. The version also goes to the device records, where it switches on the first format's
 * repairs.
 */
#include "network/network_file_codec.h"

#include <array>
#include <string>

#include "dali/dali_helpers.h"
#include "dali/device_type.h"
#include "network/app_services.h"
#include "network/dali_system.h"
#include "network/device_record.h"
#include "network/engine.h"
#include "network/engine_manager.h"
#include "platform/com/hresult.h"
#include "platform/log/log.h"
#include "platform/storage/storage.h"

namespace NetworkFile {
namespace {

constexpr platform::Logger kLog("network-file");

constexpr uint32_t kCreateMode = platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE;
constexpr uint32_t kReadStreamMode = platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE;
constexpr int kVersionByteShift = 8;
using VersionWord = std::array<uint8_t, 2>;  // major, minor
// Longer digit strings cannot name an address and are not evaluated further.
constexpr std::size_t kMaxNameDigits = 6;

// The first format could leave a control device's product code blank; it
// gets the code a new engine of its type carries.
void RepairProductCode(CpDaliDeviceEngine& engine) {
    // The code is read from and written back to the start of the image, so an image that is
    // missing or shorter than kCodeBytes has no room for it and is left as it is.
    if (IsLoadType(engine.GetDeviceType()) || !engine.GetImage() ||
        engine.GetSize() < CpDeviceType::kCodeBytes) {
        return;
    }
    const uint64_t stored = CpDeviceType::ReadProductCode(engine.GetImage());
    const uint64_t code = CpDeviceType::DefaultCode(engine.GetDeviceType());
    // A stored code that the lookup recognises is kept, even if it belongs to another type than
    // the engine's. A default code of 0 means there is nothing to put in its place.
    if (CpDeviceType::LookUpProductCode(stored) != DeviceTypeId::kUnrecognised || code == 0) return;
    const auto bytes = CpDeviceType::EncodeProductCode(code);
    engine.SetBytes(0, static_cast<int>(bytes.size()), bytes.data());
    engine.CommitImage();
}

}  // namespace

// Inverse of AddressFromStreamName: 0 gives "1", 62 gives "63". The range is not checked here; -1
// would give "0", a name the reader skips.
std::string DeviceStreamName(int shortAddress) { return std::to_string(shortAddress + 1); }

std::optional<int> AddressFromStreamName(std::u16string_view name) {
    // The length limit also keeps the sum below from overflowing: six digits reach 999999 at most.
    if (name.empty() || name.size() > kMaxNameDigits) return std::nullopt;
    int value = 0;
    for (char16_t c : name) {
        if (c < u'0' || c > u'9') return std::nullopt;
        // For "12" the value goes 1, then 1 * 10 + 2 = 12, which is address 11. "7" and "007" both
        // end at address 6, so two streams of one file can stand for the same address.
        value = value * 10 + (c - u'0');
    }
    const int address = value - 1;
    if (address < 0 || address >= CDaliSystem::kAddressCount) return std::nullopt;
    return address;
}

// ---------------------------------------------------------------------------
// Writing

bool Write(platform::Storage& root, CDaliSystem& network, const ExtraStreams& extras) {
    // Without its version the file would read back as the first format and
    // have that format's repairs applied to it.
    const auto version = root.CreateStream(kVersionStream, kCreateMode);
    // Stored as two single bytes, major first, so the layout does not depend on the machine's byte
    // order. ReadVersion puts them together in the same order.
    const VersionWord word{kMajorVersion, kMinorVersion};
    version->Write(word.data(), word.size());

    const auto order = root.CreateStream(kChannelGraphStream, kCreateMode);
    // Leaving here means "System" was not created yet, so a root abandoned at this point would
    // read back as NoSystem.
    if (extras.channelOrder && !extras.channelOrder->SaveTo(*order)) {
        kLog.Warning("the channel order could not be written");
        return false;
    }

    const auto system = root.CreateStorage(kSystemStorage, kCreateMode);
    return network.WriteRecord(system.get()) == DeviceRecord::kDone;
}

// ---------------------------------------------------------------------------
// Reading

uint32_t ElementMode(bool readOnly) {
    // Compound files open inner elements in exclusive mode only, and an element cannot get write
    // access under a parent opened for reading. The flag must therefore match how the root was
    // opened.
    return (readOnly ? platform::STGM_READ : platform::STGM_READWRITE) | platform::STGM_SHARE_EXCLUSIVE;
}

std::optional<uint16_t> ReadVersion(platform::Storage& root) {
    std::shared_ptr<platform::Stream> stream;
    const platform::HRESULT hr = root.TryOpenStream(kVersionStream, kReadStreamMode, stream);
    // Only a missing stream stands for the first format. Taking any other failure for it would run
    // the first format's repairs on a file of unknown version.
    if (hr == platform::STG_E_FILENOTFOUND) return kFirstFormatVersion;
    if (platform::FAILED(hr) || !stream) return std::nullopt;
    VersionWord word{};
    std::size_t read = 0;
    // A read can succeed and still deliver fewer bytes than asked for, so the count is checked
    // too. Bytes after the second are ignored.
    if (platform::FAILED(stream->TryRead(word.data(), word.size(), &read)) || read != word.size()) {
        return std::nullopt;
    }
    // Bytes 2, 0 give 0x0200, equal to kVersion. Bytes 1, 0 give 0x0100, so a file that states
    // version 1.0 is treated like one without the stream.
    return static_cast<uint16_t>((word[0] << kVersionByteShift) | word[1]);
}

std::shared_ptr<platform::Storage> OpenSystem(platform::Storage& root, bool readOnly) {
    std::shared_ptr<platform::Storage> system;
    // The cause of the failure is dropped: Read reports a storage that cannot be opened in the
    // same way as a missing one.
    if (platform::FAILED(root.TryOpenStorage(kSystemStorage, ElementMode(readOnly), system))) return nullptr;
    return system;
}

bool ReadDeviceRecord(CpDaliDeviceEngine& engine, platform::Stream& stream, bool firstFormat) {
    // The stored type decides, not the engine's: the factory makes control
    // gear of some ids with type 0.
    const std::optional<uint16_t> stored = DeviceRecord::PeekDeviceType(&stream);
    // Has to come before ReadRecord, which needs to know that the image is the short one. The
    // product code repair has to come after it, since it works on the image the record brought.
    if (firstFormat && stored && IsLoadType(*stored)) engine.SetFirstRecordFormat(true);
    if (engine.ReadRecord(&stream) != DeviceRecord::kDone) return false;
    if (firstFormat) RepairProductCode(engine);
    return true;
}

bool ReadDevices(platform::Storage& system, uint16_t version, bool readOnly, CDeviceEngineSet& into,
                 std::string* reason) {
    // Logs the technical text, hands the user's text to the caller if it wants one, and returns
    // false, so that a damage exit is a single return statement.
    const auto fail = [reason](const std::string& logged, const std::string& why) {
        kLog.Error(logged);
        if (reason) *reason = why;
        return false;
    };
    std::shared_ptr<platform::Storage> devices;
    if (platform::FAILED(system.TryOpenStorage(kDevicesStorage, ElementMode(readOnly), devices)) ||
        !devices) {
        return fail("the network file has no device storage", "The file holds no list of devices.");
    }
    const bool firstFormat = version == kFirstFormatVersion;
    for (const platform::StatStg& element : devices->EnumElements()) {
        const std::optional<int> address = AddressFromStreamName(element.name);
        if (!address || element.type != platform::STGTY_STREAM) continue;

        std::shared_ptr<platform::Stream> stream;
        // Named as the program shows the device: its short address plus one, the stream's name.
        const std::string record = element.NameUtf8();
        if (platform::FAILED(devices->TryOpenStream(element.name, kReadStreamMode, stream)) || !stream) {
            return fail("device record " + record + " cannot be opened",
                        "The record of device " + record + " cannot be opened.");
        }
        const std::optional<uint16_t> type = DeviceRecord::PeekDeviceType(stream.get());
        if (!type) {
            return fail("device record " + record + ": no valid device type",
                        "The record of device " + record + " is damaged: it holds no valid device type.");
        }
        // Unlike the type handled next, this one leaves in place an engine that an earlier stream
        // of the same address brought.
        if (*type == DeviceTypeId::kUnrecognised) continue;
        if (*type == DeviceTypeId::kNoType) {
            // No engine is made for this id; like any refused type the stream
            // is skipped, and it replaces an earlier stream of its address.
            (void)into.RemoveAt(*address);
            PromptUser(kEngineCreateFailedText, kEngineWarningCaption, PromptButtons::Ok,
                       PromptIcon::Warning);
            continue;
        }
        // The pointer is borrowed from the set. An engine whose record fails below is not taken
        // out again, so after a false result the set can hold one that was read in part.
        CpDaliDeviceEngine* engine = into.CreateEngineAt(*address, *type);
        if (!engine) continue;  // the set has shown the factory's warning
        if (!ReadDeviceRecord(*engine, *stream, firstFormat)) {
            return fail("device record " + record + " is damaged",
                        "The record of device " + record + " is damaged.");
        }
    }
    return true;
}

// The reason is filled in first and cleared on the ways out that return true, so the failing
// returns need no text of their own. A new successful return must clear it as well.
bool ReadNetworkRecord(platform::Storage& system, bool readOnly, CDaliSystem& network, std::string* reason) {
    if (reason) *reason = "The network's own record (its name and group names) is damaged.";
    std::shared_ptr<platform::Storage> storage;
    platform::HRESULT hr = system.TryOpenStorage(kNetworkRecordStorage, ElementMode(readOnly), storage);
    if (hr == platform::STG_E_FILENOTFOUND) {
        if (reason) reason->clear();
        return true;
    }
    if (platform::FAILED(hr) || !storage) return false;
    std::shared_ptr<platform::Stream> stream;
    hr = storage->TryOpenStream(kNetworkRecordStream, kReadStreamMode, stream);
    if (hr == platform::STG_E_FILENOTFOUND) {
        if (reason) reason->clear();
        return true;
    }
    if (platform::FAILED(hr) || !stream) return false;

    // A record cut short has set some names already: they go back.
    const char* name = network.GetName();
    // A null name is kept apart from an empty one, so that the way back below restores null as
    // null. The text is copied because ReadRecord may replace what the pointer refers to.
    const std::optional<std::string> previousName = name ? std::optional<std::string>(name) : std::nullopt;
    std::array<std::string, CDaliSystem::kGroupCount> previousGroups;
    for (int g = 0; g < CDaliSystem::kGroupCount; ++g)
        previousGroups[static_cast<std::size_t>(g)] = network.GetGroupName(g);
    const bool wasModified = network.IsImageModified();

    if (network.ReadRecord(stream.get()) == DeviceRecord::kDone) {
        if (reason) reason->clear();
        return true;
    }
    kLog.Error("the network record is damaged");
    network.SetName(previousName ? previousName->c_str() : nullptr);
    for (int g = 0; g < CDaliSystem::kGroupCount; ++g) {
        network.SetGroupName(g, previousGroups[static_cast<std::size_t>(g)].c_str());
    }
    // Comes last, so that whatever the setters above do to the flag is undone too.
    network.SetImageModified(wasModified);
    return false;
}

std::string NewerFormatNote(uint16_t version) {
    // With the major version in the high byte, plain integer order is version order: 0x0201 (513)
    // is above 0x0200 (512) and is shown as "2.1".
    if (version <= kVersion) return {};
    const auto text = [](uint16_t v) {
        return std::to_string(v >> kVersionByteShift) + "." + std::to_string(v & 0xFF);
    };
    return " It was written in format " + text(version) + ", newer than this program's " + text(kVersion) +
           ".";
}

bool ReadExtraStreams(platform::Storage& root, const ExtraStreams& extras) {
    if (!extras.channelOrder) return true;
    std::shared_ptr<platform::Stream> order;
    // A stream that is absent or does not open counts as success and leaves the content as it was.
    // A stream that Write left empty does open, so LoadFrom must cope with no bytes.
    if (platform::FAILED(root.TryOpenStream(kChannelGraphStream, kReadStreamMode, order)) || !order) {
        return true;
    }
    return extras.channelOrder->LoadFrom(*order);
}

ReadResult Read(platform::Storage& root, bool readOnly, CDaliSystem& network, CDeviceEngineSet& into,
                const ExtraStreams& extras, IReadSteps& steps) {
    // Starts with the status NoVersion, which is why the first return below sets only the reason.
    ReadResult result;
    const std::optional<uint16_t> version = ReadVersion(root);
    if (!version) {
        result.reason = "The file is damaged: its format version cannot be read.";
        return result;
    }
    result.version = *version;
    const std::shared_ptr<platform::Storage> system = OpenSystem(root, readOnly);
    if (!system) {
        result.status = ReadStatus::NoSystem;
        result.reason = "It holds no \"System\" storage, so it is not a network file of this program." +
                        NewerFormatNote(*version);
        return result;
    }
    steps.Begin(*version);
    if (!ReadDevices(*system, *version, readOnly, into, &result.reason)) {
        result.status = ReadStatus::DamagedDevices;
        return result;
    }
    // The network record is read after this, so a cancelled read has not touched the network's
    // names through ReadNetworkRecord.
    if (!steps.TakeDevices()) {
        result.status = ReadStatus::Cancelled;
        return result;
    }
    // TakeDevices has already run when this fails, and PlaceDevices is then not called. The caller
    // has to be able to drop devices it has taken but not placed.
    if (!ReadNetworkRecord(*system, readOnly, network, &result.reason)) {
        result.status = ReadStatus::DamagedNetwork;
        return result;
    }
    steps.PlaceDevices();
    // Set before the extra streams, so that a storage error caught below cannot change it. An
    // exception of another type than ComError still leaves the function.
    result.status = ReadStatus::Done;
    try {
        result.extrasRead = ReadExtraStreams(root, extras);
    } catch (const platform::ComError& error) {
        // The devices are in place already: the file stays read.
        kLog.Warning(std::string("an extra stream could not be read: ") + error.what());
        result.extrasRead = false;
    }
    return result;
}

}  // namespace NetworkFile
