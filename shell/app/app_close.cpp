// The application object's part of closing: the save question of the File
// commands before the main window goes, and the recent files stored.

#include "shell/app/corvala_quorell_app.h"
#include "shell/file/network_file_commands.h"
#include "platform/log/log.h"

namespace shell {
namespace {

constexpr platform::Logger kLog("app");

constexpr const char* kCloseCaption = "Close";
constexpr const char* kCouldNotSave = "Could not Save modifications to the current System";
constexpr const char* kClosureCancelled = "Application closure cancelled";

enum SaveResult { kGoOn = 0, kFailedStop = 1 };

}  // namespace

bool CCorvalaQuorellApp::ConfirmClose() {
    files_->SetOperationCaption(kCloseCaption);
    const int r = files_->QuerySaveModified();
    if (r == kGoOn) AddToRecentFiles(files_->GetCurrentFilePath());
    if (!recentFiles_.Save()) kLog.Warning("The recent-file list could not be stored");
    switch (r) {
    case kGoOn: return true;
    case kFailedStop: kLog.Info(kCouldNotSave); return false;
    default: kLog.Info(kClosureCancelled); return false;
    }
}

}  // namespace shell
