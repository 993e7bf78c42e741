/*
 * Stacks two small arrow buttons and turns each click into a signed step for a single handler.
 * Both arrows and outside callers go through Step, which drops the step while the widget is
 * disabled or no handler is set, so the handler can be attached after construction.
 */
#include "views/forms/spin_button.h"

#include <QToolButton>
#include <QVBoxLayout>

#include "controls/common/dlu.h"

namespace views {
namespace {
constexpr int kArrowWidth = 16;
constexpr int kArrowHeight = 11;
}  // namespace

CSpinButton::CSpinButton(int id, QWidget* parent) : QWidget(parent) {
    setObjectName(controls::TemplateChildName(id));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("up"));
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setObjectName(QStringLiteral("down"));
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setFixedSize(kArrowWidth, kArrowHeight);
        // While an arrow is held down it keeps clicking, so the handler is called repeatedly.
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(b);
    }
    QObject::connect(up_, &QToolButton::clicked, this, [this] { Step(kUp); });
    QObject::connect(down_, &QToolButton::clicked, this, [this] { Step(kDown); });
}

void CSpinButton::Step(int delta) {
    if (isEnabled() && handler_) handler_(delta);
}

}  // namespace views
