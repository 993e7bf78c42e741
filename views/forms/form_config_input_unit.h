#pragma once

// The input-unit form (templates 101 and 1055): for each input of an input
// unit or switch interface whether it is an edge input (a latching contact)
// or a button input (a momentary push button), and on the full input unit a
// reset to one of its three factory product modes; besides the common
// settings of control devices (CommonMapUI).

#include <array>
#include <cstdint>

#include "controls/common/control_site.h"
#include "controls/common/control_wrappers.h"
#include "views/forms/form_config_base.h"

class IInputUnitEngine;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QRadioButton;

namespace views {

namespace InputUnitFormId {
inline constexpr int ProductModeBox = 1110;
inline constexpr std::array<int, 3> ProductMode{1202, 1203, 1204};
// Per input 1..8: the Edge radio, the Button radio and the column label.
inline constexpr std::array<int, 8> Edge{1077, 1078, 1079, 1080, 1081, 1082, 1086, 1083};
inline constexpr std::array<int, 8> Button{1076, 1088, 1084, 1085, 1087, 1089, 1091, 1090};
inline constexpr std::array<int, 8> Label{1092, 1093, 1094, 1095, 1097, 1098, 1099, 1100};
}  // namespace InputUnitFormId

inline constexpr const char* kInputUnitHelpTopic = "using_quorell/cqr5355.htm";
inline constexpr const char* kProductModeQuestionFormat =
    "This will reset the input unit to factory mode %d, you will lose any non factory settings and the "
    "device will be un-grouped.\n\n%s";
inline constexpr std::array<const char*, 3> kProductModeTexts{
    "Mode 1 emulates a 235 Button panel.", "Mode 2 emulates a 236 Button panel.",
    "Mode 3 emulates a 235 Button panel with extra functionality."};

class CFormConfigCommonInputUnit final : public CFormConfigBase {
public:
    static constexpr int kInputs = 8;
    static constexpr int kEdge = 0;
    static constexpr int kButton = 1;
    static constexpr int kUnset = -1;

    // templateId: 101 (the full input unit) or 1055 (the mini units).
    CFormConfigCommonInputUnit(IFormHost* host, int templateId, QWidget* parent = nullptr);
    ~CFormConfigCommonInputUnit() override;

    void FillForm(int value) override;
    void Apply() override;
    void OpenHelpTopic() override;

    // The radios from the unit's mode byte, the inputs and infrared part by type.
    void FillInputModes();
    // The radios into the mode byte; written only when it changed.
    void WriteInputModes();
    // Mode 1..3: asks, then resets the full input unit to that factory mode.
    void SetProductMode(int mode);

    // The input count a type shows (0: as the template).
    static int ShownInputs(int deviceType);
    static bool ShowsInfrared(int deviceType);
    // The model byte of the panel that a product mode 1..3 emulates (0 for another mode).
    static uint8_t ProductModelByte(int mode);

    uint8_t GetRememberedModes() const { return modes_; }
    const controls::CCommonMapUI& GetCommonMap() const { return map_; }

protected:
    bool BuildForm() override;
    // Enter is Ok, wherever the focus is in the form.
    void keyPressEvent(QKeyEvent* event) override;

private:
    IInputUnitEngine* GetUnit() const;

    std::array<int, kInputs> radio_{kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, kUnset};
    std::array<bool, kInputs> shown_{};
    std::array<QButtonGroup*, kInputs> groups_{};
    std::array<QRadioButton*, kInputs> edge_{};
    std::array<QRadioButton*, kInputs> button_{};
    std::array<QLabel*, kInputs> labels_{};
    controls::CControlSite mapSite_;
    controls::CCommonMapUI map_;
    uint8_t modes_ = 0;
    int status_ = kUnset;
    QGroupBox* productMode_ = nullptr;
    QRadioButton* virtual_ = nullptr;
    QRadioButton* physical_ = nullptr;
    QLabel* version_ = nullptr;
    QPushButton* e2_ = nullptr;
};

}  // namespace views
