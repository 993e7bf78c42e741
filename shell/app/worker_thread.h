#pragma once

// A worker thread of the application that runs its task once and ends itself
// (the online/offline thread, the update thread). The owner joins it; from the
// GUI thread the join serves the GUI bridge meanwhile, so a worker that asks
// the user something while the GUI thread waits for it is still answered.

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/sync/event.h"

namespace shell {

class CWorkerThread {
public:
    CWorkerThread() = default;
    ~CWorkerThread();  // joins
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // Starts the task (joining a previous run first). An exception that leaves
    // the task is reported and ends that run only.
    void Start(std::string name, std::function<void()> task);
    // Waits for the run to end (serving the GUI bridge on the GUI thread).
    void Join();
    bool IsRunning() const;
    bool WasStarted() const { return thread_.joinable(); }

private:
    std::thread thread_;
    std::shared_ptr<platform::Event> ended_;
};

}  // namespace shell
