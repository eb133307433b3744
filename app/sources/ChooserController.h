// The thumbnail chooser: a grid of the images of a folder tree or a camera,
// each with a check box, side tables of folders, dates and types for group
// checks, and Choose / Ingest / Cancel.  Run modally through UiServices:
// 1 when the user asked to ingest the checked images now, else 0.  Choose
// and Ingest hand the checked files, in cell order, to the file-array sink.
//
// Thumbnails are made by one loader thread; whatever ends the window or
// reloads it first stops that thread (after its current file) and joins it.
//
// Choose and Ingest take the whole listing: pressed while thumbnails still
// load, they wait for the load to end, its progress shown over the chooser
// (which waits with it), and then hand over every checked file. Cancel in
// the progress window stops the load and leaves the chooser open with the
// images loaded so far, nothing handed over.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/sources/ChooserCells.h"

class ChooserLoader;
class ChooserView;
class CopyController;
class FVPreset;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QScrollArea;
struct LoadSummary;
struct LoadedCell;

class ChooserController : public QDialog {
    Q_OBJECT
public:
    using FileArraySink = std::function<void(std::vector<std::string>)>;

    ChooserController(const std::string &source, FVPreset *master, FileArraySink setFileArray,
                      QWidget *parent = nullptr);
    ~ChooserController() override;

    // True once the current load has ended (cancelled or complete).
    bool loadFinished() const { return loadFinished_; }
    const ChooserCells &cells() const { return cells_; }
    ChooserLoader &loader() { return *loader_; }

    ChooserView *view() const { return view_; }
    QScrollArea *scrollArea() const { return scroll_; }
    QListWidget *foldersTable() const { return folders_; }
    QListWidget *datesTable() const { return dates_; }
    QListWidget *typesTable() const { return types_; }
    QPushButton *checkFoldersButton() const { return checkFolders_; }
    QPushButton *uncheckFoldersButton() const { return uncheckFolders_; }
    QPushButton *checkDatesButton() const { return checkDates_; }
    QPushButton *uncheckDatesButton() const { return uncheckDates_; }
    QPushButton *checkTypesButton() const { return checkTypes_; }
    QPushButton *uncheckTypesButton() const { return uncheckTypes_; }
    QPushButton *checkAllButton() const { return checkAll_; }
    QPushButton *checkNoneButton() const { return checkNone_; }
    QPushButton *checkSelButton() const { return checkSel_; }
    QPushButton *uncheckSelButton() const { return uncheckSel_; }
    QPushButton *selAllButton() const { return selAll_; }
    QPushButton *selNoneButton() const { return selNone_; }
    QPushButton *invertSelButton() const { return invertSel_; }
    QPushButton *chooseButton() const { return choose_; }
    QPushButton *ingestButton() const { return ingest_; }
    QPushButton *cancelButton() const { return cancel_; }
    QComboBox *sizePopup() const { return sizePopup_; }
    QLabel *totalText() const { return total_; }
    QLabel *checkedText() const { return checked_; }
    QLabel *skippedText() const { return skipped_; }
    // The progress window of the first load (null once it ended).
    CopyController *progressWindow() const { return progress_.get(); }

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onChooseClicked();
    void onIngestClicked();
    void finishWith(int result);
    void showProgress(const QString &text, bool overChooser);
    void onCancelClicked();
    void onThumbSizeActivated(int index);
    void onProgressCancelClicked();
    void firstLoad();
    void startLoad(bool withProgress);
    void stopLoader();
    void closeProgress();
    void onListed(const LoadSummary &summary);
    void onCellLoaded(const LoadedCell &cell);
    void onLoadFinished(int generation, bool stopped);
    void choose();
    void refreshTables();
    void refreshCounts();
    void relayout();
    void groupCheck(QListWidget *table, int kind, bool on);
    void changed();

    std::string source_;
    FVPreset *master_;
    FileArraySink setFileArray_;
    ChooserCells cells_;
    std::unique_ptr<ChooserLoader> loader_;
    std::unique_ptr<CopyController> progress_;
    int generation_ = 0;
    int skippedCount_ = 0;
    int listedCount_ = 0;      // files the current load's listing offered
    int pendingResult_ = -1;   // Choose (0) or Ingest (1) waiting for the load; -1: none
    int cellSize_ = 160;
    bool started_ = false;
    bool loadFinished_ = false;
    bool cancelledByUser_ = false;
    bool firstLoadRunning_ = false;
    bool progressRaisedOverChooser_ = false;  // once the chooser was activated with the progress up

    ChooserView *view_;
    QScrollArea *scroll_;
    QListWidget *folders_, *dates_, *types_;
    QPushButton *checkFolders_, *uncheckFolders_, *checkDates_, *uncheckDates_, *checkTypes_, *uncheckTypes_;
    QPushButton *checkAll_, *checkNone_, *checkSel_, *uncheckSel_, *selAll_, *selNone_, *invertSel_;
    QPushButton *choose_, *ingest_, *cancel_;
    QComboBox *sizePopup_;
    QLabel *total_, *checked_, *skipped_;
};
