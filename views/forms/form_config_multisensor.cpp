/*
 * Builds and runs the configuration form of a multisensor: a hosted dip-switch control, three
 * numeric timings with spins, an optional sensitivity list, a common map and a virtual/physical
 * status. FillForm copies the engine's image bytes into members and remembers them as a baseline,
 * and ShowNumbers puts the members into the edits. Typing and spinning go back through ReadEdits,
 * with filled_ and showing_ keeping programmatic text changes from being read as input. Apply
 * compares the current values with the baseline and writes just the bytes that differ, then
 * handles the name, map and status.
 */
#include "views/forms/form_config_multisensor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "controls/common/dlu.h"
#include "controls/common/static_text.h"
#include "dali/device_catalogue.h"
#include "dali/e2_layout.h"
#include "network/engine_interfaces.h"
#include "network/engine_owner.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_host.h"
#include "views/forms/spin_button.h"

namespace views {
namespace {

using namespace MultisensorFormId;

constexpr int kSensitivityByte = MultisensorE2::kSensitivityByte;  // 32
constexpr int kOnTimeByte = MultisensorE2::kPresenceHoldByte;      // 33
constexpr int kExitDelayByte = MultisensorE2::kSwitchOffHoldByte;  // 34
constexpr int kTransitionByte = MultisensorE2::kSecondHoldByte;    // 36
constexpr int kDipUsedByte = 37;
constexpr int kDipByte = MultisensorE2::kDipSwitchByte;  // 38
constexpr int kLowByte = 0xFF;

// Which boxes the dip-switch control hides, by the sensor's kind (the
// catalogue's sensorKind), row by SensorKind.
enum class Selector : uint8_t { None, All, BySensitivity, NoRemote, NoConstant };
constexpr auto kSelectors = std::to_array<Selector>({
    Selector::None,           // not a sensor
    Selector::BySensitivity,  // Detector
    Selector::None,           // Multisensor
    Selector::BySensitivity,  // DetectorInterface
    Selector::All,            // WallPir
    Selector::NoRemote,       // NoPushDetector
    Selector::NoConstant,     // NoPushMultisensor
});
// std::to_array takes its size from the rows given, so a sensor kind added without a row here
// stops the build instead of reading past the end of the table.
static_assert(kSelectors.size() == kSensorKinds);
// The selectors sit above the low byte, so one can be combined with the eight switch bits in a
// single value without touching them.
constexpr int kSelectorAll = 0x100;
constexpr int kSelectorNoConstant = 0x200;
constexpr int kSelectorNoRemote = 0x300;

// The transition spin speeds up the longer it is held: (held since, step).
struct AccelerationRow {
    qint64 afterMs;
    int step;
};
// Rows must stay in ascending afterMs order, because AccelerationStep keeps the last row whose
// time has been reached.
constexpr std::array<AccelerationRow, 5> kAcceleration{{
    {0, 20},
    {2000, 60},
    {4000, 100},
    {6000, 500},
    {8000, 1000},
}};

// Far above every limit, far below int's end.
constexpr int kParseCeiling = 1000000;
constexpr int kDecimal = 10;

constexpr int kMargin = 10;
constexpr int kEditWidth = 46;
constexpr int kDipWidth = 156;
constexpr int kDipHeight = 117;
constexpr int kMapWidthDlu = 114;
constexpr int kMapFullHeightDlu = 103;
constexpr int kMapStripDlu = 14;

}  // namespace

// The template alone decides whether the sensitivity widgets are created. With other templates
// sensitivityList_ and sensitivityLabel_ are never built, so code using them must test
// withSensitivity_ or HasSensitivity first.
CFormConfigCommonMultisensor::CFormConfigCommonMultisensor(IFormHost* host, int templateId, QWidget* parent)
    : CFormConfigBase(host, templateId, parent), withSensitivity_(templateId == FormTemplate::Multisensor) {}

CFormConfigCommonMultisensor::~CFormConfigCommonMultisensor() = default;

// Null when no engine is attached, and also when the attached one offers no multisensor interface,
// so callers test the result each time instead of keeping it.
IMultisensorEngine* CFormConfigCommonMultisensor::GetSensor() const {
    return GetEngine() != nullptr ? GetDevice()->GetInterfaces().multisensor : nullptr;
}

bool CFormConfigCommonMultisensor::HasSensitivity() const {
    const IMultisensorEngine* sensor = GetSensor();
    return withSensitivity_ && sensor != nullptr && sensor->HasSensitivitySetting();
}

// Maps the device type to its sensor kind and then to a selector. A Detector with a sensitivity
// setting yields 0x100 and one without it 0x300, while a Multisensor yields 0.
int CFormConfigCommonMultisensor::DipSwitchSelector(int deviceType, bool hasSensitivitySetting) {
    switch (kSelectors[SensorKindIndex(deviceType)]) {
    case Selector::None: return 0;
    case Selector::All: return kSelectorAll;
    case Selector::BySensitivity: return hasSensitivitySetting ? kSelectorAll : kSelectorNoRemote;
    case Selector::NoRemote: return kSelectorNoRemote;
    case Selector::NoConstant: return kSelectorNoConstant;
    }
    return 0;
}

// Reads leading decimal digits and stops at the first other character; empty text gives 0. "12a"
// gives 12.
int CFormConfigCommonMultisensor::ParseNumber(std::string_view text) {
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        // Capping after every digit keeps the next multiplication in range: at most 1000000 * 10 +
        // 9, which an int holds however long the text is.
        value = std::min(value * kDecimal + (c - '0'), kParseCeiling);
    }
    return value;
}

// Walks the whole table and keeps the last row reached: 4500 ms passes the rows at 0, 2000 and
// 4000 and gives 100. Anything under 2000 ms gives 20.
int CFormConfigCommonMultisensor::AccelerationStep(qint64 heldMs) {
    int step = kAcceleration.front().step;
    for (const AccelerationRow& row : kAcceleration) {
        if (heldMs >= row.afterMs) step = row.step;
    }
    return step;
}

// Creates the edit and its spin but returns just the edit; BuildForm looks the spin up by its id.
// The handler captures value by reference, so it must refer to something that lives as long as the
// form, such as a member.
QLineEdit* CFormConfigCommonMultisensor::MakeNumberEdit(int id, int spinId, int& value, int lower, int upper,
                                                        bool accelerated) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(ChildName(id));
    edit->setFixedWidth(kEditWidth);
    edit->setAlignment(Qt::AlignRight);
    edit->setMaxLength(kEditDigits);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    QObject::connect(edit, &QLineEdit::textChanged, this, [this] {
        // ReadEdits reads all three edits at once. Without these guards, filling the first edit
        // would read the others while still empty and overwrite their members with 0.
        if (filled_ && !showing_) ReadEdits();
    });
    auto* spin = new CSpinButton(spinId, this);
    if (accelerated) {
        // The time held counts from the press; each repeat steps further.
        for (QToolButton* arrow : {spin->UpButton(), spin->DownButton()})
            QObject::connect(arrow, &QToolButton::pressed, this, [this] { held_.start(); });
    }
    spin->SetHandler([this, &value, lower, upper, accelerated](int delta) {
        // Takes up typed text first, so that the step starts from what the user sees.
        ReadEdits();
        const int step = accelerated && held_.isValid() ? AccelerationStep(held_.elapsed()) : 1;
        // A negative delta raises the value. With a step of 100, a value of 150 becomes 250 or 50
        // before being held between lower and upper.
        value = std::clamp(delta < 0 ? value + step : value - step, lower, upper);
        ShowNumbers();
    });
    return edit;
}

bool CFormConfigCommonMultisensor::BuildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);

    auto* top = new QHBoxLayout;
    QGroupBox* dipBox = MakeGroup(0, "Dip Switch Settings");
    auto* dipLayout = new QVBoxLayout(dipBox);
    QWidget* dipHolder = HostControl(dipSite_, dip_, DipSwitch, QSize(kDipWidth, kDipHeight), dipBox);
    if (dipHolder == nullptr) return false;
    dipLayout->addWidget(dipHolder);
    top->addWidget(dipBox);

    auto* right = new QVBoxLayout;
    auto* numbers = new QGridLayout;
    // The references bind each row to a member: the loop stores the new edit in it and hands the
    // value on to the spin handler.
    struct Row {
        int labelId;
        const char* label;
        QLineEdit*& edit;
        int editId;
        int spinId;
        int& value;
        int lower;
        int upper;
        bool accelerated;
    };
    const Row rows[] = {
        {OnTimeLabel, "On Time (min)", onTimeEdit_, OnTime, OnTimeSpin, onTime_, 0, kMaxMinutes, false},
        {TransitionLabel, "Transition (sec)", transitionEdit_, Transition, TransitionSpin, transition_,
         kMinSeconds, kMaxSeconds, true},
        {ExitDelayLabel, "Exit Delay (min)", exitDelayEdit_, ExitDelay, ExitDelaySpin, exitDelay_, 0,
         kMaxMinutes, false},
    };
    int r = 0;
    for (const Row& row : rows) {
        row.edit = MakeNumberEdit(row.editId, row.spinId, row.value, row.lower, row.upper, row.accelerated);
        QLabel* label = controls::NewStaticText(QString::fromLatin1(row.label), this, row.edit);
        label->setObjectName(ChildName(row.labelId));
        numbers->addWidget(label, r, 0);
        numbers->addWidget(row.edit, r, 1);
        numbers->addWidget(Child<CSpinButton>(row.spinId), r, 2);
        ++r;
    }
    // After the loop r is 3, so the sensitivity list takes the grid row below the three timings.
    if (withSensitivity_) {
        sensitivityList_ = new QComboBox(this);
        sensitivityList_->setObjectName(ChildName(Sensitivity));
        for (int s = kMinSensitivity; s <= kMaxSensitivity; ++s)
            sensitivityList_->addItem(QString::number(s));
        sensitivityLabel_ = controls::NewStaticText(QStringLiteral("Sensitivity"), this, sensitivityList_);
        sensitivityLabel_->setObjectName(ChildName(SensitivityLabel));
        numbers->addWidget(sensitivityLabel_, r, 0);
        numbers->addWidget(sensitivityList_, r, 1, 1, 2);
    }
    right->addLayout(numbers);

    version_ = AddStatusAndVersion(right, Qt::Horizontal, virtual_, physical_);
    top->addLayout(right);
    layout->addLayout(top);

    // The form with sensitivity gives the map its full height of 103 dialog units, the other one a
    // strip of 14.
    const QSize mapSize =
        controls::DluSize(kMapWidthDlu, withSensitivity_ ? kMapFullHeightDlu : kMapStripDlu);
    if (!AddCommonMap(mapSite_, map_, mapSize, layout)) return false;

    e2_ = AddClosingRows(layout);
    return true;
}

// ---- attach ----

void CFormConfigCommonMultisensor::FillForm(int) {
    ShowForUserMode(e2_);
    if (IDeviceEngine* attached = GetDevice()) {
        name_ = attached->GetSubDeviceName(0);
        SetContainerTitle(DeviceTitle());
        FillCommonMap(map_);
        controls::SetStaticText(version_, QString::fromStdString(FormatVersion()));
        InitStatus(virtual_, physical_, status_);
        FillSensor();
    }
    FitContainer();
    FocusTree();
}

// Returns the fallback when there is no device or the read fails, ignoring whatever a failed read
// may have left in value.
uint8_t CFormConfigCommonMultisensor::ImageByte(int offset, uint8_t fallback) const {
    uint8_t value = fallback;
    if (const IDeviceEngine* engine = GetDevice(); engine == nullptr || !engine->GetByte(offset, value))
        return fallback;
    return value;
}

void CFormConfigCommonMultisensor::FillSensor() {
    IDeviceEngine* engine = GetDevice();
    if (engine == nullptr) return;
    dipByte_ = ImageByte(kDipByte);
    const uint8_t used = ImageByte(kDipUsedByte);
    const bool missing = engine->IsMissing() != 0;
    const bool online = engine->GetSystem() != nullptr && engine->GetSystem()->IsOnline();

    const bool sensitivity = HasSensitivity();
    if (withSensitivity_) {
        if (sensitivity) {
            // An unreadable byte counts as the highest sensitivity, and clamping keeps the list
            // index below valid, since the list's entries start at kMinSensitivity.
            sensitivity_ = std::clamp<int>(ImageByte(kSensitivityByte, kMaxSensitivity), kMinSensitivity,
                                           kMaxSensitivity);
            sensitivityList_->setCurrentIndex(sensitivity_ - kMinSensitivity);
        }
        sensitivityList_->setVisible(sensitivity);
        sensitivityLabel_->setVisible(sensitivity);
    }

    const IMultisensorEngine* sensor = GetSensor();
    const int selector =
        DipSwitchSelector(GetDeviceType(), sensor != nullptr && sensor->HasSensitivitySetting());
    // The selector goes above the switch bits: 0x300 with a switch byte of 0x25 gives 0x325.
    // WriteSensor masks the selector off again when reading the control.
    dip_.SetCurrentDipSwitchEquivalents(static_cast<int16_t>(selector | dipByte_));
    dip_.SetDipSwitchUsed(used);
    (void)dip_.SetAllwaysVirtual(missing ? 1 : 0);
    (void)dip_.SetOnline(online ? 1 : 0);
    map_.SetCommonMapMode(1);

    // The raw bytes are kept beside the displayed minutes and seconds, as WriteSensor compares in
    // the units of the image to find what changed.
    onTimeByte_ = ImageByte(kOnTimeByte);
    exitDelayByte_ = ImageByte(kExitDelayByte);
    transitionByte_ = ImageByte(kTransitionByte);
    onTime_ = onTimeByte_ / kUnitsPerMinute;
    exitDelay_ = exitDelayByte_ / kUnitsPerMinute;
    transition_ = transitionByte_ * kSecondsPerUnit;
    ShowNumbers();
    // Set last: from here on a change of text counts as user input.
    filled_ = true;
}

void CFormConfigCommonMultisensor::ShowNumbers() {
    showing_ = true;
    const auto show = [](QLineEdit* edit, int value) {
        const QString text = QString::number(value);
        // Setting equal text again would still move the cursor to the end, which would disturb
        // typing in the middle of a number.
        if (edit->text() != text) edit->setText(text);
    };
    show(onTimeEdit_, onTime_);
    show(transitionEdit_, transition_);
    show(exitDelayEdit_, exitDelay_);
    showing_ = false;
}

// Takes the edits into the members, capped at the upper limit, and shows the result at once: an
// emptied edit turns into "0" and "05" into "5". The lower limit is not applied here, since a
// number being typed may pass through smaller values.
void CFormConfigCommonMultisensor::ReadEdits() {
    const auto read = [](const QLineEdit* edit, int upper) {
        return std::min(ParseNumber(edit->text().toStdString()), upper);
    };
    onTime_ = read(onTimeEdit_, kMaxMinutes);
    transition_ = read(transitionEdit_, kMaxSeconds);
    exitDelay_ = read(exitDelayEdit_, kMaxMinutes);
    ShowNumbers();
}

// ---- writes ----

void CFormConfigCommonMultisensor::WriteByte(int offset, uint8_t value, bool force) {
    IDeviceEngine* engine = GetDevice();
    if (engine == nullptr) return;
    (void)engine->SetByte(offset, value, false);
    engine->WriteE2(offset, 1, force);
}

void CFormConfigCommonMultisensor::WriteSensor() {
    if (GetEngine() == nullptr) return;
    ReadEdits();
    const auto dip = static_cast<uint8_t>(dip_.GetCurrentDipSwitchEquivalents() & kLowByte);
    if (dip != dipByte_) {
        dipByte_ = dip;
        WriteByte(kDipByte, dip, true);
    }
    // A refused value leaves its byte; the others are still written.
    struct Timing {
        // The values are worked out before the loop, so typing while a message is open does not
        // alter this round; remembered refers to the baseline member, which the loop updates.
        uint8_t value;
        uint8_t& remembered;
        int offset;
        const char* invalidText;
    };
    const Timing timings[] = {
        {static_cast<uint8_t>(onTime_ * kUnitsPerMinute), onTimeByte_, kOnTimeByte, kOnTimeInvalidText},
        {static_cast<uint8_t>(transition_ / kSecondsPerUnit), transitionByte_, kTransitionByte,
         kTransitionInvalidText},
        {static_cast<uint8_t>(exitDelay_ * kUnitsPerMinute), exitDelayByte_, kExitDelayByte,
         kExitDelayInvalidText},
    };
    for (const Timing& t : timings) {
        // Tested before the zero check, so a timing already stored as 0 and left alone brings up
        // no message.
        if (t.value == t.remembered) continue;
        if (t.value == 0) {
            ShowBox(t.invalidText, QMessageBox::NoIcon);
            // The engine may have gone while the message waited.
            if (GetEngine() == nullptr) return;
            // The baseline stays as it was, so the next Apply refuses the same zero again.
            continue;
        }
        t.remembered = t.value;
        WriteByte(t.offset, t.value);
    }
    if (HasSensitivity()) {
        const int chosen = sensitivityList_->currentIndex() + kMinSensitivity;
        // With nothing selected currentIndex is -1, which gives a value one below kMinSensitivity
        // and is dropped by the range test.
        if (chosen >= kMinSensitivity && chosen <= kMaxSensitivity && chosen != sensitivity_) {
            sensitivity_ = chosen;
            WriteByte(kSensitivityByte, static_cast<uint8_t>(chosen));
        }
    }
}

void CFormConfigCommonMultisensor::Apply() {
    if (GetEngine() != nullptr) WriteSensor();
    // The device is fetched after WriteSensor because the engine may go while one of its messages
    // is open.
    if (IDeviceEngine* engine = GetDevice()) {
        // Sub-device 0's name as it was when attached; stored only when it changed,
        // so that an absent name stays absent.
        if (name_ && engine->GetSubDeviceName(0) != name_) engine->SetSubDeviceName(0, name_->c_str());
        ReadCommonMap(map_);
        status_ = virtual_->isChecked() ? 0 : 1;
        ApplyStatus(status_);
    }
    // Runs even without a device, after the sensor bytes, name, map and status have been handled.
    CFormConfigBase::Apply();
}

void CFormConfigCommonMultisensor::OpenHelpTopic() {
    if (Host() != nullptr) Host()->ShowHelpTopic(kMultisensorHelpTopic);
}

}  // namespace views
