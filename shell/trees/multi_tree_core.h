#pragma once

// The selection logic of the multi-selection tree, over an abstract tree: any
// number of selected items, a focus item (the caret, which need not be
// selected), a range anchor and the cut mark. Every change of an item's
// selected state asks the listener first (it may veto) and tells it after.
// Walks visit the visible items only, in display order.
//
// Item handles are borrowed from the tree. The tree calls ForgetItem for an
// item before it goes, so the core never keeps a handle across a deletion.

#include <cstdint>
#include <functional>
#include <vector>

namespace shell {

inline constexpr unsigned kItemFocused = 0x0001;
inline constexpr unsigned kItemSelected = 0x0002;
inline constexpr unsigned kItemCut = 0x0004;
inline constexpr unsigned kItemExpanded = 0x0020;

class IMultiTreeModel {
public:
    using Item = void*;
    virtual ~IMultiTreeModel() = default;
    virtual Item FirstRoot() const = 0;
    // The next / previous item in display order among the visible ones; null at the ends.
    virtual Item NextVisible(Item item) const = 0;
    virtual Item PrevVisible(Item item) const = 0;
    virtual Item FirstChild(Item item) const = 0;
    virtual Item NextSibling(Item item) const = 0;
    virtual bool IsExpanded(Item item) const = 0;
    virtual void SetExpanded(Item item, bool expanded) = 0;
    // The stored state bits of an item (selected, cut), set without notification.
    virtual unsigned StoredState(Item item) const = 0;
    virtual void StoreState(Item item, unsigned state, unsigned mask) = 0;
    virtual void Repaint() {}
};

class IMultiTreeListener {
public:
    using Item = IMultiTreeModel::Item;
    virtual ~IMultiTreeListener() = default;
    // Before an item's selected state changes; false vetoes the change.
    virtual bool SelChanging(Item /*item*/, bool /*toSelected*/) { return true; }
    virtual void SelChanged(Item /*item*/, bool /*selected*/) {}
    // The caret moved (either may be null).
    virtual void CaretChanged(Item /*oldCaret*/, Item /*newCaret*/) {}
    virtual void BeginDrag(Item /*item*/) {}
    // The left button was released without a drag, on an item or after a band.
    virtual void Clicked() {}
    // A change of selections or of the caret has ended: once after the outermost operation that
    // made any, with the selection as it now stands. The single changes before it pass through
    // states nobody asked for (the old caret unselected for a moment, a selection being cleared
    // item by item), which are no selection to act on.
    virtual void SelectionSettled() {}
};

struct KeyModifiers {
    bool shift = false;
    bool ctrl = false;
};

class CMultiTreeCore {
public:
    using Item = IMultiTreeModel::Item;

    CMultiTreeCore(IMultiTreeModel& model, IMultiTreeListener& listener)
        : model_(model), listener_(listener) {}

    // ---- state ----
    bool SetItemState(Item item, unsigned state, unsigned mask);
    unsigned GetItemState(Item item, unsigned mask) const;
    bool IsSelected(Item item) const;
    bool IsCut(Item item) const;
    Item GetCaret() const { return caret_; }
    Item GetAnchor() const { return anchor_; }
    int GetSelectedCount() const;
    Item GetFirstSelectedItem() const;
    Item GetNextSelectedItem(Item item) const;
    Item GetFirstCutItem() const;
    Item GetNextCutItem(Item item) const;
    std::vector<Item> GetSelectedList() const;

    // ---- selection by program ----
    void SelectAll(bool select);
    void SelectAllExcept(bool select, Item except);
    void SelectRange(Item first, Item last, bool only);
    bool SelectChildren(Item parent, bool select, bool recurse);

    // ---- the platform's caret ----
    // Moves the caret (the old caret loses its selected bit, the new one gets
    // it, as the platform's own caret does). Null removes the caret.
    void SelectCaret(Item item);

    // ---- gestures ----
    // Left button down on an item's icon or label, before click or drag is known.
    void PreSelect(Item item, KeyModifiers mods);
    void Click(Item item, KeyModifiers mods);
    // A drag started on the item; begin-drag is sent unless dragging is disabled.
    void Drag(Item item, bool dragEnabled);
    // Up or Down (up false: Down).
    void MoveByKey(bool up, KeyModifiers mods);
    // After an item collapsed: its descendants reached through expanded
    // children are unselected; the caret goes when it was among them and the
    // item is not selected.
    void Collapsed(Item item);

    // Rubber band: begin (button down on empty space), started (moved beyond
    // the drag distance), each update with the items the band meets, Escape,
    // end (button up).
    void BeginBand(KeyModifiers mods);
    void BandStarted();
    void UpdateBand(const std::function<bool(Item)>& intersects);
    void CancelBand();
    void EndBand(bool bandDrawn);
    bool IsBandPending() const { return bandPending_; }

    // The item is about to go (or all items with null): no handle to it is kept.
    void ForgetItem(Item item);
    void ForgetAll();

private:
    // Held by every operation that may change selections: the outermost tells the listener that
    // the selection settled, when anything changed meanwhile.
    class Change {
    public:
        explicit Change(CMultiTreeCore& core) : core_(core) { ++core_.changeDepth_; }
        ~Change();
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        CMultiTreeCore& core_;
    };

    template <class Fn>
    void ForEachVisible(Fn&& fn) const {
        for (Item i = model_.FirstRoot(); i != nullptr; i = model_.NextVisible(i)) fn(i);
    }
    // The first visible item from `from` on (null: none) that is marked so.
    Item FirstVisibleFrom(Item from, bool (CMultiTreeCore::*marked)(Item) const) const;
    void UnselectDescendants(Item parent, bool& caretSeen);

    IMultiTreeModel& model_;
    IMultiTreeListener& listener_;
    Item caret_ = nullptr;
    Item anchor_ = nullptr;
    // Band state.
    bool bandPending_ = false;
    KeyModifiers bandMods_;
    std::vector<Item> remembered_;
    int changeDepth_ = 0;
    bool changed_ = false;
};

}  // namespace shell
