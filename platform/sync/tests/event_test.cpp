/*
 * Exercises single events, group waits and the process-wide name table, first from one thread and
 * then with several threads contending. Tests that need blocked threads poll WaiterCount until the
 * waiters have attached, and only then call Set, so they depend on observed state and not on
 * sleeps. Released threads report through atomic counters, which are compared after the joins or
 * polled between Sets. A zero time-out serves as a probe: it takes a signal that is already there
 * or returns at once.
 */
#include "platform/sync/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/testing/wait_until.h"

namespace platform {
namespace event_test {

using testing::WaitUntil;

// Covers signals that exist before the wait starts, which WaitAny finds in its first scan without
// attaching a waiter. That is why even the kInfinite wait below returns immediately.
TEST(Event, SetBeforeWaitIsSeen) {
    Event manual(ResetMode::Manual);
    manual.Set();
    EXPECT_EQ(manual.Wait(0), WaitResult::Signalled);
    EXPECT_EQ(manual.Wait(0), WaitResult::Signalled) << "manual reset stays set";
    manual.Reset();
    EXPECT_EQ(manual.Wait(0), WaitResult::Timeout);

    Event autoEv(ResetMode::Auto);
    autoEv.Set();
    // Signals are a flag and not a count: two Sets leave one signal, so the first wait succeeds
    // and the second times out.
    autoEv.Set();  // setting a set event changes nothing
    EXPECT_EQ(autoEv.Wait(kInfinite), WaitResult::Signalled);
    EXPECT_EQ(autoEv.Wait(0), WaitResult::Timeout) << "the wait consumed it";

    Event initially(ResetMode::Auto, true);
    EXPECT_EQ(initially.Wait(0), WaitResult::Signalled);
}

TEST(Event, TimedWaitTimesOutWhenUnset) {
    Event ev(ResetMode::Manual);
    EXPECT_EQ(ev.Wait(5), WaitResult::Timeout);
    // The waiter lives on the waiting thread's stack, so a timed-out wait must take its pointer
    // off the event's list before returning.
    EXPECT_EQ(ev.WaiterCount(), 0u);
}

TEST(Event, ManualResetReleasesEveryWaiter) {
    constexpr int kWaiters = 6;
    Event ev(ResetMode::Manual);
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&, i] {
            // Half wait without limit, half with a long limit: both must wake.
            EXPECT_EQ(ev.Wait(i % 2 ? kInfinite : 60000), WaitResult::Signalled);
            ++released;
        });
    }
    // A thread is counted once it has attached, so after this point the Set has to wake waiters
    // and not merely be found by late arrivals.
    ASSERT_TRUE(WaitUntil([&] { return ev.WaiterCount() == kWaiters; }));
    EXPECT_EQ(released.load(), 0);
    ev.Set();
    for (auto& t : threads) t.join();
    EXPECT_EQ(released.load(), kWaiters);
    // Six releases have not cleared the event; only Reset does that for manual mode.
    EXPECT_TRUE(ev.IsSet());
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
    constexpr int kWaiters = 5;
    Event ev(ResetMode::Auto);
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiters; ++i) {
        threads.emplace_back([&] {
            EXPECT_EQ(ev.Wait(), WaitResult::Signalled);
            ++released;
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return ev.WaiterCount() == kWaiters; }));
    for (int k = 1; k <= kWaiters; ++k) {
        ev.Set();
        // Each release must be seen before the next Set. A Set on an event that is still set does
        // nothing, so two quick ones could merge into a single signal and leave a thread blocked
        // at the join.
        ASSERT_TRUE(WaitUntil([&] { return released.load() >= k; }));
        // Were one Set taken by two waiters, a later Set would find nobody and stay set.
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(released.load(), kWaiters);
    EXPECT_FALSE(ev.IsSet()) << "each Set was consumed by exactly one waiter";
}

// The scan runs in list order and stops at the first set event. In the first call index 0 is clear
// and index 1 is taken, so driver at index 2 is never touched.
TEST(WaitAny, LowestSignalledIndexWinsAndOnlyItIsConsumed) {
    Event exitEv(ResetMode::Auto), wake(ResetMode::Auto), driver(ResetMode::Manual);
    wake.Set();
    driver.Set();
    WaitAnyResult r = WaitAny({&exitEv, &wake, &driver}, 0);
    ASSERT_TRUE(r.Signalled());
    EXPECT_EQ(r.index, 1u);
    EXPECT_FALSE(wake.IsSet());
    EXPECT_TRUE(driver.IsSet());

    // wake was consumed above, so only exitEv and driver are set now, and index 0 comes first.
    exitEv.Set();
    r = WaitAny({&exitEv, &wake, &driver}, kInfinite);
    ASSERT_TRUE(r.Signalled());
    EXPECT_EQ(r.index, 0u) << "Exit wins by list order";
    EXPECT_TRUE(driver.IsSet());

    // Both auto-reset events have been consumed by now, and driver, which is still set, is left
    // out of the list, so the wait runs out.
    r = WaitAny({&exitEv, &wake}, 5);
    EXPECT_EQ(r.result, WaitResult::Timeout);
}

TEST(WaitAny, WakesForAnEventSetLater) {
    Event a(ResetMode::Manual), b(ResetMode::Manual), c(ResetMode::Auto);
    std::thread setter([&] {
        // Waiters attach in list order, so a count of 1 on c means the group is already attached
        // to a and b as well. The Set then lands either before the loop's scan, which finds it, or
        // after it, which pokes the waiter.
        ASSERT_TRUE(WaitUntil([&] { return c.WaiterCount() == 1; }));
        c.Set();
    });
    WaitAnyResult r = WaitAny({&a, &b, &c});
    setter.join();
    ASSERT_TRUE(r.Signalled());
    EXPECT_EQ(r.index, 2u);
    EXPECT_FALSE(c.IsSet());
    EXPECT_EQ(a.WaiterCount() + b.WaiterCount() + c.WaiterCount(), 0u) << "the waiter detached";
}

TEST(WaitAny, InvalidListsFail) {
    // The event starts set so that Failed can only come from the list check, which runs before any
    // event is examined or consumed.
    Event a(ResetMode::Manual, true);
    EXPECT_EQ(WaitAny(std::span<Event* const>(), 0).result, WaitResult::Failed);
    EXPECT_EQ(WaitAny({&a, nullptr}, 0).result, WaitResult::Failed);
    // 65 entries is one over the limit, while 64 is still accepted. Repeating one event is
    // allowed, and the limit counts entries, not distinct events.
    std::vector<Event*> tooMany(kMaxWaitEvents + 1, &a);
    EXPECT_EQ(WaitAny(tooMany, 0).result, WaitResult::Failed);
    std::vector<Event*> most(kMaxWaitEvents, &a);
    EXPECT_TRUE(WaitAny(most, 0).Signalled());
}

// The transport's receive queue sets the marshaller's Driver Wakeup, which the
// marshaller waits on in its own group; another thread may wait on it too.
TEST(WaitAny, OneEventInTwoGroupsOnTwoThreads) {
    for (ResetMode mode : {ResetMode::Manual, ResetMode::Auto}) {
        SCOPED_TRACE(mode == ResetMode::Manual ? "manual" : "auto");
        Event shared(mode), onlyA(ResetMode::Manual), onlyB(ResetMode::Manual);
        std::atomic<int> viaShared{0};
        // The private event sits at index 0 and is never set, so each group can only be released
        // by shared at index 1.
        auto group = [&](Event* own) {
            WaitAnyResult r = WaitAny({own, &shared});
            EXPECT_TRUE(r.Signalled());
            if (r.index == 1) ++viaShared;
        };
        std::thread ta(group, &onlyA), tb(group, &onlyB);
        ASSERT_TRUE(WaitUntil([&] { return shared.WaiterCount() == 2; }));
        shared.Set();
        if (mode == ResetMode::Manual) {
            ta.join();
            tb.join();
            EXPECT_EQ(viaShared.load(), 2);
        } else {
            // The counter rises only after WaitAny has returned, so the first signal is consumed
            // and that group detached before the second Set. The other group is still waiting and
            // keeps the waiter count at 1.
            ASSERT_TRUE(WaitUntil([&] { return viaShared.load() == 1; }));
            ASSERT_TRUE(WaitUntil([&] { return shared.WaiterCount() == 1; }));
            shared.Set();  // the second group takes this one
            ta.join();
            tb.join();
            EXPECT_EQ(viaShared.load(), 2);
            EXPECT_FALSE(shared.IsSet());
        }
    }
}

// The name table holds only weak pointers, so the name's lifetime follows the shared_ptr holders.
// The test moves from two holders to one to none and checks the name at each stage.
TEST(NamedEvent, ExclusiveCreationAndSharedOwnership) {
    const char* name = "4711.0 Exit";
    NamedEventResult first = NamedEvent::CreateExclusive(name, ResetMode::Manual);
    ASSERT_EQ(first.status, NameStatus::Created);
    ASSERT_TRUE(first.event);

    NamedEventResult second = NamedEvent::CreateExclusive(name, ResetMode::Manual);
    EXPECT_EQ(second.status, NameStatus::AlreadyExists);
    EXPECT_FALSE(second.event);

    // Auto is requested here, but the mode only matters when a new event is made.
    NamedEventResult opened = NamedEvent::OpenOrCreate(name, ResetMode::Auto);
    EXPECT_EQ(opened.status, NameStatus::Opened);
    EXPECT_EQ(opened.event, first.event);
    EXPECT_EQ(opened.event->Mode(), ResetMode::Manual) << "opening keeps the creator's mode";
    opened.event->Set();
    EXPECT_TRUE(first.event->IsSet());

    first.event.reset();
    EXPECT_TRUE(NamedEvent::Exists(name)) << "a holder still keeps the name";
    EXPECT_EQ(NamedEvent::CreateExclusive(name, ResetMode::Manual).status, NameStatus::AlreadyExists);
    opened.event.reset();
    EXPECT_FALSE(NamedEvent::Exists(name));

    // The old event had been set, so finding this one clear shows that the expired entry was
    // replaced and not revived.
    NamedEventResult again = NamedEvent::CreateExclusive(name, ResetMode::Manual);
    EXPECT_EQ(again.status, NameStatus::Created);
    EXPECT_FALSE(again.event->IsSet()) << "a fresh event, not the old one";
}

TEST(NamedEvent, OpenOrCreateMakesOnceAndEmptyNameFails) {
    NamedEventResult a = NamedEvent::OpenOrCreate("Global Update Exit Event", ResetMode::Manual, true);
    EXPECT_EQ(a.status, NameStatus::Created);
    EXPECT_TRUE(a.event->IsSet());
    // initiallySet is false here but is ignored, because the name is already live. The event made
    // by the first call is returned unchanged.
    NamedEventResult b = NamedEvent::OpenOrCreate("Global Update Exit Event", ResetMode::Manual);
    EXPECT_EQ(b.status, NameStatus::Opened);
    EXPECT_EQ(a.event, b.event);
    // The lower-case name makes a separate event, held only by the temporary result, so its name
    // is free again after this statement.
    EXPECT_NE(NamedEvent::OpenOrCreate("global update exit event", ResetMode::Manual).event, a.event)
        << "names compare exactly";

    EXPECT_EQ(NamedEvent::CreateExclusive("", ResetMode::Manual).status, NameStatus::Failed);
    EXPECT_EQ(NamedEvent::OpenOrCreate("", ResetMode::Manual).status, NameStatus::Failed);
}

TEST(NamedEvent, ConcurrentExclusiveCreationHasOneWinner) {
    constexpr int kThreads = 8;
    std::atomic<int> created{0}, refused{0};
    // Keeps the winner's event alive until all threads have joined. If it were dropped inside the
    // thread, the name would become free and a later thread could also get Created. Each thread
    // writes only its own slot, so the vector needs no lock.
    std::vector<std::shared_ptr<Event>> held(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            NamedEventResult r = NamedEvent::CreateExclusive("race", ResetMode::Auto);
            if (r.status == NameStatus::Created) ++created;
            if (r.status == NameStatus::AlreadyExists) ++refused;
            held[i] = r.event;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(created.load(), 1);
    EXPECT_EQ(refused.load(), kThreads - 1);
}

}  // namespace event_test
}  // namespace platform
