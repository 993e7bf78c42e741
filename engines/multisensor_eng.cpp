/*
 * Models the occupancy sensor's firmware and, on top of it, the engine the UI works with.
 * Simulated presence or absence moves the sensor to a pending state, BuildIdlePlanLocked turns
 * that state into frames, and OnFrameTrackedLocked moves the state on when frames are seen on the
 * bus. Frames from other devices take the same route, so the state follows the line and not just
 * this sensor's own wishes. State, holds and image are shared under the firmware lock, and the
 * face and the owner are called with the lock released. Sensors with the same link byte agree on
 * when an area is vacant.
 */
#include "engines/multisensor_eng.h"

#include <algorithm>
#include <array>
#include <memory>

#include "dali/device_catalogue.h"
#include "dali/bus_answer.h"
#include "dali/dali_helpers.h"
#include "dali/device_type.h"
#include "dali/e2_layout.h"
#include "network/app_services.h"
#include "network/dali_subnet.h"
#include "network/engine_owner.h"
#include "network/ui_interfaces.h"

namespace {

constexpr FirmwareProfile kSensorProfile{
    CpMultisensorPicWrapper::kBuiltImageSize,
    CpMultisensorDeviceEng::kModelVersion,
    1,
    8,
    false,  // the sensor never answers
    true,
    false,  // no LEDs
};
constexpr int kDisableFirstRecord = 6;  // the 17-bit disable commands reach the infrared records
constexpr KeyLayout kSensorLayout{CpMultisensorPicWrapper::kKeyRecords, CpMultisensorPicWrapper::kRecordStart,
                                  kDisableFirstRecord};

// Factory mode byte and command of records 0-18.
constexpr std::array<uint8_t, CpMultisensorPicWrapper::kKeyRecords> kDefaultModes{
    2, 0, 160, 128, 132, 0, 129, 129, 129, 129, 129, 129, 129, 129, 0, 0, 3, 5, 5};
// Read together with kDefaultModes by record: record 1, presence on, has command 31 here, which is
// the go-to-scene-15 command that BuildIdlePlanLocked looks for on absence.
constexpr std::array<uint8_t, CpMultisensorPicWrapper::kKeyRecords> kDefaultCommands{
    31, 31, 29, 30, 254, 6, 16, 17, 18, 19, 20, 21, 22, 23, 16, 0, 31, 1, 2};
constexpr int kConstantLightRecord = 4;
constexpr uint8_t kConstantLightFade = 6;
constexpr uint8_t kModeOnOff = 6;
constexpr uint8_t kDimUpFade = 1;
constexpr uint8_t kDimDownFade = 2;

// E2 37-45 after the factory keys.
constexpr int kSettingsResetStart = 37;
// These are the same values as positions 5 to 13 of kDefaults32, so a key reset and a fresh engine
// end with equal settings. Change both together. The second value, 249, is the DIP byte 38.
constexpr std::array<uint8_t, 9> kSettingsReset{0, 249, 0, 8, 4, 8, 0, 0, 0};

// Commands.
constexpr uint8_t kOff = 0;
constexpr uint8_t kLastLevelCommand = 31;
// Go to scene is 16 plus the scene number, so scene 15 is 31, which is also the last of the level
// commands.
constexpr uint8_t kGoToScene15 = 31;
constexpr uint8_t kStoreActualLevelInDtr = 33;
// Store scene is 64 plus the scene number: 64 + 15 = 79.
constexpr uint8_t kStoreDtrAsScene15 = 79;
constexpr uint8_t kStoreScene0 = 64;
constexpr uint8_t kHoldCommand = 40;  // the maker's 17-bit hold-time command
constexpr uint8_t kDisableFirst = 140;
constexpr uint8_t kDisableLast = 143;
constexpr uint8_t kDtr = 0xA3;
constexpr uint8_t kBits17 = 17;

constexpr uint8_t kFirstGroupAddress = 0x80;
constexpr uint8_t kFirstSpecial = 0xA0;
constexpr uint8_t kBroadcastEven = 0xFE;
// Masks out the lowest address bit, which separates direct arc power from command frames, so that
// both forms of an address compare equal.
constexpr uint8_t kAddressBits = 0xFE;

// Tags.
constexpr uint8_t kTagOwnAbsence = 7;
constexpr uint8_t kTagHoldReport = 0x43;
constexpr uint8_t kTagNotOwn = 0x80;
constexpr uint8_t kIndicatorPresence = 0x20;

constexpr uint16_t kTicksPerHoldUnit = 20;  // 2 s of 100 ms ticks
constexpr uint16_t kShortHoldTicks = 10;    // 1 s

// Evidence bits.
constexpr int kEvidencePresenceOn = 1;
constexpr int kEvidencePresenceMin = 2;
constexpr int kEvidencePresenceOff = 4;
constexpr int kEvidenceOffDestination = 8;

constexpr int kPresenceOnRecord = 1;
constexpr int kPresenceMinRecord = 2;
constexpr int kPresenceOffRecord = 3;

// What a sensor's kind (the catalogue's sensorKind) makes of its settings and
// inputs, row by SensorKind.
struct SensorFacts {
    bool lowSensitivity = false;      // a fresh sensor's sensitivity is low
    bool sensitivitySetting = false;  // the sensitivity setting (firmware 6.0 on)
    bool undescribedInputs = false;   // inputs 0 and > 3 (without the setting) not described
    bool buttonless = false;          // no touch switch, no infrared
    bool pushButton = false;          // record 0 is a push button
};
constexpr auto kSensorFacts = std::to_array<SensorFacts>({
    {},
    {.lowSensitivity = true, .sensitivitySetting = true, .undescribedInputs = true},  // Detector
    {},                                                                               // Multisensor
    {.undescribedInputs = true},                                                      // DetectorInterface
    {.pushButton = true},                                                             // WallPir
    {.lowSensitivity = true, .buttonless = true},                                     // NoPushDetector
    {.lowSensitivity = true, .buttonless = true},                                     // NoPushMultisensor
});
// This catches a missing or surplus row but not two swapped ones; the rows must stay in the order
// of SensorKind.
static_assert(kSensorFacts.size() == kSensorKinds);

// The index is used unchecked, so SensorKindIndex must give a value below kSensorKinds for any
// type that gets here.
const SensorFacts& FactsOf(int deviceType) { return kSensorFacts[SensorKindIndex(deviceType)]; }

constexpr uint8_t kSensitivityLow = 9;
constexpr uint8_t kSensitivityHigh = 64;
constexpr int kSensitivityFirmware = 0x5FFFF;  // 6.0 and later have the setting

// E2 10-14 and 32-47 (37 and 38 follow from the key reset).
constexpr std::array<uint8_t, 5> kDefaults10{3, 10, 255, 129, 255};
constexpr std::array<uint8_t, 16> kDefaults32{0, 60, 6, 130, 1, 0, 249, 0, 8, 4, 8, 0, 0, 0, 255, 255};

// Indexed by key record, not by input; DescribeInput maps the input to its record first. Records 4
// and 5 share one name.
constexpr std::array<const char*, CpMultisensorPicWrapper::kKeyRecords> kRecordNames{"Touch Switch Input",
                                                                                     "Presence On Event",
                                                                                     "Presence Min Event",
                                                                                     "Presence Off Event",
                                                                                     "Constant Light Out",
                                                                                     "Constant Light Out",
                                                                                     "IR Selection 1",
                                                                                     "IR Selection 2",
                                                                                     "IR Selection 3",
                                                                                     "IR Selection 4",
                                                                                     "IR Selection 5",
                                                                                     "IR Selection 6",
                                                                                     "IR Selection 7",
                                                                                     "IR Selection 8",
                                                                                     "IR Wall Panel Right",
                                                                                     "IR Wall Panel Left",
                                                                                     "IR On/Off",
                                                                                     "IR Up",
                                                                                     "IR Down"};
constexpr const char* kPushButtonName = "Push Button";

}  // namespace

// ---------------------------------------------------------------------------
// Firmware model

CpMultisensorPicWrapper::CpMultisensorPicWrapper(int deviceType, uint8_t shortAddress, bool enhancedInfrared)
    : CpSceneSensorCore(deviceType, shortAddress, kSensorProfile, kSensorLayout),
      enhancedInfrared_(enhancedInfrared) {}

// A UI engine's destructor has already made these two calls when this one runs, so both must bear
// a second call.
CpMultisensorPicWrapper::~CpMultisensorPicWrapper() {
    CancelLearning();
    ShutDownFirmware();
}

uint16_t CpMultisensorPicWrapper::HoldTicksLocked(uint8_t hold) const {
    // With long holds a hold of 6 is 6 * 20 = 120 ticks, or 12 s, and the largest, 255, is 5100
    // and fits 16 bits. Otherwise the hold value is ignored and each hold lasts 10 ticks.
    return (Dip() & kDipLongHolds) ? static_cast<uint16_t>(kTicksPerHoldUnit * hold) : kShortHoldTicks;
}

void CpMultisensorPicWrapper::GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const {
    DefaultKeyOfRows(kDefaultModes, kDefaultCommands, record, mode, command);
}

uint8_t CpMultisensorPicWrapper::DefaultFadeTime(int record, uint8_t mode, uint8_t command) const {
    // The on/off mode is tested first, so record 4 in that mode gets fade 1 or 2 by its command
    // and not the constant-light fade.
    if (mode == kModeOnOff) return command != 0 ? kDimUpFade : kDimDownFade;
    return record == kConstantLightRecord ? kConstantLightFade : 0;
}

void CpMultisensorPicWrapper::OnKeysRestoredLocked() {
    for (std::size_t i = 0; i < kSettingsReset.size(); ++i) {
        SetE2(kSettingsResetStart + static_cast<int>(i), kSettingsReset[i]);
    }
    // Must follow the loop: the loop rewrites the DIP byte, and the reset chooses its state by the
    // DIP bits.
    OccupancyResetLocked();
}

void CpMultisensorPicWrapper::OnMemoryWrittenLocked(int offset) {
    // The DIP bits select the hold length and whether detection is on, so a state and holds from
    // before the change would no longer fit.
    if (offset == MultisensorE2::kDipSwitchByte) OccupancyResetLocked();
}

void CpMultisensorPicWrapper::OccupancyResetLocked() {
    currentHold_ = 0;
    retriggerHold_ = 0;
    holdReportCount_ = 0;
    ChangeIndicatorLocked(0, kIndicatorPresence);
    SetStateLocked((Dip() & kDipPresenceOff) ? kDetectionOff : kVacant);
}

void CpMultisensorPicWrapper::SetStateLocked(int state) {
    // outputState_ remembers the state whose frames are already planned. A real change forgets it
    // so that the new state gets its own frames, while setting the same state again keeps it and
    // does not send them twice.
    if (state != sensorState_) outputState_ = -1;
    sensorState_ = state;
}

bool CpMultisensorPicWrapper::WriteSensorByte(int offset, uint8_t value) {
    bool linked = false;
    {
        // The flag is copied in a lock scope of its own, so that the face below is called without
        // the lock.
        auto lock = LockFirmware();
        linked = linkedVacant_;
    }
    if (offset == MultisensorE2::kDipSwitchByte) {
        WithFaceAs<IMultisensorUI>([&](IMultisensorUI& face) { face.SetSensorState(value, 0, linked); });
    }
    auto lock = LockFirmware();
    SetE2(offset, value);
    // The new byte must be in the image before the reset, which reads the DIP bits from there.
    if (offset == MultisensorE2::kDipSwitchByte) OccupancyResetLocked();
    return true;
}

CpMultisensorPicWrapper::OccupancyState CpMultisensorPicWrapper::GetOccupancyState() const {
    // One lock for all the fields, so that state, holds and learner steps match each other.
    auto lock = LockFirmware();
    OccupancyState s;
    s.sensorState = sensorState_;
    s.linkedVacant = linkedVacant_;
    s.currentHold = currentHold_;
    s.retriggerHold = retriggerHold_;
    s.holdReportCount = holdReportCount_;
    s.learnState = learner_.LearnState();
    s.readbackStep = learner_.ReadbackStep();
    s.readbackScene = learner_.Scene();
    s.holdsEvents = learner_.HoldsEvents();
    return s;
}

// ---- key tracking ----

bool CpMultisensorPicWrapper::KeyConcernsFrameLocked(int /*record*/, uint8_t destination, uint8_t groupsLow,
                                                     uint8_t groupsHigh, uint8_t a) const {
    // A frame concerns the record when it goes to its destination, in either the arc power or the
    // command form, to broadcast, or to a group the record lists.
    if (((destination ^ a) & kAddressBits) == 0) return true;
    if (a >= kBroadcastEven) return true;
    if (a >= kFirstGroupAddress && a < kFirstSpecial) {
        // Address 0x93 gives (0x93 >> 1) & 15 = 9, which is bit 1 of the high group byte; groups 0
        // to 7 are in the low one.
        const int group = (a >> 1) & 15;
        const uint8_t mask = group < 8 ? groupsLow : groupsHigh;
        return (mask >> (group % 8)) & 1;
    }
    return false;
}

bool CpMultisensorPicWrapper::DisableConcernsLocked(int record, uint8_t d) const {
    return record >= kDisableFirstRecord && d >= kDisableFirst && d <= kDisableLast;
}

bool CpMultisensorPicWrapper::IsOwnRecordFrameLocked(int record, uint8_t a, uint8_t d) const {
    const int offset = kRecordStart + CKeyManager::kRecordSize * record;
    // Compares the whole address byte, lowest bit included, and the command. The record's group
    // bytes do not count here, so a frame to one of its groups is no match.
    return a == E2(offset + CKeyManager::kDestinationByte) && d == E2(offset + CKeyManager::kCommandByte);
}

void CpMultisensorPicWrapper::SetCurrentHoldLocked(uint8_t hold) {
    currentHold_ = HoldTicksLocked(hold);
    // A hold that now lasts at least as long as the retrigger asked for makes the extension
    // needless. With 120 new ticks a retrigger of 100 is dropped, while one of 200 stays.
    if (retriggerHold_ <= currentHold_) {
        retriggerHold_ = 0;
        holdReportCount_ = 0;
    }
}

void CpMultisensorPicWrapper::RetriggerLocked(uint8_t hold) {
    const uint16_t ticks = HoldTicksLocked(hold);
    retriggerHold_ = ticks;
    // A retrigger is reported at once when no more than half of the hold is left, and otherwise
    // put off. For 120 ticks, 50 left reports now, 100 left sets the count to 2 * (100 - 60) = 80,
    // and 120 or more left needs no count.
    if (ticks / 2 >= currentHold_) {
        // Depends on the numeric order of the states: those above kSwitchOffHoldReport report as
        // occupied, the others as a switch-off hold.
        SetStateLocked(sensorState_ > kSwitchOffHoldReport ? kOccupiedReport : kSwitchOffHoldReport);
        holdReportCount_ = 0;
    } else if (currentHold_ < ticks) {
        holdReportCount_ = static_cast<uint16_t>(2 * (currentHold_ - ticks / 2));
    } else {
        holdReportCount_ = 0;
    }
}

void CpMultisensorPicWrapper::OnFrameTrackedLocked(uint8_t bits, uint8_t a, uint8_t d) {
    int evidence = 0;
    if (IsOwnRecordFrameLocked(kPresenceOnRecord, a, d)) evidence |= kEvidencePresenceOn;
    if (IsOwnRecordFrameLocked(kPresenceMinRecord, a, d)) evidence |= kEvidencePresenceMin;
    if (IsOwnRecordFrameLocked(kPresenceOffRecord, a, d)) evidence |= kEvidencePresenceOff;
    const int offOffset = kRecordStart + CKeyManager::kRecordSize * kPresenceOffRecord;
    // This test is wider than the three above: it accepts a frame with any command, as long as it
    // reaches the loads that the presence-off record controls.
    if (KeyConcernsFrameLocked(kPresenceOffRecord, E2(offOffset + CKeyManager::kDestinationByte),
                               E2(offOffset + CKeyManager::kGroups1To8Byte),
                               E2(offOffset + CKeyManager::kGroups9To16Byte), a)) {
        evidence |= kEvidenceOffDestination;
    }
    if (evidence == 0) return;

    // With detection switched off no frame may start a hold or a presence, so the state is pinned
    // before the evidence is weighed.
    if (Dip() & kDipPresenceOff) {
        SetStateLocked(kDetectionOff);
        return;
    }
    const uint8_t tag = LastTagLocked();
    const bool directArc = !(a & 1);
    // In a direct arc frame the data byte is a level, so it is not compared with the command
    // numbers; otherwise commands 0 to 31 count as setting a level.
    const bool level = directArc || d <= kLastLevelCommand;
    auto occupied = [&] {
        SetCurrentHoldLocked(E2(MultisensorE2::kPresenceHoldByte));
        SetStateLocked(kOccupied);
        // When another sensor reported the presence, this one has seen nobody itself and counts as
        // vacant for the link. Its own presence clears the flag.
        linkedVacant_ = tag == kTagNotOwn && LastRelationLocked() == BusRelation::Sensor;
    };
    // Comes before the tests by command, since the presence-on record can hold a command that is
    // not a level, and its frame still means presence.
    if (evidence & kEvidencePresenceOn) {
        occupied();
    } else if (!level) {
        if (bits == kBits17 && d == kHoldCommand) {
            // The new hold is taken from the DTR, in the units that the hold report put there.
            SetCurrentHoldLocked(DtrLocked());
            if (tag == kTagHoldReport &&
                (sensorState_ == kSwitchOffHoldReport || sensorState_ == kOccupiedReport)) {
                // Once the sensor's own report is out, the state returns to the hold it came from.
                // This subtracts one, so each report state must stay numbered right after its hold
                // state.
                SetStateLocked(sensorState_ - 1);
            }
        }
    } else if (d == kOff) {
        // Off is 0 both as a command and as an arc power level, so this branch serves both and
        // must stand before the arc power one.
        SetCurrentHoldLocked(E2(MultisensorE2::kSwitchOffHoldByte));
        SetStateLocked(kSwitchOffHold);
        ChangeIndicatorLocked(0, kIndicatorPresence);
    } else if (directArc) {
        // Another arc power level: no evidence of presence or absence.
    } else if (evidence & (kEvidencePresenceMin | kEvidencePresenceOff)) {
        // The tag decides here, not the bytes: a frame tagged as the presence-min record opens the
        // second hold, and other matching frames end the occupancy.
        if (tag == kPresenceMinRecord) {
            retriggerHold_ = HoldTicksLocked(E2(MultisensorE2::kSecondHoldByte));
            SetStateLocked(kSecondHold);
        } else {
            SetStateLocked(kVacant);
            ChangeIndicatorLocked(0, kIndicatorPresence);
        }
    } else {
        // Just the off destination matched, with a level command other than off: somebody set the
        // lights, which is taken as a sign of presence.
        occupied();
    }
}

// ---- occupancy output ----

bool CpMultisensorPicWrapper::HasFamilyWorkLocked() const {
    // A waiting key event goes first; the occupancy frames are held back until none is pending.
    if (!(PendingKeyEventLocked() & kNoKeyEvent)) return false;
    if (sensorState_ == outputState_) return false;  // its frames are on their way
    switch (sensorState_) {
    case kSwitchOffHoldReport:
    case kPresenceOnPending:
    case kOccupiedReport:
    case kAbsencePending:
    case kPresenceMinPending:
    case kPresenceOffPending: return true;
    default: return false;
    }
}

// Turns a pending state into frames. Setting outputState_ marks them as planned, and mostly the
// state itself moves on in OnFrameTrackedLocked when the frame is seen. The minimum and off steps
// fall back when their record cannot be queued: from minimum to off, and from off straight to
// vacant.
void CpMultisensorPicWrapper::BuildIdlePlanLocked() {
    if (sensorState_ == outputState_) return;
    const uint8_t reportTo = E2(kReportDestinationByte);
    auto presenceOff = [&] {
        if (QueueKeyEventLocked(kPresenceOffRecord)) {
            RunKeyActionLocked(kPresenceOffRecord);
            outputState_ = sensorState_;
        } else {
            SetStateLocked(kVacant);
        }
    };
    auto presenceMin = [&] {
        if (QueueKeyEventLocked(kPresenceMinRecord)) {
            RunKeyActionLocked(kPresenceMinRecord);
            outputState_ = sensorState_;
        } else {
            presenceOff();
        }
    };
    switch (sensorState_) {
    case kSwitchOffHoldReport:
    case kOccupiedReport: {
        PlanFrames report;
        report.plan = kPlanDtr | kPlanMain;
        report.address = reportTo;
        // Turns ticks back into hold units: 120 ticks become 6. A short hold of 10 ticks becomes
        // 0, a value HoldTicksLocked does not use when holds are short.
        report.dtrValue = static_cast<uint8_t>(retriggerHold_ / kTicksPerHoldUnit);
        report.data3 = kHoldCommand;
        report.tag = kTagHoldReport;
        report.use17Bit = true;
        SetPlanLocked(report);
        outputState_ = sensorState_;
        break;
    }
    case kPresenceOnPending:
        if (!(Dip() & kDipLongHolds)) ChangeIndicatorLocked(kIndicatorPresence, 0);
        RunKeyActionLocked(kPresenceOnRecord);
        outputState_ = sensorState_;
        break;
    case kAbsencePending:
        // The link's level is saved before the presence-min frame changes it. The factory command
        // of the presence-on record is 31, so a sensor with factory keys takes this way.
        if (E2(kPresenceOnCommandByte) == kGoToScene15) {
            // The link address's actual level becomes its scene 15, which
            // the next presence recalls.
            PlanFrames store;
            store.plan = kPlanFirst | kPlanFirstRider | kPlanSecond | kPlanSecondRider;
            store.address = E2(kLinkByte);
            store.data1 = kStoreActualLevelInDtr;
            store.data2 = kStoreDtrAsScene15;
            store.tag = kTagOwnAbsence;
            SetPlanLocked(store);
            // The store frames are planned now; the state change clears outputState_, so the
            // presence-min record is left for the next idle plan.
            SetStateLocked(kPresenceMinPending);
        } else {
            SetStateLocked(kPresenceMinPending);
            // With no store frames to wait for, the minimum step can use this same plan.
            presenceMin();
        }
        break;
    case kPresenceMinPending: presenceMin(); break;
    case kPresenceOffPending: presenceOff(); break;
    default: break;
    }
}

void CpMultisensorPicWrapper::OnNothingToSend() { PushSensorState(); }

// shownState_ is noted under the lock together with the copies, so OnBusFrame can tell whether the
// face lags behind. The face is called after the lock is released.
void CpMultisensorPicWrapper::PushSensorState() {
    uint8_t dip = 0;
    int state = 0;
    bool linked = false;
    {
        auto lock = LockFirmware();
        dip = Dip();
        state = sensorState_;
        linked = linkedVacant_;
        shownState_ = state;
    }
    WithFaceAs<IMultisensorUI>([&](IMultisensorUI& face) { face.SetSensorState(dip, state, linked); });
}

void CpMultisensorPicWrapper::PushLedState(IQuorellUI& face, uint32_t leds) {
    if (IMultisensorUI* typed = FaceAs<IMultisensorUI>(face)) typed->SetLedState(static_cast<uint16_t>(leds));
}

// ---- presence and absence ----

bool CpMultisensorPicWrapper::AbsenceStepLocked() {
    // Just the three running holds can end in absence. A switch-off hold ends without frames,
    // occupied leads to the absence frames, and the second hold to presence off. Other states
    // return false and stay, so a repeated absence does not restart frames already pending.
    switch (sensorState_) {
    case kSwitchOffHold: SetStateLocked(kVacant); return true;
    case kOccupied: SetStateLocked(kAbsencePending); return true;
    case kSecondHold: SetStateLocked(kPresenceOffPending); return true;
    default: return false;
    }
}

void CpMultisensorPicWrapper::SimulatePresence() {
    {
        auto lock = LockFirmware();
        // The area is already held occupied by a linked sensor, so it is enough to note that this
        // one sees somebody too; no frame and no retrigger follow.
        if (sensorState_ == kOccupied && linkedVacant_) {
            linkedVacant_ = false;
        } else {
            switch (sensorState_) {
            case kDetectionOff: break;
            case kSwitchOffHold:
            // Each retrigger uses the hold byte of the state it prolongs, so a switch-off hold is
            // not stretched to the presence hold.
            case kSwitchOffHoldReport: RetriggerLocked(E2(MultisensorE2::kSwitchOffHoldByte)); break;
            case kOccupied:
            case kOccupiedReport: RetriggerLocked(E2(MultisensorE2::kPresenceHoldByte)); break;
            default:
                // The state becomes pending only if the key event was accepted; otherwise it
                // stays, and a later presence can try again.
                if (QueueKeyEventLocked(kPresenceOnRecord)) SetStateLocked(kPresenceOnPending);
                break;
            }
        }
    }
    RequestBusTime();
}

void CpMultisensorPicWrapper::SimulateAbsence() {
    IEngineOwner* owner = GetSystem();
    int state = 0;
    uint8_t link = 0;
    {
        auto lock = LockFirmware();
        state = sensorState_;
        link = E2(kLinkByte);
        // Must be set before the owner is asked below: IsLinkedSensorIdle reports this flag, and
        // without it this sensor would keep its own link from being idle.
        if (state == kOccupied) linkedVacant_ = true;
    }
    if (state == kSwitchOffHold) {
        // Every sensor of the link, this one included (no lock held: the call
        // comes back here).
        if (owner) owner->BroadcastLinkedAbsence(link);
        return;
    }
    if (state == kOccupied) {
        if (!owner) return;
        // The absence frames go out when the whole link is idle. Until then this sensor stays
        // occupied, and the face is told that just this one is vacant.
        if (owner->AreLinkedSensorsIdle(link)) {
            {
                auto lock = LockFirmware();
                // The lock was given up while the owner was asked, so the step looks at the state
                // afresh instead of relying on the copy.
                AbsenceStepLocked();
            }
            RequestBusTime();
        } else {
            uint8_t dip = 0;
            {
                auto lock = LockFirmware();
                dip = Dip();
            }
            WithFaceAs<IMultisensorUI>(
                [&](IMultisensorUI& face) { face.SetSensorState(dip, kOccupied, true); });
        }
        return;
    }
    {
        auto lock = LockFirmware();
        // Of the states that get here, the second hold moves on to presence off; for the others
        // the step changes nothing.
        AbsenceStepLocked();
    }
    RequestBusTime();
}

void CpMultisensorPicWrapper::OnLinkedAbsence(uint8_t link) {
    {
        auto lock = LockFirmware();
        // The broadcast names a link, and sensors of another link ignore it. Each sensor that
        // matches takes the step from its own state, whatever state the sender was in.
        if (link != E2(kLinkByte)) return;
        AbsenceStepLocked();
    }
    RequestBusTime();
}

bool CpMultisensorPicWrapper::IsLinkedSensorIdle(uint8_t link) const {
    auto lock = LockFirmware();
    // A sensor of another link answers true, so that it does not hold up a link it has no part in.
    return link == E2(kLinkByte) ? linkedVacant_ : true;
}

// ---- bus ----

int CpMultisensorPicWrapper::GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) {
    // Transaction and readback frames go before the core's own, so key and occupancy frames wait
    // while either has something to send.
    if (GetTransactionFrame(bits, frame, flag) || ReadbackFrame(bits, frame, flag)) return 0;
    return CpPicWrapperCore::GetFrameToSend(bits, frame, flag);
}

int CpMultisensorPicWrapper::OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer,
                                        bool sentTwice, bool sentByUs) {
    // While a transaction runs, its frames go to the core alone: the readback, the face update and
    // the scene learning below are passed over.
    if (relation == BusRelation::Own && HasRunningTransaction()) {
        return CpPicWrapperCore::OnBusFrame(relation, bits, frame, answer, sentTwice, sentByUs);
    }
    if (relation == BusRelation::Own) {
        int readback = 0;
        if (AdvanceReadback(answer, readback)) return readback;
    }
    // The core goes first, because tracking the frame may change the state that is compared with
    // the shown one next.
    const int result = CpPicWrapperCore::OnBusFrame(relation, bits, frame, answer, sentTwice, sentByUs);
    bool changed = false;
    {
        auto lock = LockFirmware();
        changed = sensorState_ != shownState_;
    }
    if (changed) PushSensorState();

    // Scene learning: online, command frames for the sensor.
    IEngineOwner* owner = GetSystem();
    const auto a = static_cast<uint8_t>(frame >> 8);
    const auto d = static_cast<uint8_t>(frame);
    // Unlike the 746, this model leaves out direct arc power frames, whose lowest address bit is
    // 0, so that a level is not mistaken for a command.
    if (!owner || !owner->IsOnline() || bits != 16 || !(a & 1)) return result;
    CSceneLearner::Calls calls;
    {
        auto lock = LockFirmware();
        // Input 2 is record 2 in every mode: its group is the link byte's.
        const int group = KeyDestinationGroup(E2(kLinkByte));
        if (!IsFrameForSensor(a, E2(LoadImage::kShortAddress), group)) return result;
        calls = learner_.OnCommand(d, sentTwice);
    }
    // Served after the lock scope has ended, as the calls go out to the owner.
    RunLearnerCalls(calls);
    return result;
}

void CpMultisensorPicWrapper::RunLearnerCalls(const CSceneLearner::Calls& calls) {
    IEngineOwner* owner = GetSystem();
    // Without an owner nobody can carry out the calls, so learning is ended rather than left
    // waiting for them.
    if (!owner) {
        (void)EndLearning();
        return;
    }
    ServeLearnerCalls(*owner, calls);
}

void CpMultisensorPicWrapper::SetDefaultScenes() {
    RequestBusTime();
    const int g3 = InputGroup(3);
    const int g4 = InputGroup(4);
    // Without a group for input 4 there are no loads to preset (and no
    // address to send to: group 0 would be short address 63).
    if (g3 == g4 || g4 == 0) return;
    const uint8_t address = GroupCommandAddress(g4);
    struct Preset {
        int scene;
        uint8_t level;
    };
    constexpr int kPercentScenes = 4;
    constexpr int kPercentStep = 25;
    std::array<Preset, 7> presets{};
    // Scenes 0 to 3 get 100, 75, 50 and 25 percent as arc levels, capped at 254 because 255 is no
    // level in DALI. Scenes 4 to 12 are not preset.
    for (int i = 0; i < kPercentScenes; ++i) {
        const uint16_t level = PercentToArcLevel(100 - kPercentStep * i);
        presets[static_cast<std::size_t>(i)] =
            Preset{i, static_cast<uint8_t>(std::min<uint16_t>(level, 254))};
    }
    presets[4] = Preset{13, 1};
    presets[5] = Preset{14, 0};
    presets[6] = Preset{15, 254};
    for (const Preset& preset : presets) {
        // The image is kept in step with the loads. The DTR must be loaded before the store
        // command, which takes its level from there: scene 2 sends the level for 50 percent, then
        // command 66.
        SetByte(kSceneLevelsByte + preset.scene, preset.level, false);
        IssueCommand(kDtr, preset.level, 16);
        IssueCommand(address, kStoreScene0 + preset.scene, 16);
    }
}

// ---------------------------------------------------------------------------
// UI side

bool CpMultisensorDeviceEng::IsFamilyType(int deviceType) {
    return IsEngineClass(deviceType, EngineClass::Multisensor);
}

bool CpMultisensorDeviceEng::ReadEnhancedInfraredSetting() {
    uint32_t value = 0;
    // A setting that is absent counts as off, just like one with the value 0.
    return GetApp().GetRegistryManager().GetDword(value, kEnhancedIRSetting) && value != 0;
}

// The setting is read once, when the engine is built, and then passed on as a plain flag.
CpMultisensorDeviceEng::CpMultisensorDeviceEng(int deviceType, uint8_t shortAddress)
    : CpMultisensorDeviceEng(deviceType, shortAddress, ReadEnhancedInfraredSetting()) {}

CpMultisensorDeviceEng::CpMultisensorDeviceEng(int deviceType, uint8_t shortAddress, bool enhancedInfrared)
    : CpMultisensorFamilyEng(deviceType, shortAddress, enhancedInfrared) {
    CpMultisensorDeviceEng::Initialise();
}

// Stops learning and firmware while this class's overrides are still in place; the firmware class
// repeats the calls in its own destructor.
CpMultisensorDeviceEng::~CpMultisensorDeviceEng() {
    CancelLearning();
    ShutDownFirmware();
}

void CpMultisensorDeviceEng::WriteDefaults() {
    WriteFactoryBytes(kWriteProtectByte, kDefaults10, MultisensorE2::kSensitivityByte, kDefaults32);
    const uint8_t sensitivity = FactsOf(GetDeviceType()).lowSensitivity ? kSensitivityLow : kSensitivityHigh;
    // Must come after the factory bytes, whose second block starts at this very byte with 0. The
    // sensor's kind then makes it 9 or 64.
    SetByte(MultisensorE2::kSensitivityByte, sensitivity, false);
}

void CpMultisensorDeviceEng::Initialise() {
    SetIRInputCount(kInfraredInputs);
    // The size has to be right before the defaults are written at their offsets.
    if (GetSize() != kImageSize) Resize(kImageSize);
    WriteDefaults();
    SetTotalInputCount(kTotalInputs);
    AllocateSubDeviceNames(kTotalInputs);
    // A code the table does not know gets the records of the engine's type.
    InstallKeyManager<CKeyManagerMultisensor>(IsEnhancedInfrared());
    CpMultisensorPicWrapper::Initialise();
}

std::string CpMultisensorDeviceEng::DefaultName() const {
    // Named by the product its code says it is: a device matched to a
    // sensor's class keeps its own digits.
    constexpr uint32_t kDigitsMask = 0xFFFF;
    // Drops the lowest four bits of the product code and keeps the next sixteen: 0x12345 gives
    // 0x1234. A code of 0 in a catalogue row does not take part in the comparison.
    const auto digits = static_cast<unsigned>((DecodeProductCode() >> 4) & kDigitsMask);
    for (const DeviceCatalogueRow& row : DeviceCatalogueRows()) {
        if (row.engineClass != EngineClass::Multisensor) continue;
        const bool ours = std::any_of(row.codes.begin(), row.codes.end(), [digits](uint64_t code) {
            return code != 0 && ((code >> 4) & kDigitsMask) == digits;
        });
        if (!ours) continue;
        // The first matching row decides, by its unit name, then its prefix with the digits, then
        // its plain name. A row with none of these ends the search, and the general name is used.
        if (!row.unitName.empty()) return std::string(row.unitName);
        if (!row.namePrefix.empty())
            return ProductDigitsName(std::string(row.namePrefix).c_str(), kDigitsMask);
        if (!row.name.empty()) return std::string(row.name);
        break;
    }
    return ProductDigitsName("Multisensor", kDigitsMask);
}

bool CpMultisensorDeviceEng::AttachWindow(IQuorellUI* window) {
    const std::optional<std::string> caption = BindTypedFace<IMultisensorUI>(window);
    if (!caption) return false;
    const int type = DecodeDeviceType();
    const uint8_t dip = ReadImageByte(MultisensorE2::kDipSwitchByte);
    // State and DIP byte are fetched before the face is entered, so the callback itself takes no
    // firmware lock.
    const int state = GetOccupancyState().sensorState;
    WithFaceAs<IMultisensorUI>([&](IMultisensorUI& sensor) {
        sensor.SetDeviceType(type);
        sensor.SetCaptionText(*caption);
        sensor.SetLedState(0);
        sensor.SetSensorState(dip, state, false);
    });
    return true;
}

bool CpMultisensorDeviceEng::IsButtonlessType() const { return FactsOf(GetDeviceType()).buttonless; }

bool CpMultisensorDeviceEng::HasSensitivitySetting() const {
    if (!FactsOf(GetDeviceType()).sensitivitySetting) return false;
    const int version = GetFirmwareVersion();
    // A version of 0 counts as having the setting as well. Otherwise 0x60000 passes and 0x5FFFF
    // does not.
    return version == 0 || version > kSensitivityFirmware;
}

int CpMultisensorDeviceEng::GetInputCount() const {
    const bool sceneMode = HasScenes();
    const int n = sceneMode ? kTotalInputs : kTotalInputs - 1;
    const bool noInfrared = !(ReadImageByte(kInfraredByte) & 1) ||
                            (ReadImageByte(MultisensorE2::kDipSwitchByte) & kDipInfraredOff) ||
                            IsButtonlessType();
    if (noInfrared) return n - kInfraredInputs;
    constexpr int kHiddenInfrared = 4;
    // Without the enhanced setting four infrared inputs are hidden. GetInputType subtracts the
    // same four, so the two constants must stay equal.
    return IsEnhancedInfrared() ? n : n - kHiddenInfrared;
}

int CpMultisensorDeviceEng::GetInputType(int input) const {
    if (!IsInputUsed(input)) return CpMultisensorPicWrapper::GetInputType(input);
    constexpr int kHiddenInfrared = 4;
    int infrared = 0;
    if (!IsIRDisabled() && !IsButtonlessType()) {
        infrared = IsEnhancedInfrared() ? kInfraredInputs : kInfraredInputs - kHiddenInfrared;
    }
    return SensorInputType(input, infrared);
}

void CpMultisensorDeviceEng::DescribeInput(int input, int flags, std::string& text) {
    const SensorFacts& facts = FactsOf(GetDeviceType());
    // These returns stand before the clear on purpose of keeping the caller's text; past the
    // clear, an input out of use yields an empty text.
    if (facts.undescribedInputs && (input == 0 || (input > 3 && !HasSensitivitySetting()))) {
        return;  // not described: the text stays as it was
    }
    if (IsButtonlessType() && input == 0) return;
    text.clear();
    if (!IsInputUsed(input) || input >= GetInputCount()) return;
    // The cast is unchecked and relies on Initialise having installed this kind of key manager.
    const auto* keys = static_cast<const CKeyManagerMultisensor*>(GetKeyManager());
    if (!keys) return;
    const int record = keys->MapKey(input);
    // The mapped record indexes kRecordNames next, so a result outside the table has to end here.
    if (record < 0 || record >= kKeyRecords) return;
    text =
        (facts.pushButton && record == 0) ? kPushButtonName : kRecordNames[static_cast<std::size_t>(record)];
    AppendInputActionText(input, flags, text);
}

// ---- scenes ----

int CpMultisensorDeviceEng::GetSceneLevel(int scene) const {
    // Gives 0xFF for a scene out of range. Scene mode is not asked for here, unlike in the 746
    // engine.
    if (scene < 0 || scene >= kScenes) return 0xFF;
    return ReadImageByte(kSceneLevelsByte + scene);
}

void CpMultisensorDeviceEng::SetSceneLevel(int scene, int level) {
    if (scene < 0 || scene >= kScenes) return;
    // The level is clamped to a byte and put in the image first, as WriteE2 gets just the offset
    // and the length.
    SetByte(kSceneLevelsByte + scene, static_cast<uint8_t>(std::clamp(level, 0, 0xFF)), false);
    WriteE2(kSceneLevelsByte + scene, 1);
}

void CpMultisensorDeviceEng::ReportAborted(IEngineOwner& owner) {
    // With a network the event is posted there; without one the owner is told directly, so that
    // the abort is still reported.
    if (CDaliSubnet* network = GetApp().GetNetwork()) {
        network->PostEvent(SystemEvent::Aborted, 0);
    } else {
        owner.OnEvent(SystemEvent::Aborted, 0);
    }
}

static_assert(CpMultisensorPicWrapper::kDipSwitchByte == MultisensorE2::kDipSwitchByte);
