// Offline bus throughput through the real marshaller thread and network object,
// with 63 control-gear engines following every frame and the bus history
// recording it; and the time to save and load a network file of 63 devices.
//
//   build/bench/network_bench [--benchmark_filter=...]
// The "frames/s" counter is the figure to compare.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "network/dali_subnet.h"
#include "network/device_record.h"
#include "network/transaction.h"
#include "platform/storage/storage.h"

namespace {

constexpr int kDevices = 63;
constexpr int kLoadType = 6;
// Added to STGM_CREATE when SaveNetwork makes the file, used alone for the storage inside it; kRx
// is the read-only counterpart for loading.
constexpr std::uint32_t kRwx = platform::STGM_READWRITE | platform::STGM_SHARE_EXCLUSIVE;
constexpr std::uint32_t kRx = platform::STGM_READ | platform::STGM_SHARE_EXCLUSIVE;

// A sequence of frames sent as one transaction: queries to each address (the
// whole set predicts them), direct levels, broadcast commands and a broadcast
// query that collides.
class FrameBurst : public CTransaction {
public:
    // With zero or fewer frames the burst starts finished, so GetNextFrame offers nothing.
    explicit FrameBurst(int frames) : frames_(frames) { SetState(frames > 0 ? kFirstStep : kFinished); }

    // Builds the frame from sent_ alone and does not advance it; only ProcessMyCommand does. Four
    // frames in a row share one address, which wraps after 63 groups: sent_ = 9 gives address 2
    // and case 1, so address byte 4 with level 109, and sent_ = 252 is back at address 0.
    int GetNextFrame(uint8_t& bits, uint32_t& frame, uint8_t& flag) override {
        if (GetState() < kFirstStep) return NoFrame(bits, frame, flag);
        const int address = (sent_ / 4) % kDevices;
        switch (sent_ % 4) {
        // The low bit of the address byte marks a command or query; the direct level below leaves
        // it clear.
        case 0: return Frame(bits, frame, flag, 16, static_cast<uint8_t>(2 * address + 1), 0xA0);
        case 1:
            return Frame(bits, frame, flag, 16, static_cast<uint8_t>(2 * address),
                         static_cast<uint8_t>(100 + sent_ % 100));
        // sent_ % 8 is 2 or 6 here, so successive broadcasts alternate between commands 3 and 4.
        case 2: return Frame(bits, frame, flag, 16, 0xFF, static_cast<uint8_t>(sent_ % 8 < 4 ? 3 : 4));
        default: return Frame(bits, frame, flag, 16, 0xFF, 0x90);
        }
    }
    // The result and answer are ignored, so a collided query counts as sent like any other frame.
    // The state rises by one per frame until frames_ are through.
    int ProcessMyCommand(int, uint8_t, uint32_t, uint16_t) override {
        ++sent_;
        SetState(sent_ >= frames_ ? kFinished : GetState() + 1);
        return GetState();
    }

private:
    int frames_;
    int sent_ = 0;
};

std::unique_ptr<CDaliSubnet> MakeNetwork() {
    auto net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
    for (int a = 0; a < kDevices; ++a) {
        auto load = std::make_unique<CpLoadDeviceEng>(kLoadType, static_cast<uint8_t>(a));
        load->SetReplyEmulation(true);
        load->SetName(("Load " + std::to_string(a + 1)).c_str());
        // The move below empties load, so the raw pointer is kept to attach the engine once it is
        // in the set.
        CpLoadDeviceEng* raw = load.get();
        net->GetMainSet().ReplaceAt(a, std::move(load));
        raw->SetSystem(net.get());
    }
    return net;
}

void BM_OfflineFrames(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    auto net = MakeNetwork();
    for (auto _ : state) {
        // A burst ends in its finished state and cannot be run again, so each iteration needs a
        // new one.
        FrameBurst burst(frames);
        benchmark::DoNotOptimize(net->RunOwnTransaction(burst));
        state.PauseTiming();
        // Cleared off the clock, so that records do not pile up from one burst to the next.
        net->GetHistoryEngine()->ClearRecords();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * frames), benchmark::Counter::kIsRate);
}
// The frames are served on another thread while this one waits, so the rate must be taken over
// wall-clock time, not this thread's CPU time.
BENCHMARK(BM_OfflineFrames)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One procedure per frame: queue, serve on the marshaller thread, wake the caller.
void BM_OfflineSingleFrameProcedures(benchmark::State& state) {
    auto net = MakeNetwork();
    int i = 0;
    for (auto _ : state) {
        // Cycles through the addresses: address bytes 1, 3, up to 125, then 1 again.
        CTransactionSendCommand query(static_cast<uint8_t>(2 * (i++ % kDevices) + 1), 0xA0, 16);
        benchmark::DoNotOptimize(net->RunOwnTransaction(query));
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OfflineSingleFrameProcedures)->Unit(benchmark::kMicrosecond)->UseRealTime();

std::filesystem::path BenchFile() {
    // The process id keeps benchmark processes running side by side from using the same file.
    return std::filesystem::temp_directory_path() / ("quorell-bench-" + std::to_string(::getpid()) + ".dal");
}

void SaveNetwork(CDaliSubnet& net, const std::filesystem::path& path) {
    auto root = platform::CreateDocfile(path, platform::STGM_CREATE | kRwx);
    auto system = root->CreateStorage("System", kRwx);
    // A failed write throws before the commit is reached.
    if (net.WriteRecord(system.get()) != 0) throw std::runtime_error("save failed");
    root->Commit();
}

void BM_SaveNetwork63(benchmark::State& state) {
    auto net = MakeNetwork();
    const auto path = BenchFile();
    for (auto _ : state) SaveNetwork(*net, path);
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}
BENCHMARK(BM_SaveNetwork63)->Unit(benchmark::kMillisecond);

void BM_LoadNetwork63(benchmark::State& state) {
    auto net = MakeNetwork();
    const auto path = BenchFile();
    SaveNetwork(*net, path);
    // The saved network is dropped and an empty one takes its place, so the loads come from the
    // file. From the second iteration on, each loaded engine replaces the one of the pass before.
    net.reset();
    net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
    for (auto _ : state) {
        auto root = platform::OpenDocfile(path, kRx);
        auto system = root->OpenStorage("System", kRx);
        auto record = system->OpenStorage("Dali System", kRx)->OpenStream("Dali System", kRx);
        if (net->ReadRecord(record.get()) != 0) state.SkipWithError("network record");
        auto devices = system->OpenStorage("Devices", kRx);
        // Device streams are named from 1 while addresses start at 0: stream "1" fills address 0
        // and "63" address 62.
        for (int slot = 1; slot <= kDevices; ++slot) {
            auto stream = devices->OpenStream(std::to_string(slot), kRx);
            auto load = std::make_unique<CpLoadDeviceEng>(kLoadType, static_cast<uint8_t>(slot - 1));
            if (load->ReadRecord(stream.get()) != 0) state.SkipWithError("device record");
            net->GetMainSet().ReplaceAt(slot - 1, std::move(load));
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_LoadNetwork63)->Unit(benchmark::kMillisecond);

}  // namespace

// Also serves load_config_bench.cpp, which is built into this program and must not define a second
// main.
BENCHMARK_MAIN();
