/*
 * Runs the DALI commissioning dialogues: finding gear by long address, giving one a short address,
 * drawing new random addresses, picking a lamp by hand and sampling what sits at a short address.
 * Each transaction is a state machine: GetNextFrame turns the current state into a frame, and
 * ProcessMyCommand takes the answer to that frame and sets the next state. A handler that leaves
 * the state as it is thereby has the same frame sent again, which serves both for retries and for
 * reading lists and bytes one by one. The result gathered in the members is handed out by
 * WaitForCompletion.
 */
#include "network/transaction_addressing.h"

#include <algorithm>
#include <new>

#include "platform/storage/address24.h"
#include "dali/dali_helpers.h"
#include "dali/dali_texts.h"
#include "dali/device_type.h"
#include "network/errors.h"
#include "platform/log/log.h"

namespace {

// Broadcast address bytes.
constexpr platform::Logger kLog("search");

// The lowest bit of a DALI address byte tells the gear how to read the second byte: 1 marks a
// command, 0 a direct arc power level.
constexpr uint8_t kBroadcastCommand = 0xFF;
constexpr uint8_t kBroadcastArcPower = 0xFE;

constexpr uint8_t kScene15 = 15;  // physical selection keeps every lamp's level here

// Separates a real answer byte from the codes for silence (256) and collision (257), which would
// pass for 0 and 1 if they were simply cut to a byte.
constexpr bool IsByteAnswer(uint16_t answer) { return BusAnswer::FromCode(answer).IsValue(); }

// The frames of transactions whose states simply follow one another.
struct FixedFrame {
    uint8_t a;
    uint8_t d;
};

// A state that ProcessMyCommand does not expect: the marshaller treats the
// error as a failed request and aborts the transaction.
[[noreturn]] void ThrowUnexpectedState() { throw platform::ComError(platform::E_INVALIDARG); }

}  // namespace

// ---------------------------------------------------------------------------
// CTransactionPhilipsSearch

CTransactionPhilipsSearch::CTransactionPhilipsSearch(int initialiseData, CpAddressArray* results,
                                                     uint8_t randomise)
    : randomise_(randomise), results_(results), initialiseData_(initialiseData & 0xFF) {
    // Only the low byte of the INITIALISE data is kept. If it is not zero, Take also records it as
    // the short address of the gear found.
    SetState(kInitialise);
}

// Changes no state, so a repeated call yields the same frame. The address bytes come from
// current_, which SetSearchAddress has to fill before one of the search states is entered.
int CTransactionPhilipsSearch::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    const auto send = [&](uint8_t a, uint8_t d) { return Frame(bits, frame, flag, kBits16, a, d); };
    switch (GetState()) {
    case kInitialise: return send(DaliSpecial::kInitialise, static_cast<uint8_t>(initialiseData_));
    case kRandomise: return send(DaliSpecial::kRandomise, 0);
    case kSearchH: return send(DaliSpecial::kSearchAddrH, current_[kHigh]);
    case kSearchM: return send(DaliSpecial::kSearchAddrM, current_[kMiddle]);
    case kSearchL: return send(DaliSpecial::kSearchAddrL, current_[kLow]);
    case kCompare: return send(DaliSpecial::kCompare, 0);
    case kQueryShortAddress: return send(DaliSpecial::kQueryShortAddress, 0);
    case kWithdraw: return send(DaliSpecial::kWithdraw, 0);
    case kTerminate: return send(DaliSpecial::kTerminate, 0);
    default: return NoFrame(bits, frame, flag);
    }
}

void CTransactionPhilipsSearch::SetSearchAddress(int32_t address) {
    // Copied before current_ is overwritten: SendSearchAddress compares the two, and with the
    // order reversed it would find no difference and send no byte.
    lastSent_ = current_;
    const auto value = static_cast<uint32_t>(address);
    const platform::addr24::Bytes bytes = platform::addr24::Split(value);
    current_[kLow] = bytes.low;
    current_[kMiddle] = bytes.middle;
    current_[kHigh] = bytes.high;
    searchAddress_ = address;
}

// Looks from the given byte down to the low one for the next byte to send; gear keeps the bytes it
// got earlier, so equal ones are skipped. Going from 0x123456 to 0x12B456 sends the middle byte
// only: the high byte matches, kSearchM is set, and the next call, starting at kLow, finds nothing
// and moves on to COMPARE.
void CTransactionPhilipsSearch::SendSearchAddress(int from) {
    // Indexed by byte, so the order has to match kLow, kMiddle and kHigh.
    static constexpr State kByteState[3] = {kSearchL, kSearchM, kSearchH};
    for (int b = from; b >= kLow; --b) {
        if (resendAll_ || current_[b] != lastSent_[b]) {
            SetState(kByteState[b]);
            // The last byte goes out now: from here on the bytes held are known again.
            if (b == kLow) resendAll_ = false;
            return;
        }
    }
    SetState(final_ ? kQueryShortAddress : kCompare);
}

// Carries out what rules_ decided. The address, final_ and resendAll_ have to be set before
// SendSearchAddress, which reads all three to choose the next state.
void CTransactionPhilipsSearch::Take(const SearchMove& move) {
    switch (move.kind) {
    case SearchMove::Kind::kCompare:
    case SearchMove::Kind::kQuery:
        final_ = move.kind == SearchMove::Kind::kQuery ? 1 : 0;
        SetSearchAddress(move.at.address);
        // Kept so that ProcessMyCommand can hand the step back to rules_ together with the address
        // when the answer arrives.
        step_ = move.at.step;
        resendAll_ = move.resendAll;
        SendSearchAddress(kHigh);
        break;
    // When RecordDevice returns false, Fail has already set kTerminate, so the state must not be
    // touched again here.
    case SearchMove::Kind::kRecord:
        // A search of chosen gear records the data that chose them.
        if (RecordDevice(initialiseData_ != 0 ? static_cast<uint16_t>(initialiseData_) : move.shortAddress))
            SetState(kWithdraw);
        break;
    // Ends with found_ intact, so the count of records becomes the result; kFail replaces it with
    // -1.
    case SearchMove::Kind::kNobodyLeft: SetState(kTerminate); break;
    case SearchMove::Kind::kFail: Fail(); break;
    }
}

// The -1 is what WaitForCompletion later reports. The search still goes through TERMINATE so that
// the gear leaves the initialised state, and found_ must not serve as an index after this.
void CTransactionPhilipsSearch::Fail() {
    found_ = -1;
    SetState(kTerminate);
}

// Looks only at the first found_ entries, which this search inserted itself. Both addresses have
// to match: two gears that drew the same long address but answer with different short addresses
// count as two devices.
bool CTransactionPhilipsSearch::FoundAgain(uint16_t shortAddressAnswer) const {
    if (results_ == nullptr) return false;
    return std::any_of(results_->begin(), results_->begin() + found_, [&](const auto& entry) {
        return entry && entry->GetLongAddress() == static_cast<uint32_t>(searchAddress_) &&
               entry->GetShortAddress() == shortAddressAnswer;
    });
}

// Returns true when the gear is to be withdrawn, even if it was not recorded, and false only after
// Fail.
bool CTransactionPhilipsSearch::RecordDevice(uint16_t shortAddressAnswer) {
    // devicesFound_ counts repeated finds and unrecorded devices too, unlike found_, so gear that
    // keeps coming back cannot prolong the search without end.
    if (devicesFound_ >= kMaxDevicesFound) {
        Fail();
        return false;
    }
    ++devicesFound_;
    if (FoundAgain(shortAddressAnswer)) {
        // The same gear again: it missed its WITHDRAW, which is sent again.
        rules_.NoteFoundAgain();
        return true;
    }
    if (results_ == nullptr) return true;
    try {
        // Inserting at found_ keeps the records of this search at the front in the order of
        // discovery, ahead of entries the list already held.
        results_->insert(
            results_->begin() + found_,
            std::make_unique<CpAddresses>(static_cast<uint32_t>(searchAddress_), shortAddressAnswer));
        // Raised only after the insertion, so that after a failed allocation found_ still equals
        // the number of records and the next insertion lands in the right place.
        ++found_;
    } catch (const std::bad_alloc&) {
        // The device is skipped and the search goes on with the next one; the gear stays as it
        // is on the line, so what the tool did not record is at least on record here.
        kLog.Warning("out of memory: the device found at long address " +
                     FormatLongAddress(static_cast<uint32_t>(searchAddress_)) + " is not recorded");
    }
    return true;
}

int CTransactionPhilipsSearch::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t answer) {
    const SearchPosition at{searchAddress_, step_};
    switch (GetState()) {
    case kInitialise:
        // Take already prepares the first search address. With randomise_ at 1 only the state is
        // replaced, and kRandomise later starts SendSearchAddress again from the high byte with
        // the same data.
        Take(rules_.BeginDevice());
        // RANDOMISE first; the search address follows it.
        if (randomise_ == 1) SetState(kRandomise);
        break;
    case kRandomise: SendSearchAddress(kHigh); break;
    case kSearchH: SendSearchAddress(kMiddle); break;
    case kSearchM: SendSearchAddress(kLow); break;
    // After the low byte no other byte can be due, so this makes the same choice as the end of
    // SendSearchAddress.
    case kSearchL: SetState(final_ ? kQueryShortAddress : kCompare); break;
    case kCompare: Take(rules_.Next(SearchAnswer::Compare(answer), at)); break;
    case kQueryShortAddress: Take(rules_.Next(SearchAnswer::Query(answer), at)); break;
    // Withdrawn gear no longer answers COMPARE, so the search for the next device can begin.
    case kWithdraw: Take(rules_.BeginDevice()); break;
    case kTerminate: SetState(kFinished); break;
    default: ThrowUnexpectedState();
    }
    return GetState();
}

// Returns -1 for an aborted or failed search, otherwise the number of records, which is 0 when no
// list was given.
int CTransactionPhilipsSearch::WaitForCompletion() {
    WaitForEvent();
    if (GetState() == kAborted) {
        // The records belong to a search that did not finish: drop them.
        if (results_ != nullptr) results_->clear();
        return -1;
    }
    if (found_ < 0) return -1;
    return results_ == nullptr ? 0 : found_;
}

// ---------------------------------------------------------------------------
// CTransactionPhilipsAddress

CTransactionPhilipsAddress::CTransactionPhilipsAddress(int longAddress, int shortAddress)
    : longAddress_(longAddress), programmedByte_(0xFF) {
    // Checked before CommandAddress converts the number. For removal programmedByte_ stays 0xFF,
    // which deletes the short address in DALI; gear without one also answers 0xFF to the query, so
    // kVerify confirms both cases with the same comparison.
    RequireArgument(shortAddress == kRemoveShortAddress || (shortAddress >= 0 && shortAddress <= 63));
    if (shortAddress != kRemoveShortAddress) programmedByte_ = CommandAddress(shortAddress);
    SetState(kInitialise);
}

int CTransactionPhilipsAddress::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    const auto send = [&](uint8_t a, uint8_t d) { return Frame(bits, frame, flag, kBits16, a, d); };
    const auto address = static_cast<uint32_t>(longAddress_);
    switch (GetState()) {
    case kInitialise: return send(DaliSpecial::kInitialise, 0);
    // The casts keep the low eight bits of each shift: 0x123456 goes out as 0x12, 0x34 and 0x56.
    // Unlike the search, this sends all three bytes in every round.
    case kSearchH: return send(DaliSpecial::kSearchAddrH, static_cast<uint8_t>(address >> 16));
    case kSearchM: return send(DaliSpecial::kSearchAddrM, static_cast<uint8_t>(address >> 8));
    case kSearchL: return send(DaliSpecial::kSearchAddrL, static_cast<uint8_t>(address));
    case kProgram: return send(DaliSpecial::kProgramShortAddress, programmedByte_);
    case kVerify: return send(DaliSpecial::kQueryShortAddress, 0);
    case kTerminate: return send(DaliSpecial::kTerminate, 0);
    default: return NoFrame(bits, frame, flag);
    }
}

int CTransactionPhilipsAddress::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t answer) {
    switch (GetState()) {
    case kInitialise:
    case kSearchH:
    case kSearchM:
    case kSearchL:
    // Relies on the enumerators from kInitialise to kVerify following one another in the order of
    // sending.
    case kProgram: SetState(GetState() + 1); break;
    // Two nested limits apply: queries_ counts unclear answers within one round of programming,
    // tries_ counts the rounds. A clear but wrong byte skips the repeated query and starts a new
    // round at once, since asking again would not change it.
    case kVerify:
        // No answer (256) and a collision (257) never equal the byte.
        if (answer == programmedByte_) {
            verified_ = 1;
            SetState(kTerminate);
        } else if ((answer == kAnswerNoReply || answer == kAnswerMultipleReply) &&
                   ++queries_ < kVerifyTries) {
            // A lost answer is asked again before the gear is taken to lack the
            // address, and so is a garbled one.
        } else if (++tries_ < kMaxTries) {
            // A gear that answered is initialised; one that stayed silent may
            // have missed INITIALISE, which is sent again.
            SetState(answer == kAnswerNoReply ? kInitialise : kSearchH);
            // Gives the next round its full number of queries.
            queries_ = 0;
        } else {
            // Giving up still goes through TERMINATE; the 0 tells the caller that the address was
            // not confirmed.
            verified_ = 0;
            SetState(kTerminate);
        }
        break;
    case kTerminate: SetState(kFinished); break;
    default: ThrowUnexpectedState();
    }
    return GetState();
}

int CTransactionPhilipsAddress::WaitForCompletion() { return WaitForResult(verified_); }

// ---------------------------------------------------------------------------
// CTransactionRandomise

CTransactionRandomise::CTransactionRandomise(int initialiseData)
    : initialiseData_(static_cast<uint8_t>(initialiseData)) {
    SetState(kInitialise);
}

// INITIALISE has to come first, because gear obeys RANDOMISE only while initialised; its data
// selects the gear that takes part. TERMINATE closes that period again.
int CTransactionRandomise::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    const auto send = [&](uint8_t a, uint8_t d) { return Frame(bits, frame, flag, kBits16, a, d); };
    switch (GetState()) {
    case kInitialise: return send(DaliSpecial::kInitialise, initialiseData_);
    case kRandomise: return send(DaliSpecial::kRandomise, 0);
    case kTerminate: return send(DaliSpecial::kTerminate, 0);
    default: return NoFrame(bits, frame, flag);
    }
}

// None of these frames is answered, so the answer is ignored and each state simply leads to the
// next.
int CTransactionRandomise::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t) {
    switch (GetState()) {
    case kInitialise:
    case kRandomise: SetState(GetState() + 1); break;
    case kTerminate: SetState(kFinished); break;
    default: ThrowUnexpectedState();
    }
    return GetState();
}

int CTransactionRandomise::WaitForCompletion() { return WaitForResult(0); }

// ---------------------------------------------------------------------------
// CTransactionPhysicalSelection

namespace {

// Indexed by state - 1; the selection level of state 3 is filled in.
constexpr FixedFrame kPhysicalSelectionFrames[] = {
    {kBroadcastCommand, DaliCmd::kStoreActualLevelInDtr},
    {kBroadcastCommand, static_cast<uint8_t>(DaliCmd::kStoreDtrAsScene + kScene15)},
    {kBroadcastArcPower, 0},
    {DaliSpecial::kInitialise, 0},
    {DaliSpecial::kPhysicalSelection, 0},
    {DaliSpecial::kQueryShortAddress, 0},
    {DaliSpecial::kTerminate, 0},
    {kBroadcastCommand, static_cast<uint8_t>(DaliCmd::kGoToScene + kScene15)},
};

}  // namespace

CTransactionPhysicalSelection::CTransactionPhysicalSelection(int level)
    : level_(static_cast<uint8_t>(level)) {
    // The level was cut to a byte before this comparison, so 256 arrives here as 0.
    if (level_ < kMinimumLevel) level_ = kMinimumLevel;
    SetState(kStoreActualLevel);
}

// Continues after the selection frame has finished: the picked gear is asked for its short
// address.
void CTransactionPhysicalSelection::SetPicked() { SetState(kQueryShortAddress); }

// Leads through TERMINATE to the recall of scene 15. In this state machine that is the only way to
// these two frames; a pick alone ends after the query.
void CTransactionPhysicalSelection::SetCancelled() { SetState(kTerminate); }

// The order of the table matters: the actual levels go through the DTR into scene 15 before the
// broadcast level overwrites them, so that the last frame can bring them back. Whatever scene 15
// held before is lost.
int CTransactionPhysicalSelection::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    const int state = GetState();
    // Keeps the table index within 0 to 7; kFinished and other states outside the range yield no
    // frame.
    if (state < kStoreActualLevel || state > kGoToScene15) return NoFrame(bits, frame, flag);
    const FixedFrame& f = kPhysicalSelectionFrames[state - 1];
    return Frame(bits, frame, flag, kBits16, f.a, state == kDirectArcPower ? level_ : f.d);
}

int CTransactionPhysicalSelection::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t answer) {
    switch (GetState()) {
    case kStoreActualLevel:
    case kStoreScene15:
    case kDirectArcPower:
    case kInitialise:
    case kTerminate: SetState(GetState() + 1); break;
    case kQueryShortAddress:
        // The raw answer is kept, so picked_ can also be 256 for silence or 257 for a collision.
        picked_ = static_cast<int16_t>(answer);
        SetState(kFinished);
        break;
    // Finishing here ends only the first leg, with the gear still waiting to be picked; SetPicked
    // or SetCancelled sets the state from which the next leg runs.
    case kPhysicalSelection:
    case kGoToScene15: SetState(kFinished); break;
    default: ThrowUnexpectedState();
    }
    return GetState();
}

int CTransactionPhysicalSelection::WaitForCompletion() { return WaitForResult(picked_); }

// ---------------------------------------------------------------------------
// CTransactionSampleNet

namespace {
constexpr uint16_t kLastKnownDaliType = 7;   // standard gear types with an engine of their own
constexpr std::size_t kMaxDeviceTypes = 32;  // bounds a list that never ends
}  // namespace

CTransactionSampleNet::CTransactionSampleNet(int shortAddress, bool wantLongAddress)
    : shortAddress_(0), wantLongAddress_(wantLongAddress ? 1 : 0) {
    RequireArgument(shortAddress >= 0 && shortAddress <= 63);
    shortAddress_ = static_cast<uint16_t>(shortAddress);
    SetState(kQueryControlGear);
}

int CTransactionSampleNet::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    const uint8_t a = CommandAddress(shortAddress_);
    const auto send = [&](uint8_t frameBits, uint8_t address, uint8_t d) {
        return Frame(bits, frame, flag, frameBits, address, d);
    };
    switch (GetState()) {
    case kQueryControlGear: return send(kBits16, a, DaliCmd::kQueryControlGear);
    case kQueryDeviceType: return send(kBits16, a, DaliCmd::kQueryDeviceType);
    case kQueryNextDeviceType: return send(kBits16, a, DaliCmd::kQueryNextDeviceType);
    case kQueryVersionNumber: return send(kBits16, a, DaliCmd::kQueryVersionNumber);
    case kExtendedMajor: return send(kBits17, a, MakerCmd::kQueryMajorVersion);
    case kExtendedMinor: return send(kBits17, a, MakerCmd::kQueryMinorVersion);
    // The two zeros set the start address for the memory reads. No address is sent between reads,
    // so the code counts on the device moving on to the next byte by itself.
    case kDtrZero: return send(kBits16, DaliSpecial::kDtr, 0);
    case kDtrMsbZero: return send(kBits17, MakerCmd::kExtendedDtrMsb, 0);
    case kReadProductCode:
    case kReadLongAddress: return send(kBits17, a, MakerCmd::kReadE2);
    case kMajor: return send(kBits16, a, DaliCmd::kQueryMajorVersion);
    case kMinor: return send(kBits16, a, DaliCmd::kQueryMinorVersion);
    case kRandomH: return send(kBits16, a, DaliCmd::kQueryRandomAddressH);
    case kRandomM: return send(kBits16, a, DaliCmd::kQueryRandomAddressM);
    case kRandomL: return send(kBits16, a, DaliCmd::kQueryRandomAddressL);
    default: return NoFrame(bits, frame, flag);
    }
}

void CTransactionSampleNet::ResultFromDeviceType() {
    result_ = daliDeviceType_ == kNoDaliType ? DeviceTypeId::kUnrecognised : daliDeviceType_;
}

void CTransactionSampleNet::ReadLongAddressOrFinish() {
    if (!wantLongAddress_) {
        SetState(kFinished);
        return;
    }
    // count_ is shared with the product code; without the reset it would still stand at the end of
    // that array and index past longAddress_.
    count_ = 0;
    // A control device keeps its long address in memory bytes 7-9, right after
    // the product code; control gear answers the standard random-address queries.
    SetState(noDeviceType_ ? kReadLongAddress : kRandomH);
}

// True means the state stays and the frame goes out again. Counting the first attempt, a frame is
// sent at most kTries times in a row; unless always is set, only an expected device gets repeats.
bool CTransactionSampleNet::Repeat(bool always) {
    if (!always && !expected_) return false;
    return ++tries_ < kTries;
}

void CTransactionSampleNet::TakeTypeList() {
    // The engine of the first type the program knows; without one, the
    // first type, as gear answering that type alone; 254 for an empty list.
    const auto known = std::find_if(deviceTypes_.begin(), deviceTypes_.end(),
                                    [](uint8_t type) { return type <= kLastKnownDaliType; });
    // The order of the list decides, not the size of the number: 8, 6, 1 gives 6, while 8, 20
    // gives 8.
    if (known != deviceTypes_.end()) {
        daliDeviceType_ = *known;
    } else {
        daliDeviceType_ = deviceTypes_.empty() ? kNoMoreTypes : deviceTypes_.front();
    }
    SetState(kQueryVersionNumber);
}

void CTransactionSampleNet::TakeIncompleteList() {
    // Only the end mark makes a list whole: tries that broke off after the
    // same types may each have lost the next one.
    typesIncomplete_ = true;
    // The current list may be shorter or just cleared for a restart, so the longest one seen
    // replaces it. If that is empty too, TakeTypeList settles on 254.
    deviceTypes_ = longestList_;
    TakeTypeList();
}

void CTransactionSampleNet::AfterControlGear(uint16_t answer) {
    if (answer == 0xFF) {
        SetState(kQueryDeviceType);
    } else if ((answer == kAnswerNoReply || answer == kAnswerMultipleReply) && Repeat(false)) {
        // A lost or garbled answer of a device the search found; gear sharing
        // the address collide every time.
    } else {
        result_ = DeviceTypeId::kNoType;
        SetState(kFinished);
    }
}

void CTransactionSampleNet::AfterDeviceType(uint16_t answer) {
    // A garbled answer of a device the search found; gear sharing the address
    // collide every time, and take type 0.
    if (answer == kAnswerMultipleReply && Repeat(false)) return;
    if (answer == kAnswerNoReply) {
        // Asked again for a list: the gear answered it before.
        if (Repeat(listRestarts_ > 0)) return;
        if (listRestarts_ > 0) {
            TakeIncompleteList();
            return;
        }
        // Silence to the first type query marks a control device, which later decides where the
        // long address is read; the version number query is skipped.
        noDeviceType_ = 1;
        SetState(kExtendedMajor);
    } else if (answer == kSeveralTypes) {
        noDeviceType_ = 0;
        deviceTypes_.clear();
        SetState(kQueryNextDeviceType);
    } else {
        noDeviceType_ = 0;
        // An answer of 6 gives type 6 and the list {6}. A lasting collision (257) gives type 0 and
        // 254 gives type 254, both with an empty list.
        daliDeviceType_ = answer == kAnswerMultipleReply ? 0 : answer;
        deviceTypes_.clear();
        if (answer < kNoMoreTypes) deviceTypes_.push_back(static_cast<uint8_t>(answer));
        SetState(kQueryVersionNumber);
    }
}

// Staying in this state asks for the next type: the answers 6, 8, 254 build the list {6, 8} and
// then close it.
void CTransactionSampleNet::AfterNextDeviceType(uint16_t answer) {
    if (IsByteAnswer(answer) && answer != kSeveralTypes) {
        if (answer == kNoMoreTypes) {
            TakeTypeList();
        } else if (deviceTypes_.size() >= kMaxDeviceTypes) {
            // A list that does not end is not known whole.
            typesIncomplete_ = true;
            TakeTypeList();
        } else {
            deviceTypes_.push_back(static_cast<uint8_t>(answer));
        }
        return;
    }
    // The longest list that arrived.
    if (deviceTypes_.size() > longestList_.size()) longestList_ = deviceTypes_;
    // Needs a counter of its own, because the restart passes through kQueryDeviceType and tries_
    // is zeroed at every change of state.
    if (++listRestarts_ < kTries) {
        // A lost answer: the gear has gone on to its next type, so the list starts again.
        deviceTypes_.clear();
        SetState(kQueryDeviceType);
    } else {
        TakeIncompleteList();
    }
}

// Silence to the major query means the gear does not know the maker's commands, so the standard
// type becomes the result. Silence to the minor query leaves half a version, which is discarded,
// and the sampling ends without a long address.
void CTransactionSampleNet::AfterExtendedVersion(int state, uint16_t answer) {
    if (answer == kAnswerNoReply) {
        ResultFromDeviceType();
        if (state == kExtendedMinor) {
            firmwareVersion_ = kVersionUnknown;
            SetState(kFinished);
        } else if (daliDeviceType_ == 0 || daliDeviceType_ == 5) {
            SetState(kMajor);
        } else {
            ReadLongAddressOrFinish();
        }
    } else if (state == kExtendedMajor) {
        // The major number sits above the low 16 bits: major 3 and minor 12 make 3 * 65536 + 12 =
        // 196620.
        firmwareVersion_ = answer * 65536;
        SetState(kExtendedMinor);
    } else {
        firmwareVersion_ += answer & 0xFF;
        versionRead_ = 1;
        SetState(kDtrZero);
    }
}

// Called once for each byte while the state stays. One unanswered read spoils the whole code, so
// the device counts as unrecognised and its long address is not read.
void CTransactionSampleNet::AfterProductCodeByte(uint16_t answer) {
    if (answer == kAnswerNoReply) {
        result_ = DeviceTypeId::kUnrecognised;
        SetState(kFinished);
        return;
    }
    productCode_[count_++] = static_cast<uint8_t>(answer);
    if (count_ == productCode_.size()) {
        result_ = CpDeviceType::LookUpProductCode(CpDeviceType::ReadProductCode(productCode_.data()));
        ReadLongAddressOrFinish();
    }
}

// result_ was already set from the device type, so a silent major query costs only the version and
// the sampling goes on.
void CTransactionSampleNet::AfterGearVersion(int state, uint16_t answer) {
    if (answer == kAnswerNoReply) {
        if (state == kMajor) {
            ReadLongAddressOrFinish();
        } else {
            firmwareVersion_ = kVersionUnknown;
            SetState(kFinished);
        }
    } else if (state == kMajor) {
        firmwareVersion_ = answer * 65536;
        SetState(kMinor);
    } else {
        firmwareVersion_ += answer & 0xFF;
        ReadLongAddressOrFinish();
    }
}

void CTransactionSampleNet::AfterRandomAddressByte(int state, uint16_t answer) {
    if (!IsByteAnswer(answer)) {
        // Gear that answered QUERY CONTROL GEAR answers these too: silence is a lost answer.
        if (answer == kAnswerNoReply && Repeat(true)) return;
        // result_ is already set by now, so the device type is still returned when the long
        // address cannot be read.
        SetState(kFinished);
        return;
    }
    // Relies on kRandomH, kRandomM and kRandomL being consecutive: they give the indices 0, 1 and
    // 2, high byte first, as GetLongAddress expects.
    longAddress_[state - kRandomH] = static_cast<uint8_t>(answer);
    SetState(state == kRandomL ? kFinished : state + 1);
}

int CTransactionSampleNet::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t answer) {
    const int state = GetState();
    // Has to run before the handlers, since Repeat counts in tries_: each newly entered state
    // starts with its full number of attempts.
    if (state != triedState_) {
        triedState_ = state;
        tries_ = 0;
    }
    switch (state) {
    case kQueryControlGear: AfterControlGear(answer); break;
    case kQueryDeviceType: AfterDeviceType(answer); break;
    case kQueryNextDeviceType: AfterNextDeviceType(answer); break;
    case kQueryVersionNumber:
        // Without a clear answer versionNumber_ keeps its earlier value, and the sampling goes on
        // either way.
        if (IsByteAnswer(answer)) versionNumber_ = static_cast<uint8_t>(answer);
        SetState(kExtendedMajor);
        break;
    case kExtendedMajor:
    case kExtendedMinor: AfterExtendedVersion(state, answer); break;
    case kDtrZero: SetState(kDtrMsbZero); break;
    case kDtrMsbZero: SetState(kReadProductCode); break;
    case kReadProductCode: AfterProductCodeByte(answer); break;
    case kMajor:
    case kMinor: AfterGearVersion(state, answer); break;
    case kReadLongAddress:
        // An unanswered read leaves 0 (the low byte of 256).
        longAddress_[count_++] = static_cast<uint8_t>(answer);
        if (count_ == longAddress_.size()) SetState(kFinished);
        break;
    case kRandomH:
    case kRandomM:
    case kRandomL: AfterRandomAddressByte(state, answer); break;
    default: ThrowUnexpectedState();
    }
    return GetState();
}

int CTransactionSampleNet::WaitForCompletion() { return WaitForResult(result_); }

uint32_t CTransactionSampleNet::GetLongAddress() const {
    return platform::addr24::Join(longAddress_[0], longAddress_[1], longAddress_[2]);
}
