/*
 * Keeps one process-wide pointer to the shell's services and carries user questions to the GUI
 * thread. GetApp reads the pointer with acquire, pairing with SetApp's release, so a thread that
 * sees a new object also sees it constructed. PromptUser goes through RunOnGuiThread, and both a
 * closed bridge and a std::exception end as Cancel.
 */
#include "network/app_services.h"

#include <atomic>
#include <exception>

#include "platform/bridge/gui_bridge.h"
#include "platform/log/log.h"

namespace {

constexpr platform::Logger kLog("app");

NullAppServices g_nullApp;
std::atomic<IAppServices*> g_app{nullptr};
std::atomic<bool> g_readCurve{false};

}  // namespace

IAppServices& GetApp() {
    IAppServices* app = g_app.load(std::memory_order_acquire);
    return app ? *app : g_nullApp;
}

void SetApp(IAppServices* app) { g_app.store(app, std::memory_order_release); }

bool RunOnGuiThread(const std::function<void()>& work) {
    return static_cast<bool>(platform::GuiBridge::Instance().Call([&work] { work(); }));
}

PromptChoice PromptUser(IAppServices& app, const std::string& text, const std::string& caption,
                        PromptButtons buttons, PromptIcon icon) {
    PromptChoice choice = PromptChoice::Cancel;
    try {
        if (!RunOnGuiThread([&] { choice = app.AskUser(text, caption, buttons, icon); })) {
            // For a one-line text find returns npos and substr keeps it whole; "A\nB" logs only
            // "A".
            kLog.Warning("question not shown, the GUI is gone: " + text.substr(0, text.find('\n')));
        }
    } catch (const std::exception& e) {
        kLog.Error(std::string("question not shown: ") + e.what());
        choice = PromptChoice::Cancel;
    }
    return choice;
}

PromptChoice PromptUser(const std::string& text, const std::string& caption, PromptButtons buttons,
                        PromptIcon icon) {
    return PromptUser(GetApp(), text, caption, buttons, icon);
}

// Relaxed order is enough because the flag publishes no other data.
bool ReadCurveRequested() { return g_readCurve.load(std::memory_order_relaxed); }

void SetReadCurveRequested(bool requested) { g_readCurve.store(requested, std::memory_order_relaxed); }
