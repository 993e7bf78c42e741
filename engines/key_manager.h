#pragma once

// The key records of a control device inside its engine's memory image.
//
// Each key (a panel button, a sensor input, an edge of an input unit, an
// infrared code) has a six-byte record:
//   [0] mode flags  [1] fade time  [2] destination  [3] command
//   [4] groups 9-16 [5] groups 1-8
// (the group bytes stand in the opposite order to CKeyData). A key manager
// finds the record of a key (GetKeyOffset, one subclass per family) and reads
// or writes its fields.
//
// The manager keeps only its engine and fetches the engine's image on every
// access, so it stays valid when the image is resized or replaced. A key whose
// record does not lie wholly inside the image (or that the family does not
// have) has no record: its getters answer 0xFF and its setters write nothing
// and return false. Setters go through the engine's virtual SetByte, so the
// engine's modified flag is set and its family sees the change; nothing is
// sent to the device.
//
// Threads: the caller's (the GUI thread for forms and device windows); the
// Link operations block in the engine's WriteE2.

#include <cstdint>

#include "dali/key_data.h"

class CpDaliDeviceEngine;

class CKeyManager {
public:
    static constexpr int kRecordSize = 6;
    static constexpr int kNoRecord = -1;
    static constexpr uint8_t kNoValue = 0xFF;  // a getter's answer for a key without record

    // Byte numbers inside a record.
    static constexpr int kModeByte = 0;
    static constexpr int kFadeByte = 1;
    static constexpr int kDestinationByte = 2;
    static constexpr int kCommandByte = 3;
    static constexpr int kGroups9To16Byte = 4;
    static constexpr int kGroups1To8Byte = 5;

    // Decodes the device type from the engine's image; an unrecognised code
    // throws CpDeviceType::DeviceTypeErrors.
    explicit CKeyManager(CpDaliDeviceEngine& engine);
    // With a device type already known (no decoding).
    CKeyManager(CpDaliDeviceEngine& engine, int deviceType);
    virtual ~CKeyManager() = default;
    CKeyManager(const CKeyManager&) = delete;
    CKeyManager& operator=(const CKeyManager&) = delete;

    int GetDeviceType() const { return deviceType_; }
    CpDaliDeviceEngine& GetEngine() const { return engine_; }

    // Image offset of the key's record, or kNoRecord.
    virtual int GetKeyOffset(int key) const = 0;
    // The record exists and lies inside the image.
    bool HasRecord(int key) const { return RecordOffset(key) != kNoRecord; }

    uint8_t GetModeFlags(int key) const { return GetField(key, kModeByte); }
    uint8_t GetFadeTime(int key) const { return GetField(key, kFadeByte); }
    uint8_t GetDestination(int key) const { return GetField(key, kDestinationByte); }
    uint8_t GetCommand(int key) const { return GetField(key, kCommandByte); }
    uint8_t GetRespondsToGroups9To16(int key) const { return GetField(key, kGroups9To16Byte); }
    uint8_t GetRespondsToGroups1To8(int key) const { return GetField(key, kGroups1To8Byte); }

    bool SetModeFlags(int key, uint8_t value) { return SetField(key, kModeByte, value); }
    bool SetFadeTime(int key, uint8_t value) { return SetField(key, kFadeByte, value); }
    bool SetDestination(int key, uint8_t value) { return SetField(key, kDestinationByte, value); }
    bool SetCommand(int key, uint8_t value) { return SetField(key, kCommandByte, value); }
    bool SetRespondsToGroups9To16(int key, uint8_t value) { return SetField(key, kGroups9To16Byte, value); }
    bool SetRespondsToGroups1To8(int key, uint8_t value) { return SetField(key, kGroups1To8Byte, value); }

    // The six bytes into `data`; its type field is left as it was. False (data
    // untouched) for a key without record.
    bool GetKey(int key, CKeyData& data) const;
    // The six setters in record order; false for a key without record.
    bool SetKey(int key, const CKeyData& data);
    // SetKey, then the sensors' links (below) with the new destination and groups.
    bool SetKeyWithLinks(int key, const CKeyData& data);

    // Sensors in scene mode (the engine's HasScenes): the records that follow
    // a sensor's scene key take its destination and groups. Each linked record
    // is written into the image without marking it modified, then to the
    // device (WriteE2 of the destination byte and of the two group bytes).
    void LinkFollowingRecords(int key, uint8_t destination, uint8_t groups1To8, uint8_t groups9To16);
    // The level keys of a sensor address the same destination and groups:
    // the other keys of the key's sibling set get them, as above.
    void LinkSiblingKeys(int key, uint8_t destination, uint8_t groups1To8, uint8_t groups9To16);

protected:
    uint8_t ImageByte(int offset) const;

private:
    int RecordOffset(int key) const;
    uint8_t GetField(int key, int byte) const;
    bool SetField(int key, int byte, uint8_t value);
    void LinkRecordAt(int offset, uint8_t destination, uint8_t groups1To8, uint8_t groups9To16);

    CpDaliDeviceEngine& engine_;
    int deviceType_;
};

// Push-button panels: 32 + 6 x the key's record index from its layout's row.
// Keys beyond the row, and types without a layout, have no record.
class CKeyManagerButton : public CKeyManager {
public:
    using CKeyManager::CKeyManager;
    int GetKeyOffset(int key) const override;
    // The key's record index, or -1.
    static int RecordIndex(int deviceType, int key);
};

// Input units, the 53x and 92x panels, EnOcean devices: (base + 6k) mod 256.
class CKeyManagerInputUnit : public CKeyManager {
public:
    CKeyManagerInputUnit(CpDaliDeviceEngine& engine, int baseOffset);
    CKeyManagerInputUnit(CpDaliDeviceEngine& engine, int deviceType, int baseOffset);
    int GetKeyOffset(int key) const override;
    int GetBaseOffset() const { return baseOffset_; }

private:
    int baseOffset_;
};

// Multisensors: (48 + 6 x MapKey(k)) mod 256. The enhanced-infrared switch is
// the engine's setting, read when the engine is built.
class CKeyManagerMultisensor : public CKeyManager {
public:
    CKeyManagerMultisensor(CpDaliDeviceEngine& engine, bool enhancedInfrared);
    CKeyManagerMultisensor(CpDaliDeviceEngine& engine, int deviceType, bool enhancedInfrared);
    int GetKeyOffset(int key) const override;
    // Record index of a key (scene mode from E2 38 bit 0).
    int MapKey(int key) const;

private:
    bool enhancedInfrared_;
};

// Rotary panel (32 + 6 x MapKey(k)) and infrared receiver (68 + 6k). Other
// types have no records.
class CKeyManagerRotary : public CKeyManager {
public:
    using CKeyManager::CKeyManager;
    int GetKeyOffset(int key) const override;
    int MapKey(int key) const;
};

// Slider panels: (48 + 6r) mod 256, r = k + 1 for the single slider (257)
// when k > 0, else k.
class CKeyManagerSlider : public CKeyManager {
public:
    using CKeyManager::CKeyManager;
    int GetKeyOffset(int key) const override;
};
