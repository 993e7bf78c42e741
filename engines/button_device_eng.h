#pragma once

// The push-button panels 23x and 24x (2, 4, 5, 7 or 8 buttons and an infrared
// receiver) over a 128-byte image.
//
// CpButtonPicWrapper is the panel's firmware on the shared core: 15 key
// records at E2 32 (0-7 buttons, 8-14 the infrared inputs), the face's
// positions 4-7 mapped to records 5, 6, 7, 4 (one to one on a panel with the
// input mask of E2 17), the factory key tables and the face's LED word.
// CpButtonDeviceEng is the UI side: inputs and their names, action texts, key
// records through a CKeyManagerButton, and the device window's face IButtonUI.

#include <array>
#include <string>
#include <vector>

#include "engines/pic_wrapper_core.h"

class IButtonUI;

class CpButtonPicWrapper : public CpPicWrapperCore {
public:
    static constexpr int kImageSize = 128;
    static constexpr int kKeyRecords = 15;
    static constexpr int kButtonRecords = 8;

    CpButtonPicWrapper(int deviceType, uint8_t shortAddress);
    ~CpButtonPicWrapper() override;

    // Bit 8 + p is the LED of face position p; a panel with the input mask
    // shows only the buttons present by E2 17.
    uint32_t GetFaceLedState() const override;
    int MapFaceKey(int position) const override;

    static const FirmwareProfile& Profile();

protected:
    void GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const override;
    void PushLedState(IQuorellUI& face, uint32_t leds) override;
};

class CpButtonDeviceEng final : public CpButtonPicWrapper {
public:
    static constexpr const char* kStatusSiteProgID = "Ruskavel.DaliButtonStatusSite.1";

    CpButtonDeviceEng(int deviceType, uint8_t shortAddress);
    ~CpButtonDeviceEng() override;

    // Inputs, names and the key manager for the type decoded from the image,
    // then the firmware's factory keys and group membership.
    void Initialise() override;
    void RefreshWindow() override;
    bool AttachWindow(IQuorellUI* window) override;
    const char* GetStatusSiteProgID() const override { return kStatusSiteProgID; }
    void DescribeInput(int input, int flags, std::string& text) override;
    int GetInputType(int input) const override;

protected:
    std::string DefaultName() const override;

private:
    void SetupInputs();

    std::vector<int> nameIndex_;  // input -> name-table index
};
