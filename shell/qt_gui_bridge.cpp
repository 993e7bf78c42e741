#include "shell/qt_gui_bridge.h"

#include <QCoreApplication>
#include <QEvent>
#include <QtGlobal>

#include <exception>

#include "platform/bridge/gui_bridge.h"

namespace shell {
namespace {

const QEvent::Type kBridgeWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

CQtGuiBridge::CQtGuiBridge() {
    platform::GuiBridge::Instance().RegisterGuiThread([this] { Wake(); });
}

CQtGuiBridge::~CQtGuiBridge() {
    // After this no wake-up hook runs, so the object can go.
    platform::GuiBridge::Instance().UnregisterGuiThread();
}

void CQtGuiBridge::Wake() {
    if (wakePosted_.exchange(true)) return;
    QCoreApplication::postEvent(this, new QEvent(kBridgeWakeEvent));
}

std::size_t CQtGuiBridge::RunPending() {
    // Cleared first: work queued while this pass runs posts a new wake-up.
    wakePosted_.store(false);
    return platform::GuiBridge::Instance().RunPending();
}

bool CQtGuiBridge::event(QEvent* e) {
    if (e->type() != kBridgeWakeEvent) return QObject::event(e);
    try {
        RunPending();
    } catch (const std::exception& ex) {
        // The failed item is gone; the rest waits for the next pass.
        qWarning("GUI work failed: %s", ex.what());
        Wake();
    }
    return true;
}

}  // namespace shell
