/*
 * Answers bus frames from a 128-byte image, follows stored scenes, and presents the same image to
 * the UI as inputs, keys and scenes. Own frames coming back go first to a running transaction and
 * then to the scene readback; whatever neither takes passes on to ReceiveFrame like a frame from
 * elsewhere. ReceiveFrame works on the image and the learner under the firmware lock, and the
 * learner's calls are carried out once that lock is released. The UI engine derives from the
 * firmware class, so its edits land in the image the bus side answers from.
 */
#include "engines/msensor746_eng.h"

#include <algorithm>
#include <array>
#include <memory>

#include "dali/device_catalogue.h"
#include "dali/bus_answer.h"
#include "dali/dali_helpers.h"
#include "dali/device_type.h"
#include "dali/e2_layout.h"
#include "network/engine_owner.h"
#include "network/transaction.h"
#include "network/ui_interfaces.h"

namespace {

constexpr FirmwareProfile k746Profile{
    Cp746MSensorPicWrapper::kImageSize,
    -1,  // no firmware model version
    0,
    0,
    false,
    true,
    false,
};
constexpr KeyLayout k746Layout{Cp746MSensorPicWrapper::kKeyRecords, Cp746MSensorPicWrapper::kRecordStart, 0};

// Indexed by record in parallel with kDefaultCommands, so an entry moved in one table must move in
// the other. Record 3, for example, pairs mode 132 with command 254, and record 4 pairs mode 132
// with command 1.
constexpr std::array<uint8_t, Cp746MSensorPicWrapper::kKeyRecords> kDefaultModes{
    2, 0, 32, 132, 132, 0, 129, 129, 129, 129, 3, 5, 5};
constexpr std::array<uint8_t, Cp746MSensorPicWrapper::kKeyRecords> kDefaultCommands{31, 31, 6,  254, 1, 6, 16,
                                                                                    17, 18, 19, 31,  1, 2};
constexpr uint8_t kConstantLightFade = 6;  // records 3 and 4

constexpr int kLongAddressByte = 7;
// Eight bytes from E2 7 on, so the last one lands on byte 14, the infrared byte. Its 255 has bit 0
// set, which GetInputCount needs before it counts the infrared inputs.
constexpr std::array<uint8_t, 8> kDefaults7{0x00, 0x04, 0x8E, 3, 10, 255, 129, 255};
constexpr int kSettingsByte = 32;
// Sixteen bytes from E2 32 on, ending just before the key records at 48. Position 6 is the DIP
// byte 38: 249 has bit 0x01 (kDipNotSceneMode) set and bit 0x02 (kDipInfraredOff) clear.
constexpr std::array<uint8_t, 16> kDefaults32{42, 60, 6, 112, 1, 249, 249, 1, 8, 4, 8, 0, 0, 0, 255, 255};
// Thirteen records of six bytes from 48 end at 125, so this is the first byte behind them.
constexpr int kLastDefaultByte = 126;
constexpr int kInfraredByte = 14;
constexpr int kInfraredInputs = 7;

// 48 + 12 = 60 is the start of record 2, and its destination byte follows two bytes later, at 62.
constexpr int kInput2Destination = 48 + 2 * 6 + 2;
constexpr uint8_t kDtr = 0xA3;
constexpr uint8_t kReadMemory = 154;  // 17-bit
constexpr uint8_t kQueryBallast = 145;
constexpr uint8_t kBallastAnswer = 0xFF;
constexpr uint8_t kBits16 = 16;
constexpr uint8_t kBits17 = 17;

constexpr std::array<const char*, 11> kInputNames{"Touch Switch Input",
                                                  "Presence On Event",
                                                  "Presence Off Event",
                                                  "Constant Light Out",
                                                  "IR Selection 1",
                                                  "IR Selection 2",
                                                  "IR Selection 3",
                                                  "IR Selection 4",
                                                  "IR On/Off",
                                                  "IR Up",
                                                  "IR Down"};
}  // namespace

// ---------------------------------------------------------------------------
// Firmware model

Cp746MSensorPicWrapper::Cp746MSensorPicWrapper(int deviceType, uint8_t shortAddress)
    : CpSceneSensorCore(deviceType, shortAddress, k746Profile, k746Layout) {}

// For a UI engine this runs after the engine's own destructor has made the same two calls, so both
// must bear being repeated.
Cp746MSensorPicWrapper::~Cp746MSensorPicWrapper() {
    CancelLearning();
    ShutDownFirmware();
}

void Cp746MSensorPicWrapper::GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const {
    DefaultKeyOfRows(kDefaultModes, kDefaultCommands, record, mode, command);
}

uint8_t Cp746MSensorPicWrapper::DefaultFadeTime(int record, uint8_t /*mode*/, uint8_t /*command*/) const {
    constexpr int kFirstFaded = 3;
    constexpr int kLastFaded = 4;
    return (record >= kFirstFaded && record <= kLastFaded) ? kConstantLightFade : 0;
}

// The LED mask is ignored and the face gets 0, as this firmware drives no LEDs on it. A face of
// another kind is left alone.
void Cp746MSensorPicWrapper::PushLedState(IQuorellUI& face, uint32_t /*leds*/) {
    if (IMultisensorUI* typed = FaceAs<IMultisensorUI>(face)) typed->SetLedState(0);
}

// Copied under one lock, so that the read pointer and the learner's steps belong to the same
// moment.
Cp746MSensorPicWrapper::ModelState Cp746MSensorPicWrapper::GetModelState() const {
    auto lock = LockFirmware();
    ModelState s;
    s.readPointer = readPointer_;
    s.learnState = learner_.LearnState();
    s.readbackStep = learner_.ReadbackStep();
    s.readbackScene = learner_.Scene();
    s.holdsEvents = learner_.HoldsEvents();
    s.lastAnswer = lastAnswer_;
    return s;
}

uint16_t Cp746MSensorPicWrapper::ReceiveFrame(int /*relation*/, uint8_t bits, uint32_t frame, bool commit,
                                              bool sentTwice) {
    // With commit false the answer is worked out, but the read pointer does not advance and the
    // learner is not fed.
    if (bits != kBits16 && bits != kBits17) return kAnswerNoReply;
    const auto a = static_cast<uint8_t>(frame >> 8);
    const auto d = static_cast<uint8_t>(frame);
    IEngineOwner* owner = GetSystem();
    const bool online = owner && owner->IsOnline();
    uint16_t answer = kAnswerNoReply;
    CSceneLearner::Calls calls;
    {
        auto lock = LockFirmware();
        // Input 2 is record 2 in both modes.
        const int group = KeyDestinationGroup(E2(kInput2Destination));
        if (!IsFrameForSensor(a, E2(LoadImage::kShortAddress), group)) return kAnswerNoReply;
        // After a DTR frame with value 7, two committed reads answer bytes 7 and 8 of the image.
        if (bits == kBits17 && d == kReadMemory) {
            // Beyond the image the read answers 0 (no byte outside it is read).
            answer = E2(readPointer_);
            // The pointer is eight bits wide: after 255 it wraps to 0 and the reads begin at the
            // start of the image again.
            if (commit) ++readPointer_;
        } else if (bits == kBits16 && IsSpecialCommandAddress(a)) {
            if (a == kDtr) readPointer_ = d;
        } else if (bits == kBits16 && commit && online) {
            // Every frame by its data byte, direct arc power frames included,
            // as this firmware does.
            calls = learner_.OnCommand(d, sentTwice);
        }
        if (d == kQueryBallast) answer = kBallastAnswer;
    }
    // The calls were merely collected above and are served here, outside the lock's scope, so the
    // owner is not called with the firmware lock held.
    if (owner) ServeLearnerCalls(*owner, calls);
    return answer;
}

// A transaction's frame goes before a readback frame, and the readback is not even asked while the
// transaction supplies one. With neither, the outputs are cleared so that the caller does not see
// stale values; the return value is 0 in both cases.
int Cp746MSensorPicWrapper::GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    if (GetTransactionFrame(bits, frame, flag) || ReadbackFrame(bits, frame, flag)) return 0;
    bits = 0;
    frame = 0;
    flag = kFrameFlagNone;
    return 0;
}

int Cp746MSensorPicWrapper::OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer,
                                       bool sentTwice, bool /*sentByUs*/) {
    {
        auto lock = LockFirmware();
        lastAnswer_ = answer;
    }
    // Answers to this engine's own frames belong to whoever sent them. A frame the transaction
    // takes returns 0 once the transaction has finished and 2 while it goes on, and does not reach
    // the readback or the learner.
    if (relation == BusRelation::Own) {
        int state = CTransaction::kFinished;
        if (HandleTransactionAnswer(relation, bits, frame, answer, state)) {
            return state == CTransaction::kFinished ? 0 : 2;
        }
        int result = 0;
        if (AdvanceReadback(answer, result)) return result;
    }
    // The frame counts as really received, so commit is true; the computed answer is dropped
    // because the exchange is already over.
    ReceiveFrame(relation, bits, frame, true, sentTwice);
    return 0;
}

// ---------------------------------------------------------------------------
// UI side

bool Cp746MSensorDeviceEng::IsFamilyType(int deviceType) {
    return IsEngineClass(deviceType, EngineClass::Multisensor746);
}

// The base constructors cannot reach this class's override of Initialise, so it is called here,
// once the base part exists.
Cp746MSensorDeviceEng::Cp746MSensorDeviceEng(int deviceType, uint8_t shortAddress)
    : CpMultisensorFamilyEng(deviceType, shortAddress) {
    Cp746MSensorDeviceEng::Initialise();
}

// Learning and firmware are stopped while this object is still whole: once this body ends, virtual
// calls no longer reach this class's overrides.
Cp746MSensorDeviceEng::~Cp746MSensorDeviceEng() {
    CancelLearning();
    ShutDownFirmware();
}

void Cp746MSensorDeviceEng::Initialise() {
    WriteFactoryBytes(kLongAddressByte, kDefaults7, kSettingsByte, kDefaults32);
    SetByte(kLastDefaultByte, 0xFF, false);
    SetTotalInputCount(kTotalInputs);
    AllocateSubDeviceNames(kTotalInputs);
    InstallKeyManager<CKeyManagerMultisensor>(false);
    // The factory key records (E2 48-125).
    Cp746MSensorPicWrapper::Initialise();
}

bool Cp746MSensorDeviceEng::AttachWindow(IQuorellUI* window) {
    const std::optional<std::string> caption = BindTypedFace<IMultisensorUI>(window);
    if (!caption) return false;
    const int type = DecodeDeviceType();
    WithFaceAs<IMultisensorUI>([&](IMultisensorUI& sensor) {
        sensor.SetDeviceType(type);
        sensor.SetCaptionText(*caption);
        sensor.SetLedState(0);
    });
    return true;
}

// Scene mode has 11 inputs and the other mode 10. Without infrared seven drop out, leaving 4 or 3.
// Either the cleared bit 0 of byte 14 or the DIP bit is enough to take infrared away.
int Cp746MSensorDeviceEng::GetInputCount() const {
    const int n = HasScenes() ? kTotalInputs : kTotalInputs - 1;
    const bool noInfrared = !(ReadImageByte(kInfraredByte) & 1) ||
                            (ReadImageByte(MultisensorE2::kDipSwitchByte) & kDipInfraredOff);
    return noInfrared ? n - kInfraredInputs : n;
}

int Cp746MSensorDeviceEng::GetInputType(int input) const {
    if (!IsUsed(input)) return Cp746MSensorPicWrapper::GetInputType(input);
    return SensorInputType(input, IsIRDisabled() ? 0 : kInfraredInputs);
}

void Cp746MSensorDeviceEng::DescribeInput(int input, int flags, std::string& text) {
    text.clear();
    if (!IsUsed(input)) return;
    const bool sceneMode = HasScenes();
    // "Constant Light Out" exists only in scene mode.
    const int name = input + ((!sceneMode && input > 2) ? 1 : 0);
    if (name < 0 || name >= static_cast<int>(kInputNames.size())) return;
    text = kInputNames[static_cast<std::size_t>(name)];
    AppendInputActionText(input, flags, text);
}

// ---- keys ----

int Cp746MSensorDeviceEng::RecordOffsetInUse(int input) const {
    // The key methods below rely on kNoRecord for an input out of use, so that no record is
    // touched on its behalf.
    return IsUsed(input) ? KeyRecordOffset(input) : CKeyManager::kNoRecord;
}

int Cp746MSensorDeviceEng::GetKeyGroup(int input) const {
    if (RecordOffsetInUse(input) == CKeyManager::kNoRecord) return 0;
    return Cp746MSensorPicWrapper::GetKeyGroup(input);
}

void Cp746MSensorDeviceEng::GetKeyRecord(int input, std::array<uint8_t, 6>& record) {
    GetKeyRecordBytes(input, record);
}

void Cp746MSensorDeviceEng::SetKeyRecord(int input, const std::array<uint8_t, 6>& record) {
    SetKeyRecordBytes(input, record);
}

// Returns 1 for an input out of use, without writing. Otherwise the whole six-byte record is
// written, not just changed bytes.
int Cp746MSensorDeviceEng::WriteKey(int input) {
    const int offset = RecordOffsetInUse(input);
    if (offset == CKeyManager::kNoRecord) return 1;
    return WriteE2(offset, CKeyManager::kRecordSize);
}

// ---- scenes ----

int Cp746MSensorDeviceEng::GetSceneLevel(int scene) const {
    if (!HasScenes() || scene < 0 || scene >= kScenes) return 0xFF;
    return ReadImageByte(kSceneLevelsByte + scene);
}

void Cp746MSensorDeviceEng::SetSceneLevel(int scene, int level) {
    // Scenes 16 and up would overwrite the sensor settings at E2 32.
    if (!HasScenes() || scene < 0 || scene >= kScenes) return;
    // The image byte comes first, since WriteE2 is given just an offset and a length. Levels
    // outside the byte range are clamped: 300 is stored as 255 and -5 as 0.
    SetByte(kSceneLevelsByte + scene, static_cast<uint8_t>(std::clamp(level, 0, 0xFF)), false);
    WriteE2(kSceneLevelsByte + scene, 1);
    if (IEngineOwner* owner = GetSystem()) owner->OnEvent(SystemEvent::ScenesChanged, 0);
}

static_assert(Cp746MSensorPicWrapper::kDipSwitchByte == MultisensorE2::kDipSwitchByte);
