#include "controls/common/message_hook.h"

#include <QApplication>

namespace controls {
namespace {

MessageBoxHook& BoxHook() {
    static MessageBoxHook hook;
    return hook;
}
BeepHook& BeepHookSlot() {
    static BeepHook hook;
    return hook;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { BoxHook() = std::move(hook); }
void SetBeepHook(BeepHook hook) { BeepHookSlot() = std::move(hook); }

QMessageBox::StandardButton ShowMessageBox(const MessageBoxRequest& request) {
    if (const MessageBoxHook& hook = BoxHook()) return hook(request);
    QMessageBox box(request.icon, request.caption, request.text, request.buttons, request.parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowWarningBox(QWidget* parent, const QString& caption, const QString& text) {
    ShowMessageBox({parent, text, caption, QMessageBox::Warning, QMessageBox::Ok});
}

void Beep() {
    if (const BeepHook& hook = BeepHookSlot()) {
        hook();
        return;
    }
    QApplication::beep();
}

}  // namespace controls
