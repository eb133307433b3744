// The main window on a laptop screen: it can be made small enough for a
// 1366 x 768 screen with a desktop panel, and then every control of its
// bottom row is inside it; its first place keeps the frame a window manager
// draws around it within the screen's free area.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include "app/main/FVTop.h"
#include "app/main/FirstWindowGeometry.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"

// Checks the main window's geometry both on the live window and as plain arithmetic. Two tests
// start the application through AppHome and compare widget rectangles, in window or global
// coordinates, with the area that must hold them. The test between them needs no window: it feeds
// made-up free areas and frame margins to first_window::insideGeometry and has frameFits judge the
// result. The live tests set the default before home.start() and take a screenshot once their
// geometry checks are done.
TEST(MainWindowLayoutTest, FitsALaptopScreenWithEveryBottomControlInside) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    ScriptedUi ui;
    auto top = home.start();
    QMainWindow *window = top->window();
    // Takes the larger of the layout's hint and the explicit minimum in each direction, so neither
    // can hide a window that is too big. The 720 leaves 48 of the 768 rows for panel and title
    // bar.
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
    EXPECT_LE(smallest.width(), 1366);
    EXPECT_LE(smallest.height(), 720);

    // Qt raises a requested size to the widget's minimum, so the exact size is asserted after the
    // events are handled; the rectangles below mean nothing at another size.
    window->resize(1366, 720);
    QApplication::processEvents();
    ASSERT_EQ(window->size(), QSize(1366, 720));
    const auto &w = top->widgets();
    QWidget *const controls[] = {w.status, w.buttonStart, w.buttonChoose, w.buttonCards, w.buttonEject, w.textView};
    for (QWidget *control : controls) {
        // A control's own position is relative to its parent, so it is mapped up to the window
        // before the comparison.
        const QRect inWindow(control->mapTo(window, QPoint(0, 0)), control->size());
        EXPECT_TRUE(control->isVisible()) << control->metaObject()->className();
        EXPECT_TRUE(window->rect().contains(inWindow))
            << control->metaObject()->className() << " at " << inWindow.y() << "+" << inWindow.height();
    }
    saveScreenshot(*window, QStringLiteral("main_window_1366x720"));
    EXPECT_TRUE(ui.allAnswered());
}

TEST(MainWindowLayoutTest, FirstPlaceKeepsTheWholeFrameWithinTheScreensFreeArea) {
    struct Case {
        const char *name;
        QRect freeArea;
        QMargins frame;
        QSize inside;
    };
    // Expected sizes are 1150 x 900 cut down to the free area less the frame: 768 - 21 - 5 = 742
    // rows in the second case, and 1024 - 4 - 4 = 1016 by 600 - 32 - 8 = 560 in the last.
    const Case cases[] = {
        {"1366 x 768, a 20 px title bar", QRect(0, 0, 1366, 768), QMargins(0, 20, 0, 0), QSize(1150, 748)},
        {"1366 x 768, title bar and borders", QRect(0, 0, 1366, 768), QMargins(1, 21, 1, 5), QSize(1150, 742)},
        {"1366 x 768 with a 32 px panel at the bottom", QRect(0, 0, 1366, 736), QMargins(1, 21, 1, 1),
         QSize(1150, 714)},
        {"1366 x 768 with a 27 px panel at the top", QRect(0, 27, 1366, 741), QMargins(1, 21, 1, 1),
         QSize(1150, 719)},
        {"no window manager", QRect(0, 0, 1366, 768), QMargins(), QSize(1150, 768)},
        {"a large screen right of a laptop's", QRect(1366, 0, 2560, 1400), QMargins(2, 30, 2, 2),
         QSize(1150, 900)},
        {"a screen narrower than the window", QRect(0, 0, 1024, 600), QMargins(4, 32, 4, 8), QSize(1016, 560)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect inside = first_window::insideGeometry(c.freeArea, c.frame);
        EXPECT_EQ(inside.size(), c.inside);
        // The result excludes the frame, so the margins are added back before it is held against
        // the free area.
        EXPECT_TRUE(c.freeArea.contains(inside.marginsAdded(c.frame)));
        EXPECT_TRUE(first_window::frameFits(inside, c.frame, c.freeArea));
    }
}

// As it first shows, before anyone moves or resizes it: the window with the
// frame the platform draws around it, and so its bottom row, on the screen.
TEST(MainWindowLayoutTest, FirstShownTheWindowWithItsFrameAndItsBottomRowLieInTheScreensFreeArea) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    ScriptedUi ui;
    auto top = home.start();
    QMainWindow *window = top->window();
    const QRect freeArea = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    // Without a frame the next check would only prove that the contents fit, so the test stops
    // here.
    ASSERT_NE(frame, window->geometry()) << "the platform draws no frame";
    EXPECT_TRUE(freeArea.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << " x "
                                          << frame.height() << " on " << freeArea.width() << " x " << freeArea.height();
    const auto &w = top->widgets();
    for (QWidget *control : {static_cast<QWidget *>(w.status), static_cast<QWidget *>(w.buttonChoose),
                             static_cast<QWidget *>(w.buttonCards), static_cast<QWidget *>(w.buttonEject),
                             static_cast<QWidget *>(w.buttonStart)}) {
        // Global coordinates, because the screen's free area is given in them too.
        const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
        EXPECT_TRUE(freeArea.contains(onScreen)) << control->metaObject()->className() << " at " << onScreen.y();
    }
    saveScreenshot(*window, QStringLiteral("main_window_first_shown"));
    EXPECT_TRUE(ui.allAnswered());
}
