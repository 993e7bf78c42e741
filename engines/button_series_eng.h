#pragma once

// The two further panel series on the same firmware core, over 255-byte images:
//   - 53x: 2, 4, 5, 7 or 10 buttons and 13 infrared inputs;
//   - 92x "Pellavine": 1, 6, 9, 10 or 11 inputs, some a horseshoe or a
//     slider, no infrared.
// One engine serves both: what differs is a series profile (PanelSeries),
// which the engine descriptors of the two classes name. Key records follow the
// inputs one to one (records at E2 32; 56 for the 659), and face positions are
// record indices. The face gets the 32-bit LED word unchanged.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "engines/pic_wrapper_core.h"

// A factory key: mode byte and command.
struct KeyDefault {
    uint8_t mode = 7;  // not used
    uint8_t command = 0xFF;
};

// A key layout of a series (the catalogue's panelLayout picks the row).
struct PanelSeriesRow {
    int buttons;     // ButtonCount
    int inputs;      // total inputs
    int keyRecords;  // n
    int recordStart;
    std::array<KeyDefault, 10> buttonDefaults;
    // Names: inputs below `numbered` get " <input + 1>", `specialInput` (or
    // -1) is named `specialName` and takes levels; the buttons after the
    // numbered ones take the suffixes in turn.
    int numbered;
    int specialInput;
    const char* specialName;
    std::array<const char*, 4> tailSuffixes;
};

// How a series describes a key's action.
enum class SeriesActionText : uint8_t {
    KeyManager,   // from the key manager's fields
    RecordBytes,  // from the record's bytes; a level input's as a direct arc power level
};

// What one panel series is, as data.
struct PanelSeries {
    EngineClass engineClass;  // the catalogue's class of its types
    std::span<const PanelSeriesRow> rows;
    // Inputs after the buttons with records of their own, named and keyed by
    // kInfraredKeys; the disable commands count them as infrared.
    int infraredInputs;
    // Default names: "<namePrefix> <digits>" (CpPicWrapperCore::ProductDigitsName).
    const char* namePrefix;
    uint32_t nameDigitsMask;
    SeriesActionText actionText;
};

extern const PanelSeries k53xSeries;
extern const PanelSeries k92xSeries;

// The series of a device type's class, or null.
const PanelSeries* FindPanelSeries(int deviceType);
// The row of a device type in its series, or null.
const PanelSeriesRow* FindPanelSeriesRow(int deviceType);

class CpButtonSeriesPicWrapper : public CpPicWrapperCore {
public:
    static constexpr int kImageSize = 255;

    CpButtonSeriesPicWrapper(int deviceType, uint8_t shortAddress, const PanelSeries& series);
    ~CpButtonSeriesPicWrapper() override;

    static const FirmwareProfile& Profile();
    static KeyLayout LayoutOf(const PanelSeries& series, int deviceType);
    const PanelSeries& Series() const { return series_; }

protected:
    // The row of a type of this series, or null.
    const PanelSeriesRow* RowOf(int deviceType) const;
    void GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const override;
    void PushLedState(IQuorellUI& face, uint32_t leds) override;

private:
    const PanelSeries& series_;
};

class CpButtonSeriesDeviceEng final : public CpButtonSeriesPicWrapper {
public:
    // The series of the type's class (the 53x for a type of neither).
    CpButtonSeriesDeviceEng(int deviceType, uint8_t shortAddress);
    CpButtonSeriesDeviceEng(int deviceType, uint8_t shortAddress, const PanelSeries& series);
    ~CpButtonSeriesDeviceEng() override;

    void Initialise() override;
    void RefreshWindow() override;
    bool AttachWindow(IQuorellUI* window) override;
    const char* GetStatusSiteProgID() const override;
    void DescribeInput(int input, int flags, std::string& text) override;
    // 2 for the horseshoe and the slider, 10 for an infrared input while E2
    // 14 bit 0 is set, 1 for the other inputs, 0 unused.
    int GetInputType(int input) const override;
    int GetButtonCount() const { return buttonCount_; }

protected:
    std::string DefaultName() const override;
    int KeyDataType(int input) const override;

private:
    int buttonCount_ = 0;
};
