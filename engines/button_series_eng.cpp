/*
 * Drives two panel series with one engine, which takes what differs between them from a
 * PanelSeries profile and its rows. A device type leads to its catalogue row, the engine class
 * there picks the series, and the 1-based panelLayout picks the row; a failed lookup gives null.
 * The row then supplies input counts, key record layout, factory keys and names. Initialise
 * applies it in a fixed order, so that the key manager and the factory keys use the layout of the
 * type found in the image.
 */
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
    CpButtonSeriesPicWrapper::kImageSize,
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

// Builds a row's factory keys: scene keys first, then the tail, with the default "not used" key
// {7, 0xFF} in what is left. Keys(4, {kOff, kUp, kDown}) gives records 0-3 the commands 16-19 and
// records 4-6 the tail, and leaves 7-9 unused. Scenes and tail together may not pass ten; in these
// constexpr tables an overrun fails to compile.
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
constexpr int kIR = 13;        // the 53x infrared inputs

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
// In the 641 row `numbered` is 4 and the special input is 5: inputs 0-3 read "Button 1" to "Button
// 4", input 4 "Button 0" and input 5 "Horseshoe".
constexpr std::array k92xRows{
    // 659
    PanelSeriesRow{1, 1, 1, kStart659, Keys(0, {{3, 5}}), 1, -1, nullptr, {" 0"}},
    // 641, 642, 643
    PanelSeriesRow{6, 6, 7, kStart, Keys(5, {kOff92x}), 4, 5, "Horseshoe", {" 0"}},
    // 924
    PanelSeriesRow{11, 11, 12, kStart, Keys(9, {kOff92x}), 10, 10, "Slider", {" 0"}},
    // 613
    PanelSeriesRow{6, 6, 6, kStart, Keys(5, {kOff92x}), 5, -1, nullptr, {" 0"}},
    // 618
    PanelSeriesRow{9, 9, 9, kStart, Keys(8, {kOff92x}), 8, -1, nullptr, {" 0"}},
    // 624
    PanelSeriesRow{10, 10, 10, kStart, Keys(9, {kOff92x}), 9, -1, nullptr, {" 0"}},
};

// The 53x infrared records, after the buttons.
struct InfraredKey {
    const char* name;
    KeyDefault key;
};
// The order is tied to the key records: entry j belongs to record buttons + j, and both the
// factory keys and the names are looked up that way.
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

// Mode bytes of records 0-9 for the face (records beyond n read as not used).
std::vector<uint16_t> FaceModes(const CpPicWrapperCore& engine, const KeyLayout& layout) {
    std::vector<uint16_t> modes(kFacePositions, kNotUsed);
    // The 659 has one record, so position 0 reads its mode at offset 56 and positions 1-9 keep
    // kNotUsed.
    for (int p = 0; p < kFacePositions && p < layout.keyCount; ++p) {
        uint8_t mode = kNotUsed;
        engine.GetByte(layout.recordStart + CKeyManager::kRecordSize * p, mode);
        modes[static_cast<std::size_t>(p)] = mode;
    }
    return modes;
}

}  // namespace

const PanelSeries k53xSeries{
    EngineClass::Button53x, k53xRows, kIR, "Button", 0xFFFF, SeriesActionText::KeyManager,
};
const PanelSeries k92xSeries{
    EngineClass::Button92x, k92xRows, 0, "Pellavine", 0xFFF, SeriesActionText::RecordBytes,
};

const PanelSeries* FindPanelSeries(int deviceType) {
    const DeviceCatalogueRow* row = FindDeviceType(deviceType);
    if (row == nullptr) return nullptr;
    for (const PanelSeries* series : {&k53xSeries, &k92xSeries})
        if (series->engineClass == row->engineClass) return series;
    return nullptr;
}

namespace {

// The class test keeps a type of the other series from picking a row here by its layout number
// alone. Layout 0 has no row, and layout n reads rows[n - 1].
const PanelSeriesRow* RowIn(const PanelSeries& series, int deviceType) {
    const DeviceCatalogueRow* row = FindDeviceType(deviceType);
    if (row == nullptr || row->panelLayout == 0 || row->engineClass != series.engineClass) return nullptr;
    return row->panelLayout <= series.rows.size() ? &series.rows[row->panelLayout - 1u] : nullptr;
}

}  // namespace

const PanelSeriesRow* FindPanelSeriesRow(int deviceType) {
    const PanelSeries* series = FindPanelSeries(deviceType);
    return series != nullptr ? RowIn(*series, deviceType) : nullptr;
}

// ---------------------------------------------------------------------------
// Firmware

const FirmwareProfile& CpButtonSeriesPicWrapper::Profile() { return kSeriesProfile; }

// The infrared records are not buttons for the disable commands.
KeyLayout CpButtonSeriesPicWrapper::LayoutOf(const PanelSeries& series, int deviceType) {
    const PanelSeriesRow* row = RowIn(series, deviceType);
    if (!row) return KeyLayout{0, kStart, 0};
    // A 532 has 15 records, of which 15 - 13 = 2 are buttons; on the 92x nothing is subtracted. A
    // type without a row has already left with zero records.
    return KeyLayout{row->keyRecords, row->recordStart, row->keyRecords - series.infraredInputs};
}

// LayoutOf is static and gets the parameter, since the base is built before series_ is set.
// series_ is a reference, so the profile has to outlive the engine.
CpButtonSeriesPicWrapper::CpButtonSeriesPicWrapper(int deviceType, uint8_t shortAddress,
                                                   const PanelSeries& series)
    : CpPicWrapperCore(deviceType, shortAddress, kSeriesProfile, LayoutOf(series, deviceType)),
      series_(series) {
    CpE2Map::SetByte(kPresenceByte, kPresenceValue, false);
    SetIRInputCount(series.infraredInputs);
}

CpButtonSeriesPicWrapper::~CpButtonSeriesPicWrapper() { ShutDownFirmware(); }

const PanelSeriesRow* CpButtonSeriesPicWrapper::RowOf(int deviceType) const {
    return RowIn(series_, deviceType);
}

// Leaves mode and command untouched for a record without a factory key, so the caller has to
// preset them. On a 532, record 2 is the first infrared key, {129, 16}, and record 14 the last,
// {133, 2}. The 924 has 12 records but ten button defaults, so records 10 and 11 return without a
// value.
void CpButtonSeriesPicWrapper::GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const {
    const PanelSeriesRow* row = RowOf(GetDeviceType());
    if (!row || record < 0 || record >= row->keyRecords) return;
    const int buttons = row->keyRecords - series_.infraredInputs;
    KeyDefault key;
    if (record >= buttons) {
        key = kInfraredKeys[static_cast<std::size_t>(record - buttons)].key;
    } else if (record < static_cast<int>(row->buttonDefaults.size())) {
        key = row->buttonDefaults[static_cast<std::size_t>(record)];
    } else {
        return;
    }
    mode = key.mode;
    command = key.command;
}

void CpButtonSeriesPicWrapper::PushLedState(IQuorellUI& face, uint32_t leds) {
    if (IPanelSeriesUI* typed = FaceAs<IPanelSeriesUI>(face)) typed->SetLedState(leds);
}

// ---------------------------------------------------------------------------
// Engine

CpButtonSeriesDeviceEng::CpButtonSeriesDeviceEng(int deviceType, uint8_t shortAddress)
    : CpButtonSeriesDeviceEng(deviceType, shortAddress,
                              FindPanelSeries(deviceType) ? *FindPanelSeries(deviceType) : k53xSeries) {}

CpButtonSeriesDeviceEng::CpButtonSeriesDeviceEng(int deviceType, uint8_t shortAddress,
                                                 const PanelSeries& series)
    : CpButtonSeriesPicWrapper(deviceType, shortAddress, series) {
    // The base and buttonCount_ are built by now; a call from the base constructor would not reach
    // this override.
    CpButtonSeriesDeviceEng::Initialise();
}

CpButtonSeriesDeviceEng::~CpButtonSeriesDeviceEng() { ShutDownFirmware(); }

// The row follows the decoded type rather than the constructor's argument. Without a row, the
// button count, input count and key layout stay as they are.
void CpButtonSeriesDeviceEng::Initialise() {
    const int type = DecodeDeviceType();
    const PanelSeriesRow* row = RowOf(type);
    if (row) {
        buttonCount_ = row->buttons;
        SetTotalInputCount(row->inputs);
    }
    AllocateSubDeviceNames(GetTotalInputCount());
    // GetDefaultKey finds its row through GetDeviceType(), so the type has to be set before
    // factory keys are asked for.
    SetDeviceType(type);
    // An image of another family keeps the layout the engine has.
    if (row) SetKeyLayout(LayoutOf(Series(), type));
    // Read after SetKeyLayout, because the start differs by row: a 659 gives the key manager 56,
    // the other rows 32.
    const int start = GetKeyLayout().recordStart;
    InstallKeyManager<CKeyManagerInputUnit>(start);
    CpButtonSeriesPicWrapper::Initialise();
}

const char* CpButtonSeriesDeviceEng::GetStatusSiteProgID() const { return kProgID; }

std::string CpButtonSeriesDeviceEng::DefaultName() const {
    return ProductDigitsName(Series().namePrefix, Series().nameDigitsMask);
}

void CpButtonSeriesDeviceEng::RefreshWindow() {
    const std::vector<uint16_t> modes = FaceModes(*this, GetKeyLayout());
    const int longSeconds = ReadImageByte(kPressTimeByte);
    WithFaceAs<IPanelSeriesUI>([&](IPanelSeriesUI& panel) {
        panel.SetPressTimes(longSeconds, 1);
        panel.SetButtonModes(modes, 0);
    });
}

bool CpButtonSeriesDeviceEng::AttachWindow(IQuorellUI* window) {
    return AttachTypedFace<IPanelSeriesUI>(window, DecodeDeviceType());
}

// Names the input first, then adds the action text. On a 535, input 3 is "Button 4", input 4 takes
// the first tail suffix and reads "Button 0", input 6 reads "Button down", and input 7 is j = 0,
// "IR Selection 1".
void CpButtonSeriesDeviceEng::DescribeInput(int input, int flags, std::string& text) {
    text.clear();
    const PanelSeriesRow* row = RowOf(GetDeviceType());
    if (!row || !IsInputUsed(input)) return;
    // This test comes first because the horseshoe and the slider lie below buttonCount_: with 6
    // buttons, input 5 would otherwise be named as a button.
    if (input == row->specialInput) {
        text = row->specialName;
    } else if (input >= buttonCount_) {
        const int j = input - buttonCount_;
        if (j >= Series().infraredInputs) return;
        text = kInfraredKeys[static_cast<std::size_t>(j)].name;
    } else {
        text = "Button";
        if (input < row->numbered) {
            text += " " + std::to_string(input + 1);
        } else {
            const int tail = input - row->numbered;
            // Unfilled suffixes are null, and appending a null pointer to a std::string is
            // undefined, so both the bound and the pointer are checked.
            if (tail < static_cast<int>(row->tailSuffixes.size()) &&
                row->tailSuffixes[static_cast<std::size_t>(tail)]) {
                text += row->tailSuffixes[static_cast<std::size_t>(tail)];
            }
        }
    }
    if (Series().actionText == SeriesActionText::KeyManager) {
        AppendKeyActionText(input, flags, text);
        return;
    }
    // For the record-byte series, flags of 0 or an input without a record leave just the name.
    const int offset = KeyRecordOffset(input);
    if (flags != 0 && offset != CKeyManager::kNoRecord) {
        DescribeKeyAction(GetInputType(input), offset, flags, text);
    }
}

int CpButtonSeriesDeviceEng::GetInputType(int input) const {
    if (!IsInputUsed(input)) return InputKind::None;
    const PanelSeriesRow* row = RowOf(GetDeviceType());
    if (row && input == row->specialInput) return InputKind::Level;  // horseshoe, slider
    const int infrared = Series().infraredInputs;
    const bool present = (ReadImageByte(kInfraredByte) & kInfraredPresentBit) != 0;
    // A 532 has 15 inputs, so with the bit set inputs 2-14 are infrared. With it clear they report
    // as keys.
    if (infrared > 0 && present && input >= GetTotalInputCount() - infrared) return InputKind::Infrared;
    return InputKind::Key;
}

// Differs from GetInputType in that infrared inputs count as keys, whatever byte 14 holds.
int CpButtonSeriesDeviceEng::KeyDataType(int input) const {
    if (!IsInputUsed(input)) return InputKind::None;
    const PanelSeriesRow* row = RowOf(GetDeviceType());
    return row && input == row->specialInput ? InputKind::Level : InputKind::Key;
}
