/*
 * Checks the text form of a settings hive in both directions: a KeyNode tree formatted by
 * FormatHiveText and hive bytes read by ParseHiveText. The tests build a tree or raw file bytes by
 * hand, run them through Parse and look at the result with Find, ValueAt and SameTree. Round-trip
 * tests go from tree to text and back, while others feed text in forms the writer does not
 * produce, such as UTF-16, odd spacing or shuffled sections. The HiveKind passed along decides
 * which root keys a file may name. Each test makes its own trees, so the tests share no state and
 * can run in any order.
 */
#include "platform/registry/reg_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/reg_unicode.h"

namespace platform::registry_detail {
namespace reg_file_test {

// Copies the whole std::string range, so a NUL inside the text reaches the parser instead of
// ending the input.
std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// String data as a value holds it: UTF-16LE code units, then two zero bytes unless terminate is
// false. "%A" becomes 25 00 41 00 00 00. A failed conversion is reported as a test failure but
// still returns what was gathered so far.
std::vector<std::uint8_t> Utf16(const std::string& utf8, bool terminate = true) {
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(AppendUtf16Le(utf8, out));
    if (terminate) out.insert(out.end(), {0, 0});
    return out;
}

// One parse with its outcome. The tree lives as long as a Parsed holds it, so pointers from Find
// and ValueAt must not outlast the object they were looked up in.
struct Parsed {
    bool ok;
    ParseError error;
    std::shared_ptr<KeyNode> root = std::make_shared<KeyNode>();
};

// Fills a fresh tree in place. A failed parse still returns, with ok false and the error set, so
// that the tests can look at the line and the message.
Parsed Parse(const std::vector<std::uint8_t>& bytes, HiveKind kind = HiveKind::User) {
    Parsed p;
    p.ok = ParseHiveText(bytes, kind, *p.root, p.error);
    return p;
}

// Walks down from root one name at a time, folding each part as lookups expect, so callers may
// spell a path in any case. Gives nullptr at the first part that is missing, and root itself for
// an empty path. The pointer is borrowed from the tree.
const KeyNode* Find(const KeyNode& root, std::initializer_list<const char*> path) {
    const KeyNode* node = &root;
    for (const char* part : path) {
        auto child = node->FindChild(FoldName(part));
        if (!child) return nullptr;
        node = child.get();
    }
    return node;
}

// Gives nullptr both for a missing key and for a missing value. The empty name finds the key's
// default value, written as @ in the text.
const RegValue* ValueAt(const KeyNode& root, std::initializer_list<const char*> path, const char* name) {
    const KeyNode* node = Find(root, path);
    if (node == nullptr) return nullptr;
    const NamedValue* v = node->FindValue(FoldName(name));
    return v ? &v->value : nullptr;
}

// Stricter than a lookup: names must match in exact case, and values and subkeys must stand in the
// same order. The counts are compared first, which keeps the indexes below within b as well.
bool SameTree(const KeyNode& a, const KeyNode& b) {
    if (a.name != b.name || a.children.size() != b.children.size() || a.values.size() != b.values.size())
        return false;
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        if (a.values[i].name != b.values[i].name || a.values[i].value != b.values[i].value) return false;
    }
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        if (!SameTree(*a.children[i], *b.children[i])) return false;
    }
    return true;
}

// Pins the exact bytes. Values keep the order they were set in, but subkeys come out sorted: Empty
// is added after Software and still written before it.
TEST(RegFile, WritesTheRegistryEditorLayout) {
    KeyNode root;
    auto key = root.AddChild("Software")->AddChild("Ostrel")->AddChild("Quorell");
    // The data is C:\dev\"tty"; the writer puts a backslash before each backslash and each quote.
    key->SetValue("Comm Port", RegValue{REG_SZ, Utf16("C:\\dev\\\"tty\"")});
    // DWORD data is little-endian: bytes 04 01 00 00 are 0x00000104, written as dword:00000104.
    key->SetValue("Splitter", RegValue{REG_DWORD, {0x04, 0x01, 0, 0}});
    key->SetValue("", RegValue{REG_SZ, Utf16("")});
    key->SetValue("Blob", RegValue{REG_BINARY, {0x00, 0xab, 0xff}});
    key->SetValue("Path", RegValue{REG_EXPAND_SZ, Utf16("%A")});
    // A QWORD has no number form here; its bytes are written in stored order after hex(b).
    key->SetValue("Big", RegValue{REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}});
    root.AddChild("Empty");

    EXPECT_EQ(FormatHiveText(root, HiveKind::User),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER]\r\n\r\n"
              "[HKEY_CURRENT_USER\\Empty]\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software]\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Ostrel]\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Ostrel\\Quorell]\r\n"
              "\"Comm Port\"=\"C:\\\\dev\\\\\\\"tty\\\"\"\r\n"
              "\"Splitter\"=dword:00000104\r\n"
              "@=\"\"\r\n"
              "\"Blob\"=hex:00,ab,ff\r\n"
              "\"Path\"=hex(2):25,00,41,00,00,00\r\n"
              "\"Big\"=hex(b):01,02,03,04,05,06,07,08\r\n"
              "\r\n");
}

TEST(RegFile, LongHexDataWrapsAt80ColumnsAndReadsBack) {
    KeyNode root;
    std::vector<std::uint8_t> blob(300);
    // Multiplying by 7 and keeping the low byte steps through all 256 byte values before
    // repeating, so a lost or swapped piece of a line shows up in the comparison.
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7);
    root.AddChild("K")->SetValue("A rather long value name for wrapping", RegValue{REG_BINARY, blob});
    const std::string text = FormatHiveText(root, HiveKind::User);

    std::size_t continuations = 0;
    // Relies on the writer ending each line with CR LF; pos moves past both characters and the
    // loop stops once it reaches the end of the text.
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t eol = text.find("\r\n", pos);
        const std::string line = text.substr(pos, eol - pos);
        EXPECT_LE(line.size(), 80u) << line;
        if (!line.empty() && line.back() == '\\') {
            ++continuations;
            // A break may fall only after a comma, so the two digits of a byte stay together, and
            // the next line starts with an indent of two spaces.
            EXPECT_EQ(line.substr(line.size() - 2), ",\\") << line;
            EXPECT_EQ(text.substr(eol + 2, 2), "  ");
        }
        pos = eol + 2;
    }
    // 300 bytes take 300 * 3 - 1 = 899 characters of hex, more than eleven lines of 80. Ten is a
    // floor that does not tie the test to the exact break points.
    EXPECT_GE(continuations, 10u);

    const Parsed back = Parse(Bytes(text));
    ASSERT_TRUE(back.ok) << back.error.message;
    EXPECT_TRUE(SameTree(root, *back.root));
}

TEST(RegFile, EveryValueTypeRoundTripsThroughText) {
    KeyNode root;
    auto key = root.AddChild("Types");
    // Several entries do not fit the readable forms. A quoted string reads back with a terminator
    // and dword: gives four bytes, so an unterminated string, an odd byte count or a three-byte
    // DWORD must be written another way to return unchanged. The type number 0xffff0010 checks
    // that a type without a name of its own is kept too.
    const std::vector<std::pair<std::string, RegValue>> values = {
        {"none", {REG_NONE, {}}},
        {"sz", {REG_SZ, Utf16("Größe \xF0\x9F\x92\xA1 \"q\" \\ end")}},
        {"sz with line break", {REG_SZ, Utf16("two\r\nlines")}},
        {"sz without terminator", {REG_SZ, Utf16("abc", false)}},
        {"sz with inner NUL", {REG_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0}}},
        {"sz odd bytes", {REG_SZ, {'a', 0, 'b'}}},
        {"expand", {REG_EXPAND_SZ, Utf16("%SystemRoot%\\x")}},
        {"binary", {REG_BINARY, {0, 1, 2, 0xfe, 0xff}}},
        {"empty binary", {REG_BINARY, {}}},
        {"dword", {REG_DWORD, {0x78, 0x56, 0x34, 0x12}}},
        {"short dword", {REG_DWORD, {1, 2, 3}}},
        {"big endian", {REG_DWORD_BIG_ENDIAN, {0x12, 0x34, 0x56, 0x78}}},
        {"link", {REG_LINK, Utf16("\\Registry\\Machine")}},
        {"multi", {REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}}},
        {"resources", {REG_RESOURCE_LIST, {1, 2}}},
        {"qword", {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {"vendor type", {0xffff0010u, {9, 8, 7}}},
        {"\"quoted\" \\ name", {REG_DWORD, {0, 0, 0, 0}}},
        {"", {REG_SZ, Utf16("default")}},
    };
    for (const auto& [name, value] : values) key->SetValue(name, value);

    const std::string text = FormatHiveText(root, HiveKind::User);
    const Parsed back = Parse(Bytes(text));
    ASSERT_TRUE(back.ok) << "line " << back.error.line << ": " << back.error.message << "\n" << text;
    // Looks up each value by name and compares type and data, so a failure names the entry;
    // SameTree then adds the order and the exact spelling of names.
    for (const auto& [name, value] : values) {
        const RegValue* got = ValueAt(*back.root, {"Types"}, name.c_str());
        ASSERT_NE(got, nullptr) << name;
        EXPECT_EQ(*got, value) << name;
    }
    EXPECT_TRUE(SameTree(root, *back.root));
    EXPECT_EQ(FormatHiveText(*back.root, HiveKind::User), text) << "a second save writes the same bytes";
    EXPECT_NE(text.find("\"sz with line break\"=hex(1):"), std::string::npos)
        << "no raw line break in a string";
}

// What the registry editor writes: UTF-16LE with a byte-order mark, CR LF.
TEST(RegFile, ReadsRegistryEditorUtf16Files) {
    // Written in UTF-8 for legibility and converted below. It also covers deletion: "Gone"=-
    // removes the value set one line before, and a section starting with a minus removes the key,
    // after which values listed under it are skipped.
    const std::string utf8 =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; exported settings\r\n"
        "[HKEY_CURRENT_USER\\Software\\Ostrel\\Quorell]\r\n"
        "\"Größe\"=\"Ärger \xE2\x82\xAC\"\r\n"
        "\"UserMode\"=dword:00000002\r\n"
        "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
        "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
        "\"Q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
        "\"Gone\"=\"x\"\r\n"
        "\"Gone\"=-\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Ostrel\\Old]\r\n"
        "\"a\"=dword:1\r\n"
        "\r\n"
        "[-HKEY_CURRENT_USER\\Software\\Ostrel\\Old]\r\n"
        "\"ignored under a deleted key\"=dword:1\r\n"
        "\r\n";
    // The byte-order mark FF FE has to come first; AppendUtf16Le adds the text after it.
    std::vector<std::uint8_t> file = {0xFF, 0xFE};
    ASSERT_TRUE(AppendUtf16Le(utf8, file));

    const Parsed p = Parse(file);
    ASSERT_TRUE(p.ok) << p.error.line << ": " << p.error.message;
    // Deduced as std::initializer_list<const char*>, which is what Find and ValueAt take.
    const auto key = {"Software", "Ostrel", "Quorell"};
    // Only the letters with a plain case pair vary between the spellings; the ß is the same in the
    // file and in both lookups, so the test does not depend on how ß folds.
    ASSERT_NE(ValueAt(*p.root, key, "grÖße"), nullptr) << "non-ASCII names fold too";
    EXPECT_EQ(ValueAt(*p.root, key, "GRÖßE")->data, Utf16("Ärger \xE2\x82\xAC"));
    EXPECT_EQ(*ValueAt(*p.root, key, "usermode"), (RegValue{REG_DWORD, {2, 0, 0, 0}}));
    EXPECT_EQ(ValueAt(*p.root, key, "Expand")->type, REG_EXPAND_SZ);
    EXPECT_EQ(*ValueAt(*p.root, key, "Multi"),
              (RegValue{REG_MULTI_SZ, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(ValueAt(*p.root, key, "Q")->type, REG_QWORD);
    EXPECT_EQ(ValueAt(*p.root, key, "Gone"), nullptr);
    EXPECT_EQ(Find(*p.root, {"Software", "Ostrel", "Old"}), nullptr);
}

// Also covers a UTF-8 byte-order mark, bare LF line ends, and blanks around names, commas and a
// continued hex line.
TEST(RegFile, SectionsAndValuesMergeCaseInsensitivelyKeepingFirstCase) {
    const Parsed p =
        Parse(Bytes("\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
                    "[HKEY_CURRENT_USER\\Software\\Ostrel\\Quorell]\n"
                    "\"UserMode\"=dword:00000001\n"
                    "[hkey_current_user\\SOFTWARE\\OSTREL\\quorell]\n"
                    "\"USERMODE\"=dword:00000003\n"
                    "  \"Padded\" = hex: 01 , 02 ,\\\n"
                    "\t 03\n"));
    ASSERT_TRUE(p.ok) << p.error.line << ": " << p.error.message;
    const KeyNode* key = Find(*p.root, {"software", "ostrel", "QUORELL"});
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->name, "Quorell");
    // Two values and not three: USERMODE replaced the data of UserMode in its place, keeping the
    // first spelling, so Padded is second.
    ASSERT_EQ(key->values.size(), 2u);
    EXPECT_EQ(key->values[0].name, "UserMode");
    EXPECT_EQ(key->values[0].value.data, (std::vector<std::uint8_t>{3, 0, 0, 0}));
    EXPECT_EQ(key->values[1].value.data, (std::vector<std::uint8_t>{1, 2, 3}));
}

// Sections in any order make the same tree as in sorted order: subkeys in
// folded-name order, a name met again in another case merged into the first,
// a deleted key gone with its subkeys and a key made again after its deletion
// new.
TEST(RegFile, SectionsInAnyOrderMakeTheSameTreeAsSorted) {
    const auto section = [](const std::string& path, const std::string& value) {
        return "[HKEY_CURRENT_USER\\Software\\" + path + "]\n\"V\"=\"" + value + "\"\n";
    };
    const std::string header = "Windows Registry Editor Version 5.00\n";
    const std::string sorted = header + section("a", "1") + section("B", "2") + section("B\\x", "3") +
                               section("c", "4") + section("D", "6");
    // Here B first exists as the parent of B\x, and the later section b adds its value to it
    // without renaming it. The key d with value 5 is deleted before D is made, so D keeps its own
    // spelling and the value 6.
    const std::string shuffled = header + section("d", "5") + section("B\\x", "3") + section("c", "4") +
                                 "[-HKEY_CURRENT_USER\\Software\\d]\n" + section("b", "2") +
                                 section("a", "1") + section("D", "6");
    const Parsed a = Parse(Bytes(sorted));
    const Parsed b = Parse(Bytes(shuffled));
    ASSERT_TRUE(a.ok) << a.error.message;
    ASSERT_TRUE(b.ok) << b.error.message;
    // Comparing the formatted text checks names, order and data at once.
    EXPECT_EQ(FormatHiveText(*b.root, HiveKind::User), FormatHiveText(*a.root, HiveKind::User));
    const KeyNode* software = Find(*b.root, {"Software"});
    ASSERT_NE(software, nullptr);
    std::vector<std::string> names;
    for (const auto& c : software->children) names.push_back(c->name);
    // Folded order; sorting by raw bytes would put B and D before a and c.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "B", "c", "D"}));
    ASSERT_NE(Find(*b.root, {"software", "b", "X"}), nullptr) << "found through the sorted subkeys";
}

// HKEY_CLASSES_ROOT is read as another name for Software\Classes in the machine hive, and is
// written back under HKEY_LOCAL_MACHINE. The older REGEDIT4 header is accepted as well.
TEST(RegFile, ClassesRootSectionsLiveUnderMachineSoftwareClasses) {
    const Parsed p =
        Parse(Bytes("REGEDIT4\r\n\r\n"
                    "[HKEY_CLASSES_ROOT\\CLSID\\{D3CB3BFA-FF7F-11D5-AB24-00C04F84276E}\\InprocServer32]\r\n"
                    "@=\"/opt/lib/libtessivane.so\"\r\n"),
              HiveKind::Machine);
    ASSERT_TRUE(p.ok) << p.error.message;
    const RegValue* v = ValueAt(
        *p.root, {"Software", "Classes", "CLSID", "{D3CB3BFA-FF7F-11D5-AB24-00C04F84276E}", "InprocServer32"},
        "");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->data, Utf16("/opt/lib/libtessivane.so"));
    const std::string text = FormatHiveText(*p.root, HiveKind::Machine);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{D3CB3BFA-FF7F-11D5-AB24-"
                        "00C04F84276E}\\InprocServer32]"
                        "\r\n@=\"/opt/lib/libtessivane.so\"\r\n"),
              std::string::npos)
        << text;
}

struct BadCase {
    const char* what;
    std::string body;  // after the header line, unless noHeader
    std::size_t line;
    const char* message;  // part of the error text
    HiveKind kind = HiveKind::User;
    bool noHeader = false;
};

TEST(RegFile, MalformedFilesSayWhereAndWhy) {
    // An array, so that its size is known: sizeof less one keeps the inner NUL and drops the
    // closing one. Built from a plain pointer, the string would end at the inner NUL.
    static constexpr char kWithNul[] = "[HKEY_CURRENT_USER\\x]\n\"a\"=\"x\0y\"\n";
    // One character more than the 255 Windows allows in a key name.
    const std::string longName(256, 'k');
    const std::vector<BadCase> cases = {
        {"no header", "[HKEY_CURRENT_USER]\n", 1, "does not begin with", HiveKind::User, true},
        {"empty text", "\n\n", 0, "does not begin with", HiveKind::User, true},
        {"unknown root", "[HKEY_USERS\\x]\n", 2, "unknown root key"},
        {"machine key in user hive", "[HKEY_LOCAL_MACHINE\\Software]\n", 2,
         "does not belong in the user hive"},
        {"classes in user hive", "[HKEY_CLASSES_ROOT\\CLSID]\n", 2, "does not belong in the user hive"},
        {"user key in machine hive", "[HKEY_CURRENT_USER\\x]\n", 2, "does not belong in the machine hive",
         HiveKind::Machine},
        {"unclosed section", "[HKEY_CURRENT_USER\\x\n", 2, "must end with ']'"},
        {"empty component", "[HKEY_CURRENT_USER\\a\\\\b]\n", 2, "invalid key path"},
        {"key name too long", "[HKEY_CURRENT_USER\\" + longName + "]\n", 2, "invalid key path"},
        {"delete a root", "[-HKEY_CURRENT_USER]\n", 2, "cannot be deleted"},
        {"value before a section", "\"a\"=dword:1\n", 2, "before the first key section"},
        {"unclosed name", "[HKEY_CURRENT_USER\\x]\n\"a=dword:1\n", 3, "not closed"},
        {"unknown escape", "[HKEY_CURRENT_USER\\x]\n\"a\"=\"x\\n\"\n", 3, "unknown escape"},
        {"no equals", "[HKEY_CURRENT_USER\\x]\n\"a\" dword:1\n", 3, "expected '='"},
        {"text after string", "[HKEY_CURRENT_USER\\x]\n\"a\"=\"x\" y\n", 3, "after the string"},
        {"long dword", "[HKEY_CURRENT_USER\\x]\n\"a\"=dword:123456789\n", 3, "1 to 8 hex digits"},
        {"bad dword", "[HKEY_CURRENT_USER\\x]\n\"a\"=dword:xyz\n", 3, "1 to 8 hex digits"},
        {"bad hex byte", "[HKEY_CURRENT_USER\\x]\n\"a\"=hex:01,zz\n", 3, "invalid hex byte"},
        {"3-digit hex byte", "[HKEY_CURRENT_USER\\x]\n\"a\"=hex:123\n", 3, "invalid hex byte"},
        {"empty hex byte", "[HKEY_CURRENT_USER\\x]\n\"a\"=hex:01,,02\n", 3, "invalid hex byte"},
        {"bad hex type", "[HKEY_CURRENT_USER\\x]\n\"a\"=hex(q):01\n", 3, "invalid type"},
        {"continuation at end", "[HKEY_CURRENT_USER\\x]\n\"a\"=hex:01,\\\n", 3, "past the end of the file"},
        {"unknown data", "[HKEY_CURRENT_USER\\x]\n\"a\"=qword:1\n", 3, "unknown value data"},
        {"stray text", "[HKEY_CURRENT_USER\\x]\nhello\n", 3, "unexpected text"},
        {"NUL character", std::string(kWithNul, sizeof kWithNul - 1), 3, "NUL"},
        {"invalid UTF-8", "[HKEY_CURRENT_USER\\x]\n\"a\"=\"\xC3\x28\"\n", 0, "neither UTF-8 nor UTF-16LE"},
    };
    // Uses EXPECT throughout, so one wrong case does not hide the ones after it; the text in what
    // tells them apart.
    for (const BadCase& c : cases) {
        const std::string text = (c.noHeader ? "" : "Windows Registry Editor Version 5.00\n") + c.body;
        const Parsed p = Parse(Bytes(text), c.kind);
        EXPECT_FALSE(p.ok) << c.what;
        EXPECT_EQ(p.error.line, c.line) << c.what;
        EXPECT_NE(p.error.message.find(c.message), std::string::npos) << c.what << ": " << p.error.message;
    }

    // FE FF is the big-endian byte-order mark, which gets a message of its own.
    const Parsed bigEndian = Parse({0xFE, 0xFF, 0, 'W'});
    EXPECT_FALSE(bigEndian.ok);
    EXPECT_NE(bigEndian.error.message.find("big-endian"), std::string::npos);
    // After the mark and a W come the bytes 00 D8, the high surrogate 0xD800, followed by a line
    // feed where a low surrogate has to stand.
    const Parsed loneSurrogate = Parse({0xFF, 0xFE, 'W', 0, 0x00, 0xD8, '\n', 0});
    EXPECT_FALSE(loneSurrogate.ok);
    EXPECT_NE(loneSurrogate.error.message.find("UTF-16LE"), std::string::npos);
}

// Checks both sides of the limit: kMaxKeyDepth names below the root are accepted, one more is
// refused. One-letter names keep the length of a name out of it.
TEST(RegFile, KeyDepthIsLimited) {
    std::string path = "[HKEY_CURRENT_USER";
    for (std::size_t i = 0; i < kMaxKeyDepth; ++i) path += "\\k";
    EXPECT_TRUE(Parse(Bytes("REGEDIT4\n" + path + "]\n")).ok);
    EXPECT_FALSE(Parse(Bytes("REGEDIT4\n" + path + "\\k]\n")).ok);
}

}  // namespace reg_file_test
}  // namespace platform::registry_detail
