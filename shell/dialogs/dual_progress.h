#pragma once

// The progress window of long network procedures: an upper bar (bar 1) for
// the procedure and a lower bar (bar 2) for one nested in it, each with a
// caption line. No Cancel, asks nothing. GUI thread only: the application
// object carries the network object's progress calls here.
//
// CDualProgressModel holds the arithmetic (ranges, steps, clamping, the open
// bar count) without widgets; CDualProgress shows a model.

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class QCloseEvent;
class QLabel;
class QProgressBar;

namespace shell {

class CDualProgressModel {
public:
    struct Bar {
        int lower = 0;
        int upper = 0;
        int position = 0;
        // At least 1, also before any range is set, so a step never divides by 0.
        int steps = 1;
        int stepSize = 0;
        std::string caption;
        bool visible = false;
    };

    // Bar 1 selects the upper bar, every other number the lower one.
    static std::size_t Index(int16_t bar) { return bar == 1 ? 0 : 1; }

    // The first begin opens bar 1; every later one shows bar 2. Each begin is
    // counted, so nested procedures keep the window until the last end.
    void Begin();
    // The bounds are 16-bit; a step count below 1 counts as 1.
    void SetRange(int16_t bar, int16_t lower, int16_t upper, int steps, std::string caption);
    void SetCaption(int16_t bar, std::string caption);
    // Below 1 nothing moves; otherwise steps x step size, never past the upper bound.
    void Step(int16_t bar, int steps);
    void Complete(int16_t bar);
    // Hides the bar; the bars still open.
    int End(int16_t bar);

    int OpenCount() const { return open_; }
    const Bar& Get(int16_t bar) const { return bars_[Index(bar)]; }
    const Bar& At(std::size_t index) const { return bars_[index]; }

private:
    std::array<Bar, 2> bars_;
    int open_ = 0;
};

class CDualProgress final : public QDialog {
public:
    static constexpr int kTemplateId = 350;

    CDualProgress();
    ~CDualProgress() override;
    // Called when the window is asked to close (Alt+F4, the window manager);
    // the window itself stays.
    void SetCloseRequestHandler(std::function<void()> handler) { closeRequest_ = std::move(handler); }

    // The first call places and shows the window with bar 1; a later one adds
    // bar 2. Always true.
    bool BeginBar(int16_t bar);
    void SetBarRange(int16_t bar, int16_t lower, int16_t upper, int steps, const QString& caption);
    void SetBarCaption(int16_t bar, const QString& text);
    // Repaints the bar's caption at once, then moves the bar.
    void StepBar(int16_t bar, int steps);
    void CompleteBar(int16_t bar);
    // Hides the bar; returns the number of bars still open.
    int EndBar(int16_t bar);
    // Repaints the whole window at once.
    void Repaint();

    int OpenBarCount() const { return model_.OpenCount(); }
    int BarPosition(int16_t bar) const;
    QString BarCaption(int16_t bar) const;
    bool IsBarVisible(int16_t bar) const;
    const CDualProgressModel& Model() const { return model_; }

protected:
    // The window closes only when its procedure ends.
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Shows the model in the widgets.
    void Push();

    struct Widgets {
        QLabel* caption = nullptr;
        QProgressBar* progress = nullptr;
    };
    std::array<Widgets, 2> widgets_;
    CDualProgressModel model_;
    std::function<void()> closeRequest_;
};

}  // namespace shell
