/*
 * Works out the longest input and output report of a HID device from its report descriptor. The
 * parser walks the items one after another, keeps the current global settings, and at each Input
 * or Output item adds size times count to the bit total of the current report id. After the last
 * item the largest total of each direction is turned into bytes. Bounds are checked before the
 * data is read, and the first malformed item ends the parse without a result.
 */
#include "platform/hid/report_descriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace platform {
namespace {

// Item types and tags (HID 1.11, 6.2.2.4 and 6.2.2.7).
constexpr std::uint8_t kTypeMain = 0;
constexpr std::uint8_t kTypeGlobal = 1;
constexpr std::uint8_t kMainInput = 0x8;
constexpr std::uint8_t kMainOutput = 0x9;
constexpr std::uint8_t kGlobalReportSize = 0x7;
constexpr std::uint8_t kGlobalReportId = 0x8;
constexpr std::uint8_t kGlobalReportCount = 0x9;
constexpr std::uint8_t kGlobalPush = 0xA;
constexpr std::uint8_t kGlobalPop = 0xB;
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// hidraw reports are at most this long; a descriptor that adds up to more is not believed.
constexpr std::uint64_t kMaxReportBits = 16384 * 8;
constexpr std::size_t kMaxPushDepth = 32;

// The global items that matter for lengths. Push saves and Pop restores them as one set, so a new
// global that affects lengths belongs in here.
struct Globals {
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// Takes the largest report rather than the sum, since each id is a report of its own. No entry
// gives 0; otherwise bits round up to bytes and one byte is added for the id, even if the device
// uses none: 512 bits give 64 + 1 = 65.
std::size_t BytesWithId(const std::map<std::uint8_t, std::uint64_t>& bits) {
    std::uint64_t most = 0;
    for (const auto& [id, n] : bits) most = std::max(most, n);
    if (bits.empty()) return 0;
    return static_cast<std::size_t>((most + 7) / 8) + 1;
}

}  // namespace

std::optional<HidReportLengths> ParseHidReportDescriptor(std::span<const std::uint8_t> d) {
    Globals g;
    std::vector<Globals> stack;
    std::map<std::uint8_t, std::uint64_t> inputBits, outputBits;
    bool numbered = false;

    std::size_t i = 0;
    while (i < d.size()) {
        const std::uint8_t prefix = d[i];
        if (prefix == kLongItemPrefix) {
            // A long item has a three-byte header: prefix, data size, tag. Comparing what is left,
            // instead of adding to i, keeps the check free of overflow.
            if (d.size() - i < 3) return std::nullopt;
            const std::size_t dataSize = d[i + 1];
            if (d.size() - i - 3 < dataSize) return std::nullopt;
            i += 3 + dataSize;
            continue;
        }
        // The low two bits code the data size, where 3 means four bytes. Prefix 0x75 splits into
        // size 1, type 1 (global) and tag 7 (report size).
        const std::size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (d.size() - i - 1 < size) return std::nullopt;
        std::uint32_t value = 0;
        // Item data is little-endian: FF 00 gives 255.
        for (std::size_t k = 0; k < size; ++k) value |= std::uint32_t{d[i + 1 + k]} << (8 * k);
        const std::uint8_t type = (prefix >> 2) & 3;
        const std::uint8_t tag = prefix >> 4;
        i += 1 + size;

        if (type == kTypeGlobal) {
            switch (tag) {
            case kGlobalReportSize: g.reportSize = value; break;
            case kGlobalReportCount: g.reportCount = value; break;
            case kGlobalReportId:
                if (value == 0 || value > 255) return std::nullopt;
                g.reportId = static_cast<std::uint8_t>(value);
                numbered = true;
                break;
            case kGlobalPush:
                if (stack.size() >= kMaxPushDepth) return std::nullopt;
                stack.push_back(g);
                break;
            case kGlobalPop:
                if (stack.empty()) return std::nullopt;
                g = stack.back();
                stack.pop_back();
                break;
            default: break;
            }
        } else if (type == kTypeMain && (tag == kMainInput || tag == kMainOutput)) {
            // Items with the same id add up, even when other ids come between them. Without a
            // Report ID item everything lands under id 0.
            auto& bits = (tag == kMainInput ? inputBits : outputBits)[g.reportId];
            // Widened before multiplying, because two 32-bit factors can exceed 32 bits. As the
            // total is checked after each addition, the next sum still fits in 64 bits.
            bits += std::uint64_t{g.reportSize} * g.reportCount;
            if (bits > kMaxReportBits) return std::nullopt;
        }
    }
    HidReportLengths lengths;
    lengths.input = BytesWithId(inputBits);
    lengths.output = BytesWithId(outputBits);
    lengths.numbered = numbered;
    return lengths;
}

}  // namespace platform
