#pragma once
// The form of KeyConfigUI on template 101: one key record edited through Tessivane's AddressUI,
// CommandUI and GroupsUI (hosted by class id, driven through the program's wrappers), the
// slider and rotary radios and the fade list. Like a form view it scrolls when the control is
// smaller than the template.

#include <QScrollArea>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "controls/common/control_site.h"
#include "controls/common/control_wrappers.h"
#include "dali/key_data.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace strellion {

class CCtrlKeyConfigUI;

inline constexpr int kKeyConfigTemplateId = 101;
inline constexpr int kRespondsToGroupsBoxId = 417;
inline constexpr int kCommandBoxId = 414;
inline constexpr int kDestinationBoxId = 416;
inline constexpr int kFadeListId = 454;
inline constexpr int kFadeLabelId = 455;
inline constexpr int kRadioSlideToMinimumId = 206;
inline constexpr int kRadioSlideToOffId = 207;
inline constexpr int kRadioRotaryEnableId = 208;
inline constexpr int kRadioRotaryDisableId = 209;
inline constexpr int kRadioSliderDisableId = 210;
inline constexpr int kAddressUIId = 211;
inline constexpr int kCommandUIId = 212;
inline constexpr int kGroupsUIId = 213;

// The fade list: indexes 0..15 are the DALI fade times, 16 "Auto" (the fade time does not apply).
inline constexpr int kFadeEntries = 17;
inline constexpr std::uint8_t kFadeAuto = 16;

// What GetKey reports in ModeFlags when the controls hold no valid key.
inline constexpr std::uint16_t kKeyInvalid = 0x8000;

class CKeyConfigFrm final : public QScrollArea {
public:
    CKeyConfigFrm(CCtrlKeyConfigUI* owner, QWidget* parent);
    CKeyConfigFrm(const CKeyConfigFrm&) = delete;
    CKeyConfigFrm& operator=(const CKeyConfigFrm&) = delete;
    ~CKeyConfigFrm() override;

    // Creates the three hosted controls by class id and binds their events: false when one
    // cannot be created (Tessivane not registered).
    bool OnInitialUpdate();
    // The control goes: no more events reach it.
    void DetachOwner() { owner_ = nullptr; }

    // Shows a key record; fires no KeyChange.
    void SetKey(std::int16_t type, std::int16_t modeFlags, std::int16_t fadeTime, std::int16_t destination,
                std::int16_t command, std::int16_t groups1To8, std::int16_t groups9To16);
    // The record as the controls now hold it; nothing when they hold no valid key (no key set,
    // "Unrecognised Command", no command text).
    [[nodiscard]] std::optional<CKeyData> GetKey();

    // The page inside the scroll area that holds the template's controls.
    [[nodiscard]] QWidget* Page() const { return page_; }

private:
    void LayoutForKeyType();
    [[nodiscard]] QSize CommandExtent() const;
    void PlaceCommandBox();
    bool UpdateKeyFromControls();
    void UpdateFadeTimeControls();
    void ResetFadeState();
    [[nodiscard]] std::uint8_t FadeListSelection() const;
    void SelectFade(int index);
    void EnableFadeControls(bool on);
    void ShowGroups(bool on);

    void SelectSliderDisable();
    void SelectSlideToOff();
    void SelectSlideToMinimum();
    void SelectRotaryEnable();
    void SelectRotaryDisable();
    void CheckRadios(std::initializer_list<int> checked, std::initializer_list<int> unchecked);
    [[nodiscard]] QRadioButton* Radio(int id) const;

    void OnEvent(int controlId, platform::DISPID id);
    void OnAddressUIChange();
    void OnCommandChange();
    void OnGroupsChange();
    void OnSelChangeFadeTime();
    void OnRadioSlideToMinimum();
    void OnRadioSlideToOff();
    void OnRadioSliderDisable();
    void OnRadioRotaryEnable();
    void OnRadioRotaryDisable();
    void FireKeyChange();

    QWidget* page_ = nullptr;
    QGroupBox* respondsToGroupsBox_ = nullptr;
    std::array<QRadioButton*, 5> radios_{};
    std::array<QPoint, 5> radioOffsets_{};  // from the command box's corner
    QGroupBox* commandBox_ = nullptr;
    QLabel* fadeLabel_ = nullptr;
    QComboBox* fadeList_ = nullptr;
    controls::CControlSite addressSite_;
    controls::CControlSite commandSite_;
    controls::CControlSite groupsSite_;
    controls::CAddressUI address_;
    controls::CCommandUI command_;
    controls::CGroupsUI groups_;
    std::unique_ptr<CKeyData> key_;
    bool fadeApplies_ = false;
    bool auto_ = true;
    std::uint8_t keptFade_ = kFadeAuto;
    CCtrlKeyConfigUI* owner_;
};

}  // namespace strellion
