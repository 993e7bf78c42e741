#pragma once

// Carries a repaint request from the marshaller, firmware-tick or timer
// threads to a widget on the GUI thread. Engines call faces and level views on
// those threads; the views only store state there and post one of these. The
// widget is bound and unbound on the GUI thread; a post after Unbind goes
// nowhere, and Qt drops posted events of a widget that is deleted.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <mutex>

namespace views {

// A posted request: the type says what to redraw, the argument which part.
class CViewEvent final : public QEvent {
public:
    // The whole widget; one row of the channel graph (argument: its position);
    // the channel graph's group repaint watch (armed from another thread).
    static constexpr QEvent::Type kRepaint = static_cast<QEvent::Type>(QEvent::User + 0x46A);
    static constexpr QEvent::Type kRedrawRow = static_cast<QEvent::Type>(QEvent::User + 0x46B);
    static constexpr QEvent::Type kGroupWatch = static_cast<QEvent::Type>(QEvent::User + 0x46C);

    CViewEvent(QEvent::Type type, int argument) : QEvent(type), argument_(argument) {}
    int Argument() const { return argument_; }

private:
    int argument_;
};

class CViewPoster {
public:
    // GUI thread.
    void Bind(QObject* target) {
        std::lock_guard lock(mutex_);
        target_ = target;
    }
    void Unbind() { Bind(nullptr); }
    // Any thread. False when nothing is bound.
    bool Post(QEvent::Type type, int argument = 0) {
        std::lock_guard lock(mutex_);
        if (!target_) return false;
        QCoreApplication::postEvent(target_, new CViewEvent(type, argument));
        return true;
    }

private:
    std::mutex mutex_;
    QObject* target_ = nullptr;  // guarded by mutex_
};

}  // namespace views
