#pragma once

// The program's message boxes. Any thread may ask: the box is shown on the GUI
// thread (through the GUI bridge) and the caller waits for the answer. Tests
// and tools replace the box with the program's one message-box hook
// (controls/common/message_hook.h), which answers from a script.

#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/common/message_hook.h"
#include "network/app_services.h"

class QDialog;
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

// A box of the text under the caption, owned by the main window, Enter on the box's own choice.
MessageBoxRequest MakeMessageBox(std::string text, std::string caption, PromptButtons buttons,
                                 PromptIcon icon);

// The window that owns boxes asked with ownedByMainWindow (null: none).
void SetMessageBoxOwner(QWidget* owner);

// Shows the box and returns the button pressed. Cancel (or No for Yes/No, Ok
// for Ok alone) when the box cannot be shown because the GUI is gone.
PromptChoice ShowMessageBox(const MessageBoxRequest& request);

// The box of a request as it is shown on a screen whose free area is
// `available`: a message box, or, when that would be taller than the area (a
// box listing many entries), a box of the same caption, icon and buttons
// whose text scrolls in a list that fits. exec() gives the standard button
// pressed. GUI thread.
std::unique_ptr<QDialog> BuildMessageBox(const MessageBoxRequest& request, QWidget* owner,
                                         const QRect& available);
// The object name of the scrolling list in such a box.
inline constexpr const char* kMessageEntriesName = "messageEntries";
// The name of what keeps a box on the screen while the window manager places it; gone once the
// box has been placed.
inline constexpr const char* kMessageBoxKeeperName = "keepOnScreen";

// An Ok box owned by no window: for the start-up and shut-down errors, when
// there is no main window (or not one to trust).
void ShowUnownedMessage(const std::string& text, const std::string& caption, PromptIcon icon);

// A box as the hook sees it, and back; the hook's answer of a choice.
controls::MessageBoxRequest ToHookRequest(const MessageBoxRequest& request);
MessageBoxRequest FromHookRequest(const controls::MessageBoxRequest& request);
QMessageBox::StandardButton ToHookAnswer(PromptChoice choice);

}  // namespace shell
