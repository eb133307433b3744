/*
 * Builds the thumbnail dialog and ties a background loader to the cell model, the picture view and
 * the side tables. The first show starts a load; the loader's queued signals then bring the
 * listing, the cells one by one and the end, each stamped with a generation so that leftovers of
 * an earlier load are dropped. The check and selection buttons change the cell model, then refresh
 * the view and the counts. A choice made during a load is parked in pendingResult_ and carried out
 * when the load ends. Closing goes through done, which joins the loader thread first.
 */
#include "app/sources/ChooserController.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/sources/ChooserLoader.h"
#include "app/sources/ChooserView.h"
#include "app/ui/CopyController.h"
#include "app/ui/UiServices.h"
#include "app/ui/WindowFrame.h"
#include "share/FVP/ingest/ingestion_listing.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/shell/shell.h"

namespace {

const QString kFrameName = QStringLiteral("FVP_Chooser");
// These values double as the row numbers of the size popup, so they must keep the order in which
// its items are added.
enum { kSmall = 0, kMedium = 1, kLarge = 2 };
enum { kFolders = 1, kDates = 2, kTypes = 3 };

// Decodes as UTF-8 and encodes back to see whether anything was lost. A lone byte E9 decodes to
// the replacement character, which encodes to three other bytes, so the comparison fails and the
// text is shown as Latin-1 instead. The result is for display only and can't be turned back into
// the file name's bytes.
QString shownText(const std::string &text) {
    const QByteArray bytes = QByteArray::fromStdString(text);
    QString shown = QString::fromUtf8(bytes);
    if (shown.toUtf8() != bytes) shown = QString::fromLatin1(bytes);
    return shown;
}

// Extended selection lets one press of Check or Uncheck act on several rows, which groupCheck
// walks through.
QListWidget *sideTable(QWidget *parent) {
    auto *table = new QListWidget(parent);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QFont font(QStringLiteral("Lucida Grande"));
    font.setPointSize(10);
    table->setFont(font);
    return table;
}

QPushButton *button(const QString &text, QWidget *parent) { return new QPushButton(text, parent); }

}  // namespace

ChooserController::ChooserController(const std::string &source, FVPreset *master, FileArraySink setFileArray,
                                     QWidget *parent)
    : QDialog(parent), source_(source), master_(master), setFileArray_(std::move(setFileArray)),
      loader_(std::make_unique<ChooserLoader>()) {
    setWindowTitle(tr("Choose Images"));
    cells_.reset(source_);

    view_ = new ChooserView(cells_, this);
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(view_);
    scroll_->setWidgetResizable(false);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    folders_ = sideTable(this);
    dates_ = sideTable(this);
    types_ = sideTable(this);
    checkFolders_ = button(tr("Check"), this);
    uncheckFolders_ = button(tr("Uncheck"), this);
    checkDates_ = button(tr("Check"), this);
    uncheckDates_ = button(tr("Uncheck"), this);
    checkTypes_ = button(tr("Check"), this);
    uncheckTypes_ = button(tr("Uncheck"), this);
    auto *side = new QVBoxLayout;
    const auto addTable = [&](const QString &title, QListWidget *table, QPushButton *on, QPushButton *off) {
        side->addWidget(new QLabel(title, this));
        side->addWidget(table);
        auto *row = new QHBoxLayout;
        row->addWidget(on);
        row->addWidget(off);
        side->addLayout(row);
    };
    addTable(tr("Folders"), folders_, checkFolders_, uncheckFolders_);
    addTable(tr("Dates"), dates_, checkDates_, uncheckDates_);
    addTable(tr("Types"), types_, checkTypes_, uncheckTypes_);

    checkAll_ = button(tr("Check All"), this);
    checkNone_ = button(tr("Check None"), this);
    checkSel_ = button(tr("Check Selected"), this);
    uncheckSel_ = button(tr("Uncheck Selected"), this);
    selAll_ = button(tr("Select All"), this);
    selNone_ = button(tr("Select None"), this);
    invertSel_ = button(tr("Invert Selection"), this);
    sizePopup_ = new QComboBox(this);
    sizePopup_->addItems({tr("Small"), tr("Medium"), tr("Large")});
    total_ = new QLabel(QStringLiteral("Total: 0"), this);
    checked_ = new QLabel(QStringLiteral("Checked: 0"), this);
    skipped_ = new QLabel(QStringLiteral("Skipped: 0"), this);
    cancel_ = button(tr("Cancel"), this);
    choose_ = button(tr("Choose"), this);
    ingest_ = button(tr("Ingest"), this);
    ingest_->setDefault(true);

    auto *groupRow = new QHBoxLayout;
    for (QWidget *w : {static_cast<QWidget *>(checkAll_), static_cast<QWidget *>(checkNone_),
                       static_cast<QWidget *>(checkSel_), static_cast<QWidget *>(uncheckSel_),
                       static_cast<QWidget *>(selAll_), static_cast<QWidget *>(selNone_),
                       static_cast<QWidget *>(invertSel_)})
        groupRow->addWidget(w);
    groupRow->addStretch();
    groupRow->addWidget(new QLabel(tr("Size:"), this));
    groupRow->addWidget(sizePopup_);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(total_);
    bottom->addWidget(checked_);
    bottom->addWidget(skipped_);
    bottom->addStretch();
    bottom->addWidget(cancel_);
    bottom->addWidget(choose_);
    bottom->addWidget(ingest_);

    auto *grid = new QGridLayout(this);
    grid->addLayout(side, 0, 0);
    grid->addWidget(scroll_, 0, 1);
    grid->setColumnStretch(1, 1);
    grid->addLayout(groupRow, 1, 0, 1, 2);
    grid->addLayout(bottom, 2, 0, 1, 2);
    // The default size comes before the restore, so that a stored frame can still replace it.
    resize(900, 620);
    WindowFrame::restore(*this, kFrameName);

    connect(choose_, &QPushButton::clicked, this, &ChooserController::onChooseClicked);
    connect(ingest_, &QPushButton::clicked, this, &ChooserController::onIngestClicked);
    connect(cancel_, &QPushButton::clicked, this, &ChooserController::onCancelClicked);
    // activated fires for the user's choices only, so the setCurrentIndex call in firstLoad
    // doesn't start a second load.
    connect(sizePopup_, &QComboBox::activated, this, &ChooserController::onThumbSizeActivated);
    connect(checkAll_, &QPushButton::clicked, this, [this] { cells_.setAllChecked(true); changed(); });
    connect(checkNone_, &QPushButton::clicked, this, [this] { cells_.setAllChecked(false); changed(); });
    connect(checkSel_, &QPushButton::clicked, this, [this] { cells_.setSelectedChecked(true); changed(); });
    connect(uncheckSel_, &QPushButton::clicked, this, [this] { cells_.setSelectedChecked(false); changed(); });
    connect(selAll_, &QPushButton::clicked, this, [this] { cells_.setAllSelected(true); changed(); });
    connect(selNone_, &QPushButton::clicked, this, [this] { cells_.setAllSelected(false); changed(); });
    connect(invertSel_, &QPushButton::clicked, this, [this] { cells_.invertSelection(); changed(); });
    connect(checkFolders_, &QPushButton::clicked, this, [this] { groupCheck(folders_, kFolders, true); });
    connect(uncheckFolders_, &QPushButton::clicked, this, [this] { groupCheck(folders_, kFolders, false); });
    connect(checkDates_, &QPushButton::clicked, this, [this] { groupCheck(dates_, kDates, true); });
    connect(uncheckDates_, &QPushButton::clicked, this, [this] { groupCheck(dates_, kDates, false); });
    connect(checkTypes_, &QPushButton::clicked, this, [this] { groupCheck(types_, kTypes, true); });
    connect(uncheckTypes_, &QPushButton::clicked, this, [this] { groupCheck(types_, kTypes, false); });
    connect(view_, &ChooserView::cellsChanged, this, &ChooserController::refreshCounts);

    // The loader emits from its own thread. Queued delivery runs these slots on the dialog's
    // thread, where widgets may be touched and where joining the loader thread is possible. It
    // also means that signals can still be waiting here after the thread has been joined, which is
    // why each slot compares generations.
    connect(loader_.get(), &ChooserLoader::listed, this, &ChooserController::onListed, Qt::QueuedConnection);
    connect(loader_.get(), &ChooserLoader::cellLoaded, this, &ChooserController::onCellLoaded, Qt::QueuedConnection);
    connect(loader_.get(), &ChooserLoader::finished, this, &ChooserController::onLoadFinished, Qt::QueuedConnection);
}

// Covers a dialog destroyed without passing through done; stopping an already stopped loader does
// no harm.
ChooserController::~ChooserController() { stopLoader(); }

void ChooserController::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again, but the first load must run once.
    if (started_) return;
    started_ = true;
    // After the window is up, so that the questions and the progress show over it.
    QTimer::singleShot(0, this, &ChooserController::firstLoad);
}

// The first load's progress is shown as the chooser comes up, and a window
// manager puts the chooser over it when it maps and activates the chooser:
// the first activation raises the progress back over it.
bool ChooserController::event(QEvent *event) {
    const bool handled = QDialog::event(event);
    // progress_ is null outside a load with a progress window. The flag limits this to one raise
    // for each progress window, so later activations leave the window order alone.
    if (event->type() == QEvent::WindowActivate && progress_ && !progressRaisedOverChooser_) {
        progressRaisedOverChooser_ = true;
        progress_->raise();
    }
    return handled;
}

// Sets up the extension filter and the thumbnail size, then starts the load. The filter must be in
// place before startLoad, because the loader thread consults it while listing. Later reloads from
// the size popup keep this filter.
void ChooserController::firstLoad() {
    bool include = false;
    const char *list = master_ != nullptr ? master_->extensions(&include) : nullptr;
    // Puts a space on both sides, so the list "jpg tif" goes in as " jpg tif " and its first and
    // last words are bounded like the others. A missing preset or list gives two spaces.
    const std::string wrapped = " " + std::string(list != nullptr ? list : "") + " ";
    setupExtensions(wrapped.c_str(), include);

    int size = getGlobalPropInt("ThumbSize");
    int choice = kSmall;
    // Only a stored size above 160 raises the question. An answer of 1 stores 160 and keeps Small;
    // any other answer leaves the stored size alone, so 300 shows as Medium and 400 as Large.
    if (size > 160) {
        AlertRequest ask;
        ask.kind = AlertRequest::Kind::Information;
        ask.message = QStringLiteral("Override size - set to small?");
        ask.buttons = {QStringLiteral("Yes"), QStringLiteral("No")};
        if (UiServices::instance().alert(this, ask) == 1) {
            setGlobalPropInt("ThumbSize", 160);
            size = 160;
        } else {
            choice = size <= 300 ? kMedium : kLarge;
        }
    }
    sizePopup_->setCurrentIndex(choice);
    // A missing or tiny stored size, such as 0, becomes 160. A size between the popup's steps is
    // used as it is: 400 gives cells of 400 although the popup says Large.
    cellSize_ = std::max(size, 160);
    startLoad(true);
}

// Starts over with the current source and cell size. The old thread is joined before the cells are
// cleared, and the new one starts last, after the state its signals will update has been reset.
void ChooserController::startLoad(bool withProgress) {
    stopLoader();
    // Signals of the joined thread may still be queued; the new number makes their slots ignore
    // them.
    ++generation_;
    // Cells and images are matched by position, so both lists are emptied together.
    cells_.clearCells();
    view_->clearImages();
    view_->setCellSize(cellSize_);
    skippedCount_ = 0;
    loadFinished_ = false;
    cancelledByUser_ = false;
    firstLoadRunning_ = withProgress;
    listedCount_ = 0;
    // rfind with start 0 can match only at the beginning, so this is a prefix test.
    const bool camera = source_.rfind("Device: ", 0) == 0;
    // For a camera the folder table holds the device name and not a relative path, so there is
    // nothing to check by folder.
    for (QPushButton *b : {checkFolders_, uncheckFolders_}) b->setVisible(!camera);
    if (withProgress)
        showProgress(camera ? QStringLiteral("Getting image list...") : QStringLiteral("Loading thumbnails..."),
                     false);
    relayout();
    refreshCounts();
    loader_->start(source_, cellSize_, generation_);
}

// The load's progress window, made when there is none, raised over the
// chooser. `overChooser` makes it hold the chooser until the load ends.
void ChooserController::showProgress(const QString &text, bool overChooser) {
    if (!progress_) {
        progress_ = std::make_unique<CopyController>(this);
        // If the chooser is already active, its first activation has passed and event has nothing
        // left to do.
        progressRaisedOverChooser_ = isActiveWindow();
        // A window made in the middle of a load picks up where the load stands: with 200 files
        // listed and 50 cells received it starts at 50 of 200. Before the listing has arrived the
        // range 0 to 0 makes Qt show a busy bar.
        if (listedCount_ > 0) {
            progress_->progressIndicator()->setRange(0, listedCount_);
            progress_->progressIndicator()->setValue(static_cast<int>(cells_.size()));
        } else {
            progress_->progressIndicator()->setRange(0, 0);
        }
        connect(progress_->cancelButton(), &QPushButton::clicked, this, &ChooserController::onProgressCancelClicked);
        // Escape (or closing the window) cancels the load as Cancel does.
        connect(progress_.get(), &QDialog::rejected, this, &ChooserController::onProgressCancelClicked);
    }
    progress_->status()->setText(text);
    if (overChooser && progress_->windowModality() != Qt::WindowModal) {
        // Modality is taken when the window is shown.
        progress_->hide();
        progress_->setWindowModality(Qt::WindowModal);
    }
    progress_->show();
    progress_->raise();
    progress_->activateWindow();
}

void ChooserController::stopLoader() {
    if (loader_) loader_->stopAndJoin();
}

// Only stops the thread. The dialog is tidied up in onLoadFinished, when the queued finished
// signal arrives, so the progress window isn't destroyed inside its own signal.
void ChooserController::onProgressCancelClicked() {
    cancelledByUser_ = true;
    stopLoader();
}

void ChooserController::onListed(const LoadSummary &summary) {
    // The summary belongs to a load that has since been replaced.
    if (summary.generation != generation_) return;
    for (const std::string &folder : summary.folders) cells_.addFolder(folder);
    listedCount_ = summary.entries;
    if (progress_) {
        // While a choice is waiting, the text explaining that wait stays.
        if (pendingResult_ < 0) progress_->status()->setText(QStringLiteral("Loading thumbnails..."));
        // An empty listing gets a range of 0 to 1, since 0 to 0 would turn the bar into a busy
        // indicator.
        progress_->progressIndicator()->setRange(0, std::max(summary.entries, 1));
        progress_->progressIndicator()->setValue(0);
    }
    skippedCount_ = summary.skipped;
    refreshTables();
}

void ChooserController::onCellLoaded(const LoadedCell &cell) {
    if (cell.generation != generation_) return;
    // The cell and its image are appended as a pair, keeping the same index in both lists.
    cells_.append(cell.info);
    view_->appendImage(cell.image);
    if (progress_) progress_->progressIndicator()->setValue(progress_->progressIndicator()->value() + 1);
    const size_t index = cells_.size() - 1;
    // A new layout is needed only when a cell opens a new row: with 4 columns that is index 0, 4,
    // 8 and so on. The others fit in the space already laid out and need just their own rectangle
    // repainted.
    if (index % static_cast<size_t>(view_->columns()) == 0) relayout();
    view_->update(view_->cellRect(index));
    refreshCounts();
}

// Ends a load, whether complete or stopped, and settles a waiting choice. The flags are copied and
// reset first, because done and the alerts below may run further events and must find the dialog
// in its idle state.
void ChooserController::onLoadFinished(int generation, bool stopped) {
    if (generation != generation_) return;
    // The thread emits this signal as its last act, so the join is short; it leaves no joinable
    // thread behind.
    loader_->stopAndJoin();
    loadFinished_ = true;
    const bool first = firstLoadRunning_;
    firstLoadRunning_ = false;
    const int pending = pendingResult_;
    pendingResult_ = -1;
    choose_->setEnabled(true);
    ingest_->setEnabled(true);
    // The progress may be modal over the chooser, so it goes before any alert or the closing of
    // the dialog.
    closeProgress();
    // Cells arrive ticked; the boxes the user changed while the load ran
    // keep the user's state.
    refreshTables();
    relayout();
    refreshCounts();
    // A waiting Choose or Ingest is completed only by a load that wasn't stopped. After a cancel
    // the choice is dropped, both buttons work again and the dialog stays open.
    if (pending >= 0 && !stopped) {
        choose();
        done(pending);
        return;
    }
    // A reload from the size popup ends silently unless a choice was waiting for it.
    if (!first && pending < 0) return;
    if (cells_.size() == 0) {
        AlertRequest none;
        none.message = QStringLiteral("No images were found in the folder.");
        none.buttons = {QStringLiteral("OK")};
        UiServices::instance().alert(this, none);
    } else if (stopped && cancelledByUser_) {
        AlertRequest cancelled;
        cancelled.message = QStringLiteral("Loading cancelled by user.");
        cancelled.informativeText = QStringLiteral("Not all images will be shown.");
        cancelled.buttons = {QStringLiteral("OK")};
        UiServices::instance().alert(this, cancelled);
    }
}

void ChooserController::refreshTables() {
    const auto fill = [](QListWidget *table, const std::vector<std::string> &rows) {
        // The side tables only grow between resets, so an equal count means equal rows. Leaving
        // the table untouched then keeps the user's row selection, which clear would lose.
        if (table->count() == static_cast<int>(rows.size())) return;
        const QSignalBlocker blocker(table);
        table->clear();
        for (const std::string &row : rows) table->addItem(shownText(row));
    };
    fill(folders_, cells_.folders());
    fill(dates_, cells_.dates());
    fill(types_, cells_.types());
}

void ChooserController::refreshCounts() {
    total_->setText(QStringLiteral("Total: %1").arg(cells_.size()));
    checked_->setText(QStringLiteral("Checked: %1").arg(cells_.checkedCount()));
    skipped_->setText(QStringLiteral("Skipped: %1").arg(skippedCount_));
}

// Uses the viewport's width, which leaves out the room taken by a vertical scroll bar. There is no
// horizontal bar, so the columns have to fit this width.
void ChooserController::relayout() { view_->layoutCells(scroll_->viewport()->width()); }

void ChooserController::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    relayout();
}

// ChooserCells is a plain class without signals, so code that changes it directly has to call this
// for the repaint and the new counts.
void ChooserController::changed() {
    view_->update();
    refreshCounts();
}

// Uses the table only for row numbers and takes the text from cells_, because shownText may have
// changed the bytes and a comparison with the displayed text could then fail.
void ChooserController::groupCheck(QListWidget *table, int kind, bool on) {
    const std::vector<std::string> rows =
        kind == kFolders ? cells_.folders() : kind == kDates ? cells_.dates() : cells_.types();
    for (const QModelIndex &index : table->selectionModel()->selectedRows()) {
        const size_t row = static_cast<size_t>(index.row());
        // Rows beyond the model's list are skipped, which keeps the index in range.
        if (row >= rows.size()) continue;
        if (kind == kFolders)
            cells_.setFolderChecked(rows[row], on);
        else if (kind == kDates)
            cells_.setDateChecked(rows[row], on);
        else
            cells_.setTypeChecked(rows[row], on);
    }
    changed();
}

// Stores the size for later sessions of the dialog and loads everything again, since thumbnails
// are made at the cell size. The cells are created anew, so earlier ticks and selections start
// over.
void ChooserController::onThumbSizeActivated(int index) {
    const int size = index == kMedium ? 300 : index == kLarge ? 500 : 160;
    setGlobalPropInt("ThumbSize", size);
    cellSize_ = size;
    startLoad(false);
}

// Hands over the checked paths but doesn't close the dialog; the callers follow it with done. With
// nothing checked, or without a sink, nothing is handed over and the dialog still closes.
void ChooserController::choose() {
    stopLoader();
    std::vector<std::string> files = cells_.checkedPaths();
    if (!files.empty() && setFileArray_) setFileArray_(std::move(files));
}

void ChooserController::onChooseClicked() { finishWith(0); }

void ChooserController::onIngestClicked() { finishWith(1); }

// Images still loading are part of what the user chose: the choice waits
// for them rather than handing over only those shown so far.
void ChooserController::finishWith(int result) {
    if (loadFinished_) {
        choose();
        done(result);
        return;
    }
    pendingResult_ = result;
    // Both buttons are locked so that the noted result can't change while waiting; onLoadFinished
    // unlocks them.
    choose_->setEnabled(false);
    ingest_->setEnabled(false);
    showProgress(QStringLiteral("Loading the remaining thumbnails; the images are chosen once all are loaded..."),
                 true);
}

void ChooserController::onCancelClicked() { done(0); }

// Closing a QDialog emits rejected, which is connected to the cancel slot. The connection is
// therefore cut before close, or a normal end would count as cancelled by the user.
void ChooserController::closeProgress() {
    if (!progress_) return;
    // Closing it is no cancel.
    progress_->disconnect(this);
    progress_->close();
    progress_.reset();
}

// The common exit for the buttons and for Escape, which QDialog also sends through done. The
// thread is joined and the progress removed before the base class hides the dialog and ends its
// modal loop.
void ChooserController::done(int result) {
    stopLoader();
    closeProgress();
    WindowFrame::save(*this, kFrameName);
    QDialog::done(result);
}
