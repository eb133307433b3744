// From the main window to the trees: Choose runs the source window and the
// thumbnail chooser, a few cells are checked, Ingest copies exactly those
// files into the primary and backup trees and the catalog records the run.
// Once from a mounted card, once from a camera.  Then what a chosen list
// leaves for the next Start after a Choose without a list, a stop for
// missing GPS data and a Cards run, and the prompt that tells of it.
// First: the TIFF builder has a member that Qt's "emit" keyword would hide.
#include "tests/app/sources/chooser_test_files.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/ingest/CardStatusController.h"
#include "app/main/FVTop.h"
#include "app/sources/ChooserController.h"
#include "app/sources/ChooserView.h"
#include "app/sources/ImageSourceController.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/presets/FVPreset.h"
#include "tests/app/sources/keep_camera_codecs.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/quick_card_status.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/app/widget_clicks.h"
#include "tests/support/card_builder.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/gpx_builder.h"
#include "tests/support/text_checks.h"
#include "tests/support/directory_camera.h"
#include "tests/support/temp_folder.h"
#include "tests/support/volume_fixture.h"

namespace {

using fvtest::contains;
using Names = std::vector<std::string>;
constexpr time_t kShot = 1710496800;  // 2024-03-15 10:00:00 UTC

std::string bytesOf(const fvtest::Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// The images of the source, relative to its DCIM folder.
const Names kImages = {"100TEST/IMG_0001.JPG", "100TEST/IMG_0002.JPG", "100TEST/IMG_0003.JPG",
                       "100TEST/IMG_0004.JPG", "101TEST/IMG_0005.JPG"};

class ChooserIngestTest : public ::testing::Test {
protected:
    void SetUp() override {
        quickCardStatus = std::make_unique<QuickCardStatus>();
        home = std::make_unique<AppHome>();
        home->setDefault("IncompatibilityWarning", "7");
        ui = std::make_unique<ScriptedUi>();

        // One mounted card with a DCIM folder, so that the source window
        // has a card row and never waits for one.
        volumes.addDisk({"sdb", 8, 16, "Generic", "Reader", "", true, true}, 1);
        card = volumes.folder("CARD");
        volumes.addMount(8, 17, "/", card, "vfat", "/dev/sdb1");
        uint32_t seed = 1;
        for (const std::string &image : kImages)
            ASSERT_TRUE(fvtest::writeCardFile(card + "/DCIM", image,
                                              bytesOf(chooserfiles::jpegWithThumbnail("", seed++)), kShot));
        volumes.install();

        top = home->start();
        // Made after the main window, so that it is the shared camera access.
        keepCameraCodecsLoaded();
        camera = std::make_unique<DirectoryCamera>(card, "Test Camera");

        FVParams &params = *top->params();
        for (FVPreset *preset : {params.Destination(), params.Master()}) {
            preset->PropPutStr("PrimaryFolder", 0, primary().c_str());
            preset->PropPutStr("BackupFolder", 0, backup().c_str());
            preset->PropPutInt("WantBackup", 0, 1);
        }
        params.File()->PropPutStr("NameFormat", 0, "{@filename}");
        FVPreset *master = params.Master();
        master->PropPutStr("FolderFormat", 0, "chosen");
        master->PropPutStr("NameFormat", 0, "{@filename}");
        master->PropPutStr("CardFolder", 0, "[user choice]");
        std::filesystem::create_directories(backup());
    }

    void TearDown() override {
        camera.reset();
        top.reset();
        ui.reset();
        home.reset();
        GPXresetForTests();
    }

    std::string primary() const { return out.file("Pictures"); }
    std::string backup() const { return out.file("Backup"); }

    enum class ChooserEnd { Ingest, Choose, Cancel };

    // Scripts the source window to take row `row`.
    void scriptSourceRow(int row, const QString &rowText) {
        ui->queueModal([row, rowText](QDialog &dialog) {
            auto &sources = dynamic_cast<ImageSourceController &>(dialog);
            QListWidget *table = sources.sourcesTable();
            if (table->count() <= row) return -1;
            EXPECT_EQ(table->item(row)->text(), rowText);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row)).center());
            QTest::mouseClick(sources.chooseButton(), Qt::LeftButton);
            return sources.result();
        });
    }

    // Scripts the source window to be cancelled, counting that it was asked.
    void scriptSourceCancelled() {
        ui->queueModal([this](QDialog &dialog) {
            auto &sources = dynamic_cast<ImageSourceController &>(dialog);
            ++sourceQuestions;
            QTest::mouseClick(sources.cancelButton(), Qt::LeftButton);
            return sources.result();
        });
    }

    // Scripts the chooser to check only the cells `checked` and end with `end`.
    void scriptChooser(const std::vector<size_t> &checked, ChooserEnd end, const QString &shot = {}) {
        ui->queueModal([this, checked, end, shot](QDialog &dialog) {
            auto &chooser = dynamic_cast<ChooserController &>(dialog);
            if (!QTest::qWaitFor([&] { return chooser.loadFinished(); }, 30000)) return -1;
            EXPECT_EQ(chooser.cells().size(), kImages.size());
            QTest::mouseClick(chooser.checkNoneButton(), Qt::LeftButton);
            for (size_t cell : checked)
                QTest::mouseClick(chooser.view(), Qt::LeftButton, {}, chooser.view()->checkBoxRect(cell).center());
            EXPECT_EQ(chooser.checkedText()->text(), QStringLiteral("Checked: %1").arg(checked.size()));
            if (end != ChooserEnd::Cancel)
                for (size_t cell : checked) chosenPaths.push_back(chooser.cells().at(cell).path);
            if (!shot.isEmpty()) saveScreenshot(chooser, shot);
            QPushButton *button = end == ChooserEnd::Ingest   ? chooser.ingestButton()
                                  : end == ChooserEnd::Choose ? chooser.chooseButton()
                                                              : chooser.cancelButton();
            QTest::mouseClick(button, Qt::LeftButton);
            return chooser.result();
        });
    }

    // Scripts the source window to take row `row`, and the chooser to check
    // only the cells `checked` and press Ingest.
    void scriptChoice(int row, const QString &rowText, const std::vector<size_t> &checked, const QString &shot) {
        scriptSourceRow(row, rowText);
        scriptChooser(checked, ChooserEnd::Ingest, shot);
    }

    // The main window's Choose on the card, ending the chooser with `end`.
    void chooseOnCard(const std::vector<size_t> &checked, ChooserEnd end) {
        scriptSourceRow(0, kCardRow);
        scriptChooser(checked, end);
        QTest::mouseClick(top->widgets().buttonChoose, Qt::LeftButton);
    }

    void clickStart() {
        ASSERT_TRUE(top->widgets().buttonStart->isEnabled());
        QTest::mouseClick(top->widgets().buttonStart, Qt::LeftButton);
    }

    std::string prompt() const { return top->widgets().status->text().toStdString(); }
    std::string results() const { return top->resultsText().toStdString(); }

    static constexpr const char *kChosenPrompt = "Press Start to ingest chosen images";
    static constexpr const char *kStartPrompt = "Press Start or Cards to begin";
    static inline const QString kCardRow = QStringLiteral("Card: CARD (Generic Reader)");

    // Both trees hold byte-identical copies of exactly `images` and their
    // sidecars, nothing else; the catalog's one run succeeded with that many
    // images.
    void expectIngested(const Names &images) {
        Names primaryTree, backupImages;
        for (const std::string &image : images) {
            const std::string name = image.substr(image.rfind('/') + 1);
            primaryTree.push_back("chosen/" + name);
            primaryTree.push_back("chosen/" + name.substr(0, name.rfind('.')) + ".xmp");
        }
        std::sort(primaryTree.begin(), primaryTree.end());
        const std::string log = top->resultsText().toStdString();
        EXPECT_EQ(fvtest::listTree(primary()), primaryTree) << log;
        for (const std::string &image : images) {
            const std::string name = image.substr(image.rfind('/') + 1);
            const std::string original = fvtest::readWholeFile(card + "/DCIM/" + image);
            ASSERT_FALSE(original.empty());
            EXPECT_TRUE(fvtest::readWholeFile(primary() + "/chosen/" + name) == original) << name;
        }
        // The backup mirrors the primary tree: the same images, byte for byte.
        EXPECT_EQ(fvtest::listTree(backup()), primaryTree) << log;
        for (const std::string &image : images) {
            const std::string name = image.substr(image.rfind('/') + 1);
            EXPECT_TRUE(fvtest::readWholeFile(backup() + "/chosen/" + name) ==
                        fvtest::readWholeFile(card + "/DCIM/" + image))
                << name;
        }

        fvtest::SideConnection catalog(home->supportFolder() + "/fv_main.sqlite3");
        EXPECT_EQ(catalog.count("select count(*) from ingestion"), 1);
        const std::string result = catalog.value("select coalesce(result, '') from ingestion");
        EXPECT_NE(result.find("SUCCESS"), std::string::npos) << result;
        EXPECT_EQ(catalog.value("select image_count from ingestion"), std::to_string(images.size())) << log;

        // The chosen list went with the run: the main window has none left.
        EXPECT_FALSE(top->hasPendingFiles());
        EXPECT_EQ(top->widgets().status->text().toStdString(), "Press Start or Cards to begin");
        EXPECT_TRUE(top->widgets().buttonStart->isEnabled());
        EXPECT_TRUE(ui->allAnswered());
    }

    TempFolder out;
    VolumeFixture volumes;
    std::string card;
    std::unique_ptr<QuickCardStatus> quickCardStatus;
    std::unique_ptr<AppHome> home;
    std::unique_ptr<ScriptedUi> ui;
    std::unique_ptr<FVTop> top;
    std::unique_ptr<DirectoryCamera> camera;
    Names chosenPaths;
    int sourceQuestions = 0;
};

TEST_F(ChooserIngestTest, CheckedCardFilesAreIngestedAndNothingElse) {
    scriptChoice(0, QStringLiteral("Card: CARD (Generic Reader)"), {1, 3, 4}, QStringLiteral("chooser_ingest_card"));
    QTest::mouseClick(top->widgets().buttonChoose, Qt::LeftButton);

    EXPECT_EQ(chosenPaths, (Names{card + "/DCIM/100TEST/IMG_0002.JPG", card + "/DCIM/100TEST/IMG_0004.JPG",
                                  card + "/DCIM/101TEST/IMG_0005.JPG"}));
    expectIngested({kImages[1], kImages[3], kImages[4]});
    saveScreenshot(*top->window(), QStringLiteral("chooser_ingest_card_done"));
}

TEST_F(ChooserIngestTest, CheckedCameraFilesAreIngestedAndNothingElse) {
    scriptChoice(1, QStringLiteral("Device: Test Camera"), {0, 2}, QStringLiteral("chooser_ingest_camera"));
    QTest::mouseClick(top->widgets().buttonChoose, Qt::LeftButton);

    ASSERT_EQ(chosenPaths.size(), 2u);
    for (const std::string &path : chosenPaths) EXPECT_EQ(path.rfind("ptp/", 0), 0u) << path;
    expectIngested({kImages[0], kImages[2]});
}

// A chosen list travels with its folder: a later Choose that ends with
// nothing checked, or is cancelled, leaves no earlier chooser folder, so the
// next Start asks for a source and copies nothing by itself.
TEST_F(ChooserIngestTest, AChooseEndingWithoutAListLeavesNoEarlierFolderForStart) {
    struct Case {
        const char *what;
        std::vector<size_t> checked;
        ChooserEnd end;
    };
    for (const Case &c : {Case{"nothing checked, Choose", {}, ChooserEnd::Choose},
                          Case{"Cancel", {2}, ChooserEnd::Cancel}}) {
        SCOPED_TRACE(c.what);
        chooseOnCard({1}, ChooserEnd::Choose);
        EXPECT_TRUE(top->hasPendingFiles());
        EXPECT_EQ(prompt(), kChosenPrompt);

        chooseOnCard(c.checked, c.end);
        EXPECT_FALSE(top->hasPendingFiles());
        EXPECT_EQ(prompt(), kStartPrompt);

        const int asked = sourceQuestions;
        scriptSourceCancelled();
        clickStart();
        EXPECT_EQ(sourceQuestions, asked + 1);
        EXPECT_TRUE(contains(results(), "ERROR: No card chosen.\n")) << results();
        EXPECT_TRUE(fvtest::listTree(primary()).empty()) << results();
        EXPECT_EQ(prompt(), kStartPrompt);
        EXPECT_TRUE(ui->allAnswered());
    }
    saveScreenshot(*top->window(), QStringLiteral("chooser_choice_dropped"));
}

// Start stopped for missing GPS data keeps the list with its folder and
// says so; once a track is loaded, Start ingests exactly the chosen files
// without asking for a source.
TEST_F(ChooserIngestTest, AStartStoppedForGpsDataKeepsTheChosenListAndItsFolder) {
    const std::string track = out.file("trip.gpx");
    ASSERT_TRUE(fvtest::writeTextFile(track, fvtest::GpxBuilder()
                                                 .track("Trip")
                                                 .point(48.85, 2.35, 35, "2024-03-15T09:30:00Z")
                                                 .point(48.86, 2.36, 40, "2024-03-15T10:30:00Z")
                                                 .text()));
    clickCheckBox(top->widgets().switchGPS);
    ASSERT_EQ(top->params()->Master()->PropGetInt("WantGPS", 0, 0), 1);
    chooseOnCard({1, 3}, ChooserEnd::Choose);
    EXPECT_EQ(prompt(), kChosenPrompt);

    ui->queueModal([](QDialog &gps) {
        QTest::mouseClick(gps.findChild<QPushButton *>(QStringLiteral("btnClose")), Qt::LeftButton);
        return gps.result();
    });
    clickStart();
    EXPECT_TRUE(contains(results(), "ERROR: Ingestion requires GPS data.\n")) << results();
    EXPECT_TRUE(top->hasPendingFiles());
    EXPECT_EQ(prompt(), kChosenPrompt);
    saveScreenshot(*top->window(), QStringLiteral("chooser_choice_kept_for_gps"));

    ui->queueModal([this, track](QDialog &gps) {
        ui->queueFiles({QString::fromStdString(track)});
        QTest::mouseClick(gps.findChild<QPushButton *>(QStringLiteral("btnReadFile")), Qt::LeftButton);
        EXPECT_TRUE(GPXactive());
        QTest::mouseClick(gps.findChild<QPushButton *>(QStringLiteral("btnClose")), Qt::LeftButton);
        return gps.result();
    });
    clickStart();
    EXPECT_EQ(sourceQuestions, 0);
    expectIngested({kImages[1], kImages[3]});
}

// A Cards run scans every card in full and consumes the chosen list: the
// prompt says so, and the next Start asks for a source again.
TEST_F(ChooserIngestTest, ACardsRunConsumesTheChosenListAndThePromptFollows) {
    chooseOnCard({1}, ChooserEnd::Choose);
    EXPECT_EQ(prompt(), kChosenPrompt);

    ui->queueAlert(1);  // the chosen files are ignored by a Cards run
    enum class Step { Listing, Running, Done } step = Step::Listing;
    CardStatusController::setRefreshObserver([&step] {
        QWidget *window = CardStatusController::getWindow();
        if (window == nullptr) return;
        const auto *line = window->findChild<QLabel *>(QStringLiteral("tfStatus"));
        // Clicked once the refresh is over.
        const auto clickLater = [window](const char *name) {
            QPushButton *button = window->findChild<QPushButton *>(QString::fromLatin1(name));
            QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
        };
        if (step == Step::Listing && line->text() == QStringLiteral("No ingestions running")) {
            step = Step::Running;
            clickLater("btnStart");
        } else if (step == Step::Running && line->text().startsWith(QStringLiteral("Ingestions completed"))) {
            step = Step::Done;
            clickLater("btnClose");
        }
    });
    QTest::mouseClick(top->widgets().buttonCards, Qt::LeftButton);
    CardStatusController::setRefreshObserver({});
    EXPECT_EQ(step, Step::Done);
    ASSERT_FALSE(ui->alerts().empty());
    EXPECT_EQ(ui->alerts()[0].message, QStringLiteral("Chosen or multi-camera-shoot image files will be ignored."));
    EXPECT_EQ(ui->alerts()[0].informativeText,
              QStringLiteral("This feature is not available when you press the Cards button."));
    const Names afterCards = fvtest::listTree(primary());
    EXPECT_EQ(afterCards.size(), 2 * kImages.size()) << results();  // every image and its sidecar
    EXPECT_FALSE(top->hasPendingFiles());
    EXPECT_EQ(prompt(), kStartPrompt);

    scriptSourceCancelled();
    clickStart();
    EXPECT_EQ(sourceQuestions, 1);
    EXPECT_EQ(fvtest::listTree(primary()), afterCards);
    EXPECT_TRUE(ui->allAnswered());
}

}  // namespace
