#pragma once

// The network object the application creates: CDaliSystem with its progress
// and notification callbacks forwarded to the application services. Until an
// application is attached the callbacks do nothing (BeginProgress: false).
// The progress calls may come from any thread and reach the application on
// the GUI thread (RunOnGuiThread); events and the offline state are passed on
// from the calling thread.

#include <atomic>
#include <cstdint>
#include <string>

#include "network/dali_system.h"

class IAppServices;

class CDaliSubnet : public CDaliSystem {
public:
    explicit CDaliSubnet(IEngineFactory* factory = nullptr);
    // Stops the marshaller thread before anything of this class goes.
    ~CDaliSubnet() override;

    // Attaches the application (null is ignored). Not owned: it must outlive
    // the network object.
    void SetApplication(IAppServices* application);
    IAppServices* GetApplication() const { return app_.load(); }

    bool BeginProgress(int bar) override;
    void SetProgressRange(int bar, int lower, int upper, int steps, const std::string& caption) override;
    void StepProgress(int bar, int steps) override;
    void SetProgressText(int bar, const std::string& text) override;
    void CompleteProgress(int bar) override;
    void EndProgress(int bar) override;
    void NotifyApplication(int code, int32_t param) override;
    // The application shows the offline state.
    void OnInterfaceClosed() override;

private:
    std::atomic<IAppServices*> app_{nullptr};
};
