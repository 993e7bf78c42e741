#pragma once

// The EnOcean gateway (the gateway 835 and its variants 835/2 and 835/3, a
// passive control device over a 32-byte image whose only setting is the
// learning mode in E2 21) and the EnOcean button modules it brings onto the
// line ("Top is Off", "Top is On": 64-byte images, four buttons with key
// records at E2 32), on the shared firmware core.
//
// Differences from the panels: four records (a gateway none), flags off 4 + k,
// direction 8 + k, disabled 12 + k, no LED flags, TERMINATE leaves the lock
// bit set, and a memory read first rewrites E2 10-24 (marking the image
// modified, as the device's firmware does).

#include <atomic>
#include <cstdint>
#include <string>

#include "dali/device_catalogue.h"
#include "engines/pic_wrapper_core.h"

class CpEnOceanPicWrapper : public CpPicWrapperCore {
public:
    static constexpr int kModuleImage = 64;
    static constexpr int kGatewayImage = 32;
    static constexpr int kButtons = 4;
    static constexpr int kHiddenButtonsByte = 24;  // 2: buttons 0 and 1 are not described
    static constexpr uint8_t kHideFirstButtons = 2;
    static constexpr uint8_t kModelTopIsOff = 1;  // E2 16 of a module whose top is Off
    static constexpr uint8_t kModelTopIsOn = 2;

    CpEnOceanPicWrapper(int deviceType, uint8_t shortAddress);
    ~CpEnOceanPicWrapper() override;

    static bool IsButtonModule(int deviceType) {
        const EnOceanRole role = Role(deviceType);
        return role == EnOceanRole::ModuleTopIsOff || role == EnOceanRole::ModuleTopIsOn;
    }
    static bool IsGateway(int deviceType) { return Role(deviceType) == EnOceanRole::Gateway; }
    static EnOceanRole Role(int deviceType) {
        const DeviceCatalogueRow* row = FindDeviceType(deviceType);
        return row != nullptr ? row->enOcean : EnOceanRole::None;
    }

    // Bits 0-11 of the LED word, bit 12 moved to 15, bits 13-15 to 12-14.
    uint32_t GetFaceLedState() const override;

protected:
    void GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const override;
    bool GetFactoryKey(int record, uint8_t& mode, uint8_t& fade, uint8_t& command) const override;
    void OnFactoryKeysWritten() override;
    void PushLedState(IQuorellUI& face, uint32_t leds) override;
};

class CpEnOceanDeviceEng final : public CpEnOceanPicWrapper, public IEnOceanEngine {
public:
    static constexpr const char* kStatusSiteProgID = "Ruskavel.DaliButtonStatusSite.1";

    CpEnOceanDeviceEng(int deviceType, uint8_t shortAddress);
    ~CpEnOceanDeviceEng() override;

    // By the type decoded from the image: a gateway has no buttons and its
    // learning mode Off; a module four buttons at their factory records.
    void Initialise() override;
    void RefreshWindow() override;
    bool AttachWindow(IQuorellUI* window) override;
    // The base read, then the learning-mode cache.
    int ReadE2(int start, int count = -1, bool readVersion = false, uint8_t spare = 0,
               int dtrBase = 0) override;
    int ReadRecord(platform::Stream* stream) override;
    bool Disconnect() override { return false; }
    const char* GetStatusSiteProgID() const override { return kStatusSiteProgID; }
    int GetInputCount() const override { return inputCount_.load(); }
    int GetInputType(int input) const override;
    // "Button n" (empty for buttons 0 and 1 while E2 24 is 2).
    void DescribeInput(int input, int flags, std::string& text) override;

    // Gateways: the learning mode 0..2 into E2 21, with write also on the
    // device; every type repaints its face. False for a mode above 2.
    bool SetLearningMode(uint8_t mode, bool write) override;
    // E2 21.
    uint8_t GetLearningMode() override;
    EngineInterfaces GetInterfaces() override { return {.enOcean = this}; }

protected:
    std::string DefaultName() const override;

private:
    // A working-image byte; E2 11 or a record's mode byte refreshes the window.
    void WriteByteAndRefresh(int offset, uint8_t value);

    std::atomic<int> inputCount_{kButtons};
    std::atomic<uint8_t> learningMode_{0};
};
