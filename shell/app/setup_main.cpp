// The installation step: writes the installation values to the machine hive
// of an installation prefix.
//
//   corvalaquorell-setup --prefix <prefix>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "shell/app/installation.h"

int main(int argc, char** argv) {
    if (argc != 3 || std::string_view(argv[1]) != "--prefix" || argv[2][0] == '\0') {
        std::fprintf(stderr, "usage: %s --prefix <installation prefix>\n", argv[0]);
        return 2;
    }
    // The hive of the prefix given, whatever the environment names.
    unsetenv("QUORELL_MACHINE_HIVE");
    const int rc = shell::WriteInstallationValues(std::filesystem::absolute(argv[2]));
    if (rc != 0) {
        std::fprintf(stderr, "%s: could not write the installation values below %s (error %d)\n", argv[0],
                     argv[2], rc);
        return 1;
    }
    std::printf("Installation values written to %s/share/CorvalaQuorell/machine.reg\n", argv[2]);
    return 0;
}
