#pragma once
// KeyConfigUI: what one key, slider, rotary control or input of a control device sends (its
// destination, command with key mode, fade time and second command, and the groups it responds
// to), edited on a form that hosts Tessivane's AddressUI, CommandUI and GroupsUI by class id.
// Fires KeyChange when the user changes the command or a radio.

#include <QPointer>
#include <array>

#include "controls/common/control_base.h"
#include "controls/strellion/key_config_frm.h"
#include "controls/strellion/strellion_ids.h"

namespace strellion {

class CCtrlKeyConfigUI final : public controls::CControl<CCtrlKeyConfigUI> {
public:
    CCtrlKeyConfigUI();

    // SetKey (Type, ModeFlags, FadeTime, Destination, Command, RespondsToGroups1To8,
    // RespondsToGroups9To16): shows the record. Nothing without the form.
    platform::Variant SetKey(std::span<platform::Variant> args);
    // GetKey (six shorts by reference, in SetKey's order after Type): the record as edited, or
    // 0x8000 in ModeFlags alone when there is no valid key (the other five are left as the caller
    // set them).
    platform::Variant GetKey(std::span<platform::Variant> args);

    void FireKeyChange();

    static const std::array<controls::DispEntry<CCtrlKeyConfigUI>, 2> kDispatchMap;
    static constexpr std::array<controls::EventEntry, 1> kEventMap{{
        {.id = dispid::kKeyChange, .name = "KeyChange"},
    }};

    // The form never gets smaller than this, in pixels.
    static constexpr int kFormMinWidth = 191;
    static constexpr int kFormMinHeight = 310;

protected:
    ~CCtrlKeyConfigUI() override;
    bool OnCreate(QWidget& window) override;
    void OnSize(int cx, int cy) override;

private:
    QPointer<CKeyConfigFrm> form_;
};

}  // namespace strellion
