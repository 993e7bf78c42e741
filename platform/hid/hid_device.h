#pragma once
// USB HID devices: enumeration with product and serial strings, report lengths, and the
// exchange of whole reports. Behind two small interfaces so that the transport above can be
// driven by a fake device.
//
// Report layout seen through HidDevice, on every system: byte 0 is the report id (0 on a device
// that numbers no reports), then the report's data. The lengths count that byte, so a device whose
// output report carries 8 data bytes has OutputReportLength() == 9.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct HidDeviceInfo {
    std::string path;  // the system's device path; only Open of the same enumerator accepts it
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::wstring serialNumber;
    std::wstring product;
};

enum class HidReadStatus {
    Report,     // one input report was read
    Cancelled,  // CancelRead was called
    Failed,     // the device failed or went away
};

class HidDevice {
public:
    virtual ~HidDevice() = default;

    // Lengths in bytes, report-id byte included; 0 when the device has no report of that kind.
    [[nodiscard]] virtual std::size_t InputReportLength() const = 0;
    [[nodiscard]] virtual std::size_t OutputReportLength() const = 0;

    // Sends one output report; report[0] is the report id. True when all of it was taken.
    [[nodiscard]] virtual bool WriteReport(std::span<const std::uint8_t> report) = 0;

    // Waits for one input report; report[0] is its report id. One thread reads at a time;
    // WriteReport may run meanwhile on another.
    virtual HidReadStatus ReadReport(std::vector<std::uint8_t>& report) = 0;

    // From any thread: makes the current and every later ReadReport return Cancelled.
    virtual void CancelRead() = 0;
};

class HidEnumerator {
public:
    virtual ~HidEnumerator() = default;

    // Scans the devices present now (there is no arrival notification: call it again to
    // rescan). A vendor or product id of 0 matches any.
    virtual std::vector<HidDeviceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) = 0;

    // Opens a device that the last Enumerate returned; any other path gives none.
    virtual std::unique_ptr<HidDevice> Open(std::string_view path) = 0;
};

// The system's HID devices (hidapi for enumeration, the hidraw node for reports).
std::unique_ptr<HidEnumerator> CreateSystemHidEnumerator();

}  // namespace platform
