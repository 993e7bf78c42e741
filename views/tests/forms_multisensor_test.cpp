// The multisensor form on the offline simulated line with the sensor's own
// engine: the timings in minutes and seconds from the 20 s units and back,
// the messages for zero timings, the limits, the sensitivity, the template and
// dip-switch layout each type gets and what the dip-switch control is told,
// each write found in the sensor's device copy.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/common/control_wrappers.h"
#include "controls/common/static_text.h"
#include "engines/engine_factory.h"
#include "engines/multisensor_eng.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "network/testing/fake_marshaller.h"
#include "platform/com/registration.h"
#include "platform/registry/tests/registry_fixture.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_config_multisensor.h"
#include "views/forms/spin_button.h"
#include "views/tests/forms_network_fixture.h"
#include "views/tests/forms_test_support.h"

namespace views {
namespace forms_multisensor_test {

using namespace MultisensorFormId;
using testing::FakeFormHost;
using testing::ScriptedBoxes;

// AddSensor puts each sensor at this one address, so a later sensor in the same test takes the
// place of the earlier one.
constexpr int kAddress = 12;
constexpr int kSensor = 267;
constexpr int kFirmware59 = 0x50009;
constexpr int kFirmware60 = 0x60000;
// Offsets into the sensor's memory image. AddSensor seeds these bytes and DeviceByte reads them
// back, so both ends of a test depend on the same constants.
constexpr int kSensitivityByte = 32;
constexpr int kOnTimeByte = 33;
constexpr int kExitDelayByte = 34;
constexpr int kTransitionByte = 36;
constexpr int kDipByte = 38;
constexpr int kSceneDelayByte = 11;

// Puts a multisensor engine on the network, opens its form and checks what the form wrote by
// reading the engine's device image. AddSensor hands the engine to the network's main set, so its
// raw pointer stays usable after the form has closed.
class MultisensorFormTest : public testing::FormsOnNetworkTest<> {
protected:
    MultisensorFormTest() : FormsOnNetworkTest({TESSIVANE_MODULE_PATH, PARVENNE_MODULE_PATH}) {}
    // A sensor whose device holds the bytes given.
    CpMultisensorDeviceEng* AddSensor(int type, int firmware,
                                      std::vector<std::pair<int, uint8_t>> bytes = {}) {
        auto made = GetEngineFactory().CreateEngine(kAddress, type, firmware, 0);
        // The typed pointer is taken before the engine is moved into the main set, because the
        // unique_ptr is empty afterwards.
        auto* sensor = dynamic_cast<CpMultisensorDeviceEng*>(made.get());
        EXPECT_NE(sensor, nullptr) << type;
        // Only the result 3 fails here. Tests that loop over cases put a new sensor over the
        // previous one, so the first call and the later ones must both pass.
        EXPECT_NE(net->GetMainSet().ReplaceAt(kAddress, std::move(made)), 3);
        sensor->SetSystem(net.get());
        sensor->SetReplyEmulation(true);
        sensor->SetFirmwareVersion(firmware);
        for (const auto& [offset, value] : bytes) sensor->SetByte(offset, value, true);
        // Committing follows the seed bytes, so an offset the form does not write can be expected
        // to keep its seed, such as the 15 left by a refused timing.
        sensor->CommitImage();
        return sensor;
    }
    // A form of another class comes back as null from the cast in OpenForm, which is why the
    // template test asserts on the result before using it.
    CFormConfigCommonMultisensor* Open(CpDaliDeviceEngine* engine) {
        return OpenForm<CFormConfigCommonMultisensor>(engine);
    }
    static QString Text(CFormConfigBase* form, int id) { return Get<QLineEdit>(form, id)->text(); }
    // What the write left in the sensor's device copy (the simulated sensor
    // does not answer memory reads on the offline line).
    static uint8_t DeviceByte(const CpDaliDeviceEngine& sensor, int offset) {
        const uint8_t* device = sensor.GetDeviceImage();
        // EXPECT_NE lets the test go on, so the next line checks for null again and yields 0
        // instead of reading through the pointer.
        EXPECT_NE(device, nullptr);
        return device != nullptr ? device[offset] : 0;
    }
    // Finds the box by its exact label at any depth below the form, trailing space included, as in
    // "Dip Switches In Use ". No match records a failure and returns null.
    static QCheckBox* Box(CFormConfigBase* form, const char* text) {
        for (QCheckBox* box : form->findChildren<QCheckBox*>()) {
            if (box->text() == text) return box;
        }
        ADD_FAILURE() << text;
        return nullptr;
    }
};

TEST_F(MultisensorFormTest, TimingsShowInMinutesAndSecondsAndAreWrittenByteByByte) {
    // 10 units are 200 s, shown as 3 whole minutes; 6 units are 120 s, or 2 minutes; the
    // transition is shown in seconds, so 3 units read 60.
    CpMultisensorDeviceEng* sensor = AddSensor(
        kSensor, 0, {{kOnTimeByte, 10}, {kExitDelayByte, 6}, {kTransitionByte, 3}, {kDipByte, 0x01}});
    CFormConfigCommonMultisensor* form = Open(sensor);
    EXPECT_EQ(form->TemplateId(), 1051);
    EXPECT_EQ(Text(form, OnTime), "3") << "200 s in whole minutes";
    EXPECT_EQ(Text(form, ExitDelay), "2");
    EXPECT_EQ(Text(form, Transition), "60");
    EXPECT_EQ(Get<QLabel>(form, OnTimeLabel)->text(), "On Time (min)");
    EXPECT_EQ(controls::StaticTextFaults(*form), std::vector<std::string>{});
    testing::SaveScreenshot(*form, "form_multisensor_1051");

    // The minutes shown are what Apply writes: 3 minutes are 9 units.
    Click(Get<QPushButton>(form, FormId::Apply));
    EXPECT_TRUE(boxes.boxes.empty());
    // The on time drops from 10 units to 9 without an edit: the field held 3 minutes, and 180 s /
    // 20 is 9. The other two values divide evenly and survive the round trip.
    EXPECT_EQ(DeviceByte(*sensor, kOnTimeByte), 9);
    EXPECT_EQ(DeviceByte(*sensor, kExitDelayByte), 6);
    EXPECT_EQ(DeviceByte(*sensor, kTransitionByte), 3);

    // 30 s are one unit; 6000 s are held at 5100 as soon as typed.
    Type(Get<QLineEdit>(form, Transition), "30");
    Click(Get<QPushButton>(form, FormId::Apply));
    // 30 / 20 is 1.5, and the fraction is dropped.
    EXPECT_EQ(DeviceByte(*sensor, kTransitionByte), 1);
    Type(Get<QLineEdit>(form, Transition), "6000");
    // 5100 s is 255 units, the most one byte can hold. The on time meets the same limit at 85
    // minutes.
    EXPECT_EQ(Text(form, Transition), "5100");
    Type(Get<QLineEdit>(form, OnTime), "99");
    EXPECT_EQ(Text(form, OnTime), "85");
    Click(Get<QPushButton>(form, FormId::Ok));
    EXPECT_FALSE(container->IsOpen());
    EXPECT_EQ(DeviceByte(*sensor, kTransitionByte), 255);
    EXPECT_EQ(DeviceByte(*sensor, kOnTimeByte), 255);
    EXPECT_EQ(DeviceByte(*sensor, kDipByte), 0x01) << "untouched switches are not written";
}

TEST_F(MultisensorFormTest, AZeroTimingIsRefusedWithItsMessageAndTheOthersAreStillWritten) {
    struct Case {
        int field;
        const char* typed;
        int byte;
        const char* text;
    };
    // A transition of 10 s is refused just like a 0, because 10 / 20 leaves zero units.
    const Case cases[] = {
        {OnTime, "0", kOnTimeByte, kOnTimeInvalidText},
        {Transition, "10", kTransitionByte, kTransitionInvalidText},
        {ExitDelay, "0", kExitDelayByte, kExitDelayInvalidText},
    };
    // Pins the wording of one message. The loop below compares with the constants themselves and
    // would not notice a changed text.
    EXPECT_STREQ(kOnTimeInvalidText,
                 "A value of 0 for the PIR Delay Time is invalid.  The change has not been applied");
    for (const Case& c : cases) {
        // The recorder lives as long as the fixture, so boxes of the previous case are dropped
        // before they are counted.
        boxes.boxes.clear();
        CpMultisensorDeviceEng* sensor =
            AddSensor(kSensor, 0, {{kOnTimeByte, 15}, {kExitDelayByte, 15}, {kTransitionByte, 5}});
        CFormConfigCommonMultisensor* form = Open(sensor);
        // All three fields first get valid values: 4 minutes are 12 units, 6 minutes are 18 and
        // 200 s are 10. The case then overwrites one field, so a refusal that stopped the whole
        // write would show in the other two bytes.
        Type(Get<QLineEdit>(form, OnTime), "4");
        Type(Get<QLineEdit>(form, ExitDelay), "6");
        Type(Get<QLineEdit>(form, Transition), "200");
        Type(Get<QLineEdit>(form, c.field), c.typed);
        Click(Get<QPushButton>(form, FormId::Apply));
        ASSERT_EQ(boxes.boxes.size(), 1u) << c.text;
        EXPECT_EQ(boxes.boxes[0].text, c.text);
        EXPECT_EQ(boxes.boxes[0].caption, "CorvalaQuorell");
        EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::NoIcon);
        // The seeds 15, 15 and 5 differ from the new values 12, 18 and 10, so a kept byte cannot
        // be confused with a written one.
        const std::pair<int, uint8_t> expected[] = {
            {kOnTimeByte, c.byte == kOnTimeByte ? 15 : 12},
            {kExitDelayByte, c.byte == kExitDelayByte ? 15 : 18},
            {kTransitionByte, c.byte == kTransitionByte ? 5 : 10},
        };
        for (const auto& [offset, value] : expected) EXPECT_EQ(DeviceByte(*sensor, offset), value) << c.text;
        // The form is closed before the next pass puts another engine at the address it was opened
        // on.
        container->Close();
    }
}

TEST_F(MultisensorFormTest, SensitivityIsHeldToOneToNineAndWritten) {
    struct Case {
        uint8_t byte;
        const char* shown;
    };
    // Bytes outside the range show the nearest end: 0 reads as 1, while 10 and 255 read as 9.
    const Case cases[] = {{0, "1"}, {1, "1"}, {5, "5"}, {9, "9"}, {10, "9"}, {255, "9"}};
    for (const Case& c : cases) {
        CpMultisensorDeviceEng* sensor = AddSensor(kSensor, kFirmware60, {{kSensitivityByte, c.byte}});
        CFormConfigCommonMultisensor* form = Open(sensor);
        auto* list = Get<QComboBox>(form, Sensitivity);
        EXPECT_FALSE(list->isHidden());
        EXPECT_EQ(list->currentText(), c.shown) << int{c.byte};
        container->Close();
    }
    CpMultisensorDeviceEng* sensor = AddSensor(kSensor, 0, {{kSensitivityByte, 9}});
    CFormConfigCommonMultisensor* form = Open(sensor);
    // The entries begin at 1, so index 2 is sensitivity 3.
    Get<QComboBox>(form, Sensitivity)->setCurrentIndex(2);
    Click(Get<QPushButton>(form, FormId::Apply));
    EXPECT_EQ(DeviceByte(*sensor, kSensitivityByte), 3);
}

TEST_F(MultisensorFormTest, EachTypeGetsItsTemplateAndDipSwitchLayout) {
    struct Case {
        int type;
        int firmware;
        int templateId;
        int selector;
        bool sensitivity;
    };
    // The first three rows differ only in firmware: kFirmware59 gives template 1057 without the
    // sensitivity list, while kFirmware60 and 0 give 1051 with it.
    const Case cases[] = {
        {267, kFirmware59, 1057, 0x300, false},
        {267, kFirmware60, 1051, 0x100, true},
        {267, 0, 1051, 0x100, true},
        {411, 0, 1051, 0x300, false},
        {414, 0, 1051, 0x300, false},
        {412, 0, 1051, 0x200, false},
        {413, 0, 1051, 0x200, false},
        {356, 0, 1051, 0x100, false},
    };
    for (const Case& c : cases) {
        CpMultisensorDeviceEng* sensor = AddSensor(c.type, c.firmware, {{kDipByte, 0x24}});
        CFormConfigCommonMultisensor* form = Open(sensor);
        ASSERT_NE(form, nullptr) << c.type;
        EXPECT_EQ(form->TemplateId(), c.templateId) << c.type << " " << c.firmware;
        // The layout selector sits above the switch byte: 0x100 with the switches 0x24 gives
        // 0x124.
        EXPECT_EQ(form->GetDipSwitch().GetCurrentDipSwitchEquivalents(), c.selector | 0x24)
            << c.type << " " << c.firmware;
        // Child is called directly because the list may be absent, which Get would record as a
        // failure.
        auto* list = form->Child<QComboBox>(Sensitivity);
        EXPECT_EQ(list != nullptr && !list->isHidden(), c.sensitivity) << c.type << " " << c.firmware;
        if (c.templateId == 1057) testing::SaveScreenshot(*form, "form_multisensor_1057");
        container->Close();
    }
    // The second argument changes the layout of type 331, and type 264 gets 0 even with it set.
    EXPECT_EQ(CFormConfigCommonMultisensor::DipSwitchSelector(331, false), 0x300);
    EXPECT_EQ(CFormConfigCommonMultisensor::DipSwitchSelector(331, true), 0x100);
    EXPECT_EQ(CFormConfigCommonMultisensor::DipSwitchSelector(264, true), 0);
}

TEST_F(MultisensorFormTest, AChangedSwitchIsWrittenAndTheCommonSettingsAreReadBack) {
    // These two firmwares open templates 1051 and 1057, so the write is checked through both.
    for (const int firmware : {0, kFirmware59}) {
        CpMultisensorDeviceEng* sensor = AddSensor(kSensor, firmware, {{kDipByte, 0x00}});
        CFormConfigCommonMultisensor* form = Open(sensor);
        QCheckBox* presence = Box(form, "Presence Sensor");
        ASSERT_NE(presence, nullptr);
        EXPECT_TRUE(presence->isChecked()) << "an active-low switch";
        // Clearing the box sets its bit. As the seed is 0x00, the whole byte must then equal
        // kDipPresenceOff.
        Click(presence);
        // This value goes into the common settings map and not into a control, so Ok has to
        // collect it from there.
        form->GetCommonMap().SetSceneStoreDelayAndLock(0x84);
        Click(Get<QPushButton>(form, FormId::Ok));
        EXPECT_EQ(DeviceByte(*sensor, kDipByte), CpMultisensorPicWrapper::kDipPresenceOff) << firmware;
        EXPECT_EQ(DeviceByte(*sensor, kSceneDelayByte), 0x84) << firmware;
    }
}

TEST_F(MultisensorFormTest, TheDipSwitchControlIsToldWhetherTheSensorIsOnlineAndPresent) {
    // The "in use" indicator shows only for a present sensor while online.
    CpMultisensorDeviceEng* offline = AddSensor(kSensor, 0);
    CFormConfigCommonMultisensor* form = Open(offline);
    EXPECT_TRUE(Box(form, "Dip Switches In Use ")->isHidden());
    container->Close();

    FakeMarshaller marshaller{FakeMarshaller::Mode::Inline};
    for (const bool missing : {false, true}) {
        // This sensor stays with the local pointer and does not join the network, so the form must
        // be closed before the pass ends and destroys it.
        auto sensor = GetEngineFactory().CreateEngine(kAddress, kSensor, 0, 0);
        marshaller.Attach(sensor.get());
        marshaller.SetOnline(true);
        sensor->SetMissing(missing ? 1 : 0);
        form = Open(sensor.get());
        EXPECT_EQ(Box(form, "Dip Switches In Use ")->isHidden(), missing) << missing;
        container->Close();
    }
}

TEST(MultisensorNumbers, ParsingIsBoundedAndTheSpinSpeedsUp) {
    struct Parse {
        const char* text;
        int value;
    };
    // Parsing stops at the first character that is not a digit, text without leading digits gives
    // 0, and a number too long for an int is held at 1000000.
    const Parse parses[] = {{"", 0},      {"x", 0},          {"12", 12},
                            {"12x3", 12}, {"0005100", 5100}, {"99999999999999999999999999", 1000000}};
    for (const Parse& p : parses)
        EXPECT_EQ(CFormConfigCommonMultisensor::ParseNumber(p.text), p.value) << p.text;

    struct Step {
        qint64 heldMs;
        int step;
    };
    // A hold time on a boundary already takes the faster step: 1999 ms still gives 20, 2000 ms
    // gives 60.
    const Step steps[] = {{0, 20},     {1999, 20},  {2000, 60},   {3999, 60},
                          {4000, 100}, {6000, 500}, {8000, 1000}, {60000, 1000}};
    for (const Step& s : steps) EXPECT_EQ(CFormConfigCommonMultisensor::AccelerationStep(s.heldMs), s.step);
}

TEST_F(MultisensorFormTest, SpinsStayInTheirRangesAndAShortPressStepsTwentySeconds) {
    // The on time starts at its upper limit, 255 units or 85 minutes, and the transition at its
    // lower one, 1 unit or 20 s.
    CpMultisensorDeviceEng* sensor = AddSensor(kSensor, 0, {{kOnTimeByte, 255}, {kTransitionByte, 1}});
    CFormConfigCommonMultisensor* form = Open(sensor);
    auto* transition = Get<CSpinButton>(form, TransitionSpin);
    QTest::mouseClick(transition->UpButton(), Qt::LeftButton);
    EXPECT_EQ(Text(form, Transition), "40");
    // The first press goes from 40 back to 20 and the second must change nothing.
    QTest::mouseClick(transition->DownButton(), Qt::LeftButton);
    QTest::mouseClick(transition->DownButton(), Qt::LeftButton);
    EXPECT_EQ(Text(form, Transition), "20") << "20 s is the least";
    Get<CSpinButton>(form, OnTimeSpin)->Step(CSpinButton::kUp);
    EXPECT_EQ(Text(form, OnTime), "85");
    // The edits take digits only, a few of them.
    Type(Get<QLineEdit>(form, ExitDelay), "4a2");
    EXPECT_EQ(Text(form, ExitDelay), "42");
    Type(Get<QLineEdit>(form, Transition), "123456789");
    EXPECT_EQ(Text(form, Transition), "5100");
}

}  // namespace forms_multisensor_test
}  // namespace views
