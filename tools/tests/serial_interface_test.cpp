// The serial transport and the driver against the emulated interface on a pseudo-terminal.

#include "network/dali_driver.h"
#include "network/serial_transport.h"
#include "platform/serial/port_names.h"
#include "tools/dali_emulator/emulated_interface.h"
#include "tools/tests/driver_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace serial_interface_test {

using namespace std::chrono_literals;
using dali_emulator::EmulatedInterface;
using dali_emulator::LineAnswer;
using dali_emulator::LineFrame;
using Message = EmulatedInterface::Message;

// Gives each test its own emulator and maps COM9 to that emulator's terminal, so the driver and
// CSerial open it by port name. SetUp leaves the driver closed, because some tests must first
// choose the version or silence the interface before Open() asks for it.
class SerialInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.Start());
        platform::SerialPortNames::Instance().Map("COM9", emu.SlavePath());
    }
    void TearDown() override { platform::SerialPortNames::Instance().Unmap("COM9"); }

    // For tests about what follows a successful open. Clearing the records drops the version
    // request that Open() sends, so message 0 and line frame 0 belong to the test itself.
    void OpenDriver() {
        ASSERT_EQ(driver.Open("COM9"), 0);
        emu.ClearRecords();
    }

    EmulatedInterface emu;
    CpDaliDriver driver;
};

TEST_F(SerialInterfaceTest, OpensWithTheLineSettingsAndAsksForTheVersion) {
    emu.SetVersion(2, 3);
    ASSERT_EQ(driver.Open("COM9"), 0);
    EXPECT_EQ(driver.GetTransportType(), 0);
    // In these messages the first byte counts the bytes after it: {2, 0x82, 4} is 0x82 and 4.
    // Comparing the whole list also shows that opening sends nothing else.
    EXPECT_EQ(emu.ReceivedMessages(), (std::vector<Message>{{2, 0x82, 4}}));
    int major = 0, minor = 0;
    EXPECT_EQ(driver.GetInterfaceVersion(major, minor), 0);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 3);

    termios tio{};
    ASSERT_TRUE(emu.SlaveSettings(tio));
    EXPECT_EQ(::cfgetispeed(&tio), B19200);
    EXPECT_EQ(::cfgetospeed(&tio), B19200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);

    // Nobody else gets the port while it is open.
    CSerial other;
    // 2 is also the result for COM4 below, which has no terminal mapped, so the code alone does
    // not tell a busy port from a missing one.
    EXPECT_EQ(other.Open("COM9"), 2);
}

TEST_F(SerialInterfaceTest, AnInterfaceOlderThan200IsRefusedAndThePortClosed) {
    emu.SetVersion(1, 50);
    EXPECT_EQ(driver.Open("COM9"), 4);
    int major = 0, minor = 0;
    EXPECT_EQ(driver.GetInterfaceVersion(major, minor), 2);  // the shell shows what was read
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 50);
    // An open port refuses a second CSerial with 2, so a 0 here proves that the refused driver let
    // go of the terminal.
    CSerial again;
    EXPECT_EQ(again.Open("COM9"), 0);
}

TEST_F(SerialInterfaceTest, OpenResults) {
    emu.SetAnswering(false);
    EXPECT_EQ(driver.Open("COM9"), 1);  // the version request went unanswered
    CSerial serial;
    EXPECT_EQ(serial.Open("COM"), 1);
    EXPECT_EQ(serial.Open("COM123456789012345678"), 1);
    EXPECT_EQ(serial.Open("COM4"), 2);
    // /dev/null can be opened but is no terminal, which has its own result, 5, apart from the 2
    // for a port that cannot be had.
    platform::SerialPortNames::Instance().Map("COM8", "/dev/null");
    EXPECT_EQ(serial.Open("COM8"), 5);
    platform::SerialPortNames::Instance().Unmap("COM8");
}

TEST_F(SerialInterfaceTest, FramesAndQueryAnswers) {
    // The line answers by the frame's high byte: 0x0390 gives 0x03 and so the byte 0x12, 0x0590
    // gives 0x05 and no answer, and 0xFF9A falls to the default, a collision. SendQuery() reports
    // the last two as 256 and 257, beyond any byte value.
    emu.SetLine([](const LineFrame& f) {
        switch (f.frame >> 8) {
        case 0x03: return LineAnswer::Byte(0x12);
        case 0x05: return LineAnswer::None();
        default: return LineAnswer::Collision();
        }
    });
    OpenDriver();
    // The answer may come in a reply of its own or inside the acknowledge; the caller must see the
    // same results either way.
    for (bool inAcknowledge : {false, true}) {
        SCOPED_TRACE(inAcknowledge);
        emu.SetAnswerInAcknowledge(inAcknowledge);
        std::uint16_t answer = 0;
        EXPECT_EQ(driver.SendQuery(4, 16, 0x0390, 0x12, answer), 0);
        EXPECT_EQ(answer, 0x12);
        EXPECT_EQ(driver.SendQuery(4, 16, 0x0590, 256, answer), 0);
        EXPECT_EQ(answer, 256);
        EXPECT_EQ(driver.SendQuery(4, 17, 0xFF9A, 257, answer), 0);
        EXPECT_EQ(answer, 257);
    }
    std::uint16_t twice = 0;
    EXPECT_EQ(driver.SendFrame(4, 16, 0xFF20, twice), 0);
    EXPECT_EQ(twice, 1);
    EXPECT_EQ(driver.SendFrame(2, 8, 0x42, twice), 0);
    EXPECT_EQ(driver.EndSequence(), 0);

    const auto frames = emu.LineFrames();
    // Two passes of three queries take indexes 0 to 5, then 0xFF20 is 6 and 0x42 is 7.
    // EndSequence() adds no line frame; it shows up as the last message instead.
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_EQ(frames[0].predicted, 0x12);
    EXPECT_EQ(frames[1].predicted, 256);
    EXPECT_EQ(frames[2].bits, 17);
    EXPECT_EQ(frames[2].predicted, 257);
    EXPECT_TRUE(frames[6].twice);
    // The caller's priority 4 reaches the interface as 2, so the two scales must not be mixed up
    // when reading these numbers.
    EXPECT_EQ(frames[6].priority, 2);
    EXPECT_EQ(frames[7].bits, 8);
    EXPECT_EQ(emu.ReceivedMessages().back(), (Message{1, 0x8C}));
}

TEST_F(SerialInterfaceTest, ObservedFramesWakeTheMarshaller) {
    OpenDriver();
    DriverMonitor monitor(driver);
    emu.InjectObservedFrame(16, 0xFF05, false, /*bare=*/true);
    emu.InjectObservedFrame(17, 0xC59A, true);
    ASSERT_EQ(monitor.wakeup.Wait(2000), platform::WaitResult::Signalled);
    ASSERT_EQ(monitor.Read(), 0);
    EXPECT_EQ(monitor.bits, 16);
    EXPECT_EQ(monitor.frame, 0xFF05u);
    EXPECT_EQ(monitor.flag, 0);
    // The wakeup promises just the first frame. The second may still be on its way, so it is
    // polled for up to 200 times 5 ms, one second.
    for (int i = 0; i < 200 && monitor.Read() != 0; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(monitor.bits, 17);
    EXPECT_EQ(monitor.frame, 0xC59Au);
    EXPECT_EQ(monitor.flag, 1);
    // Once the last frame is read nothing remains and the wakeup is cleared; left set, it would
    // wake a waiting thread for an empty queue.
    EXPECT_EQ(monitor.remaining, 0);
    EXPECT_FALSE(monitor.wakeup.IsSet());
}

TEST_F(SerialInterfaceTest, FailuresBecomeTheMarshallersCodes) {
    OpenDriver();
    std::uint16_t twice = 0, answer = 0, code = 0;

    emu.SetAnswering(false);  // the interface stops responding: ask the user
    // 2 says that the exchange failed, and GetLastFailure() tells why: 256 for an interface that
    // is silent, 258 for an exchange worth repeating.
    EXPECT_EQ(driver.SendFrame(4, 16, 0x0105, twice), 2);
    driver.GetLastFailure(&code);
    EXPECT_EQ(code, 256);
    emu.SetAnswering(true);

    emu.SetTransmitFailure(true);  // repeat
    EXPECT_EQ(driver.SendQuery(4, 16, 0x0190, 256, answer), 2);
    driver.GetLastFailure(&code);
    EXPECT_EQ(code, 258);
    emu.SetTransmitFailure(false);

    // Another master's frame instead of the answer: repeat, and the frame is queued.
    emu.SetMessageHook([&](const Message& m) {
        // 0x56 is the type byte of this 16-bit query. Returning true keeps the emulator from
        // answering it, so the injected frame is what arrives in place of the reply.
        if (m[1] != 0x56) return false;
        emu.InjectObservedFrame(16, 0x0120, false);
        return true;
    });
    EXPECT_EQ(driver.SendQuery(4, 16, 0x0190, 256, answer), 2);
    driver.GetLastFailure(&code);
    EXPECT_EQ(code, 258);
    int bits = 0, flag = 0, remaining = 0;
    std::uint32_t frame = 0;
    EXPECT_EQ(driver.ReadMonitor(bits, frame, flag, remaining), 0);
    EXPECT_EQ(frame, 0x0120u);
    emu.SetMessageHook(nullptr);

    // The same query succeeds once the hook is gone, so none of the earlier failures sticks to the
    // driver.
    EXPECT_EQ(driver.SendQuery(4, 16, 0x0190, 256, answer), 0);
}

TEST_F(SerialInterfaceTest, InterfaceRequestAndKeepAlives) {
    // With a keep-alive every 3 ms and replies held for 30 ms, about ten keep-alives fall into
    // each wait.
    emu.SetKeepAliveInterval(3ms);
    emu.SetReplyDelay(30ms);
    emu.SetLine([](const LineFrame&) { return LineAnswer::Byte(0x5A); });
    OpenDriver();
    emu.SendInterfaceRequest();
    ASSERT_TRUE(emu.WaitForMessages(1, 2000ms));
    // The driver replies to the interface's request by itself; the test makes no call for it.
    EXPECT_EQ(emu.ReceivedMessages()[0], (Message{2, 0x82, 3}));
    // Keep-alives arrive while each query waits; none of them stands in for the answer.
    for (int i = 0; i < 5; ++i) {
        std::uint16_t answer = 0;
        ASSERT_EQ(driver.SendQuery(4, 16, 0x0390, 256, answer), 0);
        EXPECT_EQ(answer, 0x5A);
    }
}

TEST_F(SerialInterfaceTest, ConcurrentCallersGetTheirOwnAnswers) {
    emu.SetLine([](const LineFrame& f) { return LineAnswer::Byte(static_cast<std::uint8_t>(f.frame >> 8)); });
    OpenDriver();
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 15; ++i) {
                // The callers use 0 to 14, 40 to 54, 80 to 94 and 120 to 134, so no two queries
                // share an address and all fit a byte. The line echoes the high byte: caller 2 at
                // i = 5 sends 0x5590 and must get 0x55, and a swapped answer counts as wrong.
                const auto address = static_cast<std::uint8_t>(t * 40 + i);
                std::uint16_t answer = 0;
                if (driver.SendQuery(4, 16, (address << 8) | 0x90u, 256, answer) != 0 || answer != address)
                    ++wrong;
            }
        });
    }
    for (auto& c : callers) c.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(SerialInterfaceTest, CloseWaitsForTheExchangeInProgress) {
    emu.SetLine([](const LineFrame&) { return LineAnswer::Byte(7); });
    OpenDriver();
    emu.SetReplyDelay(150ms);
    int result = -1;
    std::uint16_t answer = 0;
    std::thread marshaller([&] { result = driver.SendQuery(4, 16, 0x0390, 256, answer); });
    // Close() must meet a query already under way, so wait until the emulator has received it; the
    // 150 ms delay then holds the reply back while Close() runs.
    ASSERT_TRUE(emu.WaitForMessages(1, 2000ms));
    driver.Close();
    marshaller.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(answer, 7);
    std::uint16_t twice = 0;
    // 1 means that the driver is closed, unlike the 2 of an exchange that failed.
    EXPECT_EQ(driver.SendFrame(4, 16, 0x0105, twice), 1);
    CSerial again;  // the port was really closed
    EXPECT_EQ(again.Open("COM9"), 0);
}

TEST_F(SerialInterfaceTest, TheReaderSurvivesAHangUpAndStops) {
    CSerial serial;
    ASSERT_EQ(serial.Open("COM9"), 0);
    emu.Stop();  // the other end goes away: reads fail, and the reader must not spin or hang
    // Gives the reader time to run into the failing reads before Close() has to stop it.
    std::this_thread::sleep_for(120ms);
    const auto start = std::chrono::steady_clock::now();
    serial.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace serial_interface_test
