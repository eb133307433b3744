// The card-status window run as the main window runs it, with the real
// engine on worker threads: a single source that ends by itself, two cards
// ingested in parallel from the Cards listing, and an unticked card started
// by its own Start.  Then the colours of the slot lines.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/ingest/CardStatusController.h"
#include "tests/app/ingest/ingest_window_fixture.h"
#include "tests/support/app/quick_card_status.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/card_builder.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/volume_fixture.h"

using namespace fvtest;

namespace {

// Runs whole ingestions through the card-status window and compares what it shows with what
// reaches the disk, the catalog and the results view. A single source needs no clicks, so its test
// only watches through the refresh observer; with mounted cards a zero-delay timer works the
// buttons from inside run, which returns after Close is clicked. Files get times relative to this
// base, because the age of a card's first image decides the numbering. The last test opens no
// window and sets slot states directly on CardStatusCore.
constexpr time_t kShot = 1710496800;   // 2024-03-15 10:00:00 UTC

// Needs an open window, so it is called from the timer or the refresh observer and not after run
// has returned. An unknown label name gives an empty string.
QString labelText(const char* name) {
    auto* label = CardStatusController::getWindow()->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

// Looks up QAbstractButton so that the same helper works for push buttons and for the check boxes
// in front of the cards. A disabled button fails the test here instead of swallowing the click.
void click(const char* name) {
    auto* button = CardStatusController::getWindow()->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

TEST(CardStatusWindowTest, SingleSourceRunsThePassAndEndsByItself) {
    QuickCardStatus quick;
    CatalogScope catalog;
    ASSERT_TRUE(catalog.ok());
    ShellScope shell;
    ScriptedUi ui;
    TempFolder tmp;
    RecordingBurnStep burner;

    ASSERT_TRUE(writeCardFile(tmp.file("card/DCIM"), "100TEST/a.jpg", jpegBytes(1), kShot));
    ASSERT_TRUE(writeCardFile(tmp.file("card/DCIM"), "100TEST/b.jpg", jpegBytes(2), kShot + 60));
    tmp.makeFolder("bin");
    // The script prints each argument on its own line, so the expected content, one path and a
    // newline, also shows that the viewer got a single argument. It writes to a .part file and
    // renames it, so a reader that finds viewer.args finds it complete.
    ASSERT_TRUE(writeScript(tmp.file("bin/fvviewer"), "printf '%s\\n' \"$@\" > \"" + tmp.file("viewer.args") +
                                                          ".part\" && mv \"" + tmp.file("viewer.args") + ".part\" \"" +
                                                          tmp.file("viewer.args") + "\"\n"));
    // The viewer is configured by bare name, so the folder with the script has to come first in
    // the search path before run starts.
    PathFirst path(tmp.file("bin"));
    shell.set("ViewerApp", "fvviewer");
    shell.set("ViewerFolder", 1);

    const int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
    ASSERT_GT(id, 0);
    // Two images starting at number 5 take 5 and 6, which gives the folder 0005-0006 through
    // {@numberrange} and leaves 7 as the next number.
    const IngestionArgs args = IngestionArgsBuilder(tmp.file("card/DCIM"), tmp.file("Pictures"))
                                   .set(kArgFolderFormat, "{@numberrange}")
                                   .set(kArgNameFormat, "{@filename}")
                                   .set(kArgStartingNumber, "5")
                                   .set(kArgIngestionId, std::to_string(id))
                                   .build();
    const CArgv argv(args);

    bool shot = false;
    int height = 0;
    int bandBelowRow = 0;   // from the one row to the status line
    // The window is gone by the time run returns, so the measurements and the screenshot are taken
    // during a refresh. The flag limits this to the first refresh that shows success.
    CardStatusController::setRefreshObserver([&] {
        if (!shot && labelText("tfStatus1").startsWith(QStringLiteral("Successful ingestion"))) {
            shot = true;
            QWidget* window = CardStatusController::getWindow();
            height = window->height();
            const auto* row = window->findChild<QLabel*>(QStringLiteral("tfStatus1"));
            const auto* line = window->findChild<QLabel*>(QStringLiteral("tfStatus"));
            // Distance in pixels from the bottom of the first row to the top of the status line;
            // hidden rows that still took up space would widen it.
            bandBelowRow = line->geometry().top() - row->geometry().bottom();
            saveScreenshot(*window, QStringLiteral("card_status_single"));
        }
    });
    int finalNumber = 0;
    const int result = CardStatusController::run(argv.argv(), argv.argc(), false, &finalNumber, true, false);

    EXPECT_EQ(result, 1) << shell.host.resultsText();
    // Checked before the sizes, since both start at 0 and would pass their limits if nothing had
    // been measured.
    EXPECT_TRUE(shot);
    // Sized with the unused rows hidden: no blank band where they were.
    EXPECT_LE(height, 180);
    EXPECT_LT(bandBelowRow, 40);
    EXPECT_EQ(CardStatusController::getWindow(), nullptr);
    // One past the last number used, ready for the next ingestion.
    EXPECT_EQ(finalNumber, 7);
    EXPECT_EQ(listTree(tmp.file("Pictures")), (std::vector<std::string>{"0005-0006/a.jpg", "0005-0006/b.jpg"}));
    const std::string results = shell.host.resultsText();
    // The four positions are compared to prove the order of the texts: the job's log heading, its
    // success line, the number range, then the viewer launch.
    const size_t jobLog = results.find("\n------ " + tmp.file("card/DCIM") + " ------\n");
    const size_t success = results.find("SUCCESSFUL INGESTION");
    const size_t range = results.find("\nNumber range: 5 through 6\n");
    const size_t viewer = results.find("\nLaunching fvviewer with folder " + tmp.file("Pictures/0005-0006") + "\n");
    ASSERT_NE(jobLog, std::string::npos) << results;
    EXPECT_LT(jobLog, success);
    EXPECT_LT(success, range);
    EXPECT_LT(range, viewer) << results;
    EXPECT_TRUE(ui.alerts().empty());

    SideConnection side(catalog.path());
    const std::string record = side.value("select result from ingestion where ingestion_sk = " + std::to_string(id));
    EXPECT_TRUE(contains(record, "SUCCESS")) << record;
    // The catalog keeps both ends of the range, joined here by the query so that one comparison
    // covers them.
    EXPECT_EQ(side.value("select number_start || '-' || number_stop from ingestion where ingestion_sk = " +
                         std::to_string(id)),
              "5-6");
    // The viewer is a process of its own and may still be writing when run returns, so its file is
    // waited for.
    ASSERT_TRUE(waitFor([&] { return !TempFolder::read(tmp.file("viewer.args")).empty(); }));
    EXPECT_EQ(TempFolder::read(tmp.file("viewer.args")), tmp.file("Pictures/0005-0006") + "\n");
    EXPECT_EQ(burner.burns, (std::vector<std::string>{"Primary Folders @ " + tmp.file("Pictures") + ": 0005-0006"}));
}

TEST(CardStatusWindowTest, TwoCardsRunInParallelOldestFirstImageNumberedFirst) {
    QuickCardStatus quick;
    CatalogScope catalog;
    ASSERT_TRUE(catalog.ok());
    ShellScope shell;
    ScriptedUi ui;
    TempFolder tmp;
    VolumeFixture volumes;
    // Listed first, but its first image is the newer one.
    const auto [newer, older] = mountTwoCards(volumes, "NEWER \"<b>card\"", "OLDER");
    // The images of the card listed first are an hour later (kShot + 3600) than those of the other
    // card, so listing order and age order disagree and the result shows which one was used.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(writeCardFile(newer + "/DCIM", "100A/n" + std::to_string(i) + ".jpg", jpegBytes(10 + i),
                                  kShot + 3600 + i));
        ASSERT_TRUE(writeCardFile(older + "/DCIM", "100B/o" + std::to_string(i) + ".jpg", jpegBytes(20 + i),
                                  kShot + i));
    }
    const int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
    const IngestionArgs args = IngestionArgsBuilder("[mounted cards]", tmp.file("Pictures"))
                                   .set(kArgNameFormat, "{@sequence}_{@filename}")
                                   .set(kArgIngestionId, std::to_string(id))
                                   .build();
    const CArgv argv(args);

    QTimer::singleShot(0, [&] {
        // The rows are filled after the window opens; the second name appearing means that both
        // cards are listed and Start has something to work on.
        ASSERT_TRUE(pumpUntil([] { return labelText("tfName2") == QStringLiteral("OLDER (Generic Reader Two)"); }));
        // The quote marks and the tag in the card name must reach the label unchanged.
        EXPECT_EQ(labelText("tfName1"), QStringLiteral("NEWER \"<b>card\" (Generic Reader One)"));
        EXPECT_EQ(labelText("tfStatus"), QStringLiteral("No ingestions running"));
        saveScreenshot(*CardStatusController::getWindow(), QStringLiteral("card_status_cards_listed"));
        click("btnStart");
        // Read right after the click, with no events pumped in between: Close and the check boxes
        // are locked as soon as Start has been handled.
        EXPECT_FALSE(CardStatusController::getWindow()->findChild<QPushButton*>("btnClose")->isEnabled());
        EXPECT_FALSE(CardStatusController::getWindow()->findChild<QCheckBox*>("cb1")->isEnabled());
        ASSERT_TRUE(pumpUntil([] { return labelText("tfStatus").startsWith(QStringLiteral("Ingestions completed")); }));
        // The time a loaded machine takes is not what is checked.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Ingestions completed \\(4 images in \\d+:\\d\\d\\)$"))
                        .match(labelText("tfStatus"))
                        .hasMatch())
            << labelText("tfStatus").toStdString();
        saveScreenshot(*CardStatusController::getWindow(), QStringLiteral("card_status_cards_done"));
        // With mounted cards the window stays open after completion, so without this click run
        // would not return.
        click("btnClose");
    });
    CardStatusController::run(argv.argv(), argv.argc(), true, nullptr, false, false);

    // The older card takes sequence numbers 1 and 2 for o0 and o1, and the newer one continues
    // with 3 and 4, although both cards were started together.
    EXPECT_EQ(listTree(tmp.file("Pictures")),
              (std::vector<std::string>{"000001_o0.jpg", "000002_o1.jpg", "000003_n0.jpg", "000004_n1.jpg"}));
    SideConnection side(catalog.path());
    // The two jobs share one ingestion record, so its count is the sum, 2 + 2.
    EXPECT_EQ(side.value("select image_count from ingestion where ingestion_sk = " + std::to_string(id)), "4");
    EXPECT_TRUE(contains(side.value("select result from ingestion where ingestion_sk = " + std::to_string(id)),
                         "SUCCESS"));
    EXPECT_TRUE(ui.alerts().empty());
}

namespace {

// Reads the colour from the label's palette. A missing label gives an invalid QColor, which equals
// none of the expected colours.
QColor textColour(const char* name) {
    auto* label = CardStatusController::getWindow()->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->palette().color(QPalette::WindowText) : QColor();
}

}  // namespace

// A card whose box is unticked but which the user starts with its own Start
// takes part: its row shows its real status while it runs and after, and
// its job log reaches the results view in the completion pass.
TEST(CardStatusWindowTest, AnUntickedCardStartedByItsOwnStartTakesPart) {
    QuickCardStatus quick;
    CatalogScope catalog;
    ASSERT_TRUE(catalog.ok());
    ShellScope shell;
    ScriptedUi ui;
    TempFolder tmp;
    VolumeFixture volumes;
    const auto [first, second] = mountTwoCards(volumes, "FIRST", "SECOND");
    ASSERT_TRUE(writeCardFile(first + "/DCIM", "100A/f.jpg", jpegBytes(10), kShot));
    ASSERT_TRUE(writeCardFile(second + "/DCIM", "100B/s.jpg", jpegBytes(20), kShot + 1));
    const int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
    const IngestionArgs args = IngestionArgsBuilder("[mounted cards]", tmp.file("Pictures"))
                                   .set(kArgNameFormat, "{@filename}")
                                   .set(kArgIngestionId, std::to_string(id))
                                   .build();
    const CArgv argv(args);

    // Collects the second row's text at each refresh after the start, so that even a brief return
    // to "Skipped" is caught and not just the final text.
    std::vector<QString> shownWhileStarted;
    bool started = false;
    // The window is checked first because labelText dereferences it.
    CardStatusController::setRefreshObserver([&] {
        if (started && CardStatusController::getWindow()) shownWhileStarted.push_back(labelText("tfStatus2"));
    });
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(pumpUntil([] { return labelText("tfName2") == QStringLiteral("SECOND (Generic Reader Two)"); }));
        // The boxes start out ticked, so this click unticks the second card, and its row must
        // change at once.
        click("cb2");
        EXPECT_EQ(labelText("tfStatus2"), QStringLiteral("Skipped"));
        EXPECT_EQ(textColour("tfStatus2"), QColor(Qt::gray));
        // Set before the click so that refreshes made while the click is being handled are
        // recorded too.
        started = true;
        click("btn2");
        ASSERT_TRUE(pumpUntil([] { return labelText("tfStatus").startsWith(QStringLiteral("Ingestions completed")); }));
        // The time a loaded machine takes is not what is checked.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Ingestions completed \\(1 images in \\d+:\\d\\d\\)$"))
                        .match(labelText("tfStatus"))
                        .hasMatch())
            << labelText("tfStatus").toStdString();
        EXPECT_TRUE(labelText("tfStatus2").startsWith(QStringLiteral("Successful ingestion"))) <<
            labelText("tfStatus2").toStdString();
        // Built from fractions because 0.7 falls between two steps of the 0 to 255 scale (178.5),
        // and a colour made from whole numbers would not compare equal.
        EXPECT_EQ(textColour("tfStatus2"), QColor::fromRgbF(0.0f, 0.7f, 0.0f, 1.0f));
        saveScreenshot(*CardStatusController::getWindow(), QStringLiteral("card_status_unticked_own_start"));
        click("btnClose");
    });
    CardStatusController::run(argv.argv(), argv.argc(), true, nullptr, false, false);

    // With nothing recorded the loop below would pass without checking anything.
    ASSERT_FALSE(shownWhileStarted.empty());
    for (const QString& status : shownWhileStarted) EXPECT_NE(status, QStringLiteral("Skipped"));
    // Only the started card is copied: the first one keeps its tick, but the second row's own
    // Start does not launch it.
    EXPECT_EQ(listTree(tmp.file("Pictures")), (std::vector<std::string>{"s.jpg"}));
    const std::string results = shell.host.resultsText();
    EXPECT_TRUE(contains(results, "\n------ SECOND (Generic Reader Two) ------\n")) << results;
    // The first card's name must be absent altogether, so a card that was never started gets no
    // log heading either.
    EXPECT_FALSE(contains(results, "FIRST")) << results;
    EXPECT_TRUE(ui.alerts().empty());
}

// The colour of a slot's status text follows its state, error and cancel
// flags; an unticked slot that did not take part shows "Skipped" in gray.
TEST(CardStatusCoreTest, SlotTintsFollowStateErrorAndCancel) {
    using Tint = CardStatusCore::Tint;
    // The text in `what` is printed when a check fails and names the row of the table.
    struct Case {
        const char* what;
        CONTROL_STATE state;
        bool error, cancelled, ticked;
        Tint tint;
    };
    // Pairs of rows isolate one flag each. The same finished slot with an error is red, and orange
    // once it was also cancelled; the same idle slot is green when ticked and gray when not. The
    // states between idle and finished stay black.
    const Case cases[] = {
        {"idle", CONTROL_IDLE, false, false, true, Tint::Green},
        {"finished", CONTROL_FINISHED, false, false, true, Tint::Green},
        {"not taking part", CONTROL_NOT_TAKING_PART, false, false, true, Tint::Black},
        {"started", CONTROL_STARTED, false, false, true, Tint::Black},
        {"running", CONTROL_RUNNING, false, false, true, Tint::Black},
        {"failed", CONTROL_FINISHED, true, false, true, Tint::Red},
        {"failed after a cancel", CONTROL_FINISHED, true, true, true, Tint::Orange},
        {"unticked", CONTROL_IDLE, false, false, false, Tint::Gray},
    };
    for (const Case& c : cases) {
        // A new core for each case keeps error and cancel flags from carrying over. The test never
        // starts a job, so the launcher only has to satisfy the constructor.
        CardStatusCore core(IngestionArgsBuilder("[mounted cards]", "/nowhere").build(), true,
                            [](const std::shared_ptr<Ingest>&) { return 0; });
        // Listing one card first gives slot 0 an entry for the calls below to act on.
        core.listCards({MountedCard{"A", "Reader", "/nowhere/A", "sdb1"}});
        core.setTicked(0, c.ticked);
        core.control()->setState(0, c.state);
        core.control()->setStatus(0, "text");
        core.control()->setError(0, c.error);
        // Only ever raised here, never cleared, which is one more reason for a fresh core per
        // case.
        if (c.cancelled) core.control()->cancel(0);
        const CardStatusCore::SlotView view = core.view(0);
        EXPECT_EQ(view.tint, c.tint) << c.what;
        // The stored status is "text" in every case, so an unticked slot showing "Skipped" proves
        // that the view replaces it rather than the control.
        EXPECT_EQ(view.status, c.ticked ? "text" : "Skipped") << c.what;
    }
}
