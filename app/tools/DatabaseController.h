// The catalog window: one catalog table at a time as a grid (clients, a
// client's projects, cards, the ingestions of a period, the IPTC tables and
// the user-data table), with its editable cells stored at once, rows added
// and deleted where the table allows it, CSV export, the purge of old
// ingestions and an ingestion's stored parameters in a text viewer. All
// catalog work goes through the catalog's current-table cursor. One window
// for the life of the program; it may be told to show a table while hidden.
#pragma once

#include <QString>
#include <QWidget>

class CatalogGrid;
class CatalogTableModel;
class QComboBox;
class QLabel;
class QPushButton;

class DatabaseController : public QWidget {
    Q_OBJECT
public:
    explicit DatabaseController(QWidget *parent = nullptr);
    ~DatabaseController() override;

    // Shows `table` (a label such as "Ingestions"); `param` chooses the
    // client of "Projects" or the period of "Ingestions" (empty: the first).
    void selectTable(const QString &table, const QString &param = QString());
    // Rebuilds the columns and loads the rows again.
    void setupTableView();
    // Loads the rows again when the ingestions are shown (after an ingestion).
    void refreshIngestions();
    // Shows the window, at its remembered place the first time.
    void showWindow();
    // Stores a cell still being edited (the program is about to end).
    void commitOpenEdit();

    QString currentTable() const { return currentTable_; }
    // How many times rows were loaded from the catalog since the window was made.
    int gridLoads() const { return gridLoads_; }

protected:
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private slots:
    void onTableNameChosen(int index);
    void onParamChosen(int index);
    void onAddClicked();
    void onDeleteClicked();
    void onExportClicked();
    void onDeleteRecordsClicked();
    void onDetailClicked();

private:
    void buildWindow();
    void placeWindow();
    void fillParam(const QString &param);
    void showButtonsFor(const QString &table);
    void showRowCount();
    void rowsChanged();
    int selectedRow() const;
    void alert(const QString &message, const QString &text = QString());

    QString currentTable_;
    QString currentParamValue_;
    int gridLoads_ = 0;
    bool committing_ = false;

    CatalogTableModel *model_ = nullptr;
    CatalogGrid *tableView_ = nullptr;
    QComboBox *popupTableNames_ = nullptr;
    QLabel *textfieldParam_ = nullptr;
    QComboBox *popupParam_ = nullptr;
    QPushButton *buttonAdd_ = nullptr;
    QPushButton *buttonDelete_ = nullptr;
    QPushButton *buttonManage_ = nullptr;
    QLabel *status_ = nullptr;
    QPushButton *buttonExport_ = nullptr;
    QPushButton *buttonDeleteRecords_ = nullptr;
    QPushButton *buttonDetail_ = nullptr;
};
