#pragma once

// A stand-in for the network object's marshaller, for tests: it queues engine
// requests as the real queue does (priorities 1..6, first in first out within
// a priority, at most 63), serves each request with the marshaller's own serve
// step (ServeRequestStep: the requester's next frame, the answer predicted from
// the engines offline or taken from fake devices on the line online, every
// frame handed to every engine with its relation, then a continuation or the
// completion), and records each frame as a row (bits, address byte, data byte,
// answer) so that a frame sequence is checked as a table.
//
// Modes:
//   Inline   - QueueRequest serves the queue on the calling thread, so an
//              engine's blocking operation runs to its end inside its own wait
//              (nested requests are served by the outer loop).
//   Threaded - a serving thread (Start/Stop), exercising the real wait.
//   Manual   - requests only queue; the test serves with ServeOne/RunUntilIdle.
//
// Engines and bus devices are attached before serving starts and must outlive
// their attachment (an engine's destructor withdraws it).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <thread>
#include <vector>

#include <memory>

#include "dali/dali_helpers.h"
#include "network/engine_owner.h"
#include "network/serve_step.h"

class CpDaliDeviceEngine;

// One frame put on the (fake) bus and its answer.
struct FrameRow {
    uint8_t bits = 16;
    uint8_t address = 0;
    uint8_t data = 0;
    uint16_t answer = kAnswerNoReply;

    bool operator==(const FrameRow&) const = default;
};

inline FrameRow Row16(uint8_t a, uint8_t d, uint16_t answer = kAnswerNoReply) {
    return FrameRow{16, a, d, answer};
}
inline FrameRow Row17(uint8_t a, uint8_t d, uint16_t answer = kAnswerNoReply) {
    return FrameRow{17, a, d, answer};
}
// "16b A314 -> none", "17b 0B9A -> 0x2A", "... -> collision".
std::ostream& operator<<(std::ostream& out, const FrameRow& row);

struct EventRecord {
    int code = 0;
    int32_t param = 0;
    bool operator==(const EventRecord&) const = default;
};
std::ostream& operator<<(std::ostream& out, const EventRecord& event);

// A device on the line, seen online: it follows every frame sent and gives its
// answer (kAnswerNoReply for none; kAnswerMultipleReply stands for a collision
// on its part of the line). Called on the serving thread only.
class FakeBusDevice {
public:
    virtual ~FakeBusDevice() = default;
    virtual uint16_t OnFrame(uint8_t bits, uint32_t frame) = 0;
};

// A bus device made of a function.
class ScriptedBusDevice : public FakeBusDevice {
public:
    using Script = std::function<uint16_t(uint8_t bits, uint32_t frame)>;
    explicit ScriptedBusDevice(Script script) : script_(std::move(script)) {}
    uint16_t OnFrame(uint8_t bits, uint32_t frame) override { return script_(bits, frame); }

private:
    Script script_;
};

class FakeMarshaller : public IEngineOwner, private IRequestServer {
public:
    enum class Mode { Inline, Threaded, Manual };

    explicit FakeMarshaller(Mode mode = Mode::Inline);
    // Stops the serving thread and detaches every engine still attached.
    ~FakeMarshaller() override;
    FakeMarshaller(const FakeMarshaller&) = delete;
    FakeMarshaller& operator=(const FakeMarshaller&) = delete;

    // ---- the line ----
    // Attaches the engine (SetSystem) and hands it every frame, in attach order.
    void Attach(CpDaliDeviceEngine* engine);
    void Detach(CpDaliDeviceEngine* engine);
    // Devices that answer online; their answers merge by the bus rule.
    void AddBusDevice(FakeBusDevice* device);
    // As the real marshaller, a sequence begun online whose interface goes
    // (offline, or offline and online again) before its next frame has its
    // transaction aborted instead of being finished from the predictions.
    void SetOnline(bool online);
    // Requests beyond this many waiting are refused (default 63).
    void SetQueueLimit(int limit);
    // Instead of sending frame number `index` (0-based, counted over all frames
    // sent), aborts the requester's transaction as a lost interface would; -1
    // turns it off. One-shot.
    void AbortAtFrame(int index);

    // ---- serving ----
    // Serves one queued item on the calling thread; false when none was queued.
    bool ServeOne();
    // Serves until the queue is empty; returns the number of items served.
    int RunUntilIdle();
    // Threaded mode: starts / stops the serving thread. Stop aborts every
    // attached engine's transaction and refuses later requests, so no waiter
    // is left behind.
    void Start();
    void Stop();
    // Waits until nothing is queued or being served; false after `ms`.
    bool WaitIdle(uint32_t ms = 10000);

    // ---- what happened ----
    std::vector<FrameRow> Rows() const;
    void ClearRows();
    std::vector<EventRecord> Events() const;
    void ClearEvents();
    int Completions() const;
    int Aborts() const;
    int Refusals() const;
    int QueuedCount() const;

    // ---- IEngineOwner ----
    bool IsOnline() const override;
    bool QueueRequest(CpDaliDeviceEngine* engine, int priority) override;
    void WithdrawRequests(CpDaliDeviceEngine* engine) override;
    void OnEvent(int code, int32_t param) override;
    void BroadcastLinkedAbsence(uint8_t link) override;
    bool AreLinkedSensorsIdle(uint8_t link) override;
    // Recorded: the calls, and whether events are held at present.
    void SuspendEvents() override;
    void ResumeEvents() override;
    int Suspends() const;
    int Resumes() const;
    bool EventsSuspended() const;

private:
    struct Request {
        CpDaliDeviceEngine* engine;
        int priority;
        int connection = 0;  // the online period the sequence sent on; 0 new or offline
    };
    class Line;  // the online line: an interface driver over the bus devices

    // ---- IRequestServer (the serving thread, during Serve) ----
    int GetRequestFrame(CpDaliDeviceEngine* requester, uint16_t& answerExpected, uint8_t& bits,
                        uint32_t& frame, uint16_t& predictedAnswer, uint8_t& flag) override;
    int DispatchFrame(CpDaliDeviceEngine* requester, uint8_t bits, uint32_t frame, uint16_t answer,
                      uint16_t sentTwice, uint16_t sentByThisTool) override;

    // Caller holds mutex_.
    bool EnqueueLocked(CpDaliDeviceEngine* engine, int priority, int connection = 0);
    bool TakeLocked(Request& out);
    void FinishItem();
    void Serve(const Request& request);
    void Drain();
    void ThreadMain();
    std::vector<CpDaliDeviceEngine*> EnginesSnapshot() const;
    // A copy of a member, taken under mutex_.
    template <class T>
    T UnderLock(const T& member) const {
        std::lock_guard lock(mutex_);
        return member;
    }

    const Mode mode_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Request> queue_;
    std::vector<CpDaliDeviceEngine*> engines_;
    std::vector<FakeBusDevice*> devices_;
    std::vector<FrameRow> rows_;
    std::vector<EventRecord> events_;
    bool online_ = false;
    int connection_ = 1;  // changes with every change of online_
    int queueLimit_ = kMaxMarshalRequests;
    int abortAt_ = -1;
    int framesSent_ = 0;
    int completions_ = 0;
    int aborts_ = 0;
    int refusals_ = 0;
    int suspends_ = 0;
    int resumes_ = 0;
    bool eventsSuspended_ = false;
    bool busy_ = false;  // an item is being served
    std::thread::id servingThread_;
    bool draining_ = false;  // Inline / Manual: a thread is in Drain
    bool stopRequested_ = false;
    bool stopped_ = false;  // refuses further requests
    std::thread thread_;

    // The item being served: set by Serve on the serving thread, read by the
    // IRequestServer operations and the line during the item only.
    std::vector<CpDaliDeviceEngine*> servingEngines_;
    std::unique_ptr<Line> line_;
};
