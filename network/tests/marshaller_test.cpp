// The marshaller with fake engines, a fake driver and a scripted user: queue
// discipline, the serving loop offline and online, failure handling, the
// interface's lifecycle, withdrawal of engines, shutdown and a stress run.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "network/app_services.h"
#include "dali/dali_helpers.h"
#include "network/engine.h"
#include "network/marshaller.h"
#include "network/testing/null_dali_driver.h"
#include "network/transaction.h"
#include "platform/bridge/gui_bridge.h"
#include "platform/com/hresult.h"
#include "platform/testing/wait_until.h"

namespace marshaller_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using namespace std::chrono_literals;

// A generous bound for waits that normally end at once; only a hang reaches it.
constexpr auto kHang = 20s;

// What happened, in order, across the marshaller thread and the callers.
class Log {
public:
    void Add(std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        changed_.notify_all();
    }
    std::vector<std::string> Lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // Waits until a line equal to `line` was logged.
    bool WaitFor(const std::string& line) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kHang, [&] {
            for (const auto& l : lines_)
                if (l == line) return true;
            return false;
        });
    }
    int Count(const std::string& line) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& l : lines_) n += l == line;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// A gate a thread waits at until the test opens it.
class Gate {
public:
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void Pass() {
        std::unique_lock lock(mutex_);
        reached_ = true;
        cv_.notify_all();
        cv_.wait_for(lock, kHang, [&] { return open_; });
    }
    bool WaitReached() {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, kHang, [&] { return reached_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
    bool reached_ = false;
};

// Every send of a frame and of its silent repeats late: the last brings the question.
std::deque<uint16_t> LateEveryTime() {
    return std::deque<uint16_t>(CDaliMarshaller::kMaxLateRepeats + 1, kSignalNoAcknowledgement);
}

std::string Hex(uint32_t frame) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", frame & 0xFFFF);
    return text;
}

// N frames (A, 1) .. (A, N) of 16 bits; logs its end as "<name> done" or "<name> aborted".
class TestTransaction : public CTransaction {
public:
    // Frames (A, firstData) .. (A, firstData + N - 1).
    TestTransaction(Log& log, std::string name, uint8_t address, int frames, uint8_t firstData = 1)
        : log_(log), name_(std::move(name)), address_(address), frames_(frames), firstData_(firstData) {
        SetState(frames > 0 ? kFirstStep : kFinished);
    }
    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override {
        if (GetState() < kFirstStep) return NoFrame(bits, frame, flag);
        return Frame(bits, frame, flag, 16, address_, static_cast<uint8_t>(firstData_ + GetState() - 1));
    }
    int ProcessMyCommand(int, uint8_t, uint32_t, uint16_t answer) override {
        answers.push_back(answer);
        SetState(GetState() >= frames_ ? kFinished : GetState() + 1);
        return GetState();
    }
    void SignalCompletion() override {
        log_.Add(name_ + (GetState() == kAborted ? " aborted" : " done"));
        CTransaction::SignalCompletion();
    }

    std::vector<uint16_t> answers;

private:
    Log& log_;
    std::string name_;
    uint8_t address_;
    int frames_;
    uint8_t firstData_;
};

// An engine that serves its running transaction, or else frames of its own
// (as a firmware model would), one per request.
class FakeEngine : public CpDaliDeviceEngine {
public:
    FakeEngine(std::string name, uint8_t shortAddress)
        : CpDaliDeviceEngine(DeviceTypeId::kUnrecognised, shortAddress, 32), name(std::move(name)) {}
    ~FakeEngine() override { WithdrawRequests(); }

    int GetFrameToSend(uint8_t& bits, uint32_t& frame, uint8_t& flag) override {
        ++framesAsked;
        if (GetTransactionFrame(bits, frame, flag)) return 0;
        std::lock_guard lock(mutex_);
        if (ownFrames_.empty()) {
            flag = kFrameFlagNone;
            return 0;
        }
        bits = 16;
        frame = ownFrames_.front();
        flag = kFrameFlagMore;
        return 0;
    }
    int OnBusFrame(int relation, uint8_t bits, uint32_t frame, uint16_t answer, bool, bool) override {
        if (relation != BusRelation::Own) return 0;
        int state = 0;
        if (HandleTransactionAnswer(relation, bits, frame, answer, state)) return state == 0 ? 0 : 2;
        std::lock_guard lock(mutex_);
        if (!ownFrames_.empty()) ownFrames_.pop_front();
        return 0;  // one own frame per request
    }

    // Queues a frame of its own and asks for bus time.
    bool QueueOwnFrame(uint32_t frame, int priority = MarshalPriority::NewRequest) {
        {
            std::lock_guard lock(mutex_);
            ownFrames_.push_back(frame);
        }
        return GetSystem()->QueueRequest(this, priority);
    }
    int Run(CTransaction& transaction) { return RunTransaction(transaction); }

    const std::string name;
    std::atomic<int> framesAsked{0};

private:
    std::mutex mutex_;
    std::deque<uint32_t> ownFrames_;
};

// The interface as the test plays it. Survives the drivers the marshaller deletes.
struct FakeLine {
    std::mutex mutex;
    Log* log = nullptr;
    int openResult = 0;
    int opens = 0;
    int driversAlive = 0;
    std::deque<uint16_t> failures;  // per send: 0 succeeds, else the failure code
    int unconfirmedEnds = 0;        // ends of sequence the interface leaves unconfirmed
    uint16_t queryAnswer = 0x42;
    std::deque<uint32_t> observed;
    platform::Event* monitor = nullptr;
    uint16_t lastFailure = 0;
    std::string lastOpened;

    void Observe(uint32_t frame) {
        std::lock_guard lock(mutex);
        observed.push_back(frame);
        if (monitor) monitor->Set();
    }
};

class FakeDriver : public NullDaliDriver {
public:
    explicit FakeDriver(FakeLine& line) : line_(line) {
        std::lock_guard lock(line_.mutex);
        ++line_.driversAlive;
    }
    ~FakeDriver() override {
        std::lock_guard lock(line_.mutex);
        --line_.driversAlive;
        if (ownsMonitor_) line_.monitor = nullptr;
    }
    int Open(std::string_view name) override {
        std::lock_guard lock(line_.mutex);
        ++line_.opens;
        line_.lastOpened = name;
        return line_.openResult;
    }
    int SendFrame(int priority, int, uint32_t frame, uint16_t& sentTwice) override {
        sentTwice = 0;
        if (!Send("send " + Hex(frame) + " p" + std::to_string(priority))) return 2;
        return 0;
    }
    int SendQuery(int priority, int, uint32_t frame, uint16_t predicted, uint16_t& answer) override {
        if (!Send("query " + Hex(frame) + " p" + std::to_string(priority) + " predicted " +
                  std::to_string(predicted)))
            return 2;
        std::lock_guard lock(line_.mutex);
        answer = line_.queryAnswer;
        return 0;
    }
    int ReadMonitor(int& bits, uint32_t& frame, int& flag, int& remaining) override {
        std::lock_guard lock(line_.mutex);
        if (line_.observed.empty()) return 2;
        bits = 16;
        frame = line_.observed.front();
        flag = 0;
        line_.observed.pop_front();
        remaining = static_cast<int>(line_.observed.size());
        if (line_.observed.empty() && line_.monitor) line_.monitor->Reset();
        return 0;
    }
    int GetInterfaceVersion(int& major, int& minor) override {
        major = 2;
        minor = 7;
        return 0;
    }
    void SetMonitorTarget(CDaliMarshaller*, platform::Event* event) override {
        std::lock_guard lock(line_.mutex);
        line_.monitor = event;
        ownsMonitor_ = true;
        if (event && !line_.observed.empty()) event->Set();
    }
    int GetLastFailure(uint16_t* code) override {
        std::lock_guard lock(line_.mutex);
        *code = line_.lastFailure;
        return 0;
    }
    int EndSequence() override {
        line_.log->Add("end sequence");
        std::lock_guard lock(line_.mutex);
        if (line_.unconfirmedEnds == 0) return 0;
        --line_.unconfirmedEnds;
        return 2;
    }
    bool SetUsbSerialNumber(std::string_view) override { return true; }

private:
    // Logs the send; false when the script makes it fail.
    bool Send(const std::string& text) {
        line_.log->Add(text);
        std::lock_guard lock(line_.mutex);
        uint16_t failure = 0;
        if (!line_.failures.empty()) {
            failure = line_.failures.front();
            line_.failures.pop_front();
        }
        line_.lastFailure = failure;
        return failure == 0;
    }

    FakeLine& line_;
    bool ownsMonitor_ = false;
};

// The user, answering the marshaller's questions from a script.
class FakeApp : public NullAppServices {
public:
    std::string GetAppName() override { return "Quorell Test"; }
    PromptChoice AskUser(const std::string& text, const std::string& caption, PromptButtons buttons,
                         PromptIcon icon) override {
        Gate* waitAt = nullptr;
        {
            std::lock_guard lock(mutex);
            waitAt = gate;
        }
        if (waitAt) waitAt->Pass();
        std::lock_guard lock(mutex);
        texts.push_back(text);
        captions.push_back(caption);
        askedOn = std::this_thread::get_id();
        lastButtons = buttons;
        lastIcon = icon;
        if (answers.empty()) return PromptChoice::Cancel;
        const PromptChoice c = answers.front();
        answers.pop_front();
        return c;
    }

    std::mutex mutex;
    std::deque<PromptChoice> answers;
    std::vector<std::string> texts;
    std::vector<std::string> captions;
    std::thread::id askedOn;
    PromptButtons lastButtons = PromptButtons::Ok;
    PromptIcon lastIcon = PromptIcon::None;
    Gate* gate = nullptr;
};

// The network's part: frames from the requester, a scripted prediction, and a
// log of every dispatch.
class TestMarshaller : public CDaliMarshaller {
public:
    explicit TestMarshaller(Log& log) : log_(log) {}
    ~TestMarshaller() override { StopMarshallerThread(); }

    int GetRequestFrame(CpDaliDeviceEngine* requester, uint16_t& answerExpected, uint8_t& bits,
                        uint32_t& frame, uint16_t& predicted, uint8_t& flag) override {
        EXPECT_EQ(answerExpected, 0);
        EXPECT_EQ(predicted, kAnswerNoReply);
        EXPECT_EQ(flag, kFrameFlagNone);
        Name(requester);  // touches the engine: a use after its end shows under ASan
        requester->GetFrameToSend(bits, frame, flag);
        if (flag == kFrameFlagNone) return 0;
        answerExpected = ExpectsAnswer(frame) ? 1 : 0;
        if (answerExpected && predict) predicted = predict(frame);
        return 0;
    }

    int DispatchFrame(CpDaliDeviceEngine* requester, uint8_t bits, uint32_t frame, uint16_t answer,
                      uint16_t sentTwice, uint16_t byUs) override {
        if (onDispatch) onDispatch(requester, frame);
        log_.Add("dispatch " + Name(requester) + " " + Hex(frame) + " a" + std::to_string(answer) + " t" +
                 std::to_string(sentTwice) + " u" + std::to_string(byUs));
        if (!requester) return 2;
        return requester->OnBusFrame(BusRelation::Own, bits, frame, answer, sentTwice != 0, byUs != 0);
    }

    void OnInterfaceClosed() override { log_.Add("closed"); }
    void BroadcastLinkedAbsence(uint8_t) override {}
    bool AreLinkedSensorsIdle(uint8_t) override { return true; }

    std::function<uint16_t(uint32_t frame)> predict;
    std::function<void(CpDaliDeviceEngine* requester, uint32_t frame)> onDispatch;

private:
    static std::string Name(CpDaliDeviceEngine* engine) {
        return engine ? static_cast<FakeEngine*>(engine)->name : std::string("line");
    }
    Log& log_;
};

class MarshallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetApp(&app);
        line.log = &log;
        marshaller = std::make_unique<TestMarshaller>(log);
        marshaller->SetDriverFactory([this] { return std::make_unique<FakeDriver>(line); });
    }
    void TearDown() override {
        marshaller->StopMarshallerThread();
        engines.clear();
        marshaller.reset();
        platform::GuiBridge::Instance().SetHeadless();
        SetApp(nullptr);
    }

    FakeEngine& Engine(std::string name, uint8_t shortAddress = 0) {
        engines.push_back(std::make_unique<FakeEngine>(std::move(name), shortAddress));
        engines.back()->SetSystem(marshaller.get());
        return *engines.back();
    }
    // One of the marshaller's events, by role.
    static std::shared_ptr<platform::Event> NamedEvent(const char* role) {
        return platform::NamedEvent::OpenOrCreate(
                   CDaliMarshaller::MakeEventName(static_cast<int>(::getpid()), role),
                   platform::ResetMode::Manual)
            .event;
    }
    void GoOnline() { ASSERT_EQ(marshaller->OpenPort("COM1"), 0); }
    void Start() { ASSERT_TRUE(marshaller->StartMarshallerThread()); }
    // Runs the transaction on a thread of its own; the result lands in `result`.
    std::thread RunAsync(FakeEngine& engine, CTransaction& transaction, std::atomic<int>& result) {
        return std::thread([&] { result = engine.Run(transaction); });
    }
    bool WaitQueued(int count) {
        return platform::testing::WaitUntil([&] { return marshaller->GetRequestCount() >= count; }, kHang);
    }

    Log log;
    FakeLine line;
    FakeApp app;
    std::unique_ptr<TestMarshaller> marshaller;
    std::vector<std::unique_ptr<FakeEngine>> engines;
};

// ---------------------------------------------------------------------------
// Construction and names

TEST(MarshallerEvents, NamesCarryTheProcessIdAndASecondMarshallerFails) {
    EXPECT_EQ(CDaliMarshaller::MakeEventName(4711, "Wakeup"), "4711.0 Wakeup");

    Log log;
    const int pid = static_cast<int>(::getpid());
    {
        TestMarshaller first(log);
        for (const char* role : {"Exit", "Wakeup", "Driver Wakeup"})
            EXPECT_TRUE(platform::NamedEvent::Exists(CDaliMarshaller::MakeEventName(pid, role))) << role;
        try {
            TestMarshaller second(log);
            ADD_FAILURE() << "a second marshaller was constructed";
        } catch (const platform::ComError& e) {
            EXPECT_EQ(e.Error(), platform::E_FAIL);
            EXPECT_THAT(e.what(), HasSubstr("Failed to create Dali Marshal Terminate Event"));
        }
    }
    EXPECT_FALSE(platform::NamedEvent::Exists(CDaliMarshaller::MakeEventName(pid, "Exit")));
    EXPECT_NO_THROW(TestMarshaller again(log));
}

// ---------------------------------------------------------------------------
// The queue

TEST_F(MarshallerTest, RefusesBadRequestsWithoutWakingAndAFullQueueStillWakes) {
    FakeEngine& a = Engine("A");
    auto wakeup = NamedEvent("Wakeup");

    EXPECT_FALSE(marshaller->QueueRequest(nullptr, 4));
    EXPECT_FALSE(marshaller->QueueRequest(&a, 0));
    EXPECT_FALSE(marshaller->QueueRequest(&a, 7));
    EXPECT_FALSE(wakeup->IsSet());
    EXPECT_EQ(marshaller->GetRequestCount(), 0);

    for (int i = 0; i < MaxMarshalRequests; ++i) ASSERT_TRUE(marshaller->QueueRequest(&a, 1 + i % 6)) << i;
    const auto before = marshaller->GetQueuedRequests();
    wakeup->Reset();
    EXPECT_FALSE(marshaller->QueueRequest(&a, 1));
    EXPECT_TRUE(wakeup->IsSet());
    const auto after = marshaller->GetQueuedRequests();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].priority, before[i].priority);
}

TEST_F(MarshallerTest, ServesSmallestPriorityFirstAndEqualPrioritiesInArrivalOrder) {
    FakeEngine& a = Engine("A");
    FakeEngine& b = Engine("B");
    FakeEngine& c = Engine("C");
    FakeEngine& d = Engine("D");
    ASSERT_TRUE(a.QueueOwnFrame(0x0101, 4));
    ASSERT_TRUE(b.QueueOwnFrame(0x0202, 2));
    ASSERT_TRUE(c.QueueOwnFrame(0x0303, 4));
    ASSERT_TRUE(d.QueueOwnFrame(0x0404, 2));

    const auto queued = marshaller->GetQueuedRequests();
    ASSERT_EQ(queued.size(), 4u);
    EXPECT_EQ(queued[0].requester, &b);
    EXPECT_EQ(queued[1].requester, &d);
    EXPECT_EQ(queued[2].requester, &a);
    EXPECT_EQ(queued[3].requester, &c);

    Start();
    ASSERT_TRUE(log.WaitFor("dispatch C 0303 a256 t0 u1"));
    EXPECT_THAT(log.Lines(), ElementsAre("dispatch B 0202 a256 t0 u1", "dispatch D 0404 a256 t0 u1",
                                         "dispatch A 0101 a256 t0 u1", "dispatch C 0303 a256 t0 u1"));
}

TEST_F(MarshallerTest, ContinuationsKeepATransactionsFramesTogether) {
    FakeEngine& a = Engine("A");
    FakeEngine& b = Engine("B");
    TestTransaction ta(log, "A", 0x03, 3);
    TestTransaction tb(log, "B", 0x05, 3);
    std::atomic<int> ra{99}, rb{99};
    std::thread callerA = RunAsync(a, ta, ra);
    ASSERT_TRUE(WaitQueued(1));
    std::thread callerB = RunAsync(b, tb, rb);
    ASSERT_TRUE(WaitQueued(2));

    Start();
    callerA.join();
    callerB.join();
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(rb, 0);
    // Offline: the requester's sequence ends without telling an interface.
    EXPECT_THAT(log.Lines(),
                ElementsAre("dispatch A 0301 a256 t0 u1", "dispatch A 0302 a256 t0 u1",
                            "dispatch A 0303 a256 t0 u1", "A done", "dispatch B 0501 a256 t0 u1",
                            "dispatch B 0502 a256 t0 u1", "dispatch B 0503 a256 t0 u1", "B done"));
}

TEST_F(MarshallerTest, WakeUpOnlyAndNothingToSendProduceNoFrame) {
    FakeEngine& own = Engine("own");
    FakeEngine& a = Engine("A");
    marshaller->SetSystemEngine(&own);
    ASSERT_TRUE(marshaller->QueueSelf());
    EXPECT_EQ(marshaller->GetQueuedRequests().front().priority, MarshalPriority::WakeUp);

    TestTransaction empty(log, "A", 0x03, 0);  // flag 2 at once
    std::atomic<int> result{99};
    std::thread caller = RunAsync(a, empty, result);
    ASSERT_TRUE(WaitQueued(2));
    Start();
    caller.join();

    EXPECT_EQ(result, 0);
    EXPECT_EQ(own.framesAsked, 0);
    EXPECT_THAT(log.Lines(), ElementsAre("A done"));
}

// ---------------------------------------------------------------------------
// Answers

TEST_F(MarshallerTest, OfflineTheAnswerIsThePredictionAndSendTwiceFollowsTheRule) {
    struct Case {
        uint32_t frame;
        uint16_t predicted;
        const char* dispatched;
    };
    const Case cases[] = {
        {0x0190, 257, "dispatch A 0190 a257 t0 u1"},  // QUERY STATUS, two devices answer
        {0x0190, 0x2A, "dispatch A 0190 a42 t0 u1"},
        {0x0105, 0x2A, "dispatch A 0105 a256 t0 u1"},  // RECALL MAX: no answer expected
        {0xFF20, 256, "dispatch A FF20 a256 t1 u1"},   // broadcast RESET goes twice
    };
    FakeEngine& a = Engine("A");
    Start();
    for (const Case& c : cases) {
        log.Clear();
        marshaller->predict = [&](uint32_t) { return c.predicted; };
        ASSERT_TRUE(a.QueueOwnFrame(c.frame));
        ASSERT_TRUE(log.WaitFor(c.dispatched)) << Hex(c.frame);
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

TEST_F(MarshallerTest, OnlineSendsEachFrameDispatchesTheLinesAnswerAndEndsTheSequenceOnce) {
    GoOnline();
    FakeEngine& a = Engine("A");
    TestTransaction three(log, "A", 0x03, 3);
    std::atomic<int> result{99};
    std::thread caller = RunAsync(a, three, result);
    ASSERT_TRUE(WaitQueued(1));
    Start();
    caller.join();
    EXPECT_EQ(result, 0);
    // Continuations go out at marshal priority 2, the first frame at 4.
    EXPECT_THAT(log.Lines(), ElementsAre("send 0301 p4", "dispatch A 0301 a256 t0 u1", "send 0302 p2",
                                         "dispatch A 0302 a256 t0 u1", "send 0303 p2",
                                         "dispatch A 0303 a256 t0 u1", "end sequence", "A done"));

    log.Clear();
    marshaller->predict = [](uint32_t) { return uint16_t{7}; };
    ASSERT_TRUE(a.QueueOwnFrame(0x0190));
    ASSERT_TRUE(log.WaitFor("end sequence"));
    EXPECT_THAT(log.Lines(),
                ElementsAre("query 0190 p4 predicted 7", "dispatch A 0190 a66 t0 u1", "end sequence"));
}

TEST_F(MarshallerTest, AnObservedFrameIsServedBeforeAQueuedRequest) {
    GoOnline();
    FakeEngine& a = Engine("A");
    line.Observe(0xFE80);
    ASSERT_TRUE(a.QueueOwnFrame(0x0101));
    Start();
    ASSERT_TRUE(log.WaitFor("end sequence"));
    EXPECT_THAT(log.Lines(), ElementsAre("dispatch line FE80 a256 t0 u0", "send 0101 p4",
                                         "dispatch A 0101 a256 t0 u1", "end sequence"));
    EXPECT_FALSE(NamedEvent("Driver Wakeup")->IsSet());
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(MarshallerTest, SendFailuresRetryAbortOrCloseByCode) {
    struct Case {
        const char* name;
        uint16_t failure;
        int failures;  // in a row
        bool ownEngine;
        int unconfirmedEnds;
        PromptChoice choice;  // the user's answer, when asked
        int result;
        int sends;
        bool onlineAfter;
        int questions;
    };
    constexpr int late = CDaliMarshaller::kMaxLateRepeats;
    constexpr int waits = CDaliMarshaller::kLateReplyWaits;
    const Case cases[] = {
        {"held pending: silent repeat", 258, 1, false, 0, PromptChoice::Cancel, 0, 2, true, 0},
        {"interrupted, own engine", 257, 1, true, 0, PromptChoice::Cancel, -1, 1, true, 0},
        {"interrupted, other engine", 257, 1, false, 0, PromptChoice::Cancel, -1, 1, false, 0},
        // A reply that did not come may come late: once the interface answers
        // again, the frame is repeated before the user is asked.
        {"no acknowledgement once: silent repeat", 256, 1, false, 0, PromptChoice::Cancel, 0, 2, true, 0},
        {"late as often as repeated: no question", 256, late, false, 0, PromptChoice::Cancel, 0, late + 1,
         true, 0},
        {"late once more, Retry", 256, late + 1, false, 0, PromptChoice::Retry, 0, late + 2, true, 1},
        {"late once more, Cancel", 256, late + 1, false, 0, PromptChoice::Cancel, -1, late + 1, true, 1},
        // The user's Retry gives the frame its silent repeats again.
        {"late again after Retry", 256, late + 2, false, 0, PromptChoice::Retry, 0, late + 3, true, 1},
        // Nothing confirmed within the waits: the interface is silent, asked at once.
        {"silent, Retry", 256, 1, false, waits, PromptChoice::Retry, 0, 2, true, 1},
        {"silent for a while, no question", 256, 1, false, waits - 1, PromptChoice::Cancel, 0, 2, true, 0},
        {"a code the driver cannot name", 1, 1, false, 0, PromptChoice::Cancel, -1, 1, false, 0},
    };
    FakeEngine& own = Engine("own");
    FakeEngine& other = Engine("A");
    marshaller->SetSystemEngine(&own);
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!marshaller->IsOnline()) GoOnline();
        log.Clear();
        {
            std::lock_guard lock(line.mutex);
            line.failures.assign(static_cast<std::size_t>(c.failures), c.failure);
            line.unconfirmedEnds = c.unconfirmedEnds;
        }
        {
            std::lock_guard lock(app.mutex);
            app.answers = {c.choice};
            app.texts.clear();
        }
        FakeEngine& engine = c.ownEngine ? own : other;
        TestTransaction one(log, engine.name, 0x03, 1);
        EXPECT_EQ(engine.Run(one), c.result);
        // The interface is closed just after the abort has woken the caller.
        if (!c.onlineAfter) {
            EXPECT_TRUE(log.WaitFor("closed"));
        }
        EXPECT_EQ(log.Count("send 0301 p4"), c.sends);
        EXPECT_EQ(marshaller->IsOnline(), c.onlineAfter);
        EXPECT_EQ(log.Count("closed"), c.onlineAfter ? 0 : 1);
        std::lock_guard lock(app.mutex);
        EXPECT_EQ(static_cast<int>(app.texts.size()), c.questions);
    }
}

// The interface confirmed an end of sequence while the late reply was awaited:
// the repeat opens a new sequence (marshal priority 4), and the frames after
// it continue that one.
TEST_F(MarshallerTest, AfterALateReplyTheRepeatOpensANewSequence) {
    GoOnline();
    FakeEngine& a = Engine("A");
    line.failures = {0, kSignalNoAcknowledgement};
    Start();
    TestTransaction three(log, "A", 0x03, 3);
    EXPECT_EQ(a.Run(three), 0);
    EXPECT_THAT(log.Lines(),
                ElementsAre("send 0301 p4", "dispatch A 0301 a256 t0 u1", "send 0302 p2", "end sequence",
                            "send 0302 p4", "dispatch A 0302 a256 t0 u1", "send 0303 p2",
                            "dispatch A 0303 a256 t0 u1", "end sequence", "A done"));
}

// QUERY NEXT DEVICE TYPE (167) moves the gear to its next type: sent again it
// would be answered for that one. After a late reply, and after the user's
// Retry, the requester sees it unanswered instead and goes on as a new request.
TEST_F(MarshallerTest, AQueryWhoseAnswerMovesTheGearOnIsNeverSentAgain) {
    FakeEngine& a = Engine("A");
    marshaller->predict = [](uint32_t) { return uint16_t{7}; };
    Start();
    struct Case {
        const char* name;
        int unconfirmedEnds;
        int ends;  // ends of sequence in all, the last one the list's own
        int questions;
    };
    constexpr int waits = CDaliMarshaller::kLateReplyWaits;
    const Case cases[] = {
        {"late reply", 0, 2, 0},
        {"silent interface, Retry", waits, waits + 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GoOnline();
        log.Clear();
        {
            std::lock_guard lock(line.mutex);
            line.failures = {kSignalNoAcknowledgement};
            line.unconfirmedEnds = c.unconfirmedEnds;
        }
        {
            std::lock_guard lock(app.mutex);
            app.answers = {PromptChoice::Retry};
            app.texts.clear();
        }
        TestTransaction list(log, "A", 0x03, 2, DaliCmd::kQueryNextDeviceType);
        EXPECT_EQ(a.Run(list), 0);
        EXPECT_EQ(list.answers, (std::vector<uint16_t>{kAnswerNoReply, 0x42}));
        EXPECT_EQ(log.Count("query 03A7 p4 predicted 7"), 1);
        EXPECT_EQ(log.Count("query 03A8 p4 predicted 7"), 1) << "a new request after the ends of sequence";
        EXPECT_EQ(log.Count("end sequence"), c.ends);
        std::lock_guard lock(app.mutex);
        EXPECT_EQ(static_cast<int>(app.texts.size()), c.questions);
    }
}

TEST_F(MarshallerTest, HeldPendingRepeatsSilentlyUpToTheBoundThenAsks) {
    FakeEngine& a = Engine("A");
    Start();
    const int bound = CDaliMarshaller::kMaxHeldRepeats;
    struct Case {
        const char* name;
        int heldPending;  // failures in a row, then the frame goes through
        int result;
        int questions;
    };
    const Case cases[] = {
        {"within the bound", bound, 0, 0},
        // A line without power fails every transmission: never an endless silent loop.
        {"beyond the bound", bound + 1, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!marshaller->IsOnline()) GoOnline();
        log.Clear();
        {
            std::lock_guard lock(line.mutex);
            line.failures.assign(static_cast<std::size_t>(c.heldPending), 258);
        }
        {
            std::lock_guard lock(app.mutex);
            app.answers = {PromptChoice::Cancel};
            app.texts.clear();
        }
        TestTransaction one(log, "A", 0x03, 1);
        EXPECT_EQ(a.Run(one), c.result);
        EXPECT_EQ(log.Count("send 0301 p4"), std::min(c.heldPending + 1, bound + 1));
        std::lock_guard lock(app.mutex);
        EXPECT_EQ(static_cast<int>(app.texts.size()), c.questions);
    }
}

TEST_F(MarshallerTest, TheUnresponsiveQuestionHasTheExactTextAndReachesTheGuiThread) {
    // The test thread plays the GUI thread: its wait for the transaction serves the question.
    platform::GuiBridge::Instance().RegisterGuiThread();
    GoOnline();
    FakeEngine& a = Engine("A");
    line.failures = LateEveryTime();  // the repeats cost no question
    app.answers = {PromptChoice::Retry};
    Start();
    TestTransaction one(log, "A", 0x03, 1);
    EXPECT_EQ(a.Run(one), 0);

    std::lock_guard lock(app.mutex);
    ASSERT_EQ(app.texts.size(), 1u);
    EXPECT_EQ(app.texts[0],
              "The DALI interface has stopped responding.\n\nEnsure that:\n1. The Interface is still "
              "plugged in.\n2. The Interface is connected to a powered DALI network.\n3. There are "
              "no loose connections in the DALI network or the cable to the PC.\n4. All other "
              "applications are closed down, or are not performing heavy processing.\n\nNote: "
              "Cancelling will take Quorell Test offline.");
    EXPECT_EQ(app.captions[0], "Quorell Test");
    EXPECT_EQ(app.lastButtons, PromptButtons::RetryCancel);
    EXPECT_EQ(app.lastIcon, PromptIcon::Error);
    EXPECT_EQ(app.askedOn, std::this_thread::get_id());
}

TEST_F(MarshallerTest, CancelForAnEngineWithoutTransactionGoesOfflineAndServesItThere) {
    GoOnline();
    FakeEngine& a = Engine("A");
    line.failures = LateEveryTime();  // the repeats cost no question
    app.answers = {PromptChoice::Cancel};
    Start();
    ASSERT_TRUE(a.QueueOwnFrame(0x0105));
    ASSERT_TRUE(log.WaitFor("dispatch A 0105 a256 t0 u1"));
    std::vector<std::string> expected;
    for (int repeat = 0; repeat < CDaliMarshaller::kMaxLateRepeats; ++repeat) {
        expected.insert(expected.end(), {"send 0105 p4", "end sequence"});
    }
    expected.insert(expected.end(), {"send 0105 p4", "closed", "dispatch A 0105 a256 t0 u1"});
    EXPECT_EQ(log.Lines(), expected);
    EXPECT_FALSE(marshaller->IsOnline());
}

TEST_F(MarshallerTest, AnExceptionWhileServingAbortsAndTheThreadGoesOn) {
    FakeEngine& own = Engine("own");
    FakeEngine& a = Engine("A");
    marshaller->SetSystemEngine(&own);
    const std::vector<std::function<void()>> throwers = {
        [] { throw platform::ComError(platform::E_UNEXPECTED); },
        [] { throw std::bad_alloc(); },
        [] { throw 6; },
    };
    Start();
    for (std::size_t i = 0; i < throwers.size(); ++i) {
        SCOPED_TRACE(i);
        for (FakeEngine* engine : {&own, &a}) {
            GoOnline();
            log.Clear();
            marshaller->onDispatch = [&](CpDaliDeviceEngine*, uint32_t) { throwers[i](); };
            TestTransaction one(log, engine->name, 0x03, 1);
            EXPECT_EQ(engine->Run(one), -1);
            // The own engine's procedures close the interface themselves.
            if (engine != &own) {
                EXPECT_TRUE(log.WaitFor("closed"));
            }
            EXPECT_EQ(marshaller->IsOnline(), engine == &own);
            marshaller->OpenPort(nullptr);
        }
    }
    marshaller->onDispatch = nullptr;
    TestTransaction after(log, "A", 0x03, 2);
    EXPECT_EQ(a.Run(after), 0);
}

TEST_F(MarshallerTest, ARefusedContinuationAbortsTheTransactionInsteadOfStalling) {
    FakeEngine& a = Engine("A");
    FakeEngine& filler = Engine("F");
    std::atomic<int> refused{0};
    marshaller->onDispatch = [&](CpDaliDeviceEngine* requester, uint32_t) {
        if (requester != &a) return;
        while (marshaller->QueueRequest(&filler, MarshalPriority::Lowest)) {}
        ++refused;
    };
    Start();
    TestTransaction two(log, "A", 0x03, 2);
    EXPECT_EQ(a.Run(two), -1);
    marshaller->StopMarshallerThread();
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(log.Count("dispatch A 0301 a256 t0 u1"), 1);
    EXPECT_EQ(log.Count("dispatch A 0302 a256 t0 u1"), 0);
}

// ---------------------------------------------------------------------------
// The interface's lifecycle

// A sequence whose first frames went to the interface is not finished by the simulated devices
// (nor by another interface) when the interface goes between two of its frames.
TEST_F(MarshallerTest, ASequenceBegunOnTheInterfaceIsAbortedWhenTheInterfaceGoes) {
    FakeEngine& own = Engine("own");
    FakeEngine& a = Engine("A");
    marshaller->SetSystemEngine(&own);
    struct Case {
        const char* name;
        FakeEngine* engine;
        bool reopen;
    };
    const Case cases[] = {
        {"closed", &a, false},
        {"closed, own engine", &own, false},
        {"closed and opened again", &a, true},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!marshaller->IsOnline()) GoOnline();
        marshaller->onDispatch = [&](CpDaliDeviceEngine*, uint32_t frame) {
            if (frame != 0x0301) return;
            marshaller->OpenPort(nullptr);
            if (c.reopen) marshaller->OpenPort("COM1");
        };
        log.Clear();
        TestTransaction three(log, c.engine->name, 0x03, 3);
        EXPECT_EQ(c.engine->Run(three), -1);
        EXPECT_THAT(three.answers, ElementsAre(256));
        EXPECT_EQ(log.Count("send 0302 p2"), 0);
        EXPECT_EQ(log.Count("dispatch " + c.engine->name + " 0302 a256 t0 u1"), 0);
        EXPECT_EQ(marshaller->IsOnline(), c.reopen);
    }

    // Begun offline, the sequence goes on when the interface opens meanwhile.
    marshaller->OpenPort(nullptr);
    marshaller->onDispatch = [&](CpDaliDeviceEngine*, uint32_t frame) {
        if (frame == 0x0301) marshaller->OpenPort("COM1");
    };
    log.Clear();
    TestTransaction two(log, "A", 0x03, 2);
    EXPECT_EQ(a.Run(two), 0);
    EXPECT_EQ(log.Count("send 0302 p2"), 1);
    marshaller->onDispatch = nullptr;

    // Nor does a closed interface touch a request that has sent nothing yet.
    marshaller->OpenPort(nullptr);
    TestTransaction fresh(log, "A", 0x03, 2);
    EXPECT_EQ(a.Run(fresh), 0);
}

TEST_F(MarshallerTest, OpenPortOpensOnceReportsFailuresAndCloses) {
    // A failed open deletes its driver and reports the interface closed.
    line.openResult = 4;
    EXPECT_EQ(marshaller->OpenPort("COM2"), 4);
    EXPECT_FALSE(marshaller->IsOnline());
    EXPECT_EQ(line.driversAlive, 0);
    EXPECT_THAT(log.Lines(), ElementsAre("closed"));

    line.openResult = 0;
    log.Clear();
    EXPECT_EQ(marshaller->OpenPort("COM2"), 0);
    EXPECT_TRUE(marshaller->IsOnline());
    EXPECT_EQ(line.monitor, NamedEvent("Driver Wakeup").get());
    EXPECT_EQ(marshaller->OpenPort("COM9"), 0);  // already open: nothing done
    EXPECT_EQ(line.opens, 2);
    EXPECT_EQ(line.lastOpened, "COM2");

    int major = 0, minor = 0;
    marshaller->GetInterfaceVersion(major, minor);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 7);

    EXPECT_EQ(marshaller->OpenPort(nullptr), 1);
    EXPECT_FALSE(marshaller->IsOnline());
    EXPECT_EQ(line.driversAlive, 0);
    EXPECT_EQ(marshaller->OpenPort(nullptr), 1);  // already closed: no second notice
    EXPECT_THAT(log.Lines(), ElementsAre("closed"));

    major = minor = -1;
    marshaller->GetInterfaceVersion(major, minor);
    EXPECT_EQ(major, -1);
    EXPECT_EQ(minor, -1);

    marshaller->SetDriverFactory([] { return std::unique_ptr<IDaliDriver>(); });
    EXPECT_EQ(marshaller->OpenPort("COM2"), 1);
}

TEST_F(MarshallerTest, ProbePortUsesATemporaryDriverForSerialNamesOnly) {
    GoOnline();
    line.openResult = 5;
    EXPECT_EQ(marshaller->ProbePort("COM1"), 5);
    EXPECT_EQ(line.lastOpened, "COM1");
    line.openResult = 0;
    EXPECT_EQ(marshaller->ProbePort("COM2"), 0);
    EXPECT_EQ(marshaller->ProbePort("DALI USB"), 1);
    EXPECT_EQ(marshaller->ProbePort("COM adapter"), 1) << "a USB name holding COM";
    EXPECT_EQ(marshaller->ProbePort("COM3"), 1) << "not a mapped port";
    EXPECT_EQ(line.opens, 3);         // the marshaller's own open and two probes
    EXPECT_EQ(line.driversAlive, 1);  // the marshaller's own driver stays
    EXPECT_TRUE(marshaller->IsOnline());
}

TEST_F(MarshallerTest, ClosingWithObservedFramesWaitingLeavesTheThreadIdle) {
    GoOnline();
    for (uint32_t f : {0x0110u, 0x0120u, 0x0130u}) line.Observe(f);
    auto driverWakeup = NamedEvent("Driver Wakeup");
    EXPECT_TRUE(driverWakeup->IsSet());

    EXPECT_EQ(marshaller->OpenPort(nullptr), 1);
    EXPECT_FALSE(driverWakeup->IsSet());
    Start();
    FakeEngine& a = Engine("A");
    ASSERT_TRUE(a.QueueOwnFrame(0x0101));
    ASSERT_TRUE(log.WaitFor("dispatch A 0101 a256 t0 u1"));
    EXPECT_THAT(log.Lines(), ElementsAre("closed", "dispatch A 0101 a256 t0 u1"));
    // Idle: the thread resets Wakeup once it finds the queue empty, and nothing sets either again.
    auto wakeup = NamedEvent("Wakeup");
    EXPECT_TRUE(platform::testing::WaitUntil([&] { return !wakeup->IsSet(); }, kHang));
    EXPECT_FALSE(driverWakeup->IsSet());
}

// ---------------------------------------------------------------------------
// Engines that go

TEST_F(MarshallerTest, ADestroyedEnginesRequestsAreWithdrawn) {
    auto gone = std::make_unique<FakeEngine>("gone", 1);
    gone->SetSystem(marshaller.get());
    FakeEngine& b = Engine("B");
    ASSERT_TRUE(gone->QueueOwnFrame(0x0301));
    ASSERT_TRUE(b.QueueOwnFrame(0x0501));
    ASSERT_TRUE(gone->QueueOwnFrame(0x0302, 2));
    gone.reset();

    const auto queued = marshaller->GetQueuedRequests();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].requester, &b);
    Start();
    ASSERT_TRUE(log.WaitFor("dispatch B 0501 a256 t0 u1"));
    EXPECT_THAT(log.Lines(), ElementsAre("dispatch B 0501 a256 t0 u1"));
}

TEST_F(MarshallerTest, WithdrawingWaitsForTheItemInProgressAndTakesBackItsContinuation) {
    GoOnline();
    auto gone = std::make_unique<FakeEngine>("gone", 1);
    gone->SetSystem(marshaller.get());
    Gate inDispatch, inObserved;
    marshaller->onDispatch = [&](CpDaliDeviceEngine* requester, uint32_t) {
        if (requester) {
            inDispatch.Pass();
        } else {
            inObserved.Pass();
        }
    };
    TestTransaction two(log, "gone", 0x03, 2);
    std::atomic<int> result{99};
    std::thread caller = RunAsync(*gone, two, result);
    Start();
    ASSERT_TRUE(inDispatch.WaitReached());

    // The destructor's withdrawal must wait until the marshaller is done with the engine.
    std::atomic<bool> withdrawn{false};
    std::thread destroyer([&] {
        gone->WithdrawRequests();
        withdrawn = true;
    });
    ASSERT_TRUE(
        platform::testing::WaitUntil([&] { return marshaller->GetWithdrawWaiterCount() > 0; }, kHang));
    ASSERT_EQ(marshaller->GetWithdrawWaiterCount(), 1u);
    EXPECT_FALSE(withdrawn);

    // An observed frame holds the next item, so the continuation the first item
    // queues is still waiting when the withdrawal looks again.
    line.Observe(0xFE80);
    inDispatch.Open();
    destroyer.join();
    EXPECT_EQ(marshaller->GetRequestCount(), 0);
    inObserved.Open();
    ASSERT_TRUE(log.WaitFor("dispatch line FE80 a256 t0 u0"));
    marshaller->StopMarshallerThread();
    EXPECT_EQ(log.Count("send 0301 p4"), 1);
    EXPECT_EQ(log.Count("send 0302 p2"), 0);

    // The test's own caller still waits on the engine's transaction: end it.
    gone->AbortTransaction();
    caller.join();
    EXPECT_EQ(result, -1);
    gone.reset();
}

TEST_F(MarshallerTest, AWithdrawalWhileServingTheSameEngineLeavesItAlone) {
    // On the marshaller thread itself (an engine deleted during dispatch)...
    FakeEngine& a = Engine("A");
    marshaller->onDispatch = [&](CpDaliDeviceEngine* requester, uint32_t) {
        if (requester == &a) marshaller->WithdrawRequests(&a);
    };
    ASSERT_TRUE(a.QueueOwnFrame(0x0301));
    ASSERT_TRUE(a.QueueOwnFrame(0x0302));
    Start();
    ASSERT_TRUE(log.WaitFor("dispatch A 0301 a256 t0 u1"));

    // ...and by a holder of the bus lock while the marshaller asks the user.
    marshaller->onDispatch = nullptr;
    GoOnline();
    FakeEngine& b = Engine("B");
    FakeEngine& c = Engine("C");
    Gate asking;
    {
        std::lock_guard lock(app.mutex);
        app.gate = &asking;
        app.answers = {PromptChoice::Retry};
    }
    {
        std::lock_guard lock(line.mutex);
        line.failures = LateEveryTime();
    }
    ASSERT_TRUE(b.QueueOwnFrame(0x0501));
    ASSERT_TRUE(asking.WaitReached());
    {
        auto bus = marshaller->LockBus();
        marshaller->WithdrawRequests(&b);
    }
    asking.Open();
    ASSERT_TRUE(c.QueueOwnFrame(0x0701));  // a later item shows the marshaller went on
    // (The silent repeat before the question ended a sequence already: wait for C itself.)
    ASSERT_TRUE(log.WaitFor("dispatch C 0701 a256 t0 u1"));
    ASSERT_TRUE(log.WaitFor("end sequence"));
    EXPECT_EQ(log.Count("dispatch C 0701 a256 t0 u1"), 1);
    // Retry did not queue the withdrawn engine again.
    EXPECT_EQ(log.Count("send 0501 p4"), CDaliMarshaller::kMaxLateRepeats + 1);
    EXPECT_EQ(log.Count("dispatch A 0302 a256 t0 u1"), 0);
}

// ---------------------------------------------------------------------------
// Shutdown and load

TEST_F(MarshallerTest, ShutdownAbortsEveryWaitingTransactionAndRefusesLaterRequests) {
    FakeEngine& a = Engine("A");
    FakeEngine& b = Engine("B");
    FakeEngine& c = Engine("C");
    Gate inDispatch;
    marshaller->onDispatch = [&](CpDaliDeviceEngine*, uint32_t) { inDispatch.Pass(); };
    TestTransaction ta(log, "A", 0x03, 1), tb(log, "B", 0x05, 1), tc(log, "C", 0x07, 2);
    std::atomic<int> ra{99}, rb{99}, rc{99};
    std::thread callerA = RunAsync(a, ta, ra);
    Start();
    ASSERT_TRUE(inDispatch.WaitReached());
    std::thread callerB = RunAsync(b, tb, rb);
    std::thread callerC = RunAsync(c, tc, rc);
    ASSERT_TRUE(WaitQueued(2));

    marshaller->SignalExit();
    inDispatch.Open();
    callerA.join();
    callerB.join();
    callerC.join();
    EXPECT_EQ(ra, 0);  // the item in progress ends normally
    EXPECT_EQ(rb, -1);
    EXPECT_EQ(rc, -1);
    marshaller->StopMarshallerThread();

    EXPECT_FALSE(marshaller->QueueRequest(&a, 4));
    TestTransaction late(log, "A", 0x03, 1);
    EXPECT_EQ(a.Run(late), -1);
}

TEST_F(MarshallerTest, StressManyThreadsQueueAtOnceAndNoRequestIsLost) {
    constexpr int kQueuers = 6;
    constexpr int kRequestsEach = 300;
    constexpr int kTransactors = 3;
    constexpr int kTransactionsEach = 40;

    std::vector<FakeEngine*> queuers, transactors;
    for (int i = 0; i < kQueuers; ++i) queuers.push_back(&Engine("Q" + std::to_string(i), i));
    for (int i = 0; i < kTransactors; ++i) transactors.push_back(&Engine("T" + std::to_string(i), 10 + i));
    std::atomic<int> served{0};
    marshaller->onDispatch = [&](CpDaliDeviceEngine* requester, uint32_t) {
        for (FakeEngine* q : queuers)
            if (requester == q) ++served;
    };
    Start();

    std::atomic<int> accepted{0};
    std::atomic<int> finished{0}, aborted{0};
    std::vector<std::thread> threads;
    for (FakeEngine* q : queuers) {
        threads.emplace_back([&, q] {
            for (int i = 0; i < kRequestsEach; ++i) {
                if (q->QueueOwnFrame(0x0100 + i % 256, 3 + i % 4)) {
                    ++accepted;
                } else {
                    std::this_thread::yield();  // the queue was full: the frame stays for later
                }
            }
        });
    }
    for (FakeEngine* t : transactors) {
        threads.emplace_back([&, t] {
            // A transaction refused by the full queue (or whose continuation is
            // refused) ends aborted at once; the caller tries again.
            for (int i = 0; i < kTransactionsEach; ++i) {
                for (;;) {
                    TestTransaction tx(log, t->name, 0x21, 3);
                    if (t->Run(tx) == 0) break;
                    ++aborted;
                }
                ++finished;
            }
        });
    }
    for (auto& t : threads) t.join();

    const auto until = std::chrono::steady_clock::now() + kHang;
    while (served < accepted && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    marshaller->StopMarshallerThread();  // its dispatch hook uses this test's locals
    EXPECT_EQ(served.load(), accepted.load());
    EXPECT_EQ(finished, kTransactors * kTransactionsEach);
    EXPECT_EQ(marshaller->GetRequestCount(), 0);
}

}  // namespace marshaller_test
