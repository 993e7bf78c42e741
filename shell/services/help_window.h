#pragma once

// The program's own help window: the installed HTML pages in a text browser
// with Back, Forward and Contents, for machines where no desktop browser can
// be started. Links stay inside the help folder; a link elsewhere is ignored.
// Only regular files inside the folder (symbolic links followed) are read,
// pages and pictures alike, and none with a wait: a FIFO, a device or a file
// outside shows as missing. Esc closes it, and a closed help window gives the keyboard back to the
// window that asked for the help.

#include <QPointer>
#include <QWidget>

#include <filesystem>

class QAction;
class QTextBrowser;
class QUrl;

namespace shell {

class CHelpWindow : public QWidget {
public:
    // The window is a top-level window of its own (with its owner as parent).
    CHelpWindow(const std::filesystem::path& folder, const std::filesystem::path& contents, QWidget* owner);

    // Shows the page, adding it to the history.
    void ShowPage(const std::filesystem::path& page);
    std::filesystem::path CurrentPage() const;

    QTextBrowser* Browser() const { return browser_; }
    QAction* BackAction() const { return back_; }
    QAction* ForwardAction() const { return forward_; }
    QAction* ContentsAction() const { return contents_; }
    // The window that asked for the page (the keyboard goes back to it); null: none.
    void SetOpener(QWidget* opener);
    QWidget* Opener() const { return opener_.data(); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void FollowLink(const QUrl& url);
    bool InsideFolder(const std::filesystem::path& page) const;
    void ShowTitle();

    std::filesystem::path folder_;
    std::filesystem::path contentsPage_;
    QTextBrowser* browser_ = nullptr;
    QAction* back_ = nullptr;
    QAction* forward_ = nullptr;
    QAction* contents_ = nullptr;
    QPointer<QWidget> opener_;
};

}  // namespace shell
