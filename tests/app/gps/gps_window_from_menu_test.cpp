// The GPS command of the main window: a new GPS window on the File Handling
// preset with "Close", whose keys then reach the Master.
#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest/QTest>

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "app/main/FVTop.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/app/screenshot.h"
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

}  // namespace
