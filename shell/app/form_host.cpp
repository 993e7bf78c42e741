// The application object as the property window's host: its name and user
// mode, the main window and its trees, the device image list and the help.

#include <QWidget>

#include "dali/system_event.h"
#include "network/dali_subnet.h"
#include "shell/app/corvala_quorell_app.h"

namespace shell {

uint32_t CCorvalaQuorellApp::GetUserMode() { return registry_.GetUserMode(); }

QWidget* CCorvalaQuorellApp::GetMainWindow() { return frame_ ? frame_->GetWidget() : nullptr; }

QRect CCorvalaQuorellApp::GetTreePaneScreenRect() {
    return frame_ ? frame_->GetTreePaneScreenRect() : QRect();
}

void CCorvalaQuorellApp::FocusActiveTree() {
    if (frame_) frame_->FocusActiveTree();
}

void CCorvalaQuorellApp::SelectTreeItemByKeys(int group, int shortAddress, int subDevice, int scene) {
    if (frame_) frame_->SelectTreeItemByKeys(group, shortAddress, subDevice, scene);
}

int CCorvalaQuorellApp::GetDeviceImageIndex(int deviceType) {
    return CDaliImageList::GetDeviceImageIndex(deviceType);
}

int CCorvalaQuorellApp::GetSubDeviceImageIndex(int inputType) {
    return CDaliImageList::GetSubDeviceImageIndex(inputType);
}

QIcon CCorvalaQuorellApp::GetDeviceImage(int index) { return imageList_.GetDeviceImageList().GetIcon(index); }

bool CCorvalaQuorellApp::ShowHelpTopic(std::string_view topic) { return help_.ShowTopic(topic); }

IDeviceEngine* CCorvalaQuorellApp::GetDeviceAt(int shortAddress) {
    return network_ ? network_->GetMainSet().GetAt(shortAddress) : nullptr;
}

bool CCorvalaQuorellApp::RemoveDeviceAt(int shortAddress) {
    if (!network_ || network_->GetMainSet().GetAt(shortAddress) == nullptr ||
        network_->RemoveDevice(shortAddress) != 0)
        return false;
    deviceWindows_->RemoveDevice(shortAddress);
    return true;
}

bool CCorvalaQuorellApp::MoveDevice(IDeviceEngine* engine, int from, int to) {
    if (!network_ || engine == nullptr || from == to) return false;
    CMainDeviceEngineSet& devices = network_->GetMainSet();
    constexpr int kLastShortAddress = 62;
    if (devices.GetAt(from) != engine || to < 0 || to > kLastShortAddress || devices.GetAt(to) != nullptr)
        return false;
    // The engine stays alive throughout: only its slot changes.
    EnginePtr moved = devices.ReleaseAt(from);
    if (devices.ReplaceAt(to, std::move(moved)) != CDeviceEngineSet::kDone) return false;
    network_->SetImageModified(true);
    // The window of the old address showed this device; the rebuild opens the new one's for the selection.
    deviceWindows_->RemoveDevice(from);
    network_->PostEvent(::SystemEvent::AllChanged, 0);
    return true;
}

}  // namespace shell
