/*
 * Plays a device's firmware on the bus: it decodes the frames it sees, keeps the registers and key
 * flags they change, and turns key presses into frames. A press becomes a pending event,
 * RequestBusTime queues the engine with its owner, and GetFrameToSend turns the event into a
 * transmit plan that goes out one frame at a time. A frame leaves the plan when OnBusFrame reports
 * it back as the engine's own. The firmware lock guards the registers, the plan and the tick id,
 * and is released before calls to the owner, a timer's Kill or the face.
 */
#include "engines/pic_wrapper_core.h"

#include <bit>
#include <cstdio>
#include <utility>

#include "dali/e2_layout.h"
#include "dali/dali_helpers.h"
#include "network/engine_owner.h"
#include "network/transaction.h"
#include "network/ui_interfaces.h"

namespace {

constexpr uint8_t kBits16 = 16;
constexpr uint8_t kBits17 = 17;
constexpr uint8_t kBackwardBits = 8;

// Special commands (address byte), from the command table the rest of the system reads.
using namespace DaliSpecial;
constexpr uint8_t kWriteMemory = MakerCmd::kWriteE2;  // 17-bit frames
constexpr uint8_t kFirstSpecial = 0xA0;
constexpr uint8_t kLastSpecial = 0xDF;
constexpr uint8_t kSearchTargetLow = 0xFC;  // 17-bit: the device at the search address
constexpr uint8_t kSearchTargetHigh = 0xFD;
constexpr uint8_t kSelectedTargetLow = 0xF8;  // 17-bit: physically selected devices
constexpr uint8_t kSelectedTargetHigh = 0xF9;
constexpr uint8_t kBroadcastEven = 0xFE;

// Commands (data byte).
constexpr uint8_t kOff = 0;
constexpr uint8_t kUp = 1;
constexpr uint8_t kDown = 2;
constexpr uint8_t kStepUp = 3;
constexpr uint8_t kStepDown = 4;
constexpr uint8_t kRecallMinLevel = 6;
constexpr uint8_t kLastLevelCommand = 31;
constexpr uint8_t kGoToScene15 = 31;
constexpr uint8_t kGoToScene14 = 30;  // the 92x panels' off key
constexpr uint8_t kReset = 32;
constexpr uint8_t kStoreActualLevelInDtr = 33;
constexpr uint8_t kStoreDtrAsFadeTime = DaliCmd::kStoreDtrAsFadeTime;
constexpr uint8_t kStoreScene0 = DaliCmd::kStoreDtrAsScene;
constexpr uint8_t kStoreDtrAsScene15 = 79;
constexpr uint8_t kGroupCommandsFirst = 0x60;
constexpr uint8_t kGroupCommandsLast = 0x6F;
constexpr uint8_t kStoreDtrAsShortAddress = 128;
constexpr uint8_t kEnableWrite = 132;   // 17-bit
constexpr uint8_t kDisableFirst = 136;  // 17-bit 136-143: disable / enable keys
constexpr uint8_t kDisableLast = 143;
constexpr uint8_t kQueryStatus = DaliCmd::kQueryStatus;
constexpr uint8_t kQueryBallast = DaliCmd::kQueryControlGear;
constexpr uint8_t kQueryContentDtr = DaliCmd::kQueryContentDtr;
constexpr uint8_t kReadMemory = 154;    // 17-bit
constexpr uint8_t kReadVolatile = 155;  // 17-bit
// Answered only for physically selected inputs.
constexpr uint8_t kQueryGroups0To7 = DaliCmd::kQueryGroupsLow;
constexpr uint8_t kQueryGroups8To15 = DaliCmd::kQueryGroupsHigh;
constexpr uint8_t kDisableIrRemote = 224;  // 17-bit, physically selected panels only
constexpr uint8_t kQueryRandomH = DaliCmd::kQueryRandomAddressH;
constexpr uint8_t kQueryRandomM = DaliCmd::kQueryRandomAddressM;
constexpr uint8_t kQueryRandomL = DaliCmd::kQueryRandomAddressL;
constexpr uint8_t kLockPanel = 225;          // 17-bit
constexpr uint8_t kQueryMajorVersion = 229;  // 17-bit
constexpr uint8_t kQueryMinorVersion = 230;  // 17-bit
constexpr uint8_t kStatusAnswer = 0;
constexpr uint8_t kBallastAnswer = 0xFF;

// Key record mode byte.
constexpr uint8_t kModeMask = 0x07;
constexpr uint8_t kModeNotUsed = 7;
constexpr uint8_t kModeExtended = 0x08;  // 17-bit frames
constexpr uint8_t kModeStoreScene15 = 0x20;
constexpr uint8_t kModeFadeFirst = 0x80;
constexpr uint8_t kIndicatorSceneStored = 0x04;
constexpr uint8_t kIndicatorKeyEvent = 0x01;
constexpr int kSettingsFirst = 10;  // E2 10-24: rewritten before a memory read (EnOcean)
constexpr int kSettingsLast = 24;
constexpr int kSceneStoreOffset = kStoreScene0 - 16;  // GO TO SCENE n + 48 = STORE SCENE n

constexpr uint8_t kDisableButtonsBit = 0x02;
constexpr uint8_t kDisableInfraredBit = 0x04;

constexpr uint32_t kAddressMask = 0xFFFFFF;
constexpr uint8_t kFirstGroupAddress = 0x80;  // 100GGGGx
constexpr uint8_t kGroupAddressMask = 0xE0;
constexpr uint8_t kSelectorBit = 0x01;
constexpr uint8_t kAddressBits = 0xFE;  // the address without the selector bit
constexpr uint8_t kBroadcast = 0xFF;
constexpr uint8_t kNoShortAddress = 0xFF;
constexpr int kShortAddressLimit = 64;       // INITIALISE 0x80..: only while unaddressed
constexpr int kResetKeepsSelection = 63;     // RESET of a selected device below this address: ignored
constexpr uint8_t kIrRemoteDisabled = 0xFF;  // E2 13 after "Disable IR Remote"
constexpr uint8_t kPanelInputsSelected = 0x01;
constexpr uint8_t kAddToGroupBase = 0x81;

// Address in the high byte, data in the low one: 0x81 and 5 give 0x8105. 17-bit frames use the
// same layout, because the width travels separately in bits.
inline uint32_t MakeFrame16(uint8_t a, uint8_t d) { return static_cast<uint32_t>(a) << 8 | d; }

// The same destination, ignoring the selector bit.
inline bool SameDestination(uint8_t a, uint8_t b) { return ((a ^ b) & kAddressBits) == 0; }

// The per-model factory rows of the panels' records 0-7 (model byte E2 16).
struct ModelDefaults {
    uint8_t model;
    std::array<uint8_t, 8> modes;
    std::array<uint8_t, 8> commands;
};
// Column k belongs to record k. Model 236 gives record 1 mode 129, which is 0x81: mode 1 with the
// fade-first bit, and command 17, GO TO SCENE 1.
constexpr std::array kModelDefaults{
    ModelDefaults{231, {6, 129, 129, 6, 0, 5, 5, 0}, {5, 17, 18, 0, 0, 1, 2, 5}},
    ModelDefaults{232, {5, 129, 129, 5, 0, 5, 5, 0}, {1, 17, 18, 2, 0, 1, 2, 5}},
    ModelDefaults{236, {129, 129, 129, 129, 0, 129, 129, 129}, {16, 17, 18, 19, 0, 20, 21, 22}},
};
constexpr int kModelRecords = 8;
constexpr uint8_t kDimUpFade = 1;  // mode 6: the fade byte is the repeated command
constexpr uint8_t kDimDownFade = 2;
constexpr uint8_t kModeOnOff = 6;

}  // namespace

CpPicWrapperCore::CpPicWrapperCore(int deviceType, uint8_t shortAddress, const FirmwareProfile& profile,
                                   KeyLayout layout)
    : CpDaliDeviceEngine(deviceType, shortAddress, profile.imageSize), profile_(profile), layout_(layout) {
    // Base writes: a family's SetByte must not see a half-built engine.
    CpE2Map::SetByte(kPressTimeByte, kDefaultPressTime, false);
    CpE2Map::SetByte(kResetByte12, kReset12Value, false);
    CpE2Map::SetByte(kResetByte13, kReset13Value, false);
    SetFirstKeyRecordOffset(layout.recordStart);
    // Derives the random address and the match registers from the image once; later the SEARCHADDR
    // commands recompute them. The key records are not filled in here but by Initialise.
    std::lock_guard lock(lock_);
    UpdateSearchMatchLocked();
}

CpPicWrapperCore::~CpPicWrapperCore() { ShutDownFirmware(); }

// The order matters. The flag goes up first, so that StartTick keeps no new timer and
// RequestBusTime queues nothing more; then the running tick is killed, then requests already
// queued are withdrawn, and the face is released last.
void CpPicWrapperCore::ShutDownFirmware() {
    platform::TimerId tick = platform::kNoTimer;
    {
        std::lock_guard lock(lock_);
        shuttingDown_ = true;
        // Whoever swaps the id out under the lock is the one that kills the timer, so a KeyUp at
        // the same moment cannot kill it a second time.
        tick = std::exchange(tickTimer_, platform::kNoTimer);
    }
    // Synchronous: afterwards no TickProc of this engine runs or will run.
    if (tick != platform::kNoTimer) Ticks().Kill(tick);
    WithdrawRequests();
    // The face may be going at this moment: it then waits in
    // FinishDetachWindow until this call has returned.
    face_.Forget([](IQuorellUI* face) { face->Attach(nullptr); });
}

// Takes the firmware lock itself, so it is called without it. Without a source of its own the
// engine uses the platform's.
IFirmwareTickSource& CpPicWrapperCore::Ticks() const {
    std::lock_guard lock(lock_);
    return tickSource_ ? *tickSource_ : PlatformTickSource();
}

// The source is not owned. Set it while no tick runs: Kill goes to the source current at that
// time, not to the one that started the timer.
void CpPicWrapperCore::SetTickSource(IFirmwareTickSource* source) {
    std::lock_guard lock(lock_);
    tickSource_ = source;
}

// Moves the window through which records are read and changes no image byte. The base's record
// offset has to follow the layout, or the two would look at different records.
void CpPicWrapperCore::SetKeyLayout(KeyLayout layout) {
    std::lock_guard lock(lock_);
    layout_ = layout;
    SetFirstKeyRecordOffset(layout.recordStart);
}

KeyLayout CpPicWrapperCore::GetKeyLayout() const {
    std::lock_guard lock(lock_);
    return layout_;
}

// Passing null leaves the engine without a manager; KeyRecordOffset then reports no record for any
// input and the key functions below do nothing.
void CpPicWrapperCore::SetKeyManager(std::unique_ptr<CKeyManager> keys) {
    keys_.reset();  // never two managers over one image
    keys_ = std::move(keys);
}

void CpPicWrapperCore::BindFace(IQuorellUI* face) { face_.Set(face); }

// Both parts are copied under one lock, so the registers and the running flag belong to the same
// moment.
CpPicWrapperCore::FirmwareState CpPicWrapperCore::GetFirmwareState() const {
    std::lock_guard lock(lock_);
    return {registers_, tickTimer_ != platform::kNoTimer};
}

uint32_t CpPicWrapperCore::GetLedWord() const {
    std::lock_guard lock(lock_);
    return registers_.ledWord;
}

uint32_t CpPicWrapperCore::GetFaceLedState() const { return GetLedWord(); }

// Gives 0xFF for an offset that cannot be read, whereas the internal E2 gives 0.
uint8_t CpPicWrapperCore::ReadImageByte(int offset) const {
    std::lock_guard lock(lock_);
    uint8_t value = 0xFF;
    return GetByte(offset, value) ? value : 0xFF;
}

// ---------------------------------------------------------------------------
// Image access

uint8_t CpPicWrapperCore::E2(int offset) const {
    uint8_t value = 0;
    return GetByte(offset, value) ? value : 0;
}

// Names the base method on purpose: the override SetByte takes the firmware lock, which the
// callers of this one already hold.
void CpPicWrapperCore::SetE2(int offset, uint8_t value) { CpE2Map::SetByte(offset, value, false); }

bool CpPicWrapperCore::SetByte(int offset, uint8_t value, bool alsoDeviceCopy) {
    std::lock_guard lock(lock_);
    return CpE2Map::SetByte(offset, value, alsoDeviceCopy);
}

// Refreshes the window only when the press-time byte or the first byte of a key record, its mode,
// gets a new value. A new command or group byte alone does not refresh it.
bool CpPicWrapperCore::SetBytes(int start, int count, const uint8_t* bytes) {
    if (!bytes || count <= 0) return CpDaliDeviceEngine::SetBytes(start, count, bytes);
    bool refresh = false;
    {
        std::lock_guard lock(lock_);
        // True when the write covers the offset with a different value; an old value that cannot
        // be read counts as different. With start 48 and count 6, offset 48 is compared with
        // bytes[0] and offset 54 is outside.
        auto changes = [&](int offset) {
            if (offset < start || offset >= start + count) return false;
            uint8_t old = 0;
            return !GetByte(offset, old) || old != bytes[offset - start];
        };
        // The comparison has to come before the store below, which overwrites the old values.
        refresh = changes(kPressTimeByte);
        for (int k = 0; k < layout_.keyCount && !refresh; ++k) refresh = changes(RecordOffsetLocked(k));
    }
    const bool result = CpDaliDeviceEngine::SetBytes(start, count, bytes);
    if (refresh) RefreshWindow();
    return result;
}

// Flag n is bit n % 8 of byte n / 8, so flag 19 is bit 3 of byte 2. A number outside the range
// reads as clear.
bool CpPicWrapperCore::Flag(int n) const {
    if (n < 0 || n >= kFlagCount) return false;
    return (registers_.volatileFlags[static_cast<std::size_t>(n / 8)] >> (n % 8)) & 1;
}

void CpPicWrapperCore::SetFlag(int n, bool on) {
    // Flags from 72 on have no storage: setting one has no effect.
    if (n < 0 || n >= kFlagCount) return;
    uint8_t& byte = registers_.volatileFlags[static_cast<std::size_t>(n / 8)];
    const auto bit = static_cast<uint8_t>(1u << (n % 8));
    byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

// ---------------------------------------------------------------------------
// Bus operations

int CpPicWrapperCore::GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    if (GetTransactionFrame(bits, frame, flag)) return 0;
    return BuildOwnFrame(bits, frame, flag);
}

// The return value is 0 in either case; that there is nothing to send shows in bits 0 and the flag
// kFrameFlagNone.
int CpPicWrapperCore::BuildOwnFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    bool built = false;
    bool startTick = false;
    uint8_t a = 0;
    uint8_t d = 0;
    {
        std::lock_guard lock(lock_);
        // A family action that fills the plan here makes NextTransmitFrameLocked skip its own
        // choice, so the key event stays pending until that plan is done.
        if (registers_.transmitPlan == 0) {
            // The family's own controls go before a pending key event.
            use17Bit_ = false;
            RunFamilyActionLocked();
            if (registers_.initialised)
                registers_.transmitPlan = 0;  // a device being addressed sends nothing
        }
        NextTransmitFrameLocked(bits, a, d, built, startTick);
        if (built) {
            // More frames of the plan follow this one.
            flag =
                (registers_.transmitPlan & sentMask_ & ~kPlanRepeat) != 0 ? kFrameFlagMore : kFrameFlagLast;
        }
    }
    // StartTick takes the lock itself and calls the tick source, so it has to wait until the block
    // above has released it.
    if (startTick) StartTick(true);
    if (!built) {
        bits = 0;
        frame = 0;
        flag = kFrameFlagNone;
        return 0;
    }
    frame = MakeFrame16(a, d);
    return 0;
}

// Returns 2 while further frames are to follow, from an unfinished transaction or from the plan,
// and 0 otherwise. A frame claimed by the transaction returns before the plan is touched, so it
// cannot tick off one of the plan's frames.
int CpPicWrapperCore::OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                                 bool /*sentByUs*/) {
    if (relation == BusRelation::Own) {
        int state = CTransaction::kFinished;
        if (HandleTransactionAnswer(relation, bits, frame, answer, state)) {
            return state == CTransaction::kFinished ? 0 : 2;
        }
    }
    ReceiveFrame(relation, bits, frame, true, sentTwice);
    // An answer that arrived with the frame is fed in as a separate 8-bit frame, after the forward
    // frame it belongs to.
    if (answer < kAnswerNoReply) ReceiveFrame(relation, kBackwardBits, answer, true, sentTwice);
    PushFaceLeds();
    std::lock_guard lock(lock_);
    return (registers_.transmitPlan & sentMask_ & ~kPlanRepeat) != 0 ? 2 : 0;
}

// Works out the reply to a frame and, with commit set, carries it out. Without commit the DTR does
// not advance and no address, group or key state changes, so a caller can ask what the device
// would answer.
uint16_t CpPicWrapperCore::ReceiveFrame(int relation, uint8_t bits, uint32_t frame, bool commit,
                                        bool /*sentTwice*/) {
    uint16_t reply = kAnswerNoReply;
    {
        std::lock_guard lock(lock_);
        reply_ = kAnswerNoReply;
        lastRelation_ = relation;
        if (relation == BusRelation::Own) {
            lastTag_ = eventTag_;
            // The frame just seen came from the plan tagged with this key, so its event is used
            // up. The hold bit is masked out: a pending hold of key 3 matches tag 3. An event of
            // another key that came in meanwhile stays pending.
            if (lastTag_ == (registers_.pendingKeyEvent & ~kHoldEvent))
                registers_.pendingKeyEvent |= kNoKeyEvent;
            // Only here does a frame leave the plan. If it never reaches the bus, the next request
            // builds the same frame again.
            registers_.transmitPlan &= sentMask_;
        } else {
            lastTag_ = kNoKeyEvent;
        }
        if (bits == kBackwardBits && commit) OnBackwardFrameLocked(static_cast<uint8_t>(frame));
        if (bits == kBits16 || bits == kBits17) {
            OnForwardFrameLocked(bits, static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame), commit);
            if (commit) {
                // Flag byte 1 goes to bits 16-23, flag byte 0 to bits 8-15 and the indicator to
                // bits 0-7: 0x01, 0x80 and 0x05 give 0x018005.
                registers_.ledWord = static_cast<uint32_t>(registers_.volatileFlags[1]) << 16 |
                                     static_cast<uint32_t>(registers_.volatileFlags[0]) << 8 |
                                     registers_.indicator;
            }
        }
        // A profile without answers still acts on the frame; only its reply is dropped.
        if (!profile_.answers) reply_ = kAnswerNoReply;
        reply = reply_;
    }
    // Each frame seen may have left something to send. This runs after the lock is released,
    // because the owner is called.
    RequestBusTime();
    return reply;
}

// The LED state is fetched first, so the firmware lock is free again before the face is entered.
void CpPicWrapperCore::PushFaceLeds() {
    const uint32_t leds = GetFaceLedState();
    WithFace([&](IQuorellUI& face) { PushLedState(face, leds); });
}

// Asks the owner for a turn when a plan, a key event, a deferred key or family work is waiting.
// The result tells whether a request was made; with nothing waiting the family's OnNothingToSend
// hook runs instead.
bool CpPicWrapperCore::RequestBusTime() {
    IEngineOwner* owner = GetSystem();
    bool pending = false;
    {
        std::lock_guard lock(lock_);
        pending = registers_.transmitPlan != 0 || !(registers_.pendingKeyEvent & kNoKeyEvent) ||
                  deferredKeys_ != 0 || HasFamilyWorkLocked();
        // Work without an owner, or during shutdown, stays where it is. This check also guarantees
        // a non-null owner for the call below.
        if (pending && (!owner || shuttingDown_)) return false;
    }
    if (!pending) {
        OnNothingToSend();
        return false;
    }
    // Not under the lock: the owner may serve the request on this thread.
    owner->QueueRequest(this, MarshalPriority::NewRequest);
    return true;
}

// Unlike RequestBusTime this queues the engine without asking whether anything is waiting, and it
// passes on the owner's result.
bool CpPicWrapperCore::QueueSelf() {
    IEngineOwner* owner = GetSystem();
    {
        std::lock_guard lock(lock_);
        if (!owner || shuttingDown_) return false;
    }
    return owner->QueueRequest(this, MarshalPriority::NewRequest);
}

// ---------------------------------------------------------------------------
// Transmit plan

void CpPicWrapperCore::NextTransmitFrameLocked(uint8_t& bits, uint8_t& a, uint8_t& d, bool& built,
                                               bool& startTick) {
    built = false;
    // An empty plan is refilled in a fixed order: the pending key event, or the idle plan when
    // there is none, then a family action, then a deferred key. Each later source is tried only if
    // the plan is still empty.
    if (registers_.transmitPlan == 0) {
        use17Bit_ = false;
        if (!(registers_.pendingKeyEvent & kNoKeyEvent)) {
            // Lets the first frame of a repeat go out at once instead of waiting for a tick.
            tickFlag_ = true;
            RunKeyActionLocked(registers_.pendingKeyEvent);
        } else {
            BuildIdlePlanLocked();
        }
        if (registers_.transmitPlan == 0) RunFamilyActionLocked();
        if (registers_.transmitPlan == 0) TakeDeferredKeyLocked();
        if (registers_.initialised) {
            // Keys are dead while the device is initialised.
            registers_.transmitPlan = 0;
            registers_.pendingKeyEvent |= kNoKeyEvent;
        }
        if (registers_.transmitPlan == 0) return;
    }
    // The parts go out in the order DTR, first, second, main, repeat. The mask records which bits
    // this frame completes; ReceiveFrame applies it once the frame is seen.
    sentMask_ = 0xFF;
    if (registers_.transmitPlan & kPlanDtr) {
        a = kDtr;
        d = dtrValue_;
        sentMask_ &= static_cast<uint8_t>(~kPlanDtr);
    } else {
        // Bit 0 set marks the data as a command: 0x82 becomes 0x83. data1_ is preset because it
        // serves the first frame as well as the repeat.
        a = static_cast<uint8_t>(planAddress_ | 1);
        d = data1_;
        if (registers_.transmitPlan & kPlanFirst) {
            // The rider bit goes together with its frame, so no rider is left alone to keep the
            // plan from becoming empty.
            sentMask_ &= static_cast<uint8_t>(~(kPlanFirst | kPlanFirstRider));
        } else if (registers_.transmitPlan & kPlanSecond) {
            d = data2_;
            sentMask_ &= static_cast<uint8_t>(~(kPlanSecond | kPlanSecondRider));
        } else if (registers_.transmitPlan & kPlanMain) {
            d = data3_;
            // Clearing the selector bit turns the data byte into a level instead of a command.
            if (registers_.transmitPlan & kPlanDirectArc)
                a = static_cast<uint8_t>(planAddress_ & kAddressBits);
            sentMask_ &= static_cast<uint8_t>(~(kPlanMain | kPlanDirectArc));
        } else {
            // Only the repeat is left: one frame per tick.
            if (!tickFlag_) return;
            tickFlag_ = false;
            if (tickTimer_ == platform::kNoTimer) startTick = true;
        }
    }
    bits = use17Bit_ ? kBits17 : kBits16;
    built = true;
}

// Turns an event, a key index with an optional hold bit, into a plan. It starts from a single main
// frame with the record's command; the low three bits of the mode then alter it, and the tail adds
// the mode's option bits.
void CpPicWrapperCore::RunKeyActionLocked(uint8_t event) {
    const bool hold = (event & kHoldEvent) != 0;
    const int k = event & kKeyIndexMask;
    if (k >= layout_.keyCount) return;  // QueueKeyEvent admits none
    const int offset = RecordOffsetLocked(k);
    uint8_t mode = E2(offset + CKeyManager::kModeByte);
    const uint8_t fade = E2(offset + CKeyManager::kFadeByte);
    const uint8_t destination = E2(offset + CKeyManager::kDestinationByte);
    const uint8_t command = E2(offset + CKeyManager::kCommandByte);
    // The flag comes from the bus traffic followed by TrackKeysLocked, so the key also reacts to
    // levels sent by other controllers.
    const bool off = Flag(OffFlag(k));

    dtrValue_ = fade;
    planAddress_ = destination;
    // Preset for the plans that store a scene: their first frame brings the current level into the
    // DTR and their second stores it.
    data1_ = kStoreActualLevelInDtr;
    data3_ = command;
    registers_.transmitPlan = kPlanMain;
    eventTag_ = static_cast<uint8_t>(k);

    // With the load on, a short press sends one step and a hold repeats the command. With the load
    // off, RECALL MIN goes first and a hold then repeats the command. For command 1 (UP) that
    // means 3, or 1 on each tick, or 6 followed by 1 on each tick.
    auto upDown = [&](bool held) {
        // data1_ is needed for the repeated command; the fade-first step in the tail would
        // overwrite it.
        mode &= static_cast<uint8_t>(~kModeFadeFirst);
        if (held) registers_.transmitPlan |= kPlanRepeat;
        data1_ = data3_;
        if (!off) {
            // An odd command means up and an even one down: 1 gives STEP UP, 2 gives STEP DOWN.
            data3_ = (data3_ & 1) ? kStepUp : kStepDown;
            if (held) registers_.transmitPlan = kPlanRepeat;
        } else {
            data3_ = kRecallMinLevel;
        }
    };
    // In toggle modes the fade byte holds the second command, sent when the load is on. If the
    // first command is GO TO SCENE 15, the current level is stored there beforehand. Command 31
    // with fade byte 0 sends 33, 79 and 0 while on, and 31 while off, which brings the old level
    // back.
    auto toggle = [&] {
        if (!off) {
            if (command == kGoToScene15) mode |= kModeStoreScene15;
            data3_ = fade;
        }
    };

    switch (mode & kModeMask) {
    case 0: break;
    case 1:
        // Holding a scene key stores the scene instead of recalling it: command 17 sends 33 and
        // then 17 + 48 = 65, STORE SCENE 1. On a locked panel the hold falls through to a plain
        // recall.
        if (hold && !(E2(kPressTimeByte) & kLockBit)) {
            data2_ = static_cast<uint8_t>(command + kSceneStoreOffset);
            registers_.transmitPlan = kPlanFirst | kPlanFirstRider | kPlanSecond | kPlanSecondRider;
            registers_.indicator |= kIndicatorSceneStored;
            return;  // 16-bit frames to the destination, whatever the mode byte
        }
        break;
    case 2:
        if (hold) {
            // One key dims both ways. UP and DOWN frames seen on the bus set the flag, so the next
            // hold runs the other way. The change cannot reverse a hold in progress, because the
            // repeated command is already fixed in data1_.
            data3_ = Flag(DirectionFlag(k)) ? kUp : kDown;
            dtrValue_ = 0;
            upDown(true);
        } else {
            toggle();
        }
        break;
    case 3: toggle(); break;
    // Here the command byte is a level and goes out as direct arc power.
    case 4: registers_.transmitPlan |= kPlanDirectArc; break;
    case 5: upDown(hold); break;
    case 6:
        // While the load is on, a hold repeats the command in the fade byte. Model 231's record 0
        // has command 5 and fade 1: a short press sends 5, a hold repeats UP. With the load off a
        // hold sends just the command.
        if (hold && !off) {
            data1_ = fade;
            registers_.transmitPlan = kPlanRepeat;
            return;
        }
        break;
    default: break;
    }

    // Common tail.
    if (mode & kModeFadeFirst) {
        data1_ = kStoreDtrAsFadeTime;
        registers_.transmitPlan |= kPlanDtr | kPlanFirst | kPlanFirstRider;
    }
    if (mode & kModeStoreScene15) {
        // Replaces the plan: with the fade bit too, no DTR frame goes out.
        data2_ = kStoreDtrAsScene15;
        registers_.transmitPlan = kPlanFirst | kPlanFirstRider | kPlanSecond | kPlanSecondRider | kPlanMain;
    }
    if (mode & kModeExtended) use17Bit_ = true;
    // An even destination stands for direct arc power, so the main frame is forced in with the
    // selector bit clear, whichever mode built the plan.
    if (!(destination & 1)) registers_.transmitPlan |= kPlanMain | kPlanDirectArc;
}

// ---------------------------------------------------------------------------
// Key events and the tick

bool CpPicWrapperCore::QueueKeyEventLocked(uint8_t event) {
    const int k = event & kKeyIndexMask;
    if (k >= layout_.keyCount) return false;  // not a record of this device
    // Happens before the tests below, so a press of an unused or disabled key marks the indicator
    // as well.
    if (profile_.keyEventsMarkIndicator) registers_.indicator |= kIndicatorKeyEvent;
    const uint8_t mode = E2(RecordOffsetLocked(k) + CKeyManager::kModeByte);
    if ((mode & kModeMask) == kModeNotUsed || Flag(DisabledFlag(k))) return false;
    // A newer event replaces a pending one.
    if (!((profile_.testOnlyKeys >> k) & 1)) registers_.pendingKeyEvent = event;
    // A test-only key also gets here: its press counts as accepted although no event was stored.
    return true;
}

// Takes the lowest waiting key first: mask 1010 in binary serves key 1 and leaves key 3 for a
// later plan. Keys that are unused or disabled by now are dropped and the search goes on.
void CpPicWrapperCore::TakeDeferredKeyLocked() {
    while (deferredKeys_ != 0) {
        const int k = std::countr_zero(deferredKeys_);
        // Clears the lowest set bit, the one just read.
        deferredKeys_ &= deferredKeys_ - 1;
        if (QueueKeyEventLocked(static_cast<uint8_t>(k))) {
            RunKeyActionLocked(static_cast<uint8_t>(k));
            return;
        }
    }
}

// A pending event is replaced by a newer one, but deferred presses have a bit each, so several
// keys can wait together. Two presses of one key before its turn count as one.
void CpPicWrapperCore::DeferKeyPress(int key) {
    {
        std::lock_guard lock(lock_);
        if (key < 0 || key >= layout_.keyCount || key >= static_cast<int>(sizeof deferredKeys_ * 8)) return;
        deferredKeys_ |= 1u << key;
    }
    RequestBusTime();
}

bool CpPicWrapperCore::ResizeImage(std::size_t size) {
    std::lock_guard lock(lock_);
    return Resize(size);
}

bool CpPicWrapperCore::QueueKeyEvent(uint8_t event) {
    std::lock_guard lock(lock_);
    return QueueKeyEventLocked(event);
}

// The end of a hold queues nothing: it takes the repeat out of the plan and stops the tick, while
// other planned frames still go out. A short press has its effect here, on release.
void CpPicWrapperCore::KeyUp(int position, bool wasHeld) {
    if (wasHeld) {
        platform::TimerId tick = platform::kNoTimer;
        {
            std::lock_guard lock(lock_);
            registers_.transmitPlan &= static_cast<uint8_t>(~kPlanRepeat);
            // The id is taken under the lock and killed after it, because Kill waits for a running
            // TickProc, which needs the lock.
            tick = std::exchange(tickTimer_, platform::kNoTimer);
        }
        if (tick != platform::kNoTimer) Ticks().Kill(tick);
        return;
    }
    const int k = position < 0 ? -1 : MapFaceKey(position);
    // A position without a key gives a negative index. An index above the mask would run into the
    // hold bit of the event byte.
    if (k < 0 || k > kKeyIndexMask) return;
    if (QueueKeyEvent(static_cast<uint8_t>(k))) RequestBusTime();
}

void CpPicWrapperCore::KeyHold(int position) {
    const int k = position < 0 ? -1 : MapFaceKey(position);
    if (k < 0 || k > kKeyIndexMask) return;
    // The hold bit makes RunKeyActionLocked pick the hold branch of the key's mode.
    if (QueueKeyEvent(static_cast<uint8_t>(k | kHoldEvent))) RequestBusTime();
}

void CpPicWrapperCore::StartFirmwareTimer() {
    {
        std::lock_guard lock(lock_);
        // Only an early way out; StartTick tests again after starting the timer, since the lock is
        // free in between.
        if (tickTimer_ != platform::kNoTimer || shuttingDown_) return;
    }
    StartTick(false);
}

// The timer starts without the lock, so the situation may have changed by the time its id is
// known. It is kept only if no other tick runs, the engine is not closing and, for a repeat, the
// key is still held; otherwise it is killed again.
void CpPicWrapperCore::StartTick(bool forRepeat) {
    IFirmwareTickSource& ticks = Ticks();
    const platform::TimerId id = ticks.Start([this](platform::TimerId tick) { TickProc(tick); });
    if (id == platform::kNoTimer) return;
    {
        std::lock_guard lock(lock_);
        // A KeyUp after the hold may have ended the repetition meanwhile.
        const bool wanted = !forRepeat || (registers_.transmitPlan & kPlanRepeat);
        if (tickTimer_ == platform::kNoTimer && !shuttingDown_ && wanted) {
            tickTimer_ = id;
            return;
        }
    }
    // Another tick runs already, the repetition has ended, or the engine goes.
    ticks.Kill(id);
}

void CpPicWrapperCore::StopFirmwareTimer() {
    platform::TimerId tick = platform::kNoTimer;
    {
        std::lock_guard lock(lock_);
        tick = std::exchange(tickTimer_, platform::kNoTimer);
    }
    // Not under the lock: the kill waits for a running TickProc, which takes it.
    if (tick != platform::kNoTimer) Ticks().Kill(tick);
}

// Only sets the flag and asks for a turn; the frame itself is built in GetFrameToSend.
void CpPicWrapperCore::TickProc(platform::TimerId id) {
    IEngineOwner* owner = GetSystem();
    {
        std::lock_guard lock(lock_);
        // The id test rejects a late call from a tick that was killed or replaced, and also one
        // that fires before StartTick has stored its id.
        if (id == platform::kNoTimer || id != tickTimer_ || shuttingDown_ || !owner) return;
        tickFlag_ = true;
    }
    owner->QueueRequest(this, MarshalPriority::NewRequest);
}

// ---------------------------------------------------------------------------
// Frames seen

bool CpPicWrapperCore::IsAddressedLocked(uint8_t bits, uint8_t a) const {
    if (a < kFirstGroupAddress) return (a >> 1) == E2(LoadImage::kShortAddress);
    if (a < kFirstSpecial) {
        // Address 0x93 is group 9 counted from 0: it is tested in the high mask, at bit 1.
        const int group = (a >> 1) & 15;
        const uint8_t mask = group < 8 ? registers_.groupsLow : registers_.groupsHigh;
        return (mask >> (group % 8)) & 1;
    }
    if (a >= kBroadcastEven) return true;
    // These targets exist only in 17-bit frames; in a 16-bit frame the same address bytes reach
    // nobody.
    if ((a == kSearchTargetLow || a == kSearchTargetHigh) && bits == kBits17) return registers_.searchEqual;
    if ((a == kSelectedTargetLow || a == kSelectedTargetHigh) && bits == kBits17) {
        return registers_.selectedInputs != 0;
    }
    return false;
}

void CpPicWrapperCore::OnForwardFrameLocked(uint8_t bits, uint8_t a, uint8_t d, bool commit) {
    // Write permission lasts only as long as write frames follow one another. A DTR frame ends it
    // too, so the offset has to be loaded before ENABLE WRITE; after that each write moves the DTR
    // on by itself.
    if (a != kWriteMemory) registers_.writeEnabled = false;
    // Tested before the selector bit, as an even special address would otherwise be taken for
    // direct arc power.
    if (a >= kFirstSpecial && a <= kLastSpecial) {
        SpecialCommandLocked(bits, a, d, commit);
        return;
    }
    if (!(a & 1)) {
        // Direct arc power.
        if (commit) TrackLevelCommandLocked(bits, a, d);
        return;
    }
    if (d >= kGroupCommandsFirst && d <= kGroupCommandsLast) {
        // ADD TO GROUP: only the inputs actuated in physical selection join.
        if (commit && registers_.selectedInputs != 0 && IsAddressedLocked(bits, a)) {
            AddToGroupLocked(d);
            // The membership is the union of the records' group bytes, so it is recomputed after
            // the records have been rewritten.
            UpdateGroupMembershipLocked();
        }
        return;
    }
    if (!IsAddressedLocked(bits, a)) {
        // Frames for other devices are tracked too: a key has to know the state of the loads it
        // controls, which are not this device.
        if (commit) TrackLevelCommandLocked(bits, a, d);
        return;
    }
    AddressedCommandLocked(bits, a, d, commit);
}

void CpPicWrapperCore::SpecialCommandLocked(uint8_t bits, uint8_t a, uint8_t d, bool commit) {
    // Physical selection replaces the search address as the criterion. A 16-bit frame also
    // requires an earlier INITIALISE, a 17-bit frame does not.
    const bool selected =
        (registers_.initialised || bits == kBits17) &&
        (registers_.physicalSelection ? registers_.selectedInputs != 0 : registers_.searchEqual);
    // The DALI answer 0AAAAAA1, kept to 8 bits: 0xFF for a device without
    // short address (2 x 0xFF + 1 would be 511).
    const auto shortAddressAnswer = static_cast<uint16_t>((2 * E2(LoadImage::kShortAddress) + 1) & 0xFF);
    static_assert(((2 * kNoShortAddress + 1) & 0xFF) == kNoShortAddress);
    // Without commit the short address query is the only special command with a result; the others
    // merely change state.
    if (!commit) {
        if (a == kQueryShortAddress && selected) reply_ = shortAddressAnswer;
        return;
    }
    switch (a) {
    case kTerminate:
        registers_.initialised = false;
        registers_.physicalSelection = false;
        // Undoes the lock set by kLockPanel, but only for profiles that ask for it.
        if (profile_.terminateUnlocks && (E2(kPressTimeByte) & kLockBit)) {
            SetE2(kPressTimeByte, static_cast<uint8_t>(E2(kPressTimeByte) & ~kLockBit));
        }
        break;
    case kDtr: registers_.dtr = d; break;
    case kInitialise: {
        const uint8_t own = E2(LoadImage::kShortAddress);
        // 0AAAAAA1 for the own address; any even data below 0x80 (all
        // devices); 1xxxxxxx for devices without a short address.
        constexpr uint8_t kFormBits = 0x81;
        // A device with address 5 accepts 0x0B and 0x00 but not 0x0D. One whose address byte is
        // 0xFF accepts 0x80 and above as well.
        const bool accepted = ((d & kFormBits) == kSelectorBit && (d >> 1) == own) || (d & kFormBits) == 0 ||
                              ((d & 0x80) && own > kShortAddressLimit);
        if (accepted) {
            registers_.initialised = true;
            registers_.notWithdrawn = true;
            registers_.physicalSelection = false;
            registers_.selectedInputs = 0;
            registers_.searchAddress = kAddressMask;
        }
        break;
    }
    case kWithdraw:
        if (registers_.searchEqual) {
            registers_.compareHit = false;
            // Keeps compareHit false for every later search address, until the next INITIALISE.
            registers_.notWithdrawn = false;
        }
        break;
    case kSearchAddrH:
        // Replaces one byte of the 24-bit address and keeps the other two: 0xFFFFFF with data 0x12
        // becomes 0x12FFFF.
        registers_.searchAddress = (registers_.searchAddress & 0x00FFFF) | static_cast<uint32_t>(d) << 16;
        UpdateSearchMatchLocked();
        break;
    case kSearchAddrM:
        registers_.searchAddress = (registers_.searchAddress & 0xFF00FF) | static_cast<uint32_t>(d) << 8;
        UpdateSearchMatchLocked();
        break;
    case kSearchAddrL:
        registers_.searchAddress = (registers_.searchAddress & 0xFFFF00) | d;
        UpdateSearchMatchLocked();
        break;
    case kProgramShortAddress:
        if (selected) {
            // The data has the form 0AAAAAA1, which StoreShortAddressLocked expects in the DTR.
            // The DTR's former content is lost.
            registers_.dtr = d;
            StoreShortAddressLocked();
        }
        break;
    case kQueryShortAddress:
        if (selected) reply_ = shortAddressAnswer;
        break;
    case kPhysicalSelection:
        registers_.selectedInputs = 0;
        registers_.physicalSelection = true;
        break;
    case kWriteMemory:
        if (bits != kBits17 || !registers_.writeEnabled) break;
        // Write protection covers the offsets below the protect byte. That byte itself and the
        // ones after it stay writable, so the protection can be lifted again. A refused write does
        // not move the DTR.
        if (registers_.dtr < kWriteProtectByte && E2(kWriteProtectByte) != 0) break;
        SetE2(registers_.dtr, d);  // beyond the image nothing is stored
        // The hook gets the offset just written, so it has to run before the DTR moves on.
        OnMemoryWrittenLocked(registers_.dtr);
        ++registers_.dtr;
        break;
    default:
        // COMPARE, RANDOMISE, VERIFY SHORT ADDRESS, ...: no effect, no answer.
        break;
    }
}

// Commands valid in both frame widths come first, then those of 17-bit frames only. Whatever is
// left, level commands included, goes on to the tracking of the keys.
void CpPicWrapperCore::AddressedCommandLocked(uint8_t bits, uint8_t a, uint8_t d, bool commit) {
    const bool extended = bits == kBits17;
    switch (d) {
    case kReset:
        if (registers_.selectedInputs != 0 && E2(LoadImage::kShortAddress) < kResetKeepsSelection) return;
        if (commit) {
            SetE2(kResetByte12, kReset12Value);
            SetE2(kResetByte13, kReset13Value);
            ResetKeyStatesLocked();
            // Follows the reset of the records because it reads their group bytes.
            UpdateGroupMembershipLocked();
        }
        return;
    case kStoreDtrAsShortAddress:
        if (commit) StoreShortAddressLocked();
        return;
    case kQueryStatus: reply_ = kStatusAnswer; return;
    case kQueryBallast: reply_ = kBallastAnswer; return;
    case kQueryContentDtr: reply_ = registers_.dtr; return;
    case kQueryGroups0To7:
    case kQueryGroups8To15:
        // The group byte of the first key of the selected inputs; none unselected.
        for (const SelectionKeys& selection : profile_.selections) {
            if (!(registers_.selectedInputs & selection.bit)) continue;
            const int byte =
                d == kQueryGroups0To7 ? CKeyManager::kGroups1To8Byte : CKeyManager::kGroups9To16Byte;
            reply_ = E2(RecordOffsetLocked(selection.firstKey) + byte);
            break;
        }
        return;
    case kQueryRandomH: reply_ = (registers_.randomAddress >> 16) & 0xFF; return;
    case kQueryRandomM: reply_ = (registers_.randomAddress >> 8) & 0xFF; return;
    case kQueryRandomL: reply_ = registers_.randomAddress & 0xFF; return;
    default: break;
    }
    if (extended) {
        switch (d) {
        case kEnableWrite:
            if (commit) registers_.writeEnabled = true;
            return;
        case kReadMemory:
            if (profile_.memoryReadRewritesSettings) {
                for (int o = kSettingsFirst; o <= kSettingsLast; ++o) SetE2(o, E2(o));
            }
            // The DTR moves on after each committed read, so repeated frames walk through the
            // image. Without commit the same byte can be asked for again.
            reply_ = E2(registers_.dtr);  // 0 beyond the image
            if (commit) ++registers_.dtr;
            return;
        case kReadVolatile:
            // Outside the flag bytes there is no answer and the DTR stays, unlike the memory read
            // above, which answers 0.
            if (registers_.dtr < kVolatileBytes) {
                reply_ = registers_.volatileFlags[registers_.dtr];
                if (commit) ++registers_.dtr;
            }
            return;
        case kDisableIrRemote:
            if (commit && (registers_.selectedInputs & kPanelInputsSelected)) {
                SetE2(kResetByte13, kIrRemoteDisabled);
            }
            return;
        case kLockPanel:
            if (commit) SetE2(kPressTimeByte, static_cast<uint8_t>(E2(kPressTimeByte) | kLockBit));
            return;
        case kQueryMajorVersion: reply_ = profile_.versionMajor; return;
        case kQueryMinorVersion: reply_ = profile_.versionMinor; return;
        default: break;
        }
    }
    if (commit) TrackLevelCommandLocked(bits, a, d);
}

// The key flags are updated first, so the family's hook already sees the state after this frame.
void CpPicWrapperCore::TrackLevelCommandLocked(uint8_t bits, uint8_t a, uint8_t d) {
    TrackKeysLocked(bits, a, d);
    OnFrameTrackedLocked(bits, a, d);
}

// By default a key follows only frames to its own destination, with the selector bit ignored: 0x82
// and 0x83 match. The group bytes are passed for families that override this.
bool CpPicWrapperCore::KeyConcernsFrameLocked(int /*record*/, uint8_t destination, uint8_t /*groupsLow*/,
                                              uint8_t /*groupsHigh*/, uint8_t a) const {
    return SameDestination(destination, a);
}

// Records below buttonCount are buttons, the rest infrared. Data 138 has the buttons bit, 140 the
// infrared bit, 142 both and 136 neither.
bool CpPicWrapperCore::DisableConcernsLocked(int record, uint8_t d) const {
    return record < layout_.buttonCount ? (d & kDisableButtonsBit) != 0 : (d & kDisableInfraredBit) != 0;
}

// Keeps the direction, LED, off and disabled flags of each key in step with the bus. Two kinds of
// frame matter: levels, meaning direct arc power or commands up to 31, and the 17-bit disable and
// enable commands.
void CpPicWrapperCore::TrackKeysLocked(uint8_t bits, uint8_t a, uint8_t d) {
    const bool directArc = !(a & 1);
    const bool level = directArc || d <= kLastLevelCommand;
    const bool disable = bits == kBits17 && !level && d >= kDisableFirst && d <= kDisableLast;
    if (!level && !disable) return;
    for (int k = 0; k < layout_.keyCount; ++k) {
        const int offset = RecordOffsetLocked(k);
        const uint8_t destination = E2(offset + CKeyManager::kDestinationByte);
        if (!KeyConcernsFrameLocked(k, destination, E2(offset + CKeyManager::kGroups1To8Byte),
                                    E2(offset + CKeyManager::kGroups9To16Byte), a)) {
            continue;
        }
        const uint8_t mode = E2(offset + CKeyManager::kModeByte);
        const uint8_t command = E2(offset + CKeyManager::kCommandByte);
        const bool extendedKey = (mode & kModeExtended) != 0;
        if (level) {
            // A key that sends 17-bit frames controls no level, so level frames leave its flags
            // alone.
            if (extendedKey) continue;
            if (!directArc) {
                // A set flag means the next hold of a one-key dimmer goes up. UP therefore clears
                // it and DOWN sets it.
                if (d == kUp || d == kStepUp) SetFlag(DirectionFlag(k), false);
                if (d == kDown || d == kStepDown) SetFlag(DirectionFlag(k), true);
                // The LED is lit while the last command to the destination is the key's own, so
                // keys sharing a destination switch each other's LED off.
                if (profile_.hasLedFlags && !Flag(DisabledFlag(k))) SetFlag(LedFlag(k), d == command);
            } else if (profile_.hasLedFlags) {
                // Level 0 lights the key whose command is OFF. Any other level can only match a
                // key that sends levels itself, which an even destination shows.
                SetFlag(LedFlag(k), (d == 0 && command == 0) || (!(destination & 1) && d == command));
            }
            const bool off = d == kOff || d == kGoToScene14;
            SetFlag(OffFlag(k), off);
            // From off, a one-key dimmer has to go up on its next hold.
            if (off) SetFlag(DirectionFlag(k), true);
            OnLevelTrackedLocked(k);
            continue;
        }
        // 17-bit disable / enable of buttons and infrared keys.
        if (extendedKey) {
            // Such a key sends the disable or enable command itself; its LED shows whether that
            // command was the last one seen.
            if (profile_.hasLedFlags) SetFlag(LedFlag(k), d == command);
            continue;
        }
        // The lowest bit tells the two apart: 138 disables the buttons, 139 enables them.
        const bool enable = d & 1;
        const bool concerned = DisableConcernsLocked(k, d);
        // Only disabling a button darkens its LED and calls the hook, and it does so before the
        // flag below is set. Enabling does not light the LED again.
        if (concerned && k < layout_.buttonCount && !enable) {
            if (profile_.hasLedFlags) SetFlag(LedFlag(k), false);
            OnKeyDisabledLocked(k);
        }
        if (concerned) SetFlag(DisabledFlag(k), !enable);
    }
}

// The random address is read high byte first: 1, 2, 3 give 0x010203. An exact match marks the
// device as addressed; compareHit needs only an address not above the search address, and a device
// that has not been withdrawn.
void CpPicWrapperCore::UpdateSearchMatchLocked() {
    registers_.randomAddress = static_cast<uint32_t>(E2(kRandomAddressHigh)) << 16 |
                               static_cast<uint32_t>(E2(kRandomAddressHigh + 1)) << 8 |
                               E2(kRandomAddressHigh + 2);
    registers_.searchEqual = registers_.randomAddress == registers_.searchAddress;
    registers_.compareHit =
        registers_.randomAddress <= registers_.searchAddress ? registers_.notWithdrawn : false;
}

void CpPicWrapperCore::StoreShortAddressLocked() {
    // Turns 0AAAAAA1 into the plain address: 0x0B becomes 5. A value with bit 7 set, such as 0xFF
    // for no address, is stored unchanged. The DTR keeps the converted value.
    if (!(registers_.dtr & 0x80)) registers_.dtr = static_cast<uint8_t>(registers_.dtr >> 1);
    SetE2(LoadImage::kShortAddress, registers_.dtr);
}

// ---------------------------------------------------------------------------
// Key records

void CpPicWrapperCore::RestoreDefaultKeyLocked(int record, uint8_t destination) {
    uint8_t mode = kModeNotUsed;
    uint8_t command = 0xFF;
    uint8_t fade = 0;
    const int offset = RecordOffsetLocked(record);
    // A factory key from the family settles the record completely, fade byte included. Otherwise
    // the family's default applies, which a model row may still replace.
    if (GetFactoryKey(record, mode, fade, command)) {
        WriteRecordLocked(offset, {mode, fade, destination, command, 0, 0});
        return;
    }
    GetDefaultKey(record, mode, command);
    // For model 232, record 3 gets mode 5 and command 2 from its row, whatever GetDefaultKey gave.
    // Records from 8 on have no column.
    if (profile_.modelKeyRows && record < kModelRecords && UsesModelKeyDefaults()) {
        const uint8_t model = E2(kModelByte);
        for (const ModelDefaults& row : kModelDefaults) {
            if (row.model == model) {
                mode = row.modes[static_cast<std::size_t>(record)];
                command = row.commands[static_cast<std::size_t>(record)];
            }
        }
    }
    // Computed last because it depends on the final mode and command.
    fade = DefaultFadeTime(record, mode, command);
    WriteRecordLocked(offset, {mode, fade, destination, command, 0, 0});
}

// The byte order is mode, fade, destination, command, groups 1-8, groups 9-16.
void CpPicWrapperCore::WriteRecordLocked(int offset,
                                         const std::array<uint8_t, CKeyManager::kRecordSize>& bytes) {
    for (int i = 0; i < CKeyManager::kRecordSize; ++i) SetE2(offset + i, bytes[static_cast<std::size_t>(i)]);
}

// In mode 6 the fade byte is the command repeated on a hold, so a key that switches on dims up and
// one with command 0 dims down.
uint8_t CpPicWrapperCore::DefaultFadeTime(int /*record*/, uint8_t mode, uint8_t command) const {
    if (mode != kModeOnOff) return 0;
    return command != 0 ? kDimUpFade : kDimDownFade;
}

// The profile's bytes are written after the records and may therefore overwrite parts of them. The
// hooks come last and see the finished image. The group registers are not touched;
// UpdateGroupMembershipLocked does that.
void CpPicWrapperCore::ResetKeyStatesLocked() {
    for (int k = 0; k < layout_.keyCount; ++k) RestoreDefaultKeyLocked(k, kBroadcast);
    for (const E2Value& byte : profile_.resetBytes) SetE2(byte.offset, byte.value);
    OnFactoryKeysWritten();
    OnKeysRestoredLocked();
}

// Replaces the whole plan, including frames not yet sent. The tag matters as well: if it equals
// the index of a pending key event, seeing one of these frames uses up that event.
void CpPicWrapperCore::SetPlanLocked(const PlanFrames& frames) {
    registers_.transmitPlan = frames.plan;
    planAddress_ = frames.address;
    dtrValue_ = frames.dtrValue;
    data1_ = frames.data1;
    data2_ = frames.data2;
    data3_ = frames.data3;
    eventTag_ = frames.tag;
    use17Bit_ = frames.use17Bit;
}

void CpPicWrapperCore::ChangeIndicatorLocked(uint8_t set, uint8_t clear) {
    // A bit named in both masks ends up clear.
    registers_.indicator = static_cast<uint8_t>((registers_.indicator | set) & ~clear);
}

void CpPicWrapperCore::AddToGroupLocked(uint8_t d) {
    // The device's own arithmetic, kept as the device does it: ADD TO GROUP g
    // restores the keys with 0x81 | ((g / 2) & 7), one of groups 0-3, not group g.
    const auto destination = static_cast<uint8_t>(kAddToGroupBase | ((d >> 1) & 7));
    // For ADD TO GROUP 5 the data is 0x65: half of it is 0x32, its low three bits are 2, and the
    // destination becomes 0x83. With several selections chosen, the keys of each are rewritten.
    for (const SelectionKeys& selection : profile_.selections) {
        if (!(registers_.selectedInputs & selection.bit)) continue;
        for (int k = selection.firstKey; k <= selection.lastKey && k < layout_.keyCount; ++k) {
            RestoreDefaultKeyLocked(k, destination);
        }
    }
}

// The device belongs to each group named in at least one of its records.
void CpPicWrapperCore::UpdateGroupMembershipLocked() {
    registers_.groupsLow = 0;
    registers_.groupsHigh = 0;
    for (int k = 0; k < layout_.keyCount; ++k) {
        const int offset = RecordOffsetLocked(k);
        registers_.groupsLow |= E2(offset + CKeyManager::kGroups1To8Byte);
        registers_.groupsHigh |= E2(offset + CKeyManager::kGroups9To16Byte);
    }
    // Drops a waiting press, which was made for the records as they were before.
    registers_.pendingKeyEvent = kNoKeyEvent;
}

void CpPicWrapperCore::ResetKeyStates() {
    std::lock_guard lock(lock_);
    ResetKeyStatesLocked();
}

void CpPicWrapperCore::Initialise() {
    std::lock_guard lock(lock_);
    ResetKeyStatesLocked();
    UpdateGroupMembershipLocked();
}

// ---------------------------------------------------------------------------
// Window and owner

void CpPicWrapperCore::DetachWindow(IQuorellUI* window) { face_.Detach(window); }

bool CpPicWrapperCore::BeginDetachWindow(IQuorellUI* window) { return face_.BeginDetach(window); }

void CpPicWrapperCore::FinishDetachWindow(IQuorellUI* window) { face_.FinishDetach(window); }

// Works once; a second call returns false and changes nothing. Requests are withdrawn while the
// owner is still set, and only then are the owner and the face let go.
bool CpPicWrapperCore::Disconnect() {
    if (disconnected_) return false;
    disconnected_ = true;
    StopFirmwareTimer();
    {
        std::lock_guard lock(lock_);
        shuttingDown_ = true;  // nothing is queued for an owner that is gone
    }
    WithdrawRequests();
    SetSystem(nullptr);
    BindFace(nullptr);
    return true;
}

const char* CpPicWrapperCore::GetName() {
    if (const char* stored = CpDaliDeviceEngine::GetName()) return stored;
    // Built on the first request and kept as a member, so the returned pointer does not refer to a
    // temporary.
    if (defaultName_.empty()) defaultName_ = DefaultName();
    return defaultName_.empty() ? nullptr : defaultName_.c_str();
}

void CpPicWrapperCore::SetName(const char* text) {
    CpDaliDeviceEngine::SetName(text);
    // Read back rather than taken from text: if no name is stored, the caption shows the default
    // name.
    const char* name = GetName();
    const std::string caption = name ? name : "";
    WithFace([&](IQuorellUI& face) { face.SetCaptionText(caption); });
}

void CpPicWrapperCore::SetSubDeviceName(int index, const char* text) {
    CpDaliDeviceEngine::SetSubDeviceName(index, text);
    if (text) WithFace([&](IQuorellUI& face) { face.UpdateToolTips(index); });
}

std::string CpPicWrapperCore::ProductDigitsName(const char* prefix, uint32_t mask) const {
    char buffer[64];
    // Drops the lowest hex digit and prints the masked rest in hex: code 0x12345 with mask 0xFFF
    // gives the prefix followed by 234.
    const auto digits = static_cast<unsigned>((DecodeProductCode() >> 4) & mask);
    std::snprintf(buffer, sizeof buffer, "%s %X", prefix, digits);
    return buffer;
}

// ---------------------------------------------------------------------------
// Key records through the key manager (GUI thread)

int CpPicWrapperCore::KeyRecordOffset(int input) const {
    // The gate for the key functions below: without a manager, a used input or a record they leave
    // the image alone.
    if (!keys_ || !IsInputUsed(input) || !keys_->HasRecord(input)) return CKeyManager::kNoRecord;
    const int offset = keys_->GetKeyOffset(input);
    // Only the firmware's own records: an input beyond them has none.
    const KeyLayout layout = GetKeyLayout();
    // The record has to fit in completely. With 19 records of 6 bytes from 48 the end is 162, so
    // 156 is the last offset accepted.
    const int end = layout.recordStart + CKeyManager::kRecordSize * layout.keyCount;
    if (offset < layout.recordStart || offset + CKeyManager::kRecordSize > end) {
        return CKeyManager::kNoRecord;
    }
    return offset;
}

// Groups count from 1 here and 0 means none: destination 0x85 is group 3, while the broadcast 0xFF
// fails the mask test and gives 0.
int CpPicWrapperCore::GetKeyGroup(int input) const {
    if (KeyRecordOffset(input) == CKeyManager::kNoRecord) return 0;
    const uint8_t destination = keys_->GetDestination(input);
    if ((destination & kGroupAddressMask) != kFirstGroupAddress) return 0;
    return ((destination >> 1) & 15) + 1;
}

// Moves an input to another group and keeps the other groups it responds to, as well as the
// selector bit. From group 3 (0x85) to 10, bit 2 of the low byte is cleared, bit 1 of the high
// byte set, and the destination becomes 0x93. Group 0 means broadcast.
void CpPicWrapperCore::SetKeyGroup(int input, int group) {
    constexpr int kGroups = 16;
    if (group < 0 || group > kGroups) return;
    const int offset = KeyRecordOffset(input);
    if (offset == CKeyManager::kNoRecord) return;
    // Read before the destination changes, as it is derived from that byte.
    const int old = GetKeyGroup(input);
    uint8_t low = keys_->GetRespondsToGroups1To8(input);
    uint8_t high = keys_->GetRespondsToGroups9To16(input);
    if (old >= 1 && old <= 8) low &= static_cast<uint8_t>(~(1u << (old - 1)));
    if (old >= 9) high &= static_cast<uint8_t>(~(1u << (old - 9)));
    const uint8_t selector = keys_->GetDestination(input) & kSelectorBit;
    const uint8_t destination =
        group == 0 ? kBroadcastEven : static_cast<uint8_t>(kFirstGroupAddress + 2 * (group - 1));
    if (group >= 1 && group <= 8) low |= static_cast<uint8_t>(1u << (group - 1));
    if (group >= 9) high |= static_cast<uint8_t>(1u << (group - 9));
    keys_->SetDestination(input, static_cast<uint8_t>(destination | selector));
    keys_->SetRespondsToGroups1To8(input, low);
    keys_->SetRespondsToGroups9To16(input, high);
    // Four bytes from the destination on: destination, command and both group bytes. Mode and fade
    // did not change.
    WriteE2(offset + CKeyManager::kDestinationByte, 4);
}

void CpPicWrapperCore::GetKeyData(int input, CKeyData& data) {
    // Without a record the caller's data stays as it was, so it should be preset.
    if (KeyRecordOffset(input) == CKeyManager::kNoRecord) return;
    keys_->GetKey(input, data);
    data.type = KeyDataType(input);
}

void CpPicWrapperCore::SetKeyData(int input, const CKeyData& data) {
    if (KeyRecordOffset(input) == CKeyManager::kNoRecord) return;
    // WriteE2 is not called here; WriteKey does that for the whole record.
    keys_->SetKey(input, data);
}

void CpPicWrapperCore::GetKeyRecord(int input, std::array<uint8_t, 6>& record) {
    const int offset = KeyRecordOffset(input);
    if (offset == CKeyManager::kNoRecord) return;
    // GetBytes takes the first and last offset, whereas SetBytes below takes a start and a count.
    GetBytes(offset, offset + CKeyManager::kRecordSize - 1, record.data());
}

void CpPicWrapperCore::SetKeyRecord(int input, const std::array<uint8_t, 6>& record) {
    const int offset = KeyRecordOffset(input);
    if (offset == CKeyManager::kNoRecord) return;
    // The image comes first, because WriteE2 receives only an offset and a count and no values.
    SetBytes(offset, CKeyManager::kRecordSize, record.data());
    WriteE2(offset, CKeyManager::kRecordSize);
}

// Returns 1 when the input has no record, otherwise the result of WriteE2.
int CpPicWrapperCore::WriteKey(int input) {
    const int offset = KeyRecordOffset(input);
    if (offset == CKeyManager::kNoRecord) return 1;
    return WriteE2(offset, CKeyManager::kRecordSize);
}

void CpPicWrapperCore::AppendKeyActionText(int input, int flags, std::string& text) const {
    if (flags == 0 || KeyRecordOffset(input) == CKeyManager::kNoRecord) return;
    const uint8_t mode = keys_->GetModeFlags(input);
    // An unused key is settled before its other bytes are decoded, as they describe no action.
    if ((mode & kModeMask) == kModeNotUsed) {
        text += " Not Used";
        return;
    }
    const uint8_t destination = keys_->GetDestination(input);
    std::string addressText;
    std::string commandText;
    DescribeCommand(addressText, commandText, true, mode, keys_->GetCommand(input), destination,
                    keys_->GetFadeTime(input));
    AppendActionText(flags, destination, text, commandText, addressText);
}
