#pragma once

// Addressing transactions: finding the devices on a line by their 24-bit
// random (long) addresses, giving them short addresses, letting chosen devices
// draw new random addresses, physical selection, and sampling what a short
// address holds. All run on the network's own engine like any transaction.
//
// A short address a is sent as the byte 2a + 1 (the DALI form that QUERY SHORT
// ADDRESS also answers with); 0xFF means "no short address".

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dali/device_catalogue.h"
#include "dali/e2map.h"
#include "network/search_loss_rules.h"
#include "network/transaction.h"

// The search's results: one record per device found, owned by the array.
using CpAddressArray = std::vector<std::unique_ptr<CpAddresses>>;

// Result codes that carry a long address in their upper 24 bits:
// (long address * 256) + code, kept as the 32-bit pattern. Long addresses from
// 0x800000 up give negative ints; computed unsigned, so nothing overflows.
constexpr int32_t MakeLongAddressCode(uint32_t longAddress, uint8_t code) {
    return static_cast<int32_t>(((longAddress & 0xFFFFFFu) << 8) | code);
}
constexpr uint32_t LongAddressOfCode(int32_t value) {
    return (static_cast<uint32_t>(value) >> 8) & 0xFFFFFFu;
}
constexpr uint8_t CodeOfLongAddressCode(int32_t value) {
    return static_cast<uint8_t>(static_cast<uint32_t>(value) & 0xFFu);
}

// Binary search of the random addresses of every device that answers
// INITIALISE(initialise data): 25 COMPAREs per device (one on an empty line),
// a SEARCHADDR byte sent only when it differs from what the devices hold.
// The lowest address found is confirmed by QUERY SHORT ADDRESS, after every
// search-address byte is sent again: only a gear that holds it answers. Each
// device found is inserted at index "found" of the results array, so the
// devices occupy indices 0..found-1 in ascending random address. Its short
// address field is the answer to QUERY SHORT ADDRESS (2A + 1, 255 none, 257
// several gear of one random address) with initialise data 0, otherwise the
// initialise data byte itself. What to ask again after a loss is the
// SearchLossRules' to decide.
class CTransactionPhilipsSearch : public CTransaction {
public:
    // Far more than one line can hold: a line that keeps answering COMPARE
    // (a device that ignores WITHDRAW, an echoing interface) ends the search
    // with a failure instead of growing the results for ever.
    static constexpr int kMaxDevicesFound = 128;

    // initialise data: 0 all devices, 255 those without short address, 2A + 1
    // the device with short address A (low byte used). results may be null.
    CTransactionPhilipsSearch(int initialiseData, CpAddressArray* results, uint8_t randomise);

    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;
    // The number of devices recorded; 0 without a results array; -1 when the
    // search failed (QUERY SHORT ADDRESS unanswered through every repeat, or
    // more than kMaxDevicesFound devices; the records so far stay) or was
    // aborted (the array is then emptied).
    int WaitForCompletion() override;

    // The search met what only a lost frame or answer explains (a device's
    // search repeated, a gear found twice): what it found wants checking.
    bool HadLosses() const { return rules_.LossSeen(); }
    // Addresses recorded as held by several gear (twins), and collisions
    // that turned out one gear's garbled answer (noise, not twins).
    int TwinsSeen() const { return rules_.TwinsSeen(); }
    int GarbledSeen() const { return rules_.GarbledSeen(); }

private:
    enum State : int {
        kInitialise = 1,
        kRandomise = 2,
        kSearchH = 3,
        kSearchM = 4,
        kSearchL = 5,
        kCompare = 6,
        kQueryShortAddress = 7,
        kWithdraw = 8,
        kTerminate = 9,
    };
    // Byte indices of the search address.
    enum : int { kLow = 0, kMiddle = 1, kHigh = 2 };

    void SetSearchAddress(int32_t address);
    // Moves to the first SEARCHADDR state from byte `from` down whose byte
    // differs from what was last sent; with none left, to COMPARE, or after the
    // final address to QUERY SHORT ADDRESS.
    void SendSearchAddress(int from);
    // Takes the loss rules' next move: the search address and the question.
    void Take(const SearchMove& move);
    // A record with the search address and this short address exists already.
    bool FoundAgain(uint16_t shortAddressAnswer) const;
    // Records the device at the search address (once: a gear found again is
    // one that missed its WITHDRAW); false (search failed, state TERMINATE)
    // when the bound on devices is reached.
    bool RecordDevice(uint16_t shortAddressAnswer);
    void Fail();

    int found_ = 0;
    uint8_t randomise_;
    uint8_t final_ = 0;
    CpAddressArray* results_;
    std::array<uint8_t, 3> lastSent_{0, 0, 0};
    std::array<uint8_t, 3> current_{0, 0, 0};
    int32_t searchAddress_ = 0;
    int32_t step_ = 0;
    int initialiseData_;
    int devicesFound_ = 0;    // every device found, recorded or not (the bound)
    bool resendAll_ = false;  // send every search-address byte, held or not
    SearchLossRules rules_;
};

// Programs the device with a given long address with a short address (or
// removes it with 255) and verifies it with QUERY SHORT ADDRESS, asked again
// when its answer is lost as a reading asks again; a verification that still
// fails repeats SEARCHADDR and PROGRAM SHORT ADDRESS, after a new INITIALISE
// when nobody answered at all (the gear may have missed it). Ends with
// TERMINATE either way.
class CTransactionPhilipsAddress : public CTransaction {
public:
    // Programming rounds, and QUERY SHORT ADDRESS frames in each.
    static constexpr int kMaxTries = 3;
    static constexpr int kVerifyTries = 3;
    static constexpr int kRemoveShortAddress = 255;

    // Throws ComError(E_INVALIDARG) for a short address outside 0..63 other
    // than 255 (2a + 1 would become a group or special address byte).
    CTransactionPhilipsAddress(int longAddress, int shortAddress);

    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;
    // 1 verified, 0 not verified, -1 aborted.
    int WaitForCompletion() override;

    uint8_t GetProgrammedByte() const { return programmedByte_; }

private:
    enum State : int {
        kInitialise = 1,
        kSearchH = 2,
        kSearchM = 3,
        kSearchL = 4,
        kProgram = 5,
        kVerify = 6,
        kTerminate = 7,
    };

    int tries_ = 0;
    int queries_ = 0;  // unanswered QUERY SHORT ADDRESS frames of this round
    uint8_t verified_ = 0;
    int longAddress_;
    uint8_t programmedByte_;
};

// INITIALISE(initialise data), RANDOMISE, TERMINATE: the chosen devices draw
// new random addresses.
class CTransactionRandomise : public CTransaction {
public:
    explicit CTransactionRandomise(int initialiseData);  // low byte used

    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;
    int WaitForCompletion() override;  // 0, or -1 aborted

private:
    enum State : int { kInitialise = 1, kRandomise = 2, kTerminate = 3 };

    uint8_t initialiseData_;
};

// One step of physical selection. A new transaction starts the selection:
// every lamp's level is kept in scene 15 (overwriting that scene), all lamps go
// to the selection level, INITIALISE and PHYSICAL SELECTION. SetPicked makes it
// ask which device the user picked (QUERY SHORT ADDRESS), SetCancelled makes
// it end the selection (TERMINATE) and bring every lamp back to scene 15.
class CTransactionPhysicalSelection : public CTransaction {
public:
    static constexpr uint8_t kMinimumLevel = 146;

    explicit CTransactionPhysicalSelection(int level);  // low byte; below 146 gives 146

    // On a fresh transaction, before it is queued.
    void SetPicked();
    void SetCancelled();

    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;
    // The picked value, or -1 aborted.
    int WaitForCompletion() override;

    // The answer to QUERY SHORT ADDRESS (2A + 1, 255, 256 none, 257 several),
    // -1 when that step did not run.
    int16_t GetPicked() const { return picked_; }
    uint8_t GetLevel() const { return level_; }

private:
    enum State : int {
        kStoreActualLevel = 1,
        kStoreScene15 = 2,
        kDirectArcPower = 3,
        kInitialise = 4,
        kPhysicalSelection = 5,
        kQueryShortAddress = 6,
        kTerminate = 7,
        kGoToScene15 = 8,
    };

    int16_t picked_ = -1;
    uint8_t level_;
};

// Finds out what a short address holds: nobody (0xFFFF), standard control gear
// (its DALI device type), one of the maker's control devices (the type id of
// the product code in its memory bytes 0-6) or an unrecognised device
// (0xFFFE), with the firmware version and optionally the long address.
class CTransactionSampleNet : public CTransaction {
public:
    static constexpr int kVersionUnknown = 0xFFFF;
    static constexpr uint16_t kNoDaliType = kAnswerNoReply;  // no answer to QUERY DEVICE TYPE

    // Throws ComError(E_INVALIDARG) for a short address outside 0..63 (2A + 1
    // would address a group or a special command).
    CTransactionSampleNet(int shortAddress, bool wantLongAddress);

    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int ProcessMyCommand(int relation, uint8_t bits, uint32_t frame, uint16_t answer) override;
    // The result (device-type id, 0xFFFF or 0xFFFE), or -1 aborted.
    int WaitForCompletion() override;

    int GetResult() const { return result_; }
    uint16_t GetDaliDeviceType() const { return daliDeviceType_; }  // kAnswerNoReply: none
    int GetFirmwareVersion() const { return firmwareVersion_; }     // 0xFFFF unknown
    uint8_t GetVersionNumber() const { return versionNumber_; }
    // 0xFFFFFF when the long address was not read.
    uint32_t GetLongAddress() const;
    // Answered QUERY CONTROL GEAR but not QUERY DEVICE TYPE: one of the
    // maker's control devices rather than standard control gear.
    bool HasNoDeviceType() const { return noDeviceType_ != 0; }
    // Every device type the gear reported, ascending: the one answer of
    // QUERY DEVICE TYPE, or (answer 255) the list of QUERY NEXT DEVICE TYPE;
    // empty for gear of no device type (254) or no answer.
    const std::vector<uint8_t>& GetDeviceTypes() const { return deviceTypes_; }
    // The list of QUERY NEXT DEVICE TYPE did not end with 254 on any try: the
    // types are the most that arrived, and may lack some.
    bool AreTypesIncomplete() const { return typesIncomplete_; }
    // A device is known to be there (the search found it): a query left
    // unanswered is asked again, up to kTries times, before the address is
    // taken for empty or the device for one without device type.
    void SetExpected(bool expected) { expected_ = expected; }
    static constexpr int kTries = 3;
    // Gear of several device types answers QUERY DEVICE TYPE with this.
    static constexpr uint8_t kSeveralTypes = 255;
    // The end of the QUERY NEXT DEVICE TYPE list, and the type of gear of no device type.
    static constexpr uint8_t kNoMoreTypes = 254;

private:
    enum State : int {
        kQueryControlGear = 1,
        kQueryDeviceType = 2,
        kExtendedMajor = 3,
        kExtendedMinor = 4,
        kDtrZero = 5,
        kReadProductCode = 6,
        kMajor = 7,
        kMinor = 8,
        kDtrMsbZero = 9,
        kReadLongAddress = 10,
        kRandomH = 11,
        kRandomM = 12,
        kRandomL = 13,
        kQueryVersionNumber = 14,
        kQueryNextDeviceType = 15,
    };

    void ResultFromDeviceType();
    void ReadLongAddressOrFinish();
    // True when the query of the current state is to be asked again.
    bool Repeat(bool always);
    // The list of QUERY NEXT DEVICE TYPE is complete: the type the program
    // makes the gear.
    void TakeTypeList();
    // Every try of the list broke off: the longest list that arrived.
    void TakeIncompleteList();
    // One method for each reading step: the answer to the query of that step.
    void AfterControlGear(uint16_t answer);
    void AfterDeviceType(uint16_t answer);
    void AfterNextDeviceType(uint16_t answer);
    void AfterExtendedVersion(int state, uint16_t answer);  // the maker's version bytes
    void AfterProductCodeByte(uint16_t answer);
    void AfterGearVersion(int state, uint16_t answer);  // the standard version bytes
    void AfterRandomAddressByte(int state, uint16_t answer);

    uint16_t shortAddress_;
    int result_ = DeviceTypeId::kNoType;
    uint8_t noDeviceType_ = 1;
    uint16_t daliDeviceType_ = kNoDaliType;
    uint8_t versionNumber_ = 0;
    int firmwareVersion_ = kVersionUnknown;
    uint16_t count_ = 0;
    std::array<uint8_t, 7> productCode_{};
    std::array<uint8_t, 3> longAddress_{0xFF, 0xFF, 0xFF};  // high, middle, low
    uint8_t versionRead_ = 0;
    uint8_t wantLongAddress_;
    bool expected_ = false;
    int tries_ = 0;  // of the query of triedState_
    int triedState_ = 0;
    int listRestarts_ = 0;  // QUERY DEVICE TYPE asked again after a lost answer of the list
    std::vector<uint8_t> deviceTypes_;
    std::vector<uint8_t> longestList_;  // of the tries that broke off
    bool typesIncomplete_ = false;
};
