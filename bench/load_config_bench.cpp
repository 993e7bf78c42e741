// Reading the configuration of 63 loads through the network object.
//
//  - BM_ReadConfig63Offline: ReadE2 of each of the 63 load engines of the
//    network, offline. Offline an engine is its own gear: the read sends
//    nothing and only takes the image as what the device holds.
//  - BM_ReadConfig63SimulatedLine: 63 fresh engines, one per address, each
//    read with ReadE2 from the 63 ballast models of the network through an
//    interface whose line holds only those models (every answer is the
//    models' prediction): the whole configuration read, frame by frame.
//  - BM_WriteConfigCleanLine: one load configuration write (a form's Apply
//    that changed the fade time) through the network object to a simulated
//    gear on a clean line: "frames/write" counts the frames put on the line
//    (a frame sent twice counting twice), "check frames/write" those of them
//    that read the configuration back.
//
// Built into network_bench; "frames/s" counts the frames of the reads.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dali/e2_layout.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "engines/testing/ballast_line.h"
#include "network/testing/null_dali_driver.h"
#include "dali/dali_helpers.h"
#include "network/dali_subnet.h"

namespace {

constexpr int kLoads = 63;
constexpr int kLedType = 6;

// The interface of the simulated line: queries are answered with what the
// engines predict; counts the frames.
class SimulatedLineDriver : public NullDaliDriver {
public:
    explicit SimulatedLineDriver(std::atomic<int64_t>& frames) : frames_(frames) {}
    int SendFrame(int, int bits, uint32_t frame, uint16_t& sentTwice) override {
        ++frames_;
        sentTwice = IsRepeatedFrame(static_cast<uint8_t>(frame >> 8), static_cast<uint8_t>(frame),
                                    static_cast<uint8_t>(bits))
                        ? 1
                        : 0;
        return 0;
    }
    int SendQuery(int, int, uint32_t, uint16_t predicted, uint16_t& answer) override {
        ++frames_;
        answer = predicted;
        return 0;
    }

private:
    std::atomic<int64_t>& frames_;
};

// 63 loads that answer (as simulated loads do offline), each with a
// configuration of its own.
std::unique_ptr<CDaliSubnet> MakeLine() {
    auto net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
    for (int a = 0; a < kLoads; ++a) {
        auto load = std::make_unique<CpLoadDeviceEng>(kLedType, static_cast<uint8_t>(a));
        load->SetReplyEmulation(true);
        load->SetByte(LoadImage::kMaxLevel, static_cast<uint8_t>(200 + a % 50), false);
        load->SetByte(LoadImage::kFadeTime, static_cast<uint8_t>(a % 16), false);
        load->SetByte(LoadImage::kGroupsLow, static_cast<uint8_t>(a), false);
        for (int scene = 0; scene < LoadImage::kSceneCount; ++scene) {
            load->SetByte(LoadImage::kScene0 + scene, static_cast<uint8_t>((a + 11 * scene) % 255), false);
        }
        CpLoadDeviceEng* raw = load.get();
        net->GetMainSet().ReplaceAt(a, std::move(load));
        raw->SetSystem(net.get());
    }
    return net;
}

void BM_ReadConfig63Offline(benchmark::State& state) {
    auto net = MakeLine();
    for (auto _ : state) {
        for (int a = 0; a < kLoads; ++a) benchmark::DoNotOptimize(net->GetMainSet().GetAt(a)->ReadE2(0, -1));
    }
    state.SetItemsProcessed(state.iterations() * kLoads);
}
BENCHMARK(BM_ReadConfig63Offline)->Unit(benchmark::kMicrosecond);

void BM_ReadConfig63SimulatedLine(benchmark::State& state) {
    auto net = MakeLine();
    std::atomic<int64_t> frames{0};
    net->SetDriverFactory([&frames] { return std::make_unique<SimulatedLineDriver>(frames); });
    if (net->OpenPort("simulated line") != 0) {
        state.SkipWithError("interface not opened");
        return;
    }
    std::vector<std::unique_ptr<CpLoadDeviceEng>> readers;
    for (int a = 0; a < kLoads; ++a) {
        readers.push_back(std::make_unique<CpLoadDeviceEng>(kLedType, static_cast<uint8_t>(a)));
        readers.back()->SetSystem(net.get());
    }
    bool wrong = false;
    for (auto _ : state) {
        for (auto& reader : readers) benchmark::DoNotOptimize(reader->ReadE2(0, -1));
        state.PauseTiming();
        net->GetHistoryEngine()->ClearRecords();
        for (int a = 0; a < kLoads; ++a) {
            uint8_t read = 0;
            uint8_t held = 0;
            readers[static_cast<std::size_t>(a)]->GetByte(LoadImage::kScene0 + 15, read);
            net->GetMainSet().GetAt(a)->GetByte(LoadImage::kScene0 + 15, held);
            wrong = wrong || read != held || readers[static_cast<std::size_t>(a)]->IsReplyEmulated();
        }
        state.ResumeTiming();
    }
    if (wrong) state.SkipWithError("a load was not read back");
    state.SetItemsProcessed(state.iterations() * kLoads);
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames.load()), benchmark::Counter::kIsRate);
    state.counters["frames/read"] =
        static_cast<double>(frames.load()) / static_cast<double>(state.iterations() * kLoads);
    readers.clear();
    net->OpenPort(nullptr);
}
BENCHMARK(BM_ReadConfig63SimulatedLine)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteConfigCleanLine(benchmark::State& state) {
    BallastLine line(7);
    const std::size_t g = line.Add(0x123456, 0);
    line.WithGear(g, [](CpLoadDeviceEng& gear) { ConfigureGear(gear, 3); });
    auto net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
    net->SetDriverFactory([&line] { return std::make_unique<BallastLineDriver>(line); });
    if (net->OpenPort("simulated line") != 0) {
        state.SkipWithError("interface not opened");
        return;
    }
    auto owned = std::make_unique<CpLoadDeviceEng>(kLedType, uint8_t{0});
    CpLoadDeviceEng* load = owned.get();
    net->GetMainSet().ReplaceAt(0, std::move(owned));
    load->SetSystem(net.get());
    load->ReadE2(0, -1);
    int64_t frames = 0, checks = 0, writes = 0;
    bool wrong = false;
    for (auto _ : state) {
        state.PauseTiming();
        const auto fade = static_cast<uint8_t>(writes % 2 == 0 ? 4 : 3);
        load->SetByte(LoadImage::kFadeTime, fade, false);
        line.ResetFrameCount();
        line.ClearLog();
        state.ResumeTiming();
        wrong = wrong || load->WriteE2(0, LoadImage::kSize) != CpLoadDeviceEng::kWriteDone;
        state.PauseTiming();
        ++writes;
        frames += line.FrameCount();
        for (const BallastLine::Logged& logged : line.Log()) {
            const auto d = static_cast<uint8_t>(logged.frame);
            if ((logged.frame >> 8) == 1 && d >= 160 && d <= 196) ++checks;
        }
        net->GetHistoryEngine()->ClearRecords();
        state.ResumeTiming();
    }
    if (wrong) state.SkipWithError("a write was not done");
    state.counters["frames/write"] = static_cast<double>(frames) / static_cast<double>(writes);
    state.counters["check frames/write"] = static_cast<double>(checks) / static_cast<double>(writes);
    net->OpenPort(nullptr);
}
BENCHMARK(BM_WriteConfigCleanLine)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
