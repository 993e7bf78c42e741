// The input-unit form on the offline simulated line with the units' own
// firmware: the edge and button radios from the mode byte and back, the
// inputs and infrared part each type shows, the product modes and the common
// settings, each read back from the unit by a fresh read of its memory.

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "controls/common/control_wrappers.h"
#include "controls/common/static_text.h"
#include "dali/e2_layout.h"
#include "engines/engine_factory.h"
#include "engines/input_unit_eng.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "network/transaction_memory.h"
#include "platform/com/registration.h"
#include "platform/registry/tests/registry_fixture.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_config_input_unit.h"
#include "views/tests/forms_network_fixture.h"
#include "views/tests/forms_test_support.h"

namespace views {
namespace forms_input_unit_test {

using namespace InputUnitFormId;
using testing::FakeFormHost;
using testing::ScriptedBoxes;

// Drives the form with clicks and checks the outcome in two places: the engine's own bytes and the
// unit behind the simulated line. Each test puts a unit into the subnet's main set, opens the form
// on it and presses its buttons; DeviceByte then reads the unit by a transaction of its own, apart
// from the form's write. The main set owns the engines, so the container with its form has to go
// before the subnet does. Addresses count from 0 here and are shown plus one, so 9 appears as @10
// in the title.
constexpr int kAddress = 9;
// One bit for each input, bit 0 for input 1; a set bit makes it an edge input, a clear one a
// button input. 0x05 makes inputs 1 and 3 edge inputs.
constexpr int kModeByte = 24;
constexpr int kSceneDelayByte = 11;

class InputUnitFormTest : public testing::FormsOnNetworkTest<> {
protected:
    InputUnitFormTest() : FormsOnNetworkTest({TESSIVANE_MODULE_PATH, PARVENNE_MODULE_PATH}) {}
    void SetUp() override {
        // The base comes first because the subnet it provides is handed to the app services on the
        // next line.
        FormsOnNetworkTest::SetUp();
        app.network = net.get();
        SetApp(&app);
    }
    void TearDown() override {
        // Reverse order of use: the open form points at an engine that the subnet owns, and the
        // app services still point at the subnet until SetApp clears them.
        container.reset();
        net.reset();
        SetApp(nullptr);
        FormsOnNetworkTest::TearDown();
    }
    // A unit of the type whose device holds the modes.
    CpInputUnitPicWrapper* AddUnit(int type, uint8_t modes) {
        // The typed pointer is taken before the move below gives the engine to the main set. A
        // second call replaces the unit at the same address, so a pointer from an earlier call
        // must not be used afterwards.
        auto made = GetEngineFactory().CreateEngine(kAddress, type, 0, 0);
        auto* unit = dynamic_cast<CpInputUnitPicWrapper*>(made.get());
        EXPECT_NE(unit, nullptr) << type;
        EXPECT_NE(net->GetMainSet().ReplaceAt(kAddress, std::move(made)), 3);
        unit->SetSystem(net.get());
        unit->SetReplyEmulation(true);
        // The modes go into the image before CommitImage, so the form opens on a unit that already
        // has them and a later difference comes from the form.
        unit->SetInputModes(modes, false);
        unit->CommitImage();
        return unit;
    }
    CFormConfigCommonInputUnit* Open(CpDaliDeviceEngine* engine) {
        return OpenForm<CFormConfigCommonInputUnit>(engine);
    }
    // The unit's memory as a fresh read over the line gives it.
    std::vector<uint8_t> ReadDevice(const CpDaliDeviceEngine& unit, int first, int count) {
        // Reads just count bytes from first, but CopyData works on an image of the unit's full
        // size, so the wanted slice is cut out at the end. first + count must stay within
        // GetSize().
        CTransactionReadE2 read(kAddress, unit.GetSize(), first, count, false, false);
        net->RunOwnTransaction(read);
        EXPECT_EQ(read.GetBytesRead(), count);
        std::vector<uint8_t> image(static_cast<std::size_t>(unit.GetSize()));
        read.CopyData(image);
        return {image.begin() + first, image.begin() + first + count};
    }
    uint8_t DeviceByte(const CpDaliDeviceEngine& unit, int offset) { return ReadDevice(unit, offset, 1)[0]; }
    // Builds the mode byte from the radios, so it can be compared directly with GetInputModes:
    // Edge[0] and Edge[2] checked give 1 | 4 = 0x05. On the way it checks that exactly one radio
    // of each pair is checked, for hidden inputs too.
    static int EdgeInputs(CFormConfigBase* form) {
        int bits = 0;
        for (std::size_t i = 0; i < Edge.size(); ++i) {
            if (Get<QRadioButton>(form, Edge[i])->isChecked()) bits |= 1 << i;
            EXPECT_NE(Get<QRadioButton>(form, Edge[i])->isChecked(),
                      Get<QRadioButton>(form, Button[i])->isChecked())
                << "input " << i + 1;
        }
        return bits;
    }
    static bool InfraredShown(CFormConfigBase* form) {
        // The box is found by its text, not by an id. isHidden asks for the box's own state, so a
        // parent that is not on screen does not count as hidden.
        for (QCheckBox* box : form->findChildren<QCheckBox*>()) {
            if (box->text() == "Disable IR") return !box->isHidden();
        }
        ADD_FAILURE() << "no infrared part";
        return false;
    }
};

TEST_F(InputUnitFormTest, EdgeInputsAreShownAndAnAddedOneIsWrittenAndActsAsAnEdge) {
    CpInputUnitPicWrapper* unit = AddUnit(270, 0x05);
    CFormConfigCommonInputUnit* form = Open(unit);
    EXPECT_EQ(form->TemplateId(), 101);
    EXPECT_EQ(container->GetWindow()->windowTitle(), QString::fromUtf8(unit->GetName()) + " @10 Properties");
    EXPECT_EQ(EdgeInputs(form), 0x05);
    EXPECT_TRUE(unit->IsButtonInput(1));
    EXPECT_EQ(controls::StaticTextFaults(*form), std::vector<std::string>{});
    testing::SaveScreenshot(*form, "form_input_unit_101");

    // Sets bit 1, so 0x05 becomes 0x05 | 0x02 = 0x07 and the bits of the other inputs must survive
    // the write.
    Click(Get<QRadioButton>(form, Edge[1]));
    Click(Get<QPushButton>(form, FormId::Apply));
    EXPECT_TRUE(boxes.boxes.empty()) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
    EXPECT_EQ(unit->GetInputModes(), 0x07);
    EXPECT_EQ(DeviceByte(*unit, kModeByte), 0x07);
    EXPECT_EQ(EdgeInputs(form), 0x07) << "the form shows what it wrote";

    // Input 2 is an edge input now: each press toggles it.
    EXPECT_FALSE(unit->IsButtonInput(1));
    // The unit's own behaviour is checked as well as its byte: one release of the key takes the
    // edge input from open to closed.
    EXPECT_EQ(unit->GetInputState(1), InputUnitE2::kEdgeOpen);
    unit->KeyUp(1, false);
    EXPECT_EQ(unit->GetInputState(1), InputUnitE2::kEdgeClosed);

    // Back to a button input, with Enter as Ok.
    Click(Get<QRadioButton>(form, Button[1]));
    QTest::keyClick(Get<QRadioButton>(form, Button[1]), Qt::Key_Return);
    EXPECT_EQ(DeviceByte(*unit, kModeByte), 0x05);
    EXPECT_TRUE(unit->IsButtonInput(1));
    EXPECT_FALSE(container->IsOpen());
}

TEST_F(InputUnitFormTest, EachTypeShowsItsInputsAndInfraredPart) {
    struct Case {
        int type;
        int templateId;
        int inputs;
        bool infrared;
    };
    const Case cases[] = {
        {270, 101, 8, true},
        {271, 1055, 4, false},
        {352, 1055, 4, false},
        {300, 1055, 8, false},
    };
    for (const Case& c : cases) {
        // Each pass puts a new unit at the same address. 0x09 makes inputs 1 and 4 edge inputs,
        // both within the smallest case of four inputs.
        CpInputUnitPicWrapper* unit = AddUnit(c.type, 0x09);
        CFormConfigCommonInputUnit* form = Open(unit);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->TemplateId(), c.templateId) << c.type;
        for (std::size_t i = 0; i < Edge.size(); ++i) {
            const bool shown = static_cast<int>(i) < c.inputs;
            EXPECT_EQ(!Get<QRadioButton>(form, Edge[i])->isHidden(), shown) << c.type << " input " << i + 1;
            EXPECT_EQ(!Get<QRadioButton>(form, Button[i])->isHidden(), shown) << c.type << " input " << i + 1;
            EXPECT_EQ(!Get<QLabel>(form, Label[i])->isHidden(), shown) << c.type << " input " << i + 1;
        }
        EXPECT_EQ(InfraredShown(form), c.infrared) << c.type;
        EXPECT_EQ(form->Child<QGroupBox>(ProductModeBox) != nullptr, c.templateId == 101) << c.type;
        // The mask keeps the inputs the type shows: four inputs give (1 << 4) - 1 = 0x0F, eight
        // give 0xFF.
        EXPECT_EQ(EdgeInputs(form) & ((1 << c.inputs) - 1), 0x09 & ((1 << c.inputs) - 1)) << c.type;
        if (c.type == 300) testing::SaveScreenshot(*form, "form_input_unit_1055");

        // Unchanged radios write nothing, also not the bits of hidden inputs.
        const uint8_t before = unit->GetInputModes();
        Click(Get<QPushButton>(form, FormId::Apply));
        EXPECT_EQ(unit->GetInputModes(), before) << c.type;

        // The last input shown becomes an edge input, on the device too.
        const std::size_t last = static_cast<std::size_t>(c.inputs - 1);
        // With eight inputs last is 7, so modes of 0x09 become 0x09 | 0x80 = 0x89.
        Click(Get<QRadioButton>(form, Edge[last]));
        Click(Get<QPushButton>(form, FormId::Apply));
        EXPECT_EQ(unit->GetInputModes(), before | (1 << last)) << c.type;
        EXPECT_FALSE(unit->IsButtonInput(static_cast<int>(last))) << c.type;
        // Closed before the next pass replaces the engine this form works on.
        container->Close();
    }
}

TEST_F(InputUnitFormTest, ProductModeAsksThenResetsTheUnitAndShowsItAgain) {
    CpInputUnitPicWrapper* unit = AddUnit(270, 0x00);
    CFormConfigCommonInputUnit* form = Open(unit);
    // The model byte before any button is pressed, kept to show that Cancel leaves the device as
    // it was.
    const uint8_t model = [&] {
        uint8_t m = 0;
        unit->GetByte(CpDaliDeviceEngine::kModelByte, m);
        return m;
    }();

    // Cancel changes nothing.
    boxes.answers = {QMessageBox::Cancel};
    // ProductMode counts from 0, so index 1 is mode 2. The answer has to be scripted before the
    // click, since the question is asked during it.
    Click(Get<QPushButton>(form, ProductMode[1]));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "This will reset the input unit to factory mode 2, you will lose any non factory settings and "
              "the device will be un-grouped.\n\nMode 2 emulates a 236 Button panel.");
    EXPECT_EQ(boxes.boxes[0].caption, "CorvalaQuorell");
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(DeviceByte(*unit, CpDaliDeviceEngine::kModelByte), model);

    // Ok: model byte 236 on the device, and the form shows the reset unit.
    boxes.answers = {QMessageBox::Ok};
    Click(Get<QPushButton>(form, ProductMode[1]));
    EXPECT_EQ(DeviceByte(*unit, CpDaliDeviceEngine::kModelByte), 236);
    EXPECT_EQ(EdgeInputs(form), unit->GetInputModes());

    // Mode 3 is the unit's own default: its edge inputs show at once.
    boxes.answers = {QMessageBox::Ok};
    Click(Get<QPushButton>(form, ProductMode[2]));
    // The boxes add up over the test, so back() is the latest. The text after the blank line is
    // what differs by mode; + 2 skips the two line breaks themselves.
    EXPECT_EQ(boxes.boxes.back().text.substr(boxes.boxes.back().text.find("\n\n") + 2),
              "Mode 3 emulates a 235 Button panel with extra functionality.");
    EXPECT_EQ(DeviceByte(*unit, CpDaliDeviceEngine::kModelByte), InputUnitE2::kFactoryMode3);
    EXPECT_EQ(EdgeInputs(form), CpInputUnitPicWrapper::kMode3EdgeInputs);
    EXPECT_TRUE(container->IsOpen());
}

TEST_F(InputUnitFormTest, CommonSettingsAreReadBackFromTheUnit) {
    // One type for each of the two templates, 101 and 1055, as both carry the common settings.
    for (const int type : {270, 300}) {
        CpInputUnitPicWrapper* unit = AddUnit(type, 0x00);
        CFormConfigCommonInputUnit* form = Open(unit);
        // 0x83 has the top bit and low bits set, so a write that lost either end of the byte would
        // show. The device is read after Ok has closed the form, which works because the main set
        // still holds the unit.
        form->GetCommonMap().SetSceneStoreDelayAndLock(0x83);
        Click(Get<QPushButton>(form, FormId::Ok));
        EXPECT_FALSE(container->IsOpen());
        EXPECT_EQ(DeviceByte(*unit, kSceneDelayByte), 0x83) << type;
    }
}

}  // namespace forms_input_unit_test
}  // namespace views
