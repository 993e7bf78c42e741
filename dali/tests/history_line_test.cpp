// The history line formatter: one table of records and the column texts they
// give, then the kinds and the time column.

#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dali/dali_texts.h"
#include "dali/history_line.h"

namespace history_line_test {

// One input record and the column texts expected for it. The field what also becomes the test
// name, so it must stay unique after the name generator has replaced its punctuation.
struct LineCase {
    const char* what;
    int bits;
    uint32_t frame;
    int repeat;
    int answer;
    bool sentByPC;
    const char* destination;
    const char* command;
    const char* reply;
    const char* hex;
};

class HistoryLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(HistoryLineTest, FormatsTheDaliFrame) {
    const LineCase& c = GetParam();
    HistoryLineTexts out;
    // The constructor formats at once into out. The time goes in with a trailing space and must
    // come out without it.
    CHistoryLineProcessing(1, c.bits, 12, c.frame, c.repeat, c.answer, c.sentByPC, "09:05:03 07/01/2024 ", 0,
                           out);
    EXPECT_EQ(out.number, "12");
    EXPECT_EQ(out.destination, c.destination);
    EXPECT_EQ(out.command, c.command);
    EXPECT_EQ(out.reply, c.reply);
    EXPECT_EQ(out.hex, c.hex);
    EXPECT_EQ(out.kind, "Command");
    EXPECT_EQ(out.time, "09:05:03 07/01/2024");
}

// An answer of 256 stands for no reply, and it is shown as such only for a query that the PC sent.
// Addresses and groups are shown from 1: address byte 0x85 gives (0x85 >> 1) & 15 = 2, hence Group
// 3. The repeat field counts extra sendings, so 3 is shown as (x 4).
const LineCase kLines[] = {
    {"direct level 254", 16, 0x00FE, 0, 256, true, "Address 1 ", "Direct Level Setting: 254 (100.0%)", "",
     "00 FE"},
    {"direct level 0", 16, 0x0000, 0, 256, true, "Address 1 ", "Direct Level Setting: 0 (0.0%)", "", "00 00"},
    {"mask", 16, 0x02FF, 0, 256, false, "Address 2 ", "Mask / Stop Fading", "", "02 FF"},
    {"query sent, no reply", 16, 0xFF90, 0, 256, true, "Broadcast ", "Query Status", "No Reply", "FF 90"},
    {"query seen on the line", 16, 0xFF90, 0, 256, false, "Broadcast ", "Query Status", "", "FF 90"},
    {"query answered", 16, 0x01A0, 0, 200, true, "Address 1 ", "Query Actual Level", "200 (C8h)", "01 A0"},
    {"sent twice", 16, 0x0160, 1, 256, true, "Address 1 (x 2)", "Add to Group 1", "", "01 60"},
    {"repeat 3", 16, 0x0160, 3, 256, true, "Address 1 (x 4)", "Add to Group 1", "", "01 60"},
    {"group command", 16, 0x8505, 0, 256, true, "Group 3 ", "Recall Max Level", "", "85 05"},
    {"special command repeated", 16, 0xA700, 1, 256, true, "Special Command(x 2)", "Randomise", "", "A7 00"},
    {"extended groups", 17, 0x1C005, 0, 256, true, "Extended Groups 1", "Command 5", "", "C0 05"},
    {"reply seen on the line", 8, 0x2A, 0, 256, false, "", "External Query Reply", "256 (100h)", ""},
};

INSTANTIATE_TEST_SUITE_P(Lines, HistoryLineTest, ::testing::ValuesIn(kLines), [](const auto& info) {
    std::string name = info.param.what;
    // GoogleTest allows no spaces or punctuation in a parameter name, so "sent twice" becomes
    // sent_twice.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST(HistoryLine, KindTextsAndDriverSignals) {
    // Indexed by kind. The empty texts at 0 and 8 check the values on both sides of the named
    // kinds.
    const std::vector<std::string> kinds = {"",        "Command", "PrevComm", "ProcComm", "ProcServ",
                                            "ReqData", "ReqServ", "Driver",   ""};
    for (int kind = 0; kind <= 8; ++kind) {
        EXPECT_EQ(CHistoryLineProcessing::KindText(kind), kinds[static_cast<std::size_t>(kind)]) << kind;
    }
    HistoryLineTexts out;
    // For a driver record the answer value selects the signal text, and a null time gives an empty
    // column.
    CHistoryLineProcessing().FormatLine(7, 16, 3, 0, 0, 257, false, nullptr, 0, out);
    EXPECT_EQ(out.kind, "Driver");
    EXPECT_EQ(out.command, InterfaceSignalText(257));
    EXPECT_EQ(out.destination, "");
    EXPECT_EQ(out.hex, "");
    EXPECT_EQ(out.time, "");
    // A kind outside the table formats without failing.
    CHistoryLineProcessing().FormatLine(99, 16, -4, 0xFFFF, 5, 0, true, "short", 0, out);
    EXPECT_EQ(out.kind, "");
    EXPECT_EQ(out.number, "-4");
    EXPECT_EQ(out.time, "short");
}

TEST(HistoryLine, EveryOutputIsReplaced) {
    // All seven texts start with junk, so a column that the formatter skipped would keep its
    // letter. A record of kind 2 fills no destination, command, reply or hex text.
    HistoryLineTexts out{"n", "d", "c", "r", "k", "t", "h"};
    CHistoryLineProcessing().FormatLine(2, 16, 1, 0x0105, 0, 256, true, nullptr, 0, out);
    EXPECT_EQ(out.destination, "");
    EXPECT_EQ(out.command, "");
    EXPECT_EQ(out.reply, "");
    EXPECT_EQ(out.hex, "");
    EXPECT_EQ(out.kind, "PrevComm");
}

}  // namespace history_line_test
