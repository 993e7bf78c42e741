/*
 * Checks element names: which ones are accepted, how siblings sort, how one UTF-16 unit is
 * upper-cased, and how names convert between UTF-8 and UTF-16. The tests feed literal tables to
 * free functions, so no file is opened. Ordering is expected to work on upper-cased text, so a
 * wrong case mapping can also change the sibling order.
 */
#include "platform/storage/cfb_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace platform {
namespace cfb_name_test {

TEST(ElementName, ValidityRules) {
    struct Case {
        std::u16string name;
        bool valid;
    };
    // 31 units pass and 32 fail, since a directory entry's name field has 32 units including the
    // terminator. The name with an embedded null needs its explicit length 3: built from the
    // pointer alone it would be just "a", which is valid.
    const Case cases[] = {
        {u"Quorell", true},
        {u"Dali System", true},
        {u"\x05SummaryInformation", true},
        {std::u16string(31, u'x'), true},
        {std::u16string(32, u'x'), false},
        {u"", false},
        {u"a/b", false},
        {u"a\\b", false},
        {u"a:b", false},
        {u"a!b", false},
        {std::u16string(u"a\0b", 3), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidElementName(c.name), c.valid) << Utf16ToUtf8Lossy(c.name);
    }
}

// Length decides before text, so "b" comes before "10". Among equal lengths "abc" precedes "ABD"
// because C is below D once both are upper-cased.
TEST(ElementName, OrderIsShorterFirstThenUpperCased) {
    std::vector<std::u16string> names{u"b",   u"Devices",       u"10", u"A", u"9", u"abc",
                                      u"ABD", u"Channel Graph", u"1"};
    std::sort(names.begin(), names.end(), ElementNameLess{});
    const std::vector<std::u16string> expected{
        u"1", u"9", u"A", u"b", u"10", u"abc", u"ABD", u"Devices", u"Channel Graph"};
    EXPECT_EQ(names, expected);

    EXPECT_EQ(CompareElementNames(u"devices", u"DEVICES"), std::strong_ordering::equal);
    // Compared upper-cased: 'a' counts as 'A' (0x41), so '_' (0x5F) comes after it.
    EXPECT_EQ(CompareElementNames(u"_", u"a"), std::strong_ordering::greater);
}

TEST(ElementName, UpperCaseBeyondAscii) {
    // The division sign lies inside a range whose other letters shift by 0x20, and final sigma
    // shares its capital with ordinary sigma, so a plain offset would fail on both.
    const std::pair<char16_t, char16_t> cases[] = {
        {u'a', u'A'},           {u'z', u'Z'},           {u'{', u'{'},
        {u'\u00E4', u'\u00C4'},                                                  // a diaeresis
        {u'\u00F7', u'\u00F7'},                                                  // division sign stays
        {u'\u00FF', u'\u0178'},                                                  // y diaeresis
        {u'\u0101', u'\u0100'}, {u'\u0100', u'\u0100'}, {u'\u013A', u'\u0139'},  // pairs with odd upper case
        {u'\u03C2', u'\u03A3'},                                                  // final sigma
        {u'\u03B1', u'\u0391'}, {u'\u0436', u'\u0416'},                          // Cyrillic zhe
        {u'\u0451', u'\u0401'}, {u'\uFF41', u'\uFF21'}, {u'\u4E2D', u'\u4E2D'},
    };
    for (auto [in, out] : cases) {
        EXPECT_EQ(static_cast<int>(ElementNameUpper(in)), static_cast<int>(out))
            << std::hex << static_cast<int>(in);
    }
}

TEST(ElementName, Utf8Conversions) {
    EXPECT_EQ(Utf8ToUtf16("Ger\xC3\xA4t"), std::u16string(u"Ger\u00E4t"));
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x92\xA1"), std::u16string(u"\U0001F4A1"));
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F4A1"), std::string("\xF0\x9F\x92\xA1"));
    // Malformed: truncated sequence, overlong form, encoded surrogate, stray continuation byte.
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\x80", "\xF8\x88\x80\x80\x80"}) {
        EXPECT_FALSE(Utf8ToUtf16(bad).has_value()) << bad;
    }
    // A lone surrogate has no UTF-8 form: the strict conversion returns no value, while the lossy
    // one puts U+FFFD (EF BF BD) in its place. The expected literal is split because "\xBDb" would
    // read the b as another hex digit.
    const std::u16string unpaired{u'a', static_cast<char16_t>(0xD800), u'b'};
    EXPECT_FALSE(Utf16ToUtf8(unpaired).has_value());
    EXPECT_EQ(Utf16ToUtf8Lossy(unpaired),
              "a\xEF\xBF\xBD"
              "b");
}

}  // namespace cfb_name_test
}  // namespace platform
