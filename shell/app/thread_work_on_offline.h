#pragma once

// Going online or offline, the work of the online/offline thread that the
// application starts with each network object: it asks in the start-up
// dialog whether to work offline or online through which interface, opens
// the interface and discovers the network (GoOnline, with the progress
// window), explains each failure with its fixed message and offers Retry or
// Cancel, shows the outcome in the status bar and finally records the online
// state, raises event 9, has the main window activated and sets the update
// event.
//
// Threads: InitInstance runs on the worker thread. The dialog and the boxes
// are shown on the GUI thread: the worker posts them and waits for the answer
// or for RequestStop, so a GUI thread that stops the program never waits for
// a dialog that is still open. Reset and RequestStop run on the GUI thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sync/event.h"

namespace shell {

class IShellServices;
class CDlgOffline;
struct StartupPreselection;

// The interface version GoOnline asks for.
inline constexpr int kRequiredInterfaceMajor = 2;
inline constexpr int kRequiredInterfaceMinor = 0;
// A version that could not be read back.
inline constexpr int kUnreadVersion = 255;

// The message explaining a failed GoOnline (result, detail), or nothing when
// the result asks no question (0 connected, 6 aborted: the lost interface has
// been reported already). app: the application's name; port: the interface.
// major/minor: the version an interface reported (result 4).
std::optional<std::string> BuildGoOnlineMessage(int result, int detail, const std::string& app,
                                                const std::string& port, int major = kUnreadVersion,
                                                int minor = kUnreadVersion);

// What follows the failure message when the interface exists but may not be opened for lack of
// permission: that, and the remedy (the group to join, the udev rule of the USB interface).
// Nothing when the device node at devicePath may be opened or does not exist.
std::optional<std::string> BuildAccessDeniedText(const std::string& app, const std::string& devicePath,
                                                 bool usb);

// Whether a GoOnline result says the interface could not be opened or reached at all (2, and 1
// without a discovery problem): then a refused device node may be why.
bool IsOpeningFailure(int result, int detail);

class CThreadWorkOnOffline {
public:
    static constexpr int kExitCode = 1;
    // Reads the version of the interface on a port that reported result 4:
    // true and the numbers when it could be read.
    using VersionReader = std::function<bool(const std::string& port, int& major, int& minor)>;

    explicit CThreadWorkOnOffline(IShellServices& services);
    ~CThreadWorkOnOffline();
    CThreadWorkOnOffline(const CThreadWorkOnOffline&) = delete;
    CThreadWorkOnOffline& operator=(const CThreadWorkOnOffline&) = delete;

    // Before each start (GUI thread): a new dialog object, no stop asked.
    void Reset();
    // Ends the procedure as soon as it can (GUI thread): an open dialog or box
    // is closed and the procedure ends offline.
    void RequestStop();
    bool IsStopRequested() const { return stop_.IsSet(); }
    // The program is to close when this procedure ends (any thread): a
    // failure asks no Retry question but ends offline.
    void HoldClose() { closeHeld_.store(true); }
    // Whether GoOnline runs (any thread).
    bool IsGoingOnline() const { return goingOnline_.load(); }

    // The whole procedure (worker thread); the exit code.
    int InitInstance();

    // Replaces the temporary driver that reads a refused interface's version.
    void SetVersionReader(VersionReader reader);
    // The version read with a temporary driver on the port; false when none answered.
    static bool ReadInterfaceVersion(const std::string& port, int& major, int& minor);

    // The start-up dialog of this run, while it exists (GUI thread).
    CDlgOffline* GetDialog() const { return dialog_.get(); }

private:
    struct Request;

    // Shows the start-up dialog on the GUI thread and waits; false when the
    // stop came first or the GUI is gone.
    bool ShowDialog(const std::vector<std::string>& usbNames, const std::vector<std::string>& serialNames,
                    const StartupPreselection& preselection, bool& onlineChosen, std::string& chosen,
                    int& mode);
    // The Retry/Cancel box; Cancel when stopped.
    bool AskRetry(const std::string& text);
    // An Ok box with the warning icon, on the GUI thread.
    void ShowWarning(const std::string& text);
    // Posts work to the GUI thread and waits until it ran or the stop came.
    bool RunOnGui(const std::function<void()>& work);
    std::vector<std::string> UsbInterfaceNames() const;
    // The device node of an interface name (a serial port's, a USB interface's hidraw node);
    // empty when unknown.
    std::string InterfaceDevicePath(const std::string& name, bool& usb) const;
    void ShowStatus(bool online, const std::string& name);
    // "Comm Port" back to port (none: removed).
    void RestoreSavedPort(const std::optional<std::string>& port);

    IShellServices& services_;
    platform::Event stop_{platform::ResetMode::Manual};
    VersionReader versionReader_;
    std::atomic<bool> closeHeld_{false};
    std::atomic<bool> goingOnline_{false};
    std::string lastMessage_;
    std::string previousChoice_;  // the interface chosen at the last showing (worker)
    // Shared with the GUI thread's work, which may outlive a run.
    std::shared_ptr<CDlgOffline> dialog_;  // GUI thread
    mutable std::mutex requestMutex_;
    std::shared_ptr<Request> request_;  // guarded by requestMutex_
};

}  // namespace shell
