/*
 * Arranges a table, its header, a scroll bar and a status bar, and gathers input in one class: the
 * list passes keys, wheel steps and right clicks to its CListWindow, which scrolls, runs commands
 * or opens the menu. Layout sets the geometry, scrolls to the end on request and refreshes the
 * status text, so resizing, column changes and scrolling all end there. columns_ holds the wanted
 * widths: BuildColumns pushes them to the header and OnSectionResized takes the user's changes
 * back. A derived window adds its columns and sets a model before it calls BuildColumns. Keys with
 * no scrolling or clearing role feed a typed code whose progress all list windows share.
 */
#include "views/windows/list_window.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QStatusBar>
#include <QWheelEvent>

#include <algorithm>
#include <cctype>

namespace views {
namespace {

// One position for every list window: the code may be typed into any of them.
int g_modeKeyPosition = 0;

// Rows get room for the 16-pixel icons and a little air.
constexpr int kIconSize = 16;
// Added to the taller of icon and font: a font 13 pixels high gives rows of 16 + 4 = 20, one of 18
// gives 22.
constexpr int kRowPadding = 4;
constexpr double kListFontPoints = 8.0;

// Pressing Alt sends a key event of its own. These keys are passed over so that Alt can be
// released and pressed again between the letters of the code.
bool IsModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_unknown: return true;
    default: return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Header, scroll bar, list

CHistoryHeaderCtrl::CHistoryHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setMinimumSectionSize(kMinimumColumnWidth);
    setSectionsClickable(true);
    setHighlightSections(false);
    setSectionResizeMode(QHeaderView::Interactive);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setFixedHeight(kHeaderHeight);
}

void CHistoryHeaderCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) buttonDown_ = true;
    QHeaderView::mousePressEvent(event);
}

void CHistoryHeaderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) buttonDown_ = false;
    QHeaderView::mouseReleaseEvent(event);
}

CListWindowScrollBars::CListWindowScrollBars(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent) {}

// Only the thickness is replaced; the length stays as the style gives it.
QSize CListWindowScrollBars::sizeHint() const {
    QSize size = QScrollBar::sizeHint();
    if (orientation() == Qt::Vertical)
        size.setWidth(kScrollBarWidth);
    else
        size.setHeight(kScrollBarWidth);
    return size;
}

CHistoryListCtrl::CHistoryListCtrl(CListWindow& owner, QWidget* parent) : QTableView(parent), owner_(owner) {
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Scrolling per item makes the scroll bar's value a row number, which ScrollBy and the paging
    // keys count on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setShowGrid(false);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setAlternatingRowColors(true);
    setCornerButtonEnabled(false);
    setIconSize(QSize(kIconSize, kIconSize));
    setTabKeyNavigation(false);
    // Keys reach the list when its window is activated; a click moves no focus.
    setFocusPolicy(Qt::TabFocus);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lowered first, so that a style's larger minimum cannot override the row height set next.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(std::max(kIconSize, fontMetrics().height()) + kRowPadding);
}

// The table's own handler is not called, so a click neither selects nor drags. The menu opens on
// the press.
void CHistoryListCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) owner_.ShowContextMenu(event->globalPosition().toPoint());
    event->accept();
}

void CHistoryListCtrl::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void CHistoryListCtrl::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void CHistoryListCtrl::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
// Swallowed because the press has already opened the menu; the same click must not ask for a
// second one.
void CHistoryListCtrl::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void CHistoryListCtrl::focusInEvent(QFocusEvent* event) {
    // The item view would make the first cell current (and draw its focus
    // frame); rows here are never current or selected.
    QAbstractScrollArea::focusInEvent(event);
}

void CHistoryListCtrl::wheelEvent(QWheelEvent* event) {
    // One row per notch; forward (away from the user) goes to older rows.
    wheelRemainder_ += event->angleDelta().y();
    // Fine-grained wheels send parts of a step, so the rest is carried over: two and a half steps
    // scroll two rows and keep the half. Division rounds towards zero, so the rest keeps its sign
    // and both directions behave alike.
    const int notches = wheelRemainder_ / kWheelStep;
    wheelRemainder_ -= notches * kWheelStep;
    if (notches != 0) owner_.ScrollBy(-notches);
    event->accept();
}

void CHistoryListCtrl::keyPressEvent(QKeyEvent* event) {
    owner_.OnKeyDown(event);
    // Accepted even when the window has no use for the key, so that it does not travel on to a
    // parent widget.
    event->accept();
}

// ---------------------------------------------------------------------------
// List window

CListWindow::CListWindow(QWidget* parent) : QWidget(parent) {
    // The column widths are laid out for the small dialog font.
    QFont small = font();
    small.setPointSizeF(kListFontPoints);
    // Set before the children are made: they inherit the font, and the list measures its row
    // height from it while it is constructed.
    setFont(small);
    list_ = new CHistoryListCtrl(*this, this);
    header_ = new CHistoryHeaderCtrl(list_);
    list_->setHorizontalHeader(header_);
    vbar_ = new CListWindowScrollBars(Qt::Vertical, list_);
    list_->setVerticalScrollBar(vbar_);
    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(true);
    statusLabel_ = new QLabel(statusBar_);
    statusBar_->addWidget(statusLabel_, 1);
    // Giving the window focus puts it on the list, which takes none from clicks.
    setFocusProxy(list_);
    QObject::connect(
        header_, &QHeaderView::sectionResized, this,
        [this](int logical, int oldSize, int newSize) { OnSectionResized(logical, oldSize, newSize); });
}

CListWindow::~CListWindow() = default;

// Columns beyond kMaxColumns are dropped without notice. A new column has no effect on the header
// until BuildColumns runs.
void CListWindow::AddColumn(std::string title, bool visible, int width) {
    if (columns_.size() >= kMaxColumns) return;
    columns_.push_back(ListColumn{std::move(title), visible, width});
}

int CListWindow::FullWidth() const {
    // Starts with the scroll bar and the frame on both sides; visible columns of 57, 120 and 200
    // then add 377.
    int width = kScrollBarWidth + 2 * list_->frameWidth();
    for (const ListColumn& column : columns_)
        if (column.visible) width += column.width;
    return width;
}

void CListWindow::BuildColumns() {
    // Resizing a section signals at once. Without this flag each step would write a width back
    // into columns_ and lay out the window again.
    building_ = true;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        const int section = static_cast<int>(i);
        // The header has no more sections than the model has columns, and none without a model.
        // The remaining widths wait in columns_ for a later call.
        if (section >= header_->count()) break;
        header_->resizeSection(section, std::max(kMinimumColumnWidth, columns_[i].width));
        list_->setColumnHidden(section, !columns_[i].visible);
    }
    building_ = false;
    Layout(false);
}

void CListWindow::OnSectionResized(int logicalIndex, int, int newSize) {
    if (building_ || logicalIndex < 0 || static_cast<std::size_t>(logicalIndex) >= columns_.size()) return;
    if (newSize < kMinimumColumnWidth) {
        // This signals again with the minimum width; that inner call stores the width and lays
        // out, so the outer one just returns.
        header_->resizeSection(logicalIndex, kMinimumColumnWidth);
        return;
    }
    columns_[static_cast<std::size_t>(logicalIndex)].width = newSize;
    Layout(false);
}

// Only refreshes the layout and the status text. Removing the rows is up to the derived window,
// which calls this afterwards.
void CListWindow::Clear() { Layout(false); }

void CListWindow::OnCommand(int command) {
    switch (command) {
    case kCommandCopy: Copy(); break;
    case kCommandClear: Clear(); break;
    case kCommandSave: Save(); break;
    default: break;
    }
}

void CListWindow::Layout(bool scrollToEnd) {
    const int w = width();
    const int h = height();
    // Never taller than the window: with a height of 10 and a wish of 22 the status bar gets 10
    // and the list 0.
    const int statusHeight = std::clamp(statusBar_->sizeHint().height(), 0, h);
    statusBar_->setGeometry(0, h - statusHeight, w, statusHeight);
    // A window too low for the whole header gives the header what is left.
    const int headerHeight = h >= kFullHeaderMinimumHeight ? kHeaderHeight : std::max(0, h - kHeaderHeight);
    header_->setFixedHeight(headerHeight);
    list_->setGeometry(0, 0, w, std::max(0, h - statusHeight));
    // Has to follow the new geometry, since the last scroll position depends on how many rows fit.
    if (scrollToEnd) list_->scrollToBottom();
    UpdateStatusText();
}

int CListWindow::RowCount() const { return list_->model() ? list_->model()->rowCount() : 0; }

int CListWindow::RowsPerPage() const {
    const int rowHeight = std::max(1, list_->verticalHeader()->defaultSectionSize());
    // Counts whole rows: 250 pixels at 20 each give 12. At least 1, so that the paging keys still
    // move in a very low window.
    return std::max(1, list_->viewport()->height() / rowHeight);
}

int CListWindow::ScrollPosition() const { return vbar_->value(); }

void CListWindow::ScrollBy(int rows) {
    const int position = vbar_->value();
    // At the end it is heading for, the list stays as it is and no layout is done. Overshooting is
    // harmless: from row 2, going up 12 asks for -10 and the scroll bar stops at 0.
    if ((rows > 0 && position < vbar_->maximum()) || (rows < 0 && position > 0)) {
        vbar_->setValue(position + rows);
        Layout(false);
    }
}

void CListWindow::OnKeyDown(QKeyEvent* event) {
    const int page = RowsPerPage();
    switch (event->key()) {
    case Qt::Key_PageUp: ScrollBy(-page); break;
    case Qt::Key_PageDown: ScrollBy(page); break;
    case Qt::Key_End: Layout(true); break;
    case Qt::Key_Home:
        vbar_->setValue(0);
        Layout(false);
        break;
    case Qt::Key_Left:
    // Left and Right also move by rows, as the list has no horizontal scrolling.
    case Qt::Key_Up: ScrollBy(-1); break;
    case Qt::Key_Right:
    case Qt::Key_Down: ScrollBy(1); break;
    // Clear is virtual, so a derived window can ask before anything is removed.
    case Qt::Key_Delete: Clear(); break;
    // The keys handled above do not reach the code tracking, so scrolling between two letters
    // leaves the progress as it was.
    default: TrackModeKeySequence(event->key(), event->modifiers()); break;
    }
}

void CListWindow::keyPressEvent(QKeyEvent* event) {
    OnKeyDown(event);
    event->accept();
}

void CListWindow::TrackModeKeySequence(int key, Qt::KeyboardModifiers modifiers) {
    if (IsModifierKey(key)) return;
    const std::string code = AccessCode();
    // Alt has to be down for each letter. An empty code never matches and also drops any progress.
    if (!(modifiers & Qt::AltModifier) || code.empty()) {
        g_modeKeyPosition = 0;
        return;
    }
    // The code is fetched anew at each key and may have become shorter: position 5 in a code of 4
    // characters starts over.
    if (static_cast<std::size_t>(g_modeKeyPosition) >= code.size()) g_modeKeyPosition = 0;
    const auto expected = static_cast<unsigned char>(code[static_cast<std::size_t>(g_modeKeyPosition)]);
    // Qt's key values for letters are the upper-case character codes, so the case of the code does
    // not matter. The unsigned char above keeps toupper within its valid range.
    if (key != std::toupper(expected)) {
        // A wrong key is not tried as a new first letter: for "abc", typing a, a, b, c does not
        // complete the code.
        g_modeKeyPosition = 0;
        return;
    }
    if (static_cast<std::size_t>(++g_modeKeyPosition) < code.size()) return;
    // Reset before the handler runs, because it may open a message and let further keys arrive
    // meanwhile.
    g_modeKeyPosition = 0;
    OnAccessCodeTyped();
}

int CListWindow::ModeKeyPosition() { return g_modeKeyPosition; }
void CListWindow::ResetModeKeyPosition() { g_modeKeyPosition = 0; }

void CListWindow::ShowContextMenu(const QPoint& globalPos) {
    // popup returns at once, so the menu has to outlive this call as a member. Assigning a new one
    // deletes the previous menu with its actions and their connections.
    menu_ = std::make_unique<QMenu>();
    QObject::connect(menu_->addAction(kMenuCopy), &QAction::triggered, this,
                     [this] { OnCommand(kCommandCopy); });
    QObject::connect(menu_->addAction(kMenuClear), &QAction::triggered, this,
                     [this] { OnCommand(kCommandClear); });
    menu_->addSeparator();
    QObject::connect(menu_->addAction(kMenuSave), &QAction::triggered, this,
                     [this] { OnCommand(kCommandSave); });
    menu_->popup(globalPos);
}

// A dismissed menu stays in menu_ until the next one replaces it, so only a visible one is
// reported.
QMenu* CListWindow::ContextMenu() const { return menu_ && menu_->isVisible() ? menu_.get() : nullptr; }

void CListWindow::SetStatusText(const QString& text) { statusLabel_->setText(text); }
QString CListWindow::StatusText() const { return statusLabel_->text(); }

void CListWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Resizing does not jump to the newest rows; the reader keeps the place.
    Layout(false);
}

}  // namespace views
