// The main window's toolbars on the screens people have (ctest runs this
// suite on a 1280 x 1024 and a 1366 x 768 screen under openbox): maximised,
// every button of every bar is in sight, none in an overflow menu, and the
// window's picture says so.

#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>

#include "shell/frame/toolbar_manager.h"
#include "shell/tests/wm/wm_frame_fixture.h"

namespace shell {
namespace toolbars_wm_test {

using namespace testing::wm;

constexpr int kSmallestScreenWidth = 1280;

class UnderWindowManagerToolbars : public testing::wm::WindowManagerFrameTest {};

// The buttons of a bar that are not where the user sees them: hidden, cut
// off by the bar's end or outside the window.
QStringList HiddenButtons(const QToolBar& bar, const QWidget& window) {
    QStringList hidden;
    const QRect inWindow = window.rect();
    for (QAction* action : bar.actions()) {
        if (action->isSeparator() || !action->isVisible()) continue;
        const QWidget* button = bar.widgetForAction(action);
        const bool shown = button != nullptr && button->isVisible() &&
                           bar.rect().contains(button->geometry()) &&
                           inWindow.contains(QRect(button->mapTo(&window, QPoint(0, 0)), button->size()));
        if (!shown) hidden << action->text();
    }
    return hidden;
}

TEST_F(UnderWindowManagerToolbars, EveryButtonIsInSightWhenMaximised) {
    const QSize screen = QGuiApplication::primaryScreen()->size();
    if (screen.width() < kSmallestScreenWidth)
        GTEST_SKIP() << "The screen is " << screen.width()
                     << " pixels wide; this suite runs on 1280 and 1366";
    CMainFrame& frame = Start();
    ShowFrame(frame);
    QList<QToolBar*> bars;
    for (const char* name : {"toolbarMain", "toolbarLoads", "toolbarControls"}) {
        if (auto* bar = frame.findChild<QToolBar*>(QString::fromLatin1(name))) bars << bar;
    }
    ASSERT_EQ(bars.size(), CToolbarManager::kBarCount);
    // The window manager's size and the rows the bars take settle after the maximise.
    auto allInSight = [&] {
        if (frame.width() < screen.width() - 40) return false;
        for (const QToolBar* bar : bars) {
            if (!bar->isVisible() || !HiddenButtons(*bar, frame).isEmpty()) return false;
        }
        return true;
    };
    const bool settled = WaitFor(allInSight);
    SaveScreen(QStringLiteral("wm_toolbars_%1x%2").arg(screen.width()).arg(screen.height()));
    EXPECT_TRUE(settled) << "the window is " << frame.width() << " wide";
    for (const QToolBar* bar : bars) {
        SCOPED_TRACE(bar->windowTitle().toStdString());
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(HiddenButtons(*bar, frame).join(", ").toStdString(), "");
        // No overflow menu ("»") in sight.
        for (const QToolButton* extension :
             bar->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
            EXPECT_FALSE(extension->isVisible()) << "the bar overflows into its menu";
    }
}

}  // namespace toolbars_wm_test
}  // namespace shell
