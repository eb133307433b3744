// The keyword tree as a Qt item model: column 0 holds the check boxes,
// column 1 the names (and the tree). Top-level groups have neither a check
// box nor an editable name. Adding and deleting insert and remove rows, never
// reset the model, so the outline keeps what it has expanded.
#pragma once

#include <QAbstractItemModel>

class VocabItemObj;
class VocabTree;

class VocabModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { kCheckColumn = 0, kNameColumn = 1, kColumnCount = 2 };

    VocabModel(VocabTree &tree, QObject *parent = nullptr);

    // Rebuilds the tree from `lines` (the only reset of the model).
    void load(const std::vector<std::string> &lines);

    VocabItemObj *nodeAt(const QModelIndex &index) const;
    // The index of `node` (the root gives the invalid index). Parents are
    // always given in the first column, as Qt expects.
    QModelIndex indexOf(VocabItemObj *node, int column = 0) const;

    // Adds "NewItem" below `selected` (a keyword: beside it); null when the
    // level cap refuses it.
    VocabItemObj *insertNewItem(VocabItemObj *selected);
    // Deletes the node with its subtree; false for a top-level group.
    bool removeNode(VocabItemObj *node);

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The user renamed or (un)checked a node.
    void nodeEdited();

private:
    VocabItemObj *nodeOrRoot(const QModelIndex &index) const;

    VocabTree &tree_;
};
