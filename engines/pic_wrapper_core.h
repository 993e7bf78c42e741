#pragma once

// The firmware core of the maker's control devices: the microcontroller
// firmware of a panel (and of the later sensor, rotary, slider, input-unit and
// EnOcean families) re-hosted on the engine's memory image. One class, driven
// by a family profile (FirmwareProfile, KeyLayout) and a few family hooks.
//
// What the core does:
//   - sees every forward frame on the bus, answers the queries addressed to
//     the device, the addressing special commands and the maker's 17-bit
//     memory commands (every memory access bounded by the image);
//   - follows the level commands sent to its keys' destinations and keeps the
//     per-key flags (LED, off, direction, disabled) in VolatileFlags;
//   - turns key events of the device window into a transmit plan of up to four
//     frames, sent in consecutive bus turns, and repeats a held key's frame on
//     a 100 ms tick.
//
// Threads: the marshaller thread calls GetFrameToSend / OnBusFrame /
// ReceiveFrame / PredictReply, the GUI thread the key and window operations,
// the tick's thread TickProc. All firmware state (and the image bytes the
// firmware writes) is guarded by one lock per engine, never held while calling
// the owner (QueueRequest), the face or the tick source. The face pointer has a
// lock of its own, held while the face is called. The most-derived destructor
// calls ShutDownFirmware first: the tick is stopped (synchronously) and the
// engine's queued requests are withdrawn before anything goes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "dali/dali_helpers.h"
#include "dali/device_type.h"
#include "dali/input_kind.h"
#include "engines/face_slot.h"
#include "engines/firmware_tick.h"
#include "engines/key_manager.h"
#include "network/engine.h"
#include "network/ui_interfaces.h"

// The keys that one bit of SelectedInputs (physical selection) stands for:
// QUERY GROUPS answers from the group bytes of `firstKey`, ADD TO GROUP
// restores keys firstKey..lastKey.
struct SelectionKeys {
    uint8_t bit;
    uint8_t firstKey;
    uint8_t lastKey;
};

// An E2 byte and the value RESET gives it after the factory key records.
struct E2Value {
    uint8_t offset;
    uint8_t value;
};

// What differs between the firmware families, as data.
struct FirmwareProfile {
    uint16_t imageSize;
    int modelVersion;      // GetModelVersion: major << 16 | minor
    uint8_t versionMajor;  // answers to the 17-bit queries 229 and 230
    uint8_t versionMinor;
    bool answers;               // false: the model never answers a query
    bool terminateUnlocks;      // TERMINATE clears the lock bit (E2 11 bit 7)
    bool hasLedFlags;           // keys light LEDs from the level commands they see
    bool modelKeyRows = true;   // records 0-7 take the panels' factory rows by model byte (E2 16)
    uint16_t testOnlyKeys = 0;  // bit k: a key event of key k is only tested, never stored
                                // (the family's own path sends for it)
    // By SelectedInputs bit, in the order QUERY GROUPS looks at them.
    std::span<const SelectionKeys> selections{};
    std::span<const E2Value> resetBytes{};
    bool keyEventsMarkIndicator = false;      // every key event sets Indicator bit 0
    bool memoryReadRewritesSettings = false;  // Read E2 first rewrites E2 10-24 (marks modified)
};

// The key records of one device type.
struct KeyLayout {
    int keyCount = 0;      // n: records 0..n-1
    int recordStart = 32;  // E2 offset of record 0
    int buttonCount = 0;   // records below are buttons for the disable commands, the rest infrared
};

class CpPicWrapperCore : public CpDaliDeviceEngine {
public:
    static constexpr int kVolatileBytes = 9;
    static constexpr int kFlagCount = kVolatileBytes * 8;  // flags from 72 on are not stored

    // E2 bytes every family shares.
    static constexpr int kRandomAddressHigh = 7;
    static constexpr int kWriteProtectByte = 10;
    static constexpr int kPressTimeByte = 11;  // bit 7: panel locked
    static constexpr int kResetByte12 = 12;
    static constexpr int kResetByte13 = 13;
    static constexpr int kPresenceByte = 17;
    static constexpr uint8_t kLockBit = 0x80;
    static constexpr uint8_t kDefaultPressTime = 10;
    static constexpr uint8_t kReset12Value = 0xFF;
    static constexpr uint8_t kReset13Value = 0x81;

    // PendingKeyEvent.
    static constexpr uint8_t kNoKeyEvent = 0x80;
    static constexpr uint8_t kHoldEvent = 0x40;
    static constexpr uint8_t kKeyIndexMask = 0x3F;

    // TransmitPlan bits.
    static constexpr uint8_t kPlanDtr = 0x80;
    static constexpr uint8_t kPlanFirst = 0x40;
    static constexpr uint8_t kPlanFirstRider = 0x20;
    static constexpr uint8_t kPlanSecond = 0x10;
    static constexpr uint8_t kPlanSecondRider = 0x08;
    static constexpr uint8_t kPlanMain = 0x04;
    static constexpr uint8_t kPlanDirectArc = 0x02;
    static constexpr uint8_t kPlanRepeat = 0x01;

    // The firmware's registers: live in the engine, copied out as its state.
    struct FirmwareRegisters {
        uint8_t transmitPlan = 0;
        uint8_t pendingKeyEvent = kNoKeyEvent;
        uint8_t dtr = 0;
        bool initialised = false;
        bool physicalSelection = false;
        bool writeEnabled = false;
        bool searchEqual = false;
        bool compareHit = false;
        bool notWithdrawn = false;
        uint32_t searchAddress = 0;
        uint32_t randomAddress = 0;
        uint8_t groupsLow = 0;
        uint8_t groupsHigh = 0;
        uint8_t indicator = 0;
        uint8_t selectedInputs = 0;  // bit 0 panel inputs (sliders: bit i slider i), bit 7 infrared
        uint32_t ledWord = 0;
        std::array<uint8_t, kVolatileBytes> volatileFlags{};
    };
    // A snapshot of the registers, for views and tests.
    struct FirmwareState : FirmwareRegisters {
        bool tickRunning = false;
    };

    CpPicWrapperCore(int deviceType, uint8_t shortAddress, const FirmwareProfile& profile, KeyLayout layout);
    ~CpPicWrapperCore() override;

    // ---- bus operations (marshaller thread) ----
    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override;
    int OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool sentTwice,
                   bool sentByUs) override;
    uint16_t ReceiveFrame(int relation, uint8_t bits, uint32_t frame, bool commit, bool sentTwice) override;

    // ---- key and tick operations ----
    // Face position released; after a hold only the repetition ends.
    void KeyUp(int position, bool wasHeld) override;
    void KeyHold(int position) override;
    void StartFirmwareTimer() override;
    void StopFirmwareTimer() override;
    // Factory key records (destination broadcast) for every record.
    void ResetKeyStates() override;
    // The firmware's part: factory key records and group membership.
    void Initialise() override;
    int GetModelVersion() const override { return profile_.modelVersion; }

    // ---- image (locked against the firmware) ----
    bool SetByte(int offset, uint8_t value, bool alsoDeviceCopy) override;
    // A change of the press time (E2 11) or of a key record's mode byte
    // refreshes the window.
    bool SetBytes(int start, int count, const uint8_t* bytes) override;

    // ---- window and owner ----
    void DetachWindow(IQuorellUI* window) override;
    bool BeginDetachWindow(IQuorellUI* window) override;
    void FinishDetachWindow(IQuorellUI* window) override;
    // The first call withdraws the engine's requests and forgets the owner and
    // the face (true); later calls return false.
    bool Disconnect() override;
    // The stored name, or the family's default name (made once).
    const char* GetName() override;
    // The base operation, then the face's caption.
    void SetName(const char* text) override;
    // The base operation, then the face's tooltips of that input.
    void SetSubDeviceName(int index, const char* text) override;

    // ---- key records, through the family's key manager ----
    int GetKeyGroup(int input) const override;
    void SetKeyGroup(int input, int group) override;
    void GetKeyData(int input, CKeyData& data) override;
    void SetKeyData(int input, const CKeyData& data) override;
    void GetKeyRecord(int input, std::array<uint8_t, 6>& record) override;
    void SetKeyRecord(int input, const std::array<uint8_t, 6>& record) override;
    int WriteKey(int input) override;

    // ---- for the family, views and tests ----
    // The tick source (null: the platform's timers). Set it before any key is
    // held; it must outlive the engine.
    void SetTickSource(IFirmwareTickSource* source);
    FirmwareState GetFirmwareState() const;
    KeyLayout GetKeyLayout() const;
    // The face's LED word of the family (the core's LED word by default).
    virtual uint32_t GetFaceLedState() const;
    CKeyManager* GetKeyManager() const { return keys_.get(); }
    // Multimedia-timer callback: the tick of timer `id`.
    void TickProc(platform::TimerId id);

protected:
    // ---- family hooks ----
    // Face position -> key record index.
    virtual int MapFaceKey(int position) const { return position; }
    // Factory mode byte and command of record k.
    virtual void GetDefaultKey(int record, uint8_t& mode, uint8_t& command) const = 0;
    // GetDefaultKey from a family's rows of factory mode bytes and commands,
    // one entry a record (nothing set for a record outside them).
    template <std::size_t N>
    static void DefaultKeyOfRows(const std::array<uint8_t, N>& modes, const std::array<uint8_t, N>& commands,
                                 int record, uint8_t& mode, uint8_t& command) {
        if (record < 0 || record >= static_cast<int>(N)) return;
        mode = modes[static_cast<std::size_t>(record)];
        command = commands[static_cast<std::size_t>(record)];
    }
    // The type field GetKeyData reports for an input.
    virtual int KeyDataType(int /*input*/) const { return InputKind::Key; }
    // Hands the LED word to the family's face (called with the face lock held).
    virtual void PushLedState(IQuorellUI& face, uint32_t leds) = 0;
    // The name of a device the user has not named.
    virtual std::string DefaultName() const { return {}; }
    // A family that supplies the whole factory record (mode, fade byte,
    // command) answers true; the panels' model rows and their fade rule then
    // do not apply. Called with the firmware lock held: read the image only
    // through CpE2Map::GetByte.
    virtual bool GetFactoryKey(int /*record*/, uint8_t& /*mode*/, uint8_t& /*fade*/,
                               uint8_t& /*command*/) const {
        return false;
    }
    // After the factory records were written (RESET, ResetKeyStates), with the
    // firmware lock held: write only through CpE2Map::SetByte.
    virtual void OnFactoryKeysWritten() {}
    // A key press that waits for the device's turn (an input unit's edges):
    // served when no plan and no key event is left, lowest key first; a
    // refused one is dropped. Then asks for bus time.
    void DeferKeyPress(int key);
    // Resize under the firmware lock (the marshaller reads the image).
    bool ResizeImage(std::size_t size);

    // ---- family hooks called with lock_ held ----
    // The plan is empty: the family's own controls (knob, sliders) may make one.
    // Runs before a pending key event is looked at and again after it.
    virtual void RunFamilyActionLocked() {}
    // A level frame to the destination of key k was seen (its flags updated).
    virtual void OnLevelTrackedLocked(int /*key*/) {}
    // Button key k was disabled by a 17-bit command.
    virtual void OnKeyDisabledLocked(int /*key*/) {}
    // A backward frame (answer) was seen.
    virtual void OnBackwardFrameLocked(uint8_t /*answer*/) {}
    // Work of the family's own that needs bus time.
    virtual bool HasFamilyWorkLocked() const { return false; }
    // Factory fade byte of record k (the panels: the dim command of an on/off key).
    virtual uint8_t DefaultFadeTime(int record, uint8_t mode, uint8_t command) const;

    // GetFrameToSend after the transaction's turn: the plan's next frame.
    int BuildOwnFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag);
    // Queues the engine (priority 4) when it has an owner and is not going;
    // the owner's answer (false: refused or not queued). Not under lock_.
    bool QueueSelf();

    // "<prefix> <digits>": the product-code digits before the check digit,
    // (code >> 4) & mask printed in hexadecimal, so the BCD digits read as they are.
    std::string ProductDigitsName(const char* prefix, uint32_t mask) const;

    // Stops the tick, withdraws the queued requests and detaches the face;
    // every family's destructor calls it first. Idempotent.
    void ShutDownFirmware();
    void SetKeyLayout(KeyLayout layout);
    // Replaces the key manager (null: none).
    void SetKeyManager(std::unique_ptr<CKeyManager> keys);
    // Under the face lock: the face becomes `face` (null: none).
    void BindFace(IQuorellUI* face);
    // Replaces the key manager with a Manager built for the image's product
    // code or, for a code the device-type table does not know, for the
    // engine's own type: Manager(engine, args...) or Manager(engine, type, args...).
    template <class Manager, class... Args>
    void InstallKeyManager(const Args&... args) {
        SetKeyManager(nullptr);
        try {
            SetKeyManager(std::make_unique<Manager>(*this, args...));
        } catch (CpDeviceType::DeviceTypeErrors) {
            SetKeyManager(std::make_unique<Manager>(*this, GetDeviceType(), args...));
        }
    }
    // Binds a face of the family's kind and returns the caption it is to
    // show; nothing (and no face bound) for a window of any other kind.
    template <class Face>
    std::optional<std::string> BindTypedFace(IQuorellUI* window) {
        Face* face = window != nullptr ? FaceAs<Face>(*window) : nullptr;
        if (!face) return std::nullopt;
        BindFace(face);
        const char* name = GetName();
        return std::string(name ? name : "");
    }
    // Binds a face of the family's kind (false for any other) and fills it:
    // caption, device type, RefreshWindow, then the LED word when asked.
    template <class Face>
    bool AttachTypedFace(IQuorellUI* window, int deviceType, bool pushLeds = true) {
        const std::optional<std::string> caption = BindTypedFace<Face>(window);
        if (!caption) return false;
        WithFace([&](IQuorellUI& f) {
            f.SetCaptionText(*caption);
            if (Face* typed = FaceAs<Face>(f)) typed->SetDeviceType(deviceType);
        });
        RefreshWindow();
        if (pushLeds) {
            const uint32_t leds = GetFaceLedState();
            WithFace([&](IQuorellUI& f) { PushLedState(f, leds); });
        }
        return true;
    }
    // ---- firmware hooks of the later families (sensors) ----
    // Called with the firmware lock held (LockFirmware); they must not call out.
    // Does a level or disable command to address byte `a` concern record k?
    // Default: the record's destination, the selector bit ignored.
    virtual bool KeyConcernsFrameLocked(int record, uint8_t destination, uint8_t groupsLow,
                                        uint8_t groupsHigh, uint8_t a) const;
    // Does the 17-bit disable / enable command d (136-143) concern record k?
    // Default: buttons by bit 1, the infrared records by bit 2.
    virtual bool DisableConcernsLocked(int record, uint8_t d) const;
    // After the key tracking of a forward frame (every frame the tracking sees,
    // level command or not).
    virtual void OnFrameTrackedLocked(uint8_t /*bits*/, uint8_t /*a*/, uint8_t /*d*/) {}
    // The plan is empty and no key event is pending: the family may build a plan.
    virtual void BuildIdlePlanLocked() {}
    // The panels' per-model rows of records 0-7 (E2 16) apply.
    virtual bool UsesModelKeyDefaults() const { return true; }
    // After the factory key records were restored (ResetKeyStates, RESET).
    virtual void OnKeysRestoredLocked() {}
    // After the maker's memory-write command stored a byte of the image.
    virtual void OnMemoryWrittenLocked(int /*offset*/) {}
    // Outside the lock: RequestBusTime found nothing to send.
    virtual void OnNothingToSend() {}

    // ---- for the hooks and the family's own entry points ----
    std::unique_lock<std::mutex> LockFirmware() const { return std::unique_lock(lock_); }
    // A plan as the key actions build one (lock held).
    struct PlanFrames {
        uint8_t plan = 0;
        uint8_t address = 0;
        uint8_t dtrValue = 0;
        uint8_t data1 = 0;
        uint8_t data2 = 0;
        uint8_t data3 = 0;
        uint8_t tag = kNoKeyEvent;
        bool use17Bit = false;
    };
    void SetPlanLocked(const PlanFrames& frames);
    void RunKeyActionLocked(uint8_t event);
    void ChangeIndicatorLocked(uint8_t set, uint8_t clear);
    uint8_t DtrLocked() const { return registers_.dtr; }
    uint8_t LastTagLocked() const { return lastTag_; }
    int LastRelationLocked() const { return lastRelation_; }
    uint8_t PendingKeyEventLocked() const { return registers_.pendingKeyEvent; }
    uint8_t TransmitPlanLocked() const { return registers_.transmitPlan; }
    // Queues the engine when it has something to send; false when not queued.
    bool RequestBusTime();

    // Calls fn(face) under the face lock when a face is attached; false when none.
    template <class Fn>
    bool WithFace(Fn&& fn) {
        return face_.With(std::forward<Fn>(fn));
    }
    // Calls fn(face) with the attached face as its kind's interface Face;
    // false when no face of that kind is attached.
    template <class Face, class Fn>
    bool WithFaceAs(Fn&& fn) {
        bool called = false;
        face_.With([&](IQuorellUI& attached) {
            if (Face* face = FaceAs<Face>(attached)) {
                fn(*face);
                called = true;
            }
        });
        return called;
    }
    bool IsDisconnected() const { return disconnected_; }
    // A byte of the working image read under the firmware lock (0xFF outside).
    uint8_t ReadImageByte(int offset) const;
    // The LED word: VolatileFlags[1] << 16 | VolatileFlags[0] << 8 | Indicator.
    uint32_t GetLedWord() const;
    // The key record of an input, and whether it exists.
    int KeyRecordOffset(int input) const;
    // With flags: " Not Used" for a key of mode 7, else " issues ..." with the
    // texts of the key's command and destination.
    void AppendKeyActionText(int input, int flags, std::string& text) const;

    // With lock_ held: the firmware's image reads and writes, flags and records.
    uint8_t E2(int offset) const;           // 0 outside the image (the firmware's reads)
    void SetE2(int offset, uint8_t value);  // nothing outside the image
    int RecordOffsetLocked(int record) const { return layout_.recordStart + 6 * record; }
    bool Flag(int n) const;
    void SetFlag(int n, bool on);
    int OffFlag(int k) const { return layout_.keyCount + k; }
    int DirectionFlag(int k) const { return 2 * layout_.keyCount + k; }
    int DisabledFlag(int k) const { return 3 * layout_.keyCount + k; }
    bool QueueKeyEventLocked(uint8_t event);

    const FirmwareProfile profile_;
    // The firmware registers a family's hooks work on; guarded by lock_.
    mutable std::mutex lock_;
    KeyLayout layout_;
    FirmwareRegisters registers_;
    uint8_t planAddress_ = 0;  // Destination
    uint8_t dtrValue_ = 0;
    uint8_t data1_ = 0;
    uint8_t data2_ = 0;
    uint8_t data3_ = 0;
    uint8_t eventTag_ = kNoKeyEvent;
    uint8_t lastTag_ = kNoKeyEvent;  // SeenTag
    bool use17Bit_ = false;
    bool tickFlag_ = true;

private:
    // Everything below runs with lock_ held.
    void NextTransmitFrameLocked(uint8_t& bits, uint8_t& a, uint8_t& d, bool& built, bool& startTick);
    void OnForwardFrameLocked(uint8_t bits, uint8_t a, uint8_t d, bool commit);
    void SpecialCommandLocked(uint8_t bits, uint8_t a, uint8_t d, bool commit);
    void AddressedCommandLocked(uint8_t bits, uint8_t a, uint8_t d, bool commit);
    void TrackLevelCommandLocked(uint8_t bits, uint8_t a, uint8_t d);
    void TrackKeysLocked(uint8_t bits, uint8_t a, uint8_t d);
    bool IsAddressedLocked(uint8_t bits, uint8_t a) const;
    void UpdateSearchMatchLocked();
    void StoreShortAddressLocked();
    void ResetKeyStatesLocked();
    void UpdateGroupMembershipLocked();
    void RestoreDefaultKeyLocked(int record, uint8_t destination);
    void AddToGroupLocked(uint8_t d);
    void WriteRecordLocked(int offset, const std::array<uint8_t, CKeyManager::kRecordSize>& bytes);
    void TakeDeferredKeyLocked();
    int LedFlag(int k) const { return k; }

    // Outside the lock.
    bool QueueKeyEvent(uint8_t event);
    void StartTick(bool forRepeat);
    void PushFaceLeds();
    IFirmwareTickSource& Ticks() const;

    IFirmwareTickSource* tickSource_ = nullptr;
    platform::TimerId tickTimer_ = platform::kNoTimer;
    bool shuttingDown_ = false;
    uint16_t reply_ = kAnswerNoReply;
    uint8_t sentMask_ = 0xFF;
    int lastRelation_ = 0;
    uint32_t deferredKeys_ = 0;  // bit k: a deferred press of key k

    CFaceSlot<IQuorellUI> face_;

    std::unique_ptr<CKeyManager> keys_;  // GUI thread
    std::string defaultName_;            // GUI thread
    bool disconnected_ = false;
};
