// The application's shell host: worker text keeps call order, and a worker
// never waits for the main thread.
#include <QApplication>

#include <thread>

#include <gtest/gtest.h>

#include "app/main/FVTop.h"
#include "share/shell/shell.h"
#include "tests/support/app/app_home.h"
#include "tests/support/app/scripted_ui.h"

TEST(QtShellHostTest, AWorkersTextBetweenMainThreadWritesKeepsCallOrderInViewAndLog) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    ScriptedUi ui;
    auto top = home.start();
    writeLog(nullptr);

    writeLog("one\n");
    std::thread worker([] {
        writeLog("two ");
        writeLog("and a half\n");
    });
    worker.join();
    // The worker's text waits in the queue; the next main-thread write
    // delivers it first.
    EXPECT_EQ(top->resultsText(), "one\n");
    writeLog("three\n");
    EXPECT_EQ(top->resultsText(), "one\ntwo and a half\nthree\n");
    QApplication::processEvents();
    EXPECT_EQ(top->resultsText(), "one\ntwo and a half\nthree\n");

    const std::string log = home.logText();
    const size_t one = log.find("]: one\n");
    const size_t two = log.find("]: two and a half\n");
    const size_t three = log.find("]: three\n");
    ASSERT_NE(one, std::string::npos);
    ASSERT_NE(two, std::string::npos);
    ASSERT_NE(three, std::string::npos);
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);

    // Text from a worker alone reaches the view through the event loop.
    std::thread([] { writeLog("four\n"); }).join();
    QApplication::processEvents();
    EXPECT_TRUE(top->resultsText().endsWith("four\n"));
}

TEST(QtShellHostTest, AWorkersAlertIsQueuedAndItsQuestionAnsweredNoWithoutWaiting) {
    AppHome home;
    home.setDefault("IncompatibilityWarning", "7");
    ScriptedUi ui;
    auto top = home.start();

    int answer = -1;
    std::thread worker([&answer] {
        ShowAlert("Card is write-protected.");
        answer = ShowConfirmDialog("Replace the file?");
    });
    worker.join();  // returns although the main thread has not run its loop
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(ui.alerts().empty());
    EXPECT_NE(home.logText().find("Replace the file?"), std::string::npos);

    ui.queueAlert(1);
    QApplication::processEvents();
    ASSERT_EQ(ui.alerts().size(), 1u);
    EXPECT_EQ(ui.alerts()[0].message, "Card is write-protected.");
}
