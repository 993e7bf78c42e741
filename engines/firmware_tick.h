#pragma once

// The 100 ms tick of the control devices' firmware models, behind a small
// interface so that tests fire it by hand.

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/timer/timer.h"

class IFirmwareTickSource {
public:
    using Callback = std::function<void(platform::TimerId)>;

    virtual ~IFirmwareTickSource() = default;
    // A periodic tick; a non-zero id never reused, or kNoTimer on failure.
    virtual platform::TimerId Start(Callback callback) = 0;
    // Synchronous: when it returns, no callback of that id runs or will run.
    // Unknown ids are ignored. Never call it while holding a lock the callback
    // takes.
    virtual void Kill(platform::TimerId id) = 0;
};

// The multimedia timers of the platform, 100 ms period.
IFirmwareTickSource& PlatformTickSource();

// A tick fired only by Fire, on the caller's thread.
class ManualTickSource : public IFirmwareTickSource {
public:
    platform::TimerId Start(Callback callback) override;
    void Kill(platform::TimerId id) override;
    // Runs every live tick's callback once; returns how many ran.
    int Fire();
    std::size_t ActiveCount() const;

private:
    mutable std::mutex lock_;
    std::mutex firing_;  // held while callbacks run
    std::thread::id firingThread_;
    std::map<platform::TimerId, Callback> live_;
    platform::TimerId nextId_ = 1;
};
