#include "share/util/childproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fv {
namespace {

std::string probe() { return std::string(FV_TEST_TOOLS_DIR) + "/childprobe"; }

ChildOptions probeRun(std::vector<std::string> args) {
    ChildOptions o;
    o.argv.push_back(probe());
    for (auto& a : args) o.argv.push_back(std::move(a));
    return o;
}

TEST(ChildProcessTest, ReportsExitCodeAndStandardError) {
    for (int code : {0, 1, 42, 255}) {
        SCOPED_TRACE(code);
        ChildResult r = runChild(probeRun({"exit", std::to_string(code)}));
        EXPECT_EQ(r.end, ChildEnd::Exited);
        EXPECT_EQ(r.exitCode, code);
        EXPECT_EQ(r.stderrText, "exiting\n");
        EXPECT_EQ(r.succeeded(), code == 0);
        EXPECT_FALSE(r.cancelled);
    }
}

TEST(ChildProcessTest, StandardErrorPastPipeSizeIsDrainedAndBounded) {
    const std::size_t big = 300 * 1024;  // far past the 64 KiB a pipe holds
    ChildResult all = runChild(probeRun({"flood", std::to_string(big)}));
    ASSERT_EQ(all.end, ChildEnd::Exited);
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.stderrText.size(), big);
    EXPECT_FALSE(all.stderrTruncated);

    ChildOptions bounded = probeRun({"flood", std::to_string(big)});
    bounded.maxCapture = 1999;
    ChildResult cut = runChild(bounded);
    ASSERT_EQ(cut.end, ChildEnd::Exited);
    EXPECT_EQ(cut.exitCode, 0) << "the child must not block once the capture is full";
    EXPECT_EQ(cut.stderrText, std::string(1999, 'x'));
    EXPECT_TRUE(cut.stderrTruncated);
}

TEST(ChildProcessTest, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    std::vector<std::string> odd = {"a b", "it's \"quoted\"", "$HOME", "-x", "`id`;ls", "*", ""};
    std::vector<std::string> args = {"args"};
    args.insert(args.end(), odd.begin(), odd.end());
    ChildOptions o = probeRun(args);
    o.captureStdout = true;
    ChildResult r = runChild(o);
    ASSERT_TRUE(r.succeeded()) << r.error;
    std::string expected;
    for (auto& a : odd) expected += a + "\n";
    EXPECT_EQ(r.stdoutText, expected);
}

TEST(ChildProcessTest, StandardOutputIsDroppedUnlessAskedFor) {
    ChildResult r = runChild(probeRun({"stdout", "hello"}));
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.stdoutText, "");
    ChildOptions o = probeRun({"stdout", "hello"});
    o.captureStdout = true;
    EXPECT_EQ(runChild(o).stdoutText, "hello");
}

TEST(ChildProcessTest, StandardInputIsEmpty) {
    ChildOptions o = probeRun({"stdin"});
    o.captureStdout = true;
    ChildResult r = runChild(o);
    ASSERT_TRUE(r.succeeded());
    EXPECT_EQ(r.stdoutText, "0\n");
}

TEST(ChildProcessTest, NoDescriptorOfThisProcessLeaksIntoTheChild) {
    // Descriptors opened without close-on-exec, as a library might leave them.
    int inherited = ::open("/dev/null", O_RDONLY);
    int fds[2];
    ASSERT_GE(inherited, 0);
    ASSERT_EQ(::pipe(fds), 0);

    ChildOptions o = probeRun({"fds"});
    o.captureStdout = true;
    ChildResult r = runChild(o);
    ::close(inherited);
    ::close(fds[0]);
    ::close(fds[1]);

    ASSERT_TRUE(r.succeeded()) << r.error << r.stderrText;
    std::istringstream lines(r.stdoutText);
    std::vector<int> seen;
    for (std::string line; std::getline(lines, line);) seen.push_back(std::stoi(line));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST(ChildProcessTest, CancelStopsASleepingChild) {
    struct Case {
        const char* mode;
        int stopSignal;
        bool killAfterGrace;
        int expectedSignal;
    } cases[] = {
        {"sleep", SIGTERM, true, SIGTERM},     // ends on the polite request
        {"stubborn", SIGTERM, true, SIGKILL},  // ignores it and is killed after the grace period
        {"sleep", SIGINT, false, SIGINT},      // a program trusted to end on its own stop signal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.stopSignal));
        char dir[] = "/tmp/fvchildXXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        std::string ready = std::string(dir) + "/ready";
        ChildOptions o = probeRun({c.mode, ready});
        o.killGrace = std::chrono::milliseconds(300);
        o.stopSignal = c.stopSignal;
        o.killAfterGrace = c.killAfterGrace;
        // Ask it to stop only once it has set itself up and is sleeping.
        o.cancelRequested = [&ready] { return ::access(ready.c_str(), F_OK) == 0; };
        ChildResult r = runChild(o);
        ::unlink(ready.c_str());
        ::rmdir(dir);
        EXPECT_TRUE(r.cancelled);
        EXPECT_EQ(r.end, ChildEnd::Signalled);
        EXPECT_EQ(r.termSignal, c.expectedSignal);
        EXPECT_FALSE(r.succeeded());
        EXPECT_EQ(r.stderrText, "sleeping\n");
    }
}

// Watching the child fails at its first poll, as when something else in
// the process has confused the children; the child must not outlive that.
pid_t gWatched = -1;
pid_t failingPoll(pid_t pid, int* status, int options) {
    if (options & WNOHANG) {
        gWatched = pid;
        errno = EINVAL;
        return -1;
    }
    return ::waitpid(pid, status, options);
}

TEST(ChildProcessTest, AChildIsNeverLeftRunningWhenWatchingItFails) {
    setWaitFunctionForTests(failingPoll);
    ChildResult r = runChild(probeRun({"sleep"}));
    setWaitFunctionForTests(nullptr);
    EXPECT_NE(r.error.find("error in waitpid"), std::string::npos) << r.error;
    EXPECT_FALSE(r.succeeded());
    ASSERT_GT(gWatched, 0);
    const bool gone = ::kill(gWatched, 0) != 0 && errno == ESRCH;
    if (!gone) {
        ::kill(gWatched, SIGKILL);
        ::waitpid(gWatched, nullptr, 0);
    }
    EXPECT_TRUE(gone) << "the child still runs (or was never reaped)";
}

TEST(ChildProcessTest, MissingProgramIsReportedNotRun) {
    for (const char* path : {"/nonexistent/program", ""}) {
        SCOPED_TRACE(path);
        ChildOptions o;
        o.argv = {path};
        ChildResult r = runChild(o);
        EXPECT_EQ(r.end, ChildEnd::NotStarted);
        EXPECT_FALSE(r.succeeded());
        EXPECT_FALSE(r.error.empty());
    }
    ChildOptions o;
    o.argv = {"/nonexistent/program"};
    EXPECT_EQ(runChild(o).errorNumber, ENOENT);
}

TEST(ChildDetachThreadTest, DetachedChildStartsOrReportsWhyNot) {
    std::string error;
    EXPECT_TRUE(startDetachedChild({probe(), "exit", "0"}, &error)) << error;
    EXPECT_FALSE(startDetachedChild({"/nonexistent/viewer"}, &error));
    EXPECT_NE(error.find("can't execute"), std::string::npos);
}

}  // namespace
}  // namespace fv
