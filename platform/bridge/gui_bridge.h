#pragma once
// Carries work to the GUI thread. One thread registers as the GUI thread; any
// thread may then Post work (fire and forget) or Call work and wait for its
// result. The GUI loop is told through a wake-up hook and runs the work with
// RunPending. A wait of the GUI thread on an Event goes through ServingWait,
// which runs queued work while the event is unset, so a question from a worker
// thread is answered even while the GUI thread waits for that worker.
//
// States of the bridge:
//  - Headless (the start, and after SetHeadless): nobody is registered. Post and
//    Call run the work inline on the calling thread, so tests and tools without a
//    GUI behave as if the caller were the GUI thread.
//  - Registered: work is queued for the GUI thread. Call from the GUI thread
//    itself runs inline.
//  - Closed (after UnregisterGuiThread): Post and Call are refused; queued work is
//    discarded and every Call still waiting returns Refused, so no caller waits
//    for a GUI thread that is gone.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/sync/event.h"

namespace platform {

enum class BridgeStatus {
    Ran,      // the work ran (inline or on the GUI thread)
    Queued,   // Post: the work waits for the GUI thread
    Refused,  // the bridge is closed: the work did not and will not run
};

template <class R>
struct CallResult {
    BridgeStatus status = BridgeStatus::Refused;
    std::optional<R> value;  // set when status == Ran
    explicit operator bool() const { return status == BridgeStatus::Ran; }
};

template <>
struct CallResult<void> {
    BridgeStatus status = BridgeStatus::Refused;
    explicit operator bool() const { return status == BridgeStatus::Ran; }
};

class GuiBridge {
public:
    using Work = std::function<void()>;
    // Called (on the posting thread) after work was queued. Keep it short and
    // non-blocking, and don't call into the bridge from it.
    using WakeHook = std::function<void()>;

    GuiBridge();
    ~GuiBridge();
    GuiBridge(const GuiBridge&) = delete;
    GuiBridge& operator=(const GuiBridge&) = delete;

    // The one bridge of the process (shared by the program and its modules).
    static GuiBridge& Instance();

    // The calling thread becomes the GUI thread (from any state).
    void RegisterGuiThread(WakeHook wake = {});
    // Closes the bridge: discards queued work and refuses waiting Calls. After it
    // returns, the wake-up hook is not running and will not be called. Returns the
    // number of discarded items.
    std::size_t UnregisterGuiThread();
    // Back to headless (inline) mode; also discards queued work like Unregister.
    std::size_t SetHeadless();

    bool IsGuiThread() const;  // true on the registered GUI thread
    bool HasGuiThread() const;

    // Fire and forget. From any thread while registered the work is queued (also
    // from the GUI thread itself: it runs at the next RunPending). Headless: runs
    // inline, result Ran. Closed: Refused.
    BridgeStatus Post(Work work);

    // Runs fn on the GUI thread and waits for its result; an exception thrown by fn
    // is rethrown on the caller. Inline when called on the GUI thread or headless.
    // Refused (no value) when the bridge is closed, also while already waiting.
    template <class F>
    auto Call(F&& fn) -> CallResult<std::invoke_result_t<F&>>;

    // On the GUI thread: runs the work queued when it was called (work queued by
    // that work waits for the next pass). Returns how many items ran. Elsewhere it
    // does nothing and returns 0. An exception thrown by an item leaves this call;
    // later items stay queued.
    std::size_t RunPending();

    std::size_t PendingCount() const;

    // Waits for ev. On the GUI thread it runs queued work while ev is unset; on
    // any other thread it is ev.Wait(ms).
    WaitResult ServingWait(Event& ev, std::uint32_t ms = kInfinite);

private:
    enum class State { Headless, Registered, Closed };
    struct Item {
        Work run;
        Work refuse;  // for a Call: wakes its caller with Refused
    };

    // Queues (moves from) the item when the bridge is registered; otherwise leaves
    // it alone. Returns the state seen.
    State Enqueue(Item& item);
    std::size_t Discard(State next);
    bool CallNeedsQueue() const;

    mutable std::mutex mutex_;
    State state_ = State::Headless;
    std::thread::id gui_thread_;
    std::deque<Item> queue_;
    Event work_ready_{ResetMode::Manual};

    std::mutex hook_mutex_;  // held while the hook runs, so Unregister can wait it out
    WakeHook wake_;
};

// ServingWait on the process's bridge.
inline WaitResult ServingWait(Event& ev, std::uint32_t ms = kInfinite) {
    return GuiBridge::Instance().ServingWait(ev, ms);
}

template <class F>
auto GuiBridge::Call(F&& fn) -> CallResult<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    CallResult<R> out;
    if (!CallNeedsQueue()) {
        {
            std::lock_guard lock(mutex_);
            if (state_ == State::Closed) return out;
        }
        if constexpr (std::is_void_v<R>) {
            fn();
        } else {
            out.value.emplace(fn());
        }
        out.status = BridgeStatus::Ran;
        return out;
    }

    struct Shared {
        Event done{ResetMode::Manual};
        BridgeStatus status = BridgeStatus::Refused;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    };
    auto shared = std::make_shared<Shared>();
    Item item;
    item.run = [shared, &fn] {
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
            } else {
                shared->value.emplace(fn());
            }
            shared->status = BridgeStatus::Ran;
        } catch (...) {
            shared->error = std::current_exception();
            shared->status = BridgeStatus::Ran;
        }
        shared->done.Set();
    };
    item.refuse = [shared] { shared->done.Set(); };

    const State seen = Enqueue(item);
    if (seen == State::Closed) return out;
    if (seen == State::Headless) return Call(std::forward<F>(fn));  // unregistered meanwhile
    shared->done.Wait();
    // The Event's Set/Wait pair orders the writes above before these reads.
    if (shared->error) std::rethrow_exception(shared->error);
    out.status = shared->status;
    if constexpr (!std::is_void_v<R>) {
        if (shared->status == BridgeStatus::Ran) out.value = std::move(shared->value);
    }
    return out;
}

}  // namespace platform
