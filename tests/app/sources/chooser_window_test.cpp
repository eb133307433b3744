// The thumbnail chooser driven as a user would, on folders and a camera.
// First: the TIFF builder has a member that Qt's "emit" keyword would hide.
#include "tests/app/sources/chooser_test_files.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/sources/ChooserController.h"
#include "app/sources/ChooserLoader.h"
#include "app/sources/ChooserView.h"
#include "app/ui/CopyController.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "share/shell/shell.h"
#include "tests/app/sources/keep_camera_codecs.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/directory_camera.h"
#include "tests/support/preset_env.h"

namespace {

using Paths = std::vector<std::string>;

class ChooserWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        params = std::make_unique<FVParams>();
        params->Master()->PropPutStr("ExtensionsMRU", 0, "Exclude: MP3 SYS");
        source = env.temp.file("shoot");
    }

    void write(const std::string &relative, const fvtest::Bytes &bytes) {
        const std::string path = source + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_TRUE(fvtest::writeBytes(path, bytes));
    }

    std::unique_ptr<ChooserController> open(const std::string &from) {
        auto window = std::make_unique<ChooserController>(from, params->Master(), [this](Paths files) {
            handedOver.push_back(std::move(files));
        });
        window->resize(900, 620);
        window->show();
        return window;
    }

    static void waitForLoad(ChooserController &window) {
        QTRY_VERIFY_WITH_TIMEOUT(window.loadFinished(), 30000);
    }

    static void clickCell(ChooserController &window, size_t i, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(window.view(), Qt::LeftButton, modifiers, window.view()->cellRect(i).center());
    }

    static void selectRow(QListWidget *table, const QString &text) {
        const QList<QListWidgetItem *> found = table->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        table->clearSelection();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(found[0]).center());
    }

    static Paths checked(const ChooserController &window) { return window.cells().checkedPaths(); }

    PresetEnvironment env;
    ScriptedUi ui;
    std::unique_ptr<FVParams> params;
    std::string source;
    std::vector<Paths> handedOver;
};

TEST_F(ChooserWindowTest, ClicksFolderAndTypeRowsChooseAndIngest) {
    const char *names[] = {"c.jpg", "d1.jpg", "d2.jpg", "d3.jpg", "d4.jpg", "d5.jpg", "d6.jpg", "sub/a.jpg",
                           "sub2/b.JPG"};
    uint32_t seed = 1;
    for (const char *name : names) write(name, chooserfiles::jpegWithThumbnail("", seed++));
    write("song.mp3", {1, 2, 3});
    write("sub/.cache/y.jpg", chooserfiles::jpegWithThumbnail());

    // A trailing "/" on the source: folder rows still match.
    auto window = open(source + "/");
    waitForLoad(*window);
    const ChooserCells &cells = window->cells();
    ASSERT_EQ(cells.size(), 10u);
    EXPECT_EQ(cells.at(7).path, source + "/sub/a.jpg");
    EXPECT_EQ(cells.at(8).path, source + "/sub/.cache/y.jpg");
    EXPECT_EQ(window->totalText()->text(), "Total: 10");
    EXPECT_EQ(window->checkedText()->text(), "Checked: 10");
    EXPECT_EQ(window->skippedText()->text(), "Skipped: 1");
    EXPECT_EQ(window->foldersTable()->count(), 2);
    EXPECT_EQ(window->typesTable()->count(), 1);
    EXPECT_TRUE(window->checkFoldersButton()->isVisible());

    // Plain click 3, Shift-click 7, Ctrl-click 5.
    clickCell(*window, 3);
    clickCell(*window, 7, Qt::ShiftModifier);
    clickCell(*window, 5, Qt::ControlModifier);
    std::vector<size_t> selected;
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells.at(i).selected) selected.push_back(i);
    EXPECT_EQ(selected, (std::vector<size_t>{3, 4, 6, 7}));
    // Shift-click replaces the selection (Ctrl-click added 9) by the range
    // from the main pivot: 3 to 5.
    clickCell(*window, 9, Qt::ControlModifier);
    clickCell(*window, 5, Qt::ShiftModifier);
    selected.clear();
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells.at(i).selected) selected.push_back(i);
    EXPECT_EQ(selected, (std::vector<size_t>{3, 4, 5}));
    clickCell(*window, 3);
    clickCell(*window, 7, Qt::ShiftModifier);
    clickCell(*window, 5, Qt::ControlModifier);
    // The check box toggles the check alone.
    QTest::mouseClick(window->view(), Qt::LeftButton, {}, window->view()->checkBoxRect(0).center());
    EXPECT_FALSE(cells.at(0).checked);
    EXPECT_EQ(window->checkedText()->text(), "Checked: 9");
    saveScreenshot(*window, "chooser_folder_selection");

    // The folder row "sub" checks sub/a.jpg (and what lies deeper), never sub2.
    QTest::mouseClick(window->checkNoneButton(), Qt::LeftButton);
    selectRow(window->foldersTable(), "sub");
    QTest::mouseClick(window->checkFoldersButton(), Qt::LeftButton);
    EXPECT_EQ(checked(*window), (Paths{source + "/sub/a.jpg", source + "/sub/.cache/y.jpg"}));

    // The type row checks ".jpg" and ".JPG" alike.
    QTest::mouseClick(window->checkNoneButton(), Qt::LeftButton);
    selectRow(window->typesTable(), "JPG");
    QTest::mouseClick(window->checkTypesButton(), Qt::LeftButton);
    EXPECT_EQ(cells.checkedCount(), 10);

    // Choose with nothing checked hands over no list.
    QTest::mouseClick(window->checkNoneButton(), Qt::LeftButton);
    QTest::mouseClick(window->chooseButton(), Qt::LeftButton);
    EXPECT_EQ(window->result(), 0);
    EXPECT_TRUE(handedOver.empty());

    // Ingest hands over the checked cells in cell order.
    window->show();
    clickCell(*window, 1);
    clickCell(*window, 8, Qt::ShiftModifier);
    QTest::mouseClick(window->checkSelButton(), Qt::LeftButton);
    QTest::mouseClick(window->uncheckFoldersButton(), Qt::LeftButton);  // "sub" is still the selected row
    QTest::mouseClick(window->ingestButton(), Qt::LeftButton);
    EXPECT_EQ(window->result(), 1);
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_EQ(handedOver[0], (Paths{source + "/d1.jpg", source + "/d2.jpg", source + "/d3.jpg", source + "/d4.jpg",
                                    source + "/d5.jpg", source + "/d6.jpg"}));
    EXPECT_TRUE(ui.allAnswered());
}

TEST_F(ChooserWindowTest, ThumbnailsUprightAndMissingAndNothingFound) {
    write("a.jpg", chooserfiles::jpegWithThumbnail());
    write("raw.tif", chooserfiles::tiffWithStrip(6));
    write("liar.tif", chooserfiles::tiffWithStrip(6, 4000, 3000));
    write("unreadable.cr2", {'n', 'o', 't', ' ', 'a', ' ', 'r', 'a', 'w'});
    write("a_very_long_file_name_that_does_not_fit_into_any_small_cell_0123.jpg", chooserfiles::jpegWithThumbnail());

    auto window = open(source);
    waitForLoad(*window);
    ASSERT_EQ(window->cells().size(), 5u);
    const ChooserView &view = *window->view();
    EXPECT_EQ(view.imageAt(0).size(), QSize(64, 48));  // a.jpg
    EXPECT_FALSE(view.imageAt(1).isNull());            // the long name
    EXPECT_TRUE(view.imageAt(2).isNull());             // liar.tif
    EXPECT_EQ(view.imageAt(3).size(), QSize(120, 160));  // raw.tif, upright
    EXPECT_TRUE(view.imageAt(4).isNull());             // unreadable.cr2
    saveScreenshot(*window, "chooser_thumbnails");

    const QString shortened = ChooserView::shortenedName(
        QString::fromStdString(window->cells().at(1).name), QFontMetrics(QFont("Helvetica", 9)), 160);
    EXPECT_TRUE(shortened.contains("..."));
    EXPECT_LE(shortened.size(), 50);
    EXPECT_TRUE(shortened.startsWith("a_very"));
    EXPECT_TRUE(shortened.endsWith("123.jpg"));
    window->done(0);

    // A missing source folder.
    ui.queueAlert(1);
    auto missing = open(source + "/missing");
    waitForLoad(*missing);
    ASSERT_EQ(ui.alerts().size(), 1u);
    EXPECT_EQ(ui.alerts()[0].message, "No images were found in the folder.");
}

// Frames claiming far more than their data fills, as files and as a raw's
// preview, show "No thumbnail" without being decoded; the real-size files
// beside them keep their pictures.
TEST_F(ChooserWindowTest, FramesClaimingMoreThanTheirFileHoldsShowNoThumbnailAndRealFilesKeepTheirs) {
    const fvtest::Bytes progressive = chooserfiles::claimingJpeg(12000, 12000, true);
    write("a_claims_progressive.jpg", progressive);
    write("b_claims_baseline.jpg", chooserfiles::claimingJpeg(45000, 45000, false));
    write("c_claims_preview.tif", chooserfiles::tiffWithJpegPreview(progressive));
    write("d_real_progressive.jpg", chooserfiles::realSizeJpeg(true));
    write("e_real_preview.tif", chooserfiles::tiffWithJpegPreview(chooserfiles::realSizeJpeg(false)));

    auto window = open(source);
    waitForLoad(*window);
    ASSERT_EQ(window->cells().size(), 5u);
    const ChooserView &view = *window->view();
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(view.imageAt(i).isNull()) << window->cells().at(i).name;
    EXPECT_EQ(view.imageAt(3).size(), QSize(160, 120));
    EXPECT_EQ(view.imageAt(4).size(), QSize(160, 120));
    saveScreenshot(*window, "chooser_frames_claiming_more");
}

// Flat progressive frames as real encoders write them (a lens-cap dark
// frame, a one-colour export) show their pictures, gray and colour, up to
// 8000 x 6000; a small file claiming such a frame beside them shows none.
TEST_F(ChooserWindowTest, FlatProgressiveFramesShowTheirPicturesAndClaimsStillShowNone) {
    write("a_gray_6000x4000.jpg", chooserfiles::flatProgressiveJpeg(6000, 4000, true));
    write("b_colour_6000x4000.jpg", chooserfiles::flatProgressiveJpeg(6000, 4000, false));
    write("c_gray_8000x6000.jpg", chooserfiles::flatProgressiveJpeg(8000, 6000, true));
    write("d_colour_8000x6000.jpg", chooserfiles::flatProgressiveJpeg(8000, 6000, false));
    write("e_colour_444_8000x6000.jpg", chooserfiles::flatProgressiveJpeg(8000, 6000, false, true));
    write("f_claims_8000x6000.jpg", chooserfiles::claimingJpeg(8000, 6000, true));

    auto window = open(source);
    waitForLoad(*window);
    ASSERT_EQ(window->cells().size(), 6u);
    const ChooserView &view = *window->view();
    EXPECT_EQ(view.imageAt(0).size(), QSize(160, 106));
    EXPECT_EQ(view.imageAt(1).size(), QSize(160, 106));
    for (size_t i = 2; i < 5; ++i) EXPECT_EQ(view.imageAt(i).size(), QSize(160, 120)) << window->cells().at(i).name;
    EXPECT_TRUE(view.imageAt(5).isNull());
    saveScreenshot(*window, "chooser_flat_progressive");
}

// Decoded pictures are held only for the cells near the view, so a folder of
// any size takes the same memory: a cell far below holds none, and once the
// grid is scrolled there and back every cell in view shows its picture again.
TEST_F(ChooserWindowTest, PicturesAreHeldOnlyNearTheViewAndComeBackWhenScrolledBack) {
    constexpr size_t kImages = 300;
    for (size_t i = 0; i < kImages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "img%03zu.jpg", i);
        write(name, chooserfiles::jpegWithThumbnail("", static_cast<uint32_t>(i % 7 + 1)));
    }
    auto window = open(source);
    waitForLoad(*window);
    ASSERT_EQ(window->cells().size(), kImages);
    const ChooserView &view = *window->view();
    QScrollBar *bar = window->scrollArea()->verticalScrollBar();
    const auto held = [&] {
        size_t count = 0;
        for (size_t i = 0; i < kImages; ++i) count += view.imageAt(i).isNull() ? 0 : 1;
        return count;
    };
    // The cells of the visible rows, and whether each shows its picture.
    const auto visibleCellsShowPictures = [&] {
        const QRect visible(0, bar->value(), view.width(), window->scrollArea()->viewport()->height());
        bool all = true;
        for (size_t i = 0; i < kImages; ++i)
            if (view.cellRect(i).intersects(visible)) all = all && !view.imageAt(i).isNull();
        return all;
    };

    EXPECT_TRUE(visibleCellsShowPictures());
    EXPECT_TRUE(view.imageAt(kImages - 1).isNull());
    EXPECT_LT(held(), kImages / 3);

    bar->setValue(bar->maximum());
    QTRY_VERIFY_WITH_TIMEOUT(visibleCellsShowPictures(), 30000);
    EXPECT_FALSE(view.imageAt(kImages - 1).isNull());
    EXPECT_TRUE(view.imageAt(0).isNull());
    EXPECT_LT(held(), kImages / 3);
    saveScreenshot(*window, "chooser_scrolled_to_the_end");

    bar->setValue(0);
    QTRY_VERIFY_WITH_TIMEOUT(visibleCellsShowPictures(), 30000);
    EXPECT_EQ(view.imageAt(0).size(), QSize(64, 48));
    EXPECT_TRUE(view.imageAt(kImages - 1).isNull());
    saveScreenshot(*window, "chooser_scrolled_back");
    EXPECT_TRUE(ui.allAnswered());
}

TEST_F(ChooserWindowTest, NamesThatAreNotUtf8ShowAsLatin1AndGoOutWithTheirOwnBytes) {
    const std::string latin1 = "caf\xE9.jpg";       // "café.jpg" written in Latin-1
    const std::string utf8 = "na\xC3\xAFve.jpg";     // "naïve.jpg", valid UTF-8
    const std::string folder = "d\xE9p";             // "dép" in Latin-1
    write(latin1, chooserfiles::jpegWithThumbnail("", 1));
    write(utf8, chooserfiles::jpegWithThumbnail("", 2));
    write(folder + "/photo.jpg", chooserfiles::jpegWithThumbnail("", 3));

    auto window = open(source);
    waitForLoad(*window);
    const ChooserCells &cells = window->cells();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells.at(0).path, source + "/" + latin1);
    EXPECT_EQ(window->view()->cellText(0), QString::fromUtf8("caf\u00e9.jpg"));
    EXPECT_EQ(window->view()->cellText(1), QString::fromUtf8("na\u00efve.jpg"));
    EXPECT_EQ(window->view()->cellText(2), "photo.jpg");
    EXPECT_FALSE(window->view()->imageAt(0).isNull());
    saveScreenshot(*window, "chooser_latin1_names");

    // The folder row shows "dép" and still finds its files by their bytes.
    selectRow(window->foldersTable(), QString::fromUtf8("d\u00e9p"));
    QTest::mouseClick(window->uncheckFoldersButton(), Qt::LeftButton);
    EXPECT_FALSE(cells.at(2).checked);

    QTest::mouseClick(window->ingestButton(), Qt::LeftButton);
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_EQ(handedOver[0], (Paths{source + "/" + latin1, source + "/" + utf8}));
}

TEST_F(ChooserWindowTest, CameraSourceListsItsFilesAndHandsThemOver) {
    TempFolder card;
    std::filesystem::create_directories(card.file("DCIM/100TEST"));
    ASSERT_TRUE(fvtest::writeBytes(card.file("DCIM/100TEST/IMG_0001.JPG"),
                                   chooserfiles::jpegWithThumbnail("2024:05:06 07:08:09")));
    ASSERT_TRUE(fvtest::writeBytes(card.file("DCIM/100TEST/IMG_0002.JPG"), fvtest::buildJpeg({})));
    keepCameraCodecsLoaded();
    DirectoryCamera camera(card.path(), "Test Camera");

    auto window = open("Device: Test Camera");
    waitForLoad(*window);
    ASSERT_EQ(window->cells().size(), 2u);
    EXPECT_EQ(window->foldersTable()->count(), 1);
    EXPECT_EQ(window->foldersTable()->item(0)->text(), "Test Camera");
    EXPECT_FALSE(window->checkFoldersButton()->isVisible());
    EXPECT_EQ(window->cells().at(0).date, "2024/05/06");
    EXPECT_EQ(window->cells().at(1).date, "unknown");
    EXPECT_EQ(window->view()->imageAt(0).size(), QSize(64, 48));
    saveScreenshot(*window, "chooser_camera");

    QTest::mouseClick(window->chooseButton(), Qt::LeftButton);
    ASSERT_EQ(handedOver.size(), 1u);
    ASSERT_EQ(handedOver[0].size(), 2u);
    EXPECT_EQ(handedOver[0][0].rfind("ptp/", 0), 0u);
    EXPECT_EQ(handedOver[0][0], window->cells().at(0).path);
}

TEST_F(ChooserWindowTest, CancelledLoadKeepsItsCellsAndClosingDuringAReloadIsClean) {
    for (int i = 0; i < 40; ++i) write("img" + std::to_string(100 + i) + ".jpg", chooserfiles::jpegWithThumbnail());
    setGlobalPropInt("ThumbSize", 300);
    ui.queueAlert(2);  // "Override size - set to small?": No
    ui.queueAlert(1);  // the cancelled load

    auto window = std::make_unique<ChooserController>(source, params->Master(), [this](Paths files) {
        handedOver.push_back(std::move(files));
    });
    // Files after the third come slowly, so that Cancel lands mid-load.
    window->loader().setBeforeEachFile([](int index) {
        if (index >= 3) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    });
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(window->cells().size() >= 3 && window->progressWindow() != nullptr, 30000);
    EXPECT_EQ(window->sizePopup()->currentText(), "Medium");
    saveScreenshot(*window->progressWindow(), "chooser_progress");
    QTest::mouseClick(window->progressWindow()->cancelButton(), Qt::LeftButton);
    waitForLoad(*window);
    const size_t loaded = window->cells().size();
    EXPECT_GE(loaded, 3u);
    EXPECT_LT(loaded, 40u);
    ASSERT_EQ(ui.alerts().size(), 2u);
    EXPECT_EQ(ui.alerts()[0].message, "Override size - set to small?");
    EXPECT_EQ(ui.alerts()[1].message, "Loading cancelled by user.");
    EXPECT_EQ(ui.alerts()[1].informativeText, "Not all images will be shown.");
    EXPECT_EQ(window->totalText()->text(), QString("Total: %1").arg(loaded));

    // Large, then close while the reload runs.
    window->sizePopup()->setFocus();
    QTest::keyClick(window->sizePopup(), Qt::Key_Down);
    EXPECT_EQ(getGlobalPropInt("ThumbSize"), 500);
    QTRY_VERIFY_WITH_TIMEOUT(window->cells().size() >= 1, 30000);
    window->close();
    EXPECT_FALSE(window->loader().running());
    window.reset();
    QTest::qWait(50);  // cells posted before the join reach no window
    EXPECT_TRUE(handedOver.empty());
    EXPECT_TRUE(ui.allAnswered());
}

// Holds the loader before file `at` of every load until released (or until
// the window stops the load).  The state is shared with the hook, so a
// loader thread never outlives what it waits on.
class LoadGate {
public:
    LoadGate(ChooserLoader &loader, int at) : state_(std::make_shared<State>()) {
        loader.setBeforeEachFile([state = state_, loader = &loader, at](int index) {
            if (index != at || state->released.load()) return;
            state->held.store(true);
            while (!state->released.load() && !loader->stopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }
    bool held() const { return state_->held.load(); }
    void release() { state_->released.store(true); }
    // For the next load.
    void rearm() {
        state_->held.store(false);
        state_->released.store(false);
    }

private:
    struct State {
        std::atomic<bool> held{false};
        std::atomic<bool> released{false};
    };
    std::shared_ptr<State> state_;
};

TEST_F(ChooserWindowTest, BoxesChangedWhileThumbnailsLoadKeepTheUsersState) {
    for (int i = 0; i < 6; ++i) write("img" + std::to_string(i) + ".jpg", chooserfiles::jpegWithThumbnail("", i + 1));
    auto window = std::make_unique<ChooserController>(source, params->Master(), [this](Paths files) {
        handedOver.push_back(std::move(files));
    });
    window->resize(900, 620);
    LoadGate gate(window->loader(), 3);
    window->show();

    // First load (behind the progress window): untick cell 1 while cells 3
    // to 5 are still to come.
    QTRY_VERIFY_WITH_TIMEOUT(gate.held() && window->cells().size() == 3, 30000);
    QTest::mouseClick(window->view(), Qt::LeftButton, {}, window->view()->checkBoxRect(1).center());
    EXPECT_FALSE(window->cells().at(1).checked);
    gate.release();
    waitForLoad(*window);
    ASSERT_EQ(window->cells().size(), 6u);
    EXPECT_FALSE(window->cells().at(1).checked);
    EXPECT_EQ(window->checkedText()->text(), "Checked: 5");

    // A size change reloads with every cell ticked; cell 0, unticked during
    // that reload, stays unticked.
    gate.rearm();
    window->sizePopup()->setFocus();
    QTest::keyClick(window->sizePopup(), Qt::Key_Down);
    EXPECT_EQ(getGlobalPropInt("ThumbSize"), 300);
    QTRY_VERIFY_WITH_TIMEOUT(gate.held() && window->cells().size() == 3, 30000);
    EXPECT_EQ(window->cells().checkedCount(), 3);
    QTest::mouseClick(window->view(), Qt::LeftButton, {}, window->view()->checkBoxRect(0).center());
    gate.release();
    waitForLoad(*window);
    saveScreenshot(*window, "chooser_unticked_during_reload");

    QTest::mouseClick(window->ingestButton(), Qt::LeftButton);
    ASSERT_EQ(handedOver.size(), 1u);
    Paths expected;
    for (int i = 1; i < 6; ++i) expected.push_back(source + "/img" + std::to_string(i) + ".jpg");
    EXPECT_EQ(handedOver[0], expected);
    EXPECT_TRUE(ui.allAnswered());
}

// Choose or Ingest pressed while thumbnails still load hand over the whole
// listing, not the images shown so far: the chooser waits for the load with
// its progress over it, then hands every checked file over and closes.
// Cancel in that progress hands nothing over and leaves the chooser open
// with what was loaded, said so; Choose then takes what it shows.
TEST_F(ChooserWindowTest, ChoosingWhileThumbnailsLoadWaitsForTheWholeListing) {
    struct Case {
        const char *what;
        bool duringReload;      // after a size change (no progress window until Choose)
        bool ingest;            // Ingest instead of Choose
        bool cancelWhileWaiting;
    };
    const Case cases[] = {
        {"Choose during the first load", false, false, false},
        {"Ingest during a reload", true, true, false},
        {"Choose, then Cancel the load", false, false, true},
    };
    constexpr int kFiles = 8;
    for (int i = 0; i < kFiles; ++i)
        write("img" + std::to_string(i) + ".jpg", chooserfiles::jpegWithThumbnail("", i + 1));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        handedOver.clear();
        setGlobalPropInt("ThumbSize", 160);
        auto window = std::make_unique<ChooserController>(source, params->Master(), [this](Paths files) {
            handedOver.push_back(std::move(files));
        });
        window->resize(900, 620);
        LoadGate gate(window->loader(), 3);
        window->show();
        if (c.duringReload) {
            gate.release();
            waitForLoad(*window);
            gate.rearm();
            window->sizePopup()->setFocus();
            QTest::keyClick(window->sizePopup(), Qt::Key_Down);
        }
        QTRY_VERIFY_WITH_TIMEOUT(gate.held() && window->cells().size() == 3, 30000);
        // The user unticks one of the images shown so far.
        QTest::mouseClick(window->view(), Qt::LeftButton, {}, window->view()->checkBoxRect(1).center());
        QPushButton *pressed = c.ingest ? window->ingestButton() : window->chooseButton();
        QTest::mouseClick(pressed, Qt::LeftButton);

        EXPECT_TRUE(handedOver.empty()) << "nothing is handed over before the listing is whole";
        EXPECT_TRUE(window->isVisible());
        ASSERT_NE(window->progressWindow(), nullptr);
        EXPECT_TRUE(window->progressWindow()->isVisible());
        EXPECT_EQ(window->progressWindow()->windowModality(), Qt::WindowModal);
        EXPECT_FALSE(window->chooseButton()->isEnabled());
        EXPECT_FALSE(window->ingestButton()->isEnabled());
        saveScreenshot(*window, QStringLiteral("chooser_choose_while_loading"));
        saveScreenshot(*window->progressWindow(), QStringLiteral("chooser_choose_while_loading_progress"));

        if (c.cancelWhileWaiting) {
            ui.queueAlert(1);  // the cancelled load
            QTest::mouseClick(window->progressWindow()->cancelButton(), Qt::LeftButton);
            waitForLoad(*window);
            EXPECT_TRUE(handedOver.empty());
            EXPECT_TRUE(window->isVisible());
            ASSERT_FALSE(ui.alerts().empty());
            EXPECT_EQ(ui.alerts().back().message, "Loading cancelled by user.");
            EXPECT_EQ(ui.alerts().back().informativeText, "Not all images will be shown.");
            EXPECT_EQ(window->cells().size(), 3u);
            EXPECT_TRUE(window->chooseButton()->isEnabled());
            // Now the user knows what is shown, Choose takes it.
            QTest::mouseClick(window->chooseButton(), Qt::LeftButton);
            ASSERT_EQ(handedOver.size(), 1u);
            EXPECT_EQ(handedOver[0], (Paths{source + "/img0.jpg", source + "/img2.jpg"}));
            EXPECT_FALSE(window->isVisible());
            continue;
        }
        gate.release();
        waitForLoad(*window);
        ASSERT_EQ(handedOver.size(), 1u);
        Paths expected;
        for (int i = 0; i < kFiles; ++i)
            if (i != 1) expected.push_back(source + "/img" + std::to_string(i) + ".jpg");
        EXPECT_EQ(handedOver[0], expected);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->result(), c.ingest ? 1 : 0);
        EXPECT_EQ(window->progressWindow(), nullptr);
    }
    EXPECT_TRUE(ui.allAnswered());
}

TEST_F(ChooserWindowTest, EscapeOnTheProgressWindowCancelsTheLoad) {
    for (int i = 0; i < 6; ++i) write("img" + std::to_string(i) + ".jpg", chooserfiles::jpegWithThumbnail("", i + 1));
    ui.queueAlert(1);  // the cancelled load
    auto window = std::make_unique<ChooserController>(source, params->Master(), [this](Paths files) {
        handedOver.push_back(std::move(files));
    });
    LoadGate gate(window->loader(), 2);
    window->show();
    QTRY_VERIFY_WITH_TIMEOUT(gate.held() && window->cells().size() == 2 && window->progressWindow() != nullptr,
                             30000);
    QTest::keyClick(window->progressWindow(), Qt::Key_Escape);
    waitForLoad(*window);
    EXPECT_EQ(window->cells().size(), 2u);
    ASSERT_EQ(ui.alerts().size(), 1u);
    EXPECT_EQ(ui.alerts()[0].message, "Loading cancelled by user.");
    EXPECT_EQ(window->progressWindow(), nullptr);
    EXPECT_TRUE(ui.allAnswered());
}

TEST_F(ChooserWindowTest, PortraitPicturesAndTheirFramesStayAboveTheName) {
    write("portrait_with_a_name.tif", chooserfiles::tiffWithStrip(6));  // 120 x 160 once upright
    write("landscape_with_a_name.tif", chooserfiles::tiffWithStrip(1));
    auto window = open(source);
    waitForLoad(*window);
    ASSERT_EQ(window->cells().size(), 2u);
    for (const char *size : {"Small", "Large"}) {
        SCOPED_TRACE(size);
        if (QString(size) == "Large") {
            window->sizePopup()->setFocus();
            QTest::keyClick(window->sizePopup(), Qt::Key_End);
            waitForLoad(*window);
        }
        ChooserView &view = *window->view();
        for (size_t i = 0; i < 2; ++i) {
            // The picture and its 2-point frame inside the cell, above the name.
            const QRect framed = view.pictureRect(i).adjusted(-3, -3, 3, 3);
            EXPECT_TRUE(view.cellRect(i).contains(framed)) << i;
            EXPECT_LT(framed.bottom(), view.nameRect(i).top()) << i;
            EXPECT_FALSE(framed.intersects(view.checkBoxRect(i))) << i;
        }
        ASSERT_EQ(window->cells().at(1).name, "portrait_with_a_name.tif");
        EXPECT_GT(view.pictureRect(1).height(), view.pictureRect(1).width());
        // Drawn as laid out: no picture colour (red or blue) and no frame
        // green among the name's rows.
        const QImage drawn = view.grab().toImage();
        const QRect name = view.nameRect(1);
        int foreign = 0;
        for (int y = name.top(); y <= name.bottom(); ++y)
            for (int x = name.left() + 1; x < name.right(); ++x) {
                const QColor c = drawn.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 80) ++foreign;
                if (c.blue() > 150 && c.green() < 80) ++foreign;
                if (c.green() > 150 && c.red() < 80) ++foreign;
            }
        EXPECT_EQ(foreign, 0);
        saveScreenshot(*window, QStringLiteral("chooser_portrait_") + size);
    }
    EXPECT_TRUE(ui.allAnswered());
}

}  // namespace
