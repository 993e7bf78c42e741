#pragma once
// Kernel-style events on a mutex and condition variables.
//
// An Event is manual reset (stays set until Reset) or auto reset (a Set releases
// exactly one waiter, and that waiter's release clears the event). A Set made
// before anybody waits is remembered. One Event may be waited on by any number
// of threads, alone or inside several WaitAny groups at the same time.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Time-outs in milliseconds; kInfinite waits without limit.
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

enum class ResetMode { Manual, Auto };

enum class WaitResult {
    Signalled,
    Timeout,
    Failed,  // the wait could not be made (empty or invalid list)
};

namespace detail {
struct Waiter;
}

class Event {
public:
    explicit Event(ResetMode mode, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();
    // Waits until the event is set; an auto-reset event is consumed by the wait.
    WaitResult Wait(std::uint32_t ms = kInfinite);

    // Snapshots, for tests and diagnostics.
    bool IsSet() const;
    std::size_t WaiterCount() const;  // threads blocked on this event, alone or in a group
    ResetMode Mode() const { return mode_; }

private:
    friend struct WaitAnyAccess;
    // Takes the signal if set (clearing it for auto reset). Caller holds mutex_.
    bool TryConsumeLocked();

    const ResetMode mode_;
    mutable std::mutex mutex_;
    bool signalled_;
    std::vector<detail::Waiter*> waiters_;
};

struct WaitAnyResult {
    WaitResult result = WaitResult::Failed;
    std::size_t index = 0;  // which event released the wait, when Signalled

    bool Signalled() const { return result == WaitResult::Signalled; }
};

// At most this many events in one WaitAny.
inline constexpr std::size_t kMaxWaitEvents = 64;

// Waits until one of the events is set. When several are set, the lowest index
// wins (and only that one is consumed). A null entry, an empty list or a list
// longer than kMaxWaitEvents gives Failed.
WaitAnyResult WaitAny(std::span<Event* const> events, std::uint32_t ms = kInfinite);
WaitAnyResult WaitAny(std::initializer_list<Event*> events, std::uint32_t ms = kInfinite);

// Process-wide events by name. The name belongs to the event while any holder
// keeps its shared_ptr; once the last holder lets go the name is free again.
enum class NameStatus {
    Created,        // a new event was made under the name
    Opened,         // an existing event was returned (its mode and state are kept)
    AlreadyExists,  // CreateExclusive: the name is taken; no event is returned
    Failed,         // empty name
};

struct NamedEventResult {
    std::shared_ptr<Event> event;  // null unless Created or Opened
    NameStatus status = NameStatus::Failed;
};

class NamedEvent {
public:
    // Makes a new event; refuses when the name already has a live event.
    static NamedEventResult CreateExclusive(std::string_view name, ResetMode mode, bool initiallySet = false);
    // Returns the live event of that name, or makes it.
    static NamedEventResult OpenOrCreate(std::string_view name, ResetMode mode, bool initiallySet = false);
    // True while a live event holds the name.
    static bool Exists(std::string_view name);
};

}  // namespace platform
