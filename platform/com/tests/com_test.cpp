/*
 * GoogleTest cases for the COM layer: GUID text, variant coercion, connection points, the
 * apartment rule, table-driven type libraries, registration and the checks on module paths. The
 * connection tests use small stack objects whose reference counts can be read directly. One
 * constant library table feeds both the type information test and the registry tests. The registry
 * tests share a fixture that turns installation mode on before the test body, since the machine
 * hive refuses writes without it. Several tests run as a sequence in which later checks depend on
 * the state left by earlier ones.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/com/apartment.h"
#include "platform/com/connection.h"
#include "platform/com/creation.h"
#include "platform/com/registration.h"
#include "platform/registry/tests/registry_fixture.h"

namespace platform {
namespace com_test {

TEST(GuidTest, BracedTextRoundTripsAndRejectsMalformedText) {
    constexpr GUID g = MakeGuid("{d3cb3bfe-ff7f-11d5-ab24-00c04f84276e}");
    // Checked at compile time, so the parser must stay usable in constant expressions. The last
    // two groups of the text fill Data4 in written order, from AB to 6E.
    static_assert(g.Data1 == 0xD3CB3BFE && g.Data2 == 0xFF7F && g.Data3 == 0x11D5 && g.Data4[0] == 0xAB &&
                  g.Data4[7] == 0x6E);
    // The input was lower case; the output is upper case.
    EXPECT_EQ(GuidToString(g), "{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}");
    EXPECT_EQ(GuidFromString(GuidToString(g)), g);
    // In order: empty, no braces, a digit pair short, an underscore for a hyphen, G as a digit,
    // text after the brace, and a hyphen one place too early with the length unchanged.
    for (const char* bad :
         {"", "D3CB3BFE-FF7F-11D5-AB24-00C04F84276E", "{D3CB3BFE-FF7F-11D5-AB24-00C04F84276}",
          "{D3CB3BFE-FF7F-11D5-AB24_00C04F84276E}", "{D3CB3BFG-FF7F-11D5-AB24-00C04F84276E}",
          "{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}x", "{D3CB3BF-EFF7F-11D5-AB24-00C04F84276E}"}) {
        EXPECT_FALSE(GuidFromString(bad).has_value()) << bad;
    }
}

// One conversion: in is changed to type to. The out field is compared only when hr is a success.
struct CoercionCase {
    Variant in;
    VARTYPE to;
    HRESULT hr;
    Variant out;
};

TEST(VariantTest, CoercesAmongI2I4AndBool) {
    // The by-reference rows point at these two locals, so they must outlive the table.
    std::int16_t shortOut = -7;
    Variant held = Variant::FromI4(5);
    // The rows cover the edges. 32768 is one above the largest 16-bit value and overflows, while
    // -32768 still fits. True converts to -1, and a nonzero number such as 2 converts to true. An
    // empty variant reads as 0. References are followed to their value, and a null one gives
    // E_POINTER. Text and error codes do not convert to numbers, and VT_VARIANT accepts a byte
    // array as it is.
    const std::array cases{
        CoercionCase{Variant::FromI4(-32768), VT_I2, S_OK, Variant::FromI2(-32768)},
        CoercionCase{Variant::FromI4(32768), VT_I2, DISP_E_OVERFLOW, {}},
        CoercionCase{Variant::FromI2(2), VT_BOOL, S_OK, Variant::FromBool(true)},
        CoercionCase{Variant::FromI4(0), VT_BOOL, S_OK, Variant::FromBool(false)},
        CoercionCase{Variant::FromBool(true), VT_I2, S_OK, Variant::FromI2(-1)},
        CoercionCase{Variant::FromBool(true), VT_I4, S_OK, Variant::FromI4(-1)},
        CoercionCase{Variant(), VT_I2, S_OK, Variant::FromI2(0)},
        CoercionCase{Variant::RefI2(&shortOut), VT_I4, S_OK, Variant::FromI4(-7)},
        CoercionCase{Variant::RefVariant(&held), VT_I2, S_OK, Variant::FromI2(5)},
        CoercionCase{Variant::RefI2(nullptr), VT_I2, E_POINTER, {}},
        CoercionCase{Variant::FromText("1"), VT_I2, DISP_E_TYPEMISMATCH, {}},
        CoercionCase{Variant::FromI2(1), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
        CoercionCase{Variant::FromBytes(std::array<std::uint8_t, 2>{1, 2}), VT_VARIANT, S_OK,
                     Variant::FromBytes(std::array<std::uint8_t, 2>{1, 2})},
        CoercionCase{Variant::FromError(E_FAIL), VT_I4, DISP_E_TYPEMISMATCH, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // 99 is a marker: after a failed conversion it must still be there, which shows that the
        // output was not touched.
        Variant out = Variant::FromI2(99);
        EXPECT_EQ(VariantChangeType(out, cases[i].in, cases[i].to), cases[i].hr) << "case " << i;
        EXPECT_EQ(out, SUCCEEDED(cases[i].hr) ? cases[i].out : Variant::FromI2(99)) << "case " << i;
    }
}

TEST(VariantTest, HoldsTextAndByteArrays) {
    // The bytes C3 A4 are the UTF-8 form of one character, U+00E4, so the wide text has one unit
    // where the narrow text has two bytes.
    const Variant text = Variant::FromText("Dip Switches In Use \xC3\xA4");
    EXPECT_EQ(text.Type(), VT_BSTR);
    EXPECT_EQ(text.Bstr(), u"Dip Switches In Use \u00e4");
    EXPECT_EQ(text.Text(), "Dip Switches In Use \xC3\xA4");
    EXPECT_EQ(Variant::FromText("\xE4").Bstr(), u"\u00e4");  // not UTF-8: taken byte by byte

    const Variant bytes = Variant::FromBytes(std::array<std::uint8_t, 3>{0x12, 0x34, 0x56});
    // 0x2011 is VT_ARRAY (0x2000) combined with VT_UI1 (0x11).
    EXPECT_EQ(bytes.Type(), 0x2011);
    ASSERT_NE(bytes.Array(), nullptr);
    EXPECT_EQ(bytes.Array()->lowerBound, 0);
    EXPECT_EQ(bytes.Array()->data, (std::vector<std::uint8_t>{0x12, 0x34, 0x56}));
    Variant copy = bytes;
    EXPECT_NE(copy.Array(), bytes.Array());  // a copy is a new array
    // No bytes still gives an array object, of size 0, not a null pointer.
    EXPECT_EQ(Variant::FromBytes({}).Array()->data.size(), 0u);
}

// A minimal event source and sink for the connection point.
class Source final : public IUnknown {
public:
    // Refuses whatever it is asked for, which the connection test uses to make Advise fail.
    HRESULT QueryInterface(const IID&, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

// A sink that keeps what it receives. Its count starts at 1 and Release never deletes, so tests
// can place it on the stack and read refs to see who holds it.
class RecordingSink final : public IDispatch {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        // The reference belongs to the caller, as COM requires for a pointer handed out.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(std::uint32_t* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(std::span<const std::string_view>, LCID, std::span<DISPID>) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID id, LCID, WORD flags, DISPPARAMS& params, Variant*) override {
        // The arguments are copied so they can be compared after Fire has returned. Recording
        // comes before the hook, so the call is counted even when the hook changes the
        // connections.
        calls.push_back({id, flags, params.args});
        if (onCall) onCall();
        return S_OK;
    }
    struct Call {
        DISPID id;
        WORD flags;
        std::vector<Variant> args;
    };
    std::vector<Call> calls;
    // Optional; an empty function is skipped. Tests use it to act in the middle of an event.
    std::function<void()> onCall;
    ULONG refs = 1;
};

constexpr IID kEvents = MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");

TEST(ConnectionPointTest, FiresToAdvisedSinksUntilUnadvised) {
    Source source;
    CConnectionPoint point(source, kEvents);
    IID iid{};
    ASSERT_EQ(point.GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, kEvents);
    RecordingSink a, b;
    std::uint32_t ca = 0, cb = 0;
    ASSERT_EQ(point.Advise(&a, &ca), S_OK);
    ASSERT_EQ(point.Advise(&b, &cb), S_OK);
    // Cookies must differ, or Unadvise could not tell the two sinks apart.
    EXPECT_NE(ca, cb);
    EXPECT_EQ(a.refs, 2u);  // the point holds its sinks
    // A sink that drops the other while an event is under way: the event still reaches both.
    bool dropped = false;
    a.onCall = [&] {
        // The second Fire calls this hook again. Without the flag it would unadvise cb twice and
        // get CONNECT_E_NOCONNECTION.
        if (!dropped) {
            EXPECT_EQ(point.Unadvise(cb), S_OK);
        }
        dropped = true;
    };
    ASSERT_EQ(point.Fire(1, {Variant::FromI2(-32768)}), S_OK);
    ASSERT_EQ(a.calls.size(), 1u);
    ASSERT_EQ(b.calls.size(), 1u);
    EXPECT_EQ(a.calls[0].flags, DISPATCH_METHOD);
    EXPECT_EQ(a.calls[0].args, (std::vector<Variant>{Variant::FromI2(-32768)}));
    // From this event on b is disconnected, so its count stays at 1.
    ASSERT_EQ(point.Fire(1, {}), S_OK);
    EXPECT_EQ(b.calls.size(), 1u);
    EXPECT_EQ(point.Unadvise(cb), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point.Unadvise(ca), S_OK);
    // Back to the starting count: the point has given up its reference.
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(point.Advise(&source, &ca), CONNECT_E_CANNOTCONNECT);  // no IDispatch
    // ca still held the old cookie, so this shows that a failed Advise clears the output.
    EXPECT_EQ(ca, 0u);
}

TEST(ApartmentTest, OtherThreadsAreRefused) {
    // Precondition: the test's own thread is the apartment thread, so the one started below is a
    // foreign one.
    ASSERT_TRUE(IsApartmentThread());
    Source source;
    CConnectionPoint point(source, kEvents);
    RecordingSink sink;
    HRESULT fromOther = S_OK;
    std::uint32_t cookie = 0;
    // Joined at once, so the locals captured by reference are written before they are read and the
    // thread cannot outlive them.
    std::thread([&] { fromOther = point.Advise(&sink, &cookie); }).join();
    EXPECT_EQ(fromOther, RPC_E_WRONG_THREAD);
    // The refusal must come before the sink is added.
    EXPECT_EQ(point.ConnectionCount(), 0u);
}

// A small library table for the type-library and registration tests.
constexpr IID kDispatchIid = MakeGuid("{11111111-2222-3333-4444-555555555555}");
constexpr CLSID kClassId = MakeGuid("{11111111-2222-3333-4444-666666666666}");
constexpr GUID kLibId = MakeGuid("{11111111-2222-3333-4444-777777777777}");
constexpr std::array kParams{ParamDesc{"Online", VT_I2}};
// The ids 1 and 5 leave a gap, so a lookup that returned positions instead of ids would fail.
constexpr std::array kMembers{MemberDesc{1, "Groups1To8", MemberKind::Property, VT_I2},
                              MemberDesc{5, "SetOnline", MemberKind::Method, VT_ERROR, kParams}};
constexpr InterfaceDesc kItf{kDispatchIid, "_DTest", "Dispatch interface for Test", TYPEFLAG_FDISPATCHABLE,
                             kMembers};
// The last field is null: the class has no event interface, so asking for its source interface
// finds nothing.
constexpr CoClassDesc kCls{kClassId, "Test", "Test Control", TYPEFLAG_FCONTROL, &kItf, nullptr};
constexpr std::array<const InterfaceDesc*, 1> kItfs{&kItf};
constexpr std::array<const CoClassDesc*, 1> kClss{&kCls};
const TypeLibDesc kLib{kLibId, "TESTLib", "Test module", 1, 0, LOCALE_EN_US, LIBFLAG_FCONTROL, kItfs, kClss};
// No test names this object. UnRegisterTypeLib removes Interface keys only for a library that
// FindTypeLibTable finds, and the removal test below counts on that for kLib.
const TypeLibTableEntry kEntry{kLib};

TEST(TypeLibTest, TablesAnswerAsTypeInformation) {
    ComPtr<ITypeLib> lib = CreateTableTypeLib(kLib);
    // One interface and one class.
    EXPECT_EQ(lib->GetTypeInfoCount(), 2u);
    TLIBATTR attr{};
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr.guid, kLibId);
    EXPECT_EQ(attr.lcid, 1033u);
    ComPtr<ITypeInfo> cls;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(kClassId, cls.Put()), S_OK);
    ComPtr<ITypeInfo> itf;
    ASSERT_EQ(cls->GetImplTypeInfo(ImplType::Default, itf.Put()), S_OK);
    ComPtr<ITypeInfo> none;
    EXPECT_EQ(cls->GetImplTypeInfo(ImplType::Source, none.Put()), TYPE_E_ELEMENTNOTFOUND);
    // The first name is the member and the next one its parameter, both matched without regard to
    // case. The result is the member's id 5 and the parameter's position 0.
    std::array<std::string_view, 2> names{"setonline", "ONLINE"};
    std::array<DISPID, 2> ids{};
    ASSERT_EQ(itf->GetIDsOfNames(names, ids), S_OK);
    EXPECT_EQ(ids, (std::array<DISPID, 2>{5, 0}));
    std::array<std::string_view, 1> unknown{"Nothing"};
    std::array<DISPID, 1> id{};
    EXPECT_EQ(itf->GetIDsOfNames(unknown, id), DISP_E_UNKNOWNNAME);
    // A name that is not found must overwrite the initial 0, which is also a valid parameter
    // position.
    EXPECT_EQ(id[0], DISPID_UNKNOWN);
    std::string help;
    // DISPID_UNKNOWN asks for the help text of the interface itself, not of a member.
    ASSERT_EQ(itf->GetDocumentation(DISPID_UNKNOWN, nullptr, &help), S_OK);
    EXPECT_EQ(help, "Dispatch interface for Test");
    ComPtr<ITypeLib> back;
    ASSERT_EQ(itf->GetContainingTypeLib(back.Put()), S_OK);
    // Compares addresses: the way back must lead to the same table, not to an equal copy.
    EXPECT_EQ(&back->Desc(), &kLib);
}

class ComRegistryTest : public testing::RegistryTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, and installation mode is turned on afterwards.
        RegistryTest::SetUp();
        Registry::Instance().SetInstallationMode(true);
    }
    // Tells a key that does not exist from one without a default value, so the empty marker keys
    // can be checked for presence.
    static std::string DefaultOf(const std::string& path) {
        RegKey key;
        if (key.Open(HKEY_CLASSES_ROOT, path) != ERROR_SUCCESS) return "<missing>";
        std::string value;
        return key.QueryString("", value) == ERROR_SUCCESS ? value : "<no value>";
    }
};

TEST_F(ComRegistryTest, ControlClassAndLibraryEntriesAndTheirRemoval) {
    const std::string module = "/opt/quorell/lib/Test.so";
    ASSERT_EQ(RegisterTypeLib(kLib, module), S_OK);
    ASSERT_EQ(RegisterControlClass(
                  {kClassId, "TEST.TestCtrl.1", "Test Control", 3, true, 0x20191, kLibId, 1, 0}, module),
              S_OK);
    const std::string clsid = "CLSID\\{11111111-2222-3333-4444-666666666666}";
    EXPECT_EQ(DefaultOf(clsid), "Test Control");
    EXPECT_EQ(DefaultOf(clsid + "\\ProgID"), "TEST.TestCtrl.1");
    EXPECT_EQ(DefaultOf(clsid + "\\InprocServer32"), module);
    EXPECT_EQ(DefaultOf(clsid + "\\MiscStatus"), "131473");
    EXPECT_EQ(DefaultOf(clsid + "\\ToolboxBitmap32"), module + ", 3");
    EXPECT_EQ(DefaultOf(clsid + "\\TypeLib"), "{11111111-2222-3333-4444-777777777777}");
    EXPECT_EQ(DefaultOf(clsid + "\\Version"), "1.0");
    // The key exists but has no default value, unlike "<missing>".
    EXPECT_EQ(DefaultOf(clsid + "\\Control"), "<no value>");
    EXPECT_EQ(DefaultOf("TEST.TestCtrl.1\\CLSID"), "{11111111-2222-3333-4444-666666666666}");
    RegKey server;
    ASSERT_EQ(server.Open(HKEY_CLASSES_ROOT, clsid + "\\InprocServer32"), ERROR_SUCCESS);
    std::string threading;
    ASSERT_EQ(server.QueryString("ThreadingModel", threading), ERROR_SUCCESS);
    EXPECT_EQ(threading, "Apartment");
    const std::string lib = "TypeLib\\{11111111-2222-3333-4444-777777777777}\\1.0";
    EXPECT_EQ(DefaultOf(lib), "Test module");
    EXPECT_EQ(DefaultOf(lib + "\\FLAGS"), "2");
    EXPECT_EQ(DefaultOf(lib + "\\409\\linux"), module);
    EXPECT_EQ(DefaultOf("Interface\\{11111111-2222-3333-4444-555555555555}\\TypeLib"),
              "{11111111-2222-3333-4444-777777777777}");
    CLSID found{};
    // The ProgID was registered in mixed case and is found in lower case.
    ASSERT_EQ(CLSIDFromProgID("test.testctrl.1", &found), S_OK);
    EXPECT_EQ(found, kClassId);

    // The neutral lcid takes the version key, then the emptied library key and the Interface key,
    // which the dump below relies on.
    ASSERT_EQ(UnRegisterTypeLib(kLibId, 1, 0, LOCALE_NEUTRAL), S_OK);
    ASSERT_EQ(UnregisterClass(kClassId, "TEST.TestCtrl.1"), S_OK);
    // Only the shared parent keys stay.
    EXPECT_EQ(Dump(RegKey(HKEY_CLASSES_ROOT)), "\\CLSID\n\\Interface\n\\TypeLib\n");
    // A second removal of a library is an error, whereas UnregisterClass accepts keys that are
    // gone.
    EXPECT_EQ(UnRegisterTypeLib(kLibId, 1, 0, LOCALE_NEUTRAL), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(CLSIDFromProgID("TEST.TestCtrl.1", &found), REGDB_E_CLASSNOTREG);
}

TEST_F(ComRegistryTest, WritesFailOnAReadOnlyHiveAndAnInjectedFault) {
    SetTypeLibRegistrationFault(E_FAIL);
    EXPECT_EQ(RegisterTypeLib(kLib, "/x.so"), E_FAIL);
    EXPECT_EQ(RegisterTypeLib(kLib, "/x.so"), S_OK);  // one fault only
    Registry::Instance().SetInstallationMode(false);
    // The same refusal shows as two codes: RegisterTypeLib maps its failures to
    // TYPE_E_REGISTRYACCESS, while RegisterPageClass passes E_ACCESSDENIED through.
    EXPECT_EQ(RegisterTypeLib(kLib, "/x.so"), TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(RegisterPageClass({kClassId, "TEST.Page.1", "Page"}, "/x.so"), E_ACCESSDENIED);
}

TEST_F(ComRegistryTest, CreationNeedsAMachineHiveRegistration) {
    // In the per-user hive's classes, a registration is never seen.
    RegKey user;
    ASSERT_EQ(user.Create(HKEY_CURRENT_USER,
                          "Software\\Classes\\CLSID\\{11111111-2222-3333-4444-666666666666}\\InprocServer32"),
              ERROR_SUCCESS);
    ASSERT_EQ(user.SetString("", "/usr/lib/x86_64-linux-gnu/libc.so.6"), ERROR_SUCCESS);
    ComPtr<IUnknown> object;
    EXPECT_EQ(CoCreateInstance(kClassId, nullptr, IID_IUnknown, object.PutVoid()), REGDB_E_CLASSNOTREG);
    // The null output is reported even though the ProgID is empty as well.
    EXPECT_EQ(CLSIDFromProgID("", nullptr), E_POINTER);
    CLSID c{};
    // A backslash separates registry keys, so it cannot be part of a ProgID.
    EXPECT_EQ(CLSIDFromProgID("A\\B", &c), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString("{bad}", &c), CO_E_CLASSSTRING);
}

TEST_F(ComRegistryTest, ModulePathsOthersCouldChangeAreRefused) {
    namespace fs = std::filesystem;
    const std::string dir = dir_ + "/modules";
    fs::create_directories(dir);
    // Set explicitly, because the mode of a new folder depends on the process's umask; the file
    // below gets the same treatment.
    chmod(dir.c_str(), 0755);
    const std::string file = dir + "/Module.so";
    // The temporary stream closes at the end of the statement, so the text is written before the
    // checks run.
    std::ofstream(file) << "not a library";
    chmod(file.c_str(), 0644);
    std::string real;
    EXPECT_EQ(CheckModulePath(file, &real), S_OK);
    EXPECT_EQ(real, fs::canonical(file).string());
    // A relative path is refused, as its meaning depends on the current directory.
    EXPECT_EQ(CheckModulePath("modules/Module.so", nullptr), E_ACCESSDENIED);
    EXPECT_EQ(CheckModulePath(dir + "/Missing.so", nullptr), CO_E_DLLNOTFOUND);
    EXPECT_EQ(CheckModulePath(dir, nullptr), E_ACCESSDENIED);  // not a regular file
    // 0646 gives write access to every user, and 0664 below to the group; either one is enough for
    // a refusal.
    chmod(file.c_str(), 0646);
    EXPECT_EQ(CheckModulePath(file, nullptr), E_ACCESSDENIED);
    EXPECT_EQ(ModulePathProblem(file), "the module " + fs::canonical(file).string() +
                                           " can be written by others (its group or every user)");
    chmod(file.c_str(), 0664);
    EXPECT_EQ(CheckModulePath(file, nullptr), E_ACCESSDENIED);
    chmod(file.c_str(), 0644);
    chmod(dir.c_str(), 0777);  // anyone could swap the file
    std::string problem;
    EXPECT_EQ(CheckModulePath(file, nullptr, &problem), E_ACCESSDENIED);
    const std::string realDir = fs::canonical(dir).string();
    EXPECT_EQ(problem, "the folder " + realDir + " can be written by others (its group or every user)");
    // Both functions must give the same text for the same cause.
    EXPECT_EQ(ModulePathProblem(file), problem);
    chmod(dir.c_str(), 0775);
    EXPECT_EQ(ModulePathProblem(file), problem) << "the group counts as others";
    chmod(dir.c_str(), 01777);  // sticky: only the owner may
    EXPECT_EQ(CheckModulePath(file, nullptr, &problem), S_OK);
    // problem still held the folder message, so success has to clear it.
    EXPECT_EQ(problem, "");
    chmod(dir.c_str(), 0755);
    // Passing the checks is not enough: a file that is no library is not loaded.
    const InprocModule* module = nullptr;
    // The path checks passed above, so this code comes from the loading step and not from
    // E_ACCESSDENIED.
    EXPECT_EQ(LoadInprocModule(file, &module), CO_E_ERRORINDLL);
    EXPECT_EQ(module, nullptr);
}

}  // namespace com_test
}  // namespace platform
