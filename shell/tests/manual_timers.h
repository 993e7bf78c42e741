/*
 * Arm queues a callback without starting any clock, and the callback runs only when Fire takes it
 * from the front of the queue, on the thread that calls Fire.
 */
#pragma once

// One-shot timers that a test fires by hand, oldest first.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "shell/dialogs/physical_selection_poll.h"

namespace shell::testing {

class ManualTimers : public IOneShotTimerService {
public:
    Handle Arm(uint32_t ms, std::function<void()> callback) override {
        std::lock_guard lock(mutex_);
        lastMs_ = ms;
        // The increment comes first, so the first shot gets handle 1.
        pending_.push_back({++next_, std::move(callback)});
        return next_;
    }
    void Cancel(Handle handle) override {
        std::lock_guard lock(mutex_);
        // A handle that has already fired or been cancelled matches nothing, and the queue stays
        // as it is.
        std::erase_if(pending_, [handle](const Pending& p) { return p.handle == handle; });
    }
    // Runs the oldest armed shot; false when none is armed.
    bool Fire() {
        // The callback is moved out and run after the lock is released, because it may call Arm or
        // Cancel, which lock the same non-recursive mutex.
        std::function<void()> run;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) return false;
            run = std::move(pending_.front().callback);
            pending_.pop_front();
        }
        run();
        return true;
    }
    std::size_t Armed() const {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }
    uint32_t LastInterval() const {
        std::lock_guard lock(mutex_);
        return lastMs_;
    }

private:
    struct Pending {
        Handle handle;
        std::function<void()> callback;
    };
    mutable std::mutex mutex_;
    std::deque<Pending> pending_;
    Handle next_ = 0;
    uint32_t lastMs_ = 0;
};

}  // namespace shell::testing
