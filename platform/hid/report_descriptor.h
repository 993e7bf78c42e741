#pragma once
// Report lengths from a HID report descriptor (HID 1.11, 6.2.2): the largest input and output
// report in bytes, with the report-id byte counted as Windows' capability lengths count it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace platform {

struct HidReportLengths {
    std::size_t input = 0;   // 0: no input report
    std::size_t output = 0;  // 0: no output report
    bool numbered = false;   // the descriptor declares report ids
};

// Nothing when the descriptor is malformed (an item that runs past its end, a Pop without Push,
// a report id of 0, a report of absurd size).
std::optional<HidReportLengths> ParseHidReportDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace platform
