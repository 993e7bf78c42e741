/*
 * These tests drive the hives through RegKey handles and the Registry singleton, and judge the
 * result by return codes, by the bytes of the hive file and by what is there after a Reload.
 * Reload is the usual way to force a fresh read of the file, and it makes handles opened earlier
 * useless, so the tests open their keys again afterwards. The machine hive can be changed only
 * while installation mode is on, which the tests switch around their writes. Failures are provoked
 * with real means: broken files, a file size limit, directory permissions, file locks and a killed
 * child process.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <filesystem>

#include "platform/registry/reg_file.h"
#include "platform/registry/reg_io.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/tests/registry_fixture.h"

namespace platform {
namespace registry_test {

using testing::RegistryTest;

using testing::kQuorell;
// Relative to HKEY_CLASSES_ROOT. The same key is spelled below Software\Classes in kMachineHive.
constexpr const char* kClsid = "CLSID\\{D3CB3BFA-FF7F-11D5-AB24-00C04F84276E}\\InprocServer32";

// Files beside the hive, but for the journal of the changes kept unsaved.
std::size_t CountFiles(const std::string& dir) {
    // Subdirectories do not count either. A directory with user.reg, user.reg.journal and one
    // leftover temporary file gives 2, so a clean save is expected to give 1.
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        n += e.is_regular_file() && e.path().extension() != ".journal" ? 1 : 0;
    return n;
}

// The loop loads, opens and enumerates through all three roots before the file check, so that
// check covers every kind of read made here.
TEST_F(RegistryTest, MissingFilesAreEmptyHivesUntilTheFirstChange) {
    for (RootKey root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT}) {
        const HiveStatus st = Registry::Instance().Status(root);
        EXPECT_EQ(st.code, ERROR_SUCCESS);
        RegKey key;
        EXPECT_EQ(key.Open(root, kQuorell), ERROR_FILE_NOT_FOUND);
        EXPECT_FALSE(key.IsOpen());
        std::string name;
        EXPECT_EQ(RegKey(root).EnumKey(0, name), ERROR_NO_MORE_ITEMS);
    }
    EXPECT_EQ(Registry::Instance().Status(HKEY_CURRENT_USER).path, userPath_);
    // The classes root has no file of its own and reports the path of the machine hive.
    EXPECT_EQ(Registry::Instance().Status(HKEY_CLASSES_ROOT).path, machinePath_);
    EXPECT_FALSE(std::filesystem::exists(userPath_)) << "reading writes nothing";

    RegKey key;
    bool created = false;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kQuorell, KEY_ALL_ACCESS, &created), ERROR_SUCCESS);
    EXPECT_TRUE(created);
    EXPECT_TRUE(std::filesystem::exists(userPath_)) << "the directory is created and the new key saved";
    // The handle is already open here. Create opens the key anew and clears the flag, which was
    // true from the first call.
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kQuorell, KEY_ALL_ACCESS, &created), ERROR_SUCCESS);
    EXPECT_FALSE(created);
    // A missing hive file is a normal state and must not be logged as a failure.
    EXPECT_TRUE(Reports().empty());
}

// The values are chosen to strain the text format: quotes, backslashes, line breaks, an empty
// name, empty data and types without a typed setter. Dump is compared across a reload, and then
// the typed queries check that the values also decode correctly.
TEST_F(RegistryTest, EveryValueTypeRoundTripsThroughTheHiveFile) {
    {
        RegKey key;
        ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kQuorell), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("Splitter", 260), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("Max", 0xFFFFFFFFu), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("Comm Port", "COM1"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("Main Frame Placement", "0,1,-1,-1,-1,-1,20,20,1004,748"), ERROR_SUCCESS);
        // The four-byte UTF-8 character lies outside the basic plane, so it takes a surrogate pair
        // in UTF-16. The text also ends in a quote, next to the closing one in the file.
        ASSERT_EQ(key.SetString("Ünicode \"\\ name", "Größe \xF0\x9F\x92\xA1 C:\\x\\\"y\""), ERROR_SUCCESS);
        // The hive file is made of lines, so a line break inside a value must not end its entry.
        ASSERT_EQ(key.SetString("Lines", "one\r\ntwo"), ERROR_SUCCESS);
        // The empty name stands for the key's default value.
        ASSERT_EQ(key.SetString("", "the default"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("Expand", "%HOME%/x", REG_EXPAND_SZ), ERROR_SUCCESS);
        std::vector<std::uint8_t> blob(1000);
        // The cast wraps at 256, so the 1000 bytes run through every byte value at least three
        // times.
        for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i);
        ASSERT_EQ(key.SetBinary("Blob", blob), ERROR_SUCCESS);
        ASSERT_EQ(key.SetBinary("Empty", {}), ERROR_SUCCESS);
        // UTF-16 little endian: the letter, its terminator, and the second terminator that closes
        // the list.
        const std::uint8_t multi[] = {'a', 0, 0, 0, 0, 0};
        ASSERT_EQ(key.SetValue("Multi", REG_MULTI_SZ, multi), ERROR_SUCCESS);
        const std::uint8_t qword[] = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_EQ(key.SetValue("Q", REG_QWORD, qword), ERROR_SUCCESS);
        ASSERT_EQ(key.SetValue("None", REG_NONE, {}), ERROR_SUCCESS);
        // A type number without a named constant has to come back with its number and its bytes
        // unchanged.
        ASSERT_EQ(key.SetValue("Vendor", 0x12345678u, qword), ERROR_SUCCESS);
        RegKey empty;
        // A key with neither values nor subkeys must still get an entry in the file, or it would
        // vanish on reload.
        ASSERT_EQ(empty.Create(key, "Empty subkey"), ERROR_SUCCESS);
    }
    const std::string before = Dump(HKEY_CURRENT_USER);
    const std::string fileBefore = ReadFile(userPath_);

    // Without this the second Dump would only show the tree in memory and prove nothing about
    // writing and parsing.
    Registry::Instance().Reload();
    EXPECT_EQ(Dump(HKEY_CURRENT_USER), before) << "keys, names, types and bytes come back as written";

    RegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kQuorell, KEY_ALL_ACCESS), ERROR_SUCCESS);
    std::uint32_t dw = 0;
    EXPECT_EQ(key.QueryDword("Splitter", dw), ERROR_SUCCESS);
    EXPECT_EQ(dw, 260u);
    std::string text;
    EXPECT_EQ(key.QueryString("Ünicode \"\\ name", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "Größe \xF0\x9F\x92\xA1 C:\\x\\\"y\"");
    EXPECT_EQ(key.QueryString("Lines", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "one\r\ntwo");
    EXPECT_EQ(key.QueryString("", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "the default");
    EXPECT_EQ(key.QueryString("Expand", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "%HOME%/x");
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(key.QueryBinary("Blob", bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes.size(), 1000u);

    // Rewriting what was loaded gives the same file.
    ASSERT_EQ(key.SetDword("Splitter", 1), ERROR_SUCCESS);
    // The two changes cancel out, and each of them saves. The final file can only match byte for
    // byte if an overwritten value keeps its place and the loaded entries are written as they were
    // before.
    ASSERT_EQ(key.SetDword("Splitter", 260), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(userPath_), fileBefore);
}

// Two handles reach the same key under different spellings, and each sees what the other writes.
// Lookup ignores case, while enumeration and the file show the spelling used at creation.
TEST_F(RegistryTest, NamesCompareCaseInsensitivelyAndKeepTheirFirstCase) {
    RegKey program;
    ASSERT_EQ(program.Create(HKEY_CURRENT_USER, "Software\\Ostrel\\Quorell"), ERROR_SUCCESS);
    ASSERT_EQ(program.SetDword("UserMode", 1), ERROR_SUCCESS);
    // Case folding has to go beyond ASCII: this value is looked up below with a lower-case umlaut.
    ASSERT_EQ(program.SetDword("Ärger", 1), ERROR_SUCCESS);

    // The control module spells the key differently.
    RegKey strellion;
    ASSERT_EQ(strellion.Open(HKEY_CURRENT_USER, "Software\\OSTREL\\Quorell", KEY_READ | KEY_WRITE),
              ERROR_SUCCESS);
    // This changes the existing UserMode value and adds no second one, as the query through the
    // other handle shows.
    ASSERT_EQ(strellion.SetDword("USERMODE", 2), ERROR_SUCCESS);
    std::uint32_t mode = 0;
    EXPECT_EQ(program.QueryDword("usermode", mode), ERROR_SUCCESS);
    EXPECT_EQ(mode, 2u);
    EXPECT_EQ(strellion.QueryDword("äRGER", mode), ERROR_SUCCESS);

    RegKey again;
    // Starts as true so that the check below proves that Create cleared it.
    bool created = true;
    ASSERT_EQ(again.Create(HKEY_CURRENT_USER, "SOFTWARE\\ostrel", KEY_ALL_ACCESS, &created), ERROR_SUCCESS);
    EXPECT_FALSE(created);
    std::string name;
    ASSERT_EQ(again.EnumKey(0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "Quorell");
    // A second subkey here would mean that one of the other spellings had created a duplicate.
    EXPECT_EQ(again.EnumKey(1, name), ERROR_NO_MORE_ITEMS);
    ASSERT_EQ(program.EnumValue(0, name), ERROR_SUCCESS);
    EXPECT_EQ(name, "UserMode");
    EXPECT_NE(ReadFile(userPath_).find("[HKEY_CURRENT_USER\\Software\\Ostrel\\Quorell]"), std::string::npos);
}

// Subkeys come sorted without regard to case, values in the order they were first set. By plain
// byte order ALPHA2 would come before Alpha, because a capital L sorts below a small one.
TEST_F(RegistryTest, EnumerationOrderAndInfo) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, "E"), ERROR_SUCCESS);
    for (const char* sub : {"beta", "Alpha", "gamma", "ALPHA2"}) {
        RegKey k;
        ASSERT_EQ(k.Create(key, sub), ERROR_SUCCESS);
    }
    for (const char* v : {"z", "a", "m"}) ASSERT_EQ(key.SetDword(v, 0), ERROR_SUCCESS);
    std::vector<std::string> keys, values;
    std::string name;
    for (std::uint32_t i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i) keys.push_back(name);
    for (std::uint32_t i = 0; key.EnumValue(i, name) == ERROR_SUCCESS; ++i) values.push_back(name);
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));
    EXPECT_EQ(values, (std::vector<std::string>{"z", "a", "m"}));
    // The counts are returned through optional pointers; another test passes null for the one it
    // does not need.
    std::uint32_t nKeys = 0, nValues = 0;
    EXPECT_EQ(key.QueryInfo(&nKeys, &nValues), ERROR_SUCCESS);
    EXPECT_EQ(nKeys, 4u);
    EXPECT_EQ(nValues, 3u);
}

// Goes through the error codes one by one. The typed queries tell a wrong type, a wrong length and
// a missing value apart, and the buffer queries always report the size that is needed.
TEST_F(RegistryTest, QueriesReportTypeSizeAndNameErrors) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kQuorell), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Comm Port", "COM12"), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Long", std::string(300, 'x')), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Dword", 7), ERROR_SUCCESS);
    const std::uint8_t three[] = {1, 2, 3};
    // SetValue stores the three bytes as given and does not compare the length with the type. The
    // mismatch only shows when QueryDword reads the value.
    ASSERT_EQ(key.SetValue("Short dword", REG_DWORD, three), ERROR_SUCCESS);

    std::uint32_t dw = 99;
    std::string text;
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(key.QueryDword("Comm Port", dw), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(dw, 99u) << "a failed query leaves the caller's default";
    // The type is right but the length is not four, hence invalid data and not an unsupported
    // type.
    EXPECT_EQ(key.QueryDword("Short dword", dw), ERROR_INVALID_DATA);
    EXPECT_EQ(key.QueryDword("Missing", dw), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.QueryString("Dword", text), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(key.QueryBinary("Dword", bytes), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(key.QueryString("", text), ERROR_FILE_NOT_FOUND) << "no default value set";

    // A caller's buffer, as the settings code reads strings into 260 characters.
    char buf[260];
    std::uint32_t size = sizeof buf;
    EXPECT_EQ(key.QueryString("Comm Port", buf, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "COM12");
    // Sizes count the terminator: five characters and one zero byte.
    EXPECT_EQ(size, 6u);
    size = sizeof buf;
    // The text needs 300 bytes plus the terminator, more than the 260 offered. The size is still
    // set to the 301 required, so a caller can allocate and ask again.
    EXPECT_EQ(key.QueryString("Long", buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 301u);
    // Five bytes would hold the characters but not the terminator, and the query does not settle
    // for an unterminated string.
    size = 5;
    EXPECT_EQ(key.QueryString("Comm Port", buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    // With a null buffer the call only asks for the size, so it succeeds even though the size
    // passed in is zero.
    size = 0;
    EXPECT_EQ(key.QueryString("Comm Port", nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 6u);

    std::uint32_t type = 0;
    std::uint8_t raw[4];
    // Too small for a dword. The failed call raises size to 4, and the next call succeeds because
    // it passes that same variable on.
    size = 2;
    EXPECT_EQ(key.QueryValue("Dword", &type, raw, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(key.QueryValue("Dword", &type, raw, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(raw[0], 7);
    // A buffer without a size is refused, since its capacity is unknown.
    EXPECT_EQ(key.QueryValue("Dword", &type, raw, nullptr), ERROR_INVALID_PARAMETER);
    // QueryValue gives the stored form, two bytes per unit: (5 + 1) * 2 = 12. QueryString reported
    // 6 for the same value because it converts to UTF-8.
    EXPECT_EQ(key.QueryValue("Comm Port", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 12u) << "UTF-16 with its terminator";

    RegKey closed;
    EXPECT_EQ(closed.QueryDword("x", dw), ERROR_INVALID_HANDLE);
    EXPECT_EQ(closed.SetDword("x", 1), ERROR_INVALID_HANDLE);
    RegKey sub;
    EXPECT_EQ(sub.Open(closed, "x"), ERROR_INVALID_HANDLE);
    // An empty path component is refused, whether it comes from a doubled or a leading backslash.
    // A single trailing one is accepted, as the last check of this test shows.
    EXPECT_EQ(sub.Create(HKEY_CURRENT_USER, "a\\\\b"), ERROR_BAD_PATHNAME);
    EXPECT_EQ(sub.Create(HKEY_CURRENT_USER, "\\a"), ERROR_BAD_PATHNAME);
    EXPECT_EQ(sub.Create(HKEY_CURRENT_USER, std::string(256, 'k')), ERROR_INVALID_PARAMETER);
    // C3 opens a two-byte UTF-8 sequence, and its second byte is missing.
    EXPECT_EQ(sub.Create(HKEY_CURRENT_USER, "bad\xC3"), ERROR_NO_UNICODE_TRANSLATION);
    // Value names may not contain a line break, although string data may.
    EXPECT_EQ(key.SetDword("line\nbreak", 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key.SetString("x", "bad\xFF"), ERROR_NO_UNICODE_TRANSLATION);
    // The explicit length keeps the zero byte inside the string; without it the text would end
    // after the first letter and be valid.
    EXPECT_EQ(key.SetString("x", std::string("a\0b", 3)), ERROR_INVALID_PARAMETER);
    // SetString takes string types only.
    EXPECT_EQ(key.SetString("x", "a", REG_DWORD), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(sub.Create(HKEY_CURRENT_USER, "trailing\\"), ERROR_SUCCESS);
}

// Rights belong to the handle and not to the key: three handles on the same key allow different
// things. The value ends as 3, which shows that the refused write of 2 left no trace.
TEST_F(RegistryTest, AccessRightsOfAHandleAreEnforced) {
    RegKey writer;
    ASSERT_EQ(writer.Create(HKEY_CURRENT_USER, kQuorell), ERROR_SUCCESS);
    ASSERT_EQ(writer.SetDword("v", 1), ERROR_SUCCESS);

    RegKey reader;
    ASSERT_EQ(reader.Open(HKEY_CURRENT_USER, kQuorell, KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(reader.SetDword("v", 2), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reader.DeleteValue("v"), ERROR_ACCESS_DENIED);
    RegKey child;
    EXPECT_EQ(child.Create(reader, "new"), ERROR_ACCESS_DENIED)
        << "creating needs KEY_CREATE_SUB_KEY on the parent";

    // A handle may be able to write without being able to read, so neither right implies the
    // other.
    RegKey setOnly;
    ASSERT_EQ(setOnly.Open(HKEY_CURRENT_USER, kQuorell, KEY_SET_VALUE), ERROR_SUCCESS);
    std::uint32_t dw = 0;
    std::string name;
    EXPECT_EQ(setOnly.QueryDword("v", dw), ERROR_ACCESS_DENIED);
    EXPECT_EQ(setOnly.EnumKey(0, name), ERROR_ACCESS_DENIED);
    EXPECT_EQ(setOnly.SetDword("v", 3), ERROR_SUCCESS);

    // The generic right has to be translated into the specific ones before the query can pass.
    RegKey generic;
    ASSERT_EQ(generic.Open(HKEY_CURRENT_USER, kQuorell, GENERIC_READ), ERROR_SUCCESS);
    EXPECT_EQ(generic.QueryDword("v", dw), ERROR_SUCCESS);
    EXPECT_EQ(dw, 3u);
}

// Covers DeleteKey, which refuses a key with subkeys, and DeleteTree, which does not. Handles to
// deleted keys stay usable as objects and answer with their own error code, so a caller can tell
// them from handles that were never opened.
TEST_F(RegistryTest, DeletionAndHandlesOfDeletedKeys) {
    RegKey base;
    ASSERT_EQ(base.Create(HKEY_CURRENT_USER, "Software\\Test"), ERROR_SUCCESS);
    RegKey deep, leaf;
    ASSERT_EQ(deep.Create(base, "a\\b\\c"), ERROR_SUCCESS);
    ASSERT_EQ(deep.SetDword("x", 1), ERROR_SUCCESS);
    ASSERT_EQ(leaf.Create(base, "leaf"), ERROR_SUCCESS);

    EXPECT_EQ(base.DeleteKey("a"), ERROR_ACCESS_DENIED) << "it has subkeys";
    EXPECT_EQ(base.DeleteKey("missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(base.DeleteValue("missing"), ERROR_FILE_NOT_FOUND);
    // The empty path names the key of the handle itself.
    EXPECT_EQ(leaf.DeleteKey(""), ERROR_SUCCESS) << "a key deletes itself";
    EXPECT_EQ(leaf.SetDword("x", 1), ERROR_KEY_DELETED);
    // Deletes a, b and c together; the capital letter shows that deletion ignores case too.
    EXPECT_EQ(base.DeleteTree("A"), ERROR_SUCCESS);
    std::uint32_t dw = 0;
    EXPECT_EQ(deep.QueryDword("x", dw), ERROR_KEY_DELETED) << "an open key below the deleted tree";
    RegKey gone;
    EXPECT_EQ(gone.Open(base, "a\\b"), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(base.SetDword("kept?", 1), ERROR_SUCCESS);
    // The handle still referred to a deleted key. Creating through it again attaches it to a new
    // one.
    ASSERT_EQ(deep.Create(base, "x\\y"), ERROR_SUCCESS);
    // With the empty path DeleteTree removes the values and subkeys but keeps the key, unlike the
    // call with a name above.
    EXPECT_EQ(base.DeleteTree(""), ERROR_SUCCESS);
    // Nonzero starting values, so that a call that leaves them untouched cannot pass for an empty
    // key.
    std::uint32_t keys = 9, values = 9;
    EXPECT_EQ(base.QueryInfo(&keys, &values), ERROR_SUCCESS) << "the key itself stays";
    EXPECT_EQ(keys + values, 0u);

    // A root can be neither deleted nor emptied as a whole, even though the user hive is writable.
    EXPECT_EQ(RegKey(HKEY_CURRENT_USER).DeleteKey(""), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegKey(HKEY_CURRENT_USER).DeleteTree(""), ERROR_ACCESS_DENIED);

    // After a reload every key open before is gone.
    Registry::Instance().Reload();
    // The key itself is still in the file, but this handle belongs to the tree that was dropped.
    // It has to be opened again.
    EXPECT_EQ(base.SetDword("x", 1), ERROR_KEY_DELETED);
    RegKey reopened;
    EXPECT_EQ(reopened.Open(HKEY_CURRENT_USER, "Software\\Test"), ERROR_SUCCESS)
        << "saved, so it is still there";
}

// The file is read straight after each change, with no Flush in between. The Flush at the end
// finds the change already saved and still succeeds.
TEST_F(RegistryTest, ChangesAreInTheFileAsSoonAsTheyAreMade) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kQuorell), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Lock System", 1), ERROR_SUCCESS);
    EXPECT_NE(ReadFile(userPath_).find("\"Lock System\"=dword:00000001\r\n"), std::string::npos);
    ASSERT_EQ(key.DeleteValue("lock system"), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(userPath_).find("Lock System"), std::string::npos);
    EXPECT_EQ(key.Flush(), ERROR_SUCCESS);
    EXPECT_EQ(CountFiles(dir_ + "/user"), 1u) << "no temporary file left behind";
}

// Shared by the read-only test and the malformed-hive test. The at sign marks the default value of
// a key. The level is written in hexadecimal, so 00000092 is read back as 9 * 16 + 2 = 146.
const char* kMachineHive =
    "Windows Registry Editor Version 5.00\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Ostrel\\Quorell]\r\n"
    "\"Company Name\"=\"Ostrel\"\r\n"
    "\"Product Name\"=\"Quorell\"\r\n"
    "\"Physical Selection Level\"=dword:00000092\r\n\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{D3CB3BFA-FF7F-11D5-AB24-00C04F84276E}\\InprocServer32]"
    "\r\n"
    "@=\"/usr/lib/quorell/libtessivane.so\"\r\n\r\n";

// First tries every kind of change with installation mode off and checks that the file keeps its
// exact bytes, then registers a class with the mode on. The mode is looked at on each change, so a
// handle opened for writing loses its power when the mode ends.
TEST_F(RegistryTest, TheMachineHiveIsReadOnlyOutsideInstallation) {
    WriteFile(machinePath_, kMachineHive);
    const std::string original = ReadFile(machinePath_);

    RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kQuorell), ERROR_SUCCESS);
    std::string text;
    EXPECT_EQ(key.QueryString("Product Name", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "Quorell");
    RegKey server;
    // CLSID below the classes root is Software\Classes\CLSID of the machine hive, so this opens a
    // key from the text written above.
    ASSERT_EQ(server.Open(HKEY_CLASSES_ROOT, kClsid), ERROR_SUCCESS)
        << "the classes view of the machine hive";
    EXPECT_EQ(server.QueryString("", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "/usr/lib/quorell/libtessivane.so");

    EXPECT_FALSE(Registry::Instance().Status(HKEY_LOCAL_MACHINE).writable);
    EXPECT_EQ(key.SetDword("x", 1), ERROR_ACCESS_DENIED) << "a read-only handle";
    RegKey w;
    EXPECT_EQ(w.Open(HKEY_LOCAL_MACHINE, kQuorell, KEY_READ | KEY_WRITE), ERROR_ACCESS_DENIED);
    // The key exists, but Create asks for write access by default, and that alone is refused.
    EXPECT_EQ(w.Create(HKEY_LOCAL_MACHINE, kQuorell), ERROR_ACCESS_DENIED);
    EXPECT_EQ(w.Create(HKEY_LOCAL_MACHINE, kQuorell, KEY_READ), ERROR_SUCCESS)
        << "opening an existing key to read";
    // Read access is not enough here: the key does not exist, so Create would have to change the
    // hive.
    EXPECT_EQ(w.Create(HKEY_CLASSES_ROOT, "CLSID\\{new}", KEY_READ), ERROR_ACCESS_DENIED);
    // A handle made directly from a root skips Open, so the change itself has to be refused.
    EXPECT_EQ(RegKey(HKEY_LOCAL_MACHINE).SetDword("x", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegKey(HKEY_CLASSES_ROOT).DeleteTree("CLSID"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegKey(HKEY_LOCAL_MACHINE).DeleteKey(kQuorell), ERROR_ACCESS_DENIED);
    // Nothing is waiting to be saved, so flushing a read-only hive is no error.
    EXPECT_EQ(Registry::Instance().Flush(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    EXPECT_EQ(ReadFile(machinePath_), original);

    // The installation step.
    Registry::Instance().SetInstallationMode(true);
    RegKey reg;
    ASSERT_EQ(reg.Create(HKEY_CLASSES_ROOT, "CLSID\\{F012C0B5-0031-11D6-AB25-00C04F84276E}\\InprocServer32"),
              ERROR_SUCCESS);
    ASSERT_EQ(reg.SetString("", "/usr/lib/quorell/libstrellion.so"), ERROR_SUCCESS);
    ASSERT_EQ(reg.SetString("ThreadingModel", "Apartment"), ERROR_SUCCESS);
    Registry::Instance().SetInstallationMode(false);
    EXPECT_EQ(reg.SetString("ThreadingModel", "Both"), ERROR_ACCESS_DENIED)
        << "the switch counts, not the handle";

    // The entry must still say Apartment, since the later change to Both was refused. It must also
    // appear under its full machine path and not under the classes root.
    const std::string after = ReadFile(machinePath_);
    EXPECT_NE(
        after.find("[HKEY_LOCAL_MACHINE\\Software\\Classes\\CLSID\\{F012C0B5-0031-11D6-AB25-00C04F84276E}"
                   "\\InprocServer32]\r\n@=\"/usr/lib/quorell/libstrellion.so\"\r\n"
                   "\"ThreadingModel\"=\"Apartment\"\r\n"),
        std::string::npos)
        << after;
    EXPECT_FALSE(std::filesystem::exists(userPath_)) << "class registrations never go to the user hive";
}

// On an empty machine hive the classes root can be read before its key exists. It then counts as
// having no subkeys, and the first write creates Software\Classes.
TEST_F(RegistryTest, ClassesRootIsCreatedInTheMachineHiveOnFirstRegistration) {
    Registry::Instance().SetInstallationMode(true);
    RegKey root(HKEY_CLASSES_ROOT);
    std::uint32_t n = 1;
    EXPECT_EQ(root.QueryInfo(&n, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(root.SetString("", "classes default"), ERROR_SUCCESS);
    RegKey classes;
    // Opened through the machine root in another spelling, to show that the value landed in the
    // machine hive itself.
    ASSERT_EQ(classes.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\CLASSES"), ERROR_SUCCESS);
    std::string text;
    EXPECT_EQ(classes.QueryString("", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "classes default");
}

// A hive that cannot be parsed must not be treated as empty, because the next save would then
// overwrite the user's settings. Every access returns the load error instead, the file keeps its
// bytes, and the other hive goes on working.
TEST_F(RegistryTest, AMalformedHiveIsReportedAndLeftAloneWhileTheOtherWorks) {
    const std::string broken =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Ostrel\\Quorell]\r\n"
        "\"Splitter\"=dword:00000104\r\n"
        "\"Comm Port\"=\"COM1\r\n";
    WriteFile(userPath_, broken);
    WriteFile(machinePath_, kMachineHive);

    const HiveStatus st = Registry::Instance().Status(HKEY_CURRENT_USER);
    EXPECT_EQ(st.code, ERROR_REGISTRY_CORRUPT);
    EXPECT_NE(st.message.find("line 5"), std::string::npos) << st.message;
    EXPECT_FALSE(st.writable);
    // The Status call loaded the hive and logged this one line. The accesses below must not add
    // more.
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find(userPath_), std::string::npos) << Reports()[0];
    EXPECT_NE(Reports()[0].find("line 5"), std::string::npos) << Reports()[0];

    RegKey key;
    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, kQuorell), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(key.Create(HKEY_CURRENT_USER, kQuorell), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegKey(HKEY_CURRENT_USER).SetDword("UserMode", 0), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(Registry::Instance().Flush(HKEY_CURRENT_USER), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(ReadFile(userPath_), broken) << "nothing of it is lost";
    EXPECT_EQ(Reports().size(), 1u) << "reported once";

    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kQuorell), ERROR_SUCCESS);
    std::uint32_t level = 0;
    EXPECT_EQ(key.QueryDword("Physical Selection Level", level), ERROR_SUCCESS);
    EXPECT_EQ(level, 146u);

    // Repaired and reloaded, the hive is used again.
    WriteFile(userPath_, std::string(broken).insert(broken.size() - 2, "\""));
    // The repair puts the missing quote before the final line break. The registry keeps the load
    // error until it reads the file again here.
    Registry::Instance().Reload();
    EXPECT_EQ(Registry::Instance().Status(HKEY_CURRENT_USER).code, ERROR_SUCCESS);
}

TEST_F(RegistryTest, AnUnreadableHiveIsNotUsedEither) {
    std::filesystem::create_directories(userPath_);  // a directory where the file should be
    // A file that exists but cannot be read is an error, unlike a missing one, which counts as an
    // empty hive.
    EXPECT_EQ(Registry::Instance().Status(HKEY_CURRENT_USER).code, ERROR_REGISTRY_IO_FAILED);
    RegKey key;
    EXPECT_EQ(key.Create(HKEY_CURRENT_USER, kQuorell), ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, kQuorell), ERROR_FILE_NOT_FOUND) << "the machine hive works";
    // Only the user hive is reported, as the machine hive is simply missing.
    EXPECT_EQ(Reports().size(), 1u);

    WriteFile(machinePath_, "");  // an empty file is an empty hive
    Registry::Instance().Reload();
    EXPECT_EQ(Registry::Instance().Status(HKEY_LOCAL_MACHINE).code, ERROR_SUCCESS);
}

// A save that fails half-way (here: the file size limit stops the write of the
// temporary file) leaves the old file whole, and the change is saved later.
TEST_F(RegistryTest, AFailedSaveLeavesTheOldFileWhole) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kQuorell), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("Splitter", 260), ERROR_SUCCESS);
    // The state that must survive the failed save byte for byte.
    const std::string good = ReadFile(userPath_);

    LSTATUS rc = ERROR_SUCCESS;
    {
        // Twenty thousand bytes cannot fit into 4096 in any plain encoding, so the write is sure
        // to stop partway. The limit applies to the whole process, so the block ends before the
        // checks, which may write output themselves.
        testing::ScopedFileSizeLimit limit(4096);
        rc = key.SetBinary("Blob", std::vector<std::uint8_t>(20000, 0xAB));
    }

    EXPECT_EQ(rc, ERROR_REGISTRY_IO_FAILED) << "the failure is reported, not hidden";
    EXPECT_EQ(ReadFile(userPath_), good);
    EXPECT_EQ(CountFiles(dir_ + "/user"), 1u) << "the temporary file is removed";
    EXPECT_EQ(Registry::Instance().Status(HKEY_CURRENT_USER).lastSave, ERROR_REGISTRY_IO_FAILED);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("could not be saved"), std::string::npos);

    std::vector<std::uint8_t> blob;
    // The change stays in memory after the failed save, so the running program still sees it.
    EXPECT_EQ(key.QueryBinary("Blob", blob), ERROR_SUCCESS) << "kept for the run";
    // Flush tries the save again, and with the limit gone it succeeds. The reload below then
    // proves that the blob really reached the file.
    EXPECT_EQ(key.Flush(), ERROR_SUCCESS);
    Registry::Instance().Reload();
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kQuorell), ERROR_SUCCESS);
    EXPECT_EQ(key.QueryBinary("Blob", blob), ERROR_SUCCESS);
    EXPECT_EQ(blob.size(), 20000u);
}

// Without write permission on the directory no temporary file can be created, although the hive
// file itself stays readable. This gives access denied, not the general I/O failure of the size
// limit test.
TEST_F(RegistryTest, ASaveIntoAReadOnlyDirectoryIsDenied) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kQuorell), ERROR_SUCCESS);
    const std::string good = ReadFile(userPath_);
    std::filesystem::permissions(dir_ + "/user",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(key.SetDword("x", 1), ERROR_ACCESS_DENIED);
    // Has to be restored here, as TearDown resets only the top directory and could not delete the
    // files in this one.
    std::filesystem::permissions(dir_ + "/user", std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadFile(userPath_), good);
}

// A process killed at any moment of its saves leaves a hive file that loads,
// holding one of the states it saved.
TEST_F(RegistryTest, AKilledWriterNeverLeavesAHalfFile) {
    // A large blob makes each save take longer, so that a kill is more likely to hit in the middle
    // of one.
    constexpr std::size_t kBlob = 64 * 1024;
    {
        RegKey key;
        ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kQuorell), ERROR_SUCCESS);
        // The starting blob is uniform as well, so the check at the end also holds when the child
        // dies before its first save.
        ASSERT_EQ(key.SetBinary("Blob", std::vector<std::uint8_t>(kBlob, 0)), ERROR_SUCCESS);
    }
    for (int round = 0; round < 8; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RegKey key;
            // _exit leaves the child without running TearDown, which would delete the directory
            // the parent is still using. The codes 2 and 3 tell a failed open from a failed save.
            if (key.Open(HKEY_CURRENT_USER, kQuorell, KEY_ALL_ACCESS) != ERROR_SUCCESS) _exit(2);
            // Each save fills the blob with one byte value, the low byte of i, so 257 gives 1
            // again. The loop has no end of its own; the parent's kill stops it.
            for (unsigned i = 1;; ++i) {
                if (key.SetBinary("Blob", std::vector<std::uint8_t>(kBlob, static_cast<std::uint8_t>(i))) !=
                    ERROR_SUCCESS) {
                    _exit(3);
                }
            }
        }
        // The delay grows from 2000 microseconds in round 0 to 23000 in round 7, so the kills fall
        // at different points of the child's work.
        usleep(static_cast<useconds_t>(2000 + 3000 * round));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child that left through _exit was not killed, so its round would prove nothing. The
        // message then shows which of its exit codes it gave.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed by itself: " << WEXITSTATUS(status);

        std::vector<std::uint8_t> bytes;
        // Reads and parses the file directly, before the registry loads it, so that a damaged file
        // is caught with its line number.
        ASSERT_EQ(registry_detail::ReadWholeFile(userPath_, bytes), 0);
        registry_detail::KeyNode root;
        registry_detail::ParseError error;
        ASSERT_TRUE(registry_detail::ParseHiveText(bytes, registry_detail::HiveKind::User, root, error))
            << "round " << round << ", line " << error.line << ": " << error.message;
        // The parent's registry knows nothing of the child's saves and would otherwise answer from
        // its own memory.
        Registry::Instance().Reload();
        RegKey key;
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, kQuorell), ERROR_SUCCESS);
        std::vector<std::uint8_t> blob;
        ASSERT_EQ(key.QueryBinary("Blob", blob), ERROR_SUCCESS);
        ASSERT_EQ(blob.size(), kBlob);
        // Every byte has to equal the first one. A blob mixed from two saves would contain two
        // values and give a lower count.
        EXPECT_EQ(std::count(blob.begin(), blob.end(), blob[0]), static_cast<std::ptrdiff_t>(kBlob));
    }
}

// Each save also sweeps its directory for leftovers. A file goes only if its name is the hive's
// name with .tmp- and six letters or digits, it is a regular file, and nobody holds a lock on it;
// the names below each break one of these conditions.
TEST_F(RegistryTest, ASaveRemovesTheTemporaryFilesOfKilledSavesOfItsHiveOnly) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, kQuorell), ERROR_SUCCESS);
    const std::string dir = dir_ + "/user/";
    // What a save killed mid-write leaves, and names that only look alike.
    const std::vector<std::string> stale = {"user.reg.tmp-a1B2c3", "user.reg.tmp-ZZZZZZ"};
    // In order: a suffix of three characters, one of seven, one of six with a dot in it, another
    // hive's name, no temporary name at all, and an empty suffix.
    const std::vector<std::string> others = {"user.reg.tmp-abc",    "user.reg.tmp-abcdefg",
                                             "user.reg.tmp-ab.def", "other.reg.tmp-a1B2c3",
                                             "user.reg.bak",        "user.reg.tmp-"};
    for (const auto& name : stale) WriteFile(dir + name, "Windows Registry Editor Version 5.00\r\n[HKEY_CU");
    for (const auto& name : others) WriteFile(dir + name, "kept");
    // The suffix folder has six letters, so the name does match. Only its being a directory keeps
    // it.
    std::filesystem::create_directory(dir + "user.reg.tmp-folder");
    // A save in progress in another process holds a lock on its file.
    const std::string live = dir + "user.reg.tmp-L1veSv";
    WriteFile(live, "in progress");
    // A flock lock belongs to the open file description, not to the process. The lock taken here
    // therefore holds off the save below just as one from another process would.
    const int liveFd = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(flock(liveFd, LOCK_EX), 0);

    ASSERT_EQ(key.SetDword("Lock System", 1), ERROR_SUCCESS);

    for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(dir + name)) << name;
    for (const auto& name : others) EXPECT_EQ(ReadFile(dir + name), "kept") << name;
    EXPECT_TRUE(std::filesystem::is_directory(dir + "user.reg.tmp-folder"));
    EXPECT_EQ(ReadFile(live), "in progress");
    // Closing the only descriptor releases the lock, which is what the death of the writing
    // process would do.
    close(liveFd);
    EXPECT_NE(ReadFile(userPath_).find("\"Lock System\"=dword:00000001"), std::string::npos);

    // Once its writer is gone, the next save takes it too.
    ASSERT_EQ(key.SetDword("Lock System", 0), ERROR_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(live));
}

// Uses no fixture, so it saves and restores the four environment variables itself. The checks are
// EXPECT and not ASSERT, which lets the test reach the restoring lines even after a failure.
TEST(RegistryPaths, FollowTheEnvironment) {
    // Copies the text, because the pointer from getenv may not survive a later setenv. An unset
    // variable stays distinct from an empty one.
    const auto saved = [](const char* n) {
        const char* v = getenv(n);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto restore = [](const char* n, const std::optional<std::string>& v) {
        if (v)
            setenv(n, v->c_str(), 1);
        else
            unsetenv(n);
    };
    const auto home = saved("HOME"), xdg = saved("XDG_CONFIG_HOME"), user = saved("QUORELL_USER_HIVE"),
               machine = saved("QUORELL_MACHINE_HIVE");
    unsetenv("QUORELL_USER_HIVE");
    unsetenv("QUORELL_MACHINE_HIVE");
    setenv("HOME", "/home/tester", 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(registry_detail::UserHivePath(), "/home/tester/.config/CorvalaQuorell/user.reg");
    // A relative XDG_CONFIG_HOME is ignored, and the path falls back to .config below HOME.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(registry_detail::UserHivePath(), "/home/tester/.config/CorvalaQuorell/user.reg");
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(registry_detail::UserHivePath(), "/cfg/CorvalaQuorell/user.reg");
    // The hive's own variable wins over XDG_CONFIG_HOME, which is still set, and is taken as the
    // whole path.
    setenv("QUORELL_USER_HIVE", "/t/u.reg", 1);
    EXPECT_EQ(registry_detail::UserHivePath(), "/t/u.reg");
    const std::string machinePath = registry_detail::MachineHivePath();
    // The suffix is 33 characters long, so finding it at size minus 33 means that the path ends
    // with it. What comes before depends on where the program runs, so it is only checked to be
    // absolute.
    EXPECT_EQ(machinePath.rfind("/share/CorvalaQuorell/machine.reg"), machinePath.size() - 33) << machinePath;
    EXPECT_EQ(machinePath.front(), '/');
    Registry::Instance().SetInstallPrefix("/opt/staged");
    EXPECT_EQ(registry_detail::MachineHivePath(), "/opt/staged/share/CorvalaQuorell/machine.reg");
    // An empty prefix brings the default back. The prefix lives in the singleton, so leaving it
    // set would affect later tests in the same process.
    Registry::Instance().SetInstallPrefix("");
    EXPECT_EQ(registry_detail::MachineHivePath(), machinePath);
    setenv("QUORELL_MACHINE_HIVE", "/t/m.reg", 1);
    EXPECT_EQ(registry_detail::MachineHivePath(), "/t/m.reg");
    restore("HOME", home);
    restore("XDG_CONFIG_HOME", xdg);
    restore("QUORELL_USER_HIVE", user);
    restore("QUORELL_MACHINE_HIVE", machine);
}

}  // namespace registry_test
}  // namespace platform
