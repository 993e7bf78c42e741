#pragma once

// What the shell's folders use of the program: the main window, the left
// pane, the command handlers, the online/offline work and the file commands
// reach the settings, the network, the windows, progress, help and the
// program-wide objects through this interface, never through the
// application object itself. The application object implements it.
//
// Threads: GUI thread, except where a method says otherwise.

#include <string>

#include "shell/services/shell_frame.h"

class CDaliSubnet;
class IEngineFactory;
namespace platform {
class Event;
}
namespace views {
class CHistoryUI;
class IDeviceViewsHost;
class IFormHost;
}  // namespace views

namespace shell {

class CDaliImageList;
class CHelpService;
class CRecentFileList;
class CRegistryManager;

// The File commands (New, Merge / Restore, Backup, Backup As, the recent files).
class IFileCommands {
public:
    virtual ~IFileCommands() = default;
    virtual void OnFileNew() = 0;
    virtual void OnFileMergeRestore() = 0;
    virtual void OnFileBackup() = 0;
    virtual void OnFileBackupAs() = 0;
    // Command ids 57616.. : the recent file of that index.
    virtual void OnFileMruOpen(int id) = 0;
    // Set while the current file was restored read-only: Backup is then off.
    virtual bool IsReadOnly() const = 0;
};

class IShellServices {
public:
    virtual ~IShellServices() = default;

    // ---- the program ----
    // The caption of the program's message boxes (any thread).
    virtual std::string GetAppName() = 0;
    virtual std::string GetCompanyName() const = 0;
    // "<product> - <file or Untitled Network>".
    virtual std::string MainWindowTitle() const = 0;
    // The addresses the trees show and the scenes the Scene menu offers.
    virtual int GetAddressCount() const = 0;
    virtual int GetSceneCount() const = 0;

    // ---- program-wide objects ----
    virtual CRegistryManager& GetRegistryManager() = 0;
    virtual CHelpService& GetHelpService() = 0;
    // The device and status icons.
    virtual const CDaliImageList& GetImageList() const = 0;
    virtual CRecentFileList& GetRecentFiles() = 0;
    virtual IFileCommands& GetFileCommands() = 0;
    // The engines the networks are made of (not owned; null: none).
    virtual IEngineFactory* GetEngineFactory() const = 0;

    // ---- the network ----
    // The current network object, or null while there is none (any thread).
    virtual CDaliSubnet* GetNetwork() = 0;
    virtual bool IsOnline() = 0;
    virtual void SetOnline(bool online) = 0;
    // The state the status bar shows (any thread; posted to the main window).
    virtual void ShowOnlineState(const COnlineState& state) = 0;
    // Closes the windows, empties the views and makes a new network object
    // (the worker threads start again): 0 done, 1 when it could not be made.
    virtual int NewNetwork() = 0;
    // Runs the network refresh on its worker thread; false when it cannot start.
    virtual bool StartRefreshThread() = 0;
    // Set when going online or offline has ended (releases the update thread).
    virtual platform::Event& GetUpdateExitEvent() = 0;

    // ---- windows ----
    // The main window, or null before it exists (any thread).
    virtual IMainFrame* GetMainFrame() = 0;
    // The same as the shell's main window, or null before it exists.
    virtual IShellFrame* GetShellFrame() = 0;
    // Has the main window made the active window (any thread; posted).
    virtual void PostActivateMainWindow() = 0;
    // The device windows; null only while there are none.
    virtual IDeviceWindowManager* GetDeviceWindowManager() = 0;
    // What the device windows and the channel graph need of the program.
    virtual views::IDeviceViewsHost& GetDeviceViewsHost() = 0;
    // What the property window needs of the program.
    virtual views::IFormHost& GetFormHost() = 0;
    // Brings the history window up (made when there is none).
    virtual views::CHistoryUI* OpenHistoryWindow() = 0;

    // ---- progress ----
    virtual bool IsProgressOpen() const = 0;
    virtual void RedrawProgress() = 0;

    // ---- closing the main window ----
    // True when the close is held until going online or the procedure under
    // way has ended.
    virtual bool HoldCloseWhileBusy() = 0;
    // The save question; false when the close must stop.
    virtual bool ConfirmClose() = 0;
};

}  // namespace shell
