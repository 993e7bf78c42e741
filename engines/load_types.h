#pragma once

// Control gear ("loads"): the per-type data, kept as tables: the type names,
// the factory defaults and the physical minimum reported to the load form. The
// layout of the load image is dali/e2_layout.h.

#include <cstdint>
#include <span>
#include <string_view>

#include "dali/device_catalogue.h"

// One row of the type-name table; ids in ascending order.
struct LoadTypeNameRow {
    int id;
    std::string_view name;
};

// The type name of a device-type id (a constant string, never null).
const char* LoadTypeName(int id);
std::span<const LoadTypeNameRow> LoadTypeNames();

// One byte a type's defaults set beyond the levels.
struct LoadByteDefault {
    uint8_t offset;
    uint8_t value;
};

// Factory defaults of a run of types (first..last, rows in ascending order).
// The minimum level (byte 43) and the physical minimum (byte 53) both take
// `minimumLevel`; kKeepMinimum leaves them as they are.
struct LoadDefaultsRow {
    static constexpr int kKeepMinimum = -1;

    int first;
    int last;
    int minimumLevel;
    uint8_t systemFailureLevel;
    uint8_t powerOnLevel;
    uint8_t byteCount;
    LoadByteDefault bytes[4];
    uint8_t sceneCount;
};

// The defaults of every type: its row, or the common one (minimum 85, system
// failure and power-on 254, no further bytes, 16 scenes).
const LoadDefaultsRow& LoadDefaults(int id);
std::span<const LoadDefaultsRow> LoadDefaultsTable();

// Bytes every type's defaults set, after the row's levels.
std::span<const LoadByteDefault> CommonLoadDefaults();

// The physical minimum level the load form shows: the type's fixed value, or
// -1 when the image's byte 53 holds it.
int FixedPhysicalMinimumLevel(int id);
