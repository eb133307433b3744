#include "share/util/childproc.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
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

// A posix_spawn object (file actions or attributes), initialised with the
// object and destroyed with it.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
public:
    SpawnObject() { ok_ = Init(&object_) == 0; }
    ~SpawnObject() {
        if (ok_) Destroy(&object_);
    }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    bool ok() const { return ok_; }
    T* get() { return &object_; }

private:
    T object_;
    bool ok_ = false;
};

using SpawnActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttr = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The child starts with default signal handling and nothing blocked, whatever
// this process (Qt, a sanitizer, a worker thread) had set up.
bool setUpAttributes(SpawnAttr& attr, bool ownGroup) {
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownGroup) flags |= POSIX_SPAWN_SETPGROUP;
    return posix_spawnattr_setsigmask(attr.get(), &none) == 0 &&
           posix_spawnattr_setsigdefault(attr.get(), &all) == 0 &&
           (!ownGroup || posix_spawnattr_setpgroup(attr.get(), 0) == 0) &&
           posix_spawnattr_setflags(attr.get(), flags) == 0;
}

std::vector<char*> makeArgv(const std::vector<std::string>& args) {
    std::vector<char*> out;
    out.reserve(args.size() + 1);
    for (const std::string& a : args) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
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

    SpawnActions actions;
    SpawnAttr attr;
    if (!actions.ok() || !attr.ok() || !setUpAttributes(attr, true)) {
        setFailure(result, "can't prepare child process", 0);
        return result;
    }
    posix_spawn_file_actions_t* fa = actions.get();
    bool actionsOk =
        posix_spawn_file_actions_addopen(fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
        (options.captureStdout
             ? posix_spawn_file_actions_adddup2(fa, outPipe.write.get(), STDOUT_FILENO) == 0
             : posix_spawn_file_actions_addopen(fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0) &&
        posix_spawn_file_actions_adddup2(fa, errPipe.write.get(), STDERR_FILENO) == 0 &&
        posix_spawn_file_actions_addclosefrom_np(fa, STDERR_FILENO + 1) == 0;
    if (!actionsOk) {
        setFailure(result, "can't prepare child process", 0);
        return result;
    }

    std::vector<char*> argv = makeArgv(options.argv);
    pid_t pid = -1;
    err = posix_spawn(&pid, argv[0], fa, attr.get(), argv.data(), environ);
    if (err != 0) {
        setFailure(result, "can't execute program", err);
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
    SpawnActions actions;
    SpawnAttr attr;
    if (!actions.ok() || !attr.ok() || !setUpAttributes(attr, true)) return fail("can't prepare child process", 0);
    posix_spawn_file_actions_t* fa = actions.get();
    if (posix_spawn_file_actions_addopen(fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawn_file_actions_addopen(fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawn_file_actions_addclosefrom_np(fa, STDERR_FILENO + 1) != 0)
        return fail("can't prepare child process", 0);
    std::vector<char*> argv = makeArgv(args);
    pid_t pid = -1;
    int err = posix_spawn(&pid, argv[0], fa, attr.get(), argv.data(), environ);
    if (err != 0) return fail("can't execute program", err);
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
