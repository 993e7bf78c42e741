/*
 * Provides two sources of periodic ticks: one passes callbacks to the platform's timers, the other
 * keeps them in a map and runs them when Fire is called. In the manual source lock_ guards the map
 * and the firing thread's id, while firing_ is held through a whole Fire so that Kill can wait for
 * it.
 */
#include "engines/firmware_tick.h"

#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t kTickMs = 100;

class PlatformTick : public IFirmwareTickSource {
public:
    platform::TimerId Start(Callback callback) override {
        return platform::StartTimer(kTickMs, platform::TimerKind::Periodic, std::move(callback));
    }
    void Kill(platform::TimerId id) override {
        if (id != platform::kNoTimer) platform::KillTimer(id);
    }
};

}  // namespace

IFirmwareTickSource& PlatformTickSource() {
    static PlatformTick source;
    return source;
}

platform::TimerId ManualTickSource::Start(Callback callback) {
    if (!callback) return platform::kNoTimer;
    std::lock_guard lock(lock_);
    const platform::TimerId id = nextId_++;
    live_.emplace(id, std::move(callback));
    return id;
}

void ManualTickSource::Kill(platform::TimerId id) {
    {
        std::lock_guard lock(lock_);
        live_.erase(id);
        // This thread already holds firing_, so waiting would deadlock. Erasing the id is enough,
        // as Fire looks it up before each call.
        if (firingThread_ == std::this_thread::get_id()) return;  // from inside a callback
    }
    // Wait for a Fire on another thread to finish its callbacks.
    std::lock_guard wait(firing_);
}

int ManualTickSource::Fire() {
    std::lock_guard firing(firing_);
    std::vector<std::pair<platform::TimerId, Callback>> due;
    {
        std::lock_guard lock(lock_);
        firingThread_ = std::this_thread::get_id();
        // A copy, so callbacks run without lock_ and may call Start or Kill. A tick started
        // meanwhile first runs in the next Fire.
        due.assign(live_.begin(), live_.end());
    }
    int ran = 0;
    for (auto& [id, callback] : due) {
        bool stillLive = false;
        {
            std::lock_guard lock(lock_);
            stillLive = live_.count(id) != 0;
        }
        if (stillLive) {
            callback(id);
            ++ran;
        }
    }
    std::lock_guard lock(lock_);
    firingThread_ = {};
    return ran;
}

std::size_t ManualTickSource::ActiveCount() const {
    std::lock_guard lock(lock_);
    return live_.size();
}
