/*
 * Presents the tree to Qt views without keeping a copy: each valid index carries a raw pointer to
 * its node, and the invalid index stands for the hidden root. Structural changes are announced
 * before and after the tree makes them, since those pointers die with their nodes. User edits
 * arrive through setData(), which passes them to the node and then signals.
 */
#include "app/editors/VocabModel.h"

#include "app/editors/VocabTree.h"
#include "share/util/strutil.h"

#include <algorithm>

VocabModel::VocabModel(VocabTree &tree, QObject *parent) : QAbstractItemModel(parent), tree_(tree) {}

// Loading destroys the old nodes, so the reset has to enclose it: views then drop their indexes
// and the stale pointers in them.
void VocabModel::load(const std::vector<std::string> &lines) {
    beginResetModel();
    tree_.load(lines);
    endResetModel();
}

VocabItemObj *VocabModel::nodeAt(const QModelIndex &index) const {
    return index.isValid() ? static_cast<VocabItemObj *>(index.internalPointer()) : nullptr;
}

VocabItemObj *VocabModel::nodeOrRoot(const QModelIndex &index) const {
    return index.isValid() ? nodeAt(index) : &tree_.root();
}

QModelIndex VocabModel::indexOf(VocabItemObj *node, int column) const {
    if (node == nullptr || node == &tree_.root()) return {};
    return createIndex(node->indexInParent(), column, node);
}

// addTarget() is asked first, so the parent announced is the one the tree will really use. The cap
// is tested before beginInsertRows(), which must be followed by a real insertion. The new row is
// the last: a leaf reports -1 children, giving row 0, and three children give row 3.
VocabItemObj *VocabModel::insertNewItem(VocabItemObj *selected) {
    if (selected == nullptr) return nullptr;
    VocabItemObj *target = selected->addTarget();
    if (target->level() >= VocabItemObj::kMaxLevel) return nullptr;
    const int row = std::max(target->numberOfChildren(), 0);
    beginInsertRows(indexOf(target), row, row);
    VocabItemObj *added = tree_.addNewItem(target);
    endInsertRows();
    return added;
}

// Row and parent are read while the node still exists. isEditable() refuses the same levels as
// deleteItem(), before any removal is announced.
bool VocabModel::removeNode(VocabItemObj *node) {
    if (node == nullptr || !node->isEditable()) return false;
    const int row = node->indexInParent();
    beginRemoveRows(indexOf(node->parent()), row, row);
    const bool removed = VocabItemObj::deleteItem(node);
    endRemoveRows();
    return removed;
}

QModelIndex VocabModel::index(int row, int column, const QModelIndex &parent) const {
    // As in every Qt tree model, only the first column's items have children.
    if (column < 0 || column >= kColumnCount || (parent.isValid() && parent.column() != 0)) return {};
    VocabItemObj *child = nodeOrRoot(parent)->childAtIndex(row);
    return child != nullptr ? createIndex(row, column, child) : QModelIndex();
}

// A top-level group's parent is the root, for which indexOf() returns the invalid index.
QModelIndex VocabModel::parent(const QModelIndex &index) const {
    VocabItemObj *node = nodeAt(index);
    if (node == nullptr) return {};
    return indexOf(node->parent(), kCheckColumn);
}

int VocabModel::rowCount(const QModelIndex &parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return std::max(nodeOrRoot(parent)->numberOfChildren(), 0);
}

int VocabModel::columnCount(const QModelIndex &) const { return kColumnCount; }

bool VocabModel::hasChildren(const QModelIndex &parent) const {
    if (parent.isValid() && parent.column() != 0) return false;
    return nodeOrRoot(parent)->hasChildren();
}

QVariant VocabModel::data(const QModelIndex &index, int role) const {
    const VocabItemObj *node = nodeAt(index);
    if (node == nullptr) return {};
    // Without a check state no box is drawn, which is how the top-level groups go without one.
    if (index.column() == kCheckColumn) {
        if (role == Qt::CheckStateRole && node->isEditable()) return node->isChecked() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole) return QString::fromStdString(utf8OrLatin1(node->name()));
    return {};
}

// flags() only guides the views, so editability is tested again here. A renamed node keeps its
// row, as nothing is re-sorted.
bool VocabModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    VocabItemObj *node = nodeAt(index);
    if (node == nullptr || !node->isEditable()) return false;
    if (index.column() == kCheckColumn && role == Qt::CheckStateRole) {
        node->setVocabIsChecked(value.toInt() == Qt::Checked);
    } else if (index.column() == kNameColumn && role == Qt::EditRole) {
        node->setVocabName(value.toString().toStdString());
    } else {
        return false;
    }
    emit dataChanged(index, index, {role});
    emit nodeEdited();
    return true;
}

Qt::ItemFlags VocabModel::flags(const QModelIndex &index) const {
    const VocabItemObj *node = nodeAt(index);
    if (node == nullptr) return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (node->isEditable()) {
        flags |= index.column() == kCheckColumn ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    }
    return flags;
}
