/*
 * Models a push-button panel with infrared inputs in two layers: key records, factory keys and LED
 * bits below, input names, kinds and window updates above. The type decoded from the image picks a
 * row of kPanelKinds, which sets how many inputs there are and what each is called. On panels
 * without an input mask, face positions and key records are numbered differently, so the mode
 * bytes and the LED word sent to the window both go through the same permutation. The constructor
 * runs Initialise, because inputs can't be described before it.
 */
#include "engines/button_device_eng.h"

#include <array>
#include <cstdio>
#include <memory>
#include <span>

#include "dali/device_type.h"
#include "dali/input_kind.h"
#include "network/ui_interfaces.h"

namespace {

constexpr FirmwareProfile kButtonProfile{
    CpButtonPicWrapper::kImageSize,
    0x10008,  // firmware 1.8
    1,
    8,
    true,
    true,
    true,
};

constexpr int kRecordStart = CpDaliDeviceEngine::kDefaultFirstKeyRecord;
constexpr KeyLayout kButtonLayout{CpButtonPicWrapper::kKeyRecords, kRecordStart,
                                  CpButtonPicWrapper::kButtonRecords};

// Factory mode byte and command of records 0-14.
constexpr std::array<uint8_t, CpButtonPicWrapper::kKeyRecords> kDefaultModes{129, 129, 129, 129, 0, 5, 5, 0,
                                                                             129, 129, 129, 129, 3, 5, 5};
constexpr std::array<uint8_t, CpButtonPicWrapper::kKeyRecords> kDefaultCommands{16, 17, 18, 19, 0,  1, 2, 5,
                                                                                16, 17, 18, 19, 31, 1, 2};

constexpr int kFacePositions = 8;
constexpr int kInfraredInputs = 7;

// Face positions 4-7 are records 5, 6, 7, 4.
constexpr std::array<int, kFacePositions> kFaceToRecord{0, 1, 2, 3, 5, 6, 7, 4};

// DescribeInput reaches this table through nameIndex_, so a panel with fewer buttons skips
// entries: on the 2-button row, input 2 maps to index 8, "IR Selection 1".
constexpr std::array<const char*, CpButtonPicWrapper::kKeyRecords> kInputNames{
    "Button",         "Button",         "Button",    "Button",         "Button",
    "Button",         "Button",         "Button",    "IR Selection 1", "IR Selection 2",
    "IR Selection 3", "IR Selection 4", "IR On/Off", "IR Up",          "IR Down"};

// Inputs and their name-table indices by key layout (the catalogue's
// panelLayout, row n - 1).
struct PanelKind {
    int inputs;
    // Just the first `inputs` entries count. The rest are zero-filled, and zero is itself a valid
    // index, so `inputs` has to match the length of the list.
    std::array<int8_t, 15> names;
};
constexpr std::array kPanelKinds{
    PanelKind{9, {0, 1, 8, 9, 10, 11, 12, 13, 14}},                     // 2 buttons
    PanelKind{12, {0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14}},           // 5 buttons
    PanelKind{14, {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}},     // 7 buttons
    PanelKind{15, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},  // 8 buttons
    PanelKind{11, {0, 1, 2, 3, 8, 9, 10, 11, 12, 13, 14}},              // 4 buttons
    PanelKind{15, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},  // 8 buttons, E2 17
};

const PanelKind* FindPanelKind(int deviceType) {
    const DeviceCatalogueRow* row = FindDeviceType(deviceType);
    // panelLayout counts from 1 and 0 gives no row, so layout 5 reads kPanelKinds[4], the 4-button
    // row.
    if (row == nullptr || row->panelLayout == 0 || row->panelLayout > kPanelKinds.size()) return nullptr;
    return &kPanelKinds[row->panelLayout - 1u];
}

bool HasInputMask(int deviceType) {
    const DeviceCatalogueRow* row = FindDeviceType(deviceType);
    return row != nullptr && row->inputMask;
}

// Name suffixes by model byte, for the first inputs.
struct SuffixRow {
    uint8_t model;
    std::array<const char*, 8> suffixes;  // null: none
};
constexpr std::array kSuffixes{
    SuffixRow{231, {" 1", " 0"}},
    SuffixRow{232, {" up", " down"}},
    SuffixRow{234, {" 1", " 2", " 3", " 4", " 0"}},
    SuffixRow{235, {" 1", " 2", " 3", " 4", " up", " down", " 0"}},
    SuffixRow{236, {" 1", " 2", " 3", " 4", " 5", " 6", " 7", " 0"}},
    SuffixRow{237, {" 1", " 2", " 3", " 4"}},
};

// Face LED word: bits 13-15 move to 12-14 and bit 12 to 15, so that bit
// 8 + p shows the LED of record MapFaceKey(p).
constexpr uint32_t kLowBits = 0x0FFF;
constexpr uint32_t kBits13To15 = 0xE000;
constexpr uint32_t kBit12 = 0x1000;

}  // namespace

// ---------------------------------------------------------------------------
// Firmware model

const FirmwareProfile& CpButtonPicWrapper::Profile() { return kButtonProfile; }

CpButtonPicWrapper::CpButtonPicWrapper(int deviceType, uint8_t shortAddress)
    : CpPicWrapperCore(deviceType, shortAddress, kButtonProfile, kButtonLayout) {}

CpButtonPicWrapper::~CpButtonPicWrapper() { ShutDownFirmware(); }

// A position outside 0-7 comes back unchanged, so range checks are left to the caller.
int CpButtonPicWrapper::MapFaceKey(int position) const {
    if (HasInputMask(GetDeviceType())) return position;
    if (position >= 0 && position < kFacePositions) {
        return kFaceToRecord[static_cast<std::size_t>(position)];
    }
    return position;
}

void CpButtonPicWrapper::GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const {
    DefaultKeyOfRows(kDefaultModes, kDefaultCommands, record, mode, command);
}

uint32_t CpButtonPicWrapper::GetFaceLedState() const {
    const uint32_t leds = GetLedWord() & 0xFFFF;
    if (HasInputMask(GetDeviceType())) {
        // The presence byte moves up to bits 8-15, which also clears bits 0-7: a byte of 0x03
        // gives the mask 0x0300 and leaves the LEDs of positions 0 and 1.
        return leds & (static_cast<uint32_t>(ReadImageByte(kPresenceByte)) << 8);
    }
    // Record 5's LED, 0x2000, becomes 0x1000 at position 4, and record 4's, 0x1000, becomes 0x8000
    // at position 7. A change to kFaceToRecord needs the matching change here.
    return (leds & kLowBits) | ((leds & kBits13To15) >> 1) | ((leds & kBit12) << 3);
}

void CpButtonPicWrapper::PushLedState(IQuorellUI& face, uint32_t leds) {
    if (IButtonUI* typed = FaceAs<IButtonUI>(face)) typed->SetLedState(static_cast<uint16_t>(leds));
}

// ---------------------------------------------------------------------------
// UI side

CpButtonDeviceEng::CpButtonDeviceEng(int deviceType, uint8_t shortAddress)
    : CpButtonPicWrapper(deviceType, shortAddress) {
    CpButtonDeviceEng::Initialise();
}

// The base destructor calls this too, but by then virtual calls no longer reach this class's
// overrides.
CpButtonDeviceEng::~CpButtonDeviceEng() { ShutDownFirmware(); }

// A type without a panel row leaves the input count and nameIndex_ as they were.
void CpButtonDeviceEng::SetupInputs() {
    const int type = DecodeDeviceType();
    if (const PanelKind* kind = FindPanelKind(type)) {
        SetTotalInputCount(kind->inputs);
        nameIndex_.assign(kind->names.begin(), kind->names.begin() + kind->inputs);
    }
}

// The input count comes first, because the sub-device names are allocated from it. The device type
// and key manager are in place before the base class's Initialise runs.
void CpButtonDeviceEng::Initialise() {
    SetupInputs();
    AllocateSubDeviceNames(GetTotalInputCount());
    SetDeviceType(DecodeDeviceType());
    // An image whose code is not recognised gets the records of the engine's type.
    InstallKeyManager<CKeyManagerButton>();
    CpButtonPicWrapper::Initialise();
}

std::string CpButtonDeviceEng::DefaultName() const { return ProductDigitsName("Button", 0xFFFF); }

void CpButtonDeviceEng::RefreshWindow() {
    std::array<uint16_t, kFacePositions> modes{};
    for (int p = 0; p < kFacePositions; ++p) {
        const int record = MapFaceKey(p);
        // Slot p holds the mode for face position p, so on a panel without the mask slot 4 is read
        // from record 5.
        modes[static_cast<std::size_t>(p)] = ReadImageByte(kRecordStart + CKeyManager::kRecordSize * record);
    }
    const int longSeconds = ReadImageByte(kPressTimeByte);
    WithFaceAs<IButtonUI>([&](IButtonUI& button) {
        button.SetPressTimes(longSeconds, 1);
        button.SetButtonModes(std::span<const uint16_t, kFacePositions>(modes), 0);
    });
}

bool CpButtonDeviceEng::AttachWindow(IQuorellUI* window) {
    return AttachTypedFace<IButtonUI>(window, DecodeDeviceType());
}

void CpButtonDeviceEng::DescribeInput(int input, int flags, std::string& text) {
    text.clear();
    if (!IsInputUsed(input) || input >= static_cast<int>(nameIndex_.size())) return;
    text = kInputNames[static_cast<std::size_t>(nameIndex_[static_cast<std::size_t>(input)])];
    const uint8_t model = ReadImageByte(kModelByte);
    for (const SuffixRow& row : kSuffixes) {
        // Model 231 has two suffixes, so input 0 reads "Button 1" and input 1 "Button 0". Input 2
        // finds a null entry and keeps its plain name.
        if (row.model == model && input < static_cast<int>(row.suffixes.size()) &&
            row.suffixes[static_cast<std::size_t>(input)]) {
            text += row.suffixes[static_cast<std::size_t>(input)];
        }
    }
    AppendKeyActionText(input, flags, text);
}

int CpButtonDeviceEng::GetInputType(int input) const {
    if (!IsInputUsed(input)) return InputKind::None;
    const int infrared = IsIRDisabled() ? 0 : kInfraredInputs;
    // The infrared inputs are the last seven: with GetInputCount at 9 they start at input 2. With
    // infrared disabled the limit moves up to 9, and used inputs below it are keys.
    return input >= GetInputCount() - infrared ? InputKind::Infrared : InputKind::Key;
}
