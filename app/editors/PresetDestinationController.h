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
    // For the Destination preset of `params`. Looks up the Pictures folder
    // once (an alert when there is none).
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

    std::string m_defaultPicturesFolder = kNoPicturesFolder;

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

    // ---- Summaries for the main window and the start of an ingestion ----
public:
    // "PrimaryFolder", or the Pictures folder when empty.
    std::string primaryFolder();
    // "BackupFolder", or Pictures + "/FerrovaleBackupPre" when empty.
    std::string backupFolder();
    // "BackupFolderPost", or Pictures + "/FerrovaleBackupPost" when empty.
    std::string backupFolderPost();
    // The folders followed by " (not used)" when their backup is off.
    std::string backupFolderDisplay();
    std::string backupFolderPostDisplay();
    // "filename numbers" or "auto numbers, N digits", and the partition size.
    std::string numberRangeDisplay();
};
