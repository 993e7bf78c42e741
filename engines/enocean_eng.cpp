/*
 * Runs a gateway or a four-button module from its E2 image. The wrapper class gives the shared
 * firmware core its profile, key layout, factory keys and the LED word as a face shows it. The
 * engine class then works out type, layout, input count and key manager again in Initialise from
 * the type decoded from the image. It writes image bytes through WriteByteAndRefresh, and the
 * learning mode in the image is the master that learningMode_ copies after a read.
 */
#include "engines/enocean_eng.h"

#include <array>
#include <memory>

#include "dali/e2_layout.h"
#include "dali/input_kind.h"
#include "network/ui_interfaces.h"

namespace {

constexpr FirmwareProfile MakeProfile(uint16_t imageSize) {
    FirmwareProfile profile{
        imageSize,
        0x10009,  // firmware 1.9
        1,         9, true,
        false,  // TERMINATE leaves the lock bit
        false,
    };
    profile.memoryReadRewritesSettings = true;  // a memory read rewrites E2 10-24 first
    return profile;
}
constexpr FirmwareProfile kModuleProfile = MakeProfile(CpEnOceanPicWrapper::kModuleImage);
constexpr FirmwareProfile kGatewayProfile = MakeProfile(CpEnOceanPicWrapper::kGatewayImage);

constexpr int kRecordStart = CpDaliDeviceEngine::kDefaultFirstKeyRecord;
constexpr int kRecordsEnd = kRecordStart + CKeyManager::kRecordSize * CpEnOceanPicWrapper::kButtons;
constexpr KeyLayout kModuleLayout{CpEnOceanPicWrapper::kButtons, kRecordStart, CpEnOceanPicWrapper::kButtons};
constexpr KeyLayout kGatewayLayout{0, kRecordStart, 0};

// The records need an image that holds them.
KeyLayout LayoutFor(int deviceType, int imageSize) {
    // A module type over a 32-byte image also gets the gateway layout. Its keyCount of 0 then
    // sends Initialise down the branch without buttons.
    return CpEnOceanPicWrapper::IsButtonModule(deviceType) && imageSize >= kRecordsEnd ? kModuleLayout
                                                                                       : kGatewayLayout;
}

// Factory records: mode byte, fade byte (the command repeated on a hold) and
// command of buttons 0-3, by E2 16.
struct FactoryKey {
    uint8_t mode;
    uint8_t fade;
    uint8_t command;
};
constexpr uint8_t kOff = 0;
constexpr uint8_t kRecallMax = 5;
constexpr uint8_t kModeOnOff = 6;
// Indexed by record % 2, so buttons 0 and 2 share the first entry and 1 and 3 the second. Between
// the two tables only the commands change places; the fade byte stays 1, then 2.
constexpr std::array<FactoryKey, 2> kTopIsOff{FactoryKey{kModeOnOff, 1, kOff},
                                              FactoryKey{kModeOnOff, 2, kRecallMax}};
constexpr std::array<FactoryKey, 2> kTopIsOn{FactoryKey{kModeOnOff, 1, kRecallMax},
                                             FactoryKey{kModeOnOff, 2, kOff}};

constexpr uint32_t kLowBits = 0x0FFF;
constexpr uint32_t kBits13To15 = 0xE000;
constexpr uint32_t kBit12 = 0x1000;
constexpr uint32_t kLedWordMask = 0xFFFF;

constexpr uint8_t kGatewayModel = 0;
constexpr uint8_t kMaxLearningMode = EnOceanE2::kLearningTopIsOn;

}  // namespace

// ---------------------------------------------------------------------------
// Firmware

CpEnOceanPicWrapper::CpEnOceanPicWrapper(int deviceType, uint8_t shortAddress)
    : CpPicWrapperCore(deviceType, shortAddress,
                       IsButtonModule(deviceType) ? kModuleProfile : kGatewayProfile,
                       LayoutFor(deviceType, IsButtonModule(deviceType) ? kModuleImage : kGatewayImage)) {
    SetIRInputCount(0);
}

CpEnOceanPicWrapper::~CpEnOceanPicWrapper() { ShutDownFirmware(); }

// For a record outside 0-3 mode and command keep the caller's values, because GetFactoryKey
// returns before it writes them.
void CpEnOceanPicWrapper::GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const {
    uint8_t fade = 0;
    GetFactoryKey(record, mode, fade, command);
}

// The table follows the model byte in the image, not the device type. With model 1, record 3 gives
// index 1 of kTopIsOff: mode 6, fade 2, command 5. A model other than 1 takes kTopIsOn.
bool CpEnOceanPicWrapper::GetFactoryKey(int record, uint8_t& mode, uint8_t& fade, uint8_t& command) const {
    if (record < 0 || record >= kButtons) return false;
    uint8_t model = 0;
    CpE2Map::GetByte(kModelByte, model);
    const auto& table = model == kModelTopIsOff ? kTopIsOff : kTopIsOn;
    const FactoryKey& key = table[static_cast<std::size_t>(record % 2)];
    mode = key.mode;
    fade = key.fade;
    command = key.command;
    return true;
}

// DescribeInput leaves buttons 0 and 1 without text while this byte is 2, so clearing it gives
// them their descriptions back.
void CpEnOceanPicWrapper::OnFactoryKeysWritten() { CpE2Map::SetByte(kHiddenButtonsByte, 0, false); }

// The cast loses nothing from GetFaceLedState, whose highest bit is 15. A face that is no
// IButtonUI is passed over.
void CpEnOceanPicWrapper::PushLedState(IQuorellUI& face, uint32_t leds) {
    if (IButtonUI* typed = FaceAs<IButtonUI>(face)) typed->SetLedState(static_cast<uint16_t>(leds));
}

// Example: the word 0x3001 keeps 0x0001, bit 13 moves down to 0x1000 and bit 12 moves up to
// 0x8000, which gives 0x9001. The three masks do not overlap, so no two source bits land on the
// same target bit.
uint32_t CpEnOceanPicWrapper::GetFaceLedState() const {
    const uint32_t leds = GetLedWord() & kLedWordMask;
    return (leds & kLowBits) | ((leds & kBits13To15) >> 1) | ((leds & kBit12) << 3);
}

// ---------------------------------------------------------------------------
// Engine

CpEnOceanDeviceEng::CpEnOceanDeviceEng(int deviceType, uint8_t shortAddress)
    : CpEnOceanPicWrapper(deviceType, shortAddress) {
    // Has to run here: during the base constructor a virtual call cannot reach this class's
    // override.
    CpEnOceanDeviceEng::Initialise();
}

// Shuts the firmware down while this class's overrides and members still exist. After this body
// virtual calls would end in the wrapper, and inputCount_ and learningMode_ would be gone.
CpEnOceanDeviceEng::~CpEnOceanDeviceEng() { ShutDownFirmware(); }

// The order matters. The old key manager is dropped before type-dependent layout changes, and
// LayoutFor needs the decoded type. The new manager is made only once the layout is known to have
// keys.
void CpEnOceanDeviceEng::Initialise() {
    const int type = DecodeDeviceType();
    SetDeviceType(type);
    SetKeyManager(nullptr);
    SetKeyLayout(LayoutFor(type, GetSize()));
    if (GetKeyLayout().keyCount == 0) {
        // A gateway (or an image too small for records): no buttons.
        inputCount_ = 0;
        SetTotalInputCount(0);
        WriteByteAndRefresh(kModelByte, kGatewayModel);
        WriteByteAndRefresh(EnOceanE2::kLearningModeByte, EnOceanE2::kLearningOff);
        learningMode_ = EnOceanE2::kLearningOff;
        // Leaves the key manager null and skips the base Initialise, which only the branch with
        // buttons runs.
        return;
    }
    inputCount_ = kButtons;
    SetTotalInputCount(kButtons);
    AllocateSubDeviceNames(kButtons);
    SetKeyManager(std::make_unique<CKeyManagerInputUnit>(*this, type, kRecordStart));
    // Set before the base Initialise, because GetFactoryKey chooses its table by this byte and
    // would otherwise go by the earlier model.
    WriteByteAndRefresh(kModelByte,
                        Role(type) == EnOceanRole::ModuleTopIsOff ? kModelTopIsOff : kModelTopIsOn);
    CpEnOceanPicWrapper::Initialise();
}

// The window is refreshed for the press-time byte and for the first byte of each of the four
// records. The model and learning-mode bytes are neither, so SetLearningMode redraws the face
// itself.
void CpEnOceanDeviceEng::WriteByteAndRefresh(int offset, uint8_t value) {
    SetByte(offset, value, false);
    bool refresh = offset == kPressTimeByte;
    for (int k = 0; k < kButtons && !refresh; ++k)
        refresh = offset == kRecordStart + CKeyManager::kRecordSize * k;
    if (refresh) RefreshWindow();
}

std::string CpEnOceanDeviceEng::DefaultName() const {
    const DeviceCatalogueRow* row = FindDeviceType(GetDeviceType());
    if (row != nullptr && !row->unitName.empty()) return std::string(row->unitName);
    return ProductDigitsName("EnOcean Gateway", 0xFFFF);
}

void CpEnOceanDeviceEng::RefreshWindow() {
    const int longSeconds = ReadImageByte(kPressTimeByte);
    WithFaceAs<IButtonUI>([&](IButtonUI& face) { face.SetPressTimes(longSeconds, 1); });
}

bool CpEnOceanDeviceEng::AttachWindow(IQuorellUI* window) {
    return AttachTypedFace<IButtonUI>(window, GetDeviceType(), IsButtonModule(GetDeviceType()));
}

// GetLearningMode is called for its side effect of reloading learningMode_ from the image. This
// happens whatever the result, since the base read may have changed the image.
int CpEnOceanDeviceEng::ReadE2(int start, int count, bool readVersion, uint8_t spare, int dtrBase) {
    const int result = CpEnOceanPicWrapper::ReadE2(start, count, readVersion, spare, dtrBase);
    GetLearningMode();
    return result;
}

int CpEnOceanDeviceEng::ReadRecord(platform::Stream* stream) {
    const int result = CpEnOceanPicWrapper::ReadRecord(stream);
    GetLearningMode();
    return result;
}

int CpEnOceanDeviceEng::GetInputType(int input) const {
    return input >= 0 && input < GetInputCount() ? InputKind::ButtonInput : InputKind::None;
}

// The text is empty for an input out of range and for a hidden button, so old content never
// survives. Input 2 gives "Button 3" followed by its action text.
void CpEnOceanDeviceEng::DescribeInput(int input, int flags, std::string& text) {
    text.clear();
    if (input < 0 || input >= GetInputCount()) return;
    if (input < 2 && ReadImageByte(kHiddenButtonsByte) == kHideFirstButtons) return;
    text = "Button " + std::to_string(input + 1);
    AppendKeyActionText(input, flags, text);
}

// The range check comes first for all types: mode 3 changes nothing and redraws nothing. A type
// that is no gateway gets true for 0-2, but stores nothing.
bool CpEnOceanDeviceEng::SetLearningMode(uint8_t mode, bool write) {
    if (mode > kMaxLearningMode) return false;
    if (IsGateway(GetDeviceType())) {
        learningMode_ = mode;
        WriteByteAndRefresh(EnOceanE2::kLearningModeByte, mode);
        if (write) WriteE2(EnOceanE2::kLearningModeByte, 1);
    }
    WithFaceAs<IButtonUI>([](IButtonUI& face) { face.Redraw(); });
    return true;
}

// Not a plain getter: it overwrites the cache with the image byte, which ReadE2 and ReadRecord
// rely on.
uint8_t CpEnOceanDeviceEng::GetLearningMode() {
    learningMode_ = ReadImageByte(EnOceanE2::kLearningModeByte);
    return learningMode_.load();
}
