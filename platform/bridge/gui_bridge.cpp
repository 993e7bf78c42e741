/*
 * Hands closures from other threads to one registered thread through a locked queue; the bridge's
 * state decides whether work is queued, run on the spot or refused. Enqueue appends under mutex_
 * and then calls the wake-up hook under hook_mutex_, while RunPending and ServingWait drain the
 * queue on the registered thread. work_ready_ changes only under mutex_ and is set exactly while
 * the queue holds items. Code that holds both mutexes takes hook_mutex_ first.
 */
#include "platform/bridge/gui_bridge.h"

#include <array>
#include <chrono>

namespace platform {

GuiBridge::GuiBridge() = default;

GuiBridge::~GuiBridge() { Discard(State::Closed); }

GuiBridge& GuiBridge::Instance() {
    static GuiBridge bridge;
    return bridge;
}

void GuiBridge::RegisterGuiThread(WakeHook wake) {
    std::lock_guard hook(hook_mutex_);
    std::lock_guard lock(mutex_);
    state_ = State::Registered;
    gui_thread_ = std::this_thread::get_id();
    wake_ = std::move(wake);
}

std::size_t GuiBridge::UnregisterGuiThread() { return Discard(State::Closed); }

std::size_t GuiBridge::SetHeadless() { return Discard(State::Headless); }

std::size_t GuiBridge::Discard(State next) {
    std::deque<Item> dropped;
    {
        // Taking the hook mutex first waits out a wake-up hook that is running.
        std::lock_guard hook(hook_mutex_);
        std::lock_guard lock(mutex_);
        state_ = next;
        gui_thread_ = std::thread::id();
        wake_ = nullptr;
        dropped.swap(queue_);
        work_ready_.Reset();
    }
    // Outside the locks: a refused caller wakes up, and the work's captures are
    // released where they cannot call back into a held lock.
    for (Item& item : dropped) {
        // Only Call fills in refuse; for posted work it is empty and the item is just dropped.
        if (item.refuse) item.refuse();
    }
    return dropped.size();
}

bool GuiBridge::IsGuiThread() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Registered && gui_thread_ == std::this_thread::get_id();
}

bool GuiBridge::HasGuiThread() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Registered;
}

bool GuiBridge::CallNeedsQueue() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Registered && gui_thread_ != std::this_thread::get_id();
}

GuiBridge::State GuiBridge::Enqueue(Item& item) {
    State seen;
    {
        std::lock_guard lock(mutex_);
        seen = state_;
        if (seen != State::Registered) return seen;
        queue_.push_back(std::move(item));
        work_ready_.Set();
    }
    // mutex_ is already released here, which keeps the lock order. The bridge may close in
    // between; wake_ is then empty and nothing is called.
    std::lock_guard hook(hook_mutex_);
    if (wake_) wake_();
    return seen;
}

BridgeStatus GuiBridge::Post(Work work) {
    if (!work) return BridgeStatus::Refused;
    Item item{std::move(work), nullptr};
    switch (Enqueue(item)) {
    case State::Registered: return BridgeStatus::Queued;
    // Enqueue moves from the item only when registered, so the work is still here to run.
    case State::Headless: item.run(); return BridgeStatus::Ran;
    case State::Closed: break;
    }
    return BridgeStatus::Refused;
}

std::size_t GuiBridge::RunPending() {
    std::size_t budget;
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::Registered || gui_thread_ != std::this_thread::get_id()) return 0;
        budget = queue_.size();
    }
    std::size_t ran = 0;
    while (ran < budget) {
        Item item;
        {
            std::lock_guard lock(mutex_);
            // An item may itself drain the queue through a nested ServingWait, so fewer items than
            // the budget can be left.
            if (queue_.empty()) break;
            item = std::move(queue_.front());
            queue_.pop_front();
            if (queue_.empty()) work_ready_.Reset();
        }
        ++ran;
        // Runs without the lock, so the work may use the bridge again. It has left the queue
        // already, so a throwing item is not run twice.
        item.run();
    }
    return ran;
}

std::size_t GuiBridge::PendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

WaitResult GuiBridge::ServingWait(Event& ev, std::uint32_t ms) {
    if (!IsGuiThread()) return ev.Wait(ms);

    using Clock = std::chrono::steady_clock;
    const bool infinite = ms == kInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        std::uint32_t left = kInfinite;
        // Worked out afresh each round, so time spent on served work counts against the timeout.
        // Rounding up turns 0.4 ms left into a wait of 1 ms instead of a busy poll with 0.
        if (!infinite) {
            const auto now = Clock::now();
            left = now >= deadline
                       ? 0
                       : static_cast<std::uint32_t>(
                             std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        }
        // The awaited event comes first: when both are set, it wins.
        const WaitAnyResult r = WaitAny({&ev, &work_ready_}, left);
        if (r.result != WaitResult::Signalled) return r.result;
        if (r.index == 0) return WaitResult::Signalled;
        // The bridge may have been closed by the work itself; then wait plainly.
        if (RunPending() == 0 && !IsGuiThread()) return ev.Wait(infinite ? kInfinite : left);
    }
}

}  // namespace platform
