/*
 * Turns slider moves made in a panel's window into DALI frames, and gives the panel's inputs their
 * names, kinds and key records. A move sets a request bit; on the engine's next turn
 * GetFrameToSend asks the face for the position, OnSliderLevelLocked maps it to a level and marks
 * the slider as moved, and RunFamilyActionLocked makes one marked slider into the core's transmit
 * plan. OnLevelTrackedLocked later sets the slider's LED and decides whether its fade time is due
 * again. Methods ending in Locked expect the firmware lock to be held.
 */
#include "engines/slider_device_eng.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "dali/input_kind.h"
#include "network/transaction.h"
#include "network/ui_interfaces.h"

namespace {

// SelectedInputs: bit i slider i, bit 7 the IR inputs.
constexpr uint8_t kInfraredBit = 0x80;
// The infrared bit spans records 2 to 8 (kSliderKeys to kKeyRecords - 1), so the seven IR inputs
// are selected together, while each slider has a bit and a record of its own.
constexpr std::array kSelections{
    SelectionKeys{0x01, 0, 0},
    SelectionKeys{0x02, 1, 1},
    SelectionKeys{kInfraredBit, CpSliderPicWrapper::kSliderKeys, CpSliderPicWrapper::kKeyRecords - 1},
};

constexpr FirmwareProfile kSliderProfile{
    CpSliderPicWrapper::kImageSize,
    0x10008,  // firmware 1.8
    1,
    8,
    true,   // answers
    true,   // TERMINATE clears the lock bit (which does nothing else here)
    false,  // no key LEDs: SliderLeds
    false,  // no per-model factory rows
    0x03,   // the sliders send through MoveSlider, not key events
    kSelections,
    {},
};

constexpr KeyLayout kSliderLayout{CpSliderPicWrapper::kKeyRecords, CpSliderPicWrapper::kRecordStart,
                                  CpSliderPicWrapper::kSliderKeys};

// Factory mode byte and command of keys 0-8 (fade 0, broadcast).
constexpr std::array<uint8_t, CpSliderPicWrapper::kKeyRecords> kDefaultModes{3,   3, 129, 129, 129,
                                                                             129, 3, 5,   5};
constexpr std::array<uint8_t, CpSliderPicWrapper::kKeyRecords> kDefaultCommands{31, 31, 16, 17, 18,
                                                                                19, 31, 1,  2};

// The level of each slider position (entry 255 is never asked for).
constexpr std::array<uint8_t, 256> kSliderLevelTable{
    0,   85,  97,  106, 113, 120, 125, 130, 134, 138, 141, 144, 147, 149, 152, 154, 156, 158, 160, 162,
    164, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184,
    185, 186, 187, 188, 189, 190, 191, 192, 193, 193, 194, 195, 195, 196, 196, 197, 197, 197, 198, 198,
    198, 199, 199, 199, 200, 200, 200, 201, 201, 201, 202, 202, 202, 203, 203, 203, 204, 204, 204, 205,
    205, 205, 206, 206, 206, 207, 207, 207, 208, 208, 208, 209, 209, 209, 209, 209, 209, 209, 209, 209,
    209, 212, 212, 212, 213, 213, 213, 214, 214, 214, 215, 215, 215, 216, 216, 216, 217, 217, 217, 218,
    218, 218, 219, 219, 219, 220, 220, 220, 221, 221, 221, 222, 222, 222, 223, 223, 223, 224, 224, 224,
    225, 225, 225, 226, 226, 226, 227, 227, 227, 228, 228, 228, 229, 229, 229, 230, 230, 230, 230, 231,
    231, 231, 231, 232, 232, 232, 232, 233, 233, 233, 233, 234, 234, 234, 234, 235, 235, 235, 235, 236,
    236, 236, 236, 237, 237, 237, 237, 238, 238, 238, 238, 239, 239, 239, 239, 240, 240, 240, 240, 241,
    241, 241, 241, 242, 242, 242, 242, 243, 243, 243, 243, 244, 244, 244, 244, 245, 245, 245, 245, 246,
    246, 246, 246, 247, 247, 247, 247, 248, 248, 248, 248, 249, 249, 249, 249, 250, 250, 250, 250, 251,
    251, 251, 251, 252, 252, 252, 252, 253, 253, 253, 253, 253, 254, 254, 254, 254,
};
// Compares each entry with the one before it; equal neighbours pass, since several positions may
// share a level.
constexpr bool IsMonotone(const std::array<uint8_t, 256>& table) {
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (table[i] < table[i - 1]) return false;
    }
    return true;
}
// An edit that makes the curve fall stops the build. So does a missing entry: the array would be
// padded with 0 after 254.
static_assert(IsMonotone(kSliderLevelTable));
constexpr int kBottomLevelPosition = 1;  // slide to minimum: the bottom sends this entry

constexpr uint8_t kStoreDtrAsFadeTime = 46;
constexpr uint8_t kNoFade = 0xFF;
constexpr uint8_t kModeMask = 0x07;

// Names by row; inputs and their rows and kinds by device type.
constexpr std::array<const char*, CpSliderPicWrapper::kKeyRecords> kKeyNames{
    "Slider 1",       "Slider 2",  "IR Selection 1", "IR Selection 2", "IR Selection 3",
    "IR Selection 4", "IR On/Off", "IR Up",          "IR Down"};
// `rows` maps an input number to its row in kKeyNames. Just the first `inputs` entries count; a
// shorter list leaves zeros behind them that must not be read as row 0.
struct SliderKind {
    int deviceType;
    int sliders;
    std::array<int, CpSliderPicWrapper::kKeyRecords> rows;
    int inputs;
};
// The single slider skips row 1, so its input 1 is "IR Selection 1", where input 1 of the double
// slider is "Slider 2".
constexpr std::array kKinds{
    SliderKind{DeviceTypeId::kSingleSlider, 1, {0, 2, 3, 4, 5, 6, 7, 8}, 8},
    SliderKind{DeviceTypeId::kDoubleSlider, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 9},
};
constexpr uint32_t kProductDigitsMask = 0xFFFF;

// Byte offset of a key record in the image: index 0 gives 48, index 1 one record size more.
int SliderRecord(int index) { return CpSliderPicWrapper::kRecordStart + CKeyManager::kRecordSize * index; }

}  // namespace

// ---------------------------------------------------------------------------
// Firmware model

const FirmwareProfile& CpSliderPicWrapper::Profile() { return kSliderProfile; }

// The mask keeps the lookup inside the table for an int of any value: position 2 gives 97, and 256
// wraps to entry 0.
uint8_t CpSliderPicWrapper::SliderLevel(int position) {
    return kSliderLevelTable[static_cast<std::size_t>(position & 0xFF)];
}

CpSliderPicWrapper::CpSliderPicWrapper(int deviceType, uint8_t shortAddress)
    : CpPicWrapperCore(deviceType, shortAddress, kSliderProfile, kSliderLayout) {}

// Called here while this class's fields and overrides still exist; once the core's own destructor
// runs, virtual calls no longer reach them.
CpSliderPicWrapper::~CpSliderPicWrapper() { ShutDownFirmware(); }

// Both sliders get mode 3, which is kSlideToOff, so with factory keys the bottom position sends 0
// and not the lowest level of the curve.
void CpSliderPicWrapper::GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const {
    DefaultKeyOfRows(kDefaultModes, kDefaultCommands, record, mode, command);
}

int CpSliderPicWrapper::GetSliderCount() const {
    return GetDeviceType() == DeviceTypeId::kDoubleSlider ? 2 : 1;
}

// Both parts are read under one lock and so belong to the same moment. With slider 2 lit and an
// indicator of 0x05 the result is 0x0205.
uint32_t CpSliderPicWrapper::GetFaceLedState() const {
    std::lock_guard lock(lock_);
    return static_cast<uint32_t>(sliderLeds_) << 8 | registers_.indicator;
}

void CpSliderPicWrapper::PushLedState(IQuorellUI& face, uint32_t leds) {
    if (ISliderUI* typed = FaceAs<ISliderUI>(face)) typed->SetLedState(static_cast<uint16_t>(leds));
}

// The values follow the field order of SliderState; reordering that struct means reordering this
// list.
CpSliderPicWrapper::SliderState CpSliderPicWrapper::GetSliderState() const {
    std::lock_guard lock(lock_);
    return SliderState{moveRequests_, movedSliders_, lastValue_, fadeSent_, sliderLeds_};
}

// Further moves before the engine's turn set the same bit again, so a fast drag ends in one fetch
// of the newest position. The bit is set before QueueSelf, so a turn that starts at once already
// finds it.
bool CpSliderPicWrapper::MoveSlider(int index) {
    if (index < 0 || index >= GetSliderCount()) return false;
    {
        std::lock_guard lock(lock_);
        // Only tests the slider's record and disabled flag.
        if (!QueueKeyEventLocked(static_cast<uint8_t>(index))) return false;
        moveRequests_ |= static_cast<uint8_t>(1u << index);
    }
    return QueueSelf();
}

bool CpSliderPicWrapper::HasFamilyWorkLocked() const {
    // A request the marshaller refused, or a slider waiting behind the other.
    return (moveRequests_ | movedSliders_) != 0;
}

// A transaction comes first, then the panel's own frames. The firmware lock is taken twice with a
// gap between: once to take the requests, once to apply the positions the face gave.
int CpSliderPicWrapper::GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    if (GetTransactionFrame(bits, frame, flag)) return 0;
    // The empty callback does nothing; the result just tells whether a face is attached.
    const bool hasFace = WithFace([](IQuorellUI&) {});
    if (!hasFace) {
        // The panel's own frames are made only while its window is open.
        bits = 0;
        frame = 0;
        flag = kFrameFlagNone;
        return 0;
    }
    uint8_t requests = 0;
    {
        std::lock_guard lock(lock_);
        // While a plan is still being sent the requests stay where they are and wait for a later
        // turn. Otherwise they are taken and cleared in one step, so a move made from here on sets
        // a fresh bit.
        if (registers_.transmitPlan == 0) requests = std::exchange(moveRequests_, 0);
    }
    // The face is asked outside the firmware lock.
    std::array<int, kSliderKeys> levels{-1, -1};
    uint8_t unanswered = 0;
    for (int i = 0; i < kSliderKeys; ++i) {
        if (!((requests >> i) & 1)) continue;
        const bool asked = WithFaceAs<ISliderUI>(
            [&](ISliderUI& face) { levels[static_cast<std::size_t>(i)] = face.GetSliderLevel(i); });
        if (!asked) unanswered |= static_cast<uint8_t>(1u << i);  // the window closed meanwhile
    }
    {
        std::lock_guard lock(lock_);
        // Merged with OR, because MoveSlider may have set new bits while the lock was free; a
        // plain assignment would lose them.
        moveRequests_ |= unanswered;
        for (int i = 0; i < kSliderKeys; ++i) {
            // Position 0 is a real answer, so -1 marks a slider that was not asked or whose face
            // had gone.
            if (levels[static_cast<std::size_t>(i)] >= 0)
                OnSliderLevelLocked(i, levels[static_cast<std::size_t>(i)]);
        }
    }
    // RunSliderAction runs as the plan is made.
    return BuildOwnFrame(bits, frame, flag);
}

// Keeps the level in lastValue_ and marks the slider as moved when the level differs from the last
// one. RunFamilyActionLocked reads the level from there, so a slider that waits sends its newest
// value.
void CpSliderPicWrapper::OnSliderLevelLocked(int index, int level) {
    const auto i = static_cast<std::size_t>(index);
    uint8_t value = SliderLevel(level);
    const uint8_t mode = E2(SliderRecord(index) + CKeyManager::kModeByte) & kModeMask;
    // At position 0 the curve gives 0, which is kept in mode 3 alone; in another mode entry 1
    // replaces it and 85 is sent.
    if (value == 0 && mode != kSlideToOff) value = SliderLevel(kBottomLevelPosition);
    // Compares levels, not positions: positions 48 and 49 both give 193, so moving between them
    // sends nothing.
    if (value == lastValue_[i]) return;
    lastValue_[i] = value;
    const auto bit = static_cast<uint8_t>(1u << index);
    if (registers_.physicalSelection) {
        registers_.selectedInputs |= bit;  // selected, nothing is sent
    } else {
        movedSliders_ |= bit;
    }
}

// Turns the lowest marked slider into a plan, with destination and fade time from its key record
// and the level from lastValue_.
void CpSliderPicWrapper::RunFamilyActionLocked() {
    // One plan carries one slider; another waits for the next turn.
    if (movedSliders_ == 0 || registers_.transmitPlan != 0) return;
    int taken = -1;
    for (int i = 0; i < kSliderKeys && taken < 0; ++i) {
        const auto bit = static_cast<uint8_t>(1u << i);
        if (!(movedSliders_ & bit)) continue;
        // Cleared before the key event is tried, so a refused slider cannot come back on the next
        // turn; the loop then goes on to the other one.
        movedSliders_ &= static_cast<uint8_t>(~bit);
        if (QueueKeyEventLocked(static_cast<uint8_t>(i))) taken = i;  // a refused slider is dropped
    }
    if (taken < 0) return;
    const auto i = static_cast<std::size_t>(taken);
    const int record = SliderRecord(taken);
    use17Bit_ = false;  // always 16-bit frames
    planAddress_ = E2(record + CKeyManager::kDestinationByte);
    data3_ = lastValue_[i];
    registers_.transmitPlan = kPlanMain | kPlanDirectArc;
    // 71 for slider 0 and 72 for slider 1. OnLevelTrackedLocked compares lastTag_ with these
    // values to know a slider's own level.
    eventTag_ = static_cast<uint8_t>(kFirstSliderTag + taken);
    if (!fadeSent_[i]) {
        // Set even when the record holds kNoFade, so the fade byte is not looked at again until
        // another sender's level clears the flag.
        fadeSent_[i] = true;
        dtrValue_ = E2(record + CKeyManager::kFadeByte);
        if (dtrValue_ != kNoFade) {
            data2_ = kStoreDtrAsFadeTime;
            registers_.transmitPlan |= kPlanDtr | kPlanSecond | kPlanSecondRider;
        }
    }
}

// Keys from 2 up are IR inputs without a slider LED or fade flag, so they are left alone; they
// would also index past fadeSent_.
void CpSliderPicWrapper::OnLevelTrackedLocked(int key) {
    if (key >= kSliderKeys) return;
    const auto bit = static_cast<uint8_t>(1u << key);
    // UpdateSliderLed: lit by the slider's own level; another sender's puts it
    // out and makes the next move send the fade time again.
    if (lastTag_ == kFirstSliderTag + key) {
        sliderLeds_ |= bit;
    } else {
        fadeSent_[static_cast<std::size_t>(key)] = false;
        sliderLeds_ &= static_cast<uint8_t>(~bit);
    }
}

// Puts out the LED but leaves fadeSent_ as it is, so disabling a slider does not by itself make
// the fade time due again.
void CpSliderPicWrapper::OnKeyDisabledLocked(int key) {
    if (key < kSliderKeys) sliderLeds_ &= static_cast<uint8_t>(~(1u << key));
}

// ---------------------------------------------------------------------------
// UI side

CpSliderDeviceEng::CpSliderDeviceEng(int deviceType, uint8_t shortAddress)
    : CpSliderPicWrapper(deviceType, shortAddress) {
    // Has to wait for this constructor's body: it fills nameRows_ and inputTypes_, which do not
    // exist while the base class is being built.
    CpSliderDeviceEng::Initialise();
}

// The base destructor calls ShutDownFirmware again after this, so it has to accept a second call.
CpSliderDeviceEng::~CpSliderDeviceEng() { ShutDownFirmware(); }

// The input count must be set before the names are allocated from it. On a new engine whose type
// is not in kKinds both vectors stay empty, and GetInputType then answers None.
void CpSliderDeviceEng::Initialise() {
    constexpr int kUnusedByte24 = 24;
    SetByte(kUnusedByte24, 0, false);
    const int type = DecodeDeviceType();
    for (const SliderKind& kind : kKinds) {
        if (kind.deviceType != type) continue;
        SetTotalInputCount(kind.inputs);
        nameRows_.assign(kind.rows.begin(), kind.rows.begin() + kind.inputs);
        inputTypes_.assign(static_cast<std::size_t>(kind.inputs), InputKind::Infrared);
        // All inputs were first filled in as infrared; the leading one or two are now turned into
        // sliders.
        for (int s = 0; s < kind.sliders; ++s) inputTypes_[static_cast<std::size_t>(s)] = InputKind::Level;
    }
    AllocateSubDeviceNames(GetTotalInputCount());
    SetDeviceType(type);
    SetKeyManager(std::make_unique<CKeyManagerSlider>(*this, type));
    CpSliderPicWrapper::Initialise();
}

std::string CpSliderDeviceEng::DefaultName() const { return ProductDigitsName("Slider", kProductDigitsMask); }

bool CpSliderDeviceEng::AttachWindow(IQuorellUI* window) {
    const std::optional<std::string> caption = BindTypedFace<ISliderUI>(window);
    if (!caption) return false;
    const int type = DecodeDeviceType();
    // Read before WithFace, so the firmware lock is not taken inside the face callback.
    const uint32_t leds = GetFaceLedState();
    WithFace([&](IQuorellUI& f) {
        f.SetCaptionText(*caption);
        if (ISliderUI* typed = FaceAs<ISliderUI>(f)) typed->SetDeviceType(type);
        // Hands the new window the present LEDs, which it would otherwise lack until the next
        // change.
        PushLedState(f, leds);
    });
    return true;
}

bool CpSliderDeviceEng::IsSliderInput(int input) const {
    return input == 0 || (input == 1 && DecodeDeviceType() == DeviceTypeId::kDoubleSlider);
}

// Differs from GetInputType for the IR inputs: their key data is of kind Key, while the input
// itself is reported as Infrared.
int CpSliderDeviceEng::KeyDataType(int input) const {
    return IsSliderInput(input) ? InputKind::Level : InputKind::Key;
}

int CpSliderDeviceEng::GetInputType(int input) const {
    if (!IsInputUsed(input) || input >= static_cast<int>(inputTypes_.size())) return InputKind::None;
    return inputTypes_[static_cast<std::size_t>(input)];
}

// An unused input leaves the text empty, and an input without a key record gets its name alone.
// Otherwise DescribeKeyAction receives the text with the name already in it.
void CpSliderDeviceEng::DescribeInput(int input, int flags, std::string& text) {
    text.clear();
    if (!IsInputUsed(input) || input >= static_cast<int>(nameRows_.size())) return;
    text = kKeyNames[static_cast<std::size_t>(nameRows_[static_cast<std::size_t>(input)])];
    const int offset = KeyRecordOffset(input);
    if (offset == CKeyManager::kNoRecord) return;
    constexpr int kSliderKind = 2;
    constexpr int kKeyKind = 1;
    DescribeKeyAction(IsSliderInput(input) ? kSliderKind : kKeyKind, offset, flags, text);
}
