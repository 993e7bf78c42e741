#pragma once

// The end of a child process a test started, beside the registry fixture
// that every layer's tests see: waits for it and forgets its pid; its exit
// code, or 128 + the signal that ended it, as a shell tells it.

#include <sys/types.h>
#include <sys/wait.h>

namespace platform::testing {

inline int WaitForChildExit(pid_t& pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace platform::testing
