#include "shell/dialogs/dual_progress.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

#include "shell/dialogs/dialog_units.h"
#include "controls/common/static_text.h"

namespace shell {
namespace {

// Where the window opens on the screen (ignored where the window system
// places windows itself).
constexpr int kScreenX = 250;
constexpr int kScreenY = 230;

// The window's template, in dialog units.
constexpr int kWidth = 249;
constexpr int kHeight = 69;
struct ControlPlace {
    int id;
    int x, y, width, height;
};
// Per bar: its caption line and its progress bar.
constexpr std::array<std::array<ControlPlace, 2>, 2> kPlaces{{
    {{{1071, 7, 7, 233, 8}, {1070, 7, 21, 235, 10}}},
    {{{1072, 8, 37, 233, 8}, {1069, 7, 51, 235, 10}}},
}};
constexpr const char* kCaption = "Progress";

}  // namespace

// ---- the model ----

void CDualProgressModel::Begin() {
    ++open_;
    bars_[open_ == 1 ? 0 : 1].visible = true;
}

void CDualProgressModel::SetRange(int16_t bar, int16_t lower, int16_t upper, int steps, std::string caption) {
    Bar& b = bars_[Index(bar)];
    b.steps = std::max(steps, 1);
    b.lower = lower;
    b.upper = upper;
    b.position = lower;
    b.stepSize = (upper - lower) / b.steps;
    SetCaption(bar, std::move(caption));
}

void CDualProgressModel::SetCaption(int16_t bar, std::string caption) {
    bars_[Index(bar)].caption = std::move(caption);
}

void CDualProgressModel::Step(int16_t bar, int steps) {
    if (steps < 1) return;
    Bar& b = bars_[Index(bar)];
    // Clamped for single steps too: a bar never wraps past its end.
    const long long advance = static_cast<long long>(steps) * b.stepSize;
    const long long next = std::min<long long>(b.position + advance, b.upper);
    b.position = static_cast<int>(std::max<long long>(next, b.lower));
}

void CDualProgressModel::Complete(int16_t bar) {
    Bar& b = bars_[Index(bar)];
    b.position = b.upper;
}

int CDualProgressModel::End(int16_t bar) {
    bars_[Index(bar)].visible = false;
    if (open_ > 0) --open_;
    return open_;
}

// ---- the window ----

CDualProgress::CDualProgress()
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {
    setObjectName(IdName(kTemplateId));
    setWindowTitle(QString::fromLatin1(kCaption));
    // Input to the other windows waits while a procedure runs.
    setWindowModality(Qt::ApplicationModal);
    const CDialogUnits units(font());
    setFixedSize(units.X(kWidth), units.Y(kHeight));
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        Widgets& w = widgets_[i];
        w.caption = new QLabel(this);
        w.caption->setObjectName(IdName(kPlaces[i][0].id));
        const ControlPlace& c = kPlaces[i][0];
        // The caption line gets a little more height than its template's 8
        // units, so descenders of the window's font are not cut.
        w.caption->setGeometry(units.Rect(c.x, c.y, c.width, c.height + 2));
        w.progress = new QProgressBar(this);
        const ControlPlace& p = kPlaces[i][1];
        w.progress->setObjectName(IdName(p.id));
        w.progress->setGeometry(units.Rect(p.x, p.y, p.width, p.height));
        w.progress->setTextVisible(false);
    }
    Push();
}

CDualProgress::~CDualProgress() = default;

void CDualProgress::Push() {
    for (std::size_t i = 0; i < widgets_.size(); ++i) {
        const CDualProgressModel::Bar& b = model_.At(i);
        Widgets& w = widgets_[i];
        controls::SetStaticText(w.caption, QString::fromStdString(b.caption));
        if (b.upper > b.lower) {
            w.progress->setRange(b.lower, b.upper);
            w.progress->setValue(std::clamp(b.position, b.lower, b.upper));
        } else {
            // No range yet, or an empty one: an empty bar (an equal minimum
            // and maximum would make it a busy indicator).
            w.progress->setRange(0, 1);
            w.progress->setValue(0);
        }
        w.caption->setVisible(b.visible);
        w.progress->setVisible(b.visible);
    }
}

bool CDualProgress::BeginBar(int16_t) {
    const bool first = model_.OpenCount() == 0;
    model_.Begin();
    Push();
    if (first) {
        move(kScreenX, kScreenY);
        show();
        raise();
    }
    return true;
}

void CDualProgress::SetBarRange(int16_t bar, int16_t lower, int16_t upper, int steps,
                                const QString& caption) {
    model_.SetRange(bar, lower, upper, steps, caption.toStdString());
    Push();
}

void CDualProgress::SetBarCaption(int16_t bar, const QString& text) {
    model_.SetCaption(bar, text.toStdString());
    Push();
}

void CDualProgress::StepBar(int16_t bar, int steps) {
    widgets_[CDualProgressModel::Index(bar)].caption->repaint();
    if (steps < 1) return;
    model_.Step(bar, steps);
    Push();
    widgets_[CDualProgressModel::Index(bar)].progress->repaint();
}

void CDualProgress::CompleteBar(int16_t bar) {
    model_.Complete(bar);
    Push();
}

int CDualProgress::EndBar(int16_t bar) {
    const int open = model_.End(bar);
    Push();
    return open;
}

void CDualProgress::Repaint() {
    repaint();
    update();
}

void CDualProgress::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (closeRequest_) closeRequest_();
}

void CDualProgress::keyPressEvent(QKeyEvent* event) {
    // Escape would reject the dialog: the window has nothing to cancel.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

int CDualProgress::BarPosition(int16_t bar) const { return model_.Get(bar).position; }
QString CDualProgress::BarCaption(int16_t bar) const {
    return QString::fromStdString(model_.Get(bar).caption);
}
bool CDualProgress::IsBarVisible(int16_t bar) const { return model_.Get(bar).visible; }

}  // namespace shell
