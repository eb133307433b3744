// The GPS window: turns GPS tagging on, states the camera's time zone and
// clock error, and loads the track data for the next ingestions from files or
// from a Garmin or Magellan device (through gpsbabel).
//
// It edits the GPS keys of the File Handling preset in place and replaces the
// one current GPS data set. A new window is made for each use: setPreset
// with the preset and the close button's title ("Close" from the menus,
// "Continue" when an ingestion needs GPS data), then run.
//
// Showing or refreshing the controls never acts: the preset and the data set
// change only on the user's own clicks and choices.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "app/gps/GPSInputModel.h"

class FVPreset;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;

class GPSInputController : public QDialog {
    Q_OBJECT

public:
    explicit GPSInputController(QWidget* parent = nullptr);
    ~GPSInputController() override;

    // Keeps the File Handling preset (not owned) and the close button's
    // title, and shows the controls.
    void setPreset(FVPreset* preset, const QString& label);
    // Runs the window modally through the UI services; true when GPS data
    // is loaded afterwards.
    bool run();

    // For tests: the present moment (the system zone's daylight-saving
    // state) and the folder searched for serial devices.
    void setClock(std::function<std::time_t()> now);
    void setDeviceFolder(const std::string& folder) { deviceFolder_ = folder; }

    // Seconds to add to a camera time to get UTC, from the zone and DST shown.
    int correction() const;

private slots:
    void onWantGPSClicked(bool checked);
    void onZoneActivated(int index);
    void onDSTClicked(bool checked);
    void onTimeEdited();
    void onChoosePhotoClicked();
    void onClearClicked();
    void onInputSourceClicked(int id);
    void onDeviceActivated(int index);
    void onSaveFileClicked(bool checked);
    void onReadClicked();
    void onDetailsClicked();
    void onCloseClicked();

private:
    void buildWindow();
    void displayControls();
    void fillZones();
    void showStatus();
    void showAdjustment();
    void setPickers(std::int64_t exifTime, std::int64_t actualTime);
    void readFiles();
    void readDevice(int source);
    void showLoading();
    void alert(const QString& message);

    GPSInputModel model_;
    QString label_ = QStringLiteral("?");
    QString lastPhoto_;
    std::string deviceFolder_ = "/dev";

    QCheckBox* switchWantGPS_ = nullptr;
    QPushButton* btnReadFile_ = nullptr;
    QComboBox* popupZones_ = nullptr;
    QCheckBox* switchDST_ = nullptr;
    QLabel* textfieldStatus_ = nullptr;
    QPushButton* switchChoosePhoto_ = nullptr;
    QPushButton* clear_ = nullptr;
    QDateTimeEdit* EXIFTime_ = nullptr;
    QDateTimeEdit* ActualTime_ = nullptr;
    QLabel* adjustment_ = nullptr;
    QButtonGroup* matrixInputSource_ = nullptr;
    QComboBox* popupDevice_ = nullptr;
    QPushButton* btnClose_ = nullptr;
    QCheckBox* switchSaveFile_ = nullptr;
    QPushButton* btnDetails_ = nullptr;
};
