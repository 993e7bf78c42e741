// The USB transport with its reader thread, through the driver, on a fake HID device that
// answers as an interface does.

#include "network/dali_driver.h"
#include "network/hid_transport.h"
#include "network/tests/fake_hid.h"
#include "tools/tests/driver_monitor.h"

#include <gtest/gtest.h>

#include <mutex>

namespace hid_interface_test {

using namespace std::chrono_literals;
using Bytes = FakeHidDevice::Bytes;

constexpr std::uint16_t kVendor = 0x1234;

// Answers each output report as an interface would, by queueing an input report.
void BehaveAsInterface(FakeHidDevice& device, std::uint8_t major, std::uint8_t minor, std::uint8_t answer) {
    // The hook runs on every write and queues the input itself. Bytes are read from index 1 up
    // because index 0 holds the report number: report[1] is the message length, report[2] its
    // type.
    device.SetOnWrite([&device, major, minor, answer](const Bytes& report) {
        const std::uint8_t type = report[2];
        if (type == 0x82 && report[3] == 4) {
            device.QueueInput(device.Padded({3, 0x82, major, minor}));
        } else if (type == 0x88 || type == 0x8C) {
            // The serial number test relies on this echo: the driver passes the returned message
            // on to Host::OnSerialNumberReply.
            device.QueueInput(report);  // the same message back (reports are of one length here)
        } else if ((type & 0x74) == 0x54) {
            // The mask ignores bits 0x80, 0x08 and the lowest two, so related query types match
            // too. The 0xD2 of SendFrame gives 0x50, not 0x54, and falls through to the plain
            // acknowledgement below.
            device.QueueInput(device.Padded({2, 0x6D, answer}));
        } else if (type != 0x82) {
            // A 0x82 request other than 4 gets no input at all, such as the {2, 0x82, 3} that the
            // driver sends in answer to 0x87.
            device.QueueInput(device.Padded({1, 0x64}));
        }
    });
}

class Host : public IDaliDriverHost {
public:
    CHidDeviceList* GetHidDeviceList() override { return list; }
    void OnSerialNumberReply(std::string message) override {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(message));
    }
    // Returns a copy made under the lock, so a test can poll it while a reply is being added from
    // another thread.
    std::vector<std::string> Replies() {
        std::lock_guard lock(mutex);
        return replies;
    }
    CHidDeviceList* list = nullptr;
    std::mutex mutex;
    std::vector<std::string> replies;
};

class HidInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUsbVendorId(kVendor);
        auto fake = std::make_unique<FakeHidEnumerator>();
        fake->devices = {{"/dev/hidraw5", kVendor, 0x0510, L"000000000017", L"DALI USB"}};
        // Runs when the driver opens the device, so the device pointer is null before Open. It
        // does not own the device and must not be used after Close.
        fake->open = [this](std::string_view) {
            auto d = std::make_unique<FakeHidDevice>(65, 65);
            device = d.get();
            BehaveAsInterface(*device, 1, 50, 0x2A);
            return d;
        };
        list = std::make_unique<CHidDeviceList>(std::move(fake));
        host.list = list.get();
    }
    // The vendor id outlives the fixture, so it is reset here to keep it from reaching other
    // tests.
    void TearDown() override { SetUsbVendorId(std::nullopt); }

    FakeHidDevice* device = nullptr;
    std::unique_ptr<CHidDeviceList> list;
    Host host;
};

TEST_F(HidInterfaceTest, OpensWhateverTheVersionAndExchanges) {
    CpDaliDriver driver(&host);
    ASSERT_EQ(driver.Open("DALI USB #17"), 0);  // 1.50: not checked on USB
    EXPECT_EQ(driver.GetTransportType(), 1);
    int major = 0, minor = 0;
    EXPECT_EQ(driver.GetInterfaceVersion(major, minor), 0);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 50);

    std::uint16_t answer = 0, twice = 0;
    EXPECT_EQ(driver.SendQuery(4, 16, 0xFF90, 256, answer), 0);
    EXPECT_EQ(answer, 0x2A);
    EXPECT_EQ(driver.SendFrame(4, 16, 0xFF20, twice), 0);
    EXPECT_EQ(twice, 1);
    EXPECT_EQ(driver.EndSequence(), 0);
    const auto written = device->Written();
    // The version request sent by Open, the query, the frame and the end of sequence, in that
    // order; index 2 below is therefore SendFrame's report.
    ASSERT_EQ(written.size(), 4u);
    for (const auto& report : written) {
        EXPECT_EQ(report.size(), 65u);
        EXPECT_EQ(report[0], 0);
    }
    // Length 3 counts the type and the two frame bytes; 0xFF20 goes out high byte first.
    EXPECT_EQ(Bytes(written[2].begin(), written[2].begin() + 5), (Bytes{0, 3, 0xD2, 0xFF, 0x20}));

    // Must exist before the input is queued, since its constructor gives the driver the event to
    // set.
    DriverMonitor monitor(driver);
    device->QueueInput(device->Padded({3, 0x58, 0x01, 0x02}));
    ASSERT_EQ(monitor.wakeup.Wait(2000), platform::WaitResult::Signalled);
    ASSERT_EQ(monitor.Read(), 0);
    EXPECT_EQ(monitor.bits, 17);
    EXPECT_EQ(monitor.frame, 0x0102u);

    driver.Close();  // joins the reader and deletes the device
    EXPECT_EQ(driver.SendFrame(4, 16, 0xFF20, twice), 1);
}

TEST_F(HidInterfaceTest, InterfaceRequestAndSerialNumber) {
    CpDaliDriver driver(&host);
    ASSERT_EQ(driver.Open("DALI USB #17"), 0);
    device->QueueInput(device->Padded({1, 0x87}));
    // The request is handled on the reader thread, so the test polls for up to 400 × 5 ms = 2 s;
    // on a timeout the size check below fails.
    for (int i = 0; i < 400 && device->Written().size() < 2; ++i) std::this_thread::sleep_for(5ms);
    const auto written = device->Written();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(Bytes(written[1].begin(), written[1].begin() + 4), (Bytes{0, 2, 0x82, 3}));

    EXPECT_TRUE(driver.SetUsbSerialNumber("123"));
    for (int i = 0; i < 400 && host.Replies().empty(); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(host.Replies().size(), 1u);
    // 0x0D is 13: the type byte plus twelve digits, "123" having been filled up with leading
    // zeros.
    EXPECT_EQ(host.Replies()[0], std::string("\x0D\x88") + "000000000123");
}

TEST_F(HidInterfaceTest, AWriteFailureStopsTheReaderAndFailsTheExchange) {
    CpDaliDriver driver(&host);
    ASSERT_EQ(driver.Open("DALI USB #17"), 0);
    // Set after Open, whose version request has to get through.
    device->SetWriteFails(true);
    std::uint16_t twice = 0, code = 0;
    EXPECT_EQ(driver.SendFrame(4, 16, 0x0105, twice), 2);
    driver.GetLastFailure(&code);
    EXPECT_EQ(code, 256);
    EXPECT_TRUE(device->Cancelled());
    device->SetWriteFails(false);
    // Still 2 although writes would work again: the failure lasts while the driver stays open. A
    // closed driver returns 1 instead.
    EXPECT_EQ(driver.SendFrame(4, 16, 0x0105, twice), 2);  // the device is not used again
    const auto start = std::chrono::steady_clock::now();
    driver.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

}  // namespace hid_interface_test
