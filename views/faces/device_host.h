#pragma once

// What the device windows, their faces and the channel graph need of the
// program around them: the network, the main window, the trees (an item's
// icon, the focus), the menu-state manager, the device icons, the property
// window, the user mode and the message boxes. The application object
// implements it; tests give a small fake. GUI thread only.

#include <QIcon>

#include <cstdint>
#include <string>

class CDaliSubnet;
class IDeviceEngine;
class QWidget;

namespace views {

// The two network trees of the left pane.
inline constexpr int kGroupTree = 0;
inline constexpr int kDeviceTree = 1;

class IDeviceViewsHost {
public:
    virtual ~IDeviceViewsHost() = default;

    // The network object there is now, or null.
    virtual CDaliSubnet* GetNetwork() = 0;
    // The main window (parent of the property window), or null.
    virtual QWidget* GetMainWindow() = 0;
    // The tree of the left pane the user sees (kGroupTree or kDeviceTree).
    virtual int GetActiveTree() = 0;
    // The image index of the device's item in that tree (FindDeviceItem);
    // -1 when the tree holds no item for the address.
    virtual int FindDeviceImage(int tree, int shortAddress) = 0;
    // Gives the keyboard focus back to that tree.
    virtual void FocusTree(int tree) = 0;
    // The 16 x 16 device image list's icon; null for an index out of range.
    virtual QIcon GetDeviceIcon(int imageIndex) = 0;
    // The menu-state manager's suspend flag, set while many windows open.
    virtual void SuspendMenuUpdates() = 0;
    virtual void ResumeMenuUpdates() = 0;
    // The property window of the engine (sub-device and scene -1: the whole
    // device), activated or not.
    virtual void OpenProperties(IDeviceEngine* engine, int subDevice, int scene, bool activate) = 0;
    // The stored user mode (0 simple, 1 advanced, 2 service, 3 production test).
    virtual uint32_t GetUserMode() = 0;
    // A warning box owned by the main window.
    virtual void ShowWarning(const std::string& text) = 0;
};

}  // namespace views
