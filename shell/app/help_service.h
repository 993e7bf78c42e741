#pragma once

// The program's help: HTML pages installed in the help folder, each topic
// named by its path in the folder ("using_quorell/cqr5101.htm"). A topic opens
// in the desktop's browser (xdg-open, started with an argument list, never
// through a shell). When the page or a browser is missing the user is told
// plainly that help is not available.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kHelpContentsTopic = "index.htm";
inline constexpr const char* kHelpUnavailableCaption = "Help";

class CHelpService {
public:
    // Opens a file with the desktop's handler; true when it was started.
    using Opener = std::function<bool(const std::filesystem::path& page)>;

    // Returns the cookie (nonzero) when the help folder exists, else 0.
    unsigned Initialize(const std::filesystem::path& helpFolder);
    void Uninitialize(unsigned cookie);
    bool IsInitialized() const { return cookie_ != 0; }

    bool ShowContents();
    // A topic path relative to the help folder; ".." and absolute paths are refused.
    bool ShowTopic(std::string_view topic);
    // The page a topic names, or empty when it is not an installed page.
    std::filesystem::path PageOf(std::string_view topic) const;

    // Replaces xdg-open (tests).
    void SetOpener(Opener opener) { opener_ = std::move(opener); }

private:
    void ReportUnavailable(const std::string& why) const;

    std::filesystem::path folder_;
    unsigned cookie_ = 0;
    Opener opener_;
};

}  // namespace shell
