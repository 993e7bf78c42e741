#pragma once

// The key form (template 1049): what one key or input of a control device
// sends, edited in KeyConfigUI, and the description its device window shows
// as the key's tooltip. The value handed to Attach is the sub-device index;
// its low byte is the key.
//
// Firmware 2.21 and later store a key of mode 5 with mode flags 0x85 and the
// fade time n | 0x80 (7 for n = 0); the form shows it as mode 5 with fade n and
// compares what the user leaves in the device's encoding, so an unchanged key
// is not written again.

#include <optional>
#include <string>

#include "controls/common/control_site.h"
#include "controls/common/control_wrappers.h"
#include "dali/key_data.h"
#include "views/forms/form_config_base.h"

class QLabel;
class QLineEdit;

namespace views {

namespace SubDeviceFormId {
inline constexpr int KeyConfig = 1073;
inline constexpr int Description = 1068;
inline constexpr int DescriptionLabel = 1069;
}  // namespace SubDeviceFormId

inline constexpr int kDescriptionLimit = 260;
inline constexpr const char* kSubDeviceHelpTopic = "using_quorell/cqr5342.htm";
inline constexpr const char* kSubDeviceCaption = "Sub-Device Configuration";
inline constexpr const char* kOldFirmwareText =
    " does not fully support controls with software versions below 1.07\n\nChanges will not be saved";

class CFormConfigSubDevice final : public CFormConfigBase {
public:
    static constexpr int kTemplateId = 1049;
    // Firmware numbers (major * 256 + minor).
    static constexpr int kFirmware107 = 0x107;
    static constexpr int kFirmware221 = 0x215;

    explicit CFormConfigSubDevice(IFormHost* host, QWidget* parent = nullptr);
    ~CFormConfigSubDevice() override;

    void FillForm(int value) override;
    // Writes the key when it changed and the description when it changed.
    void Apply() override;
    // Closes only when Apply wrote or had nothing to write.
    void OnOK() override;
    void OpenHelpTopic() override;

    // The record as the device stores it, and as the form shows it.
    static CKeyData Encode(const CKeyData& shown, int firmware);
    static CKeyData Decode(const CKeyData& stored, int firmware);

    int GetFirmware() const { return firmware_; }
    const controls::CKeyConfigUI& GetKeyControl() const { return keys_; }

protected:
    bool BuildForm() override;

private:
    // False when the form must stay open (old firmware, no valid key).
    bool WriteToDevice();
    // The firmware warning; false on 1.00 to 1.06.
    bool CheckFirmware();
    // The key control's holder as large as the page the control now shows.
    void FitKeysHolder();

    QWidget* keysHolder_ = nullptr;
    controls::CControlSite keysSite_;
    controls::CKeyConfigUI keys_;
    QLineEdit* description_ = nullptr;
    QLabel* version_ = nullptr;
    QPushButton* e2_ = nullptr;
    CKeyData stored_{1, 0, 0, 0, 0, 0, 0};
    std::string descriptionRead_;
    int firmware_ = 0;
};

}  // namespace views
