// The main window's tool commands open the tool windows and take back what
// the client manager and the multi-camera window hand over.
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "app/main/FVTop.h"
#include "app/tools/DatabaseController.h"
#include "app/tools/MultiCameraController.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/presets/FVParams.h"
#include "share/FVP/presets/FVPreset.h"
#include "tests/app/tools/tool_test_env.h"
#include "tests/support/catalog_fixture.h"

namespace {

class FVTopToolsTest : public fvtest::CatalogTest {
protected:
    FVTopToolsTest() : env("UTC") {}
    void SetUp() override {
        CatalogTest::SetUp();
        openCatalog();
    }
    ToolWindowEnv env;
};

}  // namespace

TEST_F(FVTopToolsTest, CommandsOpenOneWindowEachAndTakeBackTheirResults) {
    ASSERT_TRUE(DbAddClient(nullptr, nullptr, true, nullptr, "Acme", nullptr));
    FVTop top;
    EXPECT_FALSE(top.isDatabaseWindowVisible());
    top.showDataPanel("Ingestions", nullptr);
    top.viewIngestions();
    const auto catalogs = top.window()->findChildren<DatabaseController *>();
    ASSERT_EQ(catalogs.size(), 1);
    EXPECT_EQ(catalogs.front()->currentTable(), "Ingestions");
    EXPECT_TRUE(top.isDatabaseWindowVisible());

    // The manager's choice becomes the main window's and the Master's.
    env.ui.queueModal([](QDialog &dialog) {
        auto *clients = dialog.findChild<QTableWidget *>("tvClients");
        QTest::mouseClick(clients->viewport(), Qt::LeftButton, Qt::NoModifier,
                          clients->visualItemRect(clients->item(0, 0)).center());
        QTest::mouseClick(dialog.findChild<QPushButton *>("btnClose"), Qt::LeftButton);
        return dialog.result();
    });
    top.showClient("Client_001", "Project_001");
    EXPECT_EQ(top.currentClient(), "Acme");
    EXPECT_EQ(top.currentProject(), "Project_002");
    EXPECT_STREQ(top.params()->Master()->PropGetStr("LastDB_Client", 0, ""), "Acme");

    // Re-Ingest hands its files to the main window.
    env.temp.makeFolder("shoot/cam1");
    env.temp.write("shoot/cam1/IMG_0001.JPG", "bytes");
    top.showMultiCamera();
    top.showMultiCamera();
    const auto multi = top.window()->findChildren<MultiCameraController *>();
    ASSERT_EQ(multi.size(), 1);
    EXPECT_TRUE(top.isMultiCameraWindowVisible());
    env.ui.queueFolders({QString::fromStdString(env.temp.file("shoot/cam1"))});
    QTest::mouseClick(multi.front()->findChild<QPushButton *>("buttonChoose"), Qt::LeftButton);
    EXPECT_FALSE(top.hasPendingFiles());
    // Go hands the files over and starts the ingestion at once; this
    // catalog names no card, so the start ends early and frees the list.
    QTest::mouseClick(multi.front()->findChild<QPushButton *>("buttonGo"), Qt::LeftButton);
    EXPECT_NE(env.host.resultsText().find("Beginning..."), std::string::npos) << env.host.resultsText();
    EXPECT_FALSE(top.hasPendingFiles());
    EXPECT_TRUE(env.ui.allAnswered());
}
