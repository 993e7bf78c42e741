#pragma once

// The older 746 and 747 multisensors over a 128-byte image.
//
// Cp746MSensorPicWrapper is their small firmware on the shared core's engine
// side: it has no key handling, no timer and no occupancy logic. It answers
// the maker's Read E2 from the image at a read pointer set by DTR (0 at and
// beyond the end of the image), answers QUERY BALLAST (145) with 255, and
// keeps the scene bytes it holds up to date by reading them back when it sees
// a scene stored on the line (the learning step shared with the later
// sensors). It transmits nothing else.
//
// Cp746MSensorDeviceEng is the UI side: the name "Multisensor 747" for both
// types, inputs and their texts, key records through a CKeyManagerMultisensor
// with linked keys, the scenes through the group of input 2, the face
// IMultisensorUI (shown without button, presence or absence areas).

#include <cstdint>
#include <span>
#include <string>

#include "engines/scene_sensor_core.h"
#include "engines/sensor_key_records.h"

class Cp746MSensorPicWrapper : public CpSceneSensorCore {
public:
    static constexpr int kImageSize = 128;
    static constexpr int kKeyRecords = 13;
    static constexpr int kRecordStart = 48;
    static constexpr int kSceneLevelsByte = 16;
    static constexpr int kSceneInput = 2;  // the scenes go to its group
    // The DIP switches' byte (the layout's, checked in the .cpp) and its bits.
    static constexpr int kDipSwitchByte = 38;
    static constexpr uint8_t kDipNotSceneMode = 0x01;
    static constexpr uint8_t kDipInfraredOff = 0x02;

    struct ModelState {
        uint8_t readPointer = 0;
        int learnState = CSceneLearner::kIdle;
        int readbackStep = 0;
        int readbackScene = 0;
        bool holdsEvents = false;
        uint16_t lastAnswer = 0;
    };

    Cp746MSensorPicWrapper(int deviceType, uint8_t shortAddress);
    ~Cp746MSensorPicWrapper() override;

    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                   bool sentByUs) override;
    uint16_t ReceiveFrame(int relation, uint8_t bits, uint32_t frame, bool commit, bool sentTwice) override;

    // No keys and no timer in this firmware.
    void KeyUp(int /*position*/, bool /*wasHeld*/) override {}
    void KeyHold(int /*position*/) override {}
    void StartFirmwareTimer() override {}

    ModelState GetModelState() const;

protected:
    void GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const override;
    uint8_t DefaultFadeTime(int record, uint8_t mode, uint8_t command) const override;
    bool UsesModelKeyDefaults() const override { return false; }
    void PushLedState(IQuorellUI& face, uint32_t leds) override;

private:
    uint8_t readPointer_ = 0;
    uint16_t lastAnswer_ = 0;
};

class Cp746MSensorDeviceEng final : public CpMultisensorFamilyEng<Cp746MSensorPicWrapper> {
public:
    static constexpr int kTotalInputs = 11;

    // The 746 keeps no sensitivity setting.
    bool HasSensitivitySetting() const override { return false; }

    Cp746MSensorDeviceEng(int deviceType, uint8_t shortAddress);
    ~Cp746MSensorDeviceEng() override;

    static bool IsFamilyType(int deviceType);

    void Initialise() override;
    bool AttachWindow(IQuorellUI* window) override;
    int GetInputCount() const override;
    int GetInputType(int input) const override;
    void DescribeInput(int input, int flags, std::string& text) override;

    // Keys of the inputs in use (GetInputCount); the level keys 1 and 2 share
    // destination and groups, and in scene mode input 3's group goes to
    // records 4 and 5 too.
    int GetKeyGroup(int input) const override;
    void GetKeyRecord(int input, std::array<uint8_t, 6>& record) override;
    void SetKeyRecord(int input, const std::array<uint8_t, 6>& record) override;
    int WriteKey(int input) override;

    // Scene mode only (the scene bytes end before the settings at E2 32).
    int GetSceneLevel(int scene) const override;
    void SetSceneLevel(int scene, int level) override;

protected:
    std::string DefaultName() const override { return "Multisensor 747"; }

private:
    bool IsUsed(int input) const { return input >= 0 && input < GetInputCount(); }
    int RecordOffsetInUse(int input) const override;
};
