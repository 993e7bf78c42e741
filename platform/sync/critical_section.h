#pragma once
// A re-entrant lock: the owning thread may lock it again and must unlock it
// as often. Meets Lockable, so std::lock_guard, std::unique_lock and
// std::scoped_lock work with it.

#include <mutex>

namespace platform {

class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    std::recursive_mutex mutex_;
};

}  // namespace platform
