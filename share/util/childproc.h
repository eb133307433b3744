// Running outside programs (the DNG converter, ExifTool, gpsbabel, a viewer)
// as child processes.
//
// A child is always started from an argument vector (fork and exec), never
// through a shell, so no path or value can be read as shell syntax. It runs in
// a process group of its own with default signal handling and nothing
// blocked. Its standard input is /dev/null, its standard error (and, when
// asked, its standard output) comes back through a pipe, and every other
// descriptor of this process is closed in the child. The parent polls every 50 ms, drains
// the pipes so the child never blocks on a full pipe, and keeps at most a
// bounded amount of what it wrote. A cancel answered true while polling sends
// the stop signal (SIGTERM unless asked otherwise) to the child's process
// group, then SIGKILL when it has not ended after the grace period, unless the
// child is trusted to end on the stop signal alone. A child is never left
// running: when it cannot be watched any more, it is killed and reaped, and
// when this process dies (even by SIGKILL) the child gets SIGKILL, or its
// stop signal when it is trusted to end on that alone.
#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace fv {

struct ChildOptions {
    // argv[0] is the program path; it is executed as given (no PATH search).
    std::vector<std::string> argv;
    // Keep standard output; otherwise it goes to /dev/null.
    bool captureStdout = false;
    // At most this many bytes of each stream are kept; the rest is read and
    // dropped so the child can go on writing.
    std::size_t maxCapture = 1u << 20;
    // Polled every 50 ms while the child runs; true asks the child to stop.
    std::function<bool()> cancelRequested;
    // The signal a cancel sends first.
    int stopSignal = SIGTERM;
    // How long the child may go on after a cancel before it gets the stop
    // signal (0: at once).
    std::chrono::milliseconds stopDelay{0};
    // Time between the stop signal and SIGKILL; with `killAfterGrace` false
    // the child is waited for however long it takes (a program that finishes
    // its critical work before it obeys the stop signal).
    std::chrono::milliseconds killGrace{2000};
    bool killAfterGrace = true;
    // When the child ends, whatever it left running in its process group is
    // killed, and the call returns only once that group has ended, so what
    // the child wrote is no longer being written (a converter's output).
    bool endGroupAtExit = false;
};

enum class ChildEnd {
    NotStarted,  // the program could not be started (see error)
    Exited,      // ended by exit(); exitCode holds the status
    Signalled,   // ended by a signal; termSignal holds it
};

struct ChildResult {
    ChildEnd end = ChildEnd::NotStarted;
    int exitCode = -1;
    int termSignal = 0;
    int rawStatus = 0;          // the wait status as waitpid gave it
    bool cancelled = false;     // a cancel was seen and the child was sent the stop signal
    std::string stdoutText;
    std::string stderrText;
    bool stdoutTruncated = false;
    bool stderrTruncated = false;
    std::string error;          // why the child could not be started or watched
    int errorNumber = 0;        // errno of that failure, 0 otherwise
    // With endGroupAtExit: a process of the child's group still ran when
    // the call gave up waiting for it (one that ignores even SIGKILL for a
    // while, stuck in the kernel).
    bool groupLeftRunning = false;

    bool succeeded() const { return end == ChildEnd::Exited && exitCode == 0 && !cancelled; }
};

// Starts the program and waits for it. Never throws.
ChildResult runChild(const ChildOptions& options);

// Starts the program without waiting for it (a viewer the user keeps open).
// It is not tied to this process and goes on after it ends. Its standard
// output and error go to /dev/null; the child is reaped in the background. False with `error` set when it could not be started.
bool startDetachedChild(const std::vector<std::string>& argv, std::string* error);

// For tests: the function that watches the children (null: waitpid).
using WaitFunction = pid_t (*)(pid_t pid, int* status, int options);
void setWaitFunctionForTests(WaitFunction wait);

}  // namespace fv
