/*
 * Drives the CControl base through a small control of its own. A call by dispatch id goes through
 * Invoke, which checks and coerces the arguments against kDispatchMap, runs the member function
 * and hands its value back as a Variant; FireEvent checks outgoing arguments against kEventMap in
 * the same way. The fixture makes a fresh control for each test, and they share one module lock
 * count. Two further groups check the conversion of dialog units to pixels and the hooks that
 * answer message boxes and beeps.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "controls/common/control_base.h"
#include "controls/common/dlu.h"
#include "controls/common/message_hook.h"

namespace controls {
namespace control_base_test {

using namespace platform;

constexpr CLSID kClsid = MakeGuid("{9A000001-0000-4000-8000-000000000001}");
constexpr CLSID kPage = MakeGuid("{9A000001-0000-4000-8000-000000000002}");
constexpr IID kDispatch = MakeGuid("{9A000001-0000-4000-8000-000000000003}");
constexpr IID kEvents = MakeGuid("{9A000001-0000-4000-8000-000000000004}");
constexpr GUID kLib = MakeGuid("{9A000001-0000-4000-8000-000000000005}");
constexpr ControlClassInfo kInfo{kClsid, "CCtrlTest", kPage, kDispatch, kEvents, kLib, 1, 0, "Test"};

// Shared by the controls of these tests. It cannot unload while one of them lives, so the lock
// test also relies on earlier tests having let go of theirs.
ModuleLockCount g_module;

// A control with the kinds of members the modules use.
class CCtrlTest final : public CControl<CCtrlTest> {
public:
    CCtrlTest() : CControl(kInfo, g_module) {}

    Variant GetFlag() { return Variant::FromBool(flag_); }
    void SetFlag(const Variant& v) { flag_ = v.Bool(); }
    Variant GetLevel() { return Variant::FromI4(level_); }
    // Six outputs by reference, as a key is read back.
    Variant GetKey(std::span<Variant> args) {
        // Writes 1 to 6 through the caller's pointers. A null pointer is not checked here, because
        // Invoke refuses it with E_POINTER before the member runs.
        for (std::size_t i = 0; i < args.size(); ++i)
            *args[i].RefI2Target() = static_cast<std::int16_t>(i + 1);
        return {};
    }
    Variant SetText(std::span<Variant> args) {
        text_ = args[0].Text();
        return Variant::FromBool(!text_.empty());
    }
    Variant SetBytes(std::span<Variant> args) {
        // The map declares this parameter VT_VARIANT, so a value of another type gets this far.
        // The null array is how the member tells it apart, and it reports that in its result while
        // the call itself succeeds.
        const ByteSafeArray* array = args[0].Array();
        return Variant::FromError(array != nullptr ? S_OK : E_INVALIDARG);
    }
    HRESULT Fire(DISPID id, std::vector<Variant> args) { return FireEvent(id, std::move(args)); }

    static const std::array<DispEntry<CCtrlTest>, 5> kDispatchMap;
    // One event with one VT_I2 parameter. Another id, another number of arguments or a number
    // outside 16 bits is refused.
    static constexpr std::array<EventEntry, 1> kEventMap{
        {{.id = 1, .name = "Change", .params = {VT_I2}, .paramCount = 1}}};

    bool flag_ = false;
    std::int32_t level_ = 7;
    std::string text_;
};

constexpr VARTYPE kRefI2 = VT_BYREF | VT_I2;
// Types given here are the ones Invoke coerces to, so the members need no type checks of their
// own. An entry without a setter makes the property read-only.
const std::array<DispEntry<CCtrlTest>, 5> CCtrlTest::kDispatchMap{{
    DispProperty(1, "Flag", VT_BOOL, &CCtrlTest::GetFlag, &CCtrlTest::SetFlag),
    DispProperty(2, "Level", VT_I4, &CCtrlTest::GetLevel),
    DispMethod(3, "GetKey", VT_EMPTY, &CCtrlTest::GetKey, {kRefI2, kRefI2, kRefI2, kRefI2, kRefI2, kRefI2}),
    DispMethod(4, "SetText", VT_BOOL, &CCtrlTest::SetText, {VT_BSTR}),
    DispMethod(5, "SetBytes", VT_ERROR, &CCtrlTest::SetBytes, {VT_VARIANT}),
}};

class ControlBaseTest : public ::testing::Test {
protected:
    // Attach takes over the reference that new gives and adds none, so the last Reset in a test
    // really destroys the control.
    void SetUp() override { control_ = ComPtr<CCtrlTest>::Attach(new CCtrlTest()); }
    HRESULT Call(DISPID id, WORD flags, std::vector<Variant> args, Variant* result = nullptr) {
        DISPPARAMS params{std::move(args)};
        return control_->Invoke(id, LOCALE_NEUTRAL, flags, params, result);
    }
    ComPtr<CCtrlTest> control_;
};

TEST_F(ControlBaseTest, PropertiesAreCoercedBothWays) {
    // The map asks for VT_BOOL, so the number 5 is stored as true and reads back as a boolean, not
    // as 5.
    ASSERT_EQ(Call(1, DISPATCH_PROPERTYPUT, {Variant::FromI4(5)}), S_OK);
    EXPECT_TRUE(control_->flag_);
    Variant v;
    ASSERT_EQ(Call(1, DISPATCH_PROPERTYGET, {}, &v), S_OK);
    EXPECT_EQ(v, Variant::FromBool(true));
    ASSERT_EQ(Call(2, DISPATCH_PROPERTYGET, {}, &v), S_OK);
    EXPECT_EQ(v, Variant::FromI4(7));
    EXPECT_EQ(Call(2, DISPATCH_PROPERTYPUT, {Variant::FromI4(1)}), DISP_E_MEMBERNOTFOUND);  // read-only
    // A plain property takes no index, so a get with an argument is refused instead of ignoring
    // it.
    EXPECT_EQ(Call(1, DISPATCH_PROPERTYGET, {Variant::FromI2(1)}, &v), DISP_E_BADPARAMCOUNT);
}

TEST_F(ControlBaseTest, MethodsTakeOutputsTextAndByteArrays) {
    std::array<std::int16_t, 6> out{};
    std::vector<Variant> refs;
    for (std::int16_t& o : out) refs.push_back(Variant::RefI2(&o));
    // Call takes the vector by value, so refs stays whole and single entries can be replaced for
    // the refusals below.
    ASSERT_EQ(Call(3, DISPATCH_METHOD, refs), S_OK);
    EXPECT_EQ(out, (std::array<std::int16_t, 6>{1, 2, 3, 4, 5, 6}));
    refs[2] = Variant::FromI2(0);  // an output must be the caller's storage
    EXPECT_EQ(Call(3, DISPATCH_METHOD, refs), DISP_E_TYPEMISMATCH);
    // The type is right this time and only the pointer is missing, hence E_POINTER and not a type
    // mismatch.
    refs[2] = Variant::RefI2(nullptr);
    EXPECT_EQ(Call(3, DISPATCH_METHOD, refs), E_POINTER);
    EXPECT_EQ(Call(3, DISPATCH_METHOD, {}), DISP_E_BADPARAMCOUNT);

    Variant result;
    ASSERT_EQ(Call(4, DISPATCH_METHOD, {Variant::FromText("Scene 1")}, &result), S_OK);
    EXPECT_EQ(control_->text_, "Scene 1");
    EXPECT_EQ(result, Variant::FromBool(true));
    // A number is not turned into text, although a number does become a boolean for Flag.
    EXPECT_EQ(Call(4, DISPATCH_METHOD, {Variant::FromI2(1)}, &result), DISP_E_TYPEMISMATCH);

    const std::array<std::uint8_t, 3> serial{0x12, 0x34, 0x56};
    ASSERT_EQ(Call(5, DISPATCH_METHOD, {Variant::FromBytes(serial)}, &result), S_OK);
    EXPECT_EQ(result, Variant::FromError(S_OK));
    ASSERT_EQ(Call(5, DISPATCH_METHOD, {Variant::FromI4(3)}, &result), S_OK);
    EXPECT_EQ(result, Variant::FromError(E_INVALIDARG));

    // The map has no entry for the about box, so the base answers it, and only as a method.
    EXPECT_EQ(Call(DISPID_ABOUTBOX, DISPATCH_METHOD, {}), S_OK);
    EXPECT_EQ(Call(DISPID_ABOUTBOX, DISPATCH_PROPERTYGET, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Call(9, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
}

TEST_F(ControlBaseTest, EventsFollowTheEventMap) {
    // -32768 is the lowest 16-bit value and still fits; 40000 is above 32767 and overflows. The
    // arguments are checked even when nobody listens.
    EXPECT_EQ(control_->Fire(1, {Variant::FromI4(-32768)}), S_OK);  // no sink: nothing to do
    EXPECT_EQ(control_->Fire(1, {Variant::FromI4(40000)}), DISP_E_OVERFLOW);
    EXPECT_EQ(control_->Fire(2, {}), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(control_->Fire(1, {}), DISP_E_BADPARAMCOUNT);
}

TEST_F(ControlBaseTest, InterfacesIdentityAndModuleLock) {
    EXPECT_FALSE(g_module.CanUnload());
    ComPtr<IUnknown> a, b;
    ASSERT_EQ(control_->QueryInterface(IID_IUnknown, a.PutVoid()), S_OK);
    ComPtr<IQuorellControl> c;
    ASSERT_EQ(control_.As(c), S_OK);
    ASSERT_EQ(c->QueryInterface(IID_IUnknown, b.PutVoid()), S_OK);
    // COM identity: asking for IUnknown through any interface of an object must give the same
    // pointer, since callers compare these pointers to tell objects apart.
    EXPECT_EQ(a.Get(), b.Get());
    ComPtr<IDispatch> d;
    EXPECT_EQ(control_->QueryInterface(kDispatch, d.PutVoid()), S_OK);
    // The event interface is one the control calls on its listeners. It does not implement it, so
    // asking for it must fail.
    EXPECT_EQ(control_->QueryInterface(kEvents, d.PutVoid()), E_NOINTERFACE);
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(c->GetTypeLib(LOCALE_EN_US, lib.Put()), TYPE_E_LIBNOTREGISTERED);  // nothing registered
    // Each of these pointers holds a reference, and the module stays locked until the last one is
    // gone.
    control_.Reset();
    a.Reset();
    b.Reset();
    c.Reset();
    d.Reset();
    EXPECT_TRUE(g_module.CanUnload());
}

TEST_F(ControlBaseTest, WindowIsAChildNamedByItsIdAndDrawsTheClassName) {
    QWidget host;
    host.resize(200, 60);
    QWidget* window = nullptr;
    ASSERT_EQ(control_->CreateControlWindow(&host, {4, 4, 150, 40}, 1073, &window), S_OK);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &host);
    EXPECT_EQ(window->objectName(), "id1073");
    EXPECT_EQ(window->geometry(), QRect(4, 4, 150, 40));
    // A control has one window at a time, so a second creation is refused while the first exists.
    EXPECT_EQ(control_->CreateControlWindow(&host, {}, 1, nullptr), E_UNEXPECTED);
    QDir().mkpath(QUORELL_SCREENSHOT_DIR);
    EXPECT_TRUE(window->grab().save(QStringLiteral(QUORELL_SCREENSHOT_DIR "/control_base_placeholder.png")));
    // The window goes with the control's last reference.
    QPointer<QWidget> watch(window);
    control_.Reset();
    // The widget goes by a deferred delete, which normally waits for the event loop. No loop runs
    // here, so the event is delivered by hand; after that only the QPointer may be consulted, as
    // window dangles.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

TEST(DialogUnitsTest, TemplateUnitsAsPixels) {
    // Horizontal units count 6/4 pixel and vertical ones 13/8, fractions dropped: 112 gives 168,
    // and 55 gives 89.375, so 89.
    EXPECT_EQ(DluSize(112, 55), QSize(168, 89));  // GroupsUI's template
    EXPECT_EQ(DluSize(147, 42), QSize(220, 68));  // AddressUI's
    // Width and height are converted by themselves: 229 gives 343.5, so 343, where the difference
    // of the converted edges would be 344.
    EXPECT_EQ(DluRect(7, 25, 229, 16), QRect(10, 40, 343, 26));
    EXPECT_EQ(TemplateChildName(206), "id206");
}

TEST(MessageHookTest, TestsAnswerTheBoxesAndBeeps) {
    std::vector<MessageBoxRequest> seen;
    int beeps = 0;
    // The hooks capture locals by reference. They are removed before the first ASSERT, which could
    // leave the test early and let a later box call into dead variables.
    SetMessageBoxHook([&](const MessageBoxRequest& r) {
        seen.push_back(r);
        return QMessageBox::Ok;
    });
    SetBeepHook([&] { ++beeps; });
    ShowWarningBox(nullptr, "Tessivane", "Failure to create GroupsUI form");
    Beep();
    SetMessageBoxHook({});
    SetBeepHook({});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Failure to create GroupsUI form");
    EXPECT_EQ(seen[0].caption, "Tessivane");
    EXPECT_EQ(seen[0].icon, QMessageBox::Warning);
    EXPECT_EQ(beeps, 1);
}

}  // namespace control_base_test
}  // namespace controls
