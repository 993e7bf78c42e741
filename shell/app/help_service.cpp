/*
 * Turns a topic into a page path below the help folder, checks it and hands it to the opener.
 * Initialize has to find the folder first, because a zero cookie makes every lookup come back
 * empty. A missing page and a failed launch both end in a message box and a false result.
 */
#include "shell/app/help_service.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "shell/app/message_box.h"

namespace shell {
namespace {

constexpr unsigned kHelpCookie = 1;
constexpr const char* kBrowserLauncher = "xdg-open";

bool OpenWithDesktop(const std::filesystem::path& page) {
    const QString launcher = QStandardPaths::findExecutable(QString::fromLatin1(kBrowserLauncher));
    if (launcher.isEmpty()) return false;
    // Detached, so the browser can outlive this program; true means only that the launcher
    // started.
    return QProcess::startDetached(launcher, QStringList{QString::fromStdString(page.string())});
}

}  // namespace

unsigned CHelpService::Initialize(const std::filesystem::path& helpFolder) {
    std::error_code ec;
    folder_ = helpFolder;
    // With the error_code overload a failed check does not throw and counts as no folder.
    cookie_ = !helpFolder.empty() && std::filesystem::is_directory(helpFolder, ec) ? kHelpCookie : 0;
    return cookie_;
}

void CHelpService::Uninitialize(unsigned cookie) {
    // A cookie that does not match the current one leaves help running.
    if (cookie == cookie_) cookie_ = 0;
}

std::filesystem::path CHelpService::PageOf(std::string_view topic) const {
    if (cookie_ == 0 || topic.empty()) return {};
    const std::filesystem::path relative(topic);
    if (relative.is_absolute()) return {};
    // Whole path components are compared: "a/../b.htm" is refused, while "a..b.htm" passes.
    for (const auto& part : relative) {
        if (part == "..") return {};
    }
    std::error_code ec;
    const std::filesystem::path page = folder_ / relative;
    return std::filesystem::is_regular_file(page, ec) ? page : std::filesystem::path();
}

bool CHelpService::ShowContents() { return ShowTopic(kHelpContentsTopic); }

bool CHelpService::ShowTopic(std::string_view topic) {
    const std::filesystem::path page = PageOf(topic);
    if (page.empty()) {
        ReportUnavailable("The help page \"" + std::string(topic) + "\" is not installed.");
        return false;
    }
    const bool opened = opener_ ? opener_(page) : OpenWithDesktop(page);
    if (!opened) ReportUnavailable("No web browser could be started to show it.");
    return opened;
}

void CHelpService::ReportUnavailable(const std::string& why) const {
    MessageBoxRequest box;
    box.text = "Help is not available. " + why;
    box.caption = kHelpUnavailableCaption;
    box.icon = PromptIcon::Information;
    (void)ShowMessageBox(box);
}

}  // namespace shell
