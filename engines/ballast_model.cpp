/*
 * Simulates one DALI ballast on the bus. ReceiveFrame and ApplyFrame drop frames that cannot
 * concern it without taking lock_; the others go under the lock to Receive, which passes them on
 * to Special, to SetLevelLocked or to Command. Lasting values such as limits, scenes, groups and
 * addresses live in the EEPROM image behind Byte and Store, while the level, DTR and search state
 * live in state_. Level changes, resets and new short addresses are reported to the host.
 * TrackFrame must run before a command acts, because commands that need sending twice ask whether
 * the frame was repeated.
 */
#include "engines/ballast_model.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "dali/e2_layout.h"
#include "platform/storage/address24.h"
#include "dali/dali_helpers.h"
#include "dali/e2map.h"
#include "engines/load_types.h"
#include "platform/sync/locked_value.h"

namespace {

constexpr uint8_t kBroadcastFirst = 0xFE;
// Address bytes from here up to the broadcast pair reach no gear.
constexpr uint8_t kNotAddressedFirst = 0xF8;
constexpr uint8_t kGroupFirst = 0x80;
constexpr uint8_t kSpecialFirst = 0xA0;
constexpr uint8_t kSpecialLast = 0xDF;
// Special commands with a higher address byte may still answer, but they do not act.
constexpr uint8_t kActingSpecialLast = 0xC1;
// The same value as an erased image byte, so erased gear has no short address.
constexpr uint8_t kNoShortAddress = 255;
constexpr uint8_t kMaskLevel = 255;
constexpr uint8_t kHighestLevel = 254;
constexpr uint8_t kFadeLimit = 15;

// Status bits of QUERY STATUS.
constexpr uint8_t kStatusLampOn = 0x04;
constexpr uint8_t kStatusLimitError = 0x08;
constexpr uint8_t kStatusResetState = 0x20;
constexpr uint8_t kStatusMissingAddress = 0x40;
constexpr uint8_t kStatusPowerFailure = 0x80;

// Values of a reset ballast, as this model judges the reset state.
constexpr uint8_t kResetMinLevel = 85;
constexpr uint8_t kResetFadeRate = 7;

// A data byte of PROGRAM / VERIFY SHORT ADDRESS carrying an address: 0AAAAAA1.
constexpr bool IsProgramByte(uint8_t d) { return (d & 0x81) == 0x01; }

}  // namespace

// Commands D of an addressed frame with bit 0 of A set, over the D range of
// their row in the command table. Whether a command needs to be received
// twice (a configuration command) is the row's send-twice column.
struct CBallastModel::CommandRow {
    uint8_t first;
    uint8_t last;
    void (CBallastModel::*act)(uint8_t d);
};

// Queries: the answer comes from an image byte (byteOffset + D - first) or
// from the function.
struct CBallastModel::AnswerRow {
    uint8_t first;
    uint8_t last;
    // An offset of 0 or more is used and answer is then null; -1 means that the function gives the
    // answer.
    int byteOffset;
    uint16_t (CBallastModel::*answer)(uint8_t d) const;
};

// Special commands by address byte; repetition as for commands.
struct CBallastModel::SpecialRow {
    uint8_t address;
    void (CBallastModel::*act)(uint8_t d);
    uint16_t (CBallastModel::*answer)(uint8_t d) const;
};

namespace {
using M = CBallastModel;
using Action = void (CBallastModel::*)(uint8_t);
using Reply = uint16_t (CBallastModel::*)(uint8_t) const;

// The command-table row that holds D.
constexpr const DaliCommandInfo& TableRow(uint8_t d) {
    for (const auto& row : kDaliCommands)
        if (row.Contains(d)) return row;
    // The row tables are constexpr, so reaching this throw while they are built stops the compile.
    // A D missing from kDaliCommands therefore cannot go unnoticed.
    throw std::logic_error("no command row holds this D");
}
// Takes any D of a row and covers the row's whole range. The handler gets the D received and works
// out the scene or group number from it.
constexpr M::CommandRow Act(uint8_t d, Action act) { return {TableRow(d).first, TableRow(d).last, act}; }
constexpr M::AnswerRow Ask(uint8_t d, Reply answer) {
    return {TableRow(d).first, TableRow(d).last, -1, answer};
}
constexpr M::AnswerRow AskByte(uint8_t d, int byteOffset) {
    return {TableRow(d).first, TableRow(d).last, byteOffset, nullptr};
}

bool SpecialNeedsRepeat(uint8_t a) {
    const SpecialCommandInfo* row = FindSpecialCommand(a);
    // An address byte with no row counts as not needing a repeat.
    return row != nullptr && row->sendTwice;
}

constexpr int kNoRow = -1;
constexpr std::size_t kDataByteValues = 256;

// Row of each data byte in a table of {first, last} ranges (the first row
// that holds it), so a frame finds its row without walking the table.
template <typename Row, std::size_t N>
constexpr std::array<int8_t, kDataByteValues> IndexByData(const std::array<Row, N>& rows) {
    static_assert(N < 128, "row numbers are kept in a signed byte");
    std::array<int8_t, kDataByteValues> index{};
    // Row 0 is a real row, so the unused entries need a value of their own.
    index.fill(kNoRow);
    for (std::size_t i = 0; i < N; ++i) {
        // The counter is wider than a byte on purpose: a uint8_t would wrap after 255 and never
        // pass a last value of 255.
        for (std::size_t d = rows[i].first; d <= rows[i].last; ++d) {
            if (index[d] == kNoRow) index[d] = static_cast<int8_t>(i);
        }
    }
    return index;
}

// Whether the command with each data byte acts only when received twice.
constexpr std::array<bool, kDataByteValues> SendTwiceByData() {
    // Data bytes without a row stay false. If rows overlapped, the last would win here but the
    // first in TableRow, so the ranges of kDaliCommands must stay disjoint.
    std::array<bool, kDataByteValues> twice{};
    for (const auto& row : kDaliCommands) {
        for (std::size_t d = row.first; d <= row.last; ++d) twice[d] = row.sendTwice;
    }
    return twice;
}
}  // namespace

CBallastModel::CBallastModel(CpE2Map& image, Host& host) : image_(image), host_(host) {}

// ---------------------------------------------------------------------------
// Frames

uint16_t CBallastModel::ReceiveFrame(uint8_t bits, uint32_t frame, bool apply, bool sentTwice) {
    if (CannotConcern(bits, frame)) {
        // Frames for other gear must be tracked too. Otherwise a configuration command, a frame
        // for someone else and the same command again would look like a command sent twice.
        if (apply) TrackFrame(bits, frame, sentTwice);
        return kAnswerNoReply;
    }
    std::lock_guard lock(lock_);
    return Receive(bits, frame, apply, sentTwice, true);
}

// Same path as ReceiveFrame for a caller that wants no answer, so none is worked out.
void CBallastModel::ApplyFrame(uint8_t bits, uint32_t frame, bool sentTwice) {
    if (CannotConcern(bits, frame)) {
        TrackFrame(bits, frame, sentTwice);
        return;
    }
    std::lock_guard lock(lock_);
    Receive(bits, frame, true, sentTwice, false);
}

bool CBallastModel::CannotConcern(uint8_t bits, uint32_t frame) const {
    // The cases of Receive that end in "no answer" with no effect. Group
    // frames are left to the lock: the group bytes are written under it by
    // other threads (a reset to the defaults). The short address byte has no
    // writer under the lock but on this thread (PROGRAM SHORT ADDRESS).
    if (bits == 8) return true;
    const auto a = static_cast<uint8_t>(frame >> 8);
    // Six address bits give 0 to 63, so a short address of 255 matches no frame.
    if (a < kGroupFirst) return ((a >> 1) & 63) != ShortAddress();
    if (a < kSpecialFirst || a >= kBroadcastFirst) return false;
    // Odd bytes from 0xA1 to 0xDF are special commands and need Receive. Even ones in that range,
    // and 0xE0 to 0xFD, fall through to true.
    if (a <= kSpecialLast && (a & 1)) return false;
    return true;
}

void CBallastModel::TrackFrame(uint8_t bits, uint32_t frame, bool sentTwice) {
    // One thread feeds the frames (the marshaller's): a load and a store, no
    // read-modify-write, and relaxed, as nothing else is published with them.
    const uint64_t packed = PackFrame(bits, frame);
    // The bit count is packed with the frame, so a 16-bit and a 17-bit frame with the same bytes
    // are not a repeat. The caller can also declare the repeat itself through sentTwice.
    const bool repeated = sentTwice || lastFrame_.load(std::memory_order_relaxed) == packed;
    lastFrame_.store(packed, std::memory_order_relaxed);
    repeated_.store(repeated, std::memory_order_relaxed);
}

uint16_t CBallastModel::Receive(uint8_t bits, uint32_t frame, bool apply, bool sentTwice, bool answer) {
    const auto a = static_cast<uint8_t>(frame >> 8);
    const auto d = static_cast<uint8_t>(frame);
    // Has to come first: Special and Command call IsRepeated, which must speak of this frame and
    // not of the one before.
    if (apply) TrackFrame(bits, frame, sentTwice);
    // A backward frame addresses no gear.
    if (bits == 8) return kAnswerNoReply;
    const bool extended = bits == 17;

    if (a >= kSpecialFirst && a <= kSpecialLast && (a & 1)) {
        // The 17-bit form of a special command still acts, but its answer is dropped.
        const uint16_t result = Special(a, d, apply, answer);
        return extended ? kAnswerNoReply : result;
    }
    if (!IsAddressed(a)) return kAnswerNoReply;
    // With bit 0 of the address byte clear, the data byte is a level and not a command.
    if (!(a & 1)) {
        if (apply) SetLevelLocked(d);
        return kAnswerNoReply;
    }
    return Command(d, apply, extended, answer);
}

bool CBallastModel::IsAddressed(uint8_t a) const {
    if (a >= kBroadcastFirst) return true;
    if (a >= kNotAddressedFirst) return false;
    if (a < kGroupFirst) return ((a >> 1) & 63) == ShortAddress();
    if (a < kSpecialFirst) {
        // Address byte 0x85 gives (0x85 >> 1) & 15 = 2, which tests bit 2 of the 16-bit group
        // mask.
        const int group = (a >> 1) & 15;
        const int mask = (Byte(LoadImage::kGroupsHigh) << 8) | Byte(LoadImage::kGroupsLow);
        return (mask >> group) & 1;
    }
    return false;
}

uint16_t CBallastModel::Command(uint8_t d, bool apply, bool extended, bool answer) {
    using namespace DaliCmd;
    static constexpr auto kCommands = std::to_array<CommandRow>({
        Act(kOff, &M::Off),
        Act(kUp, &M::Up),
        Act(kDown, &M::Down),
        Act(kStepUp, &M::StepUp),
        Act(kStepDown, &M::StepDown),
        Act(kRecallMaxLevel, &M::RecallMax),
        Act(kRecallMinLevel, &M::RecallMin),
        Act(kStepDownAndOff, &M::StepDownAndOff),
        Act(kOnAndStepUp, &M::OnAndStepUp),
        Act(kGoToScene, &M::GoToScene),
        Act(kReset, &M::Reset),
        Act(kStoreActualLevelInDtr, &M::StoreLevelInDtr),
        Act(kStoreDtrAsMaxLevel, &M::StoreMax),
        Act(kStoreDtrAsMinLevel, &M::StoreMin),
        Act(kStoreDtrAsSystemFailureLevel, &M::StoreSystemFailure),
        Act(kStoreDtrAsPowerOnLevel, &M::StorePowerOn),
        Act(kStoreDtrAsFadeTime, &M::StoreFadeTime),
        Act(kStoreDtrAsFadeRate, &M::StoreFadeRate),
        Act(kStoreDtrAsScene, &M::StoreScene),
        Act(kRemoveFromScene, &M::RemoveFromScene),
        Act(kAddToGroup, &M::AddToGroup),
        Act(kRemoveFromGroup, &M::RemoveFromGroup),
    });
    static constexpr auto kAnswers = std::to_array<AnswerRow>({
        Ask(kQueryStatus, &M::AnswerStatus),
        Ask(kQueryControlGear, &M::AnswerControlGear),
        Ask(kQueryLampPowerOn, &M::AnswerLampOn),
        Ask(kQueryLimitError, &M::AnswerLimitError),
        Ask(kQueryResetState, &M::AnswerResetState),
        Ask(kQueryMissingShortAddress, &M::AnswerMissingAddress),
        Ask(kQueryVersionNumber, &M::AnswerZero),
        Ask(kQueryContentDtr, &M::AnswerDtr),
        Ask(kQueryDeviceType, &M::AnswerDeviceType),
        AskByte(kQueryPhysicalMinimumLevel, LoadImage::kPhysicalMinimum),
        Ask(kQueryPowerFailure, &M::AnswerPowerFailure),
        Ask(kQueryActualLevel, &M::AnswerActualLevel),
        AskByte(kQueryMaxLevel, LoadImage::kMaxLevel),
        AskByte(kQueryMinLevel, LoadImage::kMinLevel),
        AskByte(kQueryPowerOnLevel, LoadImage::kPowerOnLevel),
        AskByte(kQuerySystemFailureLevel, LoadImage::kSystemFailureLevel),
        Ask(kQueryFadeTimeRate, &M::AnswerFadeTimeRate),
        AskByte(kQuerySceneLevel, LoadImage::kScene0),
        AskByte(kQueryGroupsLow, LoadImage::kGroupsLow),
        AskByte(kQueryGroupsHigh, LoadImage::kGroupsHigh),
        AskByte(kQueryRandomAddressH, LoadImage::kRandomHigh),
        AskByte(kQueryRandomAddressM, LoadImage::kRandomMiddle),
        AskByte(kQueryRandomAddressL, LoadImage::kRandomLow),
    });

    // Worked out at compile time, so a frame costs one array read instead of a search through the
    // rows.
    static constexpr auto kCommandRow = IndexByData(kCommands);
    static constexpr auto kAnswerRow = IndexByData(kAnswers);
    static constexpr auto kNeedsRepeat = SendTwiceByData();

    if (apply) {
        const int at = kCommandRow[d];
        if (at != kNoRow) {
            const CommandRow& row = kCommands[static_cast<std::size_t>(at)];
            // A configuration command received once is ignored; its second copy makes IsRepeated
            // true and acts.
            if (!kNeedsRepeat[d] || IsRepeated()) {
                if (extended && d == MakerCmd::kStorePowerOnLevel) {
                    // The maker's power-on store exists to store 0 and 255 too.
                    Store(LoadImage::kPowerOnLevel, state_.dtr);
                } else {
                    (this->*row.act)(d);
                }
            }
        }
    }
    // The maker's 17-bit queries read its own memory and versions, which this
    // model does not hold: no answer rather than a standard query's.
    if (extended || !answer) return kAnswerNoReply;
    const int at = kAnswerRow[d];
    if (at != kNoRow) {
        const AnswerRow& row = kAnswers[static_cast<std::size_t>(at)];
        // Rows that cover several D read consecutive bytes: the third scene query has d - first =
        // 2 and reads the byte at kScene0 + 2.
        if (row.byteOffset >= 0) return Byte(row.byteOffset + d - row.first);
        return (this->*row.answer)(d);
    }
    return kAnswerNoReply;
}

uint16_t CBallastModel::Special(uint8_t a, uint8_t d, bool apply, bool answer) {
    using namespace DaliSpecial;
    static constexpr auto kSpecials = std::to_array<SpecialRow>({
        {kTerminate, &M::Terminate, nullptr},
        {kDtr, &M::Dtr, nullptr},
        {kInitialise, &M::Initialise, nullptr},
        {kRandomise, nullptr, nullptr},  // the random address stays
        {kCompare, nullptr, &M::AnswerCompare},
        {kWithdraw, &M::Withdraw, nullptr},
        {kSearchAddrH, &M::SearchHigh, nullptr},
        {kSearchAddrM, &M::SearchMiddle, nullptr},
        {kSearchAddrL, &M::SearchLow, nullptr},
        {kProgramShortAddress, &M::ProgramShortAddress, nullptr},
        {kVerifyShortAddress, nullptr, &M::AnswerVerify},
        {kQueryShortAddress, nullptr, &M::AnswerShortAddress},
        {kPhysicalSelection, &M::PhysicalSelection, nullptr},
    });
    for (const auto& row : kSpecials) {
        // Address bytes without a row fall out of the loop and get no reply.
        if (row.address != a) continue;
        if (apply && a <= kActingSpecialLast && row.act && (!SpecialNeedsRepeat(a) || IsRepeated())) {
            (this->*row.act)(d);
        }
        return answer && row.answer ? (this->*row.answer)(d) : kAnswerNoReply;
    }
    return kAnswerNoReply;
}

// ---------------------------------------------------------------------------
// Levels

void CBallastModel::SetActualLevel(int level) {
    std::lock_guard lock(lock_);
    SetLevelLocked(level);
}

// The caller must hold lock_. A level of 0 bypasses the limits, and others are brought into the
// range. With limits 85 and 254, level 40 becomes 85 and sets limitError. Both error flags are
// cleared first, so they describe the latest level only.
void CBallastModel::SetLevelLocked(int level) {
    state_.powerFailure = false;
    state_.limitError = false;
    const int max = Byte(LoadImage::kMaxLevel);
    const int min = Byte(LoadImage::kMinLevel);
    int value = level;
    if (value >= kMaskLevel) {
        state_.limitError = true;
        value = max;
    } else if (value <= 0) {
        value = 0;
    } else {
        if (value < min) {
            value = min;
            state_.limitError = true;
        }
        // Checked after the minimum, so the maximum wins if the two limits ever cross.
        if (value > max) {
            value = max;
            state_.limitError = true;
        }
    }
    NotifyLevelLocked(static_cast<uint8_t>(value));
}

// Takes the level as given: no limits are applied and the error flags stay as they are.
void CBallastModel::NotifyLevel(uint8_t level) {
    std::lock_guard lock(lock_);
    NotifyLevelLocked(level);
}

void CBallastModel::NotifyLevelLocked(uint8_t level) {
    // The level is stored before the host is told, so a host that reads it back gets the new one.
    // The callback runs with lock_ held and must not wait for another thread that needs this lock.
    state_.actualLevel = level;
    host_.OnModelLevel(level);
}

// Raises the value to the physical minimum, cuts it to 254 and then keeps it from going below the
// stored minimum. With a physical minimum of 85 and a minimum of 100, a request for 90 stores 100.
void CBallastModel::SetMaxLevel(int value) {
    std::lock_guard lock(lock_);
    const int physicalMinimum = Byte(LoadImage::kPhysicalMinimum);
    const int min = Byte(LoadImage::kMinLevel);
    int v = std::max(value, physicalMinimum);
    v = std::min<int>(v, kHighestLevel);
    // A maximum below the minimum would leave the level order-dependent.
    if (v < min && min <= kHighestLevel) v = min;
    Store(LoadImage::kMaxLevel, static_cast<uint8_t>(v));
    // Applies the new limit to the present level. This takes lock_ a second time on the same
    // thread, so lock_ has to be a recursive mutex.
    SetActualLevel(state_.actualLevel);
}

void CBallastModel::SetMinLevel(int value) {
    std::lock_guard lock(lock_);
    const int physicalMinimum = Byte(LoadImage::kPhysicalMinimum);
    int v = std::max(value, physicalMinimum);
    v = std::min<int>(v, kHighestLevel);
    // Comes last, so the maximum has the final say: a request for 200 with a maximum of 180 stores
    // 180.
    v = std::min<int>(v, Byte(LoadImage::kMaxLevel));
    Store(LoadImage::kMinLevel, static_cast<uint8_t>(v));
    // A lit lamp below the new minimum is raised to it; a lamp at 0 stays off.
    SetActualLevel(state_.actualLevel);
}

bool CBallastModel::IsInResetState() const {
    std::lock_guard lock(lock_);
    return IsInResetStateLocked();
}

// Judges the image bytes alone; the level, the DTR and the error flags play no part. The caller
// must hold lock_.
bool CBallastModel::IsInResetStateLocked() const {
    if (Byte(LoadImage::kMaxLevel) != kHighestLevel || Byte(LoadImage::kMinLevel) != kResetMinLevel ||
        Byte(LoadImage::kPowerOnLevel) != kHighestLevel ||
        Byte(LoadImage::kSystemFailureLevel) != kHighestLevel || Byte(LoadImage::kFadeTime) != 0 ||
        Byte(LoadImage::kFadeRate) != kResetFadeRate || Byte(LoadImage::kGroupsHigh) != 0 ||
        Byte(LoadImage::kGroupsLow) != 0) {
        return false;
    }
    // A scene without a level holds 255, so one stored scene is enough to leave the reset state.
    for (int scene = 0; scene < LoadImage::kSceneCount; ++scene) {
        if (Byte(LoadImage::kScene0 + scene) != kMaskLevel) return false;
    }
    return true;
}

// Resets the search state and the DTR only. The actual level, the error flags and the selection
// flags are kept.
void CBallastModel::ResetState() {
    std::lock_guard lock(lock_);
    // The highest 24-bit address, so that COMPARE matches any random address until the search is
    // narrowed.
    state_.searchAddress = 0xFFFFFF;
    state_.initialised = false;
    state_.withdrawn = false;
    state_.dtr = 0;
}

// Combines the flags afresh on each call. A lit lamp in the reset state, with a short address and
// no errors, gives 0x04 + 0x20 = 0x24.
uint8_t CBallastModel::StatusByte() const {
    std::lock_guard lock(lock_);
    uint8_t status = 0;
    // The model never fades: a level is reached at once, so no fade is ever running.
    if (state_.actualLevel != 0) status |= kStatusLampOn;
    if (state_.limitError) status |= kStatusLimitError;
    if (IsInResetStateLocked()) status |= kStatusResetState;
    if (ShortAddress() == kNoShortAddress) status |= kStatusMissingAddress;
    if (state_.powerFailure) status |= kStatusPowerFailure;
    return status;
}

uint8_t CBallastModel::GetActualLevel() const { return platform::GetLocked(lock_, state_.actualLevel); }

// Changes the level silently: unlike NotifyLevel it does not tell the host.
void CBallastModel::StoreActualLevel(uint8_t level) { platform::SetLocked(lock_, state_.actualLevel, level); }

bool CBallastModel::GetPowerFailure() const { return platform::GetLocked(lock_, state_.powerFailure); }

void CBallastModel::SetPowerFailure(bool failure) {
    platform::SetLocked(lock_, state_.powerFailure, failure);
}

void CBallastModel::SetDtr(uint8_t dtr) { platform::SetLocked(lock_, state_.dtr, dtr); }

void CBallastModel::SetSelected(bool selected) { platform::SetLocked(lock_, state_.selected, selected); }

CBallastModel::State CBallastModel::GetState() const {
    std::lock_guard lock(lock_);
    // The repeat flag and the last frame are kept in atomics outside state_, so they are filled
    // into the copy here. The packed value has the bit count above bit 32 and the frame below.
    State state = state_;
    const uint64_t last = lastFrame_.load(std::memory_order_relaxed);
    state.repeated = IsRepeated();
    state.lastBits = static_cast<uint8_t>(last >> 32);
    state.lastFrame = static_cast<uint32_t>(last);
    return state;
}

// ---------------------------------------------------------------------------
// Command actions

void CBallastModel::Off(uint8_t) { SetLevelLocked(0); }

void CBallastModel::Up(uint8_t) {
    const int level = state_.actualLevel;
    // A lamp that is off stays off. Capping at the maximum here avoids a limit error: 252 with a
    // maximum of 254 goes to 254, not 256.
    if (level != 0) SetLevelLocked(std::min<int>(Byte(LoadImage::kMaxLevel), level + 4));
}

void CBallastModel::Down(uint8_t) {
    const int level = state_.actualLevel;
    if (level == 0) return;
    // Below 5, taking off 4 would reach 0 or less and switch the lamp off, so the minimum is used
    // instead.
    SetLevelLocked(level < 5 ? Byte(LoadImage::kMinLevel) : level - 4);
}

void CBallastModel::StepUp(uint8_t) {
    const int level = state_.actualLevel;
    // A step beyond the maximum is cut back in SetLevelLocked and sets limitError.
    if (level != 0) SetLevelLocked(level + 1);
}

void CBallastModel::StepDown(uint8_t) {
    const int level = state_.actualLevel;
    if (level == 0) return;
    const int min = Byte(LoadImage::kMinLevel);
    // At or below the minimum the level becomes the minimum, so this command does not switch off a
    // lamp whose minimum is above 0.
    SetLevelLocked(level > min ? level - 1 : min);
}

void CBallastModel::RecallMax(uint8_t) { SetLevelLocked(Byte(LoadImage::kMaxLevel)); }

void CBallastModel::RecallMin(uint8_t) { SetLevelLocked(Byte(LoadImage::kMinLevel)); }

void CBallastModel::StepDownAndOff(uint8_t) {
    const int level = state_.actualLevel;
    const int min = Byte(LoadImage::kMinLevel);
    // The only step that switches off: it needs the level to be exactly the minimum. A level below
    // it is left alone.
    if (level == min) {
        SetLevelLocked(0);
    } else if (level > min) {
        SetLevelLocked(level - 1);
    }
}

void CBallastModel::OnAndStepUp(uint8_t) {
    const int level = state_.actualLevel;
    if (level == 0) {
        // Turning on starts at the minimum level and takes no further step.
        SetLevelLocked(Byte(LoadImage::kMinLevel));
    } else if (level < kHighestLevel) {
        SetLevelLocked(level + 1);
    }
}

void CBallastModel::GoToScene(uint8_t d) {
    const uint8_t level = Byte(d);  // GO TO SCENE n is D = 16 + n, its level byte 16 + n
    // A scene byte of 255 means that the gear takes no part in this scene, so the level stays.
    if (level != kMaskLevel) SetLevelLocked(level);
}

// The model writes nothing itself: the host carries out the reset, called with lock_ held.
void CBallastModel::Reset(uint8_t) { host_.OnModelReset(); }

void CBallastModel::StoreLevelInDtr(uint8_t) { state_.dtr = state_.actualLevel; }

void CBallastModel::StoreMax(uint8_t) { SetMaxLevel(state_.dtr); }

void CBallastModel::StoreMin(uint8_t) { SetMinLevel(state_.dtr); }

void CBallastModel::StoreSystemFailure(uint8_t) { Store(LoadImage::kSystemFailureLevel, state_.dtr); }

void CBallastModel::StorePowerOn(uint8_t) {
    // A DTR of 0 is stored as 1 and 255 as 254. The 17-bit store in Command bypasses this action
    // and so keeps both values.
    Store(LoadImage::kPowerOnLevel, std::clamp<uint8_t>(state_.dtr, 1, kHighestLevel));
}

// The limit of 15 makes the value fit the four bits it gets in AnswerFadeTimeRate.
void CBallastModel::StoreFadeTime(uint8_t) { Store(LoadImage::kFadeTime, std::min(state_.dtr, kFadeLimit)); }

void CBallastModel::StoreFadeRate(uint8_t) { Store(LoadImage::kFadeRate, std::min(state_.dtr, kFadeLimit)); }

// STORE DTR AS SCENE n is D = 64 + n. For scene 2, 66 - 48 = 18, the byte that GoToScene reads for
// D = 18.
void CBallastModel::StoreScene(uint8_t d) { Store(d - 48, state_.dtr); }

// REMOVE FROM SCENE n is D = 80 + n, so scene 2 gives 82 - 64 = 18 again.
void CBallastModel::RemoveFromScene(uint8_t d) { Store(d - 64, kMaskLevel); }

// ADD TO GROUP n is D = 96 + n, and REMOVE FROM GROUP n below is D = 112 + n.
void CBallastModel::AddToGroup(uint8_t d) { SetGroupBit(d - 96, true); }

void CBallastModel::RemoveFromGroup(uint8_t d) { SetGroupBit(d - 112, false); }

// ---------------------------------------------------------------------------
// Answers

uint16_t CBallastModel::AnswerStatus(uint8_t) const {
    const uint8_t status = StatusByte();
    return status == 0 ? kAnswerNoReply : status;
}

uint16_t CBallastModel::AnswerControlGear(uint8_t) const { return kYes; }

// On DALI a yes/no query is answered with a yes byte or with silence, so "no" is kAnswerNoReply
// here and in the similar answers below.
uint16_t CBallastModel::AnswerLampOn(uint8_t) const {
    return state_.actualLevel != 0 ? kYes : kAnswerNoReply;
}

uint16_t CBallastModel::AnswerLimitError(uint8_t) const { return state_.limitError ? kYes : kAnswerNoReply; }

uint16_t CBallastModel::AnswerResetState(uint8_t) const {
    return IsInResetStateLocked() ? kYes : kAnswerNoReply;
}

uint16_t CBallastModel::AnswerMissingAddress(uint8_t) const {
    return ShortAddress() == kNoShortAddress ? kYes : kAnswerNoReply;
}

uint16_t CBallastModel::AnswerZero(uint8_t) const { return 0; }

uint16_t CBallastModel::AnswerDtr(uint8_t) const { return state_.dtr; }

uint16_t CBallastModel::AnswerDeviceType(uint8_t) const {
    return static_cast<uint16_t>(host_.GetModelDeviceType());
}

uint16_t CBallastModel::AnswerPowerFailure(uint8_t) const {
    return state_.powerFailure ? kYes : kAnswerNoReply;
}

uint16_t CBallastModel::AnswerActualLevel(uint8_t) const { return state_.actualLevel; }

// Fade time 3 and fade rate 7 give 3 * 16 + 7 = 55, or 0x37.
uint16_t CBallastModel::AnswerFadeTimeRate(uint8_t) const {
    // One backward byte: fade time in the high nibble, fade rate in the low.
    return static_cast<uint8_t>(Byte(LoadImage::kFadeTime) * 16 + Byte(LoadImage::kFadeRate));
}

// ---------------------------------------------------------------------------
// Special commands

void CBallastModel::Terminate(uint8_t) {
    state_.initialised = false;
    state_.withdrawn = false;
    state_.selected = false;
    state_.physicalSelection = false;
}

void CBallastModel::Dtr(uint8_t d) { state_.dtr = d; }

void CBallastModel::Initialise(uint8_t d) {
    const int address = ShortAddress();
    // Data byte 0 calls all gear, 255 only gear without a short address, and 2 * address + 1 a
    // single one: address 5 answers to 11.
    const bool addressed = d == 0 || (address != kNoShortAddress && d == 2 * address + 1) ||
                           (d == 255 && address == kNoShortAddress);
    if (!addressed) return;
    state_.initialised = true;
    // Gear withdrawn in an earlier search takes part again.
    state_.withdrawn = false;
}

void CBallastModel::Withdraw(uint8_t) {
    // Needs an exact match, where COMPARE accepts anything up to the search address. Only the gear
    // that was just found drops out.
    if (state_.initialised && MatchesSearch()) state_.withdrawn = true;
}

void CBallastModel::SearchHigh(uint8_t d) {
    // Replaces one byte and keeps the other two: 0xFFFFFF with d = 0x12 becomes 0x12FFFF.
    if (state_.initialised) state_.searchAddress = (state_.searchAddress & 0x00FFFF) | (uint32_t{d} << 16);
}

void CBallastModel::SearchMiddle(uint8_t d) {
    if (state_.initialised) state_.searchAddress = (state_.searchAddress & 0xFF00FF) | (uint32_t{d} << 8);
}

void CBallastModel::SearchLow(uint8_t d) {
    if (state_.initialised) state_.searchAddress = (state_.searchAddress & 0xFFFF00) | d;
}

// Passes the new address to the host and does not write the image itself. Data byte 0x0B means
// address 5, 255 deletes the address, and other values are ignored.
void CBallastModel::ProgramShortAddress(uint8_t d) {
    if (!state_.initialised || !MayProgram()) return;
    if (IsProgramByte(d)) {
        host_.OnProgramShortAddress(static_cast<uint8_t>(d >> 1));
    } else if (d == 255) {
        host_.OnProgramShortAddress(kNoShortAddress);
    }
}

void CBallastModel::PhysicalSelection(uint8_t) {
    if (!state_.initialised) return;
    state_.physicalSelection = true;
    // From here MayProgram refuses until SetSelected marks this gear, even when the search address
    // matches.
    state_.selected = false;
}

uint16_t CBallastModel::AnswerCompare(uint8_t) const {
    // Answering to "at or below" lets the controller halve the search range until it has the
    // lowest random address left.
    return state_.initialised && !state_.withdrawn && RandomAddress() <= state_.searchAddress
               ? kYes
               : kAnswerNoReply;
}

uint16_t CBallastModel::AnswerVerify(uint8_t d) const {
    // The data byte yields at most 63 after the shift, so gear without an address does not
    // confirm.
    return state_.initialised && IsProgramByte(d) && (d >> 1) == ShortAddress() ? kYes : kAnswerNoReply;
}

uint16_t CBallastModel::AnswerShortAddress(uint8_t) const {
    if (!state_.initialised || !MayProgram()) return kAnswerNoReply;
    const int address = ShortAddress();
    // Uses the bus form of the address, so address 5 answers 11.
    return address == kNoShortAddress ? kNoShortAddress : static_cast<uint16_t>(2 * address + 1);
}

// ---------------------------------------------------------------------------
// Image access

uint8_t CBallastModel::Byte(int offset) const {
    // GetByte leaves the variable alone when it refuses an offset, so a byte outside the image
    // reads as erased.
    uint8_t value = 0xFF;
    image_.GetByte(offset, value);
    return value;
}

// Writes the working image only; the device copy keeps its old value until it is written
// separately or the image is committed.
void CBallastModel::Store(int offset, uint8_t value) { image_.SetByte(offset, value, false); }

uint8_t CBallastModel::ShortAddress() const { return Byte(LoadImage::kShortAddress); }

uint32_t CBallastModel::RandomAddress() const {
    return platform::addr24::Join(Byte(LoadImage::kRandomHigh), Byte(LoadImage::kRandomMiddle),
                                  Byte(LoadImage::kRandomLow));
}

bool CBallastModel::MatchesSearch() const { return state_.searchAddress == RandomAddress(); }

bool CBallastModel::MayProgram() const {
    // Direct selection is enough by itself. A search match counts only while physical selection is
    // off.
    return state_.selected || (MatchesSearch() && !state_.physicalSelection);
}

// Groups 0 to 7 are in the low byte and 8 to 15 in the high one: group 11 is bit 11 & 7 = 3 of the
// high byte, mask 0x08. The other bits are written back unchanged.
void CBallastModel::SetGroupBit(int group, bool member) {
    const int offset = group < 8 ? LoadImage::kGroupsLow : LoadImage::kGroupsHigh;
    const auto bit = static_cast<uint8_t>(1u << (group & 7));
    const uint8_t old = Byte(offset);
    Store(offset, member ? static_cast<uint8_t>(old | bit) : static_cast<uint8_t>(old & ~bit));
}
