/*
 * Remembers in shown_ whether the constructor pushed a cursor, so that the destructor pops Qt's
 * stack only then.
 */
#include "views/common/wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

namespace views {

CWaitCursor::CWaitCursor() : shown_(qApp && QThread::currentThread() == qApp->thread()) {
    if (shown_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

CWaitCursor::~CWaitCursor() {
    if (shown_) QGuiApplication::restoreOverrideCursor();
}

}  // namespace views
