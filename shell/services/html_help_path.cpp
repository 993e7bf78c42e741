/*
 * Turns a program's path into its help file's path by text alone, without touching the file
 * system.
 */
#include "shell/services/html_help_path.h"

#include <algorithm>
#include <cctype>

namespace shell {
namespace {

constexpr std::string_view kProgramEnding = ".exe";
constexpr std::string_view kHelpEnding = ".chm";

bool EndsWithNoCase(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    return std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                      [](char a, char b) {
                          // std::tolower is undefined for a negative char, as bytes above 127 can
                          // be, hence the casts.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

std::string CHtmlHelpPath::MakeHelpFilePath(std::string_view programPath) {
    if (programPath.empty()) return {};
    std::string path(programPath);
    // App.EXE is cut from 7 to 3 characters, then becomes App.chm.
    if (EndsWithNoCase(path, kProgramEnding)) path.resize(path.size() - kProgramEnding.size());
    path += kHelpEnding;
    return path;
}

}  // namespace shell
