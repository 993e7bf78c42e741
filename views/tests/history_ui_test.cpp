// The history window over a real network object, offline: frames sent through
// the history engine's transmit queue (and answered by simulated loads) show
// as rows live; the scroll bar, keys, wheel and header; the context menu and
// its commands; a long history formats only the rows shown; the window's
// binding through closing, reopening and the network's replacement; the
// hidden service-mode switch.

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dali/history_line.h"
#include "engines/engine_factory.h"
#include "engines/history_device_eng.h"
#include "engines/load_device_eng.h"
#include "network/dali_subnet.h"
#include "network/testing/fake_app_services.h"
#include "views/windows/history_ui.h"
#include "views/tests/qt_test_support.h"

namespace views {
namespace history_ui_test {

using testing::ProcessUntil;
using testing::SaveScreenshot;
using testing::Settle;

constexpr int kLed = 6;
// One above the largest 8-bit reply, so it cannot be mistaken for an answer from the line.
constexpr uint16_t kNoReply = 256;
constexpr int kWindowWidth = 670;
constexpr int kWindowHeight = 260;

// Binary mode keeps the \r\n line ends for the comparison. A file that cannot be opened reads as
// an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The code is a plain member, so a test can change it while the window is open, and the counter
// shows how often the mode was entered.
class FakeHost : public IHistoryHost {
public:
    std::string GetServiceAccessCode() override { return code; }
    void EnterServiceMode() override { ++entered; }
    std::string code = "ZORBIQ";
    int entered = 0;
};

// Builds a network whose history engine has a fixed clock; each test then opens the window itself,
// before or after recording frames. Frames enter either through the transmit queue (SendAndShow)
// or directly as seen on the line (RecordSeen), and the window picks them up by polling. That is
// why the tests wait for the row count with ProcessUntil before they read cells.
class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The position in the access code is static, shared by the windows of the class, so one
        // test's keys would otherwise carry over into the next.
        CListWindow::ResetModeKeyPosition();
        net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
        net->SetApplication(&app);
        history = net->GetHistoryEngine();
        ASSERT_NE(history, nullptr);
        // A fixed time makes the time column predictable. Months count from 0 and years from 1900,
        // so this is 3 April 2010, shown as 12:05:09 03/04/2010.
        history->SetClock([] {
            std::tm t{};
            t.tm_hour = 12, t.tm_min = 5, t.tm_sec = 9, t.tm_mday = 3, t.tm_mon = 3, t.tm_year = 110;
            return t;
        });
    }
    void TearDown() override {
        // The window goes before the network, whose history engine it is bound to. One test
        // reverses this order on purpose.
        window.reset();
        net.reset();
    }

    void Open(int width = kWindowWidth, int height = kWindowHeight) {
        window = CHistoryUI::Create(nullptr, net.get(), &host);
        window->setWindowTitle("CorvalaQuorell History");
        window->resize(width, height);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), qt_testing::kWindowWaitMs));
    }
    // Adds a load that answers queries, so a query frame gets a reply in its row. Rows show
    // addresses from 1: short address 0 reads "Address 1".
    CpLoadDeviceEng* AddLoad(int shortAddress) {
        auto load = std::make_unique<CpLoadDeviceEng>(kLed, static_cast<uint8_t>(shortAddress));
        // Taken before the move, which leaves the unique_ptr empty; the main set holds the load
        // from then on.
        CpLoadDeviceEng* raw = load.get();
        EXPECT_EQ(net->GetMainSet().ReplaceAt(shortAddress, std::move(load)), 0);
        raw->SetSystem(net.get());
        raw->SetReplyEmulation(true);
        return raw;
    }
    // Frames sent by the program, through the engine's transmit queue; waits
    // until the window shows rows rows.
    void SendAndShow(const std::vector<uint32_t>& frames, int rows) {
        for (uint32_t frame : frames) ASSERT_TRUE(history->QueueFrame(16, static_cast<int32_t>(frame)));
        // rows -1: as many as the engine holds once the last frame is recorded
        // (an empty queue alone can still mean a frame in flight; repeats
        // collapse into one record, so records are not counted).
        ASSERT_TRUE(ProcessUntil([&] {
            // Records are numbered from 1, so the count is also the number of the newest one.
            // Comparing the model's rows with it waits for the window's poll as well as for the
            // engine.
            const int held = history->GetRecordCount();
            CHistoryRecord last;
            return history->GetQueuedFrameCount() == 0 && history->GetRecord(held, last) &&
                   last.frame == static_cast<int32_t>(frames.back()) && window->Model().rowCount() == held &&
                   (rows < 0 || held == rows);
        })) << window->Model().rowCount();
        Settle();
    }
    // Frames seen on the line (not sent by the program).
    void RecordSeen(int count) {
        // The two values alternate so that neighbours do not merge into one row. Each call starts
        // with 0x0100, so after an even count, which ends in 0x0101, the next call still adds a
        // new row.
        for (int i = 0; i < count; ++i)
            history->RecordFrame(0, 16, static_cast<uint32_t>(0x0100 + (i % 2)), kNoReply, false, false);
    }
    std::string Cell(int row, int column) const {
        return window->Model()
            .data(window->Model().index(row, column), Qt::DisplayRole)
            .toString()
            .toStdString();
    }
    // Takes an int so that a test can pass plain characters: Qt's key codes for capital letters
    // and digits equal their ASCII codes.
    void SendKey(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->List(), static_cast<Qt::Key>(key), modifiers);
    }

    FakeAppServices app;
    FakeHost host;
    std::unique_ptr<CDaliSubnet> net;
    // Owned by the network and not valid after it is replaced, so the test that replaces it asks
    // the new network for its engine.
    CpHistoryDeviceEng* history = nullptr;
    std::unique_ptr<CHistoryUI> window;
};

TEST_F(HistoryWindowTest, FramesOfTheLineShowLiveWithTheFormattersTextsAndTheSentMark) {
    AddLoad(0);
    AddLoad(1);
    Open();
    EXPECT_TRUE(window->IsPolling());
    ASSERT_EQ(window->Model().columnCount(), 6);
    const std::vector<std::string> titles{"No",          "Destination",   "Command",
                                          "Query Reply", "Time and Date", "Hex"};
    const std::vector<int> widths{57, 120, 200, 100, 120, 45};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(window->Model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                  titles[c]);
        // The widths of the small dialog font, wider where this font needs it.
        EXPECT_GE(window->Header()->sectionSize(c), widths[c]);
        // The column table has to follow the header, including any widening for the font.
        EXPECT_EQ(window->Header()->sectionSize(c), window->Columns()[static_cast<std::size_t>(c)].width);
    }
    EXPECT_EQ(window->Header()->height(), kHeaderHeight);

    // Level 254 to address 0, level 200 to address 1 and its QUERY ACTUAL
    // LEVEL (answered by its load), a broadcast QUERY STATUS.
    SendAndShow({0x00FE, 0x02C8, 0x03A0, 0xFF90}, 4);
    // This frame is not sent by the program, so the fifth row must carry the other icon.
    RecordSeen(1);
    ASSERT_TRUE(ProcessUntil([&] { return window->Model().rowCount() == 5; }));

    EXPECT_EQ(Cell(0, 0), "1");
    EXPECT_EQ(Cell(0, 1), "Address 1 ");
    EXPECT_EQ(Cell(0, 2), "Direct Level Setting: 254 (100.0%)");
    EXPECT_EQ(Cell(0, 3), "");
    EXPECT_EQ(Cell(0, 4), "12:05:09 03/04/2010");
    EXPECT_EQ(Cell(0, 5), "00 FE");
    EXPECT_EQ(Cell(2, 1), "Address 2 ");
    EXPECT_EQ(Cell(2, 2), "Query Actual Level");
    // The load at short address 1 answers with the level that the frame before it set.
    EXPECT_EQ(Cell(2, 3), "200 (C8h)");
    EXPECT_EQ(Cell(3, 1), "Broadcast ");
    EXPECT_EQ(Cell(3, 2), "Query Status");
    EXPECT_EQ(Cell(4, 0), "5");

    // Every row reads what the formatter makes of the engine's record.
    const CHistoryLineProcessing formatter;
    const std::vector<CHistoryRecord> records = history->GetRecords();
    ASSERT_EQ(records.size(), 5u);
    for (int row = 0; row < 5; ++row) {
        const CHistoryRecord& r = records[static_cast<std::size_t>(row)];
        HistoryLineTexts expected;
        // The formatter gets the row number from 1, like the first column, and the test feeds it
        // the engine's own records. A column mixed up in the model therefore shows even where no
        // literal is checked above.
        formatter.FormatLine(r.kind, r.bits, row + 1, static_cast<uint32_t>(r.frame), r.repeat, r.answer,
                             r.sentByPC != 0, r.time.data(), r.flag, expected);
        const std::vector<std::string> texts{expected.number, expected.destination, expected.command,
                                             expected.reply,  expected.time,        expected.hex};
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(Cell(row, c), texts[static_cast<std::size_t>(c)]) << row << " " << c;
        // The program's own frames carry the second icon.
        const bool sent = r.sentByPC != 0;
        EXPECT_EQ(sent, row < 4);
        const QIcon icon =
            window->Model().data(window->Model().index(row, 0), Qt::DecorationRole).value<QIcon>();
        // QIcon has no equality operator. Equal cache keys mean the same shared icon, so
        // HistoryIcon has to hand out one icon per index and not build a new one for each call.
        EXPECT_EQ(icon.cacheKey(), CHistoryUI::HistoryIcon(sent ? 1 : 0).cacheKey()) << row;
    }
    EXPECT_FALSE(CHistoryUI::HistoryIcon(0).isNull());
    EXPECT_FALSE(CHistoryUI::HistoryIcon(1).isNull());
    EXPECT_EQ(window->StatusText().toStdString(), "Count: 5");
}

TEST_F(HistoryWindowTest, ARepeatedFrameUpdatesItsRowInsteadOfAddingOne) {
    Open();
    SendAndShow({0x00FE}, 1);
    const uint64_t formatted = window->Model().FormattedRows();
    // SendAndShow would not do here: its conditions can already hold before the repeat is
    // recorded, as neither the last frame nor the row count changes. The test waits for the "(x
    // 2)" text instead.
    ASSERT_TRUE(history->QueueFrame(16, 0x00FE));
    ASSERT_TRUE(ProcessUntil([&] { return Cell(0, 1) == "Address 1 (x 2)"; })) << Cell(0, 1);
    EXPECT_EQ(window->Model().rowCount(), 1);
    // The row count stays at 1, so a window that looked only for new rows would miss the change.
    EXPECT_GT(window->Model().FormattedRows(), formatted) << "the merged row is read again";
    EXPECT_EQ(window->StatusText().toStdString(), "Count: 1");
    // A different frame ends the merging: it gets row 2, and row 1 keeps its count.
    SendAndShow({0x01FE}, 2);
    EXPECT_EQ(Cell(1, 0), "2");
    EXPECT_EQ(Cell(0, 1), "Address 1 (x 2)");
}

TEST_F(HistoryWindowTest, TheBarShowsOnlyOnOverflowAndTheViewFollowsTheNewestRows) {
    Open();
    SendAndShow({0x00FE, 0x01FE}, 2);
    EXPECT_FALSE(window->VerticalBar()->isVisible());
    // With the bar hidden, the rows have the full width inside the frame and no gap is left for
    // it.
    EXPECT_EQ(window->List()->viewport()->width(), window->width() - 2 * window->List()->frameWidth());

    RecordSeen(100);
    ASSERT_TRUE(ProcessUntil([&] { return window->Model().rowCount() == 102; }));
    Settle();
    QScrollBar* bar = window->VerticalBar();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->width(), kScrollBarWidth);
    // The bar's right edge has to meet the inner edge of the list's frame.
    EXPECT_EQ(bar->mapTo(window.get(), QPoint(bar->width(), 0)).x(),
              window->width() - window->List()->frameWidth());
    EXPECT_EQ(bar->value(), bar->maximum()) << "the newest rows show";
    const QRect newest = window->List()->visualRect(window->Model().index(101, 0));
    EXPECT_GE(newest.top(), 0);
    EXPECT_LE(newest.bottom(), window->List()->viewport()->height());

    // The user scrolls back; the next frame brings the newest rows again.
    SendKey(Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    // The 100 frames before ended in 0x0101, so this 0x0100 does not merge and makes row 103.
    RecordSeen(1);
    ASSERT_TRUE(ProcessUntil([&] { return window->Model().rowCount() == 103; }));
    Settle();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(HistoryWindowTest, KeysAndTheWheelScrollByRowsAndPagesAndStopAtTheEnds) {
    Open();
    RecordSeen(200);
    ASSERT_TRUE(ProcessUntil([&] { return window->Model().rowCount() == 200; }));
    Settle();
    QScrollBar* bar = window->VerticalBar();
    const int last = bar->maximum();
    const int page = window->RowsPerPage();
    // Needs a page of several rows, so that a step by one row and a step by a page end in clearly
    // different places.
    ASSERT_GT(page, 3);
    ASSERT_EQ(bar->value(), last);

    // Page Down and Down at the end do nothing, not even a refill.
    const uint64_t formatted = window->Model().FormattedRows();
    SendKey(Qt::Key_PageDown);
    SendKey(Qt::Key_Down);
    Settle();
    EXPECT_EQ(bar->value(), last);
    EXPECT_EQ(window->Model().FormattedRows(), formatted);

    SendKey(Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), last - page);
    SendKey(Qt::Key_Up);
    // Left moves one row up like Up, and Right one row down, so Up and Left together make the 2
    // below.
    SendKey(Qt::Key_Left);
    EXPECT_EQ(bar->value(), last - page - 2);
    SendKey(Qt::Key_Right);
    EXPECT_EQ(bar->value(), last - page - 1);
    SendKey(Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    SendKey(Qt::Key_Up);
    SendKey(Qt::Key_PageUp);
    EXPECT_EQ(bar->value(), 0) << "Up at the top does nothing";
    SendKey(Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), page);
    SendKey(Qt::Key_End);
    EXPECT_EQ(bar->value(), last);

    // One row per notch, forward towards the older rows.
    QWheelEvent back(QPointF(50, 50), window->List()->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                     QPoint(0, 2 * kWheelStep), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window->List()->viewport(), &back);
    EXPECT_EQ(bar->value(), last - 2);
    QWheelEvent on(QPointF(50, 50), window->List()->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                   QPoint(0, -kWheelStep), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window->List()->viewport(), &on);
    EXPECT_EQ(bar->value(), last - 1);

    // The scroll bar's own page step moves a page too.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(bar->value(), last - 1 - page);
}

TEST_F(HistoryWindowTest, AHeaderDividerDraggedBelowTheMinimumKeepsTheMinimum) {
    Open();
    QHeaderView* header = window->Header();
    const int y = header->height() / 2;
    auto drag = [&](int from, int to) {
        QTest::mousePress(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(from, y));
        // The move is built by hand so that it carries the left button as held, as a real drag
        // does.
        QMouseEvent move(QEvent::MouseMove, QPointF(to, y), header->viewport()->mapToGlobal(QPointF(to, y)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(header->viewport(), &move);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(to, y));
    };
    // The divider after "No".
    drag(header->sectionSize(0) - 1, 5);
    EXPECT_EQ(header->sectionSize(0), kMinimumColumnWidth);
    EXPECT_EQ(window->Columns()[0].width, kMinimumColumnWidth);
    // A drag within the limits is kept in the column table.
    drag(kMinimumColumnWidth - 1, 80);
    EXPECT_EQ(header->sectionSize(0), 81);
    EXPECT_EQ(window->Columns()[0].width, 81);
    // Even set directly, a column never goes below the minimum.
    header->resizeSection(1, 4);
    EXPECT_EQ(header->sectionSize(1), kMinimumColumnWidth);
}

TEST_F(HistoryWindowTest, ClicksSelectNothingAndARightPressOpensTheMenu) {
    Open();
    SendAndShow({0x00FE, 0x01FE}, 2);
    QWidget* viewport = window->List()->viewport();
    const QPoint onRow = window->List()->visualRect(window->Model().index(0, 2)).center();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, onRow);
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, onRow);
    // The list may have no selection model at all, so that is checked before asking it.
    EXPECT_FALSE(window->List()->selectionModel() && window->List()->selectionModel()->hasSelection());
    EXPECT_FALSE(window->List()->currentIndex().isValid());
    EXPECT_EQ(window->ContextMenu(), nullptr);

    // Only the press is sent, and the menu must exist before the release. It must not block
    // either, or the lines that inspect it would not run.
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, onRow);
    QMenu* menu = window->ContextMenu();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> texts;
    for (QAction* action : menu->actions())
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{"Copy", "Clear History", "-", "Save History..."}));
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, onRow);
    menu->close();

    // A right press on the empty part of the list opens it as well.
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, QPoint(10, viewport->height() - 5));
    ASSERT_NE(window->ContextMenu(), nullptr);
    window->ContextMenu()->close();
}

TEST_F(HistoryWindowTest, ClearAsksFirstAndCancelKeepsEveryRecord) {
    Open();
    SendAndShow({0x00FE, 0x01FE, 0x02FE}, 3);
    // The answer is queued before the command, because the question is asked and answered inside
    // OnCommand.
    app.ScriptAnswer(PromptChoice::Cancel);
    window->OnCommand(kCommandClear);
    ASSERT_EQ(app.Questions().size(), 1u);
    EXPECT_EQ(app.Questions()[0].text, "Are you sure that you want to clear the history window?");
    EXPECT_EQ(app.Questions()[0].caption, "History");
    EXPECT_EQ(app.Questions()[0].buttons, PromptButtons::OkCancel);
    EXPECT_EQ(app.Questions()[0].icon, PromptIcon::Question);
    EXPECT_EQ(history->GetRecordCount(), 3);
    EXPECT_EQ(window->Model().rowCount(), 3);

    // Delete asks the same; OK empties the history and the view.
    app.ScriptAnswer(PromptChoice::Ok);
    SendKey(Qt::Key_Delete);
    ASSERT_EQ(app.Questions().size(), 2u);
    EXPECT_EQ(app.Questions()[1].text, app.Questions()[0].text);
    EXPECT_EQ(history->GetRecordCount(), 0);
    // The rows go at once and not with the next poll; nothing is processed between the key and
    // this check.
    EXPECT_EQ(window->Model().rowCount(), 0);
    EXPECT_EQ(window->StatusText().toStdString(), "Count: 0");
    // Gives the window time to run after the clear, so rows that came back or a stale count would
    // show.
    Settle();
    EXPECT_EQ(window->StatusText().toStdString(), "Count: 0");

    // The next frame is row 1 again.
    SendAndShow({0x0AFE}, 1);
    EXPECT_EQ(Cell(0, 0), "1");
    EXPECT_EQ(Cell(0, 1), "Address 6 ");
}

TEST_F(HistoryWindowTest, CopyPutsTheEnginesTabSeparatedTextOnTheClipboard) {
    // Without this load the query in the second row would have no reply to copy.
    AddLoad(1);
    Open();
    SendAndShow({0x02C8, 0x03A0}, 2);
    RecordSeen(1);
    ASSERT_TRUE(ProcessUntil([&] { return window->Model().rowCount() == 3; }));
    // Emptied first, so text left from earlier cannot pass for the copied one.
    QGuiApplication::clipboard()->clear();
    window->OnCommand(kCommandCopy);
    // The text has a Source column, PC or Bus, which the window shows only as an icon. The 27
    // characters skipped in the first cell are "Direct Level Setting: 200 (", so the percentage
    // comes from the window. A missing reply is written as a quoted space.
    const std::string expected =
        "No\tSource\tDestination\tCommand\tQuery Reply\tTime & Date\tHEX\r\n"
        "1\tPC\tAddress 2 \tDirect Level Setting: 200 (" +
        Cell(0, 2).substr(27) +
        "\t\" \"\t12:05:09 03/04/2010\t02 C8\r\n"
        "2\tPC\tAddress 2 \tQuery Actual Level\t200 (C8h)\t12:05:09 03/04/2010\t03 A0\r\n"
        "3\tBus\tAddress 1 \t" +
        Cell(2, 2) + "\t\" \"\t12:05:09 03/04/2010\t01 00\r\n";
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), expected);
    EXPECT_EQ(history->FormatExport(CpHistoryDeviceEng::kClipboardMode), expected);
}

TEST_F(HistoryWindowTest, SaveWritesTheEnginesFileUnderTheProposedName) {
    Open();
    SendAndShow({0x00FE, 0xFF90, 0xA700}, 3);
    // The window has a clock of its own for the proposed file name, apart from the engine's clock,
    // which stamps the records.
    window->SetClock([] {
        std::tm t{};
        t.tm_year = 110, t.tm_mon = 3, t.tm_mday = 3, t.tm_hour = 12, t.tm_min = 5, t.tm_sec = 9;
        return t;
    });
    // The process id keeps test runs going on at the same time out of each other's directory.
    const auto dir = std::filesystem::temp_directory_path() / ("quorell-views-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    QString proposed;
    // Takes the place of the file dialog. It refers to locals of this test, so it must not be
    // called after the test body ends.
    window->SetSavePathChooser([&](const QString& name) -> std::optional<std::filesystem::path> {
        proposed = name;
        return dir / (name.toStdString() + ".csv");
    });
    window->OnCommand(kCommandSave);
    // The date runs from year to day and the time has underscores in place of colons.
    EXPECT_EQ(proposed.toStdString(), "QuorellHistoryLog2010-04-03 12_05_09");
    const auto path = dir / "QuorellHistoryLog2010-04-03 12_05_09.csv";
    const std::string file = ReadFile(path);
    EXPECT_EQ(file, history->FormatExport(2));
    // rfind from position 0 can match only at the start, so a result of 0 means that the file
    // begins with this text.
    EXPECT_EQ(file.rfind(
                  "No, Source,Destination, Command, Query Reply, Time & Date, HEX\r\n1, PC, Address 1 , ", 0),
              0u);
    // The saved file ends without a line break, unlike the clipboard text, whose last row ends in
    // \r\n.
    EXPECT_NE(file.back(), '\n');
    EXPECT_TRUE(app.Questions().empty());

    // Python's csv module reads seven fields on every line.
    const std::string command =
        "/usr/bin/python3 -c \"import csv,sys; r=list(csv.reader(open(sys.argv[1], newline=''), "
        "skipinitialspace=True)); print(len(r), sorted(set(len(x) for x in r)))\" '" +
        path.string() + "'";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char out[128] = {};
        const std::size_t n = std::fread(out, 1, sizeof out - 1, pipe);
        EXPECT_EQ(::pclose(pipe), 0);
        EXPECT_EQ(std::string(out, n), "4 [7]\n");
    } else {
        ADD_FAILURE() << "python3 did not start";
    }

    // A cancelled dialog writes nothing; a file that cannot be written is
    // reported, and nothing claims success.
    std::filesystem::remove(path);
    window->SetSavePathChooser([](const QString&) { return std::optional<std::filesystem::path>(); });
    window->OnCommand(kCommandSave);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The directory "missing" was not created, so the file cannot be opened.
    window->SetSavePathChooser([&](const QString&) { return std::optional(dir / "missing" / "h.csv"); });
    window->OnCommand(kCommandSave);
    // One question in total: neither the successful save nor the cancelled one asked anything.
    ASSERT_EQ(app.Questions().size(), 1u);
    EXPECT_NE(app.Questions()[0].text.find((dir / "missing" / "h.csv").string()), std::string::npos)
        << app.Questions()[0].text;
    EXPECT_EQ(app.Questions()[0].caption, "CorvalaQuorell");
    EXPECT_EQ(app.Questions()[0].icon, PromptIcon::Error);
    std::filesystem::remove_all(dir);
}

TEST_F(HistoryWindowTest, FiftyThousandRecordsFormatOnlyTheRowsShown) {
    constexpr int kRecords = 50000;
    // Consecutive values differ, even where the remainder wraps from 0x3EFF to 0, so no two
    // records merge and the row count equals the number of frames.
    for (int i = 0; i < kRecords; ++i)
        history->RecordFrame(0, 16, static_cast<uint32_t>(i % 0x3F00), kNoReply, false, i % 3 == 0);
    Open();
    ASSERT_TRUE(ProcessUntil([&] { return window->Model().rowCount() == kRecords; }));
    Settle();
    const int page = window->RowsPerPage();
    const uint64_t shown = window->Model().FormattedRows();
    // The count is read before the test calls Cell, so it holds only what the window formatted for
    // itself. The two rows above a page leave room for rows that are partly visible.
    EXPECT_GE(shown, static_cast<uint64_t>(page));
    EXPECT_LE(shown, static_cast<uint64_t>(page + 2)) << "only the last page is formatted";
    EXPECT_EQ(Cell(kRecords - 1, 0), std::to_string(kRecords));

    // A new frame formats the new row (and the last one, which may have merged).
    history->RecordFrame(0, 16, 0xFFFF, kNoReply, false, true);
    ASSERT_TRUE(ProcessUntil([&] { return window->Model().rowCount() == kRecords + 1; }));
    Settle();
    EXPECT_LE(window->Model().FormattedRows() - shown, 3u);

    // Scrolling a page formats that page; polls without new data format nothing.
    uint64_t before = window->Model().FormattedRows();
    SendKey(Qt::Key_Home);
    Settle();
    EXPECT_LE(window->Model().FormattedRows() - before, static_cast<uint64_t>(page + 2));
    EXPECT_EQ(Cell(0, 0), "1");
    // Read again after the Cell call, so formatting done for the test is not charged to the
    // scrolling.
    before = window->Model().FormattedRows();
    for (int i = 0; i < 20; ++i) SendKey(Qt::Key_PageDown);
    Settle();
    EXPECT_EQ(window->VerticalBar()->value(), 20 * page);
    // Twenty page moves may format twenty pages; the bound allows one more.
    EXPECT_LE(window->Model().FormattedRows() - before, static_cast<uint64_t>(21 * (page + 2)));
    before = window->Model().FormattedRows();
    // Polls directly instead of waiting for the timer, so exactly ten polls without new data are
    // known to have run.
    for (int i = 0; i < 10; ++i) window->OnTimer();
    Settle();
    EXPECT_EQ(window->Model().FormattedRows(), before);
}

TEST_F(HistoryWindowTest, ClosingAndReopeningShowsTheSameRecords) {
    Open();
    SendAndShow({0x00FE, 0x01FE}, 2);
    window->close();
    EXPECT_EQ(window->GetEngine(), nullptr);
    EXPECT_FALSE(window->IsPolling());
    // Frames recorded while no window shows them are kept by the engine.
    ASSERT_TRUE(history->QueueFrame(16, 0x04FE));
    // Waits on the engine alone, because the closed window no longer polls and its model would not
    // reach 3.
    ASSERT_TRUE(ProcessUntil([&] { return history->GetRecordCount() == 3; }));
    window.reset();
    Open();
    ASSERT_TRUE(ProcessUntil([&] { return window->Model().rowCount() == 3; }));
    EXPECT_EQ(Cell(2, 1), "Address 3 ");
    EXPECT_EQ(window->StatusText().toStdString(), "Count: 3");
}

TEST_F(HistoryWindowTest, AfterTheNetworkIsReplacedTheWindowShowsNothingNew) {
    Open();
    SendAndShow({0x00FE}, 1);
    // From here on the history pointer of the fixture must not be used; the lines below go through
    // net.
    net.reset();  // "New": the old engine unbinds the window
    EXPECT_EQ(window->GetEngine(), nullptr);
    EXPECT_FALSE(window->IsPolling());
    EXPECT_EQ(window->Model().rowCount(), 0);
    net = std::make_unique<CDaliSubnet>(&GetEngineFactory());
    net->SetApplication(&app);
    ASSERT_TRUE(net->GetHistoryEngine()->QueueFrame(16, 0x02FE));
    // Waiting for the record first gives the next check its meaning: the new engine holds a frame,
    // and the old window still shows none.
    ASSERT_TRUE(ProcessUntil([&] { return net->GetHistoryEngine()->GetRecordCount() == 1; }));
    Settle();
    EXPECT_EQ(window->Model().rowCount(), 0);
    // The commands do nothing without an engine.
    window->OnCommand(kCommandCopy);
    window->OnCommand(kCommandClear);
    window->OnCommand(kCommandSave);
    EXPECT_TRUE(app.Questions().empty());
    // Created again, it shows the new network's history.
    ASSERT_TRUE(window->CreateEx(net.get()));
    ASSERT_TRUE(ProcessUntil([&] { return window->Model().rowCount() == 1; }));
    EXPECT_EQ(Cell(0, 1), "Address 2 ");
}

TEST_F(HistoryWindowTest, WithoutANetworkTheWindowStaysUnbound) {
    // The fixture's network exists, but the window is not given it.
    window = CHistoryUI::Create(nullptr, nullptr, &host);
    EXPECT_EQ(window->GetEngine(), nullptr);
    EXPECT_FALSE(window->IsPolling());
    EXPECT_FALSE(window->CreateEx(nullptr));
    window->OnCommand(kCommandClear);
    EXPECT_TRUE(app.Questions().empty());
}

TEST_F(HistoryWindowTest, AWindowLowerThanTheHeaderIsLaidOutWithoutNegativeSizes) {
    Open();
    SendAndShow({0x00FE}, 1);
    for (int height : {39, 25, 19, 5, 0}) {
        window->resize(kWindowWidth, height);
        // Called directly so that the sizes are final before the checks, whether or not a resize
        // event has arrived.
        window->Layout(false);
        // In a window this low the header gets only what kHeaderHeight leaves of the height, and 0
        // when nothing is left.
        EXPECT_EQ(window->Header()->height(), std::max(0, height - kHeaderHeight)) << height;
        EXPECT_GE(window->List()->height(), 0) << height;
        EXPECT_GE(window->StatusBar()->height(), 0) << height;
        // The bottom of a QRect is its last pixel row, hence height - 1; at height 0 the limit
        // stays at 0.
        EXPECT_LE(window->StatusBar()->geometry().bottom(), std::max(0, height - 1)) << height;
    }
    window->resize(kWindowWidth, kWindowHeight);
    window->Layout(false);
    EXPECT_EQ(window->Header()->height(), kHeaderHeight);
}

TEST_F(HistoryWindowTest, TheAccessCodeTypedWithAltSwitchesToTheServiceMode) {
    Open();
    auto type = [&](const char* letters, Qt::KeyboardModifiers modifiers) {
        for (const char* c = letters; *c; ++c) SendKey(*c, modifiers);
    };
    // Without Alt nothing happens.
    type("ZORBIQ", Qt::NoModifier);
    EXPECT_EQ(host.entered, 0);
    // A wrong letter starts the count again; a wrong Z does not count as the first.
    type("ZOX", Qt::AltModifier);
    EXPECT_EQ(CListWindow::ModeKeyPosition(), 0);
    // The second Z stands where B is expected. It resets the position to 0 and not to 1, so the
    // ORBIQ that follows does not complete the code.
    type("ZORZ", Qt::AltModifier);
    EXPECT_EQ(CListWindow::ModeKeyPosition(), 0);
    type("ORBIQ", Qt::AltModifier);
    EXPECT_EQ(host.entered, 0);
    EXPECT_TRUE(app.Questions().empty());

    // The six letters with Alt held; a modifier key alone between them is ignored.
    type("ZOR", Qt::AltModifier);
    // A real user's Alt and Shift presses arrive as keys of their own, and they must not count as
    // wrong letters.
    SendKey(Qt::Key_Alt, Qt::AltModifier);
    SendKey(Qt::Key_Shift, Qt::AltModifier | Qt::ShiftModifier);
    type("BIQ", Qt::AltModifier);
    EXPECT_EQ(host.entered, 1);
    ASSERT_EQ(app.Questions().size(), 1u);
    EXPECT_EQ(app.Questions()[0].text, "Ostrel Mode");
    EXPECT_EQ(app.Questions()[0].caption, "CorvalaQuorell");
    EXPECT_EQ(app.Questions()[0].icon, PromptIcon::Warning);
    // The position returns to 0 after a success, so the code has to be typed in full again.
    EXPECT_EQ(CListWindow::ModeKeyPosition(), 0);

    // The code is the installation's: another code, another sequence; none, no switch.
    host.code = "QUORL7";
    type("ZORBI", Qt::AltModifier);
    type("QUORL7", Qt::AltModifier);
    EXPECT_EQ(host.entered, 2);
    // An empty code must not count as already complete, or any key with Alt would switch the mode.
    host.code.clear();
    type("QUORL7", Qt::AltModifier);
    EXPECT_EQ(host.entered, 2);
}

TEST_F(HistoryWindowTest, PictureOfTheWindowWithTraffic) {
    AddLoad(0);
    AddLoad(1);
    AddLoad(4);
    Open();
    window->resize(window->FullWidth(), kWindowHeight);
    // The repeated 0x00FE merges into one row, so -1 is passed instead of a fixed count. The last
    // frame occurs once in the list, which the wait in SendAndShow relies on. 0x0920 and 0x0990 go
    // to the load at short address 4, as 9 is 2 * 4 + 1.
    SendAndShow({0x00FE, 0x00FE, 0x02C8, 0x03A0, 0xFF90, 0x8505, 0xA700, 0x0920, 0x0990, 0xFE80, 0x02FF}, -1);
    RecordSeen(2);
    // An 8-bit frame, so that the picture also shows a row that is not 16 bits long.
    history->RecordFrame(0, 8, 0x2A, kNoReply, false, false);
    ASSERT_TRUE(ProcessUntil([&] { return window->Model().rowCount() == history->GetRecordCount(); }));
    Settle();
    SaveScreenshot(*window, "history_window");
}

}  // namespace history_ui_test
}  // namespace views
