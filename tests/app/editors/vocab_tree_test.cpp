// The keyword tree without a display: loading and storing the "Vocabulary"
// lines, and the edits the outline hands to it.
#include "app/editors/VocabTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The names of a node's children, in order.
Lines childNames(const VocabItemObj &node) {
    Lines names;
    // A leaf reports -1 children, so the loop does not run and the result is empty.
    for (int i = 0; i < node.numberOfChildren(); ++i) names.push_back(node.childAtIndex(i)->name());
    return names;
}

TEST(VocabTreeTest, FourLinesLoadAsTwoGroupsWithOneCheckedEntryEach) {
    VocabTree tree;
    // A line is two digits for the level, a star or blank for checked, a plus or blank for
    // expanded, then the name. "02* Smith Wedding" is a checked, collapsed entry of level 2, and
    // "01 +Keywords" an expanded group.
    tree.load({"01  Catalog Sets", "02* Smith Wedding", "01 +Keywords", "02* Night"});

    ASSERT_EQ(childNames(tree.root()), (Lines{"Catalog Sets", "Keywords"}));
    const VocabItemObj &sets = *tree.root().childAtIndex(0);
    const VocabItemObj &keywords = *tree.root().childAtIndex(1);
    EXPECT_FALSE(sets.isExpanded());
    EXPECT_TRUE(keywords.isExpanded());
    EXPECT_FALSE(keywords.isEditable());
    ASSERT_EQ(sets.numberOfChildren(), 1);
    ASSERT_EQ(keywords.numberOfChildren(), 1);
    EXPECT_TRUE(sets.childAtIndex(0)->isChecked());
    // Being a keyword depends on the group above: both entries have level 2 and a star, but just
    // the one below Keywords counts.
    EXPECT_FALSE(sets.childAtIndex(0)->isKeyword());
    EXPECT_TRUE(keywords.childAtIndex(0)->isChecked());
    EXPECT_TRUE(keywords.childAtIndex(0)->isKeyword());
    EXPECT_EQ(keywords.childAtIndex(0)->level(), 2);
    EXPECT_FALSE(tree.isDirty());
    EXPECT_EQ(tree.nodesToExpand(), (std::vector<VocabItemObj *>{tree.root().childAtIndex(1)}));
}

TEST(VocabTreeTest, NoneOrOneLineGivesTheTwoEmptyGroups) {
    // One line is treated like none: "01* Only" is dropped with its check mark, and the two
    // default groups take its place without making the tree dirty.
    for (const Lines &lines : {Lines{}, Lines{"01* Only"}}) {
        VocabTree tree;
        tree.load(lines);
        EXPECT_EQ(childNames(tree.root()), (Lines{"Catalog Sets", "Keywords"}));
        EXPECT_FALSE(tree.isDirty());
        EXPECT_EQ(tree.store(), (Lines{"01  Catalog Sets", "01  Keywords"}));
    }
}

// Groups are sorted like the entries below them, and children move with their parent. Index 0 is
// therefore Catalog Sets although the input names Keywords first.
TEST(VocabTreeTest, LoadSortsEveryLevelIgnoringCaseTiesByBytesAndStaysStable) {
    VocabTree tree;
    tree.load({"01  Keywords", "02  cherry", "02  apple", "02  Banana", "02  apple", "02  Apple", "01  Catalog Sets",
               "02 +zoo", "03  b", "03  A", "02  Ant"});
    EXPECT_EQ(childNames(tree.root()), (Lines{"Catalog Sets", "Keywords"}));
    // The three apples are equal when case is ignored. Bytes then decide, and the capital A comes
    // before the small one.
    EXPECT_EQ(childNames(*tree.root().childAtIndex(1)), (Lines{"Apple", "apple", "apple", "Banana", "cherry"}));
    const VocabItemObj &sets = *tree.root().childAtIndex(0);
    EXPECT_EQ(childNames(sets), (Lines{"Ant", "zoo"}));
    EXPECT_EQ(childNames(*sets.childAtIndex(1)), (Lines{"A", "b"}));

    const Lines stored = tree.store();
    EXPECT_EQ(stored, (Lines{"01  Catalog Sets", "02  Ant", "02 +zoo", "03  A", "03  b", "01  Keywords", "02  Apple",
                             "02  apple", "02  apple", "02  Banana", "02  cherry"}));
    // Loading the stored lines and storing them again must change nothing, or a preset would alter
    // each time it is opened and saved.
    VocabTree again;
    again.load(stored);
    EXPECT_EQ(again.store(), stored);
}

TEST(VocabTreeTest, MalformedLineEndsTheLoadAndIsKeptWithEverythingAfterIt) {
    struct Case {
        const char *what;
        Lines lines;
        // Index of the first line the load did not take, which is also where the kept tail begins.
        size_t stoppedAt;
    };
    // A level may rise by one at most from line to line, and the first line must be a group. "04"
    // straight after "02" breaks the first rule, "02  Orphan" the second.
    const Case cases[] = {
        {"level jumps from 01 to 03", {"01  Catalog Sets", "02  Trips", "04  Deep", "01  Keywords", "02* Night"}, 2},
        {"too short", {"01  Catalog Sets", "02", "01  Keywords"}, 1},
        {"no digits", {"01  Catalog Sets", "x1  Oops", "01  Keywords"}, 1},
        {"first line", {"02  Orphan", "01  Keywords"}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VocabTree tree;
        tree.load(c.lines);
        EXPECT_EQ(tree.stoppedAt(), c.stoppedAt);
        // In the first case the load stops at 2 of 5 lines, so the tail is the last three,
        // including lines that are well formed.
        const Lines tail(c.lines.begin() + static_cast<std::ptrdiff_t>(c.stoppedAt), c.lines.end());
        EXPECT_EQ(tree.keptLines(), tail);
        // Every store writes the tail back unchanged after the tree's lines.
        EXPECT_EQ(tree.store(), c.lines);
        if (c.stoppedAt > 0) {
            VocabItemObj *added = tree.addNewItem(tree.root().childAtIndex(0));
            ASSERT_NE(added, nullptr);
            const Lines stored = tree.store();
            // The new entry makes the stored text one line longer, so the tail is compared from
            // the end.
            EXPECT_EQ(Lines(stored.end() - static_cast<std::ptrdiff_t>(tail.size()), stored.end()), tail);
        }
    }
}

TEST(VocabTreeTest, AddGoesBelowTheSelectionExceptThatKeywordsGetSiblings) {
    VocabTree tree;
    tree.load({"01  Catalog Sets", "02  Trips", "01  Keywords", "02  Night"});
    VocabItemObj &sets = *tree.root().childAtIndex(0);
    VocabItemObj &keywords = *tree.root().childAtIndex(1);

    EXPECT_EQ(tree.addNewItem(nullptr), nullptr);
    // A set can hold deeper levels, so the new entry becomes a child of Trips at level 3.
    VocabItemObj *underSet = tree.addNewItem(sets.childAtIndex(0));
    ASSERT_NE(underSet, nullptr);
    EXPECT_EQ(underSet->parent(), sets.childAtIndex(0));
    EXPECT_EQ(underSet->level(), 3);
    EXPECT_FALSE(underSet->isKeyword());

    // For a selected keyword the new entry goes to the keyword's parent, which keeps the Keywords
    // group one level deep.
    VocabItemObj *besideKeyword = tree.addNewItem(keywords.childAtIndex(0));
    ASSERT_NE(besideKeyword, nullptr);
    EXPECT_EQ(besideKeyword->parent(), &keywords);
    EXPECT_TRUE(besideKeyword->isKeyword());
    EXPECT_EQ(besideKeyword->name(), "NewItem");
    // New entries keep their place until the next load.
    EXPECT_EQ(childNames(keywords), (Lines{"Night", "NewItem"}));
}

TEST(VocabTreeTest, DeleteTakesTheSubtreeAndTheLastChildLeavesALeaf) {
    VocabTree tree;
    tree.load({"01  Catalog Sets", "02 +Trips", "03  Rome", "04  Day one", "01  Keywords"});
    VocabItemObj &trips = *tree.root().childAtIndex(0)->childAtIndex(0);
    VocabItemObj *rome = trips.childAtIndex(0);

    EXPECT_FALSE(VocabItemObj::deleteItem(tree.root().childAtIndex(1)));  // a group
    EXPECT_FALSE(VocabItemObj::deleteItem(&tree.root()));
    // Rome goes together with the entry below it, and the pointer is not used after this call.
    EXPECT_TRUE(VocabItemObj::deleteItem(rome));
    // A node that lost its last child reports -1, not 0, the same as one that never had children.
    EXPECT_EQ(trips.numberOfChildren(), -1);
    EXPECT_FALSE(trips.hasChildren());
    EXPECT_EQ(trips.childAtIndex(0), nullptr);
    // Trips keeps its plus sign in the stored line although it is now a leaf.
    EXPECT_EQ(tree.store(), (Lines{"01  Catalog Sets", "02 +Trips", "01  Keywords"}));
    // An expanded leaf is not expanded in the outline.
    EXPECT_TRUE(tree.nodesToExpand().empty());
}

TEST(VocabTreeTest, AddStopsAtTheDeepestLevelAndRenamesLoseLineBreaks) {
    VocabTree tree;
    tree.load({});
    VocabItemObj *node = tree.root().childAtIndex(0);
    while (node->level() < VocabItemObj::kMaxLevel) node = tree.addNewItem(node);
    // The stored level has two digits and the deepest level is 99, so a further entry is refused
    // and the node stays a leaf.
    EXPECT_EQ(tree.addNewItem(node), nullptr);
    EXPECT_EQ(node->numberOfChildren(), -1);
    EXPECT_EQ(VocabTree::lineFor(*node), "99  NewItem");

    // Each carriage return and each line feed becomes one blank: two between the words and one at
    // the end.
    node->setVocabName("two\r\nlines\n");
    node->setVocabIsChecked(true);
    node->setVocabIsExpanded(true);
    EXPECT_EQ(node->name(), "two  lines ");
    EXPECT_EQ(VocabTree::lineFor(*node), "99*+two  lines ");
}

}  // namespace
