#pragma once
// Spins (yielding) until pred holds; false if it did not within a generous bound.
// Only for reaching a state another thread is heading to, never to time anything.

#include <chrono>
#include <thread>

namespace platform::testing {

template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace platform::testing
