// The application object's part of closing: the question to save a modified
// network before the main window goes.

#include "network/dali_subnet.h"
#include "shell/app/corvala_quorell_app.h"
#include "platform/com/hresult.h"
#include "shell/services/message_box.h"

namespace shell {
namespace {

constexpr const char* kCloseCaption = "Close";
constexpr const char* kSaveModifiedQuestion =
    "The network has been modified, do you want to save the current modifications?";
constexpr const char* kExitWithoutSavingQuestion =
    "The network could not be saved.\n\nDo you still want to exit without saving?";
constexpr const char* kCouldNotSave = "Could not Save modifications to the current System";
constexpr const char* kClosureCancelled = "Application closure cancelled";

enum SaveResult { kGoOn = 0, kFailedStop = 1, kCancelled = 2 };

}  // namespace

int CCorvalaQuorellApp::QuerySaveModified() {
    try {
        return AskToSaveModified();
    } catch (const platform::ComError& e) {
        qWarning("The network could not be saved: %s", e.what());
        return kFailedStop;
    }
}

int CCorvalaQuorellApp::AskToSaveModified() {
    if (!network_ || !network_->IsModified()) return kGoOn;
    MessageBoxRequest ask;
    ask.text = kSaveModifiedQuestion;
    ask.caption = operationCaption_;
    ask.buttons = PromptButtons::YesNoCancel;
    ask.icon = PromptIcon::Question;
    switch (ShowMessageBox(ask)) {
    case PromptChoice::Yes: {
        const int r = SaveNetwork();
        if (r != kFailedStop) return r;
        MessageBoxRequest failed;
        failed.text = kExitWithoutSavingQuestion;
        failed.caption = operationCaption_;
        failed.buttons = PromptButtons::YesNo;
        failed.icon = PromptIcon::Warning;
        failed.defaultChoice = PromptChoice::No;
        return ShowMessageBox(failed) == PromptChoice::Yes ? kGoOn : kFailedStop;
    }
    case PromptChoice::No: return kGoOn;
    default: return kCancelled;
    }
}

bool CCorvalaQuorellApp::ConfirmClose() {
    operationCaption_ = kCloseCaption;
    const int r = QuerySaveModified();
    if (r == kGoOn) AddToRecentFiles(currentFilePath_);
    if (!recentFiles_.Save()) qWarning("The recent-file list could not be stored");
    switch (r) {
    case kGoOn: return true;
    case kFailedStop: qInfo("%s", kCouldNotSave); return false;
    default: qInfo("%s", kClosureCancelled); return false;
    }
}

}  // namespace shell
