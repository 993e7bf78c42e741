/*
 * Derives the program's file locations from one prefix and writes the installation values through
 * the registry. The prefix comes either from the running executable or from the caller, and the
 * folder methods only join paths, without checking that anything exists. An empty prefix means the
 * installation is unknown, and each folder method then returns an empty path.
 */
#include "shell/app/installation.h"

#include "network/settings_keys.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "shell/services/registry_manager.h"

namespace shell {
namespace {

constexpr const char* kSelfExe = "/proc/self/exe";

}  // namespace

CInstallation CInstallation::FromRunningProgram() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink(kSelfExe, ec);
    CInstallation inst;
    if (ec) return inst;  // no /proc: nothing of the installation can be found
    inst.programPath = exe;
    // Two steps up: /opt/x/bin/corvalaquorell gives /opt/x/bin, then /opt/x.
    inst.prefix = exe.parent_path().parent_path();
    return inst;
}

CInstallation CInstallation::AtPrefix(const std::filesystem::path& prefix) {
    CInstallation inst;
    inst.prefix = prefix;
    inst.programPath = prefix / "bin" / kProgramFileName;
    return inst;
}

std::filesystem::path CInstallation::ShareFolder() const {
    // Without this test an empty prefix would give the relative path share/CorvalaQuorell, which
    // resolves against the current folder.
    return prefix.empty() ? std::filesystem::path() : prefix / "share" / kShareFolderName;
}

std::filesystem::path CInstallation::IconsFolder() const {
    return prefix.empty() ? std::filesystem::path() : ShareFolder() / "icons";
}

std::filesystem::path CInstallation::HelpFolder() const {
    return prefix.empty() ? std::filesystem::path() : ShareFolder() / "help";
}

std::filesystem::path CInstallation::IconPath() const {
    return prefix.empty() ? std::filesystem::path() : IconsFolder() / kIconFileName;
}

std::filesystem::path CInstallation::SplashPath() const {
    return prefix.empty() ? std::filesystem::path() : IconsFolder() / kSplashFileName;
}

int WriteInstallationValues(const std::filesystem::path& prefix) {
    using namespace platform;
    Registry& registry = Registry::Instance();
    // The prefix is set before the reload, so that the reload works with the new location. It
    // stays set on the shared registry object after the return.
    registry.SetInstallPrefix(prefix.string());
    registry.Reload();
    registry.SetInstallationMode(true);
    RegKey key;
    LSTATUS rc = key.Create(RegKey(HKEY_LOCAL_MACHINE), kQuorellSettingsKey);
    const auto name = [](int index) { return kRegistryTable[static_cast<std::size_t>(index)].name; };
    // From here each step runs only while rc is still success, so the first error skips the
    // remaining writes and the flush and is the code returned. Values already set are not undone
    // here.
    if (rc == ERROR_SUCCESS) rc = key.SetString(name(kCompanyName), kInstalledCompanyName);
    if (rc == ERROR_SUCCESS) rc = key.SetString(name(kProductName), kInstalledProductName);
    if (rc == ERROR_SUCCESS) rc = key.SetDword(name(kProductFieldsLoads), kInstalledLoadProducts);
    if (rc == ERROR_SUCCESS) rc = key.SetDword(name(kProductFieldsControls), kInstalledControlProducts);
    if (rc == ERROR_SUCCESS) rc = key.SetString(kServiceAccessCodeValue, kInstalledServiceAccessCode);
    if (rc == ERROR_SUCCESS) rc = key.Flush();
    // Reached after a failure too, so installation mode does not stay on.
    registry.SetInstallationMode(false);
    return rc;
}

}  // namespace shell
