#include "shell/services/command_ui.h"

#include <QAction>
#include <QMenu>
#include <QVariant>

#include "resources/strings.h"

namespace shell {

QAction* MakeCommandAction(int id, const QString& text, QObject* parent, ICommandTarget* target) {
    auto* action = new QAction(text, parent);
    action->setData(id);
    action->setObjectName(QStringLiteral("id%1").arg(id));
    const std::string prompt = res::LoadString(id);
    if (!prompt.empty()) {
        action->setStatusTip(QString::fromStdString(res::PromptStatusText(prompt)));
        action->setToolTip(QString::fromStdString(res::PromptToolTip(prompt)));
    } else {
        action->setToolTip(QString::fromStdString(res::PlainMenuText(text.toStdString())));
    }
    // Menu texts carry their key text after a tab; the keys themselves are
    // the accelerator table's, so the action has no shortcut of its own.
    action->setShortcutVisibleInContextMenu(false);
    if (target != nullptr) {
        QObject::connect(action, &QAction::triggered, action, [action, target, id] {
            // The action may be stale when its state changed since it was
            // shown: ask the update handler again.
            if (target->GetCommandState(id).enabled) target->OnCommand(id);
            UpdateCommandAction(action, *target);
        });
    }
    return action;
}

int CommandId(const QAction* action) {
    if (action == nullptr) return 0;
    bool ok = false;
    const int id = action->data().toInt(&ok);
    return ok ? id : 0;
}

void UpdateCommandAction(QAction* action, ICommandTarget& target) {
    const int id = CommandId(action);
    if (id == 0) return;
    const CommandState s = target.GetCommandState(id);
    action->setEnabled(s.enabled);
    action->setCheckable(s.checkable);
    if (s.checkable) action->setChecked(s.checked);
    if (!s.text.isEmpty() && qobject_cast<QMenu*>(action->parent()) != nullptr && action->text() != s.text) {
        action->setText(s.text);
    }
}

}  // namespace shell
