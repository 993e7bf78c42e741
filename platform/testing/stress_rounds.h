#pragma once

// The rounds of a stress test: its count for a CI run, or QUORELL_STRESS_ROUNDS
// from the environment for a longer run by hand.

#include <cstdlib>

namespace platform::testing {

// Whether this is a sanitizer build (AddressSanitizer or ThreadSanitizer).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

inline int StressRounds(int ci) {
    if (const char* text = std::getenv("QUORELL_STRESS_ROUNDS")) {
        const int rounds = std::atoi(text);
        if (rounds > 0) return rounds;
    }
    return ci;
}

// For rounds that each replay a whole line over a simulated bus: a sanitizer build runs
// `sanitized` of them. There a round costs ten to twenty times as much, and a bad access or a
// race shows in a few rounds as in many; the plain build runs `ci` for the figures.
inline int StressRounds(int ci, int sanitized) { return StressRounds(kSanitizedBuild ? sanitized : ci); }

}  // namespace platform::testing
