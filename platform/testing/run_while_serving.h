#pragma once

// Runs work on a thread of its own while the calling (GUI) thread is in a
// serving wait for it, as a form waiting for a write would be. Returns the
// wait's result: Signalled, or TimedOut after the bound (the work is still
// joined, so a hang shows as a failed wait first).

#include <cstdint>
#include <functional>
#include <thread>

#include "platform/bridge/gui_bridge.h"
#include "platform/sync/event.h"

namespace platform::testing {

inline WaitResult RunWhileServing(const std::function<void()>& work, std::uint32_t boundMs) {
    Event done(ResetMode::Manual);
    std::thread worker([&] {
        work();
        done.Set();
    });
    const WaitResult result = ServingWait(done, boundMs);
    worker.join();
    return result;
}

}  // namespace platform::testing
