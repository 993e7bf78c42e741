#pragma once

// The services of the application shell that the network core and the engines
// call: message-box caption, progress bars, network events, the online state,
// user questions, the settings table and the device-window manager. The shell
// installs its implementation with SetApp at start-up; until then (and in
// tests that install nothing) GetApp returns a stand-in that shows nothing,
// records nothing and answers every question with Cancel.
//
// Every method may be called from any thread (the marshaller, workers, timer
// threads): an implementation carries GUI work to the GUI thread itself.

#include <cstdint>
#include <span>
#include <string>

class CUIDeviceManager;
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
    // The received serial-number message (length byte, type, digits). Called
    // on the transport's reader thread; the bytes are valid for the call only.
    virtual void OnSerialNumberReply(std::span<const uint8_t> message) = 0;
};

// The main window, as far as the core reaches it.
class IMainFrame {
public:
    virtual ~IMainFrame() = default;
    virtual ISendCommandDlg* GetSendCommandDlg() = 0;   // null while closed
    virtual CHidDeviceList* GetHidDeviceList() = 0;     // the USB interfaces found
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
class IAppServices : public CRegistryManager {
public:
    ~IAppServices() override = default;

    // The application's name: the caption of the program's message boxes.
    virtual std::string GetAppName() = 0;

    // Progress bars 1 and 2 of the progress window. Begin opens the window (or
    // shows the bar in the open window) and reports whether the bar is shown;
    // the others do nothing while no window is open.
    virtual bool BeginProgress(int bar) = 0;
    virtual void SetProgressRange(int bar, int lower, int upper, int steps,
                                  const std::string& caption) = 0;
    virtual void StepProgress(int bar, int steps) = 0;
    virtual void SetProgressText(int bar, const std::string& text) = 0;
    virtual void CompleteProgress(int bar) = 0;
    virtual void EndProgress(int bar) = 0;

    // A network event (code 1..9; others are ignored).
    virtual void OnSystemEvent(int code, int32_t param) = 0;

    // The online state recorded by the shell (status bar and the rest of the
    // application), true while a DALI interface is connected.
    virtual void ShowOnlineStatus(bool online) = 0;
    virtual bool IsOnline() = 0;

    // A modal question with the given buttons; waits for the answer.
    virtual PromptChoice AskUser(const std::string& text, const std::string& caption,
                                 PromptButtons buttons, PromptIcon icon) = 0;

    // The settings table (GetDword).
    CRegistryManager& GetRegistryManager() { return *this; }

    // The device-window manager; null only while the shell has none.
    virtual CUIDeviceManager* GetDeviceWindowManager() = 0;
    // The main window, or null before it exists.
    virtual IMainFrame* GetMainFrame() = 0;
    // The current network object, or null while there is none.
    virtual CDaliSubnet* GetNetwork() = 0;
};

// The installed application services, never null.
IAppServices& GetApp();
// Installs the application services (null restores the stand-in). The object
// must outlive every call made through GetApp.
void SetApp(IAppServices* app);

// Set at start-up when the command line holds "/readcurve": the control-gear
// engine then reads 121 bytes of the maker's load memory instead of 57.
bool ReadCurveRequested();
void SetReadCurveRequested(bool requested);
