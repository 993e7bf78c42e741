#include "network/hid_transport.h"
#include "network/tests/fake_hid.h"
#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace hid_transport_test {

using Bytes = FakeHidDevice::Bytes;
using S = CommWaitState;

struct HidFixture {
    explicit HidFixture(std::size_t in = 9, std::size_t out = 9) {
        auto d = std::make_unique<FakeHidDevice>(in, out);
        device = d.get();
        hid = std::make_unique<CHid>(std::move(d), "DALI USB #1", "/dev/hidraw7");
    }
    // The interface answers each report written with this input report.
    void AnswerWith(Bytes report) {
        device->SetOnWrite([this, report](const Bytes&) { hid->HandleInputReport(report); });
    }
    FakeHidDevice* device;
    std::unique_ptr<CHid> hid;
};

platform::HidDeviceInfo Device(std::string path, std::uint16_t vid, std::uint16_t pid, std::wstring serial,
                               std::wstring product = L"DALI USB") {
    return {std::move(path), vid, pid, std::move(serial), std::move(product)};
}

TEST(HidTransportTest, OutputReportIsIdMessageAndZeroPadding) {
    HidFixture f(9, 9);
    f.AnswerWith(f.device->Padded({1, 0x64}));
    EXPECT_TRUE(f.hid->SendAndWait(S::FrameSent, {0x52, 0xFF, 0x20}).ok);
    f.AnswerWith(f.device->Padded({1, 0x6B}));
    EXPECT_TRUE(f.hid->SendAndWait(S::QuerySent, {0x54, 0x01, 0x90, 0x12, 0x34, 0x56, 0x78}).ok);
    EXPECT_EQ(f.device->Written(), (std::vector<Bytes>{{0x00, 3, 0x52, 0xFF, 0x20, 0, 0, 0, 0},
                                                       {0x00, 7, 0x54, 0x01, 0x90, 0x12, 0x34, 0x56, 0x78}}));
}

TEST(HidTransportTest, MessageLongerThanTheReportIsNotWritten) {
    HidFixture f(8, 8);
    EXPECT_EQ(f.hid->WriteReport({0x54, 1, 2, 3, 4, 5, 6, 7}), -1);  // 9 bytes with its length byte
    EXPECT_FALSE(f.hid->SetUsbSerialNumber("123"));                  // 14 bytes
    EXPECT_TRUE(f.device->Written().empty());
    EXPECT_EQ(f.hid->WriteReport({0x54, 1, 2, 3, 4, 5}), 8);  // 7 bytes fit exactly

    HidFixture none(8, 0);
    EXPECT_EQ(none.hid->WriteReport({0x8C}), -1);
}

TEST(HidTransportTest, InputReportsAreCheckedBeforeTheyAreRead) {
    HidFixture f(9, 9);
    f.hid->HandleInputReport(Bytes{0, 3, 0x50, 0xFF, 0x05, 0, 0, 0, 0});
    ASSERT_EQ(f.hid->GetFifoCount(), 1u);
    int bits = 0, flag = 0;
    std::int32_t frame = 0;
    ASSERT_TRUE(f.hid->PopMonitorFrame(bits, frame, flag));
    EXPECT_EQ(frame, 0xFF05);

    const std::pair<const char*, Bytes> dropped[] = {
        {"zero length byte", {0, 0, 0x50, 0xFF, 0x05}},
        {"three bytes", {0, 3, 0x50}},
        {"empty", {}},
        {"length byte beyond the report", {0, 5, 0x50, 0xFF, 0x05}},
        {"length byte beyond a message", Bytes(64, 0x28)},
    };
    for (const auto& [name, report] : dropped) {
        SCOPED_TRACE(name);
        f.hid->HandleInputReport(report);
        EXPECT_EQ(f.hid->GetFifoCount(), 0u);
    }
    EXPECT_EQ(f.hid->GetDroppedMessageCount(), 2u);

    // A long report carries at most one message of 32 bytes; the rest is padding.
    Bytes longReport(65, 0xEE);
    longReport[0] = 0;
    longReport[1] = 3;
    longReport[2] = 0x58;
    f.hid->HandleInputReport(longReport);
    EXPECT_EQ(f.hid->GetFifoCount(), 1u);
}

TEST(HidTransportTest, QueryAnswerArrivesInAPaddedReport) {
    HidFixture f(65, 65);
    f.AnswerWith(f.device->Padded({2, 0x6D, 0x2A}));
    auto r = f.hid->SendAndWait(S::QuerySent, {0x54, 0xFF, 0x90});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.answer, 42);
}

TEST(HidTransportTest, WriteFailureRetiresTheDevice) {
    HidFixture f;
    f.device->SetWriteFails(true);
    EXPECT_EQ(f.hid->WriteReport({0x8C}), 0);
    EXPECT_TRUE(f.hid->HasFailed());
    EXPECT_TRUE(f.device->Cancelled());  // the reader ends instead of failing in a loop
    f.device->SetWriteFails(false);
    EXPECT_FALSE(f.hid->SendAndWait(S::ControlSent, {0x8C}).ok);
    EXPECT_TRUE(f.device->Written().empty());
}

TEST(HidTransportTest, OpenWithoutUsableReportsStartsNothing) {
    CHid noDevice(nullptr, "x", "y");
    EXPECT_EQ(noDevice.Open("x"), 0);
    EXPECT_FALSE(noDevice.SendAndWait(S::ControlSent, {0x82, 4}).ok);
    EXPECT_EQ(noDevice.GetTransportType(), 1);
}

TEST(HidDisplayNameTest, ProductAndSerialNumber) {
    struct Case {
        std::wstring product, serial;
        std::string name;
    };
    const Case cases[] = {
        {L"DALI USB", L"000000000123", "DALI USB #123"},
        {L"DALI USB", L"999999999999", "DALI USB #999999999999"},  // beyond 32 bits
        {L"DALI USB", L"99999999999999999999999", "DALI USB #9223372036854775807"},
        {L"DALI USB", L"ABC", "DALI USB #0"},
        {L"DALI USB", L"", "DALI USB #0"},
        {L"DALI USB", L"42x", "DALI USB #42"},
        {L"\u0141\u00C9x", L"7", "A\xC9x #7"},  // the low byte of each unit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetHidDisplayName(Device("p", 1, 2, c.serial, c.product)), c.name);
    }
    const auto longName = GetHidDisplayName(Device("p", 1, 2, L"1", std::wstring(300, L'x')));
    EXPECT_EQ(longName, std::string(CHidDeviceList::kMaxName, 'x'));
}

TEST(HidDeviceListTest, ListsOnlyTheMakersInterfaces) {
    SetUsbVendorId(0x1234);
    auto fake = std::make_unique<FakeHidEnumerator>();
    fake->devices = {
        Device("/dev/hidraw1", 0x1234, 0x0510, L"000000000005"),
        Device("/dev/hidraw2", 0x1234, 0x0511, L"6"),
        Device("/dev/hidraw3", 0x4321, 0x0510, L"7"),
        Device("/dev/hidraw4", 0x1234, 0x0510, L"8", L"DALI COM Bridge"),
    };
    FakeHidDevice* made = nullptr;
    fake->open = [&](std::string_view) {
        auto d = std::make_unique<FakeHidDevice>(9, 9);
        made = d.get();
        return d;
    };
    auto* enumerator = fake.get();
    CHidDeviceList list(std::move(fake));
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetDisplayName(0), "DALI USB #5");
    EXPECT_EQ(list.GetDisplayName(1), "DALI COM Bridge #8");
    EXPECT_EQ(list.GetDisplayName(2), "");
    EXPECT_EQ(list.GetDevicePath("DALI COM Bridge #8"), "/dev/hidraw4");
    EXPECT_EQ(list.GetDevicePath("DALI USB #6"), "");

    EXPECT_EQ(list.OpenDevice("DALI USB #6"), nullptr);
    auto hid = list.OpenDevice("DALI USB #5");
    ASSERT_NE(hid, nullptr);
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(hid->GetDevicePath(), "/dev/hidraw1");
    EXPECT_EQ(enumerator->opened, std::vector<std::string>{"/dev/hidraw1"});

    enumerator->devices.clear();
    list.Scan();
    EXPECT_EQ(list.GetCount(), 0u);
    SetUsbVendorId(std::nullopt);
}

TEST(HidDeviceListTest, VendorIdIsAnInstallationSetting) {
    char dir[] = "/tmp/hid_vendor_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string machine = std::string(dir) + "/machine.reg";
    const std::string user = std::string(dir) + "/user.reg";
    std::ofstream(machine) << "Windows Registry Editor Version 5.00\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\Software\\Ostrel\\Quorell]\r\n"
                              "\"UsbVendorId\"=dword:00002a2b\r\n";
    ::setenv("QUORELL_MACHINE_HIVE", machine.c_str(), 1);
    ::setenv("QUORELL_USER_HIVE", user.c_str(), 1);
    platform::Registry::Instance().Reload();

    EXPECT_EQ(GetUsbVendorId(), 0x2A2B);
    SetUsbVendorId(0x0101);
    EXPECT_EQ(GetUsbVendorId(), 0x0101);
    SetUsbVendorId(std::nullopt);

    std::ofstream(machine, std::ios::trunc) << "Windows Registry Editor Version 5.00\r\n";
    platform::Registry::Instance().Reload();
    EXPECT_EQ(GetUsbVendorId(), kDefaultUsbVendorId);

    ::unsetenv("QUORELL_MACHINE_HIVE");
    ::unsetenv("QUORELL_USER_HIVE");
    platform::Registry::Instance().Reload();
    std::remove(machine.c_str());
    std::remove(user.c_str());
    ::rmdir(dir);
}

}  // namespace hid_transport_test
