// The Destination editor: where ingested images go (primary folder, the
// backups before and after conversion), how the folder tree below them is
// named, where image numbers come from and how folders are partitioned and
// burned. It also supplies the three root folders, with their defaults
// under the user's Pictures folder, to the main window and to the start of
// an ingestion.
#pragma once

#include "app/editors/PresetDetailController.h"

#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class PresetDestinationController : public PresetDetailController {
    Q_OBJECT
public:
    // For the Destination preset of `params`. Alerts when there is no
    // Pictures folder to put the default folders in.
    explicit PresetDestinationController(FVParams &params, QWidget *parent = nullptr);

    // The backup rule: a post-conversion backup needs a pre-conversion one.
    // False, after an alert, when it is broken; with `change` the
    // post-conversion backup is then switched off.
    bool backupCheckAndChange(bool change);

    // The ready-made folder formats.
    static const PresetData *folderPresets();
    static constexpr const char *kNoPicturesFolder = "[none chosen]";

protected:
    void setupWindow() override;
    void displayPrefs() override;
    void grabTextfields() override;

private slots:
    void selectPrimary();
    void selectBackup();
    void selectBackupPost();
    void switchWantBackup(bool checked);
    void switchWantBackupPost(bool checked);
    void switchShowFolderMacros(bool checked);
    void switchWantBurnPrimary(bool checked);
    void switchWantBurnPre(bool checked);
    void chooseNumberRangeSource(int tag);
    void chooseNumberRangeDigits(int tag);
    void switchWantPartition(bool checked);
    void changedPartitionSize();
    void chooseFolderFormatPresets(int row);
    void changedFolderFormat();

private:
    void buildWindow();
    void updateNamingExamples();
    void putSwitch(const char *key, bool checked);

    QLineEdit *textfieldPrimaryFolder;
    QLineEdit *textfieldBackupFolder;
    QLineEdit *textfieldBackupFolderPost;
    QPushButton *buttonSelectPrimary;
    QPushButton *buttonSelectBackup;
    QPushButton *buttonSelectBackupPost;
    QCheckBox *switchWantBackupBox;
    QCheckBox *switchWantBackupPostBox;
    QComboBox *popupFolderFormatPresets;
    QLineEdit *textfieldFolderFormat;
    QCheckBox *switchShowFolderMacrosBox;
    QLineEdit *textfieldFolderExample;
    QButtonGroup *matrixNumberRangeSource;
    QButtonGroup *matrixNumberRangeDigits;
    QLabel *textfieldNumberRangeDigitsLabel;
    QCheckBox *switchWantPartitionBox;
    QLineEdit *textfieldPartitionSize;
    QCheckBox *switchWantBurnPrimaryBox;
    QCheckBox *switchWantBurnPreBox;

    // ---- Summaries of a Destination preset --------------------------------
    // What the main window shows of the Destination settings and what an
    // ingestion uses as its roots. Each reads the preset's current set; a
    // preset without a set reads as all defaults.
public:
    // The user's Pictures folder, the root of every default folder;
    // "[none chosen]" when there is no such folder (or its path is longer
    // than 999 bytes).
    static std::string defaultPicturesFolder();
    // "PrimaryFolder"; the Pictures folder when empty.
    static std::string primaryFolder(const FVPreset &destination);
    // "BackupFolder"; the Pictures folder + "/FerrovaleBackupPre" when empty.
    static std::string backupFolder(const FVPreset &destination);
    // "BackupFolderPost"; the Pictures folder + "/FerrovaleBackupPost" when empty.
    static std::string backupFolderPost(const FVPreset &destination);
    // backupFolder, with " (not used)" when "WantBackup" (default 1) is 0.
    static std::string backupFolderDisplay(const FVPreset &destination);
    // backupFolderPost, with " (not used)" when "WantBackupPost" (default 0) is 0.
    static std::string backupFolderPostDisplay(const FVPreset &destination);
    // "auto numbers, N digits" or "filename numbers", then ", partitioned by
    // SIZE" when "WantPartition" is on.
    static std::string numberRangeDisplay(const FVPreset &destination);
};
