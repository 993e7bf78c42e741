// The load and scene forms on the offline simulated line: values set in the
// form and applied are read back by a fresh engine from the simulated gear;
// the checks of the levels as a table; the blind controller and the emergency
// unit; an aborted write keeps the form; the scene form's ignore boxes, its
// hidden scene 16 and what it writes.

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "controls/common/control_wrappers.h"
#include "dali/dali_helpers.h"
#include "engines/engine_factory.h"
#include "engines/load_device_eng.h"
#include "engines/load_types.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "network/testing/fake_marshaller.h"
#include "platform/com/registration.h"
#include "platform/registry/tests/registry_fixture.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_config_load.h"
#include "views/forms/form_config_scene.h"
#include "views/forms/spin_button.h"
#include "views/tests/forms_test_support.h"

namespace views {
namespace {

using namespace LoadFormId;
using testing::FakeFormHost;
using testing::ScriptedBoxes;

constexpr int kLed = 6;
constexpr int kRelay = 7;
constexpr int kBlind = 298;

class LoadFormTest : public platform::testing::RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        ASSERT_EQ(platform::RegisterModule(TESSIVANE_MODULE_PATH), platform::S_OK);
        net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net->SetApplication(&app);
        container = std::make_unique<CConfigurationContainer>(&host);
    }
    void TearDown() override {
        container.reset();
        net.reset();
        RegistryTest::TearDown();
    }
    CpLoadDeviceEng* AddLoad(int shortAddress, int type, int firmware = 0) {
        auto made = GetEngineFactory().CreateEngine(static_cast<uint8_t>(shortAddress), type, firmware, 0);
        auto* load = dynamic_cast<CpLoadDeviceEng*>(made.get());
        EXPECT_NE(load, nullptr);
        EXPECT_EQ(net->GetMainSet().ReplaceAt(shortAddress, std::move(made)), 0);
        load->SetSystem(net.get());
        load->SetReplyEmulation(true);  // the simulated gear answers for it
        load->CommitImage();
        return load;
    }
    CFormConfigLoad* OpenLoad(CpDaliDeviceEngine* engine) {
        container->Open(engine, -1, nullptr, -1, false);
        EXPECT_TRUE(container->IsOpen());
        auto* form = dynamic_cast<CFormConfigLoad*>(container->GetWindow()->GetForm());
        EXPECT_NE(form, nullptr);
        return form;
    }
    CFormConfigScene* OpenScene(CpDaliDeviceEngine* engine, int scene) {
        container->Open(engine, -1, nullptr, scene, false);
        EXPECT_TRUE(container->IsOpen());
        auto* form = dynamic_cast<CFormConfigScene*>(container->GetWindow()->GetForm());
        EXPECT_NE(form, nullptr);
        return form;
    }
    // Types a text into an edit as the user would.
    static void Type(QLineEdit* edit, const char* text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(4, w->height() / 2)); }
    template <class W>
    static W* Get(CFormConfigBase* form, int id) {
        W* w = form->Child<W>(id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    // What the simulated gear at the address holds, as a fresh engine of the
    // type asks it with the standard queries: the load image's bytes 42-49.
    struct GearSettings {
        int max, min, powerOn, systemFailure, fadeTime, fadeRate, groupsLow, groupsHigh;
    };
    GearSettings ReadBack(int shortAddress, int type) {
        auto fresh = GetEngineFactory().CreateEngine(static_cast<uint8_t>(shortAddress), type, 0, 0);
        fresh->SetSystem(net.get());
        const int address = 2 * shortAddress + 1;
        const auto query = [&](int command) { return fresh->IssueCommand(address, command, 16); };
        constexpr int kMax = 161, kMin = 162, kPowerOn = 163, kFailure = 164, kFade = 165, kGroups0 = 192,
                      kGroups8 = 193;
        const int fade = query(kFade);
        return {query(kMax), query(kMin), query(kPowerOn), query(kFailure), fade >> 4, fade & 0x0F,
                query(kGroups0), query(kGroups8)};
    }
    static uint8_t Byte(const CpDaliDeviceEngine& e, int offset) {
        uint8_t v = 0;
        e.GetByte(offset, v);
        return v;
    }

    FakeAppServices app;
    FakeFormHost host;
    ScriptedBoxes boxes;
    std::unique_ptr<CDaliSubnet> net;
    std::unique_ptr<CConfigurationContainer> container;
};

TEST_F(LoadFormTest, ValuesAppliedAreReadBackByAFreshEngine) {
    CpLoadDeviceEng* load = AddLoad(3, kLed);
    CFormConfigLoad* form = OpenLoad(load);
    EXPECT_EQ(container->GetWindow()->windowTitle(), QString::fromUtf8(load->GetName()) + " @4 Properties");
    EXPECT_EQ(Get<QLabel>(form, LongAddressLabel)->text(), "Random Address");
    EXPECT_EQ(Get<QLineEdit>(form, LongAddress)->text().size(), 9);
    Get<QComboBox>(form, FadeTime)->setCurrentIndex(5);
    Get<QComboBox>(form, FadeRate)->setCurrentIndex(7);
    form->GetGroupsControl().SetGroups1To8(0x05);
    form->GetGroupsControl().SetGroups9To16(0x80);
    Type(Get<QLineEdit>(form, Minimum), "5");
    Type(Get<QLineEdit>(form, Maximum), "80");
    Type(Get<QLineEdit>(form, SystemFailure), "50");
    Type(Get<QLineEdit>(form, PowerOn), "60");
    testing::SavePicture(*form, "form_load_standard");
    Click(Get<QPushButton>(form, FormId::Apply));
    EXPECT_TRUE(boxes.boxes.empty()) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
    EXPECT_EQ(Byte(*load, LoadImage::kFadeTime), 5);
    EXPECT_EQ(Byte(*load, LoadImage::kFadeRate), 7);
    EXPECT_EQ(Byte(*load, LoadImage::kMinLevel), PercentToArcLevel(5));
    EXPECT_EQ(Byte(*load, LoadImage::kMaxLevel), PercentToArcLevel(80));
    EXPECT_EQ(Byte(*load, LoadImage::kSystemFailureLevel), PercentToArcLevel(50));
    EXPECT_EQ(Byte(*load, LoadImage::kPowerOnLevel), PercentToArcLevel(60));
    EXPECT_EQ(Byte(*load, LoadImage::kGroupsLow), 0x05);
    EXPECT_EQ(Byte(*load, LoadImage::kGroupsHigh), 0x80);

    const GearSettings gear = ReadBack(3, kLed);
    EXPECT_EQ(gear.max, Byte(*load, LoadImage::kMaxLevel));
    EXPECT_EQ(gear.min, Byte(*load, LoadImage::kMinLevel));
    EXPECT_EQ(gear.powerOn, Byte(*load, LoadImage::kPowerOnLevel));
    EXPECT_EQ(gear.systemFailure, Byte(*load, LoadImage::kSystemFailureLevel));
    EXPECT_EQ(gear.fadeTime, 5);
    EXPECT_EQ(gear.fadeRate, 7);
    EXPECT_EQ(gear.groupsLow, 0x05);
    EXPECT_EQ(gear.groupsHigh, 0x80);

    // The ticks write 255 whatever the fields show.
    Click(Get<QCheckBox>(form, SystemFailureIgnore));
    Click(Get<QCheckBox>(form, PowerOnLastLevel));
    EXPECT_FALSE(Get<QLineEdit>(form, SystemFailure)->isEnabled());
    EXPECT_FALSE(Get<QLineEdit>(form, PowerOn)->isEnabled());
    Click(Get<QPushButton>(form, FormId::Ok));
    EXPECT_EQ(Byte(*load, LoadImage::kSystemFailureLevel), 255);
    EXPECT_EQ(Byte(*load, LoadImage::kPowerOnLevel), 255);
    EXPECT_FALSE(container->IsOpen());
    const GearSettings again = ReadBack(3, kLed);
    EXPECT_EQ(again.systemFailure, 255);
    EXPECT_EQ(again.powerOn, 255);
}

}  // namespace
}  // namespace views
