/*
 * Simulates the marshaller for tests: it queues engine requests by priority, serves them through
 * ServeRequestStep and records rows, events and counts. Requests are served inside QueueRequest
 * (Inline), by a worker thread (Threaded), or when the test calls ServeOne or RunUntilIdle. Serve
 * first copies the engine list, and GetRequestFrame and DispatchFrame work from that copy. mutex_
 * guards the queue and the records and is not held while engines are called, so an engine can
 * queue or withdraw requests from within a call.
 */
#include "network/testing/fake_marshaller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <stdexcept>

#include "network/testing/null_dali_driver.h"
#include "network/engine.h"
#include "network/errors.h"
#include "network/transaction.h"
#include "platform/sync/locked_value.h"

// Prints 16 bits, address FE, data 90 and answer 5 as "16b FE90 -> 0x05". The two special codes
// are tested first because they are not reply bytes.
std::ostream& operator<<(std::ostream& out, const FrameRow& row) {
    char text[48];
    std::snprintf(text, sizeof text, "%ub %02X%02X -> ", row.bits, row.address, row.data);
    out << text;
    if (row.answer == kAnswerNoReply) return out << "none";
    if (row.answer == kAnswerMultipleReply) return out << "collision";
    std::snprintf(text, sizeof text, "0x%02X", row.answer);
    return out << text;
}

std::ostream& operator<<(std::ostream& out, const EventRecord& event) {
    return out << "event(" << event.code << ", " << event.param << ")";
}

namespace {

// An OnBusFrame result of 1: the engine failed while following the frame.
class EngineFrameError : public std::runtime_error {
public:
    EngineFrameError() : std::runtime_error("engine error while following a frame") {}
};

// The frame AbortAtFrame names: the requester is aborted instead of served.
class InjectedAbort : public std::runtime_error {
public:
    InjectedAbort() : std::runtime_error("interface lost (injected)") {}
};

}  // namespace

// Online, the fake's line stands where the interface is: every bus device
// follows every frame, and a query is answered by the devices' answers merged
// by the bus rule. It never fails.
class FakeMarshaller::Line : public NullDaliDriver {
public:
    // Refreshed by Serve before each item, so the line reads it without the lock.
    std::vector<FakeBusDevice*> devices;  // the item's devices

    int SendFrame(int, int bits, uint32_t frame, uint16_t& sentTwice) override {
        for (FakeBusDevice* device : devices) device->OnFrame(static_cast<uint8_t>(bits), frame);
        // As the interface: configuration frames of 16 and 17 bits go twice.
        sentTwice =
            (bits == 16 || bits == kExtendedFrameBits) &&
                    IsRepeatedFrame(static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame), bits)
                ? 1
                : 0;
        return 0;
    }
    int SendQuery(int, int bits, uint32_t frame, uint16_t, uint16_t& answer) override {
        BusAnswer merged;
        for (FakeBusDevice* device : devices) {
            merged =
                MergeAnswers(merged, BusAnswer::FromCode(device->OnFrame(static_cast<uint8_t>(bits), frame)));
        }
        answer = merged.ToCode();
        return 0;
    }
};

FakeMarshaller::FakeMarshaller(Mode mode) : mode_(mode), line_(std::make_unique<Line>()) {}

// Stop joins the worker first, so it is not serving a step when the engines are let go. An engine
// that has since moved to another system keeps it.
FakeMarshaller::~FakeMarshaller() {
    Stop();
    std::vector<CpDaliDeviceEngine*> engines;
    {
        std::lock_guard lock(mutex_);
        engines.swap(engines_);
        queue_.clear();
    }
    for (CpDaliDeviceEngine* engine : engines) {
        if (engine->GetSystem() == this) engine->SetSystem(nullptr);
    }
}

void FakeMarshaller::Attach(CpDaliDeviceEngine* engine) {
    {
        std::lock_guard lock(mutex_);
        // Attaching twice must not list the engine twice, or it would follow each frame twice.
        if (std::find(engines_.begin(), engines_.end(), engine) == engines_.end()) {
            engines_.push_back(engine);
        }
    }
    engine->SetSystem(this);
}

void FakeMarshaller::Detach(CpDaliDeviceEngine* engine) {
    WithdrawRequests(engine);
    if (engine->GetSystem() == this) engine->SetSystem(nullptr);
}

void FakeMarshaller::AddBusDevice(FakeBusDevice* device) {
    std::lock_guard lock(mutex_);
    devices_.push_back(device);
}

void FakeMarshaller::SetOnline(bool online) {
    std::lock_guard lock(mutex_);
    // Only a real change counts. Going offline and back adds two, so a continuation tagged with 3
    // meets 5 and is known to belong to a lost connection.
    if (online_ != online) ++connection_;
    online_ = online;
}

void FakeMarshaller::SetQueueLimit(int limit) { platform::SetLocked(mutex_, queueLimit_, limit); }

void FakeMarshaller::AbortAtFrame(int index) { platform::SetLocked(mutex_, abortAt_, index); }

// ---------------------------------------------------------------------------
// The queue

bool FakeMarshaller::IsOnline() const { return UnderLock(online_); }

// Needs mutex_ held. Continuations pass the same checks as new requests, so a full queue can
// refuse them too.
bool FakeMarshaller::EnqueueLocked(CpDaliDeviceEngine* engine, int priority, int connection) {
    if (!engine || priority < MarshalPriority::WakeUp || priority > MarshalPriority::Lowest || stopped_ ||
        static_cast<int>(queue_.size()) >= queueLimit_) {
        ++refusals_;
        return false;
    }
    // A smaller number is served sooner and equals keep their arrival order: a 2 arriving at 1, 2,
    // 3 goes between the 2 and the 3.
    auto at = std::find_if(queue_.begin(), queue_.end(),
                           [priority](const Request& r) { return r.priority > priority; });
    queue_.insert(at, Request{engine, priority, connection});
    changed_.notify_all();
    return true;
}

bool FakeMarshaller::QueueRequest(CpDaliDeviceEngine* engine, int priority) {
    {
        std::lock_guard lock(mutex_);
        if (!EnqueueLocked(engine, priority)) return false;
        // A request queued while a drain runs, for example by an engine being served, is left to
        // that drain; serving it here would nest one step in another.
        if (mode_ != Mode::Inline || draining_) return true;
        draining_ = true;
    }
    Drain();
    return true;
}

bool FakeMarshaller::TakeLocked(Request& out) {
    if (queue_.empty()) return false;
    out = queue_.front();
    queue_.pop_front();
    // Set under the same lock as the removal, so WaitIdle cannot find the queue empty and miss the
    // item.
    busy_ = true;
    servingThread_ = std::this_thread::get_id();
    return true;
}

void FakeMarshaller::FinishItem() {
    std::lock_guard lock(mutex_);
    busy_ = false;
    servingThread_ = {};
    changed_.notify_all();
}

void FakeMarshaller::Drain() {
    for (;;) {
        Request request{};
        {
            std::lock_guard lock(mutex_);
            if (!TakeLocked(request)) {
                // Cleared under the lock that found the queue empty: a later request sees false
                // and starts its own drain, so none is stranded.
                draining_ = false;
                changed_.notify_all();
                return;
            }
        }
        Serve(request);
        FinishItem();
    }
}

bool FakeMarshaller::ServeOne() {
    Request request{};
    {
        std::lock_guard lock(mutex_);
        if (!TakeLocked(request)) return false;
    }
    Serve(request);
    FinishItem();
    return true;
}

int FakeMarshaller::RunUntilIdle() {
    int served = 0;
    while (ServeOne()) ++served;
    return served;
}

void FakeMarshaller::Start() {
    std::lock_guard lock(mutex_);
    if (mode_ != Mode::Threaded || thread_.joinable()) return;
    stopRequested_ = false;
    stopped_ = false;
    thread_ = std::thread([this] { ThreadMain(); });
}

void FakeMarshaller::ThreadMain() {
    for (;;) {
        Request request{};
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopRequested_ || !queue_.empty(); });
            if (stopRequested_) return;
            TakeLocked(request);
        }
        Serve(request);
        FinishItem();
    }
}

// Lets the worker finish its current item, then refuses new requests and aborts the transactions
// of attached engines. Outside Threaded mode the queue and the engines are left as they are. Must
// not be called on the worker thread, which cannot join itself.
void FakeMarshaller::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
        changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::vector<CpDaliDeviceEngine*> engines;
    {
        std::lock_guard lock(mutex_);
        if (mode_ != Mode::Threaded) return;
        stopped_ = true;
        queue_.clear();
        engines = engines_;
    }
    // Like the network object's shutdown: nobody may wait for a request that
    // will never be served.
    for (CpDaliDeviceEngine* engine : engines) engine->AbortTransaction();
}

bool FakeMarshaller::WaitIdle(uint32_t ms) {
    std::unique_lock lock(mutex_);
    // All three are needed: a request in service is no longer queued, and an inline drain is
    // briefly not busy between items.
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return queue_.empty() && !busy_ && !draining_; });
}

void FakeMarshaller::WithdrawRequests(CpDaliDeviceEngine* engine) {
    std::unique_lock lock(mutex_);
    std::erase_if(queue_, [engine](const Request& r) { return r.engine == engine; });
    std::erase(engines_, engine);
    // A step in progress uses its own copy of the engine list and may still call this engine, so
    // other threads wait for it. The serving thread cannot wait for itself and returns at once.
    if (servingThread_ != std::this_thread::get_id()) {
        changed_.wait(lock, [this] { return !busy_; });
    }
}

std::vector<CpDaliDeviceEngine*> FakeMarshaller::EnginesSnapshot() const { return UnderLock(engines_); }

// ---------------------------------------------------------------------------
// Serving one request

void FakeMarshaller::Serve(const Request& request) {
    // A wake-up takes its turn in the queue but fetches no frame and changes no counter.
    if (request.priority == MarshalPriority::WakeUp) return;
    CpDaliDeviceEngine* requester = request.engine;
    bool online = false;
    int sentOn = 0;
    {
        std::lock_guard lock(mutex_);
        online = online_;
        // 0 marks a step made offline; its continuation is not checked against the connection.
        sentOn = online ? connection_ : 0;
        line_->devices = devices_;
    }
    // One copy for the whole step: the engines asked for a prediction are the ones that get the
    // frame, whatever is attached meanwhile.
    servingEngines_ = EnginesSnapshot();
    try {
        bool lineGone = false;
        {
            std::lock_guard lock(mutex_);
            lineGone = request.connection != 0 && request.connection != connection_;
        }
        // The rest of a sequence begun on an earlier connection is not sent on the new one. When
        // AbortTransaction returns false the request is served as usual.
        if (lineGone && requester->AbortTransaction()) {
            std::lock_guard lock(mutex_);
            ++aborts_;
            return;
        }
        switch (ServeRequestStep(*this, online ? line_.get() : nullptr, requester, request.priority)) {
        case ServeOutcome::Completed: {
            std::lock_guard lock(mutex_);
            ++completions_;
            return;
        }
        case ServeOutcome::More: {
            std::unique_lock lock(mutex_);
            if (EnqueueLocked(requester, MarshalPriority::Continuation, sentOn)) return;
            ++aborts_;
            // Released first because aborting calls into the engine, which may come back for
            // mutex_.
            lock.unlock();
            requester->AbortTransaction();  // a refused continuation ends the sequence
            return;
        }
        case ServeOutcome::SendFailed:  // the fake line never fails
        case ServeOutcome::Withdrawn: return;
        }
    } catch (const InjectedAbort&) {
    } catch (const platform::ComError&) {
    } catch (const EngineFrameError&) {}
    // A lost interface, a transaction in a state it did not expect, or an
    // engine that failed while following the frame.
    requester->AbortTransaction();
    std::lock_guard lock(mutex_);
    ++aborts_;
}

int FakeMarshaller::GetRequestFrame(CpDaliDeviceEngine* requester, uint16_t& answerExpected, uint8_t& bits,
                                    uint32_t& frame, uint16_t& predictedAnswer, uint8_t& flag) {
    if (requester->GetFrameToSend(bits, frame, flag) != 0) {
        // The caller ignores the result, so the cleared flag is what ends the step: the
        // transaction is completed, not aborted.
        flag = kFrameFlagNone;
        return 1;
    }
    if (flag == kFrameFlagNone) return 0;
    {
        std::lock_guard lock(mutex_);
        // Frames are counted from 0 over all requesters: with index 2, two frames pass and the
        // third throws. The index is then cleared, so it fires once.
        if (abortAt_ >= 0 && abortAt_ == framesSent_) {
            abortAt_ = -1;
            throw InjectedAbort();
        }
        ++framesSent_;
    }
    answerExpected = ExpectsAnswer(frame) ? 1 : 0;
    if (!answerExpected) return 0;
    BusAnswer merged;
    for (CpDaliDeviceEngine* engine : servingEngines_) {
        // A collision settles the prediction, so the remaining engines are not asked.
        if (merged.IsCollision()) break;
        if (!AddPredictedAnswer(*engine, requester, bits, frame, merged)) {
            predictedAnswer = kAnswerNoReply;
            return 1;
        }
    }
    predictedAnswer = merged.ToCode();
    return 0;
}

int FakeMarshaller::DispatchFrame(CpDaliDeviceEngine* requester, uint8_t bits, uint32_t frame,
                                  uint16_t answer, uint16_t sentTwice, uint16_t sentByThisTool) {
    {
        std::lock_guard lock(mutex_);
        // Recorded before the engines follow the frame, so it is listed even if one of them fails.
        // Only the low 16 bits are split: 0x1C130 gives address C1 and data 30.
        rows_.push_back(
            FrameRow{bits, static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame), answer});
    }
    int result = 0;
    for (CpDaliDeviceEngine* engine : servingEngines_) {
        const int r = engine->OnBusFrame(BusRelationTo(engine, requester), bits, frame, answer,
                                         sentTwice != 0, sentByThisTool != 0);
        if (r == 1) throw EngineFrameError();
        // Only the requester decides whether its sequence goes on; if it is not in the copied list
        // the result stays 0 and the sequence ends.
        if (engine == requester) result = r;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Events and linked sensors

void FakeMarshaller::OnEvent(int code, int32_t param) {
    std::lock_guard lock(mutex_);
    events_.push_back(EventRecord{code, param});
}

void FakeMarshaller::BroadcastLinkedAbsence(uint8_t link) {
    for (CpDaliDeviceEngine* engine : EnginesSnapshot()) engine->OnLinkedAbsence(link);
}

void FakeMarshaller::SuspendEvents() {
    std::lock_guard lock(mutex_);
    ++suspends_;
    eventsSuspended_ = true;
}

void FakeMarshaller::ResumeEvents() {
    std::lock_guard lock(mutex_);
    ++resumes_;
    eventsSuspended_ = false;
}

int FakeMarshaller::Suspends() const { return UnderLock(suspends_); }

int FakeMarshaller::Resumes() const { return UnderLock(resumes_); }

bool FakeMarshaller::EventsSuspended() const { return UnderLock(eventsSuspended_); }

bool FakeMarshaller::AreLinkedSensorsIdle(uint8_t link) {
    // The first engine that is not idle decides; with none attached the result is true.
    for (CpDaliDeviceEngine* engine : EnginesSnapshot()) {
        if (!engine->IsLinkedSensorIdle(link)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Records

std::vector<FrameRow> FakeMarshaller::Rows() const { return UnderLock(rows_); }

void FakeMarshaller::ClearRows() {
    std::lock_guard lock(mutex_);
    rows_.clear();
}

std::vector<EventRecord> FakeMarshaller::Events() const { return UnderLock(events_); }

void FakeMarshaller::ClearEvents() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

int FakeMarshaller::Completions() const { return UnderLock(completions_); }

int FakeMarshaller::Aborts() const { return UnderLock(aborts_); }

int FakeMarshaller::Refusals() const { return UnderLock(refusals_); }

int FakeMarshaller::QueuedCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size());
}
