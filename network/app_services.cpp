#include "network/app_services.h"

#include <atomic>

namespace {

// The stand-in while no shell is installed: nothing is shown and no question
// can be answered, so every question gets Cancel.
class NullAppServices final : public IAppServices {
public:
    std::string GetAppName() override { return {}; }
    bool BeginProgress(int) override { return false; }
    void SetProgressRange(int, int, int, int, const std::string&) override {}
    void StepProgress(int, int) override {}
    void SetProgressText(int, const std::string&) override {}
    void CompleteProgress(int) override {}
    void EndProgress(int) override {}
    void OnSystemEvent(int, int32_t) override {}
    void ShowOnlineStatus(bool) override {}
    bool IsOnline() override { return false; }
    PromptChoice AskUser(const std::string&, const std::string&, PromptButtons,
                         PromptIcon) override {
        return PromptChoice::Cancel;
    }
    bool GetDword(uint32_t&, int) override { return false; }
    CUIDeviceManager* GetDeviceWindowManager() override { return nullptr; }
    IMainFrame* GetMainFrame() override { return nullptr; }
    CDaliSubnet* GetNetwork() override { return nullptr; }
};

NullAppServices g_nullApp;
std::atomic<IAppServices*> g_app{nullptr};
std::atomic<bool> g_readCurve{false};

}  // namespace

IAppServices& GetApp() {
    IAppServices* app = g_app.load(std::memory_order_acquire);
    return app ? *app : g_nullApp;
}

void SetApp(IAppServices* app) { g_app.store(app, std::memory_order_release); }

bool ReadCurveRequested() { return g_readCurve.load(std::memory_order_relaxed); }

void SetReadCurveRequested(bool requested) {
    g_readCurve.store(requested, std::memory_order_relaxed);
}
