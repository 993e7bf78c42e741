#pragma once

// Waits (sleeping a little between looks) until done() holds; false if it did
// not within a generous bound. Only for reaching a state another thread is
// heading to, never to time anything or to show that something did not happen.

#include <chrono>
#include <thread>

namespace platform::testing {

inline constexpr std::chrono::milliseconds kWaitBound = std::chrono::seconds(20);

template <class Done>
bool WaitUntil(Done done, std::chrono::milliseconds bound = kWaitBound) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace platform::testing
