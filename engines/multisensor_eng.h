#pragma once

// The maker's multisensors and occupancy detectors (the catalogue's engine
// class Multisensor; its sensorKind column tells them apart) over a 256-byte
// image.
//
// CpMultisensorPicWrapper is the sensor's firmware on the shared core: 19 key
// records at E2 48 (0 the window's button, 1 presence on, 2 presence min, 3
// presence off, 4-5 constant light, 6-18 infrared), no answers to any query,
// and the occupancy logic driven by the simulated presence and absence of the
// device window and by the frames it sees: an occupancy state (SensorState
// 0-10), linked sensors (sensors with the same E2 62 share their absence), the
// hold times and the hold-time report. It keeps the sensor's scene bytes up to
// date by reading them back when another controller stores a scene.
//
// CpMultisensorDeviceEng is the UI side: names by model, inputs and their
// texts (the "EnhancedIR" setting shows the four hidden infrared inputs), key
// records through a CKeyManagerMultisensor with linked keys, the scenes the
// sensor holds (through the groups of inputs 3 and 4), the face IMultisensorUI.
//
// Threads as the core: every firmware field below is guarded by the firmware
// lock, never held while calling the owner (queue, linked sensors, events) or
// the face.

#include <cstdint>
#include <span>
#include <string>

#include "engines/scene_sensor_core.h"
#include "engines/sensor_key_records.h"

class IMultisensorUI;

class CpMultisensorPicWrapper : public CpSceneSensorCore {
public:
    static constexpr int kBuiltImageSize = 255;
    static constexpr int kImageSize = 256;
    static constexpr int kKeyRecords = 19;
    static constexpr int kRecordStart = 48;

    // E2 bytes of the family.
    static constexpr int kInfraredByte = 14;
    static constexpr int kSceneLevelsByte = 16;
    static constexpr int kSceneInput = 3;              // the scenes go to its group
    static constexpr int kPresenceOnCommandByte = 57;  // record 1's command
    static constexpr int kLinkByte = 62;               // record 2's destination
    static constexpr int kReportDestinationByte = 68;  // record 3's destination

    // The DIP switches' byte (the layout's, checked in the .cpp) and its bits.
    static constexpr int kDipSwitchByte = 38;
    static constexpr uint8_t kDipNotSceneMode = 0x01;
    static constexpr uint8_t kDipInfraredOff = 0x02;
    static constexpr uint8_t kDipPresenceOff = 0x04;
    static constexpr uint8_t kDipLongHolds = 0x20;

    // SensorState.
    enum State : int {
        kDetectionOff = 0,
        kVacant = 1,
        kSwitchOffHold = 2,
        kSwitchOffHoldReport = 3,
        kPresenceOnPending = 4,
        kOccupied = 5,
        kOccupiedReport = 6,
        kAbsencePending = 7,
        kPresenceMinPending = 8,
        kSecondHold = 9,
        kPresenceOffPending = 10,
    };

    struct OccupancyState {
        int sensorState = kVacant;
        bool linkedVacant = false;
        uint16_t currentHold = 0;
        uint16_t retriggerHold = 0;
        uint16_t holdReportCount = 0;
        int learnState = CSceneLearner::kIdle;
        int readbackStep = 0;
        int readbackScene = 0;
        bool holdsEvents = false;
    };

    // `enhancedInfrared`: the per-user "EnhancedIR" setting, fixed for the
    // engine's life.
    CpMultisensorPicWrapper(int deviceType, uint8_t shortAddress, bool enhancedInfrared);
    ~CpMultisensorPicWrapper() override;

    // ---- bus operations ----
    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                   bool sentByUs) override;
    bool IsSensorSender() const override { return true; }

    // ---- occupancy (GUI thread) ----
    void SimulatePresence() override;
    void SimulateAbsence() override;
    void OnLinkedAbsence(uint8_t link) override;
    bool IsLinkedSensorIdle(uint8_t link) const override;
    // The application's scene-preset command: the default scenes to the loads
    // of input 4's group (nothing when inputs 3 and 4 share a group, or input 4
    // has none). An aborted transaction propagates.
    void SetDefaultScenes() override;

    // A sensor byte written by the device window (E2 38 also restarts the
    // occupancy); true.
    virtual bool WriteSensorByte(int offset, uint8_t value);

    OccupancyState GetOccupancyState() const;
    bool IsEnhancedInfrared() const { return enhancedInfrared_; }

protected:
    void GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const override;
    uint8_t DefaultFadeTime(int record, uint8_t mode, uint8_t command) const override;
    bool UsesModelKeyDefaults() const override { return false; }
    void OnKeysRestoredLocked() override;
    void OnMemoryWrittenLocked(int offset) override;
    bool KeyConcernsFrameLocked(int record, uint8_t destination, uint8_t groupsLow, uint8_t groupsHigh,
                                uint8_t a) const override;
    bool DisableConcernsLocked(int record, uint8_t d) const override;
    void OnFrameTrackedLocked(uint8_t bits, uint8_t a, uint8_t d) override;
    void BuildIdlePlanLocked() override;
    bool HasFamilyWorkLocked() const override;
    void OnNothingToSend() override;
    void PushLedState(IQuorellUI& face, uint32_t leds) override;

    // Gives the face the sensor state (the core's face lock; firmware lock not held).
    void PushSensorState();
    // The scene read-back's calls, outside the firmware lock (without an
    // owner the sequence ends).
    void RunLearnerCalls(const CSceneLearner::Calls& calls);

    // The group (1-16) of an input's key, 0 for none (GUI side).
    virtual int InputGroup(int input) const { return GetKeyGroup(input); }

private:
    // Lock held.
    void OccupancyResetLocked();
    // Hold ticks of an E2 hold byte (100 ms ticks; 2 s units with E2 38 bit 5).
    uint16_t HoldTicksLocked(uint8_t hold) const;
    void SetStateLocked(int state);
    void SetCurrentHoldLocked(uint8_t hold);
    void RetriggerLocked(uint8_t hold);
    bool AbsenceStepLocked();
    bool IsOwnRecordFrameLocked(int record, uint8_t a, uint8_t d) const;
    uint8_t Dip() const { return E2(kDipSwitchByte); }

    const bool enhancedInfrared_;
    int sensorState_ = kVacant;
    int shownState_ = -1;
    int outputState_ = -1;  // the state whose output ran and waits for its frames
    bool linkedVacant_ = false;
    uint16_t currentHold_ = 0;
    uint16_t retriggerHold_ = 0;
    uint16_t holdReportCount_ = 0;
};

class CpMultisensorDeviceEng final : public CpMultisensorFamilyEng<CpMultisensorPicWrapper> {
public:
    static constexpr int kModelVersion = 8;
    static constexpr int kTotalInputs = 18;
    static constexpr int kInfraredInputs = 13;
    static constexpr int kEnhancedIRSetting = 13;  // settings table entry "EnhancedIR"

    // The "EnhancedIR" setting read from the application's settings table.
    CpMultisensorDeviceEng(int deviceType, uint8_t shortAddress);
    // With the setting given (tests, tools).
    CpMultisensorDeviceEng(int deviceType, uint8_t shortAddress, bool enhancedInfrared);
    ~CpMultisensorDeviceEng() override;

    static bool IsFamilyType(int deviceType);
    static bool ReadEnhancedInfraredSetting();

    // Image, defaults, inputs and key manager, then the firmware's keys.
    void Initialise() override;
    bool AttachWindow(IQuorellUI* window) override;
    int GetInputCount() const override;
    int GetInputType(int input) const override;
    void DescribeInput(int input, int flags, std::string& text) override;
    bool HasSensitivitySetting() const override;
    bool IsButtonlessType() const;

    // Keys: the level keys 1-3 share destination and groups; in scene mode
    // input 4's group goes to record 5 too (CpSensorKeyRecords).

    // The scene bytes the sensor holds, in either mode.
    int GetSceneLevel(int scene) const override;
    void SetSceneLevel(int scene, int level) override;

protected:
    std::string DefaultName() const override;
    // Posted to the network when there is one.
    void ReportAborted(IEngineOwner& owner) override;

private:
    void WriteDefaults();
};
