/*
 * Turns a printf-style message into one stamped line and appends it to a file that is opened on
 * first need. The path, the descriptor, the switch and the capture mark are globals shared under
 * one mutex; helpers named Locked leave the locking to their caller. A path must be set before a
 * line can reach a file. Marking stores the file's current length, and a capture later copies from
 * there to the end into a second file. The alert helpers log their text through the same route
 * before handing it to the shell.
 */
#include "share/util/logfmt.h"

#include "share/shell/shell.h"
#include "share/util/fdwrite.h"
#include "share/util/strutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace {

// Module state is plain data so that the exit-time trace printer can still log
// after other statics have been destroyed.
std::mutex logLock;
bool enable_logging = false;
char *logpath = nullptr;
char *logpathRecent = nullptr;
int logfile = -1;
// Byte position where a capture copy starts; 0 copies the whole log.
off_t markOffset = 0;

const char *const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The first pass just measures. It uses up its va_list, so it runs on a copy and leaves args for
// the second pass.
std::string vformat(const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (needed <= 0) {
        return std::string();
    }
    // One byte more for the terminator, which the resize drops again: "abc" is formatted into 4
    // bytes and returned as 3.
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<size_t>(needed));
    return text;
}

// "2008-Mar-05 14:07:33 [1234]: " with fixed English month names.
std::string linePrefix()
{
    const time_t now = std::time(nullptr);
    struct tm local {};
    char stamp[64];
    if (localtime_r(&now, &local) != nullptr) {
        std::snprintf(stamp, sizeof stamp, "%04d-%s-%02d %02d:%02d:%02d", local.tm_year + 1900,
                      kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    } else {
        stamp[0] = '\0';
    }
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "%s [%d]: ", stamp, static_cast<int>(getpid()));
    return prefix;
}

// Both helpers below expect logLock to be held.
void writeLineLocked(const std::string &message)
{
    // openLocked calls this even while logging is off; its opening line is then dropped although
    // the file stays open.
    if (logfile < 0 || !enable_logging) {
        return;
    }
    std::string line = linePrefix();
    line += message;
    line += '\n';
    writeFully(logfile, line.data(), line.size());
}

// Opens (creating it when missing) the file at `path` for writing, but only a
// regular file: a FIFO or a device left in its place would take the log's
// lines into a pipe nobody reads and, once that is full, hold every thread
// that logs. The open itself never waits. -1 when refused.
int openRegularForWriting(const char *path, int flags)
{
    const int fd = ::open(path, flags | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        return -1;
    }
    // The open descriptor is examined, not the path, so the file tested is the one later written.
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool openLocked()
{
    // An open log wins over a changed path, and a failed open is not remembered, so the next
    // enabled logfmt tries again.
    if (logfile >= 0) {
        return true;
    }
    if (logpath == nullptr) {
        return false;
    }
    // Read access serves logfmt_getfile, which reads back through this descriptor.
    const int fd = openRegularForWriting(logpath, O_RDWR | O_APPEND);
    if (fd < 0) {
        std::fprintf(stderr, "Can't open logfile \"%s\"\n", logpath);
        return false;
    }
    // Set before the lines below, because writeLineLocked drops its text while logfile is
    // negative.
    logfile = fd;
    writeFully(logfile, "\n", 1);
    writeLineLocked(std::string("Log file ") + logpath + " opened");
    return true;
}

char *copyText(const char *text)
{
    const size_t length = std::strlen(text);
    char *copy = static_cast<char *>(std::malloc(length + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

// The capture path: the log path cut at the last "." of its file name (never
// of a folder above it), then "Last.txt".
std::string capturePathFor(const char *path)
{
    std::string capture(path);
    const size_t slash = capture.rfind('/');
    const size_t dot = capture.rfind('.');
    // In "/a.b/log" the last dot lies before the last slash, so nothing is cut and the result is
    // "/a.b/logLast.txt"; "/a/log.txt" gives "/a/logLast.txt".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        capture.resize(dot);
    }
    capture += "Last.txt";
    return capture;
}

}  // namespace

void logfmt(const char *format, ...)
{
    if (format == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    // Formatted before the lock is taken, so a long message holds up no other thread.
    const std::string message = vformat(format, args);
    va_end(args);

    std::lock_guard<std::mutex> guard(logLock);
    if (!enable_logging || !openLocked()) {
        return;
    }
    writeLineLocked(message);
}

void logfmt_setpath(const char *path)
{
    if (path == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(logLock);
    char *newPath = copyText(path);
    char *newRecent = copyText(capturePathFor(path).c_str());
    // Both copies exist before an old path is freed, so running out of memory keeps the previous
    // pair.
    if (newPath == nullptr || newRecent == nullptr) {
        std::free(newPath);
        std::free(newRecent);
        return;
    }
    std::free(logpath);
    std::free(logpathRecent);
    logpath = newPath;
    logpathRecent = newRecent;
    openLocked();
}

void logfmt_enable(bool flag)
{
    std::lock_guard<std::mutex> guard(logLock);
    enable_logging = flag;
}

void logfmt_close()
{
    std::lock_guard<std::mutex> guard(logLock);
    if (logfile >= 0) {
        ::close(logfile);
        logfile = -1;
    }
}

void logfmt_mark()
{
    std::lock_guard<std::mutex> guard(logLock);
    if (logfile < 0) {
        return;
    }
    struct stat info {};
    if (fstat(logfile, &info) == 0) {
        markOffset = info.st_size;
    }
}

// The result points to the module's own string, which a later logfmt_setpath frees; the caller
// must not free it.
const char *logfmt_getfile()
{
    std::lock_guard<std::mutex> guard(logLock);
    if (logfile < 0 || logpathRecent == nullptr) {
        return nullptr;
    }
    const int capture = openRegularForWriting(logpathRecent, O_WRONLY | O_TRUNC);
    if (capture < 0) {
        return nullptr;
    }
    // The lock is held throughout, so with logging enabled this is the last line in the copy.
    writeLineLocked("Capturing log for writing to disc.");
    char buffer[65536];
    off_t offset = markOffset;
    for (;;) {
        const ssize_t n = ::pread(logfile, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        if (!writeFully(capture, buffer, static_cast<size_t>(n))) {
            break;
        }
        offset += n;
    }
    ::close(capture);
    return logpathRecent;
}

namespace {

// What an alert shows is logged first, so the log keeps every question asked.
std::string loggedAlertText(const char *format, va_list args)
{
    std::string text = vformatCut(1000, format, args);
    logfmt("%s", text.c_str());
    return text;
}

}  // namespace

void logfmt_alert(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = loggedAlertText(format, args);
    va_end(args);
    // The log lock is free again here, so other threads can log while the alert is up.
    ShowAlert(text.c_str());
}

int confirmDialog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = loggedAlertText(format, args);
    va_end(args);
    return ShowConfirmDialog(text.c_str()) != 0 ? 1 : 0;
}

void logfmt_reset_for_tests()
{
    std::lock_guard<std::mutex> guard(logLock);
    if (logfile >= 0) {
        ::close(logfile);
        logfile = -1;
    }
    std::free(logpath);
    std::free(logpathRecent);
    logpath = nullptr;
    logpathRecent = nullptr;
    markOffset = 0;
    enable_logging = false;
}
