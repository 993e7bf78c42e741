// The search for gear through the network object, the marshaller, the driver and the serial
// transport, against the emulated interface and a simulated line of five gear: every exchange
// keeps its own answer however the interface mixes keep-alives into its replies, and a search
// whose answers were lost fails instead of reporting an empty line.

#include "engines/engine_factory.h"
#include "network/dali_subnet.h"
#include "network/errors.h"
#include "network/testing/fake_app_services.h"
#include "network/testing/sim_line.h"
#include "network/transaction.h"
#include "network/transaction_addressing.h"
#include "platform/serial/port_names.h"
#include "tools/dali_emulator/emulated_interface.h"
#include "platform/testing/wait_until.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace search_interface_test {

using namespace std::chrono_literals;
using dali_emulator::EmulatedInterface;
using dali_emulator::LineAnswer;
using dali_emulator::LineFrame;
using Message = EmulatedInterface::Message;

using platform::testing::WaitUntil;

constexpr std::size_t kGear = 5;
constexpr uint8_t kCompare = 0xA9;
constexpr uint8_t kQueryActualLevel = 0xA0;
// Replies this slow leave the test ample time to act midway through a search (about 265 frames).
constexpr auto kMidwayDelay = 3ms;
// Where a search is stopped midway, and the pace of its replies from there: well within the
// program's wait for a reply, and slow enough that the rest of the search takes half a minute.
constexpr std::size_t kMidwayFrames = 80;
constexpr auto kHeldDelay = 200ms;

using Entry = std::pair<uint32_t, uint16_t>;  // long address, QUERY SHORT ADDRESS answer

// Messages from the program that put a frame on the line (not control messages).
bool IsFrameMessage(const Message& m) { return m.size() >= 2 && (m[1] & 0xF0) == 0x50; }

class SearchInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < kGear; ++i)
            line.Add(0x102030 + 0x210000 * static_cast<uint32_t>(i) + 7 * i, static_cast<uint8_t>(i));
        emu.SetLine([this](const LineFrame& f) {
            std::lock_guard lock(lineMutex);
            return LineAnswer::FromCode(line.Send(static_cast<uint8_t>(f.bits), f.frame));
        });
        ASSERT_TRUE(emu.Start());
        platform::SerialPortNames::Instance().Map("COM9", emu.SlavePath());
        net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net->SetApplication(&app);
        ASSERT_EQ(net->OpenPort("COM9"), 0);
        ASSERT_TRUE(net->IsOnline());
        emu.ClearRecords();
    }
    void TearDown() override {
        net.reset();  // one network object per process
        platform::SerialPortNames::Instance().Unmap("COM9");
    }

    std::vector<Entry> Expected() {
        std::lock_guard lock(lineMutex);
        std::vector<Entry> out;
        for (std::size_t i = 0; i < line.Size(); ++i)
            out.emplace_back(line.Gear(i).randomAddress, 2 * line.Gear(i).shortAddress + 1);
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<Entry> Entries(const CpAddressArray& results) {
        std::vector<Entry> out;
        for (const auto& r : results) out.emplace_back(r->GetLongAddress(), r->GetShortAddress());
        return out;
    }
    std::size_t Compares() {
        std::lock_guard lock(lineMutex);
        return line.Count(kCompare, 0);
    }
    void ClearLineLog() {
        std::lock_guard lock(lineMutex);
        line.ClearLog();
    }
    std::size_t FramesReceived() {
        const auto messages = emu.ReceivedMessages();
        return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), IsFrameMessage));
    }
    // Runs a search and expects it to fail: the results are gone, the caller is told.
    void ExpectSearchFails(const std::function<void()>& midway) {
        CpAddressArray results;
        auto frames = std::make_shared<std::size_t>(0);
        emu.SetMessageHook([this, frames](const Message& m) {
            if (IsFrameMessage(m) && ++*frames == kMidwayFrames) emu.SetReplyDelay(kHeldDelay);
            return false;
        });
        CTransactionPhilipsSearch search(0, &results, 0);
        std::atomic<bool> threw{false};
        std::atomic<int> returned{0};
        std::thread caller([&] {
            try {
                returned = net->RunOwnTransaction(search);
            } catch (const TransactionAborted&) {
                threw = true;
            }
        });
        // Well into the second gear's binary search, one gear found already. From there the
        // replies slow down, so that the search cannot end before this thread acts, however
        // late a busy machine lets it run.
        ASSERT_TRUE(WaitUntil([&] { return FramesReceived() >= kMidwayFrames; }));
        midway();
        caller.join();
        emu.SetMessageHook(nullptr);
        EXPECT_TRUE(threw || returned == -1) << "the search reported " << returned << " gear";
        EXPECT_TRUE(results.empty() || returned == -1);
    }

    FakeAppServices app;  // outlives the network, which calls it; answers Cancel unless scripted
    std::mutex lineMutex;
    SimLine line;
    EmulatedInterface emu;
    std::unique_ptr<CDaliSubnet> net;
};

// Keep-alives while frames, queries and control messages wait, answers carried inside 0x64, all a
// few ms after the message: the search finds every gear with one COMPARE series each, and the
// exchanges after it still get their own answers.
TEST_F(SearchInterfaceTest, KeepAlivesAndLateRepliesLeaveEveryExchangeItsOwnAnswer) {
    using E = EmulatedInterface;
    struct Case {
        const char* name;
        unsigned moments;
        bool answerInAcknowledge;
        std::chrono::milliseconds keepAliveInterval;
    };
    const Case cases[] = {
        {"a keep-alive before each frame's 0x64", E::kBeforeFrameReply, false, 0ms},
        {"a keep-alive before each answer inside 0x64", E::kBeforeQueryReply, true, 0ms},
        {"a keep-alive before each control reply", E::kBeforeControlReply, false, 0ms},
        {"keep-alives around every reply",
         E::kBeforeFrameReply | E::kBeforeQueryReply | E::kBeforeControlReply | E::kAfterReply, true, 0ms},
        {"a keep-alive every millisecond", 0, true, 1ms},
    };
    emu.SetReplyDelay(2ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emu.SetKeepAliveMoments(c.moments);
        emu.SetAnswerInAcknowledge(c.answerInAcknowledge);
        emu.SetKeepAliveInterval(c.keepAliveInterval);
        ClearLineLog();

        CpAddressArray results;
        CTransactionPhilipsSearch search(0, &results, 0);
        EXPECT_EQ(net->RunOwnTransaction(search), static_cast<int>(kGear));
        EXPECT_EQ(Entries(results), Expected());
        // 25 per gear and the three that find nobody left.
        EXPECT_EQ(Compares(), 25 * kGear + 3) << "no frame was sent again";

        // Then a query, a frame (gear 2 to level 100 by direct arc power) and the query again.
        CTransactionSendCommand level(2 * 2 + 1, kQueryActualLevel, 16);
        EXPECT_EQ(net->RunOwnTransaction(level), 254);
        CTransactionSendCommand dim(2 * 2, 100, 16);
        EXPECT_EQ(net->RunOwnTransaction(dim), 256);
        CTransactionSendCommand levelAgain(2 * 2 + 1, kQueryActualLevel, 16);
        EXPECT_EQ(net->RunOwnTransaction(levelAgain), 100);
        CTransactionSendCommand restore(2 * 2, 254, 16);
        EXPECT_EQ(net->RunOwnTransaction(restore), 256);

        EXPECT_TRUE(net->IsOnline());
        EXPECT_TRUE(app.Questions().empty());
        EXPECT_EQ(emu.ReceivedMessages().back(), (Message{1, 0x8C})) << "the sequence was ended";
    }
}

TEST_F(SearchInterfaceTest, ASearchThatLosesTheInterfaceFails) {
    emu.SetReplyDelay(kMidwayDelay);
    // The network goes offline between two frames: the simulated devices (there are none) must
    // not finish the search as an empty line.
    ExpectSearchFails([&] { EXPECT_EQ(net->OpenPort(nullptr), 1); });
    EXPECT_FALSE(net->IsOnline());
}

TEST_F(SearchInterfaceTest, ASearchThatLosesTheLineFails) {
    emu.SetReplyDelay(kMidwayDelay);
    // The interface is unplugged: the user is asked and cancels.
    ExpectSearchFails([&] { emu.Stop(); });
    EXPECT_EQ(app.Questions().size(), 1u);
}

TEST_F(SearchInterfaceTest, ASearchWhoseExchangeFailsFails) {
    struct Case {
        const char* name;
        std::function<void(EmulatedInterface&)> fail;
    };
    const Case cases[] = {
        {"the interface falls silent", [](EmulatedInterface& e) { e.SetAnswering(false); }},
        // Every transmission fails (a line without power): the repeats end in the question.
        {"every transmission fails", [](EmulatedInterface& e) { e.SetTransmitFailure(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t asked = app.Questions().size();
        emu.SetReplyDelay(kMidwayDelay);
        ExpectSearchFails([&] { c.fail(emu); });
        EXPECT_EQ(app.Questions().size(), asked + 1);
        // The procedure's report of the abort takes the network offline; back for the next case.
        net->PostEvent(SystemEvent::Aborted, 0);
        EXPECT_FALSE(net->IsOnline());
        emu.SetAnswering(true);
        emu.SetTransmitFailure(false);
        ASSERT_EQ(net->OpenPort("COM9"), 0);
        emu.ClearRecords();
    }
}

// An exchange that failed once and was repeated leaves the search whole: the
// interface answers again, so the frame goes again without a question.
TEST_F(SearchInterfaceTest, ARetriedExchangeKeepsTheSearchWhole) {
    std::atomic<int> frames{0};
    emu.SetMessageHook(
        [&](const Message& m) { return IsFrameMessage(m) && ++frames == 60; });  // one unanswered
    app.ScriptAnswer(PromptChoice::Retry);
    CpAddressArray results;
    CTransactionPhilipsSearch search(0, &results, 0);
    EXPECT_EQ(net->RunOwnTransaction(search), static_cast<int>(kGear));
    EXPECT_EQ(Entries(results), Expected());
    EXPECT_EQ(app.Questions().size(), 0u);
    EXPECT_TRUE(net->IsOnline());
}

}  // namespace search_interface_test
