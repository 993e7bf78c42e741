// The store shared by threads: writers on keys of their own and on one common
// key, readers enumerating meanwhile; afterwards the file holds every change.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/reg_io.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_fixture.h"

namespace platform {
namespace registry_threads_test {

using RegistryThreadsTest = testing::RegistryTest;

TEST_F(RegistryThreadsTest, ConcurrentWritersAndReadersLoseNothing) {
    constexpr int kWriters = 4;
    constexpr int kValues = 25;
    RegKey shared;
    ASSERT_EQ(shared.Create(HKEY_CURRENT_USER, "Software\\Ostrel\\Quorell"), ERROR_SUCCESS);

    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            RegKey own;
            if (own.Create(HKEY_CURRENT_USER, "Software\\Ostrel\\Quorell\\Writer" + std::to_string(w)) !=
                ERROR_SUCCESS) {
                ++failures;
                return;
            }
            for (int i = 0; i < kValues; ++i) {
                if (own.SetDword("v" + std::to_string(i), static_cast<std::uint32_t>(i)) != ERROR_SUCCESS)
                    ++failures;
                if (shared.SetDword("w" + std::to_string(w), static_cast<std::uint32_t>(i)) != ERROR_SUCCESS)
                    ++failures;
            }
        });
    }
    std::thread reader([&] {
        RegKey key;
        while (!done) {
            if (key.Open(HKEY_CURRENT_USER, "software\\ostrel\\quorell") != ERROR_SUCCESS) {
                ++failures;
                return;
            }
            std::string name;
            for (std::uint32_t i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i) {
                RegKey sub;
                std::uint32_t count = 0;
                if (sub.Open(key, name) != ERROR_SUCCESS || sub.QueryInfo(nullptr, &count) != ERROR_SUCCESS)
                    ++failures;
            }
        }
    });
    for (auto& t : threads) t.join();
    done = true;
    reader.join();
    EXPECT_EQ(failures.load(), 0);

    Registry::Instance().Reload();
    for (int w = 0; w < kWriters; ++w) {
        RegKey own;
        ASSERT_EQ(own.Open(HKEY_CURRENT_USER, "Software\\Ostrel\\Quorell\\Writer" + std::to_string(w)),
                  ERROR_SUCCESS);
        std::uint32_t values = 0;
        ASSERT_EQ(own.QueryInfo(nullptr, &values), ERROR_SUCCESS);
        EXPECT_EQ(values, static_cast<std::uint32_t>(kValues));
        std::uint32_t last = 0;
        RegKey reopened;
        ASSERT_EQ(reopened.Open(HKEY_CURRENT_USER, "Software\\Ostrel\\Quorell"), ERROR_SUCCESS);
        ASSERT_EQ(reopened.QueryDword("w" + std::to_string(w), last), ERROR_SUCCESS);
        EXPECT_EQ(last, static_cast<std::uint32_t>(kValues - 1));
    }
}

// Changes of several threads wait while the hive's lock is held elsewhere
// (here by another open of the lock file, as another process would hold it):
// the store is let go meanwhile, so reads and the waiting threads take turns
// in it, and every change goes through once the lock is free.
TEST_F(RegistryThreadsTest, ChangesWaitingForTheFileLockLetReadsGoOn) {
    constexpr int kWaiters = 3;
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, "Software\\Ostrel\\Quorell"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Start", 1), ERROR_SUCCESS);
    const int held = registry_detail::TryHiveLock(userPath_);
    ASSERT_GE(held, 0);
    std::atomic<int> finished{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.emplace_back([&, w] {
            if (key.SetDword("w" + std::to_string(w), static_cast<std::uint32_t>(w)) != ERROR_SUCCESS)
                ++failures;
            ++finished;
        });
    }
    int reads = 0;
    for (; reads < 20 && finished.load() == 0; ++reads) {
        std::uint32_t start = 0;
        EXPECT_EQ(key.QueryDword("Start", start), ERROR_SUCCESS);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(finished.load(), 0) << "no change went through while the lock was held";
    EXPECT_EQ(reads, 20);
    registry_detail::ReleaseHiveLock(userPath_, held);
    for (std::thread& t : waiters) t.join();
    EXPECT_EQ(failures.load(), 0);
    Registry::Instance().Reload();
    RegKey reread;
    ASSERT_EQ(reread.Open(HKEY_CURRENT_USER, "Software\\Ostrel\\Quorell"), ERROR_SUCCESS);
    for (int w = 0; w < kWaiters; ++w) {
        std::uint32_t v = 99;
        EXPECT_EQ(reread.QueryDword("w" + std::to_string(w), v), ERROR_SUCCESS) << w;
        EXPECT_EQ(v, static_cast<std::uint32_t>(w));
    }
}

// Saves in the background while the test lives: the thread's changes return at
// once and the store's writer saves them.
class BackgroundSavesTest : public RegistryThreadsTest {
protected:
    void SetUp() override {
        RegistryThreadsTest::SetUp();
        before_ = Registry::SetThreadSavesInBackground(true);
        Registry::Instance().SetSaveListener([this](const SaveNotice& n) {
            std::lock_guard<std::mutex> lock(noticesMutex_);
            notices_.push_back(n);
        });
    }
    void TearDown() override {
        EXPECT_TRUE(Registry::Instance().WaitForBackgroundSaves(30000));
        Registry::Instance().SetSaveListener(nullptr);
        Registry::SetThreadSavesInBackground(before_);
        RegistryThreadsTest::TearDown();
    }
    std::vector<SaveNotice> Notices() {
        std::lock_guard<std::mutex> lock(noticesMutex_);
        return notices_;
    }
    // The file as a new process would read it.
    static std::uint32_t FromFile(const std::string& name) {
        Registry::Instance().Reload();
        RegKey key;
        std::uint32_t v = 0;
        if (key.Open(HKEY_CURRENT_USER, testing::kQuorell) != ERROR_SUCCESS ||
            key.QueryDword(name, v) != ERROR_SUCCESS)
            return 0xFFFFFFFF;
        return v;
    }

    bool before_ = false;
    std::mutex noticesMutex_;
    std::vector<SaveNotice> notices_;
};

// The file held (as a stopped instance would hold it): every change is made at
// once, reads see it, and the writer saves them all in order once the file is free.
TEST_F(BackgroundSavesTest, ChangesWhileTheFileIsHeldAreMadeAtOnceAndSavedInOrderOnceItIsFree) {
    const int held = registry_detail::TryHiveLock(userPath_);
    ASSERT_GE(held, 0);
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, testing::kQuorell), ERROR_SUCCESS) << "the key is made in memory";
    for (std::uint32_t i = 1; i <= 20; ++i) ASSERT_EQ(key.SetDword("Mode", i), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Lock", 1), ERROR_SUCCESS);
    EXPECT_EQ(key.Flush(), ERROR_SUCCESS) << "in the writer's hands, nothing to wait for";
    std::uint32_t mode = 0;
    EXPECT_EQ(key.QueryDword("Mode", mode), ERROR_SUCCESS);
    EXPECT_EQ(mode, 20u);
    EXPECT_FALSE(Registry::Instance().Unsaved(HKEY_CURRENT_USER).empty());
    EXPECT_EQ(ReadFile(userPath_), "") << "nothing saved without the lock";
    registry_detail::ReleaseHiveLock(userPath_, held);
    ASSERT_TRUE(Registry::Instance().WaitForBackgroundSaves(30000));
    EXPECT_TRUE(Registry::Instance().Unsaved(HKEY_CURRENT_USER).empty());
    EXPECT_EQ(FromFile("Mode"), 20u);
    EXPECT_EQ(FromFile("Lock"), 1u);
    EXPECT_TRUE(Notices().empty()) << "the file was held only briefly: nothing to tell";
}

// A lock file that cannot be used: the change is kept and the listener hears
// at once that it could not be saved, with the reason; once the obstacle is
// gone the writer saves it.
TEST_F(BackgroundSavesTest, AChangeThatCannotBeSavedIsToldToTheListenerWithTheReason) {
    std::filesystem::create_directories(userPath_ + ".lock");
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, testing::kQuorell), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Mode", 1), ERROR_SUCCESS);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Notices().empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::vector<SaveNotice> notices = Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, SaveNotice::Kind::Unsaved);
    EXPECT_NE(notices[0].code, ERROR_SUCCESS);
    // The notice names what was unsaved at the writer's first try: the key made, and its value
    // too unless the writer tried before the value was set. Both are kept either way.
    const std::vector<std::string> both{testing::kQuorell, std::string(testing::kQuorell) + "\\Mode"};
    const std::vector<std::string>& told = notices[0].what;
    EXPECT_TRUE(told == both || told == std::vector<std::string>{both[0]}) << "the key made and its value";
    EXPECT_EQ(Registry::Instance().Unsaved(HKEY_CURRENT_USER), both);
    EXPECT_NE(notices[0].reason.find(".lock\" cannot be used"), std::string::npos) << notices[0].reason;
    std::filesystem::remove(userPath_ + ".lock");
    Registry::Instance().SaveInBackground(HKEY_CURRENT_USER);
    ASSERT_TRUE(Registry::Instance().WaitForBackgroundSaves(30000));
    EXPECT_EQ(FromFile("Mode"), 1u);
}

// Another program replaces the file with garbage while a change waits for it:
// the change stays kept (named as not yet saved, never dropped), a new change
// is refused rather than kept, and once the file is repaired the waiting change
// is saved on top of it.
TEST_F(BackgroundSavesTest, AWaitingChangeOutlivesAFileReplacedWithGarbageAndIsSavedOnceItIsRepaired) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, testing::kQuorell), ERROR_SUCCESS);
    ASSERT_TRUE(Registry::Instance().WaitForBackgroundSaves(30000));
    const int held = registry_detail::TryHiveLock(userPath_);
    ASSERT_GE(held, 0);
    ASSERT_EQ(key.SetDword("Mode", 7), ERROR_SUCCESS);
    // Replaced whole, as a program saving it would (written in place, it would
    // be seen empty for a moment: a hive whose keys another program deleted).
    const auto replace = [&](const std::string& bytes) {
        WriteFile(userPath_ + ".new", bytes);
        std::filesystem::rename(userPath_ + ".new", userPath_);
    };
    replace(std::string("\x01garbage\xff\xfe\x00!!", 13));
    registry_detail::ReleaseHiveLock(userPath_, held);

    const auto told = [&] {
        for (const SaveNotice& n : Notices())
            if (n.kind == SaveNotice::Kind::Unsaved && n.code == ERROR_REGISTRY_CORRUPT && n.fileUnusable)
                return true;
        return false;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!told() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(told()) << "the listener hears that the change waits for a usable file; "
                        << Registry::Instance().Status(HKEY_CURRENT_USER).code;
    const std::string mode = std::string(testing::kQuorell) + "\\Mode";
    const std::vector<std::string> unsaved = Registry::Instance().Unsaved(HKEY_CURRENT_USER);
    EXPECT_NE(std::find(unsaved.begin(), unsaved.end(), mode), unsaved.end()) << "kept, and named as unsaved";
    EXPECT_EQ(key.SetDword("Refused", 1), ERROR_REGISTRY_CORRUPT) << "not kept: refused at once";
    EXPECT_EQ(ReadFile(userPath_).size(), 13u) << "the file is left as it is";

    replace(
        "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Ostrel\\Quorell]\r\n"
        "\"Theirs\"=dword:00000005\r\n");
    ASSERT_TRUE(Registry::Instance().WaitForBackgroundSaves(30000));
    EXPECT_TRUE(Registry::Instance().Unsaved(HKEY_CURRENT_USER).empty());
    EXPECT_EQ(FromFile("Mode"), 7u) << "saved once the file could be used again";
    EXPECT_EQ(FromFile("Theirs"), 5u) << "on top of the repaired file";
    EXPECT_EQ(FromFile("Refused"), 0xFFFFFFFFu);
}

}  // namespace registry_threads_test
}  // namespace platform
