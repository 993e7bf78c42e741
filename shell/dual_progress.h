#pragma once

// The progress window of long network procedures: an upper bar (bar 1) for
// the procedure and a lower bar (bar 2) for one nested in it, each with a
// caption line. Modeless, no Cancel, asks nothing. GUI thread only: the
// application object carries the network object's progress calls here.

#include <QDialog>

#include <array>
#include <cstdint>

class QLabel;
class QProgressBar;

namespace shell {

class CDualProgress final : public QDialog {
public:
    static constexpr int kTemplateId = 350;

    CDualProgress();
    ~CDualProgress() override;

    // The first call shows the window with bar 1; a later one adds bar 2.
    // Always true.
    bool BeginBar(int16_t bar);
    void SetBarRange(int16_t bar, int16_t lower, int16_t upper, int steps, const QString& caption);
    void SetBarCaption(int16_t bar, const QString& text);
    void StepBar(int16_t bar, int steps);
    void CompleteBar(int16_t bar);
    // Hides the bar; returns the number of bars still open.
    int EndBar(int16_t bar);
    void Repaint();

    int OpenBarCount() const { return openBars_; }
    int BarPosition(int16_t bar) const;
    QString BarCaption(int16_t bar) const;
    bool IsBarVisible(int16_t bar) const;

private:
    struct Bar {
        QLabel* caption = nullptr;
        QProgressBar* progress = nullptr;
        QString text;
        int steps = 1;
        int stepSize = 0;
    };
    // Bar 1 selects the upper bar, every other number the lower one.
    Bar& Select(int16_t bar) { return bars_[bar == 1 ? 0 : 1]; }
    const Bar& Select(int16_t bar) const { return bars_[bar == 1 ? 0 : 1]; }

    std::array<Bar, 2> bars_;
    int16_t openBars_ = 0;
};

}  // namespace shell
