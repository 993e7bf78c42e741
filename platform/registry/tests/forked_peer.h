#pragma once

// A second process on the settings, for the registry's tests and benchmarks
// alike (no test framework here).

#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/registry/registry.h"
#include "platform/registry/tests/child_exit.h"

namespace platform::testing {

// A second process on the settings (forked, its settings layer reloaded as a
// new process's would be) running serve over a pipe each way: the parent asks
// a line at a time and reads one line back.
class ForkedPeer {
public:
    explicit ForkedPeer(const std::function<void(FILE* in, FILE* out)>& serve) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            Registry::Instance().Reload();
            serve(fdopen(down[0], "r"), fdopen(up[1], "w"));
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        to_ = fdopen(down[1], "w");
        from_ = fdopen(up[0], "r");
    }
    ~ForkedPeer() { Wait(); }
    ForkedPeer(const ForkedPeer&) = delete;
    ForkedPeer& operator=(const ForkedPeer&) = delete;

    bool Started() const { return pid_ > 0 && to_ != nullptr && from_ != nullptr; }

    // The line it answers, without its newline; "<gone>" when it answers nothing.
    std::string Ask(const std::string& line) {
        std::fprintf(to_, "%s\n", line.c_str());
        std::fflush(to_);
        char buf[4096];
        if (std::fgets(buf, sizeof buf, from_) == nullptr) return "<gone>";
        std::string answer(buf);
        if (!answer.empty() && answer.back() == '\n') answer.pop_back();
        return answer;
    }

    // Closes the pipes (its input ends) and waits for it: its exit status,
    // 128 + the signal when one ended it, -1 when it was not running.
    int Wait() {
        if (to_ != nullptr) std::fclose(to_);
        if (from_ != nullptr) std::fclose(from_);
        to_ = from_ = nullptr;
        if (pid_ <= 0) return -1;
        return platform::testing::WaitForChildExit(pid_);
    }

private:
    pid_t pid_ = -1;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

}  // namespace platform::testing
