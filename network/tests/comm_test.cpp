#include "network/comm.h"
#include "network/tests/fake_comm.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace comm_test {

using namespace std::chrono_literals;
using Bytes = FakeComm::Bytes;
using S = CommWaitState;

const InterfaceMessage kFrame{0x52, 0xFF, 0x20};
const InterfaceMessage kQuery{0x54, 0xFF, 0x90, 0x12};

std::chrono::milliseconds Elapsed(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
}

TEST(CommExchangeTest, AcknowledgedFrameAndSilence) {
    FakeComm comm;
    comm.onWrite = [&](const InterfaceMessage&) { comm.Receive({1, 0x64}); };
    auto r = comm.SendAndWait(S::FrameSent, kFrame);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.state, S::Idle);
    EXPECT_TRUE(r.sequenceOpen);
    EXPECT_EQ(comm.Written(), (std::vector<Bytes>{{3, 0x52, 0xFF, 0x20}}));

    comm.onWrite = nullptr;
    const auto start = std::chrono::steady_clock::now();
    r = comm.SendAndWait(S::FrameSent, kFrame);
    EXPECT_GE(Elapsed(start), 490ms);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.state, S::NoAcknowledge);
    EXPECT_TRUE(r.sequenceOpen);
}

TEST(CommExchangeTest, QueryAnswers) {
    struct Case {
        const char* name;
        Bytes reply;
        std::uint16_t answer;
    };
    const Case cases[] = {
        {"single reply", {2, 0x6D, 0x2A}, 42},
        {"no reply", {1, 0x6B}, 256},
        {"several replies", {1, 0x6C}, 257},
        {"acknowledge with several", {3, 0x64, 0x6C, 0}, 257},
        {"acknowledge with a value", {3, 0x64, 0x6D, 0x17}, 23},
        {"acknowledge with none", {3, 0x64, 0x6B, 9}, 256},
        // A bare acknowledgement carries no answer: the query ends as "no reply", never with
        // the answer of the query before it.
        {"bare acknowledge", {1, 0x64}, 256},
        {"short acknowledge", {2, 0x64, 0x6D}, 256},
    };
    FakeComm comm;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        comm.onWrite = [&](const InterfaceMessage&) { comm.Receive({2, 0x6D, 0x99}); };
        ASSERT_TRUE(comm.SendAndWait(S::QuerySent, kQuery).ok);  // leaves 0x99 as the last answer
        comm.onWrite = [&](const InterfaceMessage&) { comm.ProcessMessage(c.reply); };
        auto r = comm.SendAndWait(S::QuerySent, kQuery);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.state, S::Idle);
        EXPECT_EQ(r.answer, c.answer);
        EXPECT_EQ(comm.GetAnswer(), c.answer);
    }
}

TEST(CommExchangeTest, RepliesThatDoNotAnswerTheQueryWaitingAreIgnored) {
    // Each of these arrives while a query waits; it must not complete the query. A proper answer
    // follows, so the exchange ends at once.
    const std::pair<const char*, Bytes> cases[] = {
        {"unknown acknowledge sub-code", {3, 0x64, 0x99, 5}},
        {"single reply without its value", {1, 0x6D}},
        {"keep-alive", {1, 0x8A}},
        {"version reply", {3, 0x82, 2, 0}},
        {"end-of-sequence confirmation", {1, 0x8C}},
        {"serial-number confirmation",
         {13, 0x88, '0', '0', '0', '0', '0', '0', '0', '0', '0', '1', '2', '3'}},
        {"unknown type", {1, 0x73}},
        {"length 0", {0}},
    };
    FakeComm comm;
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        bool acknowledged = true;
        comm.onWrite = [&, r = reply](const InterfaceMessage&) {
            comm.ProcessMessage(r);
            acknowledged = comm.Acknowledged();
            EXPECT_EQ(comm.GetWaitState(), S::QuerySent);
            comm.Receive({2, 0x6D, 7});
        };
        auto r = comm.SendAndWait(S::QuerySent, kQuery);
        EXPECT_FALSE(acknowledged);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.answer, 7);
    }
    std::uint8_t major = 9, minor = 9;
    comm.GetVersion(major, minor);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
}

// An interface may send {1, 0x8A} at any moment, also just ahead of the reply an exchange waits
// for. Only the reply completes the exchange, in every waiting state.
TEST(CommExchangeTest, AKeepAliveCompletesNoExchange) {
    struct Case {
        const char* name;
        S waiting;
        InterfaceMessage message;
        Bytes reply;
        std::uint16_t answer;  // queries only
    };
    const Case cases[] = {
        {"frame", S::FrameSent, kFrame, {1, 0x64}, 0},
        {"query answered inside the acknowledgement", S::QuerySent, kQuery, {3, 0x64, 0x6D, 0x2A}, 42},
        {"query answered by 0x6B", S::QuerySent, kQuery, {1, 0x6B}, 256},
        {"version request", S::ControlSent, {0x82, 4}, {3, 0x82, 2, 1}, 0},
        {"end of sequence", S::ControlSent, {0x8C}, {1, 0x8C}, 0},
    };
    FakeComm comm;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool acknowledgedEarly = true;
        S stateAfterKeepAlive = S::Idle;
        comm.onWrite = [&](const InterfaceMessage&) {
            comm.Receive({1, 0x8A});
            comm.Receive({1, 0x8A});
            acknowledgedEarly = comm.Acknowledged();
            stateAfterKeepAlive = comm.GetWaitState();
            comm.ProcessMessage(c.reply);
        };
        const auto r = comm.SendAndWait(c.waiting, c.message);
        EXPECT_FALSE(acknowledgedEarly);
        EXPECT_EQ(stateAfterKeepAlive, c.waiting);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.state, S::Idle);
        if (c.waiting == S::QuerySent) {
            EXPECT_EQ(r.answer, c.answer);
        }
    }

    // Keep-alives and nothing else: the frame was never acknowledged.
    comm.onWrite = [&](const InterfaceMessage&) { comm.Receive({1, 0x8A}); };
    const auto r = comm.SendAndWait(S::FrameSent, kFrame);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.state, S::NoAcknowledge);
}

// The fault a keep-alive taken for an acknowledgement caused: the frame's own 0x64, arriving a
// little later, completed the next query with no answer, and every exchange after it got the
// reply of the one before.
TEST(CommExchangeTest, ALateAcknowledgementAfterAKeepAliveStaysWithItsFrame) {
    FakeComm comm;
    std::vector<std::thread> replies;
    // The interface: a keep-alive at once, the reply a few ms later (the query's later than the
    // frame's, so a frame that ended on the keep-alive would leave its 0x64 to the query).
    comm.onWrite = [&](const InterfaceMessage& m) {
        comm.Receive({1, 0x8A});
        const bool frame = m.Type() == kFrame.Type();
        replies.emplace_back([&comm, frame] {
            std::this_thread::sleep_for(frame ? 5ms : 20ms);
            if (frame) {
                comm.Receive({1, 0x64});
            } else {
                comm.Receive({3, 0x64, 0x6D, 0x11});
            }
        });
    };
    EXPECT_TRUE(comm.SendAndWait(S::FrameSent, kFrame).ok);
    const auto r = comm.SendAndWait(S::QuerySent, kQuery);
    for (auto& t : replies) t.join();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.answer, 0x11);
    EXPECT_EQ(comm.GetWaitState(), S::Idle);
}

TEST(CommExchangeTest, TransmitFailureEndsAtOnce) {
    FakeComm comm;
    comm.onWrite = [&](const InterfaceMessage&) { comm.Receive({1, 0x70}); };
    for (S waiting : {S::FrameSent, S::QuerySent}) {
        const auto start = std::chrono::steady_clock::now();
        auto r = comm.SendAndWait(waiting, waiting == S::FrameSent ? kFrame : kQuery);
        EXPECT_LT(Elapsed(start), 400ms);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.state, S::TransmitFailed);
    }
    // Not a reply to a control message.
    comm.onWrite = [&](const InterfaceMessage&) {
        comm.Receive({1, 0x70});
        EXPECT_EQ(comm.GetWaitState(), S::ControlSent);
        comm.Receive({3, 0x82, 2, 1});
    };
    std::uint8_t major = 0, minor = 0;
    EXPECT_EQ(comm.QueryVersion(major, minor), 0);
}

TEST(CommExchangeTest, ObservedTrafficInterruptsTheExchange) {
    FakeComm comm;
    platform::Event wake(platform::ResetMode::Manual);
    comm.SetMonitorTarget(nullptr, &wake);

    // Another master's frame ends the exchange at once: the interface does not answer the
    // message it displaced, so nothing is waited for.
    comm.onWrite = [&](const InterfaceMessage&) { comm.Receive({3, 0x50, 0xFF, 0x05}); };
    auto r = comm.SendAndWait(S::QuerySent, kQuery);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.state, S::Interrupted);
    EXPECT_FALSE(r.sequenceOpen);
    EXPECT_EQ(comm.GetFullWaitCount(), 0u);
    ASSERT_EQ(comm.GetFifoCount(), 1u);
    EXPECT_TRUE(wake.IsSet());
    int bits = 0, flag = 9;
    std::int32_t frame = 0;
    ASSERT_TRUE(comm.PopMonitorFrame(bits, frame, flag));
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(frame, 0xFF05);
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(wake.IsSet());

    // A backward frame of another exchange interrupts too, and is not queued; nothing
    // acknowledges an interrupted exchange afterwards, not even a keep-alive.
    comm.onWrite = [&](const InterfaceMessage&) {
        comm.Receive({2, 0x66, 0x10});
        comm.Receive({1, 0x8A});
        comm.Receive({1, 0x64});
    };
    r = comm.SendAndWait(S::FrameSent, kFrame);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.state, S::Interrupted);
    EXPECT_FALSE(r.sequenceOpen);
    EXPECT_EQ(comm.GetFifoCount(), 0u);

    // The repeat is answered as any exchange.
    comm.onWrite = [&](const InterfaceMessage&) { comm.Receive({1, 0x64}); };
    EXPECT_TRUE(comm.SendAndWait(S::FrameSent, kFrame).ok);
    EXPECT_EQ(comm.GetFullWaitCount(), 0u);
}

TEST(CommExchangeTest, TheAnswerToAnotherMastersQueryInterruptsNothing) {
    FakeComm comm;
    // Another master's query breaks off the exchange; its answer comes during the repeat, which
    // the interface sent once the line was free.
    comm.onWrite = [&](const InterfaceMessage&) { comm.Receive({3, 0x54, 0x09, 0xA0}); };
    auto r = comm.SendAndWait(S::QuerySent, kQuery);
    EXPECT_EQ(r.state, S::Interrupted);
    comm.onWrite = [&](const InterfaceMessage&) {
        comm.Receive({2, 0x66, 0xC8});
        comm.Receive({2, 0x6D, 0x2A});
    };
    r = comm.SendAndWait(S::QuerySent, kQuery);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.answer, 0x2A);
    // Only the one answer: a second backward frame is another exchange's.
    comm.onWrite = [&](const InterfaceMessage&) { comm.Receive({2, 0x66, 0xC8}); };
    EXPECT_EQ(comm.SendAndWait(S::QuerySent, kQuery).state, S::Interrupted);
    // Seen outside any exchange, the query's answer still interrupts nothing after it.
    comm.onWrite = nullptr;
    comm.Receive({3, 0x5C, 0x21, 0x91});
    comm.onWrite = [&](const InterfaceMessage&) {
        comm.Receive({2, 0x66, 0x01});
        comm.Receive({1, 0x64});
    };
    EXPECT_TRUE(comm.SendAndWait(S::FrameSent, kFrame).ok);
    // A forward frame after an answered exchange changes nothing of it.
    comm.onWrite = [&](const InterfaceMessage&) {
        comm.Receive({2, 0x6D, 0x33});
        comm.Receive({3, 0x50, 0xFF, 0x05});
    };
    r = comm.SendAndWait(S::QuerySent, kQuery);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.answer, 0x33);
    EXPECT_EQ(comm.GetFullWaitCount(), 0u);
}

TEST(CommExchangeTest, ObservedFramesOutsideAnExchangeAreQueuedOnly) {
    FakeComm comm;
    comm.Receive({3, 0x5C, 0xC5, 0x9A});
    comm.Receive({3, 0x58, 0x01, 0x02});
    comm.Receive({3, 0x54, 0x03, 0x90});
    EXPECT_EQ(comm.GetWaitState(), S::Idle);
    const struct {
        int bits;
        std::int32_t frame;
        int flag;
    } expected[] = {{17, 0xC59A, 1}, {17, 0x0102, 0}, {16, 0x0390, 1}};
    for (const auto& e : expected) {
        int bits = 0, flag = 0;
        std::int32_t frame = 0;
        ASSERT_TRUE(comm.PopMonitorFrame(bits, frame, flag));
        EXPECT_EQ(bits, e.bits);
        EXPECT_EQ(frame, e.frame);
        EXPECT_EQ(flag, e.flag);
    }
}

TEST(CommExchangeTest, FailedWriteRestoresTheExchangeAndFollowUpsApply) {
    FakeComm comm;
    comm.onWrite = [&](const InterfaceMessage&) { comm.Receive({1, 0x64}); };
    auto r = comm.SendAndWait(S::FrameSent, kFrame, {.sequenceOpenWhenAcknowledged = false});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.sequenceOpen);  // the result is taken before the follow-up
    EXPECT_FALSE(comm.IsSequenceOpen());

    comm.writeFails = true;
    r = comm.SendAndWait(S::QuerySent, kQuery);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.state, S::Idle);
    EXPECT_FALSE(r.sequenceOpen);
    EXPECT_EQ(comm.GetLastSentType(), 0x54);

    comm.writeFails = false;
    comm.onWrite = [&](const InterfaceMessage&) { comm.Receive({1, 0x70}); };
    r = comm.SendAndWait(S::FrameSent, kFrame,
                         {.sequenceOpenWhenAcknowledged = std::nullopt, .idleWhenFailed = true});
    EXPECT_EQ(r.state, S::TransmitFailed);
    EXPECT_EQ(comm.GetWaitState(), S::Idle);
}

TEST(CommControlTest, VersionRequest) {
    FakeComm comm;
    std::uint8_t major = 0, minor = 0;
    comm.onWrite = [&](const InterfaceMessage&) { comm.Receive({3, 0x82, 2, 5}); };
    EXPECT_EQ(comm.QueryVersion(major, minor), 0);
    EXPECT_EQ(comm.Written(), (std::vector<Bytes>{{2, 0x82, 4}}));
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 5);

    // A reply that no version request waits for changes nothing.
    comm.Receive({3, 0x82, 7, 7});
    comm.onWrite = [&](const InterfaceMessage&) {
        comm.Receive({3, 0x82, 8, 8});
        comm.Receive({1, 0x64});
    };
    EXPECT_TRUE(comm.SendAndWait(S::FrameSent, kFrame).ok);
    comm.GetVersion(major, minor);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 5);

    // A short reply confirms with version 0.00.
    comm.onWrite = [&](const InterfaceMessage&) { comm.Receive({1, 0x82}); };
    EXPECT_EQ(comm.QueryVersion(major, minor), 0);
    EXPECT_EQ(major, 0);
    EXPECT_EQ(minor, 0);
}

TEST(CommControlTest, EndOfSequenceClosesTheSequence) {
    FakeComm comm;
    comm.onWrite = [&](const InterfaceMessage&) { comm.Receive({1, 0x8C}); };
    auto r = comm.SendAndWait(S::ControlSent, {0x8C});
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.sequenceOpen);
    EXPECT_EQ(comm.Written(), (std::vector<Bytes>{{1, 0x8C}}));
}

TEST(CommControlTest, UsbSerialNumber) {
    FakeComm comm;
    std::vector<std::string> confirmed;
    comm.SetSerialNumberSink([&](std::string m) { confirmed.push_back(std::move(m)); });
    comm.onWrite = [&](const InterfaceMessage& m) { comm.ProcessMessage(m.Wire()); };  // echoes

    EXPECT_TRUE(comm.SetUsbSerialNumber("123"));
    const Bytes sent = {13, 0x88, '0', '0', '0', '0', '0', '0', '0', '0', '0', '1', '2', '3'};
    EXPECT_EQ(comm.Written(), std::vector<Bytes>{sent});
    ASSERT_EQ(confirmed.size(), 1u);
    EXPECT_EQ(confirmed[0], std::string(sent.begin(), sent.end()));

    EXPECT_TRUE(comm.SetUsbSerialNumber("999999999999"));
    for (const char* bad : {"", "1234567890123", "12a", "-12", " 12"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(comm.SetUsbSerialNumber(bad));
    }
    EXPECT_EQ(comm.Written().size(), 2u);
    EXPECT_EQ(confirmed.size(), 2u);

    // A confirmation that no serial-number request waits for is not forwarded.
    comm.Receive({13, 0x88, '0', '0', '0', '0', '0', '0', '0', '0', '0', '1', '2', '3'});
    EXPECT_EQ(confirmed.size(), 2u);
}

TEST(CommControlTest, InterfaceRequestIsAnsweredWithoutDisturbingTheExchange) {
    FakeComm comm;
    comm.onWrite = [&](const InterfaceMessage&) {
        comm.Receive({1, 0x87});
        EXPECT_EQ(comm.GetWaitState(), S::QuerySent);
        EXPECT_TRUE(comm.IsSequenceOpen());
        EXPECT_EQ(comm.GetLastSentType(), 0x54);
        EXPECT_FALSE(comm.Acknowledged());
        comm.Receive({2, 0x6D, 1});
    };
    EXPECT_TRUE(comm.SendAndWait(S::QuerySent, kQuery).ok);
    EXPECT_EQ(comm.Written(), (std::vector<Bytes>{{4, 0x54, 0xFF, 0x90, 0x12}, {2, 0x82, 3}}));
}

TEST(CommFramingTest, SerialBytes) {
    FakeComm comm;
    comm.Feed({0xFF, 0x50, 0xFF, 0x05});  // idle byte, then the bare three-byte form
    EXPECT_EQ(comm.GetFifoCount(), 1u);
    comm.Feed({0x03, 0x50, 0x01, 0x02, 0x58, 0x03, 0x04});  // two messages in one read
    EXPECT_EQ(comm.GetFifoCount(), 3u);
    comm.Feed({0x00, 0x00, 0xFF});  // empty messages and idle
    EXPECT_EQ(comm.GetFifoCount(), 3u);

    comm.onWrite = [&](const InterfaceMessage&) { comm.Feed({0x02, 0x6D, 0x2A}); };
    EXPECT_EQ(comm.SendAndWait(S::QuerySent, kQuery).answer, 42);

    // A message of the greatest length is taken whole and the next one still frames.
    comm.PutRxByte(31);
    for (int i = 0; i < 31; ++i) comm.PutRxByte(0x73);
    comm.Feed({0x50, 0x05, 0x06});
    EXPECT_EQ(comm.GetFifoCount(), 4u);
    EXPECT_EQ(comm.GetDroppedMessageCount(), 0u);
}

TEST(CommFramingTest, MessagesAreCheckedAgainstTheirLength) {
    const std::pair<const char*, Bytes> cases[] = {
        {"frame with n below 3", {2, 0x50, 0xFF}},
        {"frame of one byte", {1, 0x54}},
        {"length byte beyond the bytes received", {3, 0x50, 0xFF}},
        {"length byte beyond 31", {40, 0x50, 1, 2}},
        {"backward frame without its byte", {1, 0x66}},
    };
    FakeComm comm;
    std::size_t dropped = 0;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(comm.ProcessMessage(bytes));
        EXPECT_EQ(comm.GetDroppedMessageCount(), ++dropped);
    }
    EXPECT_EQ(comm.GetFifoCount(), 0u);
    // Padding after the message (a USB report) is not read.
    EXPECT_TRUE(comm.ProcessMessage(Bytes{3, 0x50, 0xFF, 0x05, 0xAA, 0xBB}));
}

TEST(FrameFifoTest, CapacityAndWakeEvent) {
    CFrameFifo fifo;
    platform::Event wake(platform::ResetMode::Manual);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fifo.Push(16, i, 0));
    fifo.SetSignalEvent(&wake);
    EXPECT_TRUE(wake.IsSet());  // frames that waited before the target was given
    for (int i = 3; i < 500; ++i) EXPECT_TRUE(fifo.Push(16, i, 0));
    EXPECT_FALSE(fifo.Push(17, 500, 1));
    EXPECT_EQ(fifo.GetCount(), 500u);
    int bits = 0, flag = 0;
    std::int32_t frame = -1;
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(fifo.Pop(bits, frame, flag));
        ASSERT_EQ(frame, i);
        EXPECT_EQ(wake.IsSet(), i < 499);
    }
    EXPECT_FALSE(fifo.Pop(bits, frame, flag));
    EXPECT_TRUE(fifo.Push(17, 7, 1));
    EXPECT_TRUE(wake.IsSet());
}

TEST(FrameFifoTest, AFullQueueDropsTheObservedFrame) {
    FakeComm comm;
    const Bytes frame{3, 0x50, 0x01, 0x02};
    for (std::size_t i = 0; i < CFrameFifo::kCapacity; ++i) ASSERT_TRUE(comm.ProcessMessage(frame));
    EXPECT_FALSE(comm.ProcessMessage(frame));  // not queued
    EXPECT_EQ(comm.GetFifoCount(), CFrameFifo::kCapacity);
}

}  // namespace comm_test
