#pragma once
// Multimedia-style timers: one-shot or periodic, millisecond resolution, the
// callback runs on a timer thread (never on the caller of StartTimer). Each
// live timer has a thread of its own (taken from a reusable pool), so a callback
// that blocks for seconds delays only its own timer.
//
// KillTimer is synchronous: when it returns, the callback is not running and will
// not run again. Called from inside the timer's own callback it only prevents
// further runs and returns at once. On the GUI thread its wait for a running
// callback is a serving wait (see platform/bridge), so a callback that waits for
// the GUI thread cannot deadlock against it. Two callbacks that kill each other's timers
// at the same moment wait for each other for ever: don't.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace platform {

// Ids count up from 1 and are never reused within a process; 0 is no timer.
using TimerId = std::uint64_t;
inline constexpr TimerId kNoTimer = 0;

enum class TimerKind { OneShot, Periodic };

using TimerCallback = std::function<void(TimerId)>;

// First run after ms milliseconds; a periodic timer then every ms milliseconds
// (a late run is not caught up in a burst). Returns kNoTimer for an empty
// callback or a periodic timer of 0 ms.
TimerId StartTimer(std::uint32_t ms, TimerKind kind, TimerCallback callback);

enum class KillResult {
    Killed,
    UnknownTimer,  // never started, already killed, or a one-shot that has run
};

KillResult KillTimer(TimerId id);

// Number of timers that are live (started, not killed, not expired).
std::size_t ActiveTimerCount();

}  // namespace platform
