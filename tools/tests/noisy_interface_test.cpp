// Going online through the real driver and serial transport against the
// emulated interface on a pseudo-terminal, on a noisy line: gear that miss
// forward frames and a reply that comes late on the terminal itself, past
// the driver's wait. The line's gear are the truth the judge holds the
// network against.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engines/engine_factory.h"
#include "engines/testing/ballast_line.h"
#include "engines/testing/line_description.h"
#include "engines/testing/line_judge.h"
#include "network/dali_procedures.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "platform/serial/port_names.h"
#include "tools/dali_emulator/emulated_interface.h"
#include "tools/tests/emulated_line_test.h"

using dali_emulator::LineAnswer;
using dali_emulator::LineFrame;

namespace {

class NoisyInterfaceTest : public EmulatedLineTest<::testing::TestWithParam<const char*>> {
protected:
    NoisyInterfaceTest() : EmulatedLineTest(11) {}
    // As the emulator program's line, with a query's reply as late as the line says.
    LineAnswer Answer(const LineFrame& f) override {
        const LineAnswer heard = EmulatedLineTest::Answer(f);
        return f.query ? heard.Late(std::chrono::milliseconds(line.TakeLateness(f.frame))) : heard;
    }
};

// Eight gear without short addresses, 1 % of forward frames missed, one reply
// late: going online completes, every engine holds its gear, nothing is
// said done that is not.
TEST_P(NoisyInterfaceTest, GoingOnlineCompletesWithEveryEngineRight) {
    BuildUnaddressedLine(line, 8);
    ASSERT_EQ(ApplyLineSetting(line, "forward-loss 0.01 12"), "");
    ASSERT_EQ(ApplyLineSetting(line, GetParam()), "");
    MakeNetwork();
    std::vector<uint8_t> before;
    for (std::size_t g = 0; g < line.Size(); ++g) before.push_back(line.ShortAddress(g));
    Told told = GoOnlineTold(*net, 1, "COM9");
    for (const FakeAppServices::Question& q : app.Questions()) told.texts.push_back(q.text);
    const LineVerdict v = JudgeLine(line, *net, before, told);
    for (const std::string& n : v.notes) ADD_FAILURE() << n;
    EXPECT_EQ(line.LateCount(), 1);
    EXPECT_EQ(told.result, GoOnlineResult::kDone) << "detail " << told.detail;
    EXPECT_EQ(v.wrong, 0);
    EXPECT_EQ(v.falseSuccess, 0);
}

INSTANTIATE_TEST_SUITE_P(Late, NoisyInterfaceTest, ::testing::Values("late 161 700", "late 0xA900 520"));

class LateRepliesTest : public NoisyInterfaceTest {};

// The replies to the first two COMPAREs come 1.2 s late, the second to the
// repeat of the first: both within the program's bound, so going online
// completes without asking about the interface. Each repeat opens a new
// sequence: no frame continues one (interface priority 0) right after the
// interface was told it was over.
TEST_F(LateRepliesTest, TwoLateComparesInARowStillGoOnline) {
    BuildUnaddressedLine(line, 8);
    ASSERT_EQ(ApplyLineSetting(line, "late 0xA900 1200 2"), "");
    MakeNetwork();
    int detail = -1;
    EXPECT_EQ(net->GoOnline(1, "COM9", GoOnlineMode::kAddressAndRead, detail), GoOnlineResult::kDone);
    EXPECT_EQ(detail, 0);
    EXPECT_EQ(line.LateCount(), 2);
    EXPECT_TRUE(app.Questions().empty());
    EXPECT_EQ(CheckDiscovered(line, *net), "");
    using Message = dali_emulator::EmulatedInterface::Message;
    // A 16- or 17-bit frame or query at interface priority 0.
    const auto continues = [](const Message& m) {
        const uint8_t base = m.size() > 1 ? m[1] & 0x7C : 0;
        return (base == 0x50 || base == 0x54 || base == 0x58 || base == 0x5C) && (m[1] & 0x03) == 0;
    };
    const std::vector<Message> messages = emu.ReceivedMessages();
    for (std::size_t i = 1; i < messages.size(); ++i) {
        EXPECT_FALSE(messages[i - 1] == (Message{1, 0x8C}) && continues(messages[i])) << "message " << i;
    }
}

}  // namespace
