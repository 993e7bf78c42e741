#pragma once
// Class, interface and library identifiers, and their braced text form
// "{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}" (8-4-4-4-12 hexadecimal digits).
//
// Constants are written from their text at compile time:
//   inline constexpr CLSID CLSID_GroupsUI = MakeGuid("{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}");
// a malformed literal fails to compile.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct GUID {
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4{};

    friend constexpr bool operator==(const GUID&, const GUID&) = default;
    friend constexpr auto operator<=>(const GUID&, const GUID&) = default;
};

using CLSID = GUID;
using IID = GUID;

inline constexpr GUID GUID_NULL{};

namespace guid_detail {

inline constexpr std::size_t kBracedLength = 38;  // "{" 36 characters "}"

constexpr int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses the braced form; nullopt for anything else.
constexpr std::optional<GUID> Parse(std::string_view text) {
    if (text.size() != kBracedLength || text.front() != '{' || text.back() != '}') return std::nullopt;
    const std::string_view body = text.substr(1, kBracedLength - 2);
    constexpr std::array<std::size_t, 4> kDashes{8, 13, 18, 23};
    for (std::size_t d : kDashes) {
        if (body[d] != '-') return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] == '-') {
            ++i;
            continue;
        }
        const int hi = HexValue(body[i]);
        const int lo = HexValue(body[i + 1]);
        if (hi < 0 || lo < 0 || body[i + 1] == '-') return std::nullopt;
        bytes[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    if (n != bytes.size()) return std::nullopt;
    GUID g;
    g.Data1 = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 |
              bytes[3];
    g.Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (std::size_t i = 0; i < g.Data4.size(); ++i) g.Data4[i] = bytes[8 + i];
    return g;
}

// Not constexpr: reached only when a literal is malformed, which stops constant evaluation.
void MalformedGuidLiteral();

}  // namespace guid_detail

// A GUID from its braced text; for constants (consteval: a bad literal does not compile).
consteval GUID MakeGuid(std::string_view text) {
    const std::optional<GUID> g = guid_detail::Parse(text);
    if (!g) guid_detail::MalformedGuidLiteral();
    return *g;
}

// Upper-case braced text, as the registry keys are written.
[[nodiscard]] std::string GuidToString(const GUID& g);

// Braced text in either case; nullopt when malformed (CO_E_CLASSSTRING for callers).
[[nodiscard]] std::optional<GUID> GuidFromString(std::string_view text);

}  // namespace platform
