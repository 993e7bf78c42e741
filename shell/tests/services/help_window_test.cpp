#include "shell/services/help_window.h"

#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "shell/tests/shell_fixture.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

using HelpWindowTest = testing::ShellTest;

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// A process that watches a FIFO for a reader: the moment one opens it (and
// would wait there for a writer), it opens the writing end, which lets the
// reader go on, and exits with 1 to tell. Without a reader it ends by itself.
pid_t WatchForAReader(const fs::path& fifo) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    for (int i = 0; i < 1200; ++i) {
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails while nobody reads
        if (fd >= 0) ::_exit(1);
        ::usleep(50000);
    }
    ::_exit(0);
}

bool AReaderWaitedOn(pid_t watcher) {
    ::kill(watcher, SIGKILL);
    int status = 0;
    ::waitpid(watcher, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

// The help window reads regular files inside its folder only: a picture or a
// page that is a FIFO, a link out of the folder or a path above it shows as
// missing, at once, while the pictures that are there still load.
TEST_F(HelpWindowTest, ReadsOnlyRegularFilesInsideItsFolderAndNeverWaits) {
    const fs::path folder = dir_ / "help";
    fs::create_directories(folder);
    WriteText(dir_ / "outside.png", "outside");
    WriteText(folder / "inside.png", "inside");
    ASSERT_EQ(::mkfifo((folder / "fifo.png").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((folder / "fifo.htm").c_str(), 0644), 0);
    fs::create_symlink(dir_ / "outside.png", folder / "link.png");
    fs::create_symlink(folder / "inside.png", folder / "alias.png");
    WriteText(folder / "page.htm",
              "<html><head><meta charset=\"utf-8\"><title>Pictures</title></head><body>"
              "<img src=\"fifo.png\"><img src=\"link.png\"><img src=\"../outside.png\">"
              "<img src=\"inside.png\"></body></html>");

    const pid_t pictureWatch = WatchForAReader(folder / "fifo.png");
    const pid_t pageWatch = WatchForAReader(folder / "fifo.htm");
    CHelpWindow window(folder, folder / "page.htm", nullptr);
    window.ShowPage(folder / "page.htm");
    EXPECT_EQ(window.windowTitle().toStdString(), "Pictures");
    window.ShowPage(folder / "fifo.htm");
    QTextBrowser& browser = *window.Browser();
    EXPECT_TRUE(browser.toPlainText().isEmpty());
    window.ShowPage(folder / "page.htm");

    struct Case {
        std::string url;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"inside.png", "inside"},
        {"alias.png", "inside"},  // a link that stays inside
        {"fifo.png", {}},
        {"link.png", {}},
        {"../outside.png", {}},
        {QUrl::fromLocalFile(QString::fromStdString((dir_ / "outside.png").string()))
             .toString()
             .toStdString(),
         {}},
        {"missing.png", {}},
    };
    for (const Case& c : cases) {
        const QVariant got =
            browser.loadResource(QTextDocument::ImageResource, QUrl(QString::fromStdString(c.url)));
        // Never a null value: the document would then open the path itself.
        EXPECT_FALSE(got.isNull()) << c.url;
        EXPECT_EQ(got.toByteArray(), c.bytes) << c.url;
    }
    EXPECT_FALSE(AReaderWaitedOn(pictureWatch)) << "a picture that is a FIFO was opened";
    EXPECT_FALSE(AReaderWaitedOn(pageWatch)) << "a page that is a FIFO was opened";
}

}  // namespace
}  // namespace shell
