// The keyword vocabulary as a tree: two top-level groups, "Catalog Sets"
// (nested sets of any depth) and "Keywords" (a flat list), whose entries the
// user adds, renames, deletes, checks and expands. The tree is the on-screen
// form of the Master's many-valued "Vocabulary" property, one line per node in
// depth-first order, each "%02d%c%c%s": the level (top level 01), "*" when
// checked, "+" when expanded, the name.
//
// No Qt here: the keyword outline shows this tree and hands the user's acts
// to it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// One node of the tree. A node owns its children; a node that has children
// always has at least one (a list that loses its last child is dropped).
class VocabItemObj {
public:
    static constexpr int kMaxLevel = 99;  // a level is written as two digits
    static constexpr const char *kKeywordsGroup = "Keywords";
    static constexpr const char *kCatalogSetsGroup = "Catalog Sets";

    VocabItemObj(std::string name, VocabItemObj *parent);
    VocabItemObj(const VocabItemObj &) = delete;
    VocabItemObj &operator=(const VocabItemObj &) = delete;

    // Appends a child. A keyword passes the call to its group (keywords have
    // no children of their own). A node at the deepest level takes no child:
    // null.
    VocabItemObj *addChildwithName(const std::string &name, bool checked, bool expanded);
    // The node a new child of this node goes to (itself, or a keyword's group).
    VocabItemObj *addTarget();

    // The number of children, or -1 for a leaf.
    int numberOfChildren() const;
    bool hasChildren() const { return !children_.empty(); }
    // The child at `index`, or null.
    VocabItemObj *childAtIndex(int index) const;
    // The place of this node among its parent's children (0 for the root).
    int indexInParent() const;

    // Orders by name ignoring case, ties by bytes.
    static bool comparator(const VocabItemObj &a, const VocabItemObj &b);
    // Sorts the children, with `recursive` every subtree too.
    void sortChildren(bool recursive);

    // Top-level groups cannot be renamed, checked or deleted.
    bool isEditable() const { return level_ > 1; }
    // CR and LF become blanks, as the property store would write them.
    void setVocabName(const std::string &name);
    void setVocabIsChecked(bool checked) { isChecked_ = checked; }
    void setVocabIsExpanded(bool expanded) { isExpanded_ = expanded; }
    void setIsKeyword(bool keyword) { isKeyword_ = keyword; }

    // Removes `node` with its subtree from its parent. Top-level groups (and
    // the root) are refused: false.
    static bool deleteItem(VocabItemObj *node);

    const std::string &name() const { return name_; }
    VocabItemObj *parent() const { return parent_; }
    int level() const { return level_; }
    bool isChecked() const { return isChecked_; }
    bool isKeyword() const { return isKeyword_; }
    bool isExpanded() const { return isExpanded_; }

private:
    std::string name_;
    VocabItemObj *parent_;
    std::vector<std::unique_ptr<VocabItemObj>> children_;
    int level_ = 0;
    bool isChecked_ = false;
    bool isKeyword_ = false;
    bool isExpanded_ = false;
};

// The whole tree with its root ("ROOT", level 0, not shown) and the lines of
// a stored vocabulary that could not be read, which are written back
// unchanged after the tree's own lines.
class VocabTree {
public:
    static constexpr const char *kNewItemName = "NewItem";

    VocabTree();

    VocabItemObj &root() { return *root_; }
    const VocabItemObj &root() const { return *root_; }

    // Builds a fresh tree from the "Vocabulary" lines. More than one line:
    // the lines up to the first malformed one (too short, or a level that is
    // not one below an open node), sorted at every level; that line and all
    // after it are kept as they are. Otherwise: the two empty groups.
    void load(const std::vector<std::string> &lines);
    // The index of the first line the last load could not place, or the line
    // count when it took them all.
    size_t stoppedAt() const { return stoppedAt_; }
    // Lines kept from the last load because they could not be placed.
    const std::vector<std::string> &keptLines() const { return kept_; }

    // The lines of the tree, depth first, each node before its children, then
    // the kept lines.
    std::vector<std::string> store() const;
    // One node's line.
    static std::string lineFor(const VocabItemObj &node);

    // Adds "NewItem" (unchecked, collapsed) below `selected` (a keyword: to
    // its group). Null when nothing is selected or the level cap refuses it.
    VocabItemObj *addNewItem(VocabItemObj *selected);

    // Nodes the outline expands, depth first: those with children whose
    // expanded flag is on.
    std::vector<VocabItemObj *> nodesToExpand();

    // Set while the tree has changes not yet written to the preset.
    bool isDirty() const { return dirty_; }
    void setDirty(bool dirty) { dirty_ = dirty; }

private:
    void loadLevel(VocabItemObj &parent, int parentLevel, size_t &index, const std::vector<std::string> &lines);

    std::unique_ptr<VocabItemObj> root_;
    std::vector<std::string> kept_;
    size_t stoppedAt_ = 0;
    bool dirty_ = false;
};
