// The send-command dialog: its frame composer as a table, then the window
// offscreen with the address and command controls created by class id,
// offline (the bus history), on the emulated interface on a pseudo-terminal,
// and with a stand-in USB interface for the serial-number group.

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/common/dlu.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "network/tests/fake_comm.h"
#include "platform/com/registration.h"
#include "platform/serial/port_names.h"
#include "resources/resource_ids.h"
#include "shell/dialogs/send_command_compose.h"
#include "shell/dialogs/send_command_dlg.h"
#include "shell/frame/frame_commands.h"
#include "shell/tests/emulated_line.h"
#include "shell/tests/find_child.h"
#include "shell/tests/offline_frame_fixture.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace send_command_dlg_test {

using testing::MessageBoxRecorder;
using W = SendCommandWarning;

// ---- the composer ----

SendCommandControls Ordinary(std::uint8_t command, std::uint8_t address) {
    // The set flags travel apart from the values because 0 is a real command (Off) and must not
    // read as "nothing chosen".
    SendCommandControls c;
    c.commandSet = true;
    c.command = command;
    c.addressSet = true;
    c.address = address;
    return c;
}

TEST(SendCommandComposeTest, FramesFromTheControlsAndTheBoxes) {
    // Addresses hold the short address shifted left by one: 5 << 1 is 0x0A. The low bit tells a
    // command from a direct level, so Off goes out as 0x0B 0x00 while level 128 keeps the bit
    // clear and gives 0x0A 0x80.
    SendCommandControls level = Ordinary(0, 0x0A);
    level.directLevel = true;
    level.level = 128;
    SendCommandControls special;
    // No address is set, and none is missed: a special command fills the first byte itself and its
    // parameter the second, giving 0xA500 without a warning.
    special.commandSet = special.special = true;
    special.command = 0xA5;  // INITIALISE
    special.specialCommand = 0x00;
    SendCommandControls extended = Ordinary(0xE1, 0x0A);
    // The length is carried beside the value, so the expected frame is 17 bits with the same
    // 16-bit layout as an ordinary one, 0x0BE1.
    extended.is17Bit = true;
    SendCommandControls noAddress = Ordinary(0x05, 0);
    noAddress.addressSet = false;
    const SendCommandControls none;

    // Warnings and frame are independent: a row may expect a warning and still a frame. An empty
    // frame means there is nothing to send.
    struct Case {
        const char* name;
        SendCommandControls controls;
        SendCommandBoxes boxes;
        std::vector<W> warnings;
        std::optional<ComposedFrame> frame;
    };
    // A destination typed alone still gets the command bit, so 0x0A becomes 0x0B, but with both
    // boxes filled the bytes go out untouched, as in 0xFF05. Group 3 is 0x80 | 3 << 1 = 0x84, sent
    // as 0x85. The last row shows a typed destination standing in for the missing address although
    // the warning is still raised.
    const std::vector<Case> cases = {
        {"Off to 5", Ordinary(0, 0x0A), {}, {}, ComposedFrame{16, 0x0B00}},
        {"direct level 128 to 5", level, {}, {}, ComposedFrame{16, 0x0A80}},
        {"special command", special, {}, {}, ComposedFrame{16, 0xA500}},
        {"both boxes as typed", Ordinary(0, 0x0A), {0xFF, 0x05}, {}, ComposedFrame{16, 0xFF05}},
        {"custom command only", Ordinary(0x10, 0x0A), {std::nullopt, 0x05}, {}, ComposedFrame{16, 0x0B05}},
        {"custom destination only",
         Ordinary(0x05, 0x04),
         {0x0A, std::nullopt},
         {},
         ComposedFrame{16, 0x0B05}},
        {"group 3", Ordinary(0x05, 0x84), {}, {}, ComposedFrame{16, 0x8505}},
        {"extended command", extended, {}, {}, ComposedFrame{17, 0x0BE1}},
        {"no command, both boxes", none, {0x0B, 0x90}, {W::CommandNotSet}, ComposedFrame{16, 0x0B90}},
        // One box cannot stand in for a byte nobody gave.
        {"no command, destination only", none, {0x0B, std::nullopt}, {W::CommandNotSet}, std::nullopt},
        {"no command, command only", none, {std::nullopt, 0x90}, {W::CommandNotSet}, std::nullopt},
        {"no command, no boxes", none, {}, {W::CommandNotSet}, std::nullopt},
        {"no address", noAddress, {}, {W::AddressNotSet}, std::nullopt},
        {"no address, typed destination",
         noAddress,
         {0x0A, std::nullopt},
         {W::AddressNotSet},
         ComposedFrame{16, 0x0B05}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SendCommandComposition out = ComposeFrame(c.controls, c.boxes);
        EXPECT_EQ(out.warnings, c.warnings);
        EXPECT_EQ(out.frame, c.frame);
    }
}

TEST(SendCommandComposeTest, EmergencyIdentifyTakesTheTypedDestinationFirst) {
    // The typed 0x14 wins over the control's 0x0A. The result is the plain address with its low
    // bit clear; with neither source there is no address at all.
    EXPECT_EQ(EmergencyIdentifyAddress(Ordinary(0, 0x0A), {0x14, std::nullopt}), 0x14);
    EXPECT_EQ(EmergencyIdentifyAddress(Ordinary(0, 0x0A), {}), 0x0A);
    EXPECT_EQ(EmergencyIdentifyAddress(SendCommandControls{}, {}), std::nullopt);
}

TEST(SendCommandComposeTest, SerialNumberReplies) {
    // Builds a reply as carriage return, type byte 0x88, then the digits exactly as given, so the
    // cases below can get the length wrong on purpose.
    const auto reply = [](std::string digits) {
        std::string m = "\r\x88" + digits;
        return std::vector<std::uint8_t>(m.begin(), m.end());
    };
    // The reply carries twelve digits padded with leading zeros, while the text is what the user
    // typed, so 000000001234 must match "1234".
    EXPECT_TRUE(SerialReplyConfirms(reply("000000001234"), "1234"));
    EXPECT_TRUE(SerialReplyConfirms(reply("099999999999"), "99999999999"));  // beyond 32 bits
    EXPECT_FALSE(SerialReplyConfirms(reply("000000001235"), "1234"));
    // Zero is refused even though both sides agree on it.
    EXPECT_FALSE(SerialReplyConfirms(reply("000000000000"), "0"));
    EXPECT_FALSE(SerialReplyConfirms(reply("00000000123"), "123"));     // short
    EXPECT_FALSE(SerialReplyConfirms(reply("0000000001234"), "1234"));  // long
    EXPECT_FALSE(SerialReplyConfirms(reply("00000000123x"), "123"));
    EXPECT_FALSE(SerialReplyConfirms(reply("000000001234"), ""));
    std::vector<std::uint8_t> wrongType = reply("000000001234");
    // Index 1 is the type byte after the carriage return. The digits still match, so only the type
    // can cause the refusal.
    wrongType[1] = 0x82;
    EXPECT_FALSE(SerialReplyConfirms(wrongType, "1234"));
    EXPECT_FALSE(SerialReplyConfirms({}, "1234"));
    // Twelve digits give no number, while eleven nines still do, which needs a 64-bit result.
    EXPECT_FALSE(SerialNumberOfText("123456789012").has_value());
    EXPECT_EQ(SerialNumberOfText("99999999999"), 99999999999ull);
}

// ---- the window ----

constexpr int kValueField = 105;
constexpr int kSpecialList = 102;
constexpr int kFullList = 103;
constexpr int kInitialise = 2;  // in the special list

// Shared setup for the window tests: an offline subnet, one dialog at a time, and helpers that
// press buttons by id and read the sent frames back from the history.
class SendCommandDlgTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The address and command controls come from this module by class id, so it has to be
        // registered before Open creates a dialog.
        ASSERT_EQ(platform::RegisterModule(TESSIVANE_MODULE_PATH), platform::S_OK);
        net_ = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net_->SetApplication(&app_);
    }
    void TearDown() override {
        // The dialog holds raw pointers to the subnet and its history engine, so it must go before
        // the subnet does.
        dialog_.reset();
        net_.reset();
        ShellTest::TearDown();
    }
    CSendCommandDlg& Open(std::uint32_t userMode = 2) {
        // Replaces an earlier dialog, so a reference returned by a previous Open is dead after
        // this line.
        dialog_ = std::make_unique<CSendCommandDlg>(nullptr, net_.get(), userMode, "CorvalaQuorell");
        dialog_->SetHistoryEngine(net_->GetHistoryEngine());
        dialog_->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog_->AddressControl().IsAttached());
        EXPECT_TRUE(dialog_->CommandControl().IsAttached());
        return *dialog_;
    }
    template <class Widget>
    Widget* Child(int id) {
        return testing::Child<Widget>(*dialog_, controls::TemplateChildName(id));
    }
    void Press(int id) { QTest::mouseClick(Child<QPushButton>(id), Qt::LeftButton); }
    // The frames the program sent, as the history has them, since the last call.
    std::vector<std::pair<int, int>> Sent(std::size_t expected) {
        std::vector<std::pair<int, int>> frames;
        // Polls for up to 500 rounds of 10 ms, about five seconds, because frames may reach the
        // history after the click returns. The list is rebuilt each round so that no record is
        // counted twice, and surplus frames are returned too, which makes the caller's comparison
        // fail.
        for (int i = 0; i < 500 && frames.size() < expected; ++i) {
            frames.clear();
            const std::vector<CHistoryRecord> records = net_->GetHistoryEngine()->GetRecords();
            for (std::size_t r = seen_; r < records.size(); ++r) {
                // Each entry pairs the bit length with the low 16 bits of the frame. Records not
                // marked as sent by the PC, or of another kind, are skipped.
                if (records[r].sentByPC == 1 && records[r].kind == 1)
                    frames.emplace_back(records[r].bits, records[r].frame & 0xFFFF);
            }
            if (frames.size() < expected) QTest::qWait(10);
        }
        // Moves the mark to the end of the history, so the next call reports only newer frames.
        // With an expected count of 0 the loop above never runs and the call just discards what is
        // there.
        seen_ = net_->GetHistoryEngine()->GetRecords().size();
        return frames;
    }
    void Pick(QComboBox* list, int index) {
        // Setting the index in code does not emit activated, which Qt keeps for user choices, so
        // the signal is raised by hand to imitate one.
        list->setCurrentIndex(index);
        emit list->activated(index);
    }

    MessageBoxRecorder boxes_;
    FakeAppServices app_;
    std::unique_ptr<CDaliSubnet> net_;
    // Declared after net_, so it is also destroyed first if TearDown never gets to run.
    std::unique_ptr<CSendCommandDlg> dialog_;
    // Number of history records already consumed by Sent.
    std::size_t seen_ = 0;
};

using Frames = std::vector<std::pair<int, int>>;

TEST_F(SendCommandDlgTest, FramesFromTheControlsReachTheHistory) {
    CSendCommandDlg& d = Open();
    d.AddressControl().SetAddress(0x0A);
    d.CommandControl().SetCommand(0);  // Off
    Press(CSendCommandDlg::kIdSend);
    EXPECT_EQ(Sent(1), (Frames{{16, 0x0B00}}));

    d.CommandControl().SetDirectLevel(128);
    Press(CSendCommandDlg::kIdSend);
    EXPECT_EQ(Sent(1), (Frames{{16, 0x0A80}}));

    // Custom command alone replaces the data byte of an ordinary command.
    d.CommandControl().SetCommand(0x10);
    // The box is read as hexadecimal. The destination still comes from the control, so 0x0A turns
    // into 0x0B and the frame is 0x0B05, not 0x0B10.
    Child<QLineEdit>(CSendCommandDlg::kIdCustomCommand)->setText(QStringLiteral("05"));
    Press(CSendCommandDlg::kIdSend);
    EXPECT_EQ(Sent(1), (Frames{{16, 0x0B05}}));
    // The command box still holds 05 from the step before, so now both bytes are typed and the
    // controls no longer matter.
    Child<QLineEdit>(CSendCommandDlg::kIdCustomDestination)->setText(QStringLiteral("FF"));
    Press(CSendCommandDlg::kIdSend);
    EXPECT_EQ(Sent(1), (Frames{{16, 0xFF05}}));
    EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(SendCommandDlgTest, ASpecialCommandTakesTheBroadcastAndDisablesTheAddress) {
    CSendCommandDlg& d = Open();
    d.AddressControl().SetAddress(0x0A);
    QWidget* command =
        d.CommandControl().IsAttached() ? Child<QWidget>(CSendCommandDlg::kIdCommandUI) : nullptr;
    ASSERT_NE(command, nullptr);
    auto* specialBox = command->findChild<QCheckBox*>(QStringLiteral("id227"));
    ASSERT_NE(specialBox, nullptr);
    // The special box is ticked before the pick, so the choice is made from the special list and
    // not the ordinary one.
    specialBox->click();
    Pick(command->findChild<QComboBox*>(QStringLiteral("id%1").arg(kSpecialList)), kInitialise);
    // The address set above is overwritten with broadcast and locked, yet the frame below has no
    // address byte: it is 0xA5 followed by its parameter 0x00.
    EXPECT_EQ(d.AddressControl().GetAddress(), 0xFE);
    EXPECT_EQ(d.AddressControl().GetControlEnable(), 0);
    Press(CSendCommandDlg::kIdSend);
    EXPECT_EQ(Sent(1), (Frames{{16, 0xA500}}));
}

TEST_F(SendCommandDlgTest, AnExtendedCommandGoesAs17Bits) {
    CSendCommandDlg& d = Open();
    d.AddressControl().SetAddress(0x0A);
    QWidget* command = Child<QWidget>(CSendCommandDlg::kIdCommandUI);
    ASSERT_NE(command, nullptr);
    auto* full = command->findChild<QComboBox*>(QStringLiteral("id%1").arg(kFullList));
    ASSERT_NE(full, nullptr);
    int index = 0;
    // Selects the entries one after another, because the control answers only for its current
    // command, and stops at the first 17-bit one. Reaching the end means the list has none, which
    // the ASSERT below catches.
    for (; index < full->count(); ++index) {
        Pick(full, index);
        if (d.CommandControl().IsCommand17Bit() != 0) break;
    }
    ASSERT_LT(index, full->count());
    // Computed from whichever command the search found, so the test does not depend on the order
    // of the list.
    const int expected = 0x0B00 | (d.CommandControl().GetCommand() & 0xFF);
    Press(CSendCommandDlg::kIdSend);
    EXPECT_EQ(Sent(1), (Frames{{17, expected}}));
}

TEST_F(SendCommandDlgTest, NothingSetWarnsAndOnlyBothTypedBytesAreSent) {
    Open();
    QWidget* command = Child<QWidget>(CSendCommandDlg::kIdCommandUI);
    ASSERT_NE(command, nullptr);
    // Emptying the value field leaves the command control with no command, which is what the
    // warning below reports.
    command->findChild<QLineEdit*>(QStringLiteral("id%1").arg(kValueField))->clear();
    Child<QLineEdit>(CSendCommandDlg::kIdCustomDestination)->setText(QStringLiteral("0B"));
    Press(CSendCommandDlg::kIdSend);
    ASSERT_EQ(boxes_.Texts(), std::vector<std::string>{kCommandNotSetText});
    EXPECT_EQ(boxes_.Shown()[0].caption, "CorvalaQuorell Send Command");
    // Looks at the queue as well as the warning: with just the destination typed, no frame may be
    // waiting to go out.
    EXPECT_EQ(net_->GetHistoryEngine()->GetQueuedFrameCount(), 0u);

    Child<QLineEdit>(CSendCommandDlg::kIdCustomCommand)->setText(QStringLiteral("90"));
    Press(CSendCommandDlg::kIdSend);
    // The count is cumulative. The second press warns again, since the control still has no
    // command, but both bytes are typed and so the frame is sent.
    EXPECT_EQ(boxes_.Texts().size(), 2u);
    EXPECT_EQ(Sent(1), (Frames{{16, 0x0B90}}));
}

TEST_F(SendCommandDlgTest, SendDoesNothingWithoutTheHistoryEngine) {
    CSendCommandDlg& d = Open();
    d.SetHistoryEngine(nullptr);
    // Both boxes are filled so that a complete frame could be composed; the missing engine is then
    // the only reason for nothing to happen.
    Child<QLineEdit>(CSendCommandDlg::kIdCustomDestination)->setText(QStringLiteral("FF"));
    Child<QLineEdit>(CSendCommandDlg::kIdCustomCommand)->setText(QStringLiteral("05"));
    Press(CSendCommandDlg::kIdSend);
    EXPECT_TRUE(boxes_.Shown().empty());
    // Read through the subnet, whose own engine is unaffected by clearing the dialog's pointer.
    EXPECT_EQ(net_->GetHistoryEngine()->GetRecordCount(), 0);
}

TEST_F(SendCommandDlgTest, EmergencyIdentifyToShortAddress5) {
    CSendCommandDlg& d = Open();
    d.AddressControl().SetAddress(0x0A);
    Press(CSendCommandDlg::kIdEmergencyIdentify);
    // One press sends two frames and their order is checked. Only the second is addressed: short
    // address 5 with the command bit, 0x0B.
    EXPECT_EQ(Sent(2), (Frames{{16, 0xC101}, {16, 0x0BF0}}));
}

TEST_F(SendCommandDlgTest, OfflineTheSerialGroupStaysHidden) {
    // Mode 3 shows the group on a USB interface, as a later test expects, so here being offline is
    // what hides it.
    for (std::uint32_t mode : {2u, 3u}) {
        CSendCommandDlg& d = Open(mode);
        EXPECT_FALSE(d.IsSerialGroupShown()) << mode;
        testing::SaveScreenshot(d, "send_command_mode" + std::to_string(mode) + "_offline");
    }
}

// ---- a stand-in USB interface ----

// A USB transport that confirms what it is sent, or a changed number when told to.
class EchoingUsb final : public FakeComm {
public:
    EchoingUsb() {
        // The answer is fed back from inside the write, so a confirmation has already been handled
        // when the button press returns.
        onWrite = [this](const InterfaceMessage& m) {
            std::vector<std::uint8_t> reply(m.Wire().begin(), m.Wire().end());
            // Alters the last digit only, 1234 to 1235, and wraps 9 to 0 so that it stays a digit.
            // The size check keeps the two leading bytes from being altered.
            if (changeReply && reply.size() > 2) reply.back() = reply.back() == '9' ? '0' : reply.back() + 1;
            ProcessMessage(reply);
        };
    }
    int GetTransportType() const override { return 1; }
    bool changeReply = false;
};

class UsbLineDriver final : public BallastLineDriver {
public:
    UsbLineDriver(BallastLine& line, EchoingUsb& usb) : BallastLineDriver(line), usb_(usb) {}
    bool SetUsbSerialNumber(std::string_view digits) override { return usb_.SetUsbSerialNumber(digits); }
    int GetTransportType() const override { return 1; }

private:
    EchoingUsb& usb_;
};

class SendCommandUsbTest : public SendCommandDlgTest {
protected:
    void GoOnline() {
        // Must be installed before going online, which is when the subnet needs its driver.
        net_->SetDriverFactory([this] { return std::make_unique<UsbLineDriver>(line_, usb_); });
        int detail = -1;
        ASSERT_EQ(net_->GoOnline(1, "USB", GoOnlineMode::kReadOnly, detail), 0);
        // The reply goes where the driver sends it: to the window open now.
        usb_.SetSerialNumberSink([this](std::string m) {
            replies_.push_back(m);
            // Checked at the time of the reply, not when the sink is set, because GoOnline runs
            // before a window exists.
            if (dialog_)
                dialog_->OnSerialNumberReply(
                    std::span(reinterpret_cast<const std::uint8_t*>(m.data()), m.size()));
        });
    }
    BallastLine line_{1};
    EchoingUsb usb_;
    std::vector<std::string> replies_;
};

TEST_F(SendCommandUsbTest, ProductionTestSetsTheSerialNumber) {
    GoOnline();
    // The interface is the same for both windows, so the user mode alone decides: mode 2 hides the
    // group and mode 3 shows it.
    EXPECT_FALSE(Open(2).IsSerialGroupShown());
    CSendCommandDlg& d = Open(3);
    ASSERT_TRUE(d.IsSerialGroupShown());
    testing::SaveScreenshot(d, "send_command_mode3_usb");
    QPushButton* set = Child<QPushButton>(CSendCommandDlg::kIdSetSerial);
    EXPECT_FALSE(set->isEnabled());
    // The letter is dropped as it is typed, leaving 1234, and the button becomes usable once there
    // is a number.
    QTest::keyClicks(Child<QLineEdit>(CSendCommandDlg::kIdSerialEdit), QStringLiteral("12a34"));
    EXPECT_EQ(Child<QLineEdit>(CSendCommandDlg::kIdSerialEdit)->text(), QStringLiteral("1234"));
    ASSERT_TRUE(set->isEnabled());

    // The reply ends in 1235 instead of 1234, so it does not count as a confirmation and the
    // button stays enabled for another try.
    usb_.changeReply = true;
    Press(CSendCommandDlg::kIdSetSerial);
    EXPECT_EQ(replies_.size(), 1u);
    EXPECT_TRUE(set->isEnabled()) << "another number was confirmed";

    usb_.changeReply = false;
    Press(CSendCommandDlg::kIdSetSerial);
    // Carriage return, type byte 0x88, then 1234 padded to twelve digits.
    const std::vector<std::uint8_t> sent = {13,  0x88, '0', '0', '0', '0', '0',
                                            '0', '0',  '0', '1', '2', '3', '4'};
    ASSERT_EQ(usb_.Written().size(), 2u);
    // Index 0 is the first press, whose reply was altered, so index 1 is the confirmed one.
    EXPECT_EQ(usb_.Written()[1], sent);
    EXPECT_FALSE(set->isEnabled());
}

// ---- the emulated interface on a pseudo-terminal ----

class SendCommandPtyTest : public SendCommandDlgTest {
protected:
    void SetUp() override {
        SendCommandDlgTest::SetUp();
        // The emulated interface has to be on the port before the subnet tries to open it. Each
        // step is an ASSERT because the tests mean nothing without a connection.
        ASSERT_TRUE(testing::StartOnPort(emu_, line_, kPort));
        int detail = -1;
        ASSERT_EQ(net_->GoOnline(1, kPort, GoOnlineMode::kReadOnly, detail), 0);
        ASSERT_TRUE(net_->IsOnline());
        Sent(0);  // what going online sent
        // Clears the line's own log as well, so the exact count in the test covers only what the
        // dialog sends.
        line_.ClearLog();
    }
    void TearDown() override {
        // The dialog and subnet are released before the port name is unmapped, so the connection
        // ends while the name still resolves. The base repeats both resets, which does nothing on
        // empty pointers.
        dialog_.reset();
        net_.reset();
        platform::SerialPortNames::Instance().Unmap(kPort);
        SendCommandDlgTest::TearDown();
    }
    static constexpr const char* kPort = "COM8";
    BallastLine line_{1};
    dali_emulator::EmulatedInterface emu_;
};

TEST_F(SendCommandPtyTest, FramesReachTheInterfaceAndASerialInterfaceHidesTheSerialGroup) {
    line_.Add(0x111111, 5);
    CSendCommandDlg& d = Open(3);
    // Mode 3 and online, as in the USB test, so the kind of interface is what hides the group
    // here.
    EXPECT_FALSE(d.IsSerialGroupShown());
    d.AddressControl().SetAddress(0x0A);
    d.CommandControl().SetCommand(0);  // Off
    Press(CSendCommandDlg::kIdSend);
    EXPECT_EQ(Sent(1), (Frames{{16, 0x0B00}}));
    // The history shows what the program sent; this count shows that the frame also arrived at the
    // line, once.
    EXPECT_EQ(line_.Count(0x0B, 0x00), 1u);

    Press(CSendCommandDlg::kIdEmergencyIdentify);
    EXPECT_EQ(Sent(2), (Frames{{16, 0xC101}, {16, 0x0BF0}}));
    // Asks for at least one of each, so a frame repeated on the line does not fail the test.
    EXPECT_GE(line_.Count(0xC1, 0x01), 1u);
    EXPECT_GE(line_.Count(0x0B, 0xF0), 1u);
}

// ---- the main window's command ----

class SendCommandFrameTest : public testing::OfflineFrameTest {};

TEST_F(SendCommandFrameTest, TheFrameAnswersTheOpenWindowOnlyWhileItIsOpen) {
    CMainFrame& frame = StartOffline({});
    EXPECT_EQ(frame.GetSendCommandDlg(), nullptr);
    frame.GetFrameCommands()->Run(res::ID_TOOLS_SEND_COMMAND);
    QCoreApplication::processEvents();
    ISendCommandDlg* first = frame.GetSendCommandDlg();
    ASSERT_NE(first, nullptr);
    // The frame hands out an interface pointer; the cast reaches the concrete window for its
    // widget functions.
    auto* window = dynamic_cast<CSendCommandDlg*>(first);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), frame.GetWidget());
    // The command stays enabled while its window is open, which is what makes the second run below
    // possible.
    EXPECT_TRUE(frame.GetFrameCommands()->GetState(res::ID_TOOLS_SEND_COMMAND).enabled);

    // A second command replaces the window. The last one may be active, so it
    // is hidden now and goes from the event loop.
    window->activateWindow();
    QCoreApplication::processEvents();
    // A QPointer becomes null when its object is destroyed, so the moment of deletion can be
    // observed without touching a dead window.
    QPointer<CSendCommandDlg> last = window;
    frame.GetFrameCommands()->Run(res::ID_TOOLS_SEND_COMMAND);
    ISendCommandDlg* second = frame.GetSendCommandDlg();
    ASSERT_NE(second, nullptr);
    // The first window is still alive at this point, so the two addresses cannot coincide through
    // reused memory.
    EXPECT_NE(second, first);
    ASSERT_FALSE(last.isNull()) << "deleted at once";
    EXPECT_FALSE(last->isVisible());
    // Delivers the pending deferred deletes directly, so the test need not return to an event loop
    // to see the old window go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(last.isNull());
    EXPECT_EQ(frame.findChildren<CSendCommandDlg*>().size(), 1);
    // Destroying the old window must not clear the frame's pointer to its replacement.
    EXPECT_EQ(frame.GetSendCommandDlg(), second);

    dynamic_cast<CSendCommandDlg*>(second)->close();
    // The frame stops answering as soon as the window closes, before it is deleted. The repeat
    // after the deferred delete shows that destruction does not bring a stale pointer back.
    EXPECT_EQ(frame.GetSendCommandDlg(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(frame.GetSendCommandDlg(), nullptr);
    EXPECT_TRUE(frame.findChildren<CSendCommandDlg*>().isEmpty());
}

}  // namespace send_command_dlg_test
}  // namespace shell
