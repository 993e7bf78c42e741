// The store shared by threads: writers on keys of their own and on one common
// key, readers enumerating meanwhile; afterwards the file holds every change.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/registry_fixture.h"

namespace platform {
namespace {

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

}  // namespace
}  // namespace platform
