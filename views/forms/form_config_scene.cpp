/*
 * Shows the scene levels of one load as percentages and sends them to the device as one block.
 * FillScenes reads the device's bytes into levels_ and the widgets; typing and the spin buttons
 * change levels_, and WriteScenes turns it back into arc levels, or into 255 where the box is
 * ticked. Apply and OK both go through WriteScenes and reach the base class only when the write
 * was not aborted. BuildForm has to run before the form is filled or written, as those steps use
 * the widget pointers it stores.
 */
#include "views/forms/form_config_scene.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/common/static_text.h"
#include "dali/dali_helpers.h"
#include "network/engine_interfaces.h"
#include "views/forms/form_host.h"
#include "views/forms/spin_button.h"
#include "views/common/wait_cursor.h"

namespace views {
namespace {

constexpr int kMargin = 10;
constexpr int kColumns = 2;  // scenes 1-8 and 9-16 side by side
constexpr int kRowsPerColumn = CFormConfigScene::kScenes / kColumns;
constexpr int kCellsPerScene = 4;  // label, box, edit, spin
constexpr int kEditWidth = 46;
constexpr int kCellSpacing = 4;
constexpr int kColumnGap = 24;
constexpr double kFullPercent = 100.0;
constexpr double kPercentStep = 0.1;
constexpr int kScenesWithout16 = 15;
constexpr uint8_t kLowByteMask = 0xFF;

}  // namespace

CFormConfigScene::CFormConfigScene(IFormHost* host, QWidget* parent)
    : CFormConfigBase(host, kTemplateId, parent) {}

bool CFormConfigScene::BuildForm() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    auto* text = controls::NewStaticText(QString::fromLatin1(kSceneFormText), this);
    layout->addWidget(text);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(kCellSpacing);
    grid->setColumnMinimumWidth(kCellsPerScene, kColumnGap);
    for (int i = 0; i < kScenes; ++i) {
        const int number = i + 1;
        // Example: index 9, which is scene 10, lands in row 1 and starts at grid column 5. Each
        // block of scenes takes four cells and one more for the gap, so column 4 stays empty.
        const int row = i % kRowsPerColumn;
        const int column = (i / kRowsPerColumn) * (kCellsPerScene + 1);
        auto* label = new QLabel(QString::number(number), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Only this label is kept, because FillScenes shows or hides it together with the other
        // widgets of scene 16.
        if (number == kScenes) {
            label->setObjectName(ChildName(kScene16LabelId));
            scene16Label_ = label;
        }
        auto* box = new QCheckBox(this);
        box->setObjectName(ChildName(kFirstCheckId + i));
        box->setToolTip(QStringLiteral("Ignore"));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(ChildName(kFirstEditId + i));
        edit->setFixedWidth(kEditWidth);
        edit->setAlignment(Qt::AlignRight);
        auto* spin = new CSpinButton(kFirstSpinId + i, this);
        grid->addWidget(label, row, column);
        grid->addWidget(box, row, column + 1);
        grid->addWidget(edit, row, column + 2);
        grid->addWidget(spin, row, column + 3);
        ignore_[static_cast<std::size_t>(i)] = box;
        edits_[static_cast<std::size_t>(i)] = edit;
        spins_[static_cast<std::size_t>(i)] = spin;

        // Qt emits clicked and textEdited for user actions only, not for setChecked or setText, so
        // filling the widgets from code does not run these two handlers.
        QObject::connect(box, &QCheckBox::clicked, this, [this, i] { OnIgnoreClicked(i); });
        QObject::connect(edit, &QLineEdit::textEdited, this, [this, i] {
            OnEditUpdate(edits_[static_cast<std::size_t>(i)], levels_[static_cast<std::size_t>(i)],
                         kFullPercent);
        });
        // One handler for all sixteen: the scene follows from the spin's id.
        spin->SetHandler([this, id = kFirstSpinId + i](int delta) {
            const int scene = id - kFirstSpinId;
            if (scene < 0 || scene >= kScenes) return;
            OnSpin(edits_[static_cast<std::size_t>(scene)], levels_[static_cast<std::size_t>(scene)], delta,
                   0.0, kFullPercent, kPercentStep, true);
        });
    }
    layout->addLayout(grid);
    e2_ = AddClosingRows(layout);
    return true;
}

void CFormConfigScene::FillForm(int) {
    // Comes before FitContainer, because it shows or hides scene 16 and E2 and so can change the
    // size the form needs.
    FillScenes();
    SetContainerTitle(DeviceTitle(" scene Properties"));
    FitContainer();
    FocusTree();
}

int CFormConfigScene::ShownScenes() const { return IsMakerMode(GetUserMode()) ? kScenes : kScenesWithout16; }

void CFormConfigScene::FillScenes() {
    IDeviceEngine* engine = GetDevice();
    for (int i = 0; i < kScenes; ++i) {
        const auto s = static_cast<std::size_t>(i);
        // Starts as ignore, so without a device each scene shows as ignored.
        uint8_t b = kIgnore;
        if (engine != nullptr) (void)engine->GetByte(kFirstSceneByte + i, b);
        const bool ignored = b == kIgnore;
        // An ignored byte carries no level, so 100 percent takes its place: unticking the box
        // without typing a number then writes the arc level for 100 percent.
        levels_[s] = ignored ? kFullPercent : ArcLevelToPercent(b);
        edits_[s]->setEnabled(!ignored);
        spins_[s]->setEnabled(!ignored);
        ignore_[s]->setChecked(ignored);
        SetEditValue(edits_[s], levels_[s]);
    }
    const bool maker = IsMakerMode(GetUserMode());
    const std::size_t last = kScenes - 1;
    for (QWidget* w : {static_cast<QWidget*>(ignore_[last]), static_cast<QWidget*>(edits_[last]),
                       static_cast<QWidget*>(spins_[last]), static_cast<QWidget*>(scene16Label_)}) {
        w->setVisible(maker);
    }
    ShowForUserMode(e2_);
}

// levels_ is left alone here, so ticking a box and unticking it again keeps the level typed
// before.
void CFormConfigScene::OnIgnoreClicked(int scene) {
    const auto s = static_cast<std::size_t>(scene);
    const bool ignored = ignore_[s]->isChecked();
    edits_[s]->setEnabled(!ignored);
    spins_[s]->setEnabled(!ignored);
}

bool CFormConfigScene::WriteScenes() {
    IDeviceEngine* engine = GetDevice();
    // With no device there is nothing to write, and the result lets Apply and OK go on as after a
    // write.
    if (engine == nullptr) return true;
    CWaitCursor wait;
    // Scene 16 stays as it is in the working image where it is not shown, so no write sends it.
    const int shown = ShownScenes();
    // The loop sets all the bytes first and WriteE2 then sends them in one call: bytes 16 to 30
    // for 15 scenes, or up to 31 with scene 16.
    for (int i = 0; i < shown; ++i) {
        const auto s = static_cast<std::size_t>(i);
        const uint8_t b = ignore_[s]->isChecked()
                              ? kIgnore
                              : static_cast<uint8_t>(PercentToArcLevel(levels_[s]) & kLowByteMask);
        (void)engine->SetByte(kFirstSceneByte + i, b, false);
    }
    return engine->WriteE2(kFirstSceneByte, shown) != kWriteAborted;
}

void CFormConfigScene::Apply() {
    if (WriteScenes()) CFormConfigBase::Apply();
}

void CFormConfigScene::OnOK() {
    // After an aborted write the form stays open with the edits in it, so the user can try again.
    if (!WriteScenes()) return;
    CFormConfigBase::Apply();
    CloseContainer();
}

void CFormConfigScene::OpenHelpTopic() {
    if (Host() != nullptr) Host()->ShowHelpTopic(kSceneHelpTopic);
}

}  // namespace views
