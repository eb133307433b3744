// Ingestions started from the main window as a user starts them: the Start
// button runs the whole start, the card-status window copies the images, the
// catalog gets the outcome and the main window shows the next starting
// number. With GPS wanted and no data the GPS window comes first; with
// burning of the primary folders the burn runs on the card-status window.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QApplication>
#include <QtTest/QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/burn/FVPBurner.h"
#include "app/ingest/CardStatusController.h"
#include "app/main/FVTop.h"
#include "app/main/PopupItems.h"
#include "share/FVP/burn/burner.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/quick_card_status.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/app/widget_clicks.h"
#include "tests/support/card_builder.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/gpx_builder.h"
#include "tests/support/iso_reader.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

using fvtest::contains;
using fvtest::jpegBytes;
using fvtest::listTree;
using fvtest::SideConnection;
using fvtest::writeCardFile;

namespace {

constexpr time_t kShot = 1710496800;  // 2024-03-15 10:00:00 UTC

QString cardStatusLine() {
    QWidget *window = CardStatusController::getWindow();
    auto *label = window ? window->findChild<QLabel *>(QStringLiteral("tfStatus1")) : nullptr;
    return label ? label->text() : QString();
}

// Keeps the window each alert was put on as well.
class ParentRecordingUi : public ScriptedUi {
public:
    int alert(QWidget *parent, const AlertRequest &request) override {
        alertParents.push_back(parent);
        cardStatusAtAlert.push_back(CardStatusController::getWindow());
        return ScriptedUi::alert(parent, request);
    }
    std::vector<QWidget *> alertParents;
    std::vector<QWidget *> cardStatusAtAlert;
};

class MainWindowIngestTest : public ::testing::Test {
protected:
    void SetUp() override {
        quickCardStatus = std::make_unique<QuickCardStatus>();
        home = std::make_unique<AppHome>();
        home->setDefault("IncompatibilityWarning", "7");
        ui = std::make_unique<ParentRecordingUi>();
        beforeStart();
        top = home->start();
        ASSERT_TRUE(writeCardFile(source.file("card/DCIM"), "100TEST/a.jpg", jpegBytes(1), kShot));
        ASSERT_TRUE(writeCardFile(source.file("card/DCIM"), "100TEST/b.jpg", jpegBytes(2), kShot + 60));
    }

    // What a test arranges on the new home before the program starts.
    virtual void beforeStart() {}

    void TearDown() override {
        top.reset();
        ui.reset();
        home.reset();
        GPXresetForTests();
    }

    std::string cardFolder() const { return source.file("card/DCIM"); }
    std::string primary() const { return source.file("Pictures"); }

    // The folders and names of the run, the source set so that no source
    // question is asked, no backup; the starting number typed in the main
    // window's field.
    void arrangeRun() {
        FVParams &params = *top->params();
        params.Destination()->PropPutStr("PrimaryFolder", 0, primary().c_str());
        params.Destination()->PropPutInt("WantBackup", 0, 0);
        params.Destination()->PropPutInt("NumberRangeSource", 0, 2);
        // The File Handling preset holds the naming: the GPS window copies
        // it to the Master again.
        params.File()->PropPutStr("NameFormat", 0, "{@filename}");
        FVPreset *master = params.Master();
        master->PropPutInt("WantBackup", 0, 0);
        master->PropPutInt("NumberRangeSource", 0, 2);  // numbered from the starting number
        master->PropPutStr("FolderFormat", 0, "{@numberrange}");
        master->PropPutStr("NameFormat", 0, "{@filename}");
        master->PropPutStr("CardFolder", 0, cardFolder().c_str());
        QLineEdit *number = top->widgets().startingNumber;
        number->selectAll();
        QTest::keyClicks(number, "5");
        ASSERT_EQ(number->text(), "5");
    }

    // Records whether the card-status window was seen and shoots it once
    // its run line says the ingestion succeeded.
    void watchCardStatus(const QString &screenshot) {
        CardStatusController::setRefreshObserver([this, screenshot] {
            if (CardStatusController::getWindow() == nullptr) return;
            cardStatusSeen = true;
            if (!cardStatusShot && cardStatusLine().startsWith(QStringLiteral("Successful ingestion"))) {
                cardStatusShot = true;
                saveScreenshot(*CardStatusController::getWindow(), screenshot);
            }
        });
    }

    void clickStart() {
        QPushButton *start = top->widgets().buttonStart;
        ASSERT_TRUE(start->isEnabled());
        QTest::mouseClick(start, Qt::LeftButton);
    }

    std::string lastCatalogResult() const {
        SideConnection side(home->supportFolder() + "/fv_main.sqlite3");
        return side.value("select coalesce(result, '') from ingestion order by ingestion_sk desc limit 1");
    }

    std::string results() const { return top->resultsText().toStdString(); }

    void expectTwoImagesIngested() {
        EXPECT_EQ(listTree(primary()), (std::vector<std::string>{"0005-0006/a.jpg", "0005-0006/a.xmp", "0005-0006/b.jpg",
                                                        "0005-0006/b.xmp"}))
            << results();
        EXPECT_TRUE(TempFolder::read(primary() + "/0005-0006/a.jpg") == jpegBytes(1));
        EXPECT_TRUE(contains(lastCatalogResult(), "SUCCESS")) << lastCatalogResult();
        EXPECT_EQ(top->widgets().startingNumber->text(), "7");
        EXPECT_TRUE(top->widgets().buttonStart->isEnabled());
    }

    TempFolder source;
    std::unique_ptr<QuickCardStatus> quickCardStatus;
    std::unique_ptr<AppHome> home;
    std::unique_ptr<ParentRecordingUi> ui;
    std::unique_ptr<FVTop> top;
    bool cardStatusSeen = false;
    bool cardStatusShot = false;
};

TEST_F(MainWindowIngestTest, StartCopiesAFolderRecordsSuccessAndShowsTheNextNumber) {
    arrangeRun();
    watchCardStatus(QStringLiteral("main_window_ingest_card_status"));
    // An open catalog window on its ingestion list shows the new run afterwards.
    top->showDataPanel("Ingestions", nullptr);
    QTableView* ingestions = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->inherits("DatabaseController"))
            ingestions = widget->findChild<QTableView*>(QStringLiteral("tableView"));
    ASSERT_NE(ingestions, nullptr);
    const int rowsBefore = ingestions->model()->rowCount();

    clickStart();

    EXPECT_TRUE(cardStatusSeen);
    EXPECT_TRUE(cardStatusShot);
    EXPECT_EQ(CardStatusController::getWindow(), nullptr);
    expectTwoImagesIngested();
    EXPECT_TRUE(contains(results(), "SUCCESSFUL INGESTION")) << results();
    EXPECT_TRUE(ui->alerts().empty());
    EXPECT_TRUE(ui->allAnswered());
    EXPECT_EQ(ingestions->model()->rowCount(), rowsBefore + 1);
    saveScreenshot(*top->window(), QStringLiteral("main_window_ingest_done"));
}

// On a fresh start the catalog popups show a card and a client chosen, and the
// folder names read exactly those rows.
TEST_F(MainWindowIngestTest, AFolderNamedByCatalogMacrosHoldsTheCardAndClientThePopupsShow) {
    arrangeRun();
    top->params()->Master()->PropPutStr("FolderFormat", 0, "CARD-{@card.name}_CLIENT-{@client.name}");
    const std::string card = popup_items::selectedName(top->widgets().popupCard).value_or("");
    const std::string client = popup_items::selectedName(top->widgets().popupClient).value_or("");
    ASSERT_FALSE(card.empty()) << popup_items::describe(top->widgets().popupCard).toStdString();
    ASSERT_FALSE(client.empty());

    clickStart();

    const std::string folder = "CARD-" + card + "_CLIENT-" + client;
    EXPECT_EQ(listTree(primary()), (std::vector<std::string>{folder + "/a.jpg", folder + "/a.xmp", folder + "/b.jpg",
                                                             folder + "/b.xmp"}))
        << results();
    saveScreenshot(*top->window(), QStringLiteral("main_window_ingest_card_macro"));

    // The Destination editor's example reads the same rows.
    top->params()->Destination()->PropPutStr("FolderFormat", 0, "CARD-{@card.name}_CLIENT-{@client.name}");
    QString example;
    ui->queueModal([&example](QDialog &editor) {
        example = editor.findChild<QLineEdit *>("textfieldFolderExample")->text();
        saveScreenshot(editor, QStringLiteral("destination_editor_card_macro"));
        QTest::mouseClick(editor.findChild<QPushButton *>("buttonCancel"), Qt::LeftButton);
        return editor.result();
    });
    QTest::mouseClick(top->widgets().buttonSetDestination, Qt::LeftButton);
    EXPECT_TRUE(ui->allAnswered());
    EXPECT_EQ(example.toStdString(), folder);
}

TEST_F(MainWindowIngestTest, WantingGpsWithoutDataOpensTheGpsWindowWhichLetsTheRunGoOnOnlyWithData) {
    arrangeRun();
    clickCheckBox(top->widgets().switchGPS);
    ASSERT_EQ(top->params()->Master()->PropGetInt("WantGPS", 0, 0), 1);

    // Closed without data: the run stops before anything is copied.
    ui->queueModal([](QDialog &gps) {
        auto *close = gps.findChild<QPushButton *>(QStringLiteral("btnClose"));
        EXPECT_EQ(close->text(), "Continue");
        QTest::mouseClick(close, Qt::LeftButton);
        return gps.result();
    });
    clickStart();
    EXPECT_TRUE(contains(results(), "ERROR: Ingestion requires GPS data.\n")) << results();
    EXPECT_TRUE(listTree(primary()).empty());
    EXPECT_EQ(CardStatusController::getWindow(), nullptr);
    EXPECT_TRUE(top->widgets().buttonStart->isEnabled());
    EXPECT_TRUE(ui->allAnswered());

    // With a track loaded in the window the same start runs to its end.
    const std::string track = source.file("trip.gpx");
    ASSERT_TRUE(fvtest::writeTextFile(track, fvtest::GpxBuilder()
                                                 .track("Trip")
                                                 .point(48.85, 2.35, 35, "2024-03-15T09:30:00Z")
                                                 .point(48.86, 2.36, 40, "2024-03-15T10:30:00Z")
                                                 .text()));
    ui->queueModal([this, track](QDialog &gps) {
        auto *close = gps.findChild<QPushButton *>(QStringLiteral("btnClose"));
        EXPECT_EQ(close->text(), "Continue");
        ui->queueFiles({QString::fromStdString(track)});
        QTest::mouseClick(gps.findChild<QPushButton *>(QStringLiteral("btnReadFile")), Qt::LeftButton);
        EXPECT_TRUE(GPXactive());
        saveScreenshot(gps, QStringLiteral("main_window_ingest_gps_continue"));
        QTest::mouseClick(close, Qt::LeftButton);
        return gps.result();
    });
    watchCardStatus(QStringLiteral("main_window_ingest_gps_card_status"));
    clickStart();

    EXPECT_TRUE(cardStatusSeen);
    expectTwoImagesIngested();
    // The run tagged with the loaded track.
    EXPECT_TRUE(contains(results(), " out of time interval\n")) << results();
    EXPECT_EQ(ui->modalTitles().size(), 2);
    EXPECT_TRUE(ui->allAnswered());
    saveScreenshot(*top->window(), QStringLiteral("main_window_ingest_gps_done"));
}

TEST_F(MainWindowIngestTest, BurningThePrimaryFoldersRunsOnTheCardStatusWindowWithStopOff) {
    FVPBurner burner;
    burner.setWindowFinder([](bool standalone) -> QWidget * {
        return standalone ? FVTop::getWindow() : CardStatusController::getWindow();
    });
    setDiscBurnStep(&burner);
    struct BurnStepReset {
        ~BurnStepReset() { setDiscBurnStep(nullptr); }
    } reset;

    arrangeRun();
    top->params()->Master()->PropPutInt("BurnPrimary", 0, 1);
    const std::string image = source.file("primary.iso");

    ui->queueAlert(1);  // how many discs the burn needs
    bool setupChecked = false;
    ui->queueModal([this, image, &setupChecked](QDialog &setup) {
        QWidget *cardStatus = CardStatusController::getWindow();
        EXPECT_NE(cardStatus, nullptr);
        EXPECT_EQ(setup.parentWidget(), cardStatus);
        if (cardStatus) {
            auto *stop = cardStatus->findChild<QPushButton *>(QStringLiteral("btnStop"));
            EXPECT_NE(stop, nullptr);
            if (stop) {
                EXPECT_FALSE(stop->isEnabled());
            }
            saveScreenshot(*cardStatus, QStringLiteral("main_window_ingest_burning_card_status"));
        }
        saveScreenshot(setup, QStringLiteral("main_window_ingest_burn_setup"));
        QPushButton *imageFile = nullptr;
        for (QPushButton *b : setup.findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Image file…")) imageFile = b;
        EXPECT_NE(imageFile, nullptr);
        if (!imageFile) return 0;
        ui->queueSaveFile(QString::fromStdString(image));
        setupChecked = true;
        QTest::mouseClick(imageFile, Qt::LeftButton);
        return setup.result();
    });
    ui->queueAlert(1);  // the burn's outcome
    watchCardStatus(QStringLiteral("main_window_ingest_burn_card_status"));

    clickStart();

    EXPECT_TRUE(setupChecked);
    EXPECT_TRUE(ui->allAnswered());
    expectTwoImagesIngested();
    ASSERT_GE(ui->alerts().size(), 2u);
    EXPECT_EQ(ui->alerts().back().message.toStdString(), "Successful burn.") << results();
    // The burn's alerts sit on the card-status window too.
    for (size_t i = 0; i < ui->alertParents.size(); ++i) {
        EXPECT_NE(ui->cardStatusAtAlert[i], nullptr) << i;
        EXPECT_EQ(ui->alertParents[i], ui->cardStatusAtAlert[i]) << i;
    }

    const IsoContents disc = readIsoImage(image);
    ASSERT_TRUE(disc.ok) << disc.error;
    EXPECT_TRUE(disc.fileBytes("0005-0006/a.jpg") == jpegBytes(1));
    EXPECT_TRUE(disc.fileBytes("0005-0006/b.jpg") == jpegBytes(2));
}

// Another program holding the catalog, with the wait for its lock lowered
// from seconds to a fifth of a second.
class CatalogHeldTest : public MainWindowIngestTest {
protected:
    static constexpr int kWaitMilliseconds = 200;
    static constexpr int kHeldPastEveryWait = 60000;

    void beforeStart() override {
        DbSetBusyTimeout(kWaitMilliseconds);
        for (const char *part : {".local", ".local/share", ".local/share/FerrovalePro"})
            ASSERT_EQ(mkdir(home->file(part).c_str(), 0700), 0);
    }

    std::string catalog() const { return home->supportFolder() + "/fv_main.sqlite3"; }

    int ingestionRows() const {
        SideConnection side(catalog());
        return side.count("select count(*) from ingestion");
    }

    // The names the last ingestion was recorded under.
    std::string lastRecordedUnder() const {
        SideConnection side(catalog());
        return side.value(
            "select client.name || ' / ' || project.name || ' / ' || card.name from ingestion "
            "join project on project_id = project_sk join client on client_id = client_sk "
            "join card on card_id = card_sk order by ingestion_sk desc limit 1");
    }
};

class CatalogHeldAtStartupTest : public CatalogHeldTest {
protected:
    void beforeStart() override {
        CatalogHeldTest::beforeStart();
        other = std::make_unique<fvtest::CatalogLockHolder>(catalog(), kHeldPastEveryWait);
        ASSERT_TRUE(other->locked());
        ui->queueAlert(1);  // the catalog cannot be opened
    }
    std::unique_ptr<fvtest::CatalogLockHolder> other;
};

// The catalog was held past the wait at start-up and is free again by the
// time of Start: Start opens it, fills the client, project and card popups
// as a start-up does, and the ingestion runs and is recorded.
TEST_F(CatalogHeldAtStartupTest, AStartAfterTheOtherProgramLetGoOpensTheCatalogAndIngests) {
    ASSERT_EQ(ui->alerts().size(), 1u);
    EXPECT_EQ(ui->alerts()[0].message, "Can't initialize database.");
    const auto &w = top->widgets();
    EXPECT_EQ(w.popupClient->count(), 0);
    ASSERT_EQ(other->release(), 0);
    arrangeRun();

    clickStart();

    expectTwoImagesIngested();
    EXPECT_EQ(ui->alerts().size(), 1u) << ui->alerts().back().message.toStdString();
    EXPECT_FALSE(contains(results(), "unavailable")) << results();
    EXPECT_EQ(w.popupClient->currentText(), "Client_001");
    EXPECT_EQ(w.popupProject->currentText(), "Project_001");
    EXPECT_EQ(w.popupCard->currentText(), "#001");
    EXPECT_EQ(lastRecordedUnder(), "Client_001 / Project_001 / #001");
    // Filling the popups is no change of the user's: quitting asks nothing.
    EXPECT_FALSE(w.m_indPresetMaster->isVisibleTo(top->window()));
    EXPECT_FALSE(top->params()->Master()->isDirty());
    EXPECT_EQ(ingestionRows(), 1);
    saveScreenshot(*top->window(), QStringLiteral("main_window_ingest_catalog_freed_after_startup"));
}

// A lock taken while the program runs: Start names the catalog as busy with
// SQLite's reason instead of blaming the project, nothing is copied or
// recorded, and a Start once the lock is gone ingests.
TEST_F(CatalogHeldTest, AStartWhileAnotherProgramHoldsTheCatalogNamesItBusyAndALaterStartIngests) {
    arrangeRun();
    {
        fvtest::CatalogLockHolder other(catalog(), kHeldPastEveryWait);
        ASSERT_TRUE(other.locked());
        ui->queueAlert(1);

        clickStart();

        const std::string busy = "The catalog " + catalog() + " is busy: database is locked";
        ASSERT_EQ(ui->alerts().size(), 1u);
        EXPECT_EQ(ui->alerts()[0].message.toStdString(), "Can't insert ingestion record into database.\n\n" + busy);
        EXPECT_TRUE(contains(results(), "ERROR: " + busy + "\n")) << results();
        EXPECT_FALSE(contains(results(), "Selected project")) << results();
        EXPECT_FALSE(contains(results(), "ERROR: database is locked")) << results();
        EXPECT_TRUE(listTree(primary()).empty());
        EXPECT_TRUE(top->widgets().buttonStart->isEnabled());
        saveScreenshot(*top->window(), QStringLiteral("main_window_ingest_catalog_busy"));
        ASSERT_EQ(other.release(), 0);
    }
    EXPECT_EQ(ingestionRows(), 0);

    clickStart();

    expectTwoImagesIngested();
    EXPECT_EQ(ui->alerts().size(), 1u);
    EXPECT_EQ(ingestionRows(), 1);
}

// The catalog file deleted (or moved away) while the program runs: Start
// names the file and what happened to it, not only SQLite's words, and
// nothing is copied.
TEST_F(CatalogHeldTest, AStartAfterTheCatalogWasDeletedNamesTheFileAndTheCause) {
    arrangeRun();
    ASSERT_EQ(unlink(catalog().c_str()), 0);
    ui->queueAlert(1);

    clickStart();

    const std::string gone = "The catalog " + catalog() +
                             " was deleted or moved while the program ran: attempt to write a readonly database";
    ASSERT_EQ(ui->alerts().size(), 1u);
    EXPECT_EQ(ui->alerts()[0].message.toStdString(), "Can't insert ingestion record into database.\n\n" + gone);
    EXPECT_TRUE(contains(results(), "ERROR: " + gone + "\n")) << results();
    EXPECT_TRUE(listTree(primary()).empty());
    EXPECT_TRUE(top->widgets().buttonStart->isEnabled());
    saveScreenshot(*top->window(), QStringLiteral("main_window_ingest_catalog_deleted"));
}

}  // namespace
