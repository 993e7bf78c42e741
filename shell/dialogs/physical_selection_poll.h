#pragma once

// The device-matching dialog's bus procedures and the physical-selection poll.
//
// Physical selection: step 0 puts the line into selection, then a one-shot
// 500 ms timer asks (step 1) whether a device has been picked by a press on
// it, re-arming itself until one is. A picked answer ends the selection on the
// bus (step 2) and its short address goes to the GUI thread through the GUI
// bridge. An answer without a short address (outside 0..62) has ended the
// selection too, so the poll starts it again before the next shot.
//
// Threads: Start and Stop on the GUI thread; the shots run on the timer
// service's thread and block there while the marshaller serves each step.
// Stop is final for the running selection: when it returns no shot runs or
// re-arms, and nothing it posted reaches the listener any more.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/bridge/gui_bridge.h"

class CDaliSystem;

namespace shell {

// What the dialog asks of the network; tests script it.
class IMatchBus {
public:
    virtual ~IMatchBus() = default;
    // The network's PhysicalSelection: throws TransactionAborted when aborted.
    virtual int PhysicalSelection(int step, uint8_t level) = 0;
    virtual void FlashLamp(int shortAddress, int count, int mode) = 0;
    // Throws TransactionAborted when aborted.
    virtual bool SendCommand(uint8_t addressByte, uint8_t command, int bits, uint16_t& answer) = 0;
    virtual void PostEvent(int code, int32_t param) = 0;
};

// The bus of a network object (borrowed).
class CNetworkMatchBus final : public IMatchBus {
public:
    explicit CNetworkMatchBus(CDaliSystem& network) : network_(network) {}
    int PhysicalSelection(int step, uint8_t level) override;
    void FlashLamp(int shortAddress, int count, int mode) override;
    bool SendCommand(uint8_t addressByte, uint8_t command, int bits, uint16_t& answer) override;
    void PostEvent(int code, int32_t param) override;

private:
    CDaliSystem& network_;
};

// One-shot timers: Arm runs the callback once after ms on a timer thread (a
// callback may arm the next one); Cancel guarantees that the callback of that
// handle is not running and will not run once it returns.
class IOneShotTimerService {
public:
    using Handle = uint64_t;
    static constexpr Handle kNone = 0;
    virtual ~IOneShotTimerService() = default;
    virtual Handle Arm(uint32_t ms, std::function<void()> callback) = 0;
    virtual void Cancel(Handle handle) = 0;
};

// On the platform's multimedia timers.
class CMultimediaTimerService final : public IOneShotTimerService {
public:
    Handle Arm(uint32_t ms, std::function<void()> callback) override;
    void Cancel(Handle handle) override;
};

class CPhysicalSelectionPoll {
public:
    static constexpr uint32_t kPollIntervalMs = 500;
    static constexpr uint8_t kDefaultLevel = 146;
    static constexpr int kFirstAddress = 0;
    static constexpr int kLastAddress = 62;

    struct Listener {
        // The picked short address 0..62 (GUI thread).
        std::function<void(int shortAddress)> picked;
        // A step was aborted on the timer thread (GUI thread); the poll has stopped.
        std::function<void()> aborted;
    };

    CPhysicalSelectionPoll(IMatchBus& bus, IOneShotTimerService& timers, Listener listener,
                           platform::GuiBridge& bridge = platform::GuiBridge::Instance());
    // Stops a running selection (ending it on the bus) first.
    ~CPhysicalSelectionPoll();
    CPhysicalSelectionPoll(const CPhysicalSelectionPoll&) = delete;
    CPhysicalSelectionPoll& operator=(const CPhysicalSelectionPoll&) = delete;

    // Step 0 at the level, then the first shot. Throws TransactionAborted
    // (nothing armed) when step 0 was aborted.
    void Start(uint8_t level);
    // Cancels the poll; a selection still running on the bus is ended (step
    // 2). Throws TransactionAborted when that step was aborted.
    void Stop();
    bool IsSelecting() const;

private:
    enum class State { Idle, Selecting };
    // Shared with the work posted to the GUI thread, which runs only while the
    // run that posted it is still current.
    struct Run {
        std::atomic<bool> current{true};
    };

    void Shot();
    // Arms the next shot unless stopped; caller holds mutex_.
    void ArmLocked();
    // Ends the run after an abort on the timer thread and tells the listener.
    void ReportAbort(const std::shared_ptr<Run>& run);

    IMatchBus& bus_;
    IOneShotTimerService& timers_;
    Listener listener_;
    platform::GuiBridge& bridge_;

    mutable std::mutex mutex_;
    State state_ = State::Idle;  // guarded by mutex_
    bool stopped_ = true;        // guarded by mutex_
    // The last shot armed; a running shot keeps its handle here, so that Stop
    // waits for it to end.
    IOneShotTimerService::Handle handle_ = IOneShotTimerService::kNone;  // guarded by mutex_
    uint8_t level_ = kDefaultLevel;                                      // guarded by mutex_
    std::shared_ptr<Run> run_;                                           // guarded by mutex_
};

}  // namespace shell
