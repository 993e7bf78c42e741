/*
 * Checks the descriptor parser against hand-made descriptors and the enumerator against paths it
 * has not listed. The parser tests run over two tables, one with expected lengths and one with
 * input that must be refused, so a new case needs just a new row.
 */
#include "platform/hid/hid_device.h"
#include "platform/hid/report_descriptor.h"

#include <gtest/gtest.h>

#include <vector>

namespace report_descriptor_test {

using platform::HidReportLengths;
using platform::ParseHidReportDescriptor;

// The expected lengths include the report-id byte, also for devices without ids.
struct DescriptorCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::size_t input, output;
    bool numbered;
};

// How some lengths come about: in the first case 0x75 0x08 and 0x95 0x40 set 64 fields of 8 bits,
// so 64 + 1 = 65. With ids, the inputs have 7 and 16 bytes and the longer gives 17. After the Pop
// the count is 4 again, so the output is 5 while the input took 32 + 1. The bit fields make 5 + 3
// = 8 input bits and 3 output bits, one byte each, plus the id byte.
const DescriptorCase kValid[] = {
    {"vendor 64-byte in and out, unnumbered",
     {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75,
      0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0},
     65,
     65,
     false},
    {"numbered reports: the longest of each kind",
     {0x85, 0x01, 0x75, 0x08, 0x95, 0x07, 0x81, 0x02, 0x85, 0x02,
      0x95, 0x10, 0x81, 0x02, 0x85, 0x01, 0x95, 0x08, 0x91, 0x02},
     17,
     9,
     true},
    {"push and pop restore the globals",
     {0x75, 0x08, 0x95, 0x04, 0xA4, 0x95, 0x20, 0x81, 0x02, 0xB4, 0x91, 0x02},
     33,
     5,
     false},
    {"bit fields round up to a byte",
     {0x75, 0x01, 0x95, 0x05, 0x81, 0x02, 0x75, 0x03, 0x95, 0x01, 0x81, 0x01, 0x75, 0x01, 0x95, 0x03, 0x91,
      0x02},
     2,
     2,
     false},
    {"four-byte items and long items are stepped over",
     {0x27, 0xFF, 0xFF, 0x00, 0x00, 0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x02, 0x81, 0x02},
     3,
     0,
     false},
    {"feature reports do not count", {0x75, 0x08, 0x95, 0x10, 0xB1, 0x02}, 0, 0, false},
    {"empty descriptor", {}, 0, 0, false},
};

// Each row stops at a different check. The last has sound items, but 255 bits times 65535 fields
// is 16711425 bits, far above the limit of 131072.
const std::pair<const char*, std::vector<std::uint8_t>> kMalformed[] = {
    {"item data runs past the end", {0x75, 0x08, 0x26, 0xFF}},
    {"pop without push", {0xB4}},
    {"report id 0", {0x85, 0x00}},
    {"long item runs past the end", {0xFE, 0x05, 0x00, 0x01}},
    {"truncated long item header", {0xFE, 0x01}},
    {"absurd report size", {0x75, 0xFF, 0x96, 0xFF, 0xFF, 0x81, 0x02}},
};

TEST(HidReportDescriptorTest, LengthsCountTheReportIdByte) {
    for (const auto& c : kValid) {
        SCOPED_TRACE(c.name);
        auto lengths = ParseHidReportDescriptor(c.bytes);
        ASSERT_TRUE(lengths.has_value());
        EXPECT_EQ(lengths->input, c.input);
        EXPECT_EQ(lengths->output, c.output);
        EXPECT_EQ(lengths->numbered, c.numbered);
    }
}

TEST(HidReportDescriptorTest, MalformedDescriptorsAreRefused) {
    for (const auto& [name, bytes] : kMalformed) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ParseHidReportDescriptor(bytes).has_value());
    }
}

// Needs no HID hardware: the loop may run zero times, and the paths are refused because they are
// not in the enumerated list.
TEST(SystemHidEnumeratorTest, OpensOnlyEnumeratedPaths) {
    auto hid = platform::CreateSystemHidEnumerator();
    EXPECT_EQ(hid->Open("/dev/null"), nullptr);
    EXPECT_EQ(hid->Open("/dev/hidraw0"), nullptr);  // not enumerated yet
    for (const auto& d : hid->Enumerate(0xFFFF, 0xFFFE)) EXPECT_EQ(d.vendorId, 0xFFFF);
    EXPECT_EQ(hid->Open("/dev/null"), nullptr);
}

}  // namespace report_descriptor_test
