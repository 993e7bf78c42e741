/*
 * Exercises the DALI driver from its public calls down to the bytes handed to the transport, and
 * back from interface replies to result and failure codes. Most tests take a driver over a fake
 * transport, whose write callback plays the interface: it receives the reply while the driver's
 * call is still running, so a test needs no second thread. Assertions then compare the recorded
 * messages, the returned code and the stored failure. Later tests cover opening by name against a
 * fake USB list, and the path of a serial-number reply to the host, which may cross threads.
 * Settings shared by the whole process are put back at the end of the tests that change them.
 */
#include "network/dali_driver.h"
#include "network/hid_transport.h"
#include "network/tests/fake_comm.h"
#include "network/tests/fake_hid.h"
#include "platform/serial/port_names.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/bridge/gui_bridge.h"

namespace dali_driver_test {

using Bytes = FakeComm::Bytes;
using S = CommWaitState;

// A driver over a fake transport whose interface acknowledges or answers every message.
struct DriverFixture {
    // The raw pointer is taken before the transport moves into the driver, which owns it from then
    // on. Use it only while the driver still holds that transport.
    DriverFixture() {
        auto t = std::make_unique<FakeComm>();
        comm = t.get();
        driver = std::make_unique<CpDaliDriver>(std::move(t));
        Acknowledge();
    }
    void Acknowledge(std::uint8_t queryAnswer = 0x33) {
        comm->onWrite = [this, queryAnswer](const InterfaceMessage& m) {
            // End of sequence is confirmed with its own type. The mask then limits value answers
            // to 16- and 17-bit queries: 0x54 & 0x70 and 0x5F & 0x70 both give 0x50, while the
            // 8-bit type 0x4F gives 0x40 and gets the plain acknowledgement like the remaining
            // messages.
            if (m.Type() == 0x8C) {
                comm->Receive({1, 0x8C});
            } else if (m.Type() & kFrameQueryBit && (m.Type() & 0x70) == 0x50) {
                comm->Receive({2, 0x6D, queryAnswer});
            } else {
                comm->Receive({1, 0x64});
            }
        };
    }
    FakeComm* comm;
    std::unique_ptr<CpDaliDriver> driver;
};

// Records replies in order of arrival and offers no USB device list until a test sets one. The
// list is not owned, so it must outlive its use by the driver.
class Host : public IDaliDriverHost {
public:
    CHidDeviceList* GetHidDeviceList() override { return list; }
    void OnSerialNumberReply(std::string message) override { replies.push_back(std::move(message)); }
    CHidDeviceList* list = nullptr;
    std::vector<std::string> replies;
};

TEST(DaliDriverTest, FrameMessages) {
    struct Case {
        const char* name;
        int bits;
        std::uint32_t frame;
        int priority;
        Bytes wire;
        std::uint16_t sentTwice;
    };
    // The first wire byte is the length, the second the type. For 16 bits the type is 0x50 plus
    // the mapped priority, for 17 bits 0x58, and 0x80 is added for a command sent twice. RESET at
    // priority 4 maps to 2, so 0x50 + 2 + 0x80 = 0xD2. The 8-bit form knows only two types here:
    // 0x4F at priority 4, 0x4D at 2 and 3.
    const Case cases[] = {
        {"16-bit broadcast RESET", 16, 0xFF20, 4, {3, 0xD2, 0xFF, 0x20}, 1},
        {"17-bit Enable Write E2", 17, 0x0384, 4, {3, 0x5A, 0x03, 0x84}, 0},
        {"17-bit command 45", 17, 0x032D, 4, {3, 0xDA, 0x03, 45}, 1},
        {"16-bit direct level, continuing", 16, 0x02FE, 2, {3, 0x50, 0x02, 0xFE}, 0},
        {"16-bit INITIALISE at priority 5", 16, 0xA500, 5, {3, 0xD3, 0xA5, 0x00}, 1},
        {"8-bit frame, new request", 8, 0x0042, 4, {2, 0x4F, 0x42}, 0},
        {"8-bit frame, continuing", 8, 0x0042, 2, {2, 0x4D, 0x42}, 0},
        {"8-bit frame, priority 3", 8, 0x0042, 3, {2, 0x4D, 0x42}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case keeps the written list down to this case's single message.
        DriverFixture f;
        // Starts at a value the driver never reports here, so an output left unwritten shows up.
        std::uint16_t twice = 9;
        EXPECT_EQ(f.driver->SendFrame(c.priority, c.bits, c.frame, twice), 0);
        EXPECT_EQ(twice, c.sentTwice);
        EXPECT_EQ(f.comm->Written(), std::vector<Bytes>{c.wire});
    }
    DriverFixture f;
    std::uint16_t twice = 9;
    // An unsupported width is refused with 3 before anything is written, and the output is still
    // cleared.
    EXPECT_EQ(f.driver->SendFrame(4, 12, 0xFF20, twice), 3);
    EXPECT_EQ(twice, 0);
    EXPECT_TRUE(f.comm->Written().empty());
}

TEST(DaliDriverTest, QueryMessagesCarryThePrediction) {
    struct Case {
        const char* name;
        int bits;
        std::uint32_t frame;
        int priority;
        std::uint16_t predicted;
        Bytes wire;
    };
    // The prediction decides the message length: a value adds one byte (length 4), 256 for no
    // answer adds nothing (length 3), and 257 for several adds two 0xFF bytes (length 5). The type
    // follows the same sum with 4 added for a query: 17 bits at priority 5 gives 0x58 + 4 + 3 =
    // 0x5F.
    const Case cases[] = {
        {"QUERY STATUS predicted 0x12", 16, 0xFF90, 2, 0x12, {4, 0x54, 0xFF, 0x90, 0x12}},
        {"predicted none", 16, 0x0391, 4, 256, {3, 0x56, 0x03, 0x91}},
        {"predicted several", 16, 0x0391, 4, 257, {5, 0x56, 0x03, 0x91, 0xFF, 0xFF}},
        {"17-bit Read E2", 17, 0x039A, 5, 7, {4, 0x5F, 0x03, 0x9A, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriverFixture f;
        std::uint16_t answer = 0;
        EXPECT_EQ(f.driver->SendQuery(c.priority, c.bits, c.frame, c.predicted, answer), 0);
        // The answer comes from the interface, not from the prediction, which differs from 0x33 in
        // every case.
        EXPECT_EQ(answer, 0x33);
        EXPECT_EQ(f.comm->Written(), std::vector<Bytes>{c.wire});
    }
}

TEST(DaliDriverTest, MapPriority) {
    // Values outside 1 to 5 fall back to 2, the same result as for 1 and 4.
    const std::pair<int, int> table[] = {{0, 2}, {1, 2}, {2, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 2}, {-1, 2}};
    for (auto [marshal, interface] : table)
        EXPECT_EQ(CpDaliDriver::MapPriority(marshal), interface) << marshal;
}

TEST(DaliDriverTest, FailureCodeTable) {
    struct Case {
        bool flag;
        S state;
        int failure;
    };
    // The flag changes the meaning of a state: an interruption is 257 with it and 258 without,
    // while a failed transmission is 258 with it and 256 without. Without the flag, a state that
    // is still waiting also counts as 258.
    const Case table[] = {
        {true, S::Interrupted, 257},    {true, S::TransmitFailed, 258},  {true, S::NoAcknowledge, 256},
        {true, S::Idle, 256},           {true, S::QuerySent, 256},       {false, S::FrameSent, 258},
        {false, S::QuerySent, 258},     {false, S::ControlSent, 258},    {false, S::Interrupted, 258},
        {false, S::NoAcknowledge, 256}, {false, S::TransmitFailed, 256}, {false, S::Idle, 256},
    };
    for (const auto& c : table)
        EXPECT_EQ(CpDaliDriver::FailureFromExchange(c.flag, c.state), c.failure)
            << c.flag << " " << static_cast<int>(c.state);
}

TEST(DaliDriverTest, FailuresThroughTheTransport) {
    DriverFixture f;
    std::uint16_t code = 0, twice = 0, answer = 77;

    f.comm->onWrite = [&](const InterfaceMessage&) { f.comm->Receive({1, 0x70}); };
    EXPECT_EQ(f.driver->SendFrame(4, 16, 0x0105, twice), 2);
    EXPECT_EQ(f.driver->GetLastFailure(&code), 0);
    EXPECT_EQ(code, 258);
    EXPECT_EQ(f.comm->GetWaitState(), S::Idle);  // back to idle inside the exchange

    f.comm->onWrite = nullptr;  // silence
    EXPECT_EQ(f.driver->SendQuery(4, 16, 0x0190, 256, answer), 2);
    // A failed query leaves the caller's answer untouched.
    EXPECT_EQ(answer, 77);
    f.driver->GetLastFailure(&code);
    EXPECT_EQ(code, 256);

    f.comm->onWrite = [&](const InterfaceMessage&) { f.comm->Receive({3, 0x50, 0xFF, 0x05}); };
    EXPECT_EQ(f.driver->SendQuery(4, 16, 0x0190, 256, answer), 2);
    f.driver->GetLastFailure(&code);
    // Interrupted by another master's frame: 258 is the table's value for a cleared flag; a set
    // flag would give 257.
    EXPECT_EQ(code, 258);

    f.Acknowledge();
    // A successful send clears the failure kept from the calls before it.
    EXPECT_EQ(f.driver->SendFrame(4, 16, 0x0105, twice), 0);
    f.driver->GetLastFailure(&code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(f.driver->GetLastFailure(nullptr), 3);
}

TEST(DaliDriverTest, SequenceStaysOpenAtInterfacePriorityZero) {
    DriverFixture f;
    std::uint16_t twice = 0;
    // Priority 2 maps to interface priority 0, which leaves the sequence open until it is ended
    // explicitly. Priority 4 below maps to 2 and closes it with the acknowledgement.
    ASSERT_EQ(f.driver->SendFrame(2, 16, 0x0105, twice), 0);
    EXPECT_TRUE(f.driver->IsSequenceOpen());
    EXPECT_EQ(f.driver->EndSequence(), 0);
    EXPECT_FALSE(f.driver->IsSequenceOpen());
    EXPECT_EQ(f.comm->Written().back(), (Bytes{1, 0x8C}));

    ASSERT_EQ(f.driver->SendFrame(4, 16, 0x0105, twice), 0);
    EXPECT_FALSE(f.driver->IsSequenceOpen());

    // With no confirmation from the interface, ending the sequence reports 2.
    f.comm->onWrite = nullptr;
    EXPECT_EQ(f.driver->EndSequence(), 2);
}

TEST(DaliDriverTest, ObservedFramesAndVersion) {
    DriverFixture f;
    platform::Event wake(platform::ResetMode::Manual);
    f.driver->SetMonitorTarget(nullptr, &wake);  // needs the marshaller too
    f.comm->Receive({3, 0x5C, 0xC5, 0x9A});
    EXPECT_FALSE(wake.IsSet());
    // With both arguments given the event is set at once, because the frame received above is
    // already queued.
    f.driver->SetMonitorTarget(reinterpret_cast<CDaliMarshaller*>(&wake), &wake);
    EXPECT_TRUE(wake.IsSet());
    f.comm->Receive({3, 0x50, 0x01, 0x02});

    int bits = 0, flag = 0, remaining = 0;
    std::uint32_t frame = 0;
    ASSERT_EQ(f.driver->ReadMonitor(bits, frame, flag, remaining), 0);
    EXPECT_EQ(bits, 17);
    EXPECT_EQ(frame, 0xC59Au);
    EXPECT_EQ(flag, 1);
    // The count is taken after the removal, so the first of two frames reports 1 left.
    EXPECT_EQ(remaining, 1);
    ASSERT_EQ(f.driver->ReadMonitor(bits, frame, flag, remaining), 0);
    EXPECT_EQ(remaining, 0);
    EXPECT_FALSE(wake.IsSet());
    EXPECT_EQ(f.driver->ReadMonitor(bits, frame, flag, remaining), 2);

    f.comm->SetVersion(2, 10);
    int major = 0, minor = 0;
    EXPECT_EQ(f.driver->GetInterfaceVersion(major, minor), 0);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 10);
}

TEST(DaliDriverTest, WithoutTransport) {
    CpDaliDriver driver;
    std::uint16_t twice = 5, answer = 5, code = 5;
    int bits = 0, flag = 0, remaining = 0, major = 0, minor = 0;
    std::uint32_t frame = 0;
    EXPECT_EQ(driver.SendFrame(4, 16, 0x0105, twice), 1);
    EXPECT_EQ(twice, 0);
    EXPECT_EQ(driver.SendQuery(4, 16, 0x0190, 256, answer), 2);
    EXPECT_EQ(driver.ReadMonitor(bits, frame, flag, remaining), 2);
    EXPECT_EQ(driver.GetInterfaceVersion(major, minor), 2);
    EXPECT_EQ(driver.EndSequence(), 1);
    EXPECT_FALSE(driver.SetUsbSerialNumber("1"));
    // Calls refused for lack of a transport store no failure, so the code reads 0.
    EXPECT_EQ(driver.GetLastFailure(&code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(driver.GetTransportType(), -1);

    DriverFixture f;
    f.driver->Close();
    EXPECT_EQ(f.driver->SendFrame(4, 16, 0x0105, twice), 1);
    // Closing twice must be harmless.
    f.driver->Close();
}

TEST(DaliDriverTest, OpenChoosesTheTransportByName) {
    Host host;
    // The vendor ID applies to the whole process, so the test resets it on its last line.
    SetUsbVendorId(0x1234);
    auto fake = std::make_unique<FakeHidEnumerator>();
    fake->devices = {{"/dev/hidraw1", 0x1234, 0x0510, L"5", L"DALI USB"},
                     {"/dev/hidraw2", 0x1234, 0x0510, L"6", L"COM adapter"}};
    // Kept before ownership passes to the list, so that the open attempts can be inspected later.
    auto* enumerator = fake.get();
    CHidDeviceList list(std::move(fake));
    host.list = &list;

    CpDaliDriver driver(&host);
    platform::SerialPortNames::Instance().Map("COM7", "/dev/quorell-no-such-port");
    EXPECT_EQ(driver.Open("COM7"), 2);  // a mapped serial port that cannot be opened
    EXPECT_EQ(driver.GetTransportType(), 0);
    // The port table is a singleton; a mapping left behind would reach other tests.
    platform::SerialPortNames::Instance().Unmap("COM7");
    EXPECT_EQ(driver.Open("COM3"), 1);  // not a mapped port, and no USB interface of that name
    EXPECT_EQ(driver.GetTransportType(), -1);
    EXPECT_EQ(driver.Open("DALI USB #9"), 1);  // not in the list
    EXPECT_EQ(driver.Open(""), 1);
    EXPECT_EQ(driver.Open("COM adapter #6"), 1);  // a USB interface, though its name holds COM
    // A path names a port only when it is a serial device present; the machine's own ports
    // (which another process may hold) are kept out by an empty device folder.
    platform::SerialPortNames::Instance().SetDeviceFolders(
        {"/nonexistent-quorell-dev", "/nonexistent-quorell-sys"});
    EXPECT_EQ(driver.Open("/nonexistent-quorell-dev/ttyS0"), 1);
    platform::SerialPortNames::Instance().SetDeviceFolders({});
    EXPECT_EQ(driver.Open("DALI USB #5"), 1);  // listed, but the device cannot be opened
    // Only the two listed names got as far as opening a device, in the order they were asked for.
    // The other names failed earlier, although they return the same code 1.
    EXPECT_EQ(enumerator->opened, (std::vector<std::string>{"/dev/hidraw2", "/dev/hidraw1"}));

    CpDaliDriver noHost;
    // Without a host there is no device list to search, so even a listed name fails.
    EXPECT_EQ(noHost.Open("DALI USB #5"), 1);
    SetUsbVendorId(std::nullopt);
}

TEST(DaliDriverTest, SerialNumberReplyReachesTheHost) {
    Host host;
    auto t = std::make_unique<FakeComm>();
    FakeComm* comm = t.get();
    CpDaliDriver driver(std::move(t), &host);
    comm->onWrite = [&](const InterfaceMessage& m) { comm->ProcessMessage(m.Wire()); };
    EXPECT_TRUE(driver.SetUsbSerialNumber("42"));
    // Without a GUI thread registered, the bridge runs the post at once.
    ASSERT_EQ(host.replies.size(), 1u);
    // Skips the length and type bytes; the number itself is padded with zeros to twelve digits.
    EXPECT_EQ(host.replies[0].substr(2), "000000000042");
}

TEST(DaliDriverTest, SerialNumberReplyIsPostedToTheGuiThread) {
    struct GuiHost : Host {
        void OnSerialNumberReply(std::string message) override {
            thread = std::this_thread::get_id();
            Host::OnSerialNumberReply(std::move(message));
        }
        std::thread::id thread;
    } host;
    auto t = std::make_unique<FakeComm>();
    FakeComm* comm = t.get();
    CpDaliDriver driver(std::move(t), &host);
    comm->onWrite = [&](const InterfaceMessage& m) { comm->ProcessMessage(m.Wire()); };
    platform::GuiBridge& bridge = platform::GuiBridge::Instance();
    // Makes this thread the GUI thread, so a reply arriving on another one is queued rather than
    // run there.
    bridge.RegisterGuiThread();
    // The reply arrives on another thread, which does not wait for the dialog.
    std::thread reader([&] { EXPECT_TRUE(driver.SetUsbSerialNumber("42")); });
    // The join returns although nothing has run the queue yet, which proves that the sender does
    // not wait for the host.
    reader.join();
    EXPECT_TRUE(host.replies.empty());
    EXPECT_EQ(bridge.RunPending(), 1u);
    // Comes before the ASSERT, which would leave the test early on failure and skip it.
    bridge.SetHeadless();
    ASSERT_EQ(host.replies.size(), 1u);
    EXPECT_EQ(host.replies[0].substr(2), "000000000042");
    EXPECT_EQ(host.thread, std::this_thread::get_id());
}

}  // namespace dali_driver_test
