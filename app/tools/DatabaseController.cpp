/*
 * Shows one catalog table at a time in a grid and runs the operations offered on it. A change of
 * table goes through selectTable, which stores an open edit, fills the parameter pop-up, sets the
 * buttons, points the catalog at the table and has setupTableView load the rows and size the
 * columns. The catalog holds the loaded rows, so after it changes them the model must be told
 * through rowsReloaded, directly or by rowsChanged. The button handlers store an open edit before
 * anything else, then act on currentTable_ and the selected row.
 */
#include "app/tools/DatabaseController.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cstdlib>

#include "app/tools/CatalogGrid.h"
#include "app/tools/ShowText.h"
#include "app/tools/ShownText.h"
#include "app/ui/UiServices.h"
#include "app/ui/WindowFrame.h"
#include "share/FVP/catalog/dbif.h"
#include "share/shell/shell.h"

namespace {

// A column is widened to fit its contents at most this far.
constexpr int kWidestFittedColumn = 320;
// Rows measured for that, and the room a cell needs around its text.
constexpr int kRowsMeasured = 50;
constexpr int kCellPadding = 12;

const QString kFrameName = QStringLiteral("FVP_Database");
// These labels double as the table names given to the catalog and compared throughout this code,
// so changing one here means changing those comparisons too.
const QStringList kTableNames = {"Cards",     "Clients",    "IPTCcontact", "IPTCcontent", "IPTCimage",
                                 "IPTCstatus", "Ingestions", "Projects",    "UserData"};
// The chosen label itself is passed to the catalog as the period when ingestions are loaded.
const QStringList kPeriods = {"1 month", "3 months", "6 months", "1 year", "All"};
constexpr int kIngestionColumnsWidth = 1225;  // the "Ingestions" columns side by side
constexpr int kRefusalSize = 200;

// Tables that are handled alike: they share DbAddGeneric and are the ones for which the Add and
// Delete buttons are shown.
bool isGenericTable(const QString &table) { return table.startsWith("IPTC") || table == "UserData"; }

}  // namespace

DatabaseController::DatabaseController(QWidget *parent) : QWidget(parent, Qt::Window) {
    buildWindow();
    placeWindow();
    currentTable_ = QStringLiteral("Clients");
    selectTable(currentTable_);
}

DatabaseController::~DatabaseController() {
    // An editor still open is committed while the widgets go; no alert then.
    model_->setErrorHandler(nullptr);
}

void DatabaseController::buildWindow() {
    setObjectName(kFrameName);
    setWindowTitle(tr("Database"));

    popupTableNames_ = new QComboBox(this);
    popupTableNames_->setObjectName("popupTableNames");
    popupTableNames_->addItems(kTableNames);
    textfieldParam_ = new QLabel(this);
    textfieldParam_->setObjectName("textfieldParam");
    popupParam_ = new QComboBox(this);
    popupParam_->setObjectName("popupParam");
    popupParam_->setMinimumContentsLength(20);

    auto makeButton = [this](const QString &title, const char *name) {
        auto *button = new QPushButton(title, this);
        button->setObjectName(name);
        return button;
    };
    buttonAdd_ = makeButton(tr("Add"), "buttonAdd");
    buttonDelete_ = makeButton(tr("Delete"), "buttonDelete");
    buttonManage_ = makeButton(tr("Manage..."), "buttonManage");
    buttonExport_ = makeButton(tr("Export..."), "buttonExport");
    buttonDeleteRecords_ = makeButton(tr("Delete Records..."), "buttonDeleteRecords");
    buttonDetail_ = makeButton(tr("Detail..."), "buttonDetail");
    buttonManage_->hide();

    status_ = new QLabel(this);
    status_->setObjectName("status");

    model_ = new CatalogTableModel(this);
    // Errors the model reports appear as alerts over this window. The handler captures this, which
    // is why the destructor removes it before the child widgets go.
    model_->setErrorHandler([this](const QString &error) { alert(QStringLiteral("Database Error"), error); });
    tableView_ = new CatalogGrid(this);
    tableView_->setObjectName("tableView");
    tableView_->setModel(model_);

    // QComboBox sends activated only for a choice made by the user, so the setCurrentIndex calls
    // in selectTable and fillParam don't lead back into these slots. It is also sent when the
    // current entry is picked again, which loads the rows anew.
    connect(popupTableNames_, &QComboBox::activated, this, &DatabaseController::onTableNameChosen);
    connect(popupParam_, &QComboBox::activated, this, &DatabaseController::onParamChosen);
    connect(buttonAdd_, &QPushButton::clicked, this, &DatabaseController::onAddClicked);
    connect(buttonDelete_, &QPushButton::clicked, this, &DatabaseController::onDeleteClicked);
    connect(buttonExport_, &QPushButton::clicked, this, &DatabaseController::onExportClicked);
    connect(buttonDeleteRecords_, &QPushButton::clicked, this, &DatabaseController::onDeleteRecordsClicked);
    connect(buttonDetail_, &QPushButton::clicked, this, &DatabaseController::onDetailClicked);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Table:"), this));
    top->addWidget(popupTableNames_);
    top->addSpacing(16);
    top->addWidget(textfieldParam_);
    top->addWidget(popupParam_);
    top->addStretch();
    top->addWidget(buttonManage_);

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(buttonAdd_);
    bottom->addWidget(buttonDelete_);
    bottom->addWidget(buttonDetail_);
    bottom->addWidget(buttonDeleteRecords_);
    bottom->addWidget(buttonExport_);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(tableView_, 1);
    layout->addLayout(bottom);
}

void DatabaseController::placeWindow() {
    resize(900, 480);
    // A remembered frame wins over the size set above. Only without one is the window widened for
    // the ingestion columns: on a screen 1920 wide it gets min(1325, 1880) = 1325, on one 1280
    // wide min(1325, 1240) = 1240. The height stays 480.
    if (WindowFrame::restore(*this, kFrameName)) return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect visible = screen->availableGeometry();
    const int width = std::min(100 + kIngestionColumnsWidth, visible.width() - 40);
    resize(width, height());
    move(visible.left() + 20, visible.top() + 20);
}

void DatabaseController::showWindow() {
    show();
    raise();
    activateWindow();
}

void DatabaseController::commitOpenEdit() { tableView_->commitOpenEditor(); }

void DatabaseController::hideEvent(QHideEvent *event) {
    // Stored while the window is still up, so hiding it doesn't leave a typed value waiting in an
    // editor.
    tableView_->commitOpenEditor();
    WindowFrame::save(*this, kFrameName);
    QWidget::hideEvent(event);
}

void DatabaseController::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Losing key status: an edit in progress is stored, then the grid shows
    // the loaded rows again.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && !committing_) {
        // Storing the edit can raise an error alert, and a modal alert changes the activation
        // again. The flag keeps that nested event from starting a second commit.
        committing_ = true;
        tableView_->commitOpenEditor();
        model_->cellsRefreshed();
        committing_ = false;
    }
}

void DatabaseController::selectTable(const QString &table, const QString &param) {
    if (table.isEmpty()) return;
    // Must come before the catalog is pointed at another table, since the open cell belongs to the
    // rows of the current one.
    tableView_->commitOpenEditor();
    {
        const QSignalBlocker blocker(popupTableNames_);
        popupTableNames_->setCurrentIndex(popupTableNames_->findText(table));
    }
    currentTable_ = table;
    // The pop-up has to be filled before setupTableView runs, because the period of the ingestions
    // is read from it there.
    fillParam(param);
    showButtonsFor(table);
    const QByteArray tableBytes = table.toUtf8();
    const QByteArray paramBytes = param.toUtf8();
    // The byte arrays above are named variables so that these pointers stay valid during the call.
    // An empty parameter is passed as a null pointer.
    DbSetCurrentTable(tableBytes.constData(), param.isEmpty() ? nullptr : paramBytes.constData());
    setupTableView();
    currentParamValue_ = param;
}

void DatabaseController::fillParam(const QString &param) {
    // Clearing and refilling would otherwise send an index change for intermediate states of the
    // list.
    const QSignalBlocker blocker(popupParam_);
    popupParam_->clear();
    if (currentTable_ == "Projects") {
        textfieldParam_->setText(QStringLiteral("Client:"));
        if (!DbGetClients(false)) writeLog("\nERROR: Can't get clients from database.\n");
        for (int i = 0; i < DbGetNumClients(); ++i) popupParam_->addItem(shownText(DbGetClientName(i)));
    } else if (currentTable_ == "Ingestions") {
        textfieldParam_->setText(QStringLiteral("Filter:"));
        popupParam_->addItems(kPeriods);
    }
    // The first entry is the default, and a parameter that isn't in the list leaves it chosen. For
    // "Ingestions", "6 months" selects index 2, while an unknown text stays at index 0, "1 month".
    // For tables without a parameter the list is empty and the index remains -1.
    if (popupParam_->count() > 0) popupParam_->setCurrentIndex(0);
    if (!param.isEmpty()) {
        const int at = popupParam_->findText(param);
        if (at >= 0) popupParam_->setCurrentIndex(at);
    }
}

void DatabaseController::showButtonsFor(const QString &table) {
    const bool hasParam = table == "Projects" || table == "Ingestions";
    textfieldParam_->setVisible(hasParam);
    popupParam_->setVisible(hasParam);
    // Clients, cards and projects therefore show Export alone, the IPTC and user-data tables add
    // Add and Delete, and the ingestions add their own two buttons.
    const bool generic = isGenericTable(table);
    buttonExport_->setVisible(true);
    buttonAdd_->setVisible(generic);
    buttonDelete_->setVisible(generic);
    buttonDeleteRecords_->setVisible(table == "Ingestions");
    buttonDetail_->setVisible(table == "Ingestions");
    buttonManage_->setVisible(false);
}

void DatabaseController::setupTableView() {
    // Repeated here because this method is also called without selectTable, and the load below
    // replaces the rows an open editor refers to.
    tableView_->commitOpenEditor();
    status_->clear();
    char *error = nullptr;
    bool loaded = false;
    {
        // The catalog replaces its rows while it loads; the grid reads none meanwhile.
        const QByteArray period = popupParam_->currentText().toUtf8();
        // Counted before the attempt, so a load that fails counts as well.
        ++gridLoads_;
        // The period comes from the pop-up's text and not from currentParamValue_, so
        // onParamChosen and refreshIngestions can call this method directly and get the period on
        // display.
        if (currentTable_ == "Ingestions")
            loaded = DbGetCurrentData(nullptr, &error, "ingested_dt", period.constData());
        else
            loaded = DbGetCurrentData(nullptr, &error, nullptr, nullptr);
        // Done after a failed load too, and before the columns are measured, since the measuring
        // goes through the model's row count and cells.
        model_->rowsReloaded();
    }
    for (int i = 0; i < DbGetCurrentNumColumns(); ++i) {
        const ColumnSpec *spec = DbGetCurrentColumnSpec(i);
        if (spec == nullptr) continue;
        // The catalog's widths were measured for another font: a column also
        // takes the width its heading and shown cells need, up to a limit,
        // so neither dates nor headings are cut.
        QHeaderView *header = tableView_->horizontalHeader();
        int needed = header->sectionSizeHint(i);
        const QFontMetrics metrics = tableView_->fontMetrics();
        const int rows = std::min(model_->rowCount(), kRowsMeasured);
        for (int row = 0; row < rows; ++row) {
            const QString cell = model_->data(model_->index(row, i), Qt::DisplayRole).toString();
            needed = std::max(needed, metrics.horizontalAdvance(cell) + kCellPadding);
        }
        // The limit applies to the measured width, not to the catalog's own: a width of 80 with
        // 400 needed gives 320, while a catalog width of 500 stays 500.
        header->resizeSection(i, std::max(spec->width, std::min(needed, kWidestFittedColumn)));
    }
    if (loaded) {
        showRowCount();
    } else {
        // The text is converted before the catalog's message is freed, and the alert comes last
        // because it works from the converted copy.
        const QString message = shownText(error);
        DbFreeErrMsg(error);
        alert(QStringLiteral("Database Error"), message);
    }
}

void DatabaseController::refreshIngestions() {
    // With another table shown nothing is loaded; choosing the ingestions later loads them anyway.
    if (currentTable_ == "Ingestions") setupTableView();
}

void DatabaseController::showRowCount() {
    status_->setText(QStringLiteral("%1 records shown").arg(DbGetCurrentNumRows()));
}

void DatabaseController::rowsChanged() {
    // Announces rows the catalog has already changed in place. Unlike setupTableView it runs no
    // new query, keeps the column widths and leaves gridLoads_ alone.
    model_->rowsReloaded();
    showRowCount();
}

int DatabaseController::selectedRow() const {
    // selectedRows lists only rows selected across their full width. With several, the first in
    // the list is taken; with none the result is -1, which callers must test before using it as a
    // row.
    const QModelIndexList rows = tableView_->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void DatabaseController::alert(const QString &message, const QString &text) {
    UiServices::instance().alert(this, {AlertRequest::Kind::Warning, message, text, {QStringLiteral("OK")}});
}

void DatabaseController::onTableNameChosen(int index) {
    const QString table = popupTableNames_->itemText(index);
    if (table.isEmpty()) return;
    if (table == "Projects") {
        // The projects of the client the parameter pop-up will show first.
        currentTable_ = table;
        // Filled once just to learn the first client's name, which selectTable needs as its
        // parameter to load that client's projects. selectTable then fills the pop-up again and
        // finds the same name. With no clients the text is empty and the catalog gets a null
        // parameter.
        fillParam(QString());
        selectTable(table, popupParam_->currentText());
    } else {
        selectTable(table);
    }
}

void DatabaseController::onParamChosen(int index) {
    const QString value = popupParam_->itemText(index);
    // Another client means pointing the catalog at other projects, so the whole selection is
    // repeated. Another period only changes the filter of the same table, and loading again is
    // enough.
    if (currentTable_ == "Projects") selectTable(currentTable_, value);
    else if (currentTable_ == "Ingestions") setupTableView();
}

void DatabaseController::onAddClicked() {
    tableView_->commitOpenEditor();
    const QByteArray table = currentTable_.toUtf8();
    int row = -1;
    int column = 0;
    bool added = false;
    if (isGenericTable(currentTable_)) {
        added = DbAddGeneric(table.constData(), &row, &column);
    } else if (currentTable_ == "Clients") {
        added = DbAddClient(&row, &column, true, nullptr, nullptr, nullptr);
    } else if (currentTable_ == "Cards") {
        added = DbAddCard(&row, &column, nullptr, nullptr, nullptr);
    } else if (currentTable_ == "Projects") {
        // A project is added under a client, so without a chosen one there is nothing to pass to
        // DbAddProject.
        if (popupParam_->currentIndex() < 0) {
            alert(QStringLiteral("Client not specified"));
            return;
        }
        const QByteArray client = popupParam_->currentText().toUtf8();
        added = DbAddProject(&row, &column, client.constData(), nullptr, nullptr, nullptr);
    } else {
        return;
    }
    // The model must know of the new row before index() is asked for its cell below; an index made
    // earlier would be invalid or out of date.
    rowsChanged();
    if (!added) {
        alert(QStringLiteral("Can't add record"));
        return;
    }
    const QModelIndex cell = model_->index(row, column);
    tableView_->selectRow(row);
    tableView_->scrollTo(cell);
    tableView_->setCurrentIndex(cell);
    // The editor opens on the cell the catalog named through row and column, so the user can type
    // the new record's value at once.
    tableView_->edit(cell);
}

void DatabaseController::onDeleteClicked() {
    tableView_->commitOpenEditor();
    // Read after the commit, so that the row number belongs to the rows as they stand once the
    // edit is stored.
    const int row = selectedRow();
    if (row < 0) {
        alert(QStringLiteral("No row is selected."));
        return;
    }
    const int answer = UiServices::instance().alert(
        this, {AlertRequest::Kind::Warning, QStringLiteral("Delete record?"), QString(),
               {QStringLiteral("Keep"), QStringLiteral("Delete")}});
    // Answers count the buttons from 1, so 2 is "Delete"; any other answer keeps the record.
    if (answer != 2) return;
    const QByteArray table = currentTable_.toUtf8();
    const QByteArray param = currentParamValue_.toUtf8();
    // Zero-filled, so the alert below reads an empty text if the catalog refuses without giving a
    // reason.
    char refusal[kRefusalSize] = {};
    const bool deleted = DbDeleteRowFromTable(table.constData(), currentParamValue_.isEmpty() ? nullptr : param.constData(),
                                              row, refusal, sizeof refusal);
    // Runs before the alert, so the grid and the count already match the catalog while the message
    // is open.
    rowsChanged();
    if (!deleted) alert(QStringLiteral("Can't delete record."), shownText(refusal));
}

void DatabaseController::onExportClicked() {
    tableView_->commitOpenEditor();
    PickRequest request;
    request.title = QStringLiteral("File for saving data");
    request.nameFilters = QStringList{QStringLiteral("CSV (*.csv)")};
    request.defaultSuffix = QStringLiteral("csv");
    const QString path = UiServices::instance().pickSaveFile(this, request);
    if (path.isEmpty()) return;
    const char *message = nullptr;
    // The temporary string behind c_str() lives until the end of this condition, which covers the
    // whole export call.
    if (DbExportCurrent(path.toStdString().c_str(), &message))
        alert(QStringLiteral("Records exported successfully."));
    else
        alert(QStringLiteral("Export Error"), shownText(message));
}

void DatabaseController::onDeleteRecordsClicked() {
    tableView_->commitOpenEditor();
    const int answer = UiServices::instance().alert(
        this, {AlertRequest::Kind::Warning, QStringLiteral("Delete ingestion records older than 1 year?"),
               QStringLiteral("You may want to export the records before deleting them. This operation cannot be "
                              "undone."),
               {QStringLiteral("Keep"), QStringLiteral("Delete")}});
    if (answer != 2) return;
    if (!DbPurgeIngestionRecords()) alert(QStringLiteral("Database error deleting records."));
    // Loads again even when the purge failed, so that the grid shows what the catalog really holds
    // now.
    setupTableView();
}

void DatabaseController::onDetailClicked() {
    tableView_->commitOpenEditor();
    const int row = selectedRow();
    if (row < 0) return;
    // Column 0 of the ingestions carries the record's id as text, and DbGetIngestionParams wants
    // it as a number.
    const int id = std::atoi(DbGetCurrentColumnValue(row, 0));
    std::string text = DbGetIngestionParams(id);
    if (text.empty()) text = "No parameter details available.";
    ShowText::show(shownText(text), QStringLiteral("Ingestion Parameters"), this);
}
