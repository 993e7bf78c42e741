#pragma once

// Two brackets every command that works many devices needs:
//  - CSuspendedEvents holds the network object's events back for its lifetime,
//    so the views are rebuilt once at the end, and resumes them on every way
//    out (return, Cancel, exception);
//  - RunAbortable runs one item's bus work and turns an aborted transaction
//    (the interface has failed and is already closed) into SystemEvent::Aborted,
//    so the command goes on with its next item or ends.

#include <cstdint>
#include <utility>

#include "dali/system_event.h"
#include "network/dali_system.h"
#include "network/errors.h"

namespace shell {

// The parameter of SystemEvent::Aborted: who noticed the interface fail.
inline constexpr int32_t kAbortedInCommand = 0;
inline constexpr int32_t kAbortedInInsert = 1;

class CSuspendedEvents {
public:
    explicit CSuspendedEvents(CDaliSystem* network) : network_(network) {
        if (network_) network_->SuspendEvents();
    }
    ~CSuspendedEvents() { Resume(); }
    CSuspendedEvents(const CSuspendedEvents&) = delete;
    CSuspendedEvents& operator=(const CSuspendedEvents&) = delete;

    // Resumes now rather than at the end of the scope.
    void Resume() {
        if (network_) network_->ResumeEvents();
        network_ = nullptr;
    }

private:
    CDaliSystem* network_;
};

// Runs work(); false when its transaction was aborted, after posting (Aborted, param).
template <class Work>
bool RunAbortable(CDaliSystem& network, int32_t param, Work&& work) {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const TransactionAborted&) {
        network.PostEvent(::SystemEvent::Aborted, param);
        return false;
    }
}

}  // namespace shell
