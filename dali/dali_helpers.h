#pragma once

// DALI vocabulary shared by the whole program: the level curve, the command
// tables with the rules read from them (answer, send-twice, membership), frame
// and key-action predicates, device-type classes and the typed-number helpers
// of the forms. Everything here is stateless and safe on any thread.
//
// A frame value is A * 256 + D: A the address byte, D the data byte. A 17-bit
// frame is one of the maker's extended frames; it carries the same two bytes
// and only its bit count tells it apart.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "dali/bus_answer.h"
#include "dali/system_event.h"

// ---------------------------------------------------------------------------
// Answers, events and radix codes

// Radix codes of typed number text.
inline constexpr int kRadixDecimal = 0;
inline constexpr int kRadixHex = 1;
inline constexpr int kRadixBinary = 2;

// Frame lengths in bits.
inline constexpr int kExtendedFrameBits = 17;

// ---------------------------------------------------------------------------
// Command tables

// How the answer of a command is written in the history (and whether the
// command counts as a query at all: None means it does not).
enum class DaliAnswerForm : uint8_t {
    None,          // not a query
    Number,        // "%d (%02Xh)"
    Decimal,       // "%d"
    Bits,          // eight binary digits (status and group bytes)
    YesNo,         // "Yes (255)", otherwise as Number
    FadeTimeRate,  // "FT(%d) FR(%d)"
    MajorVersion,  // "v%d"
    MinorVersion,  // ".%02d"
};

// One row per command or run of numbered commands (first..last). A text that
// holds "%d" takes the 1-based position within the run (D - first + 1); an
// empty text means the command has no name of its own.
struct DaliCommandInfo {
    uint8_t first;
    uint8_t last;
    std::string_view text;
    DaliAnswerForm query;     // IsQueryCommand and the answer text
    bool answered;            // a forward frame waits for a backward frame
    bool sendTwice;           // the interface sends the frame twice
    uint8_t membershipEvent;  // 0, SystemEvent::ScenesChanged or SystemEvent::GroupsChanged

    constexpr bool Contains(uint8_t d) const { return d >= first && d <= last; }
};

namespace dali_rows {
using F = DaliAnswerForm;
// Plain command: no answer, sent once.
constexpr DaliCommandInfo Cmd(uint8_t first, uint8_t last, std::string_view text) {
    return {first, last, text, F::None, false, false, 0};
}
// Configuration command: sent twice, no answer.
constexpr DaliCommandInfo Twice(uint8_t first, uint8_t last, std::string_view text, uint8_t event = 0) {
    return {first, last, text, F::None, false, true, event};
}
// Query: waits for an answer.
constexpr DaliCommandInfo Query(uint8_t first, uint8_t last, std::string_view text,
                                DaliAnswerForm form = F::Number) {
    return {first, last, text, form, true, false, 0};
}
// Not a query, yet the frame waits for an answer all the same.
constexpr DaliCommandInfo Answered(uint8_t first, uint8_t last, std::string_view text) {
    return {first, last, text, F::None, true, false, 0};
}
}  // namespace dali_rows

// The standard command set, D = 0..255 without gaps, in order.
inline constexpr auto kDaliCommands = [] {
    using namespace dali_rows;
    return std::array{
        Cmd(0, 0, "Off"),
        Cmd(1, 1, "Up"),
        Cmd(2, 2, "Down"),
        Cmd(3, 3, "Step Up"),
        Cmd(4, 4, "Step Down"),
        Cmd(5, 5, "Recall Max Level"),
        Cmd(6, 6, "Recall Min Level"),
        Cmd(7, 7, "Step Down & Off"),
        Cmd(8, 8, "On & Step Up"),
        Cmd(9, 15, ""),
        Cmd(16, 31, "Go to Scene %d"),
        Twice(32, 32, "Reset"),
        Twice(33, 33, "Store Actual Level in DTR"),
        Twice(34, 41, ""),
        Twice(42, 42, "Store DTR as Max Level"),
        Twice(43, 43, "Store DTR as Min Level"),
        Twice(44, 44, "Store DTR as System Failure Level"),
        Twice(45, 45, "Store DTR as Power-on Level"),
        Twice(46, 46, "Store DTR as Fade Time"),
        Twice(47, 47, "Store DTR as Fade Rate"),
        Twice(48, 63, ""),
        Twice(64, 79, "Store DTR as Scene %d", SystemEvent::ScenesChanged),
        Twice(80, 95, "Remove From Scene %d", SystemEvent::ScenesChanged),
        Twice(96, 111, "Add to Group %d", SystemEvent::GroupsChanged),
        Twice(112, 127, "Remove From Group %d", SystemEvent::GroupsChanged),
        Twice(128, 128, "Store DTR As Short Address"),
        Twice(129, 143, ""),
        Query(144, 144, "Query Status", F::Bits),
        Query(145, 145, "Query Ballast", F::YesNo),
        Query(146, 146, "Query Lamp Failure", F::YesNo),
        Query(147, 147, "Query Lamp On", F::YesNo),
        Query(148, 148, "Query Limit Error", F::YesNo),
        Query(149, 149, "Query Reset State", F::YesNo),
        Query(150, 150, "Query Missing Short Address", F::YesNo),
        Query(151, 151, "Query Version Number"),
        Query(152, 152, "Query Content DTR"),
        Query(153, 153, "Query Device Type"),
        Query(154, 154, "Query Physical Minimum Level"),
        Query(155, 155, "Query Power Failure"),
        Query(156, 156, "Query Content DTR1"),
        Query(157, 157, "Query Content DTR2"),
        Query(158, 158, "Query Operating Mode"),
        Query(159, 159, ""),
        Query(160, 160, "Query Actual Level"),
        Query(161, 161, "Query Max Level"),
        Query(162, 162, "Query Min Level"),
        Query(163, 163, "Query Power-on Level"),
        Query(164, 164, "Query System Failure Level"),
        Query(165, 165, "Query Fade Time / Fade Rate", F::FadeTimeRate),
        Query(166, 175, ""),
        Query(176, 191, "Query Scene %d Level"),
        Query(192, 192, "Query Groups 1 to 8", F::Bits),
        Query(193, 193, "Query Groups 9 to 16", F::Bits),
        Query(194, 194, "Query Random Address(H)"),
        Query(195, 195, "Query Random Address(M)"),
        Query(196, 196, "Query Random Address(L)"),
        Answered(197, 223, ""),
        Twice(224, 224, "Set Temporary x-Coordinate"),
        Answered(225, 225, "Set Temporary y-Coordinate"),
        Query(226, 226, "Activate"),
        Query(227, 227, "x-Coordinate Step Up"),
        Answered(228, 228, "x-Coordinate Step Down"),
        Query(229, 229, "Query Major Version"),
        Query(230, 230, "Query Minor Version"),
        Answered(231, 231, "Set Temporary Colour Temperature Tc"),
        Answered(232, 232, "Colour Temporature Tc Step Cooler"),
        Answered(233, 233, "Colour Temporature Tc Step Warmer"),
        Answered(234, 237, ""),
        Answered(238, 238, "Copy Report to Temporary"),
        Answered(239, 239, ""),
        Twice(240, 240, ""),
        Answered(241, 255, ""),
    };
}();

// The maker's extended (17-bit) command set, sorted by D; only the commands
// that carry a name, a 17-bit answer form or the send-twice mark. Whether a
// 17-bit frame is a query and waits for an answer is read from the standard
// rows: those rules look at the two bytes only.
inline constexpr auto kExtendedCommands = [] {
    using namespace dali_rows;
    return std::array{
        Cmd(11, 11, "On To Last Level"),
        Cmd(40, 40, "Presence Retrigger"),
        Cmd(41, 41, "Set DTR To Last Level"),
        Twice(45, 45, ""),
        Cmd(48, 48, "Disable Presence Off"),
        Cmd(49, 49, "Enable Presence Off"),
        Cmd(50, 50, "Disable Presence On"),
        Cmd(51, 51, "Enable Presence On"),
        Cmd(132, 132, "Enable Write E2"),
        Cmd(134, 134, "Disable Programming (Temporary)"),
        Cmd(138, 138, "Disable Manual Controls"),
        Cmd(139, 139, "Enable Manual Controls"),
        Cmd(140, 140, "Disable Infra Red (Temporary)"),
        Cmd(141, 141, "Enable Infra Red"),
        Cmd(142, 142, "Disable Panel"),
        Cmd(143, 143, "Enable Panel"),
        Query(154, 154, "Read E2", F::Number),
        Query(155, 155, "Read Volatile", F::Decimal),
        Query(167, 167, "Query Current Demand", F::Decimal),
        Cmd(224, 224, "Disable IR Remote"),
        Cmd(225, 225, "Lock Panel"),
        Query(226, 226, "Query Occupancy", F::YesNo),
        Query(229, 229, "Extended Query Major Version", F::MajorVersion),
        Query(230, 230, "Extended Query Minor Version", F::MinorVersion),
    };
}();

// How the data byte of a special command shows in its text.
enum class SpecialDataForm : uint8_t {
    None,                // the name alone
    Value,               // name, a blank, "%d (%02Xh)" of D
    Initialise,          // all, without short address, or one address
    ProgramShortAddress  // "(255)" or "(Address n)"
};

// The special commands (odd A from 0xA1), sorted by A.
struct SpecialCommandInfo {
    uint8_t address;
    std::string_view text;
    SpecialDataForm data;
    DaliAnswerForm answer;  // None: no answer expected
    bool sendTwice;
    std::string_view extendedText;  // name of the maker's 17-bit frame at this A
};

inline constexpr auto kSpecialCommands = [] {
    using D = SpecialDataForm;
    using F = DaliAnswerForm;
    return std::array{
        SpecialCommandInfo{0xA1, "Terminate", D::None, F::None, false, ""},
        SpecialCommandInfo{0xA3, "DTR:", D::Value, F::None, false, ""},
        SpecialCommandInfo{0xA5, "Initialise", D::Initialise, F::None, true, ""},
        SpecialCommandInfo{0xA7, "Randomise", D::None, F::None, true, ""},
        SpecialCommandInfo{0xA9, "Compare", D::None, F::YesNo, false, ""},
        SpecialCommandInfo{0xAB, "Withdraw", D::None, F::None, false, ""},
        SpecialCommandInfo{0xB1, "Search Address(H):", D::Value, F::None, false, ""},
        SpecialCommandInfo{0xB3, "Search Address(M):", D::Value, F::None, false, ""},
        SpecialCommandInfo{0xB5, "Search Address(L):", D::Value, F::None, false, ""},
        SpecialCommandInfo{0xB7, "Program Short Address", D::ProgramShortAddress, F::None, false, ""},
        SpecialCommandInfo{0xB9, "Verify Short Address", D::None, F::YesNo, false, ""},
        SpecialCommandInfo{0xBB, "Query Short Address", D::None, F::Number, false, ""},
        SpecialCommandInfo{0xBD, "Physical Selection", D::None, F::None, false, ""},
        SpecialCommandInfo{0xBF, "Initialise Select", D::None, F::None, false, ""},
        SpecialCommandInfo{0xC1, "Enable Device Type", D::Value, F::None, false, ""},
        SpecialCommandInfo{0xC3, "DTR1:", D::Value, F::None, false, "Write E2:"},
        SpecialCommandInfo{0xC5, "DTR2:", D::Value, F::None, false, "Extended DTR MSB:"},
    };
}();

// ---------------------------------------------------------------------------
// Opcodes by the names of their rows
//
// Every opcode the program sends or recognises is read from the tables above
// by the row's text, so it cannot drift from the rules and texts read from the
// same row; a text that no row holds does not compile.

namespace dali_rows {
[[noreturn]] inline void NoSuchRow() { throw std::logic_error("no command row has this text"); }

// D of the standard row (the first D of a numbered run).
constexpr uint8_t CommandOf(std::string_view text) {
    for (const auto& row : kDaliCommands)
        if (row.text == text) return row.first;
    NoSuchRow();
}
// D of the maker's extended row.
constexpr uint8_t ExtendedCommandOf(std::string_view text) {
    for (const auto& row : kExtendedCommands)
        if (row.text == text) return row.first;
    NoSuchRow();
}
// A of the special command, by its text or by the text of the maker's
// 17-bit frame at that A.
constexpr uint8_t SpecialOf(std::string_view text) {
    for (const auto& row : kSpecialCommands)
        if (row.text == text || (!row.extendedText.empty() && row.extendedText == text)) return row.address;
    NoSuchRow();
}
}  // namespace dali_rows

// Commands: the data byte D of a command frame (bit 0 of A set).
namespace DaliCmd {
using dali_rows::CommandOf;
inline constexpr uint8_t kOff = CommandOf("Off");
inline constexpr uint8_t kUp = CommandOf("Up");
inline constexpr uint8_t kDown = CommandOf("Down");
inline constexpr uint8_t kStepUp = CommandOf("Step Up");
inline constexpr uint8_t kStepDown = CommandOf("Step Down");
inline constexpr uint8_t kRecallMaxLevel = CommandOf("Recall Max Level");
inline constexpr uint8_t kRecallMinLevel = CommandOf("Recall Min Level");
inline constexpr uint8_t kStepDownAndOff = CommandOf("Step Down & Off");
inline constexpr uint8_t kOnAndStepUp = CommandOf("On & Step Up");
inline constexpr uint8_t kGoToScene = CommandOf("Go to Scene %d");  // + scene 0..15
inline constexpr uint8_t kReset = CommandOf("Reset");
inline constexpr uint8_t kStoreActualLevelInDtr = CommandOf("Store Actual Level in DTR");
inline constexpr uint8_t kStoreDtrAsMaxLevel = CommandOf("Store DTR as Max Level");
inline constexpr uint8_t kStoreDtrAsMinLevel = CommandOf("Store DTR as Min Level");
inline constexpr uint8_t kStoreDtrAsSystemFailureLevel = CommandOf("Store DTR as System Failure Level");
inline constexpr uint8_t kStoreDtrAsPowerOnLevel = CommandOf("Store DTR as Power-on Level");
inline constexpr uint8_t kStoreDtrAsFadeTime = CommandOf("Store DTR as Fade Time");
inline constexpr uint8_t kStoreDtrAsFadeRate = CommandOf("Store DTR as Fade Rate");
inline constexpr uint8_t kStoreDtrAsScene = CommandOf("Store DTR as Scene %d");  // + scene
inline constexpr uint8_t kRemoveFromScene = CommandOf("Remove From Scene %d");   // + scene
inline constexpr uint8_t kAddToGroup = CommandOf("Add to Group %d");             // + group
inline constexpr uint8_t kRemoveFromGroup = CommandOf("Remove From Group %d");   // + group
inline constexpr uint8_t kQueryStatus = CommandOf("Query Status");
inline constexpr uint8_t kQueryControlGear = CommandOf("Query Ballast");
inline constexpr uint8_t kQueryLampFailure = CommandOf("Query Lamp Failure");
inline constexpr uint8_t kQueryLampPowerOn = CommandOf("Query Lamp On");
inline constexpr uint8_t kQueryLimitError = CommandOf("Query Limit Error");
inline constexpr uint8_t kQueryResetState = CommandOf("Query Reset State");
inline constexpr uint8_t kQueryMissingShortAddress = CommandOf("Query Missing Short Address");
inline constexpr uint8_t kQueryVersionNumber = CommandOf("Query Version Number");
inline constexpr uint8_t kQueryContentDtr = CommandOf("Query Content DTR");
inline constexpr uint8_t kQueryDeviceType = CommandOf("Query Device Type");
inline constexpr uint8_t kQueryPhysicalMinimumLevel = CommandOf("Query Physical Minimum Level");
inline constexpr uint8_t kQueryPowerFailure = CommandOf("Query Power Failure");
inline constexpr uint8_t kQueryActualLevel = CommandOf("Query Actual Level");
inline constexpr uint8_t kQueryMaxLevel = CommandOf("Query Max Level");
inline constexpr uint8_t kQueryMinLevel = CommandOf("Query Min Level");
inline constexpr uint8_t kQueryPowerOnLevel = CommandOf("Query Power-on Level");
inline constexpr uint8_t kQuerySystemFailureLevel = CommandOf("Query System Failure Level");
inline constexpr uint8_t kQueryFadeTimeRate = CommandOf("Query Fade Time / Fade Rate");
inline constexpr uint8_t kQuerySceneLevel = CommandOf("Query Scene %d Level");  // + scene
inline constexpr uint8_t kQueryGroupsLow = CommandOf("Query Groups 1 to 8");
inline constexpr uint8_t kQueryGroupsHigh = CommandOf("Query Groups 9 to 16");
inline constexpr uint8_t kQueryRandomAddressH = CommandOf("Query Random Address(H)");
inline constexpr uint8_t kQueryRandomAddressM = CommandOf("Query Random Address(M)");
inline constexpr uint8_t kQueryRandomAddressL = CommandOf("Query Random Address(L)");
inline constexpr uint8_t kQueryMajorVersion = CommandOf("Query Major Version");
inline constexpr uint8_t kQueryMinorVersion = CommandOf("Query Minor Version");

// Application extended commands mean what the device type makes of them; the
// rows carry the colour-gear names (or none), so these are named here and
// checked against the rows' columns below.
inline constexpr uint8_t kStoreOutputConfig = 224;    // converters: output choice from the DTR
inline constexpr uint8_t kQueryOutputConfig = 227;    // converters
inline constexpr uint8_t kStartIdentification = 240;  // emergency gear, after ENABLE DEVICE TYPE 1
// Edition-2 gear: the next of its device types after QUERY DEVICE TYPE
// answered 255 (254 ends the list); the memory byte at DTR1:DTR, DTR moving on.
inline constexpr uint8_t kQueryNextDeviceType = 167;
inline constexpr uint8_t kReadMemoryLocation = 197;
}  // namespace DaliCmd

// Special commands: the address byte A (the data byte follows).
namespace DaliSpecial {
using dali_rows::SpecialOf;
inline constexpr uint8_t kTerminate = SpecialOf("Terminate");
inline constexpr uint8_t kDtr = SpecialOf("DTR:");
inline constexpr uint8_t kInitialise = SpecialOf("Initialise");
inline constexpr uint8_t kRandomise = SpecialOf("Randomise");
inline constexpr uint8_t kCompare = SpecialOf("Compare");
inline constexpr uint8_t kWithdraw = SpecialOf("Withdraw");
inline constexpr uint8_t kSearchAddrH = SpecialOf("Search Address(H):");
inline constexpr uint8_t kSearchAddrM = SpecialOf("Search Address(M):");
inline constexpr uint8_t kSearchAddrL = SpecialOf("Search Address(L):");
inline constexpr uint8_t kProgramShortAddress = SpecialOf("Program Short Address");
inline constexpr uint8_t kVerifyShortAddress = SpecialOf("Verify Short Address");
inline constexpr uint8_t kQueryShortAddress = SpecialOf("Query Short Address");
inline constexpr uint8_t kPhysicalSelection = SpecialOf("Physical Selection");
inline constexpr uint8_t kEnableDeviceType = SpecialOf("Enable Device Type");
inline constexpr uint8_t kDtr1 = SpecialOf("DTR1:");
inline constexpr uint8_t kDtr2 = SpecialOf("DTR2:");
}  // namespace DaliSpecial

// The maker's 17-bit frames: D of its commands, A of its special frames.
namespace MakerCmd {
using dali_rows::ExtendedCommandOf;
inline constexpr uint8_t kEnableWriteE2 = ExtendedCommandOf("Enable Write E2");
inline constexpr uint8_t kReadE2 = ExtendedCommandOf("Read E2");
inline constexpr uint8_t kReadVolatile = ExtendedCommandOf("Read Volatile");
inline constexpr uint8_t kQueryMajorVersion = ExtendedCommandOf("Extended Query Major Version");
inline constexpr uint8_t kQueryMinorVersion = ExtendedCommandOf("Extended Query Minor Version");
// STORE DTR AS POWER ON LEVEL as a 17-bit frame: stores 0 and 255 too.
inline constexpr uint8_t kStorePowerOnLevel = DaliCmd::kStoreDtrAsPowerOnLevel;
inline constexpr uint8_t kWriteE2 = dali_rows::SpecialOf("Write E2:");
inline constexpr uint8_t kExtendedDtrMsb = dali_rows::SpecialOf("Extended DTR MSB:");
}  // namespace MakerCmd

// The row of standard command D (every D has one).
const DaliCommandInfo& FindDaliCommand(uint8_t d);
// The maker's extended row of D, or null.
const DaliCommandInfo* FindExtendedCommand(uint8_t d);
// The special-command row of A, or null.
const SpecialCommandInfo* FindSpecialCommand(uint8_t a);

// ---------------------------------------------------------------------------
// Typed number text (radix 0 decimal, 1 hexadecimal, 2 binary)

// True for the empty text; otherwise the text must pass IsRadixText and its
// value lie within minimum..maximum.
bool IsValidNumberText(std::string_view text, int32_t minimum, int32_t maximum, int maxBytes, int radix);
bool IsRadixText(std::string_view text, int maxBytes, int radix);
// Digits only, any length, no sign.
bool IsDecimalText(std::string_view text);
// At most two digits per byte.
bool IsHexText(std::string_view text, int maxBytes);
// At most eight digits per byte.
bool IsBinaryText(std::string_view text, int maxBytes);

// The conversions behave as the 32-bit C library does (atol, strtol base 16):
// leading blanks and a sign are accepted, conversion stops at the first
// non-digit, and a value beyond the 32-bit range saturates at INT32_MAX or
// INT32_MIN, so an overlong text can never wrap back into a form's limits.
int32_t ParseRadixText(std::string_view text, int radix);
int32_t ParseDecimalText(std::string_view text);
int32_t ParseHexText(std::string_view text);
// -1 for a text longer than 31 characters; otherwise each '1' adds its power
// of two (the last character is bit 0). Meant for text IsBinaryText accepted.
int32_t ParseBinaryText(std::string_view text);

// ---------------------------------------------------------------------------
// Level curve

// 253 / 3 as the double the curve has always used (84.333333333333329).
inline constexpr double kArcCurveDivisor = 253.0 / 3.0;

// The DALI logarithmic curve, 0.1 % at level 1 up to 100 % at 254, with levels
// 203, 229 and 243 pinned to exactly 25, 50 and 75 %; never above 100.
double ArcLevelToPercent(int16_t level);
// The inverse curve, rounded half up and not limited above (102 % gives 255).
// 0 % gives level 0, and so do negative and NaN percentages; any other
// percentage below 0.1 gives level 1, the lowest level that is still on.
uint16_t PercentToArcLevel(double percent);
// Rounds to the nearest integer, halves upwards (-0.5 gives 0, 2.5 gives 3).
// Saturates at the int range; NaN gives 0.
int RoundHalfUp(double value);
// "OFF" when on is 0; "%1.1f%%" below 0.95; whole percent up to 100; "100%"
// above.
std::string FormatPercent(uint16_t on, double percent);

// ---------------------------------------------------------------------------
// Frame and command predicates

inline constexpr bool HasCommandSelector(uint8_t a) { return (a & 1) != 0; }
inline constexpr bool IsSpecialCommandAddress(uint8_t a) { return a >= 161 && a <= 223; }
inline constexpr bool IsExtendedGroupAddress(uint8_t a) { return (a & 1) == 0 && a >= 192 && a <= 222; }
inline constexpr bool IsGoToSceneCommand(uint8_t d) { return d >= 16 && d <= 31; }
// Scene 1..16 of STORE DTR AS SCENE (D 64..79), else 0.
inline constexpr int SceneOfStoreCommand(uint8_t d) { return d >= 64 && d <= 79 ? d - 63 : 0; }
// 144..196, 226, 227, 229 and 230.
bool IsQueryCommand(uint8_t d);

// Whether the frame is sent as a query that waits for a backward frame. Reads
// the low 16 bits only, for 17-bit frames too. CDaliSystem::ExpectsAnswer
// forwards here.
bool ExpectsAnswer(uint32_t frame);
// Whether the interface sends the frame twice (and the offline bus reports it
// as sent twice).
bool IsRepeatedFrame(uint8_t a, uint8_t d, int bitCount);
// Whether answering the query moves the gear on (QUERY NEXT DEVICE TYPE to its
// next type, a memory read to the next byte): the same frame sent again is
// answered for the next step, not for this one.
bool AnswerMovesGearOn(uint8_t a, uint8_t d, int bitCount);
// Scene and group membership changes: true with eventCode set to
// SystemEvent::ScenesChanged or SystemEvent::GroupsChanged; false leaves eventCode as it was.
bool ClassifyMembershipFrame(uint8_t a, uint8_t d, int& eventCode);

// ---------------------------------------------------------------------------
// Key-action predicates (the mode byte of a key record)

inline constexpr uint8_t kActionClassMask = 0x07;
inline constexpr uint8_t kActionExtended = 0x08;
inline constexpr uint8_t kActionStoreLastLevel = 0x20;
inline constexpr uint8_t kActionFadeTime = 0x80;

// False for the plain DALI command values 0, 128 and 160.
bool IsPseudoCommandAction(uint8_t action);
// Whether a fade time can be chosen for a key with this action, command D and
// destination A.
bool IsFadeTimeApplicable(uint8_t action, uint8_t d, uint8_t a);
// Whether an input's key configuration may be dropped on another input (input
// kinds, dali/input_kind.h; anything else is compatible with nothing).
bool IsKindCompatible(int sourceType, int targetType);

// ---------------------------------------------------------------------------
// Device-type classes (false for every id not listed, negative ids included)

// Control gear.
bool IsLoadType(int id);
// Loads configured through standard DALI commands; their random address sits
// at image bytes 34-36.
bool IsStandardLoadType(int id);
// The standard loads that hold a 255-byte image.
bool IsStandardLoadTypeStrict(int id);
bool IsMultisensorType(int id);
