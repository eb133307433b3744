#include "share/util/logfmt.h"

#include "tests/support/fake_shell_host.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class LogFile : public ::testing::Test {
protected:
    void SetUp() override { logfmt_reset_for_tests(); }
    void TearDown() override { logfmt_reset_for_tests(); }

    std::vector<std::string> lines(const std::string &path) const
    {
        std::istringstream in(TempFolder::read(path));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) {
            out.push_back(line);
        }
        return out;
    }

    TempFolder folder;
};

TEST_F(LogFile, LineFormatAndOpeningLines)
{
    const std::string path = folder.file("fv_log.txt");
    logfmt_enable(true);
    logfmt_setpath(path.c_str());
    logfmt("copied %d of %s", 3, "100%");
    const std::vector<std::string> got = lines(path);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "");
    const std::string prefix = R"(\d{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{2} \d{2}:\d{2}:\d{2} \[)" +
                               std::to_string(getpid()) + R"(\]: )";
    EXPECT_TRUE(std::regex_match(got[1], std::regex(prefix + "Log file .*/fv_log\\.txt opened"))) << got[1];
    EXPECT_TRUE(std::regex_match(got[2], std::regex(prefix + "copied 3 of 100%"))) << got[2];
}

// A FIFO left where the log should be must never take the log's lines: once
// its pipe filled, every thread that logs would wait for a reader forever.
// The watch below drains the pipe only to free a logger that got stuck, so
// a faulty build fails here instead of hanging.
TEST_F(LogFile, AFifoInTheLogsPlaceIsRefusedAndNeverHoldsALogger)
{
    const std::string path = folder.file("fv_log.txt");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    logfmt_enable(true);
    std::atomic<bool> done{false};
    std::thread logger([&] {
        logfmt_setpath(path.c_str());
        const std::string payload(200, 'x');
        for (int i = 0; i < 2000; ++i) {
            logfmt("line %d %s", i, payload.c_str());
        }
        done = true;
    });
    for (int i = 0; i < 200 && !done; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool heldByThePipe = !done;
    if (heldByThePipe) {
        const int drain = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        char buffer[65536];
        while (!done) {
            if (drain < 0 || ::read(drain, buffer, sizeof buffer) <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        if (drain >= 0) {
            ::close(drain);
        }
    }
    logger.join();
    EXPECT_FALSE(heldByThePipe) << "the log wrote into the FIFO until its pipe was full";
    struct stat info {};
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
    EXPECT_EQ(logfmt_getfile(), nullptr) << "no capture without an open log";
}

TEST_F(LogFile, DisabledLoggingStillCreatesTheFileButWritesNoLines)
{
    const std::string path = folder.file("fv_log.txt");
    logfmt_setpath(path.c_str());
    logfmt("not written");
    EXPECT_EQ(TempFolder::read(path), "\n");
}

TEST_F(LogFile, CapturePathIsCutAtTheLastDotOfTheFileName)
{
    struct Case {
        std::string log;
        std::string capture;
    } cases[] = {
        {"fv_log.txt", "fv_logLast.txt"},
        {"log", "logLast.txt"},
        {"v1.2/log", "v1.2/logLast.txt"},  // a dot in a folder name is not the extension
        {"v1.2/a.b.txt", "v1.2/a.bLast.txt"},
    };
    for (const Case &c : cases) {
        logfmt_reset_for_tests();
        const std::string slash = c.log.find('/') != std::string::npos ? c.log.substr(0, c.log.find('/')) : "";
        if (!slash.empty()) {
            folder.makeFolder(slash);
        }
        logfmt_setpath(folder.file(c.log).c_str());
        const char *capture = logfmt_getfile();
        ASSERT_NE(capture, nullptr) << c.log;
        EXPECT_EQ(std::string(capture), folder.file(c.capture));
        struct stat info {};
        EXPECT_EQ(stat(folder.file(c.capture).c_str(), &info), 0) << c.capture;
    }
}

TEST_F(LogFile, CaptureHoldsWhatWasWrittenSinceTheMark)
{
    const std::string path = folder.file("fv_log.txt");
    logfmt_enable(true);
    logfmt_setpath(path.c_str());
    logfmt("before the mark");
    logfmt_mark();
    logfmt("after the mark");
    const char *capture = logfmt_getfile();
    ASSERT_NE(capture, nullptr);
    const std::string copy = TempFolder::read(capture);
    EXPECT_EQ(copy.find("before the mark"), std::string::npos);
    EXPECT_NE(copy.find("after the mark\n"), std::string::npos);
    EXPECT_NE(copy.find("Capturing log for writing to disc.\n"), std::string::npos);

    // A mark taken while the log is closed keeps the old one.
    logfmt_close();
    EXPECT_EQ(logfmt_getfile(), nullptr);
    logfmt_mark();
    logfmt("reopened");
    capture = logfmt_getfile();
    ASSERT_NE(capture, nullptr);
    EXPECT_NE(TempFolder::read(capture).find("after the mark"), std::string::npos);
}

TEST_F(LogFile, AlertsLogTheirTextLiterallyAndAskTheShell)
{
    FakeShellHost host;
    host.answerConfirm(true);
    const std::string path = folder.file("fv_log.txt");
    logfmt_enable(true);
    logfmt_setpath(path.c_str());
    logfmt_alert("Disk %s is full", "100%s");
    EXPECT_EQ(confirmDialog("Clear log file?"), 1);
    EXPECT_EQ(confirmDialog("Again?"), 0);
    EXPECT_EQ(host.alerts(), std::vector<std::string>{"Disk 100%s is full"});
    EXPECT_EQ(host.questions(), (std::vector<std::string>{"Clear log file?", "Again?"}));
    const std::string text = TempFolder::read(path);
    EXPECT_NE(text.find("]: Disk 100%s is full\n"), std::string::npos);
    EXPECT_NE(text.find("]: Clear log file?\n"), std::string::npos);
}

TEST(LogFileThreadTest, LinesOfManyThreadsNeverInterleave)
{
    logfmt_reset_for_tests();
    TempFolder folder;
    const std::string path = folder.file("fv_log.txt");
    logfmt_enable(true);
    logfmt_setpath(path.c_str());
    const std::string payload(300, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &payload] {
            for (int i = 0; i < 200; ++i) {
                logfmt("thread %d line %d %s", t, i, payload.c_str());
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    logfmt_reset_for_tests();

    std::istringstream in(TempFolder::read(path));
    const std::regex shape(R"(.* \[\d+\]: thread (\d) line (\d+) p{300})");
    int next[8] = {};
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.find("Log file") != std::string::npos) {
            continue;
        }
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, shape)) << line;
        const int t = std::stoi(match[1]);
        EXPECT_EQ(std::stoi(match[2]), next[t]++);
        ++count;
    }
    EXPECT_EQ(count, 8 * 200);
}

}  // namespace
