// The GPS window driven as a user would: its controls over the preset's keys,
// showing it without side effects, the camera zone and clock, loading files
// and devices, and the modal run an ingestion uses.
// Before any Qt header: Qt's "emit" keyword would swallow the builder's
// member of that name.
#include "tests/support/tiff_builder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/gps/GPSInputController.h"
#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxnum.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/macro/macro.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/util/StringArray.h"
#include "share/util/childproc.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/held_results_host.h"
#include "tests/support/gpsbabel_standin.h"
#include "tests/support/gpx_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/preset_env.h"
#include "tests/support/scoped_env.h"

namespace {

// 16:00 UTC on a summer day, which is noon in New York with daylight saving in force.
const std::time_t kJuly2009 = static_cast<std::time_t>(gpxnum::utcSeconds(2009, 7, 1, 16, 0, 0));

// Each test drives one window over the File preset. The loaded track data, the macro state and the
// time zone belong to the process, not to the window, so they are reset before and after each
// test.
class GpsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        setTimeZone("UTC");
        GPXresetForTests();
        macroResetState();
        file_ = params_.File();
        file_->switchPreset(nullptr);
        ASSERT_NE(file_->propSet(), nullptr);
        // The window looks for ports in a folder of the test's own, so devices attached to the
        // machine do not change the list.
        env_.temp.makeFolder("dev");
        window_.setDeviceFolder(env_.temp.file("dev"));
        // A fixed clock keeps the daylight-saving state of the system zone the same whenever the
        // test runs.
        window_.setClock([] { return kJuly2009; });
    }
    void TearDown() override {
        // An answer still queued here means that an expected panel or alert never came up.
        EXPECT_TRUE(ui_.allAnswered());
        GPXresetForTests();
        macroResetState();
        setTimeZone("UTC");
    }
    static void setTimeZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

    template <typename T>
    T* child(const char* name) {
        T* w = window_.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString status() { return child<QLabel>("textfieldStatus")->text(); }
    // A missing key, a value that is not a string and a stored text give three different results,
    // so a test can tell "nothing written" from "written empty".
    std::string str(const char* key) {
        const char* v = file_->PropGetStr(key, 0, "<absent>");
        return v ? v : "<int>";
    }
    // The default -99 is a value no test stores, so a missing key cannot pass for a stored 0.
    int num(const char* key) { return file_->PropGetInt(key, 0, -99); }

    // Sets the preset first and then shows the window. The events are processed so that the layout
    // is done before a click is aimed at a widget's position. Calling it on an open window
    // refreshes it.
    void open(const char* label = "Close") {
        window_.setPreset(file_, label);
        window_.show();
        QApplication::processEvents();
    }
    // Clicks a button; a check box or radio button on its indicator, since
    // the layout may stretch it far beyond its text.
    void click(const char* name, Qt::KeyboardModifiers mods = {}) {
        QAbstractButton* b = child<QAbstractButton>(name);
        QPoint at = b->rect().center();
        // The click lands 8 pixels in, or at the middle if the button is narrower than 16; the
        // height stays centred.
        if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) at.setX(qMin(8, b->width() / 2));
        QTest::mouseClick(b, Qt::LeftButton, mods, at);
    }
    // Opens the pop-up and clicks the item, as a user picks from a list.
    void choose(const char* comboName, const QString& text) {
        QComboBox* combo = child<QComboBox>(comboName);
        const int index = combo->findText(text, Qt::MatchExactly);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        const QModelIndex item = view->model()->index(index, 0);
        view->scrollTo(item);
        // An item view takes its mouse events through the viewport, and visualRect gives the
        // item's place in viewport coordinates. The item was scrolled into view first, since a
        // click on a hidden row would miss.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
        QApplication::processEvents();
        ASSERT_EQ(combo->currentText(), text);
    }
    // Writes one track of two points half an hour apart: a start hour of 10 gives 10:00 and 10:30
    // UTC. Failures use EXPECT because the ASSERT macros need a function that returns nothing.
    std::string gpxFile(const std::string& name, const std::string& track, int startHour) {
        const std::string path = env_.temp.file(name);
        char t1[32], t2[32];
        std::snprintf(t1, sizeof t1, "2009-07-01T%02d:00:00Z", startHour);
        std::snprintf(t2, sizeof t2, "2009-07-01T%02d:30:00Z", startHour);
        EXPECT_TRUE(fvtest::writeTextFile(path, fvtest::GpxBuilder()
                                                    .track(track)
                                                    .point(48.85, 2.35, 35, t1)
                                                    .point(48.86, 2.36, 40, t2)
                                                    .text()));
        return path;
    }
    // The details are written by a thread of the data set's own; true once
    // it has written its last piece (the wait is a guard against a hang,
    // not a measure).
    static bool detailsWritten() {
        // No loaded data counts as finished, since there is then no writer to wait for. The limit
        // is in milliseconds, so two minutes.
        return QTest::qWaitFor([] { return !currentGPX || !currentGPX->detailsRunning(); }, 120000);
    }
    // Loads a track without going through the window, as if it had been there before. The
    // correction must be the one the window works with, or the times shown would not match the
    // zone.
    void loadBeforehand(int correction) {
        const std::string a = gpxFile("before.gpx", "Before", 10);
        GPX* gpx = GPXcreate(correction);
        const char* paths[] = {a.c_str()};
        const char* msg = nullptr;
        ASSERT_TRUE(gpx->readGPX(paths, 1, &msg));
    }

    // Members are destroyed in reverse order, so the window goes before the scripted answers, the
    // preset and the environment it works with.
    PresetEnvironment env_;
    FVParams params_;
    FVPreset* file_ = nullptr;
    ScriptedUi ui_;
    GPSInputController window_;
};

// The first part sets the keys and checks the window; the second clicks and checks the keys.
// WantGPS decides what is enabled, GPSSource what is visible.
TEST_F(GpsWindowTest, ControlsAreUsableAndShownByWantGpsAndSource) {
    struct Row {
        int want, source;
    };
    for (const Row row : {Row{0, 0}, Row{0, 1}, Row{0, 2}, Row{1, 0}, Row{1, 1}, Row{1, 2}}) {
        SCOPED_TRACE("WantGPS " + std::to_string(row.want) + ", GPSSource " + std::to_string(row.source));
        file_->PropPutInt("WantGPS", 0, row.want);
        file_->PropPutInt("GPSSource", 0, row.source);
        open();
        const bool want = row.want != 0;
        EXPECT_EQ(child<QCheckBox>("switchWantGPS")->isChecked(), want);
        for (const char* name : {"btnReadFile", "btnDetails", "popupZones", "switchDST", "sourceFiles", "sourceGarmin",
                                 "sourceMagellan", "popupDevice"})
            EXPECT_EQ(child<QWidget>(name)->isEnabled(), want) << name;
        // These stay usable without WantGPS, because the clock adjustment and closing do not
        // depend on it.
        for (const char* name : {"EXIFTime", "ActualTime", "switchChoosePhoto", "clear", "btnClose"})
            EXPECT_TRUE(child<QWidget>(name)->isEnabled()) << name;
        // Visibility follows the source alone, so the port list shows for a device even while
        // WantGPS is off and the list is disabled.
        EXPECT_EQ(child<QWidget>("popupDevice")->isVisible(), row.source >= 1);
        EXPECT_EQ(child<QWidget>("switchSaveFile")->isVisible(), row.source >= 1);
        // The position in the array is the stored GPSSource value: 0 for files, 1 for Garmin, 2
        // for Magellan.
        const char* radios[] = {"sourceFiles", "sourceGarmin", "sourceMagellan"};
        EXPECT_TRUE(child<QRadioButton>(radios[row.source])->isChecked());
        if (!want && row.source == 1) saveScreenshot(window_, "gps_window_off_garmin");
    }

    // The user's clicks write the keys and change the controls at once.
    file_->PropPutInt("WantGPS", 0, 0);
    // The loop left WantGPS at 1 and the source at 2, so both start again from 0 and each click
    // below makes a real change.
    file_->PropPutInt("GPSSource", 0, 0);
    open();
    click("switchWantGPS");
    EXPECT_EQ(num("WantGPS"), 1);
    EXPECT_TRUE(child<QWidget>("btnReadFile")->isEnabled());
    click("sourceMagellan");
    EXPECT_EQ(num("GPSSource"), 2);
    EXPECT_TRUE(child<QWidget>("popupDevice")->isVisible());
    click("switchSaveFile");
    EXPECT_EQ(num("GPSSaveFile"), 1);
    saveScreenshot(window_, "gps_window_magellan");
    click("sourceFiles");
    EXPECT_EQ(num("GPSSource"), 0);
    EXPECT_FALSE(child<QWidget>("popupDevice")->isVisible());
}

TEST_F(GpsWindowTest, ShowingTheWindowKeepsTheLoadedSetAndThePreset) {
    file_->PropPutInt("WantGPS", 0, 1);
    file_->PropPutStr("CameraZone", 0, "Atlantis +99");  // no row of the table
    file_->PropPutInt("CameraZoneDST", 0, 0);
    loadBeforehand(0);
    // The address is kept so that the check after opening proves the same data set is still there,
    // not an equal one loaded again.
    GPX* loaded = currentGPX;

    open();
    open();  // a refresh too
    EXPECT_EQ(currentGPX, loaded);
    EXPECT_TRUE(status().startsWith("Loaded 2 points from 2009-07-01T10:00:00 to 2009-07-01T10:30:00")) <<
        status().toStdString();
    // The unknown zone is neither corrected nor replaced in the preset, although the pop-up shows
    // a different one.
    EXPECT_EQ(str("CameraZone"), "Atlantis +99");
    EXPECT_EQ(num("CameraZoneDST"), 0);
    // The system zone is shown instead.
    EXPECT_EQ(child<QComboBox>("popupZones")->currentText(), "London (UTC) 0");
    saveScreenshot(window_, "gps_window_loaded");
}

TEST_F(GpsWindowTest, AFreshPresetShowsTheSystemZoneAndOnlyAChosenZoneDropsTheData) {
    setTimeZone("America/New_York");
    file_->PropPutInt("WantGPS", 0, 1);
    open();
    EXPECT_TRUE(child<QCheckBox>("switchDST")->isChecked());
    EXPECT_EQ(child<QComboBox>("popupZones")->currentText(), "New York (Eastern) -5");
    EXPECT_EQ(file_->PropCount("CameraZone"), 0) << "nothing written by showing";
    // New York at -5 with DST gives -(-5 + 1) * 3600, that is 4 * 3600 seconds.
    EXPECT_EQ(window_.correction(), 4 * 3600);
    saveScreenshot(window_, "gps_window_new_york");

    // Ticking DST keeps the loaded data.
    loadBeforehand(window_.correction());
    open();
    click("switchDST");
    // The box was ticked from the system's summer time, so this click clears it. The 0 was really
    // written, as a missing key would read -99.
    EXPECT_EQ(num("CameraZoneDST"), 0);
    EXPECT_NE(currentGPX, nullptr);
    EXPECT_TRUE(status().startsWith("Loaded 2 points"));

    // Another zone: its correction no longer fits the loaded times.
    choose("popupZones", "Paris +1");
    EXPECT_EQ(str("CameraZone"), "Paris +1");
    // The data is dropped rather than shifted here, unlike after a change of the DST box, and the
    // status line tells the user why.
    EXPECT_EQ(currentGPX, nullptr);
    EXPECT_EQ(status(), "No data loaded: the camera zone changed, so the data loaded for the zone before was "
                        "dropped. Load it again.");
    saveScreenshot(window_, "gps_window_zone_changed");
}

// Daylight saving ticked after the track is loaded: the camera's times now
// lie an hour ahead of UTC, and the images are matched and tagged by that.
TEST_F(GpsWindowTest, DaylightSavingTickedAfterLoadingTagsByTheNewCorrection) {
    const char* exiftool = "/usr/bin/exiftool";
    // Tagging and reading back both run the real program, so the test is skipped where it is
    // missing.
    if (access(exiftool, X_OK) != 0) GTEST_SKIP() << "exiftool is not installed";
    GPXsetpathExifTool(exiftool);
    file_->PropPutInt("WantGPS", 0, 1);
    file_->PropPutStr("CameraZone", 0, "London (UTC) 0");
    file_->PropPutInt("CameraZoneDST", 0, 0);
    open();
    // The answer to the file panel is queued before the click, because the click opens the panel
    // and needs the answer at once.
    ui_.queueFiles({QString::fromStdString(gpxFile("walk.gpx", "Walk", 10))});
    click("btnReadFile");
    ASSERT_NE(currentGPX, nullptr);
    EXPECT_EQ(status(), "Loaded 2 points from 2009-07-01T10:00:00 to 2009-07-01T10:30:00 (times local to camera)");

    // The correction goes from 0 to -3600. The points keep their UTC times, but the status shows
    // them as the camera would: 10:00 becomes 11:00.
    click("switchDST");
    EXPECT_EQ(num("CameraZoneDST"), 1);
    ASSERT_NE(currentGPX, nullptr) << "the track itself is still good";
    EXPECT_EQ(status(), "Loaded 2 points from 2009-07-01T11:00:00 to 2009-07-01T11:30:00 (times local to camera)");
    saveScreenshot(window_, "gps_window_dst_after_loading");

    // Taken at 11:15 summer time: 10:15 UTC, halfway along the walk.
    fvtest::TiffBuilder tiff(false);
    // In Exif, tag 271 is the camera make and tag 36867 the original capture time, which has no
    // zone of its own.
    tiff.ifd0().ascii(271, "Canon").exif().ascii(36867, "2009:07:01 11:15:00");
    fvtest::JpegOptions options;
    options.exifTiff = tiff.build();
    const std::string photo = env_.temp.file("IMG_0002.JPG");
    ASSERT_TRUE(fvtest::writeBytes(photo, fvtest::buildJpeg(options)));
    StringArray files;
    // The tagging below works on the list of registered files, so the photo has to be entered
    // first.
    GPXregisterImageFile(photo.c_str(), &files);
    int errors = 0, tagged = 0, outOfRange = 0;
    EXPECT_TRUE(GPXtagImageFiles(&errors, &tagged, &outOfRange, false, &files));
    // With the correction used at load time, 11:15 would lie after the track's end at 10:30 and
    // the photo would be out of range.
    EXPECT_EQ(tagged, 1) << env_.host.resultsText();
    EXPECT_EQ(outOfRange, 0);
    fv::ChildOptions read;
    // The options ask for plain numbers without tag names, one value to a line, which sscanf can
    // read since it skips line breaks as blanks.
    read.argv = {exiftool, "-n", "-s3", "-Composite:GPSLatitude", "-Composite:GPSLongitude", photo};
    read.captureStdout = true;
    double latitude = 0, longitude = 0;
    const std::string written = fv::runChild(read).stdoutText;
    ASSERT_EQ(std::sscanf(written.c_str(), "%lf %lf", &latitude, &longitude), 2) << written;
    // Halfway between 48.85 and 48.86 is 48.855, and between 2.35 and 2.36 it is 2.355.
    EXPECT_NEAR(latitude, 48.855, 1e-5);
    EXPECT_NEAR(longitude, 2.355, 1e-5);
}

// A track recorded after today (a logger whose clock runs ahead): the status
// shows the track's own first and last times, not the present moment.
TEST_F(GpsWindowTest, ATrackDatedAfterTodayShowsItsOwnFirstAndLastTimes) {
    file_->PropPutInt("WantGPS", 0, 1);
    file_->PropPutStr("CameraZone", 0, "London (UTC) 0");
    open();
    // The present time is cut down to a whole hour and moved 400 days ahead, so the track lies in
    // the future whenever the test runs.
    const std::int64_t first = (static_cast<std::int64_t>(std::time(nullptr)) / 3600 + 400 * 24) * 3600;
    fvtest::GpxBuilder gpx;
    gpx.track("Ahead");
    for (int minute = 0; minute <= 60; ++minute)
        gpx.point(48.85 + minute * 0.001, 2.35, 35, gpxnum::isoUtc(first + minute * 60) + "Z");
    const std::string path = env_.temp.file("ahead.gpx");
    ASSERT_TRUE(fvtest::writeTextFile(path, gpx.text()));
    ui_.queueFiles({QString::fromStdString(path)});
    click("btnReadFile");
    ASSERT_NE(currentGPX, nullptr);
    // Minutes 0 to 60 make 61 points, and the last lies 3600 seconds after the first. With London
    // and no DST the shown times equal UTC.
    EXPECT_EQ(status().toStdString(), "Loaded 61 points from " + gpxnum::isoUtc(first) + " to " +
                                          gpxnum::isoUtc(first + 3600) + " (times local to camera)");
    saveScreenshot(window_, "gps_window_track_after_today");
}

// On a preset that names no zone the window shows the system's zone and its
// daylight-saving state; once the user ticks the box, that choice is kept
// with the zone shown, and a load then shows the correction its data has.
TEST_F(GpsWindowTest, DaylightSavingTickedOnAFreshPresetStaysWithTheZoneShown) {
    file_->PropPutInt("WantGPS", 0, 1);
    open();
    // These two checks fix the starting point: the zone comes from the system, set to UTC, and DST
    // is off.
    ASSERT_EQ(child<QComboBox>("popupZones")->currentText(), "London (UTC) 0");
    ASSERT_FALSE(child<QCheckBox>("switchDST")->isChecked());
    click("switchDST");
    // The click stores the zone as well as the flag. A flag stored without a zone is ignored when
    // the zone is chosen, so the next refresh would clear the box again.
    EXPECT_EQ(str("CameraZone"), "London (UTC) 0");
    EXPECT_EQ(num("CameraZoneDST"), 1);

    ui_.queueFiles({QString::fromStdString(gpxFile("walk.gpx", "Walk", 10))});
    click("btnReadFile");
    ASSERT_NE(currentGPX, nullptr);
    EXPECT_TRUE(child<QCheckBox>("switchDST")->isChecked()) << "the box shows the correction the data has";
    // Window and data must agree on the correction, or images would be matched by another offset
    // than the one shown.
    EXPECT_EQ(currentGPX->correction(), window_.correction());
    EXPECT_EQ(status(), "Loaded 2 points from 2009-07-01T11:00:00 to 2009-07-01T11:30:00 (times local to camera)");
    saveScreenshot(window_, "gps_window_fresh_preset_dst");
}

// A logger's sentences damaged on their way are left out and counted where
// the user looks: the status line, or the alert when nothing is left.
TEST_F(GpsWindowTest, DamagedLogSentencesAreCountedInTheStatusOrTheAlert) {
    file_->PropPutInt("WantGPS", 0, 1);
    file_->PropPutStr("CameraZone", 0, "London (UTC) 0");
    open();
    // The sentence gives 10:00:00 on 1 July 2009 at 48 degrees 12 minutes north; degrees and
    // minutes are written together as 4812.
    const std::string good =
        fvtest::sonyRmcLine("100000.000", 'A', "4812.000", 'N', "00230.000", 'E', "", "", "010709");
    const std::string late =
        fvtest::sonyRmcLine("103000.000", 'A', "4813.000", 'N', "00231.000", 'E', "", "", "010709");
    std::string damaged = late;
    // The digits change after the checksum was made, so the two no longer agree. The new latitude
    // still reads as a valid number, which leaves the checksum as the sign of damage.
    damaged.replace(damaged.find("4813"), 4, "1813");
    // Three sentences with one damaged leave two points and a count of 1. The second file has
    // nothing but damaged ones, so it gives no points and its count of 2 goes into the alert.
    env_.temp.write("walk.log", fvtest::sonyLog({good, damaged, late}));
    env_.temp.write("ruined.log", fvtest::sonyLog({damaged, damaged}));

    ui_.queueFiles({QString::fromStdString(env_.temp.file("walk.log"))});
    click("btnReadFile");
    ASSERT_NE(currentGPX, nullptr);
    EXPECT_EQ(status(), "Loaded 2 points from 2009-07-01T10:00:00 to 2009-07-01T10:30:00 (times local to camera); "
                        "1 NMEA sentence dropped (wrong checksum)");
    saveScreenshot(window_, "gps_window_dropped_sentences");

    ui_.queueFiles({QString::fromStdString(env_.temp.file("ruined.log"))});
    ui_.queueAlert(1);
    click("btnReadFile");
    ASSERT_EQ(ui_.alerts().size(), 1u);
    EXPECT_EQ(ui_.alerts().back().message, "No track points found; 2 NMEA sentences dropped (wrong checksum).");
    // The failed load also removes the data of the first file, so the status does not go on
    // describing an old track.
    EXPECT_EQ(currentGPX, nullptr);
    EXPECT_EQ(status(), "No data loaded.");
}

// Details still being written when another file is loaded end with a line
// that says they stopped, instead of breaking off in the middle of a track.
TEST_F(GpsWindowTest, DetailsStoppedByLoadingAnotherFileSaySo) {
    file_->PropPutInt("WantGPS", 0, 1);
    file_->PropPutStr("CameraZone", 0, "London (UTC) 0");
    open();
    fvtest::GpxBuilder many;
    // 3000 short tracks make the details long enough to be still unfinished when the second load
    // comes.
    for (int t = 0; t < 3000; ++t)
        many.track("Walk " + std::to_string(t + 1)).point(48.85, 2.35, 35, "2009-07-01T10:00:00Z");
    env_.temp.write("many.gpx", many.text());
    ui_.queueFiles({QString::fromStdString(env_.temp.file("many.gpx"))});
    click("btnReadFile");
    ASSERT_NE(currentGPX, nullptr);

    // The view has not taken the first piece yet when the user loads again.
    env_.host.holdResults(true);
    // The results are held from before this click, so the writer of the details cannot reach the
    // end before the next file is picked.
    click("btnDetails");
    ui_.queueFiles({QString::fromStdString(gpxFile("next.gpx", "Next", 10))});
    click("btnReadFile");
    env_.host.deliverHeldResults();
    env_.host.holdResults(false);
    const std::string text = env_.host.resultsText();
    const std::string stopped = "Details stopped before the end: the GPS data was unloaded.\n";
    // The text must be longer than the closing line, or the subtraction below would wrap around.
    ASSERT_GT(text.size(), stopped.size());
    EXPECT_EQ(text.substr(text.size() - stopped.size()), stopped) << text.substr(text.size() - 300);
    // The first place where the words occur is also the start of the last line, so the notice was
    // written once and nothing follows it.
    EXPECT_EQ(text.find("Details stopped"), text.size() - stopped.size()) << "one such line";
    EXPECT_EQ(text.find("Walk 3000"), std::string::npos);
    EXPECT_TRUE(status().startsWith("Loaded 2 points from 2009-07-01T10:00:00")) << status().toStdString();
    saveScreenshot(window_, "gps_window_details_stopped_by_load");
}

TEST_F(GpsWindowTest, APhotoSetsBothPickersAndMovingTheActualTimeGivesTheAdjustment) {
    file_->PropPutInt("WantGPS", 0, 1);
    file_->PropPutStr("CameraZone", 0, "Paris +1");
    file_->PropPutInt("CameraZoneDST", 0, 0);
    fvtest::TiffBuilder tiff(false);
    tiff.ifd0().ascii(271, "Canon").exif().ascii(36867, "2009:07:01 14:00:00");
    fvtest::JpegOptions options;
    options.exifTiff = tiff.build();
    const std::string photo = env_.temp.file("IMG_0001.JPG");
    ASSERT_TRUE(fvtest::writeBytes(photo, fvtest::buildJpeg(options)));
    const std::string undated = env_.temp.file("undated.JPG");
    // This image is built without Exif data, so it has no capture time to offer.
    ASSERT_TRUE(fvtest::writeBytes(undated, fvtest::buildJpeg({})));
    open();

    ui_.queueFiles({QString::fromStdString(photo)});
    click("switchChoosePhoto");
    ASSERT_EQ(ui_.picks().size(), 1u);
    EXPECT_EQ(ui_.picks()[0].prompt, "Choose photo");
    EXPECT_EQ(ui_.picks()[0].message, "Choose photo to set EXIF time control on panel.");
    // The photo says 14:00. Paris at +1 without DST puts that at 13:00 UTC, and the pickers are
    // compared in seconds since 1970.
    const std::int64_t oneUtc = gpxnum::utcSeconds(2009, 7, 1, 13, 0, 0);
    QDateTimeEdit* exif = child<QDateTimeEdit>("EXIFTime");
    QDateTimeEdit* actual = child<QDateTimeEdit>("ActualTime");
    EXPECT_EQ(exif->dateTime().toSecsSinceEpoch(), oneUtc);
    EXPECT_EQ(actual->dateTime().toSecsSinceEpoch(), oneUtc);
    EXPECT_EQ(child<QLabel>("adjustment")->text(), "Adjustment: 0 seconds");

    // The user steps the seconds of the actual time up 45 times.
    actual->setFocus();
    // The Up key steps whichever section is current, so the seconds must be selected before the 45
    // steps.
    actual->setCurrentSection(QDateTimeEdit::SecondSection);
    for (int i = 0; i < 45; ++i) QTest::keyClick(actual, Qt::Key_Up);
    QTest::keyClick(actual, Qt::Key_Return);
    EXPECT_TRUE(window_.isVisible()) << "Return only finishes the time";
    EXPECT_EQ(child<QLabel>("adjustment")->text(), "Adjustment: 45 seconds");
    EXPECT_EQ(num("CameraAdjustEXIF"), oneUtc);
    EXPECT_EQ(num("CameraAdjustActual"), oneUtc + 45);
    // The adjustment is the actual time minus the EXIF time: 45 seconds. Both times are stored in
    // the preset, and the result is handed on to the GPS code as well.
    EXPECT_EQ(GPXAdjustment(), 45);
    saveScreenshot(window_, "gps_window_adjustment");

    // A photo without a capture time changes nothing.
    ui_.queueFiles({QString::fromStdString(undated)});
    ui_.queueAlert(1);
    click("switchChoosePhoto");
    ASSERT_EQ(ui_.alerts().size(), 1u);
    EXPECT_EQ(ui_.alerts()[0].message, "Unable to get EXIF datetime from image.");
    // The alert leaves the pickers as they were, including the 45 seconds set by hand.
    EXPECT_EQ(actual->dateTime().toSecsSinceEpoch(), oneUtc + 45);
    EXPECT_EQ(ui_.picks()[1].startFolder.toStdString(), env_.temp.path()) << "starts at the last photo";

    click("clear");
    // Clear sets both pickers to second 0 of 1970, so their difference and the stored values are 0
    // too.
    EXPECT_EQ(exif->dateTime().toSecsSinceEpoch(), 0);
    EXPECT_EQ(actual->dateTime().toSecsSinceEpoch(), 0);
    EXPECT_EQ(child<QLabel>("adjustment")->text(), "Adjustment: 0 seconds");
    EXPECT_EQ(num("CameraAdjustActual"), 0);
    EXPECT_EQ(GPXAdjustment(), 0);
}

TEST_F(GpsWindowTest, PickedFilesLoadAndABadFileGivesOneAlertAndNoData) {
    FakeShellHost& host = env_.host;
    file_->PropPutInt("WantGPS", 0, 1);
    file_->PropPutStr("CameraZone", 0, "London (UTC) 0");
    open();
    const std::string a = gpxFile("a.gpx", "Morning", 10);
    // The capital extension must be accepted like the small one. Both files cover the same half
    // hour, so four points in two tracks still span 10:00 to 10:30.
    const std::string b = gpxFile("b.GPX", "Noon", 10);

    ui_.queueFiles({QString::fromStdString(a), QString::fromStdString(b)});
    click("btnReadFile");
    ASSERT_EQ(ui_.picks().size(), 1u);
    EXPECT_TRUE(ui_.picks()[0].multiple);
    EXPECT_TRUE(ui_.picks()[0].nameFilters.join(" ").contains("*.gpx *.GPX *.log *.LOG"));
    EXPECT_EQ(status(), "Loaded 4 points from 2009-07-01T10:00:00 to 2009-07-01T10:30:00 (times local to camera)");
    ASSERT_NE(currentGPX, nullptr);
    EXPECT_EQ(currentGPX->trackCount(), 2u);
    saveScreenshot(window_, "gps_window_files");

    click("btnDetails");
    // The details come from another thread, so the text is complete only after this wait.
    ASSERT_TRUE(detailsWritten());
    EXPECT_NE(host.resultsText().find("Analysis of stored GPS data"), std::string::npos);
    EXPECT_EQ(host.resultsText().find("Track comparison:"), std::string::npos);
    // The Shift key adds the comparison of tracks, which the plain click before it left out.
    click("btnDetails", Qt::ShiftModifier);
    ASSERT_TRUE(detailsWritten());
    EXPECT_NE(host.resultsText().find("\nTrack comparison:\n"), std::string::npos) << host.resultsText();

    // The track point is well formed, but no trk element surrounds it, which is what the loader
    // has to notice.
    env_.temp.write("notrk.gpx", "<gpx>\n<trkpt lat=\"1\" lon=\"2\">\n<time>2009-07-01T10:00:00Z</time>\n</trkpt>\n");
    env_.temp.write("empty.gpx", "");
    env_.temp.write("notes.txt", "hello");
    struct Bad {
        const char* name;
        const char* message;
    };
    // Each row fails at a different stage: structure, reading, file extension and content. The
    // file "missing.gpx" is not created at all.
    const Bad bad[] = {
        {"notrk.gpx", "Invalid GPX file -- missing <trk>"},
        {"missing.gpx", "Can't read file"},
        {"notes.txt", "File extension must be GPX or LOG"},
        {"empty.gpx", "No track points found."},
    };
    std::size_t alerts = 0;
    for (const Bad& row : bad) {
        SCOPED_TRACE(row.name);
        // A good file is loaded before each bad one, so the empty state afterwards shows that the
        // failure dropped the data.
        ui_.queueFiles({QString::fromStdString(a)});
        click("btnReadFile");
        ASSERT_NE(currentGPX, nullptr);
        ui_.queueFiles({QString::fromStdString(env_.temp.file(row.name))});
        ui_.queueAlert(1);
        click("btnReadFile");
        // The alerts of earlier rows stay in the list, so the count must grow by exactly one with
        // each row.
        ASSERT_EQ(ui_.alerts().size(), ++alerts);
        EXPECT_EQ(ui_.alerts().back().message, row.message);
        EXPECT_EQ(currentGPX, nullptr);
        EXPECT_EQ(status(), "No data loaded.");
    }
    saveScreenshot(window_, "gps_window_no_data");
}

// Two loggers whose tracks overlap for a year (one clock reset to a year
// before): Details with Shift leaves the window free while the details are
// made, and the comparison arrives cut to a week with its closing line.
TEST_F(GpsWindowTest, DetailsOfTracksAYearLongLeaveTheWindowFreeAndArriveBounded) {
    file_->PropPutInt("WantGPS", 0, 1);
    file_->PropPutInt("CameraZoneDST", 0, 0);
    file_->PropPutStr("CameraZone", 0, "London (UTC) 0");
    open();
    const std::string path = env_.temp.file("year.gpx");
    ASSERT_TRUE(
        fvtest::writeTextFile(path, fvtest::gpxTwoLoggers("2008-07-01T10:00:00Z", "2009-07-01T10:00:00Z")));
    ui_.queueFiles({QString::fromStdString(path)});
    click("btnReadFile");
    ASSERT_NE(currentGPX, nullptr);
    ASSERT_EQ(currentGPX->trackCount(), 2u);

    // This host holds the text back until it is opened, which keeps the details running for as
    // long as the test needs.
    HeldResultsHost results;
    // A run still held when the test stops is ended before the host goes.
    struct EndRun {
        HeldResultsHost& host;
        // The guard is declared after the host and so destroyed before it, even when an ASSERT
        // leaves the test early. Opening first lets a waiting writer go on; cleaning up then ends
        // its run while the host still exists.
        ~EndRun() {
            host.open();
            GPXcleanup();
        }
    } endRun{results};
    click("btnDetails", Qt::ShiftModifier);
    // While no line of the details has reached the view, the window answers.
    click("sourceGarmin");
    EXPECT_EQ(num("GPSSource"), 1) << "the window did not answer while the details were made";
    // Nothing had arrived when the window took the click, so the click was not simply answered
    // after the details were done.
    EXPECT_TRUE(results.resultsText().empty());
    saveScreenshot(window_, "gps_window_details_running");

    results.open();
    ASSERT_TRUE(detailsWritten());
    EXPECT_FALSE(results.textOnTestThread()) << "the details were made on the window's thread";
    const std::string text = results.resultsText();
    ASSERT_NE(text.find("\tTrack 2: Phone\n"), std::string::npos) << text.substr(0, 2000);
    const std::size_t comparison = text.find("\nTrack comparison:\n");
    ASSERT_NE(comparison, std::string::npos);
    // The 19 skipped characters are the heading with its two line breaks, so the count covers the
    // comparison's lines and its closing line.
    const std::size_t lines = static_cast<std::size_t>(
        std::count(text.begin() + static_cast<std::ptrdiff_t>(comparison) + 19, text.end(), '\n'));
    EXPECT_EQ(lines, static_cast<std::size_t>(GPX::kComparisonLines) + 1);
    // The tracks overlap for 365 * 1440 = 525600 minutes. After 10080 lines, 515520 minutes are
    // left out.
    const std::int64_t minutes = 365 * 1440;
    EXPECT_NE(text.find("\nThe comparison stops after 10080 minutes (one week); " +
                        std::to_string(minutes - GPX::kComparisonLines) +
                        " more minutes of the two tracks were left out.\n"),
              std::string::npos)
        << text.substr(text.size() - std::min<std::size_t>(text.size(), 400));
}

TEST_F(GpsWindowTest, DevicesAreReadThroughGpsBabelIntoASaveFileOrATemporaryOne) {
    TempFolder tmp;
    // Temporary files go to a folder of the test's own, where their place and their removal can be
    // checked.
    ScopedEnv tmpEnv("TMPDIR", tmp.path());
    ScopedEnv homeEnv("HOME", env_.temp.path());
    const std::string program = env_.temp.file("gpsbabel");
    ASSERT_TRUE(fvtest::writeGpsBabelStandIn(program));
    GPXsetpathGPSBabel(program.c_str());
    const std::string canned = gpxFile("canned.gpx", "ACTIVE LOG", 9);
    ScopedEnv argvEnv("FV_BABEL_ARGV", env_.temp.file("argv"));
    ScopedEnv gpxEnv("FV_BABEL_GPX", canned);
    ScopedEnv modeEnv("FV_BABEL_MODE", "gpx");

    env_.temp.write("dev/ttyUSB0", "");
    // This port is present but does not appear in the list checked below, unlike the ttyACM and
    // ttyUSB names.
    env_.temp.write("dev/ttyS0", "");
    env_.temp.write("dev/ttyACM1", "");
    file_->PropPutInt("WantGPS", 0, 1);
    file_->PropPutInt("GPSSource", 0, 2);
    // The stored port is not in the device folder, so it tests that a port now missing is not lost
    // from the list.
    file_->PropPutStr("GPSDevice", 0, "/dev/rfcomm0");
    file_->PropPutInt("GPSSaveFile", 0, 1);
    open();
    QComboBox* ports = child<QComboBox>("popupDevice");
    QStringList offered;
    for (int i = 0; i < ports->count(); ++i) offered << ports->itemText(i);
    EXPECT_EQ(offered, (QStringList{"USB", QString::fromStdString(env_.temp.file("dev/ttyACM1")),
                                    QString::fromStdString(env_.temp.file("dev/ttyUSB0")), "/dev/rfcomm0"}));
    EXPECT_EQ(ports->currentText(), "/dev/rfcomm0") << "a stored port stays listed";
    choose("popupDevice", "USB");
    EXPECT_EQ(str("GPSDevice"), "USB");

    // The name holds blanks, quotes and a dollar sign. A shell would split or expand it, so
    // finding it unchanged among the arguments shows that it is passed on as one piece.
    const std::string save = env_.temp.file("trip \"May\" $HOME.gpx");
    ui_.queueSaveFile(QString::fromStdString(save));
    click("btnReadFile");
    ASSERT_EQ(ui_.picks().size(), 1u);
    EXPECT_EQ(ui_.picks()[0].title, "File for saving GPS data");
    EXPECT_EQ(ui_.picks()[0].defaultSuffix, "gpx");
    std::vector<std::string> argv = fvtest::readRecordedArgv(env_.temp.file("argv"));
    // The arguments ask for tracks, name the input format and port, then the output format and
    // file. USB in the window becomes "usb:" here.
    EXPECT_EQ(argv, (std::vector<std::string>{program, "-t", "-i", "Magellan", "-f", "usb:", "-o", "gpx", "-F", save}));
    ASSERT_NE(currentGPX, nullptr);
    // The track names the saved file as its source, so the data was read from the file the user
    // chose.
    EXPECT_STREQ(currentGPX->track(0)->source(), save.c_str());
    EXPECT_TRUE(status().startsWith("Loaded 2 points from 2009-07-01T09:00:00"));
    saveScreenshot(window_, "gps_window_device");

    // A cancelled save panel reads into a temporary file.
    ui_.queueSaveFile(QString());
    click("btnReadFile");
    argv = fvtest::readRecordedArgv(env_.temp.file("argv"));
    ASSERT_EQ(argv.size(), 10u);
    // The search is limited to position 0, so it tests whether the path begins with the temporary
    // folder and prefix.
    EXPECT_EQ(argv[9].rfind(tmp.path() + "/fv-gps-", 0), 0u) << argv[9];
    EXPECT_NE(currentGPX, nullptr);
    // The folder can go because the points are in memory by then.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(argv[9]).parent_path())) << "its folder is gone";

    // gpsbabel's error line is the alert; nothing stays loaded.
    click("switchSaveFile");
    // The second setting of the same variable covers the first until the test ends. The later
    // object is destroyed first, so the values are restored in the right order.
    ScopedEnv failing("FV_BABEL_MODE", "stderr");
    ui_.queueAlert(1);
    click("btnReadFile");
    ASSERT_EQ(ui_.alerts().size(), 1u);
    EXPECT_EQ(ui_.alerts()[0].message.toStdString(), fvtest::kStandInBabelError);
    EXPECT_EQ(currentGPX, nullptr);
    EXPECT_EQ(status(), "No data loaded.");
    // The cursor must be restored on the failing path too, or the application would go on looking
    // busy.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor is gone";
}

TEST_F(GpsWindowTest, TheModalRunTellsWhetherDataIsLoaded) {
    file_->PropPutInt("WantGPS", 0, 1);
    const std::string a = gpxFile("a.gpx", "Trip", 10);
    // The window is not shown here, because the modal run below opens it. The label given takes
    // the place of "Close" on the button.
    window_.setPreset(file_, "Continue");

    ui_.queueModal([&](QDialog& dialog) {
        EXPECT_EQ(dialog.findChild<QPushButton*>("btnClose")->text(), "Continue");
        // The file answer is queued inside the handler, since the panel opens while the modal
        // dialog is already running.
        ui_.queueFiles({QString::fromStdString(a)});
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnReadFile"), Qt::LeftButton);
        saveScreenshot(dialog, "gps_window_continue");
        QTest::mouseClick(dialog.findChild<QPushButton*>("btnClose"), Qt::LeftButton);
        return dialog.result();
    });
    EXPECT_TRUE(window_.run());

    // The track would still be loaded from the first run, and the second run would then find data
    // although the user picked nothing.
    GPXcleanup();
    ui_.queueModal([](QDialog& dialog) {
        QTest::keyClick(&dialog, Qt::Key_Escape);
        return dialog.result();
    });
    // Leaving with Escape and no data loaded gives false, which tells the caller that there is
    // nothing to tag with.
    EXPECT_FALSE(window_.run());
}

}  // namespace
