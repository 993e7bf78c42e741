#pragma once

// One device's record in a network file: the stream that lets an engine stand
// for its device again without reading it from the bus. Little-endian:
//
//   offset      size  field
//   0           4     device type id (signed 32-bit; every id in use fits 16 bits)
//   4           1     missing flag, 0 or 1
//   5           1     n, the name's length (0: no name)
//   6           n     the name, no terminator
//   6+n         S     the working image (S = the engine's image size)
//   6+n+S       4     firmware version; for a missing engine its stored missing version
//   10+n+S      ...   per input i: a length byte m, then m characters of sub-device name i
//
// The record carries no size of its own: S and the input count follow from the
// engine class chosen for the type. Control gear appends more after the input
// names (it overrides the tail operations), so a reader never expects the
// stream to end after the base tail.
//
// These are the base operations of CpDaliDeviceEngine's record virtuals
// (ReadRecord / WriteRecord / ReadRecordExtra / WriteRecordExtra are defined
// with them, in device_record.cpp), and WriteRecord / ReadRecord call the
// engine's (virtual) tail operations in turn. The file around the records is
// network_file_codec.h.
//
// Every field is written and read in full or the operation fails: a stream
// that ends early or refuses a write gives 1, never a half-read success.

#include <cstdint>
#include <optional>
#include <string>

#include <string_view>

class CpDaliDeviceEngine;
namespace platform {
class Storage;
class Stream;
}  // namespace platform

namespace DeviceRecord {

// Results of the head operations.
inline constexpr int kDone = 0;
inline constexpr int kStreamFailure = 1;
inline constexpr int kNoStream = 2;
// ReadStreamString: the length byte was 0 (no text).
inline constexpr int kEmptyText = 2;

// Texts are stored with a one-byte length.
inline constexpr std::size_t kMaxTextLength = 255;

// Writes the whole record (head and image here, the tail through the engine's
// WriteRecordExtra, whose 2 means it has no tail) and clears the modified
// flag. 0 done, 1 any field could not be written (the modified flag stays
// set), 2 no stream.
[[nodiscard]] int WriteRecord(CpDaliDeviceEngine& engine, platform::Stream* stream);

// Reads a whole record into the engine: afterwards the device copy equals the
// working image and the image is not modified. The stored type replaces the
// engine's (SetDeviceType) unless its high half is set, which no id in use has
// (the record is then refused); the head, name and image are read in full
// before any of them is applied, so a record that is cut short there leaves
// the engine as it was. A tail that fails (the engine's ReadRecordExtra gives
// 1) fails the read too. 0 done, 1 stream failure, short or damaged record,
// 2 no stream. An engine marked with SetFirstRecordFormat reads only the first
// format's part of its image (the rest stays) and loses the mark.
[[nodiscard]] int ReadRecord(CpDaliDeviceEngine& engine, platform::Stream* stream);

// The base tail: the version, then the base class's sub-device name of every
// input (an empty entry beyond the names held). 0, or 1 when a write failed.
[[nodiscard]] int WriteRecordExtra(CpDaliDeviceEngine& engine, platform::Stream* stream);

// Reads the base tail: the version (into the missing version when the engine
// is marked missing), then one name per input; an empty name keeps the
// sub-device name the engine had. 0; 2 when the last name was empty; 1 after a
// failed or short read.
[[nodiscard]] int ReadRecordExtra(CpDaliDeviceEngine& engine, platform::Stream* stream);

// 4 bytes: the missing version when the engine is marked missing, else the
// firmware version. True on failure.
[[nodiscard]] bool WriteFirmwareVersion(CpDaliDeviceEngine& engine, platform::Stream* stream);
[[nodiscard]] bool ReadFirmwareVersion(CpDaliDeviceEngine& engine, platform::Stream* stream);

// Creates the stream `name` in the storage (read-write, exclusive, never over
// an existing element) and lets the engine write its record into it through
// its WriteRecord: 0 done; 1 the stream could not be created or the record
// not written; 2 no storage. The network's save of its devices counts every 1
// as a failed save.
[[nodiscard]] int WriteRecordStream(CpDaliDeviceEngine& engine, platform::Storage* storage,
                                    std::string_view name);

// One length byte (0 for null), then the characters; a text longer than 255
// characters is cut to 255 so that the length byte stays true. True on failure.
[[nodiscard]] bool WriteStreamString(platform::Stream* stream, const char* text);

// One length byte, then that many characters into `text`. 0 text read; 2 the
// length was 0 (`text` untouched); 1 the stream failed or ended early.
[[nodiscard]] int ReadStreamString(platform::Stream* stream, std::string& text);

// The type id at the start of a record (what the engine class is chosen by),
// leaving the stream at its start again. The whole 4-byte field is read, as
// ReadRecord reads it: nothing when the stream holds fewer than 4 bytes or
// fails, or when the id's high half is set (a damaged record: ReadRecord
// would refuse it).
[[nodiscard]] std::optional<uint16_t> PeekDeviceType(platform::Stream* stream);

}  // namespace DeviceRecord
