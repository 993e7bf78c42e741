#include "platform/timer/timer.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/bridge/gui_bridge.h"
#include "platform/sync/event.h"
#include "platform/sync/thread.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    TimerId id = kNoTimer;
    TimerKind kind = TimerKind::OneShot;
    std::chrono::milliseconds period{0};
    TimerCallback callback;
    Clock::time_point due;

    // Guarded by Service::mutex_.
    bool killed = false;
    bool running = false;                 // inside the callback
    Event idle{ResetMode::Manual, true};  // set while not inside the callback
    std::thread::id runner;
    std::condition_variable changed;  // killed
};

// Each live timer is driven by one worker thread for its whole life; workers
// whose timer has ended wait in the pool for the next one.
class Service {
public:
    ~Service() {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        for (auto& [id, t] : live_) {
            t->killed = true;
            t->changed.notify_all();
        }
        workAvailable_.notify_all();
        std::vector<std::thread> workers = std::move(workers_);
        lock.unlock();
        for (auto& w : workers) w.join();
    }

    TimerId Start(std::uint32_t ms, TimerKind kind, TimerCallback cb) {
        if (!cb || (kind == TimerKind::Periodic && ms == 0)) return kNoTimer;
        auto t = std::make_shared<Timer>();
        t->kind = kind;
        t->period = std::chrono::milliseconds(ms);
        t->callback = std::move(cb);
        t->due = Clock::now() + t->period;

        std::lock_guard lock(mutex_);
        if (stopping_) return kNoTimer;
        t->id = ++lastId_;
        live_.emplace(t->id, t);
        pending_.push_back(t);
        if (idle_ < pending_.size()) {
            try {
                workers_.emplace_back([this] { WorkerLoop(); });
            } catch (const std::system_error&) {  // no thread to be had
                pending_.pop_back();
                live_.erase(t->id);
                return kNoTimer;
            }
        } else {
            workAvailable_.notify_one();
        }
        return t->id;
    }

    KillResult Kill(TimerId id) {
        std::unique_lock lock(mutex_);
        auto it = live_.find(id);
        if (it == live_.end()) return KillResult::UnknownTimer;
        std::shared_ptr<Timer> t = it->second;
        live_.erase(it);
        t->killed = true;
        t->changed.notify_all();
        if (t->running && t->runner != std::this_thread::get_id()) {
            lock.unlock();
            // The callback may itself wait for the GUI thread (a bus transaction whose
            // marshaller asks the user), so on the GUI thread this wait serves the bridge.
            GuiBridge::Instance().ServingWait(t->idle);
        }
        return KillResult::Killed;
    }

    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return live_.size();
    }

private:
    void WorkerLoop() {
        SetCurrentThreadName("mm timer");
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            workAvailable_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            --idle_;
            if (pending_.empty()) return;  // stopping
            std::shared_ptr<Timer> t = std::move(pending_.back());
            pending_.pop_back();
            Drive(*t, lock);
            if (stopping_) return;
        }
    }

    // Runs one timer until it is killed or, for a one-shot, has run.
    void Drive(Timer& t, std::unique_lock<std::mutex>& lock) {
        t.runner = std::this_thread::get_id();
        for (;;) {
            if (t.changed.wait_until(lock, t.due, [&] { return t.killed; })) break;
            t.running = true;
            t.idle.Reset();
            lock.unlock();
            t.callback(t.id);
            lock.lock();
            t.running = false;
            t.idle.Set();
            if (t.kind == TimerKind::OneShot) {
                if (!t.killed) live_.erase(t.id);  // expired: its id is now unknown
                break;
            }
            t.due += t.period;
            const auto now = Clock::now();
            if (t.due < now) t.due = now;  // late: run once at once, no burst
        }
        // The callback may own resources whose release must not happen under the lock.
        TimerCallback done = std::move(t.callback);
        lock.unlock();
        done = nullptr;
        lock.lock();
    }

    std::mutex mutex_;
    std::condition_variable workAvailable_;
    bool stopping_ = false;
    TimerId lastId_ = kNoTimer;
    std::unordered_map<TimerId, std::shared_ptr<Timer>> live_;
    std::vector<std::shared_ptr<Timer>> pending_;  // started, not yet taken by a worker
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
};

Service& TheService() {
    static Service service;
    return service;
}

}  // namespace

TimerId StartTimer(std::uint32_t ms, TimerKind kind, TimerCallback callback) {
    return TheService().Start(ms, kind, std::move(callback));
}

KillResult KillTimer(TimerId id) { return TheService().Kill(id); }

std::size_t ActiveTimerCount() { return TheService().Count(); }

}  // namespace platform
