// The identify dialog offscreen, its ticks driven by the test, and the frame's
// scene commands as the main window runs them.

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controls/common/static_text.h"
#include "dali/device_catalogue.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "resources/resource_ids.h"
#include "shell/app/corvala_quorell_app.h"
#include "shell/frame/frame_commands.h"
#include "shell/dialogs/identify_dlg.h"
#include "shell/frame/main_frame.h"
#include "shell/tests/offline_frame_fixture.h"
#include "shell/tests/design_network_fixture.h"
#include "shell/tests/shell_fixture.h"

namespace shell {
namespace identify_dlg_test {

using testing::MessageBoxRecorder;

// Checks the identify dialog on a design network by comparing, frame for frame, what it sends when
// it opens, on each tick and when it closes. The ticks are called by hand and message boxes are
// recorded, so each step has one exact result. A ballast is flashed with its level kept in scene
// 16 meanwhile, while a panel only gets a frame at each end. A separate test draws the picture
// pairs for a list of device types. The last test drives the main window's commands in one
// sequence, where the export, recall and refresh steps all rely on the load inserted first.
constexpr int kTypePanel = 259;

class IdentifyDlgTest : public testing::DesignNetworkTest {
protected:
    // The dialog opened for a device, its timer left to the test.
    std::unique_ptr<CIdentifyDlg> Open(int type, int address) {
        auto dialog = std::make_unique<CIdentifyDlg>(&net_, "CorvalaQuorell");
        dialog->SetDeviceType(type);
        dialog->SetShortAddress(address);
        dialog->Initialise();
        // Stopped before any events are processed, so no tick of its own can add frames or change
        // the picture between the test's calls to Tick().
        dialog->GetTimer().stop();
        dialog->show();
        QCoreApplication::processEvents();
        return dialog;
    }

    // Lives as long as the fixture, so boxes raised while a dialog opens or closes are collected
    // for the whole test.
    MessageBoxRecorder boxes_;
};

TEST_F(IdentifyDlgTest, ABallastFlashesWhileTheDialogIsOpen) {
    // With replies emulated the load answers the queries, so scene 16 can be read and no box
    // appears at the end.
    Add(3, DeviceTypeId::kBallast)->SetReplyEmulation(true);
    // Sent() returns the frames since its previous call, so this bare call drops whatever adding
    // the device put on the line.
    Sent();
    auto dialog = Open(DeviceTypeId::kBallast, 3);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Identify Device"));
    // The address byte 0x07 is 3 * 2 + 1, a command to short address 3. Scene 16 has index 15, so
    // 0xB0 + 15 = 0xBF queries it. 0xA0 asks for the present level, 0x21 copies that level to the
    // DTR and 0x40 + 15 = 0x4F stores it as scene 16, which is then read back.
    EXPECT_EQ(Sent(), (std::vector<int>{0x07BF, 0x07A0, 0x0721, 0x074F, 0x07BF}));
    EXPECT_EQ(dialog->GetButton()->text(), QStringLiteral("Cancel Flashing"));
    EXPECT_TRUE(dialog->GetButton()->isDefault());
    EXPECT_EQ(dialog->GetTextLabel()->text().toStdString(), kLampFlashingText);
    const QImage first = dialog->GetPictureLabel()->pixmap().toImage();
    dialog->Tick();
    EXPECT_EQ(dialog->GetPictureLabel()->pixmap().toImage(), first)
        << "the first tick keeps the first picture";
    dialog->Tick();
    EXPECT_NE(dialog->GetPictureLabel()->pixmap().toImage(), first);
    testing::SaveScreenshot(*dialog, "identify_ballast");
    // The two ticks alternate the lamp: 0x06 recalls the minimum level, then 0x05 the maximum.
    EXPECT_EQ(Sent(), (std::vector<int>{0x0706, 0x0705}));
    QTest::mouseClick(dialog->GetButton(), Qt::LeftButton);
    // 0x10 + 15 = 0x1F recalls scene 16 and so brings back the level stored at opening. 0xA3FF
    // then puts 255 in the DTR and 0x4F stores it, which takes the load out of the scene again;
    // the last query reads the result.
    EXPECT_EQ(Sent(), (std::vector<int>{0x071F, 0x07A0, 0xA3FF, 0x074F, 0x07BF}));
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(IdentifyDlgTest, ALoadWhoseScene16CannotBeReadIsNamedAtTheEnd) {
    Add(3, DeviceTypeId::kBallast);  // a design device that answers nothing
    auto dialog = Open(DeviceTypeId::kBallast, 3);
    // The failed read is not reported while the dialog opens; the single box comes only once Esc
    // has closed it.
    EXPECT_TRUE(boxes_.Shown().empty());
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].text, SceneNotReadText(3));
    EXPECT_EQ(boxes_.Shown()[0].caption, "CorvalaQuorell");
}

TEST_F(IdentifyDlgTest, EscTerminatesAndLeavesTheLastTickLevel) {
    Add(3, DeviceTypeId::kBallast);
    auto dialog = Open(DeviceTypeId::kBallast, 3);
    dialog->Tick();
    // Drops the frames of opening and of the one tick, so the next check sees only what Esc sends.
    Sent();
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    // Only the terminate frame goes out. There is no 0x071F, so the load stays at the level the
    // tick gave it.
    EXPECT_EQ(Sent(), (std::vector<int>{0xA100}));
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->GetTimer().isActive());
}

TEST_F(IdentifyDlgTest, APanelIsInitialisedAndTerminated) {
    Add(3, kTypePanel);
    Sent();
    auto dialog = Open(kTypePanel, 3);
    // The initialise frame carries the address as 3 * 2 + 1 = 0x07, so only this device is
    // addressed.
    EXPECT_EQ(Sent(), (std::vector<int>{0xA507}));
    EXPECT_EQ(dialog->GetButton()->text(), QStringLiteral("Cancel Identification"));
    dialog->Tick();
    dialog->Tick();
    testing::SaveScreenshot(*dialog, "identify_panel");
    // Ticks change nothing on the bus for a panel; the frames are confined to opening and closing.
    EXPECT_TRUE(Sent().empty());
    QTest::mouseClick(dialog->GetButton(), Qt::LeftButton);
    EXPECT_EQ(Sent(), (std::vector<int>{0xA100}));
}

TEST_F(IdentifyDlgTest, AnInvalidAddressIsReportedAndTheButtonSendsNothing) {
    Sent();
    // No device was added at 63. The box must already be there after opening, before any tick or
    // click.
    auto dialog = Open(kTypePanel, 63);
    ASSERT_EQ(boxes_.Shown().size(), 1u);
    EXPECT_EQ(boxes_.Shown()[0].text, kInvalidChannelText);
    EXPECT_EQ(boxes_.Shown()[0].caption, "CorvalaQuorell");
    dialog->Tick();
    EXPECT_EQ(controls::StaticTextFaults(*dialog), std::vector<std::string>{});
    QTest::mouseClick(dialog->GetButton(), Qt::LeftButton);
    // Covers everything since the call before opening: neither the opening, the tick nor the
    // button put a frame on the line, not even the terminate frame.
    EXPECT_TRUE(Sent().empty());
}

TEST(IdentifyPicturesDrawn, EveryPictureOfTheTableIsDrawnAndPairsDiffer) {
    const QSize size(80, 110);
    const std::vector<int> types{0,   256, 257, 258, 259, 260, 261, 262, 263, 265, 266, 270, 330, 332, 333,
                                 334, 335, 336, 337, 356, 364, 371, 372, 373, 374, 375, 376, 377, 378};
    // A sheet of every pair, first above second, for looking at.
    QImage sheet(size.width() * static_cast<int>(types.size()), size.height() * 2, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the sheet is filled before pictures with transparent
    // parts are drawn over it.
    sheet.fill(QColor(0xf0, 0xf0, 0xf0));
    QPainter painter(&sheet);
    int column = 0;
    for (int type : types) {
        const IdentifyPictures p = IdentifyPicturesOf(type);
        const QImage first = IdentifyPicture(p.first, size).toImage();
        const QImage second = IdentifyPicture(p.second, size).toImage();
        EXPECT_EQ(first.size(), size);
        EXPECT_NE(first, second) << type;
        // A picture that drew nothing would equal this fully transparent one of the same size.
        QPixmap empty(size);
        empty.fill(Qt::transparent);
        EXPECT_NE(first, empty.toImage()) << type;
        // Each type takes one column of 80 pixels: type 257, third in the list, starts at x = 160.
        painter.drawImage(column * size.width(), 0, first);
        painter.drawImage(column * size.width(), size.height(), second);
        ++column;
    }
    // Ends the drawing before the image is saved.
    painter.end();
    // Saving does not create missing directories, and this call does no harm when the directory
    // exists.
    std::filesystem::create_directories(QUORELL_SCREENSHOT_DIR);
    EXPECT_TRUE(sheet.save(QStringLiteral(QUORELL_SCREENSHOT_DIR "/identify_pictures.png")));
}

// ---- through the main window ----

class FrameCommandsTest : public testing::OfflineFrameTest {
protected:
    CMainFrame& Start() { return StartOffline({"/ostrelmode"}); }
    MessageBoxRecorder boxes_;
};

TEST_F(FrameCommandsTest, InsertAndExportFromTheMenus) {
    CMainFrame& frame = Start();
    ASSERT_NE(frame.GetFrameCommands(), nullptr);
    EXPECT_FALSE(frame.GetCommandState(res::ID_FILE_PRINT_SCENES).enabled) << "no load yet";
    EXPECT_TRUE(frame.GetCommandState(32799).enabled);
    frame.OnCommand(32799);  // Ballast
    CDaliSubnet* network = app_->GetNetwork();
    // The insert took the first address, 0. The assertion stops the test here if it failed, since
    // the next line dereferences the device.
    ASSERT_NE(network->GetMainSet().GetAt(0), nullptr);
    EXPECT_EQ(network->GetMainSet().GetAt(0)->GetDeviceType(), 0);
    EXPECT_TRUE(frame.GetCommandState(res::ID_FILE_PRINT_SCENES).enabled);
    EXPECT_FALSE(frame.GetCommandState(res::ID_TOOLS_CHECK_LOAD_STATUS).enabled) << "offline";
    EXPECT_TRUE(frame.GetCommandState(res::ID_VIEW_REFRESH).enabled);
    EXPECT_TRUE(frame.GetCommandState(res::ID_STORE_SCENE_FIRST + 15).enabled) << "user mode 2";

    const std::filesystem::path path = dir_ / "scenes.csv";
    frame.GetFrameCommands()->SetSaveFileChooser([&](QWidget*) { return path.string(); });
    frame.OnCommand(res::ID_FILE_PRINT_SCENES);
    // Binary mode keeps each "\r\n" as written, so the text can be compared byte for byte with the
    // export built in memory.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), BuildSceneExport(*network));
    EXPECT_NE(text.str().find("\r\nLoad Interfaces,Scene #1,"), std::string::npos);

    // The directory "no" is never made, so the file cannot be opened and the command has to report
    // it in a box.
    frame.GetFrameCommands()->SetSaveFileChooser(
        [&](QWidget*) { return (dir_ / "no" / "such.csv").string(); });
    frame.OnCommand(res::ID_FILE_PRINT_SCENES);
    ASSERT_FALSE(boxes_.Shown().empty());
    EXPECT_NE(boxes_.Shown().back().text.find("could not be created"), std::string::npos);

    // Recall on the network item of the left pane: one broadcast.
    frame.RefreshViews(true);
    CTreeviewCtrl* tree = frame.GetActiveTreeview();
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->GetRootItem(), nullptr);
    // A range from the root to itself selects the network item alone, which is what turns the
    // recall into a broadcast.
    tree->SelectRange(tree->GetRootItem(), tree->GetRootItem(), true);
    const std::size_t before = network->GetHistoryEngine()->GetRecords().size();
    frame.OnCommand(res::ID_RECALL_SCENE_FIRST + 1);
    const auto records = network->GetHistoryEngine()->GetRecords();
    // Proves that the last record is a new one before its frame is examined.
    ASSERT_GT(records.size(), before);
    // The mask keeps the 16 bits of the frame itself. 0xFF addresses all devices, and 0x10 + 1 =
    // 0x11 recalls the scene with index 1, matching the + 1 on the command id.
    EXPECT_EQ(records.back().frame & 0xFFFF, 0xFF11);

    // Refresh closes the property window and rebuilds the views once, at its end.
    FakeConfigurationContainer properties;
    properties.Bind(network->GetMainSet().EngineAt(0));
    QCoreApplication::processEvents();
    // Read after pending events have run, so a rebuild left over from the earlier steps is not
    // counted as the refresh's own.
    const int rebuilt = frame.RefreshCount();
    frame.OnCommand(res::ID_VIEW_REFRESH);
    // Checked before any waiting: the property window is closed within the command, while the
    // rebuild comes later.
    EXPECT_EQ(properties.CloseCount(), 1);
    EXPECT_TRUE(testing::ProcessUntil([&] { return frame.RefreshCount() > rebuilt; }));
    // Up to 20 rounds of 5 ms give a second rebuild time to show itself; without them the count
    // could be read too early to notice it.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(frame.RefreshCount(), rebuilt + 1);
}

}  // namespace identify_dlg_test
}  // namespace shell
