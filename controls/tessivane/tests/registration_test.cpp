/*
 * Checks the registry entries that registering Tessivane writes and that unregistering removes.
 * Some tests work inside this process through RegisterModule and UnregisterModule; the others run
 * the registration tool as a child process on a hive file. After a successful tool run they name
 * that file in QUORELL_MACHINE_HIVE and reload the registry, in that order, to see what the child
 * wrote. DefaultOf turns each lookup into text, so keys, values and their absence are compared in
 * the same way.
 */
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "host_fixture.h"

namespace tessivane_test {
namespace registration_test {

// Gives the default value of a key under HKEY_CLASSES_ROOT, with two markers for failure:
// "<missing>" when the key cannot be opened, "<no value>" when it opens but its default value
// cannot be read.
std::string DefaultOf(const std::string& path) {
    RegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, path) != ERROR_SUCCESS) return "<missing>";
    std::string value;
    return key.QueryString("", value) == ERROR_SUCCESS ? value : "<no value>";
}

struct ClassRow {
    const char* clsid;
    const char* name;
    const char* progId;
    // The number after the module path in ToolboxBitmap32: "3" is expected as the path followed by
    // ", 3".
    const char* bitmap;
    const char* page;
    const char* pageName;
    const char* pageProgId;
};

constexpr ClassRow kRows[] = {
    {"{D3CB3BFA-FF7F-11D5-AB24-00C04F84276E}", "Ostrel AddressUI Control", "TESSIVANE.AddressUICtrl.1", "1",
     "{F38C4A95-FF94-11D5-AB24-00C04F84276E}", "AddressUI Property Page", "TESSIVANE.AddressUIPropPage.1"},
    {"{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}", "Ostrel GroupsUI Control", "TESSIVANE.GroupsUICtrl.1", "3",
     "{F38C4A9B-FF94-11D5-AB24-00C04F84276E}", "GroupsUI Property Page", "TESSIVANE.GroupsUIPropPage.1"},
    {"{D3CB3C02-FF7F-11D5-AB24-00C04F84276E}", "Ostrel DipSwitchUI Control", "TESSIVANE.DipSwitchUICtrl.1",
     "4", "{F38C4A9E-FF94-11D5-AB24-00C04F84276E}", "DipSwitchUI Property Page",
     "TESSIVANE.DipSwitchUIPropPage.1"},
};

using RegistrationTest = HostTest;

TEST_F(RegistrationTest, WritesEveryClassPageAndTheLibraryAndRemovesThem) {
    Register();
    // The registry holds the resolved path, so the expected one must be free of links and ".."
    // parts as well.
    const std::string path = std::filesystem::canonical(ModulePath()).string();
    for (const ClassRow& row : kRows) {
        const std::string clsid = std::string("CLSID\\") + row.clsid;
        EXPECT_EQ(DefaultOf(clsid), row.name);
        EXPECT_EQ(DefaultOf(clsid + "\\ProgID"), row.progId);
        EXPECT_EQ(DefaultOf(clsid + "\\InprocServer32"), path);
        // Control and Insertable are marker keys whose presence is the whole message, so "<no
        // value>" is the pass here and "<missing>" would be the failure.
        EXPECT_EQ(DefaultOf(clsid + "\\Control"), "<no value>");
        EXPECT_EQ(DefaultOf(clsid + "\\Insertable"), "<no value>");
        EXPECT_EQ(DefaultOf(clsid + "\\MiscStatus"), "131473");
        EXPECT_EQ(DefaultOf(clsid + "\\ToolboxBitmap32"), path + ", " + row.bitmap);
        EXPECT_EQ(DefaultOf(clsid + "\\TypeLib"), "{F38C4A92-FF94-11D5-AB24-00C04F84276E}");
        EXPECT_EQ(DefaultOf(clsid + "\\Version"), "1.0");
        EXPECT_EQ(DefaultOf(std::string(row.progId)), row.name);
        EXPECT_EQ(DefaultOf(std::string(row.progId) + "\\CLSID"), row.clsid);
        const std::string page = std::string("CLSID\\") + row.page;
        EXPECT_EQ(DefaultOf(page), row.pageName);
        EXPECT_EQ(DefaultOf(page + "\\ProgID"), row.pageProgId);
        EXPECT_EQ(DefaultOf(page + "\\InprocServer32"), path);
        EXPECT_EQ(DefaultOf(std::string(row.pageProgId) + "\\CLSID"), row.page);
    }
    const std::string lib = "TypeLib\\{F38C4A92-FF94-11D5-AB24-00C04F84276E}\\1.0";
    EXPECT_EQ(DefaultOf(lib), "Tessivane ActiveX Control module");
    // The decimal text of LIBFLAG_FCONTROL, the flag the loaded library reports.
    EXPECT_EQ(DefaultOf(lib + "\\FLAGS"), "2");
    // The locale subkey is the hexadecimal id without leading zeros, so LOCALE_EN_US (0x0409)
    // becomes 409.
    EXPECT_EQ(DefaultOf(lib + "\\409\\linux"), path);
    EXPECT_EQ(DefaultOf("Interface\\{F38C4A99-FF94-11D5-AB24-00C04F84276E}"), "_DGroupsUI");
    EXPECT_EQ(DefaultOf("Interface\\{F38C4A9D-FF94-11D5-AB24-00C04F84276E}"), "_DDipSwitchUIEvents");
    // Only what the module builds is registered.
    EXPECT_EQ(DefaultOf("CLSID\\{F012C0B5-0031-11D6-AB25-00C04F84276E}"), "<missing>");
    EXPECT_FALSE(Registry::Instance().InstallationMode());  // restored after the run

    ASSERT_EQ(UnregisterModule(ModulePath()), S_OK);
    // The three shared parent keys stay, now empty. The ProgID keys stood beside them at the top
    // level, so this exact dump also proves that those are gone.
    EXPECT_EQ(Dump(RegKey(HKEY_CLASSES_ROOT)), "\\CLSID\n\\Interface\n\\TypeLib\n");
    // Once gone, the library cannot be unregistered again, and nothing else is touched.
    EXPECT_EQ(UnregisterModule(ModulePath()), SELFREG_E_TYPELIB);
}

TEST_F(RegistrationTest, ATypeLibraryFailureWritesNoClass) {
    SetTypeLibRegistrationFault(TYPE_E_REGISTRYACCESS);
    // The caller gets the self-registration code, not the TYPE_E_REGISTRYACCESS that was set as
    // the cause.
    EXPECT_EQ(RegisterModule(ModulePath()), static_cast<HRESULT>(0x80040200));
    // Not even the parent key CLSID exists, so the library is dealt with before the first class is
    // written.
    EXPECT_EQ(Dump(RegKey(HKEY_CLASSES_ROOT)), "");
    // The same without installation mode: the machine hive refuses the library first.
    const InprocModule* module = nullptr;
    // Takes the module's entry points directly, so registerServer runs without the installation
    // mode that RegisterModule provides.
    ASSERT_EQ(LoadInprocModule(ModulePath(), &module), S_OK);
    EXPECT_EQ(module->registerServer(), SELFREG_E_TYPELIB);
    EXPECT_EQ(Dump(RegKey(HKEY_CLASSES_ROOT)), "");
    EXPECT_EQ(module->canUnloadNow(), S_OK);  // no object of the module lives
}

TEST_F(RegistrationTest, TheToolRegistersIntoTheHiveItIsGiven) {
    const std::string tool = QUORELL_REGSVR_PATH;
    const std::string hive = dir_ + "/staged/machine.reg";
    // A raw status of 0 means that the tool ended normally with exit code 0; the failing runs
    // below need WEXITSTATUS to get at their code.
    ASSERT_EQ(std::system((tool + " --machine-hive " + hive + " " + ModulePath()).c_str()), 0);
    // The tool wrote the hive in another process. This process must first be pointed at that file
    // and then reload, or the lookup below would not see the new keys.
    setenv("QUORELL_MACHINE_HIVE", hive.c_str(), 1);
    Registry::Instance().Reload();
    EXPECT_EQ(DefaultOf("TESSIVANE.GroupsUICtrl.1\\CLSID"), "{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}");
    ASSERT_EQ(std::system((tool + " --unregister --machine-hive " + hive + " " + ModulePath()).c_str()), 0);
    // The second run changed the file again, so the keys loaded before it are out of date.
    Registry::Instance().Reload();
    EXPECT_EQ(DefaultOf("TESSIVANE.GroupsUICtrl.1\\CLSID"), "<missing>");
    // A module named by a relative path is refused; a bad command line is a usage error.
    EXPECT_EQ(
        WEXITSTATUS(std::system((tool + " --machine-hive " + hive + " Tessivane.so 2>/dev/null").c_str())),
        1);
    // Without a module argument the tool ends with 2, which scripts can tell from the 1 of a
    // refused module.
    EXPECT_EQ(WEXITSTATUS(std::system((tool + " 2>/dev/null").c_str())), 2);
}

TEST_F(RegistrationTest, AStagedModuleIsRegisteredWhereThePackagePutsIt) {
    // The module's folder two levels up stands for the staging folder (DESTDIR) of a package.
    const std::filesystem::path module = std::filesystem::canonical(ModulePath());
    // For a module at /build/lib/Tessivane.so the staging folder is /build and the installed path
    // /lib/Tessivane.so.
    const std::filesystem::path staging = module.parent_path().parent_path();
    const std::string installed = "/" + module.lexically_relative(staging).string();
    const std::string tool = QUORELL_REGSVR_PATH;
    const std::string hive = dir_ + "/staged/machine.reg";
    // The staging folder is passed with a trailing slash on purpose of the check: the registered
    // path must still begin with its own "/".
    ASSERT_EQ(std::system((tool + " --machine-hive " + hive + " --staging-folder " + staging.string() + "/ " +
                           module.string())
                              .c_str()),
              0);
    setenv("QUORELL_MACHINE_HIVE", hive.c_str(), 1);
    Registry::Instance().Reload();
    const std::string clsid = std::string("CLSID\\") + kRows[0].clsid;
    EXPECT_EQ(DefaultOf(clsid + "\\InprocServer32"), installed);
    EXPECT_EQ(DefaultOf(clsid + "\\ToolboxBitmap32"), installed + ", " + kRows[0].bitmap);
    const std::string lib = "TypeLib\\{F38C4A92-FF94-11D5-AB24-00C04F84276E}\\1.0";
    EXPECT_EQ(DefaultOf(lib + "\\409\\linux"), installed);
    // HELPDIR is the folder of the installed path, so it must not mention the staging folder
    // either.
    EXPECT_EQ(DefaultOf(lib + "\\HELPDIR"), std::filesystem::path(installed).parent_path().string());
    // A staging folder that does not exist is a failure, not a silent full path.
    EXPECT_EQ(WEXITSTATUS(std::system((tool + " --machine-hive " + hive + " --staging-folder " + dir_ +
                                       "/none " + module.string() + " 2>/dev/null")
                                          .c_str())),
              1);
}

// A module in a folder that others can write is refused, and the tool says which folder and why.
TEST_F(RegistrationTest, AModuleInAFolderOthersCanWriteIsRefusedNamingTheFolder) {
    namespace fs = std::filesystem;
    const fs::path open = fs::path(dir_) / "open";
    // The umask usually takes the write bit for others from a new folder, so the mode is set
    // explicitly afterwards.
    fs::create_directories(open);
    ::chmod(open.c_str(), 0777);
    const fs::path module = open / "Tessivane.so";
    fs::copy_file(ModulePath(), module);
    const std::string tool = QUORELL_REGSVR_PATH;
    const std::string hive = dir_ + "/staged/machine.reg";
    // Receives the tool's error output, which the shell redirects here so that the wording can be
    // checked.
    const std::string said = dir_ + "/said.txt";
    EXPECT_EQ(WEXITSTATUS(std::system(
                  (tool + " --machine-hive " + hive + " " + module.string() + " 2>" + said).c_str())),
              1);
    std::ifstream in(said);
    // Reads the whole file. The extra parentheses around the first iterator keep the line from
    // being parsed as a function declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The message names the resolved folder, which differs from the path built above if the
    // temporary folder is reached through a link.
    const std::string real = fs::canonical(open).string();
    EXPECT_NE(text.find("E_ACCESSDENIED"), std::string::npos) << text;
    EXPECT_NE(text.find("the folder " + real + " can be written by others"), std::string::npos) << text;
    EXPECT_NE(text.find("build and install in such a folder"), std::string::npos) << text;
    ::chmod(open.c_str(), 0755);
}

}  // namespace registration_test
}  // namespace tessivane_test
