#pragma once

// The marshaller: the one thread that owns all traffic on the DALI bus.
//
// Engines that want the bus queue a request {engine, priority 1..6}; the
// marshaller thread takes one item per wake-up (a frame the interface observed
// on the line first, otherwise the front request), asks the network for the
// requester's next frame (GetRequestFrame), sends it through the interface
// driver or, offline, takes the engines' predicted answer, and hands the frame
// with its answer to the whole network (DispatchFrame). A requester with more
// to send is queued again at priority 2; one that is done has its transaction
// completed. The network object (CDaliSystem) derives from this class and
// supplies GetRequestFrame, DispatchFrame and the event hooks.
//
// Threads and locks, in lock order:
//  - the bus lock (LockBus): held by the marshaller thread for every item it
//    serves, released only while it asks the user about an unresponsive
//    interface. Opening and closing the interface, reading its version and
//    setting its serial number take it, so the driver never goes away while a
//    frame is being sent, and changes take effect between two items. Whoever
//    holds it knows that no item is in progress (or that the marshaller waits
//    for the user's answer). Recursive: the marshaller thread may close the
//    interface from inside an item.
//  - locks the network takes inside GetRequestFrame / DispatchFrame (the main
//    engine set's dispatch lock, the bus-history engine's lock);
//  - the queue lock: guards the request array and the serving state; held for
//    one insertion or removal only, never while an engine is called.
// The question to the user is asked outside GetRequestFrame and DispatchFrame,
// so the network may hold its engine-set lock for the whole of either call.
//
// Engine lifetime: an engine that goes calls WithdrawRequests (its base
// destructor does), which removes its queued requests and waits until the
// marshaller has finished an item it is serving for that engine; the requester
// handed to GetRequestFrame and DispatchFrame therefore lives for the call.
// Never destroy an engine while holding a lock that the marshaller takes while
// serving (an engine set's slot lock, an engine's own lock): the wait would
// never end.
//
// A sequence begun on the interface stays on it: a continuation or repeat
// carries the connection its frames went to. When that interface has been
// closed (or another opened) since, the requester's transaction is aborted
// rather than finished by the simulated devices, whose answers would stand in
// for the line's. Requesters without a transaction go on offline.
//
// Refusals: the queue refuses a null engine, a priority outside 1..6, a 64th
// request and, once the thread has ended, everything. A re-queue of the
// marshaller's own (continuation, retry) that is refused aborts the
// requester's transaction, and the end of the thread aborts the transactions
// of every request still queued, so no caller waits for ever.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "network/dali_driver.h"
#include "network/engine_owner.h"
#include "network/serve_step.h"
#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"

class CpDaliDeviceEngine;

// One queue entry. The queue does not own the engine.
struct MarshalRequest {
    CpDaliDeviceEngine* requester = nullptr;
    int priority = 0;  // MarshalPriority, 1..6; the smaller is served first
    // The interface connection the requester's sequence has sent on
    // (continuations and repeats); kNewSequence for a new request or one
    // begun offline.
    uint32_t connection = 0;
    // Silent repeats of this frame so far (message held pending).
    int heldRepeats = 0;
    // Silent repeats of this frame after its reply did not come in time.
    int lateRepeats = 0;
    // The interface was told the sequence is over (while a late reply was
    // awaited): the next frame opens a new one, as a new request.
    bool sequenceEnded = false;

    static constexpr uint32_t kNewSequence = 0;
};

inline constexpr int MaxMarshalRequests = kMaxMarshalRequests;

class CDaliMarshaller : public IEngineOwner, public IRequestServer {
public:
    using DriverFactory = std::function<std::unique_ptr<IDaliDriver>()>;

    // A recursive lock that knows its holder.
    class BusLock {
    public:
        void lock();
        void unlock();
        bool try_lock();
        bool HeldByCurrentThread() const;

    private:
        std::recursive_mutex mutex_;
        std::atomic<std::thread::id> owner_{};
        int depth_ = 0;  // guarded by mutex_
    };

    // The event texts of a construction failure.
    static constexpr const char* kExitEventError = "Failed to create Dali Marshal Terminate Event";
    static constexpr const char* kWakeupEventError = "Failed to create Dali Marshal Wakeup Event";
    static constexpr const char* kDriverWakeupEventError =
        "Failed to create Dali Marshal Driver Wakeup Event";
    // "Message held pending" repeats the frame silently this many times in a
    // row; after that the interface counts as not responding (a line without
    // power makes every transmission fail) and the user is asked.
    static constexpr int kMaxHeldRepeats = 10;
    // A reply that did not come in time may only be late (a busy host, a USB
    // hub). Waits for the interface to answer again (an end of sequence each,
    // whose confirmation follows any late reply) cover a reply late by up to
    // this many waits; the user is asked only when none is confirmed. Once
    // the interface has answered, the frame goes again as a new request, up
    // to kMaxLateRepeats times in a row (an interface whose replies keep
    // coming late is then reported). A query whose answer moves the gear on
    // (AnswerMovesGearOn) is not sent again: its requester sees it unanswered.
    static constexpr int kLateReplyWaits = 4;
    static constexpr int kMaxLateRepeats = 3;
    // The question shown when the interface stops acknowledging (%s: the
    // application's name).
    static constexpr const char* kNotRespondingText =
        "The DALI interface has stopped responding.\n\nEnsure that:\n1. The Interface is still "
        "plugged in.\n2. The Interface is connected to a powered DALI network.\n3. There are no "
        "loose connections in the DALI network or the cable to the PC.\n4. All other applications "
        "are closed down, or are not performing heavy processing.\n\nNote: Cancelling will take %s "
        "offline.";

    // Creates the three named events of this process. Throws
    // platform::ComError(E_FAIL) naming the event when one cannot be created or
    // already exists (a second marshaller in the same process).
    CDaliMarshaller();
    // Stops the thread if a derived class left it running (the derived
    // destructor must stop it first: the thread calls its overrides), then
    // deletes the driver and closes the events.
    ~CDaliMarshaller() override;
    CDaliMarshaller(const CDaliMarshaller&) = delete;
    CDaliMarshaller& operator=(const CDaliMarshaller&) = delete;

    // ---- virtual operations, in slot order ----
    // After the interface was closed (also after a failed open).
    virtual void OnInterfaceClosed() {}
    void OnEvent(int /*code*/, int32_t /*param*/) override {}
    void BroadcastLinkedAbsence(uint8_t link) override = 0;
    bool AreLinkedSensorsIdle(uint8_t link) override = 0;
    void ResumeEvents() override {}
    void SuspendEvents() override {}
    // The requester's next frame (marshaller thread). The outputs arrive preset
    // to: answer expected 0, bits 0, frame 0, predicted kAnswerNoReply, flag 2 (nothing to
    // send). The result is not examined.
    int GetRequestFrame(CpDaliDeviceEngine* requester, uint16_t& answerExpected, uint8_t& bits,
                        uint32_t& frame, uint16_t& predictedAnswer, uint8_t& flag) override = 0;
    // Hands a frame and its answer to every engine (marshaller thread); the
    // requester is null for a frame observed on the line. Nonzero while the
    // requester has more to send. May throw: the marshaller aborts the request.
    int DispatchFrame(CpDaliDeviceEngine* requester, uint8_t bits, uint32_t frame, uint16_t answer,
                      uint16_t sentTwice, uint16_t sentByThisTool) override = 0;

    // ---- the queue (any thread) ----
    // True when queued. A full queue refuses but still wakes the thread.
    bool QueueRequest(CpDaliDeviceEngine* engine, int priority) override;
    // QueueRequest(system engine, 1): wakes the thread, no bus traffic.
    bool QueueSelf();
    // Removes the engine's queued requests and returns once the marshaller no
    // longer uses it. On the marshaller thread, or while the caller holds the
    // bus lock, it does not wait; the marshaller then leaves the engine alone
    // for the rest of the item.
    void WithdrawRequests(CpDaliDeviceEngine* engine) override;
    int GetRequestCount() const;
    std::vector<MarshalRequest> GetQueuedRequests() const;  // in serving order
    // Threads inside WithdrawRequests waiting for an item to end (diagnostics).
    std::size_t GetWithdrawWaiterCount() const { return itemDone_.WaiterCount(); }

    // ---- the thread ----
    // The thread's body: serves items until the Exit event is set, then aborts
    // what is still queued and returns 1.
    int Run();
    void SignalExit();
    // Starts Run on a thread of its own at above-normal priority (best effort).
    // False when the thread cannot be started or already runs.
    bool StartMarshallerThread();
    // SignalExit and waits for the thread to end (serving the GUI bridge on the
    // GUI thread). Does nothing when no thread was started or on the thread
    // itself.
    void StopMarshallerThread();
    bool IsMarshallerThread() const;

    // ---- the interface ----
    bool IsOnline() const override { return online_.load(std::memory_order_acquire); }
    // Null closes the interface: result 1. A name opens it when offline: 0, or
    // the driver's nonzero open result (1 when no driver can be made); while a
    // driver is open nothing is done and the result is 0.
    int OpenPort(const char* portName);
    // Whether an interface answers on that serial port (a mapped serial port
    // name, CSerial::IsPortName): the temporary driver's open result, 0 when it answered; 1 for any
    // other name or without a driver. Leaves the marshaller's driver alone.
    int ProbePort(std::string_view portName);
    // The open interface's version; the numbers stay as they were offline or
    // on any error.
    void GetInterfaceVersion(int& major, int& minor);
    // Sets the open USB interface's serial number; false offline.
    bool SetUsbSerialNumber(std::string_view digits);
    // The open interface's transport: 0 serial, 1 USB; -1 offline.
    int GetTransportType();
    // How drivers are made (OpenPort, ProbePort); by default the real
    // CpDaliDriver. Tests and offline tools install a fake.
    void SetDriverFactory(DriverFactory factory);

    // See the lock notes at the top.
    std::unique_lock<BusLock> LockBus() { return std::unique_lock<BusLock>(busLock_); }

    void SetSystemEngine(CpDaliDeviceEngine* engine) { systemEngine_ = engine; }
    CpDaliDeviceEngine* GetSystemEngine() const { return systemEngine_; }

    // "<process id>.0 <role>", the name of one of the marshaller's events.
    static std::string MakeEventName(int processId, std::string_view role);

private:
    // Removes the front request and makes its engine the one being served; an
    // empty request when the queue is empty (the Wakeup event is then reset).
    MarshalRequest TakeRequest();
    // The item for the engine being served is over.
    void FinishItem();
    // True when the engine being served was withdrawn meanwhile.
    bool RequesterGone() const;
    bool IsRequesterWithdrawn() const override { return RequesterGone(); }

    void ServeOneItem();
    void ServeRequest(const MarshalRequest& request, std::unique_lock<BusLock>& bus);
    // A re-queue of the marshaller's own; a refusal aborts the requester.
    void Requeue(const MarshalRequest& request);
    // QueueRequest with the whole entry.
    bool Insert(const MarshalRequest& request);
    void NextConnection();  // caller holds the bus lock
    // Abort, then close unless the requester is the network's own engine.
    void AbortAndClose(CpDaliDeviceEngine* requester);
    // The unresponsive-interface question, without the bus lock.
    bool AskRetry(std::unique_lock<BusLock>& bus);
    // A frame the interface did not acknowledge: a late reply is waited for, else the user is
    // asked whether to retry; finishOnce: a query that cannot go again is finished unanswered.
    void RetryUnacknowledged(MarshalRequest again, const StepFrame& sent, uint32_t sentOn, bool finishOnce,
                             bool mayBeLate, std::unique_lock<BusLock>& bus);
    // After a reply that did not come in time: true once the interface has
    // confirmed an end of sequence (so any late reply has arrived).
    bool AwaitLateReply();
    // A query that cannot go again: the requester sees it unanswered and goes
    // on in a new sequence.
    void FinishUnanswered(const MarshalRequest& request, const StepFrame& sent, uint32_t sentOn);
    void AbortQueuedAtExit();
    std::unique_ptr<IDaliDriver> MakeDriver();

    CpDaliDeviceEngine* systemEngine_ = nullptr;

    // Guarded by queueLock_.
    mutable platform::CriticalSection queueLock_;
    uint16_t requestCount_ = 0;
    MarshalRequest requests_[MaxMarshalRequests];
    CpDaliDeviceEngine* serving_ = nullptr;  // the requester of the item in progress
    bool servingWithdrawn_ = false;
    bool closed_ = false;  // the thread has ended: every request is refused

    std::shared_ptr<platform::Event> exit_;
    std::shared_ptr<platform::Event> wakeup_;
    std::shared_ptr<platform::Event> driverWakeup_;
    // Set between items; a withdrawal waits on it.
    platform::Event itemDone_{platform::ResetMode::Manual, true};

    BusLock busLock_;
    std::unique_ptr<IDaliDriver> driver_;  // guarded by busLock_
    std::string portName_;                 // guarded by busLock_
    // Changes whenever the interface opens or closes; guarded by busLock_.
    uint32_t connection_ = 1;
    std::atomic<bool> online_{false};

    std::mutex factoryMutex_;
    DriverFactory factory_;

    std::atomic<std::thread::id> runThread_{};
    std::thread thread_;
    platform::Event threadEnded_{platform::ResetMode::Manual};
};
