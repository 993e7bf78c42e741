// Going online and refreshing through the real driver and serial transport
// against the emulated interface on a pseudo-terminal, whose line holds
// simulated control gear: the same discovery, addressing and reading as on
// the in-process line, frame for frame.

#include <array>
#include <cstdint>
#include <atomic>
#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include "engines/engine_factory.h"
#include "engines/testing/ballast_line.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "platform/serial/port_names.h"
#include "tools/dali_emulator/emulated_interface.h"
#include "tools/tests/emulated_line_test.h"

namespace go_online_interface_test {

using dali_emulator::EmulatedInterface;
using dali_emulator::LineAnswer;
using dali_emulator::LineFrame;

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

class GoOnlineInterfaceTest : public EmulatedLineTest<> {
protected:
    GoOnlineInterfaceTest() : EmulatedLineTest(5) {}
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
    // The new device takes the address the removed one left, and the user is told.
    EXPECT_EQ(net->Refresh(entries), 2);
    const uint32_t to = line.ShortAddress(line.Size() - 1);
    EXPECT_EQ(entries[0], static_cast<int32_t>((((0xFFu << 8) | to) << 8) | RefreshCode::kAddressMoved));
    EXPECT_EQ(entries[1], 0);
    for (std::size_t g = 0; g < line.Size(); ++g) {
        const CpDaliDeviceEngine* engine = net->GetMainSet().EngineAt(line.ShortAddress(g));
        ASSERT_NE(engine, nullptr);
        EXPECT_FALSE(engine->IsMissing());
        EXPECT_EQ(CDaliSystem::GetLongAddress(engine), line.RandomAddress(g));
    }
    const int present = [&] {
        int n = 0;
        for (int a = 0; a < 63; ++a) {
            const CpDaliDeviceEngine* e = net->GetMainSet().EngineAt(a);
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

// The interface falls silent late in a discovery: the last messages go unanswered from a stop
// point on, and the user answers Cancel to the question about the silent interface.
class GoOnlineLateLoss : public ::testing::TestWithParam<int> {
protected:
    struct Outcome {
        int result = -1;
        int detail = -1;
        bool online = false;
        std::size_t messages = 0;  // received by the interface
    };
    void SetUp() override {
        ASSERT_TRUE(emu.Start());
        platform::SerialPortNames::Instance().Map("COM9", emu.SlavePath());
        emu.SetLine(
            [this](const LineFrame& f) { return LineAnswer::FromCode(line->Send(f.bits, f.frame, false)); });
    }
    void TearDown() override {
        net.reset();
        emu.Stop();
        platform::SerialPortNames::Instance().Unmap("COM9");
    }
    // One discovery of a fresh line of three gear; every message answered when stopAfter is none.
    Outcome Discover(std::optional<std::size_t> stopAfter) {
        net.reset();
        line = std::make_unique<BallastLine>(5);
        BuildUnaddressedLine(*line, 3);
        app.ScriptAnswer(PromptChoice::Cancel);
        auto heard = std::make_shared<std::atomic<std::size_t>>(0);
        emu.SetAnswering(true);
        emu.SetMessageHook([this, stopAfter, heard](const EmulatedInterface::Message&) {
            // Silence takes effect from the next message on.
            if (++*heard >= stopAfter.value_or(SIZE_MAX)) emu.SetAnswering(false);
            return false;
        });
        net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net->SetApplication(&app);
        Outcome out;
        out.result = net->GoOnline(1, "COM9", GoOnlineMode::kAddressAndRead, out.detail);
        out.online = net->IsOnline();
        out.messages = heard->load();
        return out;
    }

    FakeAppServices app;
    std::unique_ptr<BallastLine> line;
    EmulatedInterface emu;
    std::unique_ptr<CDaliSubnet> net;
};

// Stop points counted back from the end of a whole discovery: 2 leaves the last two messages
// unanswered. The last messages are the status queries after the reading loop (a query, then
// the end of its sequence), which catch their own abort: the procedure must still end aborted,
// never connected over a closed interface. (The very last message alone, an end of sequence
// that goes unconfirmed, loses nothing: the discovery is complete.)
TEST_P(GoOnlineLateLoss, EndsAbortedWithTheInterfaceClosed) {
    const Outcome whole = Discover(std::nullopt);
    ASSERT_EQ(whole.result, GoOnlineResult::kDone);
    ASSERT_TRUE(whole.online);
    ASSERT_TRUE(app.Questions().empty());
    const std::size_t unanswered = static_cast<std::size_t>(GetParam());
    ASSERT_GT(whole.messages, unanswered);

    const Outcome late = Discover(whole.messages - unanswered);
    EXPECT_EQ(late.result, GoOnlineResult::kAborted) << "silent for the last " << unanswered << " messages";
    EXPECT_EQ(late.detail, GoOnlineResult::kAbortedDetail);
    EXPECT_FALSE(late.online);
    EXPECT_EQ(app.Questions().size(), 1u) << "the question about the silent interface, answered Cancel";
}

INSTANTIATE_TEST_SUITE_P(FromTheEnd, GoOnlineLateLoss, ::testing::Range(2, 10));

}  // namespace go_online_interface_test
