// dali-emulator: an emulated DALI interface on a pseudo-terminal, for trying the program or a
// script against without hardware. Prints the terminal to open, then every message received.
// With --line the interface has a line of simulated control gear behind it, which the program
// discovers, addresses and reads as it would real gear; with --map the terminal gets a port name
// in the user's settings, which the program's start-up dialog then offers.

#include "engines/testing/ballast_line.h"
#include "network/settings_keys.h"
#include "platform/registry/reg_key.h"
#include "tools/dali_emulator/emulated_interface.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "usage: dali-emulator [--line N] [--delay MS] [--map NAME] [--version MAJOR.MINOR]\n"
    "                     [--answer none|collision|BYTE] [--keep-alive MS] [--quiet] [--help]\n"
    "\n"
    "  --line N         N simulated control gear (0..64) without short addresses behind the\n"
    "                   interface: going online discovers, addresses and reads them\n"
    "  --delay MS       every answer leaves MS milliseconds after its message (a slow line,\n"
    "                   so a long discovery can be watched or interrupted)\n"
    "  --map NAME       maps the port name NAME (such as COM9) to the terminal in the user's\n"
    "                   settings while the emulator runs; the start-up dialog offers it\n"
    "  --version M.m    the interface version reported (default 2.00)\n"
    "  --answer A       without --line: what every query is answered with (default none)\n"
    "  --keep-alive MS  a keep-alive message every MS milliseconds\n"
    "  --quiet          do not print the messages received\n";

constexpr int kMaxGear = 64;  // one more than the short addresses, to try the overflow

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

std::optional<long> Number(const std::string& text, long low, long high) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high) return std::nullopt;
    return v;
}

dali_emulator::LineAnswer ToLineAnswer(std::uint16_t answer) {
    using dali_emulator::LineAnswer;
    if (answer < 256) return LineAnswer::Byte(static_cast<std::uint8_t>(answer));
    return answer == 256 ? LineAnswer::None() : LineAnswer::Collision();
}

// The port name in the user's settings, taken out again when the emulator ends (unless it
// has been pointed elsewhere meanwhile).
class PortMapping {
public:
    PortMapping(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}
    bool Write() {
        platform::RegKey key;
        return key.Create(platform::RegKey(platform::HKEY_CURRENT_USER), kSerialPortsSettingsKey) ==
                   platform::ERROR_SUCCESS &&
               key.SetString(name_, path_) == platform::ERROR_SUCCESS;
    }
    ~PortMapping() {
        platform::RegKey key;
        std::string current;
        if (key.Open(platform::HKEY_CURRENT_USER, kSerialPortsSettingsKey, platform::KEY_ALL_ACCESS) ==
                platform::ERROR_SUCCESS &&
            key.QueryString(name_, current) == platform::ERROR_SUCCESS && current == path_)
            (void)key.DeleteValue(name_);
    }

private:
    std::string name_;
    std::string path_;
};

}  // namespace

int main(int argc, char** argv) {
    using dali_emulator::LineAnswer;
    // The line outlives the interface, whose thread asks it.
    std::unique_ptr<BallastLine> line;
    dali_emulator::EmulatedInterface emu;
    LineAnswer answer = LineAnswer::None();
    int gear = -1;
    std::string mapName;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--quiet") {
            quiet = true;
            continue;
        }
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
                const auto v = Number(value, 0, 255);
                if (!v) return Usage();
                answer = LineAnswer::Byte(static_cast<std::uint8_t>(*v));
            }
        } else if (arg == "--keep-alive") {
            const auto v = Number(value, 0, 3600000);
            if (!v) return Usage();
            emu.SetKeepAliveInterval(std::chrono::milliseconds(*v));
        } else if (arg == "--line") {
            const auto v = Number(value, 0, kMaxGear);
            if (!v) return Usage();
            gear = static_cast<int>(*v);
        } else if (arg == "--delay") {
            const auto v = Number(value, 0, 60000);
            if (!v) return Usage();
            emu.SetReplyDelay(std::chrono::milliseconds(*v));
        } else if (arg == "--map") {
            // A name the program opens as a serial port: holding "COM", of 4 to 20 characters.
            if (value.size() < 4 || value.size() > 20 || value.find("COM") == std::string::npos)
                return Usage();
            mapName = value;
        } else {
            return Usage();
        }
    }

    if (gear >= 0) {
        line = std::make_unique<BallastLine>();
        BuildUnaddressedLine(*line, gear);
        // A frame sent twice arrives as two frames: the gear see the repeat themselves.
        emu.SetLine([&line](const dali_emulator::LineFrame& f) {
            return ToLineAnswer(line->Send(f.bits, f.frame, false));
        });
    } else {
        emu.SetLine([answer](const dali_emulator::LineFrame&) { return answer; });
    }
    if (!quiet) {
        emu.SetMessageHook([](const dali_emulator::EmulatedInterface::Message& m) {
            for (auto b : m) std::printf("%02X ", b);
            std::printf("\n");
            std::fflush(stdout);
            return false;
        });
    }
    // Held back until the wait below, in every thread: an interrupt at any moment after this
    // still ends the wait, and so takes the mapping out again.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &waitMask);
    if (!emu.Start()) {
        std::fprintf(stderr, "dali-emulator: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    std::unique_ptr<PortMapping> mapping;
    if (!mapName.empty()) {
        mapping = std::make_unique<PortMapping>(mapName, emu.SlavePath());
        if (!mapping->Write()) {
            std::fprintf(stderr, "dali-emulator: cannot write %s to the settings\n", mapName.c_str());
            return 1;
        }
    }
    std::printf("%s\n", emu.SlavePath().c_str());
    std::fflush(stdout);
    if (line) std::fprintf(stderr, "dali-emulator: %d control gear on the line\n", gear);
    if (mapping) std::fprintf(stderr, "dali-emulator: %s is %s\n", mapName.c_str(), emu.SlavePath().c_str());
    while (!g_stop) sigsuspend(&waitMask);
    emu.Stop();
    return 0;
}
