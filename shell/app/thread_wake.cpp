#include "shell/app/thread_wake.h"

#include <QCoreApplication>

#include <exception>
#include <string>

#include "platform/log/log.h"

namespace shell {
namespace {

constexpr platform::Logger kLog("app");

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

CThreadWake::CThreadWake(std::function<void()> callback)
    : callback_(std::move(callback)), spare_(new QEvent(kWakeEvent)) {}

CThreadWake::~CThreadWake() { delete spare_.exchange(nullptr); }

void CThreadWake::Wake() {
    if (posted_.exchange(true)) return;
    QEvent* e = spare_.exchange(nullptr);
    if (e == nullptr) e = new QEvent(kWakeEvent);  // not expected: one wake-up is in flight at a time
    QCoreApplication::postEvent(this, e);
}

bool CThreadWake::event(QEvent* e) {
    if (e->type() != kWakeEvent) return QObject::event(e);
    delete spare_.exchange(new QEvent(kWakeEvent));
    // Cleared before the callback: a wake made while it runs posts again.
    posted_.store(false);
    try {
        callback_();
    } catch (const std::exception& ex) {
        // What the callback left undone waits for the next wake-up.
        kLog.Warning(std::string("GUI work failed: ") + ex.what());
        Wake();
    }
    return true;
}

}  // namespace shell
