#pragma once

// The application's device-window manager: the device windows of the views
// behind the shell's interface. A device that leaves the network (the core
// tells it on the GUI thread, before the engine goes) also leaves the channel
// graph, so that neither keeps the engine.

#include <atomic>
#include <memory>

#include "shell/services/shell_frame.h"
#include "views/windows/ui_device.h"

namespace shell {

class CDeviceWindowManager final : public IDeviceWindowManager {
public:
    explicit CDeviceWindowManager(views::IDeviceViewsHost* host);
    ~CDeviceWindowManager() override;

    // The graph whose rows follow RemoveDevice (null: none).
    void SetChannelGraph(IChannelGraph* graph) { graph_.store(graph); }
    views::CUIDeviceManager& GetManager() { return *manager_; }

    void RemoveDevice(int shortAddress) override;
    void SetShowLoadInterfaces(bool show) override { manager_->SetShowLoadInterfaces(show); }
    void SetShowControlPanels(bool show) override { manager_->SetShowControlPanels(show); }
    bool GetShowLoadInterfaces() const override { return manager_->GetShowLoadInterfaces(); }
    bool GetShowControlPanels() const override { return manager_->GetShowControlPanels(); }
    void SetRestorePositions(bool restore) override { manager_->SetRestorePositions(restore); }
    bool GetRestorePositions() const override { return manager_->GetRestorePositions(); }
    bool CloseAll() override { return manager_->CloseAll(); }
    void ClearSavedLayoutWindows() override { manager_->ClearSavedLayoutWindows(); }
    void UpdateAllWindows() override { manager_->UpdateAllWindows(); }
    views::CUIDevice& GetDeviceWindow(int shortAddress) override {
        return manager_->GetDeviceWindow(shortAddress);
    }
    bool OpenForTreeItem(const views::DeviceTreeItem& item) override {
        return manager_->OpenForTreeItem(item);
    }
    QWidget* OpenDeviceWindow(int shortAddress, int tree, QWidget* parent) override {
        return manager_->OpenDeviceWindow(shortAddress, tree, parent);
    }
    int CountOpenWindows() const override { return manager_->CountOpenWindows(); }
    void SaveGroupLayoutWindows() override { manager_->SaveGroupLayoutWindows(); }
    void SaveDeviceLayoutWindows() override { manager_->SaveDeviceLayoutWindows(); }
    void RestoreGroupLayoutWindows() override { manager_->RestoreGroupLayoutWindows(); }
    void RestoreDeviceLayoutWindows() override { manager_->RestoreDeviceLayoutWindows(); }
    void ApplyViewFilters() override { manager_->ApplyViewFilters(); }
    void Cascade(const QPoint& origin) override { manager_->Cascade(origin); }
    QRect GetWorkArea() const override { return manager_->GetWorkArea(); }

private:
    std::unique_ptr<views::CUIDeviceManager> manager_;
    std::atomic<IChannelGraph*> graph_{nullptr};
};

}  // namespace shell
