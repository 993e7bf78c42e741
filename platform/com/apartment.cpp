/*
 * Decides whether the caller is on the one thread allowed to use components.
 */
#include "platform/com/apartment.h"

#include <atomic>
#include <thread>

#include "platform/bridge/gui_bridge.h"

namespace platform {

bool IsApartmentThread() {
    GuiBridge& bridge = GuiBridge::Instance();
    if (bridge.HasGuiThread()) return bridge.IsGuiThread();
    static std::atomic<std::thread::id> first{};
    std::thread::id none{};
    const std::thread::id self = std::this_thread::get_id();
    // A failed exchange loads the stored id into none; the first claim lasts for the process.
    if (first.compare_exchange_strong(none, self)) return true;
    return none == self;
}

}  // namespace platform
