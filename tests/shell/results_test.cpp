/*
 * Follows results text from writeLog to the two places it ends up: the host's view and the log
 * file. Texts wait in a queue, the host is told through resultsWaiting, and shell_deliver_results
 * hands them over in order; the log gets only completed lines. Some tests replace resultsWaiting
 * to hold the delivery back or move it to another thread. The queue, the unfinished line and the
 * log settings belong to the process, so tests reset them or leave them empty.
 */
#include "share/shell/shell.h"

#include "share/util/logfmt.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The messages of the log's lines, without their time and process prefix,
// leaving out the lines the log writes about itself.
std::vector<std::string> logMessages(const std::string &path)
{
    std::istringstream in(TempFolder::read(path));
    std::vector<std::string> messages;
    // Entries may hold line feeds; an entry begins with a line whose prefix ends in "]: ".
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find("]: ");
        if (line.empty()) {
            continue;
        }
        // A line opens an entry only if it begins with "2" and holds "]: ". Other lines are joined
        // to the entry before, so a message "x\ny" comes back as one string. A test text that
        // looks like such a prefix would be split in two.
        if (start == std::string::npos || line.compare(0, 1, "2") != 0) {
            if (!messages.empty()) {
                messages.back() += "\n" + line;
            }
            continue;
        }
        std::string message = line.substr(start + 3);
        if (message.rfind("Log file ", 0) == 0) {
            continue;
        }
        messages.push_back(message);
    }
    return messages;
}

class ResultsText : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first to drop the path and state of an earlier test, whose folder is
        // gone by now.
        logfmt_reset_for_tests();
        logfmt_enable(true);
        logfmt_setpath(logPath().c_str());
    }
    void TearDown() override { logfmt_reset_for_tests(); }
    std::string logPath() const { return folder.file("fv_log.txt"); }

    TempFolder folder;
    FakeShellHost host;
};

TEST_F(ResultsText, CompletedLinesReachTheLogOnce)
{
    // The view gets each piece as it comes, the log only what a line feed has completed: "a", "b",
    // "\n" make one entry "ab", and "waits" makes none. Line feeds around a text are trimmed for
    // the log, those inside it stay.
    struct Case {
        std::vector<const char *> writes;
        std::string shown;
        std::vector<std::string> logged;
    } cases[] = {
        {{"a", "b", "\n"}, "ab\n", {"ab"}},
        {{"\n\n"}, "\n\n", {}},
        {{"x\ny\n"}, "x\ny\n", {"x\ny"}},
        {{"\n\nBeginning...\n\n"}, "\n\nBeginning...\n\n", {"Beginning..."}},
        {{"waits"}, "waits", {}},
    };
    for (const Case &c : cases) {
        // Keeps a line that an earlier case left unfinished from running into this one.
        shell_reset_for_tests();
        FakeShellHost local;
        logfmt_reset_for_tests();
        TempFolder logFolder;
        logfmt_enable(true);
        logfmt_setpath(logFolder.file("log.txt").c_str());
        for (const char *text : c.writes) {
            writeLog(text);
        }
        EXPECT_EQ(local.resultsText(), c.shown);
        EXPECT_EQ(logMessages(logFolder.file("log.txt")), c.logged) << c.shown;
    }
}

TEST_F(ResultsText, NullClearsTheViewButKeepsThePendingLine)
{
    // The view is emptied at once, but "half " still waits for its line feed. The view then shows
    // "done\n" while the log holds "half done".
    writeLog("half ");
    writeLog(nullptr);
    EXPECT_EQ(host.resultsText(), "");
    EXPECT_EQ(host.resultsClears(), 1);
    writeLog("done\n");
    EXPECT_EQ(host.resultsText(), "done\n");
    EXPECT_EQ(logMessages(logPath()), std::vector<std::string>{"half done"});
}

TEST_F(ResultsText, InvalidUtf8IsShownAsLatin1NotReplaced)
{
    // The lone \xE9 is not valid UTF-8 and is taken as Latin-1, which gives \xC3\xA9. The pair
    // \xC3\xA9 later in the same text is valid and stays, so one bad byte must not convert the
    // whole text.
    writeLog("Caf\xE9 card \xC3\xA9\n");
    EXPECT_EQ(host.resultsText(), "Caf\xC3\xA9 card \xC3\xA9\n");
    EXPECT_EQ(logMessages(logPath()), std::vector<std::string>{"Caf\xC3\xA9 card \xC3\xA9"});
}

TEST_F(ResultsText, FormattedWritesAreBoundedAndLiteral)
{
    // The argument holds a "%d" of its own. It must arrive as it is, so the finished text may not
    // be used as a format again.
    writeLogFmt("%d%%: %s", 50, "100%d\n");
    const std::string longText(5000, 'L');
    // Of the 5000 letters 2999 are kept. No line feed is added after the cut, so "shown" follows
    // on the same line.
    writeLogFmt("%s", longText.c_str());
    display("%s", "shown");
    const std::string expected = "50%: 100%d\n" + std::string(2999, 'L') + "shown\n";
    EXPECT_EQ(host.resultsText(), expected);
}

TEST(ResultsTextReentry, AHostThatWritesWhileShowingKeepsTheOrder)
{
    class EchoingHost : public FakeShellHost {
    public:
        void appendResults(const std::string &text) override
        {
            // The text is recorded before the echo is written. The inner writeLog runs while a
            // delivery is still going on, and it must neither block nor lose its text.
            FakeShellHost::appendResults(text);
            if (text == "first\n") {
                writeLog("echo\n");  // written while "first" is being shown
            }
        }
    } host;
    writeLog("first\n");
    writeLog("last\n");
    EXPECT_EQ(host.resultsText(), "first\necho\nlast\n");
}

TEST(ResultsTextReentry, WaitingTextsAreCountedUntilTheHostTakesThem)
{
    // A host whose main thread has not come round to the text yet.
    class LateHost : public FakeShellHost {
    public:
        // Doing nothing here leaves the texts in the queue until shell_deliver_results is called
        // below.
        void resultsWaiting() override {}
    } host;
    EXPECT_EQ(shell_results_waiting(), 0u);
    writeLog("one\n");
    writeLog(nullptr);
    writeLog("two\n");
    // Clearing takes a place in the queue like a text, which makes three. Delivered in order,
    // "one" is shown and then cleared, so only "two" is left.
    EXPECT_EQ(shell_results_waiting(), 3u);
    EXPECT_EQ(host.resultsText(), "");
    shell_deliver_results();
    EXPECT_EQ(shell_results_waiting(), 0u);
    EXPECT_EQ(host.resultsText(), "two\n");
}

TEST(ResultsTextThreadTest, TextsOfEightThreadsKeepCallOrderInViewAndLog)
{
    logfmt_reset_for_tests();
    TempFolder folder;
    const std::string log = folder.file("fv_log.txt");
    logfmt_enable(true);
    logfmt_setpath(log.c_str());

    // A host whose main thread is a separate thread draining on request, like
    // the application's event loop.
    class EventLoopHost : public FakeShellHost {
    public:
        // Runs on the thread that wrote the text, so it only counts and wakes; the delivery itself
        // is left to mainThread.
        void resultsWaiting() override
        {
            std::lock_guard<std::mutex> guard(wakeLock);
            ++wakeups;
            wake.notify_one();
        }
        std::mutex wakeLock;
        std::condition_variable wake;
        int wakeups = 0;
    } host;
    std::atomic<bool> stop{false};
    std::thread mainThread([&] {
        std::unique_lock<std::mutex> guard(host.wakeLock);
        while (!stop) {
            // stop is set below without a notification, so the timeout limits how long this thread
            // sleeps before it sees the flag.
            host.wake.wait_for(guard, std::chrono::milliseconds(20), [&] { return host.wakeups > 0 || stop; });
            // Set to zero before the delivery: a text that arrives meanwhile raises the count
            // again and causes another round.
            host.wakeups = 0;
            // The lock must be open during the delivery, because workers take it in resultsWaiting
            // and would otherwise be held up.
            guard.unlock();
            shell_deliver_results();
            guard.lock();
        }
    });

    std::vector<std::thread> workers;
    for (int t = 0; t < 8; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < 100; ++i) {
                // Each line comes in two calls, so a line is only whole if the
                // pending text of other threads never splits it.
                writeLogFmt("worker %d ", t);
                writeLogFmt("line %d\n", i);
            }
        });
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    stop = true;
    mainThread.join();
    // Takes what was queued after the thread's last round. No other thread of the test is left
    // now, so the host can be read without a lock.
    shell_deliver_results();

    // The view and the log show the same texts in the same order.
    std::istringstream view(host.resultsText());
    std::vector<std::string> viewLines;
    for (std::string line; std::getline(view, line);) {
        viewLines.push_back(line);
    }
    const std::vector<std::string> logged = logMessages(log);
    // Eight workers write 100 line feeds each. Where pieces of several threads share a line, the
    // number of lines stays the same.
    EXPECT_EQ(viewLines.size(), 800u);
    EXPECT_EQ(logged.size(), 800u);
    // Pieces of different threads may share a line, but each thread's pieces
    // keep their order across the whole view.
    std::string all = host.resultsText();
    for (int t = 0; t < 8; ++t) {
        size_t at = 0;
        const std::string worker = "worker " + std::to_string(t) + " ";
        for (int i = 0; i < 100; ++i) {
            at = all.find(worker, at);
            ASSERT_NE(at, std::string::npos) << t << " " << i;
            // Moves past the start of this hit, so that the next search cannot find the same one
            // again.
            ++at;
        }
    }
    std::string joinedLog;
    for (const std::string &entry : logged) {
        joinedLog += entry + "\n";
    }
    // Each entry gets back the line feed that the log leaves out. The comparison covers the whole
    // text, so view and log must agree even where threads were mixed.
    EXPECT_EQ(joinedLog, all);
    logfmt_reset_for_tests();
}

}  // namespace
