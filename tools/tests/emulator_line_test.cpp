// dali-emulator started with a real line's settings, as the README starts it:
// gear already addressed, DALI-2 gear of several device types, a lost answer;
// the program goes online through the real driver over the pseudo-terminal
// and finds each gear as the options describe it.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "engines/engine_factory.h"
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
    // Online (mode 3) against the emulator run with these options.
    int GoOnline(std::vector<std::string> options, int& detail) {
        options.push_back("--quiet");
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
    const CpDaliDeviceEngine* five = net->GetMainSet().GetAt(5);
    const CpDaliDeviceEngine* nine = net->GetMainSet().GetAt(9);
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
    EXPECT_EQ(CDaliSystem::GetLongAddress(net->GetMainSet().GetAt(12)), 0x222222u);
}

TEST_F(EmulatorLineTest, AWrongSettingEndsTheEmulatorWithItsUsage) {
    for (const char* bad : {"--line-gear", "--line-lose", "--line-loss-rate"}) {
        SCOPED_TRACE(bad);
        dali_emulator::EmulatorProcess process(DALI_EMULATOR_PATH, {bad, "nonsense", "--quiet"});
        EXPECT_FALSE(process.Started());
        EXPECT_EQ(process.Stop(), 2);
    }
}

}  // namespace emulator_line_test
