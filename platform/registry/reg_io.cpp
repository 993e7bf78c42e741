#include "platform/registry/reg_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <mutex>

#ifndef QUORELL_INSTALL_PREFIX
#define QUORELL_INSTALL_PREFIX "/usr/local"
#endif

namespace platform::registry_detail {

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

namespace {

constexpr const char* kAppDir = "CorvalaQuorell";

std::mutex g_prefixMutex;
std::string g_installPrefix;  // guarded by g_prefixMutex; empty: the built-in prefix

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

std::string HomeDirectory() {
    std::string home = Env("HOME");
    if (!home.empty()) return home;
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr) {
        return result->pw_dir;
    }
    return "/";
}

constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempSuffixLength = 6;  // the XXXXXX that mkostemp fills

bool IsTempSuffixChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Whether `entry` is a temporary file that a save of the file named `base` made.
bool IsOwnTempName(std::string_view entry, std::string_view base) {
    if (entry.size() != base.size() + kTempInfix.size() + kTempSuffixLength) return false;
    if (entry.substr(0, base.size()) != base || entry.substr(base.size(), kTempInfix.size()) != kTempInfix)
        return false;
    for (char c : entry.substr(base.size() + kTempInfix.size())) {
        if (!IsTempSuffixChar(c)) return false;
    }
    return true;
}

// Removes the temporary files of earlier saves of `path` that never reached their rename (a process
// killed mid-write). A save in progress holds a lock on its file, so another process's is left alone.
void RemoveStaleTempFiles(const std::string& dir, const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    const int dirFd = dirfd(d);
    while (const dirent* e = readdir(d)) {
        if (!IsOwnTempName(e->d_name, base)) continue;
        const int fd = openat(dirFd, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            unlinkat(dirFd, e->d_name, 0);
        }
        close(fd);
    }
    closedir(d);
}

}  // namespace

int MakeDirectories(const std::string& dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const std::string parent = DirectoryOf(dir);
    if (parent != dir) {
        if (const int rc = MakeDirectories(parent); rc != 0) return rc;
    }
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    return 0;
}

std::string UserHivePath() {
    if (std::string p = Env("QUORELL_USER_HIVE"); !p.empty()) return p;
    std::string config = Env("XDG_CONFIG_HOME");
    // Relative values are to be ignored.
    if (config.empty() || config.front() != '/') config = HomeDirectory() + "/.config";
    return config + "/" + kAppDir + "/user.reg";
}

std::string MachineHivePath() {
    if (std::string p = Env("QUORELL_MACHINE_HIVE"); !p.empty()) return p;
    std::string prefix;
    {
        std::lock_guard lock(g_prefixMutex);
        prefix = g_installPrefix;
    }
    if (prefix.empty()) prefix = QUORELL_INSTALL_PREFIX;
    return prefix + "/share/" + kAppDir + "/machine.reg";
}

void SetInstallPrefix(std::string prefix) {
    std::lock_guard lock(g_prefixMutex);
    g_installPrefix = std::move(prefix);
}

namespace {

FileStamp StampFrom(const struct stat& st) {
    FileStamp s;
    s.exists = true;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = st.st_size;
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    s.ctimeNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return s;
}

const char* KindOfNonRegular(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

// Reads what is left of fd into out, at most kMaxHiveFileSize bytes.
int ReadRest(int fd, const struct stat& st, std::vector<std::uint8_t>& out) {
    if (static_cast<std::uint64_t>(st.st_size) > kMaxHiveFileSize) return EFBIG;
    out.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t buf[65536];
    while (true) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (out.size() + static_cast<std::size_t>(n) > kMaxHiveFileSize)
            return EFBIG;  // grew while being read
        out.insert(out.end(), buf, buf + n);
    }
}

// The file a save of path writes: path itself, or the end of the symlinks it names.
int SaveTarget(const std::string& path, std::string& out) {
    out = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(out.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
        std::vector<char> buf(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = readlink(out.c_str(), buf.data(), buf.size());
        if (n < 0) return errno;
        if (static_cast<std::size_t>(n) >= buf.size()) return ENAMETOOLONG;  // changed while being read
        std::string target(buf.data(), static_cast<std::size_t>(n));
        out = target.front() == '/' ? target : DirectoryOf(out) + "/" + target;
    }
    return ELOOP;
}

}  // namespace

int ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
    HiveFile file;
    const int rc = ReadHiveFile(path, file);
    if (file.fd >= 0) close(file.fd);
    out = rc == 0 ? std::move(file.bytes) : std::vector<std::uint8_t>();
    return rc;
}

int StampOf(const std::string& path, FileStamp& out) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        out = FileStamp();
        return errno == ENOENT ? 0 : errno;
    }
    out = StampFrom(st);
    return 0;
}

int ReadHiveFile(const std::string& path, HiveFile& out, bool readBytes) {
    out = HiveFile();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno;
    struct stat st {};
    const bool statted = fstat(fd, &st) == 0;
    int rc = statted ? 0 : errno;
    if (rc == 0 && !S_ISREG(st.st_mode)) {
        out.notRegular = KindOfNonRegular(st.st_mode);
        rc = EINVAL;
    }
    if (rc == 0 && readBytes) rc = ReadRest(fd, st, out.bytes);
    // Also for a file that cannot be used: it is read again once it changes.
    if (statted) out.stamp = StampFrom(st);
    if (rc != 0) {
        close(fd);
        out.bytes.clear();
        return rc;
    }
    out.fd = fd;
    return 0;
}

int TryHiveLock(const std::string& path) {
    if (const int rc = MakeDirectories(DirectoryOf(path)); rc != 0) return -rc;
    const std::string lockPath = path + ".lock";
    for (;;) {
        // Never through a symlink, and never blocking on a FIFO put there.
        constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
        int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | kFlags, 0644);
        if (fd < 0 && errno == EACCES) {
            // Another user's lock file, or none and a folder this user may not write: the
            // reason of the first attempt stands unless the second finds a file to lock.
            fd = open(lockPath.c_str(), O_RDONLY | kFlags);
            if (fd < 0) return errno == ENOENT ? -EACCES : -errno;
        }
        if (fd < 0) return -errno;
        struct stat held {};
        struct stat named {};
        const int statError = fstat(fd, &held) != 0 ? errno : S_ISREG(held.st_mode) ? 0 : EINVAL;
        if (statError != 0) {
            close(fd);
            return -statError;
        }
        int rc;
        while ((rc = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
        if (rc != 0) {
            const int err = errno;
            close(fd);
            return -err;  // EWOULDBLOCK: held by another
        }
        // The holder before removed the file when it was done: the lock counts
        // only on the file that still has the name.
        if (lstat(lockPath.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            return fd;
        close(fd);
    }
}

namespace {

long long MtimeNs(const struct stat& st) {
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Whether the place's waiter is gone (its lock is free); such a place is removed.
bool RemoveIfAbandoned(int dirFd, const char* name) {
    const int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT;
    const bool abandoned = flock(fd, LOCK_SH | LOCK_NB) == 0;
    // Names are never used twice, so this removes no other waiter's place.
    if (abandoned) unlinkat(dirFd, name, 0);
    close(fd);
    return abandoned;
}

// A place being made that its process left unfinished is removed once it is this old.
constexpr long long kUnfinishedPlaceNs = 10'000'000'000LL;

}  // namespace

int JoinLockQueue(const std::string& path, QueuePlace& place) {
    place = QueuePlace();
    const std::string dir = DirectoryOf(path);
    if (const int rc = MakeDirectories(dir); rc != 0) return rc;
    // Made and locked under a name no waiter reads, then given its place by a
    // rename, so that no place is ever seen without its lock.
    std::string made = path + ".wait~XXXXXX";
    const int fd = mkostemp(made.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    flock(fd, LOCK_EX);  // a new file nobody else has: never waits
    static std::atomic<unsigned> serial{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto ns = static_cast<unsigned long long>(now.tv_sec) * 1000000000ULL +
                    static_cast<unsigned long long>(now.tv_nsec);
    char suffix[80];
    std::snprintf(suffix, sizeof suffix, ".wait-%016llx-%d-%u", ns, static_cast<int>(getpid()), ++serial);
    const std::string name = BaseName(path) + suffix;
    if (rename(made.c_str(), (dir + "/" + name).c_str()) != 0) {
        const int err = errno;
        unlink(made.c_str());
        close(fd);
        return err;
    }
    place.fd = fd;
    place.name = name;
    return 0;
}

void LeaveLockQueue(const std::string& path, QueuePlace& place) {
    if (place.fd < 0) return;
    unlink((DirectoryOf(path) + "/" + place.name).c_str());
    close(place.fd);
    place = QueuePlace();
}

void TouchQueuePlace(const QueuePlace& place) {
    if (place.fd >= 0) futimens(place.fd, nullptr);
}

bool QueueWatch::MayTry(const std::string& path, const QueuePlace* mine, long long nowMs) {
    const std::string dir = DirectoryOf(path);
    const std::string base = BaseName(path);
    const std::string placePrefix = base + ".wait-";
    const std::string madePrefix = base + ".wait~";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return true;
    const int dirFd = dirfd(d);
    bool clear = true;
    std::vector<std::pair<std::string, Seen>> seen;
    while (const dirent* e = readdir(d)) {
        const std::string_view name = e->d_name;
        const bool made = name.starts_with(madePrefix);
        if (!made && !name.starts_with(placePrefix)) continue;
        if (!made && mine != nullptr && name >= std::string_view(mine->name)) continue;  // not ahead
        struct stat st {};
        if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (made) {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            const long long age =
                static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec - MtimeNs(st);
            if (age > kUnfinishedPlaceNs) RemoveIfAbandoned(dirFd, e->d_name);
            continue;
        }
        Seen s{MtimeNs(st), nowMs};
        for (const auto& [n, before] : seen_) {
            if (n == name && before.mtimeNs == s.mtimeNs) s.sinceMs = before.sinceMs;
        }
        const long long still = nowMs - s.sinceMs;
        // Untouched for a while: its waiter may have ended, which its lock tells.
        if (still >= 2 * kQueueBeatMs && RemoveIfAbandoned(dirFd, e->d_name)) continue;
        if (still < kQueueStandstillMs) clear = false;  // alive, moving and ahead
        seen.emplace_back(std::string(name), s);
    }
    closedir(d);
    seen_ = std::move(seen);
    return clear;
}

FolderWatch::FolderWatch(const std::string& path) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && inotify_add_watch(fd_, DirectoryOf(path).c_str(), IN_DELETE) < 0) {
        close(fd_);
        fd_ = -1;
    }
}

FolderWatch::~FolderWatch() {
    if (fd_ >= 0) close(fd_);
}

void FolderWatch::Wait(int milliseconds, std::vector<std::string>& removed) {
    if (fd_ < 0) {
        // No watch (the user's limit of them reached): short sleeps, as a watch's wake-ups would be.
        usleep(static_cast<useconds_t>(std::min(milliseconds, 2) * 1000));
        removed.emplace_back();
        return;
    }
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return;
    alignas(inotify_event) char events[8192];
    ssize_t n;
    while ((n = read(fd_, events, sizeof events)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->mask & IN_Q_OVERFLOW) removed.emplace_back();
            if (e->len > 0) removed.emplace_back(e->name);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
}

std::vector<std::string> QueueWatch::Ahead() const {
    std::vector<std::string> names;
    for (const auto& [name, seen] : seen_) names.push_back(name);
    return names;
}

LockSight LookAtLock(const std::string& path) {
    LockSight sight;
    struct stat st {};
    if (lstat((path + ".lock").c_str(), &st) == 0) sight.lock = StampFrom(st);
    (void)StampOf(path, sight.hive);
    return sight;
}

void ReleaseHiveLock(const std::string& path, int fd) {
    if (fd < 0) return;
    // Removed while still held, so that none is left beside the hive; a waiter
    // that locked it meanwhile sees the name gone and takes a new one.
    unlink((path + ".lock").c_str());
    close(fd);
}

int WriteFileAtomically(const std::string& named, std::string_view data) {
    std::string path;
    if (const int rc = SaveTarget(named, path); rc != 0) return rc;
    const std::string dir = DirectoryOf(path);
    if (const int rc = MakeDirectories(dir); rc != 0) return rc;

    mode_t mode = 0644;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

    std::string tmp = path + ".tmp-XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    // Held until the file is closed: tells a concurrent save that this file is not stale.
    flock(fd, LOCK_EX);
    int rc = WriteAll(fd, data);
    if (rc == 0 && fchmod(fd, mode) != 0) rc = errno;
    if (rc == 0 && fsync(fd) != 0) rc = errno;
    if (close(fd) != 0 && rc == 0) rc = errno;
    if (rc == 0 && rename(tmp.c_str(), path.c_str()) != 0) rc = errno;
    if (rc != 0) {
        unlink(tmp.c_str());
        return rc;
    }
    // The rename is durable once the directory is on disk too.
    if (const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    RemoveStaleTempFiles(dir, path);
    return 0;
}

}  // namespace platform::registry_detail
