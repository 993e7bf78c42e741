#pragma once

// The rounds of a stress test: its count for a CI run under the sanitizers,
// or QUORELL_STRESS_ROUNDS from the environment for a longer run by hand.

#include <cstdlib>

namespace platform::testing {

inline int StressRounds(int ci) {
    if (const char* text = std::getenv("QUORELL_STRESS_ROUNDS")) {
        const int rounds = std::atoi(text);
        if (rounds > 0) return rounds;
    }
    return ci;
}

}  // namespace platform::testing
