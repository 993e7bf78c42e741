/*
 * Four kinds of transaction that read or write a device's memory bytes and its control gear
 * settings, and one that sends a list of queries. Each is a state machine: the constructor checks
 * the arguments and sets the first state, GetNextFrame builds the frame of the current state, and
 * ProcessMyCommand takes the outcome of that frame and chooses the next state, until kFinished.
 * The two memory transactions share one scheme, a pointer set by DTR frames that the device moves
 * on itself after each byte. The writing ones need their data, from SetImages or SetConfig, before
 * the first frame is asked for.
 */
#include "network/transaction_memory.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "dali/bus_answer.h"
#include "dali/checked_settings.h"
#include "dali/dali_helpers.h"
#include "dali/e2_layout.h"
#include "network/errors.h"

namespace {

using DaliSpecial::kDtr;
using MakerCmd::kEnableWriteE2;
using MakerCmd::kExtendedDtrMsb;
using MakerCmd::kQueryMajorVersion;
using MakerCmd::kQueryMinorVersion;
using MakerCmd::kReadE2;
using MakerCmd::kReadVolatile;
using MakerCmd::kWriteE2;

// The memory pointer the DTR frames set is one byte wide (the MSB frame is
// always 0).
constexpr int kPointerRange = 256;
constexpr int kShortAddressOffset = LoadImage::kShortAddress;
constexpr int kMaxShortAddress = 63;

// True only for an answer that carries a byte; silence and a collision both fail. Test this before
// narrowing an answer to uint8_t, which would turn those codes into ordinary looking bytes.
bool IsAnswerByte(uint16_t answer) { return BusAnswer::FromCode(answer).IsValue(); }

}  // namespace

// ---------------------------------------------------------------------------
// CTransactionReadE2

CTransactionReadE2::CTransactionReadE2(int shortAddress, int imageLength, int start, int count,
                                       bool isVolatile, bool readVersion, uint8_t spare, int dtrBase)
    : imageLength_(imageLength),
      position_(start),
      count_(count),
      start_(start),
      volatile_(isVolatile),
      readVersion_(readVersion),
      spare_(spare),
      dtrBase_(dtrBase) {
    RequireArgument(shortAddress >= 0 && shortAddress <= kMaxShortAddress);
    RequireArgument(start >= 0 && count >= 1 && dtrBase >= 0);
    // The last pointer value used is start + dtrBase + count - 1, so a sum of 256 just reaches
    // 255. With start 250 and base 0 a count of 6 fits and 7 is refused, because the cast in
    // GetNextFrame would wrap to 0.
    RequireArgument(start + dtrBase + count <= kPointerRange);
    // Only a read of the image is bounded by the image length; a volatile read has just the
    // pointer range as its limit.
    if (!isVolatile) RequireArgument(start + count <= imageLength);
    shortAddress_ = static_cast<uint8_t>(shortAddress);
    buffer_.assign(static_cast<std::size_t>(count), 0);
    SetState(kStateDtr);
}

int CTransactionReadE2::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    const uint8_t self = CommandAddress(shortAddress_);
    switch (GetState()) {
    case kStateDtr:
        // position_ counts within the image and dtrBase_ shifts it to the device's pointer:
        // position 5 with base 64 sends 69.
        return Frame(bits, frame, flag, kBits16, kDtr, static_cast<uint8_t>(position_ + dtrBase_));
    case kStateDtrMsb: return Frame(bits, frame, flag, kBits17, kExtendedDtrMsb, 0x00);
    case kStateRead: return Frame(bits, frame, flag, kBits17, self, volatile_ ? kReadVolatile : kReadE2);
    case kStateMajor: return Frame(bits, frame, flag, kBits17, self, kQueryMajorVersion);
    case kStateMinor: return Frame(bits, frame, flag, kBits17, self, kQueryMinorVersion);
    default: return NoFrame(bits, frame, flag);
    }
}

// Counts silences only: for a collision the short circuit leaves tries_ alone and the result is
// false. With kTries at 3 the first two silences give true and the third gives false, so a
// question goes out three times at most.
bool CTransactionReadE2::AskAgain(uint16_t answer) {
    return BusAnswer::FromCode(answer).IsNoReply() && ++tries_ < kTries;
}

int CTransactionReadE2::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t answer) {
    switch (GetState()) {
    case kStateDtr: SetState(kStateDtrMsb); break;
    case kStateDtrMsb: SetState(kStateRead); break;
    case kStateRead:
        // If only the answer was lost, the device may have moved its pointer on already. Reading
        // again without a new DTR could then store the next byte in this byte's place. tries_ is
        // kept through the DTR steps, so the repeats of one byte add up.
        if (AskAgain(answer)) {
            SetState(kStateDtr);  // the pointer back to this byte, and ask again
            break;
        }
        if (!IsAnswerByte(answer)) {
            // Silence, or a collision, ends the read.
            if (sizeProbe_) {
                // The first position that stays silent is the size: if bytes 0 to 127 answered and
                // 128 does not, the length becomes 128.
                imageLength_ = position_;
            } else {
                // The flag goes false even when earlier bytes arrived; bytesRead_ still counts
                // those, and CopyData hands them out.
                SetAnswerFlag(false);
            }
            SetState(kFinished);
            break;
        }
        SetAnswerFlag(true);
        tries_ = 0;
        // The buffer starts at start_, not at 0: with start 16, position 18 goes to index 2 and
        // makes bytesRead_ 3.
        buffer_[static_cast<std::size_t>(position_ - start_)] = static_cast<uint8_t>(answer);
        bytesRead_ = position_ - start_ + 1;
        if (position_ < start_ + count_ - 1) {
            ++position_;  // the device advances its own pointer
        } else {
            // The version is asked only after a complete read of the image, never after a volatile
            // one.
            SetState(readVersion_ && !volatile_ ? kStateMajor : kFinished);
        }
        break;
    // When AskAgain is true the state stays, so the same query goes out again. A major version
    // that never arrives ends the transaction without asking for the minor one; the bytes already
    // read stay valid.
    case kStateMajor:
        if (IsAnswerByte(answer)) {
            major_ = answer;
            tries_ = 0;
            SetState(kStateMinor);
        } else if (!AskAgain(answer)) {
            SetState(kFinished);
        }
        break;
    case kStateMinor:
        if (IsAnswerByte(answer)) {
            minor_ = answer;
            SetState(kFinished);
        } else if (!AskAgain(answer)) {
            SetState(kFinished);
        }
        break;
    default: SetState(kFinished); break;
    }
    return GetState();
}

// Copies the bytes that arrived into both spans, each cut to its own size; the result counts those
// of the first span only. Image bytes go to their place in the image, volatile ones to the
// beginning. With start 16 and 8 bytes read, a span of 20 takes 4 bytes, and one of 16 or fewer
// takes none.
int CTransactionReadE2::CopyData(std::span<uint8_t> image, std::span<uint8_t> second) const {
    const std::size_t offset = volatile_ ? 0 : static_cast<std::size_t>(start_);
    auto copyInto = [&](std::span<uint8_t> destination) -> int {
        if (offset >= destination.size()) return 0;
        const std::size_t n = std::min(static_cast<std::size_t>(bytesRead_), destination.size() - offset);
        std::copy_n(buffer_.begin(), n, destination.begin() + static_cast<std::ptrdiff_t>(offset));
        return static_cast<int>(n);
    };
    const int copied = copyInto(image);
    copyInto(second);
    return copied;
}

// ---------------------------------------------------------------------------
// CTransactionWriteE2

CTransactionWriteE2::CTransactionWriteE2(int start, int count, int imageLength, bool writeAll, uint8_t spare,
                                         int dtrBase)
    : imageLength_(imageLength),
      start_(start),
      count_(count),
      position_(start),
      writeAll_(writeAll),
      spare_(spare),
      dtrBase_(dtrBase) {
    // The image must reach the short address byte, which SetImages and GetNextFrame read whatever
    // range is being written.
    RequireArgument(imageLength > kShortAddressOffset);
    RequireArgument(start >= 0 && count >= 1 && start + count <= imageLength);
    RequireArgument(dtrBase >= 0 && start + count + dtrBase <= kPointerRange);
    SetState(kStateVersion);
}

// Keeps the pointers, not copies: both arrays must outlive the transaction and hold imageLength
// bytes. The device copy is also written to, byte by byte as the writing goes on.
bool CTransactionWriteE2::SetImages(uint8_t* working, uint8_t* deviceCopy) {
    working_ = working;
    device_ = deviceCopy;
    return working_ && device_ && working_[kShortAddressOffset] <= kMaxShortAddress;
}

int CTransactionWriteE2::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    const int state = GetState();
    // Without both images no frame is built.
    if (state <= 0 || !working_ || !device_) return NoFrame(bits, frame, flag);
    switch (state) {
    case kStateVersion: {
        const int s = working_[kShortAddressOffset];
        if (s > kMaxShortAddress) break;
        return Frame(bits, frame, flag, kBits17, CommandAddress(s), kQueryMajorVersion);
    }
    case kStateDtr:
        return Frame(bits, frame, flag, kBits16, kDtr, static_cast<uint8_t>(position_ + dtrBase_));
    case kStateEnable: {
        // The address the device has now: a write of byte 15 moves it.
        const int s = device_[kShortAddressOffset];
        if (s > kMaxShortAddress) break;
        return Frame(bits, frame, flag, kBits17, CommandAddress(s), kEnableWriteE2);
    }
    // This frame has the write command where the others have an address, so the Enable frame
    // before it is what selects the device.
    case kStateData: return Frame(bits, frame, flag, kBits17, kWriteE2, working_[position_]);
    default: break;
    }
    // No valid short address: an Enable Write E2 would go to a group, a special
    // command or every device on the line. Stop, reported as an abort.
    SetState(kAborted);
    return NoFrame(bits, frame, flag);
}

// Finds the next byte to send, from position_ on, when only differences are written. If position_
// is 11 and the next change is at 13, the gap of 2 moves the pointer with a new DTR. If the change
// is at 12, byte 11 is written again with its old value and the device's own pointer step leads to
// 12.
void CTransactionWriteE2::NextChange() {
    const int last = start_ + count_ - 1;
    int j = position_;
    while (j <= last && working_[j] == device_[j]) ++j;
    if (j > last) {
        // With no difference left the writing ends; if there was none at all, the version query
        // was the only frame sent.
        SetState(kFinished);
    } else if (j - position_ >= 2) {
        position_ = j;
        SetState(kStateDtr);
    } else {
        // The device's pointer is at position already; a single unchanged byte
        // before the change is written again instead of sending a new DTR.
        SetState(position_ != start_ ? kStateEnable : kStateDtr);
    }
}

int CTransactionWriteE2::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t) {
    switch (GetState()) {
    // The version answer is not looked at here; the step leads on to the writing either way.
    case kStateVersion:
        if (writeAll_) {
            SetState(kStateDtr);
        } else {
            NextChange();
        }
        break;
    case kStateDtr: SetState(kStateEnable); break;
    case kStateEnable: SetState(kStateData); break;
    case kStateData:
        // Keeps the copy in step with what was sent, without reading back. The next Enable frame
        // takes its address from this copy, so after a write of the short address byte it goes to
        // the new address.
        device_[position_] = working_[position_];
        if (position_ < start_ + count_ - 1) {
            ++position_;
            if (writeAll_) {
                // Writing everything sends one DTR and one Enable, then data frames only. Writing
                // differences goes back to Enable or DTR for each byte.
                SetState(kStateData);
            } else {
                NextChange();
            }
        } else {
            SetState(kFinished);
        }
        break;
    default: SetState(kFinished); break;
    }
    return GetState();
}

// ---------------------------------------------------------------------------
// CTransactionReadConfig

namespace {
constexpr int kFirstQuery = 144;  // QUERY STATUS
constexpr int kLastQuery = 196;   // QUERY RANDOM ADDRESS (L)
constexpr int kQueryControlGear = 145;

// The status bit of a query answered YES or not at all; 0 for a query that
// always has an answer byte.
uint8_t YesNoStatusBit(int command) {
    switch (command) {
    case 146: return 0x02;  // lamp failure
    case 147: return 0x04;  // lamp power on
    case 148: return 0x08;  // limit error
    case 149: return 0x20;  // reset state
    case 150: return 0x40;  // missing short address
    case 155: return 0x80;  // power failure
    // This includes QUERY CONTROL GEAR (145), which has no status bit to check its silence
    // against; ProcessMyCommand treats it apart.
    default: return 0;
    }
}

// The query after `command`, or 0 after the last one.
int NextQuery(int command) {
    // The sequence jumps from 155 to 160 and from 165 to 176, so 144 to 155, 160 to 165 and 176 to
    // 196 are sent.
    switch (command) {
    case 155: return 160;
    case 165: return 176;
    case kLastQuery: return 0;
    default: return command + 1;
    }
}
}  // namespace

CTransactionReadConfig::CTransactionReadConfig(int shortAddress, int, int) {
    RequireArgument(shortAddress >= 0 && shortAddress <= 62);
    shortAddress_ = static_cast<uint16_t>(shortAddress);
    SetState(kFirstStep);
}

int CTransactionReadConfig::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    // One state serves the whole list; queryIndex_ alone holds the progress, as the distance from
    // QUERY STATUS.
    if (GetState() != kFirstStep) return NoFrame(bits, frame, flag);
    return Frame(bits, frame, flag, kBits16, CommandAddress(shortAddress_),
                 static_cast<uint8_t>(kFirstQuery + queryIndex_));
}

int CTransactionReadConfig::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t answer) {
    if (GetState() != kFirstStep) {
        SetState(kFinished);
        return GetState();
    }
    const int command = kFirstQuery + queryIndex_;
    if (answer == kAnswerMultipleReply) {
        // Several gear at one address: no answer is any one gear's.
        SetAnswerFlag(false);
        SetState(kFinished);
        return GetState();
    }
    if (IsAnswerByte(answer)) {
        tries_ = 0;
        SetAnswerFlag(true);
        // Answers lie at command - 144, gaps included: the answer to command 160 is at index 16.
        answers_[queryIndex_] = static_cast<uint8_t>(answer);
        // Kept apart from the stored byte, since a status of 0 and no status at all both leave 0
        // in answers_[0].
        if (command == kFirstQuery) statusAnswered_ = true;
        Advance(command);
        return GetState();
    }
    // Silence: a lost answer is asked for again.
    if (RepeatsOnSilence(command) && ++tries_ < kTries) return GetState();
    // The repeats are used up, or silence is a plain "no". The count starts anew for the next
    // query, and 0 stands for the missing answer.
    tries_ = 0;
    answers_[queryIndex_] = 0;
    if (command == kFirstQuery) {
        // Status 0, or nobody there: QUERY CONTROL GEAR tells.
        Advance(command);
    } else if (command == kQueryControlGear && !statusAnswered_) {
        // Neither QUERY STATUS nor QUERY CONTROL GEAR was answered, so the address is taken for
        // empty.
        SetAnswerFlag(false);
        SetState(kFinished);
    } else if (YesNoStatusBit(command) != 0) {
        Advance(command);  // a "no"
    } else {
        SetState(kFinished);  // broken off: complete_ stays false
    }
    return GetState();
}

void CTransactionReadConfig::Advance(int command) {
    // The one place that sets complete_: it needs the whole list to have been passed, not just the
    // transaction to have ended.
    const int next = NextQuery(command);
    if (next == 0) {
        complete_ = true;
        SetState(kFinished);
    } else {
        queryIndex_ = static_cast<uint16_t>(next - kFirstQuery);
    }
}

// With status 0x02 a silent QUERY LAMP FAILURE (146) contradicts the status and is asked again,
// while a silent 147 is taken as "no" at once. If the status itself was lost, yes/no queries are
// not repeated.
bool CTransactionReadConfig::RepeatsOnSilence(int command) const {
    const uint8_t bit = YesNoStatusBit(command);
    if (bit == 0) return true;
    // A yes/no query keeps silent for "no": asked again only where the status says yes.
    return statusAnswered_ && (answers_[0] & bit) != 0;
}

int CTransactionReadConfig::WaitForCompletion() {
    WaitForEvent();
    // The result is 0 whatever the outcome, so it does not tell a complete reading from a broken
    // one.
    return 0;
}

bool CTransactionReadConfig::GetConfig(uint8_t* destination, int length) const {
    // A shorter length copies just the first answers. The result speaks of the arguments only: a
    // reading that was broken off also gives true.
    if (!destination || length < 0 || length > kAnswerCount) return false;
    std::memcpy(destination, answers_.data(), static_cast<std::size_t>(length));
    return true;
}

// ---------------------------------------------------------------------------
// CTransactionWriteConfig

namespace {
// The value table: the checked settings in their rows' order, then 16 scene
// levels, then the two group bytes.
constexpr int kItemMax = static_cast<int>(CheckedSettingIndex(LoadImage::kMaxLevel));
constexpr int kItemMin = static_cast<int>(CheckedSettingIndex(LoadImage::kMinLevel));
constexpr int kItemPowerOn = static_cast<int>(CheckedSettingIndex(LoadImage::kPowerOnLevel));
using DaliCmd::kAddToGroup;
using DaliCmd::kRemoveFromGroup;
using DaliCmd::kStoreDtrAsScene;
// These are places in the value table, not image offsets; SetConfig translates from one to the
// other.
constexpr int kScenesAt = static_cast<int>(kCheckedSettings.size());  // value table: 16 scene levels
constexpr int kGroupsLowAt = kScenesAt + 16;                          // groups 0-7
constexpr int kGroupsHighAt = kGroupsLowAt + 1;                       // groups 8-15
// Item bits and value table share one numbering, so the first scene's bit must follow directly
// after the last checked setting. A setting added on one side only stops the build here.
static_assert(CTransactionWriteConfig::SceneItem(0) == uint64_t{1} << kScenesAt,
              "one level item per checked setting");

// Maximum and minimum go twice (max, min, max, min) so that the gear accepts
// both whatever the old pair was; the other settings follow in their rows' order.
constexpr auto kLevelOrder = [] {
    // Suppose the gear holds minimum 100 and maximum 200 and is to get 50 and 80. Maximum 80
    // cannot take effect while the minimum is 100; minimum 50 then does, and the second maximum 80
    // fits. Going up from 50 and 80 to 100 and 200, the first pair is enough.
    std::array<int, kCheckedSettings.size() + 2> order{kItemMax, kItemMin, kItemMax, kItemMin};
    std::size_t next = 4;
    for (int i = 0; i < kScenesAt; ++i) {
        if (i != kItemMax && i != kItemMin) order[next++] = i;
    }
    return order;
}();

constexpr int kSceneOffset = LoadImage::kScene0;
constexpr int kGroupsLowOffset = LoadImage::kGroupsLow;
constexpr int kGroupsHighOffset = LoadImage::kGroupsHigh;
}  // namespace

CTransactionWriteConfig::CTransactionWriteConfig(int shortAddress, int start, int count) {
    RequireArgument(start >= 0 && count >= 0 && start + count <= kTableSize);
    RequireArgument(shortAddress >= 0 && shortAddress <= 63);
    start_ = static_cast<uint8_t>(start);
    count_ = static_cast<uint8_t>(count);
    shortAddress_ = static_cast<uint8_t>(shortAddress);
    SetState(kStateWriting);
}

// Copies the needed bytes into the value table in item order, so the image need not outlive the
// call. On false the table is unchanged.
bool CTransactionWriteConfig::SetConfig(const uint8_t* image, int length) {
    if (!image || length < kGroupsLowOffset + 1 || length > kTableSize) return false;
    for (std::size_t i = 0; i < kCheckedSettings.size(); ++i)
        valueTable_[i] = image[kCheckedSettings[i].offset];
    for (int n = 0; n < 16; ++n) valueTable_[kScenesAt + n] = image[kSceneOffset + n];
    valueTable_[kGroupsLowAt] = image[kGroupsLowOffset];
    valueTable_[kGroupsHighAt] = image[kGroupsHighOffset];
    return true;
}

void CTransactionWriteConfig::SetPowerOnOption(uint8_t legacyFirmware) {
    legacyFirmware_ = legacyFirmware != 0;
    // The call itself matters, not just its value: without it no version query goes out ahead of a
    // special power-on level.
    powerOnOptionSet_ = true;
}

void CTransactionWriteConfig::SetSceneCount(int count) {
    constexpr int kScenes = 16;
    // Values outside 0 to 16 are cut to the nearer end; 0 leaves the scenes out altogether.
    sceneCount_ = static_cast<uint8_t>(std::clamp(count, 0, kScenes));
}

// Valid only in the kLevels phase, where valueIndex_ is a place in kLevelOrder and not an item:
// places 0 and 2 both give the maximum.
int CTransactionWriteConfig::CurrentLevelItem() const { return kLevelOrder[valueIndex_]; }

uint8_t CTransactionWriteConfig::PowerOnLevel() const {
    return valueTable_[static_cast<std::size_t>(kItemPowerOn)];
}

void CTransactionWriteConfig::SetItems(uint64_t items) {
    // Maximum and minimum go in their pairs: either one brings both.
    if (items & (LevelItem(kItemMax) | LevelItem(kItemMin)))
        items |= LevelItem(kItemMax) | LevelItem(kItemMin);
    items_ = items & kAllItems;
}

// The requested items less those that are left out on purpose: with a scene count of 12, scenes 12
// to 15 drop out, and so does a power-on level of 0 or 255 on legacy firmware. It is worked out
// from the settings, not from progress or from answers of the gear.
uint64_t CTransactionWriteConfig::GetWrittenItems() const {
    uint64_t written = items_;
    for (int n = sceneCount_; n < 16; ++n) written &= ~SceneItem(n);
    if (legacyFirmware_ && IsSpecialPowerOn()) written &= ~LevelItem(kItemPowerOn);
    return written;
}

// valueIndex_ changes its meaning with the phase: a place in kLevelOrder, a scene number, then a
// group number.
bool CTransactionWriteConfig::IsWanted() const {
    switch (phase_) {
    case kLevels: return (items_ & LevelItem(CurrentLevelItem())) != 0;
    case kScenes: return valueIndex_ < sceneCount_ && (items_ & SceneItem(valueIndex_)) != 0;
    case kGroups: return (items_ & GroupItem(valueIndex_)) != 0;
    default: return false;
    }
}

// The tests run one after another rather than as alternatives, so one call can pass through an
// empty phase: with a scene count of 0 the step after the last level lands on group 0.
void CTransactionWriteConfig::StepItem() {
    storeNext_ = false;
    ++valueIndex_;
    if (phase_ == kLevels && valueIndex_ >= kLevelOrder.size()) {
        phase_ = kScenes;
        valueIndex_ = 0;
    }
    if (phase_ == kScenes && valueIndex_ >= sceneCount_) {
        phase_ = kGroups;
        valueIndex_ = 0;
    }
    if (phase_ == kGroups && valueIndex_ >= 16) SetState(kFinished);
}

void CTransactionWriteConfig::SkipUnwanted() {
    while (GetState() == kStateWriting && !IsWanted()) StepItem();
}

int CTransactionWriteConfig::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    // The first call does what the constructor cannot, because items, scene count and power-on
    // option are set after construction. If nothing is wanted, SkipUnwanted finishes the
    // transaction and no frame is sent.
    if (!started_) {
        started_ = true;
        // The version query comes first only when a power-on level of 0 or 255 is really going to
        // be stored.
        if (GetState() == kStateWriting && powerOnOptionSet_ && !legacyFirmware_ && IsSpecialPowerOn() &&
            (items_ & LevelItem(kItemPowerOn)) != 0) {
            SetState(kStateVersion);
        }
        if (GetState() == kStateWriting) SkipUnwanted();
    }
    const uint8_t self = CommandAddress(shortAddress_);
    switch (GetState()) {
    case kStateVersion: return Frame(bits, frame, flag, kBits17, self, 229);
    case kStateWriting: break;
    default: return NoFrame(bits, frame, flag);
    }
    switch (phase_) {
    case kLevels: {
        const int item = CurrentLevelItem();
        // Levels and scenes take two frames each: the value into the DTR, then the command that
        // stores it. storeNext_ tells which one is due.
        if (!storeNext_) return Frame(bits, frame, flag, kBits16, kDtr, valueTable_[item]);
        const uint8_t store = kCheckedSettings[static_cast<std::size_t>(item)].store;
        // The maker's own store of a power-on level 0 or 255 is a 17-bit frame.
        const bool extended = item == kItemPowerOn && IsSpecialPowerOn() && !standardPowerOnStore_;
        // A power-on level of 128 goes as 16 bits; 255 goes as 17 bits unless
        // standardPowerOnStore_ is set.
        return Frame(bits, frame, flag, extended ? kBits17 : kBits16, self, store);
    }
    case kScenes:
        if (!storeNext_) {
            return Frame(bits, frame, flag, kBits16, kDtr, valueTable_[kScenesAt + valueIndex_]);
        }
        return Frame(bits, frame, flag, kBits16, self, static_cast<uint8_t>(kStoreDtrAsScene + valueIndex_));
    case kGroups: {
        // Bit n is group n: high byte 0x01 and low byte 0x80 give 0x0180, groups 7 and 8. Each
        // wanted group outside the mask gets a remove command, so old memberships do not linger. A
        // group needs one frame and no DTR.
        const uint16_t mask =
            static_cast<uint16_t>(valueTable_[kGroupsHighAt] << 8 | valueTable_[kGroupsLowAt]);
        const bool member = (mask >> valueIndex_) & 1;
        return Frame(bits, frame, flag, kBits16, self,
                     static_cast<uint8_t>((member ? kAddToGroup : kRemoveFromGroup) + valueIndex_));
    }
    default: return NoFrame(bits, frame, flag);
    }
}

int CTransactionWriteConfig::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t) {
    switch (GetState()) {
    case kStateVersion:
        SetState(kStateWriting);
        // The first GetNextFrame skipped nothing because the version query was due, so the
        // unwanted items are passed over here.
        SkipUnwanted();
        return GetState();
    case kStateWriting: break;
    default: SetState(kFinished); return GetState();
    }
    switch (phase_) {
    case kLevels:
        if (!storeNext_) {
            // Legacy firmware keeps its power-on level when it is 0 or 255.
            const bool skipStore =
                CurrentLevelItem() == kItemPowerOn && IsSpecialPowerOn() && legacyFirmware_;
            // For legacy firmware the DTR frame has gone out already; only the store is dropped,
            // and the step moves on to the next item.
            if (!skipStore) {
                storeNext_ = true;
                break;
            }
        }
        StepItem();
        break;
    case kScenes:
        if (!storeNext_) {
            storeNext_ = true;
            break;
        }
        StepItem();
        break;
    case kGroups: StepItem(); break;
    default: SetState(kFinished); break;
    }
    // Keeps the rule GetNextFrame relies on: while writing, the current item is a wanted one.
    // Between a DTR and its store nothing moves, as that item is wanted.
    SkipUnwanted();
    return GetState();
}

int CTransactionWriteConfig::WaitForCompletion() {
    WaitForEvent();
    return 0;
}

// ---------------------------------------------------------------------------
// CTransactionQueryValues

CTransactionQueryValues::CTransactionQueryValues(int shortAddress, std::vector<uint8_t> commands)
    : commands_(std::move(commands)) {
    RequireArgument(shortAddress >= 0 && shortAddress <= 62);
    shortAddress_ = static_cast<uint8_t>(shortAddress);
    // Sized from the member, since the parameter has been moved from. Each value stays empty until
    // its command is answered.
    values_.assign(commands_.size(), std::nullopt);
    // An empty list is finished from the start and sends nothing.
    SetState(commands_.empty() ? kFinished : kFirstStep);
}

int CTransactionQueryValues::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    if (GetState() != kFirstStep || index_ >= commands_.size()) return NoFrame(bits, frame, flag);
    return Frame(bits, frame, flag, kBits16, CommandAddress(shortAddress_), commands_[index_]);
}

int CTransactionQueryValues::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t answer) {
    if (GetState() != kFirstStep || index_ >= commands_.size()) {
        SetState(kFinished);
        return GetState();
    }
    // Unlike the memory read, a collision is repeated here just as silence is. With kTries at 3 a
    // command without a usable answer takes three frames, keeps its empty value, and the list goes
    // on.
    if (IsAnswerByte(answer)) {
        values_[index_] = static_cast<uint8_t>(answer);
        SetAnswerFlag(true);
    } else if (++tries_ < kTries) {
        return GetState();  // asked again
    }
    tries_ = 0;
    if (++index_ >= commands_.size()) SetState(kFinished);
    return GetState();
}

std::optional<uint8_t> CTransactionQueryValues::GetValue(std::size_t index) const {
    // The index is the place in the command list. An unanswered command and an index past the end
    // both give an empty value.
    return index < values_.size() ? values_[index] : std::nullopt;
}
