#pragma once
// Drives the editor's modal dialog from a test: the dialog runs its own loop inside the call that
// opens it, so a timer finds it there and hands it to the test.

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <functional>

namespace murrowin::testing {

// Runs open(), which is to show a modal dialog, and drive() on that dialog; a dialog drive() leaves
// open is cancelled, so no test hangs. Whether a dialog was found.
inline bool DriveDialog(const std::function<void()>& open, const std::function<void(QDialog&)>& drive) {
    bool driven = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || driven) return;
        driven = true;
        poll.stop();
        drive(*dialog);
        if (dialog->isVisible()) dialog->reject();
    });
    poll.start();
    open();
    return driven;
}

}  // namespace murrowin::testing
