// The multi-selection logic over a small tree without widgets: item states,
// vetoes, clicks with Ctrl and Shift, ranges, collapsing, keys and the band.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/trees/multi_tree_core.h"

namespace shell {
namespace multi_tree_core_test {

struct Node {
    std::string name;
    Node* parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;
    bool expanded = true;
    unsigned state = 0;
    Node* Add(const std::string& n) {
        children.push_back(std::make_unique<Node>());
        children.back()->name = n;
        children.back()->parent = this;
        return children.back().get();
    }
};

// root
//   a
//     a1
//     a2
//   b
//     b1
//   c
class FakeTree : public IMultiTreeModel {
public:
    FakeTree() {
        root.name = "root";
        a = root.Add("a");
        a1 = a->Add("a1");
        a2 = a->Add("a2");
        b = root.Add("b");
        b1 = b->Add("b1");
        c = root.Add("c");
    }
    static Node* N(Item i) { return static_cast<Node*>(i); }
    Item FirstRoot() const override { return const_cast<Node*>(&root); }
    Item NextVisible(Item item) const override {
        Node* n = N(item);
        if (n->expanded && !n->children.empty()) return n->children.front().get();
        for (; n != nullptr; n = n->parent) {
            if (Item s = NextSibling(n)) return s;
        }
        return nullptr;
    }
    Item PrevVisible(Item item) const override {
        Item prev = nullptr;
        for (Item i = FirstRoot(); i != nullptr; i = NextVisible(i)) {
            if (i == item) return prev;
            prev = i;
        }
        return nullptr;
    }
    Item FirstChild(Item item) const override {
        Node* n = N(item);
        return n->children.empty() ? nullptr : n->children.front().get();
    }
    Item NextSibling(Item item) const override {
        Node* n = N(item);
        if (n->parent == nullptr) return nullptr;
        auto& sibs = n->parent->children;
        for (std::size_t k = 0; k + 1 < sibs.size(); ++k) {
            if (sibs[k].get() == n) return sibs[k + 1].get();
        }
        return nullptr;
    }
    bool IsExpanded(Item item) const override { return N(item)->expanded; }
    void SetExpanded(Item item, bool e) override { N(item)->expanded = e; }
    unsigned StoredState(Item item) const override { return N(item)->state; }
    void StoreState(Item item, unsigned s, unsigned mask) override {
        N(item)->state = (N(item)->state & ~mask) | (s & mask);
    }

    Node root;
    Node *a, *a1, *a2, *b, *b1, *c;
};

class Recorder : public IMultiTreeListener {
public:
    bool SelChanging(Item item, bool to) override {
        log.push_back("changing " + FakeTree::N(item)->name + (to ? "+" : "-"));
        return FakeTree::N(item) != veto;
    }
    void SelChanged(Item item, bool sel) override {
        log.push_back("changed " + FakeTree::N(item)->name + (sel ? "+" : "-"));
    }
    void Clicked() override { ++clicks; }
    void BeginDrag(Item item) override { dragged = FakeTree::N(item); }
    void SelectionSettled() override {
        if (onSettled) onSettled();
    }
    std::vector<std::string> log;
    std::function<void()> onSettled;
    Node* veto = nullptr;
    Node* dragged = nullptr;
    int clicks = 0;
};

class MultiTreeCoreTest : public ::testing::Test {
protected:
    std::string Selected() {
        std::string s;
        for (auto* i : core.GetSelectedList()) s += (s.empty() ? "" : ",") + FakeTree::N(i)->name;
        return s;
    }
    std::string Caret() { return core.GetCaret() ? FakeTree::N(core.GetCaret())->name : "-"; }
    FakeTree tree;
    Recorder listener;
    CMultiTreeCore core{tree, listener};
    static constexpr KeyModifiers kNone{}, kCtrl{false, true}, kShift{true, false};
};

TEST_F(MultiTreeCoreTest, SetItemStateHandlesFocusThenSelectionWithNotifications) {
    // Focus alone on an unselected item: focused, not selected, told as a change.
    EXPECT_TRUE(core.SetItemState(tree.a, kItemFocused, kItemFocused));
    EXPECT_EQ(Caret(), "a");
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(listener.log, (std::vector<std::string>{"changing a-", "changed a-"}));

    // Focus and select on the caret whose selection was clear: selected in the last step, with notice.
    listener.log.clear();
    EXPECT_TRUE(core.SetItemState(tree.a, kItemFocused | kItemSelected, kItemFocused | kItemSelected));
    EXPECT_EQ(Selected(), "a");
    EXPECT_EQ(listener.log, (std::vector<std::string>{"changing a+", "changed a+"}));
    EXPECT_EQ(core.GetItemState(tree.a, kItemFocused | kItemSelected), kItemFocused | kItemSelected);

    // The focus moves on: the old caret stays selected, the new one is selected by the move.
    listener.log.clear();
    EXPECT_TRUE(core.SetItemState(tree.b, kItemFocused | kItemSelected, kItemFocused | kItemSelected));
    EXPECT_EQ(Caret(), "b");
    EXPECT_EQ(Selected(), "a,b");
    EXPECT_TRUE(listener.log.empty());

    // Taking the focus away keeps the selection; a request to select is dropped.
    EXPECT_TRUE(core.SetItemState(tree.b, 0, kItemFocused));
    EXPECT_EQ(Caret(), "-");
    EXPECT_EQ(Selected(), "a,b");

    // Other bits are set directly.
    EXPECT_TRUE(core.SetItemState(tree.c, kItemCut, kItemCut));
    EXPECT_TRUE(core.IsCut(tree.c));
    EXPECT_EQ(core.GetFirstCutItem(), tree.c);
    EXPECT_EQ(core.GetNextCutItem(tree.c), nullptr);
}

TEST_F(MultiTreeCoreTest, AVetoLeavesTheItemUnchangedWithoutAChangedNotice) {
    listener.veto = tree.b;
    EXPECT_FALSE(core.SetItemState(tree.b, kItemSelected, kItemSelected));
    EXPECT_FALSE(core.IsSelected(tree.b));
    EXPECT_EQ(listener.log, (std::vector<std::string>{"changing b+"}));
    core.SelectAll(true);
    EXPECT_EQ(Selected(), "root,a,a1,a2,b1,c");
}

TEST_F(MultiTreeCoreTest, ClicksWithAndWithoutCtrl) {
    core.PreSelect(tree.a, kNone);
    core.Click(tree.a, kNone);
    EXPECT_EQ(Selected(), "a");
    core.PreSelect(tree.c, kCtrl);
    core.Click(tree.c, kCtrl);
    EXPECT_EQ(Selected(), "a,c");
    EXPECT_EQ(Caret(), "c");
    // A plain click makes the clicked item the only one.
    core.PreSelect(tree.b1, kNone);
    core.Click(tree.b1, kNone);
    EXPECT_EQ(Selected(), "b1");
    // Ctrl+click on the only selected item: nothing selected, the focus stays.
    core.PreSelect(tree.b1, kCtrl);
    core.Click(tree.b1, kCtrl);
    EXPECT_EQ(core.GetSelectedCount(), 0);
    EXPECT_EQ(Caret(), "b1");
    EXPECT_EQ(listener.clicks, 4);
}

// Each gesture and each call settles once, with the selection as it then stands, before the click
// is told: never the moment of a Ctrl+click when the old caret is unselected, nor the steps of a
// click clearing the others. Nothing changed: nothing settles.
TEST_F(MultiTreeCoreTest, TheSelectionSettlesOnceAGestureAsItThenStands) {
    std::vector<std::string> settled;
    listener.onSettled = [&] {
        settled.push_back(Selected() + " caret " + Caret() + " clicks " + std::to_string(listener.clicks));
    };
    const auto click = [&](Node* item, KeyModifiers mods) {
        core.PreSelect(item, mods);
        core.Click(item, mods);
    };
    click(tree.a, kCtrl);
    click(tree.b, kCtrl);
    click(tree.c, kCtrl);
    EXPECT_EQ(settled, (std::vector<std::string>{"a caret a clicks 0", "a,b caret b clicks 1",
                                                 "a,b,c caret c clicks 2"}));
    settled.clear();
    click(tree.a1, kNone);  // selected at the press, the others cleared
    EXPECT_EQ(settled, std::vector<std::string>{"a1 caret a1 clicks 3"});
    settled.clear();
    click(tree.a1, kNone);
    core.SelectAll(false);
    core.SelectAll(false);
    EXPECT_EQ(settled, std::vector<std::string>{" caret a1 clicks 5"});
    settled.clear();
    core.SelectRange(tree.a, tree.c, true);
    core.MoveByKey(false, kNone);
    EXPECT_EQ(settled,
              (std::vector<std::string>{"a,a1,a2,b,b1,c caret a1 clicks 5", "a2 caret a2 clicks 5"}));
}

TEST_F(MultiTreeCoreTest, ShiftClickWithoutAnchorOrCaretSelectsToTheLastVisibleItem) {
    core.PreSelect(tree.b, kShift);
    core.Click(tree.b, kShift);
    EXPECT_EQ(Selected(), "b,b1,c");
    EXPECT_EQ(Caret(), "b");
}

TEST_F(MultiTreeCoreTest, ShiftClickSelectsFromTheAnchorAndCtrlShiftAddsTheRange) {
    core.PreSelect(tree.a1, kNone);
    core.Click(tree.a1, kNone);
    core.PreSelect(tree.b, kShift);
    EXPECT_EQ(Selected(), "a1,a2,b");
    // The anchor stays: a second Shift+click counts from a1 again, the range only.
    core.PreSelect(tree.a, kShift);
    EXPECT_EQ(Selected(), "a,a1");
    core.PreSelect(tree.c, {true, true});
    EXPECT_EQ(Selected(), "a,a1,a2,b,b1,c");
}

TEST_F(MultiTreeCoreTest, SelectRangeTakesEitherOrderEqualBoundsAndOnly) {
    core.SetItemState(&tree.root, kItemSelected, kItemSelected);
    core.SelectRange(tree.b1, tree.a2, false);  // reversed
    EXPECT_EQ(Selected(), "root,a2,b,b1");
    core.SelectRange(tree.c, tree.c, true);  // equal bounds, only
    EXPECT_EQ(Selected(), "c");
    core.SelectRange(tree.a, tree.a1, true);
    EXPECT_EQ(Selected(), "a,a1");
}

TEST_F(MultiTreeCoreTest, CollapsingUnselectsTheHiddenItemsAndDropsAHiddenCaret) {
    core.SetItemState(tree.a1, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    core.SetItemState(tree.a2, kItemSelected, kItemSelected);
    tree.a->expanded = false;
    core.Collapsed(tree.a);
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(Caret(), "-");
    EXPECT_FALSE(core.IsSelected(tree.a1));
    // Hidden selected items are never counted.
    tree.a->expanded = true;
    core.SetItemState(tree.b1, kItemSelected, kItemSelected);
    tree.b->expanded = false;
    EXPECT_EQ(core.GetSelectedCount(), 0);
    tree.b->expanded = true;
    EXPECT_EQ(core.GetSelectedCount(), 1);
    // A selected parent takes the caret of a child it hides.
    core.SetItemState(tree.b1, kItemFocused, kItemFocused);
    core.SetItemState(tree.b, kItemSelected, kItemSelected);
    tree.b->expanded = false;
    core.Collapsed(tree.b);
    EXPECT_EQ(Caret(), "b");
    EXPECT_EQ(Selected(), "b");
}

TEST_F(MultiTreeCoreTest, KeysMoveTheFocusWithCtrlAndExtendWithShift) {
    core.SetItemState(tree.b, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    core.MoveByKey(true, kCtrl);
    EXPECT_EQ(Caret(), "a2");
    EXPECT_EQ(Selected(), "b");
    core.MoveByKey(false, kNone);
    EXPECT_EQ(Caret(), "b");
    EXPECT_EQ(Selected(), "b");
    core.MoveByKey(false, kShift);
    core.MoveByKey(false, kShift);
    EXPECT_EQ(Selected(), "b,b1,c");
    // At the end the range keeps ending at the last item.
    core.MoveByKey(false, kShift);
    EXPECT_EQ(Selected(), "b,b1,c");
    EXPECT_EQ(Caret(), "c");
    core.MoveByKey(true, kShift);
    EXPECT_EQ(Selected(), "b,b1");
}

TEST_F(MultiTreeCoreTest, BandWithinTheDragDistanceClearsTheSelectionWithoutModifiers) {
    core.SetItemState(tree.a, kItemFocused | kItemSelected, kItemFocused | kItemSelected);
    core.BeginBand(kNone);
    core.EndBand(false);
    EXPECT_EQ(Selected(), "");
    EXPECT_EQ(listener.clicks, 1);
    core.SetItemState(tree.a, kItemSelected, kItemSelected);
    core.BeginBand(kCtrl);
    core.EndBand(false);
    EXPECT_EQ(Selected(), "a");
}

TEST_F(MultiTreeCoreTest, BandSelectsWhatItMeetsAndTreatsRememberedItemsByModifier) {
    auto meets = [](std::vector<Node*> items) {
        return [items](IMultiTreeModel::Item i) {
            return std::find(items.begin(), items.end(), FakeTree::N(i)) != items.end();
        };
    };
    core.SetItemState(tree.a, kItemSelected, kItemSelected);
    core.BeginBand(kNone);
    core.BandStarted();
    EXPECT_EQ(Selected(), "");
    core.UpdateBand(meets({tree.b, tree.b1}));
    EXPECT_EQ(Selected(), "b,b1");
    core.UpdateBand(meets({tree.b1}));
    EXPECT_EQ(Selected(), "b1");
    core.EndBand(true);
    EXPECT_EQ(Selected(), "b1");

    // Ctrl toggles the remembered items while the band covers them.
    core.BeginBand(kCtrl);
    core.BandStarted();
    core.UpdateBand(meets({tree.b1, tree.c}));
    EXPECT_EQ(Selected(), "c");
    core.UpdateBand(meets({tree.c}));
    EXPECT_EQ(Selected(), "b1,c");
    core.EndBand(true);

    // Shift keeps remembered items selected as the band passes.
    core.BeginBand(kShift);
    core.BandStarted();
    core.UpdateBand(meets({tree.a, tree.b1}));
    EXPECT_EQ(Selected(), "a,b1,c");

    // Escape clears everything, remembered items included.
    core.CancelBand();
    EXPECT_EQ(Selected(), "");
}

TEST_F(MultiTreeCoreTest, AForgottenItemIsNoLongerAnchorOrCaret) {
    core.PreSelect(tree.a1, kNone);
    core.Click(tree.a1, kNone);
    core.PreSelect(tree.a2, kShift);  // anchor a1
    core.ForgetItem(tree.a1);
    EXPECT_EQ(core.GetAnchor(), nullptr);
    core.ForgetItem(tree.a2);
    EXPECT_EQ(core.GetCaret(), nullptr);
}

TEST_F(MultiTreeCoreTest, ADragFocusesAndSelectsAndReportsOnlyWhenEnabled) {
    core.Drag(tree.b, false);
    EXPECT_EQ(listener.dragged, nullptr);
    EXPECT_EQ(Selected(), "b");
    core.Drag(tree.c, true);
    EXPECT_EQ(listener.dragged, tree.c);
    EXPECT_EQ(Caret(), "c");
}

TEST_F(MultiTreeCoreTest, SelectChildrenReportsWhetherTheFocusWasAmongThem) {
    core.SetItemState(tree.a2, kItemFocused, kItemFocused);
    EXPECT_TRUE(core.SelectChildren(&tree.root, true, true));
    EXPECT_EQ(Selected(), "a,a1,a2,b,b1,c");
    EXPECT_FALSE(core.SelectChildren(tree.b, false, false));
    EXPECT_EQ(Selected(), "a,a1,a2,b,c");
}

}  // namespace multi_tree_core_test
}  // namespace shell
