#pragma once
// CommonMapUI: the common settings of a control device's memory map (serial number, scene-store
// delay and lock, infrared address group, "Disable IR", the first infrared modifier's
// destination). It hosts Tessivane's AddressUI by class id and fires no events.

#include <QPointer>

#include "controls/common/control_base.h"
#include "controls/parvenne/common_map_frm.h"
#include "controls/parvenne/parvenne_ids.h"

namespace parvenne {

class CCtrlCommonMapUI final : public controls::CControl<CCtrlCommonMapUI> {
public:
    CCtrlCommonMapUI();

    platform::Variant GetCommonMapMode();
    void SetCommonMapMode(const platform::Variant& value);
    platform::Variant GetBarcode();
    void SetBarcode(const platform::Variant& value);
    platform::Variant GetSerialNo();
    void SetSerialNo(const platform::Variant& value);
    platform::Variant GetIRAddressGroup();
    void SetIRAddressGroup(const platform::Variant& value);
    platform::Variant GetIRFirstModifierDest();
    void SetIRFirstModifierDest(const platform::Variant& value);
    platform::Variant GetSceneStoreDelayAndLock();
    void SetSceneStoreDelayAndLock(const platform::Variant& value);
    platform::Variant GetShortAddress();
    void SetShortAddress(const platform::Variant& value);
    platform::Variant GetDisableIR();
    void SetDisableIR(const platform::Variant& value);
    platform::Variant EnableUIControlls(std::span<platform::Variant> args);

    static const std::array<controls::DispEntry<CCtrlCommonMapUI>, 9> kDispatchMap;
    static constexpr std::array<controls::EventEntry, 0> kEventMap{};

    // The form never gets smaller than this, in pixels.
    static constexpr int kFormMinWidth = 205;
    static constexpr int kFormMinHeight = 220;

protected:
    bool OnCreate(QWidget& window) override;
    void OnSize(int cx, int cy) override;

private:
    bool formCreated_ = false;
    std::int16_t commonMapMode_ = 0;
    QPointer<CCommonMapFrm> form_;
};

}  // namespace parvenne
