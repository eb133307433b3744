// The verify and repair window over a real catalog: the report is shown and logged.
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

#include "app/tools/DBVerifyRepairController.h"
#include "share/FVP/catalog/dbif.h"
#include "tests/app/tools/tool_test_env.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/catalog_fixture.h"

namespace {

// Each test drives the window through press() and then checks the same report in two places: the
// text view and the log kept by env.
class VerifyRepairWindowTest : public fvtest::CatalogTest {
protected:
    VerifyRepairWindowTest() : env("UTC") {}

    // Runs the window modally, presses the buttons in order, and returns the report shown.
    std::string press(std::initializer_list<const char *> buttons, const char *screenshot) {
        DBVerifyRepairController window;
        std::string shown;
        // Queued before run(), because run() blocks in the modal loop and the callback has to act
        // on the dialog from inside it.
        env.ui.queueModal([&](QDialog &dialog) {
            // Buttons are found by object name, not by caption, so the names passed to press()
            // must match those set in the dialog.
            for (const char *b : buttons) QTest::mouseClick(dialog.findChild<QPushButton *>(b), Qt::LeftButton);
            // The report is copied out while the dialog is still open; closing it comes last,
            // since that ends run().
            shown = dialog.findChild<QPlainTextEdit *>("textView")->toPlainText().toStdString();
            saveScreenshot(dialog, screenshot);
            QTest::mouseClick(dialog.findChild<QPushButton *>("buttonClose"), Qt::LeftButton);
            return dialog.result();
        });
        EXPECT_EQ(window.run(), 1);
        return shown;
    }

    ToolWindowEnv env;
};

}  // namespace

TEST_F(VerifyRepairWindowTest, SoundCatalogVerifiesAndRepairsNothing) {
    openCatalog();
    const std::string verified = press({"buttonVerify"}, "verify_repair_sound");
    EXPECT_EQ(verified,
              "Ingestion records referencing nonexistent cards: 0\n"
              "Ingestion records referencing nonexistent projects: 0\n"
              "Project records referencing nonexistent clients: 0\n"
              "Client records with no projects: 0\n"
              "\nVerified - No errors detected.\n");
    // The log entry is a heading line followed by the report word for word, so the whole text is
    // searched for as one piece.
    EXPECT_NE(env.logText().find("Database Verify\n" + verified), std::string::npos) << env.logText();
    const std::string repaired = press({"buttonRepair"}, "verify_repair_repaired");
    EXPECT_EQ(repaired, "Verified - No errors detected or repaired.\n");
    EXPECT_NE(env.logText().find("Database Repair\n" + repaired), std::string::npos);
}

TEST_F(VerifyRepairWindowTest, RepairOfACatalogWithTheWrongExtensionShowsWhyAndTheWarning) {
    const std::string path = folder() + "/catalog.db";
    // The file name ends in .db, which the backup step refuses; the repair then stops before it
    // changes anything.
    ASSERT_TRUE(DbInit(path.c_str()));
    ASSERT_TRUE(DbInstallAddDefaultEntities());
    // Card 99 does not exist in the new catalog, so this row is the single error that Verify
    // counts below.
    fvtest::SideConnection(path).exec(
        "insert into ingestion (project_id, card_id, number_start, number_stop, image_count, ingested_dt) "
        "values (1, 99, 0, 0, 0, '2008-06-01 10:00:00')");
    const std::string shown = press({"buttonRepair"}, "verify_repair_wrong_extension");
    EXPECT_EQ(shown,
              "Can't backup database - path has wrong extension"
              "\nWARNING: Failed to repair errors. No repairs were made.\n");
    EXPECT_NE(env.logText().find("Database Repair\n" + shown), std::string::npos);
    // Verifying after the refused repair still finds the one bad record, which proves the repair
    // left the data alone.
    const std::string verified = press({"buttonVerify"}, "verify_repair_errors");
    EXPECT_NE(verified.find("Ingestion records referencing nonexistent cards: 1\n"), std::string::npos);
    EXPECT_NE(verified.find("\nWARNING: Verification errors detected.\n"), std::string::npos);
}
