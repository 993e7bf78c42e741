#include "shell/dialogs/dialog_frame.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWindow>

namespace shell {

CDialogFrames::CDialogFrames(QWidget* owner) : owner_(owner) {
    if (qApp) qApp->installEventFilter(this);
}

CDialogFrames::~CDialogFrames() {
    if (qApp) qApp->removeEventFilter(this);
}

void CDialogFrames::Frame(QWidget* window, QWidget* owner) {
    if (window == nullptr || !window->isWindow() || window == owner) return;
    QWindow* handle = window->windowHandle();
    if (handle == nullptr) return;
    // A dialog made without a parent (the start-up dialog, a box before the
    // main window exists) is still owned by the main window once it shows.
    if (handle->transientParent() == nullptr && owner != nullptr && owner->isVisible() &&
        owner->windowHandle() != nullptr) {
        handle->setTransientParent(owner->windowHandle());
    }
}

bool CDialogFrames::eventFilter(QObject* watched, QEvent* event) {
    // The show event comes after the native window is made and before it is
    // mapped, when the window manager reads the window's type and owner.
    // Dialogs and windows of the dialog type (History); tool windows (device
    // and property windows) mark themselves. A plain window of its own is
    // never owned (Qt makes it transient for nothing), and keeps its buttons.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const bool dialog = qobject_cast<QDialog*>(widget) != nullptr || widget->windowType() == Qt::Dialog;
        if (widget->isWindow() && dialog) Frame(widget, owner_.data());
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace shell
