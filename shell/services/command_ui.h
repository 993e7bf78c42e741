#pragma once

// Commands by their numeric ids: every menu item, toolbar button and
// accelerator is a QAction or shortcut carrying its command id, which runs
// through the main window's command target. Before a menu shows and after a
// state change the target's update handler sets each action's state.

#include <QString>

class QAction;
class QObject;

namespace shell {

struct CommandState {
    bool enabled = false;
    bool checkable = false;
    bool checked = false;
    // A new menu text ("&Copy Group #3\tCtrl+C"); empty: the text stays.
    QString text;
};

class ICommandTarget {
public:
    virtual ~ICommandTarget() = default;
    // Runs a command; the caller has checked that its update handler enables it.
    virtual void OnCommand(int id) = 0;
    virtual CommandState GetCommandState(int id) = 0;
};

// A QAction for a command: the text as the menus give it ("Cu&t\tCtrl+X"),
// status tip and tooltip from the string table; triggering it runs the command
// when it is enabled.
QAction* MakeCommandAction(int id, const QString& text, QObject* parent, ICommandTarget* target);
// The command id of an action; 0 for none.
int CommandId(const QAction* action);
// Sets the action's state (and, for a menu item, a new text) from the
// target's update handler.
void UpdateCommandAction(QAction* action, ICommandTarget& target);

}  // namespace shell
