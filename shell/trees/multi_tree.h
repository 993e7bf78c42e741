#pragma once

// The multi-selection tree under both network trees: a QTreeWidget whose
// selection, focus item and cut marks are kept by CMultiTreeCore instead of
// Qt's selection model (which can neither veto one item's change nor keep the
// focus apart from the selection). Mouse gestures run as a small state
// machine: a press on an item becomes a click or a drag; a press on empty
// space becomes a rubber band, which scrolls the view while the cursor is
// outside it. GUI thread only.

#include <QPersistentModelIndex>
#include <QPoint>
#include <QTimer>
#include <QTreeWidget>

#include <memory>
#include <vector>

#include "shell/trees/multi_tree_core.h"

class QRubberBand;

namespace shell {

class CMultiTree : public QTreeWidget, public IMultiTreeModel, public IMultiTreeListener {
public:
    using Item = IMultiTreeModel::Item;
    // The band's autoscroll period.
    static constexpr int kAutoScrollMs = 75;
    // Where a left press lands.
    enum class HitZone { kNowhere, kButton, kIndent, kIcon, kLabel, kRight };

    explicit CMultiTree(QWidget* parent = nullptr);
    ~CMultiTree() override;

    // ---- selection ----
    bool SetItemState(QTreeWidgetItem* item, unsigned state, unsigned mask);
    unsigned GetItemState(QTreeWidgetItem* item, unsigned mask) const;
    bool IsSelected(QTreeWidgetItem* item) const { return core_.IsSelected(item); }
    bool IsCut(QTreeWidgetItem* item) const { return core_.IsCut(item); }
    int GetSelectedCount() const { return core_.GetSelectedCount(); }
    QTreeWidgetItem* GetFirstSelectedItem() const;
    QTreeWidgetItem* GetNextSelectedItem(QTreeWidgetItem* item) const;
    QTreeWidgetItem* GetFirstCutItem() const;
    QTreeWidgetItem* GetNextCutItem(QTreeWidgetItem* item) const;
    void GetSelectedList(std::vector<QTreeWidgetItem*>& list) const;
    std::vector<QTreeWidgetItem*> GetSelectedList() const;
    void SelectAll(bool select) { core_.SelectAll(select); }
    void SelectAllExcept(bool select, QTreeWidgetItem* item) { core_.SelectAllExcept(select, item); }
    void SelectRange(QTreeWidgetItem* first, QTreeWidgetItem* last, bool only) {
        core_.SelectRange(first, last, only);
    }
    bool SelectChildren(QTreeWidgetItem* parent, bool select, bool recurse) {
        return core_.SelectChildren(parent, select, recurse);
    }
    // The focus item, or null.
    QTreeWidgetItem* GetCaretItem() const { return Cast(core_.GetCaret()); }
    // Selects the item that matches the keys (the layout trees; here nothing).
    virtual bool SelectItemByKeys(int group, int shortAddress, int subDevice, int scene);
    // Expands or collapses an item; collapsing unselects what it hides.
    void SetItemExpanded(QTreeWidgetItem* item, bool expanded);
    // Deletes every item; no handle to one is kept.
    void DeleteAllItems();
    // Without it no begin-drag is reported.
    void SetDragEnabled(bool enabled) { dragEnabled_ = enabled; }

    // ---- handlers, also called by the derived tree ----
    HitZone HitTest(const QPoint& point, QTreeWidgetItem** item) const;
    void OnLButtonDown(Qt::KeyboardModifiers modifiers, const QPoint& point);
    // True when the key was handled here.
    bool OnKeyDown(int key, Qt::KeyboardModifiers modifiers);
    bool IsBandActive() const { return gesture_ == Gesture::kBandActive; }
    bool IsBandPending() const {
        return gesture_ == Gesture::kBandPending || gesture_ == Gesture::kBandActive;
    }

    // ---- IMultiTreeModel ----
    Item FirstRoot() const override;
    Item NextVisible(Item item) const override;
    Item PrevVisible(Item item) const override;
    Item FirstChild(Item item) const override;
    Item NextSibling(Item item) const override;
    bool IsExpanded(Item item) const override;
    void SetExpanded(Item item, bool expanded) override;
    unsigned StoredState(Item item) const override;
    void StoreState(Item item, unsigned state, unsigned mask) override;
    void Repaint() override;

    // ---- IMultiTreeListener (derived trees call this one when they override it) ----
    void CaretChanged(Item oldCaret, Item newCaret) override;

    static QTreeWidgetItem* Cast(Item item) { return static_cast<QTreeWidgetItem*>(item); }

protected:
    // Label editing: the derived tree decides whether an edit starts (and
    // with which text) and what the edited text does. Refused here.
    virtual bool BeginLabelEdit(QTreeWidgetItem* item, QString& text);
    virtual void EndLabelEdit(QTreeWidgetItem* item, const QString& text, bool accepted);
    friend class CMultiTreeDelegate;
    // Whether a double click on the item's icon or label has its own effect,
    // so that it leaves the item's expansion alone. None here.
    virtual bool ConsumesDoubleClick(QTreeWidgetItem* item) const;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // The band's geometry in content coordinates (pixels from the top-left of
    // the whole tree), so that scrolling does not move its start.
    QPoint ToContent(const QPoint& viewportPoint) const;
    QRect RowRectInContent(QTreeWidgetItem* item) const;
    // The left press ended: a click, or the end of a band.
    void FinishGesture(const QPoint& point);
    void UpdateBandTo(const QPoint& viewportPoint);
    void OnAutoScroll();
    void EndBandGesture(bool cancelled);

    CMultiTreeCore core_;

private:
    enum class Gesture { kNone, kPressed, kBandPending, kBandActive };
    static constexpr int kStateRole = Qt::UserRole + 1;

    void ForgetRows(const QModelIndex& parent, int first, int last);

    Gesture gesture_ = Gesture::kNone;
    QPersistentModelIndex pressed_;
    QPoint pressPoint_;
    QPoint bandStart_;  // content coordinates
    QPoint lastPoint_;  // viewport coordinates
    Qt::KeyboardModifiers pressModifiers_;
    bool dragEnabled_ = true;
    QRubberBand* band_ = nullptr;
    QTimer autoScroll_;
};

}  // namespace shell
