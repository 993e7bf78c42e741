#pragma once

// Binds the process's GUI bridge (platform/bridge) to the Qt event loop: the
// thread that makes this object becomes the bridge's GUI thread, and work
// queued from any thread wakes the loop with a posted event, on which the
// queued work runs. Destroying it closes the bridge: work still queued is
// dropped and callers still waiting are refused, so no worker waits for a GUI
// that is gone.

#include <cstddef>
#include <memory>

namespace shell {

class CThreadWake;

class CQtGuiBridge final {
public:
    CQtGuiBridge();
    ~CQtGuiBridge();
    CQtGuiBridge(const CQtGuiBridge&) = delete;
    CQtGuiBridge& operator=(const CQtGuiBridge&) = delete;

    // Runs what is queued now (GUI thread). Returns how many items ran.
    std::size_t RunPending();

private:
    std::unique_ptr<CThreadWake> wake_;
};

}  // namespace shell
