/*
 * Maps command ids from menus, toolbars and popups to an enabled or checked state and to an
 * action. GetState and Run look the id up in the same table, whose rows pair an update rule with a
 * handler. The rules work out the state afresh from the network, the frame and the menu update
 * manager, while the handlers pass most of the work to services, dialogs and the edit, insert and
 * scene functions. Those functions get this object as their host and call back through it for the
 * network, questions and messages.
 */
#include "shell/frame/frame_commands.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QShortcut>
#include <QWidget>

#include <optional>

#include "dali/dali_helpers.h"
#include "network/dali_subnet.h"
#include "network/engine_interfaces.h"
#include "network/ui_interfaces.h"
#include "resources/resource_ids.h"
#include "shell/services/command_selection.h"
#include "shell/frame/edit_commands.h"
#include "shell/frame/help_topics.h"
#include "shell/services/shell_services.h"
#include "shell/services/help_service.h"
#include "shell/services/recent_file_list.h"
#include "shell/dialogs/about_dlg.h"
#include "shell/dialogs/identify_dlg.h"
#include "shell/dialogs/send_command_dlg.h"
#include "shell/dialogs/preferences_dlg.h"
#include "shell/frame/insert_commands.h"
#include "shell/services/message_box.h"
#include "shell/services/registry_manager.h"
#include "shell/trees/menu_update_manager.h"
#include "shell/frame/toolbar_manager.h"
#include "shell/trees/left_pane.h"
#include "shell/trees/treeview_ctrl.h"
#include "views/windows/device_placement.h"
#include "views/common/wait_cursor.h"

namespace shell {
namespace {

// Serves both as the length of each scene id range and as the highest scene number, since scenes
// are counted from 1 here.
constexpr int kLastScene = res::kScenePopupItems;
constexpr const char* kPrintScenesTitle = "Print Scenes to File";
constexpr const char* kCsvFilter = "csv (*.csv)";
constexpr const char* kCsvSuffix = "csv";

// The range is half open: the first id stands for scene 1, and first + kLastScene already lies
// outside.
bool IsStoreSceneId(int id) {
    return id >= res::ID_STORE_SCENE_FIRST && id < res::ID_STORE_SCENE_FIRST + kLastScene;
}
bool IsRecallSceneId(int id) {
    return id >= res::ID_RECALL_SCENE_FIRST && id < res::ID_RECALL_SCENE_FIRST + kLastScene;
}
bool IsInsertId(int id) { return FindInsertCommand(id) != nullptr; }

// The network's device counts; none without a network.
std::optional<DeviceCounts> CountsOf(CDaliSystem* network) {
    // An empty result keeps "no network" apart from a network whose counts are all zero.
    if (!network) return std::nullopt;
    DeviceCounts counts;
    network->GetDeviceCounts(counts);
    return counts;
}

// Marks a row without an Edit rule. Such a row must not name EditRuleState or EditItems, which
// cast the rule to a menu update manager command.
constexpr int kNoRule = -1;

// Returns an empty string when the user cancels. Qt adds the default suffix to a name typed
// without one, so "scenes" becomes "scenes.csv".
std::string ChooseCsvFile(QWidget* parent) {
    QFileDialog dialog(parent, QString::fromLatin1(kPrintScenesTitle));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromLatin1(kCsvFilter));
    dialog.setDefaultSuffix(QString::fromLatin1(kCsvSuffix));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace

// One row per command or id range: its Edit rule (the menu update
// manager's, or none), its update rule and its handler. A new menu command
// is a row here and a row of resources/commands.h (its texts and picture).
struct CFrameCommands::Row {
    int first;
    int last;
    bool (*matches)(int id);  // instead of the range, for ids spread over a table
    int rule;
    CommandState (CFrameCommands::*state)(int id);
    void (CFrameCommands::*run)(int id);

    // A matcher replaces the range test completely, so the 0, 0 in such rows is only filler and
    // does not make them answer to id 0.
    bool Has(int id) const { return matches ? matches(id) : id >= first && id <= last; }
};

namespace {

using M = CMenuUpdateManager;
using C = CFrameCommands;

// Fills the fields in the order Row declares them, so reordering Row means changing this too. With
// first and last both set to id and no matcher, the row answers to exactly one id.
constexpr C::Row Single(int id, CommandState (C::*state)(int), void (C::*run)(int), int rule = kNoRule) {
    return {id, id, nullptr, rule, state, run};
}

}  // namespace

// clang-format off
const CFrameCommands::Row CFrameCommands::kRows[] = {
    Single(res::ID_APP_EXIT,               &C::AlwaysEnabled,    &C::Exit),
    Single(res::ID_HELP_FINDER,            &C::AlwaysEnabled,    &C::HelpContents),
    Single(res::ID_FILE_NEW,               &C::NetworkFileState, &C::FileNew),
    Single(res::ID_FILE_MERGE_RESTORE,     &C::NetworkFileState, &C::FileMergeRestore),
    Single(res::ID_FILE_BACKUP,            &C::BackupState,      &C::FileBackup),
    Single(res::ID_FILE_BACKUP_AS,         &C::NetworkFileState, &C::FileBackupAs),
    Single(res::ID_FILE_PRINT_SCENES,      &C::PrintScenesState, &C::PrintScenesToFile),
    {res::ID_FILE_MRU_FIRST, res::ID_FILE_MRU_LAST, nullptr, kNoRule, &C::RecentFileState, &C::OpenRecentFile},
    Single(res::ID_VIEW_GROUPS_LAYOUT,     &C::LayoutState,      &C::SwitchLayout),
    Single(res::ID_VIEW_DEVICE_LAYOUT,     &C::LayoutState,      &C::SwitchLayout),
    Single(res::ID_VIEW_LOAD_INTERFACES,   &C::ViewFilterState,  &C::ToggleViewFilter),
    Single(res::ID_VIEW_CONTROL_PANELS,    &C::ViewFilterState,  &C::ToggleViewFilter),
    Single(res::ID_VIEW_TOOLBAR_MAIN,      &C::ToolbarState,     &C::ToggleToolbar),
    Single(res::ID_VIEW_TOOLBAR_LOADS,     &C::ToolbarState,     &C::ToggleToolbar),
    Single(res::ID_VIEW_TOOLBAR_CONTROLS,  &C::ToolbarState,     &C::ToggleToolbar),
    Single(res::ID_VIEW_LARGE_ICONS,       &C::LargeIconsState,  &C::ToggleLargeIcons),
    Single(res::ID_VIEW_STATUS_BAR,        &C::StatusBarState,   &C::ToggleStatusBar),
    Single(res::ID_VIEW_REFRESH,           &C::RefreshState,     &C::Refresh),
    Single(res::ID_EDIT_CUT,               &C::EditRuleState,    &C::EditItems,        M::kCut),
    Single(res::ID_EDIT_COPY,              &C::EditRuleState,    &C::EditItems,        M::kCopy),
    Single(res::ID_EDIT_PASTE,             &C::EditRuleState,    &C::EditItems,        M::kPaste),
    Single(res::ID_EDIT_DELETE,            &C::EditRuleState,    &C::EditItems,        M::kDelete),
    Single(res::ID_EDIT_RENAME,            &C::EditRuleState,    &C::Rename,           M::kRename),
    Single(res::ID_EDIT_PROPERTIES,        &C::EditRuleState,    &C::Properties,       M::kProperties),
    Single(res::ID_EDIT_STORE_AS_SCENE,    &C::EditRuleState,    &C::SceneCommand,     M::kStoreAsScene),
    Single(res::ID_EDIT_RECALL_SCENE,      &C::EditRuleState,    &C::SceneCommand,     M::kRecallScene),
    Single(res::ID_EDIT_STORE_SCENE_PRESETS, &C::EditRuleState,  &C::SceneCommand,     M::kStoreScenePresets),
    Single(res::ID_EDIT_IDENTIFY,          &C::EditRuleState,    &C::SceneCommand,     M::kIdentify),
    {0, 0, IsInsertId,      M::kInsert, &C::EditRuleState,   &C::Insert},
    {0, 0, IsStoreSceneId,  kNoRule,    &C::ScenePopupState, &C::SceneCommand},
    {0, 0, IsRecallSceneId, kNoRule,    &C::ScenePopupState, &C::SceneCommand},
    Single(res::ID_TOOLS_CHECK_LOAD_STATUS, &C::LoadStatusState, &C::CheckLoadStatus),
    Single(res::ID_TOOLS_SEND_COMMAND,     &C::AlwaysEnabled,    &C::OpenSendCommand),
    Single(res::ID_WINDOW_CLOSE_ALL,       &C::OpenWindowsState, &C::CloseAllWindows),
    Single(res::ID_WINDOW_CASCADE,         &C::OpenWindowsState, &C::CascadeWindows),
    Single(res::ID_TOOLS_HISTORY,          &C::HistoryState,     &C::OpenHistory),
    Single(res::ID_TOOLS_PREFERENCES,      &C::AlwaysEnabled,    &C::Preferences),
    Single(res::ID_APP_ABOUT,              &C::AlwaysEnabled,    &C::About),
    Single(res::ID_DRAG_MOVE_HERE,         &C::DropPopupState,   &C::FinishDrop),
    Single(res::ID_DRAG_COPY_HERE,         &C::DropPopupState,   &C::FinishDrop),
    Single(res::ID_DRAG_CANCEL,            &C::DropPopupState,   &C::FinishDrop),
};
// clang-format on

CFrameCommands::CFrameCommands(IShellServices& services, IFrameWindow& frame, SelectionSource selection)
    : services_(services),
      frame_(frame),
      selection_(std::move(selection)),
      chooseFile_(ChooseCsvFile),
      runDialog_([](QDialog& dialog) { return dialog.exec(); }) {}

CFrameCommands::~CFrameCommands() = default;

// Searches in table order and the first match wins, so where two rows cover the same id the
// earlier one hides the later.
const CFrameCommands::Row* CFrameCommands::FindRow(int id) {
    for (const Row& row : kRows) {
        if (row.Has(id)) return &row;
    }
    return nullptr;
}

bool CFrameCommands::Handles(int id) { return FindRow(id) != nullptr; }

// An id without a row gets a default CommandState instead of an error.
CommandState CFrameCommands::GetState(int id) {
    const Row* row = FindRow(id);
    return row ? (this->*row->state)(id) : CommandState{};
}

// The update rule is not consulted, so a handler may run while its menu item would be disabled.
// Handlers that need a network, a tree or a selection therefore test for it themselves.
void CFrameCommands::Run(int id) {
    const Row* row = FindRow(id);
    if (row == nullptr) return;
    // Told before the handler runs, so it hears of the command even when the handler then returns
    // without doing anything.
    if (runObserver_) runObserver_(id);
    (this->*row->run)(id);
}

// ---- update rules ----

CommandState CFrameCommands::AlwaysEnabled(int) {
    CommandState s;
    s.enabled = true;
    return s;
}

// Shared by New, Merge / Restore and Backup As, which wait until no progress window is open.
CommandState CFrameCommands::NetworkFileState(int) {
    CommandState s;
    s.enabled = services_.GetNetwork() != nullptr && !services_.IsProgressOpen();
    return s;
}

// Beyond the conditions of NetworkFileState, Backup needs unsaved changes and a file that was not
// opened read-only. Backup As asks for neither, so a read-only network can still be written under
// another name. The null test must stay first, as IsModified is called through the same pointer.
CommandState CFrameCommands::BackupState(int) {
    CommandState s;
    s.enabled = services_.GetNetwork() != nullptr && !services_.IsProgressOpen() &&
                services_.GetNetwork()->IsModified() && !services_.GetFileCommands().IsReadOnly();
    return s;
}

CommandState CFrameCommands::LayoutState(int id) {
    CommandState s;
    const CLeftPane* left = frame_.GetLeftPane();
    s.enabled = left != nullptr;
    s.checkable = true;
    // Any id but the device layout one stands for the group layout. SwitchLayout uses the same
    // mapping, and the two must agree or the check mark would sit on the wrong item.
    s.checked = left && left->GetLayout() == (id == res::ID_VIEW_DEVICE_LAYOUT ? CLeftPane::kDeviceLayout
                                                                               : CLeftPane::kGroupLayout);
    return s;
}

CommandState CFrameCommands::ViewFilterState(int id) {
    CommandState s;
    // The filter settings live in the device window manager; without one, the item is disabled and
    // unchecked but remains checkable.
    IDeviceWindowManager* filters = services_.GetDeviceWindowManager();
    s.enabled = filters != nullptr;
    s.checkable = true;
    s.checked = filters && (id == res::ID_VIEW_LOAD_INTERFACES ? filters->GetShowLoadInterfaces()
                                                               : filters->GetShowControlPanels());
    return s;
}

namespace {
// The table sends only the three toolbar ids here, so the last branch means the controls toolbar.
// A fourth toolbar would need its own test.
int ToolbarOf(int id) {
    return id == res::ID_VIEW_TOOLBAR_MAIN    ? CToolbarManager::kMain
           : id == res::ID_VIEW_TOOLBAR_LOADS ? CToolbarManager::kLoads
                                              : CToolbarManager::kControls;
}
}  // namespace

CommandState CFrameCommands::ToolbarState(int id) { return frame_.GetToolbarState(ToolbarOf(id)); }

CommandState CFrameCommands::LargeIconsState(int) {
    CommandState s;
    s.enabled = s.checkable = true;
    s.checked = frame_.HasLargeIcons();
    return s;
}

CommandState CFrameCommands::StatusBarState(int) {
    CommandState s;
    s.enabled = s.checkable = true;
    s.checked = frame_.IsStatusBarShown();
    return s;
}

CommandState CFrameCommands::EditRuleState(int id) {
    CommandState s;
    const CMenuUpdateManager& rules = frame_.GetMenuUpdateManager();
    // FindRow cannot return null here, because GetState reached this rule through the row of the
    // same id.
    const auto rule = static_cast<CMenuUpdateManager::Command>(FindRow(id)->rule);
    s.enabled = rules.IsEnabled(rule);
    // Only these five rules bring their own wording, which can change with the selection or the
    // clipboard. For the others the text stays unset.
    const std::string* text = rule == M::kCut      ? &rules.GetCutText()
                              : rule == M::kCopy   ? &rules.GetCopyText()
                              : rule == M::kPaste  ? &rules.GetPasteText()
                              : rule == M::kDelete ? &rules.GetDeleteText()
                              : rule == M::kRename ? &rules.GetRenameText()
                                                   : nullptr;
    if (text) s.text = QString::fromStdString(*text);
    return s;
}

CommandState CFrameCommands::ScenePopupState(int id) {
    // The scene popups' items have no Edit rule; scene 16 needs the service mode.
    CommandState s;
    if (!GetNetwork()) return s;
    const int first = IsStoreSceneId(id) ? res::ID_STORE_SCENE_FIRST : res::ID_RECALL_SCENE_FIRST;
    // id - first + 1 is the scene number: offset 0 gives scene 1 and offset 4 gives scene 5. The
    // last id equals kLastScene, fails the comparison and is enabled only from service mode
    // upwards.
    s.enabled = id - first + 1 < kLastScene || GetUserMode() >= static_cast<int>(kUserModeService);
    return s;
}

CommandState CFrameCommands::LoadStatusState(int) {
    CommandState s;
    const std::optional<DeviceCounts> counts = CountsOf(GetNetwork());
    // counts is tested first because it is empty without a network. loadsPresent is used rather
    // than loads, so a network whose loads are all absent leaves the command disabled.
    s.enabled = counts && IsOnline() && counts->loadsPresent > 0;
    return s;
}

CommandState CFrameCommands::RefreshState(int) {
    CommandState s;
    s.enabled = GetNetwork() != nullptr && !services_.IsProgressOpen();
    return s;
}

CommandState CFrameCommands::PrintScenesState(int) {
    CommandState s;
    const std::optional<DeviceCounts> counts = CountsOf(GetNetwork());
    // Unlike the load status command, this asks for neither an online interface nor present loads;
    // loads the network merely knows of are enough.
    s.enabled = counts && counts->loads > 0;
    return s;
}

CommandState CFrameCommands::RecentFileState(int id) {
    CommandState s;
    // The first recent-file id is slot 0. The bound is tested before Get, so an id range longer
    // than the list leaves the extra ids disabled.
    const int index = id - res::ID_FILE_MRU_FIRST;
    s.enabled = index < CRecentFileList::kSize && services_.GetRecentFiles().Get(index).has_value();
    return s;
}

// ---- handlers ----

void CFrameCommands::Exit(int) { frame_.CloseWindow(); }
void CFrameCommands::HelpContents(int) { services_.GetHelpService().ShowContents(); }

void CFrameCommands::FileNew(int) {
    services_.GetFileCommands().OnFileNew();
    // New can change what many commands depend on, so the menu state is brought up to date at
    // once.
    frame_.UpdateMenuState();
}

void CFrameCommands::FileMergeRestore(int) { services_.GetFileCommands().OnFileMergeRestore(); }
void CFrameCommands::FileBackup(int) { services_.GetFileCommands().OnFileBackup(); }
void CFrameCommands::FileBackupAs(int) { services_.GetFileCommands().OnFileBackupAs(); }
void CFrameCommands::OpenRecentFile(int id) { services_.GetFileCommands().OnFileMruOpen(id); }

void CFrameCommands::SwitchLayout(int id) {
    if (CLeftPane* left = frame_.GetLeftPane()) {
        left->GetTab()->SetLayout(id == res::ID_VIEW_DEVICE_LAYOUT ? CLeftPane::kDeviceLayout
                                                                   : CLeftPane::kGroupLayout);
    }
}

void CFrameCommands::ToggleViewFilter(int id) {
    IDeviceWindowManager* filters = services_.GetDeviceWindowManager();
    if (!filters) return;
    // The setting is flipped before anything else, so that both the reopening of windows and
    // ApplyViewFilters below work with the new value.
    if (id == res::ID_VIEW_LOAD_INTERFACES) {
        filters->SetShowLoadInterfaces(!filters->GetShowLoadInterfaces());
    } else {
        filters->SetShowControlPanels(!filters->GetShowControlPanels());
    }
    // The windows of the selection are opened again under the new filter
    // before the filters show or hide every open window.
    if (CLeftPane* left = frame_.GetLeftPane()) left->OnTreeSelectionChanged();
    filters->ApplyViewFilters();
}

void CFrameCommands::ToggleToolbar(int id) { frame_.ToggleToolbar(ToolbarOf(id)); }
void CFrameCommands::ToggleLargeIcons(int) { frame_.ToggleLargeIcons(); }
void CFrameCommands::ToggleStatusBar(int) { frame_.ToggleStatusBar(); }

void CFrameCommands::Rename(int) {
    // In place, on the active tree's first selected item.
    CTreeviewCtrl* tree = frame_.GetActiveTreeview();
    // The rule is asked again because Run does not check it, and a command can arrive after the
    // selection has changed.
    if (!tree || !frame_.GetMenuUpdateManager().IsEnabled(M::kRename)) return;
    if (QTreeWidgetItem* item = tree->GetFirstSelectedItem()) (void)tree->EditLabel(item);
}

void CFrameCommands::Properties(int) { frame_.ShowProperties(); }

// ---- the drag popup ----

CTreeviewCtrl* CFrameCommands::PendingDropTree() const {
    // A drop is waiting when a tree still has its drag manager but the drag itself is over: the
    // state between releasing the mouse and choosing from the popup.
    auto waiting = [](CTreeviewCtrl* tree) {
        return tree != nullptr && tree->GetDragManager() != nullptr && !tree->GetDragManager()->IsDragging();
    };
    // The active tree goes first, then the group tree and the device tree, since the popup may
    // belong to a tree that is not the active one. The lambda accepts null, so no tree needs
    // testing beforehand.
    if (CTreeviewCtrl* active = frame_.GetActiveTreeview(); waiting(active)) return active;
    const CLeftPane* left = frame_.GetLeftPane();
    if (left == nullptr) return nullptr;
    for (CTreeviewCtrl* tree : {static_cast<CTreeviewCtrl*>(left->GetGroupTree()),
                                static_cast<CTreeviewCtrl*>(left->GetDeviceTree())}) {
        if (waiting(tree)) return tree;
    }
    return nullptr;
}

CommandState CFrameCommands::DropPopupState(int id) {
    CommandState s;
    const CTreeviewCtrl* tree = PendingDropTree();
    if (tree == nullptr) return s;
    // The answer comes from the tree that holds the drop, which may refuse a move and still allow
    // a copy. Any id other than move or copy is treated as cancel, as in FinishDrop.
    s.enabled = id == res::ID_DRAG_MOVE_HERE   ? tree->OnUpdateMoveHere()
                : id == res::ID_DRAG_COPY_HERE ? tree->OnUpdateCopyHere()
                                               : tree->OnUpdateCancelDrop();
    return s;
}

void CFrameCommands::FinishDrop(int id) {
    CTreeviewCtrl* tree = PendingDropTree();
    if (tree == nullptr) return;
    if (id == res::ID_DRAG_MOVE_HERE) {
        tree->OnMoveHere();
    } else if (id == res::ID_DRAG_COPY_HERE) {
        tree->OnCopyHere();
    } else {
        tree->OnCancelDrop();
    }
    frame_.UpdateMenuState();
}

void CFrameCommands::EditItems(int id) {
    CTreeviewCtrl* tree = frame_.GetActiveTreeview();
    CMenuUpdateManager& rules = frame_.GetMenuUpdateManager();
    // The row's rule picks the branch below. Only the cut, copy, paste and delete rows name this
    // handler, so the final else means delete; a new row using it would need a branch of its own.
    const auto rule = static_cast<CMenuUpdateManager::Command>(FindRow(id)->rule);
    if (!tree || !rules.IsEnabled(rule)) return;
    if (rule == M::kCut || rule == M::kCopy) {
        CutOrCopy(rules, *tree, GetNetwork(), rule == M::kCut);
    } else if (rule == M::kPaste) {
        (void)PasteClipboard(rules, *tree);
    } else {
        // This object goes along as the command host, so the delete question comes back through
        // Confirm.
        DeleteSelection(*this, *tree, services_.GetDeviceWindowManager());
    }
    frame_.UpdateMenuState();
}

void CFrameCommands::Insert(int id) {
    CDaliSystem* network = GetNetwork();
    const InsertCommand* insert = FindInsertCommand(id);
    if (!network || !insert) return;
    views::CWaitCursor wait;
    // Without a selection source the insert goes ahead with a null selection, whereas SceneCommand
    // gives up in that case.
    InsertDevice(*this, selection_ ? selection_() : nullptr, insert->deviceType);
}

void CFrameCommands::CheckLoadStatus(int) {
    CDaliSystem* network = GetNetwork();
    if (!network) return;
    views::CWaitCursor wait;
    // The qualifier is needed: inside the class the plain name finds the member
    // CheckLoadStatus(int), which hides the free function.
    shell::CheckLoadStatus(*network);
}

void CFrameCommands::SceneCommand(int id) {
    ICommandSelection* selection = selection_ ? selection_() : nullptr;
    if (!GetNetwork() || !selection) return;
    // Popup ids carry the scene number, so the first store id plus 4 stores scene 5. The single
    // commands further down have no number in their id and leave the scene to the functions they
    // call.
    if (IsStoreSceneId(id)) {
        StoreAsScene(*this, *selection, id - res::ID_STORE_SCENE_FIRST + 1);
    } else if (IsRecallSceneId(id)) {
        RecallScene(*this, *selection, id - res::ID_RECALL_SCENE_FIRST + 1);
    } else if (id == res::ID_EDIT_STORE_AS_SCENE) {
        StoreAsSceneSingle(*this, *selection);
    } else if (id == res::ID_EDIT_RECALL_SCENE) {
        RecallSceneSingle(*this, *selection);
    } else if (id == res::ID_EDIT_STORE_SCENE_PRESETS) {
        StoreScenePresets(*this, *selection);
    } else if (id == res::ID_EDIT_IDENTIFY) {
        Identify(*this, *selection);
    }
}

void CFrameCommands::Refresh(int) {
    if (!GetNetwork()) return;
    if (IDeviceWindowManager* windows = services_.GetDeviceWindowManager()) windows->CloseAll();
    // Fetched again, since closing windows runs code outside this class and a pointer taken before
    // it might no longer hold.
    CDaliSystem* network = GetNetwork();
    if (!network) return;
    // The property window is bound to the engine it shows.
    CMainDeviceEngineSet& main = network->GetMainSet();
    // Visits each address of the main set; empty slots and engines without a property window are
    // skipped.
    for (int a = 0; a < CDaliSystem::kAddressCount; ++a) {
        IDeviceEngine* engine = main.GetAt(a);
        if (IConfigurationContainer* properties = engine ? engine->GetConfigurationContainer() : nullptr) {
            properties->Close();
        }
    }
    // Started last, so the refresh does not begin while device or property windows are still open
    // on the engines.
    services_.StartRefreshThread();
}

void CFrameCommands::PrintScenesToFile(int) {
    CDaliSystem* network = GetNetwork();
    if (!network || !chooseFile_) return;
    const std::string path = chooseFile_(frame_.GetWidget());
    // An empty path means the user cancelled, which ends quietly; only a failed write brings up a
    // message.
    if (path.empty()) return;
    if (!WriteSceneExport(path, BuildSceneExport(*network))) {
        ShowMessage("The file " + path + " could not be created.", PromptIcon::Error);
    }
}

CDaliSystem* CFrameCommands::GetNetwork() { return services_.GetNetwork(); }
bool CFrameCommands::IsOnline() { return services_.IsOnline(); }
int CFrameCommands::GetUserMode() { return static_cast<int>(services_.GetRegistryManager().GetUserMode()); }

bool CFrameCommands::Confirm(const std::string& text) {
    // Anything other than Ok counts as a refusal, so callers go ahead only on a clear yes.
    return ShowMessageBox({text, services_.GetAppName(), PromptButtons::OkCancel, PromptIcon::None}) ==
           PromptChoice::Ok;
}

void CFrameCommands::ShowMessage(const std::string& text, PromptIcon icon) {
    ShowMessageBox({text, services_.GetAppName(), PromptButtons::Ok, icon});
}

void CFrameCommands::RunIdentifyDialog(int deviceType, int shortAddress) {
    // A replacement, when set, gets the same network, type and address and stands in for the
    // dialog completely.
    if (runIdentify_) {
        runIdentify_(GetNetwork(), deviceType, shortAddress);
        return;
    }
    CIdentifyDlg dialog(GetNetwork(), services_.GetAppName(), frame_.GetWidget());
    dialog.SetDeviceType(deviceType);
    dialog.SetShortAddress(shortAddress);
    dialog.exec();
}

CommandState CFrameCommands::OpenWindowsState(int) {
    CommandState s;
    IDeviceWindowManager* windows = services_.GetDeviceWindowManager();
    s.enabled = windows && windows->CountOpenWindows() > 0;
    return s;
}

void CFrameCommands::CloseAllWindows(int) {
    if (IDeviceWindowManager* windows = services_.GetDeviceWindowManager()) windows->CloseAll();
}

void CFrameCommands::CascadeWindows(int) {
    IDeviceWindowManager* windows = services_.GetDeviceWindowManager();
    // The count is tested again because the handler can be run without its update rule; with no
    // open window there is nothing to arrange.
    if (windows && windows->CountOpenWindows() > 0)
        windows->Cascade(views::CascadeOrigin(windows->GetWorkArea()));
}

// ---- send command ----

namespace {
// F1 in the dialog of a menu command: the page of the menu the command sits
// on, as the status line promises.
void AddMenuHelp(QDialog& dialog, int id, CHelpService& help) {
    // The dialog is the parent and deletes the shortcut with itself. The window context lets F1
    // work whichever control in the dialog has the focus.
    auto* key = new QShortcut(QKeySequence(Qt::Key_F1), &dialog);
    key->setContext(Qt::WindowShortcut);
    // The help service is captured by reference and must outlive the dialog. Passing the dialog as
    // context ends the connection when it is destroyed.
    QObject::connect(key, &QShortcut::activated, &dialog,
                     [&help, id] { (void)help.ShowTopic(HelpTopicForId(id)); });
}
}  // namespace

void CFrameCommands::OpenSendCommand(int) {
    // One window at a time: a new one replaces the last. The last may be the
    // active window or under the mouse, and Qt still refers to it after this
    // call, so it is hidden and unbound now and goes from the event loop.
    if (CSendCommandDlg* last = sendCommandDlg_.data()) {
        // Cleared before the old window is dismissed, so the member no longer leads to a dialog
        // that is on its way out.
        sendCommandDlg_.clear();
        last->SetHistoryEngine(nullptr);
        last->hide();
        last->deleteLater();
    }
    CDaliSystem* network = GetNetwork();
    auto* dialog = new CSendCommandDlg(frame_.GetWidget(), network,
                                       services_.GetRegistryManager().GetUserMode(), services_.GetAppName());
    // Closing the window deletes it, so nothing else here may keep a plain pointer to it past
    // show().
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    AddMenuHelp(*dialog, res::ID_TOOLS_SEND_COMMAND, services_.GetHelpService());
    // Without a network the dialog still opens, only with no history engine behind it.
    dialog->SetHistoryEngine(network ? network->GetHistory() : nullptr);
    sendCommandDlg_ = dialog;
    dialog->show();
}

CSendCommandDlg* CFrameCommands::GetSendCommandDlg() const {
    // A dialog that is closed but not yet deleted is hidden, and counts as none.
    return sendCommandDlg_ && sendCommandDlg_->isVisible() ? sendCommandDlg_.data() : nullptr;
}

// ---- tools and help ----

CommandState CFrameCommands::HistoryState(int) {
    CommandState s;
    // Needs no network, only that no progress window is open.
    s.enabled = !services_.IsProgressOpen();
    return s;
}

void CFrameCommands::OpenHistory(int) { (void)services_.OpenHistoryWindow(); }

namespace {
// User modes are ordered numbers: service mode and everything above it belong to the maker's side.
bool IsMakerMode(uint32_t mode) { return mode >= kUserModeService; }
}  // namespace

void CFrameCommands::Preferences(int) {
    CRegistryManager& registry = services_.GetRegistryManager();
    // Taken before the dialog opens, because the dialog works on the same registry and may change
    // the mode.
    const uint32_t before = registry.GetUserMode();
    CPreferencesDlg dialog(registry, frame_.GetWidget());
    AddMenuHelp(dialog, res::ID_TOOLS_PREFERENCES, services_.GetHelpService());
    // The property windows are reopened only after an accepted dialog, but the modes are compared
    // below whatever the answer was.
    if (runDialog_(dialog) == QDialog::Accepted) frame_.ReopenProperties();
    const uint32_t after = registry.GetUserMode();
    // Only a crossing between the user's modes and the maker's changes the
    // menus and the trees.
    if (IsMakerMode(before) != IsMakerMode(after)) frame_.FollowUserMode(after);
}

void CFrameCommands::About(int) {
    AboutInfo info;
    info.appName = services_.GetAppName();
    info.icon = QApplication::windowIcon();
    info.companyName = services_.GetCompanyName();
    info.userMode = services_.GetRegistryManager().GetUserMode();
    // The interface is asked for its version only while online; otherwise the version fields keep
    // their defaults.
    if (CDaliSystem* network = GetNetwork(); network && IsOnline()) {
        network->GetInterfaceVersion(info.interfaceMajor, info.interfaceMinor);
    }
    CAboutDlg dialog(
        info,
        [this] {
            // The dialog calls this while it is still open. The mode is stored first and the Send
            // Command item follows it.
            services_.GetRegistryManager().SetUserMode(kUserModeService);
            frame_.UpdateSendCommandItem(kUserModeService);
        },
        frame_.GetWidget());
    (void)runDialog_(dialog);
}

}  // namespace shell
