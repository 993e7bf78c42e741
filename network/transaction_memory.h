#pragma once

// Memory and configuration transactions: the maker's 17-bit memory read and
// write, and the standard configuration read and write of control gear.
//
// The maker's memory commands (S the short address):
//   (0xA3, n)            DTR: low byte of the device's memory pointer
//   17-bit (0xC5, n)     Extended DTR MSB: high byte of the pointer
//   17-bit (2S+1, 154)   Read E2: answers the byte at the pointer, advances it
//   17-bit (2S+1, 155)   Read Volatile: the same from volatile memory
//   17-bit (2S+1, 132)   Enable Write E2
//   17-bit (0xC3, v)     Write E2: writes v at the pointer, advances it
//   17-bit (2S+1, 229/230) the maker's major / minor firmware version queries

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "network/transaction.h"

// Reads a range of a device's memory, optionally followed by its version.
class CTransactionReadE2 : public CTransaction {
public:
    // Throws ComError(E_INVALIDARG) for a short address outside 0..63, an
    // empty or negative range, a memory range (start + DTR base .. end) beyond
    // the pointer's 256 bytes, or (not volatile) a range that does not fit an
    // image of imageLength bytes. `spare` is kept for the callers; nothing
    // reads it.
    CTransactionReadE2(int shortAddress, int imageLength, int start, int count, bool isVolatile,
                       bool readVersion, uint8_t spare = 0, int dtrBase = 0);

    // An unanswered byte then ends the read normally and records the size found.
    void EnableSizeProbe() { sizeProbe_ = true; }

    // A byte or a version whose answer is lost is asked again, up to kTries times in all (a byte
    // with the pointer set to it again, since the device may have moved it on), before its silence
    // ends the read; a collision ends it at once.
    static constexpr int kTries = 3;

    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;

    // Copies the bytes read (only those: a read ended early copies less) to
    // offset start of the image (offset 0 for a volatile read) and, when given,
    // to the same offset of the second image; a destination too short takes
    // what fits. Returns the number of bytes copied into the image.
    int CopyData(std::span<uint8_t> image, std::span<uint8_t> second = {}) const;

    // The memory address reached: with the probe, the first one that gave no
    // answer.
    int GetReadPosition() const { return position_; }
    // Major * 65536 + minor; 0 until read.
    virtual int GetVersion() const { return major_ * 65536 + minor_; }
    // The image length, lowered by a probe to the size found.
    int GetImageLength() const { return imageLength_; }
    // Number of bytes the device answered.
    int GetBytesRead() const { return bytesRead_; }

private:
    // Silence with tries left: counts the try.
    bool AskAgain(uint16_t answer);

    enum State { kStateDtr = 1, kStateRead = 2, kStateMajor = 3, kStateMinor = 4, kStateDtrMsb = 5 };

    int imageLength_;
    uint16_t major_ = 0;
    uint16_t minor_ = 0;
    int position_;
    std::vector<uint8_t> buffer_;  // count bytes, index position - start
    uint8_t shortAddress_;
    int count_;
    int start_;
    bool volatile_;
    bool sizeProbe_ = false;
    bool readVersion_;
    uint8_t spare_;
    int dtrBase_;
    int bytesRead_ = 0;
    int tries_ = 0;  // of the byte or the version query asked now
};

// Writes the changed bytes of a range (or every byte of it) and keeps the
// engine's device copy up to date as it goes.
class CTransactionWriteE2 : public CTransaction {
public:
    // Throws ComError(E_INVALIDARG) for an empty range, a range outside an
    // image of imageLength bytes (which must hold the short address, byte 15)
    // or a memory range beyond the pointer's 256 bytes.
    CTransactionWriteE2(int start, int count, int imageLength, bool writeAll, uint8_t spare = 0,
                        int dtrBase = 0);

    // The engine's working image and device copy (imageLength bytes each).
    // True when the transaction has work: both images exist and the working
    // image holds a short address 0..63 (the version query goes to it).
    bool SetImages(uint8_t* working, uint8_t* deviceCopy);

    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;

private:
    enum State { kStateVersion = 1, kStateDtr = 2, kStateEnable = 3, kStateData = 4 };

    void NextChange();

    int imageLength_;
    int start_;
    int count_;
    int position_;
    uint8_t* working_ = nullptr;
    uint8_t* device_ = nullptr;
    bool writeAll_;
    uint8_t spare_;
    int dtrBase_;
};

// Reads the standard configuration of control gear with 39 queries. A query
// whose answer is lost is asked again, up to kTries times: a value query
// always, a yes/no query when the status byte says yes. QUERY STATUS left
// unanswered (gear whose status is 0 may keep silent) is followed by QUERY
// CONTROL GEAR, whose silence means nobody there. A value query still
// unanswered breaks the reading off: IsComplete stays false.
class CTransactionReadConfig : public CTransaction {
public:
    static constexpr int kAnswerCount = 128;
    static constexpr int kTries = 3;

    // Throws ComError(E_INVALIDARG) for an address outside 0..62; the other
    // two arguments are kept for the callers and not read.
    explicit CTransactionReadConfig(int shortAddress, int unused1 = 0, int unused2 = 0);

    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;
    // Always 0: callers detect an abort by GetState.
    int WaitForCompletion() override;

    // Copies the first `length` answers (indexed by query command - 144);
    // false for a null destination or a length outside 0..128.
    bool GetConfig(uint8_t* destination, int length) const;
    // True once every query has its answer (a yes/no query: its answer or its
    // silence); the answers of a reading that broke off are not the gear's.
    bool IsComplete() const { return complete_; }

private:
    // After the answer (or the final silence) of the current query.
    void Advance(int command);
    bool RepeatsOnSilence(int command) const;

    uint16_t queryIndex_ = 0;
    std::array<uint8_t, kAnswerCount> answers_{};
    uint16_t shortAddress_;
    int tries_ = 0;
    bool statusAnswered_ = false;
    bool complete_ = false;
};

// Writes the standard configuration of control gear: levels, fade, scenes and
// groups through the DTR and store commands.
class CTransactionWriteConfig : public CTransaction {
public:
    static constexpr int kTableSize = 128;

    // Throws ComError(E_INVALIDARG) when start + count exceeds 128 or the short
    // address is outside 0..63. The whole configuration is always written.
    CTransactionWriteConfig(int shortAddress, int start, int count);

    // Value table from a control-gear image: bytes 42-47 (maximum, minimum,
    // system failure, power-on level, fade time, fade rate), 16-31 (scene
    // levels), 49 (groups 0-7) and 48 (groups 8-15). False for a null image
    // or a length outside 50..128.
    bool SetConfig(const uint8_t* image, int length);
    // Legacy firmware skips the store of a power-on level 0 or 255. Without
    // legacy firmware such a level makes the write start with a version query;
    // that is decided when the first frame is asked for, so the order of
    // SetConfig and SetPowerOnOption does not matter.
    void SetPowerOnOption(uint8_t legacyFirmware);
    // Power-on level 0 or 255 stored with the standard 16-bit command (set) or
    // the maker's 17-bit one (clear).
    void SetStandardPowerOnStore(uint8_t standard) { standardPowerOnStore_ = standard != 0; }
    // Only scenes 1..count are stored (0..16, clamped); the rest of the gear's
    // scenes are left as they are.
    void SetSceneCount(int count);

    // What a write sends: by default every item. A write that mends what a
    // check found different sends only those (maximum or minimum: both, in
    // their pairs). Bits: LevelItem(0..5) in the order of the checked
    // settings' rows (dali/checked_settings.h), then SceneItem(0..15), then
    // GroupItem(0..15).
    static constexpr uint64_t LevelItem(int level) { return uint64_t{1} << level; }
    static constexpr uint64_t SceneItem(int scene) { return uint64_t{1} << (6 + scene); }
    static constexpr uint64_t GroupItem(int group) { return uint64_t{1} << (22 + group); }
    static constexpr uint64_t kAllItems = (uint64_t{1} << 38) - 1;
    void SetItems(uint64_t items);
    // The items this write stores: those asked for, less the scenes beyond
    // the scene count and a power-on level that legacy firmware keeps.
    uint64_t GetWrittenItems() const;

    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;
    // Always 0: callers detect an abort by GetState.
    int WaitForCompletion() override;

private:
    enum Phase { kLevels = 3, kScenes = 4, kGroups = 5 };
    enum State { kStateVersion = 1, kStateWriting = 2 };

    uint8_t PowerOnLevel() const;
    bool IsSpecialPowerOn() const { return PowerOnLevel() == 0 || PowerOnLevel() == 255; }
    int CurrentLevelItem() const;
    bool IsWanted() const;
    // The next item, wanted or not (finished after the last group).
    void StepItem();
    // The next wanted item from the current one on.
    void SkipUnwanted();

    int phase_ = kLevels;
    uint16_t valueIndex_ = 0;  // position in the level order, scene or group number
    bool storeNext_ = false;   // the DTR of the item was sent; its store follows
    std::array<uint8_t, kTableSize> valueTable_{};
    uint8_t start_;
    uint8_t count_;
    uint8_t shortAddress_;
    bool legacyFirmware_ = false;
    bool powerOnOptionSet_ = false;
    bool standardPowerOnStore_ = false;
    bool started_ = false;
    uint8_t sceneCount_ = 16;
    uint64_t items_ = kAllItems;
};

// Asks one gear a list of queries, to check what a write left there: an answer
// lost (or a query the gear missed) is asked again, up to kTries times; a
// collision is no one gear's answer. Nothing is sent for an empty list.
class CTransactionQueryValues : public CTransaction {
public:
    static constexpr int kTries = 3;

    // Throws ComError(E_INVALIDARG) for an address outside 0..62.
    CTransactionQueryValues(int shortAddress, std::vector<uint8_t> commands);

    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;

    // The gear's answer to commands[index]; none when it did not answer.
    std::optional<uint8_t> GetValue(std::size_t index) const;
    std::size_t Size() const { return commands_.size(); }

private:
    uint8_t shortAddress_;
    std::vector<uint8_t> commands_;
    std::vector<std::optional<uint8_t>> values_;
    std::size_t index_ = 0;
    int tries_ = 0;
};
