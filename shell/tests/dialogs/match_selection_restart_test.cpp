// The device-matching dialog when the user starts a second physical selection
// right after the first one picked a device, before the dialog's re-enable
// tick: the tick that belonged to the first selection must not hand the
// controls back while the second one runs on the bus.

#include "shell/dialogs/match_unmatched_dlg.h"

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "engines/engine_factory.h"
#include "network/dali_subnet.h"
#include "network/engine_interfaces.h"
#include "network/testing/fake_app_services.h"
#include "shell/tests/manual_timers.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace match_selection_restart_test {

constexpr int kPanel = 259;     // "Button 231"
constexpr int kSettleMs = 400;  // several re-enable ticks

// A line on which the pressed device answers as told; nothing else happens.
class AnsweringBus : public IMatchBus {
public:
    int PhysicalSelection(int step, uint8_t) override {
        std::lock_guard lock(mutex_);
        ++steps_[static_cast<std::size_t>(step)];
        if (step != 1 || answers_.empty()) return step == 1 ? kNoDevice : 0;
        const int a = answers_.front();
        answers_.pop_front();
        return a;
    }
    void FlashLamp(int, int, int) override {}
    bool SendCommand(uint8_t, uint8_t, int, uint16_t& answer) override {
        answer = kNoDevice;
        return true;
    }
    void PostEvent(int, int32_t) override {}

    void Answer(int a) {
        std::lock_guard lock(mutex_);
        answers_.push_back(a);
    }
    int Steps(int step) {
        std::lock_guard lock(mutex_);
        return steps_[static_cast<std::size_t>(step)];
    }

private:
    static constexpr int kNoDevice = 256;
    std::mutex mutex_;
    std::deque<int> answers_;
    std::array<int, 3> steps_{};
};

class MatchSelectionRestartTest : public ::testing::Test {
protected:
    void SetUp() override { platform::GuiBridge::Instance().SetHeadless(); }

    CDeviceEngineManager& Manager() { return net->GetEngineManager(); }
    IDeviceEngine* Project(int address, int type) {
        return Manager().GetMergeSet().CreateEngineAt(address, type);
    }
    IDeviceEngine* Previous(int address, int type) {
        EnginePtr e = GetEngineFactory().CreateEngine(static_cast<uint8_t>(address), type, 0, 0);
        e->SetShortAddress(address);
        e->SetSystem(net.get());
        IDeviceEngine* raw = e.get();
        Manager().GetBackupSet().SetAt(address, std::move(e));
        return raw;
    }
    template <class W>
    static W* Child(QWidget& dlg, int id) {
        return dlg.findChild<W*>(QStringLiteral("id%1").arg(id));
    }

    FakeAppServices app;
    std::unique_ptr<CDaliSubnet> net = [this] {
        auto n = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        n->SetApplication(&app);
        return n;
    }();
    testing::MessageBoxRecorder boxes;
    AnsweringBus bus;
    testing::ManualTimers timers;
};

TEST_F(MatchSelectionRestartTest, ASecondSelectionKeepsTheControlsDisabledUntilItEnds) {
    auto dlg = std::make_unique<CMatchUnmatchedDlg>(nullptr, true, true);
    dlg->SetNetwork(net.get());
    dlg->SetBus(&bus);
    dlg->SetTimerService(&timers);
    dlg->AddUnmatched(Project(3, kPanel), true);
    dlg->AddUnmatched(Previous(5, kPanel), false);
    dlg->AddUnmatched(Previous(6, kPanel), false);
    dlg->Initialise();
    dlg->show();
    auto* selection = Child<QPushButton>(*dlg, CMatchUnmatchedDlg::kPhysicalSelectionId);
    auto* finish = Child<QWidget>(*dlg, CMatchUnmatchedDlg::kFinishId);
    auto* cancel = Child<QWidget>(*dlg, CMatchUnmatchedDlg::kCancelId);

    selection->click();
    bus.Answer(0x0B);  // the device at 5 is pressed
    ASSERT_TRUE(timers.Fire());
    ASSERT_EQ(selection->text().toStdString(), "Physical Selection") << "picked";
    ASSERT_FALSE(finish->isEnabled()) << "the controls wait for the re-enable tick";

    // At once, before that tick: select again.
    selection->click();
    ASSERT_TRUE(dlg->IsSelecting());
    QTest::qWait(kSettleMs);
    EXPECT_TRUE(dlg->IsSelecting());
    EXPECT_EQ(selection->text().toStdString(), "Cancel Selection");
    EXPECT_FALSE(finish->isEnabled()) << "a selection runs on the bus";
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(Child<QWidget>(*dlg, CMatchUnmatchedDlg::kMatchId)->isEnabled());
    EXPECT_FALSE(Child<QWidget>(*dlg, CMatchUnmatchedDlg::kNetworkListId)->isEnabled());

    // The second selection's own pick gives them back.
    bus.Answer(0x0D);  // the device at 6
    ASSERT_TRUE(timers.Fire());
    ASSERT_TRUE(testing::ProcessUntil([&] { return finish->isEnabled(); }));
    EXPECT_FALSE(dlg->IsSelecting());
    const auto picked = Child<QTreeWidget>(*dlg, CMatchUnmatchedDlg::kNetworkListId)->selectedItems();
    ASSERT_EQ(picked.size(), 1);
    EXPECT_NE(picked.front()->text(0).toStdString().find("@7 "), std::string::npos);
    EXPECT_EQ(bus.Steps(0), 2);
    EXPECT_EQ(bus.Steps(2), 2);
    dlg->reject();
}

}  // namespace match_selection_restart_test
}  // namespace shell
