// The Tools menu's windows as a user meets them: the catalog and the
// multi-camera window exist once and come back when chosen again, the macro
// lab stays shut while Alt is held, and the windows left open at quit open
// again at the next start.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "app/main/FVTop.h"
#include "app/tools/DatabaseController.h"
#include "app/tools/ExamineController.h"
#include "app/tools/MacroLabController.h"
#include "app/tools/MultiCameraController.h"
#include "share/platform/userdefaults.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"
#include "tests/support/app/widget_clicks.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/temp_folder.h"

namespace {

// Drives the main window's menu actions and checks which tool windows then exist, are visible, and
// what they show. Each test starts the application with home.start(), triggers actions through
// chooseMenuItem and looks the windows up again as children of the main window; examine windows
// are sought among the top-level widgets instead. Answers to file and folder choosers are queued
// in ui before the action that asks for them, and each test ends by checking that none is left
// over. The restart test depends on one home serving several starts, since the stored visibility
// flags live there.
void chooseMenuItem(FVTop &top, const char *title) {
    // findChild matches the object name, so the title passed in has to equal the action's object
    // name, dots included, as in "Examine...".
    QAction *action = top.window()->findChild<QAction *>(QString::fromUtf8(title));
    // A failed ASSERT returns from this helper but not from the test that called it, so the caller
    // carries on with its own checks.
    ASSERT_NE(action, nullptr) << title;
    ASSERT_TRUE(action->isEnabled()) << title;
    action->trigger();
    QApplication::processEvents();
}

// Searches the main window's children recursively, shown or hidden, so a window that was closed
// but not deleted is still counted.
template <typename Window>
QList<Window *> windowsOf(FVTop &top) {
    return top.window()->findChildren<Window *>();
}

// The size is tested first so that front() is not reached on an empty list. A single hidden window
// gives false, and so do two visible ones.
template <typename Window>
bool oneVisible(FVTop &top) {
    const QList<Window *> windows = windowsOf<Window>(top);
    return windows.size() == 1 && windows.front()->isVisible();
}

// The visibility test leaves out examine windows that were closed but are still waiting to be
// deleted.
QList<ExamineController *> examineWindows() {
    QList<ExamineController *> windows;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *examine = qobject_cast<ExamineController *>(widget); examine && examine->isVisible())
            windows << examine;
    return windows;
}

// A home whose first-start warning is already counted down.
class MenuWindowsTest : public ::testing::Test {
protected:
    // The members are constructed by the time this body runs, so home can be written to, and the
    // value is stored before the test body calls home.start().
    MenuWindowsTest() { home.setDefault("IncompatibilityWarning", "7"); }
    // home and ui outlive the top that is local to each test body, so the application is gone
    // before either of them is destroyed.
    AppHome home;
    ScriptedUi ui;
};

}  // namespace

TEST_F(MenuWindowsTest, CatalogChosenAgainBringsTheSameWindowBackOnItsIngestions) {
    auto top = home.start();
    chooseMenuItem(*top, "Catalog");
    ASSERT_TRUE(oneVisible<DatabaseController>(*top));
    // Kept to compare addresses further down: the window brought back has to be this very object,
    // not a new one like it.
    DatabaseController *catalog = windowsOf<DatabaseController>(*top).front();
    auto *tables = catalog->findChild<QComboBox *>(QStringLiteral("popupTableNames"));
    EXPECT_EQ(catalog->currentTable(), "Ingestions");
    EXPECT_EQ(tables->currentText(), "Ingestions");

    // The user looks at another table, then closes the window.
    ASSERT_TRUE(chooseInPopup(tables, QStringLiteral("Clients")));
    ASSERT_EQ(catalog->currentTable(), "Clients");
    catalog->close();
    ASSERT_FALSE(catalog->isVisible());

    chooseMenuItem(*top, "Catalog");
    // Chosen twice on purpose: the first choice meets a closed window, the second a visible one,
    // and neither may add another.
    chooseMenuItem(*top, "Catalog");
    ASSERT_TRUE(oneVisible<DatabaseController>(*top));
    EXPECT_EQ(windowsOf<DatabaseController>(*top).front(), catalog);
    // The window was closed on "Clients", so "Ingestions" here shows that choosing the menu item
    // resets the table instead of bringing back the last one.
    EXPECT_EQ(catalog->currentTable(), "Ingestions");
    EXPECT_EQ(tables->currentText(), "Ingestions");
    EXPECT_EQ(QApplication::activeWindow(), catalog);
    saveScreenshot(*catalog, QStringLiteral("menu_catalog_chosen_again"));
    EXPECT_TRUE(ui.allAnswered());
}

TEST_F(MenuWindowsTest, MultiCameraBeforeAnyIngestionChoosesFromTheTopFolder) {
    auto top = home.start();
    // The precondition for the "/" expected below: no primary folder is known yet that the chooser
    // could start from.
    ASSERT_TRUE(top->lastPrimaryFolder().empty());
    chooseMenuItem(*top, "Multi-Camera");
    chooseMenuItem(*top, "Multi-Camera");
    ASSERT_TRUE(oneVisible<MultiCameraController>(*top));
    MultiCameraController *multi = windowsOf<MultiCameraController>(*top).front();
    saveScreenshot(*multi, QStringLiteral("menu_multi_camera_first"));

    ui.queueFolders({});  // the user only looks, then cancels
    QTest::mouseClick(multi->findChild<QPushButton *>(QStringLiteral("buttonChoose")), Qt::LeftButton);
    ASSERT_EQ(ui.picks().size(), 1u);
    EXPECT_EQ(ui.picks().back().startFolder, "/");
    EXPECT_TRUE(ui.allAnswered());
}

TEST_F(MenuWindowsTest, MacroLabChosenWithAltHeldOpensNothing) {
    auto top = home.start();
    ui.holdModifiers(Qt::AltModifier);
    chooseMenuItem(*top, "Macro Lab");
    // Checks that no window was even created. After the close further down only visibility can be
    // checked, because the object exists by then.
    EXPECT_TRUE(windowsOf<MacroLabController>(*top).isEmpty());

    // Without Alt it opens, once however often it is chosen.
    ui.holdModifiers(Qt::NoModifier);
    chooseMenuItem(*top, "Macro Lab");
    chooseMenuItem(*top, "Macro Lab");
    ASSERT_TRUE(oneVisible<MacroLabController>(*top));
    MacroLabController *lab = windowsOf<MacroLabController>(*top).front();
    saveScreenshot(*lab, QStringLiteral("menu_macro_lab"));

    // Closed, then chosen with Alt: it stays closed.
    lab->close();
    ui.holdModifiers(Qt::AltModifier);
    chooseMenuItem(*top, "Macro Lab");
    // Reads lab after close(), which relies on closing to hide this window and not delete it.
    EXPECT_FALSE(lab->isVisible());
    EXPECT_TRUE(ui.allAnswered());
}

TEST_F(MenuWindowsTest, ToolWindowsOpenAtQuitOpenAgainAtTheNextStart) {
    // Takes top by reference because it replaces the object. The captured home is the same for
    // both runs, which is how the second run finds what the first one stored.
    auto quitAndRestart = [this](std::unique_ptr<FVTop> &top) {
        chooseMenuItem(*top, "Quit");
        ASSERT_TRUE(top->quitCleanupDone());
        ASSERT_FALSE(top->window()->isVisible());
        // Destroys the old instance before the new one is built. Assigning home.start() directly
        // would construct the second while the first was still alive.
        top.reset();
        top = home.start();
    };

    auto top = home.start();
    EXPECT_TRUE(windowsOf<DatabaseController>(*top).isEmpty());
    EXPECT_TRUE(windowsOf<MultiCameraController>(*top).isEmpty());
    chooseMenuItem(*top, "Catalog");
    chooseMenuItem(*top, "Multi-Camera");

    // Both open at quit: both open again.
    quitAndRestart(top);
    // The "?" stands for a missing key, so a flag that was not written fails the check whether "1"
    // or "0" is expected.
    EXPECT_EQ(processUserDefaults().get("DatabaseVisible").value_or("?"), "1");
    EXPECT_EQ(processUserDefaults().get("MultiCameraVisible").value_or("?"), "1");
    ASSERT_TRUE(oneVisible<DatabaseController>(*top));
    EXPECT_EQ(windowsOf<DatabaseController>(*top).front()->currentTable(), "Ingestions");
    ASSERT_TRUE(oneVisible<MultiCameraController>(*top));
    saveScreenshot(*windowsOf<DatabaseController>(*top).front(), QStringLiteral("menu_catalog_reopened"));

    // The catalog closed by the user before quitting stays closed.
    windowsOf<DatabaseController>(*top).front()->close();
    quitAndRestart(top);
    EXPECT_EQ(processUserDefaults().get("DatabaseVisible").value_or("?"), "0");
    // Not merely hidden: a window stored as "0" is not created at the start at all, while the
    // multi-camera window, left open, returns.
    EXPECT_TRUE(windowsOf<DatabaseController>(*top).isEmpty());
    EXPECT_TRUE(oneVisible<MultiCameraController>(*top));

    // And the multi-camera window likewise.
    windowsOf<MultiCameraController>(*top).front()->close();
    quitAndRestart(top);
    EXPECT_TRUE(windowsOf<DatabaseController>(*top).isEmpty());
    EXPECT_TRUE(windowsOf<MultiCameraController>(*top).isEmpty());
    EXPECT_TRUE(ui.allAnswered());
}

TEST_F(MenuWindowsTest, ExamineOpensAWindowForEveryFileChosenAndACancelRemembersNothing) {
    auto top = home.start();
    TempFolder photos;
    photos.makeFolder("day1");
    for (const char *name : {"day1/a.jpg", "day1/b.jpg"}) {
        const fvtest::Bytes jpeg = fvtest::buildJpeg({});
        photos.write(name, std::string(jpeg.begin(), jpeg.end()));
    }
    const QString a = QString::fromStdString(photos.file("day1/a.jpg"));
    const QString b = QString::fromStdString(photos.file("day1/b.jpg"));

    ui.queueFiles({});  // cancelled: nothing opens
    chooseMenuItem(*top, "Examine...");
    EXPECT_TRUE(examineWindows().isEmpty());
    ui.queueFiles({a});
    chooseMenuItem(*top, "Examine...");
    ui.queueFiles({});  // cancelled again: the last file chosen stays remembered
    chooseMenuItem(*top, "Examine...");
    ui.queueFiles({b});
    chooseMenuItem(*top, "Examine...");

    const QList<ExamineController *> windows = examineWindows();
    // An EXPECT, so the chooser requests below are still checked when the count is wrong; the
    // screenshot therefore guards against an empty list.
    EXPECT_EQ(windows.size(), 2);
    ASSERT_EQ(ui.picks().size(), 4u);
    for (const PickRequest &pick : ui.picks()) {
        EXPECT_EQ(pick.prompt, "Choose file");
        EXPECT_EQ(pick.message, "Choose image file to be examined.");
        EXPECT_FALSE(pick.multiple);
        EXPECT_FALSE(pick.canCreateFolders);
    }
    // Requests 0 and 1 came before a file had been chosen, so they have no start folder. Request 2
    // follows a.jpg and starts in day1. Request 3 follows a cancel and still starts in day1, so
    // the cancel did not clear the folder.
    EXPECT_TRUE(ui.picks()[0].startFolder.isEmpty());
    EXPECT_TRUE(ui.picks()[1].startFolder.isEmpty());
    EXPECT_EQ(ui.picks()[2].startFolder.toStdString(), photos.file("day1"));
    EXPECT_EQ(ui.picks()[3].startFolder.toStdString(), photos.file("day1"));
    if (!windows.isEmpty()) saveScreenshot(*windows.back(), QStringLiteral("menu_examine_second"));
    for (ExamineController *window : windows) window->close();
    // Delivers deletions queued by deleteLater(), so examine windows that delete themselves on
    // closing are gone before photos and top are destroyed.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ui.allAnswered());
}
