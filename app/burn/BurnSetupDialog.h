// The setup dialog of one disc: the drives found and "Image file…". It takes
// the chosen drive, checks its medium and closes only with a drive that can
// burn the disc; otherwise it says why and waits for another medium, drive
// or file.
#pragma once

#include <QDialog>

#include <memory>
#include <vector>

#include "share/platform/discrecorder.h"

class QLabel;
class QListWidget;
class QPushButton;

class BurnSetupDialog : public QDialog {
    Q_OBJECT
public:
    // `media` as burnMediaFor decides.
    BurnSetupDialog(QWidget* parent, DiscRecorder& recorder, int media, const QString& title,
                    const QString& discName);
    ~BurnSetupDialog() override;

    // After the dialog was accepted: the drive to burn with.
    std::unique_ptr<RecorderDrive> takeDrive() { return std::move(drive_); }

private slots:
    void onBurnClicked();
    void onImageFileClicked();

private:
    // Takes the drive at `address` and keeps it when its medium suits the
    // burn; else shows why.
    void tryDrive(const std::string& address);
    void showProblem(const QString& text);

    DiscRecorder& recorder_;
    int media_;
    std::vector<DriveDescription> drives_;
    std::unique_ptr<RecorderDrive> drive_;
    QListWidget* driveList_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* burnButton_ = nullptr;
    QPushButton* imageButton_ = nullptr;
};
