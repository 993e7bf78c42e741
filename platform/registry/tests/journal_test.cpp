// A change the store accepted survives its process being killed: the journal
// of the process beside the hive is taken over by the next process, once the
// killed one is gone, and never while its process runs.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/reg_journal.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_fixture.h"
#include "platform/testing/stress_rounds.h"

// A sanitizer keeps its own close in front of the C library's; elsewhere this one counts the
// descriptors closed that were not open, as a second close of one number is.
#if !QUORELL_SANITIZED_BUILD
namespace {
std::atomic<int> closedUnopened{0};
}  // namespace

extern "C" int close(int fd) {
    using Close = int (*)(int);
    static const auto real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
    const int rc = real(fd);
    if (rc != 0 && errno == EBADF) closedUnopened.fetch_add(1);
    return rc;
}
#endif

namespace platform {
namespace journal_test {

using testing::kQuorell;

std::uint32_t GetDword(const std::string& key, const std::string& name) {
    RegKey k;
    std::uint32_t v = 0;
    if (k.Open(HKEY_CURRENT_USER, key) != ERROR_SUCCESS || k.QueryDword(name, v) != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    return v;
}

LSTATUS SetDword(const std::string& key, const std::string& name, std::uint32_t v) {
    RegKey k;
    if (const LSTATUS rc = k.Create(HKEY_CURRENT_USER, key); rc != ERROR_SUCCESS) return rc;
    return k.SetDword(name, v);
}

class JournalTest : public testing::RegistryTest {
protected:
    // The journals beside the hive of other processes (this one's stays, emptied once all is saved).
    std::vector<std::string> Journals() const {
        std::vector<std::string> out;
        const std::string own = "." + std::to_string(getpid()) + ".";
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(userPath_).parent_path())) {
            const std::string name = e.path().filename();
            if (e.path().extension() == ".journal" && name.find(own) == std::string::npos)
                out.push_back(name);
        }
        return out;
    }
    void SetUp() override {
        RegistryTest::SetUp();
        std::filesystem::create_directories(std::filesystem::path(userPath_).parent_path());
    }
};

// This thread's changes saved in the background or not, until the scope ends.
class InBackground {
public:
    explicit InBackground(bool on) : before_(Registry::SetThreadSavesInBackground(on)) {}
    ~InBackground() { Registry::SetThreadSavesInBackground(before_); }
    InBackground(const InBackground&) = delete;
    InBackground& operator=(const InBackground&) = delete;

private:
    bool before_;
};

registry_detail::Change SetChange(const std::string& name, std::uint32_t v, unsigned long long seq) {
    registry_detail::Change c;
    c.kind = registry_detail::Change::Kind::SetValue;
    c.path = {"Software", "Ostrel", "Quorell"};
    c.name = name;
    c.value = RegValue{REG_DWORD, {static_cast<std::uint8_t>(v), 0, 0, 0}};
    c.madeNs = 1;
    c.seq = seq;
    return c;
}

// What a process leaves in its journal as it is killed: changes, a mark that
// the first is in the hive, and a last record cut short. The journal of a
// process that runs is left alone; once it is gone, what was not yet in the
// hive is taken over, saved, and the journal removed.
TEST_F(JournalTest, AGoneProcesssJournalIsTakenOverOnceAndARunningOnesNever) {
    int ready[2], end[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(end), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        registry_detail::Hive hive(registry_detail::HiveKind::User);
        hive.path = userPath_;
        bool ok = registry_detail::JournalAppend(hive, SetChange("Saved", 1, 1), true) == 0;
        registry_detail::JournalSaved(hive, 1, false);
        ok = ok && registry_detail::JournalAppend(hive, SetChange("Second", 2, 2), true) == 0;
        ok = ok && registry_detail::JournalAppend(hive, SetChange("Third", 3, 3), true) == 0;
        const std::string torn = registry_detail::EncodeChange(SetChange("Torn", 4, 4));
        const std::uint32_t length = static_cast<std::uint32_t>(torn.size());
        ok = ok && write(hive.journalFd, &length, 4) == 4 && write(hive.journalFd, torn.data(), 9) == 9;
        (void)!write(ready[1], ok ? "R" : "F", 1);
        char c;
        (void)!read(end[0], &c, 1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'R');
    ASSERT_EQ(Journals().size(), 1u);

    Registry::Instance().Reload();
    EXPECT_EQ(GetDword(kQuorell, "Second"), 0xFFFFFFFFu) << "its process runs: its journal is its own";
    ASSERT_EQ(SetDword(kQuorell, "Mine", 9), ERROR_SUCCESS) << "a save leaves it alone too";
    EXPECT_EQ(Journals().size(), 1u);

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    Registry::Instance().Reload();
    EXPECT_EQ(GetDword(kQuorell, "Second"), 2u) << "taken over by the first access";
    EXPECT_EQ(GetDword(kQuorell, "Third"), 3u);
    EXPECT_EQ(GetDword(kQuorell, "Saved"), 0xFFFFFFFFu) << "marked as in the hive: not made again";
    EXPECT_EQ(GetDword(kQuorell, "Torn"), 0xFFFFFFFFu) << "a record cut short is no change";
    ASSERT_TRUE(Registry::Instance().WaitForBackgroundSaves(30000));
    EXPECT_TRUE(Journals().empty()) << "saved: no journal is left";
    Registry::Instance().Reload();
    EXPECT_EQ(GetDword(kQuorell, "Third"), 3u) << "in the file";
    EXPECT_EQ(GetDword(kQuorell, "Mine"), 9u);
    close(ready[0]);
    close(ready[1]);
    close(end[0]);
    close(end[1]);
}

// Processes saving back to back until killed.
std::vector<pid_t> StartSavers(int count) {
    std::vector<pid_t> pids;
    for (int w = 0; w < count; ++w) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Never back in the test's body: a child that ran on would tear down the test's folder.
            try {
                Registry::Instance().Reload();
                const std::string key = std::string(kQuorell) + "\\Saver" + std::to_string(w);
                for (std::uint32_t i = 0;; ++i) (void)SetDword(key, "Value", i);
            } catch (...) {
                _exit(1);
            }
        }
        if (pid > 0) pids.push_back(pid);
    }
    return pids;
}

void KillAll(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) kill(pid, SIGKILL);
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

// A process making changes one after another (saved in the background like the
// GUI thread's, or at once), telling each one accepted, killed at a random moment.
// Returns the numbers of the changes it was told accepted.
std::vector<std::uint32_t> ChangeUntilKilled(const std::string& key, bool background, std::mt19937& random) {
    int acks[2];
    if (pipe(acks) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(acks[0]);
        try {
            Registry::Instance().Reload();
            Registry::SetThreadSavesInBackground(background);
            for (std::uint32_t i = 0;; ++i) {
                if (SetDword(key, "V" + std::to_string(i), i) == ERROR_SUCCESS)
                    (void)!write(acks[1], &i, sizeof i);
            }
        } catch (...) {
            _exit(1);
        }
    }
    close(acks[1]);
    std::vector<std::uint32_t> accepted;
    const int before = std::uniform_int_distribution<int>(1, 12)(random);
    std::uint32_t i = 0;
    while (static_cast<int>(accepted.size()) < before && read(acks[0], &i, sizeof i) == sizeof i)
        accepted.push_back(i);
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    while (read(acks[0], &i, sizeof i) == sizeof i) accepted.push_back(i);
    close(acks[0]);
    return accepted;
}

// Killed at random moments after accepted changes while other processes save:
// not one accepted change is lost. QUORELL_REGISTRY_KILL_SOAK=<rounds> runs the
// long form (eight other processes).
TEST_F(JournalTest, NoAcceptedChangeIsLostToAKillWhileOthersSave) {
    const char* soak = std::getenv("QUORELL_REGISTRY_KILL_SOAK");
    const int rounds = soak != nullptr ? std::max(1, std::atoi(soak)) : 6;
    const int savers = soak != nullptr ? 8 : 3;
    ASSERT_EQ(SetDword(kQuorell, "Start", 1), ERROR_SUCCESS);
    std::mt19937 random(7801);
    const std::vector<pid_t> pids = StartSavers(savers);
    std::vector<std::vector<std::uint32_t>> accepted;
    for (int r = 0; r < rounds; ++r) {
        const std::string key = std::string(kQuorell) + "\\Killed" + std::to_string(r);
        accepted.push_back(ChangeUntilKilled(key, r % 2 == 0, random));
    }
    KillAll(pids);

    Registry::Instance().Reload();
    int lost = 0, total = 0;
    for (int r = 0; r < rounds; ++r) {
        const std::string key = std::string(kQuorell) + "\\Killed" + std::to_string(r);
        for (std::uint32_t i : accepted[static_cast<std::size_t>(r)]) {
            ++total;
            lost += GetDword(key, "V" + std::to_string(i)) != i;
        }
    }
    EXPECT_EQ(lost, 0) << "of " << total << " accepted changes in " << rounds << " kills";
    ASSERT_TRUE(Registry::Instance().WaitForBackgroundSaves(60000));
    Registry::Instance().Reload();
    int notInFile = 0;
    for (int r = 0; r < rounds; ++r) {
        const std::string key = std::string(kQuorell) + "\\Killed" + std::to_string(r);
        for (std::uint32_t i : accepted[static_cast<std::size_t>(r)])
            notInFile += GetDword(key, "V" + std::to_string(i)) != i;
    }
    EXPECT_EQ(notInFile, 0);
    EXPECT_TRUE(Journals().empty());
    if (soak != nullptr) std::printf("%d kills, %d accepted changes, %d lost\n", rounds, total, lost);
}

// Forgetting the hive removes this process's journal and closes its descriptor once: between two
// closes of one number another thread may have opened a file under it, which the second would close.
TEST_F(JournalTest, ARemovedJournalClosesItsDescriptorOnce) {
#if QUORELL_SANITIZED_BUILD
    GTEST_SKIP() << "the sanitizer's close stands in front of the test's";
#else
    const InBackground inBackground(true);  // as the GUI thread's changes
    const int before = closedUnopened.load();
    for (std::uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(SetDword(kQuorell, "Closed", i), ERROR_SUCCESS);  // journalled
        ASSERT_EQ(Registry::Instance().Flush(HKEY_CURRENT_USER), ERROR_SUCCESS);
        Registry::Instance().Reload();  // the journal removed
        EXPECT_EQ(GetDword(kQuorell, "Closed"), i);
    }
    EXPECT_EQ(closedUnopened.load() - before, 0);
#endif
}

// A new user's first change comes before any save has made the hive's folder: the journal makes
// it, so that a change on the GUI thread is kept from the moment it is accepted; one saved at once
// is in the file when the call returns.
TEST_F(JournalTest, AFirstChangeBeforeTheFolderExistsIsKept) {
    const std::filesystem::path folder = std::filesystem::path(userPath_).parent_path();
    const std::string own = "." + std::to_string(getpid()) + ".";
    for (const bool background : {true, false}) {
        SCOPED_TRACE(background ? "in the background" : "saved at once");
        std::filesystem::remove_all(folder);
        Registry::Instance().Reload();
        const InBackground mode(background);
        ASSERT_EQ(SetDword(kQuorell, "First", 7), ERROR_SUCCESS);
        ASSERT_TRUE(std::filesystem::is_directory(folder));
        if (background) {
            bool journalled = false;
            for (const auto& e : std::filesystem::directory_iterator(folder)) {
                const std::string name = e.path().filename();
                journalled |= e.path().extension() == ".journal" && name.find(own) != std::string::npos;
            }
            EXPECT_TRUE(journalled);
        } else {
            std::ifstream file(userPath_);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            EXPECT_NE(text.find("\"First\"=dword:00000007"), std::string::npos) << text;
        }
    }
}

}  // namespace journal_test
}  // namespace platform
