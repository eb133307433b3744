// The source window on fixture volumes and libgphoto2's directory camera.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "app/sources/ImageSourceController.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/app/sources/keep_camera_codecs.h"
#include "tests/support/directory_camera.h"
#include "tests/support/temp_folder.h"
#include "tests/support/volume_fixture.h"

namespace {

// Clicks through the source window over described disks and mounts, and checks the rows it lists
// and the result and selection it leaves. SetUp describes two card volumes and a plain one; a test
// then arranges their folders, calls volumes.install() and builds the window. The wait hook has to
// be set before setImgCapture, because the sources are looked up within that call. The label with
// quotes and blanks has to come through whole, both as row text and as part of a path.
const std::string kQuotedLabel = "B \"big\" 'card'";

class ImageSourceTest : public ::testing::Test {
protected:
    // Disk and mount numbers have to fit together: disk 8:16 has two partitions, mounted as 8:17
    // and 8:18, and disk 8:32 has one, mounted as 8:33. Both cards thus belong to the Generic
    // Reader named in their rows.
    void SetUp() override {
        volumes.addDisk({"sdb", 8, 16, "Generic", "Reader", "", true, true}, 2);
        volumes.addDisk({"sdc", 8, 32, "Kingston", "Stick", "", true, true}, 1);
        cardA = volumes.folder("A");
        cardB = volumes.folder(kQuotedLabel);
        plain = volumes.folder("Plain");
        // DCIM is what makes a volume a card here: Plain is mounted like the others but gets no
        // such folder, and must not be listed.
        for (const std::string &card : {cardA, cardB}) std::filesystem::create_directories(card + "/DCIM");
        // Mounted out of name order.
        volumes.addMount(8, 18, "/", cardB, "vfat", "/dev/sdb2");
        volumes.addMount(8, 17, "/", cardA, "vfat", "/dev/sdb1");
        volumes.addMount(8, 33, "/", plain, "vfat", "/dev/sdc1");
    }

    static QStringList rows(const ImageSourceController &window) {
        QStringList texts;
        for (int row = 0; row < window.sourcesTable()->count(); ++row) texts << window.sourcesTable()->item(row)->text();
        return texts;
    }

    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list itself. The row must exist, as item() returns null past the end.
    static void clickRow(ImageSourceController &window, int row) {
        QListWidget *table = window.sourcesTable();
        const QRect rect = table->visualItemRect(table->item(row));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    }

    ScriptedUi ui;
    VolumeFixture volumes;
    std::string cardA, cardB, plain;
};

TEST_F(ImageSourceTest, ListsCardsByNameThenCamerasAndAnswersWithMountPoints) {
    volumes.install();
    TempFolder cameraFiles;
    std::filesystem::create_directories(cameraFiles.path() + "/DCIM/100TEST");
    keepCameraCodecsLoaded();
    DirectoryCamera camera(cameraFiles.path(), "Test Camera");

    ImageSourceController window;
    int waits = 0;
    window.setWaitForCards([&] { ++waits; });
    window.setImgCapture(ImgCapture::defaultImgCapture());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QStringList shown = rows(window);
    // Three cards and volumes plus a camera make four sources, but Plain drops out. The assert
    // stops the test before the indexing below could run past the list.
    ASSERT_EQ(shown.size(), 3) << shown.join(" | ").toStdString();
    EXPECT_EQ(shown[0], "Card: A (Generic Reader)");
    EXPECT_EQ(shown[1], QString::fromStdString("Card: " + kQuotedLabel + " (Generic Reader)"));
    EXPECT_EQ(shown[2], "Device: Test Camera");
    EXPECT_EQ(waits, 0);
    saveScreenshot(window, "image_source_cards_and_camera");

    // Choose on the second row answers with B's own mount point.
    clickRow(window, 1);
    QTest::mouseClick(window.chooseButton(), Qt::LeftButton);
    EXPECT_EQ(window.result(), 1);
    // A card answers with the DCIM folder inside its mount point, while the camera further down
    // answers with its row text.
    EXPECT_EQ(window.selection(), std::optional<std::string>(cardB + "/DCIM"));

    // A double click on the camera row acts as Choose.
    window.show();
    QListWidget *table = window.sourcesTable();
    const QPoint cameraRow = table->visualItemRect(table->item(2)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cameraRow);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, cameraRow);
    EXPECT_EQ(window.result(), 1);
    EXPECT_EQ(window.selection(), std::optional<std::string>("Device: Test Camera"));
}

TEST_F(ImageSourceTest, OtherCancelRefreshAndTheWaitWithoutCards) {
    // Only the volume without DCIM is mounted.
    std::filesystem::remove_all(cardA + "/DCIM");
    std::filesystem::remove_all(cardB + "/DCIM");
    volumes.install();

    ImageSourceController window;
    int waits = 0;
    // One wait that finds a button enabled turns this false for good. With no wait at all it would
    // stay true, so the number of waits is checked too.
    bool buttonsOffWhileWaiting = true;
    window.setWaitForCards([&] {
        ++waits;
        buttonsOffWhileWaiting = buttonsOffWhileWaiting && !window.chooseButton()->isEnabled() &&
                                 !window.otherButton()->isEnabled() && !window.cancelButton()->isEnabled();
    });
    window.setImgCapture(nullptr);
    EXPECT_EQ(window.sourcesTable()->count(), 0);
    EXPECT_EQ(waits, 2);
    EXPECT_TRUE(buttonsOffWhileWaiting);
    EXPECT_TRUE(window.otherButton()->isEnabled());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    saveScreenshot(window, "image_source_empty");

    // Other with a cancelled picker: a choice was made, but of nothing.
    ui.queueFolders({});
    QTest::mouseClick(window.otherButton(), Qt::LeftButton);
    // The result is 1 although the picker gave nothing, so a caller has to look at selection() as
    // well.
    EXPECT_EQ(window.result(), 1);
    EXPECT_FALSE(window.selection().has_value());
    ASSERT_EQ(ui.picks().size(), 1u);
    EXPECT_EQ(ui.picks()[0].prompt, "Choose source");

    // Other with a folder answers with it.
    window.show();
    // The test does not create this folder: the picked path is answered as it stands, blank
    // included.
    ui.queueFolders({"/tmp/shoot one"});
    QTest::mouseClick(window.otherButton(), Qt::LeftButton);
    EXPECT_EQ(window.selection(), std::optional<std::string>("/tmp/shoot one"));

    // A card inserted meanwhile shows after Refresh; Cancel ends with 0.
    std::filesystem::create_directories(cardA + "/DCIM");
    window.show();
    QTest::mouseClick(window.refreshButton(), Qt::LeftButton);
    // B's DCIM is still gone, so A stands alone.
    EXPECT_EQ(rows(window), QStringList{"Card: A (Generic Reader)"});
    EXPECT_EQ(waits, 2);  // a card was found: no wait
    QTest::mouseClick(window.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(window.result(), 0);
    EXPECT_TRUE(ui.allAnswered());
}

}  // namespace
