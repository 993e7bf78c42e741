#include "network/dali_subnet.h"

#include "network/app_services.h"

CDaliSubnet::CDaliSubnet(IEngineFactory* factory) : CDaliSystem(factory) {}

CDaliSubnet::~CDaliSubnet() { ShutDown(); }

void CDaliSubnet::SetApplication(IAppServices* application) {
    if (application) app_.store(application);
}

// The progress window is a window: its calls are carried to the GUI thread
// (discovery and refresh report progress from worker threads).

bool CDaliSubnet::BeginProgress(int bar) {
    IAppServices* app = app_.load();
    if (!app) return false;
    bool shown = false;
    return RunOnGuiThread([&] { shown = app->BeginProgress(bar); }) && shown;
}

void CDaliSubnet::SetProgressRange(int bar, int lower, int upper, int steps, const std::string& caption) {
    if (IAppServices* app = app_.load())
        RunOnGuiThread([&] { app->SetProgressRange(bar, lower, upper, steps, caption); });
}

void CDaliSubnet::StepProgress(int bar, int steps) {
    if (IAppServices* app = app_.load()) RunOnGuiThread([&] { app->StepProgress(bar, steps); });
}

void CDaliSubnet::SetProgressText(int bar, const std::string& text) {
    if (IAppServices* app = app_.load()) RunOnGuiThread([&] { app->SetProgressText(bar, text); });
}

void CDaliSubnet::CompleteProgress(int bar) {
    if (IAppServices* app = app_.load()) RunOnGuiThread([&] { app->CompleteProgress(bar); });
}

void CDaliSubnet::EndProgress(int bar) {
    if (IAppServices* app = app_.load()) RunOnGuiThread([&] { app->EndProgress(bar); });
}

// Any thread, no wait: the application keeps the event for its idle pass.
void CDaliSubnet::NotifyApplication(int code, int32_t param) {
    if (IAppServices* app = app_.load()) app->OnSystemEvent(code, param);
}

// Any thread (the marshaller thread closes a failed interface): the
// application records the state and posts the status bar's change.
void CDaliSubnet::OnInterfaceClosed() {
    if (IAppServices* app = app_.load()) app->ShowOnlineStatus(false);
}
