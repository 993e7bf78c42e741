/*
 * Turns Qt's mouse, key and model events into calls on core_, which decides what is selected, and
 * paints the result from state bits held in the items' data. A left press sets gesture_, and later
 * moves and the release turn it into a click, a drag or a rubber band. The core calls back into
 * this class to walk and mark items and to announce caret changes. The delegate reads the same
 * bits and passes label edits to the tree's edit hooks. Because the core holds bare item pointers,
 * it is told to forget items before they are deleted.
 */
#include "shell/trees/multi_tree.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cstdlib>

namespace shell {

namespace {
constexpr int kIconMargin = 4;
constexpr int kLabelMargin = 6;
constexpr int kCutAlpha = 110;
}  // namespace

// Draws the tree's own selection, focus and cut marks, and runs the label
// editor for the tree's BeginLabelEdit / EndLabelEdit.
class CMultiTreeDelegate : public QStyledItemDelegate {
public:
    static constexpr int kMaxLabelLength = 259;

    explicit CMultiTreeDelegate(CMultiTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        QTreeWidgetItem* item = tree_->itemFromIndex(index);
        if (item == nullptr) return;
        const unsigned state = tree_->StoredState(item);
        // The view's own flags go first: its current index merely follows the caret, and its
        // selection model is not where the selection is kept.
        option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        // Selected items stay highlighted when the tree has no focus.
        if ((state & kItemSelected) != 0) option->state |= QStyle::State_Selected | QStyle::State_Active;
        // The style's focus look needs a focused tree; the dotted frame drawn in paint does not.
        if (item == tree_->GetCaretItem() && tree_->hasFocus()) option->state |= QStyle::State_HasFocus;
        if ((state & kItemCut) != 0) {
            QColor dim = option->palette.color(QPalette::Text);
            dim.setAlpha(kCutAlpha);
            option->palette.setColor(QPalette::Text, dim);
            option->palette.setColor(QPalette::HighlightedText, dim);
            option->icon = QIcon(option->icon.pixmap(tree_->iconSize(), QIcon::Disabled));
        }
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        QTreeWidgetItem* item = tree_->itemFromIndex(index);
        if (item != nullptr && item == tree_->GetCaretItem()) {
            // The focus frame, drawn by the tree itself so that it shows with any style.
            painter->save();
            QPen pen(option.palette.color(QPalette::Highlight).darker(), 1, Qt::DotLine);
            painter->setPen(pen);
            // A one pixel pen makes drawRect reach one pixel past the given width and height, so a
            // row of 100 by 18 needs 99 by 17 to stay inside its own area.
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& index) const override {
        QTreeWidgetItem* item = tree_->itemFromIndex(index);
        QString text;
        if (item == nullptr || !tree_->BeginLabelEdit(item, text)) return nullptr;
        auto* editor = new QLineEdit(parent);
        editor->setMaxLength(kMaxLabelLength);
        editor->setText(text);
        // Records whether this edit has been reported. setModelData and destroyEditor both test
        // it, so EndLabelEdit runs at most once per editor.
        editor->setProperty("quorellCommitted", false);
        return editor;
    }
    // Left empty so that the view cannot replace the text from BeginLabelEdit, or what the user
    // has typed, with the item's own text.
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        QTreeWidgetItem* item = tree_->itemFromIndex(index);
        if (line == nullptr || item == nullptr || line->property("quorellCommitted").toBool()) return;
        line->setProperty("quorellCommitted", true);
        tree_->EndLabelEdit(item, line->text(), true);
    }
    // An editor that goes away without a commit, for instance after Escape, is reported as refused
    // with an empty text. The item is null when the index no longer leads to one.
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        if (!editor->property("quorellCommitted").toBool()) {
            editor->setProperty("quorellCommitted", true);
            tree_->EndLabelEdit(tree_->itemFromIndex(index), QString(), false);
        }
        QStyledItemDelegate::destroyEditor(editor, index);
    }

private:
    CMultiTree* tree_;
};

CMultiTree::CMultiTree(QWidget* parent) : QTreeWidget(parent), core_(*this, *this) {
    setHeaderHidden(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // ToContent adds the scroll bar values to pixel positions, which works only while the bars
    // count pixels and not rows.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setExpandsOnDoubleClick(false);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    // setItemDelegate takes no ownership; the tree owns the delegate as its QObject parent.
    setItemDelegate(new CMultiTreeDelegate(this));
    band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
    band_->hide();
    autoScroll_.setInterval(kAutoScrollMs);
    connect(&autoScroll_, &QTimer::timeout, this, [this] { OnAutoScroll(); });
    // The signal also covers collapses that do not pass through SetItemExpanded, such as those of
    // Qt's own key handling, so hidden items lose their selection either way.
    connect(this, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { core_.Collapsed(item); });
    connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) { ForgetRows(parent, first, last); });
    connect(model(), &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        core_.ForgetAll();
        pressed_ = QPersistentModelIndex();
    });
}

CMultiTree::~CMultiTree() {
    autoScroll_.stop();
    // The base destructor clears the model, which signals after this object's members are gone.
    disconnect(model(), nullptr, this, nullptr);
}

// Drops the core's pointers to the removed rows and all their descendants. The signal names only
// the top rows, so removing one group with five devices gives one row here but six ForgetItem
// calls.
void CMultiTree::ForgetRows(const QModelIndex& parent, int first, int last) {
    std::vector<QTreeWidgetItem*> stack;
    for (int r = first; r <= last; ++r) {
        if (QTreeWidgetItem* item = itemFromIndex(model()->index(r, 0, parent))) stack.push_back(item);
    }
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        core_.ForgetItem(item);
        for (int c = 0; c < item->childCount(); ++c) stack.push_back(item->child(c));
    }
}

// ---- model ----

IMultiTreeModel::Item CMultiTree::FirstRoot() const {
    return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr;
}

// Visible means that all ancestors are expanded, not that the row is inside the viewport; the
// core's walks need this to reach rows scrolled out of sight.
IMultiTreeModel::Item CMultiTree::NextVisible(Item item) const {
    return item != nullptr ? itemBelow(Cast(item)) : nullptr;
}

IMultiTreeModel::Item CMultiTree::PrevVisible(Item item) const {
    return item != nullptr ? itemAbove(Cast(item)) : nullptr;
}

IMultiTreeModel::Item CMultiTree::FirstChild(Item item) const {
    QTreeWidgetItem* i = Cast(item);
    return i != nullptr && i->childCount() > 0 ? i->child(0) : nullptr;
}

IMultiTreeModel::Item CMultiTree::NextSibling(Item item) const {
    QTreeWidgetItem* i = Cast(item);
    if (i == nullptr) return nullptr;
    if (QTreeWidgetItem* parent = i->parent()) {
        const int next = parent->indexOfChild(i) + 1;
        return next < parent->childCount() ? parent->child(next) : nullptr;
    }
    const int next = indexOfTopLevelItem(i) + 1;
    return next < topLevelItemCount() ? topLevelItem(next) : nullptr;
}

bool CMultiTree::IsExpanded(Item item) const { return item != nullptr && Cast(item)->isExpanded(); }

void CMultiTree::SetExpanded(Item item, bool expanded) { SetItemExpanded(Cast(item), expanded); }

unsigned CMultiTree::StoredState(Item item) const {
    return item != nullptr ? Cast(item)->data(0, kStateRole).toUInt() : 0;
}

// Changes only the bits in mask. With stored bits 0110, state 0001 and mask 0011, the kept part is
// 0100 and the result 0101.
void CMultiTree::StoreState(Item item, unsigned state, unsigned mask) {
    QTreeWidgetItem* i = Cast(item);
    if (i == nullptr) return;
    const unsigned old = i->data(0, kStateRole).toUInt();
    const unsigned now = (old & ~mask) | (state & mask);
    if (now != old) i->setData(0, kStateRole, now);
}

void CMultiTree::Repaint() { viewport()->update(); }

void CMultiTree::CaretChanged(Item, Item newCaret) {
    // Qt's current index follows the caret, without touching any selection.
    if (QTreeWidgetItem* caret = Cast(newCaret)) {
        selectionModel()->setCurrentIndex(indexFromItem(caret), QItemSelectionModel::NoUpdate);
    }
    // The caret frame does not depend on item data. When newCaret is null the current index stays
    // put, so without this call nothing here would have the old frame redrawn.
    viewport()->update();
}

// ---- selection ----

bool CMultiTree::SetItemState(QTreeWidgetItem* item, unsigned state, unsigned mask) {
    return core_.SetItemState(item, state, mask);
}

unsigned CMultiTree::GetItemState(QTreeWidgetItem* item, unsigned mask) const {
    return core_.GetItemState(item, mask);
}

QTreeWidgetItem* CMultiTree::GetFirstSelectedItem() const { return Cast(core_.GetFirstSelectedItem()); }
QTreeWidgetItem* CMultiTree::GetNextSelectedItem(QTreeWidgetItem* item) const {
    return Cast(core_.GetNextSelectedItem(item));
}
QTreeWidgetItem* CMultiTree::GetFirstCutItem() const { return Cast(core_.GetFirstCutItem()); }
QTreeWidgetItem* CMultiTree::GetNextCutItem(QTreeWidgetItem* item) const {
    return Cast(core_.GetNextCutItem(item));
}

void CMultiTree::GetSelectedList(std::vector<QTreeWidgetItem*>& list) const {
    list.clear();
    for (Item i : core_.GetSelectedList()) list.push_back(Cast(i));
}

std::vector<QTreeWidgetItem*> CMultiTree::GetSelectedList() const {
    std::vector<QTreeWidgetItem*> list;
    GetSelectedList(list);
    return list;
}

bool CMultiTree::SelectItemByKeys(int, int, int, int) { return false; }

void CMultiTree::SetItemExpanded(QTreeWidgetItem* item, bool expanded) {
    if (item == nullptr || item->isExpanded() == expanded) return;
    item->setExpanded(expanded);  // a collapse reaches core_.Collapsed through itemCollapsed
}

// The order matters: cancelling a band unselects items through their data, so it must run while
// they exist, and the core lets go of its pointers before clear deletes them.
void CMultiTree::DeleteAllItems() {
    if (IsBandPending()) EndBandGesture(true);
    gesture_ = Gesture::kNone;
    core_.ForgetAll();
    clear();
}

bool CMultiTree::BeginLabelEdit(QTreeWidgetItem*, QString&) { return false; }
bool CMultiTree::ConsumesDoubleClick(QTreeWidgetItem*) const { return false; }
void CMultiTree::EndLabelEdit(QTreeWidgetItem*, const QString&, bool) {}

// ---- hit test ----

CMultiTree::HitZone CMultiTree::HitTest(const QPoint& point, QTreeWidgetItem** item) const {
    QTreeWidgetItem* hit = itemAt(point);
    if (item != nullptr) *item = hit;
    if (hit == nullptr) return HitZone::kNowhere;
    const QRect r = visualItemRect(hit);
    if (point.x() < r.left()) {
        const bool hasButton =
            hit->childCount() > 0 || hit->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator;
        // The button is the strip one indentation wide just left of the item. With r.left() at 60
        // and an indentation of 20, x from 40 to 59 is the button if the item can open.
        return hasButton && point.x() >= r.left() - indentation() ? HitZone::kButton : HitZone::kIndent;
    }
    // With the left edge at 60, a 16 pixel icon ends its zone at 60 + 16 + 4 = 80, and a text 50
    // wide ends the label at 80 + 50 + 12 = 142. From there on the row is kRight, where a press
    // starts a band instead of selecting the item.
    const int iconRight = r.left() + iconSize().width() + kIconMargin;
    if (point.x() < iconRight) return HitZone::kIcon;
    const int labelRight = iconRight + fontMetrics().horizontalAdvance(hit->text(0)) + 2 * kLabelMargin;
    return point.x() < labelRight ? HitZone::kLabel : HitZone::kRight;
}

// ---- mouse ----

namespace {
KeyModifiers Mods(Qt::KeyboardModifiers m) {
    return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier)};
}
// Compares the axes separately. With a distance of 10, a move by (10, 10) is still a click, while
// (11, 0) is beyond.
bool BeyondDragDistance(const QPoint& a, const QPoint& b) {
    const int d = QApplication::startDragDistance();
    return std::abs(a.x() - b.x()) > d || std::abs(a.y() - b.y()) > d;
}
}  // namespace

void CMultiTree::OnLButtonDown(Qt::KeyboardModifiers modifiers, const QPoint& point) {
    QTreeWidgetItem* item = nullptr;
    switch (HitTest(point, &item)) {
    case HitZone::kButton: SetItemExpanded(item, !item->isExpanded()); return;
    case HitZone::kIcon:
    case HitZone::kLabel:
        // A persistent index turns invalid if the row goes away before the release; the click or
        // drag then finds a null item and is dropped.
        pressed_ = QPersistentModelIndex(indexFromItem(item));
        pressPoint_ = point;
        pressModifiers_ = modifiers;
        gesture_ = Gesture::kPressed;
        // Comes last because its notices can run listener code: if that empties the tree, the
        // gesture reset by DeleteAllItems is not overwritten here.
        core_.PreSelect(item, Mods(modifiers));
        return;
    case HitZone::kNowhere:
    case HitZone::kIndent:
    case HitZone::kRight:
        setFocus(Qt::MouseFocusReason);
        pressModifiers_ = modifiers;
        gesture_ = Gesture::kBandPending;
        bandStart_ = ToContent(point);
        lastPoint_ = point;
        core_.BeginBand(Mods(modifiers));
        autoScroll_.start();
        return;
    }
}

void CMultiTree::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) OnLButtonDown(event->modifiers(), event->position().toPoint());
    // The base class is not called for any button, so its own press handling cannot compete with
    // the gestures here.
    event->accept();
}

void CMultiTree::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QTreeWidgetItem* item = nullptr;
    const HitZone zone = HitTest(event->position().toPoint(), &item);
    // Qt sends a double click in place of the second press, so the press is handled here, and the
    // release that follows still ends in a click.
    OnLButtonDown(event->modifiers(), event->position().toPoint());
    // A double click on a label opens or closes the item, as the platform tree
    // does, unless the click did something of its own with the item.
    if ((zone == HitZone::kIcon || zone == HitZone::kLabel) && item != nullptr && item->childCount() > 0 &&
        !ConsumesDoubleClick(item)) {
        SetItemExpanded(item, !item->isExpanded());
    }
    event->accept();
}

void CMultiTree::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    switch (gesture_) {
    case Gesture::kPressed:
        if (BeyondDragDistance(p, pressPoint_)) {
            QTreeWidgetItem* item = itemFromIndex(pressed_);
            // Cleared before Drag, which calls listener code; a release that follows finds no
            // gesture and sends no click.
            gesture_ = Gesture::kNone;
            pressed_ = QPersistentModelIndex();
            if (item != nullptr) core_.Drag(item, dragEnabled_);
        }
        break;
    case Gesture::kBandPending:
        lastPoint_ = p;
        if (BeyondDragDistance(ToContent(p), bandStart_)) {
            gesture_ = Gesture::kBandActive;
            core_.BandStarted();
            band_->show();
            UpdateBandTo(p);
        }
        break;
    case Gesture::kBandActive: UpdateBandTo(p); break;
    case Gesture::kNone: break;
    }
    event->accept();
}

void CMultiTree::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        FinishGesture(event->position().toPoint());
    }
    event->accept();
}

void CMultiTree::FinishGesture(const QPoint&) {
    if (gesture_ == Gesture::kPressed) {
        QTreeWidgetItem* item = itemFromIndex(pressed_);
        gesture_ = Gesture::kNone;
        pressed_ = QPersistentModelIndex();
        if (item != nullptr) core_.Click(item, Mods(pressModifiers_));
        if (!hasFocus()) setFocus(Qt::MouseFocusReason);
        return;
    }
    if (IsBandPending()) EndBandGesture(false);
}

QPoint CMultiTree::ToContent(const QPoint& viewportPoint) const {
    return viewportPoint + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// The rectangle spans the full width whatever the item's indentation or text length, so a band
// that touches the row right of its label still catches it.
QRect CMultiTree::RowRectInContent(QTreeWidgetItem* item) const {
    const QRect r = visualItemRect(item);
    const int width = std::max(viewport()->width(), header()->length());
    return QRect(0, r.top(), width, r.height()).translated(0, verticalScrollBar()->value());
}

// Scrolls one step towards a pointer outside the view, then recomputes the band. Scrolling comes
// first so that rows and band use the new offset: with the start at content y 100, the bar at 50,
// a step of 20 and the pointer at y -5, the bar moves to 30 and the band spans content y 25 to
// 100. On screen that is -5 to 70, clipped to start at 0.
void CMultiTree::UpdateBandTo(const QPoint& viewportPoint) {
    lastPoint_ = viewportPoint;
    const QRect view = viewport()->rect();
    if (viewportPoint.y() < view.top())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (viewportPoint.y() > view.bottom())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (viewportPoint.x() < view.left())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (viewportPoint.x() > view.right())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const QRect content = QRect(bandStart_, ToContent(viewportPoint)).normalized();
    core_.UpdateBand([&](Item i) { return RowRectInContent(Cast(i)).intersects(content); });
    const QPoint offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    band_->setGeometry(content.translated(-offset).intersected(view));
    viewport()->update();
}

// Each timer tick repeats the last known point, one scroll step at a time, since a mouse held
// still outside the view sends no move events.
void CMultiTree::OnAutoScroll() {
    // Outside the view the band keeps scrolling as if the mouse moved.
    if (gesture_ == Gesture::kBandActive && !viewport()->rect().contains(lastPoint_))
        UpdateBandTo(lastPoint_);
}

void CMultiTree::EndBandGesture(bool cancelled) {
    autoScroll_.stop();
    band_->hide();
    // Read before gesture_ is reset, because EndBand treats a press that did not become a band as
    // a click on empty space.
    const bool drawn = gesture_ == Gesture::kBandActive;
    gesture_ = Gesture::kNone;
    if (cancelled) {
        // CancelBand sends no Clicked, unlike EndBand, so it is sent from here.
        core_.CancelBand();
        Clicked();
    } else {
        core_.EndBand(drawn);
    }
    viewport()->update();
}

// ---- keys ----

bool CMultiTree::OnKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // For Up and Down the result is true even at the tree's edge, so keyPressEvent does not let Qt
    // move the current item as well.
    if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
    core_.MoveByKey(key == Qt::Key_Up, Mods(modifiers));
    if (QTreeWidgetItem* caret = GetCaretItem()) scrollToItem(caret);
    return true;
}

void CMultiTree::keyPressEvent(QKeyEvent* event) {
    if (IsBandPending() && event->key() == Qt::Key_Escape) {
        EndBandGesture(true);
        event->accept();
        return;
    }
    if (OnKeyDown(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    // The base class moves Qt's current index, so comparing it before and after reveals keys such
    // as Home or End. If the core moved the caret meanwhile, as a collapse can, the current item
    // already equals it and nothing more is done.
    QTreeWidgetItem* before = currentItem();
    QTreeWidget::keyPressEvent(event);
    QTreeWidgetItem* after = currentItem();
    // Other navigation keys move the platform's caret: the new item becomes the selection.
    if (after != nullptr && after != before && after != GetCaretItem()) {
        core_.SelectAllExcept(false, after);
        core_.SetItemState(after, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    }
}

}  // namespace shell
