#pragma once

// The File commands: New, Merge / Restore (from the open dialog and from the
// recent files), Backup and Backup As, around the network file of
// network_file.h, and the save question before the network goes. They keep
// which file the network is (the current file, the file being opened, the
// file merged in last) and reach the network, the windows and the settings
// through the program's services. GUI thread, except CurrentFilePath.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/dialogs/file_dialog.h"
#include "shell/dialogs/match_unmatched.h"
#include "shell/services/message_box.h"
#include "shell/services/shell_services.h"

namespace shell {

inline constexpr const char* kUntitledNetworkTitle = "Untitled Network";

class CNetworkFileCommands final : public IFileCommands {
public:
    // Results: 0 done, 1 failed, 2 nothing done or cancelled.
    enum Result { kDone = 0, kFailed = 1, kNothingDone = 2 };

    // The services outlive the commands.
    explicit CNetworkFileCommands(IShellServices& services);

    // IFileCommands
    void OnFileNew() override;
    void OnFileMergeRestore() override;
    void OnFileBackup() override;
    void OnFileBackupAs() override;
    void OnFileMruOpen(int id) override;
    bool IsReadOnly() const override { return readOnly_; }

    // The Merge-or-Restore question: true Merge, false Restore, nothing
    // when cancelled. Given whether the program is online.
    using MergeOrRestoreChooser = std::function<std::optional<bool>(bool online)>;
    // Replaces the question (empty: Restore without asking).
    void SetMergeOrRestoreChooser(MergeOrRestoreChooser chooser) { mergeOrRestore_ = std::move(chooser); }
    // The matching dialog a merge or restore run makes (tests script it; by
    // default the device-matching dialog).
    using MatchDialogFactory = std::function<std::unique_ptr<IMatchUnmatchedDlg>(bool merge, bool online)>;
    void SetMatchDialogFactory(MatchDialogFactory factory) { matchDialogFactory_ = std::move(factory); }

    // Writes the current file, or asks for a name when untitled. A file
    // that cannot be written (or was opened read-only) fails: 1. After a
    // merge, the merged-in file is replaced only when the user agrees (No: 2).
    int SaveNetwork();
    // Asks for a name ("Backup As") and writes the network there.
    int SaveNetworkAs(bool backupAs);
    // Writes the network to path; on success it becomes the current file.
    int WriteNetworkFile(const std::string& path);
    // Brings the file at the path being opened into the network; 0 taken
    // in, 1 not opened or failed (the previous network back), 2 cancelled or
    // damaged (the previous network back, the user told).
    int ReadNetworkFile(bool merge);
    // ReadNetworkFile with its failure message, which ends with the reason
    // the reader found; on success the file becomes the current one.
    int LoadNetworkFile(bool merge);
    // The open dialog, then the load.
    int ChooseMergeRestoreFile(bool merge);
    // NewNetwork with its message; the network becomes untitled.
    void ResetToNewNetwork();
    // The save question of a modified network, captioned with the operation
    // under way: 0 go on, 1 saving failed and the user stopped, 2 cancelled.
    int QuerySaveModified();

    // The file being opened by the command under way.
    void SetOpeningPath(std::string path) { openingPath_ = std::move(path); }
    // The network's file; empty while it is untitled.
    const std::string& GetCurrentFilePath() const { return currentFilePath_; }
    // The same, from any thread (the title).
    std::string CurrentFilePath() const;
    // The caption of the messages of the operation under way.
    const std::string& GetOperationCaption() const { return operationCaption_; }
    void SetOperationCaption(std::string caption) { operationCaption_ = std::move(caption); }

private:
    void SetCurrentFilePath(const std::string& path);
    void UpdateTitle();
    void CloseDeviceWindows();
    void RefreshChannelGraph();
    bool IsCurrentFile(const std::string& path) const;
    std::optional<bool> ChooseMergeOrRestore();
    // Step shared by the open dialog and the recent files: the save question, then the load.
    int QuerySaveAndLoad(bool merge);
    int AskToSaveModified();
    void ShowFileMessage(const std::string& text, const std::string& caption, PromptIcon icon);
    // Where a file dialog starts: the current file's folder, else the last
    // folder a file dialog was accepted in, else the user's home folder.
    std::string FileDialogFolder();
    // A network file dialog starting there; an accepted one stores its folder.
    FileDialogResult ShowNetworkFileDialog(FileDialogRequest request);
    CDaliSubnet* Network();
    IShellFrame* Frame();
    QWidget* FrameWidget();

    IShellServices& services_;
    mutable std::mutex pathMutex_;  // guards currentFilePath_ for readers off the GUI thread
    std::string currentFilePath_;   // written on the GUI thread
    std::string operationCaption_;
    std::string openingPath_;
    std::string loadProblem_;
    // The current file while it is the file merged in last: its content is
    // not the network's, so a save asks before replacing it.
    std::string mergedFilePath_;
    bool readOnly_ = false;
    MergeOrRestoreChooser mergeOrRestore_;
    MatchDialogFactory matchDialogFactory_;
};

}  // namespace shell
