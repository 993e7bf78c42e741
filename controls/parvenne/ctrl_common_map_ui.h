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
    platform::Variant GetShortAddress();
    void SetShortAddress(const platform::Variant& value);
    platform::Variant GetDisableIR();
    void SetDisableIR(const platform::Variant& value);
    platform::Variant EnableUIControlls(std::span<platform::Variant> args);
    // The shorts the form holds: read from it (WithoutForm while there is none) and put to it.
    template <std::int16_t (CCommonMapFrm::*Get)() const, std::int16_t WithoutForm>
    platform::Variant FormShort() {
        return platform::Variant::FromI2(form_ ? (form_.data()->*Get)() : WithoutForm);
    }
    template <void (CCommonMapFrm::*Put)(std::int16_t)>
    void PutFormShort(const platform::Variant& value) {
        if (form_) (form_.data()->*Put)(value.I2());
        SetModifiedFlag();
    }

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
