#pragma once

// The vocabulary of the network object's procedures (going online, refresh,
// the single procedures): result codes, the refresh entries, the device
// counts and the progress texts.

#include <cstddef>
#include <cstdint>

// GoOnline's result and, for result 1, its detail.
namespace GoOnlineResult {
inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;   // also: disconnect asked for, or no driver
inline constexpr int kAborted = 6;  // detail kAbortedDetail; the interface was closed
// Details of kFailed.
inline constexpr int kOtherFailure = 0;   // the interface stays open
inline constexpr int kNotUnique = 1;      // long addresses not unique after five rounds
inline constexpr int kNotProgrammed = 2;  // (long address << 8) | 2, see MakeLongAddressCode
inline constexpr int kNoFreeAddress = 3;
inline constexpr int kSearchFailed = 4;
inline constexpr int kAbortedDetail = 5;
// (count << 8) | 8: that many devices were still without a short address of
// their own when the checks of the line ended.
inline constexpr int kNotAddressed = 8;
// Detail of kDone when devices could not be read: (((count << 8) | first
// short address) << 8) | 7. Such devices' engines are marked not read.
inline constexpr int kNotRead = 7;
}  // namespace GoOnlineResult

// GoOnline's detail: made and read here only. The low byte is its code; the
// bits above carry a long address (kNotProgrammed), a count (kNotAddressed),
// or a count and the first short address (kNotRead).
struct GoOnlineDetail {
    int code = 0;
    uint32_t value = 0;    // the bits above the code
    int count = 0;         // kNotRead, kNotAddressed
    int firstAddress = 0;  // kNotRead: 0..62

    static constexpr int32_t Make(uint32_t value, int code) {
        return static_cast<int32_t>(((value & 0xFFFFFFu) << 8) | (static_cast<uint32_t>(code) & 0xFFu));
    }
    static constexpr int32_t MakeNotRead(int count, int firstAddress) {
        return Make((static_cast<uint32_t>(count & 0xFF) << 8) | static_cast<uint32_t>(firstAddress & 0xFF),
                    GoOnlineResult::kNotRead);
    }
    static constexpr GoOnlineDetail Read(int32_t detail) {
        const auto bits = static_cast<uint32_t>(detail);
        GoOnlineDetail d;
        d.code = static_cast<int>(bits & 0xFFu);
        d.value = bits >> 8;
        if (d.code == GoOnlineResult::kNotRead) {
            d.count = static_cast<int>((d.value >> 8) & 0xFFu);
            d.firstAddress = static_cast<int>(d.value & 0xFFu);
        } else if (d.code == GoOnlineResult::kNotAddressed) {
            d.count = static_cast<int>(d.value);
        }
        return d;
    }
};

namespace GoOnlineResult {
constexpr int32_t MakeNotReadDetail(int count, int firstAddress) {
    return GoOnlineDetail::MakeNotRead(count, firstAddress);
}
}  // namespace GoOnlineResult

// A short address that a procedure changed on gear that had one (to 255: removed).
struct AddressMove {
    uint8_t from;
    uint8_t to;
    bool operator==(const AddressMove&) const = default;
};

// GoOnline's modes.
namespace GoOnlineMode {
inline constexpr int kAddressOnly = 1;  // duplicate check and addressing
inline constexpr int kReadOnly = 2;     // read every address
inline constexpr int kAddressAndRead = 3;
inline constexpr int kReadWithoutRange = 4;  // read, the progress bar as mode 2
}  // namespace GoOnlineMode

// One refresh entry: (detail << 8) | code, the 32-bit pattern (a long address
// from 0x800000 up gives a negative int). The list ends at the first 0.
namespace RefreshCode {
inline constexpr int kDuplicateLongAddress = 1;  // detail: that long address
inline constexpr int kLongAddressChanged = 2;    // detail: the short address 0..62
inline constexpr int kNotProgrammed = 3;         // detail: the long address
inline constexpr int kNoAddressLeft = 4;         // detail: the number of devices
inline constexpr int kNotRead = 5;               // detail: the short address 0..62 of a device not read
inline constexpr int kAborted = 6;               // detail 0
inline constexpr int kAddressMoved = 7;          // detail: (from << 8) | to, 255 for none
inline constexpr int kNotAddressed = 8;          // detail: devices still without a short address of their own
// detail: the short address 0..62 of a device not read, where answers collided
inline constexpr int kNotReadShared = 9;
inline constexpr int kDeviceGone = 10;  // detail: the short address 0..62 of a device that no longer answers
}  // namespace RefreshCode

// The caller's array: 2 x 63 entries.
inline constexpr std::size_t kRefreshEntryCount = 126;
// Refresh's result.
inline constexpr int kRefreshNothing = 0;
inline constexpr int kRefreshReported = 2;

// The eight counters, in this order.
struct DeviceCounts {
    uint16_t all = 0;
    uint16_t present = 0;
    uint16_t missing = 0;
    uint16_t loads = 0;
    uint16_t controlDevices = 0;
    uint16_t multisensors = 0;
    uint16_t loadsPresent = 0;
    uint16_t controlDevicesPresent = 0;
};

// PhysicalSelection's steps.
namespace SelectionStep {
inline constexpr int kStart = 0;
inline constexpr int kAsk = 1;
inline constexpr int kEnd = 2;
}  // namespace SelectionStep

// The only FlashLamp mode that does anything.
inline constexpr int kFlashLampMode = 3;

namespace ProcedureText {
inline constexpr const char* kCheckingDuplicates = "Checking for duplicate addresses, please wait...";
inline constexpr const char* kReaddressing = "Re-addressing duplicate addresses, please wait...";
inline constexpr const char* kReading = "Reading device configuration data, please wait...";
inline constexpr const char* kEvaluating = "Evaluating network changes, please wait...";
inline constexpr const char* kEngineErrorCaption = "DaliSystem Object";
inline constexpr const char* kDeviceGone = "A previously discovered device no longer exists at address %d";
inline constexpr const char* kDeviceNew = "A device not previously discovered now exists at address %d";
}  // namespace ProcedureText

// The bus-history engine's display switch, as the procedures reach it.
class IHistoryDisplay {
public:
    // 1: record without flagging new data to the history window; any other
    // value: flag again.
    virtual void SetDisplaySuspended(int flag) = 0;

protected:
    ~IHistoryDisplay() = default;
};
