// The unknown-device and no-properties forms.

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/common/dlu.h"
#include "controls/common/static_text.h"
#include "views/forms/form_config_no_properties.h"
#include "views/forms/form_config_unknown_device.h"

namespace views {
namespace {

// Template sizes in dialog units.
constexpr int kFormWidthDlu = 186;
constexpr int kUnknownHeightDlu = 62;
constexpr int kNoPropertiesHeightDlu = 62;
// In pixels, unlike the dialog-unit sizes around it.
constexpr int kMargin = 10;
constexpr int kE2WidthDlu = 40;

// Passing the form to the constructor installs the layout on it, so the callers only add their
// rows.
QVBoxLayout* MakeFormLayout(QWidget* form) {
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    return layout;
}

}  // namespace

// ---- unknown device ----

CFormConfigUnknownDevice::CFormConfigUnknownDevice(IFormHost* host, QWidget* parent)
    : CFormConfigBase(host, kTemplateId, parent) {}

// One stretch keeps E2 at the left edge, the other pushes the button row to the bottom of the
// fixed-size form.
bool CFormConfigUnknownDevice::BuildForm() {
    QVBoxLayout* layout = MakeFormLayout(this);
    e2_ = MakeButton(FormId::E2, QStringLiteral("E2"), [this] { EditMemoryMap(); });
    e2_->setFixedWidth(controls::DluToPxX(kE2WidthDlu));
    auto* top = new QHBoxLayout;
    top->addWidget(e2_);
    top->addStretch(1);
    layout->addLayout(top);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(false));
    setFixedSize(controls::DluSize(kFormWidthDlu, kUnknownHeightDlu));
    return true;
}

void CFormConfigUnknownDevice::FillForm(int) {
    // The button keeps its place when hidden, so the form's size stays that of its template.
    QSizePolicy policy = e2_->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    e2_->setSizePolicy(policy);
    // Runs after the size policy is set, so that hiding the button leaves its space reserved. The
    // button comes from BuildForm, which must have run before.
    ShowForUserMode(e2_);
    SetContainerTitle(DeviceTitle());
    FocusTree();
}

// ---- no properties ----

CFormConfigNoProperties::CFormConfigNoProperties(IFormHost* host, QWidget* parent)
    : CFormConfigBase(host, kTemplateId, parent) {}

bool CFormConfigNoProperties::BuildForm() {
    QVBoxLayout* layout = MakeFormLayout(this);
    auto* text = controls::NewStaticText(QString::fromLatin1(kNoPropertiesText), this);
    text->setObjectName(QStringLiteral("noPropertiesText"));
    text->setAlignment(Qt::AlignCenter);
    // The stretch of 1 gives the text the spare height, so with its centre alignment it stands in
    // the middle of the area above the buttons.
    layout->addWidget(text, 1);
    layout->addLayout(MakeButtonRow(false));
    setFixedSize(controls::DluSize(kFormWidthDlu, kNoPropertiesHeightDlu));
    return true;
}

// Neither the value nor the device is used, so the content is the same for every item.
void CFormConfigNoProperties::FillForm(int) {
    SetContainerTitle(kNoPropertiesTitle);
    FocusTree();
}

}  // namespace views
