#include "network/testing/fake_marshaller.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <stdexcept>

#include "network/engine.h"
#include "network/errors.h"
#include "network/transaction.h"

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

uint16_t MergeAnswers(uint16_t merged, uint16_t answer) {
    if (answer >= kAnswerNoReply && answer != kAnswerMultipleReply) return merged;
    if (merged == kAnswerNoReply) return answer;
    return kAnswerMultipleReply;
}

}  // namespace

FakeMarshaller::FakeMarshaller(Mode mode) : mode_(mode) {}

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
    if (online_ != online) ++connection_;
    online_ = online;
}

void FakeMarshaller::SetQueueLimit(int limit) {
    std::lock_guard lock(mutex_);
    queueLimit_ = limit;
}

void FakeMarshaller::AbortAtFrame(int index) {
    std::lock_guard lock(mutex_);
    abortAt_ = index;
}

// ---------------------------------------------------------------------------
// The queue

bool FakeMarshaller::IsOnline() const {
    std::lock_guard lock(mutex_);
    return online_;
}

bool FakeMarshaller::EnqueueLocked(CpDaliDeviceEngine* engine, int priority, int connection) {
    if (!engine || priority < MarshalPriority::WakeUp || priority > MarshalPriority::Lowest ||
        stopped_ || static_cast<int>(queue_.size()) >= queueLimit_) {
        ++refusals_;
        return false;
    }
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
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [this] { return queue_.empty() && !busy_ && !draining_; });
}

void FakeMarshaller::WithdrawRequests(CpDaliDeviceEngine* engine) {
    std::unique_lock lock(mutex_);
    std::erase_if(queue_, [engine](const Request& r) { return r.engine == engine; });
    std::erase(engines_, engine);
    if (servingThread_ != std::this_thread::get_id()) {
        changed_.wait(lock, [this] { return !busy_; });
    }
}

std::vector<CpDaliDeviceEngine*> FakeMarshaller::EnginesSnapshot() const {
    std::lock_guard lock(mutex_);
    return engines_;
}

// ---------------------------------------------------------------------------
// Serving one request

void FakeMarshaller::Serve(const Request& request) {
    if (request.priority == MarshalPriority::WakeUp) return;
    CpDaliDeviceEngine* requester = request.engine;
    const auto engines = EnginesSnapshot();
    auto relationTo = [requester](const CpDaliDeviceEngine* engine) {
        if (engine == requester) return BusRelation::Own;
        return requester->IsSensorSender() ? BusRelation::Sensor : BusRelation::Other;
    };
    try {
        bool lineGone = false;
        {
            std::lock_guard lock(mutex_);
            lineGone = request.connection != 0 && request.connection != connection_;
        }
        if (lineGone && requester->AbortTransaction()) {
            std::lock_guard lock(mutex_);
            ++aborts_;
            return;
        }
        uint8_t bits = 0;
        uint32_t frame = 0;
        uint8_t flag = kFrameFlagNone;
        if (requester->GetFrameToSend(bits, frame, flag) != 0) flag = kFrameFlagNone;
        if (flag == kFrameFlagNone) {
            requester->CompleteTransaction();
            std::lock_guard lock(mutex_);
            ++completions_;
            return;
        }

        const uint8_t a = static_cast<uint8_t>(frame >> 8);
        const uint8_t d = static_cast<uint8_t>(frame);
        const bool expects = ExpectsAnswer(frame & 0xFFFF);
        uint16_t predicted = kAnswerNoReply;
        if (expects) {
            int answered = 0;
            for (CpDaliDeviceEngine* engine : engines) {
                uint16_t answer = kAnswerNoReply;
                if (engine->PredictReply(relationTo(engine), bits, frame, answer) != 0) {
                    predicted = kAnswerNoReply;
                    break;
                }
                if (answer < kAnswerNoReply) {
                    predicted = ++answered == 1 ? answer : kAnswerMultipleReply;
                    if (answered == 2) break;
                }
            }
        }

        bool online = false;
        int sentOn = 0;
        std::vector<FakeBusDevice*> devices;
        {
            std::lock_guard lock(mutex_);
            if (abortAt_ >= 0 && abortAt_ == framesSent_) {
                abortAt_ = -1;
                ++aborts_;
                requester->AbortTransaction();
                return;
            }
            ++framesSent_;
            online = online_;
            sentOn = online ? connection_ : 0;
            devices = devices_;
        }

        uint16_t answer = kAnswerNoReply;
        bool sentTwice = false;
        if (online) {
            uint16_t merged = kAnswerNoReply;
            for (FakeBusDevice* device : devices) merged = MergeAnswers(merged, device->OnFrame(bits, frame));
            answer = expects ? merged : static_cast<uint16_t>(kAnswerNoReply);
            sentTwice = !expects && IsRepeatedFrame(a, d, bits);
        } else {
            answer = expects ? predicted : static_cast<uint16_t>(kAnswerNoReply);
            sentTwice = IsRepeatedFrame(a, d, bits);
        }
        {
            std::lock_guard lock(mutex_);
            rows_.push_back(FrameRow{bits, a, d, answer});
        }

        int result = 0;
        for (CpDaliDeviceEngine* engine : engines) {
            const int r = engine->OnBusFrame(relationTo(engine), bits, frame, answer, sentTwice, true);
            if (r == 1) throw EngineFrameError();
            if (engine == requester) result = r;
        }
        if (result != 0) {
            std::unique_lock lock(mutex_);
            if (EnqueueLocked(requester, MarshalPriority::Continuation, sentOn)) return;
            ++aborts_;
            lock.unlock();
            requester->AbortTransaction();  // a refused continuation ends the sequence
            return;
        }
        requester->CompleteTransaction();
        std::lock_guard lock(mutex_);
        ++completions_;
    } catch (const platform::ComError&) {
        requester->AbortTransaction();
        std::lock_guard lock(mutex_);
        ++aborts_;
    } catch (const EngineFrameError&) {
        requester->AbortTransaction();
        std::lock_guard lock(mutex_);
        ++aborts_;
    }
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

bool FakeMarshaller::AreLinkedSensorsIdle(uint8_t link) {
    for (CpDaliDeviceEngine* engine : EnginesSnapshot()) {
        if (!engine->IsLinkedSensorIdle(link)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Records

std::vector<FrameRow> FakeMarshaller::Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

void FakeMarshaller::ClearRows() {
    std::lock_guard lock(mutex_);
    rows_.clear();
}

std::vector<EventRecord> FakeMarshaller::Events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void FakeMarshaller::ClearEvents() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

int FakeMarshaller::Completions() const {
    std::lock_guard lock(mutex_);
    return completions_;
}

int FakeMarshaller::Aborts() const {
    std::lock_guard lock(mutex_);
    return aborts_;
}

int FakeMarshaller::Refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

int FakeMarshaller::QueuedCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size());
}
