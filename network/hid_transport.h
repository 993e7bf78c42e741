#pragma once
// The DALI interface as a USB HID device, and the list of such devices present.
//
// Reports: byte 0 the report id (0), then one InterfaceMessage, then zero padding up to the
// report length. Input reports of 3 bytes or fewer, or with a length byte of 0, are dropped.

#include "network/comm.h"
#include "platform/hid/hid_device.h"
#include "platform/sync/critical_section.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The interface's USB product id, and the maker's vendor id: an installation setting
// (HKEY_LOCAL_MACHINE "Software\Ostrel\Quorell", DWORD "UsbVendorId"), with a default.
inline constexpr std::uint16_t kInterfaceProductId = 0x0510;
inline constexpr std::uint16_t kDefaultUsbVendorId = 0x04D8;
inline constexpr const char* kUsbVendorIdValue = "UsbVendorId";

// The vendor id set by SetUsbVendorId, else the installation's, else the default.
std::uint16_t GetUsbVendorId();
// Overrides the installation setting for this process; nothing goes back to it.
void SetUsbVendorId(std::optional<std::uint16_t> vendorId);

class CHid : public CComm {
public:
    // The device may be null (it could not be opened): the transport then writes nothing.
    CHid(std::unique_ptr<platform::HidDevice> device, std::string displayName, std::string devicePath);
    ~CHid() override;

    bool Write(const InterfaceMessage& message) override;
    // Starts the reader when the device has input and output reports. Always 0: a device that
    // cannot be used shows when the version request fails.
    int Open(std::string_view name) override;
    [[nodiscard]] int GetTransportType() const override { return 1; }

    // Writes one output report: bytes written, 0 when the write failed, -1 when the message
    // does not fit in the report.
    virtual int WriteReport(const InterfaceMessage& message);
    // Waits for one input report and hands it on (CompleteRead).
    virtual platform::HidReadStatus ReadReport();
    // Zeroes the input report buffer.
    virtual void ClearInputReport();
    // One input report as read (report id first).
    void HandleInputReport(std::span<const std::uint8_t> report);

    // Whether a device is one of the maker's interfaces: its vendor id and product id 0x0510.
    static bool MatchDevice(const platform::HidDeviceInfo& device, std::uint16_t vendorId = GetUsbVendorId());

    [[nodiscard]] const std::string& GetDisplayName() const { return displayName_; }
    [[nodiscard]] const std::string& GetDevicePath() const { return devicePath_; }
    // After a failed write the device is not used again.
    [[nodiscard]] bool HasFailed() const { return failed_.load(); }

protected:
    int RxThread() override;
    bool Transmit(const InterfaceMessage& message) override;
    void WakeRxThread() override;
    void CloseDevice() override;

private:
    // Sizes both report buffers to the device's report lengths, zeroed.
    void AllocateReports();
    // Hands the input report just read to HandleInputReport.
    void CompleteRead();

    const std::unique_ptr<platform::HidDevice> device_;
    const std::string displayName_;
    const std::string devicePath_;
    std::mutex reportMutex_;                  // the output report buffer
    std::vector<std::uint8_t> outputReport_;  // of the output report length
    std::vector<std::uint8_t> inputReport_;   // the reader thread's
    std::size_t received_ = 0;                // bytes of the report just read
    std::atomic<bool> failed_{false};
};

// "<product> #<serial number as a number>", the product's UTF-16 units cut to their low byte,
// the whole cut to 254 characters.
std::string GetHidDisplayName(const platform::HidDeviceInfo& device);

class CHidDeviceList {
public:
    static constexpr std::size_t kMaxName = 254;

    // Scans at once.
    explicit CHidDeviceList(
        std::unique_ptr<platform::HidEnumerator> enumerator = platform::CreateSystemHidEnumerator());
    ~CHidDeviceList();
    CHidDeviceList(const CHidDeviceList&) = delete;
    CHidDeviceList& operator=(const CHidDeviceList&) = delete;

    void Clear();
    // Rebuilds the list from the devices present (on a device change, or by a periodic rescan).
    void Scan();
    // The first entry of that display name as a transport that the caller owns; none when no
    // entry has the name or the device cannot be opened.
    std::unique_ptr<CHid> OpenDevice(std::string_view displayName);
    [[nodiscard]] std::size_t GetCount() const;
    [[nodiscard]] std::string GetDisplayName(std::size_t index) const;
    // The device path of the first entry of that display name (a hidraw node); empty for none.
    [[nodiscard]] std::string GetDevicePath(std::string_view displayName) const;

private:
    struct Entry {
        std::string displayName;
        std::string path;
    };
    mutable platform::CriticalSection lock_;
    std::unique_ptr<platform::HidEnumerator> enumerator_;
    std::vector<Entry> entries_;
};
