#include "shell/services/help_service.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "shell/services/message_box.h"

namespace shell {
namespace {

constexpr unsigned kHelpCookie = 1;
constexpr const char* kBrowserLauncher = "xdg-open";
// A handler still running after this long has shown the page; its exit code
// no longer says whether it could.
constexpr qint64 kLauncherVerdictMs = 15000;

}  // namespace

// ---- the desktop's handler ----

CDesktopOpener::CDesktopOpener(std::optional<std::string> searchPath)
    : searchPath_(std::move(searchPath)), processes_(std::make_unique<QObject>()) {}

CDesktopOpener::~CDesktopOpener() {
    // A handler still running is stopped without being reported as failed.
    for (QProcess* process : processes_->findChildren<QProcess*>()) process->disconnect();
}

std::string CDesktopOpener::FindLauncher() const {
    const QString path = searchPath_ ? QString::fromStdString(*searchPath_)
                                     : QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    const QStringList folders = path.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // An empty list would mean the system's path to findExecutable.
    if (folders.isEmpty()) return {};
    return QStandardPaths::findExecutable(QString::fromLatin1(kBrowserLauncher), folders).toStdString();
}

bool CDesktopOpener::Open(const std::filesystem::path& page, std::function<void()> failed) {
    const std::string launcher = FindLauncher();
    if (launcher.empty()) return false;
    auto* process = new QProcess(processes_.get());
    // No pipes: a browser that the handler leaves running keeps writing after
    // the program has gone.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    auto report = [this, process, started, failed = std::move(failed)](bool ok) {
        process->disconnect();
        --running_;
        process->deleteLater();
        if (!ok && started->elapsed() < kLauncherVerdictMs && failed) failed();
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [report](QProcess::ProcessError error) {
        // A handler that crashes reports its end through finished as well.
        if (error == QProcess::FailedToStart) report(false);
    });
    QObject::connect(process, &QProcess::finished, process, [report](int code, QProcess::ExitStatus status) {
        report(status == QProcess::NormalExit && code == 0);
    });
    ++running_;
    process->start(QString::fromStdString(launcher), QStringList{QString::fromStdString(page.string())});
    return true;
}

// ---- the service ----

CHelpService::CHelpService() : opener_(std::make_unique<CDesktopOpener>()) {}

CHelpService::~CHelpService() { delete window_.data(); }

unsigned CHelpService::Initialize(const std::filesystem::path& helpFolder) {
    std::error_code ec;
    folder_ = helpFolder;
    cookie_ = !helpFolder.empty() && std::filesystem::is_directory(helpFolder, ec) ? kHelpCookie : 0;
    return cookie_;
}

void CHelpService::Uninitialize(unsigned cookie) {
    if (cookie != cookie_) return;
    cookie_ = 0;
    delete window_.data();
}

std::filesystem::path CHelpService::PageOf(std::string_view topic) const {
    if (cookie_ == 0 || topic.empty()) return {};
    const std::filesystem::path relative(topic);
    if (relative.is_absolute()) return {};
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
    // A failure reported after the service has gone is not delivered: the
    // opener, and with it its handlers, go with the service.
    if (opener_ && opener_->Open(page, [this, page] { ShowInHelpWindow(page); })) return true;
    ShowInHelpWindow(page);
    return true;
}

void CHelpService::ShowInHelpWindow(const std::filesystem::path& page) {
    if (cookie_ == 0) return;
    QWidget* opener = QApplication::activeWindow();
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr) owner = owner_.data();
    if (!window_) {
        window_ = new CHelpWindow(folder_, folder_ / kHelpContentsTopic, owner);
    } else if (window_->parentWidget() != owner) {
        window_->setParent(owner, window_->windowFlags());
    }
    window_->SetOpener(opener);
    window_->ShowPage(page);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void CHelpService::ReportUnavailable(const std::string& why) const {
    (void)ShowMessageBox(MakeMessageBox("Help is not available. " + why, kHelpUnavailableCaption,
                                        PromptButtons::Ok, PromptIcon::Information));
}

}  // namespace shell
