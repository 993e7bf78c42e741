/*
 * Answers message boxes and beeps from a scripted hook when one is set, and from Qt otherwise.
 * ShowMessageBox asks AskMessageBoxHook first and builds a modal QMessageBox only when that gives
 * no answer; ShowWarningBox takes the same path. Both hooks live in function-local statics, so
 * they exist from their first use.
 */
#include "controls/common/message_hook.h"

#include <QApplication>

#include <mutex>

namespace controls {
namespace {

// The hook is set on the GUI thread and asked on any: a copy is taken under the lock.
std::mutex& BoxHookLock() {
    static std::mutex lock;
    return lock;
}
MessageBoxHook& BoxHook() {
    static MessageBoxHook hook;
    return hook;
}
BeepHook& BeepHookSlot() {
    static BeepHook hook;
    return hook;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) {
    std::lock_guard lock(BoxHookLock());
    BoxHook() = std::move(hook);
}
void SetBeepHook(BeepHook hook) { BeepHookSlot() = std::move(hook); }

std::optional<QMessageBox::StandardButton> AskMessageBoxHook(const MessageBoxRequest& request) {
    // The hook is copied under the lock but called after its release: the mutex is not recursive,
    // so a hook that sets the hook or shows another box would otherwise deadlock.
    MessageBoxHook hook;
    {
        std::lock_guard lock(BoxHookLock());
        hook = BoxHook();
    }
    if (!hook) return std::nullopt;
    return hook(request);
}

QMessageBox::StandardButton ShowMessageBox(const MessageBoxRequest& request) {
    if (const auto answer = AskMessageBoxHook(request)) return *answer;
    QMessageBox box(request.icon, request.caption, request.text, request.buttons, request.parent);
    if (request.defaultButton != QMessageBox::NoButton) box.setDefaultButton(request.defaultButton);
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
