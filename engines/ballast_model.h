#pragma once

// A software DALI ballast inside every load engine. It follows every frame on
// the bus, online and offline, so that the engine's level, scenes, groups and
// levels stay in step with what the gear was told by anybody, and computes the
// answer the gear gives to each frame (used where answers are predicted).
//
// The model works on its engine's image (levels 42-47, scenes 16-31, groups
// 48-49, random address 34-36, physical minimum 53, short address 15) and on
// the state below. Known simplifications of this model, kept on purpose:
//   - DAPC 255 sets the maximum level and the limit error (no MASK);
//   - RANDOMISE keeps the random address; STORE DTR AS SHORT ADDRESS does
//     nothing; QUERY VERSION NUMBER answers 0;
//   - UP and DOWN step by 4; the model never fades (every level is reached at
//     once), so the "fade running" status bit is never set;
//   - a status of 0 gives no answer;
//   - the reset state is judged against minimum 85 and fade rate 7 whatever
//     the type's defaults;
//   - QUERY DEVICE TYPE answers the engine's type id as it is.
// The maker's 17-bit frames: the model answers none of them (they read the
// maker's memory, which this model does not hold) and takes the 17-bit STORE
// DTR AS POWER ON LEVEL as the store of any level, 0 and 255 included. 8-bit
// (backward) frames address no gear.
//
// Threads: ReceiveFrame and ApplyFrame run on the marshaller thread (each
// frame takes the lock at most once), the level operations also on the
// caller's thread of the engine's operations. One recursive lock serialises
// them (RESET calls back into the engine, which sets the level again). Lock
// order: this lock before the engine's observer lock; the host's callbacks are
// made with this lock held and must not take it on another thread.
// A frame that cannot concern this gear (to another short address, a backward
// frame, an address byte nobody answers) takes no lock: it only moves the
// last-frame record behind the repeat rule, which is kept in atomics written
// by the one thread that feeds the frames.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "dali/bus_answer.h"

class CpE2Map;

class CBallastModel {
public:
    // What the model needs of its engine.
    class Host {
    public:
        // RESET: the type's factory defaults (which reset this model too).
        virtual void OnModelReset() = 0;
        // PROGRAM SHORT ADDRESS: 0..63, or 255 to delete the address.
        virtual void OnProgramShortAddress(uint8_t address) = 0;
        // The actual level changed (or was set again): tell the level views.
        virtual void OnModelLevel(uint8_t level) = 0;
        // The device-type id (QUERY DEVICE TYPE).
        virtual int GetModelDeviceType() const = 0;

    protected:
        ~Host() = default;
    };

    // Snapshot of the volatile state, for tests and the engine.
    struct State {
        bool repeated = false;
        bool initialised = false;
        bool selected = false;
        bool physicalSelection = false;
        bool withdrawn = false;
        bool limitError = false;
        bool powerFailure = false;
        uint8_t dtr = 0;
        uint32_t searchAddress = 0xFFFFFF;
        uint8_t actualLevel = 254;
        uint8_t lastBits = 0;
        uint32_t lastFrame = 0xFFFFFFFF;
    };

    static constexpr uint8_t kYes = 255;

    CBallastModel(CpE2Map& image, Host& host);
    CBallastModel(const CBallastModel&) = delete;
    CBallastModel& operator=(const CBallastModel&) = delete;

    // The gear's reaction to one frame: with apply, its effect on level and
    // configuration; in any case its answer (0..255, or kAnswerNoReply for none).
    uint16_t ReceiveFrame(uint8_t bits, uint32_t frame, bool apply, bool sentTwice);
    // ReceiveFrame with apply, for a caller that drops the answer: the same
    // effect without working the answer out (every load applies every frame).
    void ApplyFrame(uint8_t bits, uint32_t frame, bool sentTwice);

    // Power failure and limit error cleared; 255 is the maximum with a limit
    // error, 0 is off, any other level is brought within min..max (a limit
    // error when it had to be); then the views hear of it.
    void SetActualLevel(int level);
    // Actual level := level, and every view hears of it.
    void NotifyLevel(uint8_t level);
    // Within the physical minimum and 254, and not below the minimum level
    // (a maximum below the minimum is raised to it); the level is set again.
    void SetMaxLevel(int value);
    // Within the physical minimum and 254, and not above the maximum level;
    // the level is set again.
    void SetMinLevel(int value);
    // Levels, fade, groups and scenes at the values of a reset ballast.
    bool IsInResetState() const;

    // The addressing state of a reset: search address 0xFFFFFF, not
    // initialised, not withdrawn, DTR 0.
    void ResetState();

    // The QUERY STATUS byte (0 is answered as no answer).
    uint8_t StatusByte() const;

    uint8_t GetActualLevel() const;
    // The level as read from the gear: no clamping, no change of the limit
    // error or power failure, no notification.
    void StoreActualLevel(uint8_t level);
    bool GetPowerFailure() const;
    void SetPowerFailure(bool failure);
    void SetDtr(uint8_t dtr);
    void SetSelected(bool selected);
    State GetState() const;

    // Holds the model's lock, for a caller that reads or changes several
    // values at once (take it before the engine's observer lock).
    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(lock_); }

    // Rows of the model's command, answer and special-command tables.
    struct CommandRow;
    struct AnswerRow;
    struct SpecialRow;

private:
    // The frame with the lock held; the answer only when `answer` is set.
    uint16_t Receive(uint8_t bits, uint32_t frame, bool apply, bool sentTwice, bool answer);
    // True for a frame that neither acts on this gear nor is answered by it,
    // whatever its state: decided from the address byte and the short address.
    bool CannotConcern(uint8_t bits, uint32_t frame) const;
    // The repeat rule: repeated := sent twice, or the same bits and frame as
    // the frame before; then this frame becomes the frame before.
    void TrackFrame(uint8_t bits, uint32_t frame, bool sentTwice);
    bool IsRepeated() const { return repeated_.load(std::memory_order_relaxed); }
    static constexpr uint64_t PackFrame(uint8_t bits, uint32_t frame) {
        return (uint64_t{bits} << 32) | frame;
    }
    uint16_t Command(uint8_t d, bool apply, bool extended, bool answer);
    uint16_t Special(uint8_t a, uint8_t d, bool apply, bool answer);
    bool IsAddressed(uint8_t a) const;
    // SetActualLevel and NotifyLevel with the lock already held.
    void SetLevelLocked(int level);
    void NotifyLevelLocked(uint8_t level);
    bool IsInResetStateLocked() const;

    // Command actions (apply set).
    void Off(uint8_t d);
    void Up(uint8_t d);
    void Down(uint8_t d);
    void StepUp(uint8_t d);
    void StepDown(uint8_t d);
    void RecallMax(uint8_t d);
    void RecallMin(uint8_t d);
    void StepDownAndOff(uint8_t d);
    void OnAndStepUp(uint8_t d);
    void GoToScene(uint8_t d);
    void Reset(uint8_t d);
    void StoreLevelInDtr(uint8_t d);
    void StoreMax(uint8_t d);
    void StoreMin(uint8_t d);
    void StoreSystemFailure(uint8_t d);
    void StorePowerOn(uint8_t d);
    void StoreFadeTime(uint8_t d);
    void StoreFadeRate(uint8_t d);
    void StoreScene(uint8_t d);
    void RemoveFromScene(uint8_t d);
    void AddToGroup(uint8_t d);
    void RemoveFromGroup(uint8_t d);

    // Answers.
    uint16_t AnswerStatus(uint8_t d) const;
    uint16_t AnswerControlGear(uint8_t d) const;
    uint16_t AnswerLampOn(uint8_t d) const;
    uint16_t AnswerLimitError(uint8_t d) const;
    uint16_t AnswerResetState(uint8_t d) const;
    uint16_t AnswerMissingAddress(uint8_t d) const;
    uint16_t AnswerZero(uint8_t d) const;
    uint16_t AnswerDtr(uint8_t d) const;
    uint16_t AnswerDeviceType(uint8_t d) const;
    uint16_t AnswerPowerFailure(uint8_t d) const;
    uint16_t AnswerActualLevel(uint8_t d) const;
    uint16_t AnswerFadeTimeRate(uint8_t d) const;

    // Special commands.
    void Terminate(uint8_t d);
    void Dtr(uint8_t d);
    void Initialise(uint8_t d);
    void Withdraw(uint8_t d);
    void SearchHigh(uint8_t d);
    void SearchMiddle(uint8_t d);
    void SearchLow(uint8_t d);
    void ProgramShortAddress(uint8_t d);
    void PhysicalSelection(uint8_t d);
    uint16_t AnswerCompare(uint8_t d) const;
    uint16_t AnswerVerify(uint8_t d) const;
    uint16_t AnswerShortAddress(uint8_t d) const;

    uint8_t Byte(int offset) const;
    void Store(int offset, uint8_t value);
    uint8_t ShortAddress() const;
    uint32_t RandomAddress() const;
    bool MatchesSearch() const;  // search address equals the random address
    bool MayProgram() const;     // PROGRAM / QUERY SHORT ADDRESS take effect
    void SetGroupBit(int group, bool member);

    CpE2Map& image_;
    Host& host_;
    mutable std::recursive_mutex lock_;  // guards state_ and the model's image bytes
    State state_;                        // its repeated, lastBits and lastFrame are kept below instead
    std::atomic<uint64_t> lastFrame_{PackFrame(State{}.lastBits, State{}.lastFrame)};
    std::atomic<bool> repeated_{false};
};
