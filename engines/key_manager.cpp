/*
 * Finds where a key's six-byte record starts in the engine's memory image and reads, writes or
 * links it there. Every field access runs through RecordOffset, which asks the family's virtual
 * GetKeyOffset and rejects a record that does not fit the image. The families differ only in how
 * they turn a key number into a record number and a start offset. Plain setters go through the
 * engine's SetByte, whereas the link operations write the image directly and send the bytes with
 * WriteE2. For multisensors the mapping also depends on a mode byte in the image, so the same key
 * can move to another record when that byte changes.
 */
#include "engines/key_manager.h"

#include <algorithm>
#include <array>
#include <span>

#include "dali/device_type.h"
#include "network/engine.h"

namespace {

constexpr int kButtonRecordStart = 32;
constexpr int kSensorRecordStart = 48;
constexpr int kRotaryRecordStart = 32;
constexpr int kReceiverRecordStart = 68;
constexpr int kSliderRecordStart = 48;
constexpr int kOffsetModulo = 256;
constexpr int kSceneModeByte = 38;  // multisensors: bit 0 clear = scene mode

// Record index of key 0, 1, 2, ... of the push-button panels, by key layout
// (the catalogue's panelLayout, row n - 1).
struct ButtonRow {
    std::array<int8_t, 15> records;
    // Number of valid entries in records. The rest of the array is zero-filled and would otherwise
    // read as record 0.
    int keys;
};
constexpr std::array kButtonRows{
    ButtonRow{{0, 3, 8, 9, 10, 11, 12, 13, 14}, 9},
    ButtonRow{{0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14}, 12},
    ButtonRow{{0, 1, 2, 3, 5, 6, 4, 8, 9, 10, 11, 12, 13, 14}, 14},
    ButtonRow{{0, 1, 2, 3, 5, 6, 7, 4, 8, 9, 10, 11, 12, 13, 14}, 15},
    ButtonRow{{0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14}, 11},
    ButtonRow{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 15},
};

// The two multisensor groups: the 746 sensors, and the others.
bool Is746Sensor(int type) { return IsEngineClass(type, EngineClass::Multisensor746); }
bool IsSensor(int type) { return IsEngineClass(type, EngineClass::Multisensor); }

// The infrared records 10-13 hidden without enhanced infrared, and the order
// of the last five records.
constexpr int kHiddenInfraredFirst = 10;
constexpr int kHiddenInfraredCount = 4;
struct Permutation {
    int from;
    int to;
};
// Applied once, after the hidden infrared records are skipped. Together the five entries only
// reorder records 14-18, so no two keys end up on one record.
constexpr std::array kSensorPermutation{Permutation{14, 16}, Permutation{15, 17}, Permutation{16, 18},
                                        Permutation{17, 14}, Permutation{18, 15}};

}  // namespace

// The type is decoded once, here, so the image must already hold its type bytes; a later change of
// type in the image is not noticed.
CKeyManager::CKeyManager(CpDaliDeviceEngine& engine)
    : engine_(engine), deviceType_(CpDeviceType(engine.GetImage(), engine.GetSize()).GetDeviceType()) {}

CKeyManager::CKeyManager(CpDaliDeviceEngine& engine, int deviceType)
    : engine_(engine), deviceType_(deviceType) {}

uint8_t CKeyManager::ImageByte(int offset) const {
    uint8_t value = kNoValue;
    return engine_.GetByte(offset, value) ? value : kNoValue;
}

int CKeyManager::RecordOffset(int key) const {
    const int offset = GetKeyOffset(key);
    // A record must fit completely: in a 256-byte image offset 250 is the last accepted start.
    if (offset < 0 || offset + kRecordSize > engine_.GetSize()) return kNoRecord;
    return offset;
}

// 0xFF can also be a stored value, so only HasRecord tells a missing record from a real 0xFF.
uint8_t CKeyManager::GetField(int key, int byte) const {
    const int offset = RecordOffset(key);
    return offset == kNoRecord ? kNoValue : ImageByte(offset + byte);
}

bool CKeyManager::SetField(int key, int byte, uint8_t value) {
    const int offset = RecordOffset(key);
    return offset != kNoRecord && engine_.SetByte(offset + byte, value, false);
}

bool CKeyManager::GetKey(int key, CKeyData& data) const {
    if (!HasRecord(key)) return false;
    data.modeFlags = GetModeFlags(key);
    data.fadeTime = GetFadeTime(key);
    data.destination = GetDestination(key);
    data.command = GetCommand(key);
    data.groups9To16 = GetRespondsToGroups9To16(key);
    data.groups1To8 = GetRespondsToGroups1To8(key);
    return true;
}

bool CKeyManager::SetKey(int key, const CKeyData& data) {
    if (!HasRecord(key)) return false;
    SetModeFlags(key, data.modeFlags);
    SetFadeTime(key, data.fadeTime);
    SetDestination(key, data.destination);
    SetCommand(key, data.command);
    SetRespondsToGroups9To16(key, data.groups9To16);
    SetRespondsToGroups1To8(key, data.groups1To8);
    return true;
}

// The key's own record goes in first and only into the image, while the linked records are also
// sent to the device.
bool CKeyManager::SetKeyWithLinks(int key, const CKeyData& data) {
    if (!SetKey(key, data)) return false;
    LinkFollowingRecords(key, data.destination, data.groups1To8, data.groups9To16);
    LinkSiblingKeys(key, data.destination, data.groups1To8, data.groups9To16);
    return true;
}

void CKeyManager::LinkRecordAt(int offset, uint8_t destination, uint8_t groups1To8, uint8_t groups9To16) {
    // Also catches kNoRecord, which LinkSiblingKeys passes on unchecked.
    if (offset < 0 || offset + kRecordSize > engine_.GetSize()) return;
    uint8_t* image = engine_.GetImage();
    if (!image) return;
    // Straight into the image: the link is written to the device at once, so
    // the image is not marked modified for it.
    image[offset + kDestinationByte] = destination;
    image[offset + kGroups1To8Byte] = groups1To8;
    image[offset + kGroups9To16Byte] = groups9To16;
    // Two writes, because the command byte lies between the destination and the groups; the linked
    // record keeps its own command, mode and fade time.
    engine_.WriteE2(offset + kDestinationByte, 1);
    engine_.WriteE2(offset + kGroups9To16Byte, 2);
}

void CKeyManager::LinkFollowingRecords(int key, uint8_t destination, uint8_t groups1To8,
                                       uint8_t groups9To16) {
    if (!engine_.HasScenes()) return;
    int following = 0;
    // These are the records MapKey skips in scene mode: 4 and 5 after key 3 here, 5 after key 4
    // for the other sensors. No key number reaches them, so they can only follow.
    if (Is746Sensor(deviceType_) && key == 3) following = 2;
    if (IsSensor(deviceType_) && key == 4) following = 1;
    const int offset = RecordOffset(key);
    if (following == 0 || offset == kNoRecord) return;
    for (int i = 1; i <= following; ++i) {
        LinkRecordAt(offset + i * kRecordSize, destination, groups1To8, groups9To16);
    }
}

void CKeyManager::LinkSiblingKeys(int key, uint8_t destination, uint8_t groups1To8, uint8_t groups9To16) {
    // Stays 0 for types that are not sensors, so the range check below then rejects every key.
    int last = 0;  // siblings are the keys 1..last
    if (Is746Sensor(deviceType_)) last = 2;
    if (IsSensor(deviceType_)) last = 3;
    if (key < 1 || key > last) return;
    for (int sibling = 1; sibling <= last; ++sibling) {
        if (sibling != key) LinkRecordAt(RecordOffset(sibling), destination, groups1To8, groups9To16);
    }
}

// ---------------------------------------------------------------------------

int CKeyManagerButton::RecordIndex(int deviceType, int key) {
    // Layout 0 means the type has no key layout; rows count from 1. With layout 1, key 1 is record
    // 3, at offset 32 + 6 * 3 = 50.
    const DeviceCatalogueRow* type = FindDeviceType(deviceType);
    if (key < 0 || type == nullptr || type->panelLayout == 0 || type->panelLayout > kButtonRows.size())
        return -1;
    const ButtonRow& row = kButtonRows[type->panelLayout - 1u];
    return key < row.keys ? row.records[static_cast<std::size_t>(key)] : -1;
}

int CKeyManagerButton::GetKeyOffset(int key) const {
    const int record = RecordIndex(GetDeviceType(), key);
    return record < 0 ? kNoRecord : kButtonRecordStart + kRecordSize * record;
}

CKeyManagerInputUnit::CKeyManagerInputUnit(CpDaliDeviceEngine& engine, int baseOffset)
    : CKeyManager(engine), baseOffset_(baseOffset) {}

CKeyManagerInputUnit::CKeyManagerInputUnit(CpDaliDeviceEngine& engine, int deviceType, int baseOffset)
    : CKeyManager(engine, deviceType), baseOffset_(baseOffset) {}

int CKeyManagerInputUnit::GetKeyOffset(int key) const {
    if (key < 0) return kNoRecord;
    // Wraps like a byte address: with base 32, key 15 starts at 122 and key 38 at 260, which
    // becomes 4.
    return (baseOffset_ + kRecordSize * key) % kOffsetModulo;
}

CKeyManagerMultisensor::CKeyManagerMultisensor(CpDaliDeviceEngine& engine, bool enhancedInfrared)
    : CKeyManager(engine), enhancedInfrared_(enhancedInfrared) {}

CKeyManagerMultisensor::CKeyManagerMultisensor(CpDaliDeviceEngine& engine, int deviceType,
                                               bool enhancedInfrared)
    : CKeyManager(engine, deviceType), enhancedInfrared_(enhancedInfrared) {}

int CKeyManagerMultisensor::MapKey(int key) const {
    // An unreadable mode byte comes back as 0xFF, whose set bit 0 selects the mode without scenes.
    const bool sceneMode = (ImageByte(kSceneModeByte) & 1) == 0;
    const int type = GetDeviceType();
    if (Is746Sensor(type)) {
        if (sceneMode) return key <= 3 ? key : key + 2;
        return key <= 2 ? key : key + 3;
    }
    if (!IsSensor(type)) return key;
    // Example in scene mode without enhanced infrared: key 9 becomes record 10, then 14 after the
    // hidden four, then 16 by the permutation, so its offset is 48 + 6 * 16 = 144.
    int record = sceneMode ? (key <= 4 ? key : key + 1) : (key <= 3 ? key : key + 2);
    if (record >= kHiddenInfraredFirst && !enhancedInfrared_) record += kHiddenInfraredCount;
    for (const Permutation& p : kSensorPermutation) {
        // Returning at the first match matters: 14 becomes 16 and must not go on to 18.
        if (record == p.from) return p.to;
    }
    return record;
}

int CKeyManagerMultisensor::GetKeyOffset(int key) const {
    if (key < 0) return kNoRecord;
    return (kSensorRecordStart + kRecordSize * MapKey(key)) % kOffsetModulo;
}

// Rotary key 2 is record 6, at offset 32 + 36 = 68.
int CKeyManagerRotary::MapKey(int key) const {
    // The rotary panel has no scene-recall keys: records 2-5 are skipped.
    if (GetDeviceType() == DeviceTypeId::kRotary && key >= 2) return key + 4;
    return key;
}

int CKeyManagerRotary::GetKeyOffset(int key) const {
    if (key < 0) return kNoRecord;
    if (GetDeviceType() == DeviceTypeId::kRotary) return kRotaryRecordStart + kRecordSize * MapKey(key);
    if (GetDeviceType() == DeviceTypeId::kIrReceiver) return kReceiverRecordStart + kRecordSize * key;
    // Records at 6k would start on the product code.
    return kNoRecord;
}

int CKeyManagerSlider::GetKeyOffset(int key) const {
    if (key < 0) return kNoRecord;
    // The single slider leaves record 1 unused: its key 1 is record 2, at offset 60.
    const int record = (GetDeviceType() == DeviceTypeId::kSingleSlider && key > 0) ? key + 1 : key;
    return (kSliderRecordStart + kRecordSize * record) % kOffsetModulo;
}
