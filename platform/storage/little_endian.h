#pragma once

// Little-endian integers in byte buffers: the byte order of the compound files
// and of every record the program keeps in them (the device records, the
// network record). Readers check the buffer's length before they call these.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::le {

constexpr std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

constexpr std::uint64_t Get64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(Get32(p)) | (static_cast<std::uint64_t>(Get32(p + 4)) << 32);
}

// A signed 32-bit field (two's complement).
constexpr std::int32_t GetInt32(const std::uint8_t* p) { return static_cast<std::int32_t>(Get32(p)); }

constexpr void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr void Put64(std::uint8_t* p, std::uint64_t v) {
    Put32(p, static_cast<std::uint32_t>(v));
    Put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

constexpr void PutInt32(std::uint8_t* p, std::int32_t v) { Put32(p, static_cast<std::uint32_t>(v)); }

// Appends the four bytes of v to a record being built.
inline void Append32(std::string& out, std::uint32_t v) {
    std::uint8_t bytes[4];
    Put32(bytes, v);
    out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace platform::le
