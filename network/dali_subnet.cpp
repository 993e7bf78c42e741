#include "network/dali_subnet.h"

#include "network/app_services.h"

CDaliSubnet::CDaliSubnet(IEngineFactory* factory) : CDaliSystem(factory) {}

CDaliSubnet::~CDaliSubnet() { ShutDown(); }

void CDaliSubnet::SetApplication(IAppServices* application) {
    if (application) app_.store(application);
}

bool CDaliSubnet::BeginProgress(int bar) {
    IAppServices* app = app_.load();
    return app && app->BeginProgress(bar);
}

void CDaliSubnet::SetProgressRange(int bar, int lower, int upper, int steps,
                                   const std::string& caption) {
    if (IAppServices* app = app_.load()) app->SetProgressRange(bar, lower, upper, steps, caption);
}

void CDaliSubnet::StepProgress(int bar, int steps) {
    if (IAppServices* app = app_.load()) app->StepProgress(bar, steps);
}

void CDaliSubnet::SetProgressText(int bar, const std::string& text) {
    if (IAppServices* app = app_.load()) app->SetProgressText(bar, text);
}

void CDaliSubnet::CompleteProgress(int bar) {
    if (IAppServices* app = app_.load()) app->CompleteProgress(bar);
}

void CDaliSubnet::EndProgress(int bar) {
    if (IAppServices* app = app_.load()) app->EndProgress(bar);
}

void CDaliSubnet::NotifyApplication(int code, int32_t param) {
    if (IAppServices* app = app_.load()) app->OnSystemEvent(code, param);
}

void CDaliSubnet::OnInterfaceClosed() {
    if (IAppServices* app = app_.load()) app->ShowOnlineStatus(false);
}
