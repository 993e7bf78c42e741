#pragma once

// The rotary panel (a knob that is turned and pressed and an infrared receiver
// for seven IR inputs) and the stand-alone IR receiver (the seven IR inputs
// only), over a 128-byte image.
//
// CpRotaryPicWrapper is the firmware on the shared core: 13 key records at
// E2 32 (0 the knob's press, 1 its turn, 2-5 scene keys the panel does not
// show, 6-12 the IR inputs), the knob's turn (Turn: steps, fast dimming,
// RECALL MAX / MIN, or direct arc power levels in direct mode) and the knob
// LED (Indicator bit 5). CpRotaryDeviceEng is the UI side: inputs and their
// texts, key records through a CKeyManagerRotary, and the face IRotaryUI.
//
// Threads: Turn comes from the GUI thread (dragging) and from the face's
// timer (Turn(0, 0)); like every entry point it takes the engine's firmware
// lock and only hands the turn over, the marshaller thread builds the frames.

#include <cstdint>
#include <string>

#include "dali/device_catalogue.h"
#include "engines/pic_wrapper_core.h"

class CpRotaryPicWrapper : public CpPicWrapperCore, public IRotaryEngine {
public:
    static constexpr int kImageSize = 128;
    static constexpr int kKeyRecords = 13;
    static constexpr int kRecordStart = 32;
    static constexpr int kPanelKeys = 6;  // keys 0-5 obey "Disable Manual Controls", 6-12 the IR commands
    static constexpr uint8_t kReceiverModel = 159;  // E2 16 of the IR receiver
    static constexpr int kPressKey = 0;
    static constexpr int kKnobKey = 1;

    // E2 bytes of the knob.
    static constexpr int kDirectModeByte = 24;    // bit 0: direct arc power levels
    static constexpr int kQueryAddressByte = 25;  // QUERY ACTUAL LEVEL target; 255 none
    static constexpr int kLowestLevelByte = 26;   // lowest level in direct mode
    static constexpr uint8_t kNoQuery = 0xFF;

    // EventTag of the knob's frames.
    static constexpr uint8_t kTurnTag = 69;
    static constexpr uint8_t kQueryTag = 70;
    static constexpr uint8_t kKnobLed = 0x20;  // Indicator bit 5

    // TurnFlags.
    static constexpr uint8_t kSlowUp = 0x01;
    static constexpr uint8_t kSlowDown = 0x02;
    static constexpr uint8_t kFastUp = 0x04;
    static constexpr uint8_t kFastDown = 0x08;
    static constexpr int kLongestStep = 30;

    struct KnobState {
        uint8_t turnLevel = 0;
        uint8_t turnState = 0;
        uint8_t turnFlags = 0;
        uint8_t turnSpeed = 0;
        uint8_t awaitedReply = 0;
    };

    CpRotaryPicWrapper(int deviceType, uint8_t shortAddress);
    ~CpRotaryPicWrapper() override;

    // The knob was turned by `step` (1 slow, 2-12 fast, 30 very fast; above 30
    // as fast as 29) in `direction` (1 up, 0 down); step 0: the turn stopped.
    // A negative step is ignored.
    void Turn(int step, int direction) override;
    EngineInterfaces GetInterfaces() override { return {.rotary = this}; }

    // The core's, then: an own level query that found no answer expects none
    // any more (a later answer of another query is not the level).
    int OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                   bool sentByUs) override;
    // VolatileFlags byte 0 << 8 | Indicator (bit 5: the knob's LED).
    uint32_t GetFaceLedState() const override;
    KnobState GetKnobState() const;

    static const FirmwareProfile& Profile();

protected:
    // Face key + 6 on the IR receiver (model byte 159).
    int MapFaceKey(int position) const override;
    void GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const override;
    uint8_t DefaultFadeTime(int record, uint8_t mode, uint8_t command) const override;
    void PushLedState(IQuorellUI& face, uint32_t leds) override;
    // RunTurnAction.
    void RunFamilyActionLocked() override;
    // UpdateKnobLed for key 0.
    void OnLevelTrackedLocked(int key) override;
    void OnKeyDisabledLocked(int key) override;
    void OnBackwardFrameLocked(uint8_t answer) override;

private:
    uint8_t turnLevel_ = 0;
    uint8_t turnState_ = 0;
    uint8_t turnFlags_ = 0;
    uint8_t turnSpeed_ = 0;
    uint8_t awaitedReply_ = 0;
};

class CpRotaryDeviceEng final : public CpRotaryPicWrapper {
public:
    static constexpr const char* kStatusSiteProgID = "Tivarond.DaliRotaryStatusSite.1";
    static constexpr int kRotaryInputs = 13;
    static constexpr int kReceiverInputs = 7;
    static constexpr int kHiddenInputs = 4;  // the scene keys 2-5 of the panel

    CpRotaryDeviceEng(int deviceType, uint8_t shortAddress);
    ~CpRotaryDeviceEng() override;

    // The IR receiver when the image's code says so, else the rotary panel;
    // inputs, names and the key manager for it; then the firmware's factory
    // keys and groups.
    void Initialise() override;
    // Byte by byte: a byte beyond the image is refused on its own. The result
    // is the last byte's. Covering E2 11 or 32 refreshes the face.
    bool SetBytes(int start, int count, const uint8_t* bytes) override;
    void RefreshWindow() override;
    bool AttachWindow(IQuorellUI* window) override;
    const char* GetStatusSiteProgID() const override { return kStatusSiteProgID; }
    // The base count; the rotary panel less its four hidden scene keys.
    int GetInputCount() const override;
    void DescribeInput(int input, int flags, std::string& text) override;
    // 10 infrared, 3 the knob's turn, 1 its press, 0 not used.
    int GetInputType(int input) const override;
    // The firmware key of an input, or -1.
    int InputKey(int input) const;

protected:
    std::string DefaultName() const override;
    int KeyDataType(int input) const override;

private:
    bool IsReceiver() const;
};
