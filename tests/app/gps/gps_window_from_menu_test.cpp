// The GPS command of the main window: a new GPS window on the File Handling
// preset with "Close", whose keys then reach the Master; its Details reach
// the main window's results view.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "app/main/FVTop.h"
#include "app/main/QtShellHost.h"
#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "tests/support/app/scripted_ui.h"
#include "share/shell/shell.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/gpx_builder.h"
#include "tests/support/preset_env.h"

namespace {

QAction* menuAction(QMainWindow& window, const QString& text) {
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

void clickIndicator(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2)); }

TEST(GpsWindowFromMenuTest, TheGpsCommandEditsTheFileHandlingPresetAndCopiesItToTheMaster) {
    PresetEnvironment env;
    setenv("TZ", "UTC", 1);  // no daylight-saving time shown at first
    tzset();
    GPXresetForTests();
    FVTop top;
    FVParams& params = *top.params();
    params.Master()->switchPreset(nullptr);
    params.File()->switchPreset(nullptr);
    ScriptedUi ui;
    ui.queueModal([](QDialog& gps) {
        EXPECT_EQ(gps.findChild<QPushButton*>("btnClose")->text(), "Close");
        clickIndicator(gps.findChild<QCheckBox*>("switchWantGPS"));
        clickIndicator(gps.findChild<QCheckBox*>("switchDST"));
        saveScreenshot(gps, "gps_window_from_menu");
        QTest::mouseClick(gps.findChild<QPushButton*>("btnClose"), Qt::LeftButton);
        return gps.result();
    });

    QAction* command = menuAction(*top.window(), "GPS...");
    ASSERT_NE(command, nullptr);
    command->trigger();

    EXPECT_EQ(ui.modalTitles().size(), 1);
    EXPECT_EQ(params.File()->PropGetInt("WantGPS", 0, 0), 1);
    EXPECT_EQ(params.Master()->PropGetInt("WantGPS", 0, 0), 1);
    EXPECT_EQ(params.File()->PropGetInt("CameraZoneDST", 0, 0), 1);
    EXPECT_EQ(params.Master()->PropGetInt("CameraZoneDST", 0, 0), 1);
    EXPECT_TRUE(ui.allAnswered());
    GPXresetForTests();
}

// Many tracks: Details shows the whole analysis in the results view, which
// holds it in paragraphs of many lines each; a paragraph per line costs the
// view many times the text itself (gigabytes for a large track file).
TEST(GpsWindowFromMenuTest, DetailsOfManyTracksReachTheResultsViewWholeAndInFewParagraphs) {
    PresetEnvironment env;
    setenv("TZ", "UTC", 1);
    tzset();
    GPXresetForTests();
    FVTop top;
    shell_set_host(top.shellHost());
    FVParams& params = *top.params();
    params.Master()->switchPreset(nullptr);
    params.File()->switchPreset(nullptr);
    params.File()->PropPutInt("WantGPS", 0, 1);
    params.File()->PropPutStr("CameraZone", 0, "London (UTC) 0");
    constexpr int kTracks = 600;
    fvtest::GpxBuilder walks;
    for (int t = 1; t <= kTracks; ++t)
        walks.track("Walk " + std::to_string(t))
            .point(48.85, 2.35, 35, "2009-07-01T10:00:00Z")
            .point(48.86, 2.36, 40, "2009-07-01T10:30:00Z");
    const std::string path = env.temp.file("walks.gpx");
    ASSERT_TRUE(fvtest::writeTextFile(path, walks.text()));

    ScriptedUi ui;
    ui.queueFiles({QString::fromStdString(path)});
    ui.queueModal([](QDialog& gps) {
        QTest::mouseClick(gps.findChild<QPushButton*>("btnReadFile"), Qt::LeftButton);
        QTest::mouseClick(gps.findChild<QPushButton*>("btnDetails"), Qt::LeftButton);
        QTest::mouseClick(gps.findChild<QPushButton*>("btnClose"), Qt::LeftButton);
        return gps.result();
    });
    writeLog(nullptr);
    QAction* command = menuAction(*top.window(), "GPS...");
    ASSERT_NE(command, nullptr);
    command->trigger();
    QApplication::processEvents();

    ASSERT_NE(currentGPX, nullptr);
    ASSERT_EQ(currentGPX->trackCount(), static_cast<unsigned>(kTracks));
    std::string expected;
    for (const std::string& line : currentGPX->analysisLines(false)) expected += line;
    const QPlainTextEdit* view = top.widgets().textView;
    EXPECT_EQ(view->toPlainText().toStdString(), expected);
    const auto lines = std::count(expected.begin(), expected.end(), '\n');
    EXPECT_GT(lines, 13 * kTracks);
    EXPECT_LT(view->document()->blockCount(), lines / 8);
    saveScreenshot(*top.window(), "gps_details_many_tracks");
    EXPECT_TRUE(ui.allAnswered());
    GPXresetForTests();
}

}  // namespace
