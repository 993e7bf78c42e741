#pragma once

// Every command of the main window's menus, toolbars and accelerators: one
// row per command (or id range) with its update rule and its handler, over
// the active tree's selection, with the questions, messages, wait cursor and
// windows they need. The main window only routes ids here; the logic of the
// insert and scene commands is in insert_commands and scene_commands.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

#include "shell/services/command_ui.h"
#include "shell/frame/scene_commands.h"

class QDialog;
class QWidget;

namespace shell {

class IShellServices;
class CLeftPane;
class CMenuUpdateManager;
class CTreeviewCtrl;
class ICommandSelection;
class CSendCommandDlg;

// The main window as its commands see it: the parts they switch and the
// window operations they start. GUI thread only.
class IFrameWindow {
public:
    virtual ~IFrameWindow() = default;
    virtual QWidget* GetWidget() = 0;
    virtual void CloseWindow() = 0;
    // The left pane, or null before the client is made.
    virtual CLeftPane* GetLeftPane() const = 0;
    virtual CTreeviewCtrl* GetActiveTreeview() const = 0;
    // The Edit rules of the active tree's selection.
    virtual CMenuUpdateManager& GetMenuUpdateManager() = 0;
    virtual void UpdateMenuState() = 0;
    virtual void ShowProperties() = 0;
    // A toolbar's View item (shown, and whether it has buttons to show).
    virtual CommandState GetToolbarState(int bar) = 0;
    virtual void ToggleToolbar(int bar) = 0;
    virtual bool HasLargeIcons() const = 0;
    virtual void ToggleLargeIcons() = 0;
    virtual bool IsStatusBarShown() const = 0;
    virtual void ToggleStatusBar() = 0;
    // The menus and trees after a change between the Simple/Advanced and the
    // maker's user modes: the scene menus, the Send Command item, the trees.
    virtual void FollowUserMode(uint32_t userMode) = 0;
    // The Send Command item alone.
    virtual void UpdateSendCommandItem(uint32_t userMode) = 0;
    // An open property window shows the active tree's selected item again
    // (it follows a new user mode), without being activated.
    virtual void ReopenProperties() = 0;
};

class CFrameCommands final : public ICommandHost {
public:
    using SelectionSource = std::function<ICommandSelection*()>;
    // Where the scene export goes: the chosen file, or empty for Cancel.
    using SaveFileChooser = std::function<std::string(QWidget* parent)>;
    // Runs the identify dialog (tests replace it).
    using IdentifyRunner = std::function<void(CDaliSystem* network, int deviceType, int shortAddress)>;
    // Runs a modal dialog of the commands (About, Preferences) and answers its
    // result; by default exec (tests script the dialog instead).
    using DialogRunner = std::function<int(QDialog& dialog)>;

    CFrameCommands(IShellServices& services, IFrameWindow& frame, SelectionSource selection);
    ~CFrameCommands() override;
    CFrameCommands(const CFrameCommands&) = delete;
    CFrameCommands& operator=(const CFrameCommands&) = delete;

    // Whether the id has a row.
    static bool Handles(int id);
    // An id without a row is disabled and does nothing (its item comes with
    // a window not built yet).
    CommandState GetState(int id);
    void Run(int id);

    void SetSaveFileChooser(SaveFileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetIdentifyRunner(IdentifyRunner runner) { runIdentify_ = std::move(runner); }
    // The open send-command window; null once it is closed.
    CSendCommandDlg* GetSendCommandDlg() const;
    void SetDialogRunner(DialogRunner runner) { runDialog_ = std::move(runner); }
    // Told of every command before its row's handler runs (tests follow the
    // routing from the menus, toolbars and keys to the table).
    using RunObserver = std::function<void(int id)>;
    void SetRunObserver(RunObserver observer) { runObserver_ = std::move(observer); }

    // ICommandHost
    CDaliSystem* GetNetwork() override;
    bool IsOnline() override;
    int GetUserMode() override;
    bool Confirm(const std::string& text) override;
    void ShowMessage(const std::string& text, PromptIcon icon) override;
    void RunIdentifyDialog(int deviceType, int shortAddress) override;

    struct Row;

private:
    // The update rules.
    CommandState AlwaysEnabled(int id);
    CommandState NetworkFileState(int id);
    CommandState BackupState(int id);
    CommandState LayoutState(int id);
    CommandState ViewFilterState(int id);
    CommandState OpenWindowsState(int id);
    CommandState ToolbarState(int id);
    CommandState LargeIconsState(int id);
    CommandState StatusBarState(int id);
    CommandState EditRuleState(int id);
    CommandState ScenePopupState(int id);
    CommandState LoadStatusState(int id);
    CommandState RefreshState(int id);
    CommandState PrintScenesState(int id);
    CommandState RecentFileState(int id);
    CommandState HistoryState(int id);
    CommandState DropPopupState(int id);

    // The handlers.
    void Exit(int id);
    void HelpContents(int id);
    void FileNew(int id);
    void FileMergeRestore(int id);
    void FileBackup(int id);
    void FileBackupAs(int id);
    void SwitchLayout(int id);
    void ToggleViewFilter(int id);
    void CloseAllWindows(int id);
    void CascadeWindows(int id);
    void ToggleToolbar(int id);
    void ToggleLargeIcons(int id);
    void ToggleStatusBar(int id);
    void Rename(int id);
    void Properties(int id);
    // Cut, Copy, Paste and Delete.
    void EditItems(int id);
    void Insert(int id);
    void SceneCommand(int id);
    void CheckLoadStatus(int id);
    void Refresh(int id);
    void PrintScenesToFile(int id);
    void OpenRecentFile(int id);
    void OpenSendCommand(int id);
    void OpenHistory(int id);
    void Preferences(int id);
    void About(int id);
    // The drag popup's Move Here, Copy Here and Cancel.
    void FinishDrop(int id);
    // The tree whose right drag waits in its popup: the active tree, else the other one.
    CTreeviewCtrl* PendingDropTree() const;

    static const Row* FindRow(int id);
    static const Row kRows[];

    IShellServices& services_;
    IFrameWindow& frame_;
    SelectionSource selection_;
    SaveFileChooser chooseFile_;
    IdentifyRunner runIdentify_;
    QPointer<CSendCommandDlg> sendCommandDlg_;
    DialogRunner runDialog_;
    RunObserver runObserver_;
};

}  // namespace shell
