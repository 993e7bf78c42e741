// The price of a noisy line: going online (mode 3) on 63 simulated loads
// without short addresses, and Refresh of the line it commissioned, lossless
// and with 1, 5 and 10 % of answers lost and 1 % of forward frames missed by
// each gear. Every setting runs over kRuns seeds.
// Counters: "frames" (the median of forward frames on the line, a frame sent
// twice counting twice), "ratio" (to the lossless median), "extra/lost"
// (extra frames over the lossless median per answer lost or frame missed, the
// median over the runs), "wrong" (runs the line's judge faults: an engine
// that does not hold its gear, a silent move, a false "done"), "not done"
// (runs that ended with a failure told).

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engines/engine_factory.h"
#include "engines/testing/ballast_line.h"
#include "engines/testing/line_description.h"
#include "engines/testing/line_judge.h"
#include "network/app_services.h"
#include "network/dali_procedures.h"
#include "network/dali_subnet.h"

namespace {

constexpr int kLoads = 63;
constexpr int kRuns = 24;
constexpr uint32_t kFirstSeed = 100;

enum class Procedure { GoOnline, Refresh };

struct Setting {
    const char* name;
    const char* losses;  // line settings, ";" between; SEED is the run's seed
};
constexpr std::array kSettings{
    Setting{"lossless", ""},
    Setting{"answers1", "loss-rate 0.01 SEED"},
    Setting{"answers5", "loss-rate 0.05 SEED"},
    Setting{"answers10", "loss-rate 0.10 SEED"},
    Setting{"forward1", "forward-loss 0.01 SEED"},
};

void Apply(BallastLine& line, std::string setting, uint32_t seed) {
    for (std::size_t at; (at = setting.find("SEED")) != std::string::npos;)
        setting.replace(at, 4, std::to_string(seed));
    for (std::size_t start = 0; start < setting.size();) {
        std::size_t end = setting.find(';', start);
        if (end == std::string::npos) end = setting.size();
        (void)ApplyLineSetting(line, setting.substr(start, end - start));
        start = end + 1;
    }
}

struct Measured {
    int64_t frames = 0;
    int64_t lost = 0;
    bool right = false;
    bool done = false;
};

// One run: going online on a fresh line; for Refresh, the going online
// lossless and the refresh measured with the losses.
Measured RunOnce(Procedure procedure, const Setting& setting, uint32_t seed) {
    BallastLine line(seed);
    BuildUnaddressedLine(line, kLoads);
    auto net = std::make_unique<CDaliSubnet>(&::GetEngineFactory());
    net->SetDriverFactory([&line] { return std::make_unique<BallastLineDriver>(line); });
    int detail = 0;
    Measured m;
    if (procedure == Procedure::Refresh) {
        if (net->GoOnline(1, "SIM", GoOnlineMode::kAddressAndRead, detail) != GoOnlineResult::kDone) return m;
        line.ResetFrameCount();
    }
    Apply(line, setting.losses, seed);
    const int64_t lostBefore = line.LostCount() + line.MissedCount();
    const std::vector<uint8_t> before = line.ShortAddresses();
    Told told;
    if (procedure == Procedure::GoOnline) {
        told.result = net->GoOnline(1, "SIM", GoOnlineMode::kAddressAndRead, told.detail);
        for (const AddressMove& move : net->GetOnlineMoves()) told.moves.emplace_back(move.from, move.to);
    } else {
        std::array<int32_t, kRefreshEntryCount> entries{};
        told.refresh = true;
        told.result = net->Refresh(entries);
        for (int32_t e : entries) {
            if (e == 0) break;
            told.entries.push_back(e);
        }
    }
    m.frames = line.FrameCount();
    m.lost = line.LostCount() + line.MissedCount() - lostBefore;
    const LineVerdict verdict = JudgeLine(line, *net, before, told);
    m.right = verdict.wrong == 0 && verdict.silent == 0 && verdict.falseSuccess == 0;
    m.done = SaidDone(told);
    return m;
}

template <class T>
T Median(std::vector<T> values) {
    if (values.empty()) return T{};
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::vector<Measured> Runs(Procedure procedure, const Setting& setting) {
    std::vector<Measured> runs;
    for (int r = 0; r < kRuns; ++r) runs.push_back(RunOnce(procedure, setting, kFirstSeed + r));
    return runs;
}

int64_t LosslessMedian(Procedure procedure) {
    static std::map<Procedure, int64_t> cache;
    const auto it = cache.find(procedure);
    if (it != cache.end()) return it->second;
    std::vector<int64_t> frames;
    for (const Measured& m : Runs(procedure, kSettings[0])) frames.push_back(m.frames);
    return cache[procedure] = Median(frames);
}

void BM_Price(benchmark::State& state, Procedure procedure, std::size_t settingIndex) {
    const Setting& setting = kSettings[settingIndex];
    const int64_t lossless = LosslessMedian(procedure);
    std::vector<Measured> runs;
    for (auto _ : state) runs = Runs(procedure, setting);
    std::vector<int64_t> frames;
    std::vector<double> perLost;
    int wrong = 0;
    int notDone = 0;
    for (const Measured& m : runs) {
        notDone += m.done ? 0 : 1;
        frames.push_back(m.frames);
        if (m.lost > 0)
            perLost.push_back(static_cast<double>(m.frames - lossless) / static_cast<double>(m.lost));
        wrong += m.right ? 0 : 1;
    }
    const int64_t median = Median(frames);
    state.counters["frames"] = static_cast<double>(median);
    state.counters["ratio"] =
        lossless > 0 ? static_cast<double>(median) / static_cast<double>(lossless) : 0.0;
    state.counters["extra/lost"] = Median(perLost);
    state.counters["wrong"] = wrong;
    state.counters["not done"] = notDone;
}

void RegisterAll() {
    for (const Procedure procedure : {Procedure::GoOnline, Procedure::Refresh}) {
        for (std::size_t s = 0; s < kSettings.size(); ++s) {
            const std::string name = std::string(procedure == Procedure::GoOnline ? "BM_Price_GoOnline63/"
                                                                                  : "BM_Price_Refresh63/") +
                                     kSettings[s].name;
            benchmark::RegisterBenchmark(
                name.c_str(), [procedure, s](benchmark::State& state) { BM_Price(state, procedure, s); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

const int kRegistered = (RegisterAll(), 0);

}  // namespace
