// Registration writes the module's script entries and its type library, and takes them away.
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "host_fixture.h"

namespace murrowin_test {
namespace registration_test {

// Every key below key with its string values, one line each.
std::string Strings(const RegKey& key, const std::string& path = "") {
    // Values come before subkeys, and each subkey is printed in full before the next. The starting
    // key itself gets no line of its own.
    std::ostringstream out;
    std::string name;
    // The index rises until EnumValue returns something other than ERROR_SUCCESS, so a key without
    // values adds nothing here. The unnamed default value is printed as "@".
    for (std::uint32_t i = 0; key.EnumValue(i, name) == ERROR_SUCCESS; ++i) {
        std::string value;
        EXPECT_EQ(key.QueryString(name, value), ERROR_SUCCESS) << path << " " << name;
        out << path << " | " << (name.empty() ? "@" : name) << " = " << value << "\n";
    }
    for (std::uint32_t i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i) {
        RegKey child;
        EXPECT_EQ(child.Open(key, name), ERROR_SUCCESS);
        // The child's own line comes before its contents, so a key without values or subkeys, such
        // as Programmable, still appears. With path "\CLSID" and name "X", the recursion prints
        // below "\CLSID\X".
        out << path << "\\" << name << "\n" << Strings(child, path + "\\" + name);
    }
    return out.str();
}

std::string Under(const std::string& path) {
    RegKey key;
    // Keeps an absent key apart from an existing empty one, for which Strings returns "".
    if (key.Open(HKEY_CLASSES_ROOT, path) != ERROR_SUCCESS) return "<missing>";
    return Strings(key);
}

using RegistrationTest = HostTest;

// Compares the whole tree as one string, so a missing, extra or changed key or value fails the
// test.
TEST_F(RegistrationTest, WritesTheScriptsKeysAndTheLibraryAndRemovesThem) {
    Register();
    // InprocServer32 and the linux key are expected to hold this resolved absolute path, and
    // HELPDIR its directory; a relative path or symbolic link from ModulePath() would not match.
    const std::string path = std::filesystem::canonical(ModulePath()).string();
    const std::string dir = std::filesystem::path(path).parent_path().string();
    const std::string clsid = "\\CLSID\\{D5866240-9574-11D5-AAAF-00C04F84276E}";
    const std::string lib = "\\TypeLib\\{D5866230-9574-11D5-AAAF-00C04F84276E}";
    const std::string itf = "\\Interface\\{D586623F-9574-11D5-AAAF-00C04F84276E}";
    // The whole of HKEY_CLASSES_ROOT, keys in name order.
    EXPECT_EQ(Strings(RegKey(HKEY_CLASSES_ROOT)),
              "\\CLSID\n" + clsid + "\n" + clsid + " | @ = CtrlMemoryMap Class\n" + clsid +
                  "\\InprocServer32\n" + clsid + "\\InprocServer32 | @ = " + path + "\n" + clsid +
                  "\\InprocServer32 | ThreadingModel = Apartment\n" + clsid + "\\ProgID\n" + clsid +
                  "\\ProgID | @ = Ostrel.CtrlMemoryMap.1\n" + clsid + "\\Programmable\n" + clsid +
                  "\\TypeLib\n" + clsid + "\\TypeLib | @ = {D5866230-9574-11D5-AAAF-00C04F84276E}\n" + clsid +
                  "\\VersionIndependentProgID\n" + clsid +
                  "\\VersionIndependentProgID | @ = Ostrel.CtrlMemoryMap\n"
                  "\\Interface\n" +
                  itf + "\n" + itf + " | @ = ICtrlMemoryMap\n" + itf + "\\TypeLib\n" + itf +
                  "\\TypeLib | @ = {D5866230-9574-11D5-AAAF-00C04F84276E}\n" + itf +
                  "\\TypeLib | Version = 1.0\n"
                  "\\Ostrel.CtrlMemoryMap\n"
                  "\\Ostrel.CtrlMemoryMap | @ = CtrlMemoryMap Class\n"
                  "\\Ostrel.CtrlMemoryMap\\CLSID\n"
                  "\\Ostrel.CtrlMemoryMap\\CLSID | @ = {D5866240-9574-11D5-AAAF-00C04F84276E}\n"
                  "\\Ostrel.CtrlMemoryMap\\CurVer\n"
                  "\\Ostrel.CtrlMemoryMap\\CurVer | @ = Ostrel.CtrlMemoryMap.1\n"
                  "\\Ostrel.CtrlMemoryMap.1\n"
                  "\\Ostrel.CtrlMemoryMap.1 | @ = CtrlMemoryMap Class\n"
                  "\\Ostrel.CtrlMemoryMap.1\\CLSID\n"
                  "\\Ostrel.CtrlMemoryMap.1\\CLSID | @ = {D5866240-9574-11D5-AAAF-00C04F84276E}\n"
                  "\\TypeLib\n" +
                  lib + "\n" + lib + "\\1.0\n" + lib + "\\1.0 | @ = Murrowin 1.0 Type Library\n" + lib +
                  "\\1.0\\409\n" + lib + "\\1.0\\409\\linux\n" + lib + "\\1.0\\409\\linux | @ = " + path +
                  "\n" + lib + "\\1.0\\FLAGS\n" + lib + "\\1.0\\FLAGS | @ = 0\n" + lib + "\\1.0\\HELPDIR\n" +
                  lib + "\\1.0\\HELPDIR | @ = " + dir + "\n");
    EXPECT_FALSE(Registry::Instance().InstallationMode());

    // Created by its ProgIDs too.
    CLSID fromProgId;
    ASSERT_EQ(CLSIDFromProgID("Ostrel.CtrlMemoryMap.1", &fromProgId), S_OK);
    EXPECT_EQ(fromProgId, murrowin::CLSID_CtrlMemoryMap);
    // fromProgId still holds the id from the first lookup, so only the ASSERT on the result shows
    // that this lookup succeeded.
    ASSERT_EQ(CLSIDFromProgID("Ostrel.CtrlMemoryMap", &fromProgId), S_OK);
    EXPECT_EQ(fromProgId, murrowin::CLSID_CtrlMemoryMap);

    ASSERT_EQ(UnregisterModule(ModulePath()), S_OK);
    // The three parent keys stay, emptied, while the two ProgID keys directly under the root must
    // be gone.
    EXPECT_EQ(Dump(RegKey(HKEY_CLASSES_ROOT)), "\\CLSID\n\\Interface\n\\TypeLib\n");
    ComPtr<ICtrlMemoryMap> map;
    EXPECT_EQ(CoCreateInstance(murrowin::CLSID_CtrlMemoryMap, map), REGDB_E_CLASSNOTREG);
}

// Unregistering must delete the class key recursively, not just the subkeys that registration
// wrote: Added\Deeper holds a value that Register did not put there.
TEST_F(RegistrationTest, TheClassKeyGoesWholeWithAnythingAddedBelowIt) {
    Register();
    RegKey extra;
    Registry::Instance().SetInstallationMode(true);  // the machine hive takes changes only so
    ASSERT_EQ(extra.Create(RegKey(HKEY_CLASSES_ROOT),
                           "CLSID\\{D5866240-9574-11D5-AAAF-00C04F84276E}\\Added\\Deeper"),
              ERROR_SUCCESS);
    ASSERT_EQ(extra.SetString("x", "y"), ERROR_SUCCESS);
    Registry::Instance().SetInstallationMode(false);
    ASSERT_EQ(UnregisterModule(ModulePath()), S_OK);
    EXPECT_EQ(Under("CLSID\\{D5866240-9574-11D5-AAAF-00C04F84276E}"), "<missing>");
}

TEST_F(RegistrationTest, ATypeLibraryFailureWritesNoClass) {
    // The injected error must come back as SELFREG_E_TYPELIB, and the tree must stay wholly empty,
    // without even the \CLSID parent that unregistering leaves.
    SetTypeLibRegistrationFault(TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(RegisterModule(ModulePath()), SELFREG_E_TYPELIB);
    EXPECT_EQ(Dump(RegKey(HKEY_CLASSES_ROOT)), "");
}

TEST_F(RegistrationTest, TheRegistrationToolRegistersTheModule) {
    // The tool runs as a separate process and gets the machine hive by path. Its output is
    // discarded, so only the exit status tells of a failure.
    const std::string command = std::string(QUORELL_REGSVR_PATH) + " --machine-hive " + machinePath_ + " " +
                                ModulePath() + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The keys were written by the other process; without the reload, this one could still hold
    // its earlier state and not find the class.
    Registry::Instance().Reload();
    ComPtr<ICtrlMemoryMap> map;
    EXPECT_EQ(CoCreateInstance(murrowin::CLSID_CtrlMemoryMap, map), S_OK);
}

}  // namespace registration_test
}  // namespace murrowin_test
