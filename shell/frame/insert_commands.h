#pragma once

// The Insert menu's add-device commands, one per product row of
// resources/products.h (command id and menu text) with the device type the
// catalogue gives the command, with the status-bar prompt and
// tooltip made from that text; and InsertDevice, which puts a new device of a
// type at the lowest free short address (into the group selected in the group
// layout). Widget-free: the frame asks through ICommandHost.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dali/device_catalogue_rows.h"
#include "resources/products.h"

class CDaliSystem;
class IDeviceEngine;

namespace shell {

class ICommandHost;
class ICommandSelection;

struct InsertCommand {
    int commandId;
    int deviceType;
    int table;  // 0 the load interfaces, 1 the controls
    std::string_view text;
};

// The device type an Insert command makes: the catalogue row that names the
// command; -1 for none.
constexpr int InsertedDeviceType(int commandId) {
    for (const DeviceCatalogueRow& row : device_catalogue::kRows)
        if (row.insertCommand == commandId) return row.id;
    return -1;
}

inline constexpr std::size_t kInsertCommandCount = res::kLoadProductRows + res::kControlProductRows;

// The product tables' rows, the loads first, each with its device type.
inline constexpr std::array<InsertCommand, kInsertCommandCount> kInsertCommands = [] {
    std::array<InsertCommand, kInsertCommandCount> rows{};
    std::size_t n = 0;
    for (const res::ProductRow& row : res::kLoadProductTable)
        rows[n++] = InsertCommand{row.commandId, InsertedDeviceType(row.commandId), 0, row.text};
    for (const res::ProductRow& row : res::kControlProductTable)
        rows[n++] = InsertCommand{row.commandId, InsertedDeviceType(row.commandId), 1, row.text};
    return rows;
}();
static_assert(std::none_of(kInsertCommands.begin(), kInsertCommands.end(),
                           [](const InsertCommand& c) { return c.deviceType < 0; }),
              "every product row has its device type in the catalogue");

inline constexpr const char* kAddressesOccupiedText =
    "The new device could not be created as all available addresses are occupied";

// The row of an insert command id, or null.
const InsertCommand* FindInsertCommand(int commandId);
// The status-bar prompt of the string table: "Add a <product> to the system".
std::string InsertStatusTip(const InsertCommand& command);
// The tooltip: "<model> - <name>" for a text that starts with a model number,
// else the product's name.
std::string InsertToolTip(const InsertCommand& command);

enum class InsertResult {
    kInserted,    // the engine was made at the address
    kNoAddress,   // every address is taken: the message was shown
    kNotCreated,  // the network refused the type (it said so itself)
    kAborted,     // the interface failed on the way: event (8, 1) was posted
    kNoNetwork,
};

struct InsertOutcome {
    InsertResult result = InsertResult::kNoNetwork;
    int shortAddress = -1;
    IDeviceEngine* engine = nullptr;
};

// The insert commands are offered while no progress window is open, an
// address is free and at most one item is selected.
bool CanInsert(CDaliSystem& network, std::size_t selectedItems, bool progressOpen);

// Inserts a device of that type. Events are held back meanwhile and resumed
// on every way out; event 1 is posted unless the interface failed.
InsertOutcome InsertDevice(ICommandHost& host, ICommandSelection* selection, int deviceType);

}  // namespace shell
