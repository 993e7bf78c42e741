/*
 * Translates between the entries of the command lists and what a host reads and writes: a command
 * byte, mode flags and a fade rate. DecodeEntry turns an entry code into those values, and
 * EncodeCommand finds the code that stands for them. CCommandSelection goes through both: Pick
 * decodes the chosen row, while SetCommand encodes the host's values, looks the code up in its
 * list and decodes the row it lands on. A host sets mode flags and fade rate before the command
 * byte, because encoding reads them and decoding may then overwrite them.
 */
#include "dali/command_table.h"

namespace command_table {

namespace {

template <std::size_t N>
constexpr bool NamesFit(const std::array<CommandEntry, N>& table, std::size_t width) {
    for (const CommandEntry& e : table) {
        // The extra one is the terminator: a width of 26 takes a name of at most 25 characters.
        if (e.name.size() + 1 > width) return false;
    }
    return true;
}
static_assert(NamesFit(KeyCommandTable, kKeyNameWidth));
static_assert(NamesFit(FullCommandTable, kFullNameWidth));
static_assert(NamesFit(SpecialCommandTable, kSpecialNameWidth));

// Decoder rows for the entries whose code is no command byte.
struct DecoderRow {
    int32_t code;
    uint8_t keyMode;
    uint8_t bits;
    uint8_t command;
    int16_t fadeRate;  // -1: left as it was
    bool is17Bit;
};

constexpr int16_t kKeep = -1;

// DecodeEntry searches these rows by code, and EncodeCommand spells out the reverse by hand, so a
// change here needs its match there. Code 279 gives key mode 5, command 1 and fade rate 8, and
// those three encode to 279 again.
constexpr auto kDecoderRows = std::to_array<DecoderRow>({
    {273, 2, 0, 31, 0, false},
    {274, 2, 0, 5, 0, false},
    {310, 2, 0, 16, 0, false},
    {311, 2, 0, 17, 0, false},
    {275, 3, 0, 5, 0, false},
    {276, 3, 0, 31, 0, false},
    {277, 5, 0, 1, 0, false},
    {278, 5, 0, 2, 0, false},
    {279, 5, 0, 1, 8, false},
    {280, 5, 0, 2, 7, false},
    {316, 5, 0, 233, 0, false},
    {317, 5, 0, 232, 0, false},
    {281, 6, 0, 5, 1, false},
    {314, 6, 0, 5, 2, false},
    {282, 6, 0, 31, 1, false},
    {312, 6, 0, 16, 1, false},
    {313, 6, 0, 17, 1, false},
    {283, 6, 0, 0, 2, false},
    {315, 6, 0, 0, 1, false},
    {284, 7, 0, 255, 0, false},
    {285, 0, kFlagStoreLastLevel, 0, 0, false},
    {292, 0, kFlagStoreLastLevel, 6, 0, false},
    {286, 0, kFlag17Bit, 138, 0, true},
    {287, 0, kFlag17Bit, 139, 0, true},
    {288, 0, kFlag17Bit, 140, 0, true},
    {289, 0, kFlag17Bit, 141, 0, true},
    {290, 0, kFlag17Bit, 142, 0, true},
    {291, 0, kFlag17Bit, 143, 0, true},
    {293, 0, kFlag17Bit, 48, 0, true},
    {294, 0, kFlag17Bit, 49, 0, true},
    {295, 0, kFlag17Bit, 50, 0, true},
    {296, 0, kFlag17Bit, 51, 0, true},
    {297, 0, kFlag17Bit, 134, 0, true},
    {298, 3, 0, 16, 0, false},
    {299, 3, 0, 17, 0, false},
    {300, 3, 0, 18, 0, false},
    {301, 3, 0, 19, 0, false},
    {302, 3, 0, 20, 0, false},
    {303, 3, 0, 21, 0, false},
    {304, 3, 0, 22, 0, false},
    {305, 3, 0, 23, 0, false},
    {306, 3, 0, 24, 0, false},
    {307, 3, 0, 25, 0, false},
    {308, 3, 0, 26, 0, false},
    {309, 3, 0, 27, 0, false},
});

constexpr int32_t kSceneCommandOffset = kCodeSceneFirst - 16;  // 241
constexpr int32_t kSceneAndOffOffset = 298 - 16;               // 282

}  // namespace

DecodedEntry DecodeEntry(int32_t code) {
    DecodedEntry d;
    if (code == kNoSelection) code = kCodeUnrecognised;
    if (code >= 0 && code <= kCommandMax) {
        d.command = static_cast<uint8_t>(code);
        return d;
    }
    if (code == kCodeDirectLevel) {
        d.modeFlags = kFlagFade;
        d.directLevel = true;
        d.labelValue = true;
        return d;
    }
    if (code == kCodeUnrecognised) {
        d.unrecognised = true;
        return d;
    }
    if (code == kCodeExtendedGroups) {
        d.modeFlags = kFlag17Bit;
        d.fadeRateSet = true;
        d.is17Bit = true;
        d.extendedGroups = true;
        d.labelValue = true;
        return d;
    }
    for (const DecoderRow& row : kDecoderRows) {
        if (row.code != code) continue;
        d.modeFlags = static_cast<uint8_t>(row.keyMode | row.bits);
        d.command = row.command;
        if (row.fadeRate != kKeep) {
            // Storing even a rate of 0 matters, as it clears what an earlier two-function key
            // left. Plain command bytes return before this and leave the rate alone.
            d.fadeRateSet = true;
            d.fadeRate = static_cast<uint8_t>(row.fadeRate);
        }
        d.is17Bit = row.is17Bit;
        return d;
    }
    // Scene Recall/Store and any other code: key mode 1 with the fade flag.
    d.modeFlags = static_cast<uint8_t>(1 | kFlagFade);
    // Code 257 gives 16 and code 272 gives 31.
    d.command = static_cast<uint8_t>((code - kSceneCommandOffset) & 0xFF);
    return d;
}

int32_t EncodeCommand(uint8_t m, uint8_t fadeRate, int32_t b) {
    // The 17-bit flag wins: when it is set, the store flag and the key mode are not looked at.
    if (m & kFlag17Bit) {
        if (b >= 138 && b <= 143) return b - 138 + 286;
        if (b >= 48 && b <= 51) return b - 48 + 293;
        if (b == 134) return 297;
        return kCodeUnrecognised;
    }
    if (m & kFlagStoreLastLevel) {
        if (b == 0) return 285;
        if (b == 6) return 292;
        return kCodeUnrecognised;
    }
    switch (m & kKeyModeMask) {
    case 0: return b & 0xFF;
    case 1: return (b >= 16 && b <= 31) ? b + kSceneCommandOffset : kCodeUnrecognised;
    case 2:
        if (b == 5) return 274;
        if (b == 16) return 310;
        if (b == 17) return 311;
        if (b == 31) return 273;
        return kCodeUnrecognised;
    case 3:
        if (b == 5) return 275;
        // Bytes 16 to 27 become 298 to 309. Scenes 13 to 15, bytes 28 to 30, have no such entry
        // and end as unrecognised.
        if (b >= 16 && b <= 27) return b + kSceneAndOffOffset;
        if (b == 31) return 276;
        return kCodeUnrecognised;
    case 5:
        // Bytes 1 and 2 each stand for two entries, and the fade rate picks one: 1 with rate 0 is
        // 277, with rate 8 it is 279.
        if (b == 1 && fadeRate == kFadeRateNone) return 277;
        if (b == 1 && fadeRate == kFadeRateOnStepUp) return 279;
        if (b == 2 && fadeRate == kFadeRateNone) return 278;
        if (b == 2 && fadeRate == kFadeRateStepDownOff) return 280;
        if (b == 232) return 317;
        if (b == 233) return 316;
        return kCodeUnrecognised;
    case 6:
        // A pair no entry represents is unrecognised; keeping the previous
        // key's entry would hand back that key's flags with this command.
        if (b == 0 && fadeRate == kFadeRateUp) return 315;
        if (b == 0 && fadeRate == kFadeRateDown) return 283;
        if (b == 5 && fadeRate == kFadeRateUp) return 281;
        if (b == 5 && fadeRate == kFadeRateDown) return 314;
        // Bytes 16, 17 and 31 have one entry each in this mode, so the rate is not checked;
        // decoding the entry sets it to 1.
        if (b == 16) return 312;
        if (b == 17) return 313;
        if (b == 31) return 282;
        return kCodeUnrecognised;
    default:  // 4 and 7
        // The byte does not matter here. A host that sets key mode 4 reads back 7, because entry
        // 284 decodes to 7.
        return 284;
    }
}

std::vector<CommandEntry> KeyList() { return {KeyCommandTable.begin(), KeyCommandTable.end()}; }

std::vector<CommandEntry> FullList(int userMode) {
    std::vector<CommandEntry> list;
    for (std::size_t j = 0; j < FullCommandTable.size(); ++j) {
        // In mode 1 this leaves rows 0 to 81 and the empty last row, on which FindEntryByCode
        // falls back for a code not in the list.
        if (userMode == kUserModeAll || j < kFullRowsBelowMode2 || j + 1 == FullCommandTable.size()) {
            list.push_back(FullCommandTable[j]);
        }
    }
    return list;
}

std::vector<CommandEntry> SpecialList() { return {SpecialCommandTable.begin(), SpecialCommandTable.end()}; }

int FindEntryByCode(const std::vector<CommandEntry>& list, int32_t code) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        // The first match counts: code 0 belongs to both Off and the empty last row, and the
        // search finds Off.
        if (list[i].code == code) return static_cast<int>(i);
    }
    return static_cast<int>(list.size()) - 1;
}

CCommandSelection::CCommandSelection(int userMode)
    : m_list(userMode == kUserModeKeys ? KeyList() : FullList(userMode)) {}

int32_t CCommandSelection::SelectedCode() const {
    if (m_selected < 0 || m_selected >= static_cast<int>(m_list.size())) return kNoSelection;
    return m_list[static_cast<std::size_t>(m_selected)].code;
}

void CCommandSelection::Decode(int32_t code) {
    m_decoded = DecodeEntry(code);
    m_modeFlags = m_decoded.modeFlags;
    if (m_decoded.fadeRateSet) m_fadeRate = m_decoded.fadeRate;
    m_command = m_decoded.command;
    // Decoding can add the mark but not remove it. SetCommand sets it beforehand, and a fallback
    // row with an ordinary code must not wipe it out.
    m_unrecognised = m_unrecognised || m_decoded.unrecognised;
}

void CCommandSelection::Pick(int index) {
    m_selected = (index >= 0 && index < static_cast<int>(m_list.size())) ? index : kNoSelection;
    m_unrecognised = false;
    Decode(SelectedCode());
}

void CCommandSelection::SetCommand(int32_t b) {
    const int32_t wanted = EncodeCommand(m_modeFlags, m_fadeRate, b);
    m_selected = FindEntryByCode(m_list, wanted);
    // A missing code lands on the last row, so the code found is compared with the one wanted. In
    // user mode 1, byte 32 without flags wants code 32, gets the empty row's 0 and is marked.
    m_unrecognised = wanted == kCodeUnrecognised || SelectedCode() != wanted;
    Decode(SelectedCode());
    // The field shows the byte the host set even where the entry decodes to
    // another one.
    m_command = static_cast<uint8_t>(b & 0xFF);
}

uint16_t CCommandSelection::ModeFlags() const {
    return static_cast<uint16_t>(m_modeFlags | (m_unrecognised ? kFlagUnrecognised : 0));
}

}  // namespace command_table
