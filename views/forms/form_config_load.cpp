/*
 * Edits the settings of a load device: fades, groups, levels, blind travel, converter output,
 * emergency level and status. FillForm first decides by type and firmware which controls apply,
 * then turns the image bytes into percentages and selections. While the user edits, the numbers
 * live in levels_, which the edit fields and spin buttons change through references. Apply and
 * OnOK both go through WriteToDevice, which has ValidateLevels correct or refuse values before
 * WriteLevels sets the bytes and WriteE2 is asked to write them. Because messages can wait for the
 * user, the engine is fetched again after each step that may show one.
 */
#include "views/forms/form_config_load.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/common/static_text.h"
#include "controls/common/message_hook.h"
#include "dali/dali_helpers.h"
#include "dali/dali_texts.h"
#include "dali/device_type.h"
#include "dali/e2_layout.h"
#include "network/engine_interfaces.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_host.h"
#include "views/forms/spin_button.h"
#include "views/common/wait_cursor.h"

namespace views {
namespace {

using namespace LoadFormId;

// The list index is the number stored in the fade time byte, so the sixteen entries must stay in
// this order; a stored 4 selects "2 seconds".
constexpr std::array<const char*, 16> kFadeTimes{"0 seconds",  "0.5 seconds", "1 second",   "1.5 seconds",
                                                 "2 seconds",  "3 seconds",   "4 seconds",  "6 seconds",
                                                 "8 seconds",  "12 seconds",  "16 seconds", "22 seconds",
                                                 "32 seconds", "45 seconds",  "1 minute",   "1.5 minutes"};
// Ordered like the fade times: the index is the stored number, so 7 selects "45 steps/second".
constexpr std::array<const char*, 16> kFadeRates{
    "Not Applicable",   "360 steps/second", "250 steps/second", "180 steps/second",
    "120 steps/second", "90 steps/second",  "60 steps/second",  "45 steps/second",
    "30 steps/second",  "20 steps/second",  "15 steps/second",  "10 steps/second",
    "8 steps/second",   "5 steps/second",   "4 steps/second",   "3 steps/second"};
constexpr std::array<const char*, 3> kBlindModes{"On/Off & Direction (closed=down)",
                                                 "On/Off & Direction (closed=up)", "Open & Close"};
// The blind mode bits of each list entry (mode bits 1 select nothing).
constexpr std::array<uint8_t, 3> kBlindModeBits{0, 2, 3};
constexpr uint8_t kBlindModeMask = 0x03;
// Covers the two mode bits and the switch-off bit, that is, all the bits this form edits; the
// upper five are carried over from the device.
constexpr uint8_t kBlindLowBits = 0x07;
constexpr uint8_t kBlindSwitchOffBit = 0x04;

constexpr int kEmergencyVersionLimit = 0x40000;

// The first firmware version that switches "Power On Last Level" back on, as the user reads it.
std::string FixedFirmwareVersion(int type) {
    const DeviceCatalogueRow* row = FindDeviceType(type);
    const int version = row != nullptr ? row->legacyFirmwareLast + 1 : 0;
    char text[16];
    // The upper 16 bits are the major number and the lower 16 the minor one, padded to two digits:
    // 0x20004 + 1 gives "2.05". An unknown type gives "0.00".
    std::snprintf(text, sizeof text, "%d.%02d", version >> 16, version & 0xFFFF);
    return text;
}

constexpr int kSerialHigh = 7;  // bytes 7-9: the serial number of the maker's gear
constexpr int kEmergencyByte = 62;
constexpr uint8_t kNibble = 0x0F;
constexpr int kHighByteShift = 16;
constexpr int kMiddleByteShift = 8;
constexpr int kCheckColumn = 3;
// In the system failure, power-on and emergency bytes this value stands for "no level set", so a
// real level must stay at or below kHighestArc.
constexpr uint8_t kByteIgnore = 255;
constexpr uint8_t kHighestArc = 254;
constexpr uint8_t kOutputBit = 0x01;
constexpr double kFullPercent = 100.0;
constexpr double kPercentStep = 0.1;
constexpr double kRunTimeMin = 1;
constexpr double kRunTimeMax = 256;
constexpr int kTenths = 10;
constexpr int kWriteStart = 0;
constexpr int kWriteCount = 127;

constexpr int kMargin = 10;
constexpr int kEditWidth = 46;
constexpr int kListWidth = 150;
constexpr int kGroupsWidth = 206;
constexpr int kGroupsHeight = 104;

// The type of the last argument picks the overload, and the format must match: %1.1f for a double,
// %u for an unsigned. Each overload adds kMadeLegalText as the final argument, so each format
// needs a closing %s.
std::string Format(const char* format, const char* a, double b) {
    char text[512];
    std::snprintf(text, sizeof text, format, a, b, kMadeLegalText);
    return text;
}
std::string Format(const char* format, const char* a) {
    char text[512];
    std::snprintf(text, sizeof text, format, a, kMadeLegalText);
    return text;
}
std::string Format(const char* format, const char* a, unsigned b) {
    char text[512];
    std::snprintf(text, sizeof text, format, a, b, kMadeLegalText);
    return text;
}

// Truncates to whole tenths, so that two levels can be compared at the precision shown: 3.04 and
// 3.01 both give 30.
int Tenths(double value) { return static_cast<int>(value * kTenths); }

// A level with one decimal, as the physical minimum shows ("1.0"), and the
// value that text reads back as.
std::string OneDecimal(double& value) {
    char text[32];
    std::snprintf(text, sizeof text, "%1.1f", value);
    // Reading the text back makes the number equal what is shown: 0.96 prints as "1.0" and becomes
    // 1.0.
    value = std::strtod(text, nullptr);
    return text;
}

// A level in percent as an arc level 0..254 (0 % is off).
uint8_t ArcOf(double percent) {
    // The cap at 254 keeps a percentage from turning into 255, which would be read back as the
    // ignore marker.
    return static_cast<uint8_t>(std::min<uint16_t>(PercentToArcLevel(percent), kHighestArc));
}

uint8_t ByteOf(const IDeviceEngine* engine, int offset, uint8_t fallback = 0) {
    uint8_t value = fallback;
    // The result of GetByte is dropped: callers get whatever value holds afterwards, and without
    // an engine that is the fallback.
    if (engine != nullptr) (void)engine->GetByte(offset, value);
    return value;
}

}  // namespace

CFormConfigLoad::CFormConfigLoad(IFormHost* host, QWidget* parent)
    : CFormConfigBase(host, kTemplateId, parent) {}

CFormConfigLoad::~CFormConfigLoad() = default;

ILoadEngine* CFormConfigLoad::GetLoad() const {
    return GetEngine() != nullptr ? GetDevice()->GetInterfaces().load : nullptr;
}

// Makes an edit field and its spin button for one number. Both handlers keep a reference to value,
// so it must live as long as the widgets; the callers pass fields of levels_. Only the edit is
// returned, and the spin button is found later by its id.
QLineEdit* CFormConfigLoad::MakeLevelEdit(int id, int spinId, double& value, double maximum, bool percent) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(ChildName(id));
    edit->setFixedWidth(kEditWidth);
    edit->setAlignment(Qt::AlignRight);
    // textEdited fires for typing but not for setText, so filling or correcting a field from code
    // does not run OnEditUpdate.
    QObject::connect(edit, &QLineEdit::textEdited, this,
                     [edit, &value, maximum] { OnEditUpdate(edit, value, maximum); });
    auto* spin = new CSpinButton(spinId, this);
    spin->SetHandler([edit, &value, percent](int delta) {
        // Percentages move between 0 and 100 in steps of 0.1, the run time between 1 and 256 in
        // whole seconds.
        if (percent) {
            OnSpin(edit, value, delta, 0.0, kFullPercent, kPercentStep, true);
        } else {
            OnSpin(edit, value, delta, kRunTimeMin, kRunTimeMax, 1.0, false);
        }
    });
    return edit;
}

// Creates the controls for every kind of load at once; ShowControls later hides the groups that
// the attached type does not have.
bool CFormConfigLoad::BuildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

    // Long address and version.
    auto* top = new QHBoxLayout;
    longAddressLabel_ = controls::NewStaticText(QStringLiteral("Random Address"), this);
    longAddressLabel_->setObjectName(ChildName(LongAddressLabel));
    longAddress_ = new QLineEdit(this);
    longAddress_->setObjectName(ChildName(LongAddress));
    longAddress_->setReadOnly(true);
    longAddress_->setFixedWidth(kListWidth / 2 + kEditWidth);
    version_ = MakeVersionLabel();
    top->addWidget(longAddressLabel_);
    top->addWidget(longAddress_);
    top->addStretch(1);
    top->addWidget(version_);
    layout->addLayout(top);

    auto* middle = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    middle->addLayout(left);
    middle->addLayout(right);
    layout->addLayout(middle);

    // Fades.
    auto* fades = new QGridLayout;
    fadeTime_ = new QComboBox(this);
    fadeTime_->setObjectName(ChildName(FadeTime));
    for (const char* t : kFadeTimes) fadeTime_->addItem(QString::fromLatin1(t));
    fadeRate_ = new QComboBox(this);
    fadeRate_->setObjectName(ChildName(FadeRate));
    for (const char* t : kFadeRates) fadeRate_->addItem(QString::fromLatin1(t));
    fadeTime_->setFixedWidth(kListWidth);
    fadeRate_->setFixedWidth(kListWidth);
    fades->addWidget(controls::NewStaticText(QStringLiteral("Fade Time"), this), 0, 0);
    fades->addWidget(fadeTime_, 0, 1);
    fades->addWidget(controls::NewStaticText(QStringLiteral("Fade Rate"), this), 1, 0);
    fades->addWidget(fadeRate_, 1, 1);
    left->addLayout(fades);

    // Groups.
    QGroupBox* groupsBox = MakeGroup(GroupsBox, "Exists in Groups");
    auto* groupsLayout = new QVBoxLayout(groupsBox);
    QWidget* groupsHolder =
        HostControl(groupsSite_, groups_, Groups, QSize(kGroupsWidth, kGroupsHeight), groupsBox);
    // Stopping here leaves the level, blind, output and emergency controls uncreated, and the
    // filling code uses those without checking, so the form must not be filled after a false
    // result.
    if (groupsHolder == nullptr) return false;
    groupsLayout->addWidget(groupsHolder);
    left->addWidget(groupsBox);

    // Levels.
    QGroupBox* levelsBox = MakeGroup(LevelsBox, "Levels %");
    auto* levels = new QGridLayout(levelsBox);
    // The backslash splits the two question marks before the bracket, which could otherwise be
    // read as a trigraph and replaced by a square bracket. ShowControls overwrites the text with
    // the real minimum.
    minimumLabel_ = controls::NewStaticText(QStringLiteral("Min (physical ?.?\?)"), levelsBox);
    minimumLabel_->setObjectName(ChildName(MinimumLabel));
    minimum_ = MakeLevelEdit(Minimum, MinimumSpin, levels_.minimum, kFullPercent, true);
    maximum_ = MakeLevelEdit(Maximum, MaximumSpin, levels_.maximum, kFullPercent, true);
    systemFailure_ =
        MakeLevelEdit(SystemFailure, SystemFailureSpin, levels_.systemFailure, kFullPercent, true);
    powerOn_ = MakeLevelEdit(PowerOn, PowerOnSpin, levels_.powerOn, kFullPercent, true);
    systemFailureIgnore_ = new QCheckBox(QStringLiteral("System Failure Ignore"), levelsBox);
    systemFailureIgnore_->setObjectName(ChildName(SystemFailureIgnore));
    powerOnLastLevel_ = new QCheckBox(QStringLiteral("Power On Last Level"), levelsBox);
    powerOnLastLevel_->setObjectName(ChildName(PowerOnLastLevel));
    struct Row {
        QWidget* label;
        QLineEdit* edit;
        int spin;
        QCheckBox* check;
    };
    // One line per level: label, field, spin button id and an optional check box for the fourth
    // column. The fields must already exist, since the loop below looks up their spin buttons by
    // id.
    const Row rows[] = {
        {minimumLabel_, minimum_, MinimumSpin, nullptr},
        {controls::NewStaticText(QStringLiteral("Max"), levelsBox), maximum_, MaximumSpin, nullptr},
        {controls::NewStaticText(QStringLiteral("System Failure"), levelsBox), systemFailure_,
         SystemFailureSpin, systemFailureIgnore_},
        {controls::NewStaticText(QStringLiteral("Power On"), levelsBox), powerOn_, PowerOnSpin,
         powerOnLastLevel_},
    };
    int r = 0;
    for (const Row& row : rows) {
        levels->addWidget(row.label, r, 0);
        levels->addWidget(row.edit, r, 1);
        levels->addWidget(Child<CSpinButton>(row.spin), r, 2);
        if (row.check != nullptr) levels->addWidget(row.check, r, kCheckColumn);
        ++r;
    }
    levels->setColumnStretch(kCheckColumn, 1);
    right->addWidget(levelsBox);
    // clicked reports user action and not setChecked, so code that changes a box itself has to
    // call UpdateEnabling afterwards, as FillValues and ValidateLevels do.
    QObject::connect(systemFailureIgnore_, &QCheckBox::clicked, this, [this] { UpdateEnabling(); });
    QObject::connect(powerOnLastLevel_, &QCheckBox::clicked, this, [this] { UpdateEnabling(); });

    // Blind controller.
    blindBox_ = MakeGroup(BlindBox, "Blind Settings");
    auto* blind = new QGridLayout(blindBox_);
    blindMode_ = new QComboBox(blindBox_);
    blindMode_->setObjectName(ChildName(BlindMode));
    for (const char* t : kBlindModes) blindMode_->addItem(QString::fromLatin1(t));
    auto* runLabel = controls::NewStaticText(QStringLiteral("Run Time (seconds)"), blindBox_);
    runLabel->setObjectName(ChildName(RunTimeLabel));
    runTime_ = MakeLevelEdit(RunTime, RunTimeSpin, levels_.runTime, kRunTimeMax, false);
    dontSwitchOff_ = new QCheckBox(QStringLiteral("Don't switch off at end of travel"), blindBox_);
    dontSwitchOff_->setObjectName(ChildName(DontSwitchOff));
    blind->addWidget(blindMode_, 0, 0, 1, 3);
    blind->addWidget(runLabel, 1, 0);
    blind->addWidget(runTime_, 1, 1);
    blind->addWidget(Child<CSpinButton>(RunTimeSpin), 1, 2);
    blind->addWidget(dontSwitchOff_, 2, 0, 1, 3);
    right->addWidget(blindBox_);

    // Output of converters.
    outputBox_ = MakeGroup(OutputBox, "Output");
    auto* output = new QHBoxLayout(outputBox_);
    // Sink and Source have the same parent, so Qt makes them exclusive without a button group.
    sink_ = new QRadioButton(QStringLiteral("Sink"), outputBox_);
    sink_->setObjectName(ChildName(Sink));
    source_ = new QRadioButton(QStringLiteral("Source"), outputBox_);
    source_->setObjectName(ChildName(Source));
    output->addWidget(sink_);
    output->addWidget(source_);
    right->addWidget(outputBox_);

    // Emergency light level.
    emergencyBox_ = MakeGroup(EmergencyBox, "Emergency Light Level");
    auto* emergency = new QHBoxLayout(emergencyBox_);
    emergencyEnabled_ = new QCheckBox(QStringLiteral("Enabled"), emergencyBox_);
    emergencyEnabled_->setObjectName(ChildName(EmergencyEnabled));
    emergencyLevel_ = MakeLevelEdit(EmergencyLevel, EmergencySpin, levels_.emergency, kFullPercent, true);
    emergencyPercent_ = controls::NewStaticText(QStringLiteral("%"), emergencyBox_);
    emergencyPercent_->setObjectName(ChildName(EmergencyPercent));
    emergency->addWidget(emergencyEnabled_);
    emergency->addWidget(emergencyLevel_);
    emergency->addWidget(Child<CSpinButton>(EmergencySpin));
    emergency->addWidget(emergencyPercent_);
    emergency->addStretch(1);
    right->addWidget(emergencyBox_);
    QObject::connect(emergencyEnabled_, &QCheckBox::clicked, this, [this] { UpdateEnabling(); });

    // Status.
    QGroupBox* status = MakeStatusGroup(Qt::Horizontal, virtual_, physical_);
    left->addWidget(status);
    left->addStretch(1);
    right->addStretch(1);

    e2_ = AddClosingRows(layout);
    return true;
}

// ---- attach ----

void CFormConfigLoad::FillForm(int) {
    if (GetEngine() != nullptr) {
        SetContainerTitle(DeviceTitle());
        // ShowControls must run before FillValues: it sets the enabled state of the "Power On Last
        // Level" box, which FillValues may then override for a stored last level.
        ShowControls();
        FillValues();
        // The index is not remembered here; WriteToDevice reads the radio buttons instead.
        int index = 1;
        InitStatus(virtual_, physical_, index);
    }
    FitContainer();
    FocusTree();
}

bool CFormConfigLoad::HasEmergencyLevel() const {
    const int type = GetDeviceType();
    if (!HasLoadFlag(type, device_catalogue::kEmergencyLevel)) return false;
    const int version = GetVersion();
    // The limit itself is excluded, so 0x40000 does not qualify but 0x40001 does. A version of 0
    // is accepted too.
    return version == 0 || version > kEmergencyVersionLimit;
}

void CFormConfigLoad::ShowControls() {
    ILoadEngine* load = GetLoad();
    const int type = GetDeviceType();
    // Without a load interface the physical minimum is 0.0, so the check in ValidateLevels then
    // only catches negative minimums.
    levels_.physicalMinimum =
        load != nullptr ? ArcLevelToPercent(static_cast<int16_t>(load->GetPhysicalMinimumLevel())) : 0.0;
    char label[64];
    std::snprintf(label, sizeof label, "Min (physical %1.1f)", levels_.physicalMinimum);
    controls::SetStaticText(minimumLabel_, QString::fromLatin1(label));

    // Types below kFirstProduct get no E2 button, and the last-level box appears only for a relay
    // or for gear that reports support for it.
    if (type < DeviceTypeId::kFirstProduct) {
        e2_->setVisible(false);
        powerOnLastLevel_->setVisible(type == DeviceTypeId::kDaliRelay ||
                                      (load != nullptr && load->SupportsPowerOnLastLevel()));
        // Clearing the flag makes ValidateLevels skip its two legacy firmware checks for these
        // types.
        legacyFirmware_ = false;
    } else {
        e2_->setVisible(true);
        powerOnLastLevel_->setVisible(true);
        legacyFirmware_ = load != nullptr && load->HasLegacyFirmware();
        // Legacy firmware cannot switch the setting back on, so the box starts disabled;
        // FillValues enables it again if the device currently has it on.
        powerOnLastLevel_->setEnabled(!legacyFirmware_);
    }
    outputBox_->setVisible(load != nullptr && load->HasOutputSinkSource());
    blindBox_->setVisible(type == DeviceTypeId::kBlindChannel);
    emergencyBox_->setVisible(HasEmergencyLevel());
    // Comes last so that it overrides the visibility set above: outside maker mode the E2 button
    // is hidden for every type.
    if (!IsMakerMode(GetUserMode())) e2_->setVisible(false);
}

void CFormConfigLoad::FillValues() {
    IDeviceEngine* engine = GetDevice();
    ILoadEngine* load = GetLoad();
    const int type = GetDeviceType();

    const bool standard = IsStandardLoadType(type);
    // Standard loads show their random address, the others the serial number; both are read as
    // three consecutive bytes from this offset.
    const int first = standard ? LoadImage::kRandomHigh : kSerialHigh;
    controls::SetStaticText(longAddressLabel_,
                            standard ? QStringLiteral("Random Address") : QStringLiteral("Serial Number"));
    // The first byte is the most significant: 0x12, 0x34, 0x56 become 0x123456.
    const uint32_t address = static_cast<uint32_t>(ByteOf(engine, first)) << kHighByteShift |
                             static_cast<uint32_t>(ByteOf(engine, first + 1)) << kMiddleByteShift |
                             ByteOf(engine, first + 2);
    longAddress_->setText(QString::fromStdString(FormatLongAddress(address)));

    const bool blind = type == DeviceTypeId::kBlindChannel;
    if (!blind) {
        // Only the low four bits select an entry, which keeps the index within the sixteen list
        // entries.
        fadeRate_->setCurrentIndex(ByteOf(engine, LoadImage::kFadeRate) & kNibble);
        fadeTime_->setCurrentIndex(ByteOf(engine, LoadImage::kFadeTime) & kNibble);
    }
    // A blind channel does not use the fades, so the lists are disabled and WriteLevels leaves
    // both bytes alone.
    fadeRate_->setEnabled(!blind);
    fadeTime_->setEnabled(!blind);

    levels_.minimum = ArcLevelToPercent(ByteOf(engine, LoadImage::kMinLevel));
    if (blind) {
        // The whole byte is kept, because WriteLevels needs its upper bits again.
        blindFlags_ = ByteOf(engine, LoadImage::kBlindByteA);
        const uint8_t mode = blindFlags_ & kBlindModeMask;
        // Searches for the bits rather than using them as an index: 3 is found at position 2,
        // "Open & Close", while 1 is not found and clears the selection.
        const auto it = std::find(kBlindModeBits.begin(), kBlindModeBits.end(), mode);
        blindMode_->setCurrentIndex(it != kBlindModeBits.end() ? static_cast<int>(it - kBlindModeBits.begin())
                                                               : -1);
        // The box is worded as a negation, so a clear bit ticks it and a set bit leaves it
        // unticked.
        dontSwitchOff_->setChecked((blindFlags_ & kBlindSwitchOffBit) == 0);
        // The byte holds the run time minus one, which lets 0..255 stand for 1..256 seconds: a
        // stored 29 shows as 30.
        levels_.runTime = ByteOf(engine, LoadImage::kBlindByteB) + 1.0;
    }
    levels_.maximum = ArcLevelToPercent(ByteOf(engine, LoadImage::kMaxLevel));
    const uint8_t failure = ByteOf(engine, LoadImage::kSystemFailureLevel);
    levels_.systemFailure = ArcLevelToPercent(failure);
    systemFailureIgnore_->setChecked(failure == kByteIgnore);
    // The byte as read is kept so that ValidateLevels can tell whether the user is switching last
    // level off or the level to 0, as opposed to the device already being set that way.
    powerOnByte_ = ByteOf(engine, LoadImage::kPowerOnLevel);
    levels_.powerOn = ArcLevelToPercent(powerOnByte_);
    powerOnLastLevel_->setChecked(powerOnByte_ == kByteIgnore);
    // With last level the box can be unticked (legacy firmware asks first), except on blind controllers.
    if (powerOnByte_ == kByteIgnore) powerOnLastLevel_->setEnabled(type != DeviceTypeId::kBlindChannel);

    groups_.SetGroups1To8(ByteOf(engine, LoadImage::kGroupsLow));
    groups_.SetGroups9To16(ByteOf(engine, LoadImage::kGroupsHigh));

    if (load != nullptr && load->HasOutputSinkSource()) {
        // Kept whole, since only its lowest bit belongs to Sink/Source and the other bits must
        // survive the write.
        outputByte_ = ByteOf(engine, LoadImage::kOutputConfig);
        (outputByte_ & kOutputBit ? source_ : sink_)->setChecked(true);
    }
    if (HasEmergencyLevel()) {
        // The fallback is the ignore marker, so without an engine the emergency level shows as not
        // enabled.
        const uint8_t b = ByteOf(engine, kEmergencyByte, kByteIgnore);
        emergencyEnabled_->setChecked(b != kByteIgnore);
        // A disabled emergency level has no percentage of its own; the field then offers that of
        // the highest level, 254.
        levels_.emergency = ArcLevelToPercent(b == kByteIgnore ? kHighestArc : b);
    }
    // Needed because the setChecked calls above do not emit clicked, so the fields would otherwise
    // keep the enabled state of the previous filling.
    UpdateEnabling();
    ShowLevels();
    std::string version = FormatVersion();
    // Settings whose reading broke off are the program's defaults, and say so.
    if (engine && engine->IsNotRead() && !engine->IsMissing()) version += "  (settings not read)";
    // Gear of several device types (DALI-2) shows them all beside its version.
    if (const std::vector<uint8_t> types = engine ? engine->GetDaliDeviceTypes() : std::vector<uint8_t>{};
        types.size() > 1) {
        version += "  (DALI device types";
        // For the types 6 and 8 the text ends in "(DALI device types 6, 8)".
        for (std::size_t i = 0; i < types.size(); ++i) version += (i ? ", " : " ") + std::to_string(types[i]);
        version += ")";
    }
    controls::SetStaticText(version_, QString::fromStdString(version));
}

// Writes all six fields, including those in hidden groups, so no field keeps a number from a
// device shown earlier.
void CFormConfigLoad::ShowLevels() {
    SetEditValue(minimum_, levels_.minimum);
    SetEditValue(maximum_, levels_.maximum);
    SetEditValue(systemFailure_, levels_.systemFailure);
    SetEditValue(powerOn_, levels_.powerOn);
    SetEditValue(runTime_, levels_.runTime);
    SetEditValue(emergencyLevel_, levels_.emergency);
}

void CFormConfigLoad::UpdateEnabling() {
    // A field and its spin button change the same number, so they are enabled and disabled
    // together.
    const auto enable = [this](QLineEdit* edit, int spin, bool on) {
        edit->setEnabled(on);
        Child<CSpinButton>(spin)->setEnabled(on);
    };
    enable(systemFailure_, SystemFailureSpin, !systemFailureIgnore_->isChecked());
    enable(powerOn_, PowerOnSpin, !powerOnLastLevel_->isChecked());
    enable(emergencyLevel_, EmergencySpin, emergencyEnabled_->isChecked());
    emergencyPercent_->setEnabled(emergencyEnabled_->isChecked());
}

// ---- checks and writes ----

QMessageBox::StandardButton CFormConfigLoad::Ask(const char* caption, const std::string& text,
                                                 QMessageBox::StandardButtons buttons) {
    // The container stays marked busy for as long as the message box is open and is released when
    // this function returns.
    CConfigurationFormContainer::BusyScope busy(GetContainer());
    controls::MessageBoxRequest request;
    request.parent = this;
    request.text = QString::fromStdString(text);
    request.caption = QString::fromLatin1(caption);
    request.icon = QMessageBox::Warning;
    request.buttons = buttons;
    return controls::ShowMessageBox(request);
}

// Checks the levels in a fixed order and stops at the first one it has to report, having already
// put a legal value into the field; the user sees the correction and has to confirm again. The
// minimum comes first because the maximum and power-on checks compare with it.
bool CFormConfigLoad::ValidateLevels() {
    const int type = GetDeviceType();
    Levels& l = levels_;
    // A value made legal shows as the value it was made equal to shows (the
    // physical minimum with one decimal, the minimum as its field shows it),
    // a limit as a level shows; the fields the check did not change keep
    // what they show.
    const auto legal = [](QLineEdit* edit, double& value, bool oneDecimal) {
        std::string text;
        if (oneDecimal) {
            // Either way the number is read back from its text, so that the value written later is
            // the one the user sees.
            text = OneDecimal(value);
        } else {
            text = FormatValue(value);
            value = std::strtod(text.c_str(), nullptr);
        }
        edit->setText(QString::fromStdString(text));
    };
    // A value copied from the minimum is shown with a decimal if the minimum's own field has one,
    // so the two look alike.
    const auto likeMinimum = [this] { return minimum_->text().contains(QLatin1Char('.')); };
    // Always returns false, so that a check can report and leave in one statement.
    const auto fail = [this](const char* caption, const std::string& text) {
        (void)Ask(caption, text, QMessageBox::Ok);
        return false;
    };
    // A percentage outside 0..100 is set to the bound it passed and reported:
    // true when it was.
    const auto outsidePercent = [&](QLineEdit* edit, double& value, const char* name, bool below) {
        // Looks at one bound per call; a caller that needs both bounds calls it twice. The result
        // is true when the value was outside, the opposite of what ValidateLevels returns.
        if (below ? value >= 0 : value <= kFullPercent) return false;
        value = below ? 0 : kFullPercent;
        legal(edit, value, false);
        (void)fail(name, below ? Format("The %s cannot have a value below 0%%.\n\n%s", name)
                               : Format("The %s cannot have a value above 100%%.\n\n%s", name));
        return true;
    };

    // 1. Minimum Level.
    constexpr const char* kMinimumName = "Minimum Level";
    if (l.physicalMinimum > l.minimum) {
        const double old = l.minimum;
        l.minimum = l.physicalMinimum;
        legal(minimum_, l.minimum, true);
        // Rounding can put the corrected value just under the physical minimum again: 3.04 is
        // shown and stored as 3.0. The next check corrects it once more, but the tenths are equal
        // (30 and 30), so no message appears. Without this comparison the form could never be
        // applied.
        if (Tenths(old) != Tenths(l.minimum)) {
            return fail(
                kMinimumName,
                Format("The %s cannot have a value below the Physical Minimum Level of %1.1f%%.\n\n%s",
                       kMinimumName, l.physicalMinimum));
        }
    } else if (outsidePercent(minimum_, l.minimum, kMinimumName, false)) {
        return false;
    }
    // 2. Blind Run Time.
    if (type == DeviceTypeId::kBlindChannel) {
        constexpr const char* kRunName = "Blind Run Time";
        // Keeping the run time within 1..256 is what lets WriteLevels store it minus one in a
        // single byte.
        if (l.runTime < kRunTimeMin) {
            l.runTime = kRunTimeMin;
            legal(runTime_, l.runTime, false);
            return fail(kRunName, Format("The %s cannot have a value below %u.\n\n%s", kRunName,
                                         static_cast<unsigned>(kRunTimeMin)));
        }
        if (l.runTime > kRunTimeMax) {
            l.runTime = kRunTimeMax;
            legal(runTime_, l.runTime, false);
            return fail(kRunName, Format("The %s cannot have a value above %u.\n\n%s", kRunName,
                                         static_cast<unsigned>(kRunTimeMax)));
        }
    }
    // 3. Maximum Level.
    constexpr const char* kMaximumName = "Maximum Level";
    // Uses the minimum after its own correction, so a raised minimum can lift the maximum with it.
    // Equal values are allowed.
    if (l.maximum < l.minimum) {
        l.maximum = l.minimum;
        legal(maximum_, l.maximum, likeMinimum());
        return fail(kMaximumName,
                    Format("The %s cannot have a value below the Minimum Level of %1.1f%%.\n\n%s",
                           kMaximumName, l.minimum));
    }
    // The lower bound needs no test: the maximum is at least the minimum here.
    if (outsidePercent(maximum_, l.maximum, kMaximumName, false)) return false;
    // 4. System Failure Level (also while it is ignored).
    constexpr const char* kFailureName = "System Failure Level";
    // The two calls cannot both report, because the first returns true after setting the level to
    // 0 and the second is then skipped.
    if (outsidePercent(systemFailure_, l.systemFailure, kFailureName, true) ||
        outsidePercent(systemFailure_, l.systemFailure, kFailureName, false)) {
        return false;
    }
    // 5. Power On Level.
    constexpr const char* kPowerOnName = "Power On Level";
    // Here the power-on level must not be below the minimum. For relays and for types from
    // kFirstProduct on it may be, down to 0 %.
    if (type < DeviceTypeId::kFirstProduct && type != DeviceTypeId::kDaliRelay) {
        if (l.powerOn < l.minimum) {
            const double old = l.powerOn;
            l.powerOn = l.minimum;
            legal(powerOn_, l.powerOn, likeMinimum());
            // As with the minimum, a difference that vanishes at one decimal is corrected without
            // a message.
            if (Tenths(old) != Tenths(l.powerOn)) {
                return fail(kPowerOnName,
                            Format("The %s cannot have a value below the Minimum Level %1.1f%%.\n\n%s",
                                   kPowerOnName, l.minimum));
            }
        }
    } else if (outsidePercent(powerOn_, l.powerOn, kPowerOnName, true)) {
        return false;
    }
    if (outsidePercent(powerOn_, l.powerOn, kPowerOnName, false)) return false;
    // The remaining checks concern legacy firmware, so for other devices the levels are accepted
    // at this point.
    if (!legacyFirmware_) return true;

    bool valid = true;
    ILoadEngine* load = GetLoad();
    const char* typeName = load != nullptr ? load->GetTypeName() : "";
    const std::string legacyVersion = FixedFirmwareVersion(type);
    // 6. Switching "Power On Last Level" off on legacy firmware.
    if (!powerOnLastLevel_->isChecked() && powerOnByte_ == kByteIgnore) {
        char text[768];
        std::snprintf(
            text, sizeof text,
            "You have unchecked 'Power On Last Level', %ss with software version below %s will allow this "
            "setting to be switched off but it can only be switched back on with special programming.\n\n"
            "Are you sure you want to switch off 'Power On Last Level'?",
            typeName, legacyVersion.c_str());
        // Any answer but Yes ticks the box again. The code then goes on to the next check instead
        // of returning, and the false result is carried in valid.
        if (Ask(kPowerOnName, text) != QMessageBox::Yes) {
            powerOnLastLevel_->setChecked(true);
            // setChecked does not emit clicked, so the power-on field has to be disabled again by
            // hand.
            UpdateEnabling();
            valid = false;
        }
    }
    // 7. A power-on level of 0 on legacy firmware.
    if (l.powerOn == 0 && powerOnByte_ != 0) {
        // A level of 0 is raised to the minimum unless the device already held 0, which is left as
        // it is.
        l.powerOn = l.minimum;
        legal(powerOn_, l.powerOn, likeMinimum());
        char text[768];
        std::snprintf(
            text, sizeof text,
            "%ss with software version below %s cannont have a %s level set to below its minimum level."
            "\n\n%s",
            typeName, legacyVersion.c_str(), kPowerOnName, kMadeLegalText);
        return fail(kPowerOnName, text);
    }
    // False only when the question above was declined; every corrected and reported level has
    // returned earlier.
    return valid;
}

bool CFormConfigLoad::WriteLevels() {
    // With no engine there is nothing to write, and that counts as success.
    if (GetEngine() == nullptr) return true;
    if (!ValidateLevels()) return false;
    // Asked again: the engine may have gone while a question waited.
    IDeviceEngine* engine = GetDevice();
    // Unlike the case above, the engine was lost while a message was open, so the values went
    // nowhere and the caller must not carry on.
    if (engine == nullptr) return false;
    const int type = GetDeviceType();
    // Each setting is handed to the engine byte by byte; WriteToDevice asks for the write to the
    // device afterwards, in one WriteE2 call.
    const auto set = [engine](int offset, uint8_t value) { (void)engine->SetByte(offset, value, false); };
    // An empty list selection is -1, which max turns into 0 before the cast; otherwise it would
    // become 255.
    if (type != DeviceTypeId::kBlindChannel) {
        set(LoadImage::kFadeRate, static_cast<uint8_t>(std::max(fadeRate_->currentIndex(), 0)));
        set(LoadImage::kFadeTime, static_cast<uint8_t>(std::max(fadeTime_->currentIndex(), 0)));
    }
    set(LoadImage::kMinLevel, ArcOf(levels_.minimum));
    set(LoadImage::kMaxLevel, ArcOf(levels_.maximum));
    set(LoadImage::kSystemFailureLevel,
        systemFailureIgnore_->isChecked() ? kByteIgnore : ArcOf(levels_.systemFailure));
    set(LoadImage::kPowerOnLevel, powerOnLastLevel_->isChecked() ? kByteIgnore : ArcOf(levels_.powerOn));
    set(LoadImage::kGroupsLow, static_cast<uint8_t>(groups_.GetGroups1To8()));
    set(LoadImage::kGroupsHigh, static_cast<uint8_t>(groups_.GetGroups9To16()));
    ILoadEngine* load = GetLoad();
    // The output byte is written only for gear that has the setting, the same condition under
    // which FillValues read outputByte_.
    if (load != nullptr && load->HasOutputSinkSource()) {
        set(LoadImage::kOutputConfig,
            static_cast<uint8_t>((outputByte_ & ~kOutputBit) | (source_->isChecked() ? kOutputBit : 0)));
    }
    if (type == DeviceTypeId::kBlindChannel) {
        // Clears the three edited bits and keeps the rest. With flags 0xF5, the second mode and
        // the box unticked: 0xF5 becomes 0xF0, then 0xF2 with the mode bits, then 0xF6 with the
        // switch-off bit.
        uint8_t flags = blindFlags_ & static_cast<uint8_t>(~kBlindLowBits);
        const int mode = blindMode_->currentIndex();
        if (mode >= 0 && mode < static_cast<int>(kBlindModeBits.size()))
            flags |= kBlindModeBits[static_cast<std::size_t>(mode)];
        // The negated wording again: an unticked box sets the bit. The run time that follows is
        // stored minus one, so 256 seconds becomes 255.
        if (!dontSwitchOff_->isChecked()) flags |= kBlindSwitchOffBit;
        set(LoadImage::kBlindByteA, flags);
        set(LoadImage::kBlindByteB, static_cast<uint8_t>(static_cast<int>(levels_.runTime) - 1));
    }
    // Uses the same test as ShowControls, so the byte is left alone on devices where the group is
    // hidden. An unticked box stores the ignore marker.
    if (HasEmergencyLevel()) {
        set(kEmergencyByte, emergencyEnabled_->isChecked() ? ArcOf(levels_.emergency) : kByteIgnore);
    }
    return true;
}

// Returns whether the caller may go on: true after a write that was not aborted or when no engine
// is attached, false when a level was refused, the engine went away or the write was aborted.
bool CFormConfigLoad::WriteToDevice() {
    IDeviceEngine* engine = GetDevice();
    if (engine == nullptr) return true;
    // The wait cursor lasts until this function returns, so it spans both the checks and the
    // device write.
    CWaitCursor wait;
    if (!WriteLevels()) return false;
    // WriteLevels may have shown a message, so the pointer from before it must not be used again.
    engine = GetDevice();
    if (engine == nullptr) return false;
    const int index = virtual_->isChecked() ? 0 : 1;
    ApplyStatus(index);
    // Comes after WriteLevels so that the engine has already been given the new minimum and
    // maximum.
    if (ILoadEngine* load = GetLoad()) load->ClampActualLevel();
    // An aborted write did not reach the device: the form stays as the user left it.
    return engine->WriteE2(kWriteStart, kWriteCount) != kWriteAborted;
}

void CFormConfigLoad::Apply() {
    // On failure the base step is skipped, and the form stays open with the user's entries and any
    // corrections.
    if (WriteToDevice()) CFormConfigBase::Apply();
}

void CFormConfigLoad::OnOK() {
    // Writes and closes by itself without going through Apply, so CFormConfigBase::Apply does not
    // run on this path.
    if (WriteToDevice()) CloseContainer();
}

void CFormConfigLoad::OpenHelpTopic() {
    if (Host() == nullptr) return;
    // The converter topic needs both the converter flag and a help file that passes the test; in
    // all other cases the general load topic opens.
    const bool converter = HasLoadFlag(GetDeviceType(), device_catalogue::kConverterOutput);
    Host()->ShowHelpTopic(converter && HelpFileTestHolds(Host()->GetHelpFilePath()) ? kConverterHelpTopic
                                                                                    : kLoadHelpTopic);
}

}  // namespace views
