/*
 * Displays local HTML pages in a text browser that is held to one folder. ShowPage and FollowLink
 * both end in the browser's setSource, which reads the page and its pictures through the
 * loadResource override; the browser's signals then update the title and the Back and Forward
 * actions. A link is checked before it is followed and its path again on load, both against the
 * same normalised folder.
 */
#include "shell/services/help_window.h"

#include <QAction>
#include <QGuiApplication>
#include <QScreen>
#include <QStringDecoder>
#include <QShortcut>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace shell {
namespace {

constexpr const char* kFallbackTitle = "Help";
constexpr int kWidth = 640;
constexpr int kHeight = 520;
// A help page or picture is a few kilobytes; a larger file is not one of them.
constexpr qint64 kMaxResourceSize = qint64{16} << 20;

// Resolves symbolic links in the part of the path that exists and tidies the rest lexically, so a
// missing page still yields a path that can be compared. When the lookup fails, the path is only
// tidied.
std::filesystem::path Normal(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
    return ec ? path.lexically_normal() : canonical;
}

// Compares whole path components, not characters: with folder /opt/help, /opt/help/a.htm is
// inside, but /opt/help2/a.htm stops at help against help2. Both paths must come from Normal, or a
// ".." or a link could pass the comparison.
bool Within(const std::filesystem::path& folder, const std::filesystem::path& normal) {
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), normal.begin(), normal.end());
    return end == folder.end();
}

// The bytes of a regular file, read without blocking: a FIFO or a device at
// the path is refused (its open does not wait for a writer), and so is a file
// that changed into one between the check and the open.
std::optional<QByteArray> ReadRegularFile(const std::filesystem::path& path) {
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode) || before.st_size > kMaxResourceSize)
        return std::nullopt;
    // The caller passes a resolved path, so O_NOFOLLOW refuses just a link that has since taken
    // the last component's place.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxResourceSize) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data;
    char chunk[16384];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || data.size() + n > kMaxResourceSize) break;
        data.append(chunk, static_cast<qsizetype>(n));
    }
    ::close(fd);
    return data;
}

// The text browser loads pages and pictures only through this: regular
// files inside the help folder (after symbolic links), nothing else.
class CHelpBrowser final : public QTextBrowser {
public:
    CHelpBrowser(const std::filesystem::path& folder, QWidget* parent)
        : QTextBrowser(parent), folder_(folder) {}

    QVariant loadResource(int type, const QUrl& name) override {
        // A picture ../c.png on /help/a/b.htm becomes /help/c.png, and is then checked like any
        // other path.
        const QUrl url = name.isRelative() ? source().resolved(name) : name;
        std::optional<QByteArray> data;
        if (url.isLocalFile()) {
            const std::filesystem::path normal = Normal(url.toLocalFile().toStdString());
            if (Within(folder_, normal)) data = ReadRegularFile(normal);
        }
        // Refused: an empty value, never a null one, or the document would
        // open the path itself.
        if (!data) return type == QTextDocument::HtmlResource ? QVariant(QString()) : QVariant(QByteArray());
        if (type == QTextDocument::HtmlResource) {
            // The decoder follows the encoding the page declares; one that Qt does not know gives
            // an invalid decoder, and UTF-8 is used.
            QStringDecoder decoder = QStringDecoder::decoderForHtml(*data);
            if (!decoder.isValid()) decoder = QStringDecoder(QStringDecoder::Utf8);
            return QString(decoder(*data));
        }
        if (type == QTextDocument::MarkdownResource) return QString::fromUtf8(*data);
        return *data;
    }

private:
    std::filesystem::path folder_;
};

}  // namespace

// The folder is normalised once here, and the browser gets that same form, since Within compares
// against it without resolving it again.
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

    browser_ = new CHelpBrowser(folder_, this);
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
        // right() is the last pixel inside, hence the + 1: on an area 1920 wide from 0, a window
        // 640 wide goes to x = 1919 - 640 + 1 = 1280 at most. The size was cut to the area first,
        // so the upper bound does not fall below the lower, as std::clamp requires.
        at.setX(std::clamp(at.x(), area.left(), area.right() - size.width() + 1));
        at.setY(std::clamp(at.y(), area.top(), area.bottom() - size.height() + 1));
        move(at);
    }
}

// A null opener or the help window itself leaves the earlier one in place, so help asked for from
// within this window still returns the keyboard to the window before it.
void CHelpWindow::SetOpener(QWidget* opener) {
    if (opener != nullptr && opener->window() != this) opener_ = opener->window();
}

void CHelpWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Else the window manager hands the keyboard to the owner, the main window.
    QWidget* opener = opener_.data();
    // The pointer is null once that window is destroyed; a hidden or minimised one is not brought
    // up.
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
    std::error_code ec;
    return Within(folder_, normal) && std::filesystem::is_regular_file(normal, ec);
}

// Resolving against the current page keeps an anchor: #part on a.htm becomes a.htm#part.
// toLocalFile leaves the anchor out for the file check, while setSource gets the whole target and
// scrolls to it.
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
