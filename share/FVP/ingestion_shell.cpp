// The process-wide twins of the engine's folder maker and copy, for the shell.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "app/shell/shell.h"
#include "share/FVP/ingestion.h"
#include "share/FVP/ingestion_copyfile.h"
#include "share/FVP/ingestion_paths.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Raised only by safe_copy_file, after a finished copy whose caller asked for it to be counted.
std::atomic<int> gCopyCount{0};

}  // namespace

// Always returns false, so a caller can report and fail in one return statement.
bool fatal(const char* message) {
    fprintf(stderr, "%s\n", message ? message : "");
    return false;
}

// Makes the missing folders from the top down. `report` silences only a failed mkdir; an unmounted
// volume is logged either way and refused before anything is created.
bool mkpath(const char* pathText, bool report) {
    const std::string path = pathText ? pathText : "";
    const std::string unmounted = unmountedVolumeFolder(path);
    if (!unmounted.empty()) {
        writeLogFmt("\nERROR: %s is unmounted\n", unmounted.c_str());
        return fatal("can't create folder");
    }
    const bool network = path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
    // Each pass that ends at a separator or at the end of the text tries one prefix: "/a/b" gives
    // "/a" at i = 2 and "/a/b" at i = 4. Starting at 1 leaves out the empty prefix before a
    // leading separator.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path[i])) continue;
        const std::string folder = path.substr(0, i);
        // In "\\server\share" the prefix "\\server" names a host, not a folder that could be made,
        // so creation begins once a backslash follows the host name.
        if (network && folder.find('\\', 2) == std::string::npos) continue;
        // Doubled or trailing separators give a prefix such as "a/", whose folder was already
        // handled as "a".
        if (isSeparator(folder.back()) || exists(folder)) continue;
        // Another thread or process may make the folder between the test and mkdir; EEXIST is then
        // no failure.
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            // Saved at once, because the logging call may change errno.
            const int error = errno;
            if (!report) return false;
            writeLogFmt("\nError code = %d; path = \"%s\"\n", error, folder.c_str());
            return fatal("can't create folder");
        }
    }
    return true;
}

const char* filter_special(const char* text) {
    static std::mutex m;
    static std::string buffer;
    std::lock_guard lk(m);
    buffer = fileNameSafe(text ? text : "");
    return buffer.c_str();
}

int safeCopyCount() { return gCopyCount.load(); }

bool safe_copy_file(const char* source, const char* target, bool countCopy, bool noOverwrite,
                    bool allowMissing) {
    struct stat sourceStat;
    if (stat(source, &sourceStat) != 0) {
        // Returns before the copy and the count, so a skipped source leaves gCopyCount as it was.
        if (allowMissing) return true;
        writeLogFmt("Can't get stat info for path: \"%s\" (probably an unreadable file)", source);
        return fatal("Error accessing path (see message above)");
    }
    // One buffer per call: the shell copies rarely, and a shared buffer would
    // need a lock of its own.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBufferSize]);
    if (!buffer) return fatal("can't alloc read buffer");
    const CarefulCopyOutcome outcome = carefulCopyFile(source, sourceStat, target, noOverwrite, true, buffer.get(),
                                                       kCopyBufferSize, [] { return cancelled() != 0; });
    switch (outcome.stop) {
    case CarefulCopyStop::Done:
        break;
    case CarefulCopyStop::SourceUnreadable:
        writeLogFmt("%s\n", source);
        return fatal("can't open file for reading");
    case CarefulCopyStop::TargetUncreatable:
    case CarefulCopyStop::RenameFailed:
        writeLogFmt("%s\n", target);
        return fatal("can't open file for writing");
    case CarefulCopyStop::WriteError:
        return fatal("write error copying file");
    case CarefulCopyStop::TimesNotSet:
        return fatal("utime more_copying");
    // The stops without a wording of their own here share a common report, whose log line may be
    // empty.
    default: {
        const CarefulCopyReport report = commonCarefulCopyReport(outcome.stop, target);
        if (!report.logLine.empty()) writeLogFmt("%s", report.logLine.c_str());
        return fatal(report.message);
    }
    }
    // Reached only through Done, since each other case returns.
    if (countCopy) ++gCopyCount;
    return true;
}
