#pragma once

// The two short-lived worker threads that keep network work off the GUI
// thread and tell the main window when it is over:
//  - CThreadRefresh runs the network refresh, shows one warning box listing
//    every problem it reported, announces that everything changed (event 1), sets
//    the update event and activates the main window (waiting until that ran);
//  - CThreadUpdate waits for the update event, has the main window activated,
//    resets the event and ends.
// Message boxes go through the application services, the activation through
// the GUI bridge; neither thread touches a window itself. Both stay joinable:
// Join (and the destructor) serves the GUI bridge while it waits, so a worker
// waiting for the GUI thread never deadlocks a GUI thread that joins it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "network/dali_procedures.h"
#include "platform/sync/event.h"

class CDaliSystem;

// The update event ("Global Update Exit Event"): one per process, manual
// reset, not set at start. Set by the online/offline and refresh threads,
// reset only by the update thread.
platform::Event& GetUpdateEvent();

// The text of one refresh entry ((value << 8) | code, the value read
// unsigned), or empty for an entry that shows no box (code 6, or a code the
// refresh does not report).
std::string BuildRefreshMessage(int32_t entry);
// Every entry's text up to the first 0, in order, one after another (a
// blank line between two): what one box shows. Empty when none shows one.
std::string BuildRefreshMessages(std::span<const int32_t> entries);
// What going online tells of devices whose reading broke off (a kNotRead
// detail); empty for any other detail. app: the application's name.
std::string BuildOnlineNotReadMessage(const std::string& app, const GoOnlineDetail& detail);
// The short addresses a procedure changed, in the words of the refresh's
// entries, one after another; empty for none.
std::string BuildAddressMovesMessage(std::span<const AddressMove> moves);
// The devices going online met or addressed that no longer answer, one line
// each as Refresh tells them; empty for none.
std::string BuildGoneMessage(std::span<const int> addresses);

class CThreadRefresh {
public:
    using RefreshFunction = std::function<int(std::span<int32_t>)>;
    using PostFunction = std::function<void(int code, int32_t param)>;
    static constexpr int kExitCode = 1;

    // On the network object (not owned; it outlives the thread).
    explicit CThreadRefresh(CDaliSystem& network);
    CThreadRefresh(RefreshFunction refresh, PostFunction post);
    ~CThreadRefresh();
    CThreadRefresh(const CThreadRefresh&) = delete;
    CThreadRefresh& operator=(const CThreadRefresh&) = delete;

    // Runs InitInstance on a thread of its own; false when it runs already or
    // cannot be started.
    bool Start();
    // Waits for the thread (serving the GUI bridge on the GUI thread).
    void Join();
    // The whole work, on the calling thread; the exit code.
    int InitInstance();

private:
    RefreshFunction refresh_;
    PostFunction post_;
    std::thread thread_;
    platform::Event done_{platform::ResetMode::Manual};
};

class CThreadUpdate {
public:
    static constexpr int kExitCode = 1;
    // Released by Stop before the update event came.
    static constexpr int kStoppedExitCode = 0;

    CThreadUpdate() = default;
    // Stops a thread still waiting, then joins it.
    ~CThreadUpdate();
    CThreadUpdate(const CThreadUpdate&) = delete;
    CThreadUpdate& operator=(const CThreadUpdate&) = delete;

    bool Start();
    // Releases a thread still waiting for the update event (it ends without
    // activating anything) and joins it: for shutdown and New.
    void Stop();
    void Join();
    // Waits for the update event (or Stop), then the activation and the
    // reset; the exit code.
    int InitInstance();
    bool IsWaiting() const { return waiting_.load(); }

private:
    std::thread thread_;
    platform::Event stop_{platform::ResetMode::Manual};
    platform::Event done_{platform::ResetMode::Manual};
    std::atomic<bool> waiting_{false};
};
