#include "share/util/childproc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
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

TEST(ChildProcessTest, SignalsStartUnblockedWithDefaultHandling) {
    // What a library or a worker thread of this process might have set up.
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &before), 0);
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGUSR2, &ignore, &previous), 0);

    ChildOptions o = probeRun({"signals"});
    o.captureStdout = true;
    ChildResult r = runChild(o);
    ::sigaction(SIGUSR2, &previous, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);

    ASSERT_TRUE(r.succeeded()) << r.error << r.stderrText;
    EXPECT_EQ(r.stdoutText, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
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

// A childprobe mode, how the child is to be stopped, and the signal it ends by.
struct StopCase {
    const char* mode;
    int stopSignal;
    bool killAfterGrace;
    int expectedSignal;
};

TEST(ChildProcessTest, CancelStopsASleepingChild) {
    const StopCase cases[] = {
        {"sleep", SIGTERM, true, SIGTERM},     // ends on the polite request
        {"stubborn", SIGTERM, true, SIGKILL},  // ignores it and is killed after the grace period
        {"sleep", SIGINT, false, SIGINT},      // a program trusted to end on its own stop signal
    };
    for (const StopCase& c : cases) {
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

// True while the process runs (a zombie has ended).
bool processRuns(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

// A child that leaves a process of its group behind: asked to, the helper
// ends that process before it returns; otherwise it is left alone.
TEST(ChildProcessTest, WhatAChildLeftInItsGroupEndsWithItWhenAsked) {
    for (const bool endGroup : {true, false}) {
        SCOPED_TRACE(endGroup ? "group ended at exit" : "group left alone");
        ChildOptions options = probeRun({"leave"});
        options.captureStdout = true;
        options.endGroupAtExit = endGroup;
        const ChildResult r = runChild(options);
        ASSERT_TRUE(r.succeeded()) << r.error;
        EXPECT_FALSE(r.groupLeftRunning);
        const pid_t left = static_cast<pid_t>(std::atol(r.stdoutText.c_str()));
        ASSERT_GT(left, 0);
        EXPECT_EQ(processRuns(left), !endGroup);
        kill(left, SIGKILL);
    }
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

// While it lives, the children of this process's children come back to this
// process when their parent dies, so a helper whose starter was killed can be
// waited for here and the way it ended seen.
class OrphansComeHere {
public:
    OrphansComeHere() { ok_ = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~OrphansComeHere() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

// The stand-in's pid, once it has written it to `ready`; -1 when `starter`
// ended first or nothing came within a generous bound.
pid_t helperPid(const std::string& ready, pid_t starter) {
    for (int i = 0; i < 400; ++i) {
        std::ifstream in(ready);
        int pid = 0;
        if (in >> pid && pid > 0) return pid;
        if (::waitpid(starter, nullptr, WNOHANG) == starter) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// Polls for the end of a child of this process for at most `polls` times
// 50 ms; true with its wait status when it ended. One still running then is
// killed and reaped, so no test leaves it behind.
bool endedWithin(pid_t pid, int polls, int* status) {
    for (int i = 0; i < polls; ++i) {
        if (::waitpid(pid, status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

// Runs `start(ready)` in a child process standing for the application, which
// then waits; once the stand-in it started has written its pid to `ready`,
// the application is killed with SIGKILL. Returns the stand-in's pid (a child
// of this process from then on), or -1 when it never came up.
template <typename Start>
pid_t killTheStarterOf(Start start) {
    char dir[] = "/tmp/fvchildXXXXXX";
    if (!::mkdtemp(dir)) return -1;
    const std::string ready = std::string(dir) + "/ready";
    const pid_t app = ::fork();
    if (app == 0) {
        start(ready);
        for (;;) ::pause();
    }
    pid_t helper = -1;
    if (app > 0) {
        helper = helperPid(ready, app);
        ::kill(app, SIGKILL);
        ::waitpid(app, nullptr, 0);
    }
    ::unlink(ready.c_str());
    ::rmdir(dir);
    return helper;
}

TEST(ChildLifetimeTest, AHelperEndsWhenTheApplicationIsKilled) {
    OrphansComeHere orphans;
    ASSERT_TRUE(orphans.ok());
    const StopCase cases[] = {
        {"sleep", SIGTERM, true, SIGKILL},     // no one is left to follow a request with force
        {"stubborn", SIGTERM, true, SIGKILL},  // so even one that ignores the request ends
        {"sleep", SIGINT, false, SIGINT},      // one trusted with its own stop signal gets that
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.stopSignal));
        const pid_t helper = killTheStarterOf([&c](const std::string& ready) {
            ChildOptions o = probeRun({c.mode, ready});
            o.stopSignal = c.stopSignal;
            o.killAfterGrace = c.killAfterGrace;
            runChild(o);
            ::_exit(1);
        });
        ASSERT_GT(helper, 0) << "the stand-in never started";
        int status = 0;
        ASSERT_TRUE(endedWithin(helper, 400, &status)) << "the helper outlived the application";
        EXPECT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), c.expectedSignal);
    }
}

TEST(ChildLifetimeTest, ADetachedProgramOutlivesTheApplication) {
    OrphansComeHere orphans;
    ASSERT_TRUE(orphans.ok());
    const pid_t viewer = killTheStarterOf([](const std::string& ready) {
        std::string error;
        if (!startDetachedChild({probe(), "sleep", ready}, &error)) ::_exit(1);
    });
    ASSERT_GT(viewer, 0) << "the detached program never started";
    int status = 0;
    EXPECT_FALSE(endedWithin(viewer, 10, &status)) << "the program the user keeps open ended with the application";
}

}  // namespace
}  // namespace fv
