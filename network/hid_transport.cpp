/*
 * Carries interface messages over USB HID reports and finds the devices that can do so.
 * CHidDeviceList turns the enumerator's devices into name and path entries, and OpenDevice makes a
 * CHid around an already opened device; CHid::Open then only starts the reader. Outgoing messages
 * pass from Write through Transmit to WriteReport, while the reader thread loops in RxThread and
 * hands each report to ProcessMessage. A failed write sets failed_ and cancels the pending read,
 * which ends the reader as well.
 */
#include "network/hid_transport.h"
#include "network/settings_keys.h"

#include "platform/registry/reg_key.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

// A failing device is retried at this pace instead of at once.
constexpr auto kReadErrorPause = 50ms;
// An input report smaller than this carries no message.
constexpr std::size_t kMinInputReport = 4;

std::mutex g_vendorMutex;
std::optional<std::uint16_t> g_vendorOverride;

// Digits after optional blanks and a sign, as a 64-bit value; saturates instead of
// overflowing (a serial number may have twelve digits). No digits give 0.
long long SerialNumberValue(const std::wstring& s) {
    // Only one sign is taken, so "+-5" gives 0, as does a sign alone.
    std::size_t i = 0;
    while (i < s.size() && (s[i] == L' ' || s[i] == L'\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
    unsigned long long value = 0;
    // The negative limit is one larger, because LLONG_MIN has no positive counterpart.
    const unsigned long long limit = negative ? 1ULL + LLONG_MAX : LLONG_MAX;
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) {
        const unsigned digit = static_cast<unsigned>(s[i] - L'0');
        // Tests before multiplying, so the product cannot wrap. With value 922337203685477580, a
        // digit 7 still gives LLONG_MAX exactly, while 8 saturates; once at the limit, further
        // digits leave it there.
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
    }
    // Negating 2^63 as a long long would overflow, so that case returns LLONG_MIN directly.
    if (negative) return value == limit ? LLONG_MIN : -static_cast<long long>(value);
    return static_cast<long long>(value);
}

}  // namespace

std::uint16_t GetUsbVendorId() {
    {
        std::lock_guard lock(g_vendorMutex);
        // The override wins without a registry read, and the lock is released before the registry
        // is opened.
        if (g_vendorOverride) return *g_vendorOverride;
    }
    platform::RegKey key;
    std::uint32_t value = 0;
    if (key.Open(platform::HKEY_LOCAL_MACHINE, kQuorellSettingsKey, platform::KEY_READ) ==
            platform::ERROR_SUCCESS &&
        key.QueryDword(kUsbVendorIdValue, value) == platform::ERROR_SUCCESS && value > 0 && value <= 0xFFFF)
        return static_cast<std::uint16_t>(value);
    return kDefaultUsbVendorId;
}

void SetUsbVendorId(std::optional<std::uint16_t> vendorId) {
    std::lock_guard lock(g_vendorMutex);
    g_vendorOverride = vendorId;
}

// ---------------------------------------------------------------------------
// CHid

CHid::CHid(std::unique_ptr<platform::HidDevice> device, std::string displayName, std::string devicePath)
    : device_(std::move(device)), displayName_(std::move(displayName)), devicePath_(std::move(devicePath)) {
    AllocateReports();
}

void CHid::AllocateReports() {
    {
        std::lock_guard lock(reportMutex_);
        outputReport_.assign(device_ ? device_->OutputReportLength() : 0, 0);
    }
    ClearInputReport();
}

// Closes while the CHid part still exists: virtual calls made from the base destructor would no
// longer reach these overrides, and device_ would already be gone.
CHid::~CHid() { Close(); }

int CHid::Open(std::string_view) {
    if (device_ && device_->InputReportLength() > 0 && device_->OutputReportLength() > 0) StartRxThread();
    return 0;
}

bool CHid::Write(const InterfaceMessage& message) {
    // Must precede the write, since the reader thread can receive the reply before Transmit
    // returns.
    BeginExchange();
    return Transmit(message);
}

bool CHid::Transmit(const InterfaceMessage& message) { return WriteReport(message) > 0; }

int CHid::WriteReport(const InterfaceMessage& message) {
    std::lock_guard lock(reportMutex_);
    const std::size_t length = outputReport_.size();
    // One byte is reserved for the report id: a 33-byte report holds at most a 32-byte message.
    if (!device_ || length == 0 || message.Size() > length - 1) return -1;
    if (failed_.load()) return 0;
    // Clears what a longer earlier message left behind and sets the report id to 0. A message {3,
    // 0x50, A, D} then fills bytes 1 to 4.
    std::fill(outputReport_.begin(), outputReport_.end(), 0);
    std::copy(message.Wire().begin(), message.Wire().end(), outputReport_.begin() + 1);
    if (!device_->WriteReport(outputReport_)) {
        // The device is gone or broken: stop using it, and let the reader end rather than spin.
        failed_.store(true);
        device_->CancelRead();
        return 0;
    }
    // The full report length, padding included, not the message's size.
    return static_cast<int>(length);
}

void CHid::HandleInputReport(std::span<const std::uint8_t> report) {
    // The size test comes first so that report[1], the message's length byte, exists.
    if (report.size() < kMinInputReport || report[1] == 0) return;
    // Drops the report id and passes at most 32 bytes, trailing padding included.
    ProcessMessage(report.subspan(1, std::min(report.size() - 1, InterfaceMessage::kMaxSize)));
}

platform::HidReadStatus CHid::ReadReport() {
    if (!device_) return platform::HidReadStatus::Failed;
    const auto status = device_->ReadReport(inputReport_);
    if (status == platform::HidReadStatus::Report) {
        received_ = inputReport_.size();
        CompleteRead();
    }
    return status;
}

void CHid::CompleteRead() {
    HandleInputReport({inputReport_.data(), received_});
    received_ = 0;
}

void CHid::ClearInputReport() { inputReport_.assign(device_ ? device_->InputReportLength() : 0, 0); }

int CHid::RxThread() {
    while (!StopRequested()) {
        const auto status = ReadReport();
        // The report has already been handled inside ReadReport, so the buffer can be wiped; no
        // bytes of it can show up in the next read.
        ClearInputReport();
        switch (status) {
        case platform::HidReadStatus::Report: break;
        case platform::HidReadStatus::Cancelled: return 0;  // closing, or the device failed
        case platform::HidReadStatus::Failed:
            // Waits on the stop request rather than sleeping, so closing is not delayed by the
            // pause.
            if (WaitForStop(kReadErrorPause)) return 0;
            break;
        }
    }
    return 0;
}

void CHid::WakeRxThread() {
    // RxThread looks at the stop request only between reads; cancelling makes a blocked read
    // return Cancelled, which ends the loop.
    if (device_) device_->CancelRead();
}

bool CHid::MatchDevice(const platform::HidDeviceInfo& device, std::uint16_t vendorId) {
    return device.vendorId == vendorId && device.productId == kInterfaceProductId;
}

// The device stays with the transport until it is deleted.
void CHid::CloseDevice() {}

// ---------------------------------------------------------------------------
// CHidDeviceList

std::string GetHidDisplayName(const platform::HidDeviceInfo& device) {
    std::string name;
    // Keeps one char per unit: U+0141 becomes 0x41, "A".
    for (wchar_t unit : device.product) name.push_back(static_cast<char>(static_cast<unsigned>(unit) & 0xFF));
    char number[32];
    std::snprintf(number, sizeof number, " #%lld", SerialNumberValue(device.serialNumber));
    name += number;
    if (name.size() > CHidDeviceList::kMaxName) name.resize(CHidDeviceList::kMaxName);
    return name;
}

CHidDeviceList::CHidDeviceList(std::unique_ptr<platform::HidEnumerator> enumerator)
    : enumerator_(std::move(enumerator)) {
    Scan();
}

CHidDeviceList::~CHidDeviceList() { Clear(); }

void CHidDeviceList::Clear() {
    std::lock_guard lock(lock_);
    entries_.clear();
}

void CHidDeviceList::Scan() {
    std::lock_guard lock(lock_);
    entries_.clear();
    if (!enumerator_) return;
    // Read once, so the enumeration and the match below use the same id even if SetUsbVendorId
    // runs meanwhile.
    const std::uint16_t vendor = GetUsbVendorId();
    for (const auto& device : enumerator_->Enumerate(vendor, kInterfaceProductId)) {
        if (CHid::MatchDevice(device, vendor)) entries_.push_back({GetHidDisplayName(device), device.path});
    }
}

std::unique_ptr<CHid> CHidDeviceList::OpenDevice(std::string_view displayName) {
    std::lock_guard lock(lock_);
    // Devices with equal names cannot be told apart here; the first in enumeration order is taken.
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.displayName == displayName; });
    if (it == entries_.end() || !enumerator_) return nullptr;
    auto device = enumerator_->Open(it->path);
    // The list dates from the last Scan, so a listed device may have been unplugged since.
    if (!device) return nullptr;
    return std::make_unique<CHid>(std::move(device), it->displayName, it->path);
}

std::string CHidDeviceList::GetDevicePath(std::string_view displayName) const {
    std::lock_guard lock(lock_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const Entry& e) { return e.displayName == displayName; });
    // Returns a copy, because a Scan may replace the entries once the lock is released.
    return it == entries_.end() ? std::string() : it->path;
}

std::size_t CHidDeviceList::GetCount() const {
    std::lock_guard lock(lock_);
    return entries_.size();
}

std::string CHidDeviceList::GetDisplayName(std::size_t index) const {
    std::lock_guard lock(lock_);
    // The list may have shrunk since the caller asked GetCount, so an index past the end gives an
    // empty name.
    return index < entries_.size() ? entries_[index].displayName : std::string();
}
