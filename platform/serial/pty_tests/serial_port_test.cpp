/*
 * Checks the port-name table, the device listing and the port itself against real kernel objects:
 * pseudo-terminal pairs take the place of serial lines, and temporary folders of symbolic links
 * that of /dev. Name tests build a SerialPortNames of their own, while the port tests map names in
 * SerialPortNames::Instance(), since that is where Open resolves them. That instance, the
 * environment variable naming the user hive and the registry are shared by the whole process, so
 * the tests that change them put them back.
 */
#include "platform/registry/registry.h"
#include "platform/serial/port_names.h"
#include "platform/serial/serial_port.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using platform::SerialOpenResult;
using platform::SerialPort;
using platform::SerialPortNames;
using platform::SerialReadResult;

namespace {

// Relative to HKEY_CURRENT_USER: the hive's section header adds that root in front, whereas
// SetSettingsKey gets the key without it.
constexpr const char* kSerialPortsKey = "Software\\Ostrel\\Quorell\\Serial Ports";

// Writes a user hive whose Serial Ports key holds these value lines and makes it the settings'.
void UseSerialPortsHive(const std::string& path, const std::string& values) {
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before Reload runs.
    std::ofstream(path) << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\"
                        << kSerialPortsKey << "]\r\n"
                        << values;
    ::setenv("QUORELL_USER_HIVE", path.c_str(), 1);
    platform::Registry::Instance().Reload();
}

// Back to the settings without a user hive of the test's.
void DropUserHive() {
    ::unsetenv("QUORELL_USER_HIVE");
    platform::Registry::Instance().Reload();
}

// A pseudo-terminal pair; the test holds the master and a slave descriptor of its own
// (so the terminal's settings can be read while the port under test has it open).
struct Pty {
    // -1 means not open, and the destructor skips it; a test that closes the master itself must
    // set this back to -1.
    int master = -1;
    int slave = -1;
    std::string slavePath;

    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slavePath = ::ptsname(master);
        slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~Pty() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
    // Gathers bytes until at least want have come; a read takes up to 64, so the result can be
    // longer than asked. The timeout applies to each wait and not to the total, and on a timeout
    // or error what has arrived so far is returned.
    std::vector<std::uint8_t> ReadMaster(std::size_t want, int timeoutMs = 2000) const {
        std::vector<std::uint8_t> got;
        while (got.size() < want) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) break;
            std::uint8_t buf[64];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
};

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so the tests can rely on an open
        // slave.
        ASSERT_GE(pty.slave, 0) << "no pseudo-terminal";
        SerialPortNames::Instance().Map("COM7", pty.slavePath);
    }
    void TearDown() override { SerialPortNames::Instance().ResetToDefaults(); }
    Pty pty;
};

}  // namespace

TEST(SerialPortNamesTest, OnlyMappedNamesResolve) {
    SerialPortNames names;
    EXPECT_EQ(names.Resolve("COM1"), "/dev/ttyS0");
    EXPECT_EQ(names.Resolve("com2"), "/dev/ttyS1");
    EXPECT_EQ(names.Resolve("COM3"), std::nullopt);
    // Paths open only as the serial devices present (SerialDevicesTest): never any file.
    EXPECT_EQ(names.Resolve("/dev/null"), std::nullopt);
    EXPECT_EQ(names.Resolve("/dev/tty0"), std::nullopt);
    EXPECT_EQ(names.Resolve(""), std::nullopt);

    names.Map("COM12", "/dev/ttyUSB0");
    names.Map("COM1", "/dev/ttyUSB1");
    EXPECT_EQ(names.Resolve("COM12"), "/dev/ttyUSB0");
    EXPECT_EQ(names.Resolve("COM1"), "/dev/ttyUSB1");
    names.Unmap("com12");
    EXPECT_EQ(names.Resolve("COM12"), std::nullopt);

    names.SetLookup([](std::string_view n) -> std::optional<std::string> {
        if (n == "COM2") return "/dev/ttyACM0";
        return std::nullopt;
    });
    EXPECT_EQ(names.Resolve("COM2"), "/dev/ttyACM0");
    EXPECT_EQ(names.Resolve("COM1"), "/dev/ttyUSB1");  // the table still answers what the lookup does not
    names.ResetToDefaults();
    EXPECT_EQ(names.Resolve("COM2"), "/dev/ttyS1");
}

TEST(SerialPortNamesTest, PerUserSettingMapsDeviceNodesOnly) {
    char dir[] = "/tmp/serial_names_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string hive = std::string(dir) + "/user.reg";
    // COM4 lies outside /dev/; COM5 starts with /dev/ but climbs out through "..", so a bare
    // prefix test would let it pass; COM6 is a number, not a string. COM7, checked below, has no
    // value at all.
    UseSerialPortsHive(hive,
                       "\"COM3\"=\"/dev/ttyUSB0\"\r\n"
                       "\"COM1\"=\"/dev/ttyACM0\"\r\n"
                       "\"COM4\"=\"/etc/passwd\"\r\n"
                       "\"COM5\"=\"/dev/../etc/passwd\"\r\n"
                       "\"COM6\"=dword:00000001\r\n");

    SerialPortNames names;
    EXPECT_EQ(names.Resolve("COM3"), std::nullopt);  // no key given: no setting read
    names.SetSettingsKey(kSerialPortsKey);
    EXPECT_EQ(names.Resolve("com3"), "/dev/ttyUSB0");
    EXPECT_EQ(names.Resolve("COM1"), "/dev/ttyACM0");  // the setting overrides the default
    EXPECT_EQ(names.Resolve("COM2"), "/dev/ttyS1");
    for (const char* refused : {"COM4", "COM5", "COM6", "COM7"})
        EXPECT_EQ(names.Resolve(refused), std::nullopt) << refused;
    names.Map("COM3", "/dev/pts/9");
    EXPECT_EQ(names.Resolve("COM3"), "/dev/pts/9");

    DropUserHive();
    std::remove(hive.c_str());
    ::rmdir(dir);
}

// A device folder of links to a character device (/dev/null), and a tty class folder whose
// on-board ports report their UART type.
class SerialDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into root_, so the paths below can be built only after it.
        ASSERT_NE(::mkdtemp(root_), nullptr);
        folders_.devices = std::string(root_) + "/dev";
        folders_.ttyClass = std::string(root_) + "/tty";
        ::mkdir(folders_.devices.c_str(), 0700);
        ::mkdir(folders_.ttyClass.c_str(), 0700);
        // ttyUSB1 is created before ttyUSB0, so a sorted result cannot come from the order of
        // creation. The last four names have no number or are of another kind, and must not be
        // listed.
        for (const char* name : {"ttyS0", "ttyS1", "ttyS2", "ttyS10", "ttyUSB1", "ttyUSB0", "ttyACM3",
                                 "ttyUSBx", "tty0", "ttyAMA0", "ttyUSB"})
            Link(name, "/dev/null");
        // Two entries with well-formed names that must still be left out: a regular file, and next
        // a link whose target does not exist.
        std::ofstream(folders_.devices + "/ttyUSB5") << "a file";
        Link("ttyACM4", "/nonexistent");
        Uart("ttyS0", 4);
        Uart("ttyS1", 0);  // no UART behind this one; ttyS2 reports nothing at all
        Uart("ttyS10", 4);
    }
    void TearDown() override {
        SerialPortNames::Instance().ResetToDefaults();
        std::filesystem::remove_all(root_);
    }
    void Link(const std::string& name, const char* target) {
        ASSERT_EQ(::symlink(target, (folders_.devices + "/" + name).c_str()), 0);
    }
    void Uart(const std::string& name, int type) {
        std::filesystem::create_directory(folders_.ttyClass + "/" + name);
        std::ofstream(folders_.ttyClass + "/" + name + "/type") << type << "\n";
    }
    std::string Dev(const char* name) const { return folders_.devices + "/" + name; }

    char root_[32] = "/tmp/serial_devices_XXXXXX";
    platform::SerialDeviceFolders folders_;
};

TEST_F(SerialDevicesTest, ListsTheSerialDevicesPresentByKindAndNumber) {
    // ttyS1 is missing for its type 0 and ttyS2 for having no type file; ttyS10 comes before the
    // ttyUSB devices because kind sorts ahead of number.
    EXPECT_EQ(platform::ListSerialDevices(folders_),
              (std::vector<std::string>{Dev("ttyS0"), Dev("ttyS10"), Dev("ttyUSB0"), Dev("ttyUSB1"),
                                        Dev("ttyACM3")}));
    EXPECT_TRUE(platform::ListSerialDevices({root_ + std::string("/none"), folders_.ttyClass}).empty());
}

TEST_F(SerialDevicesTest, ADevicePresentOpensByItsPathAndNoOtherPathDoes) {
    SerialPortNames names;
    names.SetDeviceFolders(folders_);
    EXPECT_EQ(names.Resolve(Dev("ttyUSB0")), Dev("ttyUSB0"));
    EXPECT_EQ(names.Resolve(Dev("ttyS0")), Dev("ttyS0"));
    // The spellings with "/../dev/" and "//" reach the same node as ttyUSB0, yet are refused: a
    // path must match a listed one exactly. ttyS1 and ttyS2 exist as nodes but report no UART.
    for (const std::string& refused :
         {Dev("ttyS1"), Dev("ttyS2"), Dev("ttyUSB5"), Dev("ttyACM4"), Dev("ttyUSBx"), Dev("tty0"),
          folders_.devices + "/../dev/ttyUSB0", folders_.devices + "//ttyUSB0", std::string("ttyUSB0"),
          std::string("/dev/null")})
        EXPECT_EQ(names.Resolve(refused), std::nullopt) << refused;
}

TEST_F(SerialDevicesTest, OffersTheMappedNamesThenTheDevicesEachOnce) {
    const std::string hive = std::string(root_) + "/user.reg";
    UseSerialPortsHive(hive,
                       "\"COM3\"=\"/dev/ttyUSB0\"\r\n"
                       "\"COM11\"=\"/dev/pts/4\"\r\n"
                       "\"com1\"=\"/dev/ttyACM0\"\r\n"
                       "\"COM4\"=\"/etc/passwd\"\r\n");
    SerialPortNames names;
    names.SetDeviceFolders(folders_);
    EXPECT_EQ(names.OfferedNames().size(), 5u) << "without the setting: the devices only";
    names.SetSettingsKey(kSerialPortsKey);
    names.Map("COM9", "/dev/pts/7");
    // Same name as the setting's COM3 but for case, so it must be offered once, in the spelling
    // given to Map.
    names.Map("com3", "/dev/pts/8");
    // Map's names come first, com3 before COM9, then COM11 from the setting. Its com1 is left out
    // although written in lower case, and COM4 because its path lies outside /dev/.
    EXPECT_EQ(names.OfferedNames(),
              (std::vector<std::string>{"com3", "COM9", "COM11", Dev("ttyS0"), Dev("ttyS10"), Dev("ttyUSB0"),
                                        Dev("ttyUSB1"), Dev("ttyACM3")}))
        << "COM1 is offered anyway; a mapping that cannot open is not";
    DropUserHive();
}

TEST(SerialPortOpenTest, RefusesUnmappedNamesAndNonTerminals) {
    SerialPort port;
    EXPECT_EQ(port.Open("/dev/null"), SerialOpenResult::UnknownName);
    EXPECT_EQ(port.Open("COM99"), SerialOpenResult::UnknownName);
    EXPECT_FALSE(port.IsOpen());

    char file[] = "/tmp/serial_port_test_XXXXXX";
    int fd = ::mkstemp(file);
    ASSERT_GE(fd, 0);
    ::close(fd);
    SerialPortNames::Instance().Map("COM8", file);
    EXPECT_EQ(port.Open("COM8"), SerialOpenResult::CannotOpen);  // not a character device
    ::unlink(file);
    // /dev/null is a character device and passes the checks on the node, so the refusal comes
    // later, when its terminal settings cannot be read.
    SerialPortNames::Instance().Map("COM8", "/dev/null");
    EXPECT_EQ(port.Open("COM8"), SerialOpenResult::SetupFailed);  // not a terminal
    SerialPortNames::Instance().Map("COM8", "/nonexistent/tty");
    EXPECT_EQ(port.Open("COM8"), SerialOpenResult::CannotOpen);
    EXPECT_FALSE(port.IsOpen());
    SerialPortNames::Instance().ResetToDefaults();
}

TEST_F(SerialPortTest, OpensWithLineSettingsAndExclusively) {
    SerialPort port;
    ASSERT_EQ(port.Open("COM7"), SerialOpenResult::Ok);
    EXPECT_EQ(port.DevicePath(), pty.slavePath);

    termios tio{};
    // The line settings belong to the terminal and not to one descriptor, so the test's own slave
    // descriptor shows what Open set.
    ASSERT_EQ(::tcgetattr(pty.slave, &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), B19200);
    EXPECT_EQ(::cfgetospeed(&tio), B19200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);

    SerialPort second;
    // The lock taken with flock belongs to the open file and not to the process, so a second open
    // conflicts even inside one process.
    EXPECT_EQ(second.Open("COM7"), SerialOpenResult::CannotOpen);
    port.Close();
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(second.Open("COM7"), SerialOpenResult::Ok);
}

TEST_F(SerialPortTest, ModemLinesOfAPseudoTerminalAreUnsupportedNotFailed) {
    SerialPort port;
    ASSERT_EQ(port.Open("COM7"), SerialOpenResult::Ok);
    EXPECT_EQ(port.SetDtr(true), platform::ModemLineResult::Unsupported);
    EXPECT_EQ(port.SetRts(false), platform::ModemLineResult::Unsupported);
    EXPECT_EQ(port.CarrierDetect(), std::nullopt);
    port.Close();
    EXPECT_EQ(port.SetDtr(true), platform::ModemLineResult::Failed);
}

TEST_F(SerialPortTest, WritesReadsAndCancels) {
    SerialPort port;
    ASSERT_EQ(port.Open("COM7"), SerialOpenResult::Ok);
    const std::uint8_t out[] = {0x02, 0x82, 0x04};
    ASSERT_TRUE(port.Write(out, 500ms));
    EXPECT_EQ(pty.ReadMaster(3), std::vector<std::uint8_t>(out, out + 3));

    // 0x82 needs all eight bits, and a terminal in its default mode would take 0x03 as the
    // interrupt character; raw mode must hand both through unchanged.
    const std::uint8_t in[] = {0x03, 0x82, 0x02, 0x05};
    ASSERT_EQ(::write(pty.master, in, sizeof in), 4);
    std::vector<std::uint8_t> got;
    std::uint8_t buf[16];
    while (got.size() < 4) {
        std::size_t n = 0;
        ASSERT_EQ(port.Read(buf, n), SerialReadResult::Data);
        got.insert(got.end(), buf, buf + n);
    }
    EXPECT_EQ(got, std::vector<std::uint8_t>(in, in + 4));

    SerialReadResult result = SerialReadResult::Data;
    std::thread reader([&] {
        std::size_t n = 0;
        result = port.Read(buf, n);
    });
    // Gives the reader time to block in Read. The outcome does not hang on it: a cancel that comes
    // first stays pending and ends the Read that follows.
    std::this_thread::sleep_for(20ms);
    port.CancelRead();
    reader.join();
    EXPECT_EQ(result, SerialReadResult::Cancelled);
    std::size_t n = 0;
    EXPECT_EQ(port.Read(buf, n), SerialReadResult::Cancelled);  // stays cancelled
    port.ResumeRead();
    ASSERT_EQ(::write(pty.master, in, 1), 1);
    EXPECT_EQ(port.Read(buf, n), SerialReadResult::Data);
}

TEST_F(SerialPortTest, ReadFailsWhenTheOtherEndHangsUp) {
    SerialPort port;
    ASSERT_EQ(port.Open("COM7"), SerialOpenResult::Ok);
    ::close(pty.master);
    // Keeps the destructor from closing this number again, when it might already belong to another
    // file.
    pty.master = -1;
    std::uint8_t buf[8];
    std::size_t n = 0;
    // With the master gone a read gets end of file or an error, and Read reports either as Failed.
    EXPECT_EQ(port.Read(buf, n), SerialReadResult::Failed);
    EXPECT_FALSE(port.Write(buf, 100ms));
}
