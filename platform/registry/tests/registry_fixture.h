/*
 * Each test gets hive paths of its own, while the Registry, the log sink and the environment
 * variables belong to the whole process. SetUp therefore sets the paths and the sink first and
 * only then reloads the registry, so that loading uses the new files and its complaints are
 * captured. TearDown gives the shared state back before it deletes the directory. Tests compare
 * contents through Dump, which goes through the key interface, or through ReadFile, which sees the
 * raw bytes.
 */
#pragma once
// A fresh pair of hive files in a temporary directory for each test, pointed
// at through QUORELL_USER_HIVE / QUORELL_MACHINE_HIVE, and helpers to look at
// a hive as text.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/log/log.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/registry.h"
#include "platform/registry/tests/child_exit.h"
#include "platform/registry/tests/forked_peer.h"

namespace platform::testing {

// The program's settings key, which most registry tests write under.
inline constexpr const char* kQuorell = "Software\\Ostrel\\Quorell";

// While it lives, a write past `bytes` fails (EFBIG) as on a full disk,
// instead of ending the process with SIGXFSZ.
class ScopedFileSizeLimit {
public:
    // SIGXFSZ is ignored before the limit drops, so no write can meet the small limit while the
    // signal still kills the process.
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old_), 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        EXPECT_EQ(sigaction(SIGXFSZ, &ignore, &previous_), 0);
        rlimit small = old_;
        // Only the soft limit changes. An unprivileged process cannot raise a lowered hard limit
        // again, and the destructor has to.
        small.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    // Undoes the steps in reverse: the limit goes up before the signal gets its old action back.
    ~ScopedFileSizeLimit() {
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &old_), 0);
        sigaction(SIGXFSZ, &previous_, nullptr);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit old_{};
    struct sigaction previous_ {};
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quorell-registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // The user directory is not created here, so the first save of the user hive has to make
        // it. The machine hive lies directly in the existing directory.
        userPath_ = dir_ + "/user/user.reg";
        machinePath_ = dir_ + "/machine.reg";
        setenv("QUORELL_USER_HIVE", userPath_.c_str(), 1);
        setenv("QUORELL_MACHINE_HIVE", machinePath_.c_str(), 1);
        Registry::Instance().SetInstallationMode(false);
        previousSink_ = SetLogSink([this](LogLevel, std::string_view module, std::string_view line) {
            if (module != "registry") return;
            std::lock_guard<std::mutex> lock(reportsMutex_);
            reports_.emplace_back(line);
        });
        Registry::Instance().Reload();
    }

    void TearDown() override {
        Registry::Instance().Reload();
        Registry::Instance().SetInstallationMode(false);
        // The test's sink captures this, so it has to be replaced before the fixture object is
        // destroyed.
        SetLogSink(std::move(previousSink_));
        unsetenv("QUORELL_USER_HIVE");
        unsetenv("QUORELL_MACHINE_HIVE");
        std::error_code ec;
        // This resets dir_ itself and no directory below it. The error_code overloads keep a
        // failed cleanup from throwing.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir_, ec);
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // Every key and value below key, one line each, for comparing whole hives.
    static std::string Dump(const RegKey& key, const std::string& path = "") {
        std::ostringstream out;
        std::string name;
        RegValue value;
        // Any code other than success ends the loop, so an enumeration error looks like the end of
        // the list.
        for (std::uint32_t i = 0; key.EnumValue(i, name, &value) == ERROR_SUCCESS; ++i) {
            out << path << " | \"" << name << "\" type " << value.type << ":";
            for (std::uint8_t b : value.data) {
                // Room for a space, two hex digits and the terminator.
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02x", b);
                out << hex;
            }
            out << "\n";
        }
        for (std::uint32_t i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i) {
            RegKey child;
            EXPECT_EQ(child.Open(key, name), ERROR_SUCCESS) << path << "\\" << name;
            out << path << "\\" << name << "\n" << Dump(child, path + "\\" + name);
        }
        return out.str();
    }

    std::vector<std::string> Reports() {
        std::lock_guard<std::mutex> lock(reportsMutex_);
        return reports_;
    }

    std::string dir_;
    std::string userPath_;
    std::string machinePath_;
    // Guards reports_, which the sink appends to and Reports() copies.
    std::mutex reportsMutex_;
    std::vector<std::string> reports_;
    LogSink previousSink_;
};

}  // namespace platform::testing
