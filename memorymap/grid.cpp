/*
 * Holds a byte buffer as a table of cells with a header row and column, and turns mouse, keyboard
 * and clipboard input into cell values. A mouse press or drag changes highlight_; UpdateSelection
 * clips that to the data cells, giving drawn_, from which Copy, Paste and BeginEdit work. An edit
 * runs from BeginEdit to CommitEdit, with editing_ and editCell_ marking the cell and the text
 * living in the host's editor. Values stay in cells_ until WriteBack puts the changed ones into
 * the buffer, so dropping the grid before that leaves the buffer as it was.
 */
#include "memorymap/grid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace murrowin {
namespace {

constexpr char32_t kCtrlC = 3;
constexpr char32_t kCtrlV = 22;
constexpr char32_t kCtrlX = 24;
constexpr char32_t kFirstPrintable = 32;
constexpr char kTab = '\t';
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr int kRowGoesOn = 9;
constexpr int kRowEnds = 10;
constexpr int kPasteEnds = 0;
constexpr int kEditorInsetWidth = 4;
constexpr int kEditorInsetHeight = 5;
constexpr int kEditorOffsetY = 3;
constexpr int kHexDigitMax = 15;

// Floor division: a position left of or above the origin is a negative cell.
int FloorDiv(int a, int b) {
    const int q = a / b;
    // With the origin at 10, x = 5 gives -5 / 32, which C++ truncates to 0 and so would hit the
    // header column; the remainder -5 turns it into -1.
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool CCell::SetValue(std::uint8_t value) {
    if (!IsEditable()) return false;
    value_ = value;
    // Typing the first value again clears the flag: 5, then 7, then 5 counts as unchanged and is
    // not written back.
    changed_ = value_ != initial_;
    return true;
}

std::string CCell::Text() const {
    if (!showText_) return {};
    char text[8];
    if (kind_ == CellKind::Header || hex_) {
        std::snprintf(text, sizeof text, kind_ == CellKind::Header ? "%X" : "%02X", value_);
    } else {
        std::snprintf(text, sizeof text, "%d", value_);
    }
    return text;
}

void CHighlight::SetRect(const CellRect& rect, Mode mode) {
    anchor_ = {rect.left, rect.top};
    current_ = {rect.right, rect.bottom};
    mode_ = mode;
    active_ = true;
}

void CHighlight::Start(CellPos cell, Mode mode) {
    anchor_ = cell;
    current_ = cell;
    mode_ = mode;
    active_ = true;
}

void CHighlight::Clear() {
    anchor_ = {};
    current_ = {};
    active_ = false;
}

void CHighlight::Extend(CellPos cell) {
    switch (mode_) {
    // Only the row follows the mouse, so a selection begun on a row header keeps its full width; a
    // Fixed one does not follow at all.
    case Mode::Rows: current_.row = cell.row; break;
    case Mode::Columns: current_.column = cell.column; break;
    case Mode::Cells: current_ = cell; break;
    case Mode::Fixed: break;
    }
}

CellRect CHighlight::Normalised() const {
    return {std::min(anchor_.column, current_.column), std::min(anchor_.row, current_.row),
            std::max(anchor_.column, current_.column), std::max(anchor_.row, current_.row)};
}

EditorChar FilterEditorChar(char32_t ch, bool hex) {
    if (ch == kCtrlC || ch == kCtrlX) return {EditorKey::Copy, ch};
    if (ch == kCtrlV) return {EditorKey::Paste, ch};
    if (ch < kFirstPrintable) return {EditorKey::Type, ch};
    const char32_t upper = (ch >= U'a' && ch <= U'z') ? ch - U'a' + U'A' : ch;
    if (upper >= U'0' && upper <= U'9') return {EditorKey::Type, upper};
    if (hex && upper >= U'A' && upper <= U'F') return {EditorKey::Type, upper};
    return {EditorKey::Drop, ch};
}

// rows_ is declared before cells_ and so is ready when the vector is sized: 40 bytes make 2 rows
// and 3 x 17 = 51 cells, and the last 8 bytes are left out.
CGrid::CGrid(std::span<std::uint8_t> buffer, int originX, int originY, IGridHost& host)
    : buffer_(buffer),
      rows_(static_cast<int>(buffer.size() / kColumns)),
      originX_(originX),
      originY_(originY),
      host_(host),
      cells_(static_cast<std::size_t>((rows_ + 1) * (kColumns + 1))) {
    for (int r = 0; r <= rows_; ++r) {
        for (int c = 0; c <= kColumns; ++c) {
            CCell& cell = At({c, r});
            cell.SetPosition(originX_ + kCellWidth * c, originY_ + kCellHeight * r);
            cell.SetSize(kCellWidth, kCellHeight);
            if (r >= 1 && c >= 1) {
                cell.SetShowText(true);
                cell.SetKind(CellKind::Editable);
                cell.InitValue(buffer_[static_cast<std::size_t>(kColumns * (r - 1) + (c - 1))]);
            } else {
                cell.SetKind(CellKind::Header);
                if (c == 0 && r >= 1) {
                    // The row offset is kept in one byte, as the header shows it.
                    cell.SetShowText(true);
                    // Row 17 starts at byte 256, which the cast turns into 0.
                    cell.InitValue(static_cast<std::uint8_t>(kColumns * (r - 1)));
                } else if (r == 0 && c >= 1) {
                    cell.SetShowText(true);
                    cell.InitValue(static_cast<std::uint8_t>(c - 1));
                }
            }
        }
    }
    // Runs after the loop, which made these cells Editable; without a data row At would throw.
    if (rows_ >= 1) {
        for (int c = 1; c <= kReadOnlyBytes; ++c) At({c, 1}).SetKind(CellKind::ReadOnly);
    }
}

int CGrid::FitHeight() const { return kCellHeight * (std::max(rows_, kMinShownRows) + 1) + 2 * originY_; }

CellPos CGrid::HitTest(int x, int y) const {
    return {FloorDiv(x - originX_, kCellWidth), FloorDiv(y - originY_, kCellHeight)};
}

void CGrid::UpdateSelection() {
    CellRect next;  // empty
    if (highlight_.Active()) {
        // Normalising can swap an empty range: with no rows SelectAll sets rows 1 to 0, which come
        // out as 0 to 1 and are clipped back to 1 to 0, hence empty.
        const CellRect n = highlight_.Normalised();
        // Only data cells are selected: a drag into the headers stops at the first row or column.
        next = {std::max(n.left, 1), std::max(n.top, 1), std::min(n.right, kColumns),
                std::min(n.bottom, rows_)};
        if (next.Empty()) next = CellRect{};
    }
    for (int r = 1; r <= rows_; ++r) {
        for (int c = 1; c <= kColumns; ++c) At({c, r}).Select(next.Contains({c, r}));
    }
    drawn_ = next;
    host_.Repaint();
}

void CGrid::OnLButtonDown(int x, int y) {
    dragging_ = true;
    const CellPos cell = HitTest(x, y);
    if (IsDataCell(cell)) {
        highlight_.Start(cell, CHighlight::Mode::Cells);
        // Leftover text would stop BeginEdit from filling in the cell's value; during an edit the
        // text is pending input that CommitEdit below still needs.
        if (!editing_) host_.SetEditorText("");
    } else if (cell.column == 0 && cell.row == 0) {
        SelectAll();
    } else if (cell.column == 0 && cell.row >= 1 && cell.row <= rows_) {
        highlight_.SetRect({1, cell.row, kColumns, cell.row}, CHighlight::Mode::Rows);
    } else if (cell.row == 0 && cell.column >= 1 && cell.column <= kColumns) {
        highlight_.SetRect({cell.column, 1, cell.column, rows_}, CHighlight::Mode::Columns);
    } else {
        highlight_.Clear();
        CommitEdit();
    }
    UpdateSelection();
    host_.FocusEditor();
    if (editing_ && !(editCell_ == highlight_.Current())) CommitEdit();
}

void CGrid::OnMouseMove(int x, int y) {
    if (!dragging_ || !highlight_.Active()) return;
    const CellPos cell = HitTest(x, y);
    if (cell == highlight_.Current()) return;
    highlight_.Extend(cell);
    UpdateSelection();
}

void CGrid::OnLButtonDblClk(int, int) { BeginEdit(); }

void CGrid::SelectAll() {
    highlight_.SetRect({1, 1, kColumns, rows_}, CHighlight::Mode::Fixed);
    UpdateSelection();
    host_.FocusEditor();
}

void CGrid::OnEditorChar() {
    if (!editing_) BeginEdit();
}

void CGrid::BeginEdit() {
    CommitEdit();
    // Read now, because clearing the highlight below empties drawn_.
    const CellPos cell{drawn_.left, drawn_.top};
    if (drawn_.Empty() || !IsDataCell(cell)) {
        CommitEdit();
        return;
    }
    highlight_.Clear();
    UpdateSelection();
    const CCell& target = At(cell);
    if (!target.IsEditable()) {
        host_.Beep();
        char text[96];
        std::snprintf(text, sizeof text, kReadOnlyRefusal, kColumns * (cell.row - 1) + cell.column - 1);
        host_.ShowStatus(text);
        return;
    }
    host_.ShowStatus("");
    editCell_ = cell;
    editing_ = true;
    // A first typed character is already in the editor and replaces the value; after a double
    // click the editor is empty and starts from the cell's text.
    if (host_.EditorText().empty()) host_.SetEditorText(target.Text());
    host_.ShowEditor(originX_ + kCellWidth * cell.column, originY_ + kCellHeight * cell.row + kEditorOffsetY,
                     kCellWidth - kEditorInsetWidth, kCellHeight - kEditorInsetHeight);
}

int CGrid::ParseHex(std::string_view text) {
    if (text.empty() || text.size() > 2) return -1;
    int value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) return 0;
        value = value * (kHexDigitMax + 1) + digit;
    }
    return value;
}

bool CGrid::IsDecimalText(std::string_view text) {
    if (text.empty() || text.size() > kDecimalDigitsMax) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The typed decimal value, or -1 when it is no number or above a byte (never wrapped).
int CGrid::ParseDecimal(std::string_view text) const {
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
        // Checked at each digit, so a long run cannot overflow int: "256" goes 2, 25, 256 and
        // stops with -1.
        if (value > kByteMax) return -1;
    }
    return value;
}

// The editor's text is parsed in the current mode and stored if it is a byte. With no edit open
// this returns true at once; empty text or an unchanged value also counts as taken.
bool CGrid::CommitEdit() {
    if (!editing_ || !IsDataCell(editCell_)) return true;
    const std::string text = host_.EditorText().substr(0, kEditTextLimit);
    host_.SetEditorText("");
    bool taken = true;
    if (!text.empty()) {
        CCell& cell = At(editCell_);
        const int value = hex_ ? ParseHex(text) : ParseDecimal(text);
        if (value != cell.GetValue()) {
            if (value < 0 || value > kByteMax) {
                host_.Beep();
                // Room for the typed text, the format, a cell text of at most 3 characters and the
                // null; resize then cuts the surplus.
                std::string why(text.size() + std::strlen(kNoByteRefusal) + 8, '\0');
                const int n =
                    std::snprintf(why.data(), why.size(), kNoByteRefusal, text.c_str(), cell.Text().c_str());
                why.resize(static_cast<std::size_t>(std::max(n, 0)));
                host_.ShowStatus(why);
                taken = false;
            } else {
                cell.SetValue(static_cast<std::uint8_t>(value));
                host_.Repaint();
            }
        }
    }
    // Reached on a refusal too, so the editor closes either way and the next commit has nothing to
    // refuse.
    editing_ = false;
    host_.HideEditor();
    return taken;
}

void CGrid::SetHex(bool hex) {
    // Must come before hex_ changes: "10" typed in hex means 16 and would be read as 10
    // afterwards.
    CommitEdit();
    hex_ = hex;
    for (CCell& cell : cells_) cell.SetHex(hex);
    host_.SetEditorHex(hex);
    host_.FocusEditor();
    host_.Repaint();
}

std::string CGrid::Copy() {
    if (!highlight_.Active() || drawn_.Empty()) return {};
    std::string text;
    for (int r = drawn_.top; r <= drawn_.bottom; ++r) {
        for (int c = drawn_.left; c <= drawn_.right; ++c) {
            // Decimal in both modes: cells 10 and 255 side by side give "10\t255\r\n".
            text += std::to_string(At({c, r}).GetValue());
            text += c < drawn_.right ? "\t" : "\r\n";
        }
    }
    if (text.size() > 2) host_.SetClipboardText(text);
    return text;
}

int CGrid::NextPasteToken(std::string_view text, std::size_t& pos, std::string& field) {
    field.clear();
    while (pos < text.size() && field.size() < kPasteFieldLimit &&
           static_cast<unsigned char>(text[pos]) >= kFirstPrintable) {
        field += text[pos++];
    }
    if (pos >= text.size()) return kPasteEnds;
    const char c = text[pos];
    if (c == kTab) {
        ++pos;
        return kRowGoesOn;
    }
    if (c == kCr && pos + 1 < text.size() && text[pos + 1] == kLf) {
        pos += 2;
        return kRowEnds;
    }
    if (c == kLf) {  // other Linux programs end their lines so
        ++pos;
        return kRowEnds;
    }
    return kPasteEnds;
}

// Fills cells to the right and downward from the selection's top-left corner, beyond the selection
// if the text is larger. At column 5, row 2, "1\t2\r\n3" puts 1 in (5, 2), 2 in (6, 2) and 3 in
// (5, 3). Fields that fall off the grid are skipped without a warning.
void CGrid::Paste() {
    if (drawn_.Empty()) return;
    const std::optional<std::string> text = host_.ClipboardText();
    if (!text) return;
    bool invalid = false;
    CellPos at{drawn_.left, drawn_.top};
    std::size_t pos = 0;
    std::string field;
    for (;;) {
        const int end = NextPasteToken(*text, pos, field);
        if (IsDataCell(at)) {
            // At most 3 digits pass, so stoi cannot overflow. SetValue's result is unused, so a
            // read-only cell keeps its value with no warning.
            if (IsDecimalText(field) && std::stoi(field) <= kByteMax) {
                At(at).SetValue(static_cast<std::uint8_t>(std::stoi(field)));
            } else if (!field.empty()) {
                // An empty field, such as the one after a final line end, is not an error and
                // leaves its cell alone.
                invalid = true;
            }
        }
        if (end == kRowGoesOn) {
            ++at.column;
        } else if (end == kRowEnds) {
            ++at.row;
            at.column = drawn_.left;
        } else {
            break;
        }
    }
    host_.Repaint();
    if (invalid) host_.ShowPasteWarning(kPasteWarningCaption, kPasteWarningText);
}

void CGrid::WriteBack() {
    // The result is not checked: after a refusal the cell still holds its earlier value, which the
    // loop then treats like any other.
    CommitEdit();
    for (int r = 1; r <= rows_; ++r) {
        for (int c = 1; c <= kColumns; ++c) {
            const CCell& cell = At({c, r});
            if (cell.IsChanged())
                buffer_[static_cast<std::size_t>(kColumns * (r - 1) + (c - 1))] = cell.GetValue();
        }
    }
}

}  // namespace murrowin
