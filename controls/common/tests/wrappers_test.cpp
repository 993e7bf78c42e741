// The wrappers against a control that records every call: dispatch id, call form and argument
// types, for all six wrappers (also those whose control comes later); and the byte-array helper.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "controls/common/control_wrappers.h"
#include "controls/common/safe_array.h"

namespace controls {
namespace wrappers_test {

using namespace platform;

// One recorded Invoke. The defaulted comparison covers id, flags and the argument types in order,
// so a single EXPECT_EQ checks the whole call.
struct Call {
    DISPID id;
    WORD flags;
    std::vector<VARTYPE> types;
    friend bool operator==(const Call&, const Call&) = default;
};

// Answers a get with a value of the expected type, and fills by-reference outputs.
class RecordingControl final : public IDispatch {
public:
    HRESULT QueryInterface(const IID& iid, void** out) override {
        if (iid != IID_IUnknown && iid != IID_IDispatch) return E_NOINTERFACE;
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.Increment(); }
    ULONG Release() override { return refs_.Decrement(); }  // lives on the stack
    HRESULT GetTypeInfoCount(std::uint32_t*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(std::span<const std::string_view>, LCID, std::span<DISPID>) override {
        return E_NOTIMPL;
    }
    HRESULT Invoke(DISPID id, LCID, WORD flags, DISPPARAMS& params, Variant* result) override {
        Call call{id, flags, {}};
        for (Variant& v : params.args) {
            call.types.push_back(v.Type());
            // The type was pushed just before, so the size is the argument's position counted from
            // 1. For id 2 the first output gets 2 * 10 + 1 = 21 and the sixth 26, which shows a
            // swapped pair.
            if (std::int16_t* p = v.RefI2Target())
                *p = static_cast<std::int16_t>(id * 10 + call.types.size());
        }
        calls.push_back(call);
        if (!params.args.empty()) lastArg = params.args.back();
        // A caller that expects no value may pass null.
        if (result != nullptr) *result = answer;
        // Returned after the call is recorded, so a test can make Invoke fail and still see what
        // was sent.
        return failWith;
    }
    std::vector<Call> calls;
    // A plain 1 serves the gets. Members that return an SCODE need a VT_ERROR value here instead.
    Variant answer = Variant::FromI2(1);
    Variant lastArg;
    HRESULT failWith = S_OK;

private:
    RefCount refs_;
};

constexpr WORD G = DISPATCH_PROPERTYGET;
constexpr WORD P = DISPATCH_PROPERTYPUT;
constexpr WORD M = DISPATCH_METHOD;
constexpr VARTYPE kRefI2 = VT_BYREF | VT_I2;

// The call is kept as a function so that it runs inside the loop, after the recorder is cleared
// and its answer chosen.
struct MemberCase {
    const char* name;
    std::function<void()> call;
    Call expected;
};

TEST(WrappersTest, EveryMemberSendsItsDispatchIdAndTypes) {
    // Declared before the wrappers and so destroyed after them: a reference they release at the
    // end still reaches a live object.
    RecordingControl fake;
    CAddressUI a;
    CCommandUI c;
    CGroupsUI g;
    CDipSwitchUI d;
    CKeyConfigUI k;
    CCommonMapUI m;
    for (CControlWrapper* w : std::initializer_list<CControlWrapper*>{&a, &c, &g, &d, &k, &m}) {
        // All six share one recorder. That works because each case uses a single wrapper and the
        // list of calls is cleared in between.
        ASSERT_EQ(w->Attach(&fake), S_OK);
    }
    // Captured by reference in the GetKey case and read after the loop, so it has to outlive the
    // cases.
    std::int16_t o[6] = {};
    // Dispatch ids are unique only within one control: 1 is Address, Command, Groups1To8 and more,
    // so a case must go through the right wrapper. The types are those the wrapper must send, not
    // those of the C++ argument; a ControlEnable of 5 leaves as VT_BOOL.
    const std::vector<MemberCase> cases{
        {"Address get", [&] { (void)a.GetAddress(); }, {1, G, {}}},
        {"Address put", [&] { a.SetAddress(4); }, {1, P, {VT_I2}}},
        {"AddressMode put", [&] { a.SetAddressMode(2); }, {2, P, {VT_I2}}},
        {"ControlEnable put", [&] { a.SetControlEnable(5); }, {3, P, {VT_BOOL}}},
        {"IsAddressSet", [&] { (void)a.IsAddressSet(); }, {4, M, {}}},
        {"SetMaxChannels", [&] { a.SetMaxChannels(60); }, {5, M, {VT_I4}}},
        {"SetMaxGroups", [&] { a.SetMaxGroups(13); }, {6, M, {VT_I4}}},
        {"AboutBox", [&] { a.AboutBox(); }, {DISPID_ABOUTBOX, M, {}}},
        {"Command get", [&] { (void)c.GetCommand(); }, {1, G, {}}},
        {"DirectLevel put", [&] { c.SetDirectLevel(3); }, {2, P, {VT_I2}}},
        {"SpecialCommand put", [&] { c.SetSpecialCommand(3); }, {3, P, {VT_I2}}},
        {"Mode17Bit put", [&] { c.SetMode17Bit(1); }, {4, P, {VT_BOOL}}},
        {"UserMode put", [&] { c.SetUserMode(2); }, {5, P, {VT_I2}}},
        {"SpecialCommandOnOff put", [&] { c.SetSpecialCommandOnOff(0); }, {6, P, {VT_BOOL}}},
        {"Command17BitOnOff put", [&] { c.SetCommand17BitOnOff(0); }, {7, P, {VT_BOOL}}},
        {"ModeFlags put", [&] { c.SetModeFlags(0); }, {8, P, {VT_I2}}},
        {"CommandUI ControlEnable put", [&] { c.SetControlEnable(1); }, {9, P, {VT_BOOL}}},
        {"FadeRate put", [&] { c.SetFadeRate(1); }, {10, P, {VT_I2}}},
        {"ControlShow put", [&] { c.SetControlShow(7); }, {11, P, {VT_I4}}},
        {"ExtendedGroups put", [&] { c.SetExtendedGroups(1); }, {12, P, {VT_I2}}},
        {"IsDirectLevel", [&] { (void)c.IsDirectLevel(); }, {13, M, {}}},
        {"IsCommand17Bit", [&] { (void)c.IsCommand17Bit(); }, {14, M, {}}},
        {"IsSpecialCommand", [&] { (void)c.IsSpecialCommand(); }, {15, M, {}}},
        {"IsCommandSet", [&] { (void)c.IsCommandSet(); }, {16, M, {}}},
        {"SetDisplayText",
         [&] {
             // The text holds a character outside ASCII, but only its type is compared here.
             c.SetDisplayText(
                 "Gr\xc3\xbc"
                 "n");
         },
         {17, M, {VT_BSTR}}},
        {"IsExtendedGroups", [&] { (void)c.IsExtendedGroups(); }, {18, M, {}}},
        {"Groups1To8 put", [&] { g.SetGroups1To8(1); }, {1, P, {VT_I2}}},
        {"Groups9To16 get", [&] { (void)g.GetGroups9To16(); }, {2, G, {}}},
        {"GroupsUI ControlEnable put", [&] { g.SetControlEnable(1); }, {3, P, {VT_BOOL}}},
        {"CurrentDipSwitchEquivalents put", [&] { d.SetCurrentDipSwitchEquivalents(1); }, {1, P, {VT_I2}}},
        {"EquivalentsBeingUsed put", [&] { d.SetEquivalentsBeingUsed(1); }, {2, P, {VT_BOOL}}},
        {"DipSwitchUsed put", [&] { d.SetDipSwitchUsed(1); }, {3, P, {VT_I2}}},
        {"SetAllwaysVirtual", [&] { (void)d.SetAllwaysVirtual(1); }, {4, M, {VT_BOOL}}},
        {"SetOnline", [&] { (void)d.SetOnline(0); }, {5, M, {VT_BOOL}}},
        {"SetKey",
         [&] { k.SetKey(1, 2, 3, 4, 5, 6, 7); },
         {1, M, {VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_I2, VT_I2}}},
        {"GetKey",
         [&] { k.GetKey(&o[0], &o[1], &o[2], &o[3], &o[4], &o[5]); },
         {2, M, {kRefI2, kRefI2, kRefI2, kRefI2, kRefI2, kRefI2}}},
        {"CommonMapMode put", [&] { m.SetCommonMapMode(1); }, {1, P, {VT_I2}}},
        {"Barcode put", [&] { m.SetBarcode(Variant()); }, {2, P, {VT_EMPTY}}},
        {"SerialNo put",
         [&] {
             // A Variant argument keeps its own type: the bytes go out as VT_ARRAY | VT_UI1 and
             // the empty Barcode as VT_EMPTY, neither wrapped nor coerced.
             m.SetSerialNo(Variant::FromBytes(std::array<std::uint8_t, 3>{1, 2, 3}));
         },
         {3, P, {VT_ARRAY | VT_UI1}}},
        {"IRAddressGroup put", [&] { m.SetIRAddressGroup(3); }, {4, P, {VT_I2}}},
        {"IRFirstModifierDest put", [&] { m.SetIRFirstModifierDest(3); }, {5, P, {VT_I2}}},
        {"SceneStoreDelayAndLock put", [&] { m.SetSceneStoreDelayAndLock(3); }, {6, P, {VT_I2}}},
        {"ShortAddress put", [&] { m.SetShortAddress(3); }, {7, P, {VT_I2}}},
        {"DisableIR put", [&] { m.SetDisableIR(1); }, {8, P, {VT_BOOL}}},
        {"EnableUIControlls", [&] { (void)m.EnableUIControlls(0); }, {9, M, {VT_I2}}},
    };
    for (const MemberCase& c : cases) {
        // Cleared each time, so the count of 1 below proves that a wrapper member makes exactly
        // one Invoke.
        fake.calls.clear();
        const std::string name = c.name;
        // These members return the control's SCODE, so the recorder must answer with VT_ERROR. A
        // new member of this kind has to be added to this line as well as to the table.
        const bool scode = name == "SetAllwaysVirtual" || name == "SetOnline" || name == "EnableUIControlls";
        fake.answer = scode ? Variant::FromError(S_OK) : Variant::FromI2(1);
        c.call();
        // ASSERT and not EXPECT, because the next line reads calls[0].
        ASSERT_EQ(fake.calls.size(), 1u) << c.name;
        EXPECT_EQ(fake.calls[0], c.expected) << c.name;
    }
    EXPECT_EQ(o[0], 21);  // GetKey's outputs filled in order
    EXPECT_EQ(o[5], 26);
    // Hosts create the controls by these class ids, so the tests spell them out and do not compare
    // a constant with itself.
    EXPECT_EQ(a.GetClsid(), MakeGuid("{D3CB3BFA-FF7F-11D5-AB24-00C04F84276E}"));
    EXPECT_EQ(k.GetClsid(), MakeGuid("{F012C0B5-0031-11D6-AB25-00C04F84276E}"));
    EXPECT_EQ(m.GetClsid(), MakeGuid("{3A9FDBC6-0022-11D6-AB25-00C04F84276E}"));
}

TEST(WrappersTest, BoolsAndErrors) {
    RecordingControl fake;
    CAddressUI a;
    // A wrapper without a control throws; it does not return a default that could pass for a real
    // address.
    EXPECT_THROW((void)a.GetAddress(), DispatchError);  // not attached
    ASSERT_EQ(a.Attach(&fake), S_OK);
    a.SetControlEnable(5);
    EXPECT_EQ(fake.lastArg, Variant::FromBool(true));
    // Any nonzero int is sent as VARIANT_TRUE, which is -1, and not as the 5 that was passed.
    EXPECT_EQ(fake.lastArg.BoolValue(), VARIANT_TRUE);
    // On the way back any nonzero answer becomes 1 and false becomes 0, so callers can compare
    // with 1 whatever the control sends.
    fake.answer = Variant::FromI2(-7);
    EXPECT_EQ(a.GetControlEnable(), 1);
    fake.answer = Variant::FromBool(false);
    EXPECT_EQ(a.GetControlEnable(), 0);
    fake.answer = Variant::FromError(E_FAIL);
    CCommonMapUI m;
    ASSERT_EQ(m.Attach(&fake), S_OK);
    EXPECT_EQ(m.EnableUIControlls(1), E_FAIL);  // the control's SCODE, not a failed call
    // Now Invoke itself fails, and that is thrown. It is set only after the EnableUIControlls
    // check, which needs a successful call.
    fake.failWith = DISP_E_MEMBERNOTFOUND;
    // A try block because EXPECT_THROW would not give access to the exception's error and dispatch
    // id.
    try {
        (void)a.GetAddress();
        ADD_FAILURE() << "no throw";
    } catch (const DispatchError& e) {
        EXPECT_EQ(e.Error(), DISP_E_MEMBERNOTFOUND);
        EXPECT_EQ(e.DispatchId(), 1);
    }
}

TEST(SafeArrayTest, BytesRoundTripAndRefusals) {
    const std::array<std::uint8_t, 3> bytes{0x12, 0x34, 0x56};
    Variant v;
    ASSERT_EQ(CSafeArray::BytesToVariant(bytes.data(), 3, &v), S_OK);
    // 0x2011 is VT_ARRAY (0x2000) with VT_UI1 (0x11), a byte array.
    EXPECT_EQ(v.Type(), 0x2011);
    ASSERT_NE(v.Array(), nullptr);
    EXPECT_EQ(v.Array()->lowerBound, 0);
    EXPECT_EQ(v.Array()->data, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    std::array<std::uint8_t, 3> back{};
    std::size_t count = 0;
    EXPECT_EQ(CSafeArray::VariantToBytes(v, back, &count), S_OK);
    EXPECT_EQ(back, bytes);
    EXPECT_EQ(count, 3u);

    // No bytes make an array of length zero, not an empty Variant, so the type stays the same. The
    // pointer may be null when the count is 0.
    ASSERT_EQ(CSafeArray::BytesToVariant(nullptr, 0, &v), S_OK);
    EXPECT_EQ(v.Type(), 0x2011);
    EXPECT_TRUE(v.Array()->data.empty());
    // A negative count fails and also clears v, which still held the array made above.
    EXPECT_EQ(CSafeArray::BytesToVariant(bytes.data(), -1, &v), E_FAIL);
    EXPECT_TRUE(v.IsEmpty());

    // Other types, and an array longer than the destination, leave the buffer as it was.
    std::array<std::uint8_t, 4> dest{0xAA, 0xAA, 0xAA, 0xAA};
    // Two bytes more than the destination takes. It is refused as a whole; the first three are not
    // copied.
    const std::array<std::uint8_t, 5> five{1, 2, 3, 4, 5};
    for (const Variant& bad : {Variant::FromI4(0x123456), Variant::FromI2(1), Variant(),
                               Variant::FromText("abc"), Variant::FromBytes(five)}) {
        // Only three of the four bytes are offered, so the fourth would show a write past the end.
        // The count was 3 from the good call, so the 0 below shows that a refusal resets it.
        EXPECT_EQ(CSafeArray::VariantToBytes(bad, std::span(dest).first(3), &count), E_INVALIDARG);
        EXPECT_EQ(dest, (std::array<std::uint8_t, 4>{0xAA, 0xAA, 0xAA, 0xAA}));
        EXPECT_EQ(count, 0u);
    }
}

}  // namespace wrappers_test
}  // namespace controls
