/*
 * Builds, fills and writes back three device forms that share a map of common settings and a
 * Virtual/Physical choice. The base class lays out the controls and calls AddSettings and
 * FillSettings as hooks, which the gateway form uses for its learning mode. Data runs from the
 * engine into the controls in FillForm and back in Apply, where each derived form runs its own
 * sequence of write steps and ends in the base Apply. The status and the learning mode are
 * remembered between filling and writing, so an unset choice or an unchanged mode can be
 * recognised.
 */
#include "views/forms/form_config_common.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <array>

#include "controls/common/static_text.h"
#include "dali/device_catalogue.h"
#include "dali/e2_layout.h"
#include "network/engine_interfaces.h"
#include "views/forms/form_host.h"

namespace views {
namespace {

using namespace CommonFormId;

constexpr int kMargin = 10;
constexpr int kCommonMapWidth = 300;
constexpr int kCommonMapHeight = 230;
constexpr int kColumnWidth = 130;

// The list's entries, top to bottom, and the learning mode each stands for.
struct LearningEntry {
    const char* text;
    uint8_t mode;
};
// The combo box is filled from this table in order, so a position here is also the list index that
// ModeOfEntry and EntryOfMode convert.
constexpr std::array<LearningEntry, 3> kLearningEntries{{
    {"Top is On", EnOceanE2::kLearningTopIsOn},
    {"Top is Off", EnOceanE2::kLearningTopIsOff},
    {"Off", EnOceanE2::kLearningOff},
}};

}  // namespace

// ---- the shared part ----

CFormConfigCommonMap::CFormConfigCommonMap(IFormHost* host, int templateId, QWidget* parent)
    : CFormConfigBase(host, templateId, parent) {}

bool CFormConfigCommonMap::BuildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    auto* body = new QHBoxLayout;
    layout->addLayout(body);

    // Giving up here leaves the radios, the version label and the E2 button null, and FillForm
    // uses them unchecked, so a form whose build failed must not be filled.
    if (!AddCommonMap(commonMapSite_, commonMap_, QSize(kCommonMapWidth, kCommonMapHeight), body,
                      Qt::AlignTop))
        return false;

    auto* column = new QVBoxLayout;
    body->addLayout(column);
    version_ = MakeVersionLabel();
    version_->setAlignment(Qt::AlignRight);
    column->addWidget(version_);
    QGroupBox* status = MakeStatusGroup(Qt::Vertical, virtual_, physical_);
    status->setFixedWidth(kColumnWidth);
    column->addWidget(status);
    AddSettings(column);
    column->addStretch(1);

    e2_ = AddClosingRows(layout);
    return true;
}

void CFormConfigCommonMap::MapEnterToOk() {
    // Qt reports the main Enter key and the keypad's as two different keys, so each needs its own
    // shortcut.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        enter->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(enter, &QShortcut::activated, this, [this, key] {
            // A shortcut takes the key before the focused widget sees it, so an open list is
            // offered the key first; the form closes only when PassKeyToOpenList returns false.
            if (!PassKeyToOpenList(key)) OnOK();
        });
    }
}

void CFormConfigCommonMap::FillForm(int) {
    ShowForUserMode(e2_);
    SetContainerTitle(DeviceTitle());
    FillCommonMap(commonMap_);
    FillSettings();
    controls::SetStaticText(version_, QString::fromStdString(FormatVersion()));
    InitStatus(virtual_, physical_, status_);
    FitContainer();
    FocusTree();
}

void CFormConfigCommonMap::WriteStatus() {
    // With neither radio checked, status_ keeps its earlier value and that is what gets applied;
    // otherwise Virtual is 0 and Physical is 1.
    if (virtual_->isChecked() || physical_->isChecked()) status_ = virtual_->isChecked() ? 0 : 1;
    ApplyStatus(status_);
}

// ---- control panels ----

CFormConfigCommon::CFormConfigCommon(IFormHost* host, QWidget* parent)
    : CFormConfigCommonMap(host, kTemplateId, parent) {}

void CFormConfigCommon::Apply() {
    WriteStatus();
    WriteCommonMap();
    CFormConfigBase::Apply();
}

void CFormConfigCommon::OpenHelpTopic() {
    if (Host() != nullptr) Host()->ShowHelpTopic(kCommonHelpTopic);
}

// ---- EnOcean gateways ----

CFormConfigEnOceanGateway::CFormConfigEnOceanGateway(IFormHost* host, QWidget* parent)
    : CFormConfigCommonMap(host, kTemplateId, parent) {
    MapEnterToOk();
}

int CFormConfigEnOceanGateway::ModeOfEntry(int entry) {
    // A combo box without a selection reports index -1, which this range check turns into "no
    // mode".
    if (entry < 0 || entry >= static_cast<int>(kLearningEntries.size())) return -1;
    return kLearningEntries[static_cast<std::size_t>(entry)].mode;
}

int CFormConfigEnOceanGateway::EntryOfMode(int mode) {
    for (std::size_t i = 0; i < kLearningEntries.size(); ++i) {
        if (kLearningEntries[i].mode == mode) return static_cast<int>(i);
    }
    // Passed to setCurrentIndex, -1 clears the selection, so a mode outside the table shows as an
    // empty box.
    return -1;
}

IEnOceanEngine* CFormConfigEnOceanGateway::GetGateway() const {
    // The device is dereferenced only after GetEngine has returned non-null.
    IEnOceanEngine* gateway = GetEngine() != nullptr ? GetDevice()->GetInterfaces().enOcean : nullptr;
    const DeviceCatalogueRow* row = FindDeviceType(GetDeviceType());
    return gateway != nullptr && row != nullptr && row->enOcean == EnOceanRole::Gateway ? gateway : nullptr;
}

void CFormConfigEnOceanGateway::AddSettings(QVBoxLayout* column) {
    auto* box = new QGroupBox(QStringLiteral("Learning Mode"), this);
    box->setObjectName(ChildName(LearningModeBox));
    box->setFixedWidth(kColumnWidth);
    auto* inner = new QVBoxLayout(box);
    learningMode_ = new QComboBox(box);
    learningMode_->setObjectName(ChildName(LearningMode));
    for (const LearningEntry& e : kLearningEntries) learningMode_->addItem(QString::fromLatin1(e.text));
    inner->addWidget(learningMode_);
    column->addWidget(box);
}

void CFormConfigEnOceanGateway::FillSettings() {
    // Without a gateway the box keeps its first entry and mode_ its old value; WriteLearningMode
    // then stops at its own gateway check.
    if (IEnOceanEngine* gateway = GetGateway()) {
        mode_ = gateway->GetLearningMode();
        learningMode_->setCurrentIndex(EntryOfMode(mode_));
    }
    (void)GetCommonMap().EnableUIControlls(0);
}

void CFormConfigEnOceanGateway::WriteLearningMode() {
    // No entry chosen (a byte the list lacks) is no change, never "Off".
    const int mode = ModeOfEntry(learningMode_->currentIndex());
    IEnOceanEngine* gateway = GetGateway();
    if (mode < 0 || gateway == nullptr || mode == mode_) return;
    // Remembering the mode here means that a second Apply with the same choice sends nothing.
    mode_ = static_cast<uint8_t>(mode);
    gateway->SetLearningMode(mode_, true);
}

void CFormConfigEnOceanGateway::Apply() {
    WriteLearningMode();
    WriteCommonMap();
    WriteStatus();
    CFormConfigBase::Apply();
}

// ---- PT2XX button modules ----

CFormConfigPT2XX::CFormConfigPT2XX(IFormHost* host, QWidget* parent)
    : CFormConfigCommonMap(host, kTemplateId, parent) {
    MapEnterToOk();
}

void CFormConfigPT2XX::Apply() {
    WriteCommonMap();
    WriteStatus();
    CFormConfigBase::Apply();
}

}  // namespace views
