/*
 * Turns a flat list of level-numbered lines into a tree of owned nodes and back. load() lets
 * loadLevel() consume lines recursively through one shared index, keeps what cannot be placed, and
 * sorts; store() walks the nodes depth first and appends the kept lines. Children are made by
 * addChildwithName(), which sets their level and passes additions on a keyword to its group. Node
 * pointers survive sorting and additions, but not a new load or their own deletion.
 */
#include "app/editors/VocabTree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "share/FVP/macro/vocabulary.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void collectLines(const VocabItemObj &node, std::vector<std::string> &lines) {
    for (int i = 0; i < std::max(node.numberOfChildren(), 0); ++i) {
        const VocabItemObj &child = *node.childAtIndex(i);
        lines.push_back(VocabTree::lineFor(child));
        collectLines(child, lines);
    }
}

// Collapsed nodes are searched too, so an expanded node below a collapsed one is still listed.
void collectExpanded(VocabItemObj &node, std::vector<VocabItemObj *> &nodes) {
    if (node.hasChildren() && node.isExpanded()) nodes.push_back(&node);
    for (int i = 0; i < std::max(node.numberOfChildren(), 0); ++i) collectExpanded(*node.childAtIndex(i), nodes);
}

}  // namespace

// ---- VocabItemObj ---------------------------------------------------------------

VocabItemObj::VocabItemObj(std::string name, VocabItemObj *parent) : parent_(parent) {
    setVocabName(name);
}

// The level test matters because isKeyword_ may come from the parent's name alone: below a catalog
// set called "Keywords" at level 2, a new child at level 3 gets the flag, yet still takes children
// of its own.
VocabItemObj *VocabItemObj::addTarget() {
    if (isKeyword_ && level_ == 2 && parent_ != nullptr) return parent_;
    return this;
}

VocabItemObj *VocabItemObj::addChildwithName(const std::string &name, bool checked, bool expanded) {
    VocabItemObj *target = addTarget();
    if (target != this) return target->addChildwithName(name, checked, expanded);
    if (level_ >= kMaxLevel) return nullptr;
    if (children_.empty()) children_.reserve(5);
    auto child = std::make_unique<VocabItemObj>(name, this);
    child->level_ = level_ + 1;
    child->isChecked_ = checked;
    child->isExpanded_ = expanded;
    child->isKeyword_ = name_ == kKeywordsGroup;
    children_.push_back(std::move(child));
    return children_.back().get();
}

int VocabItemObj::numberOfChildren() const { return children_.empty() ? -1 : static_cast<int>(children_.size()); }

VocabItemObj *VocabItemObj::childAtIndex(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= children_.size()) return nullptr;
    return children_[static_cast<size_t>(index)].get();
}

int VocabItemObj::indexInParent() const {
    if (parent_ == nullptr) return 0;
    const auto &siblings = parent_->children_;
    for (size_t i = 0; i < siblings.size(); ++i) {
        if (siblings[i].get() == this) return static_cast<int>(i);
    }
    return 0;
}

// Bytes break ties, so "Apple" comes before "apple" ('A' is 65, 'a' is 97) whatever order the list
// had before.
bool VocabItemObj::comparator(const VocabItemObj &a, const VocabItemObj &b) {
    const int folded = strcasecmp(a.name_.c_str(), b.name_.c_str());
    if (folded != 0) return folded < 0;
    return a.name_ < b.name_;
}

void VocabItemObj::sortChildren(bool recursive) {
    std::stable_sort(children_.begin(), children_.end(),
                     [](const auto &a, const auto &b) { return comparator(*a, *b); });
    if (!recursive) return;
    for (auto &child : children_) child->sortChildren(true);
}

void VocabItemObj::setVocabName(const std::string &name) {
    name_ = name;
    std::replace(name_.begin(), name_.end(), '\r', ' ');
    std::replace(name_.begin(), name_.end(), '\n', ' ');
}

bool VocabItemObj::deleteItem(VocabItemObj *node) {
    if (node == nullptr || node->level_ <= 1 || node->parent_ == nullptr) return false;
    auto &siblings = node->parent_->children_;
    const auto found = std::find_if(siblings.begin(), siblings.end(), [node](const auto &c) { return c.get() == node; });
    if (found == siblings.end()) return false;
    siblings.erase(found);
    if (siblings.empty()) siblings.shrink_to_fit();
    return true;
}

// ---- VocabTree --------------------------------------------------------------------

VocabTree::VocabTree() : root_(std::make_unique<VocabItemObj>("ROOT", nullptr)) {}

void VocabTree::load(const std::vector<std::string> &lines) {
    root_ = std::make_unique<VocabItemObj>("ROOT", nullptr);
    kept_.clear();
    stoppedAt_ = lines.size();
    if (lines.size() > 1) {
        // The sidecar harvest reads exactly the lines placed here.
        const std::vector<std::string> placed(lines.begin(),
                                              lines.begin() + static_cast<std::ptrdiff_t>(vocabularyPlacedCount(lines)));
        size_t index = 0;
        loadLevel(*root_, 0, index, placed);
        stoppedAt_ = index;
        // Starts at index, not at the end of placed, so lines loadLevel() gave back and lines
        // beyond the placed count are both kept.
        kept_.assign(lines.begin() + static_cast<std::ptrdiff_t>(index), lines.end());
        root_->sortChildren(true);
    } else {
        root_->addChildwithName(VocabItemObj::kCatalogSetsGroup, false, false);
        root_->addChildwithName(VocabItemObj::kKeywordsGroup, false, false);
    }
    dirty_ = false;
}

// Returning without advancing index hands the line to the caller, which tests it one level up.
// After 01, 02, 03, another 02 is refused by the calls expecting 04 and 03 and taken by the one
// expecting 02. An 03 straight after an 01 fits no call, so they all return and index marks the
// stop.
void VocabTree::loadLevel(VocabItemObj &parent, int parentLevel, size_t &index, const std::vector<std::string> &lines) {
    while (index < lines.size()) {
        const std::string &line = lines[index];
        // Four characters are enough: that is a node with an empty name.
        if (line.size() < 4 || !isDigit(line[0]) || !isDigit(line[1])) return;
        const int level = (line[0] - '0') * 10 + (line[1] - '0');
        if (level != parentLevel + 1) return;
        VocabItemObj *child = parent.addChildwithName(line.substr(4), line[2] == '*', line[3] == '+');
        if (child == nullptr) return;
        // A line below a keyword went to the keyword's group: judge by the
        // node it was given to.
        const VocabItemObj &owner = *child->parent();
        child->setIsKeyword(owner.level() == 1 && owner.name() == VocabItemObj::kKeywordsGroup);
        ++index;
        // Passes the level read from the line, not the node's own: an 03 line under a keyword
        // becomes a node at level 2, but the lines after it are still judged against 03.
        loadLevel(*child, level, index, lines);
    }
}

// A checked, collapsed "Birds" at level 2 gives "02* Birds". The level cap of 99 keeps the head at
// four characters plus the terminator.
std::string VocabTree::lineFor(const VocabItemObj &node) {
    char head[8];
    snprintf(head, sizeof head, "%02d%c%c", node.level(), node.isChecked() ? '*' : ' ', node.isExpanded() ? '+' : ' ');
    return head + node.name();
}

std::vector<std::string> VocabTree::store() const {
    std::vector<std::string> lines;
    collectLines(*root_, lines);
    lines.insert(lines.end(), kept_.begin(), kept_.end());
    return lines;
}

// The new node goes last among its siblings and stays there until a sort, which load() does.
VocabItemObj *VocabTree::addNewItem(VocabItemObj *selected) {
    if (selected == nullptr) return nullptr;
    return selected->addChildwithName(kNewItemName, false, false);
}

std::vector<VocabItemObj *> VocabTree::nodesToExpand() {
    std::vector<VocabItemObj *> nodes;
    collectExpanded(*root_, nodes);
    return nodes;
}
