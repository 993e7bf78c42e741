#pragma once

// The help file's name, derived from the program's own path: the program's
// ".exe" ending (in any case) becomes ".chm"; a program without that ending
// gets ".chm" added ("/usr/bin/quorell" -> "/usr/bin/quorell.chm").

#include <string>
#include <string_view>

namespace shell {

class CHtmlHelpPath {
public:
    virtual ~CHtmlHelpPath() = default;
    // Empty for an empty path.
    static std::string MakeHelpFilePath(std::string_view programPath);
};

}  // namespace shell
