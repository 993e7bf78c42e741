#pragma once

// The network file dialogs (open and save), with the filter
// "Dali Network Files (*.dal)" and the default extension "dal". Tests and
// tools replace the dialog with a hook that answers from a script. GUI thread.

#include <functional>
#include <string>

namespace shell {

inline constexpr const char* kNetworkFileFilter = "Dali Network Files (*.dal)";
inline constexpr const char* kNetworkFileExtension = "dal";

struct FileDialogRequest {
    std::string title;
    std::string proposedName;  // the file name offered (save)
    std::string folder;        // where the dialog starts; empty: the user's home folder
    bool save = false;         // save: prompts before overwriting; open: the file must exist
};

struct FileDialogResult {
    bool accepted = false;
    std::string path;
    // Closed because the name typed is not a possible file name.
    bool invalidName = false;
};

using FileDialogHook = std::function<FileDialogResult(const FileDialogRequest&)>;

// Replaces the dialog; an empty hook restores it.
void SetFileDialogHook(FileDialogHook hook);

FileDialogResult ShowFileDialog(const FileDialogRequest& request);

}  // namespace shell
