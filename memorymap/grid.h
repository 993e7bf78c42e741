#pragma once
// The byte grid of the "Memory Map" dialog, without widgets: 16 columns of bytes in whole rows,
// a header row of column digits and a header column of row offsets, the selection, the in-place
// edit, copy and paste as tab-separated decimal text and the write-back of changed bytes.
//
// Cell (column, row) with column 0 and row 0 the headers; data cell (c, r) shows byte
// 16 x (r - 1) + (c - 1). Everything the grid needs from its window (beeps, the editor widget,
// the clipboard, repaints, the paste warning) goes through IGridHost, so the grid runs headless.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace murrowin {

inline constexpr int kColumns = 16;
inline constexpr int kCellWidth = 32;
inline constexpr int kCellHeight = 18;
inline constexpr int kReadOnlyBytes = 11;  // bytes 0..10 are never edited
inline constexpr int kMinShownRows = 3;    // the window is never lower than three rows
inline constexpr int kTextInsetRight = 5;  // text right-aligned this far inside the cell
inline constexpr int kTextInsetTop = 3;
inline constexpr std::size_t kEditTextLimit = 19;    // characters of the editor a commit reads
inline constexpr std::size_t kPasteFieldLimit = 10;  // a longer pasted field ends the paste
inline constexpr std::size_t kDecimalDigitsMax = 3;
inline constexpr int kByteMax = 255;

// Why an edit is refused: a read-only byte (its index), a value that is no byte (the text typed,
// then the value the cell keeps, as the cell shows it).
inline constexpr const char* kReadOnlyRefusal = "Byte %d cannot be changed: bytes 0 to 10 are read-only.";
inline constexpr const char* kNoByteRefusal = "\"%s\" is not a byte (0 to 255): the cell keeps %s.";

inline constexpr const char* kPasteWarningCaption = "E2 Map";
inline constexpr const char* kPasteWarningText =
    "Some of the pasted data was ignored because it was invalid.\n\n"
    "Ensure that all source values are decimal and in the range 0-255.";

// The popup menu of the grid: built anew at every right click.
inline constexpr int kCmdUndo = 1024;
inline constexpr int kCmdCut = 1026;
inline constexpr int kCmdCopy = 1027;
inline constexpr int kCmdPaste = 1028;
inline constexpr int kCmdDelete = 1029;
inline constexpr int kCmdSelectAll = 1031;
inline constexpr int kSeparator = 0;

struct MenuItem {
    int id;  // kSeparator: a separator line
    const char* text;
    bool enabled;
};
inline constexpr std::array<MenuItem, 8> kContextMenu{{
    {kCmdUndo, "&Undo", false},
    {kSeparator, "", false},
    {kCmdCut, "Cu&t", false},
    {kCmdCopy, "&Copy", true},
    {kCmdPaste, "&Paste", true},
    {kCmdDelete, "&Delete", false},
    {kSeparator, "", false},
    {kCmdSelectAll, "Select &All", true},
}};

struct CellPos {
    int column = 0;
    int row = 0;
    friend bool operator==(const CellPos&, const CellPos&) = default;
};

// Inclusive bounds; empty when left > right or top > bottom.
struct CellRect {
    int left = 1;
    int top = 1;
    int right = 0;
    int bottom = 0;
    [[nodiscard]] bool Empty() const { return left > right || top > bottom; }
    [[nodiscard]] bool Contains(CellPos p) const {
        return !Empty() && p.column >= left && p.column <= right && p.row >= top && p.row <= bottom;
    }
    friend bool operator==(const CellRect&, const CellRect&) = default;
};

// What the grid's window does for it.
class IGridHost {
public:
    virtual void Beep() = 0;
    // Why the last edit was refused, where the user reads it; "" clears it.
    virtual void ShowStatus(std::string_view text) = 0;
    virtual void Repaint() = 0;
    virtual void ShowPasteWarning(std::string_view caption, std::string_view text) = 0;
    // The clipboard's text; nullopt when it holds none or cannot be opened.
    virtual std::optional<std::string> ClipboardText() = 0;
    virtual void SetClipboardText(const std::string& text) = 0;
    // The in-place editor: its text, placed over a cell (focused, caret after the text), hidden.
    virtual std::string EditorText() = 0;
    virtual void SetEditorText(const std::string& text) = 0;
    virtual void ShowEditor(int x, int y, int width, int height) = 0;
    virtual void HideEditor() = 0;
    virtual void FocusEditor() = 0;
    virtual void SetEditorHex(bool hex) = 0;

protected:
    ~IGridHost() = default;
};

enum class CellKind { Header = 0, ReadOnly = 1, Editable = 2 };

class CCell {
public:
    void SetPosition(int x, int y) {
        x_ = x;
        y_ = y;
    }
    void SetSize(int width, int height) {
        width_ = width;
        height_ = height;
    }
    void SetKind(CellKind kind) { kind_ = kind; }
    void InitValue(std::uint8_t value) {
        value_ = value;
        initial_ = value;
        changed_ = false;
    }
    [[nodiscard]] bool IsEditable() const { return kind_ == CellKind::Editable; }
    // Ignored (false) unless the cell is editable; the changed flag compares with the first value.
    bool SetValue(std::uint8_t value);
    void SetShowText(bool show) { showText_ = show; }
    void SetHex(bool hex) { hex_ = hex; }
    void Select(bool selected) { selected_ = selected; }

    [[nodiscard]] bool IsSelected() const { return selected_; }
    [[nodiscard]] bool IsChanged() const { return changed_; }
    [[nodiscard]] std::uint8_t GetValue() const { return value_; }
    [[nodiscard]] std::uint8_t InitialValue() const { return initial_; }
    [[nodiscard]] CellKind Kind() const { return kind_; }
    [[nodiscard]] bool ShowsText() const { return showText_; }
    [[nodiscard]] bool Hex() const { return hex_; }
    [[nodiscard]] int X() const { return x_; }
    [[nodiscard]] int Y() const { return y_; }
    [[nodiscard]] int Width() const { return width_; }
    [[nodiscard]] int Height() const { return height_; }
    // The text drawn: a header "%X"; a data cell two hexadecimal digits or "%d"; "" when none.
    [[nodiscard]] std::string Text() const;

private:
    int width_ = kCellWidth;
    int height_ = kCellHeight;
    int x_ = 0;
    int y_ = 0;
    CellKind kind_ = CellKind::Header;
    std::uint8_t value_ = 0;
    std::uint8_t initial_ = 0;
    bool hex_ = true;
    bool showText_ = false;
    bool selected_ = false;
    bool changed_ = false;
};

// The selection as the mouse makes it.
class CHighlight {
public:
    enum class Mode { Fixed = 0, Rows = 1, Columns = 2, Cells = 3 };

    void SetRect(const CellRect& rect, Mode mode);
    void Start(CellPos cell, Mode mode);
    void Clear();
    void Extend(CellPos cell);

    [[nodiscard]] bool Active() const { return active_; }
    [[nodiscard]] Mode GetMode() const { return mode_; }
    [[nodiscard]] CellPos Anchor() const { return anchor_; }
    [[nodiscard]] CellPos Current() const { return current_; }
    // Anchor and current as left <= right, top <= bottom.
    [[nodiscard]] CellRect Normalised() const;

private:
    CellPos anchor_;
    CellPos current_;
    bool active_ = false;
    Mode mode_ = Mode::Cells;
};

// What the editor's key filter does with a typed character.
enum class EditorKey { Copy, Paste, Type, Drop };
struct EditorChar {
    EditorKey action;
    char32_t ch;  // uppercased, for Type
};
// Ctrl+C and Ctrl+X copy, Ctrl+V pastes; other control characters and 0-9 are typed, as are
// A-F (uppercased) in hex mode; everything else is dropped.
[[nodiscard]] EditorChar FilterEditorChar(char32_t ch, bool hex);

class CGrid {
public:
    // The caller's bytes stay the caller's: read here, written only by WriteBack. Only whole rows
    // of 16 are shown, so a buffer shorter than 16 bytes has no data row.
    CGrid(std::span<std::uint8_t> buffer, int originX, int originY, IGridHost& host);
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    // Mouse, in the owner's coordinates.
    void OnLButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void EndDrag() { dragging_ = false; }
    void OnLButtonDblClk(int x, int y);

    // Puts the selection on the clipboard (when the text is longer than 2 characters) and returns
    // its text; "" without a selection.
    std::string Copy();
    void Paste();
    void SelectAll();
    void SetHex(bool hex);
    // Commits an open edit, then stores the changed cells, and only those, into the buffer.
    void WriteBack();

    // After the editor took a character.
    void OnEditorChar();
    void BeginEdit();
    // False when the value typed was refused (the cell keeps its value and the host says why).
    bool CommitEdit();

    [[nodiscard]] CellPos HitTest(int x, int y) const;
    [[nodiscard]] int CellIndex(CellPos p) const { return (kColumns + 1) * p.row + p.column; }
    [[nodiscard]] bool IsDataCell(CellPos p) const {
        return p.column >= 1 && p.column <= kColumns && p.row >= 1 && p.row <= rows_;
    }

    // One or two characters 0-9/A-F (a-f too); -1 for another length, 0 for another character.
    [[nodiscard]] static int ParseHex(std::string_view text);
    // 1 to 3 decimal digits.
    [[nodiscard]] static bool IsDecimalText(std::string_view text);
    // The next field of pasted text from pos: 9 when a TAB follows (the row goes on), 10 after a
    // CR LF or a lone LF (the row ends), 0 at the end of the text, a lone CR, another control
    // character or an eleventh character (the paste ends).
    static int NextPasteToken(std::string_view text, std::size_t& pos, std::string& field);

    [[nodiscard]] int Rows() const { return rows_; }
    [[nodiscard]] int Size() const { return static_cast<int>(buffer_.size()); }
    [[nodiscard]] int OriginX() const { return originX_; }
    [[nodiscard]] int OriginY() const { return originY_; }
    [[nodiscard]] bool Hex() const { return hex_; }
    [[nodiscard]] const CCell& Cell(CellPos p) const {
        return cells_.at(static_cast<std::size_t>(CellIndex(p)));
    }
    [[nodiscard]] const std::vector<CCell>& Cells() const { return cells_; }
    [[nodiscard]] const CHighlight& Highlight() const { return highlight_; }
    // The selected data cells (empty when none).
    [[nodiscard]] const CellRect& Selection() const { return drawn_; }
    [[nodiscard]] bool IsEditing() const { return editing_; }
    [[nodiscard]] CellPos EditCell() const { return editCell_; }
    [[nodiscard]] bool IsDragging() const { return dragging_; }
    // Width of the cells and the client height the owner takes (the grid with a margin of the
    // origin around it, at least three rows high).
    [[nodiscard]] int Width() const { return (kColumns + 1) * kCellWidth; }
    [[nodiscard]] int FitHeight() const;

private:
    CCell& At(CellPos p) { return cells_.at(static_cast<std::size_t>(CellIndex(p))); }
    void UpdateSelection();
    [[nodiscard]] int ParseDecimal(std::string_view text) const;

    std::span<std::uint8_t> buffer_;
    int rows_;
    int originX_;
    int originY_;
    IGridHost& host_;
    std::vector<CCell> cells_;
    CHighlight highlight_;
    CellRect drawn_;
    bool hex_ = true;
    bool dragging_ = false;
    bool editing_ = false;
    CellPos editCell_;
};

}  // namespace murrowin
