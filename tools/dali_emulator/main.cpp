// dali-emulator: an emulated DALI interface on a pseudo-terminal, for trying the program or a
// script against without hardware. Prints the terminal to open, then every message received.
//
//   dali-emulator [--version MAJOR.MINOR] [--answer none|collision|BYTE] [--keep-alive MS]

#include "tools/dali_emulator/emulated_interface.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

int Usage() {
    std::fprintf(stderr,
                 "usage: dali-emulator [--version MAJOR.MINOR] [--answer none|collision|BYTE] "
                 "[--keep-alive MS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using dali_emulator::LineAnswer;
    dali_emulator::EmulatedInterface emu;
    LineAnswer answer = LineAnswer::None();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--version") {
            unsigned major = 0, minor = 0;
            if (std::sscanf(value.c_str(), "%u.%u", &major, &minor) != 2 || major > 255 || minor > 255)
                return Usage();
            emu.SetVersion(static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor));
        } else if (arg == "--answer") {
            if (value == "none") {
                answer = LineAnswer::None();
            } else if (value == "collision") {
                answer = LineAnswer::Collision();
            } else {
                char* end = nullptr;
                const long v = std::strtol(value.c_str(), &end, 0);
                if (*end != '\0' || v < 0 || v > 255) return Usage();
                answer = LineAnswer::Byte(static_cast<std::uint8_t>(v));
            }
        } else if (arg == "--keep-alive") {
            emu.SetKeepAliveInterval(std::chrono::milliseconds(std::atoi(value.c_str())));
        } else {
            return Usage();
        }
    }
    emu.SetLine([answer](const dali_emulator::LineFrame&) { return answer; });
    emu.SetMessageHook([](const dali_emulator::EmulatedInterface::Message& m) {
        for (auto b : m) std::printf("%02X ", b);
        std::printf("\n");
        std::fflush(stdout);
        return false;
    });
    if (!emu.Start()) {
        std::fprintf(stderr, "dali-emulator: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("%s\n", emu.SlavePath().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_stop) ::pause();
    return 0;
}
