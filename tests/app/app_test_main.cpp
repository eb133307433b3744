// The window tests' main: one QApplication for every test, offscreen unless
// the caller chose a platform, and the numeric locale the core expects.
#include <QApplication>

#include <clocale>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    setlocale(LC_NUMERIC, "C");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
