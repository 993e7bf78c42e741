/*
 * Asks the user for the path of a network file to open or save, either with a Qt dialog or through
 * a hook put in its place. ShowFileDialog looks for a hook first and builds the modal dialog from
 * the request only when none is set. The Qt dialog's result is a path marked accepted, a mark for
 * an impossible name, or the plain defaults after a cancel.
 */
#include "shell/dialogs/file_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStringList>

#include <filesystem>
#include <mutex>

namespace shell {
namespace {

std::mutex g_mutex;
FileDialogHook g_hook;  // guarded by g_mutex

FileDialogResult ShowQtDialog(const FileDialogRequest& request) {
    QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title));
    // Qt's own default is the working folder, which means nothing to the user.
    dialog.setDirectory(request.folder.empty() ? QDir::homePath() : QString::fromStdString(request.folder));
    dialog.setNameFilter(QString::fromLatin1(kNetworkFileFilter));
    dialog.setDefaultSuffix(QString::fromLatin1(kNetworkFileExtension));
    if (request.save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
        if (!request.proposedName.empty()) dialog.selectFile(QString::fromStdString(request.proposedName));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    FileDialogResult result;
    if (dialog.exec() != QDialog::Accepted) return result;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return result;
    const std::string path = files.front().toStdString();
    // An empty name or a name holding a NUL cannot be a file.
    if (std::filesystem::path(path).filename().empty() || path.find('\0') != std::string::npos) {
        result.invalidName = true;
        return result;
    }
    result.accepted = true;
    result.path = path;
    return result;
}

}  // namespace

void SetFileDialogHook(FileDialogHook hook) {
    std::lock_guard lock(g_mutex);
    g_hook = std::move(hook);
}

FileDialogResult ShowFileDialog(const FileDialogRequest& request) {
    FileDialogHook hook;
    {
        // The lock covers the copy alone: a hook may then call SetFileDialogHook itself without a
        // deadlock, and replacing the hook during the call does not destroy the one running.
        std::lock_guard lock(g_mutex);
        hook = g_hook;
    }
    if (hook) return hook(request);
    return ShowQtDialog(request);
}

}  // namespace shell
