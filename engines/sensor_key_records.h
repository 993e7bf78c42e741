#pragma once

// The key records of the two multisensor families: the same record layout,
// group links and raw record access on top of either family's firmware
// wrapper. In scene mode the constant-light input owns three records (its
// own and the two scene records after it).

#include <algorithm>
#include <cstdint>
#include <span>

#include "dali/e2_layout.h"
#include "engines/key_manager.h"
#include "dali/key_data.h"

template <class Wrapper>
class CpSensorKeyRecords : public Wrapper {
public:
    static constexpr int kGroups = 16;
    static constexpr int kConstantLightInput = 3;
    static constexpr int kRecordBytesMax = 3 * CKeyManager::kRecordSize;

    using Wrapper::Wrapper;

    // The group of an input's key; the keys and records linked to it follow.
    void SetKeyGroup(int input, int group) override {
        if (group < 0 || group > kGroups || RecordOffsetInUse(input) == CKeyManager::kNoRecord) return;
        Wrapper::SetKeyGroup(input, group);
        CKeyManager* keys = this->GetKeyManager();
        const uint8_t destination = keys->GetDestination(input);
        const uint8_t low = keys->GetRespondsToGroups1To8(input);
        const uint8_t high = keys->GetRespondsToGroups9To16(input);
        keys->LinkFollowingRecords(input, destination, low, high);
        keys->LinkSiblingKeys(input, destination, low, high);
        this->WriteE2(MultisensorE2::kDipSwitchByte, 1, true);
    }

    // The type field is the caller's.
    void GetKeyData(int input, CKeyData& data) override {
        if (RecordOffsetInUse(input) == CKeyManager::kNoRecord) return;
        this->GetKeyManager()->GetKey(input, data);
    }

    void SetKeyData(int input, const CKeyData& data) override {
        if (RecordOffsetInUse(input) == CKeyManager::kNoRecord) return;
        this->GetKeyManager()->SetKeyWithLinks(input, data);
    }

    // 18 bytes (records 3-5) for the constant-light input in scene mode, else
    // 6; 0 for an input without records.
    int KeyRecordLength(int input) const {
        if (RecordOffsetInUse(input) == CKeyManager::kNoRecord) return 0;
        return (input == kConstantLightInput && this->HasScenes()) ? kRecordBytesMax
                                                                   : CKeyManager::kRecordSize;
    }

    // Copies at most out.size() of the input's record bytes; returns the count copied.
    int GetKeyRecordBytes(int input, std::span<uint8_t> out) const {
        const int offset = RecordOffsetInUse(input);
        const int count = std::min(KeyRecordLength(input), static_cast<int>(out.size()));
        if (count <= 0 || offset + count > this->GetSize()) return 0;
        for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = this->ReadImageByte(offset + i);
        return count;
    }

    // Stores and writes to the device exactly the bytes given (at most the
    // input's record bytes); returns the count stored.
    int SetKeyRecordBytes(int input, std::span<const uint8_t> bytes) {
        const int offset = RecordOffsetInUse(input);
        const int count = std::min(KeyRecordLength(input), static_cast<int>(bytes.size()));
        if (count <= 0 || offset + count > this->GetSize()) return 0;
        this->SetBytes(offset, count, bytes.data());
        this->WriteE2(offset, count);
        return count;
    }

    int GetKeyRecordData(int input, std::span<uint8_t> out) override { return GetKeyRecordBytes(input, out); }
    int SetKeyRecordData(int input, std::span<const uint8_t> bytes) override {
        return SetKeyRecordBytes(input, bytes);
    }

protected:
    // The offset of an input's first record, or CKeyManager::kNoRecord for an
    // input the device does not use.
    virtual int RecordOffsetInUse(int input) const { return this->KeyRecordOffset(input); }
};
