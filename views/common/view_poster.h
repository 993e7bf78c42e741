#pragma once

// Wakes a widget on the GUI thread from the marshaller, firmware-tick or
// timer threads. Engines call faces and level views on those threads; the
// views store what changed (atomics or a small lock) and wake the widget,
// which then repaints what was stored. Wakes made while one is in flight are
// merged.
//
// The event posted is made on the GUI thread ahead of time and handed over
// through an atomic, so no memory made on another thread reaches the GUI
// thread through Qt's event queue, whose locks a thread checker cannot see.
// The widget is bound and unbound on the GUI thread; a wake after Unbind goes
// nowhere, and Qt drops a posted event whose receiver is deleted.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <mutex>

namespace views {

class CViewPoster {
public:
    static constexpr QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 0x46A);

    CViewPoster() = default;
    ~CViewPoster() { delete spare_.exchange(nullptr); }
    CViewPoster(const CViewPoster&) = delete;
    CViewPoster& operator=(const CViewPoster&) = delete;

    static bool IsWake(const QEvent* event) { return event->type() == kWakeEvent; }

    // GUI thread.
    void Bind(QObject* target) {
        std::lock_guard lock(mutex_);
        target_ = target;
        if (!target_) return;
        delete spare_.exchange(new QEvent(kWakeEvent));
        posted_.store(false);
    }
    void Unbind() {
        std::lock_guard lock(mutex_);
        target_ = nullptr;
    }
    // Any thread. False when nothing is bound.
    bool Wake() {
        std::lock_guard lock(mutex_);
        if (!target_) return false;
        if (posted_.exchange(true)) return true;
        QEvent* event = spare_.exchange(nullptr);
        if (!event) {
            // Not expected: Delivered re-arms before it clears the flag.
            posted_.store(false);
            return false;
        }
        QCoreApplication::postEvent(target_, event);
        return true;
    }
    // GUI thread, when the target took the wake event: the next wake may post.
    void Delivered() {
        delete spare_.exchange(new QEvent(kWakeEvent));
        posted_.store(false);
    }

private:
    std::mutex mutex_;
    QObject* target_ = nullptr;            // guarded by mutex_
    std::atomic<QEvent*> spare_{nullptr};  // made on the GUI thread
    std::atomic<bool> posted_{false};
};

}  // namespace views
