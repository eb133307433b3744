// The multi-camera window: the folders of one shoot (one per camera) with the
// times of their first and last image, shifted until the cameras agree,
// written into the files' modification times (Sync Files) and ingested as one
// run in time order (Re-Ingest). One window for the life of the program; the
// folder list outlives its closing.
#pragma once

#include <QString>
#include <QWidget>

#include <vector>

#include "app/tools/ImageFolderInfo.h"

class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;
class ReIngestTarget;

class MultiCameraController : public QWidget {
    Q_OBJECT
public:
    explicit MultiCameraController(QWidget *parent = nullptr);
    ~MultiCameraController() override;

    // The folder the chooser starts in while no folder is listed.
    void setDir(const QString &path);
    // Where Re-Ingest hands its files (the main window); not owned.
    void setReIngestTarget(ReIngestTarget *target) { target_ = target; }
    // Shows the window, at its remembered place the first time.
    void showWindow();

    // Frees a null-terminated array of heap paths (each text, then the
    // array); nothing for null.
    static void freeFileArray(char **files);

    const ImageFolderList &folderList() const { return list_; }
    // Tests: how Sync writes a file's times.
    void setTimeWriter(FileTimeWriter writer) { list_.setTimeWriter(std::move(writer)); }

protected:
    void hideEvent(QHideEvent *event) override;

private slots:
    void onChooseClicked();
    void onClearClicked();
    void onAdjustClicked();
    void onResetClicked();
    void onClearAdjustmentsClicked();
    void onSyncFilesClicked();
    void onReIngestClicked();
    void onRowsSelected();
    void onColumnClicked(int section);

private:
    void buildWindow();
    void resetData();
    void setParentDisplay();
    void fillTable();
    std::vector<int> selectedRows() const;

    ImageFolderList list_;
    QString dir_;
    ReIngestTarget *target_ = nullptr;
    bool placed_ = false;

    QLabel *textfieldPath_ = nullptr;
    QTableWidget *tableViewFiles_ = nullptr;
    QLabel *textfieldLegend_ = nullptr;
    QGroupBox *boxAdjustment_ = nullptr;
    QDateTimeEdit *datePicker_ = nullptr;
    QPushButton *buttonChoose_ = nullptr;
    QPushButton *buttonAdjust_ = nullptr;
    QPushButton *buttonReset_ = nullptr;
    QPushButton *buttonClearAdjustments_ = nullptr;
    QPushButton *buttonSyncFiles_ = nullptr;
    QPushButton *buttonClear_ = nullptr;
    QPushButton *buttonGo_ = nullptr;
};
