#pragma once
// The program's one message-box hook: the boxes and beeps of the controls and forms, and the
// shell's boxes (shell/services/message_box.h), go through here, so that tests can script them:
// with a hook set, the hook answers instead of a modal box. Any thread may ask; the hook is
// called on the asking thread.

#include <QMessageBox>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace controls {

struct MessageBoxRequest {
    QWidget* parent = nullptr;
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // The button that Enter presses; NoButton: the box's own choice.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // A box of the program owned by its main window, which the program finds where the box is
    // shown (parent is then not used).
    bool ownedByMainWindow = false;
};

// Returns the button pressed.
using MessageBoxHook = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
using BeepHook = std::function<void()>;

// An empty hook restores the real box (or beep).
void SetMessageBoxHook(MessageBoxHook hook);
void SetBeepHook(BeepHook hook);

QMessageBox::StandardButton ShowMessageBox(const MessageBoxRequest& request);
// The hook's answer, or none when no hook is set.
std::optional<QMessageBox::StandardButton> AskMessageBoxHook(const MessageBoxRequest& request);
// An OK box with the warning icon (MB_ICONWARNING).
void ShowWarningBox(QWidget* parent, const QString& caption, const QString& text);
void Beep();

}  // namespace controls
