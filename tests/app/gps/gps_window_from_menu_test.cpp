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
#include <memory>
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

// The GPS command from the main window's menu: the window loads the file
// at `path`, Details is clicked with `mods`, and the window is closed; then
// the details are waited for until they stand in the results view.
void detailsFromTheMenu(FVTop& top, const std::string& path, Qt::KeyboardModifiers mods) {
    FVParams& params = *top.params();
    params.Master()->switchPreset(nullptr);
    params.File()->switchPreset(nullptr);
    params.File()->PropPutInt("WantGPS", 0, 1);
    params.File()->PropPutStr("CameraZone", 0, "London (UTC) 0");
    ScriptedUi ui;
    ui.queueFiles({QString::fromStdString(path)});
    ui.queueModal([mods](QDialog& gps) {
        QTest::mouseClick(gps.findChild<QPushButton*>("btnReadFile"), Qt::LeftButton);
        QTest::mouseClick(gps.findChild<QPushButton*>("btnDetails"), Qt::LeftButton, mods);
        QTest::mouseClick(gps.findChild<QPushButton*>("btnClose"), Qt::LeftButton);
        return gps.result();
    });
    writeLog(nullptr);
    QAction* command = menuAction(*top.window(), "GPS...");
    ASSERT_NE(command, nullptr);
    command->trigger();
    // The details are made on a thread of their own and shown a piece a turn
    // of the event loop (the wait is a guard against a hang, not a measure).
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return (!currentGPX || !currentGPX->detailsRunning()) && shell_results_waiting() == 0; }, 120000));
    QApplication::processEvents();
    EXPECT_TRUE(ui.allAnswered());
}

// The main window with its results view, as the application has it.
class GpsDetailsFromMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        GPXresetForTests();
        top_ = std::make_unique<FVTop>();
        shell_set_host(top_->shellHost());
    }
    void TearDown() override { GPXresetForTests(); }

    PresetEnvironment env;
    std::unique_ptr<FVTop> top_;
};

// Many tracks: Details shows the whole analysis in the results view, which
// holds it in paragraphs of many lines each; a paragraph per line costs the
// view many times the text itself (gigabytes for a large track file).
TEST_F(GpsDetailsFromMenuTest, DetailsOfManyTracksReachTheResultsViewWholeAndInFewParagraphs) {
    FVTop& top = *top_;
    constexpr int kTracks = 600;
    fvtest::GpxBuilder walks;
    for (int t = 1; t <= kTracks; ++t)
        walks.track("Walk " + std::to_string(t))
            .point(48.85, 2.35, 35, "2009-07-01T10:00:00Z")
            .point(48.86, 2.36, 40, "2009-07-01T10:30:00Z");
    const std::string path = env.temp.file("walks.gpx");
    ASSERT_TRUE(fvtest::writeTextFile(path, walks.text()));
    detailsFromTheMenu(top, path, Qt::NoModifier);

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
}

// A logger whose clock fell back to 1970 against one that ran to a bad date
// in 9999: the comparison in the results view is a week of minutes and a
// closing line that says what was left out, the same text the engine gives.
TEST_F(GpsDetailsFromMenuTest, TheComparisonOfTracksFrom1970To9999ReachesTheViewCutToAWeek) {
    FVTop& top = *top_;
    const std::string path = env.temp.file("reset.gpx");
    ASSERT_TRUE(
        fvtest::writeTextFile(path, fvtest::gpxTwoLoggers("1970-01-01T00:00:00Z", "9999-12-31T23:59:00Z")));
    detailsFromTheMenu(top, path, Qt::ShiftModifier);

    ASSERT_NE(currentGPX, nullptr);
    std::string expected;
    for (const std::string& line : currentGPX->analysisLines(true)) expected += line;
    const std::string shown = top.widgets().textView->toPlainText().toStdString();
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), std::count(expected.begin(), expected.end(), '\n'));
    const std::string closing = "The comparison stops after 10080 minutes (one week); ";
    EXPECT_NE(shown.find("\n" + closing), std::string::npos);
    EXPECT_EQ(shown.rfind('\n', shown.size() - 2), shown.rfind(closing) - 1) << "the closing line is the last";
    saveScreenshot(*top.window(), "gps_details_comparison_cut");
}

}  // namespace
