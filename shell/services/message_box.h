#pragma once

// The program's message boxes. Any thread may ask: the box is shown on the GUI
// thread (through the GUI bridge) and the caller waits for the answer. Tests
// and tools replace the box with a hook that answers from a script.

#include <functional>
#include <optional>
#include <string>

#include "network/app_services.h"

class QWidget;

namespace shell {

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    PromptButtons buttons = PromptButtons::Ok;
    PromptIcon icon = PromptIcon::None;
    // Owned by the main window (when there is one) rather than by no window.
    bool ownedByMainWindow = true;
    // The button that Enter presses; the box's own choice when unset.
    std::optional<PromptChoice> defaultChoice{};
};

using MessageBoxHook = std::function<PromptChoice(const MessageBoxRequest&)>;

// Replaces the shown box; an empty hook restores it. The hook is called on the
// asking thread.
void SetMessageBoxHook(MessageBoxHook hook);

// The window that owns boxes asked with ownedByMainWindow (null: none).
void SetMessageBoxOwner(QWidget* owner);

// Shows the box and returns the button pressed. Cancel (or No for Yes/No, Ok
// for Ok alone) when the box cannot be shown because the GUI is gone.
PromptChoice ShowMessageBox(const MessageBoxRequest& request);

}  // namespace shell
