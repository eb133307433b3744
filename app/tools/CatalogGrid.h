// The catalog window's grid: a view over the catalog's current table. The
// model holds no rows of its own; every cell is read from the rows the
// catalog cursor has loaded, and an edited cell is stored at once.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

// Reads and writes the catalog's current table (DbGetCurrent...).
class CatalogTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using ErrorHandler = std::function<void(const QString &error)>;
    explicit CatalogTableModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    // Called when an edited cell could not be stored.
    void setErrorHandler(ErrorHandler handler) { onError_ = std::move(handler); }
    // The catalog's rows changed (a load, an add, a delete): everything is read again.
    void rowsReloaded();
    // The cells are read again; the selection stays unless the rows changed in number.
    void cellsRefreshed();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

private:
    ErrorHandler onError_;
    int shownRows_ = 0;
    int shownColumns_ = 0;
};

// Remembers the editor it made, so the grid can commit it on demand.
class CatalogCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    QWidget *openEditor() const { return editor_.data(); }

private:
    mutable QPointer<QWidget> editor_;
};

class CatalogGrid : public QTableView {
    Q_OBJECT
public:
    explicit CatalogGrid(QWidget *parent = nullptr);
    // Stores the text of a cell being edited and closes its editor, so that
    // no typed text is lost to a reload or to the window losing focus.
    void commitOpenEditor();

private:
    CatalogCellDelegate *delegate_;
};
