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
//  - BM_FreshLoad/N and BM_ReadAfterAnotherSave/N: a hive of N values in one
//    key, read by a first access (a fresh load), and read again after another
//    process (a helper forked for it) saved one change of it through the
//    store; the second costs no more than the first.
//  - BM_GuiChangeWhileOthersSave/N: the longest call of a thread that saves in
//    the background (the GUI thread) in a hive of N values while other
//    processes save back to back (counter longest_ms, and of_50ms: its ratio to
//    50 ms; QUORELL_BENCH_WRITERS, default 8): 30 changes of
//    two values each, as 30 Preferences OKs make; all_saved_ms: from the first
//    change until all are in the file; unsaved_told: what the user would hear.
//  - BM_BackToBack/P/N: P processes making N changes each back to back
//    (counters failed, lost).
//  - BM_CpuPerSaveAt16Against2: CPU per saved change of 16 processes saving
//    back to back against that of 2 (counter ratio): waiters sleep.
//  - BM_ChangeAfterStoppedWaiter: a holder stopped, a waiter stopped in its
//    wait, the holder killed: how long a third process's change takes.
//
// Built as registry_bench.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/registry/reg_file.h"
#include "platform/registry/reg_io.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/reg_tree.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/forked_peer.h"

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

std::string HiveTextOf(int values, int changed) {
    std::string text =
        "Windows Registry Editor Version "
        "5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ostrel\\Quorell\\Many]\r\n";
    for (int i = 0; i < values; ++i) {
        text += "\"Value " + std::to_string(i) + "\"=\"some text " + std::to_string(i == 0 ? changed : i) +
                "\"\r\n";
    }
    return text;
}

// A hive of its own with `values` values.
class SizedHive {
public:
    explicit SizedHive(int values) : values_(values) {
        char pattern[] = "/tmp/quorell-registry-bench-XXXXXX";
        dir_ = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        path_ = dir_ + "/user.reg";
        std::ofstream(path_, std::ios::binary) << HiveTextOf(values, 0);
        setenv("QUORELL_USER_HIVE", path_.c_str(), 1);
        Registry::Instance().Reload();
    }
    ~SizedHive() {
        Registry::Instance().Reload();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    SizedHive(const SizedHive&) = delete;
    SizedHive& operator=(const SizedHive&) = delete;
    const std::string& Path() const { return path_; }
    // What another process's save does to the file: a new file renamed over it.
    void SaveElsewhere(int changed) {
        const std::string tmp = path_ + ".other";
        std::ofstream(tmp, std::ios::binary) << HiveTextOf(values_, changed);
        std::rename(tmp.c_str(), path_.c_str());
    }
    bool Read(benchmark::State& state) const {
        RegKey key;
        std::uint32_t values = 0;
        if (key.Open(HKEY_CURRENT_USER, kKey) != ERROR_SUCCESS ||
            key.QueryInfo(nullptr, &values) != ERROR_SUCCESS ||
            values != static_cast<std::uint32_t>(values_)) {
            state.SkipWithError("the hive did not load");
            return false;
        }
        return true;
    }

private:
    int values_;
    std::string dir_;
    std::string path_;
};

void BM_FreshLoad(benchmark::State& state) {
    SizedHive hive(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Registry::Instance().Reload();
        if (!hive.Read(state)) break;
    }
}
BENCHMARK(BM_FreshLoad)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// Another process on the hive (forked, its store started afresh) that saves one
// change through the store each time it is asked, as another instance would,
// and answers "saved" once it has.
class OtherProcess {
public:
    explicit OtherProcess(const std::function<void(std::uint32_t)>& save)
        : peer_([save](FILE* in, FILE* out) {
              char line[32];
              while (std::fgets(line, sizeof line, in) != nullptr) {
                  save(static_cast<std::uint32_t>(std::strtoul(line, nullptr, 10)));
                  std::fputs("saved\n", out);
                  std::fflush(out);
              }
          }) {}
    // Has it save change n, and waits until it has.
    bool Save(std::uint32_t n) { return peer_.Started() && peer_.Ask(std::to_string(n)) == "saved"; }

private:
    platform::testing::ForkedPeer peer_;
};

void BM_ReadAfterAnotherSave(benchmark::State& state) {
    SizedHive hive(static_cast<int>(state.range(0)));
    if (!hive.Read(state)) return;
    OtherProcess other([](std::uint32_t n) {
        RegKey key;
        if (key.Open(HKEY_CURRENT_USER, kKey, KEY_ALL_ACCESS) == ERROR_SUCCESS)
            (void)key.SetString("Value 0", "some text " + std::to_string(n));
    });
    std::uint32_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!other.Save(++n)) state.SkipWithError("the other process did not save");
        state.ResumeTiming();
        if (!hive.Read(state)) break;
    }
}
BENCHMARK(BM_ReadAfterAnotherSave)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

double MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

LSTATUS SetIn(const std::string& key, const std::string& name, std::uint32_t v) {
    RegKey k;
    if (const LSTATUS rc = k.Create(HKEY_CURRENT_USER, key); rc != ERROR_SUCCESS) return rc;
    return k.SetDword(name, v);
}

// Processes saving back to back until stopped; their pids.
std::vector<pid_t> StartWriters(int count) {
    std::vector<pid_t> pids;
    for (int w = 0; w < count; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            Registry::Instance().Reload();
            const std::string key = "Software\\Ostrel\\Quorell\\Writer" + std::to_string(w);
            for (std::uint32_t i = 0;; ++i) (void)SetIn(key, "Value", i);
        }
        pids.push_back(pid);
    }
    return pids;
}

void EndProcesses(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

void BM_GuiChangeWhileOthersSave(benchmark::State& state) {
    const char* env = std::getenv("QUORELL_BENCH_WRITERS");
    const int writers = env != nullptr ? std::atoi(env) : 8;
    SizedHive hive(static_cast<int>(state.range(0)));
    if (!hive.Read(state)) return;  // read at start, as the program does
    std::atomic<int> told{0};
    Registry::Instance().SetSaveListener([&](const SaveNotice& n) {
        if (n.kind == SaveNotice::Kind::Unsaved) ++told;
    });
    const std::vector<pid_t> pids = StartWriters(writers);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the writers under way
    const bool before = Registry::SetThreadSavesInBackground(true);
    double longest = 0;
    double allSaved = 0;
    int missing = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t ok = 1; ok <= 30; ++ok) {
            const auto call = std::chrono::steady_clock::now();
            (void)SetIn("Software\\Ostrel\\Quorell", "UserMode", ok % 2);
            (void)SetIn("Software\\Ostrel\\Quorell", "Lock System", ok);
            longest = std::max(longest, MsSince(call));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a user's next OK
        }
        if (!Registry::Instance().WaitForBackgroundSaves(60000)) ++missing;
        allSaved = std::max(allSaved, MsSince(start));
    }
    Registry::SetThreadSavesInBackground(before);
    EndProcesses(pids);
    Registry::Instance().SetSaveListener(nullptr);
    Registry::Instance().Reload();
    RegKey key;
    std::uint32_t lock = 0;
    if (key.Open(HKEY_CURRENT_USER, "Software\\Ostrel\\Quorell") != ERROR_SUCCESS ||
        key.QueryDword("Lock System", lock) != ERROR_SUCCESS || lock != 30)
        ++missing;
    state.counters["longest_ms"] = longest;
    state.counters["of_50ms"] = longest / 50.0;  // the longest call against what a user notices
    state.counters["all_saved_ms"] = allSaved;
    state.counters["unsaved_told"] = told.load();
    state.counters["not_in_file"] = missing;
}
BENCHMARK(BM_GuiChangeWhileOthersSave)
    ->Arg(100)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_BackToBack(benchmark::State& state) {
    const int processes = static_cast<int>(state.range(0));
    const int changes = static_cast<int>(state.range(1));
    SizedHive hive(100);
    int failed = 0, lost = 0;
    for (auto _ : state) {
        std::vector<pid_t> pids;
        for (int p = 0; p < processes; ++p) {
            const pid_t pid = fork();
            if (pid == 0) {
                Registry::Instance().Reload();
                int failures = 0;
                for (int i = 0; i < changes; ++i) {
                    failures +=
                        SetIn("Software\\Ostrel\\Quorell\\P" + std::to_string(p), "V" + std::to_string(i),
                              static_cast<std::uint32_t>(i)) != ERROR_SUCCESS;
                }
                _exit(std::min(failures, 250));
            }
            pids.push_back(pid);
        }
        for (pid_t pid : pids) {
            int status = 0;
            waitpid(pid, &status, 0);
            failed += WIFEXITED(status) ? WEXITSTATUS(status) : changes;
        }
    }
    Registry::Instance().Reload();
    for (int p = 0; p < processes; ++p) {
        RegKey key;
        std::uint32_t count = 0;
        if (key.Open(HKEY_CURRENT_USER, "Software\\Ostrel\\Quorell\\P" + std::to_string(p)) !=
                ERROR_SUCCESS ||
            key.QueryInfo(nullptr, &count) != ERROR_SUCCESS)
            count = 0;
        lost += changes - static_cast<int>(count);
    }
    state.counters["failed"] = failed;
    state.counters["lost"] = lost;
}
BENCHMARK(BM_BackToBack)
    ->Args({8, 60})
    ->Args({16, 30})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The CPU time (ms) per saved change of `processes` processes saving `changes`
// changes each back to back, all of their CPU counted.
double CpuPerSave(int processes, int changes) {
    std::vector<pid_t> pids;
    for (int p = 0; p < processes; ++p) {
        const pid_t pid = fork();
        if (pid == 0) {
            Registry::Instance().Reload();
            for (int i = 0; i < changes; ++i)
                (void)SetIn("Software\\Ostrel\\Quorell\\C" + std::to_string(p), "V",
                            static_cast<std::uint32_t>(i));
            _exit(0);
        }
        pids.push_back(pid);
    }
    double cpuMs = 0;
    for (pid_t pid : pids) {
        rusage use{};
        int status = 0;
        wait4(pid, &status, 0, &use);
        cpuMs += (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
                 (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
    }
    return cpuMs / (processes * changes);
}

// Waiters sleep: the CPU per saved change with 16 processes saving against 2.
void BM_CpuPerSaveAt16Against2(benchmark::State& state) {
    SizedHive hive(100);
    double at2 = 0, at16 = 0;
    for (auto _ : state) {
        at2 = CpuPerSave(2, 200);
        at16 = CpuPerSave(16, 50);
    }
    state.counters["cpu_ms_at_2"] = at2;
    state.counters["cpu_ms_at_16"] = at16;
    state.counters["ratio"] = at16 / at2;
}
BENCHMARK(BM_CpuPerSaveAt16Against2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChangeAfterStoppedWaiter(benchmark::State& state) {
    SizedHive hive(100);
    double took = 0;
    int failed = 0;
    for (auto _ : state) {
        const std::string path = hive.Path();
        int ready[2];
        if (pipe(ready) != 0) break;
        const pid_t holder = fork();
        if (holder == 0) {
            const int fd = registry_detail::TryHiveLock(path);
            (void)!write(ready[1], fd >= 0 ? "L" : "F", 1);
            for (;;) pause();
        }
        char c = 0;
        (void)!read(ready[0], &c, 1);
        kill(holder, SIGSTOP);
        const pid_t waiter = fork();
        if (waiter == 0) {
            Registry::Instance().Reload();
            _exit(SetIn("Software\\Ostrel\\Quorell", "Waiter", 1) == ERROR_SUCCESS ? 0 : 1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // stopped 1.2 s into its wait
        kill(waiter, SIGSTOP);
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        const auto start = std::chrono::steady_clock::now();
        failed += SetIn("Software\\Ostrel\\Quorell", "Third", 1) != ERROR_SUCCESS;
        took = MsSince(start);
        kill(waiter, SIGCONT);
        waitpid(waiter, nullptr, 0);
        close(ready[0]);
        close(ready[1]);
    }
    state.counters["third_ms"] = took;
    state.counters["failed"] = failed;
}
BENCHMARK(BM_ChangeAfterStoppedWaiter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
