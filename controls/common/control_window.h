#pragma once
// The window of a control: a plain widget that hands its paint and size events to its control.

#include <QWidget>

namespace controls {

class CControlBase;

class CControlWindow final : public QWidget {
public:
    CControlWindow(CControlBase& control, QWidget* parent);
    // The control goes before its window: no more calls into it.
    void Detach() { control_ = nullptr; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    CControlBase* control_;
};

}  // namespace controls
