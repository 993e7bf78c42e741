#pragma once

// A spin button beside an edit: an up and a down arrow. A click reports a
// delta as the common controls do, negative for up (the arrow that raises the
// value) and positive for down.

#include <QWidget>

#include <functional>

class QToolButton;

namespace views {

class CSpinButton final : public QWidget {
public:
    using DeltaHandler = std::function<void(int delta)>;
    static constexpr int kUp = -1;
    static constexpr int kDown = 1;

    CSpinButton(int id, QWidget* parent);
    void SetHandler(DeltaHandler handler) { handler_ = std::move(handler); }
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }
    // As a click on an arrow.
    void Step(int delta);

private:
    QToolButton* up_;
    QToolButton* down_;
    DeltaHandler handler_;
};

}  // namespace views
