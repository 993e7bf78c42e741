#include "engines/button_series_eng.h"

#include <algorithm>
#include <initializer_list>
#include <cstdio>
#include <memory>
#include <span>
#include <vector>

#include "dali/device_type.h"
#include "dali/input_kind.h"
#include "network/ui_interfaces.h"

namespace {

constexpr FirmwareProfile kSeriesProfile{
    CpButton53xPicWrapper::kImageSize,
    0x10008,  // firmware 1.8
    1,
    8,
    true,
    true,
    true,
};

constexpr uint8_t kSceneKey = 129;  // GO TO SCENE with fade time first; held: store
constexpr uint8_t kUpDownKey = 133;
constexpr uint8_t kGoToScene0 = 16;

constexpr std::array<KeyDefault, 10> Keys(int scenes, std::initializer_list<KeyDefault> tail) {
    std::array<KeyDefault, 10> keys{};
    int k = 0;
    for (; k < scenes; ++k) keys[k] = KeyDefault{kSceneKey, static_cast<uint8_t>(kGoToScene0 + k)};
    for (const KeyDefault& key : tail) keys[k++] = key;
    return keys;
}

constexpr KeyDefault kOff{0, 0};
constexpr KeyDefault kUp{kUpDownKey, 1};
constexpr KeyDefault kDown{kUpDownKey, 2};
constexpr KeyDefault kOff92x{0, 30};  // GO TO SCENE 14 is the 92x panels' off key
constexpr int kStart = 32;
constexpr int kStart659 = 56;  // the 659
constexpr int kIR = CpButton53xPicWrapper::kInfraredInputs;

// The rows of each series by key layout (the catalogue's panelLayout, row
// n - 1).
constexpr std::array k53xRows{
    // 530
    PanelSeriesRow{10, 10 + kIR, 10 + kIR, kStart, Keys(9, {kOff}), 9, -1, nullptr, {" 0"}},
    // 531
    PanelSeriesRow{2, 2 + kIR, 2 + kIR, kStart, Keys(0, {{6, 5}, {6, 0}}), 0, -1, nullptr, {" 1", " 0"}},
    // 532
    PanelSeriesRow{2, 2 + kIR, 2 + kIR, kStart, Keys(0, {kUp, kDown}), 0, -1, nullptr, {" up", " down"}},
    // 533
    PanelSeriesRow{4,
                   4 + kIR,
                   4 + kIR,
                   kStart,
                   Keys(0, {{0, 5}, kOff, kUp, kDown}),
                   0,
                   -1,
                   nullptr,
                   {" 1", " 0", " up", " down"}},
    // 534
    PanelSeriesRow{5, 5 + kIR, 5 + kIR, kStart, Keys(4, {kOff}), 4, -1, nullptr, {" 0"}},
    // 535
    PanelSeriesRow{
        7, 7 + kIR, 7 + kIR, kStart, Keys(4, {kOff, kUp, kDown}), 4, -1, nullptr, {" 0", " up", " down"}},
    // 536
    PanelSeriesRow{
        10, 10 + kIR, 10 + kIR, kStart, Keys(7, {kUp, kDown, kOff}), 7, -1, nullptr, {" up", " down", " 0"}},
    // 539
    PanelSeriesRow{10, 10 + kIR, 10 + kIR, kStart, Keys(9, {kOff}), 9, -1, nullptr, {" 0"}},
};
constexpr std::array k92xRows{
    // 659
    PanelSeriesRow{1, 1, 1, kStart659, Keys(0, {{3, 5}}), 1, -1, nullptr, {}},
    // 641, 642, 643
    PanelSeriesRow{6, 6, 7, kStart, Keys(5, {kOff92x}), 4, 5, "Horseshoe", {}},
    // 924
    PanelSeriesRow{11, 11, 12, kStart, Keys(9, {kOff92x}), 10, 10, "Slider", {}},
    // 613
    PanelSeriesRow{6, 6, 6, kStart, Keys(5, {kOff92x}), 5, -1, nullptr, {}},
    // 618
    PanelSeriesRow{9, 9, 9, kStart, Keys(8, {kOff92x}), 8, -1, nullptr, {}},
    // 624
    PanelSeriesRow{10, 10, 10, kStart, Keys(9, {kOff92x}), 9, -1, nullptr, {}},
};

// The 53x infrared records, after the buttons.
struct InfraredKey {
    const char* name;
    KeyDefault key;
};
constexpr std::array<InfraredKey, kIR> kInfraredKeys{
    InfraredKey{"IR Selection 1", {kSceneKey, 16}},
    InfraredKey{"IR Selection 2", {kSceneKey, 17}},
    InfraredKey{"IR Selection 3", {kSceneKey, 18}},
    InfraredKey{"IR Selection 4", {kSceneKey, 19}},
    InfraredKey{"IR Selection 5", {kSceneKey, 20}},
    InfraredKey{"IR Selection 6", {kSceneKey, 21}},
    InfraredKey{"IR Selection 7", {kSceneKey, 22}},
    InfraredKey{"IR Selection 8", {kSceneKey, 23}},
    InfraredKey{"IR Wall Panel Right", kOff},
    InfraredKey{"IR Wall Panel Left", {0, 16}},
    InfraredKey{"IR On/Off", {3, 31}},
    InfraredKey{"IR Up", kUp},
    InfraredKey{"IR Down", kDown},
};

constexpr int kFacePositions = 10;
constexpr uint8_t kNotUsed = 7;  // mode byte of a position the panel lacks
constexpr uint8_t kPresenceValue = 1;
constexpr uint8_t kInfraredPresentBit = 0x01;
constexpr int kInfraredByte = 14;
constexpr const char* kProgID = "Ruskavel.DaliButtonStatusSite.1";

KeyLayout LayoutFor(int deviceType, bool allButtons) {
    const PanelSeriesRow* row = FindPanelSeriesRow(deviceType);
    if (!row) return KeyLayout{0, kStart, 0};
    return KeyLayout{row->keyRecords, row->recordStart, allButtons ? row->keyRecords : row->buttons};
}

// Mode bytes of records 0-9 for the face (records beyond n read as not used).
std::vector<uint16_t> FaceModes(const CpPicWrapperCore& engine, const KeyLayout& layout) {
    std::vector<uint16_t> modes(kFacePositions, kNotUsed);
    for (int p = 0; p < kFacePositions && p < layout.keyCount; ++p) {
        uint8_t mode = kNotUsed;
        engine.GetByte(layout.recordStart + CKeyManager::kRecordSize * p, mode);
        modes[static_cast<std::size_t>(p)] = mode;
    }
    return modes;
}

}  // namespace

const PanelSeriesRow* FindPanelSeriesRow(int deviceType) {
    const DeviceCatalogueRow* row = FindDeviceType(deviceType);
    if (row == nullptr || row->panelLayout == 0) return nullptr;
    std::span<const PanelSeriesRow> rows;
    if (row->engineClass == EngineClass::Button53x) rows = k53xRows;
    if (row->engineClass == EngineClass::Button92x) rows = k92xRows;
    return row->panelLayout <= rows.size() ? &rows[row->panelLayout - 1u] : nullptr;
}

bool Is53xType(int deviceType) { return IsEngineClass(deviceType, EngineClass::Button53x); }
bool Is92xType(int deviceType) { return IsEngineClass(deviceType, EngineClass::Button92x); }

// ---------------------------------------------------------------------------
// 53x

const FirmwareProfile& CpButton53xPicWrapper::Profile() { return kSeriesProfile; }
KeyLayout CpButton53xPicWrapper::LayoutOf(int deviceType) { return LayoutFor(deviceType, false); }

CpButton53xPicWrapper::CpButton53xPicWrapper(int deviceType, uint8_t shortAddress)
    : CpPicWrapperCore(deviceType, shortAddress, kSeriesProfile, LayoutOf(deviceType)) {
    CpE2Map::SetByte(kPresenceByte, kPresenceValue, false);
    SetIRInputCount(kInfraredInputs);
}

CpButton53xPicWrapper::~CpButton53xPicWrapper() { ShutDownFirmware(); }

void CpButton53xPicWrapper::GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const {
    const PanelSeriesRow* row = FindPanelSeriesRow(GetDeviceType());
    if (!row || !Is53xType(GetDeviceType()) || record < 0 || record >= row->keyRecords) return;
    KeyDefault key;
    if (record < row->buttons) {
        key = row->buttonDefaults[static_cast<std::size_t>(record)];
    } else {
        key = kInfraredKeys[static_cast<std::size_t>(record - row->buttons)].key;
    }
    mode = key.mode;
    command = key.command;
}

void CpButton53xPicWrapper::PushLedState(CQuorellUI& face, uint32_t leds) {
    static_cast<CPanelSeriesUI&>(face).SetLedState(leds);
}

CpButton53xDeviceEng::CpButton53xDeviceEng(int deviceType, uint8_t shortAddress)
    : CpButton53xPicWrapper(deviceType, shortAddress) {
    CpButton53xDeviceEng::Initialise();
}

CpButton53xDeviceEng::~CpButton53xDeviceEng() { ShutDownFirmware(); }

void CpButton53xDeviceEng::Initialise() {
    const int type = DecodeDeviceType();
    if (const PanelSeriesRow* row = FindPanelSeriesRow(type); row && Is53xType(type)) {
        buttonCount_ = row->buttons;
        SetTotalInputCount(row->buttons + kInfraredInputs);
    }
    AllocateSubDeviceNames(GetTotalInputCount());
    SetDeviceType(type);
    // An image of another family keeps the layout the engine has.
    if (Is53xType(type)) SetKeyLayout(LayoutOf(type));
    const int start = GetKeyLayout().recordStart;
    InstallKeyManager<CKeyManagerInputUnit>(start);
    CpButton53xPicWrapper::Initialise();
}

const char* CpButton53xDeviceEng::GetStatusSiteProgID() const { return kProgID; }

std::string CpButton53xDeviceEng::DefaultName() const { return ProductDigitsName("Button", 0xFFFF); }

void CpButton53xDeviceEng::RefreshWindow() {
    const std::vector<uint16_t> modes = FaceModes(*this, GetKeyLayout());
    const int longSeconds = ReadImageByte(kPressTimeByte);
    WithFace([&](CQuorellUI& face) {
        auto& panel = static_cast<CPanelSeriesUI&>(face);
        panel.SetPressTimes(longSeconds, 1);
        panel.SetButtonModes(modes, 0);
    });
}

bool CpButton53xDeviceEng::AttachWindow(CQuorellUI* window) {
    return AttachTypedFace<CPanelSeriesUI>(window, DecodeDeviceType());
}

void CpButton53xDeviceEng::DescribeInput(int input, int flags, std::string& text) {
    text.clear();
    const PanelSeriesRow* row = FindPanelSeriesRow(GetDeviceType());
    if (!row || !IsInputUsed(input)) return;
    if (input >= buttonCount_) {
        const int j = input - buttonCount_;
        if (j >= kInfraredInputs) return;
        text = kInfraredKeys[static_cast<std::size_t>(j)].name;
    } else {
        text = "Button";
        if (input < row->numbered) {
            text += " " + std::to_string(input + 1);
        } else {
            const int tail = input - row->numbered;
            if (tail < static_cast<int>(row->tailSuffixes.size()) &&
                row->tailSuffixes[static_cast<std::size_t>(tail)]) {
                text += row->tailSuffixes[static_cast<std::size_t>(tail)];
            }
        }
    }
    AppendKeyActionText(input, flags, text);
}

int CpButton53xDeviceEng::GetInputType(int input) const {
    if (!IsInputUsed(input)) return InputKind::None;
    const bool infrared = (ReadImageByte(kInfraredByte) & kInfraredPresentBit) != 0;
    if (infrared && input >= GetTotalInputCount() - kInfraredInputs) return InputKind::Infrared;
    return InputKind::Key;
}

// ---------------------------------------------------------------------------
// 92x

const FirmwareProfile& CpButton92xPicWrapper::Profile() { return kSeriesProfile; }
KeyLayout CpButton92xPicWrapper::LayoutOf(int deviceType) { return LayoutFor(deviceType, true); }

CpButton92xPicWrapper::CpButton92xPicWrapper(int deviceType, uint8_t shortAddress)
    : CpPicWrapperCore(deviceType, shortAddress, kSeriesProfile, LayoutOf(deviceType)) {
    CpE2Map::SetByte(kPresenceByte, kPresenceValue, false);
    SetIRInputCount(0);
}

CpButton92xPicWrapper::~CpButton92xPicWrapper() { ShutDownFirmware(); }

void CpButton92xPicWrapper::GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const {
    const PanelSeriesRow* row = FindPanelSeriesRow(GetDeviceType());
    if (!row || !Is92xType(GetDeviceType()) || record < 0 ||
        record >= static_cast<int>(row->buttonDefaults.size()))
        return;
    mode = row->buttonDefaults[static_cast<std::size_t>(record)].mode;
    command = row->buttonDefaults[static_cast<std::size_t>(record)].command;
}

void CpButton92xPicWrapper::PushLedState(CQuorellUI& face, uint32_t leds) {
    static_cast<CPanelSeriesUI&>(face).SetLedState(leds);
}

CpButton92xDeviceEng::CpButton92xDeviceEng(int deviceType, uint8_t shortAddress)
    : CpButton92xPicWrapper(deviceType, shortAddress) {
    CpButton92xDeviceEng::Initialise();
}

CpButton92xDeviceEng::~CpButton92xDeviceEng() { ShutDownFirmware(); }

void CpButton92xDeviceEng::Initialise() {
    const int type = DecodeDeviceType();
    if (const PanelSeriesRow* row = FindPanelSeriesRow(type); row && Is92xType(type)) {
        buttonCount_ = row->buttons;
        SetTotalInputCount(row->inputs);
    }
    AllocateSubDeviceNames(GetTotalInputCount());
    SetDeviceType(type);
    if (Is92xType(type)) SetKeyLayout(LayoutOf(type));
    const int start = GetKeyLayout().recordStart;
    InstallKeyManager<CKeyManagerInputUnit>(start);
    CpButton92xPicWrapper::Initialise();
}

const char* CpButton92xDeviceEng::GetStatusSiteProgID() const { return kProgID; }

std::string CpButton92xDeviceEng::DefaultName() const { return ProductDigitsName("Pellavine", 0xFFF); }

void CpButton92xDeviceEng::RefreshWindow() {
    const std::vector<uint16_t> modes = FaceModes(*this, GetKeyLayout());
    const int longSeconds = ReadImageByte(kPressTimeByte);
    WithFace([&](CQuorellUI& face) {
        auto& panel = static_cast<CPanelSeriesUI&>(face);
        panel.SetPressTimes(longSeconds, 1);
        panel.SetButtonModes(modes, 0);
    });
}

bool CpButton92xDeviceEng::AttachWindow(CQuorellUI* window) {
    return AttachTypedFace<CPanelSeriesUI>(window, DecodeDeviceType());
}

int CpButton92xDeviceEng::GetInputType(int input) const {
    if (!IsInputUsed(input)) return InputKind::None;
    const PanelSeriesRow* row = FindPanelSeriesRow(GetDeviceType());
    return row && input == row->specialInput ? InputKind::Level : InputKind::Key;  // horseshoe, slider
}

void CpButton92xDeviceEng::DescribeInput(int input, int flags, std::string& text) {
    text.clear();
    const PanelSeriesRow* row = FindPanelSeriesRow(GetDeviceType());
    if (!row || !IsInputUsed(input)) return;
    if (input == row->specialInput) {
        text = row->specialName;
    } else if (input < row->numbered) {
        text = "Button " + std::to_string(input + 1);
    } else {
        text = "Button 0";
    }
    const int offset = KeyRecordOffset(input);
    if (flags != 0 && offset != CKeyManager::kNoRecord) {
        DescribeKeyAction(GetInputType(input), offset, flags, text);
    }
}
