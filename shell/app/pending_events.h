#pragma once

// The network events that wait for the GUI thread's idle pass. An event raised
// on any thread replaces the one still pending (the later wins), so a burst of
// changes rebuilds the views once. Two codes are never dropped that way:
// SystemEvent::Aborted (the interface was lost: the views show offline) and
// SystemEvent::OnlineDone (going online or offline finished: the menu is
// redrawn). Each stays in line until serviced, with later events behind it, so
// the views end in the state the last event implies. A repeated Aborted or
// OnlineDone moves to the back (Aborted keeps a nonzero parameter), so at most
// three events wait: one of each and one other.
//
// Thread-safe: Add on any thread, Take on the GUI thread; an event added while
// the taken ones are serviced waits for the next pass.

#include <cstdint>
#include <mutex>
#include <vector>

#include "dali/system_event.h"

namespace shell {

struct SystemEvent {
    int code = 0;
    int32_t param = 0;
    friend bool operator==(const SystemEvent&, const SystemEvent&) = default;
};

class CPendingEvents {
public:
    // Returns true when the slot was empty, i.e. a service pass must be scheduled.
    bool Add(SystemEvent event);
    // The events in service order; the slot is empty afterwards.
    std::vector<SystemEvent> Take();
    bool Empty() const;

private:
    static bool IsSticky(int code) {
        return code == ::SystemEvent::Aborted || code == ::SystemEvent::OnlineDone;
    }

    mutable std::mutex mutex_;
    std::vector<SystemEvent> events_;  // guarded by mutex_
};

}  // namespace shell
