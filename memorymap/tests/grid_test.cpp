// The byte grid without widgets: a host that records what the grid asks of its window.
#include "memorymap/grid.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace murrowin {
namespace grid_test {

// An origin away from zero shows up code that forgets to subtract it, and leaves room for a point
// such as (1, 1) that is outside the grid yet has positive coordinates.
constexpr int kX0 = 10;
constexpr int kY0 = 10;

// Stands in for the window. Beeps, repaints and focus requests are counted and warnings collected,
// while the clipboard and the editor text are real stores: what the grid sets it reads back later,
// and a test can plant text in either before calling the grid.
class FakeHost final : public IGridHost {
public:
    void Beep() override { ++beeps; }
    void ShowStatus(std::string_view text) override { status = std::string(text); }
    void Repaint() override { ++repaints; }
    void ShowPasteWarning(std::string_view caption, std::string_view text) override {
        warnings.emplace_back(std::string(caption) + "|" + std::string(text));
    }
    // An empty optional means the clipboard has no text, which differs from holding an empty
    // string.
    std::optional<std::string> ClipboardText() override { return clipboard; }
    void SetClipboardText(const std::string& text) override { clipboard = text; }
    std::string EditorText() override { return editor; }
    void SetEditorText(const std::string& text) override { editor = text; }
    void ShowEditor(int x, int y, int width, int height) override {
        editorShown = true;
        editorRect = {x, y, width, height};
    }
    void HideEditor() override { editorShown = false; }
    void FocusEditor() override { ++focus; }
    void SetEditorHex(bool hex) override { editorHex = hex; }

    int beeps = 0;
    std::string status;
    int repaints = 0;
    int focus = 0;
    std::vector<std::string> warnings;
    std::optional<std::string> clipboard;
    std::string editor;
    bool editorShown = false;
    bool editorHex = true;
    std::array<int, 4> editorRect{};
};

// Pixel centre of a cell.
int CellX(int column) { return kX0 + kCellWidth * column + kCellWidth / 2; }
// No index is clamped, so -1 or 30 gives a point off the grid; the drag tests rely on that.
int CellY(int row) { return kY0 + kCellHeight * row + kCellHeight / 2; }

class GridTest : public ::testing::Test {
protected:
    // bytes[i] = i, so a cell's value names its byte.
    explicit GridTest(std::size_t size = 128) : bytes_(size) {
        // The buffer is filled before the grid is built over it. With the default 128 bytes the
        // values run from 0 to 127 and none repeats.
        std::iota(bytes_.begin(), bytes_.end(), std::uint8_t{0});
        grid_ = std::make_unique<CGrid>(std::span<std::uint8_t>(bytes_), kX0, kY0, host_);
    }

    // EndDrag stands for releasing the button. Without it a later OnMouseMove would still count as
    // part of this press.
    void Click(int column, int row) {
        grid_->OnLButtonDown(CellX(column), CellY(row));
        grid_->EndDrag();
    }
    // Jumps to the end in a single move, so the selection has to follow from the two end cells and
    // not from the cells between.
    void Drag(CellPos from, CellPos to) {
        grid_->OnLButtonDown(CellX(from.column), CellY(from.row));
        grid_->OnMouseMove(CellX(to.column), CellY(to.row));
        grid_->EndDrag();
    }
    // What the editor widget does with typed characters.
    void Type(std::string_view text) {
        // Characters pass the same key filter as in the widget, and a dropped one never reaches
        // OnEditorChar, so it cannot open an edit. The widget's limit on length is not applied
        // here: "123" in hex mode gets through, which lets the tests reach the range check at
        // commit.
        for (char c : text) {
            const EditorChar k = FilterEditorChar(static_cast<unsigned char>(c), grid_->Hex());
            if (k.action != EditorKey::Type) continue;
            host_.editor += static_cast<char>(k.ch);
            grid_->OnEditorChar();
        }
    }
    // Reads the grid's own value. The buffer keeps its old byte until WriteBack, so tests of the
    // buffer look at bytes_ instead.
    int Value(int column, int row) const { return grid_->Cell({column, row}).GetValue(); }

    // The grid refers to the host and spans the buffer, so it is declared last and destroyed
    // first. bytes_ must not be resized while the grid exists.
    FakeHost host_;
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<CGrid> grid_;
};

// rows is size / 16 rounded down: 255 bytes give 15 rows, and bytes 240 to 254 are not shown.
// fitHeight counts the header row but at least four rows in all, so 32 bytes with 2 rows give 18 *
// 4 + 20 = 92, not 18 * 3 + 20.
struct SizeCase {
    int size;
    int rows;
    int fitHeight;
};

class GridSizeTest : public ::testing::TestWithParam<SizeCase> {};

// Whole rows only; a select-all paste and write-back stays inside the shown rows and never
// touches bytes 0..10 or anything past the buffer.
TEST_P(GridSizeTest, ShowsWholeRowsAndWritesOnlyThem) {
    const SizeCase c = GetParam();
    constexpr std::uint8_t kGuard = 0xEE;
    constexpr std::size_t kGuardBytes = 32;
    // The vector is 32 bytes longer than the span the grid gets, and every byte starts as the
    // guard value, so a write past the end shows up as a changed byte.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(c.size) + kGuardBytes, kGuard);
    FakeHost host;
    CGrid grid(std::span<std::uint8_t>(bytes.data(), static_cast<std::size_t>(c.size)), kX0, kY0, host);
    EXPECT_EQ(grid.Rows(), c.rows);
    // The cell array includes the header row and header column: 15 rows give 16 * 17 = 272 cells.
    EXPECT_EQ(grid.Cells().size(), static_cast<std::size_t>((c.rows + 1) * (kColumns + 1)));
    EXPECT_EQ(grid.FitHeight(), c.fitHeight);

    grid.OnLButtonDown(kX0 + 1, kY0 + 1);  // the corner selects all
    grid.EndDrag();
    EXPECT_EQ(grid.Selection().Empty(), c.rows == 0);
    std::string all;
    // Sixteen lines are more than the 15 rows of the largest case, so the paste always runs past
    // the last row, which must not raise a warning.
    for (int r = 0; r < kColumns; ++r) all += "7\t7\t7\t7\t7\t7\t7\t7\t7\t7\t7\t7\t7\t7\t7\t7\r\n";
    host.clipboard = all;
    grid.Paste();
    EXPECT_TRUE(host.warnings.empty());
    grid.WriteBack();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool shown = i < static_cast<std::size_t>(c.rows * kColumns);
        // For 255 bytes, 11 to 239 become 7 while 0 to 10 and 240 onwards keep the guard. With no
        // rows nothing may change.
        const std::uint8_t want = shown && i >= static_cast<std::size_t>(kReadOnlyBytes) ? 7 : kGuard;
        ASSERT_EQ(bytes[i], want) << "byte " << i;
    }
    const std::string copied = grid.Copy();
    EXPECT_EQ(copied.empty(), c.rows == 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GridSizeTest,
                         ::testing::Values(SizeCase{255, 15, 18 * 16 + 20}, SizeCase{128, 8, 18 * 9 + 20},
                                           SizeCase{32, 2, 18 * 4 + 20}, SizeCase{8, 0, 18 * 4 + 20},
                                           SizeCase{0, 0, 18 * 4 + 20}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                             return "Bytes" + std::to_string(info.param.size);
                         });

TEST(GridSmallTest, ASmallBufferHasNoDataCellToClickOrEdit) {
    std::vector<std::uint8_t> bytes(8, 1);
    FakeHost host;
    CGrid grid(std::span<std::uint8_t>(bytes), kX0, kY0, host);
    grid.OnLButtonDown(CellX(1), CellY(1));  // where row 1 would be
    grid.OnLButtonDblClk(CellX(1), CellY(1));
    grid.OnLButtonDown(CellX(0), CellY(1));
    // The column header does exist, but with no data row beneath it there is nothing to select.
    grid.OnLButtonDown(CellX(3), CellY(0));
    EXPECT_TRUE(grid.Selection().Empty());
    EXPECT_FALSE(grid.IsEditing());
    EXPECT_EQ(grid.Copy(), "");
}

TEST_F(GridTest, CellsShowTheirBytesAndHeadersTheirOffsets) {
    // The cell at (column, row) shows byte 16 * (row - 1) + (column - 1), so (11, 1) is byte 10
    // and (16, 8) is byte 127.
    EXPECT_EQ(grid_->Cell({11, 1}).Text(), "0A");  // byte 10
    EXPECT_EQ(grid_->Cell({16, 8}).Text(), "7F");
    EXPECT_EQ(grid_->Cell({1, 0}).Text(), "0");
    EXPECT_EQ(grid_->Cell({16, 0}).Text(), "F");
    EXPECT_EQ(grid_->Cell({0, 1}).Text(), "0");
    EXPECT_EQ(grid_->Cell({0, 2}).Text(), "10");
    EXPECT_EQ(grid_->Cell({0, 8}).Text(), "70");
    EXPECT_EQ(grid_->Cell({0, 0}).Text(), "");
    EXPECT_EQ(grid_->Cell({3, 2}).X(), kX0 + 3 * kCellWidth);
    EXPECT_EQ(grid_->Cell({3, 2}).Y(), kY0 + 2 * kCellHeight);
    grid_->SetHex(false);
    EXPECT_FALSE(host_.editorHex);
    EXPECT_EQ(grid_->Cell({11, 1}).Text(), "10");
    EXPECT_EQ(grid_->Cell({16, 8}).Text(), "127");
    // In decimal this header would read 16, the offset of the second row.
    EXPECT_EQ(grid_->Cell({0, 2}).Text(), "10");  // headers stay hexadecimal
    // Bytes 0..10 are read-only, the rest editable.
    EXPECT_EQ(grid_->Cell({11, 1}).Kind(), CellKind::ReadOnly);
    EXPECT_EQ(grid_->Cell({12, 1}).Kind(), CellKind::Editable);
}

TEST(GridOffsetTest, RowOffsetsAreKeptInOneByte) {
    std::vector<std::uint8_t> bytes(255);
    FakeHost host;
    CGrid grid(std::span<std::uint8_t>(bytes), kX0, kY0, host);
    // Row 15 starts at 16 * 14 = 224, which is E0, the highest row offset that 255 bytes can give.
    EXPECT_EQ(grid.Cell({0, 15}).Text(), "E0");
}

struct EditCase {
    bool hex;
    const char* typed;
    int expected;  // the cell's value afterwards
    int beeps;
};

// GridTest is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class GridEditTest : public GridTest, public ::testing::WithParamInterface<EditCase> {};

// Typing over a selected cell (byte 20) replaces its value when Enter commits it.
TEST_P(GridEditTest, TypedValuesAreFilteredAndRangeChecked) {
    const EditCase c = GetParam();
    grid_->SetHex(c.hex);
    Click(5, 2);
    Type(c.typed);
    // WriteBack commits the open edit before it writes, so this one call covers both parsing the
    // text and storing the byte.
    grid_->WriteBack();
    EXPECT_EQ(Value(5, 2), c.expected) << c.typed;
    EXPECT_EQ(host_.beeps, c.beeps) << c.typed;
    // A refusal says why, with what was typed (as far as the editor is read).
    if (c.beeps > 0) {
        // rfind with position 0 matches at the start only, so the status must begin with a quote
        // and the typed text, cut to the editor's limit.
        EXPECT_EQ(host_.status.rfind(std::string("\"") + std::string(c.typed).substr(0, kEditTextLimit), 0),
                  0u)
            << host_.status;
        EXPECT_NE(host_.status.find("is not a byte"), std::string::npos) << host_.status;
    } else {
        EXPECT_EQ(host_.status, "") << c.typed;
    }
    EXPECT_EQ(bytes_[20], c.expected);
    EXPECT_FALSE(grid_->IsEditing());
    EXPECT_FALSE(host_.editorShown);
}

// A filtered letter is not an error: "G" opens no edit and leaves 20, and "1G" commits as 1. Hex
// "123" is 291, so it beeps and leaves 20. The two long numbers are 2^32 + 1 and 2^64 + 5, which
// would pass as 1 and 5 if the parser let its value wrap.
INSTANTIATE_TEST_SUITE_P(Typing, GridEditTest,
                         ::testing::Values(EditCase{true, "1f", 31, 0}, EditCase{true, "G", 20, 0},
                                           EditCase{true, "1G", 1, 0}, EditCase{true, "123", 20, 1},
                                           EditCase{false, "A", 20, 0}, EditCase{false, "300", 20, 1},
                                           EditCase{false, "255", 255, 0}, EditCase{false, "007", 7, 0},
                                           EditCase{false, "4294967297", 20, 1},
                                           EditCase{false, "18446744073709551621", 20, 1}),
                         [](const ::testing::TestParamInfo<EditCase>& info) {
                             return std::string(info.param.hex ? "Hex_" : "Decimal_") + info.param.typed;
                         });

TEST_F(GridTest, AnOpenedEditShowsTheValueAndAnEmptyEditChangesNothing) {
    Click(5, 2);
    grid_->OnLButtonDblClk(CellX(5), CellY(2));
    ASSERT_TRUE(grid_->IsEditing());
    EXPECT_EQ(grid_->EditCell(), (CellPos{5, 2}));
    // Byte 20 in hex.
    EXPECT_EQ(host_.editor, "14");
    EXPECT_TRUE(host_.editorShown);
    EXPECT_EQ(host_.editorRect,
              (std::array<int, 4>{kX0 + 5 * kCellWidth, kY0 + 2 * kCellHeight + 3, 28, 13}));
    EXPECT_TRUE(grid_->Selection().Empty());  // the edit replaces the selection
    // Emptying the text and committing counts as no entry: there is no beep, the value stays 20
    // and the cell is not marked as changed.
    host_.editor.clear();
    grid_->CommitEdit();
    EXPECT_EQ(Value(5, 2), 20);
    EXPECT_FALSE(grid_->Cell({5, 2}).IsChanged());
    EXPECT_EQ(host_.beeps, 0);
    // Clicking another cell commits the open edit there.
    Click(5, 2);
    grid_->OnLButtonDblClk(CellX(5), CellY(2));
    host_.editor = "33";
    // The open edit has to be committed to the cell it was opened on before the selection moves,
    // so 33 lands in (5, 2) as hex and not in (6, 3).
    Click(6, 3);
    EXPECT_FALSE(grid_->IsEditing());
    EXPECT_EQ(Value(5, 2), 0x33);
    EXPECT_EQ(grid_->Selection(), (CellRect{6, 3, 6, 3}));
}

TEST_F(GridTest, ReadOnlyAndHeaderCellsBeepOrStayClosed) {
    for (int c = 1; c <= kReadOnlyBytes; ++c) {
        Click(c, 1);
        grid_->OnLButtonDblClk(CellX(c), CellY(1));
        EXPECT_FALSE(grid_->IsEditing()) << c;
    }
    // Cells 1 to 11 of the first row are bytes 0 to 10, and each double click beeps once. The
    // status below is the one left by the last of them.
    EXPECT_EQ(host_.beeps, kReadOnlyBytes);
    EXPECT_EQ(host_.status, "Byte 10 cannot be changed: bytes 0 to 10 are read-only.");
    // Cell (12, 1) is byte 11, the first that may be edited.
    Click(12, 1);
    grid_->OnLButtonDblClk(CellX(12), CellY(1));
    EXPECT_TRUE(grid_->IsEditing());
    EXPECT_EQ(host_.status, "") << "an edit that opens clears the reason";
    grid_->CommitEdit();
    Click(0, 3);  // a row header: nothing to edit at its top-left... it is cell (1, 3)
    EXPECT_EQ(grid_->Selection(), (CellRect{1, 3, 16, 3}));
    grid_->OnLButtonDown(kX0 - 50, kY0 - 50);  // outside
    grid_->OnLButtonDblClk(kX0 - 50, kY0 - 50);
    EXPECT_FALSE(grid_->IsEditing());
    // Double clicking outside the grid is ignored without a beep, so the count has not moved.
    EXPECT_EQ(host_.beeps, kReadOnlyBytes);
}

TEST_F(GridTest, HeadersCornerAndOutsideSelect) {
    Click(0, 4);
    EXPECT_EQ(grid_->Selection(), (CellRect{1, 4, 16, 4}));
    EXPECT_EQ(grid_->Highlight().GetMode(), CHighlight::Mode::Rows);
    Click(7, 0);
    EXPECT_EQ(grid_->Selection(), (CellRect{7, 1, 7, 8}));
    EXPECT_EQ(grid_->Highlight().GetMode(), CHighlight::Mode::Columns);
    Click(0, 0);
    EXPECT_EQ(grid_->Selection(), (CellRect{1, 1, 16, 8}));
    EXPECT_TRUE(grid_->Cell({16, 8}).IsSelected());
    // Dragging does not shrink a select-all.
    grid_->OnMouseMove(CellX(3), CellY(3));
    EXPECT_EQ(grid_->Selection(), (CellRect{1, 1, 16, 8}));
    grid_->EndDrag();
    // 5 px left of the origin is column -1, outside: not the row header.
    grid_->OnLButtonDown(kX0 - 5, CellY(2));
    // Integer division rounds toward zero and would turn -5 into column 0, the row header. The hit
    // test has to round down to get -1.
    EXPECT_EQ(grid_->HitTest(kX0 - 5, CellY(2)), (CellPos{-1, 2}));
    EXPECT_EQ(grid_->HitTest(kX0 + 5, kY0 - 1), (CellPos{0, -1}));
    EXPECT_TRUE(grid_->Selection().Empty());
    EXPECT_FALSE(grid_->Highlight().Active());
    EXPECT_FALSE(grid_->Cell({16, 8}).IsSelected());
    // Below the last row and right of the last column is outside too.
    Click(0, 9);
    EXPECT_TRUE(grid_->Selection().Empty());
    Click(17, 0);
    EXPECT_TRUE(grid_->Selection().Empty());
}

TEST_F(GridTest, DragsSelectRectanglesOfDataCellsOnly) {
    // Dragging up and to the left still gives a rectangle ordered left, top, right, bottom.
    Drag({5, 3}, {3, 2});
    EXPECT_EQ(grid_->Selection(), (CellRect{3, 2, 5, 3}));
    // Into the headers and beyond the grid: clamped to data cells, so no offset is copied.
    Drag({2, 2}, {-1, -1});
    EXPECT_EQ(grid_->Selection(), (CellRect{1, 1, 2, 2}));
    // Bytes 0 and 1, then 16 and 17: had the headers been included, their offsets would appear in
    // the text.
    EXPECT_EQ(grid_->Copy(), "0\t1\r\n16\t17\r\n");
    Drag({15, 7}, {30, 20});
    EXPECT_EQ(grid_->Selection(), (CellRect{15, 7, 16, 8}));
    // A row selection dragged over rows.
    grid_->OnLButtonDown(CellX(0), CellY(2));
    // The column under the mouse does not matter here; a drag begun on a row header keeps whole
    // rows selected, from 2 to 4.
    grid_->OnMouseMove(CellX(9), CellY(4));
    grid_->EndDrag();
    EXPECT_EQ(grid_->Selection(), (CellRect{1, 2, 16, 4}));
    // Moving without the button pressed changes nothing.
    grid_->OnMouseMove(CellX(9), CellY(6));
    EXPECT_EQ(grid_->Selection(), (CellRect{1, 2, 16, 4}));
}

TEST_F(GridTest, CopyIsTabSeparatedDecimalWithCrLf) {
    Drag({2, 1}, {3, 1});
    EXPECT_EQ(grid_->Copy(), "1\t2\r\n");
    // 2 x 2 holding 1, 2 / 3, 4.
    host_.clipboard = "1\t2\r\n3\t4";
    Drag({12, 3}, {13, 4});
    grid_->Paste();
    // Paste left its source text in the clipboard. Clearing it first means the later check can
    // pass only if Copy itself wrote the text, now with a line end after the last row as well.
    host_.clipboard.reset();
    EXPECT_EQ(grid_->Copy(), "1\t2\r\n3\t4\r\n");
    EXPECT_EQ(host_.clipboard, "1\t2\r\n3\t4\r\n");
    // One cell holding 5: three characters with the line end, so it is copied.
    host_.clipboard = "5";
    Click(14, 3);
    grid_->Paste();
    host_.clipboard.reset();
    EXPECT_EQ(grid_->Copy(), "5\r\n");
    EXPECT_EQ(host_.clipboard, "5\r\n");
    // Without a selection nothing is copied.
    grid_->OnLButtonDown(1, 1);
    host_.clipboard.reset();
    EXPECT_EQ(grid_->Copy(), "");
    EXPECT_FALSE(host_.clipboard.has_value());
    // Every cell: no fixed length.
    std::vector<std::uint8_t> big(32 * 1024, 200);
    FakeHost host;
    CGrid grid(std::span<std::uint8_t>(big), kX0, kY0, host);
    grid.SelectAll();
    // Each cell takes three digits and one separator, and each of the 2048 rows ends in two
    // characters instead of one: 32768 * 4 + 2048 = 133120.
    EXPECT_EQ(grid.Copy().size(), big.size() * 4 + big.size() / kColumns);  // "200\t" and a CR LF per row
}

struct PasteCase {
    const char* name;
    CellPos at;
    const char* text;
    std::vector<std::pair<CellPos, int>> set;  // cells changed, with their value
    bool warning;
};

class GridPasteTest : public GridTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(GridPasteTest, PastesFromTheSelectionsTopLeft) {
    const PasteCase& c = GetParam();
    Click(c.at.column, c.at.row);
    host_.clipboard = c.text;
    grid_->Paste();
    // Every data cell is checked, not just those listed, so a value pasted into the wrong place
    // fails too. Cells missing from the list must keep the value of their own byte index.
    for (int r = 1; r <= grid_->Rows(); ++r) {
        for (int col = 1; col <= kColumns; ++col) {
            int want = kColumns * (r - 1) + (col - 1);
            for (const auto& [pos, value] : c.set) {
                if (pos == CellPos{col, r}) want = value;
            }
            ASSERT_EQ(Value(col, r), want) << c.name << " at " << col << "," << r;
        }
    }
    EXPECT_EQ(host_.warnings.size(), c.warning ? 1U : 0U) << c.name;
    if (c.warning) {
        EXPECT_EQ(host_.warnings[0],
                  "E2 Map|Some of the pasted data was ignored because it was invalid.\n\n"
                  "Ensure that all source values are decimal and in the range 0-255.");
    }
}

// A new line returns to the column where the paste began, so "1\t2\r\n3" at (15, 2) puts 3 in (15,
// 3). Data past the edges is dropped silently, and even the x beyond the last row raises no
// warning. "0012" is refused for its length although it means 12. Read-only cells use up their
// fields, so of three 99s from (10, 1) only the third is stored, in (12, 1). A field of eleven
// characters warns and stops the paste before the 7, whereas a lone CR or a control character
// stops it quietly.
INSTANTIATE_TEST_SUITE_P(
    Paste, GridPasteTest,
    ::testing::Values(
        PasteCase{"rows", {15, 2}, "1\t2\r\n3", {{{15, 2}, 1}, {{16, 2}, 2}, {{15, 3}, 3}}, false},
        PasteCase{"past the last column", {16, 2}, "1\t2\t3", {{{16, 2}, 1}}, false},
        PasteCase{"past the last row", {1, 8}, "9\r\n9\r\nx", {{{1, 8}, 9}}, false},
        PasteCase{"letter", {5, 3}, "x", {}, true}, PasteCase{"256", {5, 3}, "256", {}, true},
        PasteCase{"four digits", {5, 3}, "0012", {}, true},
        PasteCase{"valid fields stay", {5, 3}, "1\tx\t3", {{{5, 3}, 1}, {{7, 3}, 3}}, true},
        PasteCase{"empty fields skipped", {5, 3}, "1\t\t3", {{{5, 3}, 1}, {{7, 3}, 3}}, false},
        PasteCase{"read-only bytes", {10, 1}, "99\t99\t99", {{{12, 1}, 99}}, false},
        PasteCase{"long field ends the paste", {5, 3}, "12345678901\t7", {}, true},
        PasteCase{"lone LF ends a row", {5, 3}, "1\n2\n", {{{5, 3}, 1}, {{5, 4}, 2}}, false},
        PasteCase{"lone CR ends the paste", {5, 3}, "1\r2", {{{5, 3}, 1}}, false},
        PasteCase{"control character ends it", {5, 3}, "1\x01\t2", {{{5, 3}, 1}}, false}),
    [](const ::testing::TestParamInfo<PasteCase>& info) {
        // Test names may hold only letters, digits and underscores, so the spaces in the case
        // names are replaced. The cast matters because isalnum is undefined for negative char
        // values.
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST_F(GridTest, PasteNeedsASelectionAndText) {
    host_.clipboard = "5";
    grid_->Paste();  // nothing selected yet
    EXPECT_EQ(Value(12, 1), 11);
    Click(12, 1);
    host_.clipboard.reset();
    grid_->Paste();
    EXPECT_EQ(Value(12, 1), 11);
    EXPECT_TRUE(host_.warnings.empty());
}

TEST_F(GridTest, OnlyChangedCellsAreWrittenBack) {
    host_.clipboard = "99";
    Click(5, 2);
    grid_->Paste();
    EXPECT_TRUE(grid_->Cell({5, 2}).IsChanged());
    // Changed means different from the first value, not merely written to: pasting 20 into byte 20
    // again removes the mark.
    host_.clipboard = "20";  // back to its first value
    grid_->Paste();
    EXPECT_FALSE(grid_->Cell({5, 2}).IsChanged());
    host_.clipboard = "77";
    Click(6, 2);
    grid_->Paste();
    // The buffer changes under the grid: unchanged cells never overwrite it.
    bytes_[20] = 0xAB;
    bytes_[22] = 0xCD;
    // An open edit is committed first.
    Click(8, 2);
    grid_->OnLButtonDblClk(CellX(8), CellY(2));
    host_.editor = "5";
    grid_->WriteBack();
    // Cells (5, 2) and (7, 2) hold their first values, so the bytes altered behind the grid
    // survive. Byte 21 comes from the paste and byte 23 from the edit that was still open.
    EXPECT_EQ(bytes_[20], 0xAB);
    EXPECT_EQ(bytes_[21], 77);
    EXPECT_EQ(bytes_[22], 0xCD);
    EXPECT_EQ(bytes_[23], 5);
}

TEST_F(GridTest, HexSwitchCommitsTheOpenEdit) {
    Click(5, 2);
    Type("1F");
    // The text must be parsed before the mode changes: as hex, 1F is 31, but in decimal mode it
    // would be refused.
    grid_->SetHex(false);
    EXPECT_FALSE(grid_->IsEditing());
    EXPECT_EQ(Value(5, 2), 31);
    Click(5, 2);
    Type("A");  // no letters in decimal mode
    EXPECT_FALSE(grid_->IsEditing());
    Type("42");
    grid_->CommitEdit();
    EXPECT_EQ(Value(5, 2), 42);
}

TEST(GridFunctionsTest, ParsersAndKeyFilter) {
    EXPECT_EQ(CGrid::ParseHex("0A"), 10);
    EXPECT_EQ(CGrid::ParseHex("ff"), 255);
    EXPECT_EQ(CGrid::ParseHex("7"), 7);
    EXPECT_EQ(CGrid::ParseHex(""), -1);
    EXPECT_EQ(CGrid::ParseHex("100"), -1);
    // The parser does not reject this letter, it yields 0. Keeping such characters out is the job
    // of the key filter.
    EXPECT_EQ(CGrid::ParseHex("G"), 0);
    EXPECT_TRUE(CGrid::IsDecimalText("255"));
    EXPECT_FALSE(CGrid::IsDecimalText("0012"));
    EXPECT_FALSE(CGrid::IsDecimalText(""));
    EXPECT_FALSE(CGrid::IsDecimalText("-1"));
    // Codes 3, 24 and 22 are what Ctrl+C, Ctrl+X and Ctrl+V produce. Cut maps to Copy, so it
    // removes nothing.
    EXPECT_EQ(FilterEditorChar(3, true).action, EditorKey::Copy);
    EXPECT_EQ(FilterEditorChar(24, true).action, EditorKey::Copy);
    EXPECT_EQ(FilterEditorChar(22, false).action, EditorKey::Paste);
    // Backspace has to pass as typing, or the editor could not delete a character.
    EXPECT_EQ(FilterEditorChar(U'\b', false).action, EditorKey::Type);
    EXPECT_EQ(FilterEditorChar(U'f', true).ch, U'F');
    EXPECT_EQ(FilterEditorChar(U'f', false).action, EditorKey::Drop);
    EXPECT_EQ(FilterEditorChar(U'g', true).action, EditorKey::Drop);
    EXPECT_EQ(FilterEditorChar(U'-', false).action, EditorKey::Drop);
    EXPECT_EQ(FilterEditorChar(U'\u00E9', true).action, EditorKey::Drop);
}

TEST(GridMenuTest, TheContextMenuTable) {
    const std::vector<std::tuple<int, std::string, bool>> want{
        {1024, "&Undo", false}, {0, "", false},           {1026, "Cu&t", false}, {1027, "&Copy", true},
        {1028, "&Paste", true}, {1029, "&Delete", false}, {0, "", false},        {1031, "Select &All", true}};
    // An ASSERT, because the loop below indexes the menu by the length of the expected list and
    // must not run if the sizes differ.
    ASSERT_EQ(kContextMenu.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(kContextMenu[i].id, std::get<0>(want[i]));
        EXPECT_EQ(kContextMenu[i].text, std::get<1>(want[i]));
        EXPECT_EQ(kContextMenu[i].enabled, std::get<2>(want[i]));
    }
}

}  // namespace grid_test
}  // namespace murrowin
