// The one wait cursor of the views and the shell: scopes nest, and a worker
// thread shows none.

#include "views/common/wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <thread>

namespace views {
namespace wait_cursor_test {

Qt::CursorShape Shown() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor ? cursor->shape() : Qt::BlankCursor;  // blank: no override
}

TEST(WaitCursorTest, ScopesNestAndTheCursorGoesBackWithTheOutermost) {
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    {
        const CWaitCursor outer;
        EXPECT_EQ(Shown(), Qt::WaitCursor);
        {
            const CWaitCursor inner;
            EXPECT_EQ(Shown(), Qt::WaitCursor);
        }
        EXPECT_EQ(Shown(), Qt::WaitCursor) << "the outer scope still waits";
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Over a cursor someone else set, the wait ends with that one back.
    QGuiApplication::setOverrideCursor(Qt::CrossCursor);
    {
        const CWaitCursor wait;
        EXPECT_EQ(Shown(), Qt::WaitCursor);
    }
    EXPECT_EQ(Shown(), Qt::CrossCursor);
    QGuiApplication::restoreOverrideCursor();
}

TEST(WaitCursorTest, AWorkerThreadShowsNone) {
    bool shownMeanwhile = true;
    std::thread worker([&] {
        const CWaitCursor wait;
        shownMeanwhile = QGuiApplication::overrideCursor() != nullptr;
    });
    worker.join();
    EXPECT_FALSE(shownMeanwhile);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace wait_cursor_test
}  // namespace views
