// Going online on a line of 63 simulated loads without short addresses (each
// load a control-gear engine whose ballast model answers):
//  - discovery and addressing alone (mode 1), then the reading of every
//    address (mode 2) on the line just addressed, each with its bus frames
//    per device;
//  - the whole (mode 3), through the in-process interface and through the
//    emulated serial interface on a pty (the frames per device must match).
// Counters: "frames/device" (forward frames on the line, a frame sent twice
// counting twice), and for mode 3 "discovery frames/device" and "read
// frames/device" apart.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <benchmark/benchmark.h>

#include "engines/engine_factory.h"
#include "engines/testing/ballast_line.h"
#include "network/app_services.h"
#include "network/dali_subnet.h"
#include "platform/serial/port_names.h"
#include "tools/dali_emulator/emulated_interface.h"
#include "tools/dali_emulator/foreign_master.h"

namespace {

constexpr int kLoads = 63;
constexpr uint32_t kSeed = 3;
constexpr const char* kEmulatedPort = "COM8";

// Counts the line's frames up to the start of the reading.
class SplitAtReading : public INetworkProgress {
public:
    explicit SplitAtReading(const BallastLine& line) : line_(line) {}
    bool BeginProgress(int) override { return true; }
    void SetProgressRange(int, int, int, int, const std::string&) override {}
    void StepProgress(int, int) override {}
    void SetProgressText(int, const std::string& text) override {
        if (text == ProcedureText::kReading) atReading = line_.FrameCount();
    }
    void CompleteProgress(int) override {}
    void EndProgress(int) override {}
    int64_t atReading = 0;

private:
    const BallastLine& line_;
};

// The network object with the split hooked into its progress.
class BenchNetwork : public CDaliSubnet {
public:
    explicit BenchNetwork(SplitAtReading& split) : CDaliSubnet(&::GetEngineFactory()), split_(split) {}
    void SetProgressText(int bar, const std::string& text) override { split_.SetProgressText(bar, text); }

private:
    SplitAtReading& split_;
};

struct Run {
    int64_t frames = 0;
    int64_t discovery = 0;
    bool ok = true;
};

void Report(benchmark::State& state, const Run& total, int iterations, bool split) {
    const double devices = static_cast<double>(kLoads) * iterations;
    state.counters["frames/device"] = static_cast<double>(total.frames) / devices;
    if (split) {
        state.counters["discovery frames/device"] = static_cast<double>(total.discovery) / devices;
        state.counters["read frames/device"] = static_cast<double>(total.frames - total.discovery) / devices;
    }
    if (!total.ok) state.SkipWithError("discovery failed or left a device unread");
}

// One GoOnline in the given mode on a fresh line; `before`, when set, first
// runs an unmeasured GoOnline in that mode on the same line.
template <class Open>
void GoOnlineOnce(benchmark::State& state, int mode, int before, Run& total, Open&& openDriver) {
    state.PauseTiming();
    BallastLine line(kSeed);
    BuildUnaddressedLine(line, kLoads);
    SplitAtReading split(line);
    auto net = std::make_unique<BenchNetwork>(split);
    const char* port = openDriver(*net, line);
    int detail = 0;
    if (before) total.ok = total.ok && net->GoOnline(1, port, before, detail) == 0;
    line.ResetFrameCount();
    split.atReading = 0;
    state.ResumeTiming();
    const int result = net->GoOnline(1, port, mode, detail);
    state.PauseTiming();
    total.frames += line.FrameCount();
    total.discovery += split.atReading;
    total.ok = total.ok && result == 0 &&
               (mode == GoOnlineMode::kAddressOnly || CheckDiscovered(line, *net).empty());
    net.reset();
    state.ResumeTiming();
}

const char* InProcess(CDaliSubnet& net, BallastLine& line) {
    net.SetDriverFactory([&line] { return std::make_unique<BallastLineDriver>(line); });
    return "SIM";
}

// Going online takes seconds: a few runs each, timed in wall-clock milliseconds.
template <int kRuns>
void WallClockRuns(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kRuns);
}

// A GoOnlineOnce through the in-process interface in every iteration, then the counters.
void InProcessRuns(benchmark::State& state, int mode, int before, bool split) {
    Run total;
    int n = 0;
    for (auto _ : state) {
        GoOnlineOnce(state, mode, before, total, InProcess);
        ++n;
    }
    Report(state, total, n, split);
}

void BM_GoOnline63_AddressOnly(benchmark::State& state) {
    InProcessRuns(state, GoOnlineMode::kAddressOnly, 0, false);
}
BENCHMARK(BM_GoOnline63_AddressOnly)->Apply(WallClockRuns<5>);

void BM_GoOnline63_ReadOnly(benchmark::State& state) {
    InProcessRuns(state, GoOnlineMode::kReadOnly, GoOnlineMode::kAddressOnly, false);
}
BENCHMARK(BM_GoOnline63_ReadOnly)->Apply(WallClockRuns<5>);

void BM_GoOnline63_Full(benchmark::State& state) {
    InProcessRuns(state, GoOnlineMode::kAddressAndRead, 0, true);
}
BENCHMARK(BM_GoOnline63_Full)->Apply(WallClockRuns<5>);

// The emulated serial interface on kEmulatedPort, whose line is the one
// `current` points to (none while null); false when it cannot start.
bool StartEmulated(benchmark::State& state, dali_emulator::EmulatedInterface& emu,
                   std::atomic<BallastLine*>& current) {
    if (!emu.Start()) {
        state.SkipWithError("no pseudo-terminal");
        return false;
    }
    platform::SerialPortNames::Instance().Map(kEmulatedPort, emu.SlavePath());
    emu.SetLine([&current](const dali_emulator::LineFrame& f) {
        BallastLine* line = current.load();
        return dali_emulator::LineAnswer::FromCode(line ? line->Send(f.bits, f.frame, false) : 256);
    });
    return true;
}

void BM_GoOnline63_FullEmulatedSerial(benchmark::State& state) {
    std::atomic<BallastLine*> current{nullptr};  // outlives the interface, whose thread reads it
    dali_emulator::EmulatedInterface emu;
    if (!StartEmulated(state, emu, current)) return;
    Run total;
    int n = 0;
    for (auto _ : state) {
        GoOnlineOnce(state, GoOnlineMode::kAddressAndRead, 0, total,
                     [&current](CDaliSubnet&, BallastLine& line) {
                         current = &line;
                         return kEmulatedPort;
                     });
        current = nullptr;
        ++n;
    }
    Report(state, total, n, true);
    platform::SerialPortNames::Instance().Unmap(kEmulatedPort);
}
BENCHMARK(BM_GoOnline63_FullEmulatedSerial)->Apply(WallClockRuns<2>);

// Going online of 30 gear through the emulated serial interface, on a quiet
// line (first argument 0) and with another master's query before that
// percentage of the program's frames; "foreign frames" counts them. The second
// argument delays every reply by that many milliseconds, as a real line's
// frames take their time.
void BM_GoOnline30_EmulatedSerialForeign(benchmark::State& state) {
    constexpr int kGear = 30;
    const double rate = static_cast<double>(state.range(0)) / 100.0;
    std::atomic<BallastLine*> current{nullptr};  // outlives the interface, whose thread reads it
    dali_emulator::EmulatedInterface emu;
    if (!StartEmulated(state, emu, current)) return;
    emu.SetForeignMaster(dali_emulator::ForeignMasterOf([&current] { return current.load(); }));
    emu.SetReplyDelay(std::chrono::milliseconds(state.range(1)));
    bool ok = true;
    int64_t foreign = 0;
    uint32_t seed = 11;
    for (auto _ : state) {
        state.PauseTiming();
        BallastLine line(seed);
        BuildUnaddressedLine(line, kGear);
        line.SetForeignRate(rate, seed++);
        CDaliSubnet net(&::GetEngineFactory());
        current = &line;
        int detail = 0;
        state.ResumeTiming();
        const int result = net.GoOnline(1, kEmulatedPort, GoOnlineMode::kAddressAndRead, detail);
        state.PauseTiming();
        ok = ok && result == 0 && CheckDiscovered(line, net).empty();
        foreign += line.ForeignCount();
        current = nullptr;
        state.ResumeTiming();
    }
    state.counters["foreign frames"] =
        benchmark::Counter(static_cast<double>(foreign), benchmark::Counter::kAvgIterations);
    if (!ok) state.SkipWithError("going online failed or left a device unread");
    platform::SerialPortNames::Instance().Unmap(kEmulatedPort);
}
BENCHMARK(BM_GoOnline30_EmulatedSerialForeign)->ArgsProduct({{0, 10}, {0}})->Apply(WallClockRuns<3>);
BENCHMARK(BM_GoOnline30_EmulatedSerialForeign)->ArgsProduct({{0, 10}, {5}})->Apply(WallClockRuns<1>);

}  // namespace
