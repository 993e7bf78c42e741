#pragma once

// The slider panels: the single slider and the double slider, each with an infrared receiver for seven IR inputs, over a
// 128-byte image.
//
// CpSliderPicWrapper is the firmware on the shared core: 9 key records at
// E2 48 (0 and 1 the sliders, 2-8 the IR inputs). A slider moved in the
// device window sends its position, through the maker's level curve, as a
// direct arc power level to its destination, its fade time once before.
// CpSliderDeviceEng is the UI side: inputs and their texts, key records
// through a CKeyManagerSlider, and the face ISliderUI.
//
// Threads: MoveSlider (GUI thread) only marks the slider under the firmware
// lock and queues the engine; the marshaller thread fetches the position from
// the face (under the face lock, never under the firmware lock) and sends it.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dali/device_catalogue.h"
#include "engines/pic_wrapper_core.h"

class CpSliderPicWrapper : public CpPicWrapperCore, public ISliderEngine {
public:
    static constexpr int kImageSize = 128;
    static constexpr int kKeyRecords = 9;
    static constexpr int kRecordStart = 48;
    static constexpr int kSliderKeys = 2;  // keys 0-1 obey "Disable Manual Controls", 2-8 the IR commands
    static constexpr uint8_t kFirstSliderTag = 71;  // EventTag of slider i: 71 + i
    static constexpr uint8_t kSlideToOff = 3;       // key mode: the bottom sends 0

    struct SliderState {
        uint8_t moveRequests = 0;  // SliderMoveRequests
        uint8_t movedSliders = 0;  // MovedSliders
        std::array<uint8_t, kSliderKeys> lastValue{};
        std::array<bool, kSliderKeys> fadeSent{};
        uint8_t leds = 0;  // SliderLeds
    };

    CpSliderPicWrapper(int deviceType, uint8_t shortAddress);
    ~CpSliderPicWrapper() override;

    // Slider `index` has a new position (the face asks no more until the
    // position is fetched). False when the slider is refused (not on this
    // panel, not used, disabled) or the engine could not be queued: the face
    // then tries again at its next move, and a request that stays is sent at
    // the engine's next turn.
    bool MoveSlider(int index) override;
    EngineInterfaces GetInterfaces() override { return {.slider = this}; }

    // A transaction's frame, else (with a face attached only) the sliders'.
    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    // The slider face posts no key events.
    void KeyUp(int /*position*/, bool /*wasHeld*/) override {}
    void KeyHold(int /*position*/) override {}
    // SliderLeds << 8 | Indicator: bit 8 slider 1's LED, bit 9 slider 2's.
    uint32_t GetFaceLedState() const override;
    SliderState GetSliderState() const;
    // The sliders of this panel: 2 on the double slider, else 1.
    int GetSliderCount() const;

    // The level a position 0..255 sends (the maker's curve).
    static uint8_t SliderLevel(int position);
    static const FirmwareProfile& Profile();

protected:
    void GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const override;
    void PushLedState(IQuorellUI& face, uint32_t leds) override;
    // RunSliderAction: one moved slider per plan, slider 0 first.
    void RunFamilyActionLocked() override;
    // UpdateSliderLed for keys 0 and 1.
    void OnLevelTrackedLocked(int key) override;
    void OnKeyDisabledLocked(int key) override;
    bool HasFamilyWorkLocked() const override;

private:
    void OnSliderLevelLocked(int index, int level);

    uint8_t moveRequests_ = 0;
    uint8_t movedSliders_ = 0;
    std::array<uint8_t, kSliderKeys> lastValue_{};
    std::array<bool, kSliderKeys> fadeSent_{};
    uint8_t sliderLeds_ = 0;
};

class CpSliderDeviceEng final : public CpSliderPicWrapper {
public:
    static constexpr const char* kStatusSiteProgID = "Glomberin.DaliSliderStatusSite.1";

    CpSliderDeviceEng(int deviceType, uint8_t shortAddress);
    ~CpSliderDeviceEng() override;

    // E2 24 cleared; inputs, names and the key manager for the type decoded
    // from the image (none for another type); then the factory keys and groups.
    void Initialise() override;
    bool AttachWindow(IQuorellUI* window) override;
    const char* GetStatusSiteProgID() const override { return kStatusSiteProgID; }
    void DescribeInput(int input, int flags, std::string& text) override;
    // 2 a slider, 10 infrared, 0 not used.
    int GetInputType(int input) const override;

protected:
    std::string DefaultName() const override;
    int KeyDataType(int input) const override;

private:
    bool IsSliderInput(int input) const;

    std::vector<int> nameRows_;    // input -> name-table row
    std::vector<int> inputTypes_;  // input -> kind
};
