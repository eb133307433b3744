#include "share/util/childproc.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fv {
namespace {

constexpr int kPollMs = 50;

std::atomic<WaitFunction> gWaitFunction{nullptr};

pid_t waitForChild(pid_t pid, int* status, int options) {
    const WaitFunction wait = gWaitFunction.load();
    return wait ? wait(pid, status, options) : ::waitpid(pid, status, options);
}
// After the child has been reaped, a grandchild may still hold the pipe open;
// wait this long for the end of its output before giving up on it.
constexpr auto kDrainAfterExit = std::chrono::milliseconds(500);

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// When this process runs with a standard descriptor closed, a new pipe may
// take its number, and the child's redirections would then clobber it.
int aboveStandard(int fd) {
    if (fd > STDERR_FILENO) return fd;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return fd;
    ::close(fd);
    return moved;
}

struct Pipe {
    Fd read;
    Fd write;
    bool open(int* err) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            *err = errno;
            return false;
        }
        read.reset(aboveStandard(fds[0]));
        write.reset(aboveStandard(fds[1]));
        return true;
    }
};

std::vector<char*> makeArgv(const std::vector<std::string>& args) {
    std::vector<char*> out;
    out.reserve(args.size() + 1);
    for (const std::string& a : args) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// Sends errno to the parent through the status pipe and ends the child.
[[noreturn]] void failInChild(int statusFd) {
    const int err = errno;
    ssize_t ignored = ::write(statusFd, &err, sizeof err);
    (void)ignored;
    ::_exit(127);
}

// The child's side of a start, between fork and exec. This process has other
// threads, so only async-signal-safe calls are made here: no allocation, no
// locks, nothing that touches what another thread may have been using.
[[noreturn]] void becomeChild(const char* const* argv, int stdoutFd, int stderrFd, int deathSignal,
                              pid_t parent, int statusFd, rlim_t descriptorLimit) {
    const auto fail = [statusFd] { failInChild(statusFd); };
    if (deathSignal != 0) {
        // Tied to the thread that starts the child, which waits for it. When
        // the parent died before this took hold, the signal never comes.
        if (::prctl(PR_SET_PDEATHSIG, deathSignal) != 0) fail();
        if (::getppid() != parent) ::_exit(127);
    }
    if (::setpgid(0, 0) != 0) fail();
    // Default handling for every signal and nothing blocked, whatever this
    // process (Qt, a sanitizer, a worker thread) had set up. Every signal is
    // still blocked from before the fork, so no handler of the parent runs.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0) fail();

    const struct {
        int target;
        int source;  // -1: /dev/null
        int nullFlags;
    } streams[] = {
        {STDIN_FILENO, -1, O_RDONLY},
        {STDOUT_FILENO, stdoutFd, O_WRONLY},
        {STDERR_FILENO, stderrFd, O_WRONLY},
    };
    for (const auto& s : streams) {
        int source = s.source >= 0 ? s.source : ::open("/dev/null", s.nullFlags);
        if (source < 0) fail();
        if (source != s.target && ::dup2(source, s.target) != s.target) fail();
        if (s.source < 0 && source != s.target) ::close(source);
    }
    // Every other descriptor is closed by the exec; the status pipe stays
    // open until then to carry a failure back.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (rlim_t fd = STDERR_FILENO + 1; fd < descriptorLimit; ++fd)
            ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    ::execve(argv[0], const_cast<char* const*>(argv), environ);
    failInChild(statusFd);
}

// Where a child's output goes (-1: /dev/null), and the signal it gets when
// the thread that started it ends (0: it outlives this process).
struct Launch {
    const std::vector<std::string>* argv;
    int stdoutFd = -1;
    int stderrFd = -1;
    int deathSignal = 0;
};

// Starts the program in a process group of its own with standard input from
// /dev/null. The child's pid, or -1 with `*what` and `*err` set.
pid_t launch(const Launch& how, const char** what, int* err) {
    std::vector<char*> argv = makeArgv(*how.argv);
    Pipe status;
    if (!status.open(err)) {
        *what = "can't create pipe";
        return -1;
    }
    rlimit limit{};
    const rlim_t descriptorLimit =
        ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
    const pid_t parent = ::getpid();

    // Nothing is delivered to the child before it has reset every handler.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::fork();
    if (pid == 0)
        becomeChild(argv.data(), how.stdoutFd, how.stderrFd, how.deathSignal, parent, status.write.get(),
                    descriptorLimit);
    const int forkErr = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        *what = "can't create child process";
        *err = forkErr;
        return -1;
    }
    status.write.reset();
    // The status pipe closes at a successful exec; a failure sends its errno.
    int childErr = 0;
    ssize_t n;
    while ((n = ::read(status.read.get(), &childErr, sizeof childErr)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof childErr)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        *what = "can't execute program";
        *err = childErr;
        return -1;
    }
    return pid;
}

struct Capture {
    std::string* text;
    bool* truncated;
    std::size_t limit;
    Fd fd;

    // Reads what is there; false at end of stream or on a read error.
    bool drain() {
        char buf[8192];
        for (;;) {
            ssize_t n = ::read(fd.get(), buf, sizeof buf);
            if (n > 0) {
                std::size_t room = text->size() < limit ? limit - text->size() : 0;
                std::size_t keep = static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room;
                text->append(buf, keep);
                if (keep < static_cast<std::size_t>(n)) *truncated = true;
                if (static_cast<std::size_t>(n) < sizeof buf) return true;
                continue;
            }
            if (n == 0) return false;
            if (errno == EINTR) continue;
            if (errno == EAGAIN) return true;
            return false;
        }
    }
};

// True when the child `pid` has ended; it stays unreaped, so its number
// still names the process group it led.
bool endedUnreaped(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// True when a process of group `group` runs (a zombie has stopped writing);
// true as well when /proc cannot tell.
bool groupHasLiveMember(pid_t group) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return true;
    bool live = false;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char stat[512];
        const ssize_t n = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        if (n <= 0) continue;
        stat[n] = '\0';
        // "pid (name) state ppid pgrp ...": the name may hold anything.
        const char* after = std::strrchr(stat, ')');
        char state = 0;
        long parent = 0, pgrp = 0;
        if (!after || std::sscanf(after + 1, " %c %ld %ld", &state, &parent, &pgrp) != 3) continue;
        if (pgrp == group && state != 'Z' && state != 'X') {
            live = true;
            break;
        }
    }
    ::closedir(proc);
    return live;
}

// Kills what is left of group `group` and waits until none of it runs;
// false when some of it still ran after the wait.
bool endGroup(pid_t group) {
    constexpr auto kGroupEndWait = std::chrono::seconds(5);
    const auto giveUp = std::chrono::steady_clock::now() + kGroupEndWait;
    for (;;) {
        if (::kill(-group, SIGKILL) != 0 && errno == ESRCH) return true;
        if (!groupHasLiveMember(group)) return true;
        if (std::chrono::steady_clock::now() >= giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void setFailure(ChildResult& r, const char* what, int err) {
    r.error = what;
    if (err != 0) {
        r.error += ": ";
        r.error += std::strerror(err);
    }
    r.errorNumber = err;
}

void recordStatus(ChildResult& r, int status) {
    r.rawStatus = status;
    if (WIFEXITED(status)) {
        r.end = ChildEnd::Exited;
        r.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.end = ChildEnd::Signalled;
        r.termSignal = WTERMSIG(status);
    }
}

}  // namespace

ChildResult runChild(const ChildOptions& options) {
    ChildResult result;
    if (options.argv.empty() || options.argv[0].empty()) {
        setFailure(result, "no program given", 0);
        return result;
    }

    int err = 0;
    Pipe errPipe;
    Pipe outPipe;
    if (!errPipe.open(&err) || (options.captureStdout && !outPipe.open(&err))) {
        setFailure(result, "can't create pipe", err);
        return result;
    }

    // A child this process waits for must not outlive it: when the thread
    // that waits here is gone, so is the process, and the child is ended. One
    // trusted with its own stop signal gets that signal, which lets it finish
    // what it is writing; any other gets SIGKILL, as no one is left to follow
    // a request with force.
    Launch how{&options.argv};
    how.stdoutFd = options.captureStdout ? outPipe.write.get() : -1;
    how.stderrFd = errPipe.write.get();
    how.deathSignal = options.killAfterGrace ? SIGKILL : options.stopSignal;
    const char* what = "";
    const pid_t pid = launch(how, &what, &err);
    if (pid < 0) {
        setFailure(result, what, err);
        return result;
    }
    errPipe.write.reset();
    outPipe.write.reset();

    Capture captures[2] = {
        {&result.stderrText, &result.stderrTruncated, options.maxCapture, std::move(errPipe.read)},
        {&result.stdoutText, &result.stdoutTruncated, options.maxCapture, std::move(outPipe.read)},
    };
    for (Capture& c : captures)
        if (c.fd.get() >= 0) ::fcntl(c.fd.get(), F_SETFL, ::fcntl(c.fd.get(), F_GETFL) | O_NONBLOCK);

    using Clock = std::chrono::steady_clock;
    bool reaped = false;
    bool groupKilled = false;
    bool cancelSeen = false;
    bool stopSent = false;
    bool killSent = false;
    Clock::time_point stopAt{};
    Clock::time_point killAt{};
    Clock::time_point drainUntil{};

    for (;;) {
        pollfd fds[2];
        int nfds = 0;
        Capture* polled[2];
        for (Capture& c : captures) {
            if (c.fd.get() < 0) continue;
            fds[nfds] = {c.fd.get(), POLLIN, 0};
            polled[nfds++] = &c;
        }
        if (reaped && (nfds == 0 || Clock::now() >= drainUntil)) break;

        int ready = nfds > 0 ? ::poll(fds, static_cast<nfds_t>(nfds), kPollMs) : 0;
        if (nfds == 0) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        if (ready > 0) {
            for (int i = 0; i < nfds; ++i) {
                if (fds[i].revents == 0) continue;
                if (!polled[i]->drain()) polled[i]->fd.reset();
            }
        }

        if (!reaped) {
            int status = 0;
            // While the ended child is unreaped its number cannot pass to
            // another process, so the group it led is killed safely now.
            if (options.endGroupAtExit && !groupKilled && endedUnreaped(pid)) {
                ::kill(-pid, SIGKILL);
                groupKilled = true;
            }
            pid_t w = waitForChild(pid, &status, WNOHANG);
            if (w == pid) {
                recordStatus(result, status);
                reaped = true;
                drainUntil = Clock::now() + kDrainAfterExit;
                continue;
            }
            if (w < 0 && errno != EINTR) {
                setFailure(result, "error in waitpid", errno);
                // A child that can no longer be watched is not left running.
                ::kill(-pid, SIGKILL);
                ::kill(pid, SIGKILL);
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            if (!cancelSeen && options.cancelRequested && options.cancelRequested()) {
                cancelSeen = true;
                stopAt = Clock::now() + options.stopDelay;
            }
            if (cancelSeen && !stopSent && Clock::now() >= stopAt) {
                result.cancelled = true;
                stopSent = true;
                ::kill(-pid, options.stopSignal);
                killAt = Clock::now() + options.killGrace;
            } else if (stopSent && options.killAfterGrace && !killSent && Clock::now() >= killAt) {
                killSent = true;
                ::kill(-pid, SIGKILL);
            }
        }
    }
    // A cancelled child's group may have left a grandchild behind; end it too.
    if (result.cancelled) ::kill(-pid, SIGKILL);
    // Members of the group keep its number from being reused until they are
    // gone, so the group is still addressed by it after the reap.
    if (options.endGroupAtExit) result.groupLeftRunning = !endGroup(pid);
    return result;
}

void setWaitFunctionForTests(WaitFunction wait) { gWaitFunction = wait; }

bool startDetachedChild(const std::vector<std::string>& args, std::string* error) {
    auto fail = [&](const char* what, int err) {
        if (error) {
            *error = what;
            if (err) *error += std::string(": ") + std::strerror(err);
        }
        return false;
    };
    if (args.empty() || args[0].empty()) return fail("no program given", 0);
    const char* what = "";
    int err = 0;
    const pid_t pid = launch(Launch{&args}, &what, &err);
    if (pid < 0) return fail(what, err);
    try {
        std::thread([pid] {
            int status;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // Without a reaper the child stays a zombie until this process ends;
        // it still runs, so the start itself succeeded.
    }
    return true;
}

}  // namespace fv
