/*
 * Shows the folders of a shoot in a table, lets the user shift their times, and hands the result
 * on for syncing or ingestion. The folder list holds the data; the table is only a picture of it,
 * rebuilt by resetData after each change to the list. Row numbers double as indexes into the
 * list's folders, so every reordering or replacement has to pass through resetData, which also
 * drops the selection. Selecting rows loads the date picker, Adjust turns the edited date into one
 * offset for all selected folders, and Re-Ingest is refused while offsets are still pending.
 */
#include "app/tools/MultiCameraController.h"

#include <QDateTime>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <set>

#include "app/tools/ReIngestTarget.h"
#include "app/ui/UiServices.h"
#include "app/ui/WindowFrame.h"
#include "share/util/logfmt.h"

namespace {

const QString kFrameName = QStringLiteral("FVP_MultiCamera");
constexpr int kColumns = 5;

int alertOk(QWidget *parent, const QString &title, const QString &message) {
    return UiServices::instance().alert(parent, {AlertRequest::Kind::Warning, title, message, {QStringLiteral("OK")}});
}

// Gives the text of one cell. Columns count from 1 here, as they do in the list's sort column,
// while the table widget counts from 0. Column 1 shows only the last path component, and trailing
// slashes go first so that it is not empty: "/shoot/camA/" becomes "/shoot/camA" and then "camA".
QString cellText(const ImageFolderInfo &folder, int column) {
    const bool pending = folder.adjustment() != 0;
    switch (column) {
    case 1: {
        std::string path = folder.name();
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        const size_t slash = path.rfind('/');
        return QString::fromStdString(slash == std::string::npos ? path : path.substr(slash + 1));
    }
    case 2: return QString::fromStdString(displayFolderDate(folder.startDate(), pending));
    case 3: return QString::fromStdString(displayFolderDate(folder.stopDate(), pending));
    case 4: return QString::number(folder.adjustment());
    case 5: return QString::number(folder.numImages());
    default: return QStringLiteral("???");
    }
}

}  // namespace

// The widgets must exist before resetData and setParentDisplay run, since both write to them
// without checking the pointers.
MultiCameraController::MultiCameraController(QWidget *parent) : QWidget(parent, Qt::Window) {
    buildWindow();
    resetData();
    setParentDisplay();
}

MultiCameraController::~MultiCameraController() = default;

void MultiCameraController::buildWindow() {
    setWindowTitle(tr("Multi-Camera"));
    setObjectName(kFrameName);

    textfieldPath_ = new QLabel(this);
    textfieldPath_->setObjectName("textfieldPath");
    textfieldPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    tableViewFiles_ = new QTableWidget(0, kColumns, this);
    tableViewFiles_->setObjectName("tableViewFiles");
    tableViewFiles_->setHorizontalHeaderLabels({tr("Folder"), tr("Start"), tr("Stop"), tr("Adjustment"), tr("Images")});
    tableViewFiles_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableViewFiles_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tableViewFiles_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableViewFiles_->verticalHeader()->hide();
    QFont cellFont = tableViewFiles_->font();
    cellFont.setPointSize(10);
    tableViewFiles_->setFont(cellFont);
    QHeaderView *header = tableViewFiles_->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->resizeSection(0, 200);
    header->resizeSection(1, 190);
    header->resizeSection(2, 190);
    header->resizeSection(3, 90);
    header->resizeSection(4, 70);
    // The header only reports clicks. Qt's own table sorting stays off, because it would move rows
    // without moving the folders they stand for.
    connect(header, &QHeaderView::sectionClicked, this, &MultiCameraController::onColumnClicked);
    connect(tableViewFiles_, &QTableWidget::itemSelectionChanged, this, &MultiCameraController::onRowsSelected);

    textfieldLegend_ = new QLabel(this);
    textfieldLegend_->setObjectName("textfieldLegend");

    boxAdjustment_ = new QGroupBox(tr("Adjust first selected folder's start to"), this);
    boxAdjustment_->setObjectName("boxAdjustment");
    datePicker_ = new QDateTimeEdit(boxAdjustment_);
    datePicker_->setObjectName("datePicker");
    datePicker_->setDisplayFormat(QStringLiteral("yyyy-MM-dd  hh:mm:ss AP"));
    // The picker works in local time, and its value is converted to and from seconds since the
    // epoch, so the offset computed from it does not depend on the time zone shown.
    datePicker_->setTimeSpec(Qt::LocalTime);
    buttonAdjust_ = new QPushButton(tr("Adjust"), boxAdjustment_);
    buttonAdjust_->setObjectName("buttonAdjust");
    buttonReset_ = new QPushButton(tr("Reset"), boxAdjustment_);
    buttonReset_->setObjectName("buttonReset");
    auto *boxLayout = new QHBoxLayout(boxAdjustment_);
    boxLayout->addWidget(datePicker_);
    boxLayout->addWidget(buttonAdjust_);
    boxLayout->addWidget(buttonReset_);
    boxLayout->addStretch();

    buttonChoose_ = new QPushButton(tr("Choose..."), this);
    buttonChoose_->setObjectName("buttonChoose");
    buttonClear_ = new QPushButton(tr("Clear"), this);
    buttonClear_->setObjectName("buttonClear");
    buttonClearAdjustments_ = new QPushButton(tr("Clear Adjustments"), this);
    buttonClearAdjustments_->setObjectName("buttonClearAdjustments");
    buttonSyncFiles_ = new QPushButton(tr("Sync Files"), this);
    buttonSyncFiles_->setObjectName("buttonSyncFiles");
    buttonGo_ = new QPushButton(tr("Re-Ingest"), this);
    buttonGo_->setObjectName("buttonGo");

    connect(buttonChoose_, &QPushButton::clicked, this, &MultiCameraController::onChooseClicked);
    connect(buttonClear_, &QPushButton::clicked, this, &MultiCameraController::onClearClicked);
    connect(buttonAdjust_, &QPushButton::clicked, this, &MultiCameraController::onAdjustClicked);
    connect(buttonReset_, &QPushButton::clicked, this, &MultiCameraController::onResetClicked);
    connect(buttonClearAdjustments_, &QPushButton::clicked, this, &MultiCameraController::onClearAdjustmentsClicked);
    connect(buttonSyncFiles_, &QPushButton::clicked, this, &MultiCameraController::onSyncFilesClicked);
    connect(buttonGo_, &QPushButton::clicked, this, &MultiCameraController::onReIngestClicked);

    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(tr("Parent folder:"), this));
    pathRow->addWidget(textfieldPath_, 1);
    pathRow->addWidget(buttonChoose_);
    pathRow->addWidget(buttonClear_);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(buttonClearAdjustments_);
    buttonRow->addWidget(buttonSyncFiles_);
    buttonRow->addStretch();
    buttonRow->addWidget(buttonGo_);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(pathRow);
    layout->addWidget(tableViewFiles_, 1);
    layout->addWidget(textfieldLegend_);
    layout->addWidget(boxAdjustment_);
    layout->addLayout(buttonRow);
    resize(800, 420);
}

void MultiCameraController::setDir(const QString &path) { dir_ = path; }

void MultiCameraController::showWindow() {
    WindowFrame::showPlaced(*this, kFrameName, placed_);
}

// The elements and the array itself are released with free, so both must come from malloc or a
// relative of it, not from new. The walk stops at the first null element, which therefore has to
// be present.
void MultiCameraController::freeFileArray(char **files) {
    if (files == nullptr) return;
    for (char **p = files; *p != nullptr; ++p) std::free(*p);
    std::free(files);
}

// Saves the frame on each hide, so closing the window is enough to have its place remembered under
// the frame name.
void MultiCameraController::hideEvent(QHideEvent *event) {
    WindowFrame::save(*this, kFrameName);
    QWidget::hideEvent(event);
}

// Brings the whole window in line with the list and must follow every change to it. The selection
// is cleared first, because the row numbers may stand for other folders afterwards. The parent
// folder line is not touched here; callers that change which folders are listed also call
// setParentDisplay.
void MultiCameraController::resetData() {
    {
        // With signals blocked, clearing the selection does not run onRowsSelected, which would
        // wipe the legend text. The adjustment box is hidden by hand below for the same reason.
        const QSignalBlocker blocker(tableViewFiles_);
        tableViewFiles_->clearSelection();
    }
    boxAdjustment_->hide();
    {
        const QSignalBlocker blocker(tableViewFiles_->horizontalHeader());
        // The list counts columns from 1 and the header from 0, so sort column 2 puts the arrow on
        // section 1. The call only draws the arrow; the row order comes from the list.
        tableViewFiles_->horizontalHeader()->setSortIndicator(list_.sortColumn() - 1, Qt::AscendingOrder);
    }
    // The refresh comes before the buttons and the table, as both are derived from the list's
    // state. Sync and Clear Adjustments need a pending offset, Clear and Re-Ingest at least one
    // folder.
    list_.refresh();
    buttonClearAdjustments_->setEnabled(list_.numAdjustments() != 0);
    buttonSyncFiles_->setEnabled(list_.numAdjustments() != 0);
    buttonClear_->setEnabled(!list_.empty());
    buttonGo_->setEnabled(!list_.empty());
    fillTable();
}

// Row n must show folder n, as the selection handlers index the folders by row number. Signals are
// blocked because removing rows can change the selection while the table is half filled.
void MultiCameraController::fillTable() {
    const QSignalBlocker blocker(tableViewFiles_);
    const auto &folders = list_.folders();
    tableViewFiles_->setRowCount(static_cast<int>(folders.size()));
    for (int row = 0; row < static_cast<int>(folders.size()); ++row) {
        for (int column = 1; column <= kColumns; ++column) {
            auto *item = new QTableWidgetItem(cellText(folders[static_cast<size_t>(row)], column));
            // The two numeric columns, 4 and 5, line up on the right.
            if (column >= 4) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table takes ownership of the item and deletes the one it replaces, so refilling
            // does not leak.
            tableViewFiles_->setItem(row, column - 1, item);
        }
    }
}

// The list's parent folder is recomputed before it is read; reading it first would show the folder
// of the previous selection of paths.
void MultiCameraController::setParentDisplay() {
    list_.updateParentFolder();
    textfieldPath_->setText(list_.empty() ? QStringLiteral("[none selected]")
                                          : QString::fromStdString(list_.parentFolder()));
}

std::vector<int> MultiCameraController::selectedRows() const {
    std::vector<int> rows;
    for (const QModelIndex &index : tableViewFiles_->selectionModel()->selectedRows()) rows.push_back(index.row());
    // The selection model promises no order. Sorting makes front() the topmost selected row,
    // whichever was clicked first: picking row 3 and then row 1 gives 1, 3, and folder 1 supplies
    // the reference date.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MultiCameraController::onChooseClicked() {
    if (!list_.empty()) {
        const int answer = UiServices::instance().alert(
            this, {AlertRequest::Kind::Warning, QStringLiteral("Replace listed folders?"), QString(),
                   {QStringLiteral("Keep"), QStringLiteral("Replace")}});
        // Answers count from 1 in button order, so 2 is Replace. Keep gives 1 and a dismissed
        // alert gives 0, and both leave the list as it was.
        if (answer != 2) return;
    }
    PickRequest request;
    request.prompt = QStringLiteral("Choose");
    request.message = QStringLiteral("Choose folders belonging to multi-camera shoot.");
    // The chooser opens at the parent of the folders already listed, and falls back to the folder
    // given to setDir when there is none.
    request.startFolder = list_.parentFolder().empty() ? dir_ : QString::fromStdString(list_.parentFolder());
    request.multiple = true;
    request.canCreateFolders = false;
    const QStringList chosen = UiServices::instance().pickFolders(this, request);
    // A cancelled chooser leaves the listed folders alone, even after Replace was answered, since
    // the list is replaced only further down.
    if (chosen.isEmpty()) {
        textfieldLegend_->clear();
        return;
    }
    std::vector<std::string> paths;
    for (const QString &path : chosen) paths.push_back(path.toStdString());
    list_.replace(paths);
    resetData();
    setParentDisplay();
    textfieldLegend_->setText(QStringLiteral("Folders added manually."));
    // The folders stay listed even when they hold no images; the alert only tells the user why the
    // counts are zero.
    if (list_.totalImages() == 0) {
        alertOk(this, QStringLiteral("Folder(s) chosen contain no images."),
                QStringLiteral("Choose folders that contain images directly. Subfolders will not be traversed."));
    }
}

void MultiCameraController::onClearClicked() {
    list_.clear();
    resetData();
    setParentDisplay();
    boxAdjustment_->hide();
}

// Prepares the date picker from the topmost selected folder. An empty selection clears the legend
// and leaves the rest alone. A folder without a start date hides the box, because there is no time
// to measure an offset from.
void MultiCameraController::onRowsSelected() {
    textfieldLegend_->clear();
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) return;
    const ImageFolderInfo &first = list_.folders()[static_cast<size_t>(rows.front())];
    if (first.startDate()) {
        boxAdjustment_->show();
        datePicker_->setDateTime(QDateTime::fromSecsSinceEpoch(*first.startDate()));
    } else {
        boxAdjustment_->hide();
        textfieldLegend_->setText(QStringLiteral("First selection has no Start Date/Time."));
    }
}

// Reset discards only the date edited in the picker by loading the folder's start again. Offsets
// already applied to the list stay; Clear Adjustments is the one that removes them.
void MultiCameraController::onResetClicked() { onRowsSelected(); }

void MultiCameraController::onColumnClicked(int section) {
    list_.setSortColumn(section + 1);
    resetData();
}

// Turns the edited date into an offset in seconds and applies that same offset to every selected
// folder, so their times relative to each other are kept. With a start of 10:00:00 and a picker
// set to 10:05:30 the offset is 330; a picker set to 09:59:00 gives -60.
void MultiCameraController::onAdjustClicked() {
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) return;
    const auto reference = list_.folders()[static_cast<size_t>(rows.front())].startDate();
    if (!reference) return;
    const std::int64_t delta = datePicker_->dateTime().toSecsSinceEpoch() - static_cast<std::int64_t>(*reference);
    if (delta == 0) {
        alertOk(this, QStringLiteral("No adjustment necessary."), QStringLiteral("Date/time is unchanged."));
        return;
    }
    // The check covers all selected rows before the user is asked, so an offset that does not fit
    // is refused as a whole and no folder is changed.
    if (!list_.canAdjust(rows, delta)) {
        alertOk(this, QStringLiteral("Adjustment is too large."), QString());
        return;
    }
    const int answer = UiServices::instance().alert(
        this, {AlertRequest::Kind::Warning, QStringLiteral("Adjust Date/Time?"),
               QString::fromStdString(adjustmentMessage(delta)), {QStringLiteral("Skip"), QStringLiteral("Adjust")}});
    if (answer != 2) return;
    list_.adjust(rows, delta);
    resetData();
}

void MultiCameraController::onClearAdjustmentsClicked() {
    list_.clearAdjustments();
    resetData();
}

// Writes the pending offsets into the files after a confirmation. A failure does not end the
// report: the totals are shown first, then a second alert gives the number of failures, whose
// texts are in the log.
void MultiCameraController::onSyncFilesClicked() {
    const int answer = UiServices::instance().alert(
        this, {AlertRequest::Kind::Warning,
               QStringLiteral("Permanently synchronize file date/times to match adjustments?"),
               QStringLiteral("EXIF data will not be affected."), {QStringLiteral("Skip"), QStringLiteral("Sync")}});
    if (answer != 2) return;
    const SyncOutcome outcome = list_.sync();
    // The text goes through "%s" because it may hold percent signs, which would be read as format
    // directives if it were the format itself.
    for (const std::string &line : outcome.failures) logfmt("%s", line.c_str());
    // The table is rebuilt before the alerts, so the window behind them already shows the state
    // after syncing.
    resetData();
    alertOk(this,
            QStringLiteral("Synchronized %1 folder(s) containing %2 total images.")
                .arg(outcome.foldersAdjusted)
                .arg(outcome.imagesAdjusted),
            QString());
    if (!outcome.failures.empty()) {
        alertOk(this,
                QStringLiteral("Some dates could not be changed (%1 failure(s)). See the log for details.")
                    .arg(static_cast<int>(outcome.failures.size())),
                QString());
    }
}

// Pending offsets exist only in the list until Sync Files writes them out, so ingesting now would
// work with file times that disagree with the table. The user has to settle them first, one way or
// the other.
void MultiCameraController::onReIngestClicked() {
    if (list_.numAdjustments() != 0) {
        alertOk(this, QStringLiteral("There are pending adjustments."),
                QStringLiteral("You must Sync Files or Clear Adjustments before you can Re-Ingest."));
        return;
    }
    std::vector<std::string> files;
    // Collecting the paths can need much memory for a large shoot. On failure the handler returns
    // before the target is touched, so no partial list is handed over.
    try {
        files = list_.buildFileArray();
    } catch (const std::bad_alloc &) {
        alertOk(this, QStringLiteral("Can't collect image file paths."), QStringLiteral("Out of memory."));
        return;
    }
    if (target_ == nullptr) return;
    // The files must be handed over before ingest is called, since that call starts the run that
    // uses them. The vector is moved and is not used again here.
    target_->setFileArray(std::move(files));
    target_->ingest(false, list_.parentFolder());
}
