#pragma once

// What the property window and its forms need of the program around them: the
// application's name and user mode, the main window as the window's owner, the
// tree pane's place on the screen, the active tree (focus and selection by
// keys), the device image list and the help pages. The application object
// implements it. GUI thread only.

#include <QIcon>
#include <QRect>

#include <cstdint>
#include <string>
#include <string_view>

class IDeviceEngine;
class QWidget;

namespace views {

class IFormHost {
public:
    virtual ~IFormHost() = default;

    // The caption of the forms' message boxes.
    virtual std::string GetAppName() = 0;
    // "UserMode": 0 simple, 1 advanced, 2 and 3 the maker's modes.
    virtual uint32_t GetUserMode() = 0;
    // The owner of the property window (null: a window of its own).
    virtual QWidget* GetMainWindow() = 0;
    // The tree pane in screen coordinates; an empty rectangle when there is none.
    virtual QRect GetTreePaneScreenRect() = 0;

    // The active tree takes the keyboard focus back (the property window follows it).
    virtual void FocusActiveTree() = 0;
    // The active tree takes the focus and selects the item with these keys:
    // the key's group, the short address, the sub-device and the scene index.
    virtual void SelectTreeItemByKeys(int group, int shortAddress, int subDevice, int scene) = 0;

    // The device image list: the index of a device type's and of a sub-device
    // input type's image, and an image as an icon.
    virtual int GetDeviceImageIndex(int deviceType) = 0;
    virtual int GetSubDeviceImageIndex(int inputType) = 0;
    virtual QIcon GetDeviceImage(int index) = 0;

    // Opens a help topic ("using_quorell/cqr5340.htm"); false when it could not
    // be shown (the user has been told).
    virtual bool ShowHelpTopic(std::string_view topic) = 0;
    // The help file's name, for the forms whose topic depends on it.
    virtual std::string GetHelpFilePath() const = 0;

    // The network's devices by short address, for a form that changes one's
    // address: the device at an address (null: none, or no network); a device
    // taken out of the network (false when the network keeps it); a device
    // moved to the free address it now holds, so that the trees and the
    // device windows show it there (false when it cannot be).
    virtual IDeviceEngine* GetDeviceAt(int /*shortAddress*/) { return nullptr; }
    virtual bool RemoveDeviceAt(int /*shortAddress*/) { return false; }
    virtual bool MoveDevice(IDeviceEngine* /*engine*/, int /*from*/, int /*to*/) { return false; }
};

}  // namespace views
