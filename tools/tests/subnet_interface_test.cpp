// The network object the application creates (CDaliSubnet), with the real marshaller, driver and
// serial transport, against the emulated interface: transactions get the line's answers, frames
// seen on the line reach the engines and the bus history, and an interface that stops answering
// leads through Retry/Cancel to an aborted transaction and a network that goes offline.

#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "engines/testing/network_fixture.h"
#include "network/dali_subnet.h"
#include "network/engine_owner.h"
#include "network/errors.h"
#include "network/testing/fake_app_services.h"
#include "network/testing/fake_engine.h"
#include "network/transaction.h"
#include "platform/serial/port_names.h"
#include "tools/dali_emulator/emulated_interface.h"
#include "platform/testing/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace subnet_interface_test {

using namespace std::chrono_literals;
using dali_emulator::EmulatedInterface;
using dali_emulator::LineAnswer;
using dali_emulator::LineFrame;
using Message = EmulatedInterface::Message;
using Events = std::vector<std::pair<int, int32_t>>;

using platform::testing::WaitUntil;

class SubnetInterfaceTest : public NetworkFixture<> {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.Start());
        platform::SerialPortNames::Instance().Map("COM9", emu.SlavePath());
        NetworkFixture::SetUp();
        GoOnline();
    }
    void TearDown() override {
        NetworkFixture::TearDown();
        platform::SerialPortNames::Instance().Unmap("COM9");
    }

    // As the shell does: open the port, then show the online state.
    void GoOnline() {
        ASSERT_EQ(net->OpenPort("COM9"), 0);
        ASSERT_TRUE(net->IsOnline());
        app.ShowOnlineStatus(true);
    }

    std::vector<CHistoryRecord> History() const { return net->GetHistoryEngine()->GetRecords(); }

    EmulatedInterface emu;
};

TEST_F(SubnetInterfaceTest, OpensAndTransactionsGetTheLinesAnswers) {
    EXPECT_EQ(emu.ReceivedMessages(), (std::vector<Message>{{2, 0x82, 4}}));  // the version request
    termios tio{};
    ASSERT_TRUE(emu.SlaveSettings(tio));
    EXPECT_EQ(::cfgetospeed(&tio), B19200);
    int major = 0, minor = 0;
    net->GetInterfaceVersion(major, minor);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 0);

    // The simulated load predicts 200, and the prediction goes with the query; the line has the
    // last word.
    CpLoadDeviceEng* load = Add<CpLoadDeviceEng>(1, 6, uint8_t{1});
    load->SetReplyEmulation(true);
    load->SetActualLevel(200);
    emu.SetLine([](const LineFrame& f) {
        switch (f.frame) {
        case MakeFrame(0x03, 0xA0): return LineAnswer::Byte(0x2A);
        case MakeFrame(0xFF, 0x90): return LineAnswer::Collision();
        default: return LineAnswer::None();
        }
    });
    emu.ClearRecords();

    struct Case {
        uint8_t a, d;
        int expected;
        bool query;
    };
    const Case cases[] = {
        {0x03, 0xA0, 0x2A, true},  // QUERY ACTUAL LEVEL of short address 1: a byte
        {0x05, 0xA0, 256, true},   // short address 2: nobody answers
        {0xFF, 0x90, 257, true},   // broadcast QUERY STATUS: a collision
        {0xFF, 0x00, 256, false},  // broadcast OFF: a frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int{c.a} << ' ' << int{c.d});
        CTransactionSendCommand send(c.a, c.d, 16);
        EXPECT_EQ(net->RunOwnTransaction(send), c.expected);
        EXPECT_EQ(emu.ReceivedMessages().back(), (Message{1, 0x8C}));  // the sequence ended
    }

    const auto frames = emu.LineFrames();
    ASSERT_EQ(frames.size(), std::size(cases));
    EXPECT_EQ(frames[0].predicted, 200);
    const auto history = History();
    ASSERT_EQ(history.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[i].frame, MakeFrame(cases[i].a, cases[i].d));
        EXPECT_EQ(frames[i].query, cases[i].query);
        EXPECT_EQ(history[i].frame, static_cast<int32_t>(frames[i].frame));
        EXPECT_EQ(history[i].answer, cases[i].expected);
        EXPECT_EQ(history[i].sentByPC, 1);
    }
    EXPECT_TRUE(net->IsOnline());
    EXPECT_TRUE(app.Questions().empty());
}

TEST_F(SubnetInterfaceTest, FramesSeenOnTheLineReachTheEnginesAndTheHistory) {
    FakeDeviceEngine* device = Add<FakeDeviceEngine>(4, DeviceTypeId::kNoType, uint8_t{4}, uint16_t{0});
    emu.InjectObservedFrame(16, 0xFF05, false);                // another master's RECALL MAX LEVEL
    emu.InjectObservedFrame(16, 0x0990, true, /*bare=*/true);  // and a query, in the bare form
    ASSERT_TRUE(WaitUntil([&] { return History().size() == 2; }));

    const auto history = History();
    EXPECT_EQ(history[0].frame, 0xFF05);
    EXPECT_EQ(history[1].frame, 0x0990);
    for (const CHistoryRecord& record : history) {
        EXPECT_EQ(record.bits, 16);
        EXPECT_EQ(record.answer, 256);
        EXPECT_EQ(record.sentByPC, 0);
    }
    const auto seen = device->SeenFrames();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].relation, BusRelation::Other);
    EXPECT_EQ(seen[0].frame, 0xFF05u);
    EXPECT_EQ(seen[1].frame, 0x0990u);
    EXPECT_TRUE(emu.LineFrames().empty()) << "nothing was sent in reply";
}

TEST_F(SubnetInterfaceTest, RetryResendsAndCancelAbortsTheWaitingTransaction) {
    emu.ClearRecords();
    emu.SetAnswering(false);
    app.ScriptAnswer(PromptChoice::Retry);
    app.ScriptAnswer(PromptChoice::Cancel);

    CTransactionSendCommand query(0x03, 0xA0, 16);
    EXPECT_THROW(net->RunOwnTransaction(query), TransactionAborted);
    EXPECT_EQ(query.GetState(), CTransaction::kAborted);

    const auto questions = app.Questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].buttons, PromptButtons::RetryCancel);
    EXPECT_EQ(questions[0].caption, "CorvalaQuorell");
    EXPECT_NE(questions[0].text.find("Note: Cancelling will take CorvalaQuorell offline."),
              std::string::npos);
    // Before the question, ends of sequence wait for a reply that may only be late.
    auto sent = emu.ReceivedMessages();
    std::erase(sent, EmulatedInterface::Message{1, 0x8C});
    ASSERT_EQ(sent.size(), 2u) << "the query, then its retry";
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_TRUE(History().empty()) << "an unanswered frame is not dispatched";

    // The procedure that caught the abort reports it: the network closes the interface.
    net->PostEvent(SystemEvent::Aborted, 0);
    EXPECT_FALSE(net->IsOnline());
    EXPECT_FALSE(app.IsOnline());
    EXPECT_EQ(app.SystemEvents(), (Events{{SystemEvent::Aborted, 0}}));

    // The port was really let go: the interface opens again and answers.
    emu.SetAnswering(true);
    GoOnline();
    CTransactionSendCommand again(0x03, 0xA0, 16);
    EXPECT_EQ(net->RunOwnTransaction(again), 256);
}

TEST_F(SubnetInterfaceTest, AnEnginesCancelledCommandTakesTheNetworkOffline) {
    CpLoadDeviceEng* load = Add<CpLoadDeviceEng>(1, 6, uint8_t{1});
    emu.ClearRecords();
    emu.SetAnswering(false);  // nothing scripted: the user cancels

    load->GoToScene(3);  // the engine catches the abort and raises event 8
    EXPECT_EQ(app.Questions().size(), 1u);
    EXPECT_FALSE(net->IsOnline());
    EXPECT_FALSE(app.IsOnline()) << "the application shows the offline state";
    const auto events = app.SystemEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (Events::value_type{SystemEvent::Aborted, 0}));
    // The frame, and the ends of sequence that waited for a reply that may only be late.
    const std::size_t heard = emu.ReceivedMessages().size();
    auto frames = emu.ReceivedMessages();
    std::erase(frames, EmulatedInterface::Message{1, 0x8C});
    ASSERT_EQ(frames.size(), 1u);

    // Offline now: the simulated devices answer and the interface hears nothing more.
    CTransactionSendCommand query(0x03, 0xA0, 16);
    EXPECT_NO_THROW(net->RunOwnTransaction(query));
    load->GoToScene(3);
    EXPECT_EQ(emu.ReceivedMessages().size(), heard);
    EXPECT_EQ(app.Questions().size(), 1u);
    EXPECT_EQ(History().size(), 2u);
}

}  // namespace subnet_interface_test
