#pragma once

// Where the installed program finds its own files, and the installation
// values the installation step writes to the machine hive.
//
// The layout below an installation prefix:
//   bin/corvalaquorell                       the program
//   share/CorvalaQuorell/machine.reg         the machine hive (installation values)
//   share/CorvalaQuorell/icons/              the program's icon and splash picture
//   share/CorvalaQuorell/help/               the help pages ("folder/topic.htm")
// The prefix is found from the running executable (/proc/self/exe), never from
// the command line or the current folder, so a caller cannot choose which
// files the program reads as its own.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace shell {

struct CInstallation {
    std::filesystem::path programPath;
    std::filesystem::path prefix;

    // The running program's installation.
    static CInstallation FromRunningProgram();
    // The installation below prefix (the program in its bin/).
    static CInstallation AtPrefix(const std::filesystem::path& prefix);

    std::filesystem::path ShareFolder() const;
    std::filesystem::path IconsFolder() const;
    std::filesystem::path HelpFolder() const;
    std::filesystem::path IconPath() const;
    std::filesystem::path SplashPath() const;
};

inline constexpr std::string_view kProgramFileName = "corvalaquorell";
inline constexpr std::string_view kShareFolderName = "CorvalaQuorell";
inline constexpr std::string_view kIconFileName = "app.png";
inline constexpr std::string_view kSplashFileName = "splash.png";

// The installation values (HKEY_LOCAL_MACHINE\Software\Ostrel\Quorell).
inline constexpr std::string_view kInstalledCompanyName = "Ostrel";
inline constexpr std::string_view kInstalledProductName = "CorvalaQuorell";
// Every product of the load table (30 rows) and of the control table (bit 31
// also stands for the rows above it).
inline constexpr uint32_t kInstalledLoadProducts = 0x3FFFFFFFu;
inline constexpr uint32_t kInstalledControlProducts = 0xFFFFFFFFu;
// The access code of the history window's hidden switch to the service mode.
inline constexpr std::string_view kInstalledServiceAccessCode = "ZORBIQ";

// Writes the installation values to the machine hive of the installation at
// prefix. Returns 0 or the registry's error code.
int WriteInstallationValues(const std::filesystem::path& prefix);

}  // namespace shell
