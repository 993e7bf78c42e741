#include "shell/frame/frame_commands.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

#include "dali/dali_helpers.h"
#include "network/dali_subnet.h"
#include "network/engine.h"
#include "network/ui_interfaces.h"
#include "resources/resource_ids.h"
#include "shell/frame/command_selection.h"
#include "shell/app/corvala_quorell_app.h"
#include "shell/dialogs/identify_dlg.h"
#include "shell/frame/insert_commands.h"
#include "shell/app/message_box.h"
#include "shell/app/registry_manager.h"

namespace shell {
namespace {

constexpr int kLastScene = res::kScenePopupItems;
constexpr const char* kPrintScenesTitle = "Print Scenes to File";
constexpr const char* kCsvFilter = "csv (*.csv)";
constexpr const char* kCsvSuffix = "csv";

bool IsStoreSceneId(int id) {
    return id >= res::ID_STORE_SCENE_FIRST && id < res::ID_STORE_SCENE_FIRST + kLastScene;
}
bool IsRecallSceneId(int id) {
    return id >= res::ID_RECALL_SCENE_FIRST && id < res::ID_RECALL_SCENE_FIRST + kLastScene;
}

// The wait cursor for the length of a command.
class CWaitCursor {
public:
    CWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursor() { QApplication::restoreOverrideCursor(); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};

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

CFrameCommands::CFrameCommands(CCorvalaQuorellApp& app, QWidget* frame, SelectionSource selection)
    : app_(app), frame_(frame), selection_(std::move(selection)), chooseFile_(ChooseCsvFile) {}

CFrameCommands::~CFrameCommands() = default;

bool CFrameCommands::Handles(int id) {
    return FindInsertCommand(id) != nullptr || IsStoreSceneId(id) || IsRecallSceneId(id) ||
           id == res::ID_EDIT_STORE_AS_SCENE || id == res::ID_EDIT_RECALL_SCENE ||
           id == res::ID_EDIT_STORE_SCENE_PRESETS || id == res::ID_EDIT_IDENTIFY ||
           id == res::ID_TOOLS_CHECK_LOAD_STATUS || id == res::ID_VIEW_REFRESH ||
           id == res::ID_FILE_PRINT_SCENES;
}

CommandState CFrameCommands::GetState(int id) {
    CommandState s;
    CDaliSystem* network = GetNetwork();
    if (!network) return s;
    ICommandSelection* selection = selection_ ? selection_() : nullptr;
    const std::vector<SelectedItem> items =
        selection && selection->HasActiveTree() ? selection->GetSelectedItems() : std::vector<SelectedItem>{};
    DeviceCounts counts;
    network->GetDeviceCounts(counts);
    const bool tree = selection && selection->HasActiveTree();
    if (FindInsertCommand(id)) {
        s.enabled = tree && CanInsert(*network, items.size(), app_.IsProgressOpen());
    } else if (IsStoreSceneId(id) || IsRecallSceneId(id)) {
        const int first = IsStoreSceneId(id) ? res::ID_STORE_SCENE_FIRST : res::ID_RECALL_SCENE_FIRST;
        s.enabled = id - first + 1 < kLastScene || GetUserMode() >= static_cast<int>(kUserModeService);
    } else if (id == res::ID_EDIT_STORE_AS_SCENE || id == res::ID_EDIT_RECALL_SCENE) {
        s.enabled = CanStoreOrRecallScene(items, IsOnline());
    } else if (id == res::ID_EDIT_STORE_SCENE_PRESETS) {
        s.enabled = tree && CanStorePresets(*network, *selection, items);
    } else if (id == res::ID_EDIT_IDENTIFY) {
        s.enabled = CanIdentify(items, IsOnline());
    } else if (id == res::ID_TOOLS_CHECK_LOAD_STATUS) {
        s.enabled = IsOnline() && counts.loadsPresent > 0;
    } else if (id == res::ID_VIEW_REFRESH) {
        s.enabled = !app_.IsProgressOpen();
    } else if (id == res::ID_FILE_PRINT_SCENES) {
        s.enabled = counts.loads > 0;
    }
    return s;
}

void CFrameCommands::Run(int id) {
    CDaliSystem* network = GetNetwork();
    ICommandSelection* selection = selection_ ? selection_() : nullptr;
    if (!network) return;
    if (const InsertCommand* insert = FindInsertCommand(id)) {
        CWaitCursor wait;
        InsertDevice(*this, selection, insert->deviceType);
        return;
    }
    if (id == res::ID_VIEW_REFRESH) {
        Refresh();
        return;
    }
    if (id == res::ID_FILE_PRINT_SCENES) {
        PrintScenesToFile();
        return;
    }
    if (id == res::ID_TOOLS_CHECK_LOAD_STATUS) {
        CWaitCursor wait;
        CheckLoadStatus(*network);
        return;
    }
    if (!selection) return;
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

void CFrameCommands::Refresh() {
    if (IDeviceWindowManager* windows = app_.GetDeviceWindowManager()) windows->CloseAll();
    CDaliSystem* network = GetNetwork();
    if (!network) return;
    // The property window is bound to the engine it shows.
    CMainDeviceEngineSet& main = network->GetMainSet();
    for (int a = 0; a < CDaliSystem::kAddressCount; ++a) {
        CpDaliDeviceEngine* engine = main.GetAt(a);
        if (CConfigurationContainer* properties = engine ? engine->GetConfigurationContainer() : nullptr) {
            properties->Close();
        }
    }
    app_.StartRefreshThread();
}

void CFrameCommands::PrintScenesToFile() {
    CDaliSystem* network = GetNetwork();
    if (!network || !chooseFile_) return;
    const std::string path = chooseFile_(frame_);
    if (path.empty()) return;
    if (!WriteSceneExport(path, BuildSceneExport(*network))) {
        ShowMessage("The file " + path + " could not be created.", PromptIcon::Error);
    }
}

CDaliSystem* CFrameCommands::GetNetwork() { return app_.GetNetwork(); }
bool CFrameCommands::IsOnline() { return app_.IsOnline(); }
int CFrameCommands::GetUserMode() { return static_cast<int>(app_.GetRegistryManager().GetUserMode()); }

bool CFrameCommands::Confirm(const std::string& text) {
    return ShowMessageBox({text, app_.GetAppName(), PromptButtons::OkCancel, PromptIcon::None}) ==
           PromptChoice::Ok;
}

void CFrameCommands::ShowMessage(const std::string& text, PromptIcon icon) {
    ShowMessageBox({text, app_.GetAppName(), PromptButtons::Ok, icon});
}

void CFrameCommands::RunIdentifyDialog(int deviceType, int shortAddress) {
    if (runIdentify_) {
        runIdentify_(GetNetwork(), deviceType, shortAddress);
        return;
    }
    CIdentifyDlg dialog(GetNetwork(), app_.GetAppName(), frame_);
    dialog.SetDeviceType(deviceType);
    dialog.SetShortAddress(shortAddress);
    dialog.exec();
}

}  // namespace shell
