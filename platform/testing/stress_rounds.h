#pragma once

// The rounds of a stress test: its count for a CI run, or QUORELL_STRESS_ROUNDS
// from the environment for a longer run by hand; and what kind of build runs it.

#include <cstdlib>

namespace platform::testing {

// Whether this is a ThreadSanitizer build, and whether a sanitizer build at all (with
// AddressSanitizer). GCC names the sanitizer by a macro, clang by a feature test. The macros
// serve code that a sanitizer build must not compile at all (a stand-in for a function the
// sanitizer intercepts itself).
#if defined(__has_feature)
#define QUORELL_HAS_FEATURE(x) __has_feature(x)
#else
#define QUORELL_HAS_FEATURE(x) 0
#endif
#if defined(__SANITIZE_THREAD__) || QUORELL_HAS_FEATURE(thread_sanitizer)
#define QUORELL_THREAD_SANITIZED_BUILD 1
#else
#define QUORELL_THREAD_SANITIZED_BUILD 0
#endif
#if QUORELL_THREAD_SANITIZED_BUILD || defined(__SANITIZE_ADDRESS__) || QUORELL_HAS_FEATURE(address_sanitizer)
#define QUORELL_SANITIZED_BUILD 1
#else
#define QUORELL_SANITIZED_BUILD 0
#endif
#undef QUORELL_HAS_FEATURE
inline constexpr bool kThreadSanitizedBuild = QUORELL_THREAD_SANITIZED_BUILD != 0;
inline constexpr bool kSanitizedBuild = QUORELL_SANITIZED_BUILD != 0;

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

// The same, with `threadSanitized` rounds under ThreadSanitizer, whose round costs twice what it
// costs under AddressSanitizer: for rounds whose threads are the same in every round (the
// marshaller's and the caller's), where more rounds check the procedure and not the threads.
inline int StressRounds(int ci, int sanitized, int threadSanitized) {
    return kThreadSanitizedBuild ? StressRounds(threadSanitized) : StressRounds(ci, sanitized);
}

}  // namespace platform::testing
