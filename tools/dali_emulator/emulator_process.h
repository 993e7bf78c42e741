#pragma once

// The dali-emulator program in a process of its own, as a user runs it beside
// the program: started with its options, its first line (the pseudo-terminal,
// printed once a --map mapping is saved) read, and ended as Ctrl+C ends it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/tests/child_exit.h"

namespace dali_emulator {

class EmulatorProcess {
public:
    EmulatorProcess(const char* program, std::vector<std::string> options) {
        std::vector<char*> argv;
        std::string name = "dali-emulator";
        argv.push_back(name.data());
        for (std::string& option : options) argv.push_back(option.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execv(program, argv.data());
            _exit(127);
        }
        close(out[1]);
        if (pid_ < 0) {
            close(out[0]);
            return;
        }
        output_ = fdopen(out[0], "r");
        char line[256];
        if (output_ && std::fgets(line, sizeof line, output_)) {
            terminal_ = line;
            if (!terminal_.empty() && terminal_.back() == '\n') terminal_.pop_back();
        }
    }
    EmulatorProcess(const EmulatorProcess&) = delete;
    EmulatorProcess& operator=(const EmulatorProcess&) = delete;
    ~EmulatorProcess() { (void)Stop(); }

    bool Started() const { return !terminal_.empty(); }
    const std::string& Terminal() const { return terminal_; }

    // Ends it as Ctrl+C does; its exit status (128 + signal when a signal ended it). Its output
    // is closed first, so an emulator stuck writing output nobody read still ends.
    int Stop() {
        if (pid_ <= 0) return -1;
        if (output_) std::fclose(output_);
        output_ = nullptr;
        kill(pid_, SIGINT);
        return platform::testing::WaitForChildExit(pid_);
    }

private:
    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    std::string terminal_;
};

}  // namespace dali_emulator
