#pragma once

// Binds the process's GUI bridge (platform/bridge) to the Qt event loop: the
// thread that makes this object becomes the bridge's GUI thread, and work
// queued from any thread wakes the loop with a posted event, on which the
// queued work runs. Destroying it closes the bridge: work still queued is
// dropped and callers still waiting are refused, so no worker waits for a GUI
// that is gone.

#include <QObject>

#include <atomic>
#include <cstddef>

namespace shell {

class CQtGuiBridge final : public QObject {
public:
    CQtGuiBridge();
    ~CQtGuiBridge() override;
    CQtGuiBridge(const CQtGuiBridge&) = delete;
    CQtGuiBridge& operator=(const CQtGuiBridge&) = delete;

    // Runs what is queued now (GUI thread). Returns how many items ran.
    std::size_t RunPending();

protected:
    bool event(QEvent* e) override;

private:
    void Wake();

    // One wake-up event in flight at a time.
    std::atomic<bool> wakePosted_{false};
};

}  // namespace shell
