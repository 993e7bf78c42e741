/*
 * Edits the settings of one input key of a device and the description of that sub-device. FillForm
 * reads the key's record, passes it through Decode and hands it to the hosted KeyConfigUI control;
 * WriteToDevice takes the values back, runs them through Encode and writes only what changed.
 * stored_, firmware_ and descriptionRead_ are set by FillForm and are what a write compares with,
 * so a write relies on a fill before it. Apply and OK share WriteToDevice, whose false result
 * keeps the edits in the form.
 */
#include "views/forms/form_config_sub_device.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/common/dlu.h"
#include "controls/common/message_hook.h"
#include "controls/common/static_text.h"
#include "dali/dali_helpers.h"
#include "network/engine_interfaces.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_host.h"

namespace views {
namespace {

using namespace SubDeviceFormId;

constexpr int kMargin = 10;
// KeyConfigUI's page (261 x 102 dialog units) whole, and never below the control's own minimum.
constexpr int kKeysPageWidthDlu = 261;
constexpr int kKeysFrame = 4;
constexpr int kKeysMinWidth = 400;
constexpr int kKeysHeight = 320;
constexpr int kKeyConfigPageId = 101;  // KeyConfigUI's form view, the page inside it
constexpr int kDescribeLength = 115;
constexpr int kKeyMask = 0xFF;
constexpr int kFirmwareMajorShift = 8;
constexpr int kFirmwareMajorMask = 0xFF00;
constexpr int kFirmwareMinorMask = 0xFF;
constexpr int kMajorOne = 0x100;

constexpr uint8_t kModeMask = 0x07;
constexpr uint8_t kModeFive = 5;
// Bit 7 of a stored mode-five fade byte says that a fade time is set; the low seven bits carry it.
constexpr uint8_t kFadeFlag = 0x80;
constexpr uint8_t kStoredModeFive = 0x85;
// Has bit 7 clear, so Decode reads it back as fade time 0.
constexpr uint8_t kStoredNoFade = 7;
constexpr uint8_t kExtendedGroupFlags = 0x08;
constexpr uint16_t kInvalidKey = 0x8000;
constexpr int32_t kKeyType = 1;

}  // namespace

CFormConfigSubDevice::CFormConfigSubDevice(IFormHost* host, QWidget* parent)
    : CFormConfigBase(host, kTemplateId, parent) {}

CFormConfigSubDevice::~CFormConfigSubDevice() = default;

bool CFormConfigSubDevice::BuildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

    const int keysWidth = std::max(kKeysMinWidth, controls::DluToPxX(kKeysPageWidthDlu) + kKeysFrame);
    keysHolder_ = HostControl(keysSite_, keys_, KeyConfig, QSize(keysWidth, kKeysHeight), this);
    // The build fails here, before the other widgets are made, when the control cannot be hosted.
    if (keysHolder_ == nullptr) return false;
    layout->addWidget(keysHolder_);

    description_ = new QLineEdit(this);
    description_->setObjectName(ChildName(Description));
    description_->setMaxLength(kDescriptionLimit);
    QLabel* label = controls::NewStaticText(QStringLiteral("Tooltip Subdevice Description"), this);
    label->setObjectName(ChildName(DescriptionLabel));
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addStretch(1);
    version_ = MakeVersionLabel();
    row->addWidget(version_);
    layout->addLayout(row);
    layout->addWidget(description_);

    e2_ = AddClosingRows(layout);
    return true;
}

// KeyConfigUI lays its page out for the key and the user mode it shows: the holder takes that
// page whole (never less wide than the template), so that nothing of it is cut or scrolls.
void CFormConfigSubDevice::FitKeysHolder() {
    QWidget* window = keysSite_.Window();
    const auto* view = window != nullptr
                           ? window->findChild<QScrollArea*>(controls::TemplateChildName(kKeyConfigPageId))
                           : nullptr;
    // Until the control has a window with its page in it, the holder keeps the size it has.
    if (keysHolder_ == nullptr || view == nullptr || view->widget() == nullptr) return;
    const QSize page = view->widget()->size();
    // Example: a page of 600 by 300 gives a holder of 604 by 304, provided 604 is the largest of
    // the three widths. The height has no lower limit.
    const QSize size(std::max({kKeysMinWidth, controls::DluToPxX(kKeysPageWidthDlu) + kKeysFrame,
                               page.width() + kKeysFrame}),
                     page.height() + kKeysFrame);
    if (keysHolder_->size() == size) return;
    keysHolder_->setFixedSize(size);
    window->resize(size);
}

// Turns the device's form of a record into the one the control shows. From kFirmware221 on, a
// stored mode of 0x85 with fade 0x83 shows as mode 5 with fade 3, and a fade byte without bit 7
// shows as 0. Other records pass unchanged.
CKeyData CFormConfigSubDevice::Decode(const CKeyData& stored, int firmware) {
    CKeyData shown = stored;
    if (firmware >= kFirmware221 && (stored.modeFlags & kModeMask) == kModeFive) {
        shown.fadeTime =
            (stored.fadeTime & kFadeFlag) != 0 ? static_cast<uint8_t>(stored.fadeTime & ~kFadeFlag) : 0;
        shown.modeFlags = kModeFive;
    }
    return shown;
}

// The way back from Decode: mode 5 with fade 3 becomes 0x85 with 0x83, and fade 0 becomes 7. The
// two must stay in step, or a key nobody touched would compare as changed and be written.
CKeyData CFormConfigSubDevice::Encode(const CKeyData& shown, int firmware) {
    CKeyData stored = shown;
    // Tested first, so an extended group address overrides the chosen mode at any firmware, and
    // its fade and group bytes are cleared.
    if (IsExtendedGroupAddress(stored.destination)) {
        stored.modeFlags = kExtendedGroupFlags;
        stored.fadeTime = 0;
        stored.groups1To8 = 0;
        stored.groups9To16 = 0;
    } else if (firmware >= kFirmware221 && (stored.modeFlags & kModeMask) == kModeFive) {
        stored.fadeTime =
            stored.fadeTime != 0 ? static_cast<uint8_t>(stored.fadeTime | kFadeFlag) : kStoredNoFade;
        stored.modeFlags = kStoredModeFive;
    }
    return stored;
}

void CFormConfigSubDevice::FillForm(int value) {
    ShowForUserMode(e2_);
    IDeviceEngine* engine = GetDevice();
    if (engine == nullptr) {
        SetContainerTitle(DeviceTitle());
        FocusTree();
        return;
    }
    // The low byte of the value is the key number; the sub-device's name below is looked up with
    // the whole value.
    const int key = value & kKeyMask;
    std::string input;
    engine->DescribeInput(key, 0, input);
    if (input.size() > static_cast<std::size_t>(kDescribeLength)) input.resize(kDescribeLength);
    const char* name = engine->GetName();
    // Addresses are shown counting from 1, so short address 0 appears as @1.
    SetContainerTitle(std::string(name != nullptr ? name : "") + " @" +
                      std::to_string(engine->GetShortAddress() + 1) + " " + input + " Properties");

    // Starts from a blank record, so nothing of a key shown earlier can remain in it.
    stored_ = CKeyData{kKeyType, 0, 0, 0, 0, 0, 0};
    engine->GetKeyData(key, stored_);
    controls::SetStaticText(version_, QString::fromStdString(FormatVersion()));
    const int version = GetVersion();
    // Major number in the high byte, minor in the low one, so versions compare as plain numbers:
    // major 1 with minor 7 gives 0x107.
    firmware_ = ((version >> kVersionMajorShift) & kVersionMinorMask) << kFirmwareMajorShift |
                (version & kVersionMinorMask);
    // stored_ keeps the device's form, because WriteToDevice compares it with an encoded record;
    // only this decoded copy goes to the control.
    const CKeyData shown = Decode(stored_, firmware_);
    keys_.SetKey(static_cast<int16_t>(shown.type), shown.modeFlags, shown.fadeTime, shown.destination,
                 shown.command, shown.groups1To8, shown.groups9To16);
    // Follows SetKey, which determines the page's layout, and precedes FitContainer, which needs
    // the holder's final size.
    FitKeysHolder();

    // A missing name reads as an empty description, so a field left empty does not count as a
    // change.
    descriptionRead_ = engine->GetSubDeviceName(value).value_or(std::string());
    description_->setText(QString::fromStdString(descriptionRead_).left(kDescriptionLimit));
    FitContainer();
    FocusTree();
}

bool CFormConfigSubDevice::CheckFirmware() {
    // Example: 0x106 is refused and 0x107 passes, as does any version whose major number is not 1.
    const bool old = (firmware_ & kFirmwareMajorMask) == kMajorOne && (firmware_ & kFirmwareMinorMask) < 7;
    if (!old) return true;
    // Lasts until the function returns and so spans the message box.
    CConfigurationFormContainer::BusyScope busy(GetContainer());
    controls::MessageBoxRequest request;
    request.parent = this;
    request.text =
        QString::fromStdString((Host() != nullptr ? Host()->GetAppName() : std::string()) + kOldFirmwareText);
    request.caption = QString::fromLatin1(kSubDeviceCaption);
    request.icon = QMessageBox::Warning;
    controls::ShowMessageBox(request);
    return false;
}

bool CFormConfigSubDevice::WriteToDevice() {
    IDeviceEngine* engine = GetDevice();
    if (engine == nullptr) return true;
    // Old firmware: the user is told that nothing is saved, and nothing is.
    if (!CheckFirmware()) return true;
    int16_t values[6] = {};
    keys_.GetKey(&values[0], &values[1], &values[2], &values[3], &values[4], &values[5]);
    // No valid command chosen: the edits stay in the form for the user to finish.
    if ((static_cast<uint16_t>(values[0]) & kInvalidKey) != 0) return false;
    const auto byte = [](int16_t v) { return static_cast<uint8_t>(v & kKeyMask); };
    // The type tells the control what the input is and is not stored in the
    // device: the record keeps the engine's, so that it compares equal.
    const CKeyData edited{stored_.type,    byte(values[0]), byte(values[1]), byte(values[2]),
                          byte(values[3]), byte(values[4]), byte(values[5])};
    const CKeyData stored = Encode(edited, firmware_);
    engine = GetDevice();  // the box may have waited
    if (engine == nullptr) return false;
    const int key = GetValue() & kKeyMask;
    // stored_ takes over the new record, so a second Apply without further edits compares equal
    // and sends nothing.
    if (stored.DiffersFrom(stored_)) {
        stored_ = stored;
        engine->SetKeyData(key, stored_);
        engine->WriteKey(key);
    }
    const std::string description = description_->text().left(kDescriptionLimit).toStdString();
    // Checked apart from the key, so a new description alone does not cause a key write.
    if (description != descriptionRead_) {
        engine->SetSubDeviceName(GetValue(), description.c_str());
        descriptionRead_ = description;
    }
    return true;
}

void CFormConfigSubDevice::Apply() {
    if (WriteToDevice()) CFormConfigBase::Apply();
}

void CFormConfigSubDevice::OnOK() {
    // A false result leaves the form open. With old firmware the result is true, so OK closes the
    // form once the warning has been shown.
    if (WriteToDevice()) {
        CFormConfigBase::Apply();
        CloseContainer();
    }
}

void CFormConfigSubDevice::OpenHelpTopic() {
    if (Host() != nullptr) Host()->ShowHelpTopic(kSubDeviceHelpTopic);
}

}  // namespace views
