/*
 * Tests the timers through their public functions, with real threads and short real delays. Events
 * and WaitUntil bring a callback to a known point before the test acts, and the 20 second limits
 * only stop a hung test. Where something must not happen, the test lingers briefly and looks
 * again, so a slow machine can hide a fault but not invent one. Callbacks capture locals by
 * reference, which is why many tests kill the timer or see it expire before they end.
 */
#include "platform/timer/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/bridge/gui_bridge.h"
#include "platform/sync/event.h"
#include "platform/testing/wait_until.h"

namespace platform {
namespace timer_test {

using testing::WaitUntil;

// Gives a fault (a run after Kill) the chance to show; nothing is timed.
void Linger() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// The count is compared with its value at the start and not with zero, because a timer of an
// earlier test may still be live.
TEST(Timer, OneShotRunsOnceOnATimerThreadThenExpires) {
    const std::size_t before = ActiveTimerCount();
    Event fired(ResetMode::Manual);
    std::atomic<int> runs{0};
    std::thread::id runner;
    TimerId seenId = kNoTimer;
    const TimerId id = StartTimer(1, TimerKind::OneShot, [&](TimerId self) {
        runner = std::this_thread::get_id();
        seenId = self;
        ++runs;
        // Set comes last, so runner and seenId, which are plain variables, are written before the
        // test thread wakes and reads them.
        fired.Set();
    });
    ASSERT_NE(id, kNoTimer);
    ASSERT_EQ(fired.Wait(20000), WaitResult::Signalled);
    EXPECT_NE(runner, std::this_thread::get_id());
    EXPECT_EQ(seenId, id);
    // The service drops a one-shot only after its callback has returned, which is a little later
    // than fired.Set(), so the count has to be polled.
    ASSERT_TRUE(WaitUntil([&] { return ActiveTimerCount() == before; }));
    EXPECT_EQ(KillTimer(id), KillResult::UnknownTimer) << "an expired one-shot is unknown";
    Linger();
    EXPECT_EQ(runs.load(), 1);
}

TEST(Timer, ZeroDelayOneShotRuns) {
    Event fired(ResetMode::Manual);
    ASSERT_NE(StartTimer(0, TimerKind::OneShot, [&](TimerId) { fired.Set(); }), kNoTimer);
    EXPECT_EQ(fired.Wait(20000), WaitResult::Signalled);
}

TEST(Timer, PeriodicRepeatsUntilKilled) {
    std::atomic<int> runs{0};
    const TimerId id = StartTimer(2, TimerKind::Periodic, [&](TimerId) { ++runs; });
    ASSERT_TRUE(WaitUntil([&] { return runs.load() >= 3; }));
    EXPECT_EQ(KillTimer(id), KillResult::Killed);
    // The count may be frozen here because KillTimer has already waited for a run in progress.
    // Read before the kill, it could be one too low.
    const int atKill = runs.load();
    Linger();
    EXPECT_EQ(runs.load(), atKill) << "no run after Kill returned";
    EXPECT_EQ(KillTimer(id), KillResult::UnknownTimer);
}

TEST(Timer, KillBeforeFirstRunPreventsIt) {
    std::atomic<int> runs{0};
    // The worker sleeps until the timer is due, an hour away; the kill has to take the timer out
    // of that sleep without a run.
    const TimerId id = StartTimer(3600 * 1000, TimerKind::Periodic, [&](TimerId) { ++runs; });
    EXPECT_EQ(KillTimer(id), KillResult::Killed);  // returns without waiting out the hour
    EXPECT_EQ(runs.load(), 0);
}

// The callback is held at release while a second thread kills its timer. The kill may return only
// after release.Set() lets the callback finish.
TEST(Timer, KillWaitsForARunningCallback) {
    Event entered(ResetMode::Manual), release(ResetMode::Manual);
    std::atomic<bool> finished{false};
    const TimerId id = StartTimer(1, TimerKind::Periodic, [&](TimerId) {
        entered.Set();
        release.Wait();
        finished = true;
    });
    ASSERT_EQ(entered.Wait(20000), WaitResult::Signalled);

    std::atomic<bool> killReturned{false};
    bool finishedWhenKillReturned = false;
    KillResult result = KillResult::UnknownTimer;
    std::thread killer([&] {
        result = KillTimer(id);
        // Read at once after KillTimer, on the same thread, so it records whether the callback had
        // finished at the moment the kill returned.
        finishedWhenKillReturned = finished.load();
        killReturned = true;
    });
    Linger();
    EXPECT_FALSE(killReturned.load()) << "Kill returned while the callback was still running";
    release.Set();
    killer.join();
    EXPECT_EQ(result, KillResult::Killed);
    EXPECT_TRUE(finishedWhenKillReturned);
}

// The physical-selection poll runs a transaction on the timer thread; its
// marshaller may ask the GUI thread a question while the dialog, on the GUI
// thread, kills the poll's timer.
TEST(Timer, KillOnTheGuiThreadServesACallbackThatWaitsForTheGui) {
    // This thread takes the part of the GUI thread. The callback waits for it in Call while it
    // waits for the callback in KillTimer, so a plain wait would deadlock; the test passes only if
    // the kill's wait runs the posted lambda.
    GuiBridge& bridge = GuiBridge::Instance();
    bridge.RegisterGuiThread();
    Event entered(ResetMode::Manual);
    CallResult<int> answer;
    const TimerId id = StartTimer(1, TimerKind::OneShot, [&](TimerId) {
        entered.Set();
        answer = bridge.Call([] { return 2; });  // e.g. Cancel
    });
    ASSERT_EQ(entered.Wait(20000), WaitResult::Signalled);
    // Without this the kill could start before the question is posted, and the case under test
    // might not arise.
    ASSERT_TRUE(WaitUntil([&] { return bridge.PendingCount() == 1; }));  // it is asking
    EXPECT_EQ(KillTimer(id), KillResult::Killed);
    ASSERT_TRUE(answer) << "Kill returned before the callback had its answer";
    EXPECT_EQ(*answer.value, 2);
    bridge.SetHeadless();
}

// Inside the callback the killing thread is the timer's own runner, so KillTimer skips its wait.
// The kill on the second run must leave the count at exactly 2, though the timer is periodic.
TEST(Timer, KillFromOwnCallbackStopsFurtherRuns) {
    std::atomic<int> runs{0};
    Event killed(ResetMode::Manual);
    KillResult fromInside = KillResult::UnknownTimer;
    const TimerId id = StartTimer(1, TimerKind::Periodic, [&](TimerId self) {
        if (++runs == 2) {
            fromInside = KillTimer(self);  // must not wait for itself
            killed.Set();
        }
    });
    ASSERT_EQ(killed.Wait(20000), WaitResult::Signalled);
    Linger();
    EXPECT_EQ(fromInside, KillResult::Killed);
    EXPECT_EQ(runs.load(), 2);
    // The kill from inside already took the id out of the live timers, so a second one finds
    // nothing.
    EXPECT_EQ(KillTimer(id), KillResult::UnknownTimer);
}

TEST(Timer, OneShotKillingItselfAndRearming) {
    // The physical-selection poll: a one-shot that starts its successor until done.
    std::atomic<int> runs{0};
    Event done(ResetMode::Manual);
    // A named std::function, so that the lambda can refer to itself and hand a copy to each
    // successor. Runs 1 to 3 start the next timer and run 4 sets done. A one-shot is still live
    // during its own callback, hence Killed and not UnknownTimer.
    std::function<void(TimerId)> poll = [&](TimerId self) {
        EXPECT_EQ(KillTimer(self), KillResult::Killed);
        if (++runs < 4) {
            EXPECT_NE(StartTimer(1, TimerKind::OneShot, poll), kNoTimer);
        } else {
            done.Set();
        }
    };
    ASSERT_NE(StartTimer(1, TimerKind::OneShot, poll), kNoTimer);
    ASSERT_EQ(done.Wait(20000), WaitResult::Signalled);
    EXPECT_EQ(runs.load(), 4);
}

TEST(Timer, SlowCallbackDoesNotStallOtherTimers) {
    Event entered(ResetMode::Manual), release(ResetMode::Manual);
    const TimerId slow = StartTimer(1, TimerKind::OneShot, [&](TimerId) {
        entered.Set();
        release.Wait();  // a whole bus transaction
    });
    ASSERT_EQ(entered.Wait(20000), WaitResult::Signalled);

    std::atomic<int> ticks{0};
    const TimerId tick = StartTimer(1, TimerKind::Periodic, [&](TimerId) { ++ticks; });
    EXPECT_TRUE(WaitUntil([&] { return ticks.load() >= 5; }));
    EXPECT_EQ(KillTimer(tick), KillResult::Killed);

    release.Set();
    // The result is not checked, since either answer is right. In both cases the callback has
    // returned after this line and no longer uses the two events.
    KillTimer(slow);  // may already have expired
}

TEST(Timer, IdsAreNeverReusedAndBadArgumentsAreRefused) {
    std::set<TimerId> seen;
    TimerId last = kNoTimer;
    for (int i = 0; i < 200; ++i) {
        const TimerId id = StartTimer(3600 * 1000, TimerKind::OneShot, [](TimerId) {});
        ASSERT_NE(id, kNoTimer);
        EXPECT_GT(id, last);
        EXPECT_TRUE(seen.insert(id).second);
        last = id;
        EXPECT_EQ(KillTimer(id), KillResult::Killed);
    }
    EXPECT_EQ(StartTimer(10, TimerKind::OneShot, nullptr), kNoTimer);
    EXPECT_EQ(StartTimer(0, TimerKind::Periodic, [](TimerId) {}), kNoTimer);
    EXPECT_EQ(KillTimer(kNoTimer), KillResult::UnknownTimer);
    // Ids count upwards, so one far above the last has not been handed out yet.
    EXPECT_EQ(KillTimer(last + 1000), KillResult::UnknownTimer);
}

TEST(Timer, ManyTimersAtOnceEachRun) {
    constexpr int kTimers = 40;
    std::atomic<int> fired{0};
    std::vector<TimerId> ids;
    for (int i = 0; i < kTimers; ++i) {
        // n belongs to this timer's own copy of the lambda and keeps its value between runs. Only
        // a timer's first run raises fired, so 40 means that each timer ran, and not that a quick
        // one ran 40 times.
        ids.push_back(StartTimer(1 + i % 5, TimerKind::Periodic, [&, n = 0](TimerId) mutable {
            if (n++ == 0) ++fired;
        }));
    }
    ASSERT_TRUE(WaitUntil([&] { return fired.load() == kTimers; }));
    for (TimerId id : ids) EXPECT_EQ(KillTimer(id), KillResult::Killed);
}

// The first thread to take the service's lock removes the id and gets Killed; the other five find
// no such timer.
TEST(Timer, KillFromManyThreadsAtOnceReportsKilledOnce) {
    std::atomic<int> runs{0};
    const TimerId id = StartTimer(1, TimerKind::Periodic, [&](TimerId) { ++runs; });
    ASSERT_TRUE(WaitUntil([&] { return runs.load() >= 1; }));
    std::atomic<int> killed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back([&] {
            if (KillTimer(id) == KillResult::Killed) ++killed;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(killed.load(), 1);
}

}  // namespace timer_test
}  // namespace platform
