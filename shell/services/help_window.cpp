#include "shell/services/help_window.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace shell {
namespace {

constexpr const char* kFallbackTitle = "Help";
constexpr int kWidth = 640;
constexpr int kHeight = 520;

std::filesystem::path Normal(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : canonical;
}

}  // namespace

CHelpWindow::CHelpWindow(const std::filesystem::path& folder, const std::filesystem::path& contents,
                         QWidget* owner)
    : QWidget(owner, Qt::Window), folder_(Normal(folder)), contentsPage_(contents) {
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(QString::fromLatin1(kFallbackTitle));

    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    back_ = bar->addAction(QStringLiteral("Back"));
    forward_ = bar->addAction(QStringLiteral("Forward"));
    contents_ = bar->addAction(QStringLiteral("Contents"));
    back_->setShortcut(QKeySequence::Back);
    forward_->setShortcut(QKeySequence::Forward);
    back_->setEnabled(false);
    forward_->setEnabled(false);

    browser_ = new QTextBrowser(this);
    // Links are followed here, so that none leaves the help folder.
    browser_->setOpenLinks(false);
    browser_->setOpenExternalLinks(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(browser_);

    connect(back_, &QAction::triggered, browser_, &QTextBrowser::backward);
    connect(forward_, &QAction::triggered, browser_, &QTextBrowser::forward);
    connect(contents_, &QAction::triggered, this, [this] { ShowPage(contentsPage_); });
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { FollowLink(url); });
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] { ShowTitle(); });

    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    resize(kWidth, kHeight);
    // Beside the owner's left edge, within its screen.
    if (QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize size(std::min(kWidth, area.width()), std::min(kHeight, area.height()));
        resize(size);
        QPoint at = owner != nullptr ? owner->geometry().topLeft() + QPoint(40, 40) : area.topLeft();
        at.setX(std::clamp(at.x(), area.left(), area.right() - size.width() + 1));
        at.setY(std::clamp(at.y(), area.top(), area.bottom() - size.height() + 1));
        move(at);
    }
}

void CHelpWindow::SetOpener(QWidget* opener) {
    if (opener != nullptr && opener->window() != this) opener_ = opener->window();
}

void CHelpWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Else the window manager hands the keyboard to the owner, the main window.
    QWidget* opener = opener_.data();
    if (opener == nullptr || !opener->isVisible() || opener->isMinimized()) return;
    opener->raise();
    opener->activateWindow();
}

void CHelpWindow::ShowPage(const std::filesystem::path& page) {
    browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(page.string())));
}

std::filesystem::path CHelpWindow::CurrentPage() const {
    return std::filesystem::path(browser_->source().toLocalFile().toStdString());
}

bool CHelpWindow::InsideFolder(const std::filesystem::path& page) const {
    const std::filesystem::path normal = Normal(page);
    const auto [end, rest] = std::mismatch(folder_.begin(), folder_.end(), normal.begin(), normal.end());
    std::error_code ec;
    return end == folder_.end() && std::filesystem::is_regular_file(normal, ec);
}

void CHelpWindow::FollowLink(const QUrl& url) {
    const QUrl target = browser_->source().resolved(url);
    if (!target.isLocalFile()) return;
    if (!InsideFolder(std::filesystem::path(target.toLocalFile().toStdString()))) return;
    browser_->setSource(target);
}

void CHelpWindow::ShowTitle() {
    const QString title = browser_->documentTitle();
    setWindowTitle(title.isEmpty() ? QString::fromLatin1(kFallbackTitle) : title);
}

}  // namespace shell
