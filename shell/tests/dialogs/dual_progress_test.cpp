/*
 * Checks progress shown on two bars, first in the model and then in the window. A procedure begins
 * a bar, gives it a range and a caption, steps it and ends it. Begins are counted over both bars,
 * so nested procedures can share one window that lasts until the last of them has ended. The
 * window tests look up the Qt bars and labels by object name and compare what they show with the
 * calls made.
 */
#include "shell/dialogs/dual_progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <algorithm>

#include "controls/common/static_text.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace dual_progress_test {

// The ranges the network procedures use, stepped one at a time.
struct RangeCase {
    // The step size is the width of the range divided by the steps: 0 to 18 in 18 steps gives 1.
    // With 0 steps the count is taken as 1, so 0 to 63 is covered by a single step of 63.
    int lower, upper, steps;
    int stepSize;
};
class DualProgressRanges : public ::testing::TestWithParam<RangeCase> {};

TEST_P(DualProgressRanges, SingleStepsFillTheBarExactly) {
    const RangeCase c = GetParam();
    CDualProgressModel model;
    model.Begin();
    model.SetRange(1, static_cast<int16_t>(c.lower), static_cast<int16_t>(c.upper), c.steps, "Reading");
    EXPECT_EQ(model.Get(1).stepSize, c.stepSize);
    EXPECT_EQ(model.Get(1).position, c.lower);
    for (int i = 0; i < std::max(c.steps, 1); ++i) model.Step(1, 1);  // 0 steps count as 1
    EXPECT_EQ(model.Get(1).position, c.upper);
    model.Step(1, 1);
    EXPECT_EQ(model.Get(1).position, c.upper) << "a step past the end stays at the end";
}

INSTANTIATE_TEST_SUITE_P(Procedures, DualProgressRanges,
                         ::testing::Values(RangeCase{0, 18, 18, 1}, RangeCase{0, 63, 63, 1},
                                           RangeCase{0, 80, 80, 1}, RangeCase{0, 242, 242, 1},
                                           RangeCase{0, 63, 0, 63}));

TEST(DualProgressModelTest, StepsClampAndIgnoreCountsBelowOne) {
    CDualProgressModel model;
    model.Begin();
    model.SetRange(1, 0, 18, 18, "Checking");
    model.Step(1, 15);
    EXPECT_EQ(model.Get(1).position, 15);
    // 15 and 5 would make 20, so the position is held at 18.
    model.Step(1, 5);
    EXPECT_EQ(model.Get(1).position, 18) << "never beyond the upper bound";
    // A new range puts the position back to its lower bound, so the 0 below shows that steps of 0
    // and -3 did not move it.
    model.SetRange(1, 0, 18, 18, "again");
    model.Step(1, 0);
    model.Step(1, -3);
    EXPECT_EQ(model.Get(1).position, 0);
    model.Complete(1);
    EXPECT_EQ(model.Get(1).position, 18);
}

TEST(DualProgressModelTest, AStepBeforeAnyRangeMovesNothingAndDividesByNothing) {
    CDualProgressModel model;
    model.Begin();
    // The step count is 1 even before a range is set, so it can serve as a divisor.
    EXPECT_EQ(model.Get(1).steps, 1);
    model.Step(1, 7);
    model.Step(2, 1);
    EXPECT_EQ(model.Get(1).position, 0);
    EXPECT_EQ(model.Get(2).position, 0);
}

TEST(DualProgressModelTest, EveryBeginIsCountedAndBarTwoOutlivesBarOne) {
    CDualProgressModel model;
    model.Begin();
    EXPECT_EQ(model.OpenCount(), 1);
    EXPECT_TRUE(model.Get(1).visible);
    EXPECT_FALSE(model.Get(2).visible);
    model.Begin();
    EXPECT_EQ(model.OpenCount(), 2);
    EXPECT_TRUE(model.Get(2).visible);
    model.Begin();
    EXPECT_EQ(model.OpenCount(), 3) << "a third nested begin keeps the window to its own end";
    // End returns the begins still open: three begins, then 2, 1 and 0. Ending bar 1 hides it
    // while one begin is still left.
    EXPECT_EQ(model.End(2), 2);
    EXPECT_EQ(model.End(1), 1);
    EXPECT_FALSE(model.Get(1).visible);
    EXPECT_EQ(model.End(2), 0);
    EXPECT_EQ(model.End(2), 0) << "an end without a begin leaves the count at 0";
}

TEST(DualProgressModelTest, AnyBarNumberButOneSelectsTheLowerBar) {
    CDualProgressModel model;
    // Both 0 and 7 address bar 2, so the second call replaces the first one's range and caption,
    // and bar 1 keeps its empty caption.
    model.SetRange(0, 0, 10, 10, "zero");
    model.SetRange(7, 0, 20, 20, "seven");
    EXPECT_EQ(model.Get(2).caption, "seven");
    EXPECT_EQ(model.Get(2).upper, 20);
    EXPECT_EQ(model.Get(1).caption, "");
}

class DualProgressWindowTest : public ::testing::Test {};

TEST_F(DualProgressWindowTest, ShowsTheTemplatesControlsAndTwoBars) {
    CDualProgress window;
    EXPECT_EQ(window.objectName(), "id350");
    EXPECT_FALSE(window.isVisible()) << "not visible at creation";
    ASSERT_TRUE(window.BeginBar(1));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), "Progress");
    EXPECT_TRUE(window.isModal() || window.windowModality() == Qt::ApplicationModal);
    window.SetBarRange(1, 0, 80, 80, "Checking for duplicate addresses, please wait...");
    // Each step is 80 / 80 = 1, so 30 of them bring the bar to 30.
    for (int i = 0; i < 30; ++i) window.StepBar(1, 1);

    auto* bar1 = window.findChild<QProgressBar*>("id1070");
    auto* caption1 = window.findChild<QLabel*>("id1071");
    auto* bar2 = window.findChild<QProgressBar*>("id1069");
    auto* caption2 = window.findChild<QLabel*>("id1072");
    ASSERT_TRUE(bar1 && caption1 && bar2 && caption2);
    EXPECT_EQ(bar1->value(), 30);
    EXPECT_EQ(bar1->maximum(), 80);
    EXPECT_EQ(caption1->text(), "Checking for duplicate addresses, please wait...");
    EXPECT_FALSE(bar2->isVisible());

    // Bar 2's caption changes while it is hidden: bar 1's is pushed again too.
    window.SetBarCaption(2, "nested");
    EXPECT_EQ(caption1->text(), "Checking for duplicate addresses, please wait...");
    EXPECT_FALSE(caption2->isVisible());

    window.BeginBar(2);
    window.SetBarRange(2, 0, 63, 63, "Reading device configuration data, please wait...");
    window.StepBar(2, 40);
    EXPECT_EQ(controls::StaticTextFaults(window), std::vector<std::string>{});
    EXPECT_TRUE(bar2->isVisible());
    EXPECT_EQ(bar2->value(), 40);
    testing::SaveScreenshot(window, "dual_progress");

    // The window is not closed by the user, only by its procedure.
    QCloseEvent close;
    // Qt creates events as accepted, so finding this one not accepted proves that the window
    // refused it.
    QApplication::sendEvent(&window, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(window.isVisible());

    // Two begins are open, so ending bar 1 leaves 1 and hides that bar alone; ending bar 2 brings
    // the count to 0.
    EXPECT_EQ(window.EndBar(1), 1);
    EXPECT_FALSE(bar1->isVisible());
    EXPECT_TRUE(bar2->isVisible()) << "bar 2 alone";
    EXPECT_EQ(window.EndBar(2), 0);
}

// Qt draws a progress bar whose minimum and maximum are both 0 as a moving busy indicator. A bar
// begun without a range must therefore still have a real span, and a step leaves it at the
// minimum.
TEST_F(DualProgressWindowTest, ABarWithoutARangeIsEmptyNotBusy) {
    CDualProgress window;
    window.BeginBar(1);
    auto* bar1 = window.findChild<QProgressBar*>("id1070");
    ASSERT_NE(bar1, nullptr);
    window.StepBar(1, 5);
    EXPECT_LT(bar1->minimum(), bar1->maximum()) << "an equal minimum and maximum would animate";
    EXPECT_EQ(bar1->value(), bar1->minimum());
    window.EndBar(1);
}

}  // namespace dual_progress_test
}  // namespace shell
