// From the main window to the trees: Choose runs the source window and the
// thumbnail chooser, a few cells are checked, Ingest copies exactly those
// files into the primary and backup trees and the catalog records the run.
// Once from a mounted card, once from a camera.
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
#include "share/FVP/presets/FVPreset.h"
#include "tests/app/sources/keep_camera_codecs.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/quick_card_status.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/card_builder.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/directory_camera.h"
#include "tests/support/temp_folder.h"
#include "tests/support/volume_fixture.h"

namespace {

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
    }

    std::string primary() const { return out.file("Pictures"); }
    std::string backup() const { return out.file("Backup"); }

    // Scripts the source window to take row `row`, and the chooser to check
    // only the cells `checked` and press Ingest.
    void scriptChoice(int row, const QString &rowText, const std::vector<size_t> &checked, const QString &shot) {
        ui->queueModal([row, rowText](QDialog &dialog) {
            auto &sources = dynamic_cast<ImageSourceController &>(dialog);
            QListWidget *table = sources.sourcesTable();
            if (table->count() <= row) return -1;
            EXPECT_EQ(table->item(row)->text(), rowText);
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(row)).center());
            QTest::mouseClick(sources.chooseButton(), Qt::LeftButton);
            return sources.result();
        });
        ui->queueModal([this, checked, shot](QDialog &dialog) {
            auto &chooser = dynamic_cast<ChooserController &>(dialog);
            if (!QTest::qWaitFor([&] { return chooser.loadFinished(); }, 30000)) return -1;
            EXPECT_EQ(chooser.cells().size(), kImages.size());
            QTest::mouseClick(chooser.checkNoneButton(), Qt::LeftButton);
            for (size_t cell : checked)
                QTest::mouseClick(chooser.view(), Qt::LeftButton, {}, chooser.view()->checkBoxRect(cell).center());
            EXPECT_EQ(chooser.checkedText()->text(), QStringLiteral("Checked: %1").arg(checked.size()));
            for (size_t cell : checked) chosenPaths.push_back(chooser.cells().at(cell).path);
            saveScreenshot(chooser, shot);
            QTest::mouseClick(chooser.ingestButton(), Qt::LeftButton);
            return chooser.result();
        });
    }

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

}  // namespace
