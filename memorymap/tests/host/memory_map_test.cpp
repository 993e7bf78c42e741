// The "Memory Map" dialog through the object created by class id: mouse, keys, menu, results.
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <initializer_list>
#include <numeric>
#include <utility>

#include "host_fixture.h"

namespace murrowin_test {
namespace memory_map_test {

// The geometry the tests expect of the grid, in its own pixels: the headers start at kOrigin on
// both axes, and each row and column takes one kCellH or kCellW. If the dialog's layout changes,
// these must change with it, as every click below is computed from them.
constexpr int kOrigin = 10;
constexpr int kCellW = 32;
constexpr int kCellH = 18;
// Eight rows of 16 bytes. It is 16 bits wide because the late-bound test also passes it as an I2
// argument.
constexpr std::int16_t kImageSize = 128;
const char* const kTitle = "E2 Map";

// The centre of a cell in grid coordinates. Column 0 and row 0 are the headers, so a data cell
// stands for byte (row - 1) * 16 + (column - 1): Cell(5, 3) is the point (186, 73) and byte 36.
QPoint Cell(int column, int row) {
    return {kOrigin + kCellW * column + kCellW / 2, kOrigin + kCellH * row + kCellH / 2};
}

// The dialog's parts are found by object name, and the result is null when no child has that name
// and type. The tests use the grid and the editor unchecked, so renaming either one breaks them at
// the first event sent.
QWidget* GridOf(QDialog& d) { return d.findChild<QWidget*>(QStringLiteral("grid")); }
QLineEdit* EditOf(QDialog& d) { return d.findChild<QLineEdit*>(QStringLiteral("id202")); }
// The object name is "id" plus the control's number: 1 is OK and 2 is Cancel.
QPushButton* Button(QDialog& d, int id) { return d.findChild<QPushButton*>(QStringLiteral("id%1").arg(id)); }

// A memory image with byte i = i.
std::vector<std::uint8_t> Image(std::size_t size = kImageSize) {
    std::vector<std::uint8_t> bytes(size);
    // Each value equals its offset, so a copied cell tells directly which byte it came from. The
    // counter is 8 bits wide and would wrap to 0 after 255; 128 bytes stay below that.
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

QString Clipboard() { return QGuiApplication::clipboard()->text(); }

// Opens the popup menu at pos and chooses the command id (0: closes it), returning its items as
// "text:enabled" lines.
QStringList ChooseFromMenu(QWidget* grid, QPoint pos, int id) {
    // The list is filled by the timer while the click is still being handled, so this works only
    // if the grid runs the menu inside that click. Without a popup the list comes back empty.
    QStringList items;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        // Stopped before anything is chosen, so that events run by the chosen command cannot enter
        // this handler a second time.
        poll.stop();
        for (QAction* a : menu->actions()) {
            items << (a->isSeparator() ? QStringLiteral("-") : a->text() + (a->isEnabled() ? ":on" : ":off"));
        }
        // An id that no action carries gives null too, so a mistyped id closes the menu just as 0
        // does, and only a later check can show it.
        QAction* chosen = menu->findChild<QAction*>(QStringLiteral("id%1").arg(id));
        if (chosen == nullptr) {
            menu->close();
            return;
        }
        // The command is chosen as a user would do it, by the Return key on the highlighted entry,
        // so that the menu closes itself and the click that opened it can return.
        menu->setActiveAction(chosen);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    poll.start();
    QTest::mouseClick(grid, Qt::RightButton, {}, pos);
    return items;
}

// Image() with the given bytes (offset, value) changed.
std::vector<std::uint8_t> ImageWith(std::initializer_list<std::pair<std::size_t, std::uint8_t>> changes) {
    std::vector<std::uint8_t> bytes = Image();
    // Offsets are not checked and must stay below kImageSize. With the same offset given twice,
    // the last value wins.
    for (const auto& [offset, value] : changes) bytes[offset] = value;
    return bytes;
}

class MemoryMapTest : public HostTest {
protected:
    struct Edit {
        HRESULT hr;
        std::vector<std::uint8_t> bytes;
    };
    // Opens the dialog over Image() as kTitle and drives it: the result, and the bytes after it.
    Edit EditImage(const std::function<void(QDialog&)>& drive) {
        // Without an object the untouched image comes back with E_FAIL, so the calling test fails
        // on its result instead of calling through a null pointer.
        auto map = Create();
        std::vector<std::uint8_t> bytes = Image();
        if (!map) return {E_FAIL, bytes};
        const HRESULT hr =
            WithDialog([&] { return map->CreateMemoryMap(bytes.data(), kImageSize, kTitle); }, drive);
        return {hr, bytes};
    }
};

// Besides the result, this pins the names, texts and size of the controls that the other tests
// rely on.
TEST_F(MemoryMapTest, OkWithoutEditsGivesOneAndTheSameBytes) {
    const auto [hr, bytes] = EditImage([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QString::fromLatin1(kTitle));
        // The dialog and its Hex box share the name id201. That does not clash, because findChild
        // looks only at descendants and also filters by type.
        EXPECT_EQ(d.objectName(), QStringLiteral("id201"));
        EXPECT_EQ(d.parentWidget(), nullptr);
        EXPECT_EQ(d.windowModality(), Qt::ApplicationModal);
        auto* hex = d.findChild<QCheckBox*>(QStringLiteral("id201"));
        // A failed ASSERT in a drive function leaves only that lambda. The dialog is then still
        // open, WithDialog cancels it, and the checks after EditImage run on the Cancel result.
        ASSERT_NE(hex, nullptr);
        EXPECT_EQ(hex->text(), QStringLiteral("Hex"));
        EXPECT_TRUE(hex->isChecked());
        EXPECT_EQ(Button(d, 1)->text(), QStringLiteral("OK"));
        EXPECT_TRUE(Button(d, 1)->isDefault());
        EXPECT_EQ(Button(d, 2)->text(), QStringLiteral("Cancel"));
        // Eight rows plus the header, with the margin of the origin.
        EXPECT_EQ(d.height(), 18 * 9 + 20);
        QTest::mouseClick(Button(d, 1), Qt::LeftButton);
    });
    EXPECT_EQ(hr, murrowin::kMemoryMapOk);
    EXPECT_EQ(bytes, Image());
}

// Cancel must drop two kinds of edit: 7F in byte 36, finished by the click on the next cell, and
// 01 in byte 37, still open in the editor when Cancel is pressed.
TEST_F(MemoryMapTest, CancelAfterEditsGivesTwoAndLeavesTheBytes) {
    auto map = Create();
    std::vector<std::uint8_t> bytes = Image();
    const std::vector<std::uint8_t> before = bytes;
    const HRESULT hr =
        WithDialog([&] { return map->CreateMemoryMap(bytes.data(), kImageSize, "Other title"); },
                   [&](QDialog& d) {
                       EXPECT_EQ(d.windowTitle(), QStringLiteral("Other title"));
                       QTest::mouseClick(GridOf(d), Qt::LeftButton, {}, Cell(5, 3));
                       QTest::keyClicks(EditOf(d), "7F");
                       QTest::mouseClick(GridOf(d), Qt::LeftButton, {}, Cell(6, 3));
                       QTest::keyClicks(EditOf(d), "01");
                       QTest::mouseClick(Button(d, 2), Qt::LeftButton);
                   });
    EXPECT_EQ(hr, murrowin::kMemoryMapCancel);
    EXPECT_EQ(bytes, before);
    // Closing the window is a Cancel too.
    EXPECT_EQ(WithDialog([&] { return map->CreateMemoryMap(bytes.data(), kImageSize, kTitle); },
                         [&](QDialog& d) {
                             QTest::mouseClick(GridOf(d), Qt::LeftButton, {}, Cell(5, 3));
                             QTest::keyClicks(EditOf(d), "7F");
                             // Closed with the editor still holding 7F, so an open edit must not
                             // slip into the caller's bytes this way either.
                             d.close();
                         }),
              murrowin::kMemoryMapCancel);
    EXPECT_EQ(bytes, before);
}

// One long session in a single dialog. The steps build on each other: beeps_ counts from the
// start, and the bytes checked at the end are the sum of the edits, so a step put in between can
// shift later numbers.
TEST_F(MemoryMapTest, MouseAndKeysSelectEditAndEnterIsOk) {
    const auto [hr, bytes] = EditImage([&](QDialog& d) {
        QWidget* grid = GridOf(d);
        QLineEdit* edit = EditOf(d);
        // The clipboard is emptied first, so that text from an earlier copy cannot pass for a new
        // one. The key goes to the editor because a click in the grid leaves the focus there.
        auto copy = [&] {
            QGuiApplication::clipboard()->clear();
            QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
            return Clipboard();
        };
        // A row header, a column header, a drag and a cell; the copies show what is selected.
        QTest::mouseClick(grid, Qt::LeftButton, {}, Cell(0, 3));
        EXPECT_EQ(d.focusWidget(), edit);
        // Row 3 begins at byte 2 * 16 = 32. The copy is decimal although Hex is still checked,
        // with tabs between cells and CR LF after each row.
        EXPECT_EQ(copy(),
                  QStringLiteral("32\t33\t34\t35\t36\t37\t38\t39\t40\t41\t42\t43\t44\t45\t46\t47\r\n"));
        QTest::mouseClick(grid, Qt::LeftButton, {}, Cell(2, 0));
        // Column 2 is byte 1 of each row, so the values go up by 16, from 1 to 7 * 16 + 1 = 113.
        EXPECT_EQ(copy(), QStringLiteral("1\r\n17\r\n33\r\n49\r\n65\r\n81\r\n97\r\n113\r\n"));
        // The drag starts on byte 34 and ends at x = 10 - 32 + 16 = -6, left of the grid. The
        // selection is expected to stop at the first data column: columns 1 to 3 of rows 2 and 3.
        QTest::mousePress(grid, Qt::LeftButton, {}, Cell(3, 3));
        QTest::mouseMove(grid, Cell(2, 2));
        QTest::mouseMove(grid, Cell(-1, 2) - QPoint(0, 0));  // into the header column
        QTest::mouseRelease(grid, Qt::LeftButton, {}, Cell(-1, 2));
        EXPECT_EQ(copy(), QStringLiteral("16\t17\t18\r\n32\t33\t34\r\n"));
        // Ctrl+X copies too and removes nothing.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(Clipboard(), QStringLiteral("16\t17\t18\r\n32\t33\t34\r\n"));
        // Left of the grid is outside: the selection goes.
        QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(kOrigin - 5, Cell(0, 2).y()));
        // A marker is set instead of calling copy(), which empties the clipboard first: a copy
        // with nothing selected has to leave the old text alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
        QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(Clipboard(), QStringLiteral("unchanged"));

        // A read-only byte beeps when it is opened (a double click's first press selects it).
        QTest::mouseClick(grid, Qt::LeftButton, {}, Cell(4, 1));
        QTest::mouseDClick(grid, Qt::LeftButton, {}, Cell(4, 1));
        // Byte 3 is the read-only one here. The total of one also shows that the selecting and
        // copying before it made no sound.
        EXPECT_EQ(beeps_, 1);
        // A double click opens the cell with its value over it.
        QTest::mouseClick(grid, Qt::LeftButton, {}, Cell(5, 4));
        QTest::mouseDClick(grid, Qt::LeftButton, {}, Cell(5, 4));
        // Row 4, column 5 is byte 3 * 16 + 4 = 52, shown as 34 in hex.
        EXPECT_EQ(edit->text(), QStringLiteral("34"));
        EXPECT_EQ(edit->geometry(), QRect(kOrigin + 5 * kCellW, kOrigin + 4 * kCellH + 3, 28, 13));
        // Backspace must take away only the 4. If opening the cell selected its whole text, the 5
        // would stand alone and the byte would end as 05.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, "5");  // "35"
        // Typing over a selected cell replaces it; letters are uppercased, G is refused.
        QTest::mouseClick(grid, Qt::LeftButton, {}, Cell(6, 4));
        QTest::keyClicks(edit, "1gf");
        EXPECT_EQ(edit->text(), QStringLiteral("1F"));
        // Decimal mode: letters refused, 300 beeps and keeps the value.
        auto* hex = d.findChild<QCheckBox*>(QStringLiteral("id201"));
        // The box is clicked while 1F is still open in the editor. Byte 53 must end as 0x1F, so
        // the open text has to be read in the base it was typed in, not the new one.
        QTest::mouseClick(hex, Qt::LeftButton);
        EXPECT_FALSE(hex->isChecked());
        QTest::mouseClick(grid, Qt::LeftButton, {}, Cell(7, 4));
        QTest::keyClicks(edit, "3a00");
        EXPECT_EQ(edit->text(), QStringLiteral("300"));
        QTest::mouseClick(grid, Qt::LeftButton, {}, Cell(8, 4));
        // One beep for the read-only byte and one for 300. The refused letters g and a made none.
        EXPECT_EQ(beeps_, 2);
        QTest::keyClicks(edit, "200");
        // Enter commits the open edit and is OK.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(hr, murrowin::kMemoryMapOk);
    // Byte 54 is missing from the list because 300 was refused there. The 200 in byte 55 was still
    // open when Enter was pressed.
    EXPECT_EQ(bytes, ImageWith({{52, 0x35}, {53, 0x1F}, {55, 200}}));
}

// A cell takes no more digits than a byte has; a value refused says why in the dialog, and the
// Enter that refused it leaves the dialog open: only the next Enter is OK.
TEST_F(MemoryMapTest, ARefusedValueSaysWhyAndItsEnterKeepsTheDialogOpen) {
    const auto [hr, bytes] = EditImage([&](QDialog& d) {
        QWidget* grid = GridOf(d);
        QLineEdit* edit = EditOf(d);
        auto* status = d.findChild<QLabel*>(QStringLiteral("status"));
        ASSERT_NE(status, nullptr);
        EXPECT_TRUE(status->text().isEmpty());
        // Hex: two digits, the third refused aloud.
        QTest::mouseClick(grid, Qt::LeftButton, {}, Cell(1, 3));
        QTest::keyClicks(edit, "12345");
        EXPECT_EQ(edit->text(), QStringLiteral("12"));
        // The digits 3, 4 and 5 are each refused with a beep of their own.
        EXPECT_EQ(beeps_, 3);
        EXPECT_EQ(status->text(), QStringLiteral("A byte has at most 2 hex digits."));
        EXPECT_TRUE(status->isVisible());
        // Decimal: three digits, and 300 is no byte.
        QTest::mouseClick(d.findChild<QCheckBox*>(QStringLiteral("id201")), Qt::LeftButton);
        QTest::mouseClick(grid, Qt::LeftButton, {}, Cell(2, 3));
        // The fourth digit is refused by length, which is beep four. The remaining 300 is short
        // enough to type and is judged only when the edit is committed.
        QTest::keyClicks(edit, "3000");
        EXPECT_EQ(edit->text(), QStringLiteral("300"));
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible()) << "the Enter of a refused value closed the dialog";
        EXPECT_EQ(status->text(), QStringLiteral("\"300\" is not a byte (0 to 255): the cell keeps 33."));
        // Three beeps from the hex cell, one for the fourth decimal digit and one for the refused
        // 300.
        EXPECT_EQ(beeps_, 5);
        // Said once, the next Enter is OK.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(hr, murrowin::kMemoryMapOk);
    // The 12 typed in hex was kept when the mode changed, so byte 32 is 0x12. Byte 33 kept its
    // value.
    EXPECT_EQ(bytes, ImageWith({{32, 0x12}}));
}

TEST_F(MemoryMapTest, TheRightClickMenuCopiesPastesAndSelectsAll) {
    const auto [hr, bytes] = EditImage([&](QDialog& d) {
        QWidget* grid = GridOf(d);
        // The items are read before the command runs, so they show the menu as it opened. Command
        // 1031 is Select All, which the copy after it proves.
        const QStringList items = ChooseFromMenu(grid, Cell(3, 3), 1031);
        EXPECT_EQ(items, (QStringList{"&Undo:off", "-", "Cu&t:off", "&Copy:on", "&Paste:on", "&Delete:off",
                                      "-", "Select &All:on"}));
        QGuiApplication::clipboard()->clear();
        // The second right click lands inside the selection and must not shrink it to one cell, or
        // the copy would hold a single value.
        ChooseFromMenu(grid, Cell(3, 3), 1027);
        const QString all = Clipboard();
        EXPECT_EQ(all.count(QStringLiteral("\r\n")), 8);
        EXPECT_TRUE(all.startsWith(QStringLiteral("0\t1\t2\t")));
        EXPECT_TRUE(all.endsWith(QStringLiteral("\t126\t127\r\n")));
        // Paste at a cell: valid values stay, the invalid one is reported once.
        QTest::mouseClick(grid, Qt::LeftButton, {}, Cell(2, 5));
        // Pasting starts at byte 65: 9 goes there, x is skipped but keeps its place, so 7 goes to
        // 67, and the line break moves 8 one row down to 81. The values are read as decimal
        // although Hex is checked.
        QGuiApplication::clipboard()->setText(QStringLiteral("9\tx\t7\n8"));
        ChooseFromMenu(grid, Cell(2, 5), 1028);
        // An ASSERT, because the lines below index boxes_[0].
        ASSERT_EQ(boxes_.size(), 1U);
        EXPECT_EQ(boxes_[0].caption, QStringLiteral("E2 Map"));
        EXPECT_EQ(boxes_[0].text,
                  QStringLiteral("Some of the pasted data was ignored because it was invalid.\n\n"
                                 "Ensure that all source values are decimal and in the range 0-255."));
        EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);
        // The desktop's other paste key goes through the grid too, never raw into the editor.
        QTest::mouseClick(grid, Qt::LeftButton, {}, Cell(2, 7));
        QGuiApplication::clipboard()->setText(QStringLiteral("12"));
        QTest::keyClick(EditOf(d), Qt::Key_Insert, Qt::ShiftModifier);
        EXPECT_EQ(EditOf(d)->text(), QString());
        // A menu closed without a choice does nothing.
        ChooseFromMenu(grid, Cell(2, 5), 0);
        QTest::mouseClick(Button(d, 1), Qt::LeftButton);
    });
    EXPECT_EQ(hr, murrowin::kMemoryMapOk);
    // Byte 97 is 12 and not 0x12: the text pasted with Shift+Insert was read as decimal, as from
    // the menu.
    EXPECT_EQ(bytes, ImageWith({{65, 9}, {67, 7}, {81, 8}, {97, 12}}));
}

// Eight bytes do not fill one row of 16. Clicks and digits where the first data row would be must
// change nothing, and the single Enter must still mean OK.
TEST_F(MemoryMapTest, BuffersBelowOneRowOpenWithoutDataCells) {
    auto map = Create();
    std::vector<std::uint8_t> bytes = Image(8);
    const HRESULT hr = WithDialog([&] { return map->CreateMemoryMap(bytes.data(), 8, kTitle); },
                                  [&](QDialog& d) {
                                      QTest::mouseClick(GridOf(d), Qt::LeftButton, {}, Cell(0, 0));
                                      QTest::mouseDClick(GridOf(d), Qt::LeftButton, {}, Cell(3, 1));
                                      QTest::keyClicks(EditOf(d), "12");
                                      QTest::keyClick(EditOf(d), Qt::Key_Return);
                                  });
    EXPECT_EQ(hr, murrowin::kMemoryMapOk);
    EXPECT_EQ(bytes, Image(8));
}

// The size is signed, so a negative one can arrive and is tried besides 0. WithoutDialog also
// fails the test if a window opens before the refusal.
TEST_F(MemoryMapTest, TheDirectCallRefusesNullPointersAndSizesBelowOne) {
    auto map = Create();
    std::vector<std::uint8_t> bytes = Image();
    EXPECT_EQ(WithoutDialog([&] { return map->CreateMemoryMap(nullptr, kImageSize, kTitle); }), E_POINTER);
    EXPECT_EQ(WithoutDialog([&] { return map->CreateMemoryMap(bytes.data(), kImageSize, nullptr); }),
              E_POINTER);
    EXPECT_EQ(WithoutDialog([&] { return map->CreateMemoryMap(bytes.data(), 0, kTitle); }), E_INVALIDARG);
    EXPECT_EQ(WithoutDialog([&] { return map->CreateMemoryMap(bytes.data(), -5, kTitle); }), E_INVALIDARG);
    EXPECT_EQ(bytes, Image());
}

TEST_F(MemoryMapTest, ALateBoundCallBehavesAsTheDirectCall) {
    auto map = Create();
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(map.As(dispatch), S_OK);
    // Written in lower case on purpose: looking up a name must not depend on its case.
    const std::string_view names[] = {"creatememorymap"};
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(names, LOCALE_EN_US, std::span<DISPID>(&id, 1)), S_OK);
    EXPECT_EQ(id, murrowin::DISPID_CreateMemoryMap);

    std::vector<std::uint8_t> image = Image();
    Variant array = Variant::FromBytes(image);
    // The arguments stand in the order of the direct call, not last first as in a Windows
    // DISPPARAMS. No result variant is passed, as the dialog's answer comes back as the HRESULT of
    // Invoke.
    auto call = [&](Variant bytes, Variant size, Variant title) {
        DISPPARAMS params{{std::move(bytes), std::move(size), std::move(title)}};
        return dispatch->Invoke(murrowin::DISPID_CreateMemoryMap, LOCALE_EN_US, DISPATCH_METHOD, params,
                                nullptr);
    };
    const HRESULT hr = WithDialog(
        [&] {
            return call(Variant::RefVariant(&array), Variant::FromI2(kImageSize), Variant::FromText(kTitle));
        },
        [&](QDialog& d) {
            EXPECT_EQ(d.windowTitle(), QString::fromLatin1(kTitle));
            // Row 8, column 16 is byte 7 * 16 + 15 = 127, the last one, so this also checks the
            // far edge of the array.
            QTest::mouseClick(GridOf(d), Qt::LeftButton, {}, Cell(16, 8));
            QTest::keyClicks(EditOf(d), "AA");
            QTest::mouseClick(Button(d, 1), Qt::LeftButton);
        });
    EXPECT_EQ(hr, murrowin::kMemoryMapOk);
    image[127] = 0xAA;
    ASSERT_NE(array.Array(), nullptr);
    EXPECT_EQ(array.Array()->data, image);

    // Cancel leaves the array; so do refused arguments, which open no dialog.
    EXPECT_EQ(
        WithDialog(
            [&] { return call(Variant::RefVariant(&array), Variant::FromI4(16), Variant::FromText("t")); },
            [&](QDialog& d) {
                // The size passed is 16 for an array of 128 bytes and comes as an I4: a smaller
                // size and the wider integer type are both accepted. Row 1, column 12 is byte 11.
                QTest::mouseClick(GridOf(d), Qt::LeftButton, {}, Cell(12, 1));
                QTest::keyClicks(EditOf(d), "1");
                QTest::mouseClick(Button(d, 2), Qt::LeftButton);
            }),
        murrowin::kMemoryMapCancel);
    auto refused = [&](Variant bytes, Variant size, Variant title) {
        // Moving the arguments inside the lambda is right only because WithoutDialog runs call()
        // once; a second run would pass emptied variants.
        return WithoutDialog([&] { return call(std::move(bytes), std::move(size), std::move(title)); });
    };
    EXPECT_EQ(refused(Variant::RefVariant(&array), Variant::FromI2(0), Variant::FromText(kTitle)),
              E_INVALIDARG);
    // 129 is one more than the array holds. The direct call gets a bare pointer and has no length
    // to compare with; here the array brings its own.
    EXPECT_EQ(
        refused(Variant::RefVariant(&array), Variant::FromI2(kImageSize + 1), Variant::FromText(kTitle)),
        E_INVALIDARG);
    EXPECT_EQ(refused(Variant::FromBytes(image), Variant::FromI2(kImageSize), Variant::FromText(kTitle)),
              DISP_E_TYPEMISMATCH);  // not by reference: nothing to write back into
    EXPECT_EQ(refused(Variant::FromI4(0x1000), Variant::FromI2(kImageSize), Variant::FromText(kTitle)),
              DISP_E_TYPEMISMATCH);  // an address as a number
    EXPECT_EQ(refused(Variant::RefVariant(&array), Variant::FromI2(kImageSize), Variant::FromI4(0x2000)),
              DISP_E_TYPEMISMATCH);
    EXPECT_EQ(array.Array()->data, image);
    DISPPARAMS two{{Variant::RefVariant(&array), Variant::FromI2(kImageSize)}};
    EXPECT_EQ(dispatch->Invoke(murrowin::DISPID_CreateMemoryMap, LOCALE_EN_US, DISPATCH_METHOD, two, nullptr),
              DISP_E_BADPARAMCOUNT);
    DISPPARAMS none;
    EXPECT_EQ(dispatch->Invoke(2, LOCALE_EN_US, DISPATCH_METHOD, none, nullptr), DISP_E_MEMBERNOTFOUND);
}

TEST_F(MemoryMapTest, ErrorInfoTypeInfoAndTheModuleLock) {
    auto map = Create();
    ComPtr<murrowin::ISupportErrorInfo> info;
    ASSERT_EQ(map.As(info), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(murrowin::IID_ICtrlMemoryMap), S_OK);
    EXPECT_EQ(info->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    // By the rules of COM, asking any interface of an object for IUnknown must give the same
    // pointer, so one is taken from each of the two interfaces.
    ComPtr<IUnknown> a;
    ComPtr<IUnknown> b;
    ASSERT_EQ(map.As(a), S_OK);
    ASSERT_EQ(info.As(b), S_OK);
    EXPECT_EQ(a.Get(), b.Get());  // one identity

    std::uint32_t count = 0;
    ASSERT_EQ(map->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1U);
    ComPtr<ITypeInfo> type;
    ASSERT_EQ(map->GetTypeInfo(0, LOCALE_EN_US, type.Put()), S_OK);
    std::string name;
    std::string help;
    // DISPID_UNKNOWN asks for the text of the interface itself and not of a member; for the
    // library below, the index -1 does the same. The two strings are reused, so each check must
    // come before the next call.
    ASSERT_EQ(type->GetDocumentation(DISPID_UNKNOWN, &name, &help), S_OK);
    EXPECT_EQ(name, "ICtrlMemoryMap");
    EXPECT_EQ(help, "ICtrlMemoryMap Interface");
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(type->GetContainingTypeLib(lib.Put()), S_OK);
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &help), S_OK);
    EXPECT_EQ(name, "MURROWINLib");
    EXPECT_EQ(help, "Murrowin 1.0 Type Library");
    ComPtr<ITypeInfo> coclass;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(murrowin::CLSID_CtrlMemoryMap, coclass.Put()), S_OK);
    ASSERT_EQ(coclass->GetDocumentation(DISPID_UNKNOWN, &name, &help), S_OK);
    EXPECT_EQ(help, "CtrlMemoryMap Class");

    const InprocModule* module = nullptr;
    ASSERT_EQ(LoadInprocModule(ModulePath(), &module), S_OK);
    // The module must refuse to unload while its objects are alive.
    EXPECT_EQ(module->canUnloadNow(), S_FALSE);
    // Every pointer taken above is released before the module is asked again. A new one added to
    // this test needs its Reset here too, or it may keep the answer at S_FALSE.
    type.Reset();
    coclass.Reset();
    lib.Reset();
    info.Reset();
    a.Reset();
    b.Reset();
    map.Reset();
    EXPECT_EQ(module->canUnloadNow(), S_OK);
}

// 128 bytes in hex with one changed cell and a selection, as the user sees them.
TEST_F(MemoryMapTest, Picture) {
    auto map = Create();
    std::vector<std::uint8_t> bytes(kImageSize);
    // An odd factor makes all 128 values different. Byte 36 starts as (36 * 37 + 11) & 0xFF =
    // 0x3F, so typing 7F really changes it.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0xFF);
    const HRESULT hr =
        WithDialog([&] { return map->CreateMemoryMap(bytes.data(), kImageSize, kTitle); },
                   [&](QDialog& d) {
                       QWidget* grid = GridOf(d);
                       QTest::mouseClick(grid, Qt::LeftButton, {}, Cell(5, 3));
                       QTest::keyClicks(EditOf(d), "7F");
                       // Pressing on another cell also commits the 7F, so the picture shows it as
                       // a changed value. The drag then selects columns 8 to 11 of rows 5 and 6.
                       QTest::mousePress(grid, Qt::LeftButton, {}, Cell(8, 5));
                       QTest::mouseMove(grid, Cell(11, 6));
                       QTest::mouseRelease(grid, Qt::LeftButton, {}, Cell(11, 6));
                       // The picture is of the whole dialog but is read with grid coordinates.
                       // That fits only while the grid lies at the dialog's top left corner and
                       // one logical pixel is one image pixel.
                       const QImage picture = d.grab().toImage();
                       // Saved before the colour checks, so that the picture is there to look at
                       // when they fail.
                       SavePicture(d, QStringLiteral("murrowin_memory_map.png"));
                       // The changed value is drawn red on the window colour; the selection in the highlight colour.
                       bool red = false;
                       // The scan covers x 172 to 199 and y 67 to 78, inside the cell's own 170 to
                       // 201 and 64 to 81, so neighbouring cells cannot supply the red. One
                       // clearly red pixel is enough, as smoothed text has many mixed ones.
                       for (int y = Cell(5, 3).y() - 6; y < Cell(5, 3).y() + 6; ++y) {
                           for (int x = Cell(5, 3).x() - 14; x < Cell(5, 3).x() + 14; ++x) {
                               const QColor c = picture.pixelColor(x, y);
                               red = red || (c.red() > 200 && c.green() < 80 && c.blue() < 80);
                           }
                       }
                       EXPECT_TRUE(red);
                       // Two pixels right of and one below the cell's corner, away from the
                       // digits, so that the background is read and not the text. Column 9 lies
                       // inside the selection; column 12 is the first one past it.
                       const QPoint inSelection(kOrigin + 9 * kCellW + 2, kOrigin + 5 * kCellH + 1);
                       EXPECT_EQ(picture.pixelColor(inSelection), d.palette().color(QPalette::Highlight));
                       const QPoint outside(kOrigin + 12 * kCellW + 2, kOrigin + 5 * kCellH + 1);
                       EXPECT_EQ(picture.pixelColor(outside), d.palette().color(QPalette::Base));
                       QTest::mouseClick(Button(d, 1), Qt::LeftButton);
                   });
    EXPECT_EQ(hr, murrowin::kMemoryMapOk);
    EXPECT_EQ(bytes[36], 0x7F);
}

}  // namespace memory_map_test
}  // namespace murrowin_test
