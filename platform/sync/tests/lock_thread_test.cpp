/*
 * Checks the re-entrant lock and the thread start helpers through effects that can be observed
 * from outside: whether a second thread gets the lock, whether a plain counter stays exact, and
 * what name the system reports. Results written inside a thread are read only after its join,
 * which makes the plain variables here well defined.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/critical_section.h"
#include "platform/sync/event.h"
#include "platform/testing/wait_until.h"
#include "platform/sync/thread.h"

namespace platform {
namespace lock_thread_test {

// Probes from a new thread because the owner's own try_lock would succeed by re-entry. A lock that
// is obtained is released on that same thread, as ownership requires.
bool TryLockElsewhere(CriticalSection& cs) {
    bool got = false;
    std::thread([&] {
        got = cs.try_lock();
        if (got) cs.unlock();
    }).join();
    return got;
}

TEST(CriticalSection, ReentrantOnOwnerExclusiveAcrossThreads) {
    CriticalSection cs;
    {
        std::lock_guard outer(cs);
        std::unique_lock inner(cs);  // same thread again: no deadlock
        // Hold depth goes 1 (outer), 2 (inner), 3 here, then 2 after cs.unlock and 1 after
        // inner.unlock. It reaches 0 only when outer leaves the scope.
        EXPECT_TRUE(cs.try_lock());
        cs.unlock();
        EXPECT_FALSE(TryLockElsewhere(cs));
        inner.unlock();
        EXPECT_FALSE(TryLockElsewhere(cs)) << "still held once by the owner";
    }
    EXPECT_TRUE(TryLockElsewhere(cs));
}

TEST(CriticalSection, NestedLockingKeepsCountersConsistent) {
    CriticalSection cs;
    long counter = 0;  // plain on purpose: the lock alone must protect it
    // The lambda receives itself as an argument so that it can recurse while still holding the
    // lock. Depth 3 locks four times and adds 4, so 4 threads of 2000 calls give 32000.
    auto bump = [&](auto& self, int depth) -> void {
        std::scoped_lock lock(cs);
        ++counter;
        if (depth > 0) self(self, depth - 1);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) bump(bump, 3);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 4L * 2000 * 4);
}

std::string CurrentThreadName() {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    return buf;
}

TEST(Thread, StartThreadNamesAndRunsEvenWhenPriorityIsRefused) {
    std::string seenName;
    bool ran = false;
    std::thread t = StartThread("Dali Marshaller Thread", ThreadPriority::AboveNormal, [&] {
        seenName = CurrentThreadName();
        ran = true;
    });
    t.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(seenName, "Dali Marshaller") << "the kernel keeps 15 characters";
}

TEST(Thread, PriorityCanBeRestoredToNormal) {
    // Raising may be refused without privileges; going back to normal never is.
    bool normal = false;
    StartThread("prio", ThreadPriority::Normal, [&] {
        SetCurrentThreadPriority(ThreadPriority::AboveNormal);
        normal = SetCurrentThreadPriority(ThreadPriority::Normal);
    }).join();
    EXPECT_TRUE(normal);
}

}  // namespace lock_thread_test
}  // namespace platform
