// Loading and changing a large per-user hive.
//
//  - BM_ParseHive100kValuesInOneKey: the hive text of one key with 100,000
//    string values parsed into a tree.
//  - BM_LoadHive100kValuesInOneKey: the same file read by the store as a
//    program's first access reads it (file, parse, tree).
//  - BM_ChangeInHive100kValues: one value set in that hive: the change is made
//    against the file and the whole hive saved.
//  - BM_ParseHive100kSubkeys/0 and /1: a hive of 100,000 subkeys of one key,
//    each with a value, parsed into a tree: in sorted order (0) and shuffled
//    (1). Both take linear time; the CPU times compare the two orders.
//
// Built as registry_bench.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/registry/reg_file.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/reg_tree.h"
#include "platform/registry/registry.h"

namespace {

using namespace platform;
using namespace platform::registry_detail;

constexpr int kValues = 100000;
constexpr const char* kKey = "Software\\Ostrel\\Quorell\\Many";

std::string HiveText() {
    std::string text =
        "Windows Registry Editor Version "
        "5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ostrel\\Quorell\\Many]\r\n";
    for (int i = 0; i < kValues; ++i)
        text += "\"Value " + std::to_string(i) + "\"=\"some text " + std::to_string(i) + "\"\r\n";
    return text;
}

// A hive file of its own, named by QUORELL_USER_HIVE for the run.
class HiveFolder {
public:
    HiveFolder() {
        char pattern[] = "/tmp/quorell-registry-bench-XXXXXX";
        dir_ = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        path_ = dir_ + "/user.reg";
        std::ofstream(path_, std::ios::binary) << HiveText();
        setenv("QUORELL_USER_HIVE", path_.c_str(), 1);
        Registry::Instance().Reload();
    }
    ~HiveFolder() {
        Registry::Instance().Reload();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    HiveFolder(const HiveFolder&) = delete;
    HiveFolder& operator=(const HiveFolder&) = delete;

private:
    std::string dir_;
    std::string path_;
};

// The hive text parsed into a fresh tree in every iteration.
void ParseInEveryIteration(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
    for (auto _ : state) {
        KeyNode root;
        ParseError error;
        if (!ParseHiveText(bytes, HiveKind::User, root, error)) state.SkipWithError(error.message.c_str());
        benchmark::DoNotOptimize(root.children.size());
    }
}

void BM_ParseHive100kValuesInOneKey(benchmark::State& state) {
    const std::string text = HiveText();
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ParseInEveryIteration(state, bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseHive100kValuesInOneKey)->Unit(benchmark::kMillisecond);

void BM_LoadHive100kValuesInOneKey(benchmark::State& state) {
    HiveFolder folder;
    for (auto _ : state) {
        Registry::Instance().Reload();
        RegKey key;
        std::uint32_t values = 0;
        if (key.Open(HKEY_CURRENT_USER, kKey) != ERROR_SUCCESS ||
            key.QueryInfo(nullptr, &values) != ERROR_SUCCESS || values != kValues)
            state.SkipWithError("the hive did not load");
    }
}
BENCHMARK(BM_LoadHive100kValuesInOneKey)->Unit(benchmark::kMillisecond);

void BM_ChangeInHive100kValues(benchmark::State& state) {
    HiveFolder folder;
    RegKey key;
    if (key.Create(HKEY_CURRENT_USER, kKey) != ERROR_SUCCESS) state.SkipWithError("the hive did not load");
    std::uint32_t n = 0;
    for (auto _ : state) {
        if (key.SetDword("Value 50000", ++n) != ERROR_SUCCESS)
            state.SkipWithError("the change was not saved");
    }
}
BENCHMARK(BM_ChangeInHive100kValues)->Unit(benchmark::kMillisecond);

constexpr int kSubkeys = 100000;

std::string SubkeyHiveText(bool shuffled) {
    std::vector<int> order(kSubkeys);
    for (int i = 0; i < kSubkeys; ++i) order[static_cast<std::size_t>(i)] = i;
    // Zero-padded names sort as their numbers do, so the sorted file is in the tree's order.
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(301));
    std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
    char name[16];
    for (int i : order) {
        std::snprintf(name, sizeof name, "%06d", i);
        text += "[HKEY_CURRENT_USER\\Software\\Ostrel\\Quorell\\Many\\Key ";
        text += name;
        text += "]\r\n\"Value\"=dword:00000001\r\n\r\n";
    }
    return text;
}

void BM_ParseHive100kSubkeys(benchmark::State& state) {
    const std::string text = SubkeyHiveText(state.range(0) != 0);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ParseInEveryIteration(state, bytes);
}
BENCHMARK(BM_ParseHive100kSubkeys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
