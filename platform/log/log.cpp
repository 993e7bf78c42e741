/*
 * Formats diagnostic lines and hands them to a replaceable sink, or to standard error if none is
 * set. The sink sits behind a mutex in one process-wide slot. Log copies the shared pointer under
 * the lock and calls the sink after releasing it, so a sink can log or be replaced while it runs.
 */
#include "platform/log/log.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

namespace platform {
namespace {

struct SinkSlot {
    std::mutex mutex;
    std::shared_ptr<const LogSink> sink;  // null: standard error
};

SinkSlot& Slot() {
    static SinkSlot* slot = new SinkSlot();  // never destroyed: static destructors may still log
    return *slot;
}

std::string_view LevelTag(LogLevel level) {
    switch (level) {
    case LogLevel::Warning: return "warning: ";
    case LogLevel::Error: return "error: ";
    // Info lines carry no tag.
    case LogLevel::Info: break;
    }
    return {};
}

void WriteToStandardError(std::string_view line) noexcept {
    // One write per line, so that lines of several threads do not mix.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string FormatLogLine(LogLevel level, std::string_view module, std::string_view text) {
    std::string line;
    // The 16 covers the brackets, the space and the longest tag: 3 + 9 = 12 characters.
    line.reserve(module.size() + text.size() + 16);
    line += '[';
    line += module;
    line += "] ";
    line += LevelTag(level);
    line += text;
    return line;
}

// Another thread may still be inside the old sink when this returns, so whatever that sink refers
// to must live until such calls end.
LogSink SetLogSink(LogSink sink) {
    auto next = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    SinkSlot& slot = Slot();
    std::shared_ptr<const LogSink> previous;
    {
        std::lock_guard lock(slot.mutex);
        // The old sink leaves the slot here but is released after the lock, so a destructor in it
        // that logs does not deadlock.
        previous.swap(slot.sink);
        slot.sink = std::move(next);
    }
    // Copied, not moved: a running Log may share the same object.
    return previous ? *previous : LogSink{};
}

void Log(LogLevel level, std::string_view module, std::string_view text) noexcept {
    std::shared_ptr<const LogSink> sink;
    {
        SinkSlot& slot = Slot();
        std::lock_guard lock(slot.mutex);
        sink = slot.sink;
    }
    try {
        if (sink) {
            (*sink)(level, module, text);
            return;
        }
        WriteToStandardError(FormatLogLine(level, module, text) + '\n');
    } catch (const std::exception& e) {
        // The line must not vanish: say so where the default sink would have written it.
        std::fprintf(stderr, "[log] a line of %.*s was lost: %s\n", static_cast<int>(module.size()),
                     module.data(), e.what());
    } catch (...) {
        std::fprintf(stderr, "[log] a line of %.*s was lost\n", static_cast<int>(module.size()),
                     module.data());
    }
}

}  // namespace platform
