#include "platform/serial/device_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {
namespace {

constexpr std::size_t kNameBuffer = 16384;

// The name of a user or group id through its reentrant lookup (getpwuid_r, getgrgid_r); the
// number when it has none.
template <class Entry, class Id>
std::string NameOf(Id id, int (*lookup)(Id, Entry*, char*, std::size_t, Entry**), char* Entry::*name) {
    Entry entry{};
    Entry* found = nullptr;
    std::vector<char> buffer(kNameBuffer);
    if (lookup(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->*name;
    return std::to_string(id);
}

std::string UserName(uid_t uid) { return NameOf(uid, getpwuid_r, &passwd::pw_name); }

std::string GroupName(gid_t gid) { return NameOf(gid, getgrgid_r, &group::gr_name); }

}  // namespace

std::optional<DeviceAccessDenial> CheckDeviceAccess(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return std::nullopt;
    // By the effective ids, as open checks them.
    if (::faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) == 0) return std::nullopt;
    if (errno != EACCES && errno != EPERM) return std::nullopt;
    DeviceAccessDenial denial;
    denial.path = path;
    denial.user = UserName(::geteuid());
    denial.owner = UserName(st.st_uid);
    denial.group = GroupName(st.st_gid);
    denial.groupMayOpen = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    return denial;
}

}  // namespace platform
