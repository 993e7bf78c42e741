// The control-panel, EnOcean and key forms on the offline simulated line: the
// common settings applied are read back by a fresh engine; a panel without
// infrared keeps bytes 12-14; the gateway's learning mode; the order in which
// each form writes, from a recording line's log; the key form as a table over
// firmware, key mode, fade and destination; and a key configured in the form
// that, pressed on the panel, reaches the loads.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controls/common/control_wrappers.h"
#include "controls/common/static_text.h"
#include "dali/e2_layout.h"
#include "engines/engine_factory.h"
#include "engines/enocean_eng.h"
#include "engines/load_device_eng.h"
#include "engines/pic_wrapper_core.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "network/testing/fake_engine.h"
#include "network/testing/fake_marshaller.h"
#include "network/transaction_memory.h"
#include "platform/com/registration.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/tests/registry_fixture.h"
#include "platform/testing/stress_rounds.h"
#include "platform/testing/wait_until.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_config_common.h"
#include "views/forms/form_config_sub_device.h"
#include "views/tests/forms_network_fixture.h"
#include "views/tests/forms_test_support.h"
#include "testing/qt/process_until.h"

namespace views {
namespace forms_control_test {

using testing::FakeFormHost;
using testing::ScriptedBoxes;

constexpr int kPanel = 256;
constexpr int kButtonPanel = 263;
constexpr int kPanel92x = 382;
constexpr int kGateway = 364;
constexpr int kModule = 365;
constexpr int kLed = 6;

// A line that logs every memory write of its engine: the first byte of the
// device copy that changed, and whether the engine was virtual by then.
class RecordingLine : public FakeMarshaller {
public:
    RecordingLine() : FakeMarshaller(Mode::Inline) {}
    void Watch(CpDaliDeviceEngine* engine) {
        watched_ = engine;
        Remember();
    }
    void OnEvent(int code, int32_t param) override {
        FakeMarshaller::OnEvent(code, param);
        if (watched_ == nullptr || code != SystemEvent::MemoryWritten) return;
        const uint8_t* device = watched_->GetDeviceImage();
        std::ostringstream entry;
        entry << "E2";
        for (std::size_t i = 0; i < copy_.size(); ++i) {
            if (device[i] != copy_[i]) entry << " " << i;
        }
        entry << (watched_->IsMissing() ? " virtual" : " physical");
        log.push_back(entry.str());
        Remember();
    }
    std::vector<std::string> log;

private:
    void Remember() {
        copy_.assign(watched_->GetDeviceImage(), watched_->GetDeviceImage() + watched_->GetSize());
    }
    CpDaliDeviceEngine* watched_ = nullptr;
    std::vector<uint8_t> copy_;
};

class ControlFormTest : public testing::FormsOnNetworkTest<> {
protected:
    ControlFormTest()
        : FormsOnNetworkTest({TESSIVANE_MODULE_PATH, PARVENNE_MODULE_PATH, STRELLION_MODULE_PATH}) {}
    void TearDown() override {
        container.reset();
        net.reset();
        owned.clear();
        FormsOnNetworkTest::TearDown();
    }
    // A device of the network that answers in the simulated line.
    CpDaliDeviceEngine* Add(int shortAddress, int type, int firmware = 0) {
        auto made = GetEngineFactory().CreateEngine(static_cast<uint8_t>(shortAddress), type, 0, 0);
        CpDaliDeviceEngine* engine = made.get();
        EXPECT_NE(engine, nullptr);
        EXPECT_EQ(net->GetMainSet().ReplaceAt(shortAddress, std::move(made)), 0);
        engine->SetSystem(net.get());
        engine->SetReplyEmulation(true);
        engine->SetFirmwareVersion(firmware);
        engine->CommitImage();
        return engine;
    }
    // A device on the recording line instead.
    CpDaliDeviceEngine* AddRecorded(int shortAddress, int type, int firmware = 0) {
        auto made = GetEngineFactory().CreateEngine(static_cast<uint8_t>(shortAddress), type, 0, 0);
        CpDaliDeviceEngine* engine = made.get();
        owned.push_back(std::move(made));
        engine->SetReplyEmulation(true);
        line.Attach(engine);
        engine->SetFirmwareVersion(firmware);
        engine->CommitImage();
        line.Watch(engine);
        return engine;
    }
    template <class Form>
    Form* Open(CpDaliDeviceEngine* engine, int subDevice = -1) {
        return OpenForm<Form>(engine, subDevice);
    }
    static uint8_t Byte(const CpDaliDeviceEngine& e, int offset) {
        uint8_t v = 0;
        e.GetByte(offset, v);
        return v;
    }
    // Bytes start..start+count-1 as a fresh engine of the type reads them from the simulated device.
    std::vector<uint8_t> ReadBack(int shortAddress, int type, int start, int count) {
        const int size =
            GetEngineFactory().CreateEngine(static_cast<uint8_t>(shortAddress), type, 0, 0)->GetSize();
        FakeDeviceEngine reader(DeviceTypeId::kNoType, 63, static_cast<uint16_t>(size));
        reader.SetSystem(net.get());
        CTransactionReadE2 read(shortAddress, size, start, count, false, false);
        reader.RunTransaction(read);
        std::vector<uint8_t> image(static_cast<std::size_t>(size), 0);
        EXPECT_EQ(read.CopyData(image), count);
        reader.SetSystem(nullptr);
        return {image.begin() + start, image.begin() + start + count};
    }
    // "UserMode" of the program's settings, which KeyConfigUI reads.
    static void SeedUserMode(uint32_t mode) {
        platform::RegKey key;
        ASSERT_EQ(key.Create(platform::RegKey(platform::HKEY_CURRENT_USER), "Software\\Ostrel\\Quorell"),
                  platform::ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("UserMode", mode), platform::ERROR_SUCCESS);
    }
    void Picture(CFormConfigBase& form, const char* name) {
        testing::Settle();  // the hosted controls follow their sites' sizes
        EXPECT_EQ(controls::StaticTextFaults(form), std::vector<std::string>{}) << name;
        testing::SaveScreenshot(form, name);
    }

    RecordingLine line;
    std::vector<std::unique_ptr<CpDaliDeviceEngine>> owned;
};

TEST_F(ControlFormTest, CommonSettingsAppliedAreReadBackByAFreshEngine) {
    CpDaliDeviceEngine* panel = Add(5, kPanel, 0x10014);
    auto* form = Open<CFormConfigCommon>(panel);
    EXPECT_EQ(container->GetWindow()->windowTitle(), QString::fromUtf8(panel->GetName()) + " @6 Properties");
    EXPECT_EQ(Get<QLabel>(form, FormId::Version)->text(), "v1.20");
    const controls::CCommonMapUI& map = form->GetCommonMap();
    map.SetSceneStoreDelayAndLock(0x82);
    map.SetIRAddressGroup(5);
    map.SetIRFirstModifierDest(0x83);
    map.SetDisableIR(1);
    Picture(*form, "form_common_panel");
    Click(Get<QPushButton>(form, FormId::Apply));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(ReadBack(5, kPanel, 11, 4), (std::vector<uint8_t>{0x82, 5, 0x83, 0xF2}));
    form->OpenHelpTopic();
    EXPECT_EQ(host.topics.back(), kCommonHelpTopic);
    // Ok applies and closes.
    map.SetDisableIR(0);
    Click(Get<QPushButton>(form, FormId::Ok));
    EXPECT_FALSE(container->IsOpen());
    EXPECT_EQ(ReadBack(5, kPanel, 14, 1), std::vector<uint8_t>{0xFF});
}

TEST_F(ControlFormTest, APanelWithoutInfraredKeepsBytes12To14) {
    CpDaliDeviceEngine* panel = Add(7, kPanel92x);
    const uint8_t common[] = {0x85, 7, 0x81, 0xFE};
    ASSERT_TRUE(panel->SetBytes(11, 4, common));
    panel->CommitImage();
    auto* form = Open<CFormConfigCommon>(panel);
    Picture(*form, "form_common_92x");
    form->GetCommonMap().SetSceneStoreDelayAndLock(0x03);
    form->GetCommonMap().SetIRAddressGroup(2);  // hidden: never read
    Click(Get<QPushButton>(form, FormId::Apply));
    EXPECT_EQ(ReadBack(7, kPanel92x, 11, 4), (std::vector<uint8_t>{0x03, 7, 0x81, 0xFE}));
    EXPECT_EQ(Byte(*panel, 12), 7);
}

TEST_F(ControlFormTest, TheGatewaysLearningMode) {
    CpDaliDeviceEngine* gateway = AddRecorded(9, kGateway);
    ASSERT_TRUE(gateway->SetByte(EnOceanE2::kLearningModeByte, 1, true));
    line.Watch(gateway);
    auto* form = Open<CFormConfigEnOceanGateway>(gateway);
    auto* list = Get<QComboBox>(form, CommonFormId::LearningMode);
    EXPECT_EQ(list->currentText(), "Top is Off");
    Picture(*form, "form_enocean_gateway");

    // Nothing changed: no learning mode written.
    Click(Get<QPushButton>(form, FormId::Apply));
    for (const std::string& entry : line.log) EXPECT_EQ(entry.find(" 21"), std::string::npos) << entry;
    line.log.clear();

    list->setCurrentIndex(list->findText("Top is On"));
    Click(Get<QPushButton>(form, FormId::Apply));
    EXPECT_EQ(Byte(*gateway, EnOceanE2::kLearningModeByte), 2);
    ASSERT_FALSE(line.log.empty());
    EXPECT_EQ(line.log.front(), "E2 21 physical");
    EXPECT_EQ(gateway->GetDeviceImage()[EnOceanE2::kLearningModeByte], 2);

    // A byte the list lacks selects nothing, and Apply keeps it.
    ASSERT_TRUE(gateway->SetByte(EnOceanE2::kLearningModeByte, 7, true));
    form->Attach(gateway, -1, container->GetWindow());
    EXPECT_EQ(list->currentIndex(), -1);
    Click(Get<QPushButton>(form, FormId::Apply));
    EXPECT_EQ(Byte(*gateway, EnOceanE2::kLearningModeByte), 7);

    form->OpenHelpTopic();
    EXPECT_EQ(host.topics.back(), kBaseHelpTopic);
}

TEST_F(ControlFormTest, EnterInTheEnOceanFormsIsOk) {
    CpDaliDeviceEngine* module = AddRecorded(10, kModule);
    auto* form = Open<CFormConfigPT2XX>(module);
    Picture(*form, "form_pt2xx");
    container->GetWindow()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(container->GetWindow(), qt_testing::kWindowWaitMs));
    QWidget* focus = Get<QRadioButton>(form, FormId::Physical);
    focus->setFocus();
    form->GetCommonMap().SetSceneStoreDelayAndLock(0x04);
    QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_FALSE(container->IsOpen());
    EXPECT_EQ(module->GetDeviceImage()[11], 0x04);
}

// Each form writes in its order: the status of the control-panel form comes
// first (a virtual panel's settings are written as virtual), the EnOcean forms
// write first and take the status last.
TEST_F(ControlFormTest, TheThreeApplyOrders) {
    struct Case {
        int type;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {kPanel, {"E2 11 virtual"}},
        {kGateway, {"E2 21 physical", "E2 11 physical"}},
        {kModule, {"E2 11 physical"}},
    };
    int address = 20;
    for (const Case& c : cases) {
        CpDaliDeviceEngine* engine = AddRecorded(address++, c.type);
        container->Open(engine, -1, nullptr, -1, false);
        auto* form = dynamic_cast<CFormConfigCommonMap*>(container->GetWindow()->GetForm());
        ASSERT_NE(form, nullptr) << c.type;
        form->GetCommonMap().SetSceneStoreDelayAndLock(0x06);
        if (auto* list = form->Child<QComboBox>(CommonFormId::LearningMode)) list->setCurrentIndex(0);
        Get<QRadioButton>(form, FormId::Virtual)->setChecked(true);
        line.log.clear();
        form->Apply();
        EXPECT_EQ(line.log, c.log) << c.type;
        EXPECT_EQ(engine->IsMissing(), 1) << c.type;
        container->Close();
    }
}

// ---- the key form ----

// The device's encoding of mode-5 keys on firmware 2.21 and later, both ways.
TEST(KeyFormEncoding, ModeFiveFromFirmware221) {
    struct Case {
        int firmware;
        CKeyData shown, stored;
    };
    constexpr int k221 = CFormConfigSubDevice::kFirmware221, k220 = k221 - 1;
    const Case cases[] = {
        {k221, {1, 5, 3, 0xFF, 1, 0, 0}, {1, 0x85, 0x83, 0xFF, 1, 0, 0}},
        {k221, {1, 5, 0, 0xFF, 1, 0, 0}, {1, 0x85, 7, 0xFF, 1, 0, 0}},
        {k220, {1, 5, 3, 0xFF, 1, 0, 0}, {1, 5, 3, 0xFF, 1, 0, 0}},
        {k221, {1, 1, 3, 0xFF, 1, 0, 0}, {1, 1, 3, 0xFF, 1, 0, 0}},
        // An extended group: flags 8, no fade, no groups, whatever the firmware.
        {k221, {1, 5, 3, 0xC4, 1, 0x0F, 1}, {1, 8, 0, 0xC4, 1, 0, 0}},
        {0, {1, 0x81, 3, 0xDE, 5, 0x0F, 1}, {1, 8, 0, 0xDE, 5, 0, 0}},
    };
    for (const Case& c : cases) {
        const CKeyData stored = CFormConfigSubDevice::Encode(c.shown, c.firmware);
        EXPECT_FALSE(stored.DiffersFrom(c.stored)) << int(stored.modeFlags) << " " << int(stored.fadeTime);
        if (c.stored.modeFlags == 8) continue;
        EXPECT_FALSE(CFormConfigSubDevice::Decode(stored, c.firmware).DiffersFrom(c.shown)) << c.firmware;
    }
}

// What the user leaves in KeyConfigUI and what the device then holds, by
// firmware; mode-5 keys are UP or DOWN with a second command in the fade byte.
TEST_F(ControlFormTest, WhatTheKeyFormWrites) {
    SeedUserMode(1);  // extended groups are offered from the advanced mode on
    struct Case {
        const char* what;
        int firmware;  // major << 16 | minor
        CKeyData chosen;
        bool warned;
        CKeyData stored;  // what the device holds afterwards; type 0: as before
    };
    const CKeyData upOnStepUp{1, 5, 8, 0xFF, 1, 0, 0};
    const CKeyData down{1, 5, 0, 0x05, 2, 0, 0};
    const Case cases[] = {
        {"1.05 warns and writes nothing", 0x10005, upOnStepUp, true, {}},
        {"1.07 writes", 0x10007, upOnStepUp, false, {1, 5, 8, 0xFF, 1, 0, 0}},
        {"version 0 writes", 0, down, false, {1, 5, 0, 0x05, 2, 0, 0}},
        {"extended group", 0x10014, {1, 0, 0, 0xC4, 5, 0x0F, 0x01}, false, {1, 8, 0, 0xC4, 5, 0, 0}},
        {"2.21 mode 5 with a fade", 0x20015, upOnStepUp, false, {1, 0x85, 0x88, 0xFF, 1, 0, 0}},
        {"2.21 mode 5 fade 0", 0x20015, down, false, {1, 0x85, 7, 0x05, 2, 0, 0}},
        {"2.20 mode 5 as chosen", 0x20014, upOnStepUp, false, {1, 5, 8, 0xFF, 1, 0, 0}},
    };
    int address = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CpDaliDeviceEngine* panel = AddRecorded(address++, kButtonPanel, c.firmware);
        CKeyData before;
        panel->GetKeyData(1, before);
        auto* form = Open<CFormConfigSubDevice>(panel, 1);
        const controls::CKeyConfigUI& keys = form->GetKeyControl();
        const CKeyData& k = c.chosen;
        keys.SetKey(1, k.modeFlags, k.fadeTime, k.destination, k.command, k.groups1To8, k.groups9To16);
        line.ClearRows();
        boxes.boxes.clear();
        form->Apply();
        CKeyData after;
        panel->GetKeyData(1, after);
        if (c.warned) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, "Sub-Device Configuration");
            EXPECT_EQ(boxes.boxes[0].text,
                      "CorvalaQuorell does not fully support controls with software versions below 1.07\n\n"
                      "Changes will not be saved");
            EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Warning);
            EXPECT_TRUE(line.Rows().empty());
            EXPECT_FALSE(after.DiffersFrom(before));
            container->Close();
            continue;
        }
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_FALSE(line.Rows().empty()) << "the key reaches the device";
        EXPECT_FALSE(after.DiffersFrom(c.stored))
            << int(after.modeFlags) << " " << int(after.fadeTime) << " " << int(after.destination) << " "
            << int(after.command) << " " << int(after.groups1To8) << " " << int(after.groups9To16) << " type "
            << after.type;
        // Read back by the form, the key is shown as chosen.
        form->Attach(panel, 1, container->GetWindow());
        int16_t v[6] = {};
        keys.GetKey(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        EXPECT_EQ(v[0] & 0x07, c.stored.modeFlags & 0x07);
        if (c.stored.modeFlags != 8) {
            EXPECT_EQ(v[1], k.fadeTime);
        }
        EXPECT_EQ(v[2], k.destination);
        EXPECT_EQ(v[3], k.command);
        // Nothing changed: Apply writes nothing.
        line.ClearRows();
        form->Apply();
        EXPECT_TRUE(line.Rows().empty());
        container->Close();
    }
}

// The key form opened again and again while a thread renames the keys, as a
// read of the device or a restore does, each name growing past the last one's
// buffer: the form shows one whole name each time. Labelled for the thread
// sanitizer (views-threads); QUORELL_STRESS_ROUNDS raises the renames.
TEST_F(ControlFormTest, TheKeyFormReadsItsNameWhileAThreadRenamesTheKeys) {
    CpDaliDeviceEngine* panel = AddRecorded(42, kButtonPanel, 0x20015);
    const int renames = platform::testing::StressRounds(3000);
    const std::string shortName = "Door";
    const std::string longName = std::string(200, 'L') + " corridor";
    std::atomic<bool> go{false};
    std::atomic<bool> opened{false};
    std::atomic<int> done{0};
    std::thread renamer([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < renames || !opened.load(); ++i) {
            panel->SetSubDeviceName(2, (i % 2 == 0 ? longName : shortName).c_str());
            done.store(i + 1, std::memory_order_relaxed);
        }
    });
    go.store(true);
    int opens = 0;
    for (; opens < 150 || done.load(std::memory_order_relaxed) < renames; ++opens) {
        auto* form = Open<CFormConfigSubDevice>(panel, 2);
        ASSERT_NE(form, nullptr);
        const std::string shown = Get<QLineEdit>(form, SubDeviceFormId::Description)->text().toStdString();
        EXPECT_TRUE(shown == shortName || shown == longName || shown.empty()) << shown.size();
        container->Close();
    }
    opened.store(true);
    renamer.join();
    RecordProperty("renames", done.load());
    RecordProperty("opens", opens);
    EXPECT_GE(done.load(), renames);
}

TEST_F(ControlFormTest, AKeyAndItsDescriptionAreWrittenApart) {
    CpDaliDeviceEngine* panel = AddRecorded(40, kButtonPanel, 0x20015);
    const CKeyData mode5{1, 0x85, 0x88, 0xFF, 1, 0, 0};
    panel->SetKeyData(2, mode5);
    panel->CommitImage();
    line.Watch(panel);
    auto* form = Open<CFormConfigSubDevice>(panel, 2);
    std::string input;
    panel->DescribeInput(2, 0, input);
    EXPECT_EQ(container->GetWindow()->windowTitle().toStdString(),
              std::string(panel->GetName()) + " @41 " + input + " Properties");
    Picture(*form, "form_sub_device");

    // The description alone: the unchanged mode-5 key is not written again.
    auto* description = Get<QLineEdit>(form, SubDeviceFormId::Description);
    EXPECT_EQ(description->maxLength(), 260);
    description->setText("Door");
    line.ClearRows();
    Click(Get<QPushButton>(form, FormId::Apply));
    EXPECT_TRUE(line.Rows().empty());
    EXPECT_EQ(panel->GetSubDeviceName(2), "Door");

    // The key alone: the name stays as it is.
    form->GetKeyControl().SetKey(1, 5, 7, 0xFF, 2, 0, 0);
    Click(Get<QPushButton>(form, FormId::Apply));
    EXPECT_FALSE(line.Rows().empty());
    CKeyData after;
    panel->GetKeyData(2, after);
    EXPECT_EQ(after.modeFlags, 0x85);
    EXPECT_EQ(after.fadeTime, 0x87);
    EXPECT_EQ(panel->GetSubDeviceName(2), "Door");
}

// The key form as the simple and the advanced user see it: the command
// control shows its list, its value and nothing where the maker's special
// command would stand.
TEST_F(ControlFormTest, TheKeyFormInTheSimpleAndAdvancedModes) {
    int address = 50;
    for (const uint32_t mode : {0u, 1u}) {
        SCOPED_TRACE(mode);
        SeedUserMode(mode);
        CpDaliDeviceEngine* panel = AddRecorded(address++, kButtonPanel);
        auto* form = Open<CFormConfigSubDevice>(panel, 0);
        testing::Settle();
        // The command control's own window: the one that holds its command list.
        QWidget* command = nullptr;
        for (QComboBox* list : form->findChildren<QComboBox*>()) {
            if (list->isVisibleTo(form) && list->findText(QStringLiteral("Scene Recall/Store 1")) >= 0) {
                command = list->parentWidget();
            }
        }
        ASSERT_NE(command, nullptr);
        QGroupBox* box = nullptr;
        for (QGroupBox* b : form->findChildren<QGroupBox*>()) {
            if (b->title() == QStringLiteral("Command")) box = b;
        }
        ASSERT_NE(box, nullptr);
        // Right of the list, where nothing of the control shows, the box's
        // own background, as it is right of the control.
        const QImage picture = form->grab().toImage();
        const QRect control(command->mapTo(form, QPoint(0, 0)), command->size());
        const QRect frame(box->mapTo(form, QPoint(0, 0)), box->size());
        ASSERT_GT(frame.right() - control.right(), 10) << "the box reaches beyond the control";
        const int y = control.bottom() - 4;
        const qreal ratio = picture.devicePixelRatio();
        const auto at = [&](int x) { return picture.pixelColor(QPoint(x, y) * ratio).name().toStdString(); };
        EXPECT_EQ(at(control.right() - 4), at(frame.right() - 6));
        Picture(*form, mode == 0 ? "form_key_simple_mode" : "form_key_advanced_mode");
        container->Close();
    }
}

TEST_F(ControlFormTest, OkWithoutAValidCommandKeepsTheForm) {
    CpDaliDeviceEngine* panel = AddRecorded(41, kButtonPanel);
    auto* form = Open<CFormConfigSubDevice>(panel, 0);
    // A mode-5 key without its UP or DOWN: GetKey reports no valid key.
    form->GetKeyControl().SetKey(1, 5, 3, 0xFF, 9, 0, 0);
    Get<QLineEdit>(form, SubDeviceFormId::Description)->setText("Lost?");
    line.ClearRows();
    Click(Get<QPushButton>(form, FormId::Ok));
    EXPECT_TRUE(container->IsOpen());
    EXPECT_TRUE(line.Rows().empty());
    EXPECT_EQ(Get<QLineEdit>(form, SubDeviceFormId::Description)->text(), "Lost?");
}

TEST_F(ControlFormTest, AKeyConfiguredInTheFormReachesTheLoads) {
    CpDaliDeviceEngine* loads[2] = {Add(0, kLed), Add(1, kLed)};
    CpDaliDeviceEngine* panel = Add(20, kButtonPanel);
    const auto level = [&](int i) { return loads[i]->GetInterfaces().load->GetActualLevel(); };
    ASSERT_NE(level(0), 0);
    ASSERT_NE(level(1), 0);
    const int first = level(0);
    auto* form = Open<CFormConfigSubDevice>(panel, 0);
    // A plain command key: OFF to short address 1 only.
    form->GetKeyControl().SetKey(1, 0, 0, 0x03, 0, 0, 0);
    Click(Get<QPushButton>(form, FormId::Ok));
    EXPECT_FALSE(container->IsOpen());
    panel->KeyUp(0, false);
    EXPECT_TRUE(platform::testing::WaitUntil([&] { return level(1) == 0; }));
    EXPECT_EQ(level(0), first);
}

}  // namespace forms_control_test
}  // namespace views
