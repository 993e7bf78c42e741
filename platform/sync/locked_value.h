#pragma once
// One value that a mutex guards, set or read on its own: the lock is held for
// that one access, as for the many single settings of a line or an interface.

#include <mutex>
#include <utility>

namespace platform {

template <typename Mutex, typename T, typename V>
void SetLocked(Mutex& mutex, T& field, V&& value) {
    std::lock_guard lock(mutex);
    field = std::forward<V>(value);
}

template <typename Mutex, typename T>
T GetLocked(Mutex& mutex, const T& field) {
    std::lock_guard lock(mutex);
    return field;
}

}  // namespace platform
