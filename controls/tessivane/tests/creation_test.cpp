/*
 * Checks from a host's side how Tessivane controls are created, what they then report about
 * themselves, and which HRESULT a refused creation gives. The module is registered before each
 * test; Embed then creates a control by class id or ProgID in the fixture's form and keeps its
 * site until TearDown. The refusal tests vary the registered path, the file modes, the hive or the
 * calling thread and compare the error code. Writes to the machine classes are made while the
 * registry is in installation mode.
 */
#include <dlfcn.h>
#include <sys/stat.h>

#include <QLabel>
#include <filesystem>
#include <thread>

#include "host_fixture.h"

namespace tessivane_test {
namespace creation_test {

class CreationTest : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // A fatal failure in here returns from Register alone, but GoogleTest notices it after
        // SetUp and skips the test body, so no test runs on a module that failed to register.
        Register();
    }
};

TEST_F(CreationTest, ByClassIdAndByProgIdAsChildrenOfTheHost) {
    auto& groups = Embed("{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}", {10, 10, 168, 90}, kGroupsControlId);
    // The fixture holds its sites by unique_ptr, so the reference in groups stays valid when this
    // second Embed grows the vector.
    auto& dips = Embed("TESSIVANE.DipSwitchUICtrl.1", {200, 10, 160, 120}, kDipSwitchControlId);
    ASSERT_TRUE(groups.IsCreated());
    ASSERT_TRUE(dips.IsCreated());
    EXPECT_EQ(groups.Window()->parentWidget(), &Form());
    EXPECT_EQ(groups.Window()->objectName(), "id1210");
    EXPECT_EQ(dips.Window()->objectName(), "id1209");
    EXPECT_EQ(dips.Window()->geometry(), QRect(200, 10, 160, 120));
    CLSID clsid{};
    ASSERT_EQ(dips.Control()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, kDipSwitchUI);

    // A second creation by ProgID gives a second, independent object.
    auto& other = Embed("TESSIVANE.GroupsUICtrl.1", {10, 110, 168, 90}, 1300);
    ASSERT_TRUE(other.IsCreated());
    // Both sites are still alive here, so different pointers do mean different objects and not one
    // address used twice.
    EXPECT_NE(other.Dispatch(), groups.Dispatch());
}

TEST_F(CreationTest, TypeInformationPagesAndMiscStatus) {
    auto& groups = Embed("TESSIVANE.GroupsUICtrl.1", {0, 0, 168, 90}, kGroupsControlId);
    ASSERT_TRUE(groups.IsCreated());
    IDispatch* dispatch = groups.Dispatch();
    std::uint32_t count = 0;
    ASSERT_EQ(dispatch->GetTypeInfoCount(&count), S_OK);
    // IDispatch reports 1 when it offers type information and 0 when it has none.
    EXPECT_EQ(count, 1u);

    ComPtr<ITypeLib> lib;
    ASSERT_EQ(groups.Control()->GetTypeLib(LOCALE_EN_US, lib.Put()), S_OK);
    TLIBATTR attr{};
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr.guid, kTessivaneLib);
    EXPECT_EQ(attr.majorVersion, 1);
    EXPECT_EQ(attr.minorVersion, 0);
    EXPECT_EQ(attr.libFlags, LIBFLAG_FCONTROL);
    std::string help;
    // Index -1 asks for the documentation of the library itself instead of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, nullptr, &help), S_OK);
    EXPECT_EQ(help, "Tessivane ActiveX Control module");
    ComPtr<ITypeLib> neutral;
    ASSERT_EQ(groups.Control()->GetTypeLib(LOCALE_NEUTRAL, neutral.Put()), S_OK);
    // Compares addresses, not contents: the neutral locale has to lead to the very description
    // that the US English one gives.
    EXPECT_EQ(&neutral->Desc(), &lib->Desc());
    ComPtr<ITypeLib> none;
    EXPECT_EQ(groups.Control()->GetTypeLib(0x0407, none.Put()),
              TYPE_E_LIBNOTREGISTERED);  // not registered for it

    ComPtr<ITypeInfo> info;
    ASSERT_EQ(dispatch->GetTypeInfo(0, LOCALE_EN_US, info.Put()), S_OK);
    TYPEATTR type{};
    ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(type.guid, kDGroupsUI);
    EXPECT_EQ(type.typeFlags, TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE);
    ASSERT_EQ(info->GetDocumentation(DISPID_UNKNOWN, nullptr, &help), S_OK);
    EXPECT_EQ(help, "Dispatch interface for Ostrel GroupsUI Control");
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(kGroupsUI, coclass.Put()), S_OK);
    ASSERT_EQ(coclass->GetDocumentation(DISPID_UNKNOWN, nullptr, &help), S_OK);
    EXPECT_EQ(help, "Ostrel GroupsUI Control");

    std::array<std::string_view, 1> names{"groups9to16"};
    std::array<DISPID, 1> ids{};
    ASSERT_EQ(dispatch->GetIDsOfNames(names, LOCALE_NEUTRAL, ids), S_OK);
    EXPECT_EQ(ids[0], 2);
    names[0] = "AboutBox";
    ASSERT_EQ(dispatch->GetIDsOfNames(names, LOCALE_NEUTRAL, ids), S_OK);
    EXPECT_EQ(ids[0], DISPID_ABOUTBOX);
    // The stock AboutBox is callable and does nothing.
    EXPECT_EQ(groups.CallMethod(DISPID_ABOUTBOX, VT_EMPTY, {}, nullptr), S_OK);
    EXPECT_TRUE(boxes_.empty());

    QWidget holder;
    QWidget* window = nullptr;
    // A fatal assertion inside the helper would end just the helper; this wrapper ends the test
    // too, before the null window is dereferenced below.
    ASSERT_NO_FATAL_FAILURE(OpenOnlyPage(
        *groups.Control(), kGroupsUIPage, holder,
        "TODO: Place controls to manipulate properties of Ostrel GroupsUI Control on this dialog.", &window));
    // The expected pixels fit 6/4 per horizontal and 13/8 per vertical unit with the fraction
    // dropped: 250 * 6 / 4 = 375 and 62 * 13 / 8 = 100.75, so 100. The label's width is converted
    // by itself: 229 * 6 / 4 = 343.5, so 343.
    EXPECT_EQ(window->size(), QSize(375, 100));  // 250 x 62 dialog units
    EXPECT_EQ(window->findChild<QLabel*>()->geometry(),
              QRect(10, 40, 343, 26));  // 7,25 229 x 16 dialog units
    SavePicture(*window, "tessivane_groups_ui_page.png");
}

TEST_F(CreationTest, ConnectionPointIsTheEventInterfaceOnly) {
    auto& groups = Embed("TESSIVANE.GroupsUICtrl.1", {0, 0, 168, 90}, kGroupsControlId);
    ComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(ComPtr<IDispatch>(groups.Dispatch()).As(container), S_OK);
    ComPtr<IConnectionPoint> point;
    // The control implements this interface itself; connection points exist for outgoing
    // interfaces, so asking for it must fail.
    EXPECT_EQ(container->FindConnectionPoint(kDGroupsUI, point.Put()), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(kDGroupsUIEvents, point.Put()), S_OK);
    IID iid{};
    ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, kDGroupsUIEvents);
}

TEST_F(CreationTest, AClassThatIsNotRegisteredLeavesTheSiteEmpty) {
    controls::CControlSite site;
    EXPECT_EQ(site.Create(kKeyConfigUI, &Form(), {0, 0, 224, 70}, 1073), REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(site.IsCreated());
    EXPECT_EQ(site.CreationError(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(site.Window(), nullptr);
    // A failed creation must not leave a half-built child window behind in the form.
    EXPECT_TRUE(Form().findChildren<QWidget*>().isEmpty());
    controls::CControlSite byName;
    EXPECT_EQ(byName.Create("STRELLION.KeyConfigUICtrl.1", &Form(), {}, 1073), REGDB_E_CLASSNOTREG);
    // A malformed class id is a syntax error, told apart from the well-formed but unregistered
    // ProgID above.
    EXPECT_EQ(byName.Create("{F012C0B5-0031}", &Form(), {}, 1073), CO_E_CLASSSTRING);
    Variant v;
    EXPECT_EQ(byName.GetProperty(1, VT_I2, &v), E_UNEXPECTED);
}

TEST_F(CreationTest, ModulesOutsideTheRulesAreNotLoaded) {
    namespace fs = std::filesystem;
    // The cases change modes, so they work on a copy in the test's own folder and leave the built
    // module alone.
    const std::string dir = dir_ + "/lib";
    fs::create_directories(dir);
    chmod(dir.c_str(), 0755);
    const std::string copy = dir + "/TessivaneCopy.so";
    fs::copy_file(ModulePath(), copy);
    chmod(copy.c_str(), 0755);
    // Replaces the registered path of the GroupsUI class; each case overwrites the path left by
    // the one before.
    auto pointAt = [](const std::string& path) {
        Registry::Instance().SetInstallationMode(true);
        RegKey server;
        ASSERT_EQ(
            server.Create(HKEY_CLASSES_ROOT, "CLSID\\{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}\\InprocServer32"),
            ERROR_SUCCESS);
        ASSERT_EQ(server.SetString("", path), ERROR_SUCCESS);
        Registry::Instance().SetInstallationMode(false);
    };
    ComPtr<IDispatch> object;
    struct Case {
        std::string path;
        mode_t fileMode;
        mode_t dirMode;
        HRESULT hr;
    };
    // Each row breaks one rule and keeps the rest valid, so the result can be put down to that
    // rule. In 0757 the last digit lets others write, in 0775 the middle one lets the group write.
    const Case cases[] = {
        {"TessivaneCopy.so", 0755, 0755, E_ACCESSDENIED},         // relative
        {"lib/../TessivaneCopy.so", 0755, 0755, E_ACCESSDENIED},  // relative
        {copy, 0757, 0755, E_ACCESSDENIED},                       // others may write it
        {copy, 0775, 0755, E_ACCESSDENIED},                       // the group may write it
        {copy, 0755, 0777, E_ACCESSDENIED},                       // others may replace it
        {dir, 0755, 0755, E_ACCESSDENIED},                        // not a regular file
        {dir + "/Missing.so", 0755, 0755, CO_E_DLLNOTFOUND},
    };
    for (const Case& c : cases) {
        // Both modes are set again for each case, so the 0777 folder of one row does not spoil the
        // next.
        chmod(copy.c_str(), c.fileMode);
        chmod(dir.c_str(), c.dirMode);
        pointAt(c.path);
        EXPECT_EQ(CoCreateInstance(kGroupsUI, object), c.hr) << c.path << " " << std::oct << c.fileMode;
        EXPECT_FALSE(object);
    }
    chmod(dir.c_str(), 0755);
    // RTLD_NOLOAD gives a handle just for a library already in the process, so null shows that no
    // case above mapped the copy.
    EXPECT_EQ(dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);  // never loaded

    // A registration in the user's own classes is not looked at.
    Registry::Instance().SetInstallationMode(true);
    ASSERT_EQ(RegKey(HKEY_CLASSES_ROOT).DeleteTree("CLSID\\{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}"),
              ERROR_SUCCESS);
    Registry::Instance().SetInstallationMode(false);
    RegKey user;
    ASSERT_EQ(user.Create(HKEY_CURRENT_USER,
                          "Software\\Classes\\CLSID\\{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}\\InprocServer32"),
              ERROR_SUCCESS);
    // Names the real module by its full path, so the refusal comes from where the registration
    // stands and not from the file.
    ASSERT_EQ(user.SetString("", fs::canonical(ModulePath()).string()), ERROR_SUCCESS);
    EXPECT_EQ(CoCreateInstance(kGroupsUI, object), REGDB_E_CLASSNOTREG);
    controls::CControlSite site;
    // The ProgID key written by Register still stands, as DeleteTree removed just the class id's
    // branch.
    EXPECT_EQ(site.Create("TESSIVANE.GroupsUICtrl.1", &Form(), {}, kGroupsControlId), REGDB_E_CLASSNOTREG);
}

TEST_F(CreationTest, CallsFromAnotherThreadAreRefused) {
    auto& groups = Embed("TESSIVANE.GroupsUICtrl.1", {0, 0, 168, 90}, kGroupsControlId);
    HRESULT invoke = S_OK;
    HRESULT create = S_OK;
    // The join comes before the results are read, so the two HRESULTs need no lock.
    std::thread([&] {
        DISPPARAMS params{{Variant::FromI2(1)}};
        invoke = groups.Dispatch()->Invoke(1, LOCALE_NEUTRAL, DISPATCH_PROPERTYPUT, params, nullptr);
        ComPtr<IDispatch> object;
        create = CoCreateInstance(kGroupsUI, object);
    }).join();
    EXPECT_EQ(invoke, RPC_E_WRONG_THREAD);
    EXPECT_EQ(create, RPC_E_WRONG_THREAD);
    // Still 0: the refused call must not have stored its 1 before returning the error.
    EXPECT_EQ(Get(groups, 1, VT_I2), Variant::FromI2(0));
}

}  // namespace creation_test
}  // namespace tessivane_test
