#pragma once

// The device-window manager while the program has no device windows: it keeps
// the view filters and the restore-positions request, which the device windows
// will follow once they exist.

#include <atomic>

#include "shell/shell_frame.h"

namespace shell {

class CDeviceWindowFilters final : public IDeviceWindowManager {
public:
    void RemoveDevice(int) override {}
    void SetShowLoadInterfaces(bool show) override { showLoads_ = show; }
    void SetShowControlPanels(bool show) override { showControls_ = show; }
    bool GetShowLoadInterfaces() const override { return showLoads_; }
    bool GetShowControlPanels() const override { return showControls_; }
    void SetRestorePositions(bool restore) override { restorePositions_ = restore; }
    void CloseAll() override {}
    void ClearSavedLayoutWindows() override {}
    void UpdateAllWindows() override {}
    void SaveGroupLayoutWindows() override {}
    void SaveDeviceLayoutWindows() override {}
    void RestoreGroupLayoutWindows() override {}
    void RestoreDeviceLayoutWindows() override {}
    bool OpenForTreeItem(QTreeWidgetItem*, CTreeviewCtrl&) override { return true; }
    void SetDevicePresent(int, bool, int) override {}

    bool ShowsLoadInterfaces() const { return showLoads_; }
    bool ShowsControlPanels() const { return showControls_; }
    bool RestoresPositions() const { return restorePositions_; }

private:
    std::atomic<bool> showLoads_{true};
    std::atomic<bool> showControls_{true};
    std::atomic<bool> restorePositions_{false};
};

}  // namespace shell
