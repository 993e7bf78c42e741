/*
 * Builds the frame sequences of DALI procedures step by step. A transaction's constructor checks
 * its arguments and sets the first step, GetNextFrame turns the current step into a frame, and
 * ProcessMyCommand moves on once that frame has been answered, so asking twice without an answer
 * gives the same frame. Reaching kFinished does not wake the waiting creator; that takes
 * SignalCompletion or Abort. CFlashLamp has no waiting creator: each answer arms a timer, whose
 * callback queues the engine for the next step, and a mutex guards the state shared by these
 * threads.
 */
#include "network/transaction.h"

#include "dali/dali_helpers.h"
#include "network/engine_owner.h"
#include "network/errors.h"
#include "platform/bridge/gui_bridge.h"

namespace {

using DaliCmd::kAddToGroup;
using DaliCmd::kQueryActualLevel;
using DaliCmd::kRecallMaxLevel;
using DaliCmd::kRecallMinLevel;
using DaliCmd::kRemoveFromGroup;
using DaliCmd::kRemoveFromScene;
using DaliCmd::kStartIdentification;
using DaliCmd::kStoreActualLevelInDtr;
using DaliCmd::kStoreDtrAsFadeTime;
using DaliCmd::kStoreDtrAsScene;
using DaliSpecial::kDtr;
using DaliSpecial::kEnableDeviceType;

// A byte that addresses a command to gear: a short, group or broadcast
// address with bit 0 set. An even byte would make a direct arc power frame
// and a special-command byte another command altogether.
bool IsCommandAddressByte(int a) {
    // The range is tested before the casts because a cast wraps: 257 would become 1, which is the
    // command address of short address 0.
    return a >= 0 && a <= 0xFF && HasCommandSelector(static_cast<uint8_t>(a)) &&
           !IsSpecialCommandAddress(static_cast<uint8_t>(a));
}

}  // namespace

// ---------------------------------------------------------------------------
// CTransaction

int CTransaction::WaitForCompletion() { return WaitForResult(0); }

// The event resets itself when a wait takes it, so one signal releases one wait.
void CTransaction::SignalCompletion() { completion_.Set(); }

void CTransaction::WaitForEvent() { platform::ServingWait(completion_); }

int CTransaction::HandleAnswer(int relation, uint8_t bits, uint32_t frame, uint16_t answer) {
    // Another sender's frame leaves the state alone, so the current step's frame is still the one
    // to be sent.
    if (relation == BusRelation::Own) ProcessMyCommand(relation, bits, frame, answer);
    return state_;
}

void CTransaction::Abort() {
    // The state has to be set before the signal: the creator reads it as soon as it wakes and
    // would otherwise miss the abort.
    state_ = kAborted;
    SignalCompletion();
}

int CTransaction::NextStep(int last) {
    // With last = 2 the states run 1, 2, 0.
    SetState(state_ >= kFirstStep && state_ < last ? state_ + 1 : kFinished);
    return state_;
}

int CTransaction::NoFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) const {
    // All three outputs are written, so a caller that reuses its variables cannot send the
    // previous frame again.
    bits = 0;
    frame = 0;
    flag = kFrameFlagNone;
    return state_;
}

int CTransaction::Frame(uint8_t& bits, uint32_t& frame, uint8_t& flag, uint8_t frameBits, uint8_t a,
                        uint8_t d, uint8_t frameFlag) const {
    bits = frameBits;
    // Short address 5 has command address byte 11, so with data byte 1 the frame value is 11 * 256
    // + 1 = 2817.
    frame = MakeFrame(a, d);
    flag = frameFlag;
    return state_;
}

// ---------------------------------------------------------------------------
// CTransactionDaliSingleQuery

CTransactionDaliSingleQuery::CTransactionDaliSingleQuery(int shortAddress, uint8_t command)
    : command_(command) {
    // Checked before the narrowing below, which would turn -1 into 255.
    if (shortAddress < 0 || shortAddress > 62) throw InvalidParameter();
    shortAddress_ = static_cast<uint8_t>(shortAddress);
    SetState(kFirstStep);
}

int CTransactionDaliSingleQuery::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    if (GetState() != 1) return NoFrame(bits, frame, flag);
    return Frame(bits, frame, flag, kBits16, CommandAddress(shortAddress_), command_);
}

int CTransactionDaliSingleQuery::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t answer) {
    // An answer is kept for the one query frame only; a later call cannot overwrite it.
    if (GetState() == 1) {
        busAnswer_ = answer;
        answerByte_ = static_cast<uint8_t>(answer & 0xFF);
    }
    SetState(kFinished);
    return GetState();
}

bool CTransactionDaliSingleQuery::GetAnswer(uint8_t& answer) const {
    // The return value is true in every case and the byte is 0 until an answer arrives. A caller
    // that must tell silence or a collision from a value needs GetBusAnswer.
    answer = answerByte_;
    return true;
}

// ---------------------------------------------------------------------------
// CTransactionDaliStore

CTransactionDaliStore::CTransactionDaliStore(int shortAddress, uint8_t command, uint8_t value)
    : command_(command), value_(value) {
    RequireArgument(shortAddress >= 0 && shortAddress <= 62);
    shortAddress_ = static_cast<uint8_t>(shortAddress);
    SetState(kFirstStep);
}

int CTransactionDaliStore::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    switch (GetState()) {
    // The value travels in the data byte behind the DTR special command, so this frame names no
    // short address. It goes first because the command in step 2 works on what the DTR holds.
    case 1: return Frame(bits, frame, flag, kBits16, kDtr, value_);
    case 2: return Frame(bits, frame, flag, kBits16, CommandAddress(shortAddress_), command_);
    default: return NoFrame(bits, frame, flag);
    }
}

// The answer is not looked at, so finishing means that both frames were dealt with, not that the
// gear accepted the value.
int CTransactionDaliStore::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t) { return NextStep(2); }

// ---------------------------------------------------------------------------
// CTransactionEmergencyIdentify

CTransactionEmergencyIdentify::CTransactionEmergencyIdentify(uint8_t addressByte)
    : addressByte_(addressByte) {
    SetState(kFirstStep);
}

int CTransactionEmergencyIdentify::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    switch (GetState()) {
    // Enabling the device type applies to the command that follows it, so this frame has to come
    // directly before the identification.
    case 1: return Frame(bits, frame, flag, kBits16, kEnableDeviceType, 0x01);
    case 2:
        // Setting bit 0 accepts either form of the address: 10, the direct arc power byte of short
        // address 5, becomes 11, its command byte.
        return Frame(bits, frame, flag, kBits16, static_cast<uint8_t>(addressByte_ | 1),
                     kStartIdentification);
    default: return NoFrame(bits, frame, flag);
    }
}

int CTransactionEmergencyIdentify::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t) { return NextStep(2); }

// ---------------------------------------------------------------------------
// CTransactionFade

CTransactionFade::CTransactionFade(int shortAddress, int fadeTime) {
    // Both arguments are tested as int, before the casts below could wrap a bad value into the
    // valid range.
    if (shortAddress < 0 || shortAddress > 63 || fadeTime < 0 || fadeTime > 15) {
        throw InvalidParameter();
    }
    shortAddress_ = static_cast<uint16_t>(shortAddress);
    fadeTime_ = static_cast<uint8_t>(fadeTime);
    SetState(kFirstStep);
}

int CTransactionFade::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    switch (GetState()) {
    case 1: return Frame(bits, frame, flag, kBits16, kDtr, fadeTime_);
    case 2: return Frame(bits, frame, flag, kBits16, CommandAddress(shortAddress_), kStoreDtrAsFadeTime);
    default:
        // A state without a frame ends the transaction (an abort stays an abort).
        if (GetState() != kAborted) SetState(kFinished);
        // Asking for a frame can change the state here, unlike in the other transactions of this
        // file.
        return NoFrame(bits, frame, flag);
    }
}

int CTransactionFade::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t) { return NextStep(2); }

// ---------------------------------------------------------------------------
// CTransactionSceneStore

CTransactionSceneStore::CTransactionSceneStore(int addressByte, int scene, bool remove) : remove_(remove) {
    // The scene number is added to a command base in GetNextFrame, so a value above 15 would reach
    // a command outside the block of sixteen.
    RequireArgument(scene >= 0 && scene <= 15);
    RequireArgument(IsCommandAddressByte(addressByte));
    addressByte_ = static_cast<uint8_t>(addressByte);
    scene_ = static_cast<uint8_t>(scene);
    SetState(kFirstStep);
}

int CTransactionSceneStore::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    if (remove_) {
        if (GetState() != 1) return NoFrame(bits, frame, flag);
        return Frame(bits, frame, flag, kBits16, addressByte_,
                     static_cast<uint8_t>(kRemoveFromScene + scene_));
    }
    switch (GetState()) {
    // The gear copies its present level into its DTR first, and step 2 then stores the DTR as the
    // scene. In the reverse order the scene would get whatever the DTR held before.
    case 1: return Frame(bits, frame, flag, kBits16, addressByte_, kStoreActualLevelInDtr);
    case 2:
        return Frame(bits, frame, flag, kBits16, addressByte_,
                     static_cast<uint8_t>(kStoreDtrAsScene + scene_));
    default: return NoFrame(bits, frame, flag);
    }
}

// A removal is its one step; a store is two.
int CTransactionSceneStore::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t) {
    return NextStep(remove_ ? 1 : 2);
}

// ---------------------------------------------------------------------------
// CTransactionSendCommand

CTransactionSendCommand::CTransactionSendCommand(int addressByte, int command, int bits) {
    RequireArgument(bits == kBits16 || bits == kBits17);
    // Any byte is accepted as address, including direct arc power and special commands, because
    // this transaction sends exactly what the caller asks for.
    RequireArgument(addressByte >= 0 && addressByte <= 0xFF && command >= 0 && command <= 0xFF);
    addressByte_ = static_cast<uint8_t>(addressByte);
    command_ = static_cast<uint8_t>(command);
    bits_ = static_cast<uint8_t>(bits);
    SetState(kFirstStep);
}

int CTransactionSendCommand::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    if (GetState() != 1) return NoFrame(bits, frame, flag);
    return Frame(bits, frame, flag, bits_, addressByte_, command_, kFrameFlagLast);
}

int CTransactionSendCommand::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t answer) {
    // Taken in step 1 only, so a call after the finish leaves the result as it was.
    if (GetState() == 1) answer_ = answer;
    SetState(kFinished);
    return GetState();
}

// answer_ is passed by reference and read after the wait. A copy made at the call would still hold
// the initial kAnswerNoReply.
int CTransactionSendCommand::WaitForCompletion() { return WaitForResult(answer_); }

// ---------------------------------------------------------------------------
// CTransactionPreparedCommand

CTransactionPreparedCommand::CTransactionPreparedCommand(int addressByte, int command) {
    RequireArgument(IsCommandAddressByte(addressByte) && command >= 0 && command <= 0xFF);
    addressByte_ = static_cast<uint8_t>(addressByte);
    command_ = static_cast<uint8_t>(command);
    SetState(kFirstStep);
}

// The result says only whether the sequence was aborted; the answer to the command is dropped.
int CTransactionPreparedCommand::WaitForCompletion() { return WaitForResult(kAnswerNoReply); }

// ---------------------------------------------------------------------------
// CTransactionSendCommandWithFade

CTransactionSendCommandWithFade::CTransactionSendCommandWithFade(int addressByte, int command)
    : CTransactionPreparedCommand(addressByte, command) {}

int CTransactionSendCommandWithFade::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    switch (GetState()) {
    // The DTR is loaded with 0 and stored as the fade time before the command goes out. No step
    // puts the earlier fade time back, so the gear keeps 0 afterwards.
    case 1: return Frame(bits, frame, flag, kBits16, kDtr, dtrValue_);
    case 2: return Frame(bits, frame, flag, kBits16, addressByte_, kStoreDtrAsFadeTime);
    case 3: return Frame(bits, frame, flag, kBits16, addressByte_, command_, kFrameFlagLast);
    default: return NoFrame(bits, frame, flag);
    }
}

int CTransactionSendCommandWithFade::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t) {
    return NextStep(3);
}

// ---------------------------------------------------------------------------
// CTransactionStoreActualLevelWithCmd

CTransactionStoreActualLevelWithCmd::CTransactionStoreActualLevelWithCmd(int addressByte, int command)
    : CTransactionPreparedCommand(addressByte, command) {}

int CTransactionStoreActualLevelWithCmd::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    switch (GetState()) {
    // The command in step 2 finds the actual level in the DTR, so it must be one that uses the DTR
    // for this step to matter.
    case 1: return Frame(bits, frame, flag, kBits16, addressByte_, kStoreActualLevelInDtr);
    case 2: return Frame(bits, frame, flag, kBits16, addressByte_, command_, kFrameFlagLast);
    default: return NoFrame(bits, frame, flag);
    }
}

int CTransactionStoreActualLevelWithCmd::ProcessMyCommand(int, uint8_t, uint32_t, uint16_t) {
    return NextStep(2);
}

// ---------------------------------------------------------------------------
// CTransactionSetGroups

namespace {
// These states name the kind of action, not a position in a sequence. The position is kept in
// groupBit_ and groupNumber_, so the state can stay the same over several frames.
constexpr int kAddGroup = 1;
constexpr int kRemoveGroup = 2;
}  // namespace

CTransactionSetGroups::CTransactionSetGroups(int shortAddress, uint16_t newMask, uint16_t oldMask)
    : newMask_(newMask), oldMask_(oldMask) {
    RequireArgument(shortAddress >= 0 && shortAddress <= 62);
    shortAddress_ = static_cast<uint16_t>(shortAddress);
    FindNextStep();
}

void CTransactionSetGroups::FindNextStep() {
    // Skips groups that are equal in both masks and stops at the first difference. With old mask 3
    // and new mask 6, group 0 is removed, group 1 is skipped and group 2 is added. After group 15
    // the bit is 0x10000, which ends the loop with groupNumber_ at 16.
    while (groupBit_ & 0xFFFF) {
        const bool inOld = (oldMask_ & groupBit_) != 0;
        const bool inNew = (newMask_ & groupBit_) != 0;
        if (inOld && !inNew) {
            SetState(kRemoveGroup);
            return;
        }
        if (inNew && !inOld) {
            SetState(kAddGroup);
            return;
        }
        groupBit_ <<= 1;
        ++groupNumber_;
    }
    SetState(kFinished);
}

int CTransactionSetGroups::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    switch (GetState()) {
    case kAddGroup:
        return Frame(bits, frame, flag, kBits16, CommandAddress(shortAddress_),
                     static_cast<uint8_t>(kAddToGroup + groupNumber_));
    case kRemoveGroup:
        return Frame(bits, frame, flag, kBits16, CommandAddress(shortAddress_),
                     static_cast<uint8_t>(kRemoveFromGroup + groupNumber_));
    default: return NoFrame(bits, frame, flag);
    }
}

int CTransactionSetGroups::ProcessMyCommand(int relation, uint8_t, uint32_t, uint16_t) {
    const int state = GetState();
    if (relation == BusRelation::Own && (state == kAddGroup || state == kRemoveGroup)) {
        // The masks do not change, so the search must start one group further on; otherwise it
        // would find the group just programmed again.
        groupBit_ <<= 1;
        ++groupNumber_;
        FindNextStep();
    } else {
        SetState(kFinished);
    }
    return GetState();
}

uint16_t CTransactionSetGroups::GetAchievedGroups() const {
    // The number is 16 once the scan has passed the last group, so the whole new mask is in place.
    if (groupNumber_ > 15) return newMask_;
    // At group 2 the mask is (2 << 2) - 1 = 7. With new mask 0x0006 and old mask 0x0101 the result
    // is 0x0006 | 0x0100 = 0x0106: group 8 is still a member because its removal has not come up
    // yet.
    const uint32_t done = (uint32_t{2} << groupNumber_) - 1;  // groups 0..current
    return static_cast<uint16_t>((newMask_ & done) | (oldMask_ & ~done));
}

// ---------------------------------------------------------------------------
// CFlashLamp

CFlashLamp::CFlashLamp(IEngineOwner* network, CpDaliDeviceEngine* engine)
    : network_(network), engine_(engine) {}

CFlashLamp::~CFlashLamp() {
    platform::TimerId pending;
    platform::TimerId firing;
    {
        std::lock_guard lock(mutex_);
        // Set under the same lock that copies the ids, so no answer can arm a further timer after
        // they have been taken.
        closing_ = true;
        step_ = kIdle;
        pending = timer_;
        firing = firing_;
        timer_ = platform::kNoTimer;
    }
    // Outside the lock: the callback takes it, and the kill waits for a
    // running callback to return. A callback that already cleared timer_ is
    // reached through its own id (ids are never reused; a finished one-shot
    // is simply unknown).
    if (pending != platform::kNoTimer) platform::KillTimer(pending);
    // Covers a callback that has passed its check and may still be using network_ and engine_.
    if (firing != platform::kNoTimer) platform::KillTimer(firing);
}

bool CFlashLamp::Start(int pairsWanted, int shortAddress) {
    if (shortAddress < 0 || shortAddress > 63 || !network_ || !engine_) return false;
    {
        std::lock_guard lock(mutex_);
        pairsWanted_ = pairsWanted;
        pairsDone_ = 0;
        savedLevel_ = 0;
        shortAddress_ = shortAddress;
        // The step is in place before the engine is queued, since the marshaller may ask for the
        // frame at once. The lock ends with this block because GetNextFrame takes it too.
        step_ = kQueryLevel;
    }
    if (network_->QueueRequest(engine_, MarshalPriority::NewRequest)) return true;
    std::lock_guard lock(mutex_);
    step_ = kIdle;  // never served: not running
    return false;
}

void CFlashLamp::GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    std::lock_guard lock(mutex_);
    const uint8_t command = CTransaction::CommandAddress(shortAddress_);
    uint8_t a = command;
    uint8_t d = 0;
    switch (step_) {
    case kQueryLevel: d = kQueryActualLevel; break;
    case kRecallMin: d = kRecallMinLevel; break;
    case kRecallMax: d = kRecallMaxLevel; break;
    case kRestore:
        // Restoring uses the even direct arc power byte, with the level itself as data: short
        // address 5 gives 10 here, against 11 for the commands above.
        a = static_cast<uint8_t>(2 * shortAddress_);
        d = static_cast<uint8_t>(savedLevel_);
        break;
    default: return;
    }
    bits = CTransaction::kBits16;
    frame = MakeFrame(a, d);
    flag = kFrameFlagMore;
}

void CFlashLamp::HandleAnswer(int relation, uint8_t, uint32_t, uint16_t answer) {
    if (relation != BusRelation::Own) return;
    std::lock_guard lock(mutex_);
    switch (step_) {
    case kQueryLevel:
        // Without one clear level there is nothing to restore: a collision
        // would come back as level 1.
        if (!BusAnswer::FromCode(answer).IsValue()) {
            step_ = kIdle;
            return;
        }
        savedLevel_ = answer;
        // A lit lamp goes to minimum first and a dark one to maximum, so that the first change can
        // be seen. For two pairs a lit lamp gets minimum, maximum, minimum, maximum, minimum and
        // then its old level.
        step_ = savedLevel_ != 0 ? kRecallMin : kRecallMax;
        break;
    // A pair is counted at its maximum, so the end is tested after the minimum that follows. A lit
    // lamp with no pairs wanted goes from minimum straight to the restore.
    case kRecallMin: step_ = pairsDone_ >= pairsWanted_ ? kRestore : kRecallMax; break;
    case kRecallMax:
        ++pairsDone_;
        step_ = kRecallMin;
        break;
    // Returns without arming the timer: this was the last frame.
    case kRestore: step_ = kIdle; return;
    default: return;
    }
    ArmTimerLocked();
}

bool CFlashLamp::IsRunning() const {
    std::lock_guard lock(mutex_);
    return step_ != kIdle;
}

void CFlashLamp::SetStepInterval(uint32_t ms) {
    std::lock_guard lock(mutex_);
    // Takes effect when the next timer is armed; one already running keeps its interval.
    intervalMs_ = ms;
}

bool CFlashLamp::IsTimerPending() const {
    std::lock_guard lock(mutex_);
    return timer_ != platform::kNoTimer;
}

void CFlashLamp::ArmTimerLocked() {
    // At most one timer is pending at a time, and none is started once the destructor has begun.
    if (timer_ != platform::kNoTimer || closing_) return;
    // The callback takes mutex_ before it reads timer_, so it sees this id.
    timer_ = platform::StartTimer(intervalMs_, platform::TimerKind::OneShot,
                                  [this](platform::TimerId id) { OnTimer(id); });
}

void CFlashLamp::OnTimer(platform::TimerId id) {
    {
        std::lock_guard lock(mutex_);
        // A callback whose id is no longer the current one does nothing, so a timer given up by
        // the destructor cannot advance the procedure.
        if (timer_ != id || closing_) return;
        timer_ = platform::kNoTimer;
        // Moves the id from timer_ to firing_ within one lock, so the destructor finds it in one
        // of the two whenever it looks. Clearing timer_ lets the next answer arm a new timer.
        firing_ = id;
        if (step_ == kIdle) return;
    }
    // The destructor waits for this callback (by firing_), so the object
    // outlives the call.
    if (!network_->QueueRequest(engine_, MarshalPriority::NewRequest)) {
        // The lock is taken again only for this change; the engine was queued without it.
        std::lock_guard lock(mutex_);
        step_ = kIdle;  // the next step can never be served
    }
}
