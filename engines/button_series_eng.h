#pragma once

// The two further panel series on the same firmware core, over 255-byte images:
//   - 53x: 2, 4, 5, 7 or 10 buttons and 13 infrared inputs;
//   - 92x "Pellavine": 1, 6, 9, 10 or 11 inputs, some a horseshoe or a
//     slider, no infrared.
// Key records follow the inputs one to one (records at E2 32; 56 for the
// 659), and face positions are record indices. The face gets the 32-bit LED
// word unchanged.

#include <array>
#include <cstdint>
#include <string>

#include "engines/pic_wrapper_core.h"

// A factory key: mode byte and command.
struct KeyDefault {
    uint8_t mode = 7;  // not used
    uint8_t command = 0xFF;
};

// A key layout of either series (the catalogue's panelLayout picks the row).
struct PanelSeriesRow {
    int buttons;     // ButtonCount
    int inputs;      // total inputs
    int keyRecords;  // n
    int recordStart;
    std::array<KeyDefault, 10> buttonDefaults;
    // Names: inputs below `numbered` get " <input + 1>", `specialInput` (or
    // -1) is named `specialName`; 92x inputs past both get " 0".
    int numbered;
    int specialInput;
    const char* specialName;
    std::array<const char*, 4> tailSuffixes;  // 53x: suffixes of the inputs after the numbered ones
};

// The row of a device type, or null.
const PanelSeriesRow* FindPanelSeriesRow(int deviceType);
bool Is53xType(int deviceType);
bool Is92xType(int deviceType);

class CpButton53xPicWrapper : public CpPicWrapperCore {
public:
    static constexpr int kImageSize = 255;
    static constexpr int kInfraredInputs = 13;

    CpButton53xPicWrapper(int deviceType, uint8_t shortAddress);
    ~CpButton53xPicWrapper() override;

    static const FirmwareProfile& Profile();
    static KeyLayout LayoutOf(int deviceType);

protected:
    void GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const override;
    void PushLedState(CQuorellUI& face, uint32_t leds) override;
};

class CpButton53xDeviceEng final : public CpButton53xPicWrapper {
public:
    CpButton53xDeviceEng(int deviceType, uint8_t shortAddress);
    ~CpButton53xDeviceEng() override;

    void Initialise() override;
    void RefreshWindow() override;
    bool AttachWindow(CQuorellUI* window) override;
    UIType::Kind GetUIType() const override { return UIType::Button53x; }
    const char* GetStatusSiteProgID() const override;
    void DescribeInput(int input, int flags, std::string& text) override;
    int GetInputType(int input) const override;
    int GetButtonCount() const { return buttonCount_; }

protected:
    std::string DefaultName() const override;

private:
    int buttonCount_ = 0;
};

class CpButton92xPicWrapper : public CpPicWrapperCore {
public:
    static constexpr int kImageSize = 255;

    CpButton92xPicWrapper(int deviceType, uint8_t shortAddress);
    ~CpButton92xPicWrapper() override;

    static const FirmwareProfile& Profile();
    static KeyLayout LayoutOf(int deviceType);

protected:
    void GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const override;
    void PushLedState(CQuorellUI& face, uint32_t leds) override;
};

class CpButton92xDeviceEng final : public CpButton92xPicWrapper {
public:
    CpButton92xDeviceEng(int deviceType, uint8_t shortAddress);
    ~CpButton92xDeviceEng() override;

    void Initialise() override;
    void RefreshWindow() override;
    bool AttachWindow(CQuorellUI* window) override;
    UIType::Kind GetUIType() const override { return UIType::Button92x; }
    const char* GetStatusSiteProgID() const override;
    void DescribeInput(int input, int flags, std::string& text) override;
    // 2 for the horseshoe and the slider, 1 for the other inputs, 0 unused.
    int GetInputType(int input) const override;
    int GetButtonCount() const { return buttonCount_; }

protected:
    std::string DefaultName() const override;
    int KeyDataType(int input) const override { return GetInputType(input); }

private:
    int buttonCount_ = 0;
};
