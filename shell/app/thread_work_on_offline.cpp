/*
 * Takes the user through choosing an interface and going online, on a worker thread that borrows
 * the GUI thread for each dialog and message box. InitInstance is the loop: it gathers the
 * interface names, shows the dialog, calls GoOnline and turns the result and its detail into a
 * text, then retries, goes offline or finishes. Everything visible goes through RunOnGui, which
 * posts the work and waits for it or for stop_. RequestStop releases that wait, and Reset has to
 * come before another run because stop_ stays set until then.
 */
#include "shell/app/thread_work_on_offline.h"

#include <cstdio>
#include <exception>

#include "dali/system_event.h"
#include "network/dali_driver.h"
#include "network/dali_procedures.h"
#include "network/hid_transport.h"
#include "platform/bridge/gui_bridge.h"
#include "shell/services/shell_services.h"
#include "platform/sync/event.h"
#include "network/dali_subnet.h"
#include "shell/services/help_service.h"
#include "shell/services/registry_manager.h"
#include "shell/dialogs/dlg_offline.h"
#include "shell/services/message_box.h"
#include "network/serial_transport.h"
#include "network/worker_threads.h"
#include "platform/serial/device_access.h"
#include "platform/serial/port_names.h"
#include "platform/log/log.h"

namespace shell {
namespace {

constexpr platform::Logger kLog("app");

// The results of GoOnline that are told apart here. With kNotConnected the reason is in the
// detail, which GoOnlineDetail::Read splits into a code, a value and a count.
constexpr int kConnected = GoOnlineResult::kDone;
constexpr int kNotConnected = GoOnlineResult::kFailed;
constexpr int kCannotOpen = 2;
constexpr int kNoInterface = 3;
constexpr int kWrongVersion = 4;
constexpr int kCannotConfigure = 5;
constexpr unsigned kMaxDevices = 63;
// First argument of GoOnline: the same call connects and disconnects.
constexpr uint8_t kConnect = 1;
constexpr uint8_t kDisconnect = 0;

constexpr const char* kNotUniqueText =
    "%s could not assign a unique long address to every device\non the DALI network.\n\n"
    "You will need to contact your supplier.";
constexpr const char* kNotProgrammedText =
    "%s could not assign a unique short address to the device with\nthe long address/serial number %u.\n\n"
    "You will need to contact your supplier.";
constexpr const char* kNoFreeAddressText =
    "There are no more short addresses available.\nThere must be no more than %u devices on the DALI "
    "network.";
constexpr const char* kSearchFailedText =
    "%s failed to discover the Network and will now be set to Offline mode\n";
constexpr const char* kCannotConnectText =
    "%s cannot connect to the DALI Network on serial port %s.\n\nEnsure that:\n"
    "1. The serial port is not in use by another application.\n"
    "2. The serial port exists on this computer.\n"
    "3. The Interface is plugged in to the correct serial port via the correct serial cable.\n"
    "4. The Interface is connected to a powered DALI network, check that the Tx/On LED is lit.\n"
    "5. There are no loose connections in the DALI network or the serial cable.";
constexpr const char* kNotAddressedText =
    "%s could not give every device on the DALI network a short address of its own: %d device%s %s "
    "still without one, as the network did not answer every query.\n\nCheck the network's wiring and "
    "try again.";
constexpr const char* kCannotOpenText =
    "%s could not connect to %s.\n\nEnsure that:\n"
    "1. The interface is not in use by another application.\n"
    "2. The interface exists on this computer.";
constexpr const char* kNoInterfaceText =
    "%s could not connect to the Serial Interface.\nThe serial port %s is happy but no interface was "
    "found.\n\n"
    "Ensure that:\n"
    "1. The Interface is plugged in to the correct serial port via the correct serial cable.\n"
    "2. The Interface is connected to a powered DALI network, check that the Tx/On LED is lit.\n"
    "3. There are no loose connections in the DALI network or the serial cable.";
constexpr const char* kWrongVersionText =
    "%s could not connect to the DALI Interface.\n\n"
    "A device was found on serial port %s but there is a problem, either the device is not a DALI Interface "
    "or it is too old to work with this version of %s.\n\n"
    "1. Make sure that the DALI Interface is plugged into %s.\n"
    "2. Contact your supplier for an upgrade.\n\n"
    "(Required Ver %d.%02d, Reply Ver %d.%02d)";
constexpr const char* kCannotConfigureText =
    "%s could not connect to the Serial Interface.\nThe port %s is not happy.\n\n"
    "Ensure that it is a correctly configured serial port or try another serial port.\n";

// Why an interface that exists could not be opened, and the remedy.
constexpr const char* kPortDeniedText = "\n\nYou have no permission to use the serial port %s.";
constexpr const char* kUsbDeniedText = "\n\nYou have no permission to use the USB interface %s.";
constexpr const char* kJoinGroupText =
    "\nAdd your user to the group %s, which owns it (sudo adduser %s %s), then log out and log in again.";
constexpr const char* kUdevRuleText =
    "\nThe udev rule 70-corvalaquorell.rules installed with %s gives the interface to the user logged in "
    "at this computer: unplug the interface and plug it in again. An interface with another vendor id "
    "needs a rule of its own in /etc/udev/rules.d.";
constexpr const char* kAskAdministratorText =
    "\nOnly its owner %s may open it: ask your administrator to give you access to it.";
constexpr const char* kRootGroup = "root";

// printf-style formatting into a string of the exact size: the first pass only measures, the
// second writes. The arguments must match the format's specifiers, so strings are passed as const
// char*. A formatting error or an empty result gives an empty string.
template <class... Args>
std::string Format(const char* format, Args... args) {
    const int size = std::snprintf(nullptr, 0, format, args...);
    if (size <= 0) return {};
    // The measured size leaves out the terminating null that snprintf writes, so there is room for
    // one more character until the resize below cuts it off.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

}  // namespace

// Picks the text for one GoOnline outcome, first by result and then, for a plain failure, by the
// detail's code. No value means there is nothing to tell: the connection was aborted, or it
// succeeded with nothing left unread. The major and minor numbers are used for the wrong-version
// text alone.
std::optional<std::string> BuildGoOnlineMessage(int result, int detail, const std::string& app,
                                                const std::string& port, int major, int minor) {
    const char* a = app.c_str();
    const char* p = port.c_str();
    switch (result) {
    case kConnected: {
        const std::string text = BuildOnlineNotReadMessage(app, GoOnlineDetail::Read(detail));
        if (text.empty()) return std::nullopt;
        return text;
    }
    case GoOnlineResult::kAborted: return std::nullopt;
    case kCannotOpen: return Format(kCannotOpenText, a, p);
    case kNoInterface: return Format(kNoInterfaceText, a, p);
    case kWrongVersion:
        // The format takes the application and the port twice each, in turn, then the required and
        // the replied version. Minor numbers are padded to two digits, so 2 and 5 read as 2.05.
        return Format(kWrongVersionText, a, p, a, p, kRequiredInterfaceMajor, kRequiredInterfaceMinor, major,
                      minor);
    case kCannotConfigure: return Format(kCannotConfigureText, a, p);
    default: break;
    }
    // Result 1, and any result GoOnline does not name, by the detail's code.
    const GoOnlineDetail read = GoOnlineDetail::Read(detail);
    switch (read.code) {
    case GoOnlineResult::kNotUnique: return Format(kNotUniqueText, a);
    case GoOnlineResult::kNotProgrammed:
        return Format(kNotProgrammedText, a, static_cast<unsigned>(read.value));
    case GoOnlineResult::kNoFreeAddress: return Format(kNoFreeAddressText, kMaxDevices);
    case GoOnlineResult::kSearchFailed: return Format(kSearchFailedText, a);
    case GoOnlineResult::kNotAddressed: {
        // Fits the wording to the number: a count of 1 gives "1 device is still without one", a
        // count of 3 gives "3 devices are still without one".
        const bool one = read.count == 1;
        return Format(kNotAddressedText, a, read.count, one ? "" : "s", one ? "is" : "are");
    }
    // A failure whose code has no text of its own is described as a failure to connect on the
    // port.
    default: return Format(kCannotConnectText, a, p);
    }
}

// Explains a refused device in two parts, the refusal and then the remedy, to be appended to the
// message for the failed opening. Returns no value when CheckDeviceAccess reports no denial, so
// the caller's message stays as it was.
std::optional<std::string> BuildAccessDeniedText(const std::string& app, const std::string& devicePath,
                                                 bool usb) {
    const std::optional<platform::DeviceAccessDenial> denial = platform::CheckDeviceAccess(devicePath);
    if (!denial) return std::nullopt;
    std::string text = Format(usb ? kUsbDeniedText : kPortDeniedText, devicePath.c_str());
    // Joining root's group is no remedy to offer a user.
    if (denial->groupMayOpen && denial->group != kRootGroup) {
        text += Format(kJoinGroupText, denial->group.c_str(), denial->user.c_str(), denial->group.c_str());
    } else if (usb) {
        text += Format(kUdevRuleText, app.c_str());
    } else {
        text += Format(kAskAdministratorText, denial->owner.c_str());
    }
    return text;
}

// Tells whether the attempt failed before the interface was open. The codes listed below come from
// work on the network, which needs an open interface, so they answer false; a plain failure with
// any other code counts as an opening failure. InitInstance uses this to decide whether to explain
// access rights and whether to restore the saved port.
bool IsOpeningFailure(int result, int detail) {
    if (result == kCannotOpen) return true;
    if (result != kNotConnected) return false;
    switch (GoOnlineDetail::Read(detail).code) {
    case GoOnlineResult::kNotUnique:
    case GoOnlineResult::kNotProgrammed:
    case GoOnlineResult::kNoFreeAddress:
    case GoOnlineResult::kSearchFailed:
    case GoOnlineResult::kNotAddressed: return false;
    default: return true;
    }
}

namespace {

// The interface opened, whether or not the line then went online.
bool PortOpened(int result, int detail) {
    // An interface that gave no answer or the wrong version was still opened. kCannotOpen and
    // kCannotConfigure fall through to false.
    if (result == kConnected || result == kNoInterface || result == kWrongVersion) return true;
    return result == kNotConnected && !IsOpeningFailure(result, detail);
}

}  // namespace

// One piece of work posted to the GUI thread: the worker waits for done (or
// its stop); the GUI side skips work whose run was stopped meanwhile.
struct CThreadWorkOnOffline::Request {
    // Manual reset keeps the event set, so work that finishes before the worker starts to wait is
    // not missed.
    platform::Event done{platform::ResetMode::Manual};
    // Set by RequestStop under requestMutex_ and read by the GUI work without it, hence atomic.
    std::atomic<bool> cancelled{false};
};

CThreadWorkOnOffline::CThreadWorkOnOffline(IShellServices& services)
    : services_(services), versionReader_(&CThreadWorkOnOffline::ReadInterfaceVersion) {}

CThreadWorkOnOffline::~CThreadWorkOnOffline() { RequestStop(); }

// Makes the object ready for another run. The old run is stopped first, so that its posted work is
// cancelled before request_ is let go.
void CThreadWorkOnOffline::Reset() {
    RequestStop();
    closeHeld_.store(false);
    dialog_.reset();
    lastMessage_.clear();
    previousChoice_.clear();
    {
        std::lock_guard lock(requestMutex_);
        request_.reset();
    }
    // Comes last, because RequestStop above has set the event; left set, it would make RunOnGui
    // return false at once.
    stop_.Reset();
}

// Ends a run that may be waiting on the GUI: stop_ releases the worker, the cancelled flag makes
// work not yet begun skip itself, and an open dialog is rejected. Call it on the GUI thread, since
// it touches the dialog.
void CThreadWorkOnOffline::RequestStop() {
    stop_.Set();
    {
        std::lock_guard lock(requestMutex_);
        if (request_) request_->cancelled.store(true);
    }
    // A dialog open in a loop below this call closes; the work that showed it
    // keeps its own reference until exec returns.
    if (dialog_ && dialog_->isVisible()) dialog_->reject();
}

void CThreadWorkOnOffline::SetVersionReader(VersionReader reader) { versionReader_ = std::move(reader); }

bool CThreadWorkOnOffline::ReadInterfaceVersion(const std::string& port, int& major, int& minor) {
    // USB interfaces are not checked for their version: only a serial port reports 4.
    CpDaliDriver driver;
    // Any result but kWrongVersion means there is no version to report, and major and minor are
    // left untouched.
    if (driver.Open(port) != kWrongVersion) return false;
    // The query's status is ignored, so the numbers start from the value that stands for an unread
    // version.
    int readMajor = kUnreadVersion;
    int readMinor = kUnreadVersion;
    (void)driver.GetInterfaceVersion(readMajor, readMinor);
    driver.Close();
    major = readMajor;
    minor = readMinor;
    return true;
}

// Runs work on the GUI thread and blocks the caller until it is done or the run is stopped. True
// means that the work ran and was not cancelled; false covers a stop, a bridge that refused the
// post and a cancelled request. After false the work may still be running, for instance in a
// dialog that is just closing, so it must own what it writes to and not refer to the caller's
// locals.
bool CThreadWorkOnOffline::RunOnGui(const std::function<void()>& work) {
    if (stop_.IsSet()) return false;
    auto request = std::make_shared<Request>();
    {
        std::lock_guard lock(requestMutex_);
        request_ = request;
    }
    // The request and the work are captured by value, so both outlive this call if the worker
    // stops waiting.
    const platform::BridgeStatus status = platform::GuiBridge::Instance().Post([request, work] {
        // Skipped work still sets done, so a waiting worker is released either way.
        if (!request->cancelled.load()) work();
        request->done.Set();
    });
    bool ran = false;
    if (status != platform::BridgeStatus::Refused) {
        const platform::WaitAnyResult woke = platform::WaitAny({&request->done, &stop_});
        ran = woke.Signalled() && woke.index == 0 && !request->cancelled.load();
    }
    std::lock_guard lock(requestMutex_);
    // Clears just its own request: Reset may have emptied the slot meanwhile, or another call may
    // have filled it.
    if (request_ == request) request_.reset();
    return ran;
}

// Shows the interface dialog and waits for the answer. The output parameters are written only when
// it returns true, so after a stop the caller keeps its earlier values, the discovery mode among
// them.
bool CThreadWorkOnOffline::ShowDialog(const std::vector<std::string>& usbNames,
                                      const std::vector<std::string>& serialNames,
                                      const StartupPreselection& preselection, bool& onlineChosen,
                                      std::string& chosen, int& mode) {
    // What the GUI side hands back; shared, as the worker may stop waiting first.
    struct Answer {
        bool shown = false;
        bool online = false;
        std::string chosen;
        int mode = 0;
    };
    auto answer = std::make_shared<Answer>();
    const bool ran = RunOnGui([this, answer, usbNames, serialNames, preselection] {
        CRegistryManager& registry = services_.GetRegistryManager();
        // Made on first use, on the GUI thread as a widget must be, and then kept for later rounds
        // until Reset drops it.
        if (!dialog_) {
            dialog_ = std::make_shared<CDlgOffline>(services_.GetAppName(), registry.GetUserMode());
            dialog_->SetHelpOpener(
                [this](std::string_view topic) { services_.GetHelpService().ShowTopic(topic); });
            dialog_->SetSaveChoice([this](const std::string& name) {
                services_.GetRegistryManager().SetString(name, kCommPort);
            });
        }
        // Kept alive by this work until exec returns, whatever happens to the run.
        const std::shared_ptr<CDlgOffline> dialog = dialog_;
        // Called before every exec, since the dialog is reused while the names and the
        // preselection change between rounds.
        dialog->Prepare(usbNames, preselection, serialNames);
        dialog->exec();
        answer->online = dialog->IsOnlineChosen();
        answer->chosen = dialog->GetChosenInterface();
        answer->mode = dialog->GetDiscoveryMode();
        answer->shown = true;
    });
    // Covers a run that was stopped before the dialog returned; the answer is then not read, as
    // the GUI side may still be writing it.
    if (!ran || !answer->shown) return false;
    onlineChosen = answer->online;
    chosen = answer->chosen;
    mode = answer->mode;
    return true;
}

// Blocks until the user has closed the box or the run is stopped; the caller goes on in the same
// way after both.
void CThreadWorkOnOffline::ShowWarning(const std::string& text) {
    const MessageBoxRequest box =
        MakeMessageBox(text, services_.GetAppName(), PromptButtons::Ok, PromptIcon::Warning);
    (void)RunOnGui([box] { (void)ShowMessageBox(box); });
}

bool CThreadWorkOnOffline::AskRetry(const std::string& text) {
    const MessageBoxRequest box =
        MakeMessageBox(text, services_.GetAppName(), PromptButtons::RetryCancel, PromptIcon::Error);
    // Starts as Cancel and is shared with the GUI work, which may finish after this call has
    // returned. A stop therefore counts as not retrying.
    auto choice = std::make_shared<PromptChoice>(PromptChoice::Cancel);
    if (!RunOnGui([box, choice] { *choice = ShowMessageBox(box); })) return false;
    return *choice == PromptChoice::Retry;
}

// Lists the interfaces to offer. Without a main frame or a device list the result is empty, and
// devices with an empty display name are left out.
std::vector<std::string> CThreadWorkOnOffline::UsbInterfaceNames() const {
    std::vector<std::string> names;
    IMainFrame* frame = services_.GetMainFrame();
    CHidDeviceList* list = frame ? frame->GetHidDeviceList() : nullptr;
    if (!list) return names;
    const std::size_t count = list->GetCount();
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = list->GetDisplayName(i);
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

// Finds the device path behind a displayed name and sets usb as it does so: any name that is not a
// port name is taken for a USB interface. The path is empty when a port cannot be resolved or
// there is no device list.
std::string CThreadWorkOnOffline::InterfaceDevicePath(const std::string& name, bool& usb) const {
    usb = !CSerial::IsPortName(name);
    if (!usb) return platform::SerialPortNames::Instance().Resolve(name).value_or(std::string());
    IMainFrame* frame = services_.GetMainFrame();
    CHidDeviceList* list = frame ? frame->GetHidDeviceList() : nullptr;
    return list ? list->GetDevicePath(name) : std::string();
}

// Puts the setting back as it was: without an earlier port the user's value is deleted, not stored
// as an empty name.
void CThreadWorkOnOffline::RestoreSavedPort(const std::optional<std::string>& port) {
    CRegistryManager& registry = services_.GetRegistryManager();
    if (port) {
        registry.SetString(*port, kCommPort);
    } else {
        (void)registry.DeleteUserValue(kRegistryTable[kCommPort].name);
    }
}

void CThreadWorkOnOffline::ShowStatus(bool online, const std::string& name) {
    services_.ShowOnlineState(COnlineState{online, online ? name : std::string()});
}

// Runs the whole exchange on the worker thread and returns when the program is online or the user
// has settled for offline. Two variables steer the loop: online turns false on a stop, an offline
// choice, an abort or a declined retry, and lastResult holds the latest outcome. Each path goes
// back to the top, where the loop either ends or starts another round with fresh lists. The
// closing steps also run after an exception.
int CThreadWorkOnOffline::InitInstance() {
    bool online = true;
    int lastResult = kNotConnected;
    int mode = 0;
    CDaliSubnet* network = services_.GetNetwork();
    ShowStatus(false, {});
    // The saved interface as the last one that opened; the dialog saves each choice.
    std::optional<std::string> lastOpened;
    // Example: with port A saved, the user picks B, which the dialog saves; if B does not open and
    // the user cancels, A is written back.
    if (std::string saved; services_.GetRegistryManager().GetString(saved, kCommPort)) lastOpened = saved;
    try {
        for (;;) {
            // The single way out of the loop. Offline exits pass through here too, so that the
            // network is told to disconnect before the final status is shown.
            if (lastResult == kConnected || !online) {
                if (!online) {
                    int detail = 0;
                    if (network) (void)network->GoOnline(kDisconnect, nullptr, mode, detail);
                    ShowStatus(false, {});
                }
                break;
            }

            // The preselection probes a serial port and the list reads the device folder: here,
            // not on the GUI thread.
            const std::vector<std::string> usbNames = UsbInterfaceNames();
            const std::vector<std::string> serialNames = platform::SerialPortNames::Instance().OfferedNames();
            std::string saved;
            std::optional<std::string> savedName;
            if (services_.GetRegistryManager().GetString(saved, kCommPort)) savedName = saved;
            // Weighs the saved name, the names on offer and the choice of the previous round. On a
            // retry the saved name is normally that previous choice.
            const StartupPreselection preselection = PreselectInterface(
                savedName, usbNames, previousChoice_,
                [network](const std::string& port) {
                    // Without a network object nothing can be probed, so each port counts as not
                    // connected.
                    return network ? network->ProbePort(port) : kNotConnected;
                },
                serialNames);

            bool onlineChosen = false;
            std::string name;
            if (!ShowDialog(usbNames, serialNames, preselection, onlineChosen, name, mode)) {
                // Stopped (or the GUI is gone): offline.
                online = false;
                continue;
            }
            // Carried into the next round's preselection; Reset clears it.
            previousChoice_ = name;
            // The name is the dialog's choice itself: the setting is only where it is kept.
            online = onlineChosen;
            if (!online) {
                ShowStatus(false, {});
                continue;
            }
            // The user may have asked to go online just as the run was stopped, so stop_ is
            // checked again before the long call.
            if (!network || stop_.IsSet()) {
                online = false;
                continue;
            }
            int detail = 0;
            // Raised just while GoOnline runs, and lowered once more after the loop in case the
            // call throws.
            goingOnline_.store(true);
            lastResult = network->GoOnline(kConnect, name.c_str(), mode, detail);
            goingOnline_.store(false);
            // Counts ports that opened even if going online then failed, for example on a search
            // that broke off. Such a port remains the saved one.
            if (PortOpened(lastResult, detail)) lastOpened = name;
            int major = kUnreadVersion;
            int minor = kUnreadVersion;
            // The version is read only for the text that quotes it. If the reader fails, both
            // numbers are set back to unread, whatever it may have written to them.
            if (lastResult == kWrongVersion && versionReader_ && !versionReader_(name, major, minor)) {
                major = minor = kUnreadVersion;
            }
            // Can give a text after success as well, when some devices were not read; that text is
            // shown further down with the other notices.
            if (const std::optional<std::string> text =
                    BuildGoOnlineMessage(lastResult, detail, services_.GetAppName(), name, major, minor)) {
                lastMessage_ = *text;
                // Access rights are worth checking only when the interface did not open; a fault
                // found on the network has other causes.
                if (IsOpeningFailure(lastResult, detail)) {
                    bool usb = false;
                    const std::string path = InterfaceDevicePath(name, usb);
                    if (const std::optional<std::string> reason =
                            BuildAccessDeniedText(services_.GetAppName(), path, usb))
                        lastMessage_ += *reason;
                }
            }
            if (lastResult == GoOnlineResult::kAborted) {
                // The lost interface has been reported: offline without asking.
                online = false;
            } else if (lastResult != kConnected) {
                // closeHeld_ is tested first, so no question is put to the user while it is set;
                // the attempt is then given up as if the user had cancelled.
                if (closeHeld_.load() || !AskRetry(lastMessage_)) {
                    online = false;
                    // Given up on a port that did not open: the saved one is again the last that did.
                    if (IsOpeningFailure(lastResult, detail)) RestoreSavedPort(lastOpened);
                    // Together with online being false, this sends the next pass through the
                    // disconnect branch at the top.
                    lastResult = kConnected;
                }
            } else {
                ShowStatus(true, name);
                // Online, with devices whose reading broke off and gear given another short
                // address: the user is told of all of it in one box.
                std::string text;
                // lastMessage_ may still hold the text of an earlier failed round, since a success
                // without a text does not clear it. Checking the detail's code keeps that old text
                // out of the box.
                if (!lastMessage_.empty() && GoOnlineDetail::Read(detail).code == GoOnlineResult::kNotRead)
                    text = lastMessage_;
                const std::string moved = BuildAddressMovesMessage(network->GetOnlineMoves());
                // A blank line separates the parts, and the first part present gets none before
                // it.
                if (!moved.empty()) text += (text.empty() ? "" : "\n\n") + moved;
                const std::string gone = BuildGoneMessage(network->GetOnlineGone());
                if (!gone.empty()) text += (text.empty() ? "" : "\n\n") + gone;
                if (!text.empty()) ShowWarning(text);
            }
        }
    } catch (const std::exception& error) {
        kLog.Warning(std::string("Going online ended by an error: ") + error.what());
    } catch (...) {
        kLog.Warning("Going online ended by an unknown error");
    }

    // Reached after a normal end and after a caught exception alike, so the exit event below is
    // set in both cases.
    goingOnline_.store(false);  // also when GoOnline threw
    // The state is set before OnlineDone is posted, so whoever services that event finds the new
    // state in place.
    services_.SetOnline(online);
    if (network) network->PostEvent(::SystemEvent::OnlineDone, 0);
    services_.PostActivateMainWindow();
    services_.GetUpdateExitEvent().Set();
    return kExitCode;
}

}  // namespace shell
