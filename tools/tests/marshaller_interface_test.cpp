// The marshaller with the real driver and serial transport, against the emulated interface:
// transactions get the line's answers, observed frames reach the network, and an interface that
// stops answering leads to the Retry/Cancel question.

#include "dali/dali_helpers.h"
#include "network/engine_owner.h"
#include "network/marshaller.h"
#include "network/testing/fake_app_services.h"
#include "network/testing/fake_engine.h"
#include "network/transaction.h"
#include "platform/bridge/gui_bridge.h"
#include "platform/serial/port_names.h"
#include "tools/dali_emulator/emulated_interface.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace marshaller_interface_test {

using namespace std::chrono_literals;
using dali_emulator::EmulatedInterface;
using dali_emulator::LineAnswer;
using dali_emulator::LineFrame;

// The network object's part of the marshaller: frames from the requester, dispatch back to it.
class TestNetwork : public CDaliMarshaller {
public:
    ~TestNetwork() override { StopMarshallerThread(); }

    int GetRequestFrame(CpDaliDeviceEngine* requester, uint16_t& answerExpected, uint8_t& bits,
                        uint32_t& frame, uint16_t&, uint8_t& flag) override {
        requester->GetFrameToSend(bits, frame, flag);
        if (flag != kFrameFlagNone) answerExpected = ExpectsAnswer(frame) ? 1 : 0;
        return 0;
    }
    int DispatchFrame(CpDaliDeviceEngine* requester, uint8_t bits, uint32_t frame, uint16_t answer,
                      uint16_t sentTwice, uint16_t byUs) override {
        if (!requester) {
            std::lock_guard lock(mutex_);
            observed_.push_back({bits, frame, answer, byUs});
            return 0;
        }
        return requester->OnBusFrame(BusRelation::Own, bits, frame, answer, sentTwice != 0, byUs != 0);
    }
    void OnInterfaceClosed() override { ++closed; }
    void BroadcastLinkedAbsence(uint8_t) override {}
    bool AreLinkedSensorsIdle(uint8_t) override { return true; }

    struct Observed {
        uint8_t bits;
        uint32_t frame;
        uint16_t answer;
        uint16_t byUs;
    };
    std::vector<Observed> ObservedFrames() {
        std::lock_guard lock(mutex_);
        return observed_;
    }
    std::atomic<int> closed{0};

private:
    std::mutex mutex_;
    std::vector<Observed> observed_;
};

class MarshallerInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.Start());
        platform::SerialPortNames::Instance().Map("COM9", emu.SlavePath());
        engine.SetSystem(&network);
        ASSERT_EQ(network.OpenPort("COM9"), 0);
        ASSERT_TRUE(network.IsOnline());
        ASSERT_TRUE(network.StartMarshallerThread());
        emu.ClearRecords();
    }
    void TearDown() override {
        network.StopMarshallerThread();
        network.OpenPort(nullptr);
        platform::SerialPortNames::Instance().Unmap("COM9");
        platform::GuiBridge::Instance().SetHeadless();
    }

    FakeAppServices app;  // installs itself; answers Cancel unless scripted
    EmulatedInterface emu;
    TestNetwork network;
    FakeDeviceEngine engine{DeviceTypeId::kNoType, 1, 0};
};

TEST_F(MarshallerInterfaceTest, TransactionsGetTheLinesAnswers) {
    emu.SetLine([](const LineFrame& f) {
        return f.frame == MakeFrame(0x03, 0xA0) ? LineAnswer::Byte(0x2A) : LineAnswer::None();
    });
    CTransactionDaliSingleQuery query(1, 0xA0);  // QUERY ACTUAL LEVEL of short address 1
    EXPECT_EQ(engine.RunTransaction(query), 0);
    EXPECT_EQ(query.GetBusAnswer(), 0x2A);

    CTransactionDaliSingleQuery silent(1, 0x91);
    EXPECT_EQ(engine.RunTransaction(silent), 0);
    EXPECT_EQ(silent.GetBusAnswer(), 256);

    CTransactionDaliStore store(1, 0x2A, 0x80);  // DTR 0x80, then STORE DTR AS MAX LEVEL, twice
    EXPECT_EQ(engine.RunTransaction(store), 0);
    const auto frames = emu.LineFrames();
    ASSERT_GE(frames.size(), 4u);
    EXPECT_EQ(frames[2].frame, MakeFrame(0xA3, 0x80));
    EXPECT_EQ(frames[3].frame, MakeFrame(0x03, 0x2A));
    EXPECT_TRUE(frames[3].twice);
    EXPECT_EQ(emu.ReceivedMessages().back(), (EmulatedInterface::Message{1, 0x8C}));  // end of sequence
}

TEST_F(MarshallerInterfaceTest, FramesObservedOnTheLineReachTheNetwork) {
    emu.InjectObservedFrame(16, 0xFF05, false);
    for (int i = 0; i < 400 && network.ObservedFrames().empty(); ++i) std::this_thread::sleep_for(5ms);
    const auto observed = network.ObservedFrames();
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0].bits, 16);
    EXPECT_EQ(observed[0].frame, 0xFF05u);
    EXPECT_EQ(observed[0].answer, 256);
    EXPECT_EQ(observed[0].byUs, 0);
}

TEST_F(MarshallerInterfaceTest, AnInterfaceThatStopsAnsweringAsksRetryOrCancel) {
    emu.SetAnswering(false);
    app.ScriptAnswer(PromptChoice::Retry);
    app.ScriptAnswer(PromptChoice::Cancel);
    CTransactionDaliSingleQuery query(1, 0xA0);
    EXPECT_EQ(engine.RunTransaction(query), CTransaction::kAborted);
    const auto questions = app.Questions();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].buttons, PromptButtons::RetryCancel);
    EXPECT_NE(questions[0].text.find("The DALI interface has stopped responding."), std::string::npos);
    EXPECT_EQ(emu.LineFrames().size(), 0u);  // the interface put nothing on the line
    // The query, then its retry; before the question, ends of sequence wait for a late reply.
    const auto queries = [&] {
        const auto all = emu.ReceivedMessages();
        return std::count_if(all.begin(), all.end(), [](const EmulatedInterface::Message& m) {
            return m != EmulatedInterface::Message{1, 0x8C};
        });
    };
    EXPECT_EQ(queries(), 2);

    // The aborted transaction makes the network object close the interface (event 8).
    EXPECT_EQ(network.OpenPort(nullptr), 1);
    EXPECT_FALSE(network.IsOnline());
    EXPECT_EQ(network.closed.load(), 1);
    CTransactionDaliSingleQuery offline(1, 0xA0);
    EXPECT_EQ(engine.RunTransaction(offline), 0);  // served offline now
    EXPECT_EQ(queries(), 2);
}

}  // namespace marshaller_interface_test
