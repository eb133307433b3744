// The backup-folder dialog: a backup root cannot be reached; the user stops
// the ingestion (0), uses the previous folder (1) or picks a new root (2).
// Escape and the title-bar close count as stopping.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QPushButton;

class ChooseBackup : public QDialog {
    Q_OBJECT
public:
    enum Result { StopIngestion = 0, UsePrevious = 1, NewFolder = 2 };

    explicit ChooseBackup(QWidget *parent = nullptr);

    // "Can't access backup folder " + bad; with a previous folder the
    // question "Use previous folder ...?" and its button, else neither.
    void setBadFolder(const std::string &badFolder, const std::optional<std::string> &previousFolder);
    // The root chosen with "Choose New Folder..."; none when the picker was cancelled.
    const std::optional<std::string> &newFolder() const { return newFolder_; }

    QLabel *badFolderText() const { return badFolder_; }
    QLabel *prevFolderText() const { return prevFolder_; }
    QPushButton *usePrevButton() const { return usePrevButton_; }
    QPushButton *stopButton() const { return stopButton_; }
    QPushButton *chooseButton() const { return chooseButton_; }

private:
    void stopIngestion();
    void usePreviousFolder();
    void chooseFolder();

    QLabel *badFolder_;
    QLabel *prevFolder_;
    QPushButton *usePrevButton_;
    QPushButton *stopButton_;
    QPushButton *chooseButton_;
    std::optional<std::string> newFolder_;
};
