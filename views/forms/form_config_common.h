#pragma once

// The forms of control devices whose settings are the common ones of the
// maker's control devices (CommonMapUI, image bytes 7-9 and 11-14) and the
// Virtual/Physical choice: the control-panel form (template 1050: push-button,
// series, rotary and slider panels), the EnOcean gateway form (799, with the
// gateway's learning mode) and the PT2XX button-module form (801). They differ
// in the order Apply writes and in their Enter: on the two EnOcean forms it
// applies and closes, as Ok does.

#include <cstdint>

#include "controls/common/control_site.h"
#include "controls/common/control_wrappers.h"
#include "views/forms/form_config_base.h"

class IEnOceanEngine;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QVBoxLayout;

namespace views {

namespace CommonFormId {
inline constexpr int LearningModeBox = 1231;
inline constexpr int LearningMode = 1230;
}  // namespace CommonFormId

inline constexpr const char* kCommonHelpTopic = "using_quorell/cqr5342.htm";

// What the three forms share: the layout, the filling and the two Apply steps.
class CFormConfigCommonMap : public CFormConfigBase {
public:
    void FillForm(int value) override;

    const controls::CCommonMapUI& GetCommonMap() const { return commonMap_; }

protected:
    CFormConfigCommonMap(IFormHost* host, int templateId, QWidget* parent);
    bool BuildForm() override;
    // The form's own settings below the status (the gateway's learning mode).
    virtual void AddSettings(QVBoxLayout* /*column*/) {}
    // Fills them after the common map.
    virtual void FillSettings() {}
    // Enter closes as Ok does (the EnOcean forms).
    void MapEnterToOk();

    void WriteStatus();
    void WriteCommonMap() { ReadCommonMap(commonMap_); }

private:
    controls::CControlSite commonMapSite_;
    controls::CCommonMapUI commonMap_;
    QRadioButton* virtual_ = nullptr;
    QRadioButton* physical_ = nullptr;
    QLabel* version_ = nullptr;
    QPushButton* e2_ = nullptr;
    int status_ = -1;
};

class CFormConfigCommon final : public CFormConfigCommonMap {
public:
    static constexpr int kTemplateId = 1050;
    explicit CFormConfigCommon(IFormHost* host, QWidget* parent = nullptr);

    // The status before the common settings.
    void Apply() override;
    void OpenHelpTopic() override;
};

class CFormConfigEnOceanGateway final : public CFormConfigCommonMap {
public:
    static constexpr int kTemplateId = 799;
    explicit CFormConfigEnOceanGateway(IFormHost* host, QWidget* parent = nullptr);

    // The learning mode, the common settings, the status.
    void Apply() override;

    // The mode of a list entry (0 "Top is On" -> 2, 1 -> 1, 2 "Off" -> 0), -1
    // for no entry; and the entry of a mode, -1 for a mode the list lacks.
    static int ModeOfEntry(int entry);
    static int EntryOfMode(int mode);

protected:
    void AddSettings(QVBoxLayout* column) override;
    void FillSettings() override;

private:
    IEnOceanEngine* GetGateway() const;
    void WriteLearningMode();

    QComboBox* learningMode_ = nullptr;
    uint8_t mode_ = 0;
};

class CFormConfigPT2XX final : public CFormConfigCommonMap {
public:
    static constexpr int kTemplateId = 801;
    explicit CFormConfigPT2XX(IFormHost* host, QWidget* parent = nullptr);

    // The common settings, the status.
    void Apply() override;
};

}  // namespace views
