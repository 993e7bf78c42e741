#include "shell/dialogs/dialog_frame.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLayout>
#include <QMessageBox>
#include <QWindow>

#include "views/common/x11_window_type.h"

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

bool CDialogFrames::IsFixedSize(const QWidget* window) {
    // A message box fixes its size as it lays itself out for showing.
    if (qobject_cast<const QMessageBox*>(window) != nullptr) return true;
    if (window->minimumSize() == window->maximumSize()) return true;
    const QLayout* layout = window->layout();
    return layout != nullptr && layout->sizeConstraint() == QLayout::SetFixedSize;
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
        if (widget->isWindow() && dialog) {
            Frame(widget, owner_.data());
            // A caption and a close box only: a resizable dialog keeps its
            // maximise button.
            if (IsFixedSize(widget) && views::MarkAsFixedDialog(widget) &&
                !widget->testAttribute(Qt::WA_ShowWithoutActivating)) {
                toActivate_.push_back(widget);
            }
        }
    }
    // A window of the toolbar type gets no focus of its own as it is mapped;
    // the dialog asks for it once it is on the screen.
    if (event->type() == QEvent::Expose && watched->isWindowType() && !toActivate_.empty()) {
        auto* window = static_cast<QWindow*>(watched);
        for (auto it = toActivate_.begin(); it != toActivate_.end();) {
            if (it->isNull()) {
                it = toActivate_.erase(it);
            } else if ((*it)->windowHandle() == window && window->isExposed()) {
                it = toActivate_.erase(it);
                window->requestActivate();
            } else {
                ++it;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace shell
