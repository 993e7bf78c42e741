// The form base: the version label, the percentage entry, the help-file test,
// a test form with CommonMapUI (created by class id) on a test engine, and the
// "E2" button with a scripted editor and with Murrowin.

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/common/static_text.h"
#include "controls/common/control_site.h"
#include "dali/dali_helpers.h"
#include "controls/common/control_wrappers.h"
#include "memorymap/murrowin.h"
#include "memorymap/testing/drive_dialog.h"
#include "memorymap/testing/scripted_memory_map.h"
#include "network/testing/fake_engine.h"
#include "network/testing/fake_marshaller.h"
#include "platform/com/registration.h"
#include "platform/registry/tests/registry_fixture.h"
#include "views/forms/configuration_container.h"
#include "views/forms/form_config_base.h"
#include "views/forms/form_config_unknown_device.h"
#include "views/tests/forms_test_support.h"

namespace views {
namespace forms_base_test {

using testing::FakeFormHost;
using testing::ScriptedBoxes;

// The bytes written to the device (17-bit Write E2 frames) among the frames sent.
int MemoryWrites(const std::vector<FrameRow>& rows) {
    // The conditional covers the whole && test, so a row adds 1 when both the length and the
    // address match and 0 otherwise. Frames of another kind that go out along with a write do not
    // disturb the count.
    int writes = 0;
    for (const FrameRow& r : rows) writes += r.bits == 17 && r.address == MakerCmd::kWriteE2 ? 1 : 0;
    return writes;
}

// ---- pure pieces ----

TEST(FormBase, VersionLabel) {
    struct Case {
        int version;
        const char* text;
    };
    // The high word is the major number and the low word the minor one, printed in decimal with
    // two digits: 0x10014 is 1 and 0x14 = 20, so "v1.20". Zero, a negative number, a low word of
    // 0x100 and a high word of 0x101 give "v?".
    const Case cases[] = {
        {0x10005, "v1.05"}, {0x10014, "v1.20"}, {0x2000A, "v2.10"}, {0x30000, "v3.00"}, {0x00007, "v0.07"},
        {0, "v?"},          {0x100, "v?"},      {0x1010005, "v?"},  {-1, "v?"},
    };
    for (const Case& c : cases) EXPECT_EQ(CFormConfigBase::FormatVersionText(c.version), c.text) << c.version;
}

// The accepted names have an x directly before ".chm", and the refused long name has an l there.
// "ax.chm" with its six characters marks the shortest length that passes.
TEST(FormBase, HelpFileTest) {
    EXPECT_TRUE(CFormConfigBase::HelpFileTestHolds("/opt/quorellx.chm"));
    EXPECT_FALSE(CFormConfigBase::HelpFileTestHolds("/opt/quorell.chm"));
    EXPECT_FALSE(CFormConfigBase::HelpFileTestHolds("x.chm"));  // five characters: too short
    EXPECT_TRUE(CFormConfigBase::HelpFileTestHolds("ax.chm"));
}

TEST(PercentEntry, FilterAndFormat) {
    struct Case {
        const char* typed;
        const char* filtered;
    };
    // One decimal is kept by cutting, not by rounding, and the second point ends the number:
    // "1.2.3" gives "1.2". A minus sign and letters are dropped, so the result is never negative.
    // A leading point stays as typed.
    const Case cases[] = {{"12.34", "12.3"}, {"-5", "5"}, {"0.05", "0.0"}, {"1.2.3", "1.2"},
                          {"a1b2", "12"},    {"", ""},    {".5", ".5"},    {"100", "100"}};
    for (const Case& c : cases) EXPECT_EQ(CFormConfigBase::FilterNumber(c.typed), c.filtered) << c.typed;
    EXPECT_EQ(CFormConfigBase::FormatValue(12.3), "12.3");
    EXPECT_EQ(CFormConfigBase::FormatValue(10.0), "10");
    EXPECT_EQ(CFormConfigBase::FormatValue(0.0), "0");
    // 99.96 is not a whole number, so it is printed with one decimal, and that rounding carries it
    // to "100.0". A true 100 would print without the decimal, as 10.0 does above.
    EXPECT_EQ(CFormConfigBase::FormatValue(99.96), "100.0");
}

// Typed text passes through the filter first and is then read back, so the value can never hold
// digits that the user does not see. The range check compares that number with the maximum.
TEST(PercentEntry, TheValueIsTheNumberTheTextShows) {
    struct Case {
        const char* typed;
        double previous;
        double maximum;
        const char* shown;
        double value;
    };
    // "99.99" is cut to 99.9 rather than rounded to 100. An emptied field stays empty and counts
    // as 0, so the user can clear it and type afresh. In the last row the maximum of 2e9 lies
    // above the typed number, so it is the limit of nine characters that shortens it, not the
    // range check.
    const Case cases[] = {
        {"12.34", 0.0, 100.0, "12.3", 12.3},
        {"150", 50.0, 100.0, "50", 50.0},  // refused: the previous value comes back
        {"-5", 1.0, 100.0, "5", 5.0},      // shown 5, so the value is 5
        {"0.05", 1.0, 100.0, "0.0", 0.0},
        {"99.99", 1.0, 100.0, "99.9", 99.9},
        {"12.5", 3.0, 12.4, "3", 3.0},
        {"", 7.0, 100.0, "", 0.0},
        {"1234567890", 7.0, 2e9, "123456789", 123456789.0},  // nine characters are read
    };
    QLineEdit edit;
    for (const Case& c : cases) {
        // The variable goes in as the previous value and comes out as the new one. A refused entry
        // is restored from it, as with 150 over a maximum of 100, where 50 comes back.
        double value = c.previous;
        edit.setText(QString::fromLatin1(c.typed));
        CFormConfigBase::OnEditUpdate(&edit, value, c.maximum);
        EXPECT_EQ(edit.text().toStdString(), c.shown) << c.typed;
        EXPECT_DOUBLE_EQ(value, c.value) << c.typed;
    }
    // The caret stays where it was.
    edit.setText("12.34");
    // Rewriting "12.34" as "12.3" goes through the edit's text, and QLineEdit puts the caret at
    // the end when its text is set. Without a restore the caret would land at 4 and typing in the
    // middle of a number would jump.
    edit.setCursorPosition(2);
    double value = 0;
    CFormConfigBase::OnEditUpdate(&edit, value, 100.0);
    EXPECT_EQ(edit.cursorPosition(), 2);
}

TEST(PercentEntry, SpinSteps) {
    // The sign runs against intuition: a negative delta raises the value and a positive one lowers
    // it.
    constexpr int kUp = -1;
    constexpr int kDown = 1;
    struct Case {
        const char* what;
        double start;
        int delta;
        double lower, upper, step;
        bool percent;
        double value;
        const char* shown;
    };
    // In percent mode the step is 0.1 below ten and 1 from ten upwards, and the start value
    // decides which one applies. At exactly 10 the direction counts: up gives 11, down gives 9.9.
    // From 10.5 a whole step down gives 9.5, passing ten. Results are held to the limits, so 79.5
    // + 1 = 80.5 becomes 80 under a maximum of 80. The linear rows use the given step throughout.
    const Case cases[] = {
        {"fine step up", 9.9, kUp, 0, 100, 0.1, true, 10.0, "10"},
        {"whole step up", 10.0, kUp, 0, 100, 0.1, true, 11.0, "11"},
        {"whole step down to fine", 10.0, kDown, 0, 100, 0.1, true, 9.9, "9.9"},
        {"down above ten", 12.0, kDown, 0, 100, 0.1, true, 11.0, "11"},
        {"down to ten takes one", 10.5, kDown, 0, 100, 0.1, true, 9.5, "9.5"},
        {"stops at the maximum", 99.5, kUp, 0, 100, 0.1, true, 100.0, "100"},
        {"stays within a lower maximum", 79.5, kUp, 0, 80, 0.1, true, 80.0, "80"},
        {"nothing above 100", 100.0, kUp, 0, 100, 0.1, true, 100.0, "100"},
        {"down to zero", 0.1, kDown, 0, 100, 0.1, true, 0.0, "0"},
        {"nothing below zero", 0.0, kDown, 0, 100, 0.1, true, 0.0, "0"},
        {"linear up", 5, kUp, 1, 256, 1, false, 6, "6"},
        {"linear top", 256, kUp, 1, 256, 1, false, 256, "256"},
        {"linear bottom", 1, kDown, 1, 256, 1, false, 1, "1"},
    };
    QLineEdit edit;
    for (const Case& c : cases) {
        double value = c.start;
        CFormConfigBase::OnSpin(&edit, value, c.delta, c.lower, c.upper, c.step, c.percent);
        EXPECT_DOUBLE_EQ(value, c.value) << c.what;
        EXPECT_EQ(edit.text().toStdString(), c.shown) << c.what;
    }
    // Ten fine steps from 9.0 reach 10 exactly (the value is the number shown).
    double value = 9.0;
    // All ten calls take the fine step, because the last one starts at 9.9. Adding 0.1 repeatedly
    // in binary gathers a rounding error, which would show here if the value were not brought back
    // to one decimal each time.
    for (int i = 0; i < 10; ++i) CFormConfigBase::OnSpin(&edit, value, kUp, 0, 100, 0.1, true);
    EXPECT_DOUBLE_EQ(value, 10.0);
}

// ---- a form with CommonMapUI on a test engine ----

class TestEngine : public FakeDeviceEngine {
public:
    // The fixed 4 is the short address. Titles and messages count addresses from 1, so this engine
    // appears as "@5".
    TestEngine(int type, uint16_t size) : FakeDeviceEngine(type, 4, size) {}
    // Returned from a plain field so that a test can change the model's version between two
    // attaches.
    int GetModelVersion() const override { return modelVersion; }
    void RefreshWindow() override { ++refreshes; }
    // Reads as "v1.20", while FormBaseTest::Open sets a firmware version that reads as "v1.05".
    // The two differ so that the label tells which source it was taken from.
    int modelVersion = 0x10014;
    int refreshes = 0;
};

// A small form with just the shared parts of the base class. BuildForm makes the controls,
// FillForm loads them from the engine at an attach, and Apply carries them back. The controls are
// public because the tests work on them directly.
class CTestCommonForm final : public CFormConfigBase {
public:
    // 1050 is the template id that the form factory gives to control panels such as type 256.
    explicit CTestCommonForm(IFormHost* host) : CFormConfigBase(host, 1050) {}

    void FillForm(int) override {
        // Set again at each attach, so a changed user mode takes effect with the next one and not
        // before.
        ShowForUserMode(e2_);
        SetContainerTitle(DeviceTitle());
        FillCommonMap(map_);
        version_->setText(QString::fromStdString(FormatVersion()));
        InitStatus(virtual_, physical_, status_);
        // Lets a test tell a re-attach from a re-check that found nothing to do.
        ++attaches;
    }
    // The controls are read and their values handed to the engine first; the base class's Apply
    // comes last and so works with the new values.
    void Apply() override {
        // 0 stands for Virtual and 1 for Physical, the same coding that InitStatus receives.
        // Applying 0 marks the engine as missing.
        status_ = virtual_->isChecked() ? 0 : 1;
        ReadCommonMap(map_);
        ApplyStatus(status_);
        CFormConfigBase::Apply();
    }

    controls::CCommonMapUI map_;
    QLabel* version_ = nullptr;
    QRadioButton* virtual_ = nullptr;
    QRadioButton* physical_ = nullptr;
    QPushButton* e2_ = nullptr;
    int status_ = 1;
    int attaches = 0;

protected:
    bool BuildForm() override {
        setFixedSize(440, 260);
        // The control must exist before the map can attach to it, and the || stops at the first
        // failure, so Attach is not tried on an empty site. An unregistered class ends here with
        // false, which is why the fixture registers its modules before it opens a form.
        if (site_.Create(controls::CLSID_CommonMapUI, this, QRect(4, 4, 300, 230), FormId::CommonMap) !=
                platform::S_OK ||
            map_.Attach(site_) != platform::S_OK) {
            return false;
        }
        version_ = MakeVersionLabel();
        version_->setGeometry(320, 8, 100, 16);
        // The form is the parent of both radio buttons and deletes them. Sharing one parent also
        // makes them exclusive: checking one clears the other.
        virtual_ = new QRadioButton("&Virtual", this);
        virtual_->setObjectName(ChildName(FormId::Virtual));
        virtual_->setGeometry(320, 40, 100, 20);
        physical_ = new QRadioButton("&Physical", this);
        physical_->setObjectName(ChildName(FormId::Physical));
        physical_->setGeometry(320, 64, 100, 20);
        e2_ = MakeButton(FormId::E2, "E2", [this] { EditMemoryMap(); });
        e2_->setGeometry(320, 100, 60, 24);
        return true;
    }

private:
    controls::CControlSite site_;
};

// A test engine on an inline marshaller, with the host and message boxes a form needs.
template <class Base>
class FormEngineTest : public Base {
protected:
    // Reads the program's image, not the device's copy, which the tests take from GetDeviceImage.
    // The result of GetByte is not looked at, so value starts at 0 to be defined in any case.
    uint8_t Byte(int offset) const {
        uint8_t value = 0;
        engine->GetByte(offset, value);
        return value;
    }

    // Declared before the engine, so it is destroyed after it: an engine attached to the
    // marshaller never outlives it.
    FakeMarshaller marshaller{FakeMarshaller::Mode::Inline};
    FakeFormHost host;
    ScriptedBoxes boxes;
    std::unique_ptr<TestEngine> engine;
};

class FormBaseTest : public FormEngineTest<platform::testing::RegistryTest> {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        // RegistryTest::SetUp has to run first, because the registration goes into the registry
        // that it prepares. Without these modules BuildForm could not create CommonMapUI by its
        // class id.
        ASSERT_EQ(platform::RegisterModule(TESSIVANE_MODULE_PATH), platform::S_OK);
        ASSERT_EQ(platform::RegisterModule(PARVENNE_MODULE_PATH), platform::S_OK);
    }
    void TearDown() override {
        // The order matters. The form is a child that the window deletes, so the raw pointer is
        // dropped first. The window goes before the engine that its form is attached to. The
        // memory map factory is static and would otherwise carry over into the next test.
        form = nullptr;
        window.reset();
        engine.reset();
        CFormConfigBase::SetMemoryMapFactory({});
        RegistryTest::TearDown();
    }
    // The engine (type, image size) with bytes 11-14 set, on the marshaller, and the form on it.
    void Open(int type, uint16_t size = 128) {
        engine = std::make_unique<TestEngine>(type, size);
        marshaller.Attach(engine.get());
        // Values for bytes 11 to 14 in order, so byte 12 gets 7 and byte 14 gets 0xFE. They differ
        // from one another, which makes a mixed-up offset visible.
        const uint8_t common[] = {0x85, 7, 0x81, 0xFE};
        for (int i = 0; i < 4; ++i) engine->SetByte(11 + i, common[i], true);
        // From here the image and the device's copy are equal, so a later difference comes from
        // what the test does.
        engine->CommitImage();  // the device holds the image, short address 4 included
        engine->SetFirmwareVersion(0x10005);
        window = std::make_unique<CConfigurationFormContainer>(&host, nullptr);
        auto made = std::make_unique<CTestCommonForm>(&host);
        ASSERT_TRUE(made->Create(window.get()));
        // Ownership passes to the window once Create has succeeded. Until then the unique_ptr
        // deletes the form; keeping it any longer would delete the form twice.
        form = made.release();  // a child of the window
        form->show();
        form->Attach(engine.get(), -1, window.get());
        window->show();
    }
    std::unique_ptr<CConfigurationFormContainer> window;
    CTestCommonForm* form = nullptr;
};

TEST_F(FormBaseTest, VersionFromTheDeviceOrTheModel) {
    Open(256);
    EXPECT_EQ(form->version_->text(), "v1.05");
    // GetName may return null, and building a std::string from null is undefined, hence the test.
    // Short address 4 shows as 5.
    EXPECT_EQ(window->windowTitle().toStdString(),
              std::string(engine->GetName() ? engine->GetName() : "") + " @5 Properties");
    // Missing: the emulated firmware's version.
    engine->SetMissing(1);
    // The label is filled in FillForm, so the missing mark does not show until the form is
    // attached again.
    form->Attach(engine.get(), -1, window.get());
    EXPECT_EQ(form->version_->text(), "v1.20");
    // With the device missing and no version in the model, nothing is left to show, and 0 formats
    // as "v?".
    engine->modelVersion = 0;
    form->Attach(engine.get(), -1, window.get());
    EXPECT_EQ(form->version_->text(), "v?");
    // Compared with an empty list rather than tested for emptiness, so a failure prints the faults
    // themselves.
    EXPECT_EQ(controls::StaticTextFaults(*form), std::vector<std::string>{});
    testing::SaveScreenshot(*form, "form_base_common_map");
}

TEST_F(FormBaseTest, StatusRadiosGreyOnlineAndVirtualMarksMissing) {
    Open(256);
    EXPECT_TRUE(form->physical_->isChecked());
    EXPECT_TRUE(form->virtual_->isEnabled());
    // Going online does not reach the form by itself; the radios turn grey at the attach that
    // follows.
    marshaller.SetOnline(true);
    form->Attach(engine.get(), -1, window.get());
    EXPECT_FALSE(form->virtual_->isEnabled());
    EXPECT_FALSE(form->physical_->isEnabled());
    // Back offline before the next part, which needs the radios enabled as a user would find them.
    marshaller.SetOnline(false);

    engine->SetRemovable(1);
    form->Attach(engine.get(), -1, window.get());
    // Checking Virtual clears Physical, so Apply computes status 0. The engine was made removable
    // just before, which shows that applying the status also clears that mark.
    form->virtual_->setChecked(true);
    form->Apply();
    EXPECT_EQ(engine->IsMissing(), 1);
    EXPECT_EQ(engine->IsRemovable(), 0);
    EXPECT_TRUE(form->virtual_->isChecked());
    // At least one refresh is asked for; the exact number is not part of the contract.
    EXPECT_GE(engine->refreshes, 1);
}

TEST_F(FormBaseTest, CommonBytesRoundTrip) {
    Open(256);
    // Byte 14 with bit 0 clear reads as "Disable IR" ticked.
    EXPECT_EQ(form->map_.GetDisableIR(), 1);
    EXPECT_EQ(form->map_.GetIRAddressGroup(), 7);
    EXPECT_EQ(form->map_.GetSceneStoreDelayAndLock(), 0x85);
    // Applied without touching a control. Bytes 11 to 13 come back unchanged, but a ticked box is
    // stored as 0xF2 whatever the byte held before, so 0xFE turns into 0xF2. Bit 0 is clear in
    // both, and the box would read as ticked again.
    form->Apply();
    EXPECT_EQ(Byte(11), 0x85);
    EXPECT_EQ(Byte(12), 7);
    EXPECT_EQ(Byte(13), 0x81);
    EXPECT_EQ(Byte(14), 0xF2);
    // Unticked: 0xFF, and it reached the device copy.
    form->map_.SetDisableIR(0);
    form->map_.SetIRAddressGroup(3);
    form->Apply();
    EXPECT_EQ(Byte(14), 0xFF);
    EXPECT_EQ(Byte(12), 3);
    // The index is the byte offset, so the change to group 3 is checked in the device's copy as
    // well as in the image.
    EXPECT_EQ(engine->GetDeviceImage()[12], 3);
    EXPECT_EQ(engine->GetDeviceImage()[14], 0xFF);
    EXPECT_EQ(form->map_.GetDisableIR(), 0);
}

// For these types the form must leave the three bytes alone even though the control holds other
// values.
TEST_F(FormBaseTest, PanelsWithoutInfraredKeepBytes12To14) {
    for (int type : {382, 396, 399, 410}) {
        Open(type);
        // On type 256 the same two settings give 0xFF in byte 14 and 3 in byte 12. Here the bytes
        // written by Open have to survive them.
        form->map_.SetDisableIR(0);
        form->map_.SetIRAddressGroup(3);
        form->Apply();
        EXPECT_EQ(Byte(12), 7) << type;
        EXPECT_EQ(Byte(13), 0x81) << type;
        EXPECT_EQ(Byte(14), 0xFE) << type;
        EXPECT_EQ(Byte(11), 0x85) << type;
        // The same order as in TearDown, with the engine detached as well, because the marshaller
        // stays for the next round and Open attaches a new engine to it.
        form = nullptr;
        window.reset();
        marshaller.Detach(engine.get());
        engine.reset();
    }
}

TEST_F(FormBaseTest, AnImageChangedAfterAttachShowsAfterTheNextRecheck) {
    Open(256);
    // Taken after Open as a base, so the test does not depend on how many attaches opening needs.
    const int attaches = form->attaches;
    // Nothing changed: no re-attach. (The form is not the window's own here: post to it.)
    const auto post = [this] { QCoreApplication::postEvent(form, new QEvent(kCheckDeviceEvent)); };
    post();
    testing::Settle();
    EXPECT_EQ(form->attaches, attaches);
    // Changes the image behind the form's back. The form notices because its snapshot of the image
    // still holds 7 at byte 12.
    engine->SetByte(12, 9, true);
    post();
    EXPECT_EQ(form->map_.GetIRAddressGroup(), 7);  // not before the event is handled
    testing::Settle();
    EXPECT_EQ(form->attaches, attaches + 1);
    EXPECT_EQ(form->map_.GetIRAddressGroup(), 9);
    // The snapshot moves along with the attach; otherwise each later re-check would find the same
    // difference and attach again.
    EXPECT_EQ(form->GetSnapshot()[12], 9);
}

TEST_F(FormBaseTest, E2ShowsOnlyInTheMakersModes) {
    Open(256);
    form->map_.SetDisableIR(1);
    // isVisibleTo asks whether the button would show together with the form, so the answer does
    // not depend on the form being on the screen.
    EXPECT_FALSE(form->e2_->isVisibleTo(form));
    for (uint32_t mode : {2u, 3u}) {
        host.userMode = mode;
        form->Attach(engine.get(), -1, window.get());
        EXPECT_TRUE(form->e2_->isVisibleTo(form)) << mode;
    }
    // Going back to mode 1 shows that an attach also hides a button that was visible, and does not
    // just reveal it.
    host.userMode = 1;
    form->Attach(engine.get(), -1, window.get());
    EXPECT_FALSE(form->e2_->isVisibleTo(form));
}

// ---- the "E2" button ----

using murrowin::testing::ScriptedMemoryMap;
using murrowin::testing::WritesBytes;

// Opens the real form for an unrecognised device through the container and replaces just the
// editor. A test calls Script, queues its message box answers and then clicks; the editor callback
// changes the bytes and the form decides what becomes of them. No registry is needed, as the
// editor comes from the factory.
class UnknownDeviceE2Test : public FormEngineTest<::testing::Test> {
protected:
    static constexpr uint16_t kImageSize = 255;
    // Zero-based, so messages call it address 5. SetUp stores it in byte 15, where the tests
    // change it.
    static constexpr uint8_t kAddress = 4;

    void SetUp() override {
        // Must be set before Open, since the attach decides whether E2 is visible and can be
        // clicked.
        host.userMode = 2;
        engine = std::make_unique<TestEngine>(0xFFFE, kImageSize);
        marshaller.Attach(engine.get());
        engine->SetByte(15, kAddress, true);
        // Makes the device's copy equal to the image, so that later writes come from the edit
        // alone.
        engine->CommitImage();
        container = std::make_unique<CConfigurationContainer>(&host);
        container->Open(engine.get(), -1, nullptr, -1, false);
        ASSERT_TRUE(container->IsOpen());
        form = container->GetWindow()->GetForm();
        ASSERT_EQ(form->TemplateId(), 1053);
    }
    void TearDown() override {
        // The container goes before the engine it shows, and the static factory is emptied so that
        // its captured this is not used after the fixture is gone.
        container.reset();
        engine.reset();
        CFormConfigBase::SetMemoryMapFactory({});
    }
    // The editor changes the given bytes and answers result.
    void Script(std::vector<std::pair<int, uint8_t>> edits,
                platform::HRESULT result = murrowin::kMemoryMapOk) {
        // The edits and the result are captured by value, because the factory runs at the click,
        // long after Script has returned. Each call makes a new editor object.
        CFormConfigBase::SetMemoryMapFactory([this, edits,
                                              result](platform::ComPtr<murrowin::ICtrlMemoryMap>& out) {
            out = platform::ComPtr<murrowin::ICtrlMemoryMap>(new ScriptedMemoryMap(
                [this, write = WritesBytes(edits, result)](uint8_t* memory, int16_t size, const char* title) {
                    // Counted and recorded before the bytes change, so a test can check that the
                    // editor ran and what it was given even when the edit is refused later.
                    ++editorRuns;
                    editorSize = size;
                    editorTitle = title;
                    return write(memory, size, title);
                }));
            return platform::S_OK;
        });
    }
    // The click is delivered directly and returns after the editor and the message boxes are done,
    // so the checks can follow at once. Answers have to be queued beforehand.
    void ClickE2() { QTest::mouseClick(form->Child<QPushButton>(FormId::E2), Qt::LeftButton); }
    std::unique_ptr<CConfigurationContainer> container;
    CFormConfigBase* form = nullptr;
    int editorRuns = 0;
    int editorSize = 0;
    std::string editorTitle;
};

TEST_F(UnknownDeviceE2Test, SimpleModesShowOnlyOkAndCancel) {
    host.userMode = 1;
    // Opening the item already shown attaches the form again, which is what brings the new user
    // mode into effect.
    container->Open(engine.get(), -1, nullptr, -1, false);
    EXPECT_FALSE(form->Child<QPushButton>(FormId::E2)->isVisibleTo(form));
    EXPECT_TRUE(form->Child<QPushButton>(FormId::Ok)->isVisibleTo(form));
    EXPECT_TRUE(form->Child<QPushButton>(FormId::Cancel)->isVisibleTo(form));
    EXPECT_FALSE(form->Child<QPushButton>(FormId::Apply)->isEnabled());
}

TEST_F(UnknownDeviceE2Test, ANewShortAddressAsksAndWritesOnOk) {
    EXPECT_EQ(controls::StaticTextFaults(*form), std::vector<std::string>{});
    testing::SaveScreenshot(*form, "form_unknown_device_maker_mode");
    // One edit touches the address in byte 15 and the other an ordinary byte, so the test sees
    // that consent to the address covers the whole edit.
    Script({{15, 7}, {40, 0x12}});
    boxes.answers = {QMessageBox::Ok};
    ClickE2();
    EXPECT_EQ(editorRuns, 1);
    // The editor gets the whole image, all 255 bytes, and not a part of it.
    EXPECT_EQ(editorSize, kImageSize);
    EXPECT_EQ(editorTitle, "E2 Map");
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              "WARNING - You are about to change the short address from 5 to 8!\n\n"
              "Subsequent cofiguration errors may occur unless you ensure that:\n\n"
              "1. Address 8 is free, the device to be configured should be the only device on the network.\n"
              "2. After the change has been made you fully re-descover (not refresh) the network.\n\n"
              "Note. The short address value 7 at byte 10 in the E2 map (0 based index) is actually short "
              "address 8 (1 based index)!");
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.boxes[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(boxes.boxes[0].caption, "CorvalaQuorell");
    // Written: the device copy holds the new bytes, and the form re-read them.
    EXPECT_EQ(Byte(15), 7);
    EXPECT_EQ(Byte(40), 0x12);
    EXPECT_EQ(engine->GetDeviceImage()[15], 7);
    EXPECT_EQ(engine->GetDeviceImage()[40], 0x12);
    // Two frames for the two changed bytes, 15 and 40. Bytes that the editor left as they were are
    // not sent.
    EXPECT_EQ(MemoryWrites(marshaller.Rows()), 2);
    // The next re-check takes the new image as the form's.
    container->NotifyChanged();
    // NotifyChanged posts the re-check, so the snapshot follows once the event loop has run.
    testing::Settle();
    EXPECT_EQ(form->GetSnapshot()[40], 0x12);
}

TEST_F(UnknownDeviceE2Test, RefusedAndCancelledEditsWriteNothing) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, uint8_t>> edits;
        platform::HRESULT result;
        std::vector<QMessageBox::StandardButton> answers;
        const char* box;  // null: none
    };
    // The stored values 63, 64, 200 and 254 are refused outright with no question asked. 255 is no
    // such error but means un-addressed, and it has a warning of its own that can be cancelled.
    // Each row with an address also edits byte 40, to show that a refusal drops the whole edit and
    // not just the address.
    const Case cases[] = {
        {"63 is outside the network",
         {{15, 63}, {40, 1}},
         murrowin::kMemoryMapOk,
         {},
         kInvalidShortAddressText},
        {"64", {{15, 64}, {40, 1}}, murrowin::kMemoryMapOk, {}, kInvalidShortAddressText},
        {"200", {{15, 200}, {40, 1}}, murrowin::kMemoryMapOk, {}, kInvalidShortAddressText},
        {"254", {{15, 254}, {40, 1}}, murrowin::kMemoryMapOk, {}, kInvalidShortAddressText},
        {"the warning cancelled", {{15, 7}, {40, 1}}, murrowin::kMemoryMapOk, {QMessageBox::Cancel}, nullptr},
        {"un-addressed cancelled",
         {{15, 255}, {40, 1}},
         murrowin::kMemoryMapOk,
         {QMessageBox::Cancel},
         kUnaddressedWarningText},
        {"the editor cancelled", {{40, 1}}, murrowin::kMemoryMapCancel, {}, nullptr},
        {"the editor failed", {{40, 1}}, platform::E_FAIL, {}, kMemoryMapFailedText},
    };
    for (const Case& c : cases) {
        // One fixture serves all rows, so boxes, answers and sent frames are reset for each. The
        // image needs no reset, because a passing row leaves it as it was.
        boxes.boxes.clear();
        boxes.answers = c.answers;
        marshaller.ClearRows();
        Script(c.edits, c.result);
        ClickE2();
        EXPECT_EQ(Byte(15), kAddress) << c.what;
        // The scripted editor has already put 1 into its buffer, also in the rows where it cancels
        // or fails. 0xFF here means that the buffer is a copy and was not taken over.
        EXPECT_EQ(Byte(40), 0xFF) << c.what;
        // Not a single frame may go out, which is stricter than counting memory writes.
        EXPECT_TRUE(marshaller.Rows().empty()) << c.what;
        // The row "the warning cancelled" has an answer but no text, so neither branch checks it:
        // a box does appear there, and its long text is checked in the test for the new address.
        if (c.box != nullptr) {
            ASSERT_EQ(boxes.boxes.size(), 1u) << c.what;
            EXPECT_EQ(boxes.boxes[0].text, c.box) << c.what;
        } else if (c.answers.empty()) {
            EXPECT_TRUE(boxes.boxes.empty()) << c.what;
        }
    }
}

TEST_F(UnknownDeviceE2Test, TheUnaddressedWarningAndBytesThatNeverReachTheDevice) {
    Script({{15, 255}});
    boxes.answers = {QMessageBox::Ok};
    ClickE2();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kUnaddressedWarningText);
    // The program's image takes it (the write to the device needs an address to go to).
    EXPECT_EQ(Byte(15), 255);
    // Puts the address back, so that the second part starts from an addressed device again.
    engine->SetByte(15, kAddress, true);

    // Bytes 0-10 change the program's image only.
    marshaller.ClearRows();
    boxes.boxes.clear();
    // Byte 15 is not among these edits, so no question about the address is expected.
    Script({{0, 0x12}, {8, 0x34}, {10, 0x56}});
    ClickE2();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Byte(0), 0x12);
    EXPECT_EQ(Byte(10), 0x56);
    // Counts memory writes instead of asking for no frames, so that other traffic would not fail
    // the test.
    EXPECT_EQ(MemoryWrites(marshaller.Rows()), 0);
}

TEST_F(UnknownDeviceE2Test, NoEditorObject) {
    // The factory reports an error and leaves its pointer empty, so the form has to go by the
    // result before it uses the object.
    CFormConfigBase::SetMemoryMapFactory(
        [](platform::ComPtr<murrowin::ICtrlMemoryMap>&) { return platform::REGDB_E_CLASSNOTREG; });
    ClickE2();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "Memory Map Exception, ensure that Murrowin.dll is registerd.");
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
}

TEST_F(UnknownDeviceE2Test, AnEngineGoneDuringTheEditorIsNotWritten) {
    CFormConfigBase::SetMemoryMapFactory([this](platform::ComPtr<murrowin::ICtrlMemoryMap>& out) {
        out = platform::ComPtr<murrowin::ICtrlMemoryMap>(
            new ScriptedMemoryMap([this](uint8_t* memory, int16_t, const char*) {
                // A change that would be written if the form trusted the editor's answer alone.
                // The editor answers Ok, so the form must look again whether its engine is still
                // there after the editor returns.
                memory[40] = 1;
                // The window goes while the editor is open (the device was deleted).
                container->GetWindow()->MarkEngineGone();
                return murrowin::kMemoryMapOk;
            }));
        return platform::S_OK;
    });
    ClickE2();
    // The engine object itself still exists in this test and can be asked; only the window was
    // told that it is gone.
    EXPECT_EQ(Byte(40), 0xFF);
    EXPECT_TRUE(marshaller.Rows().empty());
}

TEST_F(UnknownDeviceE2Test, AnEngineDeletedOnAWorkerWhileTheEditorIsOpenLeavesTheWindowUntilItReturns) {
    // A QPointer turns null when the window is destroyed, so the test can watch the window without
    // keeping it alive.
    QPointer<CConfigurationFormContainer> window = container->GetWindow();
    bool windowDuringEditor = false;
    // Capturing the locals by reference works because the editor runs inside the click below,
    // while this function is still active. TearDown empties the factory afterwards.
    CFormConfigBase::SetMemoryMapFactory([&](platform::ComPtr<murrowin::ICtrlMemoryMap>& out) {
        out = platform::ComPtr<murrowin::ICtrlMemoryMap>(
            new ScriptedMemoryMap([&](uint8_t* memory, int16_t, const char*) {
                memory[40] = 1;
                // Joined at once, so the engine is fully destroyed before the editor goes on. From
                // here the image can no longer be read, and the checks at the end look at the
                // window and the frames.
                std::thread worker([this] { engine.reset(); });
                worker.join();
                // The editor's own loop runs the posted destruction: the window waits.
                testing::Settle();
                // Noted during the editor's run and checked after it. Were the window destroyed
                // here, the click handler would return into a form that no longer exists.
                windowDuringEditor = !window.isNull();
                return murrowin::kMemoryMapOk;
            }));
        return platform::S_OK;
    });
    QTest::mouseClick(form->Child<QPushButton>(FormId::E2), Qt::LeftButton);
    EXPECT_TRUE(windowDuringEditor);
    EXPECT_FALSE(container->IsOpen());
    EXPECT_TRUE(marshaller.Rows().empty());
    // The postponed destruction runs from the event loop, so the test lets events through until
    // the window is gone.
    EXPECT_TRUE(testing::ProcessUntil([&] { return window.isNull(); }));
}

// With Murrowin itself, found through the machine hive.
class MurrowinE2Test : public platform::testing::RegistryTest {};

// No factory is set here, so the form looks up the editor's class in the registry. The first click
// comes before the registration and the second after it, in the same form.
TEST_F(MurrowinE2Test, TheEditorEditsTheImageAndNoRegistrationIsReported) {
    FakeMarshaller marshaller(FakeMarshaller::Mode::Inline);
    FakeFormHost host;
    host.userMode = 3;
    ScriptedBoxes boxes;
    TestEngine engine(0xFFFE, 255);
    marshaller.Attach(&engine);
    engine.SetByte(15, 4, true);
    engine.CommitImage();
    CConfigurationContainer container(&host);
    container.Open(&engine, -1, nullptr, -1, false);
    CFormConfigBase* form = container.GetWindow()->GetForm();
    auto* e2 = form->Child<QPushButton>(FormId::E2);

    // Not registered: the user is told and no editor opens.
    QTest::mouseClick(e2, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kMemoryMapMissingText);

    // Registering now is enough for the next click, which shows that the failed lookup is not
    // remembered.
    ASSERT_EQ(platform::RegisterModule(MURROWIN_MODULE_PATH), platform::S_OK);
    // The click does not return while the dialog is open, so the work on the dialog is passed as a
    // second function. The result tells whether a dialog appeared at all, as the checks inside
    // would otherwise be skipped unnoticed.
    const bool driven = murrowin::testing::DriveDialog(
        [&] { QTest::mouseClick(e2, Qt::LeftButton); },
        [](QDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "E2 Map");
            // Byte 20: row 1, column 4 of the grid (a header row and column before them).
            constexpr int kOrigin = 10, kCellW = 32, kCellH = 18;
            auto* grid = dialog.findChild<QWidget*>("grid");
            // With 16 bytes to a row, 20 = 1 * 16 + 4. Adding the header row and column gives
            // column 5 and row 2, and the half cell aims at the middle: x = 10 + 160 + 16 = 186, y
            // = 10 + 36 + 9 = 55.
            const QPoint cell(kOrigin + kCellW * 5 + kCellW / 2, kOrigin + kCellH * 2 + kCellH / 2);
            QTest::mouseClick(grid, Qt::LeftButton, {}, cell);
            // The field takes hexadecimal digits, so "3C" arrives as 0x3C.
            QTest::keyClicks(dialog.findChild<QLineEdit*>("id202"), "3C");
            QTest::mouseClick(dialog.findChild<QPushButton*>("id1"), Qt::LeftButton);
        });
    EXPECT_TRUE(driven);
    // Still the one box from the click before the registration; the successful edit adds none.
    // Byte 15 was not changed, so there was no address to ask about.
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(engine.GetImage()[20], 0x3C);
    EXPECT_EQ(engine.GetDeviceImage()[20], 0x3C);
    // Closed while the engine, a local of this test, is still there.
    container.Close();
}

}  // namespace forms_base_test
}  // namespace views
