// The property window: the form factory as a table over every row, and the
// window on an offline simulated network: placement beside the tree pane or
// at the desktop's centre, form and window reused, the shown item only
// re-attached, the group's form without icon, a form that cannot be created,
// and the window closing when the engine shown is deleted (on the GUI thread
// and on a worker thread).

#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "controls/common/static_text.h"
#include "engines/engine_factory.h"
#include "engines/unrec_device_eng.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_config_base.h"
#include "views/forms/form_config_no_properties.h"
#include "views/forms/form_config_unknown_device.h"
#include "views/tests/forms_network_fixture.h"
#include "views/tests/forms_test_support.h"
#include "testing/qt/process_until.h"

namespace views {
namespace forms_container_test {

using testing::FakeFormHost;
using testing::ScriptedBoxes;
using testing::Selection;

// ---- the form factory ----

struct FactoryCase {
    const char* what;
    FormItem item;
    // The template id, then the key or scene that the form is opened for, or -1 for neither: key 2
    // of a panel gives {1049, 2} and scene 15 of a load gives {1054, 15}.
    FormChoice expected;
};

// A whole device or one of its scenes. The key is fixed at -1, and scene 0 is a real scene, so -1
// is needed to say that there is none.
FormItem Device(int type, int scene = -1, bool hasScenes = false, bool sensitivity = false) {
    return FormItem{true, type, -1, scene, hasScenes, sensitivity};
}
// A single key of a panel, with the scene fixed at -1. Here hasScenes says that the panel is in
// scene mode, which takes the properties away from certain keys.
FormItem Key(int type, int sub, bool hasScenes) { return FormItem{true, type, sub, -1, hasScenes, false}; }

TEST(FormFactory, ChoosesTheTemplateOfEveryRow) {
    // In scene mode key 3 of types 264 and 265 and key 4 of 267, 331 and 414 have no properties;
    // their other keys keep the key form. A sensor's scene has no properties either, but types
    // that lead to 1057 keep that form for a scene too. The sensitivity flag moves 267 from 1057
    // to 1051. Types not listed fall to the load form: 381 and 398 sit right beside listed ones
    // and would show a range that is too wide.
    const FactoryCase cases[] = {
        {"no engine", FormItem{}, {1056, -1}},
        {"key of a panel", Key(256, 2, false), {1049, 2}},
        {"key 3 of 264 in scene mode", Key(264, 3, true), {1056, 3}},
        {"key 3 of 265 in scene mode", Key(265, 3, true), {1056, 3}},
        {"key 3 of 264 without scenes", Key(264, 3, false), {1049, 3}},
        {"key 4 of 264 in scene mode", Key(264, 4, true), {1049, 4}},
        {"key 4 of 267 in scene mode", Key(267, 4, true), {1056, 4}},
        {"key 4 of 414 in scene mode", Key(414, 4, true), {1056, 4}},
        {"key 4 of 331 in scene mode", Key(331, 4, true), {1056, 4}},
        {"key 3 of 267 in scene mode", Key(267, 3, true), {1049, 3}},
        {"common 256", Device(256), {1050, -1}},
        {"common 263", Device(263), {1050, -1}},
        {"common 266", Device(266), {1050, -1}},
        {"common 332", Device(332), {1050, -1}},
        {"common 338", Device(338), {1050, -1}},
        {"common 371", Device(371), {1050, -1}},
        {"common 378", Device(378), {1050, -1}},
        {"common 382", Device(382), {1050, -1}},
        {"common 396", Device(396), {1050, -1}},
        {"common 399", Device(399), {1050, -1}},
        {"common 410", Device(410), {1050, -1}},
        {"sensor 264", Device(264), {1051, -1}},
        {"sensor 265", Device(265), {1051, -1}},
        {"sensor 268", Device(268), {1051, -1}},
        {"sensor 330", Device(330), {1051, -1}},
        {"sensor 356", Device(356), {1051, -1}},
        {"sensor 411", Device(411), {1051, -1}},
        {"sensor 414", Device(414), {1051, -1}},
        {"sensor 264 scene", Device(264, 2), {1056, -1}},
        {"sensor 413 scene", Device(413, 0), {1056, -1}},
        {"267 with sensitivity", Device(267, -1, false, true), {1051, -1}},
        {"267 with sensitivity, scene", Device(267, 1, false, true), {1056, -1}},
        {"267 without sensitivity", Device(267), {1057, -1}},
        {"349 without sensitivity", Device(349), {1057, -1}},
        {"350 without sensitivity", Device(350), {1057, -1}},
        {"355 without sensitivity", Device(355), {1057, -1}},
        {"397 without sensitivity", Device(397), {1057, -1}},
        {"397 without sensitivity, scene", Device(397, 3), {1057, -1}},
        {"331", Device(331), {1057, -1}},
        {"331 scene", Device(331, 1), {1057, -1}},
        {"input unit 270", Device(270), {101, -1}},
        {"mini input 271", Device(271), {1055, -1}},
        {"mini input 300", Device(300), {1055, -1}},
        {"mini input 352", Device(352), {1055, -1}},
        {"gateway 364", Device(364), {799, -1}},
        {"gateway 379", Device(379), {799, -1}},
        {"gateway 380", Device(380), {799, -1}},
        {"PT2XX 365", Device(365), {801, -1}},
        {"PT2XX 366", Device(366), {801, -1}},
        {"unrecognised", Device(0xFFFE), {1053, -1}},
        {"load 0", Device(0), {1052, -1}},
        {"load 6", Device(6), {1052, -1}},
        {"load 255", Device(255), {1052, -1}},
        {"load 269", Device(269), {1052, -1}},
        {"load 298", Device(298), {1052, -1}},
        {"unlisted 381", Device(381), {1052, -1}},
        {"unlisted 398", Device(398), {1052, -1}},
        {"load scene 0", Device(6, 0), {1054, 0}},
        {"load scene 15", Device(6, 15), {1054, 15}},
    };
    for (const FactoryCase& c : cases) {
        EXPECT_EQ(SelectFormTemplate(c.item), c.expected) << c.what;
    }
}

TEST(FormFactory, EveryTemplateHasItsFailureText) {
    struct Row {
        int templateId;
        const char* text;
    };
    // The texts are compared letter for letter, spelling included. The twelve ids are those that
    // the table in the test before can yield, so no choice is left without a text.
    const Row rows[] = {
        {101, "Could not create Input Unit form, check that active-x controlls are registered."},
        {799, "Could not create EnOceanGateway form, check that active-x controlls are registered."},
        {801, "Could not create PT2XX form, check that active-x controlls are registered."},
        {1049, "Could not create SubDevice form, check that active-x controlls are registered."},
        {1050, "Could not create Common form, check that active-x controlls are registered."},
        {1051, "Could not create Multisensor form, check that active-x controlls are registered."},
        {1053, "Could not create Unknown Device form, check that active-x controlls are registered."},
        {1054, "Could not create Scene form, check that active-x controlls are registered."},
        {1055, "Could not create Mini Input Unit form, check that active-x controlls are registered."},
        {1056, "Could not create No Properties form, check that active-x controlls are registered."},
        {1057, "Could not create 817 form, check that active-x controlls are registered."},
        {1052, "Could not create Load Interface form, check that active-x controlls are registered."},
    };
    for (const Row& r : rows) {
        const FormKind* kind = FindFormKind(r.templateId);
        // Stops the test on a missing row, because the pointer is used on the next line.
        ASSERT_NE(kind, nullptr) << r.templateId;
        EXPECT_STREQ(kind->failureText, r.text);
    }
    // An unknown id gives null and no default row, so callers have to test for it.
    EXPECT_EQ(FindFormKind(1000), nullptr);
}

TEST(FormFactory, PlacesTheWindowBesideThePaneOrAtTheCentre) {
    const QRect desktop(0, 0, 1000, 800);
    // The window goes 15 to the right of the pane's right edge and 10 below its top: 0 + 200 + 15
    // = 215 and 40 + 10 = 50.
    EXPECT_EQ(CConfigurationContainer::Placement(QRect(0, 40, 200, 400), desktop), QPoint(215, 50));
    // Beyond width - 60 or height - 60: the centre.
    EXPECT_EQ(CConfigurationContainer::Placement(QRect(700, 40, 225, 400), desktop), QPoint(940, 50));
    EXPECT_EQ(CConfigurationContainer::Placement(QRect(700, 40, 226, 400), desktop), QPoint(500, 400));
    // The same limit downwards: 730 + 10 = 740 equals 800 - 60, while 731 gives 741. Passing one
    // of the two limits is enough to centre in both directions.
    EXPECT_EQ(CConfigurationContainer::Placement(QRect(0, 730, 200, 60), desktop), QPoint(215, 740));
    EXPECT_EQ(CConfigurationContainer::Placement(QRect(0, 731, 200, 60), desktop), QPoint(500, 400));
}

// ---- the window on a simulated network ----

// Its forms take no control from a module.
class PropertyWindowTest : public testing::FormsOnNetworkTest<> {
protected:
    // The empty list means that no module is registered. The test of a form that cannot be created
    // relies on this.
    PropertyWindowTest() : FormsOnNetworkTest({}) {}
    CpDaliDeviceEngine* AddUnknown(int shortAddress, const char* name = nullptr) {
        auto engine = std::make_unique<CpUnrecDeviceEng>(static_cast<uint8_t>(shortAddress));
        // The plain pointer is taken before the move, since the set owns the engine afterwards. It
        // stays valid until that engine is removed or replaced.
        CpDaliDeviceEngine* raw = engine.get();
        // ReplaceAt is given the address itself, whereas the RemoveAt calls further down are given
        // the address plus one.
        EXPECT_EQ(net->GetMainSet().ReplaceAt(shortAddress, std::move(engine)), 0);
        raw->SetSystem(net.get());
        // Without a name the engine keeps its own default, which a test can read back through
        // GetName.
        if (name != nullptr) raw->SetName(name);
        return raw;
    }
    CConfigurationFormContainer* Window() const { return container->GetWindow(); }
    // After a close there is no window, and an empty title is returned instead of following a null
    // pointer.
    QString Title() const { return Window() != nullptr ? Window()->windowTitle() : QString(); }
};

TEST_F(PropertyWindowTest, OpensBesideTheTreePaneAndReusesFormAndWindow) {
    CpDaliDeviceEngine* first = AddUnknown(4, "Ceiling bridge");
    CpDaliDeviceEngine* second = AddUnknown(9, "Stair unit");
    // The last argument asks for the item to be selected in the tree as well; the test counts
    // these selections.
    container->Open(first, -1, nullptr, -1, true);
    ASSERT_TRUE(container->IsOpen());
    CConfigurationFormContainer* window = Window();
    EXPECT_EQ(window->pos(), QPoint(215, 50));
    EXPECT_EQ(Title(), "Ceiling bridge @5 Properties");
    EXPECT_TRUE(window->isVisible());
    // Opening must not take the focus away from the tree, so the user can go on moving through it
    // while the window follows.
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::Tool));
    // The link back from the engine is how its deletion reaches the container, so an engine that
    // is shown must carry it.
    EXPECT_EQ(first->GetConfigurationContainer(), container.get());
    EXPECT_EQ(container->GetIconIndex(), FakeFormHost::kUnknownImage);
    ASSERT_EQ(host.selections.size(), 1u);
    EXPECT_EQ(host.selections[0], (Selection{0, 4, -1, -1}));
    // The window fits its form.
    CFormConfigBase* form = window->GetForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->TemplateId(), 1053);
    EXPECT_EQ(window->size(), form->size());

    // A second unrecognised device: same window, same form, new title and link.
    container->Open(second, -1, nullptr, -1, false);
    EXPECT_EQ(Window(), window);
    EXPECT_EQ(window->GetForm(), form);
    EXPECT_EQ(Title(), "Stair unit @10 Properties");
    // The old link has to go when the window moves on. Otherwise deleting the first device would
    // close a window that shows the second.
    EXPECT_EQ(first->GetConfigurationContainer(), nullptr);
    EXPECT_EQ(second->GetConfigurationContainer(), container.get());
    EXPECT_EQ(form->GetEngine(), second);
    // Opened without activate: the tree is left alone.
    EXPECT_EQ(host.selections.size(), 1u);
    EXPECT_EQ(controls::StaticTextFaults(*form), std::vector<std::string>{});
    testing::SaveScreenshot(*form, "form_unknown_device_simple_mode");
}

TEST_F(PropertyWindowTest, TheItemShownOnlyReattaches) {
    CpDaliDeviceEngine* engine = AddUnknown(2, "Relay");
    container->Open(engine, -1, nullptr, -1, true);
    // The number of icons asked for so far, used to show that the second Open does not ask again.
    const std::size_t icons = host.iconsAsked.size();
    // A new name with the item unchanged: the title can follow only if the form is attached again.
    engine->SetName("Relay renamed");
    container->Open(engine, -1, nullptr, -1, true);
    // Re-attached: the title follows, no new icon and no tree selection.
    EXPECT_EQ(Title(), "Relay renamed @3 Properties");
    EXPECT_EQ(host.iconsAsked.size(), icons);
    // The second call also asked for activation, yet the item is already shown and the tree is not
    // told again.
    EXPECT_EQ(host.selections.size(), 1u);
}

TEST_F(PropertyWindowTest, AGroupHasNoPropertiesAndNoIcon) {
    // A null engine stands for a group in the tree. Activation is requested, but without an engine
    // there is nothing to select and no icon to ask for.
    container->Open(nullptr, -1, nullptr, -1, true);
    ASSERT_TRUE(container->IsOpen());
    EXPECT_EQ(Title(), "Properties");
    EXPECT_EQ(container->GetIconIndex(), CConfigurationContainer::kNoIcon);
    EXPECT_TRUE(host.iconsAsked.empty());
    EXPECT_TRUE(host.selections.empty());
    CFormConfigBase* form = Window()->GetForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->TemplateId(), 1056);
    auto* text = form->findChild<QLabel*>("noPropertiesText");
    // Checked with ASSERT because the label is used on the next line; a renamed label should fail
    // here rather than crash.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "No Properties Available");
    EXPECT_FALSE(form->Child<QPushButton>(FormId::Apply)->isEnabled());
    EXPECT_EQ(form->Child<QPushButton>(FormId::Ok)->text(), "Ok");
    EXPECT_EQ(form->Child<QPushButton>(FormId::Cancel)->text(), "Cancel");
    EXPECT_EQ(controls::StaticTextFaults(*form), std::vector<std::string>{});
    testing::SaveScreenshot(*form, "form_no_properties");

    // Help goes to the base topic, from the button and from F1.
    QTest::mouseClick(form->Child<QPushButton>(FormId::Help), Qt::LeftButton);
    // Comparing the whole list also proves that the click asked for exactly one topic.
    EXPECT_EQ(host.topics, std::vector<std::string>{"using_quorell/cqr5340.htm"});

    // The keys work once the user has activated the window (it opens without the activation).
    Window()->activateWindow();
    // Key presses need an active window, and activation depends on the window system, so the test
    // waits for it with a time limit.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window(), qt_testing::kWindowWaitMs));
    QTest::keyClick(Window(), Qt::Key_F1);
    EXPECT_EQ(host.topics.size(), 2u);

    // Ok closes the window; the next call releases it. Escape is Cancel.
    QTest::mouseClick(form->Child<QPushButton>(FormId::Ok), Qt::LeftButton);
    EXPECT_FALSE(container->IsOpen());
    // Ok leaves the container without a window, so the Open that follows has to build a new one,
    // and the old form pointer must not be used any more.
    EXPECT_EQ(Window(), nullptr);
    container->Open(nullptr, -1, nullptr, -1, false);
    Window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Window(), qt_testing::kWindowWaitMs));
    QTest::keyClick(Window(), Qt::Key_Escape);
    EXPECT_FALSE(container->IsOpen());
}

TEST_F(PropertyWindowTest, APaneAtTheScreenEdgeGivesTheDesktopCentre) {
    const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
    // The pane's right edge lies 10 short of the screen's, so 15 further would be 5 past it and
    // well over the limit of width - 60. The numbers derive from the real screen, so the test does
    // not depend on its size.
    host.treePane = QRect(desktop.width() - 100, 40, 90, 300);
    container->Open(nullptr, -1, nullptr, -1, false);
    EXPECT_EQ(Window()->pos(), QPoint(desktop.width() / 2, desktop.height() / 2));
}

TEST_F(PropertyWindowTest, DeletingTheShownDeviceClosesTheWindow) {
    CpDaliDeviceEngine* engine = AddUnknown(5);
    container->Open(engine, -1, nullptr, -1, false);
    ASSERT_TRUE(container->IsOpen());
    // Removing the device destroys the engine, so the local pointer is not used after this line.
    ASSERT_EQ(net->GetMainSet().RemoveAt(6), 0);  // slot of address 5
    EXPECT_FALSE(container->IsOpen());
    EXPECT_EQ(container->GetEngine(), nullptr);
    // The next re-check finds nothing to post to; a later Open works.
    container->NotifyChanged();
    // A device at another address shows that the container is usable again after it lost its
    // engine.
    CpDaliDeviceEngine* other = AddUnknown(7);
    container->Open(other, -1, nullptr, -1, false);
    EXPECT_TRUE(container->IsOpen());
    EXPECT_EQ(Title(), QString::fromUtf8(other->GetName()) + " @8 Properties");
}

TEST_F(PropertyWindowTest, AnEngineDeletedOnAWorkerThreadClosesTheWindowOnTheGuiThread) {
    CpDaliDeviceEngine* engine = AddUnknown(3);
    container->Open(engine, -1, nullptr, -1, false);
    // Both pointers turn null by themselves when the objects are destroyed, so the test can tell a
    // window that waits from one that is gone.
    QPointer<CConfigurationFormContainer> window = Window();
    QPointer<CFormConfigBase> form = window->GetForm();
    // Slot 4 holds address 3. The worker is joined right away, so the deletion is complete and the
    // checks below do not race with it.
    std::thread worker([this] { EXPECT_EQ(net->GetMainSet().RemoveAt(4), 0); });
    worker.join();
    // Forgotten at once; the window goes when the GUI thread gets to it.
    EXPECT_EQ(container->GetEngine(), nullptr);
    EXPECT_FALSE(container->IsOpen());
    // Widgets may be destroyed on the GUI thread only, and this thread has not run its events yet.
    // The form therefore still exists, but it must no longer point to the dead engine.
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->GetEngine(), nullptr);
    // A re-check may already be on its way when the engine goes, so it has to cope with a form
    // that has none.
    form->OnCheckDevice();  // touches nothing
    // Lets the GUI thread's events run until the posted destruction has removed the window.
    EXPECT_TRUE(testing::ProcessUntil([&] { return window.isNull(); }));
    CpDaliDeviceEngine* other = AddUnknown(8);
    container->Open(other, -1, nullptr, -1, false);
    EXPECT_TRUE(container->IsOpen());
}

TEST_F(PropertyWindowTest, AFormThatCannotBeCreatedUnlinksTheEngineShownSoFar) {
    CpDaliDeviceEngine* unknown = AddUnknown(1);
    container->Open(unknown, -1, nullptr, -1, false);
    // Makes sure that the link exists first, so that its absence at the end means something.
    ASSERT_EQ(unknown->GetConfigurationContainer(), container.get());
    // A control panel's form cannot be made: CommonMapUI is not registered here.
    auto panel = GetEngineFactory().CreateEngine(2, 256, 0, 0);
    ASSERT_NE(panel, nullptr);
    // Type 256 leads to template 1050, whose control is created by class id and is missing in this
    // fixture.
    container->Open(panel.get(), -1, nullptr, -1, false);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "Could not create Common form, check that active-x controlls are registered.");
    EXPECT_EQ(boxes.boxes[0].caption, "CorvalaQuorell");
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(container->IsOpen());
    // A failed Open does not fall back to the item shown before. The window is gone, and neither
    // the old engine nor the new one keeps a link to the container.
    EXPECT_EQ(container->GetEngine(), nullptr);
    EXPECT_EQ(unknown->GetConfigurationContainer(), nullptr);
    EXPECT_EQ(panel->GetConfigurationContainer(), nullptr);
    // And it starts again from a fresh window.
    container->Open(unknown, -1, nullptr, -1, false);
    EXPECT_TRUE(container->IsOpen());
}

TEST_F(PropertyWindowTest, AWindowTheUserClosedIsReleasedAndOpensAgain) {
    CpDaliDeviceEngine* engine = AddUnknown(6);
    container->Open(engine, -1, nullptr, -1, false);
    // Stands for the user closing the window by its frame, without Ok or Cancel.
    Window()->close();
    EXPECT_FALSE(container->IsOpen());
    EXPECT_EQ(engine->GetConfigurationContainer(), nullptr);
    // The same device as before, but with the window closed it does not count as the item shown. A
    // new window is built and the link is set again.
    container->Open(engine, -1, nullptr, -1, true);
    EXPECT_TRUE(container->IsOpen());
    EXPECT_EQ(engine->GetConfigurationContainer(), container.get());
    // The first Open did not ask for activation, so this one selection comes from the second and
    // shows that the full path was taken.
    EXPECT_EQ(host.selections.size(), 1u);
}

TEST_F(PropertyWindowTest, ASensorsSceneHasNoPropertiesWithTheSceneImage) {
    auto sensor = GetEngineFactory().CreateEngine(3, 264, 0, 0);
    ASSERT_NE(sensor, nullptr);
    sensor->Initialise();
    // Scene 0 of a sensor. The form is the one a group gets, with the plain title, but the icon is
    // the scene image and not kNoIcon.
    container->Open(sensor.get(), -1, nullptr, 0, false);
    ASSERT_TRUE(container->IsOpen());
    EXPECT_EQ(Window()->GetForm()->TemplateId(), 1056);
    EXPECT_EQ(Title(), "Properties");
    EXPECT_EQ(container->GetIconIndex(), CConfigurationContainer::kSceneImage);
    // The sensor is a local and is destroyed before the fixture's container. Closing first removes
    // the link while both objects still exist.
    container->Close();
    EXPECT_EQ(sensor->GetConfigurationContainer(), nullptr);
}

}  // namespace forms_container_test
}  // namespace views
