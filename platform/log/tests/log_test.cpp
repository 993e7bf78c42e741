/*
 * Tests the logger through its public functions: replacing and restoring sinks, the line format,
 * the default output, sinks that throw or log, and logging from several threads. The sink is state
 * of the whole process, so each test that sets one puts the previous one back.
 */
#include "platform/log/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace log_test {

// Owns its strings, because the views a sink receives are not guaranteed to outlive the call.
struct Line {
    LogLevel level;
    std::string module;
    std::string text;
};

// Two nested scopes show the order: the inner sink takes both lines while it exists, and its end
// brings back the outer one, which then gets just "saved".
TEST(Log, AReplacedSinkGetsEveryLineWithItsModuleAndTheOldSinkComesBack) {
    std::vector<Line> outer;
    ScopedLogSink outerSink([&](LogLevel level, std::string_view module, std::string_view text) {
        outer.push_back({level, std::string(module), std::string(text)});
    });
    constexpr Logger kStorage("storage");
    {
        // Declared before the sink that writes to it, so it is destroyed after that sink has been
        // removed.
        std::vector<Line> inner;
        ScopedLogSink innerSink([&](LogLevel level, std::string_view module, std::string_view text) {
            inner.push_back({level, std::string(module), std::string(text)});
        });
        kStorage.Error("could not save");
        Logger("marshaller").Warning("question not shown");
        ASSERT_EQ(inner.size(), 2u);
        EXPECT_EQ(inner[0].level, LogLevel::Error);
        EXPECT_EQ(inner[0].module, "storage");
        EXPECT_EQ(inner[0].text, "could not save");
        EXPECT_EQ(inner[1].module, "marshaller");
    }
    kStorage.Info("saved");
    ASSERT_EQ(outer.size(), 1u);
    EXPECT_EQ(outer[0].level, LogLevel::Info);
    EXPECT_EQ(outer[0].text, "saved");
}

TEST(Log, LinesCarryTheModulePrefix) {
    EXPECT_EQ(FormatLogLine(LogLevel::Info, "registry", "hive loaded"), "[registry] hive loaded");
    EXPECT_EQ(FormatLogLine(LogLevel::Warning, "registry", "x"), "[registry] warning: x");
    EXPECT_EQ(FormatLogLine(LogLevel::Error, "storage", "y"), "[storage] error: y");
}

TEST(Log, WithoutASinkTheLineGoesToStandardError) {
    const LogSink previous = SetLogSink({});
    // Empties the buffer first, so that earlier output does not land in the temporary file.
    std::fflush(stderr);
    char path[] = "/tmp/quorell-log-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    // Keeps the real standard error, which the second dup2 puts back before the checks report
    // anything.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    Logger("timer").Error("callback failed");
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    SetLogSink(previous);

    std::string written(256, '\0');
    // Reads from offset 0 explicitly: the duplicated descriptor shares its file position with fd,
    // which stands at the end after the write.
    const ssize_t n = ::pread(fd, written.data(), written.size(), 0);
    ::close(fd);
    ::unlink(path);
    ASSERT_GT(n, 0);
    written.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(written, "[timer] error: callback failed\n");
}

// The sink gets "line" and logs from within, which calls it again with module "inner"; that call
// throws. The inner Log catches the exception and reports it on standard error, so the outer call
// ends normally and both texts have been seen.
TEST(Log, ASinkThatThrowsOrLogsItselfDoesNotTakeTheCallerDown) {
    int depth = 0;
    std::vector<std::string> seen;
    ScopedLogSink sink([&](LogLevel, std::string_view module, std::string_view text) {
        seen.emplace_back(text);
        if (module == "inner") throw std::runtime_error("sink broken");
        if (depth++ == 0) Logger("inner").Info("from the sink");  // no lock held: no deadlock
    });
    EXPECT_NO_THROW(Logger("outer").Info("line"));
    EXPECT_EQ(seen, (std::vector<std::string>{"line", "from the sink"}));
}

// Both sinks add to the same counter, so it does not matter which one a line reaches; a lost or
// doubled line would show as a total other than 4 * 500 = 2000.
TEST(Log, SeveralThreadsLogWhileTheSinkIsReplaced) {
    std::mutex mutex;
    int counted = 0;
    ScopedLogSink sink([&](LogLevel, std::string_view, std::string_view) {
        std::lock_guard lock(mutex);
        ++counted;
    });
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kLines; ++i) Logger("threads").Info("line");
        });
    }
    for (int i = 0; i < 50; ++i) {
        ScopedLogSink swap([&](LogLevel, std::string_view, std::string_view) {
            std::lock_guard lock(mutex);
            ++counted;
        });
    }
    // The join has to come before the check: it makes the count final and lets it be read without
    // the mutex.
    for (auto& t : threads) t.join();
    EXPECT_EQ(counted, kThreads * kLines);
}

}  // namespace log_test
}  // namespace platform
