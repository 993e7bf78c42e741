#pragma once

// The main window's insert, scene, identify, load-status, refresh and scene
// export commands: their update states and handlers over the active tree's
// selection, with the questions, messages, wait cursor and windows they need.
// The logic is in insert_commands and scene_commands; this is the frame's
// side of it.

#include <functional>
#include <string>

#include "shell/frame/command_ui.h"
#include "shell/frame/scene_commands.h"

class QWidget;

namespace shell {

class CCorvalaQuorellApp;
class ICommandSelection;

class CFrameCommands final : public ICommandHost {
public:
    using SelectionSource = std::function<ICommandSelection*()>;
    // Where the scene export goes: the chosen file, or empty for Cancel.
    using SaveFileChooser = std::function<std::string(QWidget* parent)>;
    // Runs the identify dialog (tests replace it).
    using IdentifyRunner = std::function<void(CDaliSystem* network, int deviceType, int shortAddress)>;

    CFrameCommands(CCorvalaQuorellApp& app, QWidget* frame, SelectionSource selection);
    ~CFrameCommands() override;
    CFrameCommands(const CFrameCommands&) = delete;
    CFrameCommands& operator=(const CFrameCommands&) = delete;

    // Whether the id is one of these commands.
    static bool Handles(int id);
    CommandState GetState(int id);
    void Run(int id);

    void SetSaveFileChooser(SaveFileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetIdentifyRunner(IdentifyRunner runner) { runIdentify_ = std::move(runner); }

    // ICommandHost
    CDaliSystem* GetNetwork() override;
    bool IsOnline() override;
    int GetUserMode() override;
    bool Confirm(const std::string& text) override;
    void ShowMessage(const std::string& text, PromptIcon icon) override;
    void RunIdentifyDialog(int deviceType, int shortAddress) override;

private:
    void Refresh();
    void PrintScenesToFile();

    CCorvalaQuorellApp& app_;
    QWidget* frame_;
    SelectionSource selection_;
    SaveFileChooser chooseFile_;
    IdentifyRunner runIdentify_;
};

}  // namespace shell
