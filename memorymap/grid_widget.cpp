/*
 * Connects Qt events to the grid: one widget paints the cells and forwards the mouse, the other is
 * the line edit that takes the keyboard. The edit can keep the focus even when it lies out of
 * view, so a key pressed with a cell selected reaches keyPressEvent, passes FilterEditorChar and,
 * once its character is in the text, lets the grid open the edit. Copy and paste keys go to the
 * grid's cells instead of the edit's text. Both widgets hold a plain grid_ pointer that may be
 * null, and then skip the grid.
 */
#include "memorymap/grid_widget.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "controls/common/dlu.h"
#include "controls/common/message_hook.h"

namespace murrowin {
namespace {

constexpr int kHiddenX = -100;
constexpr char32_t kCtrlC = 3;
constexpr char32_t kCtrlV = 22;
constexpr char32_t kCtrlX = 24;

// The character a key press types, with Ctrl+C/X/V (and the desktop's other copy, cut and paste
// keys, such as Shift+Insert) as their control codes, so that nothing unfiltered is pasted.
char32_t TypedChar(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) return kCtrlC;
    if (event->matches(QKeySequence::Cut)) return kCtrlX;
    if (event->matches(QKeySequence::Paste)) return kCtrlV;
    if ((event->modifiers() & Qt::ControlModifier) != 0) {
        switch (event->key()) {
        case Qt::Key_C: return kCtrlC;
        case Qt::Key_X: return kCtrlX;
        case Qt::Key_V: return kCtrlV;
        default: break;
        }
    }
    const QString text = event->text();
    // Keys without text, such as the arrows, give 0, which hands them to QLineEdit.
    if (text.size() != 1) return 0;
    return text.at(0).unicode();
}

}  // namespace

CCustomEdit::CCustomEdit(QWidget* parent) : QLineEdit(parent) {
    setObjectName(controls::TemplateChildName(202));
    // The standard menu's Paste and, with the next line, dropped text would put in characters that
    // never pass the key filter.
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    setFrame(false);
    setTextMargins(0, 0, 0, 0);
    setFont(controls::TemplateFont(font()));
    setMaxLength(kHexDigits);
    Hide();
}

void CCustomEdit::SetHex(bool hex) {
    hex_ = hex;
    setMaxLength(hex ? kHexDigits : kDecimalDigits);
}

void CCustomEdit::StartEdit(const QRect& rect) {
    setGeometry(rect);
    raise();
    setFocus(Qt::OtherFocusReason);
    // The caret goes after the text with nothing selected; otherwise the second digit could
    // replace the first one, which opened the edit.
    deselect();
    end(false);
}

// Moved out of sight at zero size instead of hidden, since a hidden widget cannot keep the
// keyboard focus and typing on a selected cell starts here.
void CCustomEdit::Hide() { setGeometry(kHiddenX, 0, 0, 0); }

void CCustomEdit::keyPressEvent(QKeyEvent* event) {
    const char32_t ch = TypedChar(event);
    if (ch == 0) {  // Enter, Escape, arrows, Delete: the edit's and the dialog's own handling
        QLineEdit::keyPressEvent(event);
        return;
    }
    const EditorChar filtered = FilterEditorChar(ch, hex_);
    switch (filtered.action) {
    case EditorKey::Copy:
        if (grid_ != nullptr) grid_->Copy();
        event->accept();
        return;
    case EditorKey::Paste:
        if (grid_ != nullptr) grid_->Paste();
        event->accept();
        return;
    case EditorKey::Drop: event->accept(); return;
    case EditorKey::Type: break;
    }
    // Selected text would be replaced by the character, so a full edit still accepts one then;
    // control characters such as Backspace are let through.
    if (filtered.ch >= U' ' && text().size() >= maxLength() && !hasSelectedText()) {
        controls::Beep();
        if (onRefused_) {
            onRefused_(hex_ ? QStringLiteral("A byte has at most %1 hex digits.").arg(kHexDigits)
                            : QStringLiteral("A byte has at most %1 decimal digits.").arg(kDecimalDigits));
        }
        event->accept();
        return;
    }
    if (filtered.ch == U'\b' || filtered.ch >= U' ') {
        if (filtered.ch >= U' ') {
            // Inserts the filtered character, not the event's, so a typed "a" arrives as "A".
            insert(QString(QChar(static_cast<char16_t>(filtered.ch))));
        } else {
            QLineEdit::keyPressEvent(event);
        }
        // Told after the text has changed, because BeginEdit fills in the cell's value when the
        // editor is empty: typing 7 starts from "7", while a Backspace that leaves nothing starts
        // from the old value.
        if (grid_ != nullptr) grid_->OnEditorChar();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CCustomEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void CCustomEdit::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {  // no X11 selection paste past the filter
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

CGridView::CGridView(QWidget* parent, CommandHandler onCommand)
    : QWidget(parent), onCommand_(std::move(onCommand)) {
    setObjectName(QStringLiteral("grid"));
    setFont(controls::TemplateFont(font()));
}

void CGridView::paintEvent(QPaintEvent*) {
    if (grid_ == nullptr) return;
    QPainter p(this);
    const QPalette& pal = palette();
    for (const CCell& cell : grid_->Cells()) {
        const QRect r(cell.X(), cell.Y(), cell.Width(), cell.Height());
        // A 32 x 18 cell leaves 27 x 15 for text, starting 3 pixels down.
        const QRect textRect(r.x(), r.y() + kTextInsetTop, r.width() - kTextInsetRight,
                             r.height() - kTextInsetTop);
        if (cell.Kind() == CellKind::Header) {
            // Bevel: light along the left and top edges, shadow along the right and bottom.
            p.setPen(pal.color(QPalette::Light));
            p.drawLine(r.left(), r.bottom(), r.left(), r.top());
            p.drawLine(r.left(), r.top(), r.right(), r.top());
            p.setPen(pal.color(QPalette::Dark));
            p.drawLine(r.right(), r.top(), r.right(), r.bottom());
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            if (cell.ShowsText()) {
                p.setPen(pal.color(QPalette::WindowText));
                p.drawText(textRect, Qt::AlignRight | Qt::AlignTop, QString::fromStdString(cell.Text()));
            }
            continue;
        }
        p.fillRect(r, cell.IsSelected() ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        QColor text;
        if (cell.IsSelected()) {
            text = cell.IsChanged() ? QColor(kChangedSelectedText) : pal.color(QPalette::HighlightedText);
        } else {
            text = cell.IsChanged() ? QColor(kChangedText) : pal.color(QPalette::Text);
        }
        p.setPen(text);
        p.drawText(textRect, Qt::AlignRight | Qt::AlignTop, QString::fromStdString(cell.Text()));
    }
}

void CGridView::mousePressEvent(QMouseEvent* event) {
    if (grid_ != nullptr && event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        grid_->OnLButtonDown(pos.x(), pos.y());
    }
    event->accept();
}

void CGridView::mouseMoveEvent(QMouseEvent* event) {
    // No button test is needed, as the grid ignores moves unless a drag is on. Positions may lie
    // outside the view while the button is held; the grid clips them.
    if (grid_ != nullptr) {
        const QPoint pos = event->position().toPoint();
        grid_->OnMouseMove(pos.x(), pos.y());
    }
    event->accept();
}

void CGridView::mouseReleaseEvent(QMouseEvent* event) {
    if (grid_ != nullptr && event->button() == Qt::LeftButton) grid_->EndDrag();
    if (event->button() == Qt::RightButton) ShowContextMenu(event->position().toPoint());
    event->accept();
}

void CGridView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt sends this in place of the second press, so no new drag or selection begins.
    if (grid_ != nullptr && event->button() == Qt::LeftButton) {
        const QPoint pos = event->position().toPoint();
        grid_->OnLButtonDblClk(pos.x(), pos.y());
    }
    event->accept();
}

void CGridView::ShowContextMenu(const QPoint& pos) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("gridMenu"));
    for (const MenuItem& item : kContextMenu) {
        if (item.id == kSeparator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromLatin1(item.text));
        action->setObjectName(controls::TemplateChildName(item.id));
        action->setData(item.id);
        action->setEnabled(item.enabled);
    }
    // Blocks until the menu closes and returns null when nothing was picked; disabled items cannot
    // be picked, so Undo, Cut and Delete do not arrive from here.
    QAction* chosen = menu.exec(mapToGlobal(pos));
    if (chosen != nullptr && onCommand_) onCommand_(chosen->data().toInt());
}

}  // namespace murrowin
