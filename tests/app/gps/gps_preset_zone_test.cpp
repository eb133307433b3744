// A photographer who travels: two File Handling presets with their own
// camera zones, a track loaded under one, the other chosen in the main
// window, then Start. The loaded data follows the preset in force, the GPS
// window shows the times of that zone, and ExifTool reads back the
// positions that preset's zone gives. A file that cannot be tagged is named
// by the last line of the job log.
// Before any Qt header: Qt's "emit" keyword would swallow the builder's
// member of that name.
#include "tests/support/tiff_builder.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest/QTest>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/main/FVTop.h"
#include "app/main/PopupItems.h"
#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/util/childproc.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/quick_card_status.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/app/widget_clicks.h"
#include "tests/support/card_builder.h"
#include "tests/support/gpx_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/setfile_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

using fvtest::contains;

namespace {

constexpr time_t kShot = 1710496800;  // 2024-03-15 10:00:00 UTC, the files' modification time
constexpr const char *kExifTool = "/usr/bin/exiftool";

// A JPEG whose camera recorded `dateTime` ("YYYY:MM:DD HH:MM:SS"); none
// without one.
std::string cameraJpeg(const char *dateTime, uint32_t seed) {
    if (dateTime == nullptr) return fvtest::jpegBytes(seed);
    fvtest::TiffBuilder tiff(false);
    tiff.ifd0().ascii(271, "Canon").exif().ascii(36867, dateTime);
    fvtest::JpegOptions options;
    options.exifTiff = tiff.build();
    options.seed = seed;
    const fvtest::Bytes jpeg = fvtest::buildJpeg(options);
    return std::string(jpeg.begin(), jpeg.end());
}

struct Position {
    bool found = false;
    double latitude = 0;
    double longitude = 0;
};

Position readPosition(const std::string &path) {
    fv::ChildOptions read;
    read.argv = {kExifTool, "-n", "-s3", "-Composite:GPSLatitude", "-Composite:GPSLongitude", path};
    read.captureStdout = true;
    Position p;
    const std::string written = fv::runChild(read).stdoutText;
    p.found = std::sscanf(written.c_str(), "%lf %lf", &p.latitude, &p.longitude) == 2;
    return p;
}

QAction *menuAction(QMainWindow &window, const QString &text) {
    for (QAction *a : window.findChildren<QAction *>())
        if (a->text() == text) return a;
    return nullptr;
}

class GpsPresetZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kExifTool, X_OK) != 0) GTEST_SKIP() << "exiftool is not installed";
        quickCardStatus = std::make_unique<QuickCardStatus>();
        GPXresetForTests();
        home = std::make_unique<AppHome>();
        home->setDefault("IncompatibilityWarning", "7");
        const std::string root = home->file(".config/FerrovalePro");
        // "Default": a camera on Paris summer time; "Tokyo": the same camera
        // set to Tokyo, 30 seconds slow.
        SetFileBuilder paris;
        paris.header()
            .line("WantGPS", "1")
            .line("CameraZone", "Paris +1")
            .line("CameraZoneDST", "1")
            .line("NameFormat", "{@filename}")
            .writeTo(root, "Preset_File", "Default");
        SetFileBuilder tokyo;
        tokyo.header()
            .line("WantGPS", "1")
            .line("CameraZone", "Tokyo +9")
            .line("CameraZoneDST", "0")
            .line("CameraAdjustEXIF", "1000000000")
            .line("CameraAdjustActual", "1000000030")
            .line("NameFormat", "{@filename}")
            .writeTo(root, "Preset_File", "Tokyo");
        SetFileBuilder homeMaster;
        homeMaster.header().line("PresetFile", "Default").writeTo(root, "Preset_Master", "Home");
        ui = std::make_unique<ScriptedUi>();
        top = home->start();

        // One degree of latitude and longitude an hour, from 30 N 130 E at
        // midnight UTC, a fix every 20 minutes: where an image is matched
        // tells the time it was given.
        track = source.file("trip.gpx");
        fvtest::GpxBuilder trip;
        trip.track("Trip");
        for (int minutes = 0; minutes <= 12 * 60; minutes += 20) {
            char time[32];
            std::snprintf(time, sizeof time, "2024-03-15T%02d:%02d:00Z", minutes / 60, minutes % 60);
            trip.point(30.0 + minutes / 60.0, 130.0 + minutes / 60.0, minutes / 6.0, time);
        }
        ASSERT_TRUE(fvtest::writeTextFile(track, trip.text()));
    }
    void TearDown() override {
        top.reset();
        ui.reset();
        home.reset();
        GPXresetForTests();
    }

    // The GPS command of the menu; `act` runs on the window, which is then
    // closed. The status line it showed comes back.
    QString gpsWindow(const std::function<void(QDialog &)> &act) {
        QString status;
        ui->queueModal([&](QDialog &gps) {
            act(gps);
            status = gps.findChild<QLabel *>(QStringLiteral("textfieldStatus"))->text();
            QTest::mouseClick(gps.findChild<QPushButton *>(QStringLiteral("btnClose")), Qt::LeftButton);
            return gps.result();
        });
        QAction *command = menuAction(*top->window(), QStringLiteral("GPS..."));
        EXPECT_NE(command, nullptr);
        if (command) command->trigger();
        EXPECT_TRUE(ui->allAnswered());
        return status;
    }

    std::string results() const { return top->resultsText().toStdString(); }

    TempFolder source;
    std::unique_ptr<QuickCardStatus> quickCardStatus;
    std::unique_ptr<AppHome> home;
    std::unique_ptr<ScriptedUi> ui;
    std::unique_ptr<FVTop> top;
    std::string track;
};

// The GPS window opened and closed, with a track loaded or not, changes no
// setting: nothing is marked unsaved, so the Master can still be saved and
// Quit asks nothing. A setting changed there marks File Handling.
TEST_F(GpsPresetZoneTest, TheGpsWindowMarksFileHandlingOnlyWhenASettingChanged) {
    const FVTop::Widgets &w = top->widgets();
    FVParams &params = *top->params();
    gpsWindow([](QDialog &) {});
    gpsWindow([this](QDialog &gps) {
        ui->queueFiles({QString::fromStdString(track)});
        QTest::mouseClick(gps.findChild<QPushButton *>(QStringLiteral("btnReadFile")), Qt::LeftButton);
    });
    ASSERT_TRUE(GPXactive());
    EXPECT_FALSE(params.File()->isDirty());
    EXPECT_FALSE(params.Master()->isDirty());
    EXPECT_TRUE(w.m_indPresetFile->isHidden());
    EXPECT_TRUE(w.m_indPresetMaster->isHidden());

    gpsWindow([](QDialog &gps) {
        QTest::mouseClick(gps.findChild<QCheckBox *>(QStringLiteral("switchDST")), Qt::LeftButton);
    });
    EXPECT_TRUE(params.File()->isDirty());
    EXPECT_FALSE(w.m_indPresetFile->isHidden());
    EXPECT_FALSE(w.m_indPresetMaster->isHidden());
    saveScreenshot(*top->window(), QStringLiteral("main_window_after_gps_window_change"));
}

TEST_F(GpsPresetZoneTest, ChoosingAnotherPresetCorrectsTheLoadedTrackForItsZoneAndTagsByIt) {
    const FVTop::Widgets &w = top->widgets();
    ASSERT_EQ(popup_items::selectedName(w.popupPresetFile).value_or("?"), "Default");

    // Loaded under Default: times local to a camera on Paris summer time.
    const QString loaded = gpsWindow([this](QDialog &gps) {
        EXPECT_EQ(gps.findChild<QComboBox *>(QStringLiteral("popupZones"))->currentText(), "Paris +1");
        ui->queueFiles({QString::fromStdString(track)});
        QTest::mouseClick(gps.findChild<QPushButton *>(QStringLiteral("btnReadFile")), Qt::LeftButton);
    });
    EXPECT_EQ(loaded.toStdString(), "Loaded 37 points from 2024-03-15T02:00:00 to 2024-03-15T14:00:00 (times local to camera)");
    ASSERT_TRUE(GPXactive());

    // Tokyo chosen in the main window: the same track, Tokyo's camera times.
    ASSERT_TRUE(chooseInPopup(w.popupPresetFile, QStringLiteral("Tokyo")));
    ASSERT_EQ(popup_items::selectedName(w.popupPresetFile).value_or("?"), "Tokyo");
    ASSERT_TRUE(GPXactive()) << "the positions are UTC and still good";
    EXPECT_EQ(currentGPX->correction(), -9 * 3600);
    EXPECT_EQ(GPXAdjustment(), 30);
    const QString shown = gpsWindow([](QDialog &gps) {
        EXPECT_EQ(gps.findChild<QComboBox *>(QStringLiteral("popupZones"))->currentText(), "Tokyo +9");
        EXPECT_FALSE(gps.findChild<QCheckBox *>(QStringLiteral("switchDST"))->isChecked());
        saveScreenshot(gps, QStringLiteral("gps_window_after_tokyo_chosen"));
    });
    EXPECT_EQ(shown.toStdString(), "Loaded 37 points from 2024-03-15T09:00:00 to 2024-03-15T21:00:00 (times local to camera)");

    // A card of two dated images and one without a date, started at once.
    const std::string card = source.file("card/DCIM");
    ASSERT_TRUE(fvtest::writeCardFile(card, "100TEST/a.jpg", cameraJpeg("2024:03:15 10:00:00", 1), kShot));
    ASSERT_TRUE(fvtest::writeCardFile(card, "100TEST/b.jpg", cameraJpeg("2024:03:15 11:00:00", 2), kShot + 60));
    ASSERT_TRUE(fvtest::writeCardFile(card, "100TEST/c.jpg", cameraJpeg(nullptr, 3), kShot + 120));
    FVParams &params = *top->params();
    const std::string primary = source.file("Pictures");
    params.Destination()->PropPutStr("PrimaryFolder", 0, primary.c_str());
    params.Destination()->PropPutInt("WantBackup", 0, 0);
    FVPreset *master = params.Master();
    master->PropPutInt("WantBackup", 0, 0);
    master->PropPutStr("FolderFormat", 0, "Trip");
    master->PropPutStr("CardFolder", 0, card.c_str());
    QTest::mouseClick(w.buttonStart, Qt::LeftButton);

    // Taken at 10:00 and 11:00 Tokyo time by a clock 30 s slow: 01:00:30 and
    // 02:00:30 UTC. Under the Paris correction they would lie at 08:00 UTC.
    EXPECT_TRUE(contains(results(), "\t2 tagged\n\t0 out of time interval\n\t1 error(s)\n")) << results();
    const struct {
        const char *name;
        double hours;
    } tagged[] = {{"a.jpg", 1 + 30 / 3600.0}, {"b.jpg", 2 + 30 / 3600.0}};
    for (const auto &t : tagged) {
        SCOPED_TRACE(t.name);
        const Position p = readPosition(primary + "/Trip/" + t.name);
        ASSERT_TRUE(p.found) << results();
        EXPECT_NEAR(p.latitude, 30.0 + t.hours, 1e-4);
        EXPECT_NEAR(p.longitude, 130.0 + t.hours, 1e-4);
    }
    EXPECT_FALSE(readPosition(primary + "/Trip/c.jpg").found);

    // The run keeps its success, and its last line names what GPS left undone.
    EXPECT_TRUE(contains(results(), "\nSUCCESSFUL INGESTION - 1 GPS tagging error(s) (see GPS Tagging above)\n"))
        << results();
    EXPECT_FALSE(contains(results(), "no errors detected")) << results();
    saveScreenshot(*top->window(), QStringLiteral("main_window_tokyo_tagged"));

    // A Master choice brings the Default preset back, and its zone with it
    // (the unsaved changes of this run are given up when asked).
    ui->queueAlert(1);
    ASSERT_TRUE(chooseInPopup(w.popupPresetMaster, QStringLiteral("Home")));
    ASSERT_EQ(popup_items::selectedName(w.popupPresetFile).value_or("?"), "Default");
    ASSERT_TRUE(GPXactive());
    EXPECT_EQ(currentGPX->correction(), -2 * 3600);
    EXPECT_EQ(GPXAdjustment(), 0);
    EXPECT_EQ(gpsWindow([](QDialog &) {}).toStdString(),
              "Loaded 37 points from 2024-03-15T02:00:00 to 2024-03-15T14:00:00 (times local to camera)");
    EXPECT_TRUE(ui->allAnswered());
}

}  // namespace
