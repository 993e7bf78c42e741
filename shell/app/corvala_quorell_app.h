#pragma once

// The application object: starts the program (installation values, start-up
// switches, splash, help, the network object, the main window, the worker
// threads), owns the network object and the program-wide objects, receives the
// network object's callbacks and turns network events into view refreshes on
// the GUI thread's idle pass, and releases everything in order at exit.
//
// Threads: InitInstance, ExitInstance, NewNetwork, ServiceEvents and the
// accessors of GUI objects run on the GUI thread. The network callbacks
// (progress, OnSystemEvent, ShowOnlineStatus, AskUser) come on any thread;
// they carry their GUI work to the GUI thread through the GUI bridge and never
// block on it, except AskUser, which waits for the user's answer.

#include <QIcon>
#include <QPointer>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/app_services.h"
#include "network/dali_subnet.h"
#include "platform/sync/event.h"
#include "shell/services/dali_image_list.h"
#include "shell/app/device_window_manager.h"
#include "shell/services/help_service.h"
#include "shell/app/installation.h"
#include "shell/dialogs/match_unmatched.h"
#include "shell/app/pending_events.h"
#include "shell/file/network_file_commands.h"
#include "shell/services/recent_file_list.h"
#include "shell/services/registry_manager.h"
#include "shell/services/shell_frame.h"
#include "shell/services/shell_services.h"
#include "shell/app/worker_thread.h"
#include "shell/dialogs/file_dialog.h"
#include "views/forms/form_host.h"
#include "views/faces/device_host.h"
#include "views/windows/history_ui.h"

class CThreadRefresh;
class IEngineFactory;

namespace shell {

class CCloseBoxWatch;
class CDialogFrames;
class CDualProgress;
class CQtGuiBridge;
class CThreadWake;
class CThreadWorkOnOffline;

inline constexpr const char* kMainWindowCreationFailed = "Main Window Creation Failed\t\n";
inline constexpr const char* kGlobalUpdateExitEventName = "Global Update Exit Event";
inline constexpr const char* kNewSystemCaption = "New System";
// The status line after a discovery that found no device.
inline constexpr const char* kNoDeviceFoundText = "No devices were found on the DALI network.";
// Obsolete per-user values removed at start-up.
inline constexpr std::array<std::string_view, 2> kObsoleteUserValues{"M747 Sensitvity Switch On",
                                                                     "M747 Sensitvity Keep On"};

// The start-up switches found on the command line.
struct CommandLineSwitches {
    bool serviceMode = false;     // "/ostrelmode"
    bool productionTest = false;  // "/prodtest"
    bool readCurve = false;       // "/readcurve"
    // The user mode the last mode switch asks for, 0 when none was given.
    uint32_t userMode = 0;
    bool ModeSwitchGiven() const { return serviceMode || productionTest; }
};
// Compares each argument case-insensitively; other arguments are ignored.
CommandLineSwitches ParseCommandLine(const std::vector<std::string>& args);

// One progress call as the progress window took it (for tools and tests that
// follow a procedure): the call, its bar and the bar's state afterwards.
struct ProgressRecord {
    std::string call;  // "begin", "range", "step", "text", "complete", "end"
    int bar = 0;
    int argument = 0;  // the steps of a step call, the open bars after begin and end
    int lower = 0;
    int upper = 0;
    int steps = 0;
    int position = 0;
    std::string caption;
};

class CCorvalaQuorellApp final : public IAppServices,
                                 public IShellServices,
                                 public views::IHistoryHost,
                                 public views::IFormHost,
                                 public views::IDeviceViewsHost {
public:
    using ProgressObserver = std::function<void(const ProgressRecord&)>;
    using FrameFactory = std::function<std::unique_ptr<IShellFrame>(CCorvalaQuorellApp&)>;
    using WorkerTask = std::function<void(CCorvalaQuorellApp&)>;

    // The installation gives the program's own files; the factory (not owned,
    // outliving the application) makes the network's engines.
    CCorvalaQuorellApp(CInstallation installation, IEngineFactory* factory);
    // Runs ExitInstance when it has not run.
    ~CCorvalaQuorellApp() override;
    CCorvalaQuorellApp(const CCorvalaQuorellApp&) = delete;
    CCorvalaQuorellApp& operator=(const CCorvalaQuorellApp&) = delete;

    // The start-up, on the GUI thread with a QApplication; args are the
    // arguments after the program name. False ends the program (a message has
    // been shown where the user needs one); ExitInstance still releases what
    // was made.
    bool InitInstance(const std::vector<std::string>& args);
    // Stops the worker threads, deletes the network object (its marshaller
    // thread is joined), closes the windows. Returns the exit code given.
    int ExitInstance(int exitCode = 0);

    // Replaces the main window (tests; the real main window later). Before InitInstance.
    void SetFrameFactory(FrameFactory factory);
    // The online/offline thread's task, from its next start on (GUI thread).
    // The default is going online or offline (CThreadWorkOnOffline): the
    // start-up dialog, GoOnline and its messages, then the online state, event
    // 9 and the "Global Update Exit Event".
    void SetOnlineOfflineTask(WorkerTask task);
    // The default task's work (its dialog, its stop).
    CThreadWorkOnOffline& GetOnlineOfflineWork() { return *onlineOfflineWork_; }

    // ---- accessors ----
    std::string GetAppName() override;
    std::string GetCompanyName() const override;
    int GetAddressCount() const override { return addressCount_; }
    int GetSceneCount() const override { return sceneCount_; }
    std::string GetHelpFilePath() const override;
    CHelpService& GetHelpService() override { return help_; }
    // The device and status icons (built by InitInstance).
    const CDaliImageList& GetImageList() const override { return imageList_; }
    // (Qualified: inside this class the bare name is the core's settings interface.)
    shell::CRegistryManager& GetRegistryManager() override { return registry_; }
    IDeviceWindowManager* GetDeviceWindowManager() override { return deviceWindows_.get(); }
    IMainFrame* GetMainFrame() override { return frame_.get(); }
    IShellFrame* GetShellFrame() override { return frame_.get(); }
    views::IDeviceViewsHost& GetDeviceViewsHost() override { return *this; }
    views::IFormHost& GetFormHost() override { return *this; }
    IEngineFactory* GetEngineFactory() const override { return factory_; }
    CDaliSubnet* GetNetwork() override { return network_.get(); }
    const CInstallation& GetInstallation() const { return installation_; }
    bool IsOnline() override { return online_.load(); }
    int GetUserSceneCount() override;
    void SetOnline(bool online) override { online_.store(online); }
    // The state the status bar shows (any thread): kept here, so a main
    // window reads it when it is made, and posted to the main window's
    // ShowOnlineState. It does not change the online flag (SetOnline does).
    void ShowOnlineState(const COnlineState& state) override;
    COnlineState GetOnlineState() const;
    // Has the main window made the active window (any thread; posted).
    void PostActivateMainWindow() override;
    bool IsProgressOpen() const override;
    void RedrawProgress() override;
    // Sees every progress call the window took (GUI thread); empty: none.
    void SetProgressObserver(ProgressObserver observer) { progressObserver_ = std::move(observer); }
    // The progress window (GUI thread; null while none is open).
    CDualProgress* GetProgressWindow() { return progressWindow_.get(); }
    bool WasSplashRequested() const { return splashRequested_; }
    // "<product> - <file or Untitled Network>".
    std::string MainWindowTitle() const override;
    platform::Event& GetUpdateExitEvent() override { return *updateExitEvent_; }

    // ---- callbacks of the network object ----
    bool BeginProgress(int bar) override;
    void SetProgressRange(int bar, int lower, int upper, int steps, const std::string& caption) override;
    void StepProgress(int bar, int steps) override;
    void SetProgressText(int bar, const std::string& text) override;
    void CompleteProgress(int bar) override;
    void EndProgress(int bar) override;
    void OnSystemEvent(int code, int32_t param) override;
    void ShowOnlineStatus(bool online) override;
    PromptChoice AskUser(const std::string& text, const std::string& caption, PromptButtons buttons,
                         PromptIcon icon) override;
    // The settings table, as the engines read it.
    bool GetDword(uint32_t& value, int index) override { return registry_.GetDword(value, index); }

    // ---- closing ----
    // Asked by the main window before it closes: a modified network is
    // offered for saving; the recent-file list is stored. False when the
    // close must stop (the user cancelled, or saving failed and the user
    // chose not to exit without saving).
    bool ConfirmClose() override;
    // A close of the main window (its close box, Alt+F4 on the progress
    // window) while going online or while a procedure shows its progress:
    // held, and carried out (with the save question) once that has ended,
    // as the user would close the program then (GUI thread). True when held.
    bool HoldCloseWhileBusy() override;
    bool IsCloseHeld() const { return closeHeld_; }

    // ---- network files (GUI thread) ----
    // The File commands and the file the network is.
    CNetworkFileCommands& GetNetworkFiles() { return *files_; }
    IFileCommands& GetFileCommands() override { return *files_; }
    void AddToRecentFiles(const std::string& path) { recentFiles_.Add(path); }
    int FindRecentFile(const std::string& path) const { return recentFiles_.Find(path); }
    CRecentFileList& GetRecentFiles() override { return recentFiles_; }

    // ---- history window ----
    // The History command: brings the open history window to the top, or
    // creates it bound to the current network (title "<app> History", a
    // window of its own above the main window) and shows it. GUI thread.
    views::CHistoryUI* OpenHistoryWindow() override;
    // Closes and destroys the history window, if any (the records stay in the engine).
    void CloseHistoryWindow();
    // The history window, or null while none was created.
    views::CHistoryUI* GetHistoryWindow() { return historyWindow_.get(); }

    // views::IHistoryHost: the installation's access code; the service mode
    // stored as the user mode and the menus redrawn.
    std::string GetServiceAccessCode() override;
    void EnterServiceMode() override;

    // ---- views::IFormHost (form_host.cpp): the property window's view of the program ----
    uint32_t GetUserMode() override;
    QWidget* GetMainWindow() override;
    QRect GetTreePaneScreenRect() override;
    void FocusActiveTree() override;
    void SelectTreeItemByKeys(int group, int shortAddress, int subDevice, int scene) override;
    int GetDeviceImageIndex(int deviceType) override;
    int GetSubDeviceImageIndex(int inputType) override;
    QIcon GetDeviceImage(int index) override;
    bool ShowHelpTopic(std::string_view topic) override;
    // (GetAppName and GetHelpFilePath above.)
    IDeviceEngine* GetDeviceAt(int shortAddress) override;
    bool RemoveDeviceAt(int shortAddress) override;
    bool MoveDevice(IDeviceEngine* engine, int from, int to) override;

    // ---- views::IDeviceViewsHost: what the device windows and the channel graph need ----
    // (GetMainWindow and GetUserMode serve both hosts: above.)
    int GetActiveTree() override;
    int FindDeviceImage(int tree, int shortAddress) override;
    void FocusTree(int tree) override;
    QIcon GetDeviceIcon(int imageIndex) override;
    // Counted (a window may open inside another's opening); the Edit rules
    // stay suspended until the last resume.
    void SuspendMenuUpdates() override;
    void ResumeMenuUpdates() override;
    bool AreMenuUpdatesSuspended() const { return menuUpdatesSuspended_ > 0; }
    void OpenProperties(IDeviceEngine* engine, int subDevice, int scene, bool activate) override;
    void ShowWarning(const std::string& text) override;
    // The device windows (the manager behind GetDeviceWindowManager).
    CDeviceWindowManager& GetDeviceWindows() { return *deviceWindows_; }

    // ---- network object ----
    // Deletes the network object there is, makes a new one and reads the view filters.
    bool CreateNetwork();
    // The New command: closes the windows and empties the views, deletes the
    // network object, makes a new one and starts the worker threads again.
    // 0 done, 1 when the network object could not be made.
    int NewNetwork() override;

    // The idle pass: services the pending network events in order. Returns
    // how many ran.
    int ServiceEvents();
    // Joins the online/offline, update and refresh threads (the update thread
    // is released first when it still waits).
    void StopWorkerThreads();
    // Runs the network refresh on its worker thread; false when it cannot start.
    bool StartRefreshThread() override;

private:
    // The history window goes from the event loop, closed and unbound at once.
    void DropHistoryWindow();
    void StartWorkerThreads();
    void ScheduleServiceEvents();
    void ServiceEvent(const SystemEvent& event);
    void DeleteNetwork();
    // Closes the start-up dialog and aborts the network procedure the
    // online/offline thread runs, so that joining it does not wait for the
    // user or the line (before the network goes).
    void AbortGoingOnline();
    // Runs GUI work on the GUI thread: at once there, else posted. False when
    // the GUI is gone and the work was dropped.
    bool PostToGui(std::function<void()> work);
    void RepaintViews(bool synchronous);

    CInstallation installation_;
    IEngineFactory* factory_;
    shell::CRegistryManager registry_;
    CHelpService help_;
    CDaliImageList imageList_;
    unsigned helpCookie_ = 0;
    std::unique_ptr<CDeviceWindowManager> deviceWindows_;
    int menuUpdatesSuspended_ = 0;
    std::shared_ptr<platform::Event> updateExitEvent_;
    std::unique_ptr<CQtGuiBridge> bridge_;
    std::unique_ptr<CThreadWake> idlePass_;  // runs the idle passes (GUI thread)

    FrameFactory frameFactory_;
    WorkerTask onlineOfflineTask_;

    std::string productName_ = "Application";
    std::string companyName_ = "Company";
    CRecentFileList recentFiles_;
    std::unique_ptr<CNetworkFileCommands> files_;
    mutable std::mutex nameMutex_;  // guards productName_ (read on any thread)

    std::unique_ptr<CDaliSubnet> network_;
    std::unique_ptr<IShellFrame> frame_;
    // The frame's close box while a modal window blocks it: goes before the frame.
    std::unique_ptr<CCloseBoxWatch> closeBoxWatch_;
    // Every dialog shown is owned by the frame, with a caption and a close box.
    std::unique_ptr<CDialogFrames> dialogFrames_;
    // A window of its own with the frame as its Qt parent: destroyed before the frame.
    std::unique_ptr<views::CHistoryUI> historyWindow_;
    IChannelGraph* channelGraph_ = nullptr;  // the frame's, not owned
    std::atomic<IChannelGraph*> eventChannelGraph_{nullptr};
    QIcon appIcon_;
    int addressCount_ = 0;
    int sceneCount_ = 0;
    bool splashRequested_ = false;
    bool initialised_ = false;
    bool exited_ = false;
    std::optional<bool> guiBackground_;  // how the GUI thread saved its settings before InitInstance
    std::atomic<bool> online_{false};

    CPendingEvents pending_;

    // Progress: the bar count is kept on the calling thread's side; the window
    // itself lives on the GUI thread.
    mutable std::mutex progressMutex_;
    int progressBars_ = 0;                           // guarded by progressMutex_
    std::unique_ptr<CDualProgress> progressWindow_;  // GUI thread
    ProgressObserver progressObserver_;              // GUI thread
    void ObserveProgress(const char* call, int bar, int argument);

    mutable std::mutex onlineStateMutex_;
    COnlineState onlineState_;  // guarded by onlineStateMutex_

    std::unique_ptr<CThreadWorkOnOffline> onlineOfflineWork_;
    bool closeHeld_ = false;  // GUI thread
    // Closes the main window when a held close is due (GUI thread).
    void CarryOutHeldClose();

    // Declared last: joined before anything above goes.
    CWorkerThread onlineOfflineThread_;
    CWorkerThread updateThread_;
    std::unique_ptr<CThreadRefresh> refreshThread_;
};

}  // namespace shell
