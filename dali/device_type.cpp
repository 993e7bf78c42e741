/*
 * Translates between the product code packed in a device image and the catalogue's device-type id.
 * Two tables are built from the catalogue during compilation: one in id order for DefaultCode, one
 * sorted by code for LookUpProductCode. Both are binary searched, and static_asserts stop the
 * build if their ordering or uniqueness rules break. An object borrows its image, which must
 * outlive any later Decode call.
 */
#include "dali/device_type.h"

#include <algorithm>
#include <cstring>

#include "dali/device_catalogue_rows.h"

namespace {

using Row = CpDeviceType::ProductCodeRow;

// The catalogue's rows that have a product code.
constexpr bool HasCode(const DeviceCatalogueRow& row) { return row.codes[0] != 0; }
constexpr std::size_t kCodedRows = CountDeviceTypes(HasCode);

constexpr std::array<Row, kCodedRows> BuildProductCodes() {
    std::array<Row, kCodedRows> rows{};
    std::size_t n = 0;
    for (const DeviceCatalogueRow& row : device_catalogue::kRows)
        if (HasCode(row)) rows[n++] = Row{row.id, row.codes};
    return rows;
}

constexpr auto kProductCodes = BuildProductCodes();

struct CodeEntry {
    uint64_t code;
    int id;
};

// Counted in a pass of its own because the index's array size must be a constant before it can be
// filled.
constexpr std::size_t CountCodes() {
    std::size_t n = 0;
    for (const Row& row : kProductCodes)
        for (uint64_t code : row.codes) n += code != 0;
    return n;
}

constexpr std::size_t kCodeCount = CountCodes();

// Every code of the table, sorted by code for lookup; the row order does not
// matter.
constexpr std::array<CodeEntry, kCodeCount> BuildIndex() {
    std::array<CodeEntry, kCodeCount> index{};
    std::size_t n = 0;
    // Unused slots are skipped here exactly as in CountCodes; the two conditions must agree, or
    // the array would overflow or keep blank entries.
    for (const Row& row : kProductCodes)
        for (uint64_t code : row.codes)
            if (code != 0) index[n++] = CodeEntry{code, row.id};
    std::sort(index.begin(), index.end(),
              [](const CodeEntry& a, const CodeEntry& b) { return a.code < b.code; });
    return index;
}

constexpr auto kCodeIndex = BuildIndex();

// The index is sorted, so equal codes are neighbours and one pass over adjacent pairs finds them.
constexpr bool CodesUnique() {
    for (std::size_t i = 1; i < kCodeIndex.size(); ++i)
        if (kCodeIndex[i - 1].code == kCodeIndex[i].code) return false;
    return true;
}
static_assert(CodesUnique(), "a product code maps to two ids");

constexpr bool IdsAscending() {
    for (std::size_t i = 1; i < kProductCodes.size(); ++i)
        if (kProductCodes[i - 1].id >= kProductCodes[i].id) return false;
    return true;
}
static_assert(IdsAscending(), "DefaultCode looks ids up by binary search");

}  // namespace

CpDeviceType::CpDeviceType(const uint8_t* image, std::size_t size) { SetImage(image, size); }

void CpDeviceType::SetImage(const uint8_t* image, std::size_t size) {
    image_ = image;
    size_ = image ? size : 0;
    if (image_ != nullptr) Decode();
}

void CpDeviceType::Decode() {
    if (image_ == nullptr) throw NotRecognised;
    // Reset before the checks that throw, so a failed decode cannot leave the previous image's id
    // and code behind.
    deviceType_ = DeviceTypeId::kUnrecognised;
    productCode_ = 0;
    if (size_ < kCodeBytes) throw NotRecognised;
    const uint64_t code = ReadProductCode(image_);
    const int id = LookUpProductCode(code);
    if (id == DeviceTypeId::kUnrecognised) throw NotRecognised;
    deviceType_ = id;
    productCode_ = code;
}

// Bytes 29 47 16 30 01 54 40 give 0x2947163001544: byte 0 lands at bits 44-51 and the high nibble
// of byte 6 at bits 0-3. Each byte is widened first because shifting an int that far is undefined.
uint64_t CpDeviceType::ReadProductCode(const uint8_t* image) {
    return (uint64_t{image[0]} << 44) | (uint64_t{image[1]} << 36) | (uint64_t{image[2]} << 28) |
           (uint64_t{image[3]} << 20) | (uint64_t{image[4]} << 12) | (uint64_t{image[5]} << 4) |
           (uint64_t{image[6]} >> 4);
}

int CpDeviceType::LookUpProductCode(uint64_t code) {
    const auto it = std::lower_bound(kCodeIndex.begin(), kCodeIndex.end(), code,
                                     [](const CodeEntry& e, uint64_t c) { return e.code < c; });
    // lower_bound yields the first entry not below the code, which may be a different, larger
    // code, so equality is checked too.
    if (it == kCodeIndex.end() || it->code != code) return DeviceTypeId::kUnrecognised;
    return it->id;
}

uint64_t CpDeviceType::DefaultCode(int id) {
    const auto it = std::lower_bound(kProductCodes.begin(), kProductCodes.end(), id,
                                     [](const Row& row, int i) { return row.id < i; });
    if (it == kProductCodes.end() || it->id != id) return 0;
    return it->codes[0];
}

// Inverse of ReadProductCode. Each cast keeps the low eight bits: for 0x2947163001544, shifting by
// 36 gives 0x2947 and the cast leaves 0x47.
std::array<uint8_t, CpDeviceType::kCodeBytes> CpDeviceType::EncodeProductCode(uint64_t code) {
    std::array<uint8_t, kCodeBytes> bytes{};
    bytes[0] = static_cast<uint8_t>(code >> 44);
    bytes[1] = static_cast<uint8_t>(code >> 36);
    bytes[2] = static_cast<uint8_t>(code >> 28);
    bytes[3] = static_cast<uint8_t>(code >> 20);
    bytes[4] = static_cast<uint8_t>(code >> 12);
    bytes[5] = static_cast<uint8_t>(code >> 4);
    bytes[6] = static_cast<uint8_t>((code & 0xF) << 4);
    return bytes;
}

// Byte 6 is replaced whole, so whatever its low nibble held becomes zero.
bool CpDeviceType::WriteProductCode(uint8_t* image, std::size_t size, uint64_t code) {
    if (image == nullptr || size < kCodeBytes) return false;
    const auto bytes = EncodeProductCode(code);
    std::memcpy(image, bytes.data(), bytes.size());
    return true;
}

std::span<const CpDeviceType::ProductCodeRow> CpDeviceType::ProductCodes() { return kProductCodes; }
