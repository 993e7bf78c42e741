// quorell-regsvr: registers control modules into the machine hive, as the installation step does.
//
//   quorell-regsvr [--unregister] [--machine-hive FILE] [--staging-folder DIR] MODULE...
//
// Each MODULE is the absolute path of a module as it is installed; its DllRegisterServer (or
// DllUnregisterServer) runs with the machine hive in installation mode, so the entries name that
// path. The hive is FILE, else $QUORELL_MACHINE_HIVE, else the one under the installation prefix.
// An installation staged below DIR for a package (its DESTDIR) registers the modules by the paths
// they will have once the package is installed: the paths without DIR.
// Exit status 0 when every module succeeded, 1 when one failed, 2 for bad usage.

#include <stdlib.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/creation.h"
#include "platform/com/hresult.h"
#include "platform/com/registration.h"
#include "platform/registry/registry.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// What a refusal for access means to whoever builds or installs.
constexpr const char* kOnlySafeFolders =
    ". A module is loaded only from folders that no one but their owner (or root) can write: build and "
    "install in such a folder";

void Usage() {
    std::fprintf(
        stderr,
        "usage: quorell-regsvr [--unregister] [--machine-hive FILE] [--staging-folder DIR] MODULE...\n");
}

}  // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    std::vector<std::string> modules;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--unregister" || arg == "-u") {
            unregister = true;
        } else if (arg == "--machine-hive") {
            if (i + 1 >= argc) {
                Usage();
                return kExitUsage;
            }
            setenv("QUORELL_MACHINE_HIVE", argv[++i], 1);
        } else if (arg == "--staging-folder") {
            if (i + 1 >= argc) {
                Usage();
                return kExitUsage;
            }
            if (!platform::SetStagingFolder(argv[++i])) {
                std::fprintf(stderr, "quorell-regsvr: no staging folder %s\n", argv[i]);
                return kExitFailure;
            }
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (!arg.empty() && arg.front() == '-') {
            Usage();
            return kExitUsage;
        } else {
            modules.emplace_back(arg);
        }
    }
    if (modules.empty()) {
        Usage();
        return kExitUsage;
    }
    platform::Registry::Instance().Reload();  // the hive named now

    int status = 0;
    for (const std::string& module : modules) {
        const platform::HRESULT hr =
            unregister ? platform::UnregisterModule(module) : platform::RegisterModule(module);
        if (platform::FAILED(hr)) {
            std::string why;
            if (hr == platform::E_ACCESSDENIED) {
                const std::string problem = platform::ModulePathProblem(module);
                if (!problem.empty()) why = ": " + problem + kOnlySafeFolders;
            }
            std::fprintf(stderr, "quorell-regsvr: %s %s: %s%s\n",
                         unregister ? "unregistering" : "registering", module.c_str(),
                         platform::ComError(hr).what(), why.c_str());
            status = kExitFailure;
        }
    }
    const platform::HiveStatus hive = platform::Registry::Instance().Status(platform::HKEY_LOCAL_MACHINE);
    if (hive.code != platform::ERROR_SUCCESS || hive.lastSave != platform::ERROR_SUCCESS) {
        std::fprintf(stderr, "quorell-regsvr: machine hive %s: %s\n", hive.path.c_str(),
                     hive.message.c_str());
        status = kExitFailure;
    }
    return status;
}
