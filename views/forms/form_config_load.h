#pragma once

// The load form (template 1052): the standard DALI configuration of one piece
// of control gear as its engine keeps it: long address (read only), fade time
// and rate, groups, the minimum, maximum, system-failure and power-on levels
// in percent, the output choice of converters, a blind controller's settings
// and an emergency unit's light level. Ok and Apply check the levels (a value
// out of range is made legal and the user applies again), write them into the
// image and have the engine write its configuration to the device.

#include <QMessageBox>

#include <array>
#include <string>

#include "controls/common/control_site.h"
#include "controls/common/control_wrappers.h"
#include "views/forms/form_config_base.h"

class ILoadEngine;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace views {

class CSpinButton;

namespace LoadFormId {
inline constexpr int LongAddressLabel = 350;
inline constexpr int LongAddress = 306;
inline constexpr int FadeTime = 356;
inline constexpr int FadeRate = 357;
inline constexpr int GroupsBox = 349;
inline constexpr int Groups = 1210;
inline constexpr int LevelsBox = 341;
inline constexpr int MinimumLabel = 343;
inline constexpr int Minimum = 323;
inline constexpr int Maximum = 324;
inline constexpr int SystemFailure = 325;
inline constexpr int PowerOn = 326;
inline constexpr int MinimumSpin = 364;
inline constexpr int MaximumSpin = 365;
inline constexpr int SystemFailureSpin = 367;
inline constexpr int PowerOnSpin = 368;
inline constexpr int SystemFailureIgnore = 373;
inline constexpr int PowerOnLastLevel = 374;
inline constexpr int BlindBox = 1217;
inline constexpr int BlindMode = 1214;
inline constexpr int RunTimeLabel = 1218;
inline constexpr int RunTime = 1068;
inline constexpr int RunTimeSpin = 1216;
inline constexpr int DontSwitchOff = 1220;
inline constexpr int OutputBox = 1114;
inline constexpr int Sink = 1112;
inline constexpr int Source = 1113;
inline constexpr int EmergencyBox = 1221;
inline constexpr int EmergencyEnabled = 1222;
inline constexpr int EmergencyLevel = 1223;
inline constexpr int EmergencySpin = 1224;
inline constexpr int EmergencyPercent = 1225;
}  // namespace LoadFormId

inline constexpr const char* kLoadHelpTopic = "using_quorell/cqr5341.htm";
inline constexpr const char* kConverterHelpTopic = "using_quorell/cqr5350.htm";
inline constexpr const char* kMadeLegalText =
    "Changes have not been applied but the value has been made legal.";

class CFormConfigLoad final : public CFormConfigBase {
public:
    static constexpr int kTemplateId = 1052;

    explicit CFormConfigLoad(IFormHost* host, QWidget* parent = nullptr);
    ~CFormConfigLoad() override;

    void FillForm(int value) override;
    // Writes the form; the snapshot follows only a write that reached the device.
    void Apply() override;
    // Closes only after a successful write.
    void OnOK() override;
    void OpenHelpTopic() override;

    // Emergency units with a level of their own (version 0, or above 4.0).
    bool HasEmergencyLevel() const;
    // The seven checks; false after the first that failed (its value made legal).
    bool ValidateLevels();
    // The checked values into the working image; false when a check failed.
    bool WriteLevels();
    // WriteLevels, the status, the level clamp and the engine's write; false
    // when a check failed or the write was aborted.
    bool WriteToDevice();

    struct Levels {
        double minimum = 0, maximum = 0, systemFailure = 0, powerOn = 0, physicalMinimum = 0, emergency = 0;
        double runTime = 1;
    };
    const Levels& GetLevels() const { return levels_; }
    const controls::CGroupsUI& GetGroupsControl() const { return groups_; }

protected:
    bool BuildForm() override;

private:
    ILoadEngine* GetLoad() const;
    void ShowControls();
    void FillValues();
    void ShowLevels();
    // A warning box; Yes, No and Cancel unless other buttons are given.
    QMessageBox::StandardButton Ask(const char* caption, const std::string& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                           QMessageBox::No |
                                                                           QMessageBox::Cancel);
    void UpdateEnabling();
    QLineEdit* MakeLevelEdit(int id, int spinId, double& value, double maximum, bool percent);

    Levels levels_;
    bool legacyFirmware_ = false;
    uint8_t outputByte_ = 0;
    uint8_t blindFlags_ = 0;
    uint8_t powerOnByte_ = 0;

    controls::CControlSite groupsSite_;
    controls::CGroupsUI groups_;
    QLabel* longAddressLabel_ = nullptr;
    QLineEdit* longAddress_ = nullptr;
    QComboBox* fadeTime_ = nullptr;
    QComboBox* fadeRate_ = nullptr;
    QLabel* minimumLabel_ = nullptr;
    QLineEdit* minimum_ = nullptr;
    QLineEdit* maximum_ = nullptr;
    QLineEdit* systemFailure_ = nullptr;
    QLineEdit* powerOn_ = nullptr;
    QCheckBox* systemFailureIgnore_ = nullptr;
    QCheckBox* powerOnLastLevel_ = nullptr;
    QGroupBox* blindBox_ = nullptr;
    QComboBox* blindMode_ = nullptr;
    QLineEdit* runTime_ = nullptr;
    QCheckBox* dontSwitchOff_ = nullptr;
    QGroupBox* outputBox_ = nullptr;
    QRadioButton* sink_ = nullptr;
    QRadioButton* source_ = nullptr;
    QGroupBox* emergencyBox_ = nullptr;
    QCheckBox* emergencyEnabled_ = nullptr;
    QLineEdit* emergencyLevel_ = nullptr;
    QLabel* emergencyPercent_ = nullptr;
    QRadioButton* virtual_ = nullptr;
    QRadioButton* physical_ = nullptr;
    QLabel* version_ = nullptr;
    QPushButton* e2_ = nullptr;
};

}  // namespace views
