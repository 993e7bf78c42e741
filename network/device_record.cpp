#include "network/device_record.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "network/engine.h"
#include "platform/com/hresult.h"
#include "platform/storage/little_endian.h"
#include "platform/storage/storage.h"

namespace DeviceRecord {
namespace {

constexpr std::size_t kHeadSize = 5;  // type id and missing flag

// Every field goes through these two: a refused or partial transfer is a
// failure, whatever the stream's own result says.
bool WriteBytes(platform::Stream* stream, const void* bytes, std::size_t count) {
    if (!stream) return false;
    if (count == 0) return true;
    std::size_t written = 0;
    return platform::SUCCEEDED(stream->TryWrite(bytes, count, &written)) && written == count;
}

bool ReadBytes(platform::Stream* stream, void* bytes, std::size_t count) {
    if (!stream) return false;
    if (count == 0) return true;
    std::size_t read = 0;
    return platform::SUCCEEDED(stream->TryRead(bytes, count, &read)) && read == count;
}

using platform::le::GetInt32;
using platform::le::PutInt32;

bool WriteInt32(platform::Stream* stream, int32_t value) {
    std::array<uint8_t, 4> bytes{};
    PutInt32(bytes.data(), value);
    return WriteBytes(stream, bytes.data(), bytes.size());
}

bool ReadInt32(platform::Stream* stream, int32_t& value) {
    std::array<uint8_t, 4> bytes{};
    if (!ReadBytes(stream, bytes.data(), bytes.size())) return false;
    value = GetInt32(bytes.data());
    return true;
}

// An engine class is chosen by 16 bits of the type id, and every id in use
// fits in them: bits above mean a damaged record, not another device.
bool FitsTypeId(int32_t type) { return (static_cast<uint32_t>(type) >> 16) == 0; }

}  // namespace

int WriteRecord(CpDaliDeviceEngine& engine, platform::Stream* stream) {
    if (!stream) return kNoStream;
    try {
        std::array<uint8_t, kHeadSize> head{};
        PutInt32(head.data(), engine.GetDeviceType());
        // A device not read holds defaults, not what the device holds: it is stored as a design device.
        head[4] = engine.IsMissing() || engine.IsNotRead() ? 1 : 0;
        if (!WriteBytes(stream, head.data(), head.size())) return kStreamFailure;
        if (WriteStreamString(stream, engine.GetName())) return kStreamFailure;
        if (engine.GetImage() && !WriteBytes(stream, engine.GetImage(), engine.GetSize())) {
            return kStreamFailure;
        }
        // 2 is a tail that writes nothing (standard control gear ends after its image).
        if (engine.WriteRecordExtra(stream) == kStreamFailure) return kStreamFailure;
    } catch (const platform::ComError&) {
        // A family's tail writer may use the throwing stream operations.
        return kStreamFailure;
    }
    engine.SetImageModified(false);
    return kDone;
}

int ReadRecord(CpDaliDeviceEngine& engine, platform::Stream* stream) {
    // The first format holds a shorter image; the flag is good for one read.
    const bool firstFormat = engine.IsFirstRecordFormat();
    engine.SetFirstRecordFormat(false);
    if (!stream) return kNoStream;
    try {
        std::array<uint8_t, kHeadSize> head{};
        if (!ReadBytes(stream, head.data(), head.size())) return kStreamFailure;
        // The engine's class was chosen by the low half of this id; every id
        // in use fits in it, so bits above mean a damaged record. The id itself
        // may differ from the engine's (the factory makes control gear of some
        // ids with type 0, a match gives a project device the network
        // device's id): the stored one is the device's and is taken over.
        const int32_t type = GetInt32(head.data());
        if (!FitsTypeId(type)) return kStreamFailure;

        std::string name;
        const int nameResult = ReadStreamString(stream, name);
        if (nameResult == kStreamFailure) return kStreamFailure;

        std::size_t imageSize = engine.GetImage() ? engine.GetSize() : 0;
        if (firstFormat) {
            imageSize =
                std::min(imageSize, static_cast<std::size_t>(CpDaliDeviceEngine::kFirstFormatImageSize));
        }
        std::vector<uint8_t> image(imageSize);
        if (!ReadBytes(stream, image.data(), image.size())) return kStreamFailure;

        // Head, name and image are complete: apply them together. The type
        // comes before the name (a family's default name follows the type) and
        // before the tail (whose layout may depend on it).
        if (type != engine.GetDeviceType()) engine.SetDeviceType(type);
        engine.SetMissing(head[4] != 0 ? 1 : 0);
        if (nameResult == kDone) engine.SetName(name.c_str());
        if (!image.empty()) std::memcpy(engine.GetImage(), image.data(), image.size());

        if (engine.ReadRecordExtra(stream) == kStreamFailure) return kStreamFailure;
    } catch (const platform::ComError&) {
        return kStreamFailure;
    }
    engine.CommitImage();
    engine.SetImageModified(false);
    return kDone;
}

int WriteRecordExtra(CpDaliDeviceEngine& engine, platform::Stream* stream) {
    if (WriteFirmwareVersion(engine, stream)) return kStreamFailure;
    int result = kDone;
    for (int i = 0; i < engine.GetTotalInputCount() && result != kStreamFailure; ++i) {
        // The names the base class holds, never a family's built ones.
        const std::optional<std::string> name = engine.CpDaliDeviceEngine::GetSubDeviceName(i);
        result = WriteStreamString(stream, name ? name->c_str() : nullptr) ? kStreamFailure : kDone;
    }
    return result;
}

int ReadRecordExtra(CpDaliDeviceEngine& engine, platform::Stream* stream) {
    if (ReadFirmwareVersion(engine, stream)) return kStreamFailure;
    int result = kDone;
    for (int i = 0; i < engine.GetTotalInputCount() && result != kStreamFailure; ++i) {
        std::string name;
        result = ReadStreamString(stream, name);
        if (result == kDone) engine.CpDaliDeviceEngine::SetSubDeviceName(i, name.c_str());
    }
    return result;
}

bool WriteFirmwareVersion(CpDaliDeviceEngine& engine, platform::Stream* stream) {
    const int version = engine.IsMissing() ? engine.GetMissingVersion() : engine.GetFirmwareVersion();
    return !WriteInt32(stream, version);
}

bool ReadFirmwareVersion(CpDaliDeviceEngine& engine, platform::Stream* stream) {
    int32_t version = 0;
    if (!ReadInt32(stream, version)) return true;
    if (engine.IsMissing()) {
        engine.SetMissingVersion(version);
    } else {
        engine.SetFirmwareVersion(version);
    }
    return false;
}

int WriteRecordStream(CpDaliDeviceEngine& engine, platform::Storage* storage, std::string_view name) {
    if (!storage) return kNoStream;
    std::shared_ptr<platform::Stream> stream;
    try {
        stream = storage->CreateStream(name, platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE);
    } catch (const platform::ComError&) {
        return kStreamFailure;
    }
    return engine.WriteRecord(stream.get()) == kDone ? kDone : kStreamFailure;
}

bool WriteStreamString(platform::Stream* stream, const char* text) {
    const std::size_t length = text ? std::min(std::strlen(text), kMaxTextLength) : 0;
    const auto lengthByte = static_cast<uint8_t>(length);
    if (!WriteBytes(stream, &lengthByte, 1)) return true;
    return !WriteBytes(stream, text, length);
}

int ReadStreamString(platform::Stream* stream, std::string& text) {
    uint8_t length = 0;
    if (!ReadBytes(stream, &length, 1)) return kStreamFailure;
    if (length == 0) return kEmptyText;
    std::string read(length, '\0');
    if (!ReadBytes(stream, read.data(), read.size())) return kStreamFailure;
    text = std::move(read);
    return kDone;
}

std::optional<uint16_t> PeekDeviceType(platform::Stream* stream) {
    if (!stream) return std::nullopt;
    int32_t type = 0;
    const bool read = ReadInt32(stream, type);
    uint64_t position = 0;
    if (platform::FAILED(stream->TrySeek(0, platform::SeekOrigin::Set, &position)) || !read) {
        return std::nullopt;
    }
    if (!FitsTypeId(type)) return std::nullopt;
    return static_cast<uint16_t>(type);
}

}  // namespace DeviceRecord

// ---------------------------------------------------------------------------
// The engine's record operations: their base behaviour is the record above.

int CpDaliDeviceEngine::ReadRecord(platform::Stream* stream) {
    return DeviceRecord::ReadRecord(*this, stream);
}

int CpDaliDeviceEngine::WriteRecord(platform::Stream* stream) {
    return DeviceRecord::WriteRecord(*this, stream);
}

int CpDaliDeviceEngine::ReadRecordExtra(platform::Stream* stream) {
    return DeviceRecord::ReadRecordExtra(*this, stream);
}

int CpDaliDeviceEngine::WriteRecordExtra(platform::Stream* stream) {
    return DeviceRecord::WriteRecordExtra(*this, stream);
}
