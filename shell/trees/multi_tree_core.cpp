/*
 * Keeps the selection, the cut marks and the one focus item, the caret, for a tree it reaches only
 * through model_, and reports to listener_. Selected and cut bits live in the items; the caret,
 * the range anchor and a band's remembered selection are members. SetItemState lets the listener
 * refuse a selection change, while a caret move writes the bits directly. A press calls PreSelect,
 * then Click or Drag completes it; a band runs from BeginBand through BandStarted and UpdateBand
 * to EndBand or CancelBand.
 */
#include "shell/trees/multi_tree_core.h"

#include <algorithm>

namespace shell {

bool CMultiTreeCore::IsSelected(Item item) const {
    return item != nullptr && (model_.StoredState(item) & kItemSelected) != 0;
}

bool CMultiTreeCore::IsCut(Item item) const {
    return item != nullptr && (model_.StoredState(item) & kItemCut) != 0;
}

unsigned CMultiTreeCore::GetItemState(Item item, unsigned mask) const {
    if (item == nullptr) return 0;
    unsigned state = model_.StoredState(item);
    if (model_.IsExpanded(item)) state |= kItemExpanded;
    if (item == caret_) state |= kItemFocused;
    return state & mask;
}

// Only the outermost scope reports. A plain click opens one, SelectAllExcept a second and
// SetItemState a third, yet SelectionSettled is sent once, and not at all if nothing changed.
CMultiTreeCore::Change::~Change() {
    if (--core_.changeDepth_ > 0 || !core_.changed_) return;
    // Reset before the call, so that a change the listener makes in SelectionSettled is noted and
    // reported by itself.
    core_.changed_ = false;
    core_.listener_.SelectionSettled();
}

// Moves the caret and the selection with it. The bits go straight to the model, so SelChanging
// cannot refuse and SelChanged is not sent; SetItemState puts back any selection that should
// survive.
void CMultiTreeCore::SelectCaret(Item item) {
    Item old = caret_;
    if (old == item) return;
    const Change change(*this);
    changed_ = true;
    if (old != nullptr) model_.StoreState(old, 0, kItemSelected);
    caret_ = item;
    if (item != nullptr) model_.StoreState(item, kItemSelected, kItemSelected);
    listener_.CaretChanged(old, item);
}

// Applies the caret first, then the selection, then the other bits. False means a null item, a
// caret that ended up elsewhere or a refusal by the listener; a caret move made before the refusal
// stays.
bool CMultiTreeCore::SetItemState(Item item, unsigned state, unsigned mask) {
    if (item == nullptr) return false;
    const Change change(*this);
    if ((mask & kItemFocused) != 0) {
        const bool wasSelected = IsSelected(item);
        if ((state & kItemFocused) != 0) {
            Item oldCaret = caret_;
            const bool wasCaret = oldCaret == item;
            const bool oldCaretSelected = IsSelected(oldCaret);
            if (oldCaret != nullptr && !wasCaret && oldCaretSelected) {
                // The old caret keeps its selection while it loses the caret.
                SelectCaret(nullptr);
                // caret_ is null by now, so the SelectCaret(item) that follows has no old caret to
                // unselect and this bit survives.
                model_.StoreState(oldCaret, kItemSelected, kItemSelected);
                model_.Repaint();
            }
            if (!wasCaret) SelectCaret(item);
            if (caret_ != item) return false;
            if ((mask & kItemSelected) == 0 && !wasSelected) {
                // Focused but not selected: the caret move's selection is undone, with notice.
                mask |= kItemSelected;
                state &= ~kItemSelected;
            } else if ((mask & kItemSelected) != 0 && (state & kItemSelected) != 0 &&
                       (!wasCaret || oldCaretSelected)) {
                // If the item already was the caret but unselected, the bit stays in the mask and
                // the block below selects it with notice.
                mask &= ~kItemSelected;  // the caret move selected it
            }
        } else if (caret_ == item) {
            const bool askUnselect = (mask & kItemSelected) != 0 && (state & kItemSelected) == 0;
            SelectCaret(nullptr);
            if (wasSelected && !askUnselect) model_.StoreState(item, kItemSelected, kItemSelected);
            if ((mask & kItemSelected) != 0 && (state & kItemSelected) != 0) mask &= ~kItemSelected;
        }
    }
    if ((mask & kItemSelected) != 0) {
        const bool toSelected = (state & kItemSelected) != 0;
        if (!listener_.SelChanging(item, toSelected)) return false;
        model_.StoreState(item, toSelected ? kItemSelected : 0, kItemSelected);
        changed_ = true;
        listener_.SelChanged(item, toSelected);
    }
    const unsigned other = mask & ~(kItemFocused | kItemSelected);
    if ((other & kItemExpanded) != 0) model_.SetExpanded(item, (state & kItemExpanded) != 0);
    // Cut marks end up here: stored without asking the listener and without setting changed_, so
    // on their own they cause no SelectionSettled.
    if ((other & ~kItemExpanded) != 0) model_.StoreState(item, state, other & ~kItemExpanded);
    return true;
}

int CMultiTreeCore::GetSelectedCount() const {
    int n = 0;
    ForEachVisible([&](Item i) { n += IsSelected(i) ? 1 : 0; });
    return n;
}

CMultiTreeCore::Item CMultiTreeCore::FirstVisibleFrom(Item from,
                                                      bool (CMultiTreeCore::*marked)(Item) const) const {
    // The walk tests from itself, which is why the functions for the next item pass the row below
    // it.
    for (Item i = from; i != nullptr; i = model_.NextVisible(i)) {
        if ((this->*marked)(i)) return i;
    }
    return nullptr;
}

CMultiTreeCore::Item CMultiTreeCore::GetFirstSelectedItem() const {
    return FirstVisibleFrom(model_.FirstRoot(), &CMultiTreeCore::IsSelected);
}

CMultiTreeCore::Item CMultiTreeCore::GetNextSelectedItem(Item item) const {
    return FirstVisibleFrom(item ? model_.NextVisible(item) : nullptr, &CMultiTreeCore::IsSelected);
}

CMultiTreeCore::Item CMultiTreeCore::GetFirstCutItem() const {
    return FirstVisibleFrom(model_.FirstRoot(), &CMultiTreeCore::IsCut);
}

CMultiTreeCore::Item CMultiTreeCore::GetNextCutItem(Item item) const {
    return FirstVisibleFrom(item ? model_.NextVisible(item) : nullptr, &CMultiTreeCore::IsCut);
}

std::vector<CMultiTreeCore::Item> CMultiTreeCore::GetSelectedList() const {
    std::vector<Item> list;
    ForEachVisible([&](Item i) {
        if (IsSelected(i)) list.push_back(i);
    });
    return list;
}

void CMultiTreeCore::SelectAll(bool select) { SelectAllExcept(select, nullptr); }

void CMultiTreeCore::SelectAllExcept(bool select, Item except) {
    const Change change(*this);
    // The next item is taken before the change: a listener may collapse or
    // refill nothing here, but the walk must not depend on the changed item.
    for (Item i = model_.FirstRoot(); i != nullptr;) {
        Item next = model_.NextVisible(i);
        if (i != except && IsSelected(i) != select)
            SetItemState(i, select ? kItemSelected : 0, kItemSelected);
        i = next;
    }
}

// Takes the two ends in either order. For rows A to E with first D, last B and only set, A is
// unselected, B opens the range with D as closing, B to D are selected and E is unselected.
void CMultiTreeCore::SelectRange(Item first, Item last, bool only) {
    const Change change(*this);
    enum { kBefore, kInside, kAfter } phase = kBefore;
    Item closing = nullptr;
    for (Item i = model_.FirstRoot(); i != nullptr; i = model_.NextVisible(i)) {
        if (phase == kBefore && (i == first || i == last)) {
            phase = kInside;
            closing = i == first ? last : first;
        }
        if (phase == kInside) {
            if (!IsSelected(i)) SetItemState(i, kItemSelected, kItemSelected);
            if (i == closing || first == last) phase = kAfter;
            continue;
        }
        if (only && IsSelected(i)) SetItemState(i, 0, kItemSelected);
    }
}

// Leaves parent itself alone and recurses only into expanded children. The result tells whether
// the caret was among the items walked, not whether anything changed.
bool CMultiTreeCore::SelectChildren(Item parent, bool select, bool recurse) {
    const Change change(*this);
    bool focusSeen = false;
    for (Item c = model_.FirstChild(parent); c != nullptr; c = model_.NextSibling(c)) {
        if (IsSelected(c) != select) SetItemState(c, select ? kItemSelected : 0, kItemSelected);
        if (c == caret_) focusSeen = true;
        if (recurse && model_.IsExpanded(c) && SelectChildren(c, select, true)) focusSeen = true;
    }
    return focusSeen;
}

// Does the part of a click that takes effect at the press. With Ctrl alone only the anchor is
// dropped; the toggle waits for Click.
void CMultiTreeCore::PreSelect(Item item, KeyModifiers mods) {
    if (item == nullptr) return;
    const Change change(*this);
    if (mods.shift) {
        // The first Shift press fixes the anchor at the caret; later ones keep it, so the range
        // pivots on the same item.
        if (anchor_ == nullptr) anchor_ = caret_;
        SelectRange(anchor_, item, !mods.ctrl);
        SetItemState(item, kItemFocused, kItemFocused);
    } else if (!mods.ctrl) {
        // Pressing an item already selected leaves the others alone, so several can be dragged
        // together; Click reduces them to one if no drag follows.
        if (!IsSelected(item)) SelectAllExcept(false, item);
        SetItemState(item, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
        anchor_ = nullptr;
    } else {
        anchor_ = nullptr;
    }
}

void CMultiTreeCore::Click(Item item, KeyModifiers mods) {
    if (item != nullptr && !mods.shift) {
        const Change change(*this);
        if (mods.ctrl) {
            const unsigned selected = IsSelected(item) ? 0 : kItemSelected;
            SetItemState(item, kItemFocused | selected, kItemFocused | kItemSelected);
        } else {
            SelectAllExcept(false, item);
            SetItemState(item, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
        }
    }
    listener_.Clicked();
}

void CMultiTreeCore::Drag(Item item, bool dragEnabled) {
    if (item == nullptr) return;
    // The selection settles before the drag begins.
    SetItemState(item, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    if (dragEnabled) listener_.BeginDrag(item);
}

void CMultiTreeCore::MoveByKey(bool up, KeyModifiers mods) {
    const Change change(*this);
    Item noted = caret_;
    if (noted != nullptr && anchor_ == nullptr) anchor_ = noted;
    const bool plain = !mods.ctrl && !mods.shift;
    if (plain) {
        anchor_ = nullptr;
        SelectAll(false);
    }
    Item target = nullptr;
    if (noted == nullptr) {
        target = model_.FirstRoot();
    } else {
        target = up ? model_.PrevVisible(noted) : model_.NextVisible(noted);
        if (target == nullptr) target = noted;
    }
    if (target == nullptr) return;
    if (plain || noted == nullptr) {
        SetItemState(target, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
        return;
    }
    if (mods.shift) {
        // The range is rebuilt from the anchor on each key. With the anchor on B and the caret on
        // C, Shift+Down selects B to D, and Shift+Up then takes D out again.
        SelectRange(anchor_, target, true);
        SetItemState(target, kItemFocused, kItemFocused);
    } else {
        // Ctrl moves the focus alone; SetItemState keeps the selection of both rows as it was.
        SetItemState(target, kItemFocused, kItemFocused);
    }
}

// Follows child links and not visible rows, because the parent is already collapsed and a visible
// walk would pass its children by.
void CMultiTreeCore::UnselectDescendants(Item parent, bool& caretSeen) {
    for (Item c = model_.FirstChild(parent); c != nullptr; c = model_.NextSibling(c)) {
        if (IsSelected(c)) SetItemState(c, 0, kItemSelected);
        if (c == caret_) caretSeen = true;
        if (model_.IsExpanded(c)) UnselectDescendants(c, caretSeen);
    }
}

void CMultiTreeCore::Collapsed(Item item) {
    if (item == nullptr) return;
    const Change change(*this);
    bool caretSeen = false;
    UnselectDescendants(item, caretSeen);
    if (caretSeen && !IsSelected(item)) SelectCaret(nullptr);
    if (caretSeen && IsSelected(item)) {
        // The caret may not stay hidden: the collapsed item takes it, keeping its selection.
        SetItemState(item, kItemFocused, kItemFocused);
    }
}

void CMultiTreeCore::BeginBand(KeyModifiers mods) {
    bandPending_ = true;
    bandMods_ = mods;
    remembered_.clear();
    if (mods.shift || mods.ctrl) remembered_ = GetSelectedList();
}

void CMultiTreeCore::BandStarted() {
    const Change change(*this);
    if (!bandMods_.shift && !bandMods_.ctrl) SelectAll(false);
}

// Tests every visible row again, so rows the band leaves return to their earlier state. With Ctrl
// and B remembered, a band over A and B selects A and unselects B; shrunk to A alone, it lets B be
// selected again.
void CMultiTreeCore::UpdateBand(const std::function<bool(Item)>& intersects) {
    const Change change(*this);
    std::vector<Item> items;
    ForEachVisible([&](Item i) { items.push_back(i); });
    for (Item i : items) {
        const auto rem = std::find(remembered_.begin(), remembered_.end(), i);
        const bool remembered = rem != remembered_.end();
        const bool selected = IsSelected(i);
        if (intersects(i)) {
            if (!selected && !remembered) {
                SetItemState(i, kItemSelected, kItemSelected);
            } else if (remembered && bandMods_.ctrl) {
                if (selected) SetItemState(i, 0, kItemSelected);
            } else if (remembered && bandMods_.shift) {
                // With Shift a remembered row belongs to the band from the first touch, so it is
                // unselected if the band later leaves it.
                remembered_.erase(rem);
            }
        } else if (selected && !remembered) {
            SetItemState(i, 0, kItemSelected);
        } else if (!selected && remembered) {
            SetItemState(i, kItemSelected, kItemSelected);
        }
    }
}

void CMultiTreeCore::CancelBand() {
    remembered_.clear();
    SelectAll(false);
    bandPending_ = false;
}

// A press without modifiers that drew no band clears the selection; after a drawn band it stays as
// the last UpdateBand left it.
void CMultiTreeCore::EndBand(bool bandDrawn) {
    // The selection settles before the click is told.
    if (!bandDrawn && !bandMods_.shift && !bandMods_.ctrl) SelectAll(false);
    remembered_.clear();
    bandPending_ = false;
    listener_.Clicked();
}

// Tells the listener nothing and does not touch the item, which is about to be deleted.
void CMultiTreeCore::ForgetItem(Item item) {
    if (item == nullptr) return;
    if (caret_ == item) caret_ = nullptr;
    if (anchor_ == item) anchor_ = nullptr;
    std::erase(remembered_, item);
}

void CMultiTreeCore::ForgetAll() {
    caret_ = nullptr;
    anchor_ = nullptr;
    remembered_.clear();
}

}  // namespace shell
