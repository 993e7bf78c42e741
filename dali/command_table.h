#pragma once

// The command control's vocabulary: the key, full and special command lists
// with their entry codes, the decoder that turns an entry into command byte,
// mode flags and second command, and its inverse. Widget-free, so the
// control, its hosts and the tests share one model.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace command_table {

struct CommandEntry {
    std::string_view name;
    int32_t code;
};

// Entry codes above the command bytes.
inline constexpr int32_t kCodeDirectLevel = 256;
inline constexpr int32_t kCodeSceneFirst = 257;
inline constexpr int32_t kCodeSceneLast = 272;
inline constexpr int32_t kCodeUnrecognised = 666;
inline constexpr int32_t kCodeExtendedGroups = 667;
// The current selection of a list that has none.
inline constexpr int32_t kNoSelection = -1;

// Name buffers of the three tables, terminator included.
inline constexpr std::size_t kKeyNameWidth = 26;
inline constexpr std::size_t kFullNameWidth = 35;
inline constexpr std::size_t kSpecialNameWidth = 22;

// ModeFlags bits.
inline constexpr uint8_t kKeyModeMask = 0x07;
inline constexpr uint8_t kFlag17Bit = 0x08;
inline constexpr uint8_t kFlagStoreLastLevel = 0x20;
inline constexpr uint8_t kFlagFade = 0x80;
// Added by the ModeFlags getter when no entry represents the command.
inline constexpr uint16_t kFlagUnrecognised = 0x8000;

// Second commands of the two-function keys.
inline constexpr uint8_t kFadeRateNone = 0;
inline constexpr uint8_t kFadeRateUp = 1;
inline constexpr uint8_t kFadeRateDown = 2;
inline constexpr uint8_t kFadeRateStepDownOff = 7;
inline constexpr uint8_t kFadeRateOnStepUp = 8;

// Outside UserMode 2 the full list ends before this row (the empty last row
// is always offered).
inline constexpr std::size_t kFullRowsBelowMode2 = 82;

inline constexpr int kUserModeKeys = 0;
inline constexpr int kUserModeFull = 1;
inline constexpr int kUserModeAll = 2;

// Special command numbers typed in special mode; typing is checked against
// 0..kSpecialTypingMax, but only kSpecialNumberMin and up is a special command.
inline constexpr int kSpecialNumberMin = 256;
inline constexpr int kSpecialNumberMax = 272;
inline constexpr int kSpecialTypingMax = 288;
inline constexpr int kCommandMax = 255;

inline constexpr auto FullCommandTable = std::to_array<CommandEntry>({
    {"Scene Recall/Store 1", 257},
    {"Scene Recall/Store 2", 258},
    {"Scene Recall/Store 3", 259},
    {"Scene Recall/Store 4", 260},
    {"Scene Recall/Store 5", 261},
    {"Scene Recall/Store 6", 262},
    {"Scene Recall/Store 7", 263},
    {"Scene Recall/Store 8", 264},
    {"Scene Recall/Store 9", 265},
    {"Scene Recall/Store 10", 266},
    {"Scene Recall/Store 11", 267},
    {"Scene Recall/Store 12", 268},
    {"Scene Recall/Store 13", 269},
    {"Scene Recall/Store 14", 270},
    {"Scene Recall/Store 15", 271},
    {"Scene Recall/Store 16", 272},
    {"Touch - Last Level", 273},
    {"Touch - Max Level", 274},
    {"Touch - Scene 1", 310},
    {"Touch - Scene 2", 311},
    {"Max Level/Off", 275},
    {"Last Level/Off", 276},
    {"Up/Step Up", 277},
    {"Down/Step Down", 278},
    {"CT Cooler", 317},
    {"CT Warmer", 316},
    {"Up/Step Up & On", 279},
    {"Down/Step Down & Off", 280},
    {"Max Level/Up", 281},
    {"Max Level/Down", 314},
    {"Last Level/Up", 282},
    {"Scene 1/Up", 312},
    {"Scene 2/Up", 313},
    {"Off/Down", 283},
    {"Off/Up", 315},
    {"Not Used", 284},
    {"Off with Store Last Level", 285},
    {"Min with Store Last Level", 292},
    {"Direct Level", 256},
    {"Off", 0},
    {"Up", 1},
    {"Down", 2},
    {"Step Up", 3},
    {"Step Down", 4},
    {"Recall Max Level", 5},
    {"Recall Min Level", 6},
    {"Step Down & Off", 7},
    {"On & Step Up", 8},
    {"Go to Scene 1", 16},
    {"Go to Scene 2", 17},
    {"Go to Scene 3", 18},
    {"Go to Scene 4", 19},
    {"Go to Scene 5", 20},
    {"Go to Scene 6", 21},
    {"Go to Scene 7", 22},
    {"Go to Scene 8", 23},
    {"Go to Scene 9", 24},
    {"Go to Scene 10", 25},
    {"Go to Scene 11", 26},
    {"Go to Scene 12", 27},
    {"Go to Scene 13", 28},
    {"Go to Scene 14", 29},
    {"Go to Scene 15", 30},
    {"Go to Scene 16", 31},
    {"Scene 1 and Off", 298},
    {"Scene 2 and Off", 299},
    {"Scene 3 and Off", 300},
    {"Scene 4 and Off", 301},
    {"Scene 5 and Off", 302},
    {"Scene 6 and Off", 303},
    {"Scene 7 and Off", 304},
    {"Scene 8 and Off", 305},
    {"Scene 9 and Off", 306},
    {"Scene 10 and Off", 307},
    {"Scene 11 and Off", 308},
    {"Scene 12 and Off", 309},
    {"Disable PIR Off", 293},
    {"Enable PIR Off", 294},
    {"Disable PIR On", 295},
    {"Enable PIR On", 296},
    {"Disable Programming (Temporary)", 297},
    {"Disable Manual Controls", 286},
    {"Enable Manual Controls", 287},
    {"Disable Infra Red (Temporary)", 288},
    {"Enable Infra Red", 289},
    {"Disable Panel", 290},
    {"Enable Panel", 291},
    {"Extended Groups", 667},
    {"Reset", 32},
    {"Store Actual Level in DTR", 33},
    {"Store DTR as Max Level", 42},
    {"Store DTR as Min Level", 43},
    {"Store DTR as System Failure Level", 44},
    {"Store DTR as Power-on Level", 45},
    {"Store DTR as Fade Time", 46},
    {"Store DTR as Fade Rate", 47},
    {"Store DTR as Scene 1", 64},
    {"Store DTR as Scene 2", 65},
    {"Store DTR as Scene 3", 66},
    {"Store DTR as Scene 4", 67},
    {"Store DTR as Scene 5", 68},
    {"Store DTR as Scene 6", 69},
    {"Store DTR as Scene 7", 70},
    {"Store DTR as Scene 8", 71},
    {"Store DTR as Scene 9", 72},
    {"Store DTR as Scene 10", 73},
    {"Store DTR as Scene 11", 74},
    {"Store DTR as Scene 12", 75},
    {"Store DTR as Scene 13", 76},
    {"Store DTR as Scene 14", 77},
    {"Store DTR as Scene 15", 78},
    {"Store DTR as Scene 16", 79},
    {"Remove from Scene 1", 80},
    {"Remove from Scene 2", 81},
    {"Remove from Scene 3", 82},
    {"Remove from Scene 4", 83},
    {"Remove from Scene 5", 84},
    {"Remove from Scene 6", 85},
    {"Remove from Scene 7", 86},
    {"Remove from Scene 8", 87},
    {"Remove from Scene 9", 88},
    {"Remove from Scene 10", 89},
    {"Remove from Scene 11", 90},
    {"Remove from Scene 12", 91},
    {"Remove from Scene 13", 92},
    {"Remove from Scene 14", 93},
    {"Remove from Scene 15", 94},
    {"Remove from Scene 16", 95},
    {"Add to Group 1", 96},
    {"Add to Group 2", 97},
    {"Add to Group 3", 98},
    {"Add to Group 4", 99},
    {"Add to Group 5", 100},
    {"Add to Group 6", 101},
    {"Add to Group 7", 102},
    {"Add to Group 8", 103},
    {"Add to Group 9", 104},
    {"Add to Group 10", 105},
    {"Add to Group 11", 106},
    {"Add to Group 12", 107},
    {"Add to Group 13", 108},
    {"Add to Group 14", 109},
    {"Add to Group 15", 110},
    {"Add to Group 16", 111},
    {"Remove from Group 1", 112},
    {"Remove from Group 2", 113},
    {"Remove from Group 3", 114},
    {"Remove from Group 4", 115},
    {"Remove from Group 5", 116},
    {"Remove from Group 6", 117},
    {"Remove from Group 7", 118},
    {"Remove from Group 8", 119},
    {"Remove from Group 9", 120},
    {"Remove from Group 10", 121},
    {"Remove from Group 11", 122},
    {"Remove from Group 12", 123},
    {"Remove from Group 13", 124},
    {"Remove from Group 14", 125},
    {"Remove from Group 15", 126},
    {"Remove from Group 16", 127},
    {"Store DTR as Short Address", 128},
    {"Query Status", 144},
    {"Query Ballast", 145},
    {"Query Lamp Failure", 146},
    {"Query Lamp On", 147},
    {"Query Limit Error", 148},
    {"Query Reset State", 149},
    {"Query Missing Short Address", 150},
    {"Query Version Number", 151},
    {"Query Content DTR", 152},
    {"Query Device Type", 153},
    {"Query Physical Minimum Level", 154},
    {"Query Power Failure", 155},
    {"Query Actual Level", 160},
    {"Query Max Level", 161},
    {"Query Min Level", 162},
    {"Query Power-on Level", 163},
    {"Query System Failure Level", 164},
    {"Query Fade Time Rate", 165},
    {"Query Scene 1 Level", 176},
    {"Query Scene 2 Level", 177},
    {"Query Scene 3 Level", 178},
    {"Query Scene 4 Level", 179},
    {"Query Scene 5 Level", 180},
    {"Query Scene 6 Level", 181},
    {"Query Scene 7 Level", 182},
    {"Query Scene 8 Level", 183},
    {"Query Scene 9 Level", 184},
    {"Query Scene 10 Level", 185},
    {"Query Scene 11 Level", 186},
    {"Query Scene 12 Level", 187},
    {"Query Scene 13 Level", 188},
    {"Query Scene 14 Level", 189},
    {"Query Scene 15 Level", 190},
    {"Query Scene 16 Level", 191},
    {"Query Groups 1 to 8", 192},
    {"Query Groups 9 to 16", 193},
    {"Query Random Address (H)", 194},
    {"Query Random Address (M)", 195},
    {"Query Random Address (L)", 196},
    {"Unrecognised Command", 666},
    {"", 0},
});
// The key list is made of rows of the full list, in its own order: runs of
// the full table as {first row, row count, that row's name}. The names are
// checked against the rows at compile time, so a row added to or removed from
// the full list before a run does not compile until the runs follow it.
struct RowRun {
    std::size_t first;
    std::size_t count;
    std::string_view firstName;
};
inline constexpr auto kKeyRowRuns = std::to_array<RowRun>({
    {0, 24, "Scene Recall/Store 1"},  // scene recall/store, touch and the two-function keys to Down/Step Down
    {26, 9, "Up/Step Up & On"},       // Up/Step Up & On .. Off/Up (the keys have no CT Cooler/Warmer)
    {39, 1, "Off"},
    {42, 4, "Step Up"},  // Step Up .. Recall Min Level
    {48, 16, "Go to Scene 1"},
    {35, 1, "Not Used"},
    {200, 1, "Unrecognised Command"},
});

template <std::size_t N, std::size_t Runs>
constexpr bool RunsMatchRows(const std::array<CommandEntry, N>& table, const std::array<RowRun, Runs>& runs) {
    for (const RowRun& run : runs) {
        if (run.first + run.count > N || table[run.first].name != run.firstName) return false;
    }
    return true;
}
static_assert(RunsMatchRows(FullCommandTable, kKeyRowRuns), "a key run no longer starts at its row");
// The full list ends with the unrecognised command and the empty row every
// user mode offers.
static_assert(FullCommandTable[FullCommandTable.size() - 2].name == "Unrecognised Command");
static_assert(FullCommandTable.back().name.empty() && FullCommandTable.back().code == 0);
// The mode-2 rows start at the cut.
static_assert(FullCommandTable[kFullRowsBelowMode2].name == "Enable Manual Controls");

template <std::size_t Runs>
constexpr std::size_t RowCount(const std::array<RowRun, Runs>& runs) {
    std::size_t count = 0;
    for (const RowRun& run : runs) count += run.count;
    return count;
}

template <std::size_t Rows, std::size_t N, std::size_t Runs>
constexpr std::array<CommandEntry, Rows> PickRows(const std::array<CommandEntry, N>& table,
                                                  const std::array<RowRun, Runs>& runs) {
    std::array<CommandEntry, Rows> rows{};
    std::size_t next = 0;
    for (const RowRun& run : runs) {
        for (std::size_t i = 0; i < run.count; ++i) rows[next++] = table.at(run.first + i);
    }
    return rows;
}

inline constexpr auto KeyCommandTable = PickRows<RowCount(kKeyRowRuns)>(FullCommandTable, kKeyRowRuns);

inline constexpr std::array<CommandEntry, 15> SpecialCommandTable{{
    {"Terminate", 161},
    {"Store in DTR", 163},
    {"Initialise", 165},
    {"Randomise", 167},
    {"Compare", 169},
    {"Withdraw", 171},
    {"Search Address (H)", 177},
    {"Search Address (M)", 179},
    {"Search Address (L)", 181},
    {"Program Short Address", 183},
    {"Verify Short Address", 185},
    {"Query Short Address", 187},
    {"Physical Selection", 189},
    {"Enable Device Type X", 193},
    {"Unrecognised Command", 666},
}};

// What an entry means.
struct DecodedEntry {
    uint8_t modeFlags = 0;
    uint8_t command = 0;
    bool fadeRateSet = false;  // false: FadeRate is left as it was
    uint8_t fadeRate = 0;
    bool directLevel = false;
    bool unrecognised = false;
    bool extendedGroups = false;
    bool is17Bit = false;
    bool labelValue = false;  // the value label reads "Value", else "Command"
};

// Decodes an entry code; kNoSelection decodes as "Unrecognised Command".
DecodedEntry DecodeEntry(int32_t code);

// The entry that represents command byte b under the ModeFlags and FadeRate a
// host set; kCodeUnrecognised when none does.
int32_t EncodeCommand(uint8_t modeFlags, uint8_t fadeRate, int32_t b);

// Entries of a list as the control offers them in a user mode.
std::vector<CommandEntry> KeyList();
std::vector<CommandEntry> FullList(int userMode);
std::vector<CommandEntry> SpecialList();

// Index of the first entry with the code, else of the last entry; -1 for an
// empty list.
int FindEntryByCode(const std::vector<CommandEntry>& list, int32_t code);

// Special command number n <-> address byte b.
constexpr uint8_t SpecialNumberToByte(int n) { return static_cast<uint8_t>((2 * n - 351) & 0xFF); }
constexpr int SpecialByteToNumber(uint8_t b) { return (static_cast<int>(b) + 351) >> 1; }
constexpr bool IsSpecialNumber(int n) { return n >= kSpecialNumberMin && n <= kSpecialTypingMax; }

// The selection state of the control's active list (key list in UserMode 0,
// else the full list) with the results a host reads back.
class CCommandSelection {
public:
    explicit CCommandSelection(int userMode);

    // The user picks the entry at index i.
    void Pick(int index);
    // The host sets ModeFlags and FadeRate, then the command byte.
    void SetModeFlags(uint8_t m) { m_modeFlags = m; }
    void SetFadeRate(uint8_t f) { m_fadeRate = f; }
    void SetCommand(int32_t b);

    const std::vector<CommandEntry>& List() const { return m_list; }
    int Selected() const { return m_selected; }
    int32_t SelectedCode() const;
    uint8_t Command() const { return m_command; }
    // With kFlagUnrecognised when no entry represents the command, also where
    // the list has no "Unrecognised Command" row and the empty row stands in.
    uint16_t ModeFlags() const;
    uint8_t FadeRate() const { return m_fadeRate; }
    bool IsDirectLevel() const { return m_decoded.directLevel; }
    bool IsCommand17Bit() const { return m_decoded.is17Bit; }
    bool IsExtendedGroups() const { return m_decoded.extendedGroups; }

private:
    void Decode(int32_t code);

    std::vector<CommandEntry> m_list;
    int m_selected = kNoSelection;
    bool m_unrecognised = false;
    DecodedEntry m_decoded;
    uint8_t m_modeFlags = 0;
    uint8_t m_fadeRate = 0;
    uint8_t m_command = 0;
};

}  // namespace command_table
