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

#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_copyfile.h"
#include "share/FVP/ingest/ingestion_fsutil.h"
#include "share/FVP/ingest/ingestion_paths.h"
#include "share/FVP/ingest/ingestion_shell.h"
#include "share/shell/shell.h"

namespace {

// Goes up only at the very end of safe_copy_file, so a failed copy, or a source passed over under
// allowMissing, leaves it unchanged.
std::atomic<int> gCopyCount{0};

}  // namespace

// Does not end the process, whatever its name suggests. The constant false lets a caller report
// and fail in one statement, as in "return fatal(...)".
bool fatal(const char* message) {
    fprintf(stderr, "%s\n", message ? message : "");
    return false;
}

bool mkpath(const char* path, bool report) {
    // A folder that already exists yields 0, the same as a successful mkdir, so makeFolderChain
    // need not tell the two apart.
    const auto makeMissing = [](const std::string& folder) {
        return pathExists(folder) ? 0 : mkdir(folder.c_str(), 0777);
    };
    // The line goes in as an argument and not as the format, so a "%" in a folder name is printed
    // as it is.
    const auto log = [](const std::string& line) { writeLogFmt("%s", line.c_str()); };
    const FolderChain made = makeFolderChain(path ? path : "", report, makeMissing, log);
    // Unlogged fails without the message on standard error; any other result except Made prints
    // it.
    if (made == FolderChain::Unlogged) return false;
    return made == FolderChain::Made || fatal("can't create folder");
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
        if (allowMissing) return true;
        writeLogFmt("Can't get stat info for path: \"%s\" (probably an unreadable file)", source);
        return fatal("Error accessing path (see message above)");
    }
    // One buffer per call: the shell copies rarely, and a shared buffer would
    // need a lock of its own.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBufferSize]);
    // The nothrow form gives null instead of throwing, so running out of memory ends as an
    // ordinary false.
    if (!buffer) return fatal("can't alloc read buffer");
    // The lambda lets the copy core ask about cancellation while it runs, without knowing the
    // shell's cancelled().
    const CarefulCopyOutcome outcome = carefulCopyFile(source, sourceStat, target, noOverwrite, true, buffer.get(),
                                                       kCopyBufferSize, [] { return cancelled() != 0; });
    switch (outcome.stop) {
    case CarefulCopyStop::Done:
        break;
    case CarefulCopyStop::SourceUnreadable:
        writeLogFmt("%s\n", source);
        return fatal("can't open file for reading");
    // Both stops concern the target, so a failed final rename is reported with the same words as a
    // target that could not be created.
    case CarefulCopyStop::TargetUncreatable:
    case CarefulCopyStop::RenameFailed:
        writeLogFmt("%s\n", target);
        return fatal("can't open file for writing");
    case CarefulCopyStop::WriteError:
        return fatal("write error copying file");
    case CarefulCopyStop::TimesNotSet:
        return fatal("utime more_copying");
    // Stops without wording of their own here take it from the shared report, whose log line may
    // be empty.
    default: {
        const CarefulCopyReport report = commonCarefulCopyReport(outcome.stop, target);
        if (!report.logLine.empty()) writeLogFmt("%s", report.logLine.c_str());
        return fatal(report.message);
    }
    }
    if (countCopy) ++gCopyCount;
    return true;
}
