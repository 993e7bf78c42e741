#pragma once

// The services of the application shell that the network core and the engines
// call: message-box caption, progress bars, network events, the online state,
// user questions, the settings table and the device-window manager. The shell
// installs its implementation with SetApp at start-up; until then (and in
// tests that install nothing) GetApp returns a stand-in that shows nothing,
// records nothing and answers every question with Cancel.
//
// Threads. The shell is a Qt program: only its GUI thread touches a widget.
//  - GUI thread: AskUser and the six progress methods open or change windows,
//    so the core calls them on the GUI thread only: always through
//    RunOnGuiThread (questions through PromptUser), which carries a call from
//    any other thread to the registered GUI thread (platform::GuiBridge) and
//    waits for it. With no GUI thread registered (tests, tools) the call is
//    made directly on the caller's thread. The GUI thread's waits on the bus are
//    serving waits, so a question from the marshaller is answered meanwhile.
//  - Any thread: GetAppName, OnSystemEvent, ShowOnlineStatus, IsOnline,
//    GetDword and the three getters are called from the marshaller, worker and
//    timer threads as well, possibly while the caller holds an engine's or the
//    bus's lock. They must not block on the GUI thread: an implementation
//    stores the state (atomics or a small lock) and posts what a window shows.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "network/network_progress.h"

class IUIDeviceManager;
class CHidDeviceList;
class CDaliSubnet;

// Button sets, icons and answers of a question to the user.
enum class PromptButtons { Ok, OkCancel, RetryCancel, YesNo, YesNoCancel };
enum class PromptIcon { None, Information, Warning, Error, Question };
enum class PromptChoice { Ok, Cancel, Retry, Yes, No };

// The open send-command dialog, as the interface protocol layer reaches it.
class ISendCommandDlg {
public:
    virtual ~ISendCommandDlg() = default;
    // The received serial-number message (length byte, type, digits), after
    // the exchange was acknowledged. Posted to the GUI thread by the driver
    // (the transport's reader thread does not wait for it); with no GUI thread
    // registered it runs on the reader thread. The bytes are valid for the call
    // only.
    virtual void OnSerialNumberReply(std::span<const uint8_t> message) = 0;
};

// The main window, as far as the core reaches it.
class IMainFrame {
public:
    virtual ~IMainFrame() = default;
    // Null while closed. GUI thread (the serial-number reply is posted there).
    virtual ISendCommandDlg* GetSendCommandDlg() = 0;
    // The USB interfaces found. Any thread: the thread that goes online opens
    // the chosen one; the list has a lock of its own.
    virtual CHidDeviceList* GetHidDeviceList() = 0;
    // Makes the main window the active window. GUI thread (the worker threads
    // reach it through platform::GuiBridge).
    virtual void Activate() {}
};

// The table of per-user and installation settings.
class CRegistryManager {
public:
    virtual ~CRegistryManager() = default;

    // A DWORD of the settings table; false (value untouched) when missing or
    // unreadable. Entry 13 ("EnhancedIR", per user) fails silently.
    virtual bool GetDword(uint32_t& value, int index) = 0;
};

// The services serve the settings table themselves (GetRegistryManager is
// the services object).
class IAppServices : public CRegistryManager, public INetworkProgress {
public:
    ~IAppServices() override = default;

    // The application's name: the caption of the program's message boxes.
    // Any thread (fixed at start-up).
    virtual std::string GetAppName() = 0;

    // A network event (code 1..9; others are ignored). Any thread, no lock:
    // the event is kept for the GUI thread's idle processing.
    virtual void OnSystemEvent(int code, int32_t param) = 0;

    // The online state recorded by the shell (status bar and the rest of the
    // application), true while a DALI interface is connected. Any thread: the
    // marshaller thread closes the interface too. ShowOnlineStatus records the
    // state at once (IsOnline reads it) and posts the status bar's change.
    virtual void ShowOnlineStatus(bool online) = 0;
    virtual bool IsOnline() = 0;

    // A modal question with the given buttons; waits for the answer. GUI
    // thread: the core asks through PromptUser.
    virtual PromptChoice AskUser(const std::string& text, const std::string& caption, PromptButtons buttons,
                                 PromptIcon icon) = 0;

    // The settings table (GetDword, any thread).
    CRegistryManager& GetRegistryManager() { return *this; }

    // The device-window manager; null only while the shell has none.
    virtual IUIDeviceManager* GetDeviceWindowManager() = 0;
    // The main window, or null before it exists.
    virtual IMainFrame* GetMainFrame() = 0;
    // The current network object, or null while there is none.
    // The three getters: any thread; what is then called on the object has
    // its own rule.
    virtual CDaliSubnet* GetNetwork() = 0;

    // The scenes the user works with (any thread): 15 in the simple and
    // advanced user modes, where scene 16 is the maker's, 16 otherwise. A
    // configuration write sends no scene beyond them.
    static constexpr int kAllScenes = 16;
    virtual int GetUserSceneCount() { return kAllScenes; }
};

// Services that show nothing and answer nothing: no progress bar, no window, no network, no
// setting, and Cancel to every question. GetApp's stand-in while no shell is installed, and the
// base of stand-ins that override only what they need.
class NullAppServices : public IAppServices {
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
    PromptChoice AskUser(const std::string&, const std::string&, PromptButtons, PromptIcon) override {
        return PromptChoice::Cancel;
    }
    bool GetDword(uint32_t&, int) override { return false; }
    IUIDeviceManager* GetDeviceWindowManager() override { return nullptr; }
    IMainFrame* GetMainFrame() override { return nullptr; }
    CDaliSubnet* GetNetwork() override { return nullptr; }
};

// The installed application services, never null.
IAppServices& GetApp();
// Installs the application services (null restores the stand-in). The object
// must outlive every call made through GetApp.
void SetApp(IAppServices* app);

// Runs work on the registered GUI thread and waits for it to end; directly on
// the calling thread when that is the GUI thread or no GUI thread is
// registered. False when the GUI is gone (the bridge is closed) and the work
// did not run. An exception thrown by the work reaches the caller.
bool RunOnGuiThread(const std::function<void()>& work);

// The one way the core asks the user: app.AskUser on the GUI thread, through
// RunOnGuiThread. Cancel when nobody can answer (the GUI is gone, or the
// question could not be shown: that is logged). Call it holding no lock that
// the GUI thread may wait for outside a serving wait.
PromptChoice PromptUser(IAppServices& app, const std::string& text, const std::string& caption,
                        PromptButtons buttons, PromptIcon icon);
// The same for the installed application services.
PromptChoice PromptUser(const std::string& text, const std::string& caption, PromptButtons buttons,
                        PromptIcon icon);

// Set at start-up when the command line holds "/readcurve": the control-gear
// engine then reads 121 bytes of the maker's load memory instead of 57.
bool ReadCurveRequested();
void SetReadCurveRequested(bool requested);
