#include "platform/serial/device_access.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace device_access_test {

using platform::CheckDeviceAccess;
using platform::DeviceAccessDenial;

// A pseudo-terminal's device node, whose owner and mode a test sets.
class Pty {
public:
    Pty() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            if (const char* name = ptsname(master_)) path_ = name;
        }
    }
    ~Pty() {
        if (master_ >= 0) close(master_);
    }
    const std::string& Path() const { return path_; }

private:
    int master_ = -1;
    std::string path_;
};

// What the check says in a child running as the unprivileged user "nobody" (root is refused
// nothing, so CI running as root must leave root to see a refusal): "open" or the denial's fields.
std::string CheckAsNobody(const std::string& path) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        std::string text = "could not leave root";
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) {
            const auto denial = CheckDeviceAccess(path);
            text = !denial ? "open"
                           : denial->user + " " + denial->owner + " " + denial->group + " " +
                                 (denial->groupMayOpen ? "group" : "owner");
        }
        (void)!write(pipeFds[1], text.data(), text.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

std::string NameOfUid(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

TEST(DeviceAccessTest, AMissingNodeOrAnOpenableOneIsNoDenial) {
    EXPECT_FALSE(CheckDeviceAccess("/dev/no-such-device-node"));
    EXPECT_FALSE(CheckDeviceAccess(""));
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    ASSERT_EQ(chmod(pty.Path().c_str(), 0600), 0);
    EXPECT_FALSE(CheckDeviceAccess(pty.Path()));  // its owner may
}

TEST(DeviceAccessTest, ANodeOfAnotherUserIsRefusedAndNamesItsOwner) {
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    if (geteuid() != 0) {
        // Without root no node can be given to another user: the owner refuses itself instead.
        ASSERT_EQ(chmod(pty.Path().c_str(), 0000), 0);
        const auto denial = CheckDeviceAccess(pty.Path());
        ASSERT_TRUE(denial);
        EXPECT_EQ(denial->path, pty.Path());
        EXPECT_EQ(denial->owner, NameOfUid(geteuid()));
        EXPECT_FALSE(denial->groupMayOpen);
        return;
    }
    ASSERT_EQ(chown(pty.Path().c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(pty.Path().c_str(), 0600), 0);
    const std::string nobody = NameOfUid(65534);
    EXPECT_EQ(CheckAsNobody(pty.Path()), nobody + " root root owner");
    // Once others may read and write it, nobody may open it.
    ASSERT_EQ(chmod(pty.Path().c_str(), 0666), 0);
    EXPECT_EQ(CheckAsNobody(pty.Path()), "open");
}

TEST(DeviceAccessTest, ANodeOfAGroupNamesTheGroupToJoin) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a node to a group of which the test is no member needs root";
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr) GTEST_SKIP() << "this machine has no group dialout";
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    ASSERT_EQ(chown(pty.Path().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(pty.Path().c_str(), 0660), 0);
    EXPECT_EQ(CheckAsNobody(pty.Path()), NameOfUid(65534) + " root dialout group");
    // A group that may only read is no remedy.
    ASSERT_EQ(chmod(pty.Path().c_str(), 0640), 0);
    EXPECT_EQ(CheckAsNobody(pty.Path()), NameOfUid(65534) + " root dialout owner");
}

}  // namespace device_access_test
