#pragma once

// A list window: a header, a list that draws only the rows it shows, a
// vertical scroll bar shown only when the rows overflow, and a status bar.
// It keeps the column table, scrolls by keys, wheel and bar, and offers the
// context menu "Copy", "Clear History", "Save History...", whose commands a
// derived window implements. It also carries the maker's hidden switch to its
// service mode: the access code typed with Alt held.
//
// GUI thread only.

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QStatusBar;

namespace views {

inline constexpr int kScrollBarWidth = 16;
inline constexpr int kHeaderHeight = 20;
// Below this client height the header shrinks instead of the list going negative.
inline constexpr int kFullHeaderMinimumHeight = 40;
inline constexpr int kMinimumColumnWidth = 30;
inline constexpr std::size_t kMaxColumns = 20;
inline constexpr int kWheelStep = 120;  // one notch of a standard wheel

// Commands of the context menu.
enum ListCommand : int { kCommandCopy = 0, kCommandClear = 1, kCommandSave = 2 };
inline constexpr const char* kMenuCopy = "Copy";
inline constexpr const char* kMenuClear = "Clear History";
inline constexpr const char* kMenuSave = "Save History...";

struct ListColumn {
    std::string title;
    bool visible = true;
    int width = 0;
};

class CListWindow;

// The header: columns keep at least the minimum width; a right-button release
// does nothing.
class CHistoryHeaderCtrl final : public QHeaderView {
public:
    explicit CHistoryHeaderCtrl(QWidget* parent);
    bool IsButtonDown() const { return buttonDown_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool buttonDown_ = false;
};

// The vertical scroll bar, 16 pixels wide.
class CListWindowScrollBars final : public QScrollBar {
public:
    CListWindowScrollBars(Qt::Orientation orientation, QWidget* parent);
    QSize sizeHint() const override;
};

// The list: left clicks select nothing and leave the focus where it is, a
// right press opens the context menu, the wheel scrolls by rows, and keys go
// to the list window.
class CHistoryListCtrl final : public QTableView {
public:
    CHistoryListCtrl(CListWindow& owner, QWidget* parent);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    CListWindow& owner_;
    int wheelRemainder_ = 0;
};

class CListWindow : public QWidget {
public:
    explicit CListWindow(QWidget* parent = nullptr);
    ~CListWindow() override;

    // ---- column table ----
    // Appends a column (a 21st and later are ignored).
    void AddColumn(std::string title, bool visible, int width);
    const std::vector<ListColumn>& Columns() const { return columns_; }
    // The width that shows every visible column and the scroll bar.
    int FullWidth() const;
    // Gives the header the table's titles, widths and visibility.
    void BuildColumns();

    // ---- commands (the base does nothing but lay the rows out again) ----
    virtual void Copy() {}
    virtual void Clear();
    virtual void Save() {}
    virtual void UpdateStatusText() {}
    void OnCommand(int command);

    // ---- layout and scrolling ----
    // Places the list, the header and the status bar; with scrollToEnd the
    // last page shows.
    void Layout(bool scrollToEnd);
    // Scrolls by rows (negative: towards older rows); nothing at the end
    // scrolling on, or at the top scrolling back.
    void ScrollBy(int rows);
    int RowsPerPage() const;
    int ScrollPosition() const;
    int RowCount() const;
    void OnKeyDown(QKeyEvent* event);

    // ---- context menu ----
    // Opens the menu at a screen position (it stays open until a choice or a
    // click elsewhere).
    void ShowContextMenu(const QPoint& globalPos);
    QMenu* ContextMenu() const;  // the open menu, or null

    // ---- hidden service-mode switch ----
    // A key of the window: letters typed with Alt held advance through the
    // access code, anything else starts it again; keys that are only
    // modifiers are ignored. The position is shared by every list window.
    void TrackModeKeySequence(int key, Qt::KeyboardModifiers modifiers);
    static int ModeKeyPosition();
    static void ResetModeKeyPosition();

    CHistoryListCtrl* List() const { return list_; }
    CHistoryHeaderCtrl* Header() const { return header_; }
    CListWindowScrollBars* VerticalBar() const { return vbar_; }
    QStatusBar* StatusBar() const { return statusBar_; }
    QString StatusText() const;

protected:
    void SetStatusText(const QString& text);
    // The code the hidden switch listens for (empty: none).
    virtual std::string AccessCode() const { return {}; }
    // The whole code was typed.
    virtual void OnAccessCodeTyped() {}

    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void OnSectionResized(int logicalIndex, int oldSize, int newSize);

    std::vector<ListColumn> columns_;
    CHistoryListCtrl* list_ = nullptr;
    CHistoryHeaderCtrl* header_ = nullptr;
    CListWindowScrollBars* vbar_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    std::unique_ptr<QMenu> menu_;
    bool building_ = false;
};

}  // namespace views
