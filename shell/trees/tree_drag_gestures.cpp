/*
 * Runs a drag inside one tree, from the first movement to the drop, and draws its feedback.
 * BeginDrag puts up the override cursor, the floating label and the mouse grab. DragMove,
 * AutoScroll and WheelMoved then pick an item, ask manager_ about it through TestAt and pass the
 * answer to SetLook and Highlight. Drop takes the feedback down and hands the target to manager_.
 * A right drag instead leaves its point in popupPoint_ and opens a menu, whose CopyHere or
 * MoveHere sets a left-drag mode and runs Drop again.
 */
#include "shell/trees/tree_drag_gestures.h"

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include "resources/resource_ids.h"
#include "shell/services/command_ui.h"
#include "shell/trees/treeview_layouts.h"

namespace shell {
namespace {

constexpr int kCursorSize = 32;
constexpr int kImageIcon = 16;
constexpr int kTicksPerStep = 3;
constexpr int kScrollBands = 3;

QPolygonF Arrow() {
    return QPolygonF({QPointF(1, 1), QPointF(1, 17), QPointF(5, 13), QPointF(8, 20), QPointF(11, 19),
                      QPointF(8, 12), QPointF(13, 12)});
}

void DrawArrow(QPainter& p) {
    p.setPen(QPen(Qt::white, 1));
    p.setBrush(Qt::black);
    p.drawPolygon(Arrow());
}

// The picture of several items: two cards, one over the other.
QPixmap SeveralItemsImage() {
    // 20 by 20 pixels: with the one-pixel outline each card covers 16 by 12, the back one from (4,
    // 0) to (19, 11), the front one from (0, 6) to (15, 17).
    QPixmap image(kImageIcon + 4, kImageIcon + 4);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setPen(Qt::black);
    p.setBrush(QColor(0xFF, 0xFF, 0xE0));
    p.drawRect(4, 0, kImageIcon - 1, kImageIcon - 5);
    p.drawRect(0, 6, kImageIcon - 1, kImageIcon - 5);
    return image;
}

// The item's icon and text, half transparent, as it follows the cursor.
QPixmap ItemImage(const QTreeWidgetItem* item, const QFont& font) {
    const QString text = item->text(0);
    const QFontMetrics metrics(font);
    const int w = kImageIcon + 4 + metrics.horizontalAdvance(text) + 2;
    const int h = std::max(kImageIcon, metrics.height()) + 2;
    QPixmap image(w, h);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setOpacity(0.7);
    item->icon(0).paint(&p, QRect(1, (h - kImageIcon) / 2, kImageIcon, kImageIcon));
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(kImageIcon + 4, 0, w - kImageIcon - 4, h), Qt::AlignVCenter | Qt::AlignLeft, text);
    return image;
}

// The model index of an item and back, without the tree's protected mapping.
QModelIndex IndexOf(const QTreeWidget& tree, QTreeWidgetItem* item) {
    // Climbs to the top level and builds the index on the way back, since a child's index needs
    // its parent's. The result is always in column 0, and a null item gives an invalid index.
    if (item == nullptr) return {};
    QTreeWidgetItem* parent = item->parent();
    if (parent == nullptr) return tree.model()->index(tree.indexOfTopLevelItem(item), 0);
    return tree.model()->index(parent->indexOfChild(item), 0, IndexOf(tree, parent));
}

QTreeWidgetItem* ItemOf(const QTreeWidget& tree, const QModelIndex& index) {
    if (!index.isValid()) return nullptr;
    if (!index.parent().isValid()) return tree.topLevelItem(index.row());
    QTreeWidgetItem* parent = ItemOf(tree, index.parent());
    // A parent that can't be found makes the whole lookup null, so callers need only one check.
    return parent != nullptr ? parent->child(index.row()) : nullptr;
}

}  // namespace

int AutoScrollZone(int y, int top, int bottom, int margin) {
    // The edges themselves count as outside. With top 0, bottom 200 and margin 16, y 190 gives 2,
    // 10 gives 1, 0 gives 3, 200 gives 4, and 16 to 184 give 0. In a view so low that the margins
    // overlap, scrolling down wins because it is tested first.
    if (y > bottom - margin && y < bottom) return 2;
    if (y > top && y < top + margin) return 1;
    if (y <= top) return 3;
    if (y >= bottom) return 4;
    return 0;
}

QCursor CTreeDragGestures::MakeCursor(CursorLook look) {
    QPixmap pixmap(kCursorSize, kCursorSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    if (look == CursorLook::kRefused) {
        // A circle with a bar: no drop here.
        p.setPen(QPen(QColor(0xC0, 0, 0), 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        // The bar runs 6.4 each way from the centre (12, 12), about 9.05 along the diagonal, so
        // its ends meet the circle of radius 9.
        p.drawLine(QPointF(5.6, 18.4), QPointF(18.4, 5.6));
        return QCursor(pixmap, 12, 12);
    }
    DrawArrow(p);
    // The box under the arrow says "something is carried"; the plus, "a copy of it".
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(12, 18, 11, 9);
    if (look == CursorLook::kCopy) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(17, 20, 17, 26);
        p.drawLine(14, 23, 20, 23);
    }
    // The hot spot is the arrow's tip, the first point of Arrow(); the refused cursor uses its
    // circle's centre instead.
    return QCursor(pixmap, 1, 1);
}

CTreeDragGestures::CTreeDragGestures(CTreeviewCtrl& tree, int mode, CDaliSystem* network)
    : tree_(tree), adapter_(tree), manager_(adapter_, mode, nullptr, network) {}

CTreeDragGestures::~CTreeDragGestures() {
    // The override cursor belongs to the whole application and would outlive this object if a drag
    // were still running.
    EndDrag();
    if (popup_ && popup_->isVisible()) popup_->close();
}

CTreeviewCtrl::DragManagerFactory CTreeDragGestures::Factory(std::function<CDaliSystem*()> network) {
    // The network is asked for when a tree creates its manager, not when the factory is made. An
    // empty function gives a null network.
    return
        [network = std::move(network)](CTreeviewCtrl& tree, int mode) -> std::unique_ptr<ITreeDragManager> {
            return std::make_unique<CTreeDragGestures>(tree, mode, network ? network() : nullptr);
        };
}

bool CTreeDragGestures::BeginDrag(const QPoint& point, QTreeWidgetItem* item) {
    // Refused before anything is set up, so the caller has nothing to undo.
    if (manager_.GetRecords().empty()) return false;
    dragging_ = true;
    // A right drag also starts with the move look; only the copy mode gets the plus.
    dragLook_ = manager_.GetMode() == CDragAndDropManager::kCopyDrag ? CursorLook::kCopy : CursorLook::kMove;
    QApplication::setOverrideCursor(MakeCursor(dragLook_));
    // Override cursors form a stack, so the one pushed here must be popped exactly once. Drop and
    // EndDrag both check this flag and clear it.
    cursorSet_ = true;
    look_ = dragLook_;
    image_ = new QLabel(tree_.viewport());
    // The label lies over the viewport near the cursor and must not take mouse events from it.
    image_->setAttribute(Qt::WA_TransparentForMouseEvents);
    image_->setPixmap(manager_.GetSelectedCount() == 1 && item != nullptr ? ItemImage(item, tree_.font())
                                                                          : SeveralItemsImage());
    image_->adjustSize();
    ShowImage(point);
    // The viewport, not the tree: a scroll area drops the mouse events sent to
    // its frame, so a grab on the tree would swallow the release under X11.
    tree_.viewport()->grabMouse();
    return true;
}

void CTreeDragGestures::ShowImage(const QPoint& point) {
    if (!image_) return;
    image_->move(point);
    image_->show();
    image_->raise();
}

void CTreeDragGestures::EndImage() {
    // The guarded pointer is null if the viewport has already destroyed the label, and deleting
    // null does nothing.
    delete image_.data();
    image_ = nullptr;
}

void CTreeDragGestures::ReleaseGrab() {
    // A grab held by another widget is left alone.
    if (QWidget::mouseGrabber() == tree_.viewport()) tree_.viewport()->releaseMouse();
}

bool CTreeDragGestures::TestAt(QTreeWidgetItem* item, bool everyMode) {
    const int mode = manager_.GetMode();
    const bool leftDrag = mode == CDragAndDropManager::kMoveDrag || mode == CDragAndDropManager::kCopyDrag;
    // Without everyMode the manager is asked only for a left drag of exactly one item over an
    // item. Empty space, a right drag or three selected items count as allowed here, and the real
    // answer comes at the drop.
    if (!everyMode && (item == nullptr || !leftDrag || manager_.GetSelectedCount() != 1)) return true;
    return manager_.DoDrop(adapter_, item, false, CDragAndDropManager::kTestMode);
}

void CTreeDragGestures::SetLook(CursorLook look) {
    // Replaces the top of the cursor stack instead of pushing, so a single restore still suffices.
    // An unchanged look skips drawing a new cursor on every mouse move.
    if (cursorSet_ && look != look_) QApplication::changeOverrideCursor(MakeCursor(look));
    look_ = look;
}

QTreeWidgetItem* CTreeDragGestures::GetHighlightedItem() const { return ItemOf(tree_, highlight_); }

void CTreeDragGestures::Highlight(QTreeWidgetItem* item) {
    QTreeWidgetItem* old = GetHighlightedItem();
    if (old == item) return;
    if (old != nullptr) {
        // Empty values remove the item's own colours, so the view paints it with its defaults
        // again.
        old->setData(0, Qt::BackgroundRole, QVariant());
        old->setData(0, Qt::ForegroundRole, QVariant());
    }
    highlight_ = QPersistentModelIndex();
    if (item == nullptr) return;
    item->setBackground(0, tree_.palette().brush(QPalette::Highlight));
    item->setForeground(0, tree_.palette().brush(QPalette::HighlightedText));
    // A persistent index follows the item when rows shift and turns invalid when the row is
    // removed, so GetHighlightedItem never returns a deleted item.
    highlight_ = QPersistentModelIndex(IndexOf(tree_, item));
}

void CTreeDragGestures::DragMove(CTreeviewCtrl& tree, const QPoint& point) {
    if (!dragging_) return;
    ShowImage(point + QPoint(2, 2));
    QTreeWidgetItem* item = tree.itemAt(point);
    SetLook(TestAt(item, false) ? dragLook_ : CursorLook::kRefused);
    Highlight(item);
}

void CTreeDragGestures::AutoScroll(const QPoint& globalCursor) {
    if (!dragging_) return;
    const QRect client = tree_.viewport()->rect();
    const QPoint at = tree_.viewport()->mapFromGlobal(globalCursor);
    ShowImage(at + QPoint(2, 2));
    const int margin = tree_.style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QScrollBar* bar = tree_.verticalScrollBar();
    const int y = at.y();
    const int top = client.top();
    // QRect::bottom() is the last row inside, so a view 200 high starting at 0 gives 199, and the
    // edge used here is 200.
    const int bottom = client.bottom() + 1;
    const bool canScroll = (y < top + margin && bar->value() > bar->minimum()) ||
                           (y > bottom - margin && bar->value() < bar->maximum());
    // Away from the edges, or with the bar at its end, the zone, tick and highlight stay as they
    // were.
    if (!canScroll) return;
    scrollZone_ = AutoScrollZone(y, top, bottom, margin);
    if (scrollTick_ == 0 && scrollZone_ != 0) {
        // Indexed by the result of AutoScrollZone, so the order must match its numbers.
        static constexpr QAbstractSlider::SliderAction kActions[] = {
            QAbstractSlider::SliderNoAction, QAbstractSlider::SliderSingleStepSub,
            QAbstractSlider::SliderSingleStepAdd, QAbstractSlider::SliderPageStepSub,
            QAbstractSlider::SliderPageStepAdd};
        tree_.verticalScrollBar()->triggerAction(kActions[scrollZone_]);
    }
    // Only every third call scrolls (tick 0 of 0, 1, 2), while the look and the highlight are
    // refreshed on each.
    scrollTick_ = (scrollTick_ + 1) % kTicksPerStep;
    // The candidate: the first item in view, or the first one below it when scrolling down.
    QTreeWidgetItem* candidate = tree_.itemAt(QPoint(client.left() + 1, top + 1));
    if (scrollZone_ == 2 || scrollZone_ == 4) {
        QTreeWidgetItem* last = tree_.itemAt(QPoint(client.left() + 1, bottom - 1));
        // Null when the last item is already in view; TestAt then allows it and no item is
        // highlighted.
        candidate = last != nullptr ? tree_.itemBelow(last) : nullptr;
    }
    SetLook(TestAt(candidate, false) ? dragLook_ : CursorLook::kRefused);
    Highlight(candidate);
    tree_.viewport()->update(
        QRect(client.left(), scrollZone_ == 2 || scrollZone_ == 4 ? bottom - kScrollBands * margin : top,
              client.width(), kScrollBands * margin));
}

void CTreeDragGestures::WheelMoved(CTreeviewCtrl& tree, const QPoint& point) {
    if (!dragging_) return;
    QTreeWidgetItem* item = tree.itemAt(point);
    // Unlike DragMove, this asks the manager in every mode and for any number of items, even over
    // empty space.
    SetLook(TestAt(item, true) ? dragLook_ : CursorLook::kRefused);
    Highlight(item);
    ShowImage(point + QPoint(2, 2));
}

bool CTreeDragGestures::Drop(CTreeviewCtrl& tree, const QPoint& point) {
    EndImage();
    if (cursorSet_) QApplication::restoreOverrideCursor();
    cursorSet_ = false;
    look_ = CursorLook::kNone;
    // The grab has to go before the popup opens, or the viewport would keep the mouse events the
    // menu needs.
    ReleaseGrab();
    dragging_ = false;
    QTreeWidgetItem* target = tree.itemAt(point);
    if (target == nullptr) {
        (void)manager_.DoDrop(adapter_, nullptr, false, CDragAndDropManager::kTestMode);
        Highlight(nullptr);
        return true;
    }
    Highlight(target);
    // Returning false means the drop is still undecided: the highlight stays on the target while
    // the menu is open. CopyHere and MoveHere change the mode first, so their call to Drop passes
    // this branch.
    if (manager_.GetMode() == CDragAndDropManager::kRightDrag) {
        popupPoint_ = point;
        OpenPopup(point);
        return false;
    }
    // The drop writes to the devices; an aborted write has posted its event and the drag is over anyway.
    (void)manager_.DoDrop(adapter_, target, true, CDragAndDropManager::kTestMode);
    const CTreeItemData& result = manager_.GetResultRecord();
    if (result.itemKind == kGroupItem) {
        if (auto* groups = dynamic_cast<CTreeviewCtrlGroup*>(&tree_)) groups->SetGroupToExpand(result.group);
    }
    Highlight(nullptr);
    return true;
}

void CTreeDragGestures::OpenPopup(const QPoint& point) {
    auto* menu = new QMenu(&tree_);
    // The menu deletes itself on closing, which also clears the guarded popup_.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The items are commands of the main window, which passes them to the
    // tree that holds this drop; a tree without one finishes it itself.
    ICommandTarget* target = tree_.GetHost() != nullptr ? tree_.GetHost()->GetCommandTarget() : nullptr;
    QPointer<CTreeviewCtrl> tree(&tree_);
    // With a command target, UpdateCommandAction decides whether the item is enabled, and the
    // enabled argument counts only without one.
    auto add = [&](int id, const char* text, void (CTreeviewCtrl::*finish)(), bool enabled) {
        QAction* action = nullptr;
        if (target != nullptr) {
            action = MakeCommandAction(id, QString::fromLatin1(text), menu, target);
            menu->addAction(action);
            UpdateCommandAction(action, *target);
        } else {
            action = menu->addAction(QString::fromLatin1(text), [tree, finish] {
                if (tree) (tree.data()->*finish)();
            });
            action->setData(id);
            // Offered only where the drop would be taken.
            action->setEnabled(enabled);
        }
        return action;
    };
    QAction* move =
        add(res::ID_DRAG_MOVE_HERE, "&Move Here", &CTreeviewCtrl::OnMoveHere, tree_.OnUpdateMoveHere());
    add(res::ID_DRAG_COPY_HERE, "&Copy Here", &CTreeviewCtrl::OnCopyHere, tree_.OnUpdateCopyHere());
    menu->addSeparator();
    add(res::ID_DRAG_CANCEL, "Cancel", &CTreeviewCtrl::OnCancelDrop, tree_.OnUpdateCancelDrop());
    menu->setDefaultAction(move);
    popup_ = menu;
    // Returns at once without waiting for a choice, which arrives later through the actions.
    menu->popup(tree_.viewport()->mapToGlobal(point));
    // The default item is also the active one: a single Enter takes it.
    if (move->isEnabled()) menu->setActiveAction(move);
}

void CTreeDragGestures::EndDrag() {
    // Each step checks its own state, so this may follow a Drop or run twice. After a right drop
    // it still has the highlight to remove.
    EndImage();
    if (cursorSet_) QApplication::restoreOverrideCursor();
    cursorSet_ = false;
    look_ = CursorLook::kNone;
    dragging_ = false;
    ReleaseGrab();
    Highlight(nullptr);
}

void CTreeDragGestures::CopyHere() {
    manager_.SetMode(CDragAndDropManager::kCopyDrag);
    (void)Drop(tree_, popupPoint_);
}

void CTreeDragGestures::MoveHere() {
    manager_.SetMode(CDragAndDropManager::kMoveDrag);
    (void)Drop(tree_, popupPoint_);
}

// Tests the item now at popupPoint_, so it has meaning only after a right drop has stored that
// point.
bool CTreeDragGestures::CanDropHere(int mode) const {
    QTreeWidgetItem* target = tree_.itemAt(popupPoint_);
    if (target == nullptr) return false;
    // The test sets the mode (5 or 6); Copy Here and Move Here set their own again.
    return manager_.DoDrop(const_cast<CTreeDropAdapter&>(adapter_), target, false, mode);
}

}  // namespace shell
