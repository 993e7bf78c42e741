/*
 * Shows at most one splash, tracked by g_current, which becomes null by itself when the widget is
 * destroyed. The timer, a key or mouse press, an unreadable picture and HideSplashScreen all end
 * in Finish, which closes the widget and so deletes it. EnableSplashScreen has to run before
 * ShowSplashScreen, because g_enabled starts out false.
 */
#include "shell/app/splash_wnd.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace shell {
namespace {

bool g_enabled = false;
std::filesystem::path g_picture;
QPointer<CSplashWnd> g_current;

bool IsPress(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick: return true;
    default: return false;
    }
}

}  // namespace

void CSplashWnd::EnableSplashScreen(const std::filesystem::path& picture, bool enabled) {
    g_picture = picture;
    g_enabled = enabled;
}

bool CSplashWnd::IsEnabled() { return g_enabled; }

CSplashWnd* CSplashWnd::Current() { return g_current.data(); }

void CSplashWnd::ShowSplashScreen(QWidget* parent) {
    if (!g_enabled || g_current) return;
    g_current = new CSplashWnd(parent);
}

void CSplashWnd::HideSplashScreen() {
    if (g_current) g_current->Finish();
}

CSplashWnd::CSplashWnd(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("splash"));
    if (!g_picture.empty()) picture_.load(QString::fromStdString(g_picture.string()));
    resize(picture_.isNull() ? QSize(kDefaultWidth, kDefaultHeight) : picture_.size());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the window: 520 by 390 on a 1920 by 1080 screen at the origin gives (959,539) -
        // (259,194) = (700,345).
        move(screen->geometry().center() - rect().center());
    }
    // Filtering on the application catches presses meant for any of its widgets, not just the
    // splash.
    qApp->installEventFilter(this);
    QTimer::singleShot(kShowMilliseconds, this, [this] { Finish(); });
    show();
    // Paints right away, without waiting for the event loop to deliver a paint event.
    repaint();
}

CSplashWnd::~CSplashWnd() {
    // qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

void CSplashWnd::Finish() {
    qApp->removeEventFilter(this);
    QWidget* owner = parentWidget();
    close();
    if (owner) owner->repaint();
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The file is read again for each paint; a picture that cannot be read
    // ends the splash at once instead of showing an empty window for a second.
    QPixmap picture;
    if (!g_picture.empty()) picture.load(QString::fromStdString(g_picture.string()));
    if (picture.isNull()) {
        painter.fillRect(rect(), palette().window());
        // Put off to the event loop so that the window is not closed inside its own paint event.
        QTimer::singleShot(0, this, [this] { Finish(); });
        return;
    }
    painter.drawPixmap(0, 0, picture);
}

bool CSplashWnd::eventFilter(QObject* watched, QEvent* event) {
    if (!IsPress(event->type())) return QWidget::eventFilter(watched, event);
    Finish();
    return true;  // the press only ends the splash
}

}  // namespace shell
