// The application object as the property window's host: its name and user
// mode, the main window and its trees, the device image list and the help.

#include <QWidget>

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

}  // namespace shell
