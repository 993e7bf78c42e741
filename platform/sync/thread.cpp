#include "platform/sync/thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

void SetCurrentThreadName(std::string_view name) {
    // The kernel keeps 15 characters and the terminator.
    std::string shortName(name.substr(0, 15));
    pthread_setname_np(pthread_self(), shortName.c_str());
}

bool SetCurrentThreadPriority(ThreadPriority priority) {
    // Under the normal time-sharing policy a thread's priority is its nice value;
    // "above normal" is one step below the default nice. Lowering nice needs
    // CAP_SYS_NICE or RLIMIT_NICE, so a refusal is expected and ignored.
    // Both are taken relative to the main thread's nice, so a program started
    // with `nice` keeps its offset.
    errno = 0;
    int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (base == -1 && errno != 0) base = 0;
    const int nice = priority == ThreadPriority::AboveNormal ? base - 1 : base;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice) == 0;
}

}  // namespace platform
