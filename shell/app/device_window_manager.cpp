/*
 * Builds the wrapped window manager and drops a departing device's window and graph row.
 */
#include "shell/app/device_window_manager.h"

namespace shell {

CDeviceWindowManager::CDeviceWindowManager(views::IDeviceViewsHost* host)
    : manager_(std::make_unique<views::CUIDeviceManager>(host)) {}

CDeviceWindowManager::~CDeviceWindowManager() = default;

void CDeviceWindowManager::RemoveDevice(int shortAddress) {
    manager_->RemoveDevice(shortAddress);
    // Loaded once, so the null test and the call use the same pointer.
    if (IChannelGraph* graph = graph_.load()) (void)graph->RemoveChannel(shortAddress);
}

}  // namespace shell
