#pragma once

// Real input for the tests under the window manager (ctest runs them through
// run_under_window_manager.sh on an Xvfb screen of their own with openbox):
// the mouse and keys go through xdotool into the X server (XTest), as a
// user's would, and the program sees them as X events. Every wait waits for a
// state, with bounds made for a sanitizer build on a loaded machine.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMouseEvent>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell::testing::wm {

// A bound for what the program does in answer to input (a rebuild, a popup), in
// a sanitizer build on two cores that other builds keep busy.
inline constexpr int kWaitMs = 30000;
// A bound for one X tool run.
inline constexpr int kToolMs = 15000;

// The output of an X tool, or nothing when it cannot be run or fails.
inline std::optional<QString> RunTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(kToolMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(kToolMs);
        }
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The window ids of a root property ("NAME(WINDOW): window id # 0x1, 0x2").
inline std::vector<WId> RootWindows(const char* property) {
    std::vector<WId> ids;
    const std::optional<QString> out = RunTool("xprop", {"-root", QString::fromLatin1(property)});
    if (!out) return ids;
    const qsizetype hash = out->indexOf('#');
    if (hash < 0) return ids;
    for (const QString& part : out->mid(hash + 1).split(',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const WId id = part.trimmed().toULongLong(&ok, 16);
        if (ok) ids.push_back(id);
    }
    return ids;
}

inline WId ActiveWindow() {
    const std::vector<WId> ids = RootWindows("_NET_ACTIVE_WINDOW");
    return ids.empty() ? 0 : ids.front();
}

inline bool Managed(const QWidget* w) {
    for (WId id : RootWindows("_NET_CLIENT_LIST_STACKING")) {
        if (id == w->winId()) return true;
    }
    return false;
}

// The window manager has framed the window: its _NET_FRAME_EXTENTS are set
// and not all 0. Qt's frame geometry follows the same property, but a change
// Qt hears of late (a loaded machine) must not make a test wait for it.
inline bool FramedByWindowManager(const QWidget* w) {
    const std::optional<QString> out =
        RunTool("xprop", {"-id", QString::number(w->winId()), "-notype", "_NET_FRAME_EXTENTS"});
    if (!out) return false;
    const qsizetype equals = out->indexOf('=');
    if (equals < 0) return false;
    for (const QString& part : out->mid(equals + 1).split(',', Qt::SkipEmptyParts)) {
        if (part.trimmed().toInt() > 0) return true;
    }
    return false;
}

// Why the window-manager tests cannot run here; empty when they can.
inline std::string SkipReason() {
    if (const char* why = std::getenv("QUORELL_WM_SKIP")) {
        return std::string("No X server with a window manager here: ") + why;
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return "No X server with a window manager here: the platform is " +
               QGuiApplication::platformName().toStdString() + " (ctest runs these under Xvfb and openbox)";
    }
    if (RootWindows("_NET_SUPPORTING_WM_CHECK").empty()) {
        return "No window manager runs on this X display (or xprop is missing)";
    }
    return {};
}

inline bool WaitFor(const std::function<bool()>& condition, int ms = kWaitMs) {
    return QTest::qWaitFor(condition, ms);
}

// Shown, mapped and decorated, listed by the window manager, then active in
// the window manager's eyes and in the program's: keys reach it from here on.
inline ::testing::AssertionResult ShowActive(QWidget* w, bool maximised = false) {
    if (maximised) {
        w->showMaximized();
    } else {
        w->show();
    }
    if (!QTest::qWaitForWindowExposed(w, kWaitMs)) return ::testing::AssertionFailure() << "not exposed";
    if (!WaitFor([w] { return w->frameGeometry() != w->geometry() || FramedByWindowManager(w); }))
        return ::testing::AssertionFailure() << "not decorated";
    if (!WaitFor([w] { return Managed(w); })) return ::testing::AssertionFailure() << "not managed";
    // Asked again while waiting: a request made before the window manager
    // took the window may have gone unheard.
    const bool active = WaitFor([w] {
        if (ActiveWindow() == w->winId() && QApplication::activeWindow() == w->window()) return true;
        w->activateWindow();
        w->raise();
        QTest::qWait(20);
        return false;
    });
    if (!active) return ::testing::AssertionFailure() << "never became the active window";
    return ::testing::AssertionSuccess();
}

// ---- the mouse and the keys ----

inline bool Xdo(const QStringList& args) { return RunTool("xdotool", args).has_value(); }

inline QString Num(int v) { return QString::number(v); }

// The last pointer position the program was told of, by any of its widgets.
class PointerWatch final : public QObject {
public:
    static PointerWatch& Instance() {
        static PointerWatch* watch = [] {
            auto* w = new PointerWatch;
            QCoreApplication::instance()->installEventFilter(w);
            return w;
        }();
        return *watch;
    }
    QPoint Last() const { return last_; }
    void Forget() { last_ = QPoint(-1, -1); }
    int Releases() const { return releases_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
            last_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            break;
        case QEvent::MouseButtonRelease:
            last_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            ++releases_;
            break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPoint last_{-1, -1};
    int releases_ = 0;
};

// The pointer to a screen point; the program has seen the move when it returns.
inline bool MoveTo(const QPoint& global) {
    PointerWatch& watch = PointerWatch::Instance();
    if (QCursor::pos() == global) return true;
    watch.Forget();
    if (!Xdo({"mousemove", "--sync", Num(global.x()), Num(global.y())})) return false;
    return WaitFor([&] { return watch.Last() == global; });
}

// A move in steps, as a hand moves: each step reaches the program before the next.
inline bool GlideTo(const QPoint& from, const QPoint& to, int steps = 6) {
    for (int step = 1; step <= steps; ++step) {
        if (!MoveTo(from + (to - from) * step / steps)) return false;
        QCoreApplication::processEvents();
    }
    return true;
}

// 1 left, 2 middle, 3 right. A press or release has arrived when Qt's
// button state says so.
inline Qt::MouseButton QtButton(int button) {
    return button == 1 ? Qt::LeftButton : button == 2 ? Qt::MiddleButton : Qt::RightButton;
}

inline bool Press(int button) {
    if (!Xdo({"mousedown", Num(button)})) return false;
    return WaitFor([button] { return QGuiApplication::mouseButtons().testFlag(QtButton(button)); });
}

inline bool Release(int button) {
    if (!Xdo({"mouseup", Num(button)})) return false;
    return WaitFor([button] { return !QGuiApplication::mouseButtons().testFlag(QtButton(button)); });
}

inline bool Click(const QPoint& global, int button = 1) {
    return MoveTo(global) && Press(button) && Release(button);
}

// A press and its release in one go, as a quick tap: both reach the X server
// together, so that however slow the program runs, it sees a short press, never
// a hold. Done once the program has seen the release.
inline bool Tap(const QPoint& global, int button = 1) {
    if (!MoveTo(global)) return false;
    PointerWatch& watch = PointerWatch::Instance();
    const int releases = watch.Releases();
    if (!Xdo({"click", Num(button)})) return false;
    return WaitFor([&] {
        return watch.Releases() > releases && !QGuiApplication::mouseButtons().testFlag(QtButton(button));
    });
}

// Opens a drop-down list with a click on it, as a user does. A click that
// comes while the window manager or the last popup still holds the pointer
// is lost, and the user clicks again; so does this, twice at most. Each click
// gets the whole bound: one more click on a list that opens late closes it.
inline bool OpenList(QComboBox* list) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!Click(list->mapToGlobal(list->rect().center()))) return false;
        if (WaitFor([list] { return list->view()->isVisible(); })) return true;
    }
    return false;
}

// A key by its X name ("Escape", "Return", "F1", "ctrl+c").
inline bool Key(const QString& name) { return Xdo({"key", name}); }
inline bool KeyDown(const QString& name) { return Xdo({"keydown", name}); }
inline bool KeyUp(const QString& name) { return Xdo({"keyup", name}); }

// ---- pictures ----

// The whole screen as the user sees it, under build/screenshots/.
inline void SaveScreen(const QString& name) {
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QPixmap shot = screen->grabWindow(0);
    QDir().mkpath(QUORELL_SCREENSHOT_DIR);
    EXPECT_TRUE(shot.save(QStringLiteral(QUORELL_SCREENSHOT_DIR "/") + name + QStringLiteral(".png")))
        << name.toStdString();
}

}  // namespace shell::testing::wm
