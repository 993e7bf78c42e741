#pragma once
// The one sink for the program's diagnostic lines: what failed where nobody can be told at
// once (a save on release, a question that could not be shown, a settings file that is not
// used). Each line carries the module that wrote it; by default it goes to standard error as
// "[module] text". Tests and tools replace the sink to read or route the lines.
//
// Callable from any thread and from destructors: Log never throws. The sink is called on the
// logging thread, outside any lock of the logger, so it may log itself.

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

enum class LogLevel { Info, Warning, Error };

using LogSink = std::function<void(LogLevel level, std::string_view module, std::string_view text)>;

// Replaces the process's sink and returns the previous one; an empty sink restores standard
// error. A line being written while the sink is replaced goes to one of the two.
LogSink SetLogSink(LogSink sink);

void Log(LogLevel level, std::string_view module, std::string_view text) noexcept;

// "[module] text", the line the default sink writes.
[[nodiscard]] std::string FormatLogLine(LogLevel level, std::string_view module, std::string_view text);

// A module's logger: keeps the module name that prefixes its lines.
class Logger {
public:
    explicit constexpr Logger(std::string_view module) : module_(module) {}

    void Info(std::string_view text) const noexcept { Log(LogLevel::Info, module_, text); }
    void Warning(std::string_view text) const noexcept { Log(LogLevel::Warning, module_, text); }
    void Error(std::string_view text) const noexcept { Log(LogLevel::Error, module_, text); }
    [[nodiscard]] std::string_view Module() const noexcept { return module_; }

private:
    std::string_view module_;
};

// Installs a sink for its lifetime and puts the previous one back.
class ScopedLogSink {
public:
    explicit ScopedLogSink(LogSink sink) : previous_(SetLogSink(std::move(sink))) {}
    ~ScopedLogSink() { SetLogSink(std::move(previous_)); }
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    LogSink previous_;
};

}  // namespace platform
