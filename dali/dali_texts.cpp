/*
 * Turns frames, key actions, answers and interface codes into readable text. Command names and
 * most answer forms come from the shared command tables, while pseudo commands and interface
 * signals have tables of their own here. Answers pass through a chain: QueryAnswerText and
 * SpecialAnswerText choose a form, FormAnswerText applies it, and AnswerText is the common end
 * that names a missing or multiple reply. The functions keep no state between calls, so they can
 * be called in any order.
 */
#include "dali/dali_texts.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace {

// "%d (%02Xh)": a value in decimal and hexadecimal.
std::string NumberHex(int value) {
    char text[32];
    std::snprintf(text, sizeof text, "%d (%02Xh)", value, static_cast<unsigned>(value));
    return text;
}

std::string Decimal(int value) { return std::to_string(value); }

// A row text with its "%d" (if any) replaced by n.
std::string Numbered(std::string_view pattern, int n) {
    std::string text(pattern);
    // Only the first "%d" is replaced, and a text without one comes back unchanged, so named
    // single commands and numbered runs share this path.
    if (const auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, Decimal(n));
    return text;
}

// The caller passes the row that contains d, otherwise the position is meaningless. D 18 in the
// run 16..31 gives 18 - 16 + 1 = 3, hence "Go to Scene 3".
std::string RowText(const DaliCommandInfo& row, uint8_t d) { return Numbered(row.text, d - row.first + 1); }

// ---------------------------------------------------------------------------
// Pseudo commands: the first matching row names the combination.

inline constexpr int kAny = -1;

// One pattern over the three bytes of a key action. The action byte is split into its low three
// bits, which must match, and its upper five, which a row may leave open with kAny.
struct PseudoCommandRow {
    uint8_t actionClass;  // action & 7
    int upperAction;      // action & 0xF8, or kAny
    uint8_t firstCommand;
    uint8_t lastCommand;
    uint8_t parameterMask;  // (parameter & mask) == value; mask 0 takes any
    uint8_t parameterValue;
    std::string_view text;  // "%d" takes command - firstCommand + 1

    bool Matches(uint8_t action, uint8_t command, uint8_t parameter) const {
        // A mask of 0x7F ignores the top bit of the parameter, so value 7 matches both 7 and 135.
        // With mask 0 the value must be 0 too, or the row could never match.
        return (action & kActionClassMask) == actionClass &&
               (upperAction == kAny || (action & 0xF8) == upperAction) && command >= firstCommand &&
               command <= lastCommand && (parameter & parameterMask) == parameterValue;
    }
};

constexpr PseudoCommandRow Row(uint8_t cls, int upper, uint8_t command, std::string_view text) {
    return {cls, upper, command, command, 0, 0, text};
}
constexpr PseudoCommandRow Run(uint8_t cls, uint8_t first, uint8_t last, std::string_view text) {
    return {cls, kAny, first, last, 0, 0, text};
}
constexpr PseudoCommandRow WithParameter(uint8_t cls, uint8_t command, uint8_t mask, uint8_t value,
                                         std::string_view text) {
    return {cls, kAny, command, command, mask, value, text};
}

// A key action on one of the maker's extended commands reads as that command's name.
constexpr PseudoCommandRow Extended(uint8_t command) {
    // Evaluated while the constexpr table below is built, so a command without an extended row
    // stops compilation. The resulting row needs an action of exactly 0x08: class 0 with
    // kActionExtended as its sole upper bit.
    for (const auto& row : kExtendedCommands)
        if (row.first == command) return Row(0, kActionExtended, command, row.text);
    dali_rows::NoSuchRow();
}

// Order matters because the first match wins. The class 1 run 16..31 must stay ahead of the class
// 1 run 0..255, which would otherwise label valid scenes as invalid.
constexpr auto kPseudoCommands = std::to_array<PseudoCommandRow>({
    Extended(48),
    Extended(49),
    Extended(50),
    Extended(51),
    Extended(134),
    Extended(138),
    Extended(139),
    Extended(140),
    Extended(141),
    Extended(142),
    Extended(143),
    Row(0, kActionStoreLastLevel, 0, "Off with Store Last Level"),
    Row(0, kActionStoreLastLevel, 6, "Min with Store Last Level"),
    Run(1, 16, 31, "Scene Recall/Store %d"),
    Run(1, 0, 255, "Scene Recall/Store Invalid Scene"),
    Row(2, kAny, 5, "Touch - Max Level"),
    Row(2, kAny, 16, "Touch - Scene 1"),
    Row(2, kAny, 17, "Touch - Scene 2"),
    Row(2, kAny, 31, "Touch - Last Level"),
    Row(3, kAny, 5, "Max Level/Off"),
    Run(3, 16, 27, "Scene %d/Off"),
    Row(3, kAny, 31, "Last Level/Off"),
    Run(4, 0, 255, "Ramp"),
    WithParameter(5, 1, 0xFF, 0, "Up/Step Up"),
    WithParameter(5, 1, 0xFF, 7, "Up/Step Up & On"),
    WithParameter(5, 1, 0xFF, 8, "Up/Step Up & On"),
    WithParameter(5, 1, 0xFF, 136, "Up/Step Up & On"),
    WithParameter(5, 2, 0x7F, 0, "Down/Step Down"),
    WithParameter(5, 2, 0x7F, 7, "Down/Step Down & Off"),
    Row(5, kAny, 232, "CT Cooler"),
    Row(5, kAny, 233, "CT Warmer"),
    WithParameter(6, 0, 0xFF, 1, "Off/Up"),
    WithParameter(6, 0, 0xFF, 2, "Off/Down"),
    WithParameter(6, 5, 0xFF, 1, "Max Level/Up"),
    WithParameter(6, 5, 0xFF, 2, "Max Level/Down"),
    Row(6, kAny, 16, "Scene 1/Up"),
    Row(6, kAny, 17, "Scene 2/Up"),
    Row(6, kAny, 31, "Last Level/Up"),
    Run(7, 0, 255, "NotUsed"),
});

// ---------------------------------------------------------------------------
// Interface signals

struct SignalRow {
    int code;
    std::string_view meaning;
};

// Searched linearly by code, so the order is free, but a second row with the same code would never
// be reached.
constexpr auto kInterfaceSignals = std::to_array<SignalRow>({
    {100, "Acknowledgement"},
    {107, "'No Reply'"},
    {108, "'Multi Reply'"},
    {109, "'Single Reply'"},
    {112, "Fail in transmitting a DBI Message"},
    {113, "Illegal Dali Frame received"},
    {115, "Unknown Command(message from computer)"},
    {116, "Already sending a message"},
    {117, "Line held low for too long"},
    {138, "Serial Dali Interface not responding"},
    {256, "No Acknowledgement"},
    {257, "Transaction Interrupted"},
    {258, "Message Held Pending"},
});

// ---------------------------------------------------------------------------

std::string FormAnswerText(DaliAnswerForm form, uint8_t command, int answer) {
    // Decimal, FadeTimeRate and the two version forms print whatever number they get, so a
    // no-reply or multiple-reply code must be caught before they are used. YesNo and Number may
    // receive those codes, since they end in AnswerText.
    switch (form) {
    case DaliAnswerForm::Decimal: return Decimal(answer);
    case DaliAnswerForm::YesNo: return YesAnswerText(command, answer);
    case DaliAnswerForm::FadeTimeRate: {
        char text[32];
        // High nibble is the fade time, low nibble the fade rate: 0x47 (71) gives "FT(4) FR(7)".
        std::snprintf(text, sizeof text, "FT(%d) FR(%d)", (answer >> 4) & 0x0F, answer & 0x0F);
        return text;
    }
    case DaliAnswerForm::MajorVersion: return "v" + Decimal(answer);
    case DaliAnswerForm::MinorVersion: {
        char text[32];
        std::snprintf(text, sizeof text, ".%02d", answer);
        return text;
    }
    case DaliAnswerForm::Number:
    case DaliAnswerForm::Bits:
    case DaliAnswerForm::None: break;
    }
    // The form itself is not passed on: AnswerText decides on bit display again from the standard
    // row of command.
    return AnswerText(command, answer);
}

}  // namespace

// ---------------------------------------------------------------------------
// Byte and digit texts

char HexDigitChar(int value) {
    // Keeps the index inside the sixteen digits of the literal.
    if (value < 0 || value > 15) return ' ';
    return "0123456789ABCDEF"[value];
}

std::string ByteToHexText(uint8_t byte) { return {HexDigitChar(byte >> 4), HexDigitChar(byte & 0x0F)}; }

std::array<uint8_t, 4> SplitToBytes(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// Every byte is followed by a blank, the last one included: 0x00012345 split into bytes gives "00
// 01 23 45 " with the trailing blank.
std::string BytesToHexText(const std::array<uint8_t, 4>& bytes) {
    std::string text;
    for (uint8_t b : bytes) text += ByteToHexText(b) + ' ';
    return text;
}

std::string ByteToBitText(int value) {
    if (value < 0 || value > 255) return "String Calc Error";
    std::string text(8, '0');
    for (int bit = 0; bit < 8; ++bit)
        if (value & (1 << bit)) text[7 - bit] = '1';
    return text;
}

// Pads with zeros to nine digits, so 16777215 becomes "016777215"; values from 1000000000 up take
// ten digits, which the buffer still holds.
std::string FormatLongAddress(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%09lu", static_cast<unsigned long>(value));
    return text;
}

// ---------------------------------------------------------------------------
// Frame texts

std::string AddressByteText(uint8_t a) {
    // Dropping bit 0 makes the direct-level and command forms of an address read alike: A 2 and A
    // 3 both give n = 1, "Address 2 ".
    const int n = a >> 1;
    if (n <= 63) return "Address " + Decimal(n + 1) + ' ';
    // n 64..79 (A 128..159) maps to groups 1..16. Every text returned here ends in a blank.
    if (n <= 79) return "Group " + Decimal(n - 63) + ' ';
    switch (n) {
    case 124: return "Selected ";
    case 125: return "Less than or Equal ";
    case 126: return "Match Long Address ";
    case 127: return "Broadcast ";
    default: return "Unknown(" + Decimal(n) + ") ";
    }
}

// Bit 0 of A decides first: when it is clear, D is a light level and extended has no effect.
std::string DaliCommandText(uint8_t d, uint8_t a, bool extended) {
    if (!HasCommandSelector(a)) {
        if (d == 255) return "Mask / Stop Fading";
        return "Direct Level " + Decimal(RoundHalfUp(ArcLevelToPercent(d))) + '%';
    }
    if (extended) {
        const DaliCommandInfo* row = FindExtendedCommand(d);
        // A row may exist just for its send-twice mark and carry no name. Extended D 45 is such a
        // row and reads "Extended Command 45 (2Dh)".
        if (row != nullptr && !row->text.empty()) return RowText(*row, d);
        return "Extended Command " + NumberHex(d);
    }
    const DaliCommandInfo& row = FindDaliCommand(d);
    if (!row.text.empty()) return RowText(row, d);
    return "Command " + NumberHex(d);
}

std::string SpecialCommandText(uint8_t a, uint8_t d, bool extended) {
    const SpecialCommandInfo* row = FindSpecialCommand(a);
    // An extended frame never falls back to the standard name: A 0xC3 with D 10 reads "Write E2:
    // 10 (0Ah)", not "DTR1:", and an A without an extended text gets the generic wording.
    if (extended) {
        if (row != nullptr && !row->extendedText.empty())
            return std::string(row->extendedText) + ' ' + NumberHex(d);
        return "Extended Command: " + NumberHex(d);
    }
    if (row == nullptr) return "Unknown Command: " + NumberHex(d);
    const std::string name(row->text);
    switch (row->data) {
    case SpecialDataForm::None: return name;
    case SpecialDataForm::Value: return name + ' ' + NumberHex(d);
    case SpecialDataForm::Initialise:
        if (d == 0) return "Initialise All Ballasts";
        if (d == 255) return "Initialise Ballasts Without Short Address";
        // D holds the short address shifted left by one, and addresses are shown from 1: D 3 gives
        // (3 >> 1) + 1 = 2.
        return "Initialise Address " + Decimal((d >> 1) + 1);
    case SpecialDataForm::ProgramShortAddress:
        if (d == 255) return name + " (255)";
        return name + " (Address " + Decimal((d >> 1) + 1) + ')';
    }
    return name;
}

std::string PseudoCommandText(uint8_t action, uint8_t command, uint8_t parameter) {
    const auto* row =
        std::find_if(kPseudoCommands.begin(), kPseudoCommands.end(),
                     [&](const PseudoCommandRow& r) { return r.Matches(action, command, parameter); });
    if (row == kPseudoCommands.end()) return "Unrecognised Pseudo Command";
    // For class 3 and command 18 the run starts at 16, giving "Scene 3/Off".
    return Numbered(row->text, command - row->firstCommand + 1);
}

// ---------------------------------------------------------------------------
// Answer texts

std::string AnswerText(uint8_t command, int answer) {
    // The reply codes are tested before any formatting, as they are not data bytes and would
    // otherwise print as numbers.
    if (answer == kAnswerNoReply) return "No Reply";
    if (answer == kAnswerMultipleReply) return "Multiple Reply";
    if (FindDaliCommand(command).query == DaliAnswerForm::Bits) return ByteToBitText(answer);
    return NumberHex(answer);
}

// Only 255 counts as yes; any other byte is shown as its value rather than as "No".
std::string YesAnswerText(uint8_t command, int answer) {
    if (answer == 255) return "Yes (255)";
    return AnswerText(command, answer);
}

std::string QueryAnswerText(int bitCount, uint8_t command, int answer) {
    if (!IsQueryCommand(command)) return {};
    // Must come before the forms are applied, because Decimal or FadeTimeRate would print a
    // no-reply code as if it were data.
    if (answer >= kAnswerNoReply) return AnswerText(command, answer);
    if (bitCount == 16) return FormAnswerText(FindDaliCommand(command).query, command, answer);
    // The maker's 17-bit queries (and any other bit count) show plain numbers
    // unless their row names a form.
    const DaliCommandInfo* row = FindExtendedCommand(command);
    // A 17-bit query without a form of its own is shown in decimal, not in the form of the
    // standard command with the same D: D 144 prints a plain number instead of bits.
    const DaliAnswerForm form =
        row != nullptr && row->query != DaliAnswerForm::None ? row->query : DaliAnswerForm::Decimal;
    return FormAnswerText(form, command, answer);
}

std::string SpecialAnswerText(int /*bitCount*/, uint8_t a, int answer) {
    const SpecialCommandInfo* row = FindSpecialCommand(a);
    if (row == nullptr || row->answer == DaliAnswerForm::None) return {};
    // Passing A where a command is expected works because the answering rows, 0xA9, 0xB9 and 0xBB,
    // land on standard D values that are not in Bits form. A new answering row needs the same
    // check, and its form must cope with the reply codes.
    return FormAnswerText(row->answer, a, answer);
}

std::string InterfaceSignalText(int code) {
    char text[48];
    std::snprintf(text, sizeof text, "Interface Signal %d (%02Xh)", code, static_cast<unsigned>(code));
    std::string result = text;
    const auto* row = std::find_if(kInterfaceSignals.begin(), kInterfaceSignals.end(),
                                   [code](const SignalRow& r) { return r.code == code; });
    // An unlisted code keeps just its number, while 107 gives "Interface Signal 107 (6Bh): 'No
    // Reply'".
    if (row != kInterfaceSignals.end()) result += ": " + std::string(row->meaning);
    return result;
}
