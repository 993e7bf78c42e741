#pragma once

// The three toolbar resources: the buttons of each bar in order. The "Main"
// bar names command ids, from the slots of the command rows; the two product
// bars name rows of their product table, so that the masks find their buttons.
// kSeparator is a separator.

#include <array>

#include "resources/commands.h"
#include "resources/products.h"
#include "resources/resource_ids.h"

namespace res {

inline constexpr int kSeparator = -1;

// A bar from the slots of its rows: at each row's slot what the bar names of
// the row (its command id or its index), kSeparator at a slot no row takes.
template <typename Rows, typename Slot>
constexpr std::size_t SlotCount(const Rows& rows, Slot slot) {
    int last = kNoSlot;
    for (const auto& row : rows) last = slot(row) > last ? slot(row) : last;
    return static_cast<std::size_t>(last + 1);
}

template <std::size_t Slots, typename Rows, typename Slot, typename Names>
constexpr std::array<int, Slots> BarBySlot(const Rows& rows, Slot slot, Names names) {
    std::array<int, Slots> bar{};
    bar.fill(kSeparator);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (slot(rows[i]) != kNoSlot) bar[static_cast<std::size_t>(slot(rows[i]))] = names(rows[i], i);
    return bar;
}

inline constexpr auto kMainSlot = [](const CommandRow& row) { return row.mainToolbarSlot; };
inline constexpr auto kProductSlot = [](const ProductRow& row) { return row.toolbarSlot; };

inline constexpr auto kMainToolbarButtons = BarBySlot<SlotCount(command_rows::kRows, kMainSlot)>(
    command_rows::kRows, kMainSlot, [](const CommandRow& row, std::size_t) { return row.id; });

constexpr int RowIndex(const ProductRow&, std::size_t index) { return static_cast<int>(index); }
inline constexpr auto kLoadToolbarRows =
    BarBySlot<SlotCount(kLoadProductTable, kProductSlot)>(kLoadProductTable, kProductSlot, RowIndex);
inline constexpr auto kControlToolbarRows =
    BarBySlot<SlotCount(kControlProductTable, kProductSlot)>(kControlProductTable, kProductSlot, RowIndex);

}  // namespace res

namespace res {
// Every product row has exactly one button.
constexpr bool CoversEachRowOnce(const auto& rows, std::size_t rowCount) {
    const int count = static_cast<int>(rowCount);
    for (int r = 0; r < count; ++r) {
        int seen = 0;
        for (int v : rows) seen += v == r ? 1 : 0;
        if (seen != 1) return false;
    }
    int buttons = 0;
    for (int v : rows) buttons += v == kSeparator ? 0 : 1;
    return buttons == count;
}
static_assert(CoversEachRowOnce(kLoadToolbarRows, kLoadProductRows));
static_assert(CoversEachRowOnce(kControlToolbarRows, kControlProductRows));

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
