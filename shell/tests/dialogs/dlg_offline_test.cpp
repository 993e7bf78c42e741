/*
 * Checks the startup choice between online and offline, from the plain functions up to the dialog.
 * PreselectInterface turns the saved choice, the USB interfaces present and the choice of an
 * earlier showing into a preselection, probing a serial port where needed. Prepare hands that to
 * the dialog, show presents it, and closing settles the answer that IsOnlineChosen and
 * GetChosenInterface give. Saving goes through a callback, so the tests can see what would be
 * stored without a settings file.
 */
#include "shell/dialogs/dlg_offline.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "shell/services/registry_manager.h"
#include "controls/common/static_text.h"
#include "shell/tests/find_child.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace dlg_offline_test {

using testing::Child;

// Interface names are compared whole: a saved "DALI USB #9" does not match the one interface in
// kOneUsb.
const std::vector<std::string> kNoUsb;
const std::vector<std::string> kOneUsb{"DALI USB #1234"};

// A probe that answers on the given port only, counting its calls.
struct Probe {
    // The one port that answers; left empty, none of the named ports does.
    std::string answering;
    std::vector<std::string> probed;
    // The returned function holds a pointer to this object, so the probe has to outlive it. It
    // gives 0 for a port that answers and 1 otherwise, and records the port in either case.
    std::function<int(const std::string&)> Fn() {
        return [this](const std::string& port) {
            probed.push_back(port);
            return port == answering ? 0 : 1;
        };
    }
};

// One situation at startup. An empty saved text means a first run, no value means the setting
// could not be read, and previous is filled only after a Retry. The flag in expected says whether
// online is preselected. The probed list is compared exactly, so an empty one demands that no port
// was touched.
struct PreselectCase {
    const char* what;
    std::optional<std::string> saved;
    std::vector<std::string> usb;
    std::string previous;
    std::string answering;
    StartupPreselection expected;
    std::vector<std::string> probed;
};

class Preselection : public ::testing::TestWithParam<PreselectCase> {};

TEST_P(Preselection, ChoosesAndProbesAsTheSituationAsks) {
    const PreselectCase& c = GetParam();
    Probe probe{c.answering, {}};
    EXPECT_EQ(PreselectInterface(c.saved, c.usb, c.previous, probe.Fn()), c.expected) << c.what;
    EXPECT_EQ(probe.probed, c.probed) << c.what;
}

// Rows worth comparing: a saved COM2 gives way to a USB interface that is present, without a
// probe, but a saved USB interface that has gone leads to a probe of COM1 even though another USB
// interface is there. After a Retry nothing is probed and the previous interface is kept: offline
// if it is the saved serial port, online if it is the USB interface or the saved choice cannot be
// read.
INSTANTIATE_TEST_SUITE_P(
    Situations, Preselection,
    ::testing::Values(
        PreselectCase{"first run, an interface on COM1", "", kNoUsb, "", "COM1", {"COM1", true}, {"COM1"}},
        PreselectCase{"first run, nothing on COM1", "", kNoUsb, "", "", {"COM1", false}, {"COM1"}},
        PreselectCase{
            "saved COM2 with a USB interface", "COM2", kOneUsb, "", "COM2", {"DALI USB #1234", true}, {}},
        PreselectCase{"saved COM2 answering", "COM2", kNoUsb, "", "COM2", {"COM2", true}, {"COM2"}},
        PreselectCase{"saved USB interface gone", "DALI USB #9", kOneUsb, "", "", {"COM1", false}, {"COM1"}},
        PreselectCase{
            "saved USB interface present", "DALI USB #1234", kOneUsb, "", "", {"DALI USB #1234", true}, {}},
        PreselectCase{"saved None", "None", kNoUsb, "", "COM1", {"COM1", true}, {"COM1"}},
        PreselectCase{"saved port not in the list", "COM3", kNoUsb, "", "COM3", {"COM1", false}, {"COM1"}},
        PreselectCase{"after Retry on a serial port", "COM2", kNoUsb, "COM2", "COM2", {"COM2", false}, {}},
        PreselectCase{"after Retry on a USB interface",
                      "DALI USB #1234",
                      kOneUsb,
                      "DALI USB #1234",
                      "",
                      {"DALI USB #1234", true},
                      {}},
        PreselectCase{"Comm Port unreadable", std::nullopt, kNoUsb, "", "", {"COM1", false}, {"COM1"}},
        PreselectCase{
            "Comm Port unreadable, after Retry", std::nullopt, kNoUsb, "COM2", "", {"COM2", true}, {}}));

// Simple and advanced mode ignore both flags and always get 3.
TEST(DiscoveryModeTest, SimpleModesAlwaysDiscoverAndAddress) {
    for (bool discovery : {false, true}) {
        for (bool addressing : {false, true}) {
            EXPECT_EQ(DiscoveryModeFor(kUserModeSimple, discovery, addressing), 3);
            EXPECT_EQ(DiscoveryModeFor(kUserModeAdvanced, discovery, addressing), 3);
        }
    }
    // In the service modes the flags add up: addressing gives 1 and discovery 2, so both together
    // make 3 and neither makes 0.
    for (uint32_t mode : {kUserModeService, kUserModeProductionTest}) {
        EXPECT_EQ(DiscoveryModeFor(mode, false, false), 0) << "only opens the interface";
        EXPECT_EQ(DiscoveryModeFor(mode, false, true), 1);
        EXPECT_EQ(DiscoveryModeFor(mode, true, false), 2);
        EXPECT_EQ(DiscoveryModeFor(mode, true, true), 3);
    }
}

// The USB interfaces keep their order and are followed by three fixed entries, which is why the
// dialog's list has 4 items with one interface and 3 with none.
TEST(InterfaceListTest, UsbInterfacesComeFirst) {
    EXPECT_EQ(InterfaceListItems({"A #1", "B #2"}),
              (std::vector<std::string>{"A #1", "B #2", "COM1", "COM2", "None"}));
}

class DlgOfflineTest : public ::testing::Test {
protected:
    // What the dialog saves as the choice at its close goes to saved_.
    void RecordSaves(CDlgOffline& dlg) {
        dlg.SetSaveChoice([this](const std::string& name) { saved_.push_back(name); });
    }

    // Gets one entry for each save, so comparing it with a single-element list also proves that
    // the dialog saved just once.
    std::vector<std::string> saved_;
};

struct ModeCase {
    uint32_t userMode;
    bool boxesShown;
};
// Adds the parameter through WithParamInterface because the fixture is already a Test;
// TestWithParam would bring in that base a second time.
class DlgOfflineModes : public DlgOfflineTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DlgOfflineModes, DiscoveryBoxesOnlyInServiceModesAndOnlyOnline) {
    const ModeCase c = GetParam();
    CDlgOffline dlg("CorvalaQuorell", c.userMode);
    // Preselects online, since the boxes can appear only in that state. The dialog must also be
    // shown before the checks, as Qt reports a child of a hidden window as not visible.
    dlg.Prepare(kOneUsb, {"COM1", true});
    dlg.show();
    auto* discovery = Child<QCheckBox>(dlg, "id1064");
    auto* addressing = Child<QCheckBox>(dlg, "id1063");
    auto* list = Child<QComboBox>(dlg, "id1035");
    EXPECT_EQ(discovery->isVisible(), c.boxesShown);
    EXPECT_EQ(controls::StaticTextFaults(dlg), std::vector<std::string>{});
    EXPECT_EQ(addressing->isVisible(), c.boxesShown);
    EXPECT_TRUE(list->isEnabled());
    Child<QRadioButton>(dlg, "id1011")->click();  // Offline
    EXPECT_FALSE(discovery->isVisible());
    EXPECT_FALSE(addressing->isVisible());
    EXPECT_FALSE(list->isEnabled());
    Child<QRadioButton>(dlg, "id1012")->click();  // Online again
    EXPECT_EQ(discovery->isVisible(), c.boxesShown);
    if (c.boxesShown) {
        // Both boxes start checked, giving 3. Clearing both gives 0, and checking addressing again
        // gives 1.
        EXPECT_EQ(dlg.GetDiscoveryMode(), 3);
        discovery->click();
        addressing->click();
        EXPECT_EQ(dlg.GetDiscoveryMode(), 0);
        addressing->click();
        EXPECT_EQ(dlg.GetDiscoveryMode(), 1);
    } else {
        // The boxes are hidden in these modes, yet the mode is still the full 3.
        EXPECT_EQ(dlg.GetDiscoveryMode(), 3);
    }
    dlg.close();
}

INSTANTIATE_TEST_SUITE_P(UserModes, DlgOfflineModes,
                         ::testing::Values(ModeCase{kUserModeSimple, false},
                                           ModeCase{kUserModeAdvanced, false},
                                           ModeCase{kUserModeService, true},
                                           ModeCase{kUserModeProductionTest, true}));

TEST_F(DlgOfflineTest, ShowsTheTemplatesTextsAndSavesTheChoiceAtClose) {
    CDlgOffline dlg("CorvalaQuorell", kUserModeService);
    RecordSaves(dlg);
    // Offline is preselected together with COM2, so the list must show COM2 although it is
    // disabled.
    dlg.Prepare(kOneUsb, {"COM2", false});
    dlg.show();
    EXPECT_EQ(dlg.objectName(), "id133");
    EXPECT_EQ(dlg.windowTitle(), "CorvalaQuorell");
    auto* question = Child<QLabel>(dlg, "id1006");
    EXPECT_EQ(question->text(), "How would you like to use CorvalaQuorell?");
    EXPECT_TRUE(question->font().bold());
    EXPECT_EQ(Child<QLabel>(dlg, "id1205")->text().toStdString(), kStartupExplanation);
    EXPECT_EQ(Child<QRadioButton>(dlg, "id1011")->text(), "Use O&ffline");
    EXPECT_EQ(Child<QRadioButton>(dlg, "id1012")->text(), "Use &OnLine with");
    EXPECT_EQ(Child<QCheckBox>(dlg, "id1064")->text(), "&Discovery");
    EXPECT_EQ(Child<QCheckBox>(dlg, "id1063")->text(), "&Philips Addressing");
    auto* proceed = Child<QPushButton>(dlg, "id1");
    EXPECT_EQ(proceed->text(), "&Continue");
    EXPECT_TRUE(proceed->isDefault());
    auto* list = Child<QComboBox>(dlg, "id1035");
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->itemText(0), "DALI USB #1234");
    EXPECT_EQ(list->currentText(), "COM2");
    EXPECT_TRUE(Child<QRadioButton>(dlg, "id1011")->isChecked());
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(Child<QLabel>(dlg, "id1066")->pixmap().isNull());
    testing::SaveScreenshot(dlg, "startup_dialog_offline");

    Child<QRadioButton>(dlg, "id1012")->click();
    // Index 0 is the USB interface, a choice other than the preselected COM2, so the saved name
    // must come from the list as it stands at the close.
    list->setCurrentIndex(0);
    testing::SaveScreenshot(dlg, "startup_dialog_online");
    proceed->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.IsOnlineChosen());
    EXPECT_EQ(dlg.GetChosenInterface(), "DALI USB #1234");
    EXPECT_EQ(saved_, std::vector<std::string>{"DALI USB #1234"});
}

TEST_F(DlgOfflineTest, NoneCountsAsOfflineAndIsSaved) {
    CDlgOffline dlg("CorvalaQuorell", kUserModeSimple);
    RecordSaves(dlg);
    dlg.Prepare(kNoUsb, {"COM1", true});
    dlg.show();
    // Online stays checked here; it is the entry None that makes the answer offline. It is saved
    // all the same, unlike a close with Offline checked.
    Child<QComboBox>(dlg, "id1035")->setCurrentText("None");
    Child<QPushButton>(dlg, "id1")->click();
    EXPECT_FALSE(dlg.IsOnlineChosen());
    EXPECT_EQ(saved_, std::vector<std::string>{"None"});
}

// The saved port is absent, so COM1 is offered in its place: closing with
// Offline checked saves nothing, and the last port that worked stays saved.
TEST_F(DlgOfflineTest, OfflineLeavesTheSavedPortAsItWas) {
    CDlgOffline dlg("CorvalaQuorell", kUserModeSimple);
    RecordSaves(dlg);
    for (int session = 0; session < 3; ++session) {
        // The probe's 3 is not 0 and so counts as no answer, and COM9 is not in the list. The
        // preselection therefore comes out as COM1 and offline in every pass.
        dlg.Prepare(kNoUsb, PreselectInterface("COM9", kNoUsb, "", [](const std::string&) { return 3; }));
        dlg.show();
        ASSERT_TRUE(Child<QRadioButton>(dlg, "id1011")->isChecked());
        Child<QPushButton>(dlg, "id1")->click();
        EXPECT_FALSE(dlg.IsOnlineChosen());
    }
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(saved_.empty()) << saved_.front();
}

TEST_F(DlgOfflineTest, ClosedByTheWindowTheChoiceStillStands) {
    CDlgOffline dlg("CorvalaQuorell", kUserModeSimple);
    dlg.Prepare(kNoUsb, {"COM1", true});
    dlg.show();
    // Closing the window counts like Continue: the preselected online choice with COM1 is taken as
    // the answer.
    dlg.close();
    EXPECT_TRUE(dlg.IsOnlineChosen());
    EXPECT_EQ(dlg.GetChosenInterface(), "COM1");
}

TEST_F(DlgOfflineTest, F1OpensItsHelpTopic) {
    CDlgOffline dlg("CorvalaQuorell", kUserModeSimple);
    std::vector<std::string> topics;
    dlg.SetHelpOpener([&](std::string_view topic) { topics.emplace_back(topic); });
    dlg.Prepare(kNoUsb, {"COM1", false});
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg, qt_testing::kWindowWaitMs));
    // The key goes to the list and not to the dialog, so help must also open from a child control.
    // Exactly one topic is expected, so the press may not be handled twice.
    QTest::keyClick(Child<QComboBox>(dlg, "id1035"), Qt::Key_F1);
    EXPECT_EQ(topics, std::vector<std::string>{"using_quorell/cqr5101.htm"});
    dlg.close();
}

TEST_F(DlgOfflineTest, ASecondShowingStartsFromItsOwnPreselection) {
    CDlgOffline dlg("CorvalaQuorell", kUserModeSimple);
    dlg.Prepare(kOneUsb, {"DALI USB #1234", true});
    dlg.show();
    Child<QPushButton>(dlg, "id1")->click();
    ASSERT_TRUE(dlg.IsOnlineChosen());
    // Retry: the same object again, this time with the USB interface gone.
    dlg.Prepare(kNoUsb, {"COM1", false});
    dlg.show();
    // The first showing ended online, so this fails if Prepare leaves the old answer in place.
    EXPECT_FALSE(dlg.IsOnlineChosen()) << "nothing chosen until it closes";
    EXPECT_EQ(Child<QComboBox>(dlg, "id1035")->count(), 3) << "the list is built afresh";
    EXPECT_TRUE(Child<QRadioButton>(dlg, "id1011")->isChecked());
    dlg.close();
    EXPECT_FALSE(dlg.IsOnlineChosen());
    // The interface name is there even after an offline close, so the name alone does not tell
    // whether to go online.
    EXPECT_EQ(dlg.GetChosenInterface(), "COM1");
}

}  // namespace dlg_offline_test
}  // namespace shell
