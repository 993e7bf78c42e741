#pragma once

// The Insert menu's add-device commands, one per product: the command id, the
// device type it creates and its menu text, with the status-bar prompt and
// tooltip made from that text; and InsertDevice, which puts a new device of a
// type at the lowest free short address (into the group selected in the group
// layout). Widget-free: the frame asks through ICommandHost.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class CDaliSystem;
class CpDaliDeviceEngine;

namespace shell {

class ICommandHost;
class ICommandSelection;

struct InsertCommand {
    int commandId;
    int deviceType;
    int table;  // 0 the load interfaces, 1 the controls
    std::string_view text;
};

inline constexpr std::size_t kInsertCommandCount = 77;

inline constexpr std::array<InsertCommand, kInsertCommandCount> kInsertCommands{{
    {32799, 0, 0, "&Ballast"},
    {32927, 299, 0, "DIN &Rail 1-10 Volt Converter"},
    {32939, 269, 0, "Ballast &Style 1-10 Volt Converter"},
    {32940, 272, 0, "&Transistor Dimmer"},
    {33029, 279, 0, "&Universal Dimmer"},
    {32982, 277, 0, "&500 Watt Thyristor Dimmer"},
    {32935, 357, 0, "&16A Dimmer 871(s)"},
    {32936, 358, 0, "&25A Dimmer 873(s)"},
    {33059, 278, 0, "893 Relay Unit Single Channel"},
    {33033, 273, 0, "T&REV Converter Single Channel"},
    {33035, 297, 0, "Corvala4 Single Channel"},
    {33036, 298, 0, "Blind Controller Single Channel"},
    {33038, 307, 0, "836Dim8 Dimmer Single Channel"},
    {33039, 329, 0, "836Dim4 Dimmer Single Channel"},
    {33040, 306, 0, "896 Relay Unit Single Channel"},
    {33080, 381, 0, "897 Relay Unit Single Channel"},
    {33041, 308, 0, "836 Option4"},
    {33042, 310, 0, "836/SW8 Switching Module Single Channel"},
    {33043, 309, 0, "836/CTR8 Ballast Controller Single Channel"},
    {33044, 327, 0, "878 Ballast Controller Single Channel"},
    {33045, 328, 0, "878 Relay Single Channel"},
    {33054, 339, 0, "866 Dimmer Single Channel"},
    {33058, 6, 0, "LED Driver"},
    {33032, 7, 0, "R&elay Unit Single Channel"},
    {33061, 353, 0, "891 Power Relay Unit"},
    {33062, 354, 0, "892 Signal Relay Unit"},
    {33068, 367, 0, "836Uni8 Dimmer Single Channel"},
    {33069, 368, 0, "836Dim3 Dimmer Single Channel"},
    {33070, 369, 0, "883 DALI Controller"},
    {33071, 370, 0, "884 DALI Controller"},
    {32823, 259, 1, "231 2 Button On/Off + IR"},
    {32822, 260, 1, "232 2 Button Up/Down + IR"},
    {32824, 261, 1, "234 5 Button + IR"},
    {32825, 262, 1, "235 7 Button Up/Down + IR"},
    {32826, 263, 1, "236 8 Button + IR"},
    {32810, 257, 1, "186 Single Slider"},
    {32811, 258, 1, "187 Double Slider"},
    {32812, 256, 1, "154 Rotary"},
    {32828, 266, 1, "159 IR Receiver"},
    {32803, 265, 1, "747 Multisensor"},
    {32915, 268, 1, "753 Multisensor"},
    {33046, 330, 1, "758 eVor Sensor"},
    {33055, 267, 1, "782 Ceiling PIR Detector"},
    {33056, 349, 1, "794 Microwave Detector"},
    {33057, 350, 1, "795 Tilting Microwave Detector"},
    {33047, 331, 1, "817 Occupancy Detector Interface"},
    {32925, 270, 1, "816 Input Unit"},
    {33037, 300, 1, "952 Input Unit"},
    {32926, 271, 1, "818 Mini Input Unit"},
    {33048, 332, 1, "241 2 Button On/Off + IR"},
    {33049, 333, 1, "242 2 Button Up/Down + IR"},
    {33050, 334, 1, "244 5 Button + IR"},
    {33051, 335, 1, "245 7 Button Up/Down + IR"},
    {33052, 336, 1, "246 8 Button + IR"},
    {33053, 337, 1, "247 4 Button + IR"},
    {33060, 352, 1, "819 Switch Interface"},
    {33063, 355, 1, "727 High Bay Sensor"},
    {33064, 356, 1, "728 Wall Mount Sensor"},
    {33065, 364, 1, "835 EnOcean Gateway"},
    {33066, 365, 1, "PT2XX Button Control Top is Off"},
    {33067, 366, 1, "PT2XX Button Control Top is On"},
    {33072, 371, 1, "530 10 Button Custom + IR"},
    {33073, 372, 1, "531 2 Button On/Off + IR"},
    {33074, 373, 1, "532 2 Button Up/Down + IR"},
    {33075, 374, 1, "533 4 Button On/Off/Up/Down + IR"},
    {33076, 375, 1, "534 5 Button + IR"},
    {33077, 376, 1, "535 7 Button Up/Down + IR"},
    {33078, 377, 1, "536 10 Button Up/Down + IR"},
    {33079, 378, 1, "539 10 Button + IR"},
    {33081, 397, 1, "729 PIR Spot Detector"},
    {33086, 392, 1, "641 Pellavine Intensity"},
    {33087, 388, 1, "642 Pellavine Colour Temprature"},
    {33088, 384, 1, "643 Pellavine Full Colour"},
    {33082, 411, 1, "736 PIR Detector"},
    {33083, 412, 1, "737 Multisensor"},
    {33085, 414, 1, "738 High Bay Sensor"},
    {33084, 413, 1, "763 Multisensor"},
}};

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
    CpDaliDeviceEngine* engine = nullptr;
};

// The insert commands are offered while no progress window is open, an
// address is free and at most one item is selected.
bool CanInsert(CDaliSystem& network, std::size_t selectedItems, bool progressOpen);

// Inserts a device of that type. Events are held back meanwhile and resumed
// on every way out; event 1 is posted unless the interface failed.
InsertOutcome InsertDevice(ICommandHost& host, ICommandSelection* selection, int deviceType);

}  // namespace shell
