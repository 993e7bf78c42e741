/*
 * Pins the display texts made from frames, answers and interface signals, down to spacing and
 * letter case. Small formatters for hex digits, bytes and bits come first, then the texts for
 * address and command bytes, and then the texts for the replies. The frame width or the extended
 * flag selects between standard and maker meanings of the same bytes. Tables of cases cover chosen
 * values, and a final sweep over all pairs of A and D confirms that the frame texts are never
 * empty.
 */
#include "dali/dali_texts.h"

#include <gtest/gtest.h>

#include <string>

namespace dali_texts_test {

// Hex digits are upper case and a byte takes two of them, so 0x0A gives 0A and columns stay
// aligned.
TEST(ByteTexts, DigitsAndBytes) {
    EXPECT_EQ(HexDigitChar(0), '0');
    EXPECT_EQ(HexDigitChar(9), '9');
    EXPECT_EQ(HexDigitChar(10), 'A');
    EXPECT_EQ(HexDigitChar(15), 'F');
    // A value outside 0 to 15 gives a space instead of reading past the digits, and this holds for
    // negative input too.
    EXPECT_EQ(HexDigitChar(16), ' ');
    EXPECT_EQ(HexDigitChar(-1), ' ');

    EXPECT_EQ(ByteToHexText(0x00), "00");
    EXPECT_EQ(ByteToHexText(0x0A), "0A");
    EXPECT_EQ(ByteToHexText(0xFE), "FE");

    // The most significant byte comes first whatever the byte order of the machine: 0x0001FF90
    // becomes 00, 01, FF, 90.
    EXPECT_EQ(SplitToBytes(0x0001FF90), (std::array<uint8_t, 4>{0x00, 0x01, 0xFF, 0x90}));
    EXPECT_EQ(SplitToBytes(0xDEADBEEF), (std::array<uint8_t, 4>{0xDE, 0xAD, 0xBE, 0xEF}));
    // A space follows each byte, the last one included, so four bytes give twelve characters.
    EXPECT_EQ(BytesToHexText(SplitToBytes(0x0001FF90)), "00 01 FF 90 ");
    EXPECT_EQ(BytesToHexText({0xAB, 0x0C, 0x00, 0xFF}), "AB 0C 00 FF ");
}

TEST(ByteTexts, BitsAndLongAddress) {
    struct Case {
        // An int rather than a byte, so that 256 and -1 reach the function and are reported
        // instead of wrapping to 0 and 255.
        int value;
        const char* text;
    };
    const Case bits[] = {
        {5, "00000101"},
        {0, "00000000"},
        {255, "11111111"},
        {0x80, "10000000"},
        {256, "String Calc Error"},
        {-1, "String Calc Error"},
    };
    for (const auto& c : bits) EXPECT_EQ(ByteToBitText(c.value), c.text) << c.value;

    // Nine digits are the minimum width, not a limit: smaller numbers are filled with zeros on the
    // left, while the ten digits of 4294967295 stay complete.
    EXPECT_EQ(FormatLongAddress(0), "000000000");
    EXPECT_EQ(FormatLongAddress(0xFFFFFF), "016777215");
    EXPECT_EQ(FormatLongAddress(4294967295u), "4294967295");
}

TEST(FrameTexts, AddressByteText) {
    struct Case {
        uint8_t a;
        const char* text;
    };
    // The lowest bit does not affect the text; the rest is the number. Addresses and groups are
    // shown from 1: 0x7E gives 63 + 1 = 64 and 0x9F gives 15 + 1 = 16. The unknown range shows the
    // halved byte without adding 1, so 0xF7 = 247 gives 123.
    const Case cases[] = {
        {0x00, "Address 1 "},
        {0x01, "Address 1 "},
        {0x7E, "Address 64 "},
        {0x80, "Group 1 "},
        {0x81, "Group 1 "},
        {0x9F, "Group 16 "},
        {0xA0, "Unknown(80) "},
        {0xA3, "Unknown(81) "},
        {0xF7, "Unknown(123) "},
        {0xF8, "Selected "},
        {0xF9, "Selected "},
        {0xFA, "Less than or Equal "},
        {0xFC, "Match Long Address "},
        {0xFD, "Match Long Address "},
        {0xFE, "Broadcast "},
        {0xFF, "Broadcast "},
    };
    for (const auto& c : cases) EXPECT_EQ(AddressByteText(c.a), c.text) << std::hex << +c.a;
}

TEST(FrameTexts, DaliCommandText) {
    struct Case {
        uint8_t d;
        uint8_t a;
        // Selects the maker's meaning of D, as sent in a 17-bit frame.
        bool extended;
        const char* text;
    };
    // An even A makes D a level before anything else is looked at, so D = 0 reads Direct Level 0%
    // at 0x00 but Off at 0x01. Scenes and groups count from 1: D = 127 is 127 - 112 + 1 = 16.
    // Extended D = 45 gets the generic extended text and must not borrow the standard name for 45.
    // Unnamed commands show D in decimal and in two hex digits.
    const Case cases[] = {
        {0, 0x01, false, "Off"},
        {0, 0x00, false, "Direct Level 0%"},
        {1, 0x00, false, "Direct Level 0%"},
        {144, 0x00, false, "Direct Level 5%"},  // 4.96 %
        {203, 0xFE, false, "Direct Level 25%"},
        {254, 0x00, false, "Direct Level 100%"},
        {255, 0x00, false, "Mask / Stop Fading"},
        {255, 0xFE, true, "Mask / Stop Fading"},  // a direct level even in a 17-bit frame
        {154, 0x01, false, "Query Physical Minimum Level"},
        {154, 0x01, true, "Read E2"},
        {155, 0xFF, true, "Read Volatile"},
        {229, 0xFF, true, "Extended Query Major Version"},
        {45, 0x01, true, "Extended Command 45 (2Dh)"},
        {12, 0x01, true, "Extended Command 12 (0Ch)"},
        {16, 0x01, false, "Go to Scene 1"},
        {31, 0x01, false, "Go to Scene 16"},
        {64, 0x01, false, "Store DTR as Scene 1"},
        {79, 0x01, false, "Store DTR as Scene 16"},
        {80, 0x01, false, "Remove From Scene 1"},
        {96, 0x01, false, "Add to Group 1"},
        {111, 0x01, false, "Add to Group 16"},
        {127, 0x01, false, "Remove From Group 16"},
        {176, 0x01, false, "Query Scene 1 Level"},
        {191, 0x01, false, "Query Scene 16 Level"},
        {7, 0xFF, false, "Step Down & Off"},
        {32, 0xFF, false, "Reset"},
        {45, 0xFF, false, "Store DTR as Power-on Level"},
        {128, 0xFF, false, "Store DTR As Short Address"},
        {165, 0xFF, false, "Query Fade Time / Fade Rate"},
        {196, 0xFF, false, "Query Random Address(L)"},
        {232, 0xFF, false, "Colour Temporature Tc Step Cooler"},
        {238, 0xFF, false, "Copy Report to Temporary"},
        {9, 0x01, false, "Command 9 (09h)"},
        {159, 0x01, false, "Command 159 (9Fh)"},
        {200, 0x01, false, "Command 200 (C8h)"},
        {240, 0x01, false, "Command 240 (F0h)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DaliCommandText(c.d, c.a, c.extended), c.text)
            << +c.d << ' ' << std::hex << +c.a << ' ' << c.extended;
}

TEST(FrameTexts, SpecialCommandText) {
    struct Case {
        uint8_t a;
        uint8_t d;
        bool extended;
        const char* text;
    };
    // D is read according to the command. For INITIALISE 0 and 255 have their own texts, and other
    // values carry an address in the upper bits: 7 gives 3 + 1 = 4. Program Short Address shows 9
    // as address 5 but keeps 255 as a bare number. With the extended flag 0xC3 and 0xC5 change
    // meaning, and 0xA3 falls back to the generic text instead of DTR.
    const Case cases[] = {
        {0xA1, 0, false, "Terminate"},
        {0xA3, 16, false, "DTR: 16 (10h)"},
        {0xA5, 0, false, "Initialise All Ballasts"},
        {0xA5, 255, false, "Initialise Ballasts Without Short Address"},
        {0xA5, 7, false, "Initialise Address 4"},
        {0xA7, 0, false, "Randomise"},
        {0xA9, 0, false, "Compare"},
        {0xAB, 0, false, "Withdraw"},
        {0xB1, 0xAB, false, "Search Address(H): 171 (ABh)"},
        {0xB3, 1, false, "Search Address(M): 1 (01h)"},
        {0xB5, 0, false, "Search Address(L): 0 (00h)"},
        {0xB7, 9, false, "Program Short Address (Address 5)"},
        {0xB7, 255, false, "Program Short Address (255)"},
        {0xB9, 0, false, "Verify Short Address"},
        {0xBB, 0, false, "Query Short Address"},
        {0xBD, 0, false, "Physical Selection"},
        {0xBF, 0, false, "Initialise Select"},
        {0xC1, 6, false, "Enable Device Type 6 (06h)"},
        {0xC3, 2, false, "DTR1: 2 (02h)"},
        {0xC5, 3, false, "DTR2: 3 (03h)"},
        {0xCB, 5, false, "Unknown Command: 5 (05h)"},
        {0xAD, 255, false, "Unknown Command: 255 (FFh)"},
        {0xC3, 16, true, "Write E2: 16 (10h)"},
        {0xC5, 1, true, "Extended DTR MSB: 1 (01h)"},
        {0xA3, 16, true, "Extended Command: 16 (10h)"},
        {0xCB, 0, true, "Extended Command: 0 (00h)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpecialCommandText(c.a, c.d, c.extended), c.text)
            << std::hex << +c.a << ' ' << +c.d << ' ' << c.extended;
}

TEST(FrameTexts, PseudoCommandText) {
    struct Case {
        // The low three bits choose the class. Class 0 is divided further by the upper bits, which
        // must match exactly there.
        uint8_t action;
        uint8_t command;
        // Matters in classes 5 and 6, where it picks the variant of the step and of the direction.
        uint8_t parameter;
        const char* text;
    };
    // Class 5 accepts different parameters for up and down: 8 means on for up but is unrecognised
    // for down, and 0x87 is the reverse. In class 6 the parameter gives the direction for Off and
    // Max Level, 1 for up and 2 for down, while the scene rows and Last Level read Up with other
    // values. Classes 2 and 3 name different scene spans: 18 is unknown in class 2, but 27 is
    // still Scene 12 in class 3.
    const Case cases[] = {
        {0x08, 48, 0, "Disable Presence Off"},
        {0x08, 51, 0, "Enable Presence On"},
        {0x08, 134, 0, "Disable Programming (Temporary)"},
        {0x08, 143, 0, "Enable Panel"},
        {0x88, 48, 0, "Unrecognised Pseudo Command"},  // upper bits must be exactly 0x08
        {0x08, 0, 0, "Unrecognised Pseudo Command"},
        {0x20, 0, 0, "Off with Store Last Level"},
        {0x20, 6, 0, "Min with Store Last Level"},
        {0x20, 48, 0, "Unrecognised Pseudo Command"},
        {0x10, 0, 0, "Unrecognised Pseudo Command"},
        {0x01, 16, 0, "Scene Recall/Store 1"},
        {0xA1, 31, 0, "Scene Recall/Store 16"},  // classes 1..7 ignore the upper bits
        {0x01, 15, 0, "Scene Recall/Store Invalid Scene"},
        {0x01, 40, 0, "Scene Recall/Store Invalid Scene"},
        {0x02, 5, 0, "Touch - Max Level"},
        {0x02, 17, 0, "Touch - Scene 2"},
        {0x02, 31, 0, "Touch - Last Level"},
        {0x02, 18, 0, "Unrecognised Pseudo Command"},
        {0x03, 5, 0, "Max Level/Off"},
        {0x03, 16, 0, "Scene 1/Off"},
        {0x03, 27, 0, "Scene 12/Off"},
        {0x03, 28, 0, "Unrecognised Pseudo Command"},
        {0x03, 31, 0, "Last Level/Off"},
        {0x04, 99, 0, "Ramp"},
        {0x05, 1, 0, "Up/Step Up"},
        {0x05, 1, 7, "Up/Step Up & On"},
        {0x05, 1, 8, "Up/Step Up & On"},
        {0x05, 1, 136, "Up/Step Up & On"},
        {0x05, 1, 135, "Unrecognised Pseudo Command"},
        {0x05, 2, 0x80, "Down/Step Down"},
        {0x05, 2, 0x87, "Down/Step Down & Off"},
        {0x05, 2, 0x08, "Unrecognised Pseudo Command"},
        {0x05, 232, 0, "CT Cooler"},
        {0x05, 233, 9, "CT Warmer"},
        {0x06, 0, 1, "Off/Up"},
        {0x06, 0, 2, "Off/Down"},
        {0x06, 0, 3, "Unrecognised Pseudo Command"},
        {0x06, 5, 1, "Max Level/Up"},
        {0x06, 5, 2, "Max Level/Down"},
        {0x06, 16, 0, "Scene 1/Up"},
        {0x06, 17, 0, "Scene 2/Up"},
        {0x06, 31, 9, "Last Level/Up"},
        {0x07, 0, 0, "NotUsed"},
        {0xFF, 200, 0, "NotUsed"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PseudoCommandText(c.action, c.command, c.parameter), c.text)
            << std::hex << +c.action << ' ' << std::dec << +c.command << ' ' << +c.parameter;
}

TEST(AnswerTexts, AnswerAndYesAnswer) {
    // The reply codes are handled before the value is formatted, so even a status query with bit
    // text shows No Reply or Multiple Reply in words.
    EXPECT_EQ(AnswerText(160, kAnswerNoReply), "No Reply");
    EXPECT_EQ(AnswerText(144, kAnswerMultipleReply), "Multiple Reply");
    // Status and group answers are sets of flags, so they appear as eight bits; other answers
    // appear as decimal and hex.
    EXPECT_EQ(AnswerText(144, 5), "00000101");
    EXPECT_EQ(AnswerText(192, 0x81), "10000001");
    EXPECT_EQ(AnswerText(193, 0), "00000000");
    EXPECT_EQ(AnswerText(160, 254), "254 (FEh)");
    EXPECT_EQ(AnswerText(160, 7), "7 (07h)");
    EXPECT_EQ(YesAnswerText(146, 255), "Yes (255)");
    // The yes form takes precedence over the bit text for the value 255. Other values fall back to
    // the normal text, so 3 stays a number.
    EXPECT_EQ(YesAnswerText(144, 255), "Yes (255)");
    EXPECT_EQ(YesAnswerText(146, 3), "3 (03h)");
    EXPECT_EQ(YesAnswerText(146, kAnswerNoReply), "No Reply");
}

TEST(AnswerTexts, QueryAnswerText) {
    struct Case {
        int bits;
        uint8_t d;
        // Wider than a byte on purpose: 0 to 255 is data, 256 is no reply and 257 is more than one
        // reply.
        int answer;
        const char* text;
    };
    // Answer 0x27 to D = 165 holds two values: the upper half gives fade time 2, the lower half
    // fade rate 7; in 17 bits the same answer is plain 39. The minor version is padded to two
    // digits, so 5 reads .05 and differs from .50. D = 225 yields an empty text because it is not
    // a query, even though ExpectsAnswer counts such a frame as answered.
    const Case cases[] = {
        {16, 165, 0x27, "FT(2) FR(7)"},
        {16, 146, 255, "Yes (255)"},
        {16, 150, 0, "0 (00h)"},
        {16, 144, 256, "No Reply"},
        {16, 144, 257, "Multiple Reply"},
        {16, 144, 5, "00000101"},
        {16, 192, 3, "00000011"},
        {16, 160, 254, "254 (FEh)"},
        {16, 226, 255, "255 (FFh)"},  // a query in 16 bits, plain number
        {16, 0, 5, ""},               // not a query
        {16, 200, 5, ""},
        {16, 225, 5, ""},
        {17, 229, 2, "v2"},
        {17, 230, 5, ".05"},
        {17, 230, 12, ".12"},
        {17, 154, 0x2A, "42 (2Ah)"},
        {17, 226, 255, "Yes (255)"},
        {17, 226, 0, "0 (00h)"},
        {17, 155, 9, "9"},
        {17, 144, 5, "5"},
        {17, 165, 0x27, "39"},
        {17, 229, 256, "No Reply"},
        {17, 154, 257, "Multiple Reply"},
        {17, 11, 0, ""},
        {8, 229, 3, "v3"},  // every bit count but 16 reads the maker's forms
    };
    for (const auto& c : cases)
        EXPECT_EQ(QueryAnswerText(c.bits, c.d, c.answer), c.text) << c.bits << ' ' << +c.d << ' ' << c.answer;
}

TEST(AnswerTexts, SpecialAnswerText) {
    EXPECT_EQ(SpecialAnswerText(16, 0xA9, 255), "Yes (255)");
    EXPECT_EQ(SpecialAnswerText(16, 0xA9, kAnswerNoReply), "No Reply");
    EXPECT_EQ(SpecialAnswerText(16, 0xA9, kAnswerMultipleReply), "Multiple Reply");
    EXPECT_EQ(SpecialAnswerText(16, 0xB9, 255), "Yes (255)");
    EXPECT_EQ(SpecialAnswerText(16, 0xB9, 0), "0 (00h)");
    // Here 255 is a value and not a yes, unlike for COMPARE and VERIFY SHORT ADDRESS above.
    EXPECT_EQ(SpecialAnswerText(16, 0xBB, 255), "255 (FFh)");
    EXPECT_EQ(SpecialAnswerText(16, 0xBB, 9), "9 (09h)");
    EXPECT_EQ(SpecialAnswerText(16, 0xBB, kAnswerNoReply), "No Reply");
    // Commands that are not answered give an empty text even if a value is passed in.
    EXPECT_EQ(SpecialAnswerText(16, 0xA3, 255), "");
    EXPECT_EQ(SpecialAnswerText(17, 0xC3, 5), "");
}

TEST(AnswerTexts, InterfaceSignalText) {
    struct Case {
        int code;
        const char* text;
    };
    // Each text starts with the code in decimal and in at least two hex digits, and a known code
    // adds its meaning after a colon. Codes 256 and 257 mean something else here than as query
    // answers, so the two kinds of code must not be passed to each other's functions.
    const Case cases[] = {
        {100, "Interface Signal 100 (64h): Acknowledgement"},
        {107, "Interface Signal 107 (6Bh): 'No Reply'"},
        {108, "Interface Signal 108 (6Ch): 'Multi Reply'"},
        {109, "Interface Signal 109 (6Dh): 'Single Reply'"},
        {112, "Interface Signal 112 (70h): Fail in transmitting a DBI Message"},
        {113, "Interface Signal 113 (71h): Illegal Dali Frame received"},
        {115, "Interface Signal 115 (73h): Unknown Command(message from computer)"},
        {116, "Interface Signal 116 (74h): Already sending a message"},
        {117, "Interface Signal 117 (75h): Line held low for too long"},
        {138, "Interface Signal 138 (8Ah): Serial Dali Interface not responding"},
        {256, "Interface Signal 256 (100h): No Acknowledgement"},
        {257, "Interface Signal 257 (101h): Transaction Interrupted"},
        {258, "Interface Signal 258 (102h): Message Held Pending"},
        {101, "Interface Signal 101 (65h)"},
        {999, "Interface Signal 999 (3E7h)"},
        {0, "Interface Signal 0 (00h)"},
    };
    for (const auto& c : cases) EXPECT_EQ(InterfaceSignalText(c.code), c.text) << c.code;
}

// ASSERT is used instead of EXPECT so that a broken fallback ends the test at the first bad pair
// and does not report up to 65536 of them.
TEST(FrameTexts, EveryFrameHasATextOfEachColumn) {
    for (int a = 0; a <= 255; ++a) {
        const auto ab = static_cast<uint8_t>(a);
        // The address text always ends in a space, so a command text can follow it directly.
        ASSERT_EQ(AddressByteText(ab).back(), ' ') << a;
        for (int d = 0; d <= 255; ++d) {
            const auto db = static_cast<uint8_t>(d);
            // Both meanings of each pair are built, including combinations that no table names, so
            // the fallback texts are exercised too.
            for (bool extended : {false, true}) {
                ASSERT_FALSE(DaliCommandText(db, ab, extended).empty()) << a << ' ' << d;
                ASSERT_FALSE(SpecialCommandText(ab, db, extended).empty()) << a << ' ' << d;
            }
            // Here the first byte serves as the action and the second as the command; the
            // parameter stays 0, so other parameters rest on the table above.
            ASSERT_FALSE(PseudoCommandText(ab, db, 0).empty()) << a << ' ' << d;
        }
    }
}

}  // namespace dali_texts_test
