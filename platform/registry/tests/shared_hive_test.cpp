// Two processes on one user hive, as the program and the emulator (or two
// instances of the program) share it: each sees what the other saved, and
// neither's saves or exit take back the other's changes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/registry/reg_file.h"
#include "platform/registry/reg_io.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_fixture.h"

namespace platform {
namespace shared_hive_test {

using testing::RegistryTest;

using testing::kQuorell;
constexpr const char* kPorts = "Software\\Ostrel\\Quorell\\Serial Ports";
constexpr const char* kMissing = "<none>";

// Settings operations on HKEY_CURRENT_USER, by either process.
std::string Get(const std::string& key, const std::string& name) {
    RegKey k;
    std::string value;
    if (k.Open(HKEY_CURRENT_USER, key) != ERROR_SUCCESS || k.QueryString(name, value) != ERROR_SUCCESS)
        return kMissing;
    return value;
}

LSTATUS Set(const std::string& key, const std::string& name, const std::string& value) {
    RegKey k;
    if (const LSTATUS rc = k.Create(HKEY_CURRENT_USER, key); rc != ERROR_SUCCESS) return rc;
    return k.SetString(name, value);
}

LSTATUS Delete(const std::string& key, const std::string& name) {
    RegKey k;
    if (const LSTATUS rc = k.Open(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS); rc != ERROR_SUCCESS) return rc;
    return k.DeleteValue(name);
}

// A second process with the settings layer of its own (forked, then started
// afresh as a new process would), doing what it is told one line at a time:
// "set\tKEY\tNAME\tVALUE", "del\tKEY\tNAME", "get\tKEY\tNAME", "tree\tKEY"
// (deletes the key), "exit". Each answer is one line: the value, or the result code.
// The key of writer w of the back-to-back tests.
std::string WriterKey(int w) { return std::string(kQuorell) + "\\Writer" + std::to_string(w); }

// Forks `writers` processes that each make `changes` changes of their own key
// back to back, change i setting "Value<i % names>" to i; the changes that
// failed in them all (a process that could not be started or did not end
// counting as a hundred).
int SaveBackToBack(int writers, int changes, int names) {
    std::vector<pid_t> pids;
    int failed = 0;
    for (int w = 0; w < writers; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            Registry::Instance().Reload();
            int failures = 0;
            for (int i = 0; i < changes; ++i) {
                failures += Set(WriterKey(w), "Value" + std::to_string(i % names), std::to_string(i)) !=
                            ERROR_SUCCESS;
            }
            _exit(std::min(failures, 100));
        }
        if (pid > 0) {
            pids.push_back(pid);
        } else {
            failed += 100;
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        const bool ended = waitpid(pid, &status, 0) == pid && WIFEXITED(status);
        failed += ended ? WEXITSTATUS(status) : 100;
    }
    return failed;
}

class Peer : public testing::ForkedPeer {
public:
    Peer() : ForkedPeer(Serve) {}

    std::string Get(const std::string& key, const std::string& name) {
        return Ask("get\t" + key + "\t" + name);
    }
    std::string Set(const std::string& key, const std::string& name, const std::string& value) {
        return Ask("set\t" + key + "\t" + name + "\t" + value);
    }
    std::string Delete(const std::string& key, const std::string& name) {
        return Ask("del\t" + key + "\t" + name);
    }

    // Ends the process (its input ends); its exit status (0 when it ended by itself).
    int Stop() { return Wait(); }

private:
    // The changes the store named dropped, one a line joined by ','.
    static std::string& DroppedList() {
        static std::string list;
        return list;
    }
    static std::string Dropped() { return std::exchange(DroppedList(), std::string()); }

    static void Serve(FILE* input, FILE* output) {
        Registry::Instance().SetSaveListener([](const SaveNotice& n) {
            if (n.kind != SaveNotice::Kind::Dropped) return;
            for (const std::string& w : n.what) DroppedList() += (DroppedList().empty() ? "" : ",") + w;
        });
        char buf[4096];
        while (std::fgets(buf, sizeof buf, input) != nullptr) {
            std::string line(buf);
            if (!line.empty() && line.back() == '\n') line.pop_back();
            std::vector<std::string> f;
            for (std::size_t start = 0;;) {
                const std::size_t tab = line.find('\t', start);
                f.push_back(line.substr(start, tab - start));
                if (tab == std::string::npos) break;
                start = tab + 1;
            }
            std::string answer;
            if (f[0] == "exit") break;
            if (f[0] == "get" && f.size() == 3)
                answer = shared_hive_test::Get(f[1], f[2]);
            else if (f[0] == "set" && f.size() == 4)
                answer = std::to_string(shared_hive_test::Set(f[1], f[2], f[3]));
            else if (f[0] == "del" && f.size() == 3)
                answer = std::to_string(shared_hive_test::Delete(f[1], f[2]));
            else if (f[0] == "tree" && f.size() == 2)
                answer = std::to_string(RegKey(HKEY_CURRENT_USER).DeleteTree(f[1]));
            else if (f[0] == "wait" && f.size() == 2)
                answer = std::to_string(Registry::SetThreadLockWait(std::stoi(f[1])));
            else if (f[0] == "flush" && f.size() == 1)
                answer = std::to_string(Registry::Instance().Flush(HKEY_CURRENT_USER));
            else if (f[0] == "dropped" && f.size() == 1)
                answer = Dropped();
            else
                answer = "?";
            std::fprintf(output, "%s\n", answer.c_str());
            std::fflush(output);
        }
    }
};

const std::string kOk = std::to_string(ERROR_SUCCESS);

class SharedHiveTest : public RegistryTest {
protected:
    // Memory-backed when the machine has it: every save is flushed to disk,
    // which would make the thousand saves below take many seconds.
    void SetUp() override {
        RegistryTest::SetUp();
        char pattern[] = "/dev/shm/quorell-shared-hive-XXXXXX";
        if (std::filesystem::is_directory("/dev/shm") && mkdtemp(pattern) != nullptr) {
            shmDir_ = pattern;
            userPath_ = shmDir_ + "/user/user.reg";
            setenv("QUORELL_USER_HIVE", userPath_.c_str(), 1);
            Registry::Instance().Reload();
        }
    }
    void TearDown() override {
        RegistryTest::TearDown();
        std::error_code ec;
        if (!shmDir_.empty()) std::filesystem::remove_all(shmDir_, ec);
    }

    // The file as a new process would read it.
    std::string FromFile(const std::string& key, const std::string& name) {
        Registry::Instance().Reload();
        return Get(key, name);
    }

    bool FileParses() {
        std::vector<std::uint8_t> bytes;
        if (registry_detail::ReadWholeFile(userPath_, bytes) != 0) return false;
        registry_detail::KeyNode root;
        registry_detail::ParseError error;
        return registry_detail::ParseHiveText(bytes, registry_detail::HiveKind::User, root, error);
    }

    std::string shmDir_;
};

// The program (this process) and the emulator (the peer) each start, change
// and stop, in every order that keeps each one's own steps in sequence. The
// program reads at start, sets its port and user mode, and saves its window
// placement at exit; the emulator maps COM9 at start, sets a value of its own
// and removes its mapping at exit.
TEST_F(SharedHiveTest, EveryOrderOfStartChangeAndStopKeepsBothProcessesChanges) {
    std::vector<int> steps = {0, 0, 0, 1, 1, 1};  // 0: a step of the program, 1: one of the emulator
    int orders = 0;
    do {
        std::string order;
        for (int s : steps) order += s == 0 ? 'P' : 'E';
        SCOPED_TRACE(order);
        std::filesystem::remove(userPath_);
        ASSERT_EQ(Set(kQuorell, "Comm Port", "COM1"), ERROR_SUCCESS);
        ASSERT_EQ(Set(kQuorell, "UserMode", "0"), ERROR_SUCCESS);
        Registry::Instance().Reload();

        std::unique_ptr<Peer> emulator;
        int programStep = 0, emulatorStep = 0;
        bool programRunning = false;
        for (int s : steps) {
            if (s == 0) {
                switch (programStep++) {
                case 0:
                    Registry::Instance().Reload();  // a fresh start
                    programRunning = true;
                    EXPECT_EQ(Get(kQuorell, "Comm Port"), "COM1");
                    break;
                case 1:
                    EXPECT_EQ(Set(kQuorell, "Comm Port", "COM9"), ERROR_SUCCESS);
                    EXPECT_EQ(Set(kQuorell, "UserMode", "2"), ERROR_SUCCESS);
                    if (emulator) {
                        EXPECT_EQ(emulator->Get(kQuorell, "Comm Port"), "COM9");
                    }
                    break;
                case 2:
                    EXPECT_EQ(Set(kQuorell, "Window", "placed"), ERROR_SUCCESS);
                    Registry::Instance().Reload();  // gone: nothing held in memory any more
                    programRunning = false;
                    break;
                }
            } else {
                switch (emulatorStep++) {
                case 0:
                    emulator = std::make_unique<Peer>();
                    ASSERT_TRUE(emulator->Started());
                    EXPECT_EQ(emulator->Set(kPorts, "COM9", "/dev/pts/7"), kOk);
                    if (programRunning) {
                        EXPECT_EQ(Get(kPorts, "COM9"), "/dev/pts/7") << "seen at once";
                    }
                    break;
                case 1:
                    EXPECT_EQ(emulator->Set(kQuorell, "Emulated", "yes"), kOk);
                    if (programRunning) {
                        EXPECT_EQ(Get(kQuorell, "Emulated"), "yes");
                    }
                    break;
                case 2:
                    EXPECT_EQ(emulator->Delete(kPorts, "COM9"), kOk);
                    EXPECT_EQ(emulator->Stop(), 0);
                    emulator.reset();
                    if (programRunning) {
                        EXPECT_EQ(Get(kPorts, "COM9"), kMissing) << "gone for the program too";
                    }
                    break;
                }
            }
        }
        EXPECT_EQ(FromFile(kQuorell, "Comm Port"), "COM9");
        EXPECT_EQ(FromFile(kQuorell, "UserMode"), "2");
        EXPECT_EQ(FromFile(kQuorell, "Window"), "placed");
        EXPECT_EQ(FromFile(kQuorell, "Emulated"), "yes");
        EXPECT_EQ(FromFile(kPorts, "COM9"), kMissing);
        ++orders;
    } while (std::next_permutation(steps.begin(), steps.end()));
    EXPECT_EQ(orders, 20);
}

TEST_F(SharedHiveTest, WhatOneProcessDeletesIsGoneForTheOther) {
    Peer other;
    ASSERT_TRUE(other.Started());
    ASSERT_EQ(Set(kQuorell, "Old", "value"), ERROR_SUCCESS);
    ASSERT_EQ(Set(kPorts, "COM9", "/dev/pts/3"), ERROR_SUCCESS);
    EXPECT_EQ(other.Get(kQuorell, "Old"), "value");

    // A value: gone for the other, and not written back by its next change.
    ASSERT_EQ(Delete(kQuorell, "Old"), ERROR_SUCCESS);
    EXPECT_EQ(other.Get(kQuorell, "Old"), kMissing);
    EXPECT_EQ(other.Set(kQuorell, "New", "1"), kOk);
    EXPECT_EQ(FromFile(kQuorell, "Old"), kMissing);
    EXPECT_EQ(FromFile(kQuorell, "New"), "1");

    // A key the other deletes: a handle this process holds on it follows the file.
    RegKey held;
    ASSERT_EQ(held.Open(HKEY_CURRENT_USER, kPorts, KEY_ALL_ACCESS), ERROR_SUCCESS);
    EXPECT_EQ(other.Ask(std::string("tree\t") + kPorts), kOk);
    std::string value;
    EXPECT_EQ(held.QueryString("COM9", value), ERROR_KEY_DELETED);
    EXPECT_EQ(held.SetString("COM9", "/dev/pts/4"), ERROR_KEY_DELETED)
        << "not made again through a stale handle";
    EXPECT_EQ(Set(kQuorell, "Mine", "2"), ERROR_SUCCESS);
    RegKey gone;
    EXPECT_EQ(gone.Open(HKEY_CURRENT_USER, kPorts), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(other.Get(kQuorell, "Mine"), "2");
    EXPECT_EQ(other.Stop(), 0);
}

// A change that could not be saved stays in memory and is saved later on top
// of what the other process saved meanwhile, without taking that back.
TEST_F(SharedHiveTest, AChangeLeftUnsavedIsSavedOnTopOfTheOtherProcesssChanges) {
    ASSERT_EQ(Set(kQuorell, "Start", "1"), ERROR_SUCCESS);
    RegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kQuorell, KEY_ALL_ACCESS), ERROR_SUCCESS);
    {
        // The file size limit stops the save of a large value.
        testing::ScopedFileSizeLimit limit(4096);
        ASSERT_EQ(key.SetBinary("Mine", std::vector<std::uint8_t>(20000, 0xAB)), ERROR_REGISTRY_IO_FAILED);
    }
    {
        Peer other;
        ASSERT_TRUE(other.Started());
        EXPECT_EQ(other.Set(kQuorell, "Theirs", "saved"), kOk);
        EXPECT_EQ(other.Stop(), 0);
    }
    std::vector<std::uint8_t> mine;
    EXPECT_EQ(key.QueryBinary("Mine", mine), ERROR_SUCCESS) << "still held for the run";
    EXPECT_EQ(Get(kQuorell, "Theirs"), "saved");
    EXPECT_EQ(Registry::Instance().Flush(HKEY_CURRENT_USER), ERROR_SUCCESS);
    Registry::Instance().Reload();
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kQuorell), ERROR_SUCCESS);
    EXPECT_EQ(key.QueryBinary("Mine", mine), ERROR_SUCCESS);
    EXPECT_EQ(mine.size(), 20000u);
    EXPECT_EQ(FromFile(kQuorell, "Theirs"), "saved");
}

// Two processes changing the hive at the same time, 500 changes each: every
// save succeeds, the file parses after all of them, and each key holds the
// last value its writer set (the key both write: the last value of one of them).
TEST_F(SharedHiveTest, AThousandInterleavedChangesOfTwoProcessesAllSurvive) {
    constexpr int kChanges = 500;
    constexpr int kKeys = 10;
    enum class Op { SetOwn, DeleteOwn, SetShared };
    const auto opOf = [](int i) {
        return i % 25 == 24 ? Op::SetShared : i % 25 == 12 ? Op::DeleteOwn : Op::SetOwn;
    };
    const auto keyOf = [](const std::string& who, int i) {
        return std::string(kQuorell) + "\\" + who + std::to_string(i % kKeys);
    };
    const auto writer = [&](const std::string& who) -> pid_t {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        Registry::Instance().Reload();
        int failures = 0;
        for (int i = 0; i < kChanges; ++i) {
            LSTATUS rc = ERROR_SUCCESS;
            switch (opOf(i)) {
            case Op::SetOwn: rc = Set(keyOf(who, i), "Value", std::to_string(i)); break;
            case Op::DeleteOwn: rc = Delete(keyOf(who, i), "Value"); break;
            case Op::SetShared: rc = Set(kQuorell, "Shared", who + std::to_string(i)); break;
            }
            failures += rc != ERROR_SUCCESS;
        }
        _exit(failures == 0 ? 0 : 1);
    };
    const pid_t a = writer("A");
    const pid_t b = writer("B");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    for (pid_t pid : {a, b}) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every change of " << pid << " saved";
    }
    ASSERT_TRUE(FileParses());
    EXPECT_FALSE(std::filesystem::exists(userPath_ + ".lock")) << "no lock file is left behind";
    for (const char* who : {"A", "B"}) {
        for (int k = 0; k < kKeys; ++k) {
            std::string last = kMissing;
            for (int i = k; i < kChanges; i += kKeys) {
                if (opOf(i) == Op::SetOwn) last = std::to_string(i);
                if (opOf(i) == Op::DeleteOwn) last = kMissing;
            }
            EXPECT_EQ(FromFile(keyOf(who, k), "Value"), last) << who << k;
        }
    }
    int lastShared = kChanges - 1;
    while (opOf(lastShared) != Op::SetShared) --lastShared;
    const std::string shared = FromFile(kQuorell, "Shared");
    EXPECT_TRUE(shared == "A" + std::to_string(lastShared) || shared == "B" + std::to_string(lastShared))
        << shared;
}

// A process that takes the hive's lock and holds it until its pipe is closed
// (or it is killed): a process stopped or hung in the middle of a change.
class LockHolder {
public:
    explicit LockHolder(const std::string& hive) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]);
            const int fd = registry_detail::TryHiveLock(hive);
            const char ok = fd >= 0 ? 'L' : 'F';
            (void)!write(ready[1], &ok, 1);
            char c;
            while (read(release[0], &c, 1) > 0) {}
            registry_detail::ReleaseHiveLock(hive, fd);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char c = 0;
        locked_ = read(ready[0], &c, 1) == 1 && c == 'L';
        close(ready[0]);
    }
    ~LockHolder() {
        if (pid_ <= 0) return;
        kill(pid_, SIGCONT);
        Release();
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Locked() const { return locked_; }
    void Stop() { kill(pid_, SIGSTOP); }
    // Ends the process as a crash would, the lock let go by its end alone.
    void Kill() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        if (release_ >= 0) close(release_);
        release_ = -1;
    }
    void Continue() { kill(pid_, SIGCONT); }
    // The process's state as the kernel has it (T: stopped), or "gone": what a failure names.
    std::string State() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string line;
        if (pid_ <= 0 || !std::getline(stat, line) || line.rfind(')') == std::string::npos) return "gone";
        return line.substr(line.rfind(')') + 2, 1);
    }
    // Lets go of the lock and waits for the process to end.
    void Release() {
        if (release_ >= 0) close(release_);
        release_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// A change waits for a stopped lock holder a bounded time, then fails as a
// failed save does (kept and saved later); meanwhile the process's reads go on.
TEST_F(SharedHiveTest, AStoppedLockHolderDelaysAChangeOnlyForTheBoundAndNeverTheReads) {
    ASSERT_EQ(Set(kQuorell, "Comm Port", "COM1"), ERROR_SUCCESS);
    LockHolder holder(userPath_);
    ASSERT_TRUE(holder.Locked());
    holder.Stop();

    std::atomic<bool> changeDone{false};
    LSTATUS changeResult = ERROR_SUCCESS;
    const auto start = std::chrono::steady_clock::now();
    std::thread change([&] {
        changeResult = Set(kQuorell, "Comm Port", "COM9");
        changeDone = true;
    });
    int readsWhileWaiting = 0;
    while (!changeDone) {
        const std::string port = Get(kQuorell, "Comm Port");
        if (!changeDone) {
            EXPECT_TRUE(port == "COM1" || port == "COM9") << port;
            ++readsWhileWaiting;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    change.join();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(changeResult, ERROR_LOCK_VIOLATION) << "the holder's state: " << holder.State();
    EXPECT_GE(waited, std::chrono::milliseconds(registry_detail::kHiveLockWaitMs));
    EXPECT_LT(waited, std::chrono::milliseconds(registry_detail::kHiveLockWaitMs) + std::chrono::seconds(30));
    EXPECT_GT(readsWhileWaiting, 10) << "reads went on while the change waited";
    EXPECT_EQ(Registry::Instance().Status(HKEY_CURRENT_USER).lastSave, ERROR_LOCK_VIOLATION);
    const std::vector<std::string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("another process has held its lock"), std::string::npos) << reports[0];
    EXPECT_EQ(Get(kQuorell, "Comm Port"), "COM9") << "kept for the run";
    EXPECT_EQ(ReadFile(userPath_).find("COM9"), std::string::npos) << "not saved without the lock";

    holder.Continue();
    holder.Release();
    EXPECT_EQ(Set(kQuorell, "UserMode", "1"), ERROR_SUCCESS) << "the next change goes through";
    EXPECT_EQ(Registry::Instance().Status(HKEY_CURRENT_USER).lastSave, ERROR_SUCCESS);
    EXPECT_EQ(FromFile(kQuorell, "Comm Port"), "COM9") << "the change kept is saved with it";
    EXPECT_EQ(FromFile(kQuorell, "UserMode"), "1");
}

// Something at NAME.lock that cannot be locked in its place: no change is saved
// without the lock, so every change reported saved is in the file.
TEST_F(SharedHiveTest, AnUnusableLockFileFailsTheChangesAndLosesNoneReportedSaved) {
    constexpr int kWriters = 4;
    constexpr int kChanges = 100;
    const std::string lockPath = userPath_ + ".lock";
    const std::string userDir = std::filesystem::path(userPath_).parent_path();
    const bool root = geteuid() == 0;
    enum class Obstacle { Symlink, ForeignFile };
    for (Obstacle obstacle : {Obstacle::Symlink, Obstacle::ForeignFile}) {
        SCOPED_TRACE(obstacle == Obstacle::Symlink ? "symlink" : "another user's 0600 file");
        std::filesystem::remove_all(userDir);
        std::filesystem::create_directories(userDir);
        const std::string elsewhere = dir_ + "/elsewhere.lock";
        WriteFile(elsewhere, "");
        if (obstacle == Obstacle::Symlink) {
            std::filesystem::create_symlink(elsewhere, lockPath);
        } else {
            // As root the writers run as nobody, so that the file is another user's for them.
            WriteFile(lockPath, "");
            ASSERT_EQ(chmod(lockPath.c_str(), root ? 0600 : 0000), 0);
            if (root) {
                ASSERT_EQ(chmod(userDir.c_str(), 0777), 0);
                ASSERT_EQ(chmod(std::filesystem::path(userDir).parent_path().c_str(), 0755), 0);
            }
        }
        std::vector<pid_t> writers;
        std::vector<int> results;
        for (int w = 0; w < kWriters; ++w) {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            const pid_t pid = fork();
            if (pid == 0) {
                close(fds[0]);
                if (obstacle == Obstacle::ForeignFile && root && (setgid(65534) != 0 || setuid(65534) != 0))
                    _exit(2);
                Registry::Instance().Reload();
                for (int i = 0; i < kChanges; ++i) {
                    const LSTATUS rc =
                        Set(std::string(kQuorell) + "\\W" + std::to_string(w), "V" + std::to_string(i), "x");
                    const char saved = rc == ERROR_SUCCESS ? 'S' : 'F';
                    (void)!write(fds[1], &saved, 1);
                }
                _exit(0);
            }
            close(fds[1]);
            writers.push_back(pid);
            results.push_back(fds[0]);
        }
        int reportedSaved = 0;
        for (int w = 0; w < kWriters; ++w) {
            std::string outcome;
            char c;
            while (read(results[static_cast<std::size_t>(w)], &c, 1) == 1) outcome += c;
            close(results[static_cast<std::size_t>(w)]);
            int status = 0;
            ASSERT_EQ(waitpid(writers[static_cast<std::size_t>(w)], &status, 0),
                      writers[static_cast<std::size_t>(w)]);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            ASSERT_EQ(outcome.size(), static_cast<std::size_t>(kChanges));
            for (int i = 0; i < kChanges; ++i) {
                if (outcome[static_cast<std::size_t>(i)] != 'S') continue;
                ++reportedSaved;
                EXPECT_EQ(
                    FromFile(std::string(kQuorell) + "\\W" + std::to_string(w), "V" + std::to_string(i)), "x")
                    << "writer " << w << " change " << i;
            }
        }
        EXPECT_EQ(reportedSaved, 0) << "the lock could never be had";
        EXPECT_FALSE(std::filesystem::exists(userPath_)) << "nothing saved without the lock";
        EXPECT_EQ(ReadFile(elsewhere), "") << "the symlink's target is not touched";
        std::error_code ec;
        EXPECT_TRUE(std::filesystem::is_symlink(lockPath, ec) || std::filesystem::exists(lockPath, ec))
            << "the obstacle is left as it was";
        std::filesystem::remove(lockPath);
    }
    // Once the obstacle is gone, changes are saved as before.
    Registry::Instance().Reload();
    EXPECT_EQ(Set(kQuorell, "After", "1"), ERROR_SUCCESS);
    EXPECT_EQ(FromFile(kQuorell, "After"), "1");
}

// A FIFO, a folder or a device at the hive's path: refused at once with the
// reason, never waited on; the program goes on with the other hive.
TEST_F(SharedHiveTest, AHivePathThatIsNoRegularFileIsRefusedAtOnceWithTheReason) {
    struct Case {
        const char* what;
        const char* says;
    };
    const std::string fifo = dir_ + "/fifo.reg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir_ + "/folder.reg";
    std::filesystem::create_directories(folder);
    const std::string linkToZero = dir_ + "/zero-link.reg";
    std::filesystem::create_symlink("/dev/zero", linkToZero);
    const std::vector<std::pair<std::string, std::string>> cases = {{fifo, "a FIFO"},
                                                                    {folder, "a folder"},
                                                                    {"/dev/zero", "a character device"},
                                                                    {linkToZero, "a character device"}};
    for (const auto& [path, says] : cases) {
        SCOPED_TRACE(path);
        setenv("QUORELL_USER_HIVE", path.c_str(), 1);
        Registry::Instance().Reload();
        const HiveStatus status = Registry::Instance().Status(HKEY_CURRENT_USER);
        EXPECT_EQ(status.code, ERROR_REGISTRY_IO_FAILED);
        EXPECT_NE(status.message.find(says), std::string::npos) << status.message;
        EXPECT_NE(status.message.find("not a regular file"), std::string::npos) << status.message;
        EXPECT_EQ(Get(kQuorell, "Comm Port"), kMissing);
        EXPECT_EQ(Set(kQuorell, "Comm Port", "COM2"), ERROR_REGISTRY_IO_FAILED) << "and never written";
        EXPECT_EQ(Registry::Instance().Status(HKEY_LOCAL_MACHINE).code, ERROR_SUCCESS);
    }
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it is";
    EXPECT_TRUE(std::filesystem::is_symlink(linkToZero));
    const std::vector<std::string> reports = Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports[0].find("is not used: it is a FIFO, not a regular file"), std::string::npos)
        << reports[0];
}

// Settings kept with the user's dotfiles: the link stays, its target gets every change.
TEST_F(SharedHiveTest, ASymlinkedHiveIsSavedThroughToItsTarget) {
    const std::string dotfiles = std::filesystem::path(userPath_).parent_path().parent_path() / "dotfiles";
    const std::string target = dotfiles + "/quorell.reg";
    std::filesystem::create_directories(std::filesystem::path(userPath_).parent_path());
    std::filesystem::create_directories(dotfiles);
    WriteFile(target,
              "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ostrel\\Quorell]\r\n"
              "\"Kept\"=\"yes\"\r\n");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    std::filesystem::create_symlink("../dotfiles/quorell.reg",
                                    userPath_);  // relative, as dotfile tools make them
    Registry::Instance().Reload();
    EXPECT_EQ(Get(kQuorell, "Kept"), "yes");
    {
        Peer other;
        ASSERT_TRUE(other.Started());
        for (int i = 0; i < 10; ++i) {
            if (i % 2 == 0) {
                ASSERT_EQ(Set(kQuorell, "Change" + std::to_string(i), std::to_string(i)), ERROR_SUCCESS);
            } else {
                ASSERT_EQ(other.Set(kQuorell, "Change" + std::to_string(i), std::to_string(i)), kOk);
            }
            ASSERT_TRUE(std::filesystem::is_symlink(userPath_)) << "after change " << i;
        }
        EXPECT_EQ(other.Get(kQuorell, "Change8"), "8");
        EXPECT_EQ(other.Stop(), 0);
    }
    EXPECT_EQ(std::filesystem::read_symlink(userPath_), "../dotfiles/quorell.reg");
    const std::string text = ReadFile(target);
    EXPECT_NE(text.find("\"Kept\"=\"yes\""), std::string::npos);
    for (int i = 0; i < 10; ++i) {
        EXPECT_NE(text.find("\"Change" + std::to_string(i) + "\"=\"" + std::to_string(i) + "\""),
                  std::string::npos)
            << i;
    }
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the target keeps its permissions";
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dotfiles)) files += e.path() != target;
    EXPECT_EQ(files, 0u) << "no temporary file left beside the target";
}

// Changes both processes make to the same values while one of them cannot
// save: the change that failed is dropped where the other saved a newer one,
// and saved where the file still holds what it replaced.
TEST_F(SharedHiveTest, AChangeThatFailedNeverOverwritesANewerOneAnotherProcessSaved) {
    ASSERT_EQ(Set(kQuorell, "Untouched", "old"), ERROR_SUCCESS);
    ASSERT_EQ(Set(kQuorell, "Deleted here", "old"), ERROR_SUCCESS);
    const int before = Registry::SetThreadLockWait(300);
    {
        LockHolder holder(userPath_);
        ASSERT_TRUE(holder.Locked());
        holder.Stop();
        EXPECT_EQ(Set(kQuorell, "x", "111"), ERROR_LOCK_VIOLATION);
        EXPECT_EQ(Set(kQuorell, "Untouched", "mine"), ERROR_LOCK_VIOLATION);
        EXPECT_EQ(Delete(kQuorell, "Deleted here"), ERROR_LOCK_VIOLATION);
        EXPECT_EQ(Get(kQuorell, "x"), "111") << "kept for the run";
        holder.Continue();
        holder.Release();
    }
    Registry::SetThreadLockWait(before);
    {
        Peer b;
        ASSERT_TRUE(b.Started());
        EXPECT_EQ(b.Set(kQuorell, "x", "222"), kOk);
        EXPECT_EQ(b.Set(kQuorell, "Deleted here", "theirs"), kOk);
        EXPECT_EQ(b.Stop(), 0);
    }
    EXPECT_EQ(Set(kQuorell, "Unrelated", "1"), ERROR_SUCCESS) << "the next change saves";
    EXPECT_EQ(Get(kQuorell, "x"), "222") << "what the other saved is what this process reads too";
    EXPECT_EQ(FromFile(kQuorell, "x"), "222");
    EXPECT_EQ(FromFile(kQuorell, "Deleted here"), "theirs");
    EXPECT_EQ(FromFile(kQuorell, "Untouched"), "mine") << "nobody changed it since: saved";
    EXPECT_EQ(FromFile(kQuorell, "Unrelated"), "1");
    EXPECT_TRUE(Registry::Instance().Unsaved(HKEY_CURRENT_USER).empty());
}

// Processes saving back to back, none of them stuck: each waits its turn, and
// every change is saved and stays.
TEST_F(SharedHiveTest, EightProcessesSavingBackToBackFailNoneAndLoseNone) {
    constexpr int kWriters = 8;
    constexpr int kChanges = 200;
    EXPECT_EQ(SaveBackToBack(kWriters, kChanges, 20), 0) << "changes failed while nobody was stuck";
    ASSERT_TRUE(FileParses());
    int lost = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int v = 0; v < 20; ++v)
            lost += FromFile(WriterKey(w), "Value" + std::to_string(v)) != std::to_string(kChanges - 20 + v);
    }
    EXPECT_EQ(lost, 0);
}

// While the holder is stopped, every waiting process's change fails within
// the bound; none is lost: each is saved once the holder is gone.
TEST_F(SharedHiveTest, WithAStoppedHolderEveryWaiterFailsWithinTheBoundAndLosesNothing) {
    constexpr int kWaiters = 4;
    constexpr int kWaitMs = 400;
    ASSERT_EQ(Set(kQuorell, "Start", "1"), ERROR_SUCCESS);
    int start[2], failedAll[2], go[2];
    ASSERT_EQ(pipe(start), 0);
    ASSERT_EQ(pipe(failedAll), 0);
    ASSERT_EQ(pipe(go), 0);
    // Started before the holder, so that none keeps the holder's pipe open.
    std::vector<pid_t> pids;
    for (int w = 0; w < kWaiters; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(start[1]);
            close(failedAll[0]);
            close(go[1]);
            char c;
            if (read(start[0], &c, 1) != 1) _exit(8);
            Registry::Instance().Reload();
            Registry::SetThreadLockWait(kWaitMs);
            int code = 0;
            for (int i = 0; i < 2; ++i) {
                const auto began = std::chrono::steady_clock::now();
                const LSTATUS rc = Set(kQuorell, "W" + std::to_string(w) + "-" + std::to_string(i), "kept");
                const auto took = std::chrono::steady_clock::now() - began;
                if (rc != ERROR_LOCK_VIOLATION) code |= 1;
                // Its own bound, with room for a busy machine; never the other waiters' bounds added up.
                if (took > std::chrono::milliseconds(kWaitMs * 10)) code |= 2;
            }
            (void)!write(failedAll[1], "x", 1);
            while (read(go[0], &c, 1) > 0) {}
            if (Registry::Instance().Flush(HKEY_CURRENT_USER) != ERROR_SUCCESS) code |= 4;
            _exit(code);
        }
        ASSERT_GT(pid, 0);
        pids.push_back(pid);
    }
    close(start[0]);
    close(failedAll[1]);
    close(go[0]);
    {
        LockHolder holder(userPath_);
        ASSERT_TRUE(holder.Locked());
        holder.Stop();
        ASSERT_EQ(write(start[1], "xxxx", kWaiters), kWaiters);
        for (int w = 0; w < kWaiters; ++w) {
            char c;
            ASSERT_EQ(read(failedAll[0], &c, 1), 1);
        }
        holder.Continue();
        holder.Release();
    }
    close(start[1]);
    close(failedAll[0]);
    close(go[1]);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status)) << pid;
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << "1: a change did not fail, 2: it waited past the bound, 4: not saved later";
    }
    for (int w = 0; w < kWaiters; ++w) {
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(FromFile(kQuorell, "W" + std::to_string(w) + "-" + std::to_string(i)), "kept")
                << w << i;
    }
}

// A folder nobody but its owner may write: the lock gives the reason of its
// first attempt (access denied), not that of the read-only retry.
TEST_F(SharedHiveTest, ALockInAFolderThatMayNotBeWrittenIsDeniedAccess) {
    const std::string folder = dir_ + "/readonly";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // The superuser may write anywhere: the attempt is made as nobody.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        const int fd = registry_detail::TryHiveLock(folder + "/user.reg");
        _exit(fd == -EACCES ? 0 : fd >= 0 ? 1 : 2);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: locked, 2: another reason, 3: could not become nobody";
}

// The places in the queue beside the hive.
std::vector<std::string> QueuePlaces(const std::string& hive) {
    std::vector<std::string> places;
    const std::string prefix = std::filesystem::path(hive).filename().string() + ".wait-";
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(hive).parent_path(), ec)) {
        if (e.path().filename().string().rfind(prefix, 0) == 0) places.push_back(e.path().string());
    }
    return places;
}

// Waits for a condition, with a bound fit for a busy machine.
bool Eventually(const std::function<bool()>& done, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A waiter stopped or killed anywhere in its wait holds back nobody once the
// lock is free: its place in the queue is passed over (stopped) or removed
// (ended), and the next change saves. A stopped waiter that goes on later
// saves its own change too.
TEST_F(SharedHiveTest, AStoppedOrKilledWaiterHoldsBackNobodyOnceTheLockIsFree) {
    enum class Case { StoppedWhileHolderStopped, StoppedRightAfterQueueing, KilledWhileQueued };
    for (Case c :
         {Case::StoppedWhileHolderStopped, Case::StoppedRightAfterQueueing, Case::KilledWhileQueued}) {
        SCOPED_TRACE(static_cast<int>(c));
        Registry::Instance().Reload();
        ASSERT_EQ(Set(kQuorell, "Start", "1"), ERROR_SUCCESS);
        std::optional<LockHolder> holder;
        if (c == Case::StoppedWhileHolderStopped) {
            holder.emplace(userPath_);
            ASSERT_TRUE(holder->Locked());
            holder->Stop();
        }
        // The waiter: a change of its own (behind the holder), or only a place taken.
        const pid_t waiter = fork();
        if (waiter == 0) {
            Registry::Instance().Reload();
            if (c != Case::StoppedWhileHolderStopped) {
                registry_detail::QueuePlace place;
                if (registry_detail::JoinLockQueue(userPath_, place) != 0) _exit(3);
                raise(c == Case::KilledWhileQueued ? SIGKILL : SIGSTOP);
                _exit(0);
            }
            Registry::SetThreadLockWait(60000);
            _exit(Set(kQuorell, "Waiter", "saved") == ERROR_SUCCESS ? 0 : 1);
        }
        ASSERT_GT(waiter, 0);
        ASSERT_TRUE(Eventually([&] { return !QueuePlaces(userPath_).empty(); })) << "the waiter queued";
        if (c != Case::KilledWhileQueued) {
            // A waiter that stops itself is not stopped from here as well: a stop sent before its
            // own would leave its own one to come after the SIGCONT below.
            if (c == Case::StoppedWhileHolderStopped) kill(waiter, SIGSTOP);
            int status = 0;
            ASSERT_EQ(waitpid(waiter, &status, WUNTRACED), waiter);
            ASSERT_TRUE(WIFSTOPPED(status));
        }
        if (holder) holder->Kill();

        EXPECT_EQ(Set(kQuorell, "Third", "saved"), ERROR_SUCCESS) << "not held back by the waiter";
        EXPECT_EQ(FromFile(kQuorell, "Third"), "saved");
        EXPECT_TRUE(Reports().empty()) << (Reports().empty() ? "" : Reports().front());
        if (c == Case::KilledWhileQueued) {
            EXPECT_TRUE(QueuePlaces(userPath_).empty()) << "the place of an ended waiter is removed";
        }
        kill(waiter, SIGCONT);
        int status = 0;
        ASSERT_EQ(waitpid(waiter, &status, 0), waiter);
        if (c == Case::StoppedWhileHolderStopped) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "its change saved once it went on";
            EXPECT_EQ(FromFile(kQuorell, "Waiter"), "saved");
        }
        for (const std::string& place : QueuePlaces(userPath_)) std::filesystem::remove(place);
        std::lock_guard<std::mutex> lock(reportsMutex_);
        reports_.clear();
    }
}

// Many processes saving back to back: each waits its turn however many queue,
// and every change is saved and stays.
TEST_F(SharedHiveTest, SixteenProcessesSavingBackToBackFailNoneAndLoseNone) {
    constexpr int kWriters = 16;
    constexpr int kChanges = 30;
    EXPECT_EQ(SaveBackToBack(kWriters, kChanges, kChanges), 0) << "changes failed while nobody was stuck";
    int lost = 0;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kChanges; ++i)
            lost += FromFile(WriterKey(w), "Value" + std::to_string(i)) != std::to_string(i);
    }
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(QueuePlaces(userPath_).empty()) << "no place is left in the queue";
}

// Two instances change the same value while a third holds the file. Whichever
// saves first, the newer change is the one in the file, and the instance whose
// older change is dropped hears it named.
TEST_F(SharedHiveTest, OfTwoChangesKeptWhileTheFileWasHeldTheNewerIsSavedAndTheDroppedOneNamed) {
    for (const bool olderSavesFirst : {true, false}) {
        SCOPED_TRACE(olderSavesFirst ? "the older change saves first" : "the newer change saves first");
        ASSERT_EQ(Set(kQuorell, "Shared", "before"), ERROR_SUCCESS);
        Peer older, newer;
        ASSERT_TRUE(older.Started());
        ASSERT_TRUE(newer.Started());
        {
            LockHolder holder(userPath_);
            ASSERT_TRUE(holder.Locked());
            for (Peer* p : {&older, &newer}) (void)p->Ask("wait\t100");
            EXPECT_EQ(older.Set(kQuorell, "Shared", "older"), std::to_string(ERROR_LOCK_VIOLATION));
            EXPECT_EQ(newer.Set(kQuorell, "Shared", "newer"), std::to_string(ERROR_LOCK_VIOLATION));
        }
        Peer* first = olderSavesFirst ? &older : &newer;
        Peer* second = olderSavesFirst ? &newer : &older;
        EXPECT_EQ(first->Ask("flush"), kOk);
        EXPECT_EQ(second->Ask("flush"), kOk);
        EXPECT_EQ(FromFile(kQuorell, "Shared"), "newer");
        EXPECT_EQ(older.Get(kQuorell, "Shared"), "newer") << "what the file holds is what both read";
        EXPECT_EQ(older.Ask("dropped"), olderSavesFirst ? "" : std::string(kQuorell) + "\\Shared");
        EXPECT_EQ(newer.Ask("dropped"), "") << "the newer change is never dropped";
        // The newer holds the older's pipe (forked after it): it ends first.
        EXPECT_EQ(newer.Stop(), 0);
        EXPECT_EQ(older.Stop(), 0);
    }
}

// A key created while the file is held keeps its values when another process
// saves first, and the handle open on it stays valid.
TEST_F(SharedHiveTest, AKeyCreatedWhileTheFileIsHeldKeepsItsValuesAndItsHandle) {
    const std::string fresh = std::string(kQuorell) + "\\Fresh";
    RegKey key;
    {
        LockHolder holder(userPath_);
        ASSERT_TRUE(holder.Locked());
        const int before = Registry::SetThreadLockWait(100);
        EXPECT_EQ(key.Create(HKEY_CURRENT_USER, fresh), ERROR_LOCK_VIOLATION);
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, fresh, KEY_ALL_ACCESS), ERROR_SUCCESS) << "kept for the run";
        EXPECT_EQ(key.SetString("Port", "COM4"), ERROR_LOCK_VIOLATION);
        Registry::SetThreadLockWait(before);
    }
    {
        Peer other;
        ASSERT_TRUE(other.Started());
        EXPECT_EQ(other.Set(kQuorell, "Theirs", "1"), kOk);
        EXPECT_EQ(other.Stop(), 0);
    }
    std::string port;
    EXPECT_EQ(key.QueryString("Port", port), ERROR_SUCCESS) << "the handle follows the file read";
    EXPECT_EQ(port, "COM4");
    EXPECT_EQ(key.SetString("Baud", "19200"), ERROR_SUCCESS);
    EXPECT_EQ(FromFile(fresh, "Port"), "COM4");
    EXPECT_EQ(FromFile(fresh, "Baud"), "19200");
    EXPECT_EQ(FromFile(kQuorell, "Theirs"), "1");
}

}  // namespace shared_hive_test
}  // namespace platform
