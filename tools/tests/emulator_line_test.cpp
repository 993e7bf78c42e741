// dali-emulator started with a real line's settings, as the README starts it:
// gear already addressed, DALI-2 gear of several device types, a lost answer;
// the program goes online through the real driver over the pseudo-terminal
// and finds each gear as the options describe it.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engines/engine_factory.h"
#include "network/dali_procedures.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "platform/serial/port_names.h"
#include "tools/dali_emulator/emulator_process.h"

#ifndef DALI_EMULATOR_PATH
#error "DALI_EMULATOR_PATH names the dali-emulator executable"
#endif

namespace emulator_line_test {

class EmulatorLineTest : public ::testing::Test {
protected:
    void TearDown() override {
        net.reset();
        platform::SerialPortNames::Instance().Unmap("COM7");
    }
    // Online (mode 3) against the emulator run with these options; printing every message it
    // receives to an output nobody reads unless quiet.
    int GoOnline(std::vector<std::string> options, int& detail, bool quiet = true) {
        if (quiet) options.push_back("--quiet");
        emulator = std::make_unique<dali_emulator::EmulatorProcess>(DALI_EMULATOR_PATH, options);
        if (!emulator->Started()) return -1;
        platform::SerialPortNames::Instance().Map("COM7", emulator->Terminal());
        net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net->SetApplication(&app);
        return net->GoOnline(1, "COM7", GoOnlineMode::kAddressAndRead, detail);
    }

    FakeAppServices app;
    std::unique_ptr<dali_emulator::EmulatorProcess> emulator;
    std::unique_ptr<CDaliSubnet> net;
};

TEST_F(EmulatorLineTest, AddressedAndDaliTwoGearWithALostAnswerAreFoundAsDescribed) {
    int detail = -1;
    ASSERT_EQ(
        GoOnline({"--line-gear", "5:0x102030", "--line-gear", "9:0x405060:6,8", "--line-lose", "5:144:1"},
                 detail),
        GoOnlineResult::kDone);
    EXPECT_EQ(detail, 0);
    const CpDaliDeviceEngine* five = net->GetMainSet().EngineAt(5);
    const CpDaliDeviceEngine* nine = net->GetMainSet().EngineAt(9);
    ASSERT_NE(five, nullptr);
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(CDaliSystem::GetLongAddress(five), 0x102030u);
    EXPECT_FALSE(five->IsNotRead());
    EXPECT_EQ(CDaliSystem::GetLongAddress(nine), 0x405060u);
    EXPECT_EQ(nine->GetDeviceType(), 6);
    EXPECT_EQ(nine->GetDaliDeviceTypes(), (std::vector<uint8_t>{6, 8}));
    EXPECT_EQ(net->GetMainSet().GetCount(), 2);
}

TEST_F(EmulatorLineTest, ALineFileDescribesTheLine) {
    const std::string path =
        std::filesystem::temp_directory_path() / ("quorell-line-" + std::to_string(getpid()));
    {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(
            "# two gear sharing 12, one without address\ngear 12 0x111111\ngear 12 0x222222\nunaddressed 1\n",
            file);
        std::fclose(file);
    }
    int detail = -1;
    EXPECT_EQ(GoOnline({"--line-file", path}, detail), GoOnlineResult::kDone);
    std::filesystem::remove(path);
    ASSERT_NE(net, nullptr);
    // The last holder keeps 12; the other two get the first free addresses.
    EXPECT_EQ(net->GetMainSet().GetCount(), 3);
    ASSERT_NE(net->GetMainSet().GetAt(12), nullptr);
    EXPECT_EQ(CDaliSystem::GetLongAddress(net->GetMainSet().EngineAt(12)), 0x222222u);
}

// Run as the README runs it, printing every message, but to an output nobody takes (a paused
// terminal, a pipe nobody reads): the interface's replies do not wait for the printing, so
// going online and refreshing on a lossy line of 30 gear (far more output than a pipe holds)
// never ask about an interface that stopped responding.
TEST_F(EmulatorLineTest, OutputNobodyReadsDoesNotHoldBackTheReplies) {
    int detail = -1;
    ASSERT_EQ(GoOnline({"--line", "30", "--line-loss-rate", "0.05:37"}, detail, false),
              GoOnlineResult::kDone);
    std::array<int32_t, kRefreshEntryCount> entries{};
    net->Refresh(entries);
    EXPECT_TRUE(net->IsOnline());
    EXPECT_TRUE(app.Questions().empty());
    EXPECT_EQ(net->GetMainSet().GetCount(), 30);
}

TEST_F(EmulatorLineTest, AWrongSettingEndsTheEmulatorWithItsUsage) {
    for (const char* bad :
         {"--line-gear", "--line-lose", "--line-loss-rate", "--line-forward-loss", "--line-late"}) {
        SCOPED_TRACE(bad);
        dali_emulator::EmulatorProcess process(DALI_EMULATOR_PATH, {bad, "nonsense", "--quiet"});
        EXPECT_FALSE(process.Started());
        EXPECT_EQ(process.Stop(), 2);
    }
}

// The emulator's terminal read and written as bytes, as an interface's program would.
class Terminal {
public:
    explicit Terminal(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~Terminal() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Open() const { return fd_ >= 0; }
    void Write(std::vector<std::uint8_t> bytes) const {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The bytes that arrive within the time given, at most `count`.
    std::vector<std::uint8_t> Read(std::size_t count, std::chrono::milliseconds within) const {
        std::vector<std::uint8_t> bytes;
        const auto end = std::chrono::steady_clock::now() + within;
        while (bytes.size() < count) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            std::uint8_t b = 0;
            if (::read(fd_, &b, 1) == 1) bytes.push_back(b);
        }
        return bytes;
    }

private:
    int fd_;
};

constexpr std::uint8_t kQuery16 = 0x54, kSingle = 0x6D, kNoReply = 0x6B;
constexpr std::chrono::milliseconds kDriverWait{500};
constexpr std::chrono::milliseconds kBound{20000};  // a sanitizer build on a busy machine

// The reply to the first QUERY STATUS comes 700 ms late: nothing within the
// driver's wait, then the late reply, and only after it the reply to the
// query sent meanwhile; the second QUERY STATUS is answered in time again.
TEST(EmulatorFaultsTest, ALateReplyComesAfterTheWaitAndHoldsBackTheRepliesAfterIt) {
    dali_emulator::EmulatorProcess process(
        DALI_EMULATOR_PATH, {"--line-gear", "1:0x100001", "--line-late", "144:700", "--quiet"});
    ASSERT_TRUE(process.Started());
    Terminal terminal(process.Terminal());
    ASSERT_TRUE(terminal.Open());
    terminal.Write({3, kQuery16, 0x03, 144});
    EXPECT_EQ(terminal.Read(1, kDriverWait), std::vector<std::uint8_t>{}) << "a reply within the wait";
    terminal.Write({3, kQuery16, 0x03, 161});  // QUERY MAX LEVEL, while the late reply is on its way
    const std::vector<std::uint8_t> replies = terminal.Read(6, kBound);
    ASSERT_EQ(replies.size(), 6u);
    EXPECT_EQ(replies[0], 2);
    EXPECT_EQ(replies[1], kSingle);
    EXPECT_EQ(replies[3], 2);
    EXPECT_EQ(replies[4], kSingle);
    EXPECT_NE(replies[2], replies[5]) << "the status first, then the maximum";
    EXPECT_EQ(replies[5], 200) << "the maximum (ConfigureGear of gear 0)";
    terminal.Write({3, kQuery16, 0x03, 144});
    EXPECT_EQ(terminal.Read(3, kBound), (std::vector<std::uint8_t>{2, kSingle, replies[2]}));
}

// With every forward frame missed, the gear never hears a query.
TEST(EmulatorFaultsTest, AGearThatMissesEveryFrameNeverAnswers) {
    for (const char* rate : {"0", "1:4"}) {
        SCOPED_TRACE(rate);
        dali_emulator::EmulatorProcess process(
            DALI_EMULATOR_PATH, {"--line-gear", "1:0x100001", "--line-forward-loss", rate, "--quiet"});
        ASSERT_TRUE(process.Started());
        Terminal terminal(process.Terminal());
        ASSERT_TRUE(terminal.Open());
        terminal.Write({3, kQuery16, 0x03, 161});
        if (std::string(rate) == "0") {
            EXPECT_EQ(terminal.Read(3, kBound), (std::vector<std::uint8_t>{2, kSingle, 200}));
        } else {
            EXPECT_EQ(terminal.Read(1, kBound), std::vector<std::uint8_t>{1});
            EXPECT_EQ(terminal.Read(1, kBound), std::vector<std::uint8_t>{kNoReply});
        }
    }
}

}  // namespace emulator_line_test
