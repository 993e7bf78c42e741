/*
 * Models a knob panel and an infrared receiver that share one set of key records: first the
 * firmware behaviour, then the engine the UI works with. Turn reduces a step to a speed and flag
 * bits and asks for bus time; once the core has no plan left it calls RunFamilyActionLocked, which
 * makes frames from those flags. Tracked level frames and answers come back through the other
 * hooks and adjust the turn state, the level and the knob LED. All of this is guarded by lock_,
 * which the hooks ending in Locked find already held. The UI half maps visible inputs to key
 * records and relies on Initialise having installed the key manager.
 */
#include "engines/rotary_device_eng.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "dali/dali_helpers.h"
#include "dali/input_kind.h"
#include "network/engine_owner.h"
#include "network/ui_interfaces.h"

namespace {

constexpr uint8_t kPanelBit = 0x01;     // SelectedInputs: the panel's own inputs
constexpr uint8_t kInfraredBit = 0x80;  // the IR inputs
// The infrared range starts where the panel range ends, so the two cover all records without
// overlap.
constexpr std::array kSelections{
    SelectionKeys{kPanelBit, 0, CpRotaryPicWrapper::kPanelKeys - 1},
    SelectionKeys{kInfraredBit, CpRotaryPicWrapper::kPanelKeys, CpRotaryPicWrapper::kKeyRecords - 1},
};
// RESET: step mode, no level query, lowest direct level 85.
constexpr uint8_t kDefaultLowestLevel = 85;
constexpr uint8_t kSpareKnobByte = 27;
constexpr std::array kResetBytes{
    E2Value{CpRotaryPicWrapper::kDirectModeByte, 0},
    E2Value{CpRotaryPicWrapper::kQueryAddressByte, CpRotaryPicWrapper::kNoQuery},
    E2Value{CpRotaryPicWrapper::kLowestLevelByte, kDefaultLowestLevel},
    E2Value{kSpareKnobByte, 0},
};

// Filled by position, so the entries must keep the field order of FirmwareProfile. The version
// appears twice and must agree: 0x10008 is 1 << 16 | 8, followed by 1 and 8.
constexpr FirmwareProfile kRotaryProfile{
    CpRotaryPicWrapper::kImageSize,
    0x10008,  // firmware 1.8
    1,
    8,
    true,                                // answers
    true,                                // TERMINATE unlocks the panel
    false,                               // no key LEDs: the knob's LED is Indicator bit 5
    false,                               // no per-model factory rows
    1u << CpRotaryPicWrapper::kKnobKey,  // the knob turns through Turn, not key events
    kSelections,
    kResetBytes,
};

constexpr KeyLayout kRotaryLayout{CpRotaryPicWrapper::kKeyRecords, CpRotaryPicWrapper::kRecordStart,
                                  CpRotaryPicWrapper::kPanelKeys};

// Factory mode byte and command of keys 0-12.
constexpr std::array<uint8_t, CpRotaryPicWrapper::kKeyRecords> kDefaultModes{
    3, 3, 129, 129, 129, 129, 129, 129, 129, 129, 3, 5, 5};
// Parallel to kDefaultModes: entry k of both rows belongs to record k, so they must be changed
// together.
constexpr std::array<uint8_t, CpRotaryPicWrapper::kKeyRecords> kDefaultCommands{31, 31, 16, 17, 18, 19, 16,
                                                                                17, 18, 19, 31, 1,  2};
constexpr uint8_t kKnobFadeRate = 6;  // key 1's fade byte: the fade rate of fast turns

constexpr std::array<const char*, CpRotaryPicWrapper::kKeyRecords> kKeyNames{
    "Push Button",    "Rotary",         "Scene Recall 1", "Scene Recall 2", "Scene Recall 3",
    "Scene Recall 4", "IR Selection 1", "IR Selection 2", "IR Selection 3", "IR Selection 4",
    "IR On/Off",      "IR Up",          "IR Down"};
constexpr int kFirstInfraredKey = 6;  // the receiver's input 0
constexpr int kRotaryKeyShift = 4;    // the panel's inputs 2-8 are keys 6-12

// Commands the knob sends.
constexpr uint8_t kUp = 1;
constexpr uint8_t kDown = 2;
constexpr uint8_t kStepUp = 3;
constexpr uint8_t kStepDown = 4;
constexpr uint8_t kRecallMax = 5;
constexpr uint8_t kRecallMin = 6;
constexpr uint8_t kStoreDtrAsFadeRate = 47;
constexpr uint8_t kQueryActualLevel = 160;

constexpr uint8_t kModeMask = 0x07;
constexpr uint8_t kModeNotUsed = 7;
constexpr uint8_t kDirectModeBit = 0x01;
constexpr uint8_t kSelectorBit = 0x01;
constexpr uint8_t kFastBits = CpRotaryPicWrapper::kFastUp | CpRotaryPicWrapper::kFastDown;
constexpr uint8_t kRecallState = 0xFF;   // TurnState after RECALL MAX / MIN
constexpr uint8_t kQueryState = 1;       // TurnState once a direct-mode turn has begun
// A smaller speed number means a faster turn, so the thresholds below count downwards as the knob
// speeds up.
constexpr int kSlowestSpeed = 29;        // speeds from here on are slow turns
constexpr int kOverLongSpeed = 1;        // steps above 30
constexpr int kRecallBelow = 3;          // speeds below: RECALL MAX / MIN
constexpr int kFadeLessBelow = 16;       // speeds below: one fade step less
constexpr int kFadeLessAgainBelow = 10;  // and one more
constexpr uint8_t kNoFade = 0xFF;
constexpr uint32_t kFaceLedMask = 0xFFFF;
constexpr int kPressModeByte = CpRotaryPicWrapper::kRecordStart;  // key 0's mode: the press timing
constexpr int kShortPressSeconds = 1;
constexpr uint32_t kProductDigitsMask = 0xFFFF;

// E2 offset of the knob's record: key 1 with 6-byte records lies 6 bytes after the record start.
int KnobRecord() {
    return CpRotaryPicWrapper::kRecordStart + CKeyManager::kRecordSize * CpRotaryPicWrapper::kKnobKey;
}

}  // namespace

// ---------------------------------------------------------------------------
// Firmware model

const FirmwareProfile& CpRotaryPicWrapper::Profile() { return kRotaryProfile; }

CpRotaryPicWrapper::CpRotaryPicWrapper(int deviceType, uint8_t shortAddress)
    : CpPicWrapperCore(deviceType, shortAddress, kRotaryProfile, kRotaryLayout) {}

// The tick must be stopped while this class's hooks still exist. After a derived destructor has
// already done it, the second call does nothing.
CpRotaryPicWrapper::~CpRotaryPicWrapper() { ShutDownFirmware(); }

void CpRotaryPicWrapper::GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const {
    DefaultKeyOfRows(kDefaultModes, kDefaultCommands, record, mode, command);
}

// RunFamilyActionLocked later loads the knob's fade byte into the DTR, hence a rate here and 0 for
// the other records.
uint8_t CpRotaryPicWrapper::DefaultFadeTime(int record, uint8_t, uint8_t) const {
    return record == kKnobKey ? kKnobFadeRate : 0;
}

// On a receiver, face position 0 is key 6. The model byte is read under the firmware lock, which
// is not recursive, so this must not be called with lock_ held.
int CpRotaryPicWrapper::MapFaceKey(int position) const {
    return ReadImageByte(kModelByte) == kReceiverModel ? position + kFirstInfraredKey : position;
}

// Keeps VolatileFlags[0] and the Indicator byte; the knob's LED is in the latter.
uint32_t CpRotaryPicWrapper::GetFaceLedState() const { return GetLedWord() & kFaceLedMask; }

void CpRotaryPicWrapper::PushLedState(IQuorellUI& face, uint32_t leds) {
    if (IRotaryUI* typed = FaceAs<IRotaryUI>(face)) typed->SetLedState(static_cast<uint16_t>(leds));
}

// Copies the fields under one lock, so they belong to the same moment.
CpRotaryPicWrapper::KnobState CpRotaryPicWrapper::GetKnobState() const {
    std::lock_guard lock(lock_);
    return KnobState{turnLevel_, turnState_, turnFlags_, turnSpeed_, awaitedReply_};
}

// Step 0 ends a turn, a positive step reports movement and a negative one is ignored. Direction 1
// is up, any other value down.
void CpRotaryPicWrapper::Turn(int step, int direction) {
    if (step < 0) return;
    if (step == 0) {
        {
            // The inner scope releases the lock before the timer is stopped: stopping waits for
            // the tick, and the tick may itself be waiting for this lock.
            std::lock_guard lock(lock_);
            // Slow turns have no repetition to end, so their flags stay and a step not yet sent
            // still goes out.
            if (turnFlags_ & kFastBits) {
                registers_.transmitPlan &= static_cast<uint8_t>(~kPlanRepeat);
                turnFlags_ = 0;
                // In step mode the next turn must send its fade rate again. In direct mode the
                // state is kept, so the level is not queried anew until another sender changes it.
                if (!(E2(kDirectModeByte) & kDirectModeBit)) turnState_ = 0;
            }
        }
        // After the repeat bit is gone: a tick being started meanwhile kills itself.
        StopFirmwareTimer();
        return;
    }
    {
        std::lock_guard lock(lock_);
        // With a longest step of 30, step 1 gives speed 29 (slow), step 2 gives 28 (fast), step 25
        // gives 5 and step 30 gives 0. Longer steps would go negative and are pinned to 1.
        turnSpeed_ = static_cast<uint8_t>(step > kLongestStep ? kOverLongSpeed : kLongestStep - step);
        const bool up = direction == 1;
        if (turnSpeed_ >= kSlowestSpeed) {
            turnFlags_ |= up ? kSlowUp : kSlowDown;
        } else {
            turnFlags_ |= up ? kFastUp : kFastDown;
        }
        tickFlag_ = true;
    }
    // Called after the lock is released, because it reaches the owner.
    QueueSelf();
}

// Either clears the turn flags, when the turn is used up or refused, or leaves them set so that
// the next call continues the same turn.
void CpRotaryPicWrapper::RunFamilyActionLocked() {
    if (turnFlags_ == 0) return;
    const int knob = KnobRecord();
    // The knob's record decides; a knob not used, disabled or whose target is
    // off does nothing.
    if (!QueueKeyEventLocked(kKnobKey) || Flag(OffFlag(kKnobKey))) {
        // Dropping the flags discards the refused turn; otherwise it would be tried again at every
        // empty plan.
        turnFlags_ = 0;
        return;
    }
    use17Bit_ = false;  // the knob's frames are 16-bit whatever the record says
    planAddress_ = static_cast<uint8_t>(E2(knob + CKeyManager::kDestinationByte) | kSelectorBit);
    eventTag_ = kTurnTag;

    if (E2(kDirectModeByte) & kDirectModeBit) {
        if (turnState_ == 0) {
            // Set before the query is planned. As the turn flags stay set, the next call skips
            // this block and sends the level.
            turnState_ = kQueryState;
            const uint8_t target = E2(kQueryAddressByte);
            if (target != kNoQuery) {
                // Ask first; the next turn sends the answered level.
                planAddress_ = static_cast<uint8_t>(target | kSelectorBit);
                data3_ = kQueryActualLevel;
                registers_.transmitPlan = kPlanMain;
                eventTag_ = kQueryTag;
                awaitedReply_ = kQueryTag;
                return;
            }
        }
        // An answer of 40 with a lowest level of 85 is sent as 85.
        turnLevel_ = std::max(turnLevel_, E2(kLowestLevelByte));
        data3_ = turnLevel_;
        registers_.transmitPlan = kPlanMain | kPlanDirectArc;
        turnFlags_ = 0;
        return;
    }

    data3_ = (turnFlags_ & kSlowUp) ? kStepUp : kStepDown;
    if (!(turnFlags_ & kFastBits)) {
        registers_.transmitPlan = kPlanMain;  // one step per slow turn
        turnFlags_ = 0;
        return;
    }
    // This comes before the fade handling, so speeds 0 to 2 send no fade rate.
    if (turnSpeed_ < kRecallBelow) {
        // Sent again at every further turn until Turn(0).
        data3_ = (turnFlags_ & kFastUp) ? kRecallMax : kRecallMin;
        turnState_ = kRecallState;
        registers_.transmitPlan = kPlanMain;
        return;
    }
    // UP or DOWN on every tick until Turn(0), the fade rate first when the
    // turn begins.
    data1_ = (turnFlags_ & kFastUp) ? kUp : kDown;
    registers_.transmitPlan = kPlanRepeat;
    dtrValue_ = E2(knob + CKeyManager::kFadeByte);
    data2_ = kStoreDtrAsFadeRate;
    // A fade byte of 0xFF leaves the lamps' fade rate alone, and UP or DOWN goes out by itself.
    if (dtrValue_ != kNoFade) {
        // A faster turn fades faster; never below rate 0.
        if (turnSpeed_ < kFadeLessBelow && dtrValue_ > 0) --dtrValue_;
        // Both tests apply to speeds below 10: from the factory rate 6, speed 12 gives 5 and speed
        // 5 gives 4. The zero checks keep the unsigned byte from wrapping to 255.
        if (turnSpeed_ < kFadeLessAgainBelow && dtrValue_ > 0) --dtrValue_;
        if (turnState_ == 0) {
            // A nonzero state keeps the fade-rate frames out of the later plans of this turn.
            turnState_ = dtrValue_;
            registers_.transmitPlan |= kPlanDtr | kPlanSecond | kPlanSecondRider;
        }
    }
}

// The LED follows the push button's destination; level frames that concern other keys leave it
// alone.
void CpRotaryPicWrapper::OnLevelTrackedLocked(int key) {
    if (key != kPressKey) return;
    // UpdateKnobLed: lit by the knob's own frames (and the press key's), out
    // after another sender's; a direct-mode knob then asks for the level again.
    if (lastTag_ == kTurnTag || lastTag_ == kPressKey) {
        registers_.indicator |= kKnobLed;
    } else {
        turnState_ = 0;
        registers_.indicator &= static_cast<uint8_t>(~kKnobLed);
    }
}

// Whichever button is disabled, the LED goes out.
void CpRotaryPicWrapper::OnKeyDisabledLocked(int) { registers_.indicator &= static_cast<uint8_t>(~kKnobLed); }

// The first answer seen ends the wait, so a later one cannot overwrite the level.
void CpRotaryPicWrapper::OnBackwardFrameLocked(uint8_t answer) {
    if (awaitedReply_ == kQueryTag) turnLevel_ = answer;
    awaitedReply_ = 0;
}

int CpRotaryPicWrapper::OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer,
                                   bool sentTwice, bool sentByUs) {
    // The core goes first and takes the lock itself, so lock_ may be taken here only after it
    // returns.
    const int result = CpPicWrapperCore::OnBusFrame(relation, bits, frame, answer, sentTwice, sentByUs);
    if (relation == BusRelation::Own && answer >= kAnswerNoReply) {
        std::lock_guard lock(lock_);
        const auto query =
            static_cast<uint32_t>((E2(kQueryAddressByte) | kSelectorBit) << 8 | kQueryActualLevel);
        // Our query went unanswered, so the wait ends; otherwise a later answer to someone else's
        // query would be taken as the level. For a query address of 6 the frame compared is
        // 0x07A0.
        if (awaitedReply_ == kQueryTag && frame == query) awaitedReply_ = 0;
    }
    return result;
}

// ---------------------------------------------------------------------------
// UI side

CpRotaryDeviceEng::CpRotaryDeviceEng(int deviceType, uint8_t shortAddress)
    : CpRotaryPicWrapper(deviceType, shortAddress) {
    // During construction a virtual call reaches no further than this class; the qualified name
    // makes that plain.
    CpRotaryDeviceEng::Initialise();
}

CpRotaryDeviceEng::~CpRotaryDeviceEng() { ShutDownFirmware(); }

bool CpRotaryDeviceEng::IsReceiver() const { return DecodeDeviceType() == DeviceTypeId::kIrReceiver; }

// The order matters: the type decides the input count, the count sizes the name table, and the key
// manager is built for the type before the core's part runs.
void CpRotaryDeviceEng::Initialise() {
    const int type = IsReceiver() ? DeviceTypeId::kIrReceiver : DeviceTypeId::kRotary;
    SetDeviceType(type);
    SetTotalInputCount(type == DeviceTypeId::kIrReceiver ? kReceiverInputs : kRotaryInputs);
    AllocateSubDeviceNames(GetTotalInputCount());
    SetKeyManager(std::make_unique<CKeyManagerRotary>(*this, type));
    CpRotaryPicWrapper::Initialise();
}

std::string CpRotaryDeviceEng::DefaultName() const {
    return ProductDigitsName(IsReceiver() ? "IR Receiver" : "Rotary", kProductDigitsMask);
}

bool CpRotaryDeviceEng::SetBytes(int start, int count, const uint8_t* bytes) {
    if (!bytes || count <= 0) return false;
    // Computed in 64 bits so that a start near the top of int cannot overflow.
    const int64_t end = static_cast<int64_t>(start) + count;
    const int64_t size = GetSize();
    // Bytes outside the image are refused one by one; only those inside are written.
    for (int64_t offset = std::max<int64_t>(start, 0); offset < std::min(end, size); ++offset) {
        SetByte(static_cast<int>(offset), bytes[offset - start], false);
    }
    const int64_t last = end - 1;
    // Reports on the last byte alone. In an image of 128 bytes, start 126 with count 4 writes two
    // bytes and returns false; start -2 with count 4 writes bytes 0 and 1 and returns true.
    const bool result = last >= 0 && last < size;
    auto covers = [&](int offset) { return start <= offset && offset < end; };
    if (covers(kPressTimeByte) || covers(kPressModeByte)) RefreshWindow();
    return result;
}

// The image is read before the face is called, so the firmware lock and the face lock are not
// nested.
void CpRotaryDeviceEng::RefreshWindow() {
    const int pressTime = ReadImageByte(kPressTimeByte);
    const uint8_t pressMode = ReadImageByte(kPressModeByte);
    WithFaceAs<IRotaryUI>([&](IRotaryUI& rotary) {
        rotary.SetPressTimes(pressTime, kShortPressSeconds);
        rotary.SetPressMode(pressMode);
    });
}

// A null window or one of another kind is refused without touching the face bound before.
bool CpRotaryDeviceEng::AttachWindow(IQuorellUI* window) {
    const std::optional<std::string> caption = BindTypedFace<IRotaryUI>(window);
    if (!caption) return false;
    WithFace([&](IQuorellUI& f) { f.SetCaptionText(*caption); });
    RefreshWindow();
    const int type = DecodeDeviceType();
    // Fetched outside the face lock, since it takes the firmware lock.
    const uint32_t leds = GetFaceLedState();
    WithFaceAs<IRotaryUI>([&](IRotaryUI& f) {
        f.SetDeviceType(type);
        PushLedState(f, leds);
    });
    return true;
}

int CpRotaryDeviceEng::GetInputCount() const {
    const int count = CpRotaryPicWrapper::GetInputCount();
    return GetDeviceType() == DeviceTypeId::kRotary ? std::max(count - kHiddenInputs, 0) : count;
}

// On the panel inputs 0 and 1 are their own keys and input 2 is key 6, because the scene keys 2 to
// 5 have no input; on the receiver input 0 is key 6. Gives -1 for an unused input or one beyond
// the records.
int CpRotaryDeviceEng::InputKey(int input) const {
    if (!IsInputUsed(input)) return -1;
    int key = input;
    if (GetDeviceType() == DeviceTypeId::kIrReceiver) {
        key = input + kFirstInfraredKey;
    } else if (input > kKnobKey) {
        key = input + kRotaryKeyShift;
    }
    return key < kKeyRecords ? key : -1;
}

int CpRotaryDeviceEng::GetInputType(int input) const {
    constexpr int kInfraredInputs = 7;
    if (InputKey(input) < 0) return InputKind::None;
    const int infrared = IsIRDisabled() ? 0 : kInfraredInputs;
    // Infrared inputs come last: with 9 inputs they start at 2, with 7 at 0. Testing this before
    // the knob keeps a receiver's input 1 from being reported as a knob.
    if (input >= GetInputCount() - infrared) return InputKind::Infrared;
    return input == kKnobKey ? InputKind::Knob : InputKind::Key;
}

int CpRotaryDeviceEng::KeyDataType(int input) const {
    return input == kKnobKey && DecodeDeviceType() == DeviceTypeId::kRotary ? InputKind::Knob
                                                                            : InputKind::Key;
}

void CpRotaryDeviceEng::DescribeInput(int input, int flags, std::string& text) {
    text.clear();
    const int key = InputKey(input);
    if (key < 0) return;
    text = kKeyNames[static_cast<std::size_t>(key)];
    if (flags == 0 || KeyRecordOffset(input) == CKeyManager::kNoRecord) return;
    // The key manager is asked by input, while the name table above is indexed by key; the two
    // numbers differ from input 2 on.
    const CKeyManager& keys = *GetKeyManager();
    const uint8_t mode = keys.GetModeFlags(input);
    if ((mode & kModeMask) == kModeNotUsed) {
        text += " Not Used";
        return;
    }
    const uint8_t destination = keys.GetDestination(input);
    std::string addressText;
    std::string commandText;
    DescribeCommand(addressText, commandText, true, mode, keys.GetCommand(input), destination,
                    keys.GetFadeTime(input));
    // The knob chooses its commands from the turn, so the command stored in its record would
    // mislead here.
    if (key == kKnobKey && !IsExtendedGroupAddress(destination)) commandText = "Up/Down";
    AppendActionText(flags, destination, text, commandText, addressText);
}
