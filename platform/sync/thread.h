#pragma once
// Thread start with a name and a priority. Priority is best effort: when the
// system refuses (no privilege to raise it), the thread runs at normal priority
// and nothing fails.

#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace platform {

enum class ThreadPriority { Normal, AboveNormal };

// Names the calling thread for debuggers and ps (Linux keeps 15 characters).
void SetCurrentThreadName(std::string_view name);

// Raises or restores the calling thread's priority. Returns whether the system
// applied it; a refusal is not an error.
bool SetCurrentThreadPriority(ThreadPriority priority);

// Starts fn on a new thread that first takes the name and priority. Join it
// (std::thread::join waits without a limit). An exception escaping fn ends the
// process, as with any std::thread: catch inside fn.
template <class Fn>
std::thread StartThread(std::string name, ThreadPriority priority, Fn&& fn) {
    return std::thread([name = std::move(name), priority, fn = std::forward<Fn>(fn)]() mutable {
        SetCurrentThreadName(name);
        if (priority != ThreadPriority::Normal) SetCurrentThreadPriority(priority);
        std::move(fn)();
    });
}

}  // namespace platform
