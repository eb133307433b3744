// The main window's Choose: the source window (Other, a picked folder), then
// the chooser, whose checked files become the pending list.
#include <QDialog>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/main/FVTop.h"
#include "app/sources/ChooserController.h"
#include "app/sources/ChooserView.h"
#include "app/sources/ImageSourceController.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "tests/app/tools/tool_test_env.h"
#include "tests/app/sources/keep_camera_codecs.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/directory_camera.h"
#include "tests/support/volume_fixture.h"

namespace {

class FVTopChooseTest : public fvtest::CatalogTest {
protected:
    FVTopChooseTest() : env("UTC") {}
    void SetUp() override {
        CatalogTest::SetUp();
        openCatalog();
    }
    ToolWindowEnv env;
};

TEST_F(FVTopChooseTest, OtherFolderThenCheckedFilesBecomeThePendingList) {
    VolumeFixture volumes;  // no volume at all
    volumes.install();
    env.temp.makeFolder("shoot");
    env.temp.makeFolder("shoot/sub");
    for (const char *name : {"shoot/a.jpg", "shoot/b.jpg", "shoot/sub/c.jpg"}) env.temp.write(name, "not an image");

    FVTop top;
    // Made after the main window, so that it is the shared camera access.
    keepCameraCodecsLoaded();
    TempFolder cameraFiles;
    DirectoryCamera camera(cameraFiles.path(), "Test Camera");
    top.params()->Master()->PropPutStr("CardFolder", 0, "[user choice]");
    env.ui.queueModal([&](QDialog &dialog) {
        auto &sources = dynamic_cast<ImageSourceController &>(dialog);
        EXPECT_EQ(sources.sourcesTable()->count(), 1);
        env.ui.queueFolders({QString::fromStdString(env.temp.file("shoot"))});
        QTest::mouseClick(sources.otherButton(), Qt::LeftButton);
        return sources.result();
    });
    env.ui.queueModal([](QDialog &dialog) {
        auto &chooser = dynamic_cast<ChooserController &>(dialog);
        if (!QTest::qWaitFor([&] { return chooser.loadFinished(); }, 30000)) return -1;
        // Uncheck the second cell by its box, then Choose.
        QTest::mouseClick(chooser.view(), Qt::LeftButton, {}, chooser.view()->checkBoxRect(1).center());
        QTest::mouseClick(chooser.chooseButton(), Qt::LeftButton);
        return chooser.result();
    });
    top.choose();
    EXPECT_TRUE(env.ui.allAnswered());
    EXPECT_TRUE(top.hasPendingFiles());
}

}  // namespace
