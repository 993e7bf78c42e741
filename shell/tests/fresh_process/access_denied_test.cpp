// A serial port that exists but that the user may not open: going online fails to open it, and
// the failure message says why and what to do. Root may open anything, so as root the attempt runs
// in a child process as the user "nobody".

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "network/dali_driver.h"
#include "platform/serial/port_names.h"
#include "shell/app/thread_work_on_offline.h"

namespace shell {
namespace access_denied_test {

constexpr uid_t kNobody = 65534;
constexpr const char* kPort = "COM7";

// Runs work as the user "nobody" in a child process when the test runs as root (root is refused
// nothing), else in this process; what it returns, or why it could not run.
std::string RunAsAnotherUser(const std::function<std::string()>& work) {
    if (geteuid() != 0) return work();
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string text = "could not leave root";
        if (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0) text = work();
        (void)!write(fds[1], text.data(), text.size());
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

class AccessDeniedTest : public ::testing::Test {
protected:
    void SetUp() override {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        path_ = ptsname(master_);
        platform::SerialPortNames::Instance().Map(kPort, path_);
    }
    void TearDown() override {
        platform::SerialPortNames::Instance().Unmap(kPort);
        if (master_ >= 0) close(master_);
    }

    // Goes online on the port as a user the node refuses: the result of opening the interface
    // and the message the start-up procedure shows.
    std::string AttemptAsAnotherUser() {
        return RunAsAnotherUser([this] { return Attempt(); });
    }

    std::string Attempt() {
        CpDaliDriver driver;
        const int result = driver.Open(kPort);
        std::string text = std::to_string(result) + "|";
        text += BuildGoOnlineMessage(result, 0, "CorvalaQuorell", kPort).value_or("");
        if (IsOpeningFailure(result, 0)) {
            text += BuildAccessDeniedText("CorvalaQuorell", path_, false).value_or("");
        }
        return text;
    }

    int master_ = -1;
    std::string path_;
};

TEST_F(AccessDeniedTest, APortOfAnotherUserNamesThePermissionAndTheRemedy) {
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path_.c_str(), 0, 0), 0);
        ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    } else {
        ASSERT_EQ(chmod(path_.c_str(), 0000), 0);  // the test's own node, refused to itself
    }
    const std::string text = AttemptAsAnotherUser();
    EXPECT_EQ(text.substr(0, 2), "2|") << text;  // the port cannot be opened
    // The message of the failure stays as it is; the reason follows it.
    EXPECT_NE(text.find("CorvalaQuorell could not connect to COM7.\n\nEnsure that:\n"
                        "1. The interface is not in use by another application.\n"
                        "2. The interface exists on this computer.\n\n"
                        "You have no permission to use the serial port " +
                        path_ +
                        ".\n"
                        "Only its owner "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ask your administrator to give you access to it."), std::string::npos) << text;
}

TEST_F(AccessDeniedTest, APortOfAGroupNamesTheGroupToJoin) {
    if (geteuid() != 0) GTEST_SKIP() << "giving the port to a group the test is no member of needs root";
    const group* dialout = getgrnam("dialout");
    if (dialout == nullptr) GTEST_SKIP() << "this machine has no group dialout";
    ASSERT_EQ(chown(path_.c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(path_.c_str(), 0660), 0);
    const std::string text = AttemptAsAnotherUser();
    EXPECT_EQ(text.substr(0, 2), "2|") << text;
    EXPECT_NE(text.find("You have no permission to use the serial port " + path_ +
                        ".\nAdd your user to the group dialout, which owns it (sudo adduser nobody dialout), "
                        "then log out and log in again."),
              std::string::npos)
        << text;
}

TEST_F(AccessDeniedTest, AnOpenablePortOrAnotherFailureAddsNothing) {
    // The port may be opened: whatever failed, it was not the permission.
    EXPECT_FALSE(BuildAccessDeniedText("CorvalaQuorell", path_, false));
    EXPECT_FALSE(BuildAccessDeniedText("CorvalaQuorell", "/dev/no-such-port", false));
    // Only a failure to open or reach the interface asks about the node.
    EXPECT_TRUE(IsOpeningFailure(2, 0));
    EXPECT_TRUE(IsOpeningFailure(1, 0));
    EXPECT_FALSE(IsOpeningFailure(1, 4));  // the search for devices failed
    EXPECT_FALSE(IsOpeningFailure(3, 0));  // the port opened, no interface answered
    EXPECT_FALSE(IsOpeningFailure(0, 0));
}

TEST(UsbAccessDeniedText, NamesTheUdevRule) {
    // A file of root's (or, without root, one refused to its own owner) stands for a hidraw node.
    char path[] = "/tmp/quorell-hidraw-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chmod(path, geteuid() == 0 ? 0600 : 0000), 0);
    const std::string text = RunAsAnotherUser(
        [&path] { return BuildAccessDeniedText("CorvalaQuorell", path, true).value_or("no denial"); });
    unlink(path);
    EXPECT_EQ(text,
              std::string("\n\nYou have no permission to use the USB interface ") + path +
                  ".\nThe udev rule 70-corvalaquorell.rules installed with CorvalaQuorell gives the "
                  "interface to the user logged in at this computer: unplug the interface and plug it in "
                  "again. An interface with another vendor id needs a rule of its own in "
                  "/etc/udev/rules.d.");
}

}  // namespace access_denied_test
}  // namespace shell
