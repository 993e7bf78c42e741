#pragma once

// The device-type names that the load engines (their type name) and the
// device matching list (its class box) show alike, declared once. Each list
// keeps its own rows, order and the names that differ between the two; it
// takes a shared name with SharedDeviceTypeName(id).

#include <array>
#include <string_view>

struct DeviceTypeNameRow {
    int id;
    std::string_view name;
};

// Ascending ids.
inline constexpr auto kSharedDeviceTypeNames = std::to_array<DeviceTypeNameRow>({
    {0, "Ballast"},
    {4, "Dimmer"},
    {7, "Relay"},
    {269, "1-10V Converter (Ballast Style) 862"},
    {272, "Transistor Dimmer 864"},
    {276, "1-10V Converter (Din Rail) 876"},
    {277, "Thyristor Dimmer 867"},
    {279, "Universal Dimmer 865"},
    {280, "Ostrel 1x54kq Ballast"},
    {281, "Ostrel 1x49kq Ballast"},
    {282, "Ostrel 1x39kq Ballast"},
    {283, "Ostrel 1x24kq Ballast"},
    {284, "Ostrel 1x80kq Ballast"},
    {285, "Ostrel 2x54kq Ballast"},
    {286, "Ostrel 2x49kq Ballast"},
    {287, "Ostrel 2x39kq Ballast"},
    {288, "Ostrel 2x24kq Ballast"},
    {289, "Ostrel 1x14kq Ballast"},
    {290, "Ostrel 1x21kq Ballast"},
    {291, "Ostrel 1x28kq Ballast"},
    {292, "Ostrel 1x35kq Ballast"},
    {293, "Ostrel 2x14kq Ballast"},
    {294, "Ostrel 2x21kq Ballast"},
    {295, "Ostrel 2x28kq Ballast"},
    {296, "Ostrel 2x35kq Ballast"},
    {301, "Ostrel 2x55kq Ballast"},
    {302, "Ostrel 2x36kq Ballast"},
    {303, "Ostrel 1x55kq Ballast"},
    {304, "Ostrel 1x36kq Ballast"},
    {305, "Ostrel 4x14kq Ballast"},
    {311, "Ostrel 1x54 eVor Ballast"},
    {312, "Ostrel 1x14-35 eVor Ballast"},
    {314, "Ostrel 1x39 eVor Ballast"},
    {316, "Ostrel 2x54 eVor Ballast"},
    {317, "Ostrel 1x80 eVor Ballast"},
    {318, "Ostrel 2x49 eVor Ballast"},
    {319, "Ostrel 1x36 eVor Ballast"},
    {320, "Ostrel 1x55 eVor Ballast"},
    {321, "Ostrel 2x14-35 eVor Ballast"},
    {322, "Ostrel 2x39 eVor Ballast"},
    {323, "Ostrel 2x55 eVor Ballast"},
    {324, "Ostrel 2x36 eVor Ballast"},
    {325, "Ostrel 2x24 eVor Ballast"},
    {326, "Ostrel 4x14 eVor Ballast"},
    {340, "Ostrel 3x14 eVor Ballast"},
    {341, "Ostrel 2x80 eVor Ballast"},
    {342, "Ostrel 1/2x26-42eVor-c"},
    {343, "Ostrel 1/2x18eVor-c"},
    {344, "Ostrel 1/2x18-24eVor-c"},
    {345, "Ostrel 2x26-42eVor-c"},
    {346, "Ostrel 1/2x36-38eVor-c"},
    {347, "Ostrel 1x14-17eVor-c"},
    {348, "Ostrel 2x14-17eVor-c"},
    {353, "Ostrel 891 Power Relay"},
    {354, "Ostrel 892 Signal Relay"},
    {357, "16A Dimmer 871s"},
    {358, "25A Dimmer 873s"},
});

// The shared name of an id. Evaluated while compiling: an id without a shared
// name does not compile.
consteval std::string_view SharedDeviceTypeName(int id) {
    for (const DeviceTypeNameRow& row : kSharedDeviceTypeNames) {
        if (row.id == id) return row.name;
    }
    throw "the id has no shared device-type name";
}
