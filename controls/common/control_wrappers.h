#pragma once
// The program's handles on the six controls: one wrapper per control, one operation per property
// accessor and method, each a single synchronous dispatch call with a fixed dispatch id, argument
// types and result type. A wrapper is attached to the control that a template's site created
// (by the site's control id, as a dialog binds its members), or creates its control itself.
//
// A call that fails throws DispatchError (also a call on a wrapper that is not attached). BOOL
// values cross as 32-bit integers: any non-zero value is put as VARIANT_TRUE, a get gives 1 or 0.
// Text crosses as UTF-8. GUI thread only.

#include <QRect>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "controls/common/control_site.h"
#include "platform/com/dispatch.h"

class QWidget;

namespace controls {

using BOOL = std::int32_t;

// A failed dispatch call: the member's dispatch id and the failure.
class DispatchError : public platform::ComError {
public:
    DispatchError(platform::HRESULT hr, DISPID id);
    [[nodiscard]] DISPID DispatchId() const noexcept { return id_; }

private:
    DISPID id_;
};

// What every wrapper shares: the control's dispatch interface and the three call forms.
class CControlWrapper {
public:
    CControlWrapper(const CControlWrapper&) = delete;
    CControlWrapper& operator=(const CControlWrapper&) = delete;
    virtual ~CControlWrapper();

    [[nodiscard]] virtual const CLSID& GetClsid() const = 0;

    // Binds the wrapper to the control of a created site. E_UNEXPECTED for an empty site,
    // E_NOINTERFACE when the site holds a control of another class.
    [[nodiscard]] platform::HRESULT Attach(const CControlSite& site);
    // The site with that control id among a template's sites (DDX_Control). E_INVALIDARG when
    // none has it.
    [[nodiscard]] platform::HRESULT Attach(std::span<const CControlSite* const> sites, int controlId);
    // Any dispatch object; one that tells its class id must be of the wrapper's class.
    [[nodiscard]] platform::HRESULT Attach(platform::IDispatch* dispatch);
    void Detach();
    [[nodiscard]] bool IsAttached() const { return static_cast<bool>(dispatch_); }

    // Creates the control in code by the wrapper's class id as a child of parent and attaches to it;
    // the wrapper then owns the control. Fails as CControlSite::Create does.
    [[nodiscard]] platform::HRESULT Create(QWidget* parent, const QRect& rect, int controlId);
    // The window of a control the wrapper created, else nullptr.
    [[nodiscard]] QWidget* Window() const;

protected:
    CControlWrapper() = default;

    [[nodiscard]] Variant GetProperty(DISPID id, VARTYPE vt) const;
    void SetProperty(DISPID id, VARTYPE vt, const Variant& value) const;
    // resultType VT_EMPTY: the method returns nothing.
    Variant InvokeMethod(DISPID id, VARTYPE resultType, std::vector<Variant> args) const;

    [[nodiscard]] std::int16_t GetShort(DISPID id) const;
    void SetShort(DISPID id, std::int16_t value) const;
    [[nodiscard]] BOOL GetBool(DISPID id) const;
    void SetBool(DISPID id, BOOL value) const;

private:
    platform::ComPtr<platform::IDispatch> dispatch_;
    std::unique_ptr<CControlSite> ownSite_;
};

// --- The class ids ----------------------------------------------------------------------------

inline constexpr CLSID CLSID_AddressUI = platform::MakeGuid("{D3CB3BFA-FF7F-11D5-AB24-00C04F84276E}");
inline constexpr CLSID CLSID_CommandUI = platform::MakeGuid("{D3CB3BF6-FF7F-11D5-AB24-00C04F84276E}");
inline constexpr CLSID CLSID_GroupsUI = platform::MakeGuid("{D3CB3BFE-FF7F-11D5-AB24-00C04F84276E}");
inline constexpr CLSID CLSID_DipSwitchUI = platform::MakeGuid("{D3CB3C02-FF7F-11D5-AB24-00C04F84276E}");
inline constexpr CLSID CLSID_KeyConfigUI = platform::MakeGuid("{F012C0B5-0031-11D6-AB25-00C04F84276E}");
inline constexpr CLSID CLSID_CommonMapUI = platform::MakeGuid("{3A9FDBC6-0022-11D6-AB25-00C04F84276E}");

// Where the program's templates place the controls: the control id each wrapper is bound to.
enum class WrappedControl { AddressUI, CommandUI, GroupsUI, DipSwitchUI, KeyConfigUI, CommonMapUI };

struct ControlPlacement {
    int templateId;
    int controlId;
    WrappedControl control;
};

inline constexpr std::array<ControlPlacement, 13> kControlPlacements{{
    {301, 1211, WrappedControl::AddressUI},
    {301, 1212, WrappedControl::CommandUI},
    {1050, 1208, WrappedControl::CommonMapUI},
    {801, 1208, WrappedControl::CommonMapUI},
    {799, 1208, WrappedControl::CommonMapUI},
    {101, 1208, WrappedControl::CommonMapUI},
    {1055, 1208, WrappedControl::CommonMapUI},
    {1051, 1208, WrappedControl::CommonMapUI},
    {1051, 1209, WrappedControl::DipSwitchUI},
    {1057, 1208, WrappedControl::CommonMapUI},
    {1057, 1209, WrappedControl::DipSwitchUI},
    {1052, 1210, WrappedControl::GroupsUI},
    {1049, 1073, WrappedControl::KeyConfigUI},
}};

// --- The wrappers -----------------------------------------------------------------------------

class CAddressUI final : public CControlWrapper {
public:
    struct Id {
        static constexpr DISPID Address = 1;
        static constexpr DISPID AddressMode = 2;
        static constexpr DISPID ControlEnable = 3;
        static constexpr DISPID IsAddressSet = 4;
        static constexpr DISPID SetMaxChannels = 5;
        static constexpr DISPID SetMaxGroups = 6;
        static constexpr DISPID AboutBox = platform::DISPID_ABOUTBOX;
        static constexpr DISPID AddressUIChange = 1;  // the event
    };
    [[nodiscard]] const CLSID& GetClsid() const override { return CLSID_AddressUI; }

    [[nodiscard]] std::int16_t GetAddress() const;
    void SetAddress(std::int16_t value) const;
    [[nodiscard]] std::int16_t GetAddressMode() const;
    void SetAddressMode(std::int16_t value) const;
    [[nodiscard]] BOOL GetControlEnable() const;
    void SetControlEnable(BOOL value) const;
    [[nodiscard]] BOOL IsAddressSet() const;
    void SetMaxChannels(std::int32_t maxChannels) const;
    void SetMaxGroups(std::int32_t maxGroups) const;
    void AboutBox() const;
};

class CCommandUI final : public CControlWrapper {
public:
    struct Id {
        static constexpr DISPID Command = 1;
        static constexpr DISPID DirectLevel = 2;
        static constexpr DISPID SpecialCommand = 3;
        static constexpr DISPID Mode17Bit = 4;
        static constexpr DISPID UserMode = 5;
        static constexpr DISPID SpecialCommandOnOff = 6;
        static constexpr DISPID Command17BitOnOff = 7;
        static constexpr DISPID ModeFlags = 8;
        static constexpr DISPID ControlEnable = 9;
        static constexpr DISPID FadeRate = 10;
        static constexpr DISPID ControlShow = 11;
        static constexpr DISPID ExtendedGroups = 12;
        static constexpr DISPID IsDirectLevel = 13;
        static constexpr DISPID IsCommand17Bit = 14;
        static constexpr DISPID IsSpecialCommand = 15;
        static constexpr DISPID IsCommandSet = 16;
        static constexpr DISPID SetDisplayText = 17;
        static constexpr DISPID IsExtendedGroups = 18;
    };
    [[nodiscard]] const CLSID& GetClsid() const override { return CLSID_CommandUI; }

    [[nodiscard]] std::int16_t GetCommand() const;
    void SetCommand(std::int16_t value) const;
    [[nodiscard]] std::int16_t GetDirectLevel() const;
    void SetDirectLevel(std::int16_t value) const;
    [[nodiscard]] std::int16_t GetSpecialCommand() const;
    void SetSpecialCommand(std::int16_t value) const;
    [[nodiscard]] BOOL GetMode17Bit() const;
    void SetMode17Bit(BOOL value) const;
    [[nodiscard]] std::int16_t GetUserMode() const;
    void SetUserMode(std::int16_t value) const;
    [[nodiscard]] BOOL GetSpecialCommandOnOff() const;
    void SetSpecialCommandOnOff(BOOL value) const;
    [[nodiscard]] BOOL GetCommand17BitOnOff() const;
    void SetCommand17BitOnOff(BOOL value) const;
    [[nodiscard]] std::int16_t GetModeFlags() const;
    void SetModeFlags(std::int16_t value) const;
    [[nodiscard]] BOOL GetControlEnable() const;
    void SetControlEnable(BOOL value) const;
    [[nodiscard]] std::int16_t GetFadeRate() const;
    void SetFadeRate(std::int16_t value) const;
    [[nodiscard]] std::int32_t GetControlShow() const;
    void SetControlShow(std::int32_t value) const;
    [[nodiscard]] std::int16_t GetExtendedGroups() const;
    void SetExtendedGroups(std::int16_t value) const;
    [[nodiscard]] BOOL IsDirectLevel() const;
    [[nodiscard]] BOOL IsCommand17Bit() const;
    [[nodiscard]] BOOL IsSpecialCommand() const;
    [[nodiscard]] BOOL IsCommandSet() const;
    // UTF-8 text, sent as a BSTR.
    void SetDisplayText(std::string_view text) const;
    [[nodiscard]] BOOL IsExtendedGroups() const;
};

class CGroupsUI final : public CControlWrapper {
public:
    struct Id {
        static constexpr DISPID Groups1To8 = 1;
        static constexpr DISPID Groups9To16 = 2;
        static constexpr DISPID ControlEnable = 3;
        static constexpr DISPID GroupsChange = 1;  // the event
    };
    [[nodiscard]] const CLSID& GetClsid() const override { return CLSID_GroupsUI; }

    [[nodiscard]] std::int16_t GetGroups1To8() const;
    void SetGroups1To8(std::int16_t value) const;
    [[nodiscard]] std::int16_t GetGroups9To16() const;
    void SetGroups9To16(std::int16_t value) const;
    [[nodiscard]] BOOL GetControlEnable() const;
    void SetControlEnable(BOOL value) const;
};

class CDipSwitchUI final : public CControlWrapper {
public:
    struct Id {
        static constexpr DISPID CurrentDipSwitchEquivalents = 1;
        static constexpr DISPID EquivalentsBeingUsed = 2;
        static constexpr DISPID DipSwitchUsed = 3;
        static constexpr DISPID SetAllwaysVirtual = 4;
        static constexpr DISPID SetOnline = 5;
        static constexpr DISPID DipDwitchEquivsChange = 1;  // the event
    };
    [[nodiscard]] const CLSID& GetClsid() const override { return CLSID_DipSwitchUI; }

    [[nodiscard]] std::int16_t GetCurrentDipSwitchEquivalents() const;
    void SetCurrentDipSwitchEquivalents(std::int16_t value) const;
    [[nodiscard]] BOOL GetEquivalentsBeingUsed() const;
    void SetEquivalentsBeingUsed(BOOL value) const;
    [[nodiscard]] std::int16_t GetDipSwitchUsed() const;
    void SetDipSwitchUsed(std::int16_t value) const;
    // The control's SCODE.
    platform::SCODE SetAllwaysVirtual(BOOL allwaysVirtual) const;
    platform::SCODE SetOnline(BOOL online) const;
};

class CKeyConfigUI final : public CControlWrapper {
public:
    struct Id {
        static constexpr DISPID SetKey = 1;
        static constexpr DISPID GetKey = 2;
    };
    [[nodiscard]] const CLSID& GetClsid() const override { return CLSID_KeyConfigUI; }

    void SetKey(std::int16_t type, std::int16_t modeFlags, std::int16_t fadeTime, std::int16_t destination,
                std::int16_t command, std::int16_t respondsToGroups1To8,
                std::int16_t respondsToGroups9To16) const;
    // The control fills the six values.
    void GetKey(std::int16_t* modeFlags, std::int16_t* fadeTime, std::int16_t* destination,
                std::int16_t* command, std::int16_t* respondsToGroups1To8,
                std::int16_t* respondsToGroups9To16) const;
};

class CCommonMapUI final : public CControlWrapper {
public:
    struct Id {
        static constexpr DISPID CommonMapMode = 1;
        static constexpr DISPID Barcode = 2;
        static constexpr DISPID SerialNo = 3;
        static constexpr DISPID IRAddressGroup = 4;
        static constexpr DISPID IRFirstModifierDest = 5;
        static constexpr DISPID SceneStoreDelayAndLock = 6;
        static constexpr DISPID ShortAddress = 7;
        static constexpr DISPID DisableIR = 8;
        static constexpr DISPID EnableUIControlls = 9;
    };
    [[nodiscard]] const CLSID& GetClsid() const override { return CLSID_CommonMapUI; }

    [[nodiscard]] std::int16_t GetCommonMapMode() const;
    void SetCommonMapMode(std::int16_t value) const;
    // VARIANT properties: the caller owns what a get gives.
    [[nodiscard]] Variant GetBarcode() const;
    void SetBarcode(const Variant& value) const;
    // A byte array (CSafeArray).
    [[nodiscard]] Variant GetSerialNo() const;
    void SetSerialNo(const Variant& value) const;
    [[nodiscard]] std::int16_t GetIRAddressGroup() const;
    void SetIRAddressGroup(std::int16_t value) const;
    [[nodiscard]] std::int16_t GetIRFirstModifierDest() const;
    void SetIRFirstModifierDest(std::int16_t value) const;
    [[nodiscard]] std::int16_t GetSceneStoreDelayAndLock() const;
    void SetSceneStoreDelayAndLock(std::int16_t value) const;
    [[nodiscard]] std::int16_t GetShortAddress() const;
    void SetShortAddress(std::int16_t value) const;
    [[nodiscard]] BOOL GetDisableIR() const;
    void SetDisableIR(BOOL value) const;
    // The control's SCODE.
    platform::SCODE EnableUIControlls(std::int16_t enabled) const;
};

// The class id of a wrapped control.
[[nodiscard]] const CLSID& ClsidOf(WrappedControl control);

}  // namespace controls
