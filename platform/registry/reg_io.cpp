#include "platform/registry/reg_io.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#ifndef QUORELL_INSTALL_PREFIX
#define QUORELL_INSTALL_PREFIX "/usr/local"
#endif

namespace platform::registry_detail {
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

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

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

}  // namespace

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

int ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
    out.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    int rc = 0;
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        rc = errno;
    } else if (!S_ISREG(st.st_mode)) {
        rc = EISDIR;
    } else if (static_cast<std::uint64_t>(st.st_size) > kMaxHiveFileSize) {
        rc = EFBIG;
    } else {
        out.reserve(static_cast<std::size_t>(st.st_size));
        std::uint8_t buf[65536];
        while (true) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n < 0) {
                if (errno == EINTR) continue;
                rc = errno;
                break;
            }
            if (n == 0) break;
            if (out.size() + static_cast<std::size_t>(n) > kMaxHiveFileSize) {
                rc = EFBIG;  // grew while being read
                break;
            }
            out.insert(out.end(), buf, buf + n);
        }
    }
    close(fd);
    if (rc != 0) out.clear();
    return rc;
}

int WriteFileAtomically(const std::string& path, std::string_view data) {
    const std::string dir = DirectoryOf(path);
    if (const int rc = MakeDirectories(dir); rc != 0) return rc;

    mode_t mode = 0644;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

    std::string tmp = path + ".tmp-XXXXXX";
    const int fd = mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return errno;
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
    return 0;
}

}  // namespace platform::registry_detail
