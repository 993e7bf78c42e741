#include "shell/app/qt_gui_bridge.h"

#include "platform/bridge/gui_bridge.h"
#include "shell/app/thread_wake.h"

namespace shell {

CQtGuiBridge::CQtGuiBridge() : wake_(std::make_unique<CThreadWake>([this] { RunPending(); })) {
    platform::GuiBridge::Instance().RegisterGuiThread([wake = wake_.get()] { wake->Wake(); });
}

CQtGuiBridge::~CQtGuiBridge() {
    // After this no wake-up hook runs, so the wake object can go.
    platform::GuiBridge::Instance().UnregisterGuiThread();
}

std::size_t CQtGuiBridge::RunPending() { return platform::GuiBridge::Instance().RunPending(); }

}  // namespace shell
