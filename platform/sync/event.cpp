#include "platform/sync/event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>

namespace platform {

namespace detail {
// One waiting thread. Events poke it on Set; it then re-examines its events.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool poked = false;
};
}  // namespace detail

// Lock order: an Event's mutex, then a Waiter's mutex. A waiter never holds its
// own mutex while taking an Event's.
struct WaitAnyAccess {
    static void Attach(Event& ev, detail::Waiter* w) {
        std::lock_guard lock(ev.mutex_);
        ev.waiters_.push_back(w);
    }
    static void Detach(Event& ev, detail::Waiter* w) {
        std::lock_guard lock(ev.mutex_);
        auto it = std::find(ev.waiters_.begin(), ev.waiters_.end(), w);
        if (it != ev.waiters_.end()) ev.waiters_.erase(it);
    }
    static bool TryConsume(Event& ev) {
        std::lock_guard lock(ev.mutex_);
        return ev.TryConsumeLocked();
    }
};

Event::Event(ResetMode mode, bool initiallySet) : mode_(mode), signalled_(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
    std::lock_guard lock(mutex_);
    if (signalled_) return;
    signalled_ = true;
    // Every waiter is poked; for an auto-reset event the first to consume it wins
    // and the rest find it clear and sleep again.
    for (detail::Waiter* w : waiters_) {
        std::lock_guard wl(w->mutex);
        w->poked = true;
        w->cv.notify_one();
    }
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

std::size_t Event::WaiterCount() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
}

bool Event::TryConsumeLocked() {
    if (!signalled_) return false;
    if (mode_ == ResetMode::Auto) signalled_ = false;
    return true;
}

WaitResult Event::Wait(std::uint32_t ms) {
    Event* self = this;
    return WaitAny(std::span<Event* const>(&self, 1), ms).result;
}

WaitAnyResult WaitAny(std::span<Event* const> events, std::uint32_t ms) {
    WaitAnyResult out;
    if (events.empty() || events.size() > kMaxWaitEvents) return out;
    if (std::any_of(events.begin(), events.end(), [](Event* e) { return e == nullptr; })) return out;

    auto scan = [&]() -> bool {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (WaitAnyAccess::TryConsume(*events[i])) {
                out.result = WaitResult::Signalled;
                out.index = i;
                return true;
            }
        }
        return false;
    };

    if (scan()) return out;
    if (ms == 0) {
        out.result = WaitResult::Timeout;
        return out;
    }

    using Clock = std::chrono::steady_clock;
    const bool infinite = ms == kInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);

    detail::Waiter waiter;
    // The same Event may appear twice in a list; attaching twice is harmless.
    for (Event* e : events) WaitAnyAccess::Attach(*e, &waiter);
    for (;;) {
        {
            std::lock_guard wl(waiter.mutex);
            waiter.poked = false;
        }
        // A Set after this scan pokes the waiter, so the sleep below cannot miss it.
        if (scan()) break;
        std::unique_lock wl(waiter.mutex);
        if (infinite) {
            waiter.cv.wait(wl, [&] { return waiter.poked; });
        } else if (!waiter.cv.wait_until(wl, deadline, [&] { return waiter.poked; })) {
            wl.unlock();
            // A last look: a Set may have landed exactly at the deadline.
            if (!scan()) out.result = WaitResult::Timeout;
            break;
        }
    }
    for (Event* e : events) WaitAnyAccess::Detach(*e, &waiter);
    return out;
}

WaitAnyResult WaitAny(std::initializer_list<Event*> events, std::uint32_t ms) {
    return WaitAny(std::span<Event* const>(events.begin(), events.size()), ms);
}

// ---- named events ----

namespace {

struct NameTable {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Event>, std::less<>> byName;

    void Prune() {
        for (auto it = byName.begin(); it != byName.end();) {
            if (it->second.expired()) {
                it = byName.erase(it);
            } else {
                ++it;
            }
        }
    }
};

NameTable& Names() {
    static NameTable table;
    return table;
}

NamedEventResult CreateNamed(std::string_view name, ResetMode mode, bool initiallySet, bool exclusive) {
    NamedEventResult out;
    if (name.empty()) return out;
    NameTable& t = Names();
    std::lock_guard lock(t.mutex);
    auto it = t.byName.find(name);
    if (it != t.byName.end()) {
        if (auto live = it->second.lock()) {
            if (exclusive) {
                out.status = NameStatus::AlreadyExists;
            } else {
                out.event = std::move(live);
                out.status = NameStatus::Opened;
            }
            return out;
        }
    }
    t.Prune();
    out.event = std::make_shared<Event>(mode, initiallySet);
    t.byName.insert_or_assign(std::string(name), out.event);
    out.status = NameStatus::Created;
    return out;
}

}  // namespace

NamedEventResult NamedEvent::CreateExclusive(std::string_view name, ResetMode mode, bool initiallySet) {
    return CreateNamed(name, mode, initiallySet, true);
}

NamedEventResult NamedEvent::OpenOrCreate(std::string_view name, ResetMode mode, bool initiallySet) {
    return CreateNamed(name, mode, initiallySet, false);
}

bool NamedEvent::Exists(std::string_view name) {
    NameTable& t = Names();
    std::lock_guard lock(t.mutex);
    auto it = t.byName.find(name);
    return it != t.byName.end() && !it->second.expired();
}

}  // namespace platform
