#pragma once

// The multisensor form (templates 1051 and 1057): a multisensor's or presence
// detector's dip-switch settings (DipSwitchUI), its presence timings (on
// time, exit delay and transition time, kept by the sensor in 20 s units) and,
// on sensors that have it, the sensitivity 1 to 9; besides the common
// settings of control devices (CommonMapUI). Each changed byte is written to
// the sensor on its own.

#include <QElapsedTimer>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "controls/common/control_site.h"
#include "controls/common/control_wrappers.h"
#include "views/forms/form_config_base.h"

class IMultisensorEngine;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace views {

namespace MultisensorFormId {
inline constexpr int DipSwitch = 1209;
inline constexpr int OnTimeLabel = 540;
inline constexpr int TransitionLabel = 567;
inline constexpr int ExitDelayLabel = 541;
inline constexpr int OnTime = 544;
inline constexpr int Transition = 579;
inline constexpr int ExitDelay = 545;
inline constexpr int OnTimeSpin = 577;
inline constexpr int TransitionSpin = 580;
inline constexpr int ExitDelaySpin = 578;
inline constexpr int Sensitivity = 1230;
inline constexpr int SensitivityLabel = 1231;
}  // namespace MultisensorFormId

inline constexpr const char* kMultisensorHelpTopic = "using_quorell/cqr5343.htm";
inline constexpr const char* kOnTimeInvalidText =
    "A value of 0 for the PIR Delay Time is invalid.  The change has not been applied";
inline constexpr const char* kTransitionInvalidText =
    "A value of less than 20 seconds for the PIR Transition Time is invalid.  The change has not been "
    "applied";
inline constexpr const char* kExitDelayInvalidText =
    "A value of 0 for the PIR Exit Time is invalid.  The change has not been applied";

class CFormConfigCommonMultisensor final : public CFormConfigBase {
public:
    static constexpr int kMaxMinutes = 85;
    static constexpr int kMinSeconds = 20;
    static constexpr int kMaxSeconds = 5100;
    static constexpr int kSecondsPerUnit = 20;
    static constexpr int kUnitsPerMinute = 3;
    static constexpr int kMinSensitivity = 1;
    static constexpr int kMaxSensitivity = 9;
    // The longest number an edit takes.
    static constexpr int kEditDigits = 5;

    // templateId: 1051 (with the sensitivity list) or 1057 (without).
    CFormConfigCommonMultisensor(IFormHost* host, int templateId, QWidget* parent = nullptr);
    ~CFormConfigCommonMultisensor() override;

    void FillForm(int value) override;
    void Apply() override;
    void OpenHelpTopic() override;

    // The dip switches, timings and sensitivity from the sensor's image.
    void FillSensor();
    // The changed bytes, each written on its own; a zero timing is refused
    // with its message and the rest still written.
    void WriteSensor();

    // The layout selector of the dip-switch control (high byte) for a type.
    static int DipSwitchSelector(int deviceType, bool hasSensitivitySetting);
    // The number an edit shows: its leading digits, saturated far above any
    // limit (a long digit string cannot overflow); 0 without digits.
    static int ParseNumber(std::string_view text);
    // The transition spin's step after it was held that long.
    static int AccelerationStep(qint64 heldMs);

    bool HasSensitivityList() const { return withSensitivity_; }
    int GetOnTime() const { return onTime_; }
    int GetExitDelay() const { return exitDelay_; }
    int GetTransition() const { return transition_; }
    int GetSensitivity() const { return sensitivity_; }
    const controls::CDipSwitchUI& GetDipSwitch() const { return dip_; }
    const controls::CCommonMapUI& GetCommonMap() const { return map_; }

protected:
    bool BuildForm() override;

private:
    IMultisensorEngine* GetSensor() const;
    bool HasSensitivity() const;
    QLineEdit* MakeNumberEdit(int id, int spinId, int& value, int lower, int upper, bool accelerated);
    // The edits into the numbers, with the limits; the edits show them.
    void ReadEdits();
    void ShowNumbers();
    uint8_t ImageByte(int offset, uint8_t fallback = 0) const;
    // Working image and device, that one byte (forced: even when the device holds it).
    void WriteByte(int offset, uint8_t value, bool force = false);

    bool withSensitivity_;
    bool filled_ = false;
    bool showing_ = false;
    int onTime_ = 0;
    int transition_ = 0;
    int exitDelay_ = 0;
    int sensitivity_ = kMaxSensitivity;
    int status_ = -1;
    uint8_t dipByte_ = 0;
    uint8_t onTimeByte_ = 0;
    uint8_t exitDelayByte_ = 0;
    uint8_t transitionByte_ = 0;
    std::optional<std::string> name_;
    QElapsedTimer held_;

    controls::CControlSite dipSite_;
    controls::CDipSwitchUI dip_;
    controls::CControlSite mapSite_;
    controls::CCommonMapUI map_;
    QLineEdit* onTimeEdit_ = nullptr;
    QLineEdit* transitionEdit_ = nullptr;
    QLineEdit* exitDelayEdit_ = nullptr;
    QComboBox* sensitivityList_ = nullptr;
    QLabel* sensitivityLabel_ = nullptr;
    QRadioButton* virtual_ = nullptr;
    QRadioButton* physical_ = nullptr;
    QLabel* version_ = nullptr;
    QPushButton* e2_ = nullptr;
};

}  // namespace views
