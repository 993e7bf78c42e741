/*
 * Carries out the user's file operations on the network: starting a new one, saving it, and
 * merging or restoring a file picked in a dialog or from the recent list. A command puts its
 * caption in operationCaption_ before it saves or loads, because the boxes shown further down take
 * it from there. A load also needs openingPath_ set first; it then passes from the save question
 * to the read, and the path becomes the current one only when the read is done. Results travel up
 * as kDone, kNothingDone (cancelled or nothing to do, no further message) and kFailed.
 * currentFilePath_, mergedFilePath_ and readOnly_ together decide whether a later save may write
 * over the file.
 */
#include "shell/file/network_file_commands.h"

#include <QDir>
#include <QWidget>

#include <filesystem>
#include <system_error>

#include "network/dali_subnet.h"
#include "network/errors.h"
#include "platform/com/hresult.h"
#include "platform/storage/storage.h"
#include "resources/resource_ids.h"
#include "shell/dialogs/file_dialog.h"
#include "shell/dialogs/match_unmatched_dlg.h"
#include "shell/dialogs/merge_or_restore_dlg.h"
#include "shell/file/merge_restore_manager.h"
#include "shell/services/message_box.h"
#include "shell/file/network_file.h"
#include "shell/services/dali_image_list.h"
#include "shell/services/help_service.h"
#include "shell/services/recent_file_list.h"
#include "shell/services/registry_manager.h"
#include "platform/log/log.h"

namespace shell {
namespace {

constexpr platform::Logger kLog("file");

namespace fs = std::filesystem;

// The captions go into operationCaption_. kBackupAsTitle is separate: it is the title of the save
// dialog, while kBackupAsCaption serves the message boxes.
constexpr const char* kNewCaption = "New Network";
constexpr const char* kBackupCaption = "Backup";
constexpr const char* kBackupAsCaption = "Backup As ";
constexpr const char* kBackupAsTitle = "Backup As";
constexpr const char* kMergeCaption = "Merge Network";
constexpr const char* kRestoreCaption = "Restore Network";

constexpr const char* kNewSaveQuestion =
    "System Modification!\n\nDo you want to save the current modifications?";
constexpr const char* kNewAfterFailedSave =
    "An error occured whilst attempting to save the file.\n\nDo you still want to load a new system?";
constexpr const char* kNewFailed = "New System Failure!  The New system\n\t\ncould not be loaded.\n";
constexpr const char* kSaveFailed =
    "An error occurred whilst attempting to save the file.\n\nThe file has not been saved";
// The Before and After texts are halves of one message with the path put between them, so the
// spaces and line breaks at their inner ends matter.
constexpr const char* kFolderGoneBefore = "The directory path ";
constexpr const char* kFolderGoneAfter = " no longer exists.  The file could not be saved.";
constexpr const char* kBadExtension =
    "You have supplied an invalid file extension.\nA Dali file must use the extension 'dal' which is the "
    "default "
    "extension supplied";
constexpr const char* kReadOnlyQuestion =
    "This file can only be opened as read-only.\nAny modifications made to this file will need to be saved "
    "as a new "
    "file.\n\nDo you want to open the file as read-only?";
constexpr const char* kLoadFailureBefore = "Load Failure!\n\nThe file: ";
constexpr const char* kLoadFailureAfter = " could not be loaded.\n";
constexpr const char* kReplaceMergedBefore = "The file ";
constexpr const char* kReplaceMergedAfter =
    " was merged into the network.\nSaving now replaces that file with the merged network.\n\n"
    "Do you want to replace it?";
constexpr const char* kMergeWithItself = "It is not possible to merge a design with itself!";
constexpr const char* kModifiedQuestion =
    "The network has been modified, do you want to save the current modifications?";
// This one has no second half: the caller adds the path and a question mark.
constexpr const char* kLoadAfterFailedSaveBefore =
    "The current network could not be saved.\n\nDo you still wish to load the file: ";
constexpr const char* kExitWithoutSavingQuestion =
    "The network could not be saved.\n\nDo you still want to exit without saving?";
constexpr const char* kMissingFileBefore = "The file ";
constexpr const char* kMissingFileAfter = "\n does not exist!";

// The default answer is set after the box is made, so it replaces whatever MakeMessageBox chose,
// also when none is given. Questions where a hasty Yes would lose data, such as replacing the
// merged file, pass No.
PromptChoice Ask(const std::string& text, const std::string& caption, PromptButtons buttons, PromptIcon icon,
                 std::optional<PromptChoice> defaultChoice = std::nullopt) {
    MessageBoxRequest box = MakeMessageBox(text, caption, buttons, icon);
    box.defaultChoice = defaultChoice;
    return ShowMessageBox(box);
}

// Why a network file could not be opened, in one plain sentence.
std::string OpenProblem(const std::string& path, platform::HRESULT hr) {
    using namespace platform;
    if (hr == STG_E_NOTCOMPOUNDFILE || hr == STG_E_OLDFORMAT || hr == STG_E_INVALIDHEADER) {
        std::error_code ec;
        // An empty file gets its own sentence, being no compound file either. When the size cannot
        // be read, file_size sets ec and the general sentence below is used.
        if (fs::file_size(path, ec) == 0 && !ec) return "The file is empty.";
        return "It is not a network file: the file is not a compound file.";
    }
    if (hr == STG_E_DOCFILETOOLARGE) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(path, ec);
        // The shift by 20 divides by 1048576 and drops the rest: a file of 40000000 bytes is
        // reported as 38 MB, against the limit, which prints as 32 MB. If the size cannot be read
        // the sentence does without the number.
        const std::string held =
            ec ? std::string("the file is") : "at " + std::to_string(size >> 20) + " MB the file is";
        return "It is not a network file: " + held + " far larger than any network file (files over " +
               std::to_string(kMaxNetworkFileSize >> 20) + " MB are not opened).";
    }
    if (hr == STG_E_DOCFILECORRUPT) return "The file is damaged: it is cut short or its structure is broken.";
    if (hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND) return "The file does not exist.";
    std::string text = "It cannot be opened: " + HresultMessage(hr);
    // The system's message may or may not end in a full stop. One is added when missing, since the
    // text is shown as a sentence in the load failure box.
    if (!text.empty() && text.back() != '.') text += '.';
    return text;
}

// A name the save dialog can offer: no folder separators.
std::string ProposedFileName(std::string name) {
    // A slash in a network name would be read as a folder: "Hall A/B" is offered as "Hall A_B".
    // Other characters stay as they are.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

}  // namespace

CNetworkFileCommands::CNetworkFileCommands(IShellServices& services) : services_(services) {}

// ---- state ----

CDaliSubnet* CNetworkFileCommands::Network() { return services_.GetNetwork(); }
IShellFrame* CNetworkFileCommands::Frame() { return services_.GetShellFrame(); }

// Parent for the dialogs. Without a frame it is null, and the dialogs then open without a parent.
QWidget* CNetworkFileCommands::FrameWidget() {
    IShellFrame* frame = Frame();
    return frame ? frame->GetWidget() : nullptr;
}

// Returns a copy made under the lock, so the caller may keep it while the path changes. Methods in
// this class read currentFilePath_ directly, which relies on the path being set on the same thread
// that runs them.
std::string CNetworkFileCommands::CurrentFilePath() const {
    std::lock_guard lock(pathMutex_);
    return currentFilePath_;
}

void CNetworkFileCommands::SetCurrentFilePath(const std::string& path) {
    std::lock_guard lock(pathMutex_);
    currentFilePath_ = path;
}

void CNetworkFileCommands::UpdateTitle() {
    if (Frame() && Frame()->GetWidget())
        Frame()->GetWidget()->setWindowTitle(QString::fromStdString(services_.MainWindowTitle()));
}

void CNetworkFileCommands::CloseDeviceWindows() {
    if (IDeviceWindowManager* windows = services_.GetDeviceWindowManager()) {
        windows->CloseAll();
        windows->ClearSavedLayoutWindows();
    }
}

bool CNetworkFileCommands::IsCurrentFile(const std::string& path) const {
    if (currentFilePath_.empty()) return false;
    std::error_code ec;
    const bool same = fs::equivalent(currentFilePath_, path, ec);
    return ec ? currentFilePath_ == path : same;
}

void CNetworkFileCommands::ShowFileMessage(const std::string& text, const std::string& caption,
                                           PromptIcon icon) {
    (void)Ask(text, caption, PromptButtons::Ok, icon);
}

// True means merge, false means restore, and nullopt that the user cancelled. The result must
// therefore be tested for a value before its bool is used. A set mergeOrRestore_ answers in place
// of the dialog.
std::optional<bool> CNetworkFileCommands::ChooseMergeOrRestore() {
    if (mergeOrRestore_) return mergeOrRestore_(services_.IsOnline());
    CMergeOrRestoreDlg dialog(FrameWidget());
    dialog.SetOnline(services_.IsOnline());
    dialog.SetHelpOpener([this](std::string_view topic) { services_.GetHelpService().ShowTopic(topic); });
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.IsMerge();
}

std::string CNetworkFileCommands::FileDialogFolder() {
    // Never the process's working folder: that is wherever the program was
    // started from, not where the user keeps networks.
    std::error_code ec;
    const fs::path current = fs::path(currentFilePath_).parent_path();
    // A bare file name has an empty parent and a folder may have been removed since, so both cases
    // fall through to the last folder used and then to the home folder.
    if (!current.empty() && fs::is_directory(current, ec)) return current.string();
    const std::string last = services_.GetRegistryManager().GetLastFileFolder();
    // A relative entry is passed over because it would be resolved against the working folder.
    if (!last.empty() && fs::path(last).is_absolute() && fs::is_directory(last, ec)) return last;
    return QDir::homePath().toStdString();
}

FileDialogResult CNetworkFileCommands::ShowNetworkFileDialog(FileDialogRequest request) {
    // Replaces any folder the caller put in the request; the other fields are the caller's.
    request.folder = FileDialogFolder();
    FileDialogResult chosen = ShowFileDialog(request);
    if (chosen.accepted) {
        std::error_code ec;
        // The folder is remembered as soon as a file is chosen, whether or not the save or load
        // that follows succeeds. It is made absolute first, because FileDialogFolder ignores a
        // relative one.
        const fs::path folder = fs::absolute(fs::path(chosen.path), ec).parent_path();
        if (!ec && !folder.empty()) services_.GetRegistryManager().SetLastFileFolder(folder.string());
    }
    return chosen;
}

void CNetworkFileCommands::RefreshChannelGraph() {
    // Every load engine to the graph again, without asking the bus.
    if (Frame()) Frame()->RefreshChannelGraph();
}

// ---- writing ----

int CNetworkFileCommands::WriteNetworkFile(const std::string& path) {
    if (!Network()) return kFailed;
    // The shell:: prefix is needed: without it the name would find this member function instead of
    // the one that writes the file.
    const int r = shell::WriteNetworkFile(path, *Network(), Frame() ? Frame()->GetChannelGraph() : nullptr);
    // After a failure both paths keep their values, so the network still belongs to the file it
    // had.
    if (r == kWriteDone) {
        SetCurrentFilePath(path);
        mergedFilePath_.clear();  // the file holds the network now
    }
    return r == kWriteDone ? kDone : kFailed;
}

// Saves to the current file, or asks for a name when there is none. The order of the checks
// matters: a folder that has gone is reported even if nothing was modified, and the question about
// a merged file comes last, when a write is otherwise possible.
int CNetworkFileCommands::SaveNetwork() {
    if (!Network()) return kFailed;
    if (currentFilePath_.empty()) return SaveNetworkAs(false);
    std::error_code ec;
    const fs::path folder = fs::path(currentFilePath_).parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        ShowFileMessage(kFolderGoneBefore + folder.string() + kFolderGoneAfter, operationCaption_,
                        PromptIcon::Warning);
        return kFailed;
    }
    // The same value also stands for a cancelled dialog. Callers that must tell the two apart ask
    // IsModified before they save, as the load and new commands do.
    if (!Network()->IsModified()) return kNothingDone;
    // A file that cannot be written, or one the user agreed to open
    // read-only, is not written over: the modifications are still unsaved.
    if (readOnly_ || IsReadOnlyFile(currentFilePath_)) {
        kLog.Warning(currentFilePath_ + " is read-only: the network was not saved");
        return kFailed;
    }
    // The current file is the one merged in last: its own content is not in
    // the network, so it is replaced only when the user says so.
    if (!mergedFilePath_.empty() && mergedFilePath_ == currentFilePath_ && fs::exists(currentFilePath_, ec) &&
        Ask(kReplaceMergedBefore + currentFilePath_ + kReplaceMergedAfter, operationCaption_,
            PromptButtons::YesNo, PromptIcon::Warning, PromptChoice::No) != PromptChoice::Yes) {
        // Counts as cancelled, not failed: a load or a new network that was waiting for this save
        // is dropped, and the modifications stay.
        return kNothingDone;
    }
    return WriteNetworkFile(currentFilePath_);
}

// Asks for a name until one can be used or the user gives up, then makes a single attempt to
// write. The flag does not affect the result.
int CNetworkFileCommands::SaveNetworkAs(bool /*backupAs*/) {
    if (!Network()) return kFailed;
    std::string proposed;
    if (currentFilePath_.empty()) {
        const char* name = Network()->GetName();
        proposed = ProposedFileName(name ? name : kUntitledNetworkTitle);
    } else {
        proposed = fs::path(currentFilePath_).filename().string();
    }
    // What a cancel returns. It starts as kNothingDone and turns to kFailed once the dialog has
    // reported an invalid name, so a cancel after such a round is told to the user as a failed
    // save.
    int result = kNothingDone;
    for (;;) {
        FileDialogRequest request;
        request.title = kBackupAsTitle;
        request.proposedName = proposed;
        request.save = true;
        const FileDialogResult chosen = ShowNetworkFileDialog(request);
        if (!chosen.accepted) {
            if (!chosen.invalidName) return result;
            proposed = kUntitledNetworkTitle;
            result = kFailed;
            continue;
        }
        fs::path path(chosen.path);
        // The extension is added only where there is none: "plan" becomes "plan.dal". "plan.v2"
        // already has one, .v2, and is refused below, as is "plan.DAL", because the comparison is
        // case-sensitive.
        if (!path.has_extension()) path += std::string(".") + kNetworkFileExtension;
        if (path.extension().string() != std::string(".") + kNetworkFileExtension) {
            ShowFileMessage(kBadExtension, services_.GetAppName(), PromptIcon::Error);
            // The refused name is offered again so the user can correct it instead of typing it
            // anew.
            proposed = path.filename().string();
            continue;
        }
        // Kept so that a failed write can put the former path back; otherwise the next save would
        // go to a file that was never written.
        const std::string previous = currentFilePath_;
        SetCurrentFilePath(path.string());
        const int r = WriteNetworkFile(path.string());
        if (r != kDone || !Frame()) {
            SetCurrentFilePath(previous);
        } else {
            UpdateTitle();
            // The network now belongs to a file that has just been written. With the flag left
            // set, SaveNetwork would go on refusing.
            readOnly_ = false;
        }
        return r;
    }
}

// ---- reading ----

int CNetworkFileCommands::ReadNetworkFile(bool merge) {
    // LoadNetworkFile adds this reason to its failure box, so one left from an earlier attempt
    // must not survive into this one.
    loadProblem_.clear();
    if (!Network()) return kFailed;
    OpenedNetworkFile file;
    const platform::HRESULT hr = OpenNetworkFile(openingPath_, file);
    if (platform::FAILED(hr)) {
        kLog.Warning(openingPath_ + " could not be opened: " + platform::HresultMessage(hr));
        loadProblem_ = OpenProblem(openingPath_, hr);
        return kFailed;
    }
    // A merge asks nothing here, since it takes the file as a design and does not need to write to
    // it. Declining counts as kFailed with its own reason, so the failure box follows.
    if (file.readOnly && !merge &&
        Ask(kReadOnlyQuestion, operationCaption_, PromptButtons::YesNo, PromptIcon::Warning) !=
            PromptChoice::Yes) {
        loadProblem_ = "It can only be opened read-only, and opening it read-only was declined.";
        return kFailed;
    }
    // For a merge the storages are opened for reading only, even when the file itself could be
    // opened read-write.
    CMergeRestoreManager manager(merge || file.readOnly);
    // The lambda uses this object and is held by the local manager, so it does not outlive the
    // call. A set matchDialogFactory_ takes precedence over the real dialog.
    manager.SetMatchDialogFactory([this](bool mergeRun, bool online) -> std::unique_ptr<IMatchUnmatchedDlg> {
        if (matchDialogFactory_) return matchDialogFactory_(mergeRun, online);
        auto dialog = std::make_unique<CMatchUnmatchedDlg>(FrameWidget(), mergeRun, online);
        dialog->SetHelpOpener(
            [this](std::string_view topic) { services_.GetHelpService().ShowTopic(topic); });
        return dialog;
    });
    // The file's display order belongs to the file's devices only: it is read
    // once they are in the graph.
    CChannelOrderStream order(Frame() ? Frame()->GetChannelGraph() : nullptr);
    // Declared outside the try block because extrasRead is looked at after it.
    NetworkFile::ReadResult read;
    int result = kFailed;
    try {
        // The callback refreshes the graph once the file's devices are in place and before the
        // channel order is read, so the order meets the devices it describes.
        read = manager.Run(*file.root, *Network(), merge, services_.IsOnline(), order.Streams(),
                           [this] { RefreshChannelGraph(); });
        switch (read.status) {
        case NetworkFile::ReadStatus::Done: result = kDone; break;
        case NetworkFile::ReadStatus::NoVersion:
            kLog.Warning(openingPath_ + ": the format version cannot be read");
            loadProblem_ = read.reason;
            // Returns at once, past the graph refresh below: the run ended before it changed
            // anything.
            return kFailed;
        // The result is still kFailed from its declaration, so the reason is shown by
        // LoadNetworkFile.
        case NetworkFile::ReadStatus::NoSystem: loadProblem_ = read.reason; break;
        default: result = kNothingDone;  // the warning has been shown
        }
    } catch (const std::exception& e) {
        // Not taken in: neither half of the file nor the network without
        // its previous devices may count as loaded.
        kLog.Warning(openingPath_ + " could not be loaded: " + e.what());
        loadProblem_ = std::string("It could not be read: ") + e.what();
        // The text is never empty here because of the prefix above, so back() is valid even if
        // what() gives nothing.
        if (loadProblem_.back() != '.') loadProblem_ += '.';
        loadProblem_ += NetworkFile::NewerFormatNote(manager.FormatVersion());
        CDeviceEngineManager& engines = Network()->GetEngineManager();
        // Devices in either set mean that the exception came in the middle of the run, with the
        // previous network still partly moved away. With both sets empty there is nothing to put
        // back.
        if (engines.GetBackupSet().GetCount() > 0 || engines.GetMergeSet().GetCount() > 0) {
            engines.RestoreFromBackup();
        }
        // The run may already have released the events on its way out, so they are resumed only if
        // still held.
        if (Network()->AreEventsSuspended()) Network()->ResumeEvents();
        result = kFailed;
    }
    if (result != kDone) {
        // The graph may have been filled with the file's devices before the run ended, so it is
        // rebuilt from the network as it now stands. After a successful run the callback has
        // already done this.
        RefreshChannelGraph();
        return result;
    }
    // A missing channel order does not undo the load: the devices are in place, and only their
    // display order is not taken from the file.
    if (!read.extrasRead) kLog.Warning(openingPath_ + ": the channel order could not be read");
    // Set by a restore alone, from the way this file was opened. While it is set, SaveNetwork does
    // not write to the current file.
    if (!merge) readOnly_ = file.readOnly;
    return kDone;
}

int CNetworkFileCommands::LoadNetworkFile(bool merge) {
    const int r = ReadNetworkFile(merge);
    // kNothingDone passes without a box: the user cancelled, or the warning about a damaged file
    // has already been shown.
    if (r == kFailed) {
        ShowFileMessage(kLoadFailureBefore + openingPath_ + kLoadFailureAfter + loadProblem_,
                        operationCaption_, PromptIcon::Warning);
    } else if (r == kDone) {
        // The file being left goes to the recent list, and must do so before its path is replaced.
        // Restoring the current file again adds nothing.
        if (!currentFilePath_.empty() && currentFilePath_ != openingPath_)
            services_.GetRecentFiles().Add(currentFilePath_);
        SetCurrentFilePath(openingPath_);
        // The file now named in the title holds only part of the network.
        mergedFilePath_ = merge ? openingPath_ : std::string();
    }
    return r;
}

// Offers to save a modified network, then loads openingPath_. The load goes ahead after a save
// that succeeded, after No, or after a failed save if the user insists; a cancel at any point
// leaves the network as it is.
int CNetworkFileCommands::QuerySaveAndLoad(bool merge) {
    if (!Network()) return kNothingDone;
    try {
        if (Network()->IsModified()) {
            switch (
                Ask(kModifiedQuestion, operationCaption_, PromptButtons::YesNoCancel, PromptIcon::Question)) {
            case PromptChoice::Yes: {
                const int r = SaveNetwork();
                // Cancelling the save dialog cancels the load too.
                if (r == kNothingDone) return kNothingDone;
                if (r == kFailed &&
                    Ask(kLoadAfterFailedSaveBefore + openingPath_ + "?", operationCaption_,
                        PromptButtons::YesNo, PromptIcon::Warning, PromptChoice::No) != PromptChoice::Yes) {
                    return kNothingDone;
                }
                break;
            }
            case PromptChoice::No: break;
            default: return kNothingDone;
            }
        }
        return LoadNetworkFile(merge);
    } catch (const platform::ComError& e) {
        kLog.Warning(openingPath_ + " was not loaded: " + e.what());
        return kFailed;
    }
}

// ---- the save question ----

int CNetworkFileCommands::QuerySaveModified() {
    try {
        return AskToSaveModified();
    } catch (const platform::ComError& e) {
        kLog.Warning(std::string("The network could not be saved: ") + e.what());
        return kFailed;
    }
}

// kDone tells the caller that it may go on: nothing was modified, the save worked, or the user
// chose to lose the changes. kNothingDone means cancelled, and kFailed that the save failed and
// the user chose to stay.
int CNetworkFileCommands::AskToSaveModified() {
    if (!Network() || !Network()->IsModified()) return kDone;
    MessageBoxRequest ask;
    ask.text = kModifiedQuestion;
    ask.caption = operationCaption_;
    ask.buttons = PromptButtons::YesNoCancel;
    ask.icon = PromptIcon::Question;
    switch (ShowMessageBox(ask)) {
    case PromptChoice::Yes: {
        const int r = SaveNetwork();
        // A save that was itself cancelled comes back as kNothingDone and is passed on, so it
        // stops the caller just as Cancel does.
        if (r != kFailed) return r;
        MessageBoxRequest failed;
        failed.text = kExitWithoutSavingQuestion;
        failed.caption = operationCaption_;
        failed.buttons = PromptButtons::YesNo;
        failed.icon = PromptIcon::Warning;
        failed.defaultChoice = PromptChoice::No;
        return ShowMessageBox(failed) == PromptChoice::Yes ? kDone : kFailed;
    }
    case PromptChoice::No: return kDone;
    default: return kNothingDone;
    }
}

// ---- commands ----

void CNetworkFileCommands::OnFileNew() {
    operationCaption_ = kNewCaption;
    try {
        // Stays true for an unmodified network, a successful save or a plain No. A failed save
        // leaves the decision to the user.
        bool goOn = true;
        if (Network() && Network()->IsModified()) {
            switch (
                Ask(kNewSaveQuestion, operationCaption_, PromptButtons::YesNoCancel, PromptIcon::Question)) {
            case PromptChoice::Yes:
                switch (SaveNetwork()) {
                case kFailed:
                    goOn = Ask(kNewAfterFailedSave, operationCaption_, PromptButtons::YesNo,
                               PromptIcon::Warning) == PromptChoice::Yes;
                    break;
                case kNothingDone:
                    // The save dialog was cancelled: the modifications stay.
                    goOn = false;
                    break;
                default: break;
                }
                break;
            case PromptChoice::No: break;
            default: goOn = false; break;
            }
        }
        if (goOn) ResetToNewNetwork();
    } catch (const platform::ComError& e) {
        kLog.Warning(std::string("New network: ") + e.what());
    }
}

void CNetworkFileCommands::ResetToNewNetwork() {
    // Zero is success. On any other value the path and both file marks keep their values, so the
    // old file is not forgotten.
    if (services_.NewNetwork() != 0) {
        ShowFileMessage(kNewFailed, operationCaption_, PromptIcon::Warning);
        return;
    }
    // Must come before the path is cleared, or the file just left would not reach the recent list.
    services_.GetRecentFiles().Add(currentFilePath_);
    SetCurrentFilePath({});
    mergedFilePath_.clear();
    // A new network has no file that could be read-only.
    readOnly_ = false;
    UpdateTitle();
}

void CNetworkFileCommands::OnFileBackup() {
    operationCaption_ = kBackupCaption;
    // kNothingDone stays silent: either there was nothing to save or the user cancelled.
    if (SaveNetwork() == kFailed) ShowFileMessage(kSaveFailed, services_.GetAppName(), PromptIcon::Error);
}

void CNetworkFileCommands::OnFileBackupAs() {
    operationCaption_ = kBackupAsCaption;
    if (SaveNetworkAs(true) == kFailed)
        ShowFileMessage(kSaveFailed, services_.GetAppName(), PromptIcon::Error);
}

void CNetworkFileCommands::OnFileMergeRestore() {
    if (const std::optional<bool> merge = ChooseMergeOrRestore()) (void)ChooseMergeRestoreFile(*merge);
    // Done on each way out, also after a cancel, since the result of the load is not looked at
    // here.
    UpdateTitle();
}

int CNetworkFileCommands::ChooseMergeRestoreFile(bool merge) {
    operationCaption_ = merge ? kMergeCaption : kRestoreCaption;
    FileDialogRequest request;
    request.title = operationCaption_;
    const FileDialogResult chosen = ShowNetworkFileDialog(request);
    if (!chosen.accepted) return kNothingDone;
    openingPath_ = chosen.path;
    // The check comes after openingPath_ is set but before windows are closed or anything is
    // asked, so a refused merge disturbs nothing on screen.
    if (merge && IsCurrentFile(openingPath_)) {
        ShowFileMessage(kMergeWithItself, services_.GetAppName(), PromptIcon::Error);
        return kNothingDone;
    }
    // Closed before the save question, so the windows stay closed even if the user then cancels.
    CloseDeviceWindows();
    return QuerySaveAndLoad(merge);
}

void CNetworkFileCommands::OnFileMruOpen(int id) {
    // Menu ids run on from ID_FILE_MRU_FIRST, which is entry 0; the id two above it gives index 2.
    // An id without an entry is ignored.
    const int index = id - res::ID_FILE_MRU_FIRST;
    const std::optional<std::string> entry = services_.GetRecentFiles().Get(index);
    if (!entry) return;
    openingPath_ = *entry;
    std::error_code ec;
    if (!fs::exists(openingPath_, ec)) {
        ShowFileMessage(kMissingFileBefore + openingPath_ + kMissingFileAfter, services_.GetAppName(),
                        PromptIcon::Error);
        // Dropped from the list by the same index it was read with, so nothing may change the list
        // in between.
        services_.GetRecentFiles().Remove(index);
        return;
    }
    const std::optional<bool> merge = ChooseMergeOrRestore();
    if (!merge) {
        services_.GetRecentFiles().Add(openingPath_);
        return;
    }
    operationCaption_ = *merge ? kMergeCaption : kRestoreCaption;
    // The current file can be in the list too.
    if (*merge && IsCurrentFile(openingPath_)) {
        ShowFileMessage(kMergeWithItself, services_.GetAppName(), PromptIcon::Error);
        return;
    }
    CloseDeviceWindows();
    // The title needs a change only after a completed load, because the current path is replaced
    // only then.
    if (QuerySaveAndLoad(*merge) == kDone && Frame()) {
        UpdateTitle();
        // The first call came before the save question and the load; this one covers windows
        // opened since.
        CloseDeviceWindows();
    }
}

}  // namespace shell
