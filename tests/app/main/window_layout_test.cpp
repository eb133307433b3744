// The main window on a laptop screen: it can be made small enough for a
// 1366 x 768 screen with a desktop panel, and then every control of its
// bottom row is inside it.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/main/FVTop.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/app/scripted_ui.h"

TEST(MainWindowLayoutTest, FitsALaptopScreenWithEveryBottomControlInside) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    ScriptedUi ui;
    auto top = home.start();
    QMainWindow *window = top->window();
    const QSize smallest = window->minimumSizeHint().expandedTo(window->minimumSize());
    EXPECT_LE(smallest.width(), 1366);
    EXPECT_LE(smallest.height(), 720);

    window->resize(1366, 720);
    QApplication::processEvents();
    ASSERT_EQ(window->size(), QSize(1366, 720));
    const auto &w = top->widgets();
    QWidget *const controls[] = {w.status, w.buttonStart, w.buttonChoose, w.buttonCards, w.buttonEject, w.textView};
    for (QWidget *control : controls) {
        const QRect inWindow(control->mapTo(window, QPoint(0, 0)), control->size());
        EXPECT_TRUE(control->isVisible()) << control->metaObject()->className();
        EXPECT_TRUE(window->rect().contains(inWindow))
            << control->metaObject()->className() << " at " << inWindow.y() << "+" << inWindow.height();
    }
    saveScreenshot(*window, QStringLiteral("main_window_1366x720"));
    EXPECT_TRUE(ui.allAnswered());
}
