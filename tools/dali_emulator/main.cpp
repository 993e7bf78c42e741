// dali-emulator: an emulated DALI interface on a pseudo-terminal, for trying the program or a
// script against without hardware. Prints the terminal to open, then every message received.
// With --line the interface has a line of simulated control gear behind it, which the program
// discovers, addresses and reads as it would real gear; the --line-... options and --line-file
// give that line the faults of a real one. With --map the terminal gets a port name in the
// user's settings, which the program's start-up dialog then offers.

#include "engines/testing/ballast_line.h"
#include "engines/testing/line_description.h"
#include "network/settings_keys.h"
#include "platform/registry/reg_key.h"
#include "tools/dali_emulator/emulated_interface.h"
#include "tools/dali_emulator/foreign_master.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Printed on stdout with status 0 for --help and on stderr with status 2 by Usage(). The option
// names are matched again by hand in main, so a new option has to be added in both places.
constexpr const char* kUsage =
    "usage: dali-emulator [--line N] [--line-gear SHORT:RANDOM[:TYPES]]... [--line-lose SHORT:CMD:N]...\n"
    "                     [--line-loss-rate RATE[:SEED]] [--line-forward-loss RATE[:SEED]]\n"
    "                     [--line-late COMMAND:MS[:N]]... [--line-randomise-at FRAMES]\n"
    "                     [--line-leave GEAR:FRAMES]... [--line-foreign RATE[:SEED]]\n"
    "                     [--line-garble GEAR|all:RATE[:SEED]]...\n"
    "                     [--line-equal-answers one|collision] [--line-file FILE]\n"
    "                     [--delay MS] [--map NAME] [--version MAJOR.MINOR]\n"
    "                     [--answer none|collision|BYTE] [--keep-alive MS] [--quiet] [--help]\n"
    "\n"
    "  --line N         N simulated control gear (0..64) without short addresses behind the\n"
    "                   interface: going online discovers, addresses and reads them\n"
    "  --line-gear SHORT:RANDOM[:TYPES]\n"
    "                   one more gear, already at short address SHORT (0..63, - for none) with\n"
    "                   random address RANDOM (0x123456); TYPES (6,8 or none) makes it DALI-2\n"
    "                   gear of those device types; two gear may share a short address\n"
    "  --line-lose SHORT:CMD:N  the Nth answer to query CMD (such as 144) at SHORT is lost\n"
    "  --line-loss-rate RATE[:SEED]  every answer is lost with probability RATE (0.01: 1 %)\n"
    "  --line-forward-loss RATE[:SEED]  every gear misses each forward frame with probability\n"
    "                   RATE (noise at its input: it neither acts on nor answers the frame)\n"
    "  --line-late COMMAND:MS[:N]  the reply to the first N (default 1) queries of COMMAND comes\n"
    "                   MS milliseconds late, holding back every message after it; COMMAND is a\n"
    "                   query's command byte (such as 144) or a frame A*256+D (0xA900: COMPARE)\n"
    "  --line-randomise-at FRAMES  another tool sends RANDOMISE once FRAMES frames were sent\n"
    "  --line-leave GEAR:FRAMES  the GEARth gear given before it (from 1; --line gear first)\n"
    "                   leaves the line once FRAMES frames were sent:\n"
    "                   it hears and answers nothing after, as a gear switched off\n"
    "  --line-foreign RATE[:SEED]  another master (a control device polling the gear) takes\n"
    "                   the line before each frame of the program with probability RATE: the\n"
    "                   interface reports its query (QUERY STATUS or QUERY ACTUAL LEVEL of a\n"
    "                   short address) and the answer, and drops the program's frame, which\n"
    "                   the program then sends again\n"
    "  --line-garble GEAR|all:RATE[:SEED]  the GEARth gear given before it (or every one)\n"
    "                   garbles each of its answers with probability RATE: the interface\n"
    "                   hears a frame it cannot decode, as a collision\n"
    "  --line-equal-answers one|collision  equal answers of several gear: one value or a\n"
    "                   collision (the default)\n"
    "  --line-file FILE the line's settings from FILE, one a line: gear SHORT RANDOM [TYPES],\n"
    "                   unaddressed N, lose SHORT CMD N, loss-rate RATE [SEED], forward-loss\n"
    "                   RATE [SEED], late COMMAND MS [N], randomise-at FRAMES, leave GEAR\n"
    "                   FRAMES, foreign RATE [SEED], garble GEAR|all RATE [SEED], equal-answers\n"
    "                   one|collision (# starts a comment)\n"
    "  --delay MS       every answer leaves MS milliseconds after its message (a slow line,\n"
    "                   so a long discovery can be watched or interrupted)\n"
    "  --map NAME       maps the port name NAME (such as COM9) to the terminal in the user's\n"
    "                   settings while the emulator runs; the start-up dialog offers it\n"
    "  --version M.m    the interface version reported (default 2.00)\n"
    "  --answer A       without --line: what every query is answered with (default none)\n"
    "  --keep-alive MS  a keep-alive message every MS milliseconds\n"
    "  --quiet          do not print the messages received\n";

constexpr int kMaxGear = 64;  // one more than the short addresses, to try the overflow

// The only link between the signal handler and main's wait. It is never reset, so a signal that
// comes before the wait begins still ends the program.
volatile std::sig_atomic_t g_stop = 0;

// Sets the flag and nothing more, because few calls are allowed in a signal handler. Stopping the
// interface and taking out the mapping happen in main once sigsuspend returns.
void OnSignal(int) { g_stop = 1; }

// Status 2 stands for bad options or line settings; failures to open the terminal or write the
// mapping return 1.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Reads the whole text as one integer within low..high, or gives nothing. Base 0 takes C notation:
// "144" and "0x90" both give 144, and "010" gives 8. "12ms" fails because end stops at the 'm'.
std::optional<long> Number(const std::string& text, long low, long high) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would otherwise reject
    // a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 0);
    // Empty text needs its own test: strtol returns 0 for it with end at the terminator, which
    // would pass as a valid 0.
    if (text.empty() || *end != '\0' || errno != 0 || v < low || v > high) return std::nullopt;
    return v;
}

// The port name in the user's settings, taken out again when the emulator ends (unless it
// has been pointed elsewhere meanwhile).
class PortMapping {
public:
    PortMapping(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}
    // Creates the settings key if needed, then stores the path under the port name. Nothing is
    // written before this call; the constructor only keeps the two strings.
    bool Write() {
        platform::RegKey key;
        return key.Create(platform::RegKey(platform::HKEY_CURRENT_USER), kSerialPortsSettingsKey) ==
                   platform::ERROR_SUCCESS &&
               key.SetString(name_, path_) == platform::ERROR_SUCCESS;
    }
    // Opens, reads and compares before deleting, each step only if the one before succeeded. When
    // Write failed or another emulator has since taken the name, the stored value differs from
    // path_ and stays.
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
    // Also the mark of ownership: the destructor deletes the value only while it still equals this
    // path.
    std::string path_;
};

// Prints the messages received on a thread of its own: a terminal slow to take them (paused,
// scrolled back, or a pipe nobody reads) must never hold back the interface's replies, which
// the program would take for an interface that stopped responding. Lines beyond kMaxPending
// are counted instead of kept.
class MessagePrinter {
public:
    // Counts queued messages, not bytes. A batch that Run has already taken out no longer counts,
    // so during a stalled write that batch is held on top of this limit.
    static constexpr std::size_t kMaxPending = 100000;

    // The thread is detached and holds its own reference to the shared state. Joining could hang
    // on a stalled output, and capturing this would leave the thread with a dead object if it
    // outlived the printer.
    void Start() {
        std::thread([shared = shared_] { Run(*shared); }).detach();
        started_ = true;
    }
    // Runs on the emulator's thread through the message hook, so it does no output itself: it
    // formats before locking and holds the mutex only to queue the line.
    void Print(const dali_emulator::EmulatedInterface::Message& m) {
        std::string line;
        // Two digits, a space and the terminator: {2, 0x82, 4} becomes "02 82 04 " and a newline.
        char hex[4];
        for (auto b : m) {
            std::snprintf(hex, sizeof hex, "%02X ", b);
            line += hex;
        }
        line += '\n';
        {
            std::lock_guard lock(shared_->mutex);
            // When the queue is full the new message is the one left out, so what is kept stays an
            // unbroken run from the oldest.
            if (shared_->lines.size() >= kMaxPending) {
                ++shared_->dropped;
                return;
            }
            shared_->lines.push_back(std::move(line));
        }
        // Run and Stop wait on the same condition variable, so waking just one waiter could wake
        // the wrong one.
        shared_->changed.notify_all();
    }
    // Gives what is pending a moment to go out; a stalled output is left behind (the thread
    // writes with write(2), so the exit's flush of stdout never waits for it).
    void Stop() {
        // With --quiet no thread runs, so nothing would ever set done and the wait below would
        // last its full second.
        if (!started_) return;
        std::unique_lock lock(shared_->mutex);
        shared_->stop = true;
        shared_->changed.notify_all();
        // The wait releases the mutex, which Run needs to take the last lines and to set done.
        shared_->changed.wait_for(lock, std::chrono::seconds(1), [this] { return shared_->done; });
    }

private:
    // Owned jointly by the printer and its thread; the mutex guards every other field.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::string> lines;
        std::size_t dropped = 0;
        bool stop = false;
        bool done = false;
    };
    // Writes until everything is out, as write may take only a part: if 200 of 300 bytes go, the
    // next call offers the last 100. An interrupted call is repeated; any other error gives up the
    // rest of this text, and Run carries on with the next batch.
    static void Write(const std::string& text) {
        std::size_t at = 0;
        while (at < text.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, text.data() + at, text.size() - at);
            if (n > 0) {
                at += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EINTR) {
                return;
            }
        }
    }
    // Takes all pending lines as one text, writes it with the mutex released, and repeats until
    // told to stop with nothing left.
    static void Run(Shared& shared) {
        std::unique_lock lock(shared.mutex);
        for (;;) {
            shared.changed.wait(lock, [&] { return shared.stop || !shared.lines.empty(); });
            // The wait ends with an empty queue only when stop is set, so lines queued before the
            // stop are still written first.
            if (shared.lines.empty()) break;
            std::string text;
            while (!shared.lines.empty()) {
                text += shared.lines.front();
                shared.lines.pop_front();
            }
            // Messages are dropped only while the queue is full, so they all came after the lines
            // just taken and the note belongs behind them.
            if (shared.dropped > 0) {
                text += "(" + std::to_string(shared.dropped) + " messages not printed)\n";
                shared.dropped = 0;
            }
            // Released during the write, which may block for as long as the reader likes;
            // otherwise Print would block the emulator's thread with it.
            lock.unlock();
            Write(text);
            lock.lock();
        }
        shared.done = true;
        shared.changed.notify_all();
    }

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    bool started_ = false;
};

}  // namespace

// Reads all options first, then builds the line, blocks the stop signals, starts the threads,
// saves the mapping and prints the terminal's path, and waits for a signal.
int main(int argc, char** argv) {
    using dali_emulator::LineAnswer;
    // The line outlives the interface, whose thread asks it.
    std::unique_ptr<BallastLine> line;
    dali_emulator::EmulatedInterface emu;
    // Used only when no line is simulated.
    LineAnswer answer = LineAnswer::None();
    int gear = -1;
    // The line's settings in the words of a line file, applied in order.
    std::vector<std::string> settings;
    std::string lineFile;
    // Turns an option's value into a line file's words: "5:0x123456:6,8" becomes "5 0x123456 6,8".
    // The commas stay, as they separate device types within one word.
    const auto words = [](std::string value) {
        for (char& c : value) {
            if (c == ':') c = ' ';
        }
        return value;
    };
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
        // Every option from here on takes a value, so the flags without one must be handled above
        // this test.
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--version") {
            unsigned major = 0, minor = 0;
            // The two parts are read as separate integers, so 2.5 and 2.05 both give minor version
            // 5.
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
            // The limit holds for --line alone; gear from --line-gear or a line file comes on top.
            const auto v = Number(value, 0, kMaxGear);
            if (!v) return Usage();
            gear = static_cast<int>(*v);
        } else if (arg == "--line-gear") {
            // Kept as text for now: the line does not exist until all options are read, and the
            // settings must be applied in the order given.
            settings.push_back("gear " + words(value));
        } else if (arg == "--line-lose") {
            settings.push_back("lose " + words(value));
        } else if (arg == "--line-loss-rate") {
            settings.push_back("loss-rate " + words(value));
        } else if (arg == "--line-forward-loss") {
            settings.push_back("forward-loss " + words(value));
        } else if (arg == "--line-late") {
            settings.push_back("late " + words(value));
        } else if (arg == "--line-randomise-at") {
            settings.push_back("randomise-at " + value);
        } else if (arg == "--line-leave") {
            settings.push_back("leave " + words(value));
        } else if (arg == "--line-foreign") {
            settings.push_back("foreign " + words(value));
        } else if (arg == "--line-garble") {
            settings.push_back("garble " + words(value));
        } else if (arg == "--line-equal-answers") {
            settings.push_back("equal-answers " + value);
        } else if (arg == "--line-file") {
            lineFile = value;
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

    // Any line option is enough to get a simulated line, and --answer then has no effect.
    if (gear >= 0 || !settings.empty() || !lineFile.empty()) {
        line = std::make_unique<BallastLine>();
        if (gear > 0) BuildUnaddressedLine(*line, gear);
        std::string error = lineFile.empty() ? std::string() : LoadLineFile(*line, lineFile);
        for (const std::string& setting : settings) {
            // The first failure ends the work, so the message printed is about the setting that
            // caused it.
            if (!error.empty()) break;
            error = ApplyLineSetting(*line, setting);
        }
        if (!error.empty()) {
            std::fprintf(stderr, "dali-emulator: %s\n", error.c_str());
            return Usage();
        }
        // A frame sent twice arrives as two frames: the gear see the repeat themselves.
        emu.SetLine([&line](const dali_emulator::LineFrame& f) {
            // Runs on the emulator's thread for each frame put on the line. The code that Send
            // returns becomes the answer: 18 is the byte 18, 256 no reply, 257 a collision.
            const LineAnswer heard = LineAnswer::FromCode(line->Send(f.bits, f.frame, false));
            // Lateness is taken for queries only, so other frames do not use up the count given
            // with --line-late.
            return f.query ? heard.Late(std::chrono::milliseconds(line->TakeLateness(f.frame))) : heard;
        });
        // The line decides by itself whether its other master comes first; the program's frame is
        // not looked at.
        emu.SetForeignMaster(dali_emulator::ForeignMasterOf([&line] { return line.get(); }));
    } else {
        emu.SetLine([answer](const dali_emulator::LineFrame&) { return answer; });
    }
    // Held back until the wait below, in every thread: an interrupt at any moment after this
    // still ends the wait, and so takes the mapping out again.
    std::signal(SIGINT, OnSignal);
    // Handled like Ctrl+C, so a plain kill also takes the mapping out.
    std::signal(SIGTERM, OnSignal);
    // An output closed by its reader ends the printing, not the interface.
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must come before the printer and the interface start, because new threads inherit this mask.
    // A signal handled on another thread would set the flag without waking main. waitMask receives
    // the earlier mask, which sigsuspend puts back just for the wait.
    pthread_sigmask(SIG_BLOCK, &stopSignals, &waitMask);
    MessagePrinter printer;
    if (!quiet) {
        printer.Start();
        emu.SetMessageHook([&printer](const dali_emulator::EmulatedInterface::Message& m) {
            printer.Print(m);
            // False leaves the message to the interface; true would mean the hook had reacted, and
            // no reply would follow.
            return false;
        });
    }
    // The line and the hooks are set by now, so the first message already meets them.
    if (!emu.Start()) {
        std::fprintf(stderr, "dali-emulator: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    std::unique_ptr<PortMapping> mapping;
    if (!mapName.empty()) {
        // The path is known only after Start. The object lives until main returns, and its
        // destructor takes the name out.
        mapping = std::make_unique<PortMapping>(mapName, emu.SlavePath());
        if (!mapping->Write()) {
            std::fprintf(stderr, "dali-emulator: cannot write %s to the settings\n", mapName.c_str());
            return 1;
        }
    }
    std::printf("%s\n", emu.SlavePath().c_str());
    // stdout is fully buffered when it is a pipe, so without the flush a reader such as
    // EmulatorProcess would wait for its first line.
    std::fflush(stdout);
    // Notes go to stderr, so that stdout carries only the path and the messages.
    if (line) std::fprintf(stderr, "dali-emulator: %zu control gear on the line\n", line->Size());
    if (mapping) std::fprintf(stderr, "dali-emulator: %s is %s\n", mapName.c_str(), emu.SlavePath().c_str());
    while (!g_stop) sigsuspend(&waitMask);
    // The interface stops before the printer, so the last messages received can still be queued
    // and printed.
    emu.Stop();
    printer.Stop();
    return 0;
}
