#pragma once

// 24-bit values kept as three bytes, high byte first: the DALI random, search
// and long addresses (H, M, L) in device images and search state.

#include <cstdint>

namespace platform::addr24 {

struct Bytes {
    std::uint8_t high;
    std::uint8_t middle;
    std::uint8_t low;
};

constexpr std::uint32_t Join(std::uint8_t high, std::uint8_t middle, std::uint8_t low) {
    return (std::uint32_t{high} << 16) | (std::uint32_t{middle} << 8) | low;
}

// The low 24 bits of v; higher bits are dropped.
constexpr Bytes Split(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

static_assert(Join(0x12, 0x34, 0x56) == 0x123456);
static_assert(Split(0xAB123456).high == 0x12 && Split(0xAB123456).low == 0x56);

}  // namespace platform::addr24
