// The device windows under a real X server and window manager (ctest runs
// these through run_under_window_manager.sh on a 1024x768 Xvfb screen with
// openbox): a window opened from the tree lies on the screen, is raised, and
// stays above the main window when the user clicks the main window; 63 windows
// all stay on the screen. The fixed-size dialogs and message boxes offer a
// caption and a close box only, every property window has the program's
// icon, the start-up dialog shows again where it stood, and the left pane
// at the first start shows the default device labels whole. The stacking
// order, the active window and a window's allowed actions are read from the
// window manager's own properties. Without an X server and a window manager
// each test skips and says why.

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMessageBox>
#include <QScrollBar>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "controls/common/message_hook.h"
#include "dali/device_catalogue.h"
#include "engines/engine_factory.h"
#include "engines/load_device_eng.h"
#include "network/dali_subnet.h"
#include "shell/trees/left_pane.h"
#include "resources/resource_ids.h"
#include "shell/app/splash_wnd.h"
#include "shell/dialogs/dlg_offline.h"
#include "shell/dialogs/dual_progress.h"
#include "shell/dialogs/identify_dlg.h"
#include "shell/dialogs/preferences_dlg.h"
#include "shell/dialogs/send_command_dlg.h"
#include "shell/frame/frame_commands.h"
#include "views/forms/configuration_container.h"
#include "views/windows/history_ui.h"
#include "shell/tests/control_modules.h"
#include "shell/tests/offline_frame_fixture.h"
#include "shell/tests/wm/wm_input.h"
#include "shell/trees/treeview_layouts.h"

namespace shell {
namespace window_manager_test {

constexpr int kLed = 6;
// How long the window manager may take to map, manage or activate a window
// on a busy machine in a sanitizer build.
constexpr int kWindowManagerTimeoutMs = 30000;

using testing::wm::RootWindows;
using testing::wm::RunTool;

// Bottom to top, as the window manager stacks its clients.
std::vector<WId> Stacking() { return RootWindows("_NET_CLIENT_LIST_STACKING"); }

using testing::wm::ActiveWindow;

// Position in the stacking order, -1 when the window manager does not list it.
int StackIndex(const std::vector<WId>& stacking, WId id) {
    for (std::size_t i = 0; i < stacking.size(); ++i) {
        if (stacking[i] == id) return static_cast<int>(i);
    }
    return -1;
}

bool Decorated(const QWidget* w) { return w && w->isVisible() && w->frameGeometry() != w->geometry(); }

// The atom names of a window's atom-list property ("NAME(ATOM) = A, B").
QStringList WindowAtoms(WId id, const char* property) {
    const std::optional<QString> out =
        RunTool("xprop", {"-id", QString::number(id), QString::fromLatin1(property)});
    const qsizetype equals = out ? out->indexOf('=') : -1;
    if (equals < 0) return {};
    QStringList atoms;
    for (const QString& part : out->mid(equals + 1).split(',', Qt::SkipEmptyParts)) atoms << part.trimmed();
    return atoms;
}

// The Motif hints' numbers: flags, functions, decorations, ...
std::vector<unsigned long> MotifHints(WId id) {
    std::vector<unsigned long> values;
    const std::optional<QString> out = RunTool("xprop", {"-id", QString::number(id), "_MOTIF_WM_HINTS"});
    const qsizetype equals = out ? out->indexOf('=') : -1;
    if (equals < 0) return values;
    for (const QString& part : out->mid(equals + 1).split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const unsigned long v = part.trimmed().toULong(&ok, 16);
        if (ok) values.push_back(v);
    }
    return values;
}

constexpr unsigned long kMotifFunctionMinimise = 0x08;
constexpr unsigned long kMotifFunctionMaximise = 0x10;
constexpr unsigned long kMotifFunctionClose = 0x20;
constexpr unsigned long kMotifDecorationTitle = 0x08;
constexpr unsigned long kMotifDecorationMinimise = 0x20;
constexpr unsigned long kMotifDecorationMaximise = 0x40;

class UnderWindowManager : public testing::OfflineFrameTest {
protected:
    void SetUp() override {
        OfflineFrameTest::SetUp();
        if (const char* why = std::getenv("QUORELL_WM_SKIP")) {
            GTEST_SKIP() << "No X server with a window manager here: " << why;
        }
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "No X server with a window manager here: the platform is "
                         << QGuiApplication::platformName().toStdString()
                         << " (ctest runs these under Xvfb and openbox)";
        }
        if (RootWindows("_NET_SUPPORTING_WM_CHECK").empty()) {
            GTEST_SKIP() << "No window manager runs on this X display (or xprop is missing)";
        }
    }

    CMainFrame& StartMaximised(int loads) {
        CMainFrame& frame = StartOffline({});
        CSplashWnd::HideSplashScreen();
        CDaliSubnet* net = app_->GetNetwork();
        for (int a = 0; a < loads; ++a) {
            auto load = std::make_unique<CpLoadDeviceEng>(kLed, static_cast<uint8_t>(a));
            CpLoadDeviceEng* raw = load.get();
            EXPECT_EQ(net->GetMainSet().ReplaceAt(a, std::move(load)), 0);
            raw->SetSystem(net);
            raw->SetReplyEmulation(true);
            raw->SetName(("Load " + std::to_string(a + 1)).c_str());
        }
        frame.RefreshViews(false);  // the trees from the engines, no bus traffic
        frame.showMaximized();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame, kWindowManagerTimeoutMs));
        frame.activateWindow();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return ActiveWindow() == frame.winId(); }, kWindowManagerTimeoutMs));
        return frame;
    }
    QRect Available(const CMainFrame& frame) const { return frame.screen()->availableGeometry(); }
    QWidget* DeviceWindow(int address) {
        return app_->GetDeviceWindowManager()->GetDeviceWindow(address).GetWindow();
    }
    static void ClickLabel(CTreeviewCtrl& tree, QTreeWidgetItem* item) {
        const QRect r = tree.visualItemRect(item);
        QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                          QPoint(r.left() + tree.iconSize().width() + 10, r.center().y()));
    }
    // A click on the device's item in the device layout, as the user opens it.
    QWidget* OpenFromTree(CMainFrame& frame, int address) {
        CTreeviewCtrlDevice* tree = frame.GetSplitter()->GetLeftPane()->GetDeviceTree();
        QTreeWidgetItem* item = tree->FindDeviceItem(address);
        if (item == nullptr) return nullptr;
        ClickLabel(*tree, item);
        QWidget* w = DeviceWindow(address);
        if (w == nullptr || !QTest::qWaitFor([w] { return Decorated(w); }, kWindowManagerTimeoutMs))
            return nullptr;
        // Mapped and decorated; the window manager lists it once it manages it.
        (void)QTest::qWaitFor([w] { return StackIndex(Stacking(), w->winId()) >= 0; },
                              kWindowManagerTimeoutMs);
        return w;
    }
};

TEST_F(UnderWindowManager, AWindowFromTheTreeIsOnScreenRaisedAndStaysAboveTheMainWindow) {
    CMainFrame& frame = StartMaximised(3);
    frame.GetSplitter()->GetLeftPane()->GetTab()->SetLayout(CLeftPane::kDeviceLayout);
    QCoreApplication::processEvents();
    const QRect area = Available(frame);

    for (int a = 0; a < 3; ++a) {
        QWidget* w = OpenFromTree(frame, a);
        ASSERT_NE(w, nullptr) << "window " << a << " did not open";
        EXPECT_TRUE(area.contains(w->frameGeometry()))
            << "window " << a << " at " << w->frameGeometry().x() << "," << w->frameGeometry().y() << " size "
            << w->frameGeometry().width() << "x" << w->frameGeometry().height();
        // Raised: the newest window is on top of everything.
        const std::vector<WId> stacking = Stacking();
        ASSERT_FALSE(stacking.empty());
        EXPECT_EQ(stacking.back(), w->winId()) << "window " << a << " is not on top";
        EXPECT_GT(StackIndex(stacking, w->winId()), StackIndex(stacking, frame.winId()));
    }

    // A real click on the main window's status bar: the window manager
    // activates and raises the main window, and keeps its device windows
    // above it.
    const QPoint click = frame.statusBar()->mapToGlobal(QPoint(20, frame.statusBar()->height() / 2));
    ASSERT_TRUE(RunTool("xdotool", {"mousemove", "--sync", QString::number(click.x()),
                                    QString::number(click.y()), "click", "1"}))
        << "xdotool could not click";
    EXPECT_TRUE(QTest::qWaitFor([&] { return ActiveWindow() == frame.winId(); }, kWindowManagerTimeoutMs));
    QCoreApplication::processEvents();
    const std::vector<WId> stacking = Stacking();
    const int main = StackIndex(stacking, frame.winId());
    ASSERT_GE(main, 0);
    for (int a = 0; a < 3; ++a) {
        EXPECT_GT(StackIndex(stacking, DeviceWindow(a)->winId()), main) << "window " << a << " fell behind";
        EXPECT_TRUE(DeviceWindow(a)->isVisible()) << a;
    }

    // The whole screen as the user sees it.
    QTest::qWait(50);  // one repaint of the windows just raised over
    const QPixmap screen = frame.screen()->grabWindow(0);
    QDir().mkpath(QUORELL_SCREENSHOT_DIR);
    EXPECT_TRUE(
        screen.save(QStringLiteral(QUORELL_SCREENSHOT_DIR "/wm_main_window_three_device_windows.png")));
}

// As a tool window on Windows: a caption that reads whole and a close box,
// neither a minimise nor a maximise button, as the window manager itself says.
TEST_F(UnderWindowManager, DeviceWindowsHaveACaptionAndACloseBoxOnly) {
    CMainFrame& frame = StartMaximised(2);
    frame.GetSplitter()->GetLeftPane()->GetTab()->SetLayout(CLeftPane::kDeviceLayout);
    QCoreApplication::processEvents();
    for (int a = 0; a < 2; ++a) {
        QWidget* w = OpenFromTree(frame, a);
        ASSERT_NE(w, nullptr) << "window " << a << " did not open";
        const QStringList actions = WindowAtoms(w->winId(), "_NET_WM_ALLOWED_ACTIONS");
        ASSERT_FALSE(actions.isEmpty()) << "the window manager lists no actions for window " << a;
        EXPECT_TRUE(actions.contains("_NET_WM_ACTION_CLOSE")) << actions.join(' ').toStdString();
        EXPECT_TRUE(actions.contains("_NET_WM_ACTION_MOVE")) << actions.join(' ').toStdString();
        EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MINIMIZE")) << actions.join(' ').toStdString();
        EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MAXIMIZE_HORZ")) << actions.join(' ').toStdString();
        const std::vector<unsigned long> motif = MotifHints(w->winId());
        ASSERT_GE(motif.size(), 3u);
        EXPECT_EQ(motif[1] & (kMotifFunctionMinimise | kMotifFunctionMaximise | kMotifFunctionClose),
                  kMotifFunctionClose);
        EXPECT_EQ(motif[2] & (kMotifDecorationTitle | kMotifDecorationMinimise | kMotifDecorationMaximise),
                  kMotifDecorationTitle);
        // The caption: the device's address, with room for it beside the
        // icon and the close box (each about a caption's height wide).
        EXPECT_EQ(w->windowTitle(), QStringLiteral("@%1").arg(a + 1));
        const int caption = w->geometry().top() - w->frameGeometry().top();
        ASSERT_GT(caption, 0);
        const int room = w->frameGeometry().width() - 3 * caption;
        EXPECT_GE(room, QFontMetrics(QApplication::font()).horizontalAdvance(w->windowTitle()))
            << "window " << a << " is " << w->frameGeometry().width() << " wide, its caption " << caption
            << " high";
    }
}

// The main window's close box while the application-modal progress window
// shows does what Alt+F4 on the progress window does: the close waits for the
// procedure's end, and then the program closes.
TEST_F(UnderWindowManager, TheMainWindowsCloseBoxDuringAProcedureClosesAtItsEnd) {
    CMainFrame& frame = StartMaximised(0);
    // The progress calls come from a worker, as a procedure's do.
    auto onWorker = [](auto fn) { std::thread(fn).join(); };
    onWorker([this] { EXPECT_TRUE(app_->BeginProgress(1)); });
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            CDualProgress* progress = app_->GetProgressWindow();
            return progress && Decorated(progress) && QApplication::activeModalWidget() == progress;
        },
        kWindowManagerTimeoutMs));
    ASSERT_FALSE(app_->IsCloseHeld());
    // The close box at the right end of the main window's caption.
    const QRect outer = frame.frameGeometry();
    const int caption = frame.geometry().top() - outer.top();
    ASSERT_GT(caption, 0);
    const QPoint box(outer.right() - caption / 2 - 2, outer.top() + caption / 2);
    ASSERT_TRUE(RunTool(
        "xdotool", {"mousemove", "--sync", QString::number(box.x()), QString::number(box.y()), "click", "1"}))
        << "xdotool could not click";
    EXPECT_TRUE(QTest::qWaitFor([&] { return app_->IsCloseHeld(); }, kWindowManagerTimeoutMs))
        << "the close box at " << box.x() << "," << box.y() << " was not heard";
    EXPECT_TRUE(frame.isVisible()) << "the procedure runs to its end first";
    onWorker([this] { app_->EndProgress(1); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return !frame.isVisible(); }, kWindowManagerTimeoutMs));
    EXPECT_FALSE(app_->IsCloseHeld());
}

// A procedure's progress window ends while it is the active window (as each
// refresh's does), three times, the next one started before the last has gone:
// the program runs on and the main window takes the activation back.
TEST_F(UnderWindowManager, AProgressWindowEndingWhileActiveLeavesTheProgramRunning) {
    CMainFrame& frame = StartMaximised(2);
    auto onWorker = [](auto fn) { std::thread(fn).join(); };
    const auto activeProgress = [&] {
        CDualProgress* progress = app_->GetProgressWindow();
        return progress && Decorated(progress) && QApplication::activeWindow() == progress;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        onWorker([this] { EXPECT_TRUE(app_->BeginProgress(1)); });
        ASSERT_TRUE(QTest::qWaitFor(activeProgress, kWindowManagerTimeoutMs));
        if (round == 2) {
            // The next procedure begins at once: a window of its own, the last one still going.
            onWorker([this] {
                app_->EndProgress(1);
                EXPECT_TRUE(app_->BeginProgress(1));
            });
            ASSERT_TRUE(QTest::qWaitFor(activeProgress, kWindowManagerTimeoutMs));
        }
        onWorker([this] { app_->EndProgress(1); });
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return app_->GetProgressWindow() == nullptr; }, kWindowManagerTimeoutMs));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return ActiveWindow() == frame.winId(); }, kWindowManagerTimeoutMs));
        EXPECT_TRUE(frame.isVisible());
    }
}

// Managed as the window manager itself says: listed among its clients and
// framed (Qt may learn of the frame later).
bool Managed(const QWidget* w) {
    if (!w->isVisible() || StackIndex(Stacking(), w->winId()) < 0) return false;
    const std::optional<QString> extents =
        RunTool("xprop", {"-id", QString::number(w->winId()), "_NET_FRAME_EXTENTS"});
    return extents && extents->contains('=');
}

// Shows a window and waits until the window manager manages it (mapped,
// framed, its allowed actions set).
::testing::AssertionResult ShowManaged(QWidget* w) {
    w->show();
    if (!QTest::qWaitFor([w] { return Decorated(w) || Managed(w); }, kWindowManagerTimeoutMs)) {
        return ::testing::AssertionFailure()
               << "not managed: visible " << w->isVisible() << ", frame " << w->frameGeometry().width() << "x"
               << w->frameGeometry().height() << ", managed " << (StackIndex(Stacking(), w->winId()) >= 0)
               << ", "
               << RunTool("xprop", {"-id", QString::number(w->winId()), "WM_STATE", "_NET_FRAME_EXTENTS",
                                    "_NET_WM_WINDOW_TYPE", "WM_TRANSIENT_FOR"})
                      .value_or("?")
                      .toStdString();
    }
    if (!QTest::qWaitFor([w] { return !WindowAtoms(w->winId(), "_NET_WM_ALLOWED_ACTIONS").isEmpty(); },
                         kWindowManagerTimeoutMs)) {
        return ::testing::AssertionFailure() << "no allowed actions";
    }
    return ::testing::AssertionSuccess();
}

// The window WM_TRANSIENT_FOR names, 0 for none.
WId TransientFor(WId id) {
    const std::optional<QString> out = RunTool("xprop", {"-id", QString::number(id), "WM_TRANSIENT_FOR"});
    const qsizetype hash = out ? out->indexOf('#') : -1;
    return hash < 0 ? 0 : out->mid(hash + 1).trimmed().toULongLong(nullptr, 16);
}

// As a dialog on Windows: owned by the main window, a caption and a close box,
// and neither a minimise nor a maximise button unless it can be resized.
void ExpectOwnedCaptionAndClose(const QWidget* w, const QWidget& frame, bool resizable, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(TransientFor(w->winId()), frame.winId()) << "not owned by the main window";
    const QStringList actions = WindowAtoms(w->winId(), "_NET_WM_ALLOWED_ACTIONS");
    const std::string list = actions.join(' ').toStdString();
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_CLOSE")) << list;
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_MOVE")) << list;
    EXPECT_EQ(actions.contains("_NET_WM_ACTION_RESIZE"), resizable) << list;
    if (!resizable) {
        EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MINIMIZE")) << list;
        EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MAXIMIZE_HORZ")) << list;
        EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MAXIMIZE_VERT")) << list;
    }
}

// Shown, managed and then given the keyboard, as the window manager gives it
// to a dialog the program activates.
::testing::AssertionResult ShowManagedAndActive(QWidget* w) {
    if (::testing::AssertionResult shown = ShowManaged(w); !shown) return shown;
    if (!QTest::qWaitFor([w] { return ActiveWindow() == w->winId(); }, kWindowManagerTimeoutMs)) {
        return ::testing::AssertionFailure() << "not activated; the active window is " << ActiveWindow();
    }
    return ::testing::AssertionSuccess();
}

TEST_F(UnderWindowManager, DialogsAreOwnedAndTheFixedOnesHaveACaptionAndACloseBoxOnly) {
    ASSERT_NO_FATAL_FAILURE(testing::RegisterControlModules());
    CMainFrame& frame = StartMaximised(1);

    // About, as Help > About runs it (modal), read while it shows.
    bool aboutSeen = false;
    frame.GetFrameCommands()->SetDialogRunner([&](QDialog& dialog) {
        if (ShowManagedAndActive(&dialog)) {
            aboutSeen = true;
            ExpectOwnedCaptionAndClose(&dialog, frame, false, "About");
        }
        return QDialog::Rejected;
    });
    frame.OnCommand(res::ID_APP_ABOUT);
    EXPECT_TRUE(aboutSeen) << "About did not show";

    // The start-up dialog is made without a parent; it is owned all the same.
    CDlgOffline startup(app_->GetAppName(), app_->GetRegistryManager().GetUserMode());
    startup.Prepare({}, StartupPreselection{}, {});
    startup.setWindowModality(Qt::ApplicationModal);
    ASSERT_TRUE(ShowManagedAndActive(&startup));
    ExpectOwnedCaptionAndClose(&startup, frame, false, "start-up dialog");
    startup.hide();

    // Message boxes as the program's questions are: one made without a
    // parent, as a worker's Retry question is, and the close question owned
    // by the main window.
    QMessageBox retry(QMessageBox::Question, QString::fromStdString(app_->GetAppName()),
                      QStringLiteral("Do you want to retry?"), QMessageBox::Retry | QMessageBox::Cancel);
    retry.setWindowModality(Qt::ApplicationModal);
    ASSERT_TRUE(ShowManagedAndActive(&retry));
    ExpectOwnedCaptionAndClose(&retry, frame, false, "Retry question");
    retry.hide();
    QMessageBox close(
        QMessageBox::Warning, QString::fromStdString(app_->GetAppName()),
        QStringLiteral("System Modification!\n\nDo you want to save the current modifications?"),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, &frame);
    close.setWindowModality(Qt::ApplicationModal);
    ASSERT_TRUE(ShowManagedAndActive(&close));
    ExpectOwnedCaptionAndClose(&close, frame, false, "close question");
    close.hide();

    CPreferencesDlg preferences(app_->GetRegistryManager(), &frame);
    preferences.setWindowModality(Qt::ApplicationModal);
    ASSERT_TRUE(ShowManagedAndActive(&preferences));
    ExpectOwnedCaptionAndClose(&preferences, frame, false, "Preferences");
    preferences.hide();

    CIdentifyDlg identify(app_->GetNetwork(), app_->GetAppName(), &frame);
    ASSERT_TRUE(ShowManaged(&identify));
    ExpectOwnedCaptionAndClose(&identify, frame, false, "Identify Device");
    identify.hide();

    // Modeless: it takes the keyboard as it shows all the same.
    CSendCommandDlg send(&frame, app_->GetNetwork(), app_->GetRegistryManager().GetUserMode(),
                         app_->GetAppName());
    ASSERT_TRUE(ShowManagedAndActive(&send));
    ExpectOwnedCaptionAndClose(&send, frame, false, "Send Command");
    send.hide();

    // The progress window, as a procedure opens it from a worker.
    std::thread([this] { EXPECT_TRUE(app_->BeginProgress(1)); }).join();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return app_->GetProgressWindow() != nullptr; }, kWindowManagerTimeoutMs));
    CDualProgress* progress = app_->GetProgressWindow();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Decorated(progress) || Managed(progress); }, kWindowManagerTimeoutMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !WindowAtoms(progress->winId(), "_NET_WM_ALLOWED_ACTIONS").isEmpty(); },
                        kWindowManagerTimeoutMs));
    ExpectOwnedCaptionAndClose(progress, frame, false, "progress window");
    std::thread([this] { app_->EndProgress(1); }).join();

    // History keeps its size grip: resizable.
    views::CHistoryUI* history = app_->OpenHistoryWindow();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !WindowAtoms(history->winId(), "_NET_WM_ALLOWED_ACTIONS").isEmpty(); },
                        kWindowManagerTimeoutMs));
    ExpectOwnedCaptionAndClose(history, frame, true, "History");
}

// Openbox minimises an owned window together with the window that owns it:
// the history window offers no minimise, and a request to minimise it (as
// its window menu or a taskbar would send) leaves the main window on the
// screen.
TEST_F(UnderWindowManager, MinimisingTheHistoryWindowLeavesTheMainWindowOnTheScreen) {
    CMainFrame& frame = StartMaximised(1);
    views::CHistoryUI* history = app_->OpenHistoryWindow();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Managed(history); }, kWindowManagerTimeoutMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !WindowAtoms(history->winId(), "_NET_WM_ALLOWED_ACTIONS").isEmpty(); },
                        kWindowManagerTimeoutMs));
    const QStringList actions = WindowAtoms(history->winId(), "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_FALSE(actions.contains("_NET_WM_ACTION_MINIMIZE")) << actions.join(' ').toStdString();
    EXPECT_TRUE(actions.contains("_NET_WM_ACTION_RESIZE")) << actions.join(' ').toStdString();
    testing::wm::SaveScreen(QStringLiteral("wm_history_window"));

    // The request, then a move the window manager carries out after it.
    const QString id = QString::number(history->winId());
    ASSERT_TRUE(RunTool("xdotool", {"windowminimize", id}).has_value());
    const QPoint was = history->frameGeometry().topLeft();
    const QPoint to = was + QPoint(30, 20);
    ASSERT_TRUE(RunTool("xdotool", {"windowmove", id, QString::number(to.x()), QString::number(to.y())}));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return history->frameGeometry().topLeft() != was; }, kWindowManagerTimeoutMs))
        << "the window manager did not get that far";
    EXPECT_FALSE(frame.isMinimized()) << "the main window went with the history window";
    EXPECT_FALSE(WindowAtoms(frame.winId(), "_NET_WM_STATE").contains("_NET_WM_STATE_HIDDEN"));
    EXPECT_TRUE(frame.isVisible());
}

// After Retry the start-up dialog shows again where it stood (the same
// dialog is shown again), however often.
TEST_F(UnderWindowManager, TheStartupDialogComesBackWhereItStood) {
    StartMaximised(0);
    CDlgOffline startup(app_->GetAppName(), app_->GetRegistryManager().GetUserMode());
    startup.setWindowModality(Qt::ApplicationModal);
    std::optional<QRect> first;
    for (int showing = 0; showing < 3; ++showing) {
        SCOPED_TRACE(showing);
        startup.Prepare({}, StartupPreselection{}, {});
        ASSERT_TRUE(ShowManaged(&startup));
        // The window manager's last word on where it stands.
        QRect at;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QRect now = startup.frameGeometry();
                const bool settled = now == at;
                at = now;
                QTest::qWait(100);
                return settled;
            },
            kWindowManagerTimeoutMs));
        if (!first) {
            first = at;
        } else {
            EXPECT_EQ(at.topLeft(), first->topLeft())
                << "first at " << first->x() << "," << first->y() << ", now at " << at.x() << "," << at.y();
            EXPECT_EQ(at.size(), first->size());
        }
        startup.done(QDialog::Accepted);
        ASSERT_TRUE(QTest::qWaitFor([&] { return StackIndex(Stacking(), startup.winId()) < 0; },
                                    kWindowManagerTimeoutMs));
    }
}

// The icon the window manager has for a window (_NET_WM_ICON as xprop prints it).
QString WindowIcon(WId id) {
    return RunTool("xprop", {"-id", QString::number(id), "-notype", "_NET_WM_ICON"}).value_or(QString());
}

// The property window's caption shows the program's icon, whatever the form.
TEST_F(UnderWindowManager, EveryPropertyWindowHasTheProgramsIcon) {
    ASSERT_NO_FATAL_FAILURE(testing::RegisterControlModules());
    testing::MessageBoxRecorder boxes;  // the shell's and the forms' boxes
    CMainFrame& frame = StartMaximised(0);
    const QString programIcon = WindowIcon(frame.winId());
    ASSERT_TRUE(programIcon.contains("Icon")) << programIcon.left(200).toStdString();
    struct Item {
        const char* what;
        int deviceType;
        int subDevice;
    };
    const Item items[] = {
        {"load", kLed, -1},           {"push-button panel", 259, -1}, {"key of a push-button panel", 259, 0},
        {"EnOcean gateway", 364, -1}, {"EnOcean button", 365, -1},    {"IR receiver", 266, -1},
        {"rotary panel", 256, -1},    {"multisensor", 265, -1},       {"input unit", 270, -1},
    };
    CDaliSubnet* net = app_->GetNetwork();
    int address = 0;
    for (const Item& item : items) {
        SCOPED_TRACE(item.what);
        EnginePtr made =
            GetEngineFactory().CreateEngine(static_cast<uint8_t>(address), item.deviceType, 0, 0);
        CpDaliDeviceEngine* engine = made.get();
        ASSERT_EQ(net->GetMainSet().ReplaceAt(address, std::move(made)), 0);
        engine->SetSystem(net);
        ++address;
        frame.RefreshViews(false);
        frame.OpenProperties(engine, item.subDevice, -1, false);
        views::CConfigurationContainer& properties = frame.GetConfigurationContainer();
        ASSERT_TRUE(properties.IsOpen()) << ::testing::PrintToString(boxes.Texts());
        QWidget* window = properties.GetWindow();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return Decorated(window) || Managed(window); }, kWindowManagerTimeoutMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return WindowIcon(window->winId()) == programIcon; },
                                    kWindowManagerTimeoutMs))
            << window->windowTitle().toStdString() << ": "
            << WindowIcon(window->winId()).left(200).toStdString();
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{});
}

// At the first start the trees show whole the label each product's device
// has by default, in a network of one device of every product (63 at a
// time); where a label is wider than the pane the tree scrolls sideways.
TEST_F(UnderWindowManager, TheLeftPaneAtFirstStartShowsDefaultLabelsWhole) {
    CMainFrame& frame = StartOffline({});
    CSplashWnd::HideSplashScreen();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame, kWindowManagerTimeoutMs));
    CLeftPane* pane = frame.GetSplitter()->GetLeftPane();
    CDaliSubnet* net = app_->GetNetwork();
    std::vector<int> types;
    for (const DeviceCatalogueRow& row : DeviceCatalogueRows()) {
        if (row.id == DeviceTypeId::kUnrecognised) continue;
        try {
            if (GetEngineFactory().CreateEngine(0, row.id, 0, 0)) types.push_back(row.id);
        } catch (...) {}
    }
    ASSERT_GT(types.size(), 100u);
    bool pictured = false;
    for (std::size_t first = 0; first < types.size(); first += 63) {
        for (int a = 0; a < 63; ++a) {
            const std::size_t i = first + static_cast<std::size_t>(a);
            EnginePtr made = i < types.size()
                                 ? GetEngineFactory().CreateEngine(static_cast<uint8_t>(a), types[i], 0, 0)
                                 : EnginePtr{};
            CpDaliDeviceEngine* engine = made.get();
            (void)net->GetMainSet().ReplaceAt(a, std::move(made));
            if (engine != nullptr) engine->SetSystem(net);
        }
        frame.RefreshViews(false);
        // Each tree as its tab shows it, open down to the devices (the
        // network and the groups).
        for (const int layout : {CLeftPane::kGroupLayout, CLeftPane::kDeviceLayout}) {
            pane->GetTab()->SetLayout(layout);
            CTreeviewCtrl* tree = pane->GetActiveTreeview();
            tree->collapseAll();
            tree->expandToDepth(layout == CLeftPane::kGroupLayout ? 1 : 0);
            QCoreApplication::processEvents();
            const bool whole = tree->header()->length() <= tree->viewport()->width();
            EXPECT_TRUE(whole || tree->horizontalScrollBar()->isVisible())
                << "labels " << tree->header()->length() << " wide in " << tree->viewport()->width();
            EXPECT_TRUE(whole) << "from device type " << types[first] << ": labels "
                               << tree->header()->length() << " wide in " << tree->viewport()->width()
                               << " of a pane " << pane->width() << " wide";
        }
        if (!pictured) {
            pictured = true;
            pane->GetTab()->SetLayout(CLeftPane::kGroupLayout);
            QTest::qWait(50);
            QDir().mkpath(QUORELL_SCREENSHOT_DIR);
            EXPECT_TRUE(frame.screen()->grabWindow(0).save(
                QStringLiteral(QUORELL_SCREENSHOT_DIR "/wm_left_pane_first_start.png")));
        }
    }
}

TEST_F(UnderWindowManager, SixtyThreeWindowsAllStayOnTheScreen) {
    CMainFrame& frame = StartMaximised(63);
    const QRect area = Available(frame);
    // A click on the "Ungrouped" node opens the windows of all 63 loads.
    CTreeviewCtrlGroup* groups = frame.GetSplitter()->GetLeftPane()->GetGroupTree();
    QTreeWidgetItem* ungrouped = groups->GetGroupItem(0);
    ASSERT_NE(ungrouped, nullptr);
    ClickLabel(*groups, ungrouped);
    ASSERT_EQ(app_->GetDeviceWindowManager()->CountOpenWindows(), 63);
    const bool ok = QTest::qWaitFor(
        [&] {
            for (int a = 0; a < 63; ++a) {
                if (!Decorated(DeviceWindow(a))) return false;
            }
            return true;
        },
        kWindowManagerTimeoutMs);
    ASSERT_TRUE(ok) << "the windows did not all show";
    const std::vector<WId> stacking = Stacking();
    const int main = StackIndex(stacking, frame.winId());
    for (int a = 0; a < 63; ++a) {
        const QRect f = DeviceWindow(a)->frameGeometry();
        EXPECT_TRUE(area.contains(f))
            << "window " << a << " at " << f.x() << "," << f.y() << " size " << f.width() << "x" << f.height()
            << " outside " << area.width() << "x" << area.height();
        EXPECT_GT(StackIndex(stacking, DeviceWindow(a)->winId()), main) << a;
    }
}

}  // namespace window_manager_test
}  // namespace shell
