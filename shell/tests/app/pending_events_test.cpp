/*
 * Checks the queue of system events that wait between service passes: Add on the raising side,
 * Take on the servicing side. Table cases pin which events survive and in what order, a second
 * test pins what Add returns, and the last runs both sides on separate threads.
 */
#include "shell/app/pending_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace shell {
namespace pending_events_test {

struct Case {
    const char* what;
    std::vector<SystemEvent> raised;
    std::vector<SystemEvent> serviced;
};

TEST(PendingEvents, LaterWinsButInterfaceLostAndOnlineFinishedStayInLine) {
    // An ordinary event is dropped by whatever comes after it, while 8 and 9 are each held once,
    // at their latest position. In the last row 1 replaces 5, the second 8 drops 1 and moves
    // behind 9, then 2 joins, leaving 9, 8, 2.
    const Case cases[] = {
        {"one event", {{1, 0}}, {{1, 0}}},
        {"the later wins", {{1, 0}, {5, 0}}, {{5, 0}}},
        {"the later wins, 8 too", {{5, 0}, {8, 1}}, {{8, 1}}},
        {"8 is not lost to 5", {{8, 0}, {5, 0}}, {{8, 0}, {5, 0}}},
        {"8 is not lost to 7", {{8, 1}, {7, 3}}, {{8, 1}, {7, 3}}},
        {"9 is not lost to 1", {{9, 0}, {1, 0}}, {{9, 0}, {1, 0}}},
        {"behind 8 the later still wins", {{8, 0}, {5, 0}, {7, 2}}, {{8, 0}, {7, 2}}},
        {"8 then 9 in order", {{8, 1}, {9, 0}}, {{8, 1}, {9, 0}}},
        {"a repeated 8 keeps its refresh", {{8, 1}, {8, 0}}, {{8, 1}}},
        {"a repeated 8 moves back", {{8, 0}, {9, 0}, {8, 1}}, {{9, 0}, {8, 1}}},
        {"a repeated 9 moves back", {{9, 0}, {8, 0}, {9, 0}}, {{8, 0}, {9, 0}}},
        {"at most three wait", {{8, 0}, {9, 0}, {5, 0}, {1, 0}, {8, 0}, {2, 0}}, {{9, 0}, {8, 0}, {2, 0}}},
    };
    for (const Case& c : cases) {
        CPendingEvents pending;
        for (const SystemEvent& e : c.raised) pending.Add(e);
        EXPECT_EQ(pending.Take(), c.serviced) << c.what;
        EXPECT_TRUE(pending.Empty()) << c.what;
    }
}

TEST(PendingEvents, OnlyTheFirstEventOfAPassAsksForService) {
    CPendingEvents pending;
    EXPECT_TRUE(pending.Add({1, 0}));
    EXPECT_FALSE(pending.Add({5, 0}));
    EXPECT_FALSE(pending.Add({8, 0}));
    EXPECT_EQ(pending.Take(), (std::vector<SystemEvent>{{8, 0}}));
    EXPECT_TRUE(pending.Add({3, 0})) << "an event after the take waits for the next pass";
    EXPECT_EQ(pending.Take(), (std::vector<SystemEvent>{{3, 0}}));
}

TEST(PendingEvents, RaisedOnManyThreadsWhileTaken) {
    CPendingEvents pending;
    std::atomic<bool> stop{false};
    std::vector<std::thread> raisers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while threads run; it shifts each
        // thread's sequence, so i = 0 gives codes 1 to 4.
        raisers.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) pending.Add({1 + (i + t) % 9, i});
        });
    }
    int interfaceLost = 0;
    std::thread taker([&] {
        while (!stop.load()) {
            for (const SystemEvent& e : pending.Take()) {
                EXPECT_GE(e.code, 1);
                EXPECT_LE(e.code, 9);
                // A plain int is enough: only the taker writes it, and the main thread reads it
                // after join.
                interfaceLost += e.code == ::SystemEvent::Aborted;
            }
        }
    });
    for (auto& r : raisers) r.join();
    stop = true;
    taker.join();
    // Collects what was added after the taker's last Take; at most one 8, one 9 and one ordinary
    // event can remain.
    const auto rest = pending.Take();
    EXPECT_LE(rest.size(), 3u);
    bool lastLostSeen = interfaceLost > 0;
    for (const SystemEvent& e : rest) lastLostSeen |= e.code == ::SystemEvent::Aborted;
    EXPECT_TRUE(lastLostSeen);
}

}  // namespace pending_events_test
}  // namespace shell
