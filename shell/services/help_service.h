#pragma once

// The program's help: HTML pages installed in the help folder, each topic
// named by its path in the folder ("using_quorell/cqr5101.htm"). A topic opens
// in the desktop's browser (xdg-open, started with an argument list, never
// through a shell); where none can be started, or the one started fails, it
// opens in the program's own help window. Only a missing page is reported.

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/services/help_window.h"

class QObject;

namespace shell {

inline constexpr std::string_view kHelpContentsTopic = "index.htm";
inline constexpr const char* kHelpUnavailableCaption = "Help";

// Shows a page with the desktop's handler.
class IPageOpener {
public:
    virtual ~IPageOpener() = default;
    // False when no handler could be started. A handler that was started but
    // then fails calls failed, later, on the GUI thread.
    virtual bool Open(const std::filesystem::path& page, std::function<void()> failed) = 0;
};

// xdg-open, found in the search path and started with the page as its one
// argument. It has failed when it is not in the path, cannot be started or
// exits with a non-zero code (or a signal) soon after it started; a handler that
// runs longer is taken to show the page (a browser it runs in the foreground).
class CDesktopOpener : public IPageOpener {
public:
    // searchPath: folders as PATH lists them; unset, the environment's PATH.
    explicit CDesktopOpener(std::optional<std::string> searchPath = std::nullopt);
    ~CDesktopOpener() override;
    bool Open(const std::filesystem::path& page, std::function<void()> failed) override;

    // The handler's program, or empty when it is not in the search path.
    std::string FindLauncher() const;
    // Handlers started and not yet ended.
    int Running() const { return running_; }

private:
    std::optional<std::string> searchPath_;
    // Parent of the running handlers' processes.
    std::unique_ptr<QObject> processes_;
    int running_ = 0;
};

class CHelpService {
public:
    CHelpService();
    ~CHelpService();
    CHelpService(const CHelpService&) = delete;
    CHelpService& operator=(const CHelpService&) = delete;

    // Returns the cookie (nonzero) when the help folder exists, else 0.
    unsigned Initialize(const std::filesystem::path& helpFolder);
    // Also closes the help window.
    void Uninitialize(unsigned cookie);
    bool IsInitialized() const { return cookie_ != 0; }

    bool ShowContents();
    // A topic path relative to the help folder; ".." and absolute paths are
    // refused. True when the page is being shown.
    bool ShowTopic(std::string_view topic);
    // The page a topic names, or empty when it is not an installed page.
    std::filesystem::path PageOf(std::string_view topic) const;

    // The window that owns the help window (the main window; null: none). A
    // modal dialog that is open when help is asked for owns it instead, so
    // that the dialog does not block it.
    void SetOwner(QWidget* owner) { owner_ = owner; }
    // Replaces the desktop opener (tests); null opens every page in the help window.
    void SetOpener(std::unique_ptr<IPageOpener> opener) { opener_ = std::move(opener); }
    // The program's help window, while it exists.
    CHelpWindow* GetHelpWindow() const { return window_.data(); }

private:
    void ShowInHelpWindow(const std::filesystem::path& page);
    void ReportUnavailable(const std::string& why) const;

    std::filesystem::path folder_;
    unsigned cookie_ = 0;
    std::unique_ptr<IPageOpener> opener_;
    QPointer<QWidget> owner_;
    QPointer<CHelpWindow> window_;
};

}  // namespace shell
