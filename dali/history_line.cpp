/*
 * Turns one history record into column texts. FormatLine fills time, number and kind for every
 * record, then branches: a Command record goes through FormatFrame, a Driver record gets its
 * command text from the answer field, and other kinds leave those columns empty. FormatFrame sorts
 * a frame by its address byte into special command, ordinary command, extended group or direct
 * level, and hands back the full hex text, which PackHex cuts to two pairs.
 */
#include "dali/history_line.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "dali/dali_helpers.h"
#include "dali/dali_texts.h"

namespace {

// In the order of the HistoryKind values, since KindText uses kind - 1 as the index.
constexpr std::array<std::string_view, 7> kKindTexts{
    "Command", "PrevComm", "ProcComm", "ProcServ", "ReqData", "ReqServ", "Driver",
};

// BytesToHexText writes "B0 B1 B2 B3 ": the address byte's pair starts at 6,
// the data byte's at 9.
constexpr std::size_t kAddressPairAt = 6;
// From "00 00 FE 80 " the two positions pick "FE" and "80", joined as "FE 80".
constexpr std::size_t kDataPairAt = 9;
constexpr std::size_t kWordHexLength = 12;

// The format must hold exactly one int conversion; text beyond 47 characters is cut.
std::string Printf(const char* format, int value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// "A D" from the twelve characters of the frame word; empty stays empty.
std::string PackHex(const std::string& word) {
    // substr throws when its start lies past the end, so the empty word of a reply or a non-DALI
    // record must stop here.
    if (word.size() < kWordHexLength) return {};
    return word.substr(kAddressPairAt, 2) + ' ' + word.substr(kDataPairAt, 2);
}

}  // namespace

CHistoryLineProcessing::CHistoryLineProcessing(int kind, int bits, int32_t number, uint32_t frame, int repeat,
                                               int answer, bool sentByPC, const char* timeText, uint8_t flag,
                                               HistoryLineTexts& out) {
    FormatLine(kind, bits, number, frame, repeat, answer, sentByPC, timeText, flag, out);
}

std::string CHistoryLineProcessing::KindText(int kind) {
    // Kind 0 would otherwise become index -1, which wraps to a huge unsigned number.
    if (kind < 1 || kind > static_cast<int>(kKindTexts.size())) return {};
    return std::string(kKindTexts[static_cast<std::size_t>(kind - 1)]);
}

void CHistoryLineProcessing::FormatLine(int kind, int bits, int32_t number, uint32_t frame, int repeat,
                                        int answer, bool sentByPC, const char* timeText, uint8_t /*flag*/,
                                        HistoryLineTexts& out) const {
    out = HistoryLineTexts{};
    // strnlen stops at the limit, so a text of that length needs no terminator.
    if (timeText) out.time.assign(timeText, strnlen(timeText, kShownTimeLength));
    out.number = Printf("%d", number);
    out.kind = KindText(kind);

    std::string wordHex;
    if (kind == HistoryKind::Command) {
        FormatFrame(bits, frame, answer, sentByPC, out.destination, out.command, out.reply, wordHex);
        // Appended after FormatFrame, which clears the destination; a repeat of 2 shows "(x 3)".
        if (repeat > 0) out.destination += Printf("(x %d)", repeat + 1);
    } else if (kind == HistoryKind::Driver) {
        out.command = InterfaceSignalText(answer);
    }
    out.hex = PackHex(wordHex);
}

void CHistoryLineProcessing::FormatFrame(int bits, uint32_t frame, int answer, bool sentByPC,
                                         std::string& destination, std::string& command, std::string& reply,
                                         std::string& hex) const {
    destination.clear();
    command.clear();
    reply.clear();
    hex.clear();

    // A backward frame seen on the line: the record's answer is what is shown.
    if (bits == 8 && !sentByPC) {
        command = "External Query Reply";
        char text[32];
        // An answer of 254 shows as "254 (FEh)".
        std::snprintf(text, sizeof text, "%d (%02Xh)", answer, static_cast<unsigned>(answer));
        reply = text;
        return;
    }

    const std::array<uint8_t, 4> bytes = SplitToBytes(frame);
    hex = BytesToHexText(bytes);
    const uint8_t a = bytes[2];
    const uint8_t d = bytes[3];
    const bool extended = bits == kExtendedFrameBits;

    if (HasCommandSelector(a)) {
        // Tested before the ordinary commands: here the address byte itself names the command and
        // d is its parameter, so there is no addressee to decode.
        if (IsSpecialCommandAddress(a)) {
            if (sentByPC) reply = SpecialAnswerText(bits, a, answer);
            command = SpecialCommandText(a, d, extended);
            destination = "Special Command";
            return;
        }
        if (sentByPC) reply = QueryAnswerText(bits, d, answer);
        command = DaliCommandText(d, a, extended);
    } else {
        if (extended && IsExtendedGroupAddress(a)) {
            command = Printf("Command %d", d);
            // Bits 1-4 hold the group counted from 0, so a field of 3 shows as 4. The return keeps
            // a data byte of 255 from being read as a mask.
            destination = Printf("Extended Groups %d", ((a >> 1) & 15) + 1);
            return;
        }
        // In DALI 255 is no level but the mask value, so it must not reach the percentage.
        if (d == 255) {
            command = "Mask / Stop Fading";
        } else {
            char text[64];
            std::snprintf(text, sizeof text, "Direct Level Setting: %d (%.1f%%)", d,
                          ArcLevelToPercent(static_cast<int16_t>(d)));
            command = text;
        }
    }
    destination = AddressByteText(a);
}
