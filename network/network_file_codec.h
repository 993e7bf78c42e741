#pragma once

// The network file (".dal") as the core writes and reads it: a compound file
// whose root holds
//
//   "Quorell"          stream, 2 bytes: format major and minor version (2, 0)
//   "Channel Graph"    stream, the channel graph's display order (an extra
//                      stream: its content belongs to the layer that shows it)
//   "System"           storage:
//     "Dali System"    storage with the stream "Dali System": the network
//                      record (CDaliSystem::WriteRecord / ReadRecord)
//     "Devices"        storage, one stream per device, named by its short
//                      address plus one ("1".."63"): the device record
//                      (device_record.h)
//
// A file without "Quorell" is of the first format, version 1.0. Its load
// records hold only the first CpDaliDeviceEngine::kFirstFormatImageSize bytes
// of the image, and it could leave a control device's product code (image
// bytes 0-6) blank; reading repairs both. Every other version, older or newer,
// reads like 2.0, and no file is refused for its version.
//
// The file container itself (creating, committing, opening read-only) is the
// caller's; this codec fills and reads an open root storage. Reading brings
// the devices into an engine set and the network record into the network;
// keeping the previous network until the whole file has been read is the
// caller's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CDaliSystem;
class CDeviceEngineSet;
class CpDaliDeviceEngine;
namespace platform {
class Storage;
class Stream;
}  // namespace platform

namespace NetworkFile {

// Names inside the file (UTF-16 in the compound file; all ASCII).
inline constexpr std::u16string_view kVersionStream = u"Quorell";
inline constexpr std::u16string_view kChannelGraphStream = u"Channel Graph";
inline constexpr std::u16string_view kSystemStorage = u"System";
inline constexpr std::u16string_view kNetworkRecordStorage = u"Dali System";
inline constexpr std::u16string_view kNetworkRecordStream = u"Dali System";
inline constexpr std::u16string_view kDevicesStorage = u"Devices";

// The version word: major << 8 | minor.
inline constexpr uint8_t kMajorVersion = 2;
inline constexpr uint8_t kMinorVersion = 0;
inline constexpr uint16_t kVersion = (kMajorVersion << 8) | kMinorVersion;
inline constexpr uint16_t kFirstFormatVersion = 0x0100;

// The content of a root stream that another layer keeps.
class IStreamContent {
public:
    // False when the content could not be written or read.
    virtual bool SaveTo(platform::Stream& stream) = 0;
    virtual bool LoadFrom(platform::Stream& stream) = 0;

protected:
    ~IStreamContent() = default;
};

// The extra streams' contents. A stream without content is written empty and
// not read.
struct ExtraStreams {
    IStreamContent* channelOrder = nullptr;  // "Channel Graph"
};

// ---- names ----

// The device stream of a short address: the address plus one in decimal.
std::string DeviceStreamName(int shortAddress);
// The short address a device stream stands for ("1".."63", leading zeros
// allowed); nothing for any other name.
std::optional<int> AddressFromStreamName(std::u16string_view name);

// ---- writing ----

// Fills a new, empty root: the version, the extra streams, then "System" with
// the network's records. False when an extra stream's content or a device
// could not be written (the root then holds part of a file and must not be
// committed). Storage errors throw platform::ComError.
bool Write(platform::Storage& root, CDaliSystem& network, const ExtraStreams& extras);

// ---- reading ----

// The caller's part of a read, between the codec's steps.
class IReadSteps {
public:
    // The file is a network file of this version; its devices are read next.
    virtual void Begin(uint16_t version) = 0;
    // The file's devices are in the set: takes them into the network (the
    // matching). False cancels the read; nothing more is read.
    virtual bool TakeDevices() = 0;
    // The network record is read too: puts the devices in place, so that the
    // extra streams, which refer to them, can be read.
    virtual void PlaceDevices() = 0;

protected:
    ~IReadSteps() = default;
};

enum class ReadStatus {
    Done,
    Cancelled,       // TakeDevices said no
    NoVersion,       // damaged: the format version cannot be read
    NoSystem,        // no "System": not a network file of this program
    DamagedDevices,  // a device record proves damaged (ReadDevices)
    DamagedNetwork,  // the network record proves damaged (ReadNetworkRecord)
};

struct ReadResult {
    ReadStatus status = ReadStatus::NoVersion;
    uint16_t version = 0;  // the file's format version, once it is read
    // Why the file did not read, in plain words for the user (one sentence,
    // with the newer-format note where it is not a network file).
    std::string reason;
    // False when an extra stream's content could not read its stream (the
    // file counts as read all the same).
    bool extrasRead = true;
};

// Reads the file in the order Write fills it: the version, "System" (the
// devices into the set, the caller's matching, the network record), then the
// extra streams. Steps are called only for a network file: Begin once the
// version and "System" are found, TakeDevices when every device is in the
// set, PlaceDevices after the network record. A damaged record ends the read
// there (what was read stays in the set and the network, as with ReadDevices
// and ReadNetworkRecord). Storage errors on the way throw platform::ComError,
// except in the extra streams, which then count as not read.
ReadResult Read(platform::Storage& root, bool readOnly, CDaliSystem& network, CDeviceEngineSet& into,
                const ExtraStreams& extras, IReadSteps& steps);

// The mode the storages inside an open file are opened with: read-only and
// exclusive, or read-write and exclusive.
uint32_t ElementMode(bool readOnly);

// The format version: 1.0 without "Quorell"; nothing when the stream holds
// fewer than two bytes or cannot be read (a damaged file).
std::optional<uint16_t> ReadVersion(platform::Storage& root);

// "System", null when the file has none or it cannot be opened.
std::shared_ptr<platform::Storage> OpenSystem(platform::Storage& root, bool readOnly);

// Every device record of "System/Devices" into the set, which makes the
// engines (CreateEngineAt: the merge set), in the order the storage lists the
// streams. Names that are no device stream, and elements that are no stream,
// are skipped; so are unrecognised devices (0xFFFE). A type no engine is made
// for (0xFFFF) empties its address and shows the set's engine warning; a type
// the factory refuses is skipped (the set shows its warning). False, with the
// reason logged, when the file proves damaged: no "Devices", a stream that
// cannot be opened, a type id that cannot be read or does not fit 16 bits, or
// a record that does not read whole. The engines read so far stay in the set.
// When given, reason receives why the file proves damaged, in plain words for
// the user (one sentence).
bool ReadDevices(platform::Storage& system, uint16_t version, bool readOnly, CDeviceEngineSet& into,
                 std::string* reason = nullptr);

// One device record into an engine made for its type, with the first format's
// repairs when firstFormat is set: a load reads the short image; a control
// device whose product code is unknown gets its type's default code. False
// when the record does not read whole.
bool ReadDeviceRecord(CpDaliDeviceEngine& engine, platform::Stream& stream, bool firstFormat);

// The network's name and group names from "System/Dali System". A missing
// storage or stream changes nothing (true). False when the record is damaged;
// the network's names and modified flag are then as they were.
// reason as for ReadDevices.
bool ReadNetworkRecord(platform::Storage& system, bool readOnly, CDaliSystem& network,
                       std::string* reason = nullptr);

// For a file that did not load: a note when its format is newer than this
// program writes (" It was written in format 3.0, newer than this program's
// 2.0."), else empty.
std::string NewerFormatNote(uint16_t version);

// The extra streams present into their contents. False when a content could
// not read its stream (what it keeps then is its own affair).
bool ReadExtraStreams(platform::Storage& root, const ExtraStreams& extras);

}  // namespace NetworkFile
