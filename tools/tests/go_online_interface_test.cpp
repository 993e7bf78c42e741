// Going online and refreshing through the real driver and serial transport
// against the emulated interface on a pseudo-terminal, whose line holds
// simulated control gear: the same discovery, addressing and reading as on
// the in-process line, frame for frame.

#include <array>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "engines/engine_factory.h"
#include "engines/testing/ballast_line.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "platform/serial/port_names.h"
#include "tools/dali_emulator/emulated_interface.h"

using dali_emulator::EmulatedInterface;
using dali_emulator::LineAnswer;
using dali_emulator::LineFrame;

namespace {

LineAnswer ToLineAnswer(uint16_t answer) {
    if (answer < 256) return LineAnswer::Byte(static_cast<uint8_t>(answer));
    return answer == 256 ? LineAnswer::None() : LineAnswer::Collision();
}

// Frames of one GoOnline (mode 3) on a fresh mixed line, through the fake
// in-process interface.
int64_t InProcessFrames(int loads) {
    FakeAppServices app;
    BallastLine line(5);
    BuildMixedLine(line, loads);
    CDaliSubnet net(&GetEngineFactory());
    net.SetApplication(&app);
    net.SetDriverFactory([&line] { return std::make_unique<BallastLineDriver>(line); });
    int detail = -1;
    EXPECT_EQ(net.GoOnline(1, "SIM", GoOnlineMode::kAddressAndRead, detail), 0);
    EXPECT_EQ(CheckDiscovered(line, net), "");
    return line.FrameCount();
}

class GoOnlineInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.Start());
        platform::SerialPortNames::Instance().Map("COM9", emu.SlavePath());
        emu.SetLine([this](const LineFrame& f) {
            // A frame sent twice arrives as two frames: the gear see the repeat.
            return ToLineAnswer(line.Send(f.bits, f.frame, false));
        });
    }
    void MakeNetwork() {
        net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net->SetApplication(&app);
    }
    void TearDown() override {
        net.reset();
        platform::SerialPortNames::Instance().Unmap("COM9");
    }

    FakeAppServices app;
    BallastLine line{5};
    EmulatedInterface emu;
    std::unique_ptr<CDaliSubnet> net;
};

class GoOnlineInterfaceLines : public GoOnlineInterfaceTest, public ::testing::WithParamInterface<int> {};

TEST_P(GoOnlineInterfaceLines, DiscoversTheLineWithTheSameFramesAsInProcess) {
    const int64_t expected = InProcessFrames(GetParam());
    const MixedLine mixed = BuildMixedLine(line, GetParam());
    MakeNetwork();
    int detail = -1;
    ASSERT_EQ(net->GoOnline(1, "COM9", GoOnlineMode::kAddressAndRead, detail), 0);
    EXPECT_EQ(detail, 0);
    EXPECT_TRUE(net->IsOnline());
    EXPECT_EQ(CheckDiscovered(line, *net, &mixed), "");
    EXPECT_EQ(line.FrameCount(), expected);
}

INSTANTIATE_TEST_SUITE_P(Loads, GoOnlineInterfaceLines, ::testing::Values(0, 1, 17, 63));

TEST_F(GoOnlineInterfaceTest, RefreshFindsAnAddedAndARemovedDevice) {
    BuildUnaddressedLine(line, 4);
    MakeNetwork();
    int detail = -1;
    ASSERT_EQ(net->GoOnline(1, "COM9", GoOnlineMode::kAddressAndRead, detail), 0);
    ASSERT_EQ(CheckDiscovered(line, *net), "");
    line.Remove(1);
    line.Add(0x00ABCD);
    std::array<int32_t, kRefreshEntryCount> entries{};
    EXPECT_EQ(net->Refresh(entries), 0);
    EXPECT_EQ(entries[0], 0);
    for (std::size_t g = 0; g < line.Size(); ++g) {
        const CpDaliDeviceEngine* engine = net->GetMainSet().GetAt(line.ShortAddress(g));
        ASSERT_NE(engine, nullptr);
        EXPECT_FALSE(engine->IsMissing());
        EXPECT_EQ(CDaliSystem::GetLongAddress(engine), line.RandomAddress(g));
    }
    const int present = [&] {
        int n = 0;
        for (int a = 0; a < 63; ++a) {
            const CpDaliDeviceEngine* e = net->GetMainSet().GetAt(a);
            n += e && !e->IsMissing() ? 1 : 0;
        }
        return n;
    }();
    EXPECT_EQ(present, 4);
}

TEST_F(GoOnlineInterfaceTest, AnInterfaceThatFallsSilentAbortsDiscovery) {
    BuildUnaddressedLine(line, 3);
    app.ScriptAnswer(PromptChoice::Cancel);
    emu.SetMessageHook([this](const EmulatedInterface::Message& m) {
        // Goes silent after the version request, at the first frame.
        if (m.size() > 1 && m[1] != 0x82) emu.SetAnswering(false);
        return false;
    });
    MakeNetwork();
    int detail = -1;
    EXPECT_EQ(net->GoOnline(1, "COM9", GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kAborted);
    EXPECT_EQ(detail, GoOnlineResult::kAbortedDetail);
    EXPECT_FALSE(net->IsOnline());
}

}  // namespace
