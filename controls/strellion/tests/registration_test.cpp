// The Strellion module: self-registration, creation by class id and ProgID, its type library,
// property page and the failure to make its form without Tessivane.
#include <QLabel>
#include <filesystem>

#include "key_config_fixture.h"
#include "platform/com/creation.h"

namespace strellion_test {
namespace registration_test {

// The same GUIDs appear as plain text in the registry test below, so an id changed here has to
// change there too. The five ids differ in the last digit of their first group: B2 library, B3
// methods, B4 events, B5 class, B6 page. The class id is taken from controls::CLSID_KeyConfigUI.
constexpr CLSID kKeyConfigUIPage = MakeGuid("{F012C0B6-0031-11D6-AB25-00C04F84276E}");
constexpr GUID kStrellionLib = MakeGuid("{F012C0B2-0031-11D6-AB25-00C04F84276E}");
constexpr IID kDKeyConfigUI = MakeGuid("{F012C0B3-0031-11D6-AB25-00C04F84276E}");
constexpr IID kDKeyConfigUIEvents = MakeGuid("{F012C0B4-0031-11D6-AB25-00C04F84276E}");

// Two markers keep two outcomes apart: "<missing>" when the key itself does not open, "<no value>"
// when it opens but its default string cannot be read.
std::string DefaultOf(const std::string& path) {
    RegKey key;
    if (key.Open(HKEY_CLASSES_ROOT, path) != ERROR_SUCCESS) return "<missing>";
    std::string value;
    return key.QueryString("", value) == ERROR_SUCCESS ? value : "<no value>";
}

using StrellionModuleTest = KeyConfigTest;

TEST_F(StrellionModuleTest, RegistersItsClassPageAndLibraryAndRemovesThem) {
    // Strellion is registered alone, so the dump at the end shows what this one module leaves
    // behind.
    RegisterModules(false);
    // The registered path is compared as text, so the build's path is first resolved to its
    // canonical form.
    const std::string path = std::filesystem::canonical(STRELLION_MODULE_PATH).string();
    const std::string clsid = "CLSID\\{F012C0B5-0031-11D6-AB25-00C04F84276E}";
    EXPECT_EQ(DefaultOf(clsid), "Ostrel KeyConfigUI Control");
    EXPECT_EQ(DefaultOf(clsid + "\\ProgID"), "STRELLION.KeyConfigUICtrl.1");
    EXPECT_EQ(DefaultOf(clsid + "\\InprocServer32"), path);
    // Control and Insertable count by their presence: "<no value>" proves that the key exists,
    // where "<missing>" would fail the test.
    EXPECT_EQ(DefaultOf(clsid + "\\Control"), "<no value>");
    EXPECT_EQ(DefaultOf(clsid + "\\Insertable"), "<no value>");
    EXPECT_EQ(DefaultOf(clsid + "\\MiscStatus"), "131473");
    EXPECT_EQ(DefaultOf(clsid + "\\ToolboxBitmap32"), path + ", 1");
    EXPECT_EQ(DefaultOf(clsid + "\\TypeLib"), "{F012C0B2-0031-11D6-AB25-00C04F84276E}");
    EXPECT_EQ(DefaultOf(clsid + "\\Version"), "1.0");
    EXPECT_EQ(DefaultOf("STRELLION.KeyConfigUICtrl.1\\CLSID"), "{F012C0B5-0031-11D6-AB25-00C04F84276E}");
    const std::string page = "CLSID\\{F012C0B6-0031-11D6-AB25-00C04F84276E}";
    EXPECT_EQ(DefaultOf(page), "KeyConfigUI Property Page");
    EXPECT_EQ(DefaultOf(page + "\\ProgID"), "STRELLION.KeyConfigUIPropPage.1");
    EXPECT_EQ(DefaultOf(page + "\\InprocServer32"), path);
    const std::string lib = "TypeLib\\{F012C0B2-0031-11D6-AB25-00C04F84276E}\\1.0";
    EXPECT_EQ(DefaultOf(lib), "Strellion ActiveX Control module");
    EXPECT_EQ(DefaultOf(lib + "\\FLAGS"), "2");
    EXPECT_EQ(DefaultOf("Interface\\{F012C0B3-0031-11D6-AB25-00C04F84276E}"), "_DKeyConfigUI");
    EXPECT_EQ(DefaultOf("Interface\\{F012C0B4-0031-11D6-AB25-00C04F84276E}"), "_DKeyConfigUIEvents");

    ASSERT_EQ(UnregisterModule(STRELLION_MODULE_PATH), S_OK);
    // The three shared parent keys stay, while the entries below them and the top-level ProgID
    // keys are gone.
    EXPECT_EQ(Dump(RegKey(HKEY_CLASSES_ROOT)), "\\CLSID\n\\Interface\n\\TypeLib\n");
    // A second removal is not a silent success: it reports the type library error.
    EXPECT_EQ(UnregisterModule(STRELLION_MODULE_PATH), SELFREG_E_TYPELIB);
}

TEST_F(StrellionModuleTest, ATypeLibraryFailureWritesNoClass) {
    // The fault must be set before the module registers. Its code does not reach the caller, who
    // gets 0x80040200, the value of SELFREG_E_TYPELIB. The empty dump shows that not even the
    // parent keys remain.
    SetTypeLibRegistrationFault(TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(RegisterModule(STRELLION_MODULE_PATH), static_cast<HRESULT>(0x80040200));
    EXPECT_EQ(Dump(RegKey(HKEY_CLASSES_ROOT)), "");
}

TEST_F(StrellionModuleTest, CreatedByProgIdWithTypeInformationAndOnePage) {
    RegisterModules();
    // A local site leaves the fixture's site_ and keys_ unused, and it is destroyed before
    // TearDown deletes the host widget.
    controls::CControlSite site;
    ASSERT_EQ(site.Create("STRELLION.KeyConfigUICtrl.1", host_.get(), {0, 0, 191, 310}, kKeyConfigControlId),
              S_OK);
    CLSID clsid{};
    ASSERT_EQ(site.Control()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, controls::CLSID_KeyConfigUI);
    std::uint32_t count = 0;
    ASSERT_EQ(site.Dispatch()->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(site.Dispatch()->GetTypeInfo(0, LOCALE_EN_US, info.Put()), S_OK);
    TYPEATTR type{};
    ASSERT_EQ(info->GetTypeAttr(&type), S_OK);
    EXPECT_EQ(type.guid, kDKeyConfigUI);
    std::string help;
    // DISPID_UNKNOWN names no member, so the text returned describes the interface itself.
    ASSERT_EQ(info->GetDocumentation(DISPID_UNKNOWN, nullptr, &help), S_OK);
    EXPECT_EQ(help, "Dispatch interface for Ostrel KeyConfigUI Control");
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(site.Control()->GetTypeLib(LOCALE_EN_US, lib.Put()), S_OK);
    TLIBATTR attr{};
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr.guid, kStrellionLib);
    IID events{};
    ASSERT_EQ(site.Control()->GetEventInterface(&events), S_OK);
    EXPECT_EQ(events, kDKeyConfigUIEvents);

    // The lower-case spelling checks that name lookup ignores case. The id found, 2, is the one
    // passed to CallMethod below.
    std::array<std::string_view, 1> names{"getkey"};
    std::array<DISPID, 1> ids{};
    ASSERT_EQ(site.Dispatch()->GetIDsOfNames(names, LOCALE_NEUTRAL, ids), S_OK);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(site.CallMethod(DISPID_ABOUTBOX, VT_EMPTY, {}, nullptr), S_OK);
    // GetKey takes its six outputs by reference only.
    EXPECT_EQ(site.CallMethod(2, VT_EMPTY,
                              {Variant::FromI2(0), Variant::FromI2(0), Variant::FromI2(0), Variant::FromI2(0),
                               Variant::FromI2(0), Variant::FromI2(0)},
                              nullptr),
              DISP_E_TYPEMISMATCH);
    EXPECT_TRUE(boxes_.empty());

    QWidget holder;
    QWidget* window = nullptr;
    // A fatal assertion inside a helper ends just the helper, so this wrapper is needed to stop
    // the test as well.
    ASSERT_NO_FATAL_FAILURE(OpenOnlyPage(
        *site.Control(), kKeyConfigUIPage, holder,
        "TODO: Place controls to manipulate properties of Ostrel KeyConfigUI Control on this dialog.",
        &window));
}

// Without Tessivane the form cannot host its controls: the control says so, stays empty and
// reports every GetKey as no valid key.
TEST_F(StrellionModuleTest, WithoutTessivaneTheFormFailsAndGetKeyReportsNoKey) {
    RegisterModules(false);
    SeedUserMode(2);
    Create();
    // Create has already asserted S_OK, so a missing form does not fail the control's creation;
    // the single message box is what reports it.
    ASSERT_EQ(boxes_, std::vector<QString>{"Failure to create CKeyConfigFrm"});
    // The fixture's Child would record a test failure on null, so the search is made directly
    // here, where null is the expected result.
    EXPECT_EQ(Window()->findChild<QWidget*>("id101"), nullptr);
    SetKey({1, 0x81, 3, 0x05, 18, 1, 0});
    const Key got = GetKey();
    // GetKey pre-fills its outputs with 0x1111, so the values still standing show that modeFlags
    // alone was written. Type 1 comes from the helper's own default argument.
    EXPECT_EQ(got, (Key{1, static_cast<std::int16_t>(0x8000), 0x1111, 0x1111, 0x1111, 0x1111, 0x1111}));
    EXPECT_EQ(keyChanges_, 0);
}

}  // namespace registration_test
}  // namespace strellion_test
