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

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::atomic<int> gCopyCount{0};

}  // namespace

bool fatal(const char* message) {
    fprintf(stderr, "%s\n", message ? message : "");
    return false;
}

bool mkpath(const char* pathText, bool report) {
    const std::string path = pathText ? pathText : "";
    const std::string unmounted = unmountedVolumeFolder(path);
    if (!unmounted.empty()) {
        writeLogFmt("\nERROR: %s is unmounted\n", unmounted.c_str());
        return fatal("can't create folder");
    }
    const bool network = path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path[i])) continue;
        const std::string folder = path.substr(0, i);
        if (network && folder.find('\\', 2) == std::string::npos) continue;
        if (isSeparator(folder.back()) || exists(folder)) continue;
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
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
        if (allowMissing) return true;
        writeLogFmt("Can't get stat info for path: \"%s\" (probably an unreadable file)", source);
        return fatal("Error accessing path (see message above)");
    }
    if (noOverwrite && exists(target)) {
        writeLogFmt("\nAttempt to overwrite file %s\n", target);
        return fatal("will not overwrite file");
    }
    if (sameFile(source, target)) {
        writeLogFmt("\nAttempt to copy a file onto itself: %s\n", target);
        return fatal("source and target are the same file");
    }
    FileDescriptor in(open(source, O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        writeLogFmt("%s\n", source);
        return fatal("can't open file for reading");
    }
    std::string writePath = target;
    FileDescriptor out(noOverwrite ? open(target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)
                                   : createTemporaryBeside(target, writePath));
    if (out.get() < 0) {
        if (noOverwrite && errno == EEXIST) {
            writeLogFmt("\nAttempt to overwrite file %s\n", target);
            return fatal("will not overwrite file");
        }
        writeLogFmt("%s\n", target);
        return fatal("can't open file for writing");
    }
    PartialFileGuard partial(writePath);
    // One buffer per call: the shell copies rarely, and a shared buffer would
    // need a lock of its own.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBufferSize]);
    if (!buffer) return fatal("can't alloc read buffer");
    switch (copyFileData(in.get(), nullptr, out.get(), buffer.get(), kCopyBufferSize,
                         [] { return cancelled() != 0; })) {
    case CopyResult::Done:
        break;
    case CopyResult::Cancelled:
        return fatal("Stopped");
    case CopyResult::ReadError:
        return fatal("read error copying file");
    case CopyResult::WriteError:
        return fatal("write error copying file");
    }
    const struct timespec times[2] = {sourceStat.st_mtim, sourceStat.st_mtim};
    if (futimens(out.get(), times) != 0) return fatal("utime more_copying");
    struct stat written;
    const bool statOk = fstat(out.get(), &written) == 0;
    if (out.close() != 0 || in.close() != 0) return fatal("close error copying file");
    if (!statOk) {
        writeLogFmt("%s\n", target);
        return fatal("stat unconverted target");
    }
    if (written.st_size != sourceStat.st_size) {
        writeLogFmt("%s\n", target);
        return fatal("Written file is wrong size.");
    }
    if (writePath != target && rename(writePath.c_str(), target) != 0) {
        writeLogFmt("%s\n", target);
        return fatal("can't open file for writing");
    }
    partial.keep();
    if (countCopy) ++gCopyCount;
    return true;
}
