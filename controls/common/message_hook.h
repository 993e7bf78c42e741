#pragma once
// Warning boxes and beeps of the controls and forms go through here, so that tests can script
// them: with a hook set, the hook answers instead of a modal box.

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace controls {

struct MessageBoxRequest {
    QWidget* parent = nullptr;
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

// Returns the button pressed.
using MessageBoxHook = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;
using BeepHook = std::function<void()>;

// An empty hook restores the real box (or beep).
void SetMessageBoxHook(MessageBoxHook hook);
void SetBeepHook(BeepHook hook);

QMessageBox::StandardButton ShowMessageBox(const MessageBoxRequest& request);
// An OK box with the warning icon (MB_ICONWARNING).
void ShowWarningBox(QWidget* parent, const QString& caption, const QString& text);
void Beep();

}  // namespace controls
