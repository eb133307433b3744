/*
 * Shows and edits the catalog's current rows in place: the model asks the Db functions for a cell
 * whenever the view wants it and keeps of the table just the row and column counts it last
 * announced. An edit runs from the delegate's editor through setData() to the catalog, and a
 * refusal goes to the error handler as text. After the catalog loads other rows, rowsReloaded() or
 * cellsRefreshed() must be called, since the view goes by the announced counts.
 */
#include "app/tools/CatalogGrid.h"

#include <QFont>
#include <QHeaderView>

#include "app/tools/ShownText.h"
#include "share/FVP/catalog/dbif.h"

void CatalogTableModel::rowsReloaded() {
    beginResetModel();
    shownRows_ = DbGetCurrentNumRows();
    shownColumns_ = DbGetCurrentNumColumns();
    endResetModel();
}

void CatalogTableModel::cellsRefreshed() {
    // A dataChanged range fits only an unchanged shape, so a differing count takes the full reset,
    // which drops the selection. With 5 rows and 3 columns the signal below spans (0,0) to (4,2).
    if (shownRows_ != DbGetCurrentNumRows() || shownColumns_ != DbGetCurrentNumColumns()) {
        rowsReloaded();
        return;
    }
    if (shownRows_ > 0 && shownColumns_ > 0) emit dataChanged(index(0, 0), index(shownRows_ - 1, shownColumns_ - 1));
}

int CatalogTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : shownRows_; }

int CatalogTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : shownColumns_; }

QVariant CatalogTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid()) return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        const ColumnSpec *spec = DbGetCurrentColumnSpec(index.column());
        // An enumerated cell gives its choice's index for both roles; setData() turns such an
        // index back into the choice's text before storing it.
        if (spec != nullptr && spec->enumerated)
            return DbGetCurrentColumnEnumIndex(index.row(), index.column());
        return shownText(DbGetCurrentColumnValue(index.row(), index.column()));
    }
    return QVariant();
}

QVariant CatalogTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
    const ColumnSpec *spec = DbGetCurrentColumnSpec(section);
    return spec != nullptr ? shownText(spec->label) : QVariant();
}

Qt::ItemFlags CatalogTableModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    const ColumnSpec *spec = DbGetCurrentColumnSpec(index.column());
    if (spec != nullptr && spec->editable) flags |= Qt::ItemIsEditable;
    return flags;
}

bool CatalogTableModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    QByteArray text;
    const ColumnSpec *spec = DbGetCurrentColumnSpec(index.column());
    if (spec != nullptr && spec->enumerated) {
        const char *choice = DbGetCurrentColumnEnumString(index.column(), value.toInt());
        // An index the catalog has no string for is sent as empty text, not as a null pointer.
        text = choice != nullptr ? QByteArray(choice) : QByteArray();
    } else {
        text = value.toString().toUtf8();
    }
    char *error = nullptr;
    if (!DbPutCurrentColumnValue(index.row(), index.column(), text.constData(), &error)) {
        // Converted before the buffer is freed, as the handler reads the text after that.
        const QString message = shownText(error);
        DbFreeErrMsg(error);
        if (onError_) onError_(message);
        return false;
    }
    DbFreeErrMsg(error);
    emit dataChanged(index, index);
    return true;
}

QWidget *CatalogCellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const {
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    editor_ = editor;
    return editor;
}

void CatalogCellDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const {
    // The late removal of an earlier editor must not clear the pointer to a newer one.
    if (editor_ == editor) editor_ = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

CatalogGrid::CatalogGrid(QWidget *parent) : QTableView(parent), delegate_(new CatalogCellDelegate(this)) {
    setItemDelegate(delegate_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    QFont cellFont = font();
    cellFont.setPointSize(10);
    setFont(cellFont);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void CatalogGrid::commitOpenEditor() {
    QWidget *editor = delegate_->openEditor();
    if (editor == nullptr || state() != QAbstractItemView::EditingState) return;
    // The text must reach setData() before the editor closes, as closing alone would drop it.
    // NoHint keeps the view from opening another cell afterwards.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}
