/*
 * Exercises the bridge in its three states and across the changes between them. Most tests use a
 * bridge of their own and either make the test thread the GUI thread, calling RunPending or
 * ServingWait by hand, or start a GuiLoop that serves the queue on a separate thread. Expectations
 * on queue length, wake-up count and thread id show where the work ran. Workers are joined before
 * the data they share with the test is read, so plain variables suffice for it.
 */
#include "platform/bridge/gui_bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/event.h"
#include "platform/testing/wait_until.h"

namespace platform {
namespace gui_bridge_test {

using testing::WaitUntil;

TEST(GuiBridge, HeadlessRunsWorkInlineOnTheCaller) {
    GuiBridge bridge;
    EXPECT_FALSE(bridge.HasGuiThread());
    std::thread::id ranOn;
    EXPECT_EQ(bridge.Post([&] { ranOn = std::this_thread::get_id(); }), BridgeStatus::Ran);
    EXPECT_EQ(ranOn, std::this_thread::get_id());

    CallResult<int> r = bridge.Call([] { return 42; });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r.value, 42);
    bool ran = false;
    EXPECT_EQ(bridge.Call([&] { ran = true; }).status, BridgeStatus::Ran);
    EXPECT_TRUE(ran);
    // An empty function is turned down before the state is looked at, so even a headless bridge
    // answers Refused.
    EXPECT_EQ(bridge.Post(nullptr), BridgeStatus::Refused);

    Event ev(ResetMode::Manual);
    // With no GUI thread this is a plain wait, and a timeout of 0 only polls the unset event.
    EXPECT_EQ(bridge.ServingWait(ev, 0), WaitResult::Timeout);
}

TEST(GuiBridge, PostQueuesForTheGuiThreadAndWakesIt) {
    GuiBridge bridge;
    std::atomic<int> wakes{0};
    // The hook only counts. Nothing runs the queue until the test thread calls RunPending itself,
    // so the numbers below are exact.
    bridge.RegisterGuiThread([&] { ++wakes; });
    ASSERT_TRUE(bridge.IsGuiThread());
    const std::thread::id gui = std::this_thread::get_id();

    std::vector<std::thread::id> ranOn;
    std::thread worker([&] {
        EXPECT_FALSE(bridge.IsGuiThread());
        EXPECT_EQ(bridge.Post([&] { ranOn.push_back(std::this_thread::get_id()); }), BridgeStatus::Queued);
        EXPECT_EQ(bridge.Post([&] { ranOn.push_back(std::this_thread::get_id()); }), BridgeStatus::Queued);
        EXPECT_EQ(bridge.RunPending(), 0u) << "only the GUI thread runs the queue";
    });
    worker.join();
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(bridge.PendingCount(), 2u);
    EXPECT_TRUE(ranOn.empty());

    EXPECT_EQ(bridge.RunPending(), 2u);
    EXPECT_EQ(ranOn, (std::vector<std::thread::id>{gui, gui}));
    EXPECT_EQ(bridge.RunPending(), 0u);
}

TEST(GuiBridge, WorkPostedByWorkWaitsForTheNextPass) {
    GuiBridge bridge;
    bridge.RegisterGuiThread();
    std::vector<int> order;
    // The first pass starts with two items, so its budget is 2: it runs 1 and 2, while 3, queued
    // behind them during the pass, is left for the second pass.
    EXPECT_EQ(bridge.Post([&] {
        order.push_back(1);
        bridge.Post([&] { order.push_back(3); });  // from the GUI thread: queued, not inline
    }),
              BridgeStatus::Queued);
    bridge.Post([&] { order.push_back(2); });
    EXPECT_EQ(bridge.RunPending(), 2u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(bridge.RunPending(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// Queued work would leave the caller waiting for itself here, so Call has to run it directly; the
// empty queue afterwards shows that it did.
TEST(GuiBridge, CallOnTheGuiThreadRunsInline) {
    GuiBridge bridge;
    bridge.RegisterGuiThread();
    CallResult<std::string> r = bridge.Call([] { return std::string("Retry"); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r.value, "Retry");
    EXPECT_EQ(bridge.PendingCount(), 0u);
}

// A GUI thread of its own that sleeps until woken by the bridge's hook.
class GuiLoop {
public:
    // Returns only after the new thread has registered. Otherwise a Call made right after
    // construction could still find the bridge headless and run on the caller.
    explicit GuiLoop(GuiBridge& bridge) : bridge_(bridge) {
        thread_ = std::thread([this] {
            // Several posts may collapse into one wake-up, which is enough because RunPending
            // takes all that is queued when it starts. An item is queued before the hook runs, so
            // one that comes too late for a pass sets wake_ again.
            bridge_.RegisterGuiThread([this] { wake_.Set(); });
            registered_.Set();
            while (WaitAny({&stop_, &wake_}).index == 1) bridge_.RunPending();
            // Unregistering on the loop's own thread releases callers still waiting. It also waits
            // out a running hook, so wake_ is no longer used once the thread has been joined.
            bridge_.UnregisterGuiThread();
        });
        registered_.Wait();
    }
    ~GuiLoop() {
        stop_.Set();
        thread_.join();
    }
    std::thread::id Id() const { return thread_.get_id(); }

private:
    GuiBridge& bridge_;
    Event registered_{ResetMode::Manual};
    Event stop_{ResetMode::Manual};
    // Auto reset: the wait that sees the wake-up consumes it, so the loop sleeps again after one
    // pass.
    Event wake_{ResetMode::Auto};
    std::thread thread_;
};

TEST(GuiBridge, CallFromAWorkerRunsOnTheGuiThreadAndReturnsItsResult) {
    GuiBridge bridge;
    GuiLoop gui(bridge);
    CallResult<std::thread::id> r = bridge.Call([] { return std::this_thread::get_id(); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r.value, gui.Id());

    // The exception is caught on the GUI thread, carried over and rethrown here, so the loop's
    // thread survives and can answer the next Call.
    EXPECT_THROW(bridge.Call([]() -> int { throw std::runtime_error("storage"); }), std::runtime_error);
    EXPECT_TRUE(bridge.Call([] {})) << "the bridge still serves after a throwing call";
}

TEST(GuiBridge, ManyWorkersCallingAtOnceAllGetTheirAnswers) {
    GuiBridge bridge;
    GuiLoop gui(bridge);
    int onGuiOnly = 0;  // touched only on the GUI thread, so no lock
    std::vector<std::thread> workers;
    std::atomic<int> right{0};
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i) {
                CallResult<int> r = bridge.Call([&, i] {
                    ++onGuiOnly;
                    // Differs for each worker and round, as i stays below 1000: worker 3 in round
                    // 7 expects 3007. An answer delivered to the wrong caller would therefore not
                    // be counted.
                    return w * 1000 + i;
                });
                if (r && *r.value == w * 1000 + i) ++right;
            }
        });
    }
    for (auto& t : workers) t.join();
    EXPECT_EQ(right.load(), 8 * 50);
    // Reading the counter through Call keeps this access on the GUI thread too.
    EXPECT_EQ(*bridge.Call([&] { return onGuiOnly; }).value, 8 * 50);
}

// The marshaller asks the user (Retry/Cancel) while the GUI thread waits for the
// transaction that the marshaller is serving: the serving wait answers the question.
TEST(GuiBridge, MarshallerAsksTheGuiWhileTheGuiWaitsForTheTransaction) {
    GuiBridge bridge;
    bridge.RegisterGuiThread();
    const std::thread::id gui = std::this_thread::get_id();

    Event exitEv(ResetMode::Manual), wakeup(ResetMode::Manual);
    Event completion(ResetMode::Auto);
    std::thread::id askedOn;
    int sends = 0;

    std::thread marshaller([&] {
        // The first call makes sends 1 and fails, which leads to the question; after the answer
        // Retry the second call makes it 2 and succeeds. Hence the two sends expected at the end.
        auto send = [&] { return ++sends > 1; };  // the interface misses the first frame
        while (WaitAny({&exitEv, &wakeup}).index == 1) {
            // Reset before the work, so a request signalled during the sending stays set for the
            // next round.
            wakeup.Reset();
            while (!send()) {
                CallResult<std::string> answer = bridge.Call([&] {
                    askedOn = std::this_thread::get_id();
                    return std::string("Retry");
                });
                if (!answer || *answer.value != "Retry") break;
            }
            completion.Set();
        }
    });

    wakeup.Set();  // queue the request
    // A plain wait would hang here: the marshaller sets completion only after its question was
    // answered, and only this thread can answer it.
    EXPECT_EQ(bridge.ServingWait(completion), WaitResult::Signalled);
    EXPECT_EQ(askedOn, gui);
    EXPECT_EQ(sends, 2);

    exitEv.Set();
    marshaller.join();
}

TEST(GuiBridge, ServingWaitOnlyServesOnTheGuiThread) {
    GuiBridge bridge;
    bridge.RegisterGuiThread();
    Event never(ResetMode::Manual);
    bool ran = false;
    bridge.Post([&] { ran = true; });

    // The same queue and the same unset event are waited on from both threads, so the only
    // difference left is which thread waits.
    std::thread other([&] { EXPECT_EQ(bridge.ServingWait(never, 5), WaitResult::Timeout); });
    other.join();
    EXPECT_FALSE(ran) << "a plain wait elsewhere";

    EXPECT_EQ(bridge.ServingWait(never, 5), WaitResult::Timeout);
    EXPECT_TRUE(ran) << "the GUI thread served the queue while it waited";
}

TEST(GuiBridge, ServingWaitReturnsAtOnceWhenTheEventIsAlreadySet) {
    GuiBridge bridge;
    bridge.RegisterGuiThread();
    bridge.Post([] {});
    Event done(ResetMode::Auto, true);
    EXPECT_EQ(bridge.ServingWait(done, kInfinite), WaitResult::Signalled);
    EXPECT_FALSE(done.IsSet()) << "an auto-reset event is consumed as by a plain wait";
    EXPECT_EQ(bridge.PendingCount(), 1u) << "the awaited event wins over queued work";
}

TEST(GuiBridge, ClosingRefusesWaitingAndLaterWork) {
    GuiBridge bridge;
    std::atomic<int> wakes{0};
    bridge.RegisterGuiThread([&] { ++wakes; });
    bridge.Post([] { ADD_FAILURE() << "discarded work must not run"; });

    CallResult<int> waited;
    bool ranCall = false;
    std::thread worker([&] {
        waited = bridge.Call([&] {
            ranCall = true;
            return 1;
        });
    });
    // Both the posted item and the worker's Call must be in the queue before closing; this makes
    // the count of 2 below certain and has the Call refused as a queued item.
    ASSERT_TRUE(WaitUntil([&] { return bridge.PendingCount() == 2; }));

    EXPECT_EQ(bridge.UnregisterGuiThread(), 2u);
    worker.join();  // would hang if the waiting Call were not released
    EXPECT_EQ(waited.status, BridgeStatus::Refused);
    EXPECT_FALSE(waited.value);
    EXPECT_FALSE(ranCall);

    const int wakesAtClose = wakes.load();
    EXPECT_EQ(bridge.Post([] { ADD_FAILURE(); }), BridgeStatus::Refused);
    EXPECT_EQ(bridge
                  .Call([] {
                      ADD_FAILURE();
                      return 0;
                  })
                  .status,
              BridgeStatus::Refused);
    std::thread([&] { EXPECT_EQ(bridge.Call([] { ADD_FAILURE(); }).status, BridgeStatus::Refused); }).join();
    EXPECT_EQ(wakes.load(), wakesAtClose) << "no wake-up after closing";
    EXPECT_FALSE(bridge.HasGuiThread());
    EXPECT_EQ(bridge.RunPending(), 0u);

    // Closed is not final: the same bridge can go back to inline work and then be registered
    // again.
    bridge.SetHeadless();
    EXPECT_EQ(bridge.Post([] {}), BridgeStatus::Ran);
    bridge.RegisterGuiThread();
    // This item is never run; the bridge's destructor discards it.
    EXPECT_EQ(bridge.Post([] {}), BridgeStatus::Queued);
}

TEST(GuiBridge, ClosingWhileWorkersKeepCallingNeverStrandsOne) {
    GuiBridge bridge;
    auto gui = std::make_unique<GuiLoop>(bridge);
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            // Each worker calls until it is refused, so closing can meet a Call at any point.
            // Either Enqueue sees the closed state, or the item is already queued and Discard
            // refuses it; a gap between the two would hang the join below.
            while (bridge.Call([] { return 7; }).status != BridgeStatus::Refused) {}
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return bridge.PendingCount() > 0; }));
    gui.reset();  // the GUI thread unregisters and ends
    for (auto& t : workers) t.join();
    EXPECT_FALSE(bridge.HasGuiThread());
}

TEST(GuiBridge, ProcessBridgeAndFreeServingWait) {
    GuiBridge& bridge = GuiBridge::Instance();
    EXPECT_EQ(&bridge, &GuiBridge::Instance());
    bridge.RegisterGuiThread();
    bool ran = false;
    std::thread([&] { bridge.Post([&] { ran = true; }); }).join();
    Event ev(ResetMode::Manual);
    EXPECT_EQ(ServingWait(ev, 1), WaitResult::Timeout);
    EXPECT_TRUE(ran);
    // The process's bridge outlives this test. Left registered, it would queue work for later
    // users in the same process instead of running it inline.
    bridge.SetHeadless();
}

}  // namespace gui_bridge_test
}  // namespace platform
