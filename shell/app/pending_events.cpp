/*
 * Merges events as they are added and hands the whole queue over by a swap, all under one mutex.
 */
#include "shell/app/pending_events.h"

#include <algorithm>

namespace shell {

bool CPendingEvents::Add(SystemEvent event) {
    std::lock_guard lock(mutex_);
    // Read before anything is dropped: replacing the sole waiting event empties the queue for a
    // moment, but its pass is already due.
    const bool wasEmpty = events_.empty();
    // Checking the back is enough, since each Add removes a non-sticky entry before appending.
    if (!events_.empty() && !IsSticky(events_.back().code)) events_.pop_back();
    if (IsSticky(event.code)) {
        const auto same = std::find_if(events_.begin(), events_.end(),
                                       [&](const SystemEvent& e) { return e.code == event.code; });
        if (same != events_.end()) {
            if (event.code == ::SystemEvent::Aborted && same->param != 0 && event.param == 0) {
                event.param = same->param;  // the refresh it asked for still happens
            }
            events_.erase(same);
        }
    }
    events_.push_back(event);
    return wasEmpty;
}

std::vector<SystemEvent> CPendingEvents::Take() {
    std::lock_guard lock(mutex_);
    std::vector<SystemEvent> taken;
    taken.swap(events_);
    return taken;
}

bool CPendingEvents::Empty() const {
    std::lock_guard lock(mutex_);
    return events_.empty();
}

}  // namespace shell
