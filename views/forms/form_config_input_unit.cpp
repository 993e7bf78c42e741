/*
 * Edits the input modes of an input unit as eight Edge/Button radio pairs, together with the
 * common settings, the status and, on the full unit, a factory reset. FillInputModes unpacks the
 * mode byte into the radios and hides the pairs that the device type lacks; WriteInputModes merges
 * the visible choices back into that byte. The remembered byte modes_ links the two: it supplies
 * the bits of hidden inputs and shows whether anything changed. SetProductMode bypasses this path,
 * resets the unit directly and attaches the form again to reload what it shows.
 */
#include "views/forms/form_config_input_unit.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "controls/common/dlu.h"
#include "controls/common/static_text.h"
#include "dali/device_catalogue.h"
#include "dali/e2_layout.h"
#include "network/engine_interfaces.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_host.h"

namespace views {
namespace {

using namespace InputUnitFormId;

const DeviceCatalogueRow* Row(int type) { return FindDeviceType(type); }

// The full unit: its form shows the infrared part and offers the product modes.
bool IsFullUnit(int type) {
    // A type missing from the catalogue gives a null row and counts as not full.
    const DeviceCatalogueRow* row = Row(type);
    return row != nullptr && row->formTemplate == FormTemplate::InputUnit;
}

// The types whose firmware keeps the input modes.
bool HasModeFirmware(int type) {
    const DeviceCatalogueRow* row = Row(type);
    return row != nullptr && row->unitInputs != 0;
}

// A gateway's form shows one input.
constexpr int kGatewayInputs = 1;

// Indexed by product mode minus one, so the order must follow the numbers on the buttons.
constexpr std::array<uint8_t, 3> kProductModelBytes{InputUnitE2::kFactoryMode1, InputUnitE2::kFactoryMode2,
                                                    InputUnitE2::kFactoryMode3};

constexpr int kMargin = 10;
constexpr int kMapWidth = 300;
constexpr int kMapFullHeight = 230;
constexpr int kMapStripDlu = 31;

}  // namespace

CFormConfigCommonInputUnit::CFormConfigCommonInputUnit(IFormHost* host, int templateId, QWidget* parent)
    : CFormConfigBase(host, templateId, parent) {}

CFormConfigCommonInputUnit::~CFormConfigCommonInputUnit() = default;

IInputUnitEngine* CFormConfigCommonInputUnit::GetUnit() const {
    return GetEngine() != nullptr ? GetDevice()->GetInterfaces().inputUnit : nullptr;
}

int CFormConfigCommonInputUnit::ShownInputs(int deviceType) {
    const DeviceCatalogueRow* row = Row(deviceType);
    // An unknown type gives 0, which FillInputModes takes as "no limit", so all eight inputs are
    // shown.
    if (row == nullptr) return 0;
    return row->enOcean == EnOceanRole::Gateway ? kGatewayInputs : row->unitInputs;
}

bool CFormConfigCommonInputUnit::ShowsInfrared(int deviceType) { return IsFullUnit(deviceType); }

uint8_t CFormConfigCommonInputUnit::ProductModelByte(int mode) {
    // 0 marks an invalid mode; SetProductMode relies on it to stop before it indexes its text
    // table with mode - 1.
    if (mode < 1 || mode > static_cast<int>(kProductModelBytes.size())) return 0;
    return kProductModelBytes[static_cast<std::size_t>(mode - 1)];
}

bool CFormConfigCommonInputUnit::BuildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    // The layout depends on the template chosen at construction, whereas the infrared part is
    // enabled by device type when the form is filled.
    const bool full = TemplateId() == FormTemplate::InputUnit;

    auto* top = new QHBoxLayout;
    QGroupBox* modes = MakeGroup(0, "Input Modes");
    auto* grid = new QGridLayout(modes);
    grid->addWidget(controls::NewStaticText(QStringLiteral("Edge"), modes), 1, 0);
    grid->addWidget(controls::NewStaticText(QStringLiteral("Button"), modes), 2, 0);
    // Grid column 0 holds the row captions, so input i goes into column i + 1; input 1 (i = 0)
    // lands in column 1.
    for (int i = 0; i < kInputs; ++i) {
        const auto n = static_cast<std::size_t>(i);
        labels_[n] = controls::NewStaticText(QString::number(i + 1), modes);
        labels_[n]->setObjectName(ChildName(Label[n]));
        labels_[n]->setAlignment(Qt::AlignCenter);
        edge_[n] = new QRadioButton(modes);
        edge_[n]->setObjectName(ChildName(Edge[n]));
        button_[n] = new QRadioButton(modes);
        button_[n]->setObjectName(ChildName(Button[n]));
        // Each input's pair is a group of its own.
        groups_[n] = new QButtonGroup(this);
        // The button ids are the kEdge and kButton values, so checkedId can be compared with them
        // directly; its -1 for no checked button equals kUnset.
        groups_[n]->addButton(edge_[n], kEdge);
        groups_[n]->addButton(button_[n], kButton);
        grid->addWidget(labels_[n], 0, i + 1, Qt::AlignCenter);
        grid->addWidget(edge_[n], 1, i + 1, Qt::AlignCenter);
        grid->addWidget(button_[n], 2, i + 1, Qt::AlignCenter);
    }
    top->addWidget(modes);

    auto* side = new QVBoxLayout;
    version_ = AddStatusAndVersion(side, Qt::Vertical, virtual_, physical_);
    top->addLayout(side);
    layout->addLayout(top);

    if (full) {
        productMode_ = MakeGroup(ProductModeBox, "Set Product Mode");
        auto* row = new QHBoxLayout(productMode_);
        for (int mode = 1; mode <= static_cast<int>(ProductMode.size()); ++mode) {
            // The handler captures mode by value, because the loop variable is gone by the time a
            // button is clicked.
            row->addWidget(MakeButton(ProductMode[static_cast<std::size_t>(mode - 1)], QString::number(mode),
                                      [this, mode] { SetProductMode(mode); }));
        }
        row->addStretch(1);
        layout->addWidget(productMode_);
    }

    // The reduced map's height is given in dialog units and converted to pixels, while the full
    // map uses a fixed pixel height.
    const int mapHeight = full ? kMapFullHeight : controls::DluToPxY(kMapStripDlu);
    if (!AddCommonMap(mapSite_, map_, QSize(kMapWidth, mapHeight), layout)) return false;

    e2_ = AddClosingRows(layout);
    return true;
}

void CFormConfigCommonInputUnit::FillForm(int) {
    ShowForUserMode(e2_);
    // Without an engine the controls keep what they show; the container is still fitted and
    // focused.
    if (GetEngine() != nullptr) {
        SetContainerTitle(DeviceTitle());
        FillCommonMap(map_);
        FillInputModes();
        controls::SetStaticText(version_, QString::fromStdString(FormatVersion()));
        InitStatus(virtual_, physical_, status_);
    }
    FitContainer();
    FocusTree();
}

void CFormConfigCommonInputUnit::FillInputModes() {
    const int type = GetDeviceType();
    IInputUnitEngine* unit = GetUnit();
    // For a type without mode firmware, or without the interface, modes_ keeps its last value,
    // which starts as 0: all inputs are Button.
    if (unit != nullptr && HasModeFirmware(type)) modes_ = unit->GetInputModes();
    for (int i = 0; i < kInputs; ++i) {
        const auto n = static_cast<std::size_t>(i);
        // Bit i belongs to input i + 1, and a set bit means Edge. With modes_ = 5 (binary 101),
        // inputs 1 and 3 become Edge and the others Button.
        radio_[n] = (modes_ >> i) & 1 ? kEdge : kButton;
        (radio_[n] == kEdge ? edge_[n] : button_[n])->setChecked(true);
    }
    (void)map_.EnableUIControlls(0);
    if (ShowsInfrared(type)) (void)map_.EnableUIControlls(1);
    const int shown = ShownInputs(type);
    for (int i = 0; i < kInputs; ++i) {
        const auto n = static_cast<std::size_t>(i);
        // Input 1 is always there.
        shown_[n] = shown == 0 || i == 0 || i < shown;
        edge_[n]->setVisible(shown_[n]);
        button_[n]->setVisible(shown_[n]);
        labels_[n]->setVisible(shown_[n]);
    }
}

void CFormConfigCommonInputUnit::WriteInputModes() {
    // Hidden inputs and inputs without a choice keep their bits: a partly shown
    // form must not turn edge inputs into button inputs.
    uint8_t modes = modes_;
    for (int i = 0; i < kInputs; ++i) {
        const auto n = static_cast<std::size_t>(i);
        radio_[n] = groups_[n]->checkedId();
        if (!shown_[n] || radio_[n] == kUnset) continue;
        const auto bit = static_cast<uint8_t>(1u << i);
        // Starting from 5 (binary 101), setting input 2 to Edge gives 5 | 2 = 7; then setting
        // input 1 to Button gives 7 & ~1 = 6.
        modes = static_cast<uint8_t>(radio_[n] == kEdge ? modes | bit : modes & ~bit);
    }
    // An unchanged byte ends here, so an Apply that only touches other settings sends no input
    // modes.
    if (modes == modes_) return;
    IInputUnitEngine* unit = GetUnit();
    if (unit == nullptr || !HasModeFirmware(GetDeviceType())) return;
    modes_ = modes;
    unit->SetInputModes(modes, true);
}

void CFormConfigCommonInputUnit::Apply() {
    if (GetEngine() != nullptr) {
        // The inputs, the common settings and the status are written in that order, before the
        // base class does its own part of Apply.
        WriteInputModes();
        ReadCommonMap(map_);
        // Anything other than a checked Virtual counts as Physical, including neither radio being
        // checked.
        status_ = virtual_->isChecked() ? 0 : 1;
        ApplyStatus(status_);
    }
    CFormConfigBase::Apply();
}

void CFormConfigCommonInputUnit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the event keeps Enter from travelling on to the parent widget after OnOK has
        // handled it.
        event->accept();
        OnOK();
        return;
    }
    CFormConfigBase::keyPressEvent(event);
}

void CFormConfigCommonInputUnit::SetProductMode(int mode) {
    const uint8_t model = ProductModelByte(mode);
    if (model == 0) return;
    char text[512];
    std::snprintf(text, sizeof text, kProductModeQuestionFormat, mode,
                  kProductModeTexts[static_cast<std::size_t>(mode - 1)]);
    // Any answer but Ok, including closing the box, leaves the unit untouched.
    if (ShowBox(text, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok) return;
    // Asked again: the engine may have gone while the question waited.
    IDeviceEngine* engine = GetEngine();
    IInputUnitEngine* unit = GetUnit();
    if (unit == nullptr || !IsFullUnit(GetDeviceType())) return;
    {
        // The reset may wait for the bus.
        CConfigurationFormContainer::BusyScope busy(GetContainer());
        (void)unit->SetFactoryMode(model);
    }
    // Attaching again reloads the form with the values after the reset. It happens only if the
    // engine is still the one seen before the reset, and after the busy scope has ended; the
    // result of SetFactoryMode plays no part.
    if (GetEngine() == engine) Attach(engine, GetValue(), GetContainer());
}

void CFormConfigCommonInputUnit::OpenHelpTopic() {
    if (Host() == nullptr) return;
    Host()->ShowHelpTopic(HelpFileTestHolds(Host()->GetHelpFilePath()) ? kInputUnitHelpTopic
                                                                       : kBaseHelpTopic);
}

}  // namespace views
