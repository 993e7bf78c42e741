/*
 * Shows progress for up to two nested jobs. The constructor builds both caption and bar pairs, and
 * BeginBar reveals them in call order. SetBarRange must come before StepBar, because it works out
 * the step size that StepBar adds; until then that size is 0 and the bar stands still.
 */
#include "shell/dual_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace shell {
namespace {

constexpr int kScreenX = 250;
constexpr int kScreenY = 230;
constexpr int kBarWidth = 420;

}  // namespace

CDualProgress::CDualProgress() : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("id%1").arg(kTemplateId));
    setWindowTitle(QStringLiteral("Progress"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    // Caption id first, then bar id; the upper pair leads, matching the index Select returns.
    constexpr std::array<std::pair<int, int>, 2> kIds{{{1071, 1070}, {1072, 1069}}};
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        Bar& b = bars_[i];
        b.caption = new QLabel(this);
        b.caption->setObjectName(QStringLiteral("id%1").arg(kIds[i].first));
        b.progress = new QProgressBar(this);
        b.progress->setObjectName(QStringLiteral("id%1").arg(kIds[i].second));
        b.progress->setTextVisible(false);
        b.progress->setMinimumWidth(kBarWidth);
        layout->addWidget(b.caption);
        layout->addWidget(b.progress);
    }
    bars_[1].caption->hide();
    bars_[1].progress->hide();
}

CDualProgress::~CDualProgress() = default;

// The bar number is ignored: only the open count decides what appears, and it stays at 2 on
// further calls.
bool CDualProgress::BeginBar(int16_t) {
    if (openBars_ == 0) {
        move(kScreenX, kScreenY);
        show();
        openBars_ = 1;
    } else {
        bars_[1].caption->show();
        bars_[1].progress->show();
        openBars_ = 2;
    }
    return true;
}

// Zero steps become 1 to avoid dividing by zero. The division truncates: 0 to 100 in 30 steps
// gives 3, so 30 steps reach only 90 and CompleteBar fills the rest.
void CDualProgress::SetBarRange(int16_t bar, int16_t lower, int16_t upper, int steps,
                                const QString& caption) {
    Bar& b = Select(bar);
    b.steps = steps == 0 ? 1 : steps;
    b.progress->setRange(lower, upper);
    b.progress->setValue(lower);
    b.stepSize = (upper - lower) / b.steps;
    SetBarCaption(bar, caption);
}

void CDualProgress::SetBarCaption(int16_t bar, const QString& text) {
    Select(bar).text = text;
    for (Bar& b : bars_) b.caption->setText(b.text);
}

void CDualProgress::StepBar(int16_t bar, int steps) {
    Bar& b = Select(bar);
    // Drawn at once, without waiting for the event loop, even when no step follows.
    b.caption->repaint();
    if (steps < 1) return;
    const int advance = steps == 1 ? b.stepSize : steps * b.stepSize;
    b.progress->setValue(std::min(b.progress->value() + advance, b.progress->maximum()));
}

void CDualProgress::CompleteBar(int16_t bar) {
    Bar& b = Select(bar);
    b.progress->setValue(b.progress->maximum());
}

// Hides only this bar's widgets; the window stays up even at 0.
int CDualProgress::EndBar(int16_t bar) {
    Bar& b = Select(bar);
    b.caption->hide();
    b.progress->hide();
    if (openBars_ > 0) --openBars_;
    return openBars_;
}

void CDualProgress::Repaint() {
    repaint();
    update();
}

int CDualProgress::BarPosition(int16_t bar) const { return Select(bar).progress->value(); }
QString CDualProgress::BarCaption(int16_t bar) const { return Select(bar).text; }
// isHidden ignores whether the window itself is shown, so bar 1 counts as visible before BeginBar.
bool CDualProgress::IsBarVisible(int16_t bar) const { return !Select(bar).progress->isHidden(); }

}  // namespace shell
