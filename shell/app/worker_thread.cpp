/*
 * Runs one task at a time on its own thread and pairs each run with an end event, which the join
 * waits for before it reaps the thread.
 */
#include "shell/app/worker_thread.h"

#include <exception>

#include "platform/bridge/gui_bridge.h"
#include "platform/sync/thread.h"
#include "platform/log/log.h"

namespace {
constexpr platform::Logger kLog("app");
}  // namespace

namespace shell {

CWorkerThread::~CWorkerThread() { Join(); }

void CWorkerThread::Start(std::string name, std::function<void()> task) {
    Join();
    // Each run gets a fresh event, and the thread holds a share of it.
    ended_ = std::make_shared<platform::Event>(platform::ResetMode::Manual);
    thread_ = platform::StartThread(
        std::move(name), platform::ThreadPriority::Normal, [task = std::move(task), ended = ended_] {
            try {
                task();
            } catch (const std::exception& ex) {
                kLog.Warning(std::string("Worker thread ended by an error: ") + ex.what());
            }
            // Set after the catch, so a task that threw a std::exception also frees the waiting
            // join.
            ended->Set();
        });
}

void CWorkerThread::Join() {
    if (!thread_.joinable()) return;
    platform::ServingWait(*ended_);
    thread_.join();
}

bool CWorkerThread::IsRunning() const { return thread_.joinable() && !ended_->IsSet(); }

}  // namespace shell
