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
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "controls/common/static_text.h"
#include "controls/common/control_wrappers.h"
#include "dali/dali_helpers.h"
#include "dali/e2_layout.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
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
#include "views/tests/forms_network_fixture.h"
#include "views/tests/forms_test_support.h"

namespace views {
namespace forms_load_test {

using namespace LoadFormId;
using testing::FakeFormHost;
using testing::ScriptedBoxes;

// Types values into the load and scene forms, applies them and compares three views of the result:
// the text the form shows, the bytes of the engine's image and what the gear answers to queries.
// Most of the work runs against the simulated line, where AddLoad gives the engine to the subnet
// and a second, fresh engine asks the gear, so a value that stayed in the form's engine would be
// noticed. The tests of refused and aborted writes attach an engine of their own to a fake
// marshaller instead, and must detach it before it is destroyed. Levels are typed in percent and
// stored as arc levels.
constexpr int kLed = 6;
constexpr int kRelay = 7;
constexpr int kBlind = 298;

class LoadFormTest : public testing::FormsOnNetworkTest<> {
protected:
    LoadFormTest() : FormsOnNetworkTest({TESSIVANE_MODULE_PATH}) {}
    // The typed pointer is taken before the move gives the engine to the main set, which owns it
    // from then on. A further call for the same address replaces that engine, so the form on it
    // should be closed first and the old pointer dropped.
    CpLoadDeviceEng* AddLoad(int shortAddress, int type, int firmware = 0) {
        auto made = GetEngineFactory().CreateEngine(static_cast<uint8_t>(shortAddress), type, firmware, 0);
        auto* load = dynamic_cast<CpLoadDeviceEng*>(made.get());
        EXPECT_NE(load, nullptr);
        EXPECT_NE(net->GetMainSet().ReplaceAt(shortAddress, std::move(made)), 3);
        load->SetSystem(net.get());
        load->SetReplyEmulation(true);  // the simulated gear answers for it
        load->CommitImage();
        return load;
    }
    CFormConfigLoad* OpenLoad(CpDaliDeviceEngine* engine) { return OpenForm<CFormConfigLoad>(engine); }
    // scene counts from 0, so 4 opens the form for scene 5; the form gives the same number back
    // from GetValue.
    CFormConfigScene* OpenScene(CpDaliDeviceEngine* engine, int scene) {
        return OpenForm<CFormConfigScene>(engine, -1, scene);
    }
    // What the simulated gear at the address holds, as a fresh engine of the
    // type asks it with the standard queries: the load image's bytes 42-49.
    struct GearSettings {
        // The order of these fields is the order of the braces in ReadBack; change both together
        // or values land under the wrong name without an error from the compiler.
        int max, min, powerOn, systemFailure, fadeTime, fadeRate, groupsLow, groupsHigh;
    };
    // The fresh engine is not put into the main set and has seen none of the form's writes, so its
    // answers can come from the line alone. It is destroyed on return.
    GearSettings ReadBack(int shortAddress, int type) {
        auto fresh = GetEngineFactory().CreateEngine(static_cast<uint8_t>(shortAddress), type, 0, 0);
        fresh->SetSystem(net.get());
        // A DALI command goes to a short address as twice the address plus one: address 3 becomes
        // 7. The low bit marks a command rather than a direct level.
        const int address = 2 * shortAddress + 1;
        const auto query = [&](int command) { return fresh->IssueCommand(address, command, 16); };
        constexpr int kMax = 161, kMin = 162, kPowerOn = 163, kFailure = 164, kFade = 165, kGroups0 = 192,
                      kGroups8 = 193;
        // One answer carries both fade settings, the time in the upper four bits and the rate in
        // the lower four: 0x57 is time 5 and rate 7.
        const int fade = query(kFade);
        return {query(kMax), query(kMin), query(kPowerOn), query(kFailure),
                fade >> 4,   fade & 0x0F, query(kGroups0), query(kGroups8)};
    }
    static uint8_t Byte(const CpDaliDeviceEngine& e, int offset) {
        // The result of GetByte is not looked at, so an offset that cannot be read would come back
        // as 0.
        uint8_t v = 0;
        e.GetByte(offset, v);
        return v;
    }
};

// DALI-2 gear shows every device type it reported; settings whose reading
// broke off say so rather than pass for the gear's.
TEST_F(LoadFormTest, TheVersionLabelShowsTheDeviceTypesAndASettingNotRead) {
    CpLoadDeviceEng* load = AddLoad(3, kLed);
    // Both are set before the form opens, as the label is expected to show them straight away.
    // Firmware 0, the default of AddLoad, is shown as "v?".
    load->SetDaliDeviceTypes({6, 8});
    load->SetNotRead(true);
    CFormConfigLoad* form = OpenLoad(load);
    EXPECT_EQ(Get<QLabel>(form, FormId::Version)->text(),
              "v?  (settings not read)  (DALI device types 6, 8)");
    EXPECT_EQ(controls::StaticTextFaults(*form), std::vector<std::string>{});
    testing::SaveScreenshot(*form, "form_load_device_types");
}

TEST_F(LoadFormTest, ValuesAppliedAreReadBackByAFreshEngine) {
    CpLoadDeviceEng* load = AddLoad(3, kLed);
    CFormConfigLoad* form = OpenLoad(load);
    // Short address 3 is shown plus one, as @4.
    EXPECT_EQ(container->GetWindow()->windowTitle(), QString::fromUtf8(load->GetName()) + " @4 Properties");
    EXPECT_EQ(Get<QLabel>(form, LongAddressLabel)->text(), "Random Address");
    EXPECT_EQ(Get<QLineEdit>(form, LongAddress)->text().size(), 9);
    // The position in each fade list is the stored value itself, so position 5 is read back as 5
    // from the image and from the gear.
    Get<QComboBox>(form, FadeTime)->setCurrentIndex(5);
    Get<QComboBox>(form, FadeRate)->setCurrentIndex(7);
    // One bit for each group, lowest first: 0x05 is groups 1 and 3, and 0x80 in the second byte is
    // group 16.
    form->GetGroupsControl().SetGroups1To8(0x05);
    form->GetGroupsControl().SetGroups9To16(0x80);
    // Both levels below lie between this minimum and the maximum, 5 < 50 < 60 < 80, so no level
    // check steps in and a box would be an error.
    Type(Get<QLineEdit>(form, Minimum), "5");
    Type(Get<QLineEdit>(form, Maximum), "80");
    Type(Get<QLineEdit>(form, SystemFailure), "50");
    Type(Get<QLineEdit>(form, PowerOn), "60");
    EXPECT_EQ(controls::StaticTextFaults(*form), std::vector<std::string>{});
    testing::SaveScreenshot(*form, "form_load_standard");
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

    // The image was compared with the typed percentages above; here the gear is compared with the
    // image, so together they cover the way from the field to the gear.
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
    // A ticked box disables its field, and the old percentage in it no longer counts: 255, the
    // DALI value for no level given, is written instead.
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

// The physical minimum of a load: byte 53 unless its type fixes it.
double PhysicalMinimum(const CpLoadDeviceEng& load) {
    return ArcLevelToPercent(static_cast<int16_t>(load.GetPhysicalMinimumLevel()));
}

// Each row goes through the same steps: type three levels, apply, then expect either a write or
// one box with nothing written. After a box the same form is applied again to show that the
// corrected value is accepted.
TEST_F(LoadFormTest, TheLevelChecks) {
    struct Case {
        // Not just a label for the trace: the word "little" in it selects the check of the
        // corrected minimum further down.
        const char* what;
        int type;
        const char* minimum;
        const char* maximum;
        const char* powerOn;
        const char* caption;  // null: no box, written
        const char* text;     // the box's text before the common ending, "" to skip
        const char* field;    // the field shown afterwards (its id below), null: skip
        int fieldId;
    };
    // A physical minimum whose one-decimal text rounds down, so a value typed less than 0.1
    // below it reads back in the same tenth.
    uint8_t kPhysicalArc = 0;
    // Stops at the first arc level whose percentage has a remainder beyond one decimal that rounds
    // down. 12.34 % would do: times ten it is 123.4, which rounds and floors to 123. 12.37 % would
    // not, since 123.7 rounds to 124. The LED rows that type a minimum of 20 also need the level
    // found to lie below 20 %, or the check of the physical minimum would come first.
    for (int arc = 150; arc < 220 && kPhysicalArc == 0; ++arc) {
        const double p = ArcLevelToPercent(static_cast<int16_t>(arc));
        if (std::round(p * 10) == std::floor(p * 10) && p * 10 - std::floor(p * 10) > 0.01) {
            kPhysicalArc = static_cast<uint8_t>(arc);
        }
    }
    ASSERT_NE(kPhysicalArc, 0);
    const double physical = ArcLevelToPercent(kPhysicalArc);
    // The table keeps plain pointers to these buffers, so they have to be filled before it is
    // built and live as long as it does.
    char belowText[160];
    std::snprintf(belowText, sizeof belowText,
                  "The Minimum Level cannot have a value below the Physical Minimum Level of %1.1f%%.",
                  physical);
    char tiny[16], under[16];
    // With a physical minimum of 12.34 % this gives 12.3, which is 0.04 below and is corrected
    // without a box; the text under gives 11.3, a whole point below, and brings up the box.
    std::snprintf(tiny, sizeof tiny, "%1.1f", std::floor(physical * 10) / 10);  // less than 0.1 below
    std::snprintf(under, sizeof under, "%1.1f", physical - 1.0);
    const Case cases[] = {
        {"minimum a little below the physical minimum", kLed, tiny, "80", "50", nullptr, "", nullptr, 0},
        {"minimum below the physical minimum", kLed, under, "80", "50", "Minimum Level", belowText, nullptr,
         0},
        {"maximum below the minimum", kLed, "20", "15", "50", "Maximum Level",
         "The Maximum Level cannot have a value below the Minimum Level of 20.0%.", "20", Maximum},
        {"relay: power on 0 below the minimum", kRelay, "20", "80", "0", nullptr, "", nullptr, 0},
        {"LED: power on 0 raised to the minimum", kLed, "20", "80", "0", "Power On Level",
         "The Power On Level cannot have a value below the Minimum Level 20.0%.", "20", PowerOn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list of boxes grows over the whole test, and the count of exactly one below would
        // fail with those of an earlier row.
        boxes.boxes.clear();
        CpLoadDeviceEng* load = AddLoad(5, c.type);
        // Set before the form opens, so that the form works with this physical minimum from the
        // start.
        load->SetByte(LoadImage::kPhysicalMinimum, kPhysicalArc, true);
        CFormConfigLoad* form = OpenLoad(load);
        // Asked from the engine instead of using the arc level just stored, because a type may fix
        // its physical minimum whatever the byte holds.
        const double shownPhysical = PhysicalMinimum(*load);
        Type(Get<QLineEdit>(form, Minimum), c.minimum);
        Type(Get<QLineEdit>(form, Maximum), c.maximum);
        Type(Get<QLineEdit>(form, PowerOn), c.powerOn);
        // Typing leaves the image alone, so this is still the value from before Apply.
        const uint8_t maxBefore = Byte(*load, LoadImage::kMaxLevel);
        Click(Get<QPushButton>(form, FormId::Apply));
        if (c.caption == nullptr) {
            EXPECT_TRUE(boxes.boxes.empty()) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
            EXPECT_EQ(Byte(*load, LoadImage::kMaxLevel), PercentToArcLevel(std::atof(c.maximum)));
            if (c.type == kRelay) {
                // For a relay 0 stands as a power-on level although the minimum is 20 %. The LED
                // row with the same numbers is raised to 20.
                EXPECT_EQ(Byte(*load, LoadImage::kPowerOnLevel), 0);
            }
            if (std::string(c.what).find("little") != std::string::npos) {
                // Raised to the physical minimum as shown with one decimal.
                char shown[16];
                std::snprintf(shown, sizeof shown, "%1.1f", shownPhysical);
                EXPECT_EQ(Get<QLineEdit>(form, Minimum)->text(), shown);
            }
        } else {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, c.caption);
            EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Warning);
            if (*c.text != '\0') {
                EXPECT_EQ(boxes.boxes[0].text, std::string(c.text) + "\n\n" + kMadeLegalText);
            }
            // One failed check stops the whole write, not just its own field: in the row with
            // power on 0 the maximum of 80 is legal, yet it must not reach the image.
            EXPECT_EQ(Byte(*load, LoadImage::kMaxLevel), maxBefore);  // nothing written
            if (c.field != nullptr) {
                EXPECT_EQ(Get<QLineEdit>(form, c.fieldId)->text(), c.field);
            }
            EXPECT_TRUE(container->IsOpen());
            // Applied again, the value made legal goes through.
            boxes.boxes.clear();
            // The first Apply put the limit itself into the field, for example 20 for a maximum of
            // 15 with a minimum of 20. Equal to the limit is legal, so this one writes.
            Click(Get<QPushButton>(form, FormId::Apply));
            EXPECT_TRUE(boxes.boxes.empty()) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
        }
        // Closed before the next row replaces the engine at address 5.
        container->Close();
    }
}

// A value made legal shows as the value it was made equal to shows; the
// fields the check did not change keep their text, as typed or as read.
TEST_F(LoadFormTest, AValueMadeLegalShowsInTheFieldsFormatAndTheOthersKeepTheirText) {
    struct Case {
        const char* what;
        const char* minimum;
        const char* maximum;
        const char* powerOn;
        const char* caption;
        int fieldId;
        const char* field;
    };
    // The corrected field takes over the other field's format: a minimum typed as "1.0" gives a
    // maximum of "1.0", and "20" gives "20" with no decimal. In the first two rows the power-on
    // level of 50.0 stays above the corrected maximum, and this brings up no box of its own.
    const Case cases[] = {
        {"maximum below a minimum of one decimal", "1.0", "0.5", "50.0", "Maximum Level", Maximum, "1.0"},
        {"maximum below a whole minimum", "20", "15", "50.0", "Maximum Level", Maximum, "20"},
        {"power on below a minimum of one decimal", "2.0", "80.0", "0", "Power On Level", PowerOn, "2.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.boxes.clear();
        CpLoadDeviceEng* load = AddLoad(5, kLed);
        // Low enough for the minimums of 1.0 and 2.0 to pass, so the one box comes from the
        // maximum or the power-on level.
        load->SetByte(LoadImage::kPhysicalMinimum, 1, true);  // 0.1 %
        CFormConfigLoad* form = OpenLoad(load);
        // The test does not type into this field, so its text must stay exactly as it was read
        // from the load.
        const QString failureBefore = Get<QLineEdit>(form, SystemFailure)->text();
        Type(Get<QLineEdit>(form, Minimum), c.minimum);
        Type(Get<QLineEdit>(form, Maximum), c.maximum);
        Type(Get<QLineEdit>(form, PowerOn), c.powerOn);
        Click(Get<QPushButton>(form, FormId::Apply));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, c.caption);
        EXPECT_EQ(Get<QLineEdit>(form, c.fieldId)->text(), c.field);
        EXPECT_EQ(Get<QLineEdit>(form, Minimum)->text(), c.minimum);
        // The corrected field is left out here because its text has changed on purpose. The
        // minimum needs no such condition, as no row has it corrected.
        if (c.fieldId != Maximum) {
            EXPECT_EQ(Get<QLineEdit>(form, Maximum)->text(), c.maximum);
        }
        if (c.fieldId != PowerOn) {
            EXPECT_EQ(Get<QLineEdit>(form, PowerOn)->text(), c.powerOn);
        }
        EXPECT_EQ(Get<QLineEdit>(form, SystemFailure)->text(), failureBefore);
        if (&c == &cases[0]) testing::SaveScreenshot(*form, "form_load_made_legal");
        // Applied again, the value made legal goes through.
        boxes.boxes.clear();
        Click(Get<QPushButton>(form, FormId::Apply));
        EXPECT_TRUE(boxes.boxes.empty()) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
        container->Close();
    }
}

TEST_F(LoadFormTest, BlindController) {
    CpLoadDeviceEng* load = AddLoad(8, kBlind);
    // A smaller image would not be one of a blind controller with its extra bytes, so the rest of
    // the test would have nothing to work on.
    ASSERT_GE(load->GetSize(), 255);
    load->SetByte(LoadImage::kBlindByteA, 0xFF, true);  // open and close, switch off at the end
    load->SetByte(LoadImage::kBlindByteB, 0, true);
    // The load's own fade time, to compare with after Apply.
    const uint8_t fadeTime = Byte(*load, LoadImage::kFadeTime);
    CFormConfigLoad* form = OpenLoad(load);
    EXPECT_TRUE(Get<QGroupBox>(form, BlindBox)->isVisibleTo(form));
    EXPECT_EQ(form->GetDeviceType(), kBlind);
    EXPECT_FALSE(Get<QComboBox>(form, FadeTime)->isEnabled());
    EXPECT_FALSE(Get<QComboBox>(form, FadeRate)->isEnabled());
    // The byte holds the run time less one, so 0 shows as 1 and 256 is stored as 255. That is how
    // the range 1 to 256 fits into one byte.
    EXPECT_EQ(Get<QLineEdit>(form, RunTime)->text(), "1");
    // The list position is not the stored number: the low two bits 11 of 0xFF show as position 2,
    // and position 1 is written as 10. Bit 2 is set here, which leaves the box unticked; ticking
    // it clears the bit.
    EXPECT_EQ(Get<QComboBox>(form, BlindMode)->currentIndex(), 2);
    EXPECT_FALSE(Get<QCheckBox>(form, DontSwitchOff)->isChecked());
    EXPECT_EQ(controls::StaticTextFaults(*form), std::vector<std::string>{});
    testing::SaveScreenshot(*form, "form_load_blind_controller");

    Type(Get<QLineEdit>(form, RunTime), "256");
    Get<QComboBox>(form, BlindMode)->setCurrentIndex(1);
    Click(Get<QCheckBox>(form, DontSwitchOff));
    // The list is disabled for the user but can still be moved from code. Adding 3 modulo 16 gives
    // a position that differs from the stored one and stays within 0 to 15, so a write of the list
    // would be noticed.
    Get<QComboBox>(form, FadeTime)->setCurrentIndex((fadeTime + 3) % 16);
    Click(Get<QPushButton>(form, FormId::Apply));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Byte(*load, LoadImage::kBlindByteB), 255);
    // Start 0xFF, mode bits 10, bit 2 cleared by the tick and bits 3 to 7 kept: 1111 1010, or
    // 0xFA.
    EXPECT_EQ(Byte(*load, LoadImage::kBlindByteA), 0xF8 | 0x02);  // closed=up, bit 2 clear
    EXPECT_EQ(Byte(*load, LoadImage::kFadeTime), fadeTime);       // the fade lists are not written
    // 257 is refused while typing (the 7 goes); a spin stops at 256.
    Type(Get<QLineEdit>(form, RunTime), "257");
    EXPECT_EQ(Get<QLineEdit>(form, RunTime)->text(), "25");
    Type(Get<QLineEdit>(form, RunTime), "256");
    // The arrow stops at the same upper end as typing, so neither way can reach a number that does
    // not fit the byte.
    Get<CSpinButton>(form, RunTimeSpin)->Step(CSpinButton::kUp);
    EXPECT_EQ(Get<QLineEdit>(form, RunTime)->text(), "256");
}

TEST_F(LoadFormTest, ConvertersChooseSinkOrSourceInBit0OfByte51) {
    CpLoadDeviceEng* load = AddLoad(10, 276);
    // Bit 0 is clear, which shows as Sink. The upper bits are set so that a write of the whole
    // byte instead of the one bit would be seen: choosing Source must give 0xF0 | 0x01 = 0xF1.
    load->SetByte(LoadImage::kOutputConfig, 0xF0, true);
    CFormConfigLoad* form = OpenLoad(load);
    EXPECT_TRUE(Get<QGroupBox>(form, OutputBox)->isVisibleTo(form));
    EXPECT_TRUE(Get<QRadioButton>(form, Sink)->isChecked());
    Click(Get<QRadioButton>(form, Source));
    Click(Get<QPushButton>(form, FormId::Apply));
    EXPECT_EQ(Byte(*load, LoadImage::kOutputConfig), 0xF1);  // the other bits kept
    container->Close();
    CpLoadDeviceEng* led = AddLoad(11, kLed);
    form = OpenLoad(led);
    // isVisibleTo asks whether the box would show if the form did, so the answer does not depend
    // on the window being on screen.
    EXPECT_FALSE(Get<QGroupBox>(form, OutputBox)->isVisibleTo(form));
}

TEST_F(LoadFormTest, EmergencyControlsByVersion) {
    struct Case {
        int type;
        int version;
        bool shown;
    };
    // For type 311 the controls begin just above 0x40000: that version hides them and 0x40001
    // shows them. Version 0 shows them too, so it must not be treated as merely a low number. The
    // LED has none at the same version.
    const Case cases[] = {
        {311, 0x40000, false}, {311, 0x40001, true}, {311, 0, true}, {351, 0x50000, true}, {kLed, 0, false}};
    for (const Case& c : cases) {
        CpLoadDeviceEng* load = AddLoad(9, c.type);
        load->SetFirmwareVersion(c.version);
        CFormConfigLoad* form = OpenLoad(load);
        EXPECT_EQ(Get<QGroupBox>(form, EmergencyBox)->isVisibleTo(form), c.shown)
            << c.type << " " << c.version;
        EXPECT_EQ(form->HasEmergencyLevel(), c.shown);
        if (c.shown) {
            // 255 is disabled: unticked, 100 %; ticked with a level writes that level.
            load->SetByte(62, 255, true);
            // The form now open was filled before byte 62 became 255, so it is closed and opened
            // again, and the expectations below are about the values loaded anew.
            container->Open(load, -1, nullptr, -1, false);
            container->Close();
            form = OpenLoad(load);
            EXPECT_FALSE(Get<QCheckBox>(form, EmergencyEnabled)->isChecked());
            EXPECT_EQ(Get<QLineEdit>(form, EmergencyLevel)->text(), "100");
            EXPECT_FALSE(Get<QLineEdit>(form, EmergencyLevel)->isEnabled());
            // The tick enables the level field, which has to happen before typing. The byte then
            // changes from 255 to the arc level of 50 %.
            Click(Get<QCheckBox>(form, EmergencyEnabled));
            Type(Get<QLineEdit>(form, EmergencyLevel), "50");
            Click(Get<QPushButton>(form, FormId::Apply));
            EXPECT_EQ(Byte(*load, 62), PercentToArcLevel(50));
        }
        container->Close();
    }
}

TEST_F(LoadFormTest, LegacyFirmwareAnsweredNoTicksTheBoxAgainAndWritesNothing) {
    // Inline mode, with rows that record what is sent. The engine stays with the test instead of
    // going into the subnet's main set.
    FakeMarshaller marshaller(FakeMarshaller::Mode::Inline);
    auto made = GetEngineFactory().CreateEngine(4, 278, 0x10000, 0);
    auto* load = dynamic_cast<CpLoadDeviceEng*>(made.get());
    ASSERT_NE(load, nullptr);
    marshaller.Attach(load);
    marshaller.SetOnline(true);
    load->SetFirmwareVersion(0x10000);
    load->SetByte(LoadImage::kPowerOnLevel, 255, true);
    load->CommitImage();
    // Without this the question below would not be asked, and the rest of the test would check the
    // ordinary path.
    ASSERT_TRUE(load->HasLegacyFirmware());
    CFormConfigLoad* form = OpenLoad(load);
    auto* lastLevel = Get<QCheckBox>(form, PowerOnLastLevel);
    EXPECT_TRUE(lastLevel->isChecked());
    EXPECT_TRUE(lastLevel->isEnabled());
    Click(lastLevel);
    ASSERT_FALSE(lastLevel->isChecked());
    boxes.answers = {QMessageBox::No};
    // Emptied right before Apply, so that rows from attaching and opening do not count and an
    // empty list means Apply itself sent nothing.
    marshaller.ClearRows();
    Click(Get<QPushButton>(form, FormId::Apply));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Power On Level");
    EXPECT_EQ(boxes.boxes[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_NE(boxes.boxes[0].text.find("with software version below 1.01 will allow"), std::string::npos)
        << boxes.boxes[0].text;
    // Answering No takes the user's change back, so the form again shows what the load holds, 255.
    EXPECT_TRUE(lastLevel->isChecked());
    EXPECT_TRUE(marshaller.Rows().empty());

    // A power-on level of 0 on legacy firmware is raised to the minimum.
    container->Close();
    // Any level other than 255 opens the form with the last-level box unticked, so a power-on
    // level can be typed. It is set while the form is closed because the form loads its values on
    // opening.
    load->SetByte(LoadImage::kPowerOnLevel, 100, true);
    form = OpenLoad(load);
    boxes.boxes.clear();
    // (A relay channel's physical minimum, and so its minimum, is 100 %.)
    Type(Get<QLineEdit>(form, PowerOn), "0");
    Click(Get<QPushButton>(form, FormId::Apply));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              std::string("Relay Channel 893s with software version below 1.01 cannont have a "
                          "Power On Level level set to below its minimum level.\n\n") +
                  kMadeLegalText);
    // The corrected field repeats the minimum's text, and the rows are still empty from the
    // clearing above, so the second refusal has sent nothing either.
    EXPECT_EQ(Get<QLineEdit>(form, PowerOn)->text(), Get<QLineEdit>(form, Minimum)->text());
    EXPECT_TRUE(marshaller.Rows().empty());
    container->Close();
    // Done while both are still alive: the engine was created after the marshaller and is
    // destroyed first at the end of the test.
    marshaller.Detach(load);
}

TEST_F(LoadFormTest, AnAbortedWriteKeepsTheFormWithTheValuesEntered) {
    FakeMarshaller marshaller(FakeMarshaller::Mode::Inline);
    auto made = GetEngineFactory().CreateEngine(4, kLed, 0, 0);
    CpDaliDeviceEngine* load = made.get();
    marshaller.Attach(load);
    load->CommitImage();
    CFormConfigLoad* form = OpenLoad(load);
    // A copy of the bytes the form holds as the device's state. It must change when a write
    // succeeds, not when the user types.
    const std::vector<uint8_t> snapshot = form->GetSnapshot();
    Type(Get<QLineEdit>(form, Maximum), "70");
    // Stops the write at its first frame, so nothing of it gets through. It is set again before
    // the second attempt below, so that Apply meets the same failure as Ok.
    marshaller.AbortAtFrame(0);
    Click(Get<QPushButton>(form, FormId::Ok));
    // Ok normally closes the form. After an aborted write it has to stay open, or the typed 70
    // would be lost.
    EXPECT_TRUE(container->IsOpen());
    EXPECT_EQ(Get<QLineEdit>(form, Maximum)->text(), "70");
    marshaller.AbortAtFrame(0);
    Click(Get<QPushButton>(form, FormId::Apply));
    EXPECT_EQ(form->GetSnapshot(), snapshot);  // nothing reached the device
    EXPECT_EQ(Get<QLineEdit>(form, Maximum)->text(), "70");
    container->Close();
    marshaller.Detach(load);
}

// ---- the scene form ----

TEST_F(LoadFormTest, SceneLevelsAreWrittenAndReadBack) {
    // In this user mode the form shows all 16 scenes; mode 1 in the next test hides the last. It
    // has to be set before the form opens.
    host.userMode = 2;
    CpLoadDeviceEng* load = AddLoad(2, kLed);
    // The scene levels start at byte 16, one byte each: scene 4 is byte 19 and scene 16 is byte
    // 31. 255 means the scene is ignored.
    load->SetByte(16 + 3, 255, true);  // scene 4 ignored
    load->SetByte(16 + 6, 254, true);
    CFormConfigScene* form = OpenScene(load, 0);
    EXPECT_EQ(container->GetWindow()->windowTitle(),
              QString::fromUtf8(load->GetName()) + " @3 scene Properties");
    EXPECT_EQ(container->GetIconIndex(), CConfigurationContainer::kSceneImage);
    // The fields and the boxes each have ids in a row, so the scene number counted from 0 is added
    // to the first id.
    auto edit = [form](int scene) { return form->Child<QLineEdit>(CFormConfigScene::kFirstEditId + scene); };
    auto box = [form](int scene) { return form->Child<QCheckBox>(CFormConfigScene::kFirstCheckId + scene); };
    EXPECT_TRUE(box(3)->isChecked());
    // An ignored scene has no level to show, so the disabled field reads 100. Unticking the box
    // makes that text count, which is why 254 is written for scene 4 without any typing.
    EXPECT_EQ(edit(3)->text(), "100");
    EXPECT_FALSE(edit(3)->isEnabled());
    EXPECT_TRUE(edit(15)->isVisibleTo(form));
    EXPECT_EQ(controls::StaticTextFaults(*form), std::vector<std::string>{});
    testing::SaveScreenshot(*form, "form_scene");

    Click(box(3));  // unticked: the level shown is written
    EXPECT_TRUE(edit(3)->isEnabled());
    // A click toggles, so this relies on the three boxes being ticked when the form opens; the
    // fields take text once they are unticked.
    for (int scene : {0, 1, 15}) Click(box(scene));
    Type(edit(0), "0");
    Type(edit(1), "42.5");
    Type(edit(15), "30");
    Click(form->Child<QPushButton>(FormId::Apply));
    EXPECT_EQ(Byte(*load, 16 + 3), 254);
    EXPECT_EQ(Byte(*load, 16 + 0), 0);  // 0 % is off, not ignore
    EXPECT_EQ(Byte(*load, 16 + 1), PercentToArcLevel(42.5));
    EXPECT_EQ(Byte(*load, 16 + 15), PercentToArcLevel(30));
    // The simulated gear holds them (QUERY SCENE LEVEL 176 + n).
    auto fresh = GetEngineFactory().CreateEngine(2, kLed, 0, 0);
    fresh->SetSystem(net.get());
    constexpr int kQueryScene = 176;
    // Short address 2 gives the address byte 2 * 2 + 1 = 5, and scene 16 is asked with 176 + 15 =
    // 191. Scene 4 is included because its level came from unticking alone.
    for (int scene : {0, 1, 3, 15}) {
        EXPECT_EQ(fresh->IssueCommand(2 * 2 + 1, kQueryScene + scene, 16), Byte(*load, 16 + scene)) << scene;
    }
    // Scene 5 opens the same form.
    CFormConfigScene* again = OpenScene(load, 4);
    EXPECT_EQ(again, form);
    EXPECT_EQ(form->GetValue(), 4);
}

TEST_F(LoadFormTest, SimpleModesShowAndWriteScenes1To15Only) {
    host.userMode = 1;
    app.userSceneCount = 15;
    CpLoadDeviceEng* load = AddLoad(2, kLed);
    // Byte 16 + 15, the level of scene 16. The form must leave it alone from here on.
    load->SetByte(31, 100, true);
    CFormConfigScene* form = OpenScene(load, 0);
    const auto edit = [form](int scene) {
        return form->Child<QLineEdit>(CFormConfigScene::kFirstEditId + scene);
    };
    EXPECT_FALSE(edit(15)->isVisibleTo(form));
    EXPECT_FALSE(form->Child<QLabel>(CFormConfigScene::kScene16LabelId)->isVisibleTo(form));
    EXPECT_FALSE(form->Child<QPushButton>(FormId::E2)->isVisibleTo(form));
    // The hidden field holds another value: nothing of it reaches the image.
    edit(15)->setText("5");
    // Position 2 is scene 3, stored in byte 16 + 2 = 18. A real change is needed so that Apply has
    // something to write while the hidden field differs.
    Click(form->Child<QCheckBox>(CFormConfigScene::kFirstCheckId + 2));
    Type(edit(2), "60");
    Click(form->Child<QPushButton>(FormId::Apply));
    EXPECT_EQ(Byte(*load, 31), 100);
    EXPECT_EQ(Byte(*load, 18), PercentToArcLevel(60));
    // A later write of the load form sends no scene 16 either.
    container->Close();
    // The load form writes through the same engine, so leaving out scene 16 has to hold for its
    // write as well and not just for the scene form.
    CFormConfigLoad* loadForm = OpenLoad(load);
    Type(Get<QLineEdit>(loadForm, Maximum), "90");
    Click(Get<QPushButton>(loadForm, FormId::Apply));
    auto fresh = GetEngineFactory().CreateEngine(2, kLed, 0, 0);
    fresh->SetSystem(net.get());
    EXPECT_EQ(fresh->IssueCommand(2 * 2 + 1, 176 + 15, 16), 100);
    // In these modes no configuration write stores scene 16.
    constexpr int kStoreScene = 64;
    int stores = 0;
    // Goes through the subnet's whole history, so the writes of both forms are covered. A 16-bit
    // frame has the address byte above the command: the one looked for is 5 * 256 + 79, or 0x054F.
    // This would also catch a store that happened to write the same 100 again, which the query
    // above cannot tell apart.
    for (const CHistoryRecord& r : net->GetHistoryEngine()->GetRecords()) {
        if (r.bits == 16 && (r.frame >> 8) == 2 * 2 + 1 && (r.frame & 0xFF) == kStoreScene + 15) ++stores;
    }
    EXPECT_EQ(stores, 0);
}

}  // namespace forms_load_test
}  // namespace views
