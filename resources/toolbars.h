#pragma once

// The three toolbar resources: the buttons of each bar in order. The "Main"
// bar names command ids, from the slots of the command rows; the two product
// bars name rows of their product table, so that the masks find their buttons.
// kSeparator is a separator.

#include <array>

#include "resources/commands.h"
#include "resources/resource_ids.h"

namespace res {

inline constexpr int kSeparator = -1;

// The "Main" bar: the command rows' slots in order, a free slot a separator.
inline constexpr auto kMainToolbarButtons = [] {
    constexpr int kSlots = [] {
        int last = kNoSlot;
        for (const CommandRow& row : command_rows::kRows)
            last = row.mainToolbarSlot > last ? row.mainToolbarSlot : last;
        return last + 1;
    }();
    std::array<int, kSlots> bar{};
    bar.fill(kSeparator);
    for (const CommandRow& row : command_rows::kRows)
        if (row.mainToolbarSlot != kNoSlot) bar[static_cast<std::size_t>(row.mainToolbarSlot)] = row.id;
    return bar;
}();

inline constexpr std::array<int, 31> kLoadToolbarRows{0,  2,  1,  3,  4,  5,  6,  7,  kSeparator, 8,  9,
                                                      10, 11, 12, 13, 14, 15, 16, 17, 18,         19, 20,
                                                      21, 22, 23, 24, 25, 26, 27, 28, 29};

inline constexpr std::array<int, 55> kControlToolbarRows{
    0,          1,  2,          3,  4,          kSeparator, 5,          6,  kSeparator, 7,          8,
    kSeparator, 9,  10,         11, 12,         13,         14,         39, 15,         kSeparator, 16,
    17,         18, kSeparator, 19, 20,         21,         22,         23, 24,         25,         26,
    27,         28, 29,         30, kSeparator, 31,         32,         33, 34,         35,         36,
    37,         38, kSeparator, 40, 41,         42,         kSeparator, 43, 44,         45,         46};

}  // namespace res

namespace res {
// Every product row has exactly one button.
constexpr bool CoversEachRowOnce(const auto& rows, int rowCount) {
    for (int r = 0; r < rowCount; ++r) {
        int seen = 0;
        for (int v : rows) seen += v == r ? 1 : 0;
        if (seen != 1) return false;
    }
    int buttons = 0;
    for (int v : rows) buttons += v == kSeparator ? 0 : 1;
    return buttons == rowCount;
}
static_assert(CoversEachRowOnce(kLoadToolbarRows, 30));
static_assert(CoversEachRowOnce(kControlToolbarRows, 47));

// Each slot of the "Main" bar is taken once, and by a command with a picture:
// the strip has one image per button.
constexpr bool MainSlotsSound() {
    for (std::size_t i = 0; i < command_rows::kRows.size(); ++i) {
        const CommandRow& row = command_rows::kRows[i];
        if (row.mainToolbarSlot == kNoSlot) continue;
        if (row.mainToolbarSlot < 0 || !row.picture) return false;
        for (std::size_t j = i + 1; j < command_rows::kRows.size(); ++j)
            if (command_rows::kRows[j].mainToolbarSlot == row.mainToolbarSlot) return false;
    }
    return true;
}
static_assert(MainSlotsSound());
}  // namespace res
