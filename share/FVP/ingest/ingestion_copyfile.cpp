#include "share/FVP/ingest/ingestion_copyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/imagefile/xfile.h"
#include "share/util/fdwrite.h"
#include "share/util/readfile.h"

CopyResult copyFileData(int in, X_FILE* camera, int out, char* buffer, size_t bufferSize,
                        const std::function<bool()>& cancelled) {
    // Between two files of disk sources the kernel can move the bytes itself;
    // the blocks stay bounded so a cancel is still seen within one of them.
    bool kernelCopy = camera == nullptr;
    for (;;) {
        if (cancelled && cancelled()) return CopyResult::Cancelled;
        if (kernelCopy) {
            const ssize_t n = copy_file_range(in, nullptr, out, nullptr, bufferSize, 0);
            if (n > 0) continue;
            if (n == 0) {
                // 0 is also what some file systems answer for files they cannot
                // copy this way; a read settles whether the source really ended.
                kernelCopy = false;
                continue;
            }
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == EBADF) {
                kernelCopy = false;
                continue;
            }
            // Errors on the writing side (ENOSPC, EFBIG, EDQUOT) and EIO are real.
            if (errno == EIO) return CopyResult::ReadError;
            return CopyResult::WriteError;
        }
        ssize_t n;
        if (camera) {
            const int64_t got = x_fread(buffer, 1, bufferSize, camera);
            if (got < 0) {
                errno = EIO;
                return CopyResult::ReadError;
            }
            n = static_cast<ssize_t>(got);
        } else {
            n = read(in, buffer, bufferSize);
            if (n < 0) {
                if (errno == EINTR) continue;
                return CopyResult::ReadError;
            }
        }
        if (n == 0) return CopyResult::Done;
        if (!writeFully(out, buffer, static_cast<size_t>(n))) return CopyResult::WriteError;
    }
}

SizedCopyResult copySizedFileData(int in, int out, int64_t size, char* buffer, size_t bufferSize,
                                  const std::function<bool()>& cancelled) {
    bool kernelCopy = true;
    for (int64_t left = size; left > 0;) {
        if (cancelled && cancelled()) return SizedCopyResult::Cancelled;
        const size_t block = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(bufferSize)));
        if (kernelCopy) {
            const ssize_t n = copy_file_range(in, nullptr, out, nullptr, block, 0);
            if (n > 0) {
                left -= n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // Not this way between these files (or 0, which some file systems
            // answer for that too), or an error of either side: a plain read
            // and write settle it and tell which side failed.
            kernelCopy = false;
            continue;
        }
        const ssize_t n = read(in, buffer, block);
        if (n < 0) {
            if (errno == EINTR) continue;
            return SizedCopyResult::ReadError;
        }
        if (n == 0) return SizedCopyResult::Shrank;
        if (!writeFully(out, buffer, static_cast<size_t>(n))) return SizedCopyResult::WriteError;
        left -= n;
    }
    // One byte more tells whether the source ends where it ended when its
    // size was taken.
    for (;;) {
        char probe;
        const ssize_t n = read(in, &probe, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return SizedCopyResult::ReadError;
        return n == 0 ? SizedCopyResult::Done : SizedCopyResult::Grew;
    }
}

PartialFileGuard::~PartialFileGuard() {
    if (!path_.empty()) unlink(path_.c_str());
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int FileDescriptor::close() {
    if (fd_ < 0) return 0;
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
}

namespace {

// The outcome so far, stopped at `stop`, with the cause errno holds.
CarefulCopyOutcome stoppedAt(CarefulCopyOutcome outcome, CarefulCopyStop stop) {
    outcome.stop = stop;
    outcome.error = errno;
    return outcome;
}

// Without overwriting, any entry of the target's name is kept, even a link
// that leads nowhere.
bool keepsExistingTarget(const char* target, bool noOverwrite) {
    struct stat existing;
    return noOverwrite && lstat(target, &existing) == 0;
}

}  // namespace

CarefulCopyOutcome carefulCopyFile(const char* source, const struct stat& sourceStat, const char* target,
                                   bool noOverwrite, bool timesRequired, char* buffer, size_t bufferSize,
                                   const std::function<bool()>& cancelled) {
    if (keepsExistingTarget(target, noOverwrite)) return stoppedAt({}, CarefulCopyStop::WouldOverwrite);
    if (sameFile(source, target)) return stoppedAt({}, CarefulCopyStop::SameFile);
    // Without blocking: a pipe or a device in the source's place is refused,
    // never waited on or read without end.
    std::string refused;
    FileDescriptor in(openRegularFile(source, refused));
    if (in.get() < 0) return stoppedAt({}, CarefulCopyStop::SourceUnreadable);
    return carefulCopyDescriptor(in.get(), sourceStat, target, noOverwrite, timesRequired, buffer, bufferSize,
                                 cancelled);
}

CarefulCopyOutcome carefulCopyDescriptor(int in, const struct stat& sourceStat, const char* target,
                                         bool noOverwrite, bool timesRequired, char* buffer, size_t bufferSize,
                                         const std::function<bool()>& cancelled) {
    CarefulCopyOutcome outcome;
    const auto stopAt = [&outcome](CarefulCopyStop stop) { return stoppedAt(outcome, stop); };
    if (keepsExistingTarget(target, noOverwrite)) return stopAt(CarefulCopyStop::WouldOverwrite);
    struct stat existing;
    if (stat(target, &existing) == 0 && existing.st_dev == sourceStat.st_dev && existing.st_ino == sourceStat.st_ino)
        return stopAt(CarefulCopyStop::SameFile);
    // The copy is written under a hidden temporary name and takes the
    // target's name only once complete: without overwriting, never over a
    // file that appeared meanwhile; with it, the old file stays whole until
    // then.
    std::string writePath;
    FileDescriptor out(createTemporaryIn(folderOfPath(target), writePath));
    if (out.get() < 0) return stopAt(CarefulCopyStop::TargetUncreatable);
    TemporaryGuard partial(writePath);
    const auto changed = [&outcome](SourceChange change) {
        outcome.change = change;
        outcome.stop = CarefulCopyStop::SourceChanged;
        outcome.error = 0;
        return outcome;
    };
    switch (copySizedFileData(in, out.get(), sourceStat.st_size, buffer, bufferSize, cancelled)) {
    case SizedCopyResult::Done:
        break;
    case SizedCopyResult::Cancelled:
        return stopAt(CarefulCopyStop::Cancelled);
    case SizedCopyResult::ReadError:
        return stopAt(CarefulCopyStop::ReadError);
    case SizedCopyResult::WriteError:
        return stopAt(CarefulCopyStop::WriteError);
    case SizedCopyResult::Shrank:
        return changed(SourceChange::Shrank);
    case SizedCopyResult::Grew:
        return changed(SourceChange::Grew);
    }
    // Grown or cut after its last read, or written to meanwhile without a
    // change of size (a tool saving it again): what was read may mix two
    // versions.
    struct stat after;
    if (fstat(in, &after) == 0) {
        if (after.st_size > sourceStat.st_size) return changed(SourceChange::Grew);
        if (after.st_size < sourceStat.st_size) return changed(SourceChange::Shrank);
        if (after.st_mtim.tv_sec != sourceStat.st_mtim.tv_sec || after.st_mtim.tv_nsec != sourceStat.st_mtim.tv_nsec) {
            outcome.stop = CarefulCopyStop::SourceRewritten;
            outcome.error = 0;
            return outcome;
        }
    }
    const struct timespec times[2] = {sourceStat.st_mtim, sourceStat.st_mtim};
    if (futimens(out.get(), times) != 0) {
        outcome.timesSet = false;
        if (timesRequired) return stopAt(CarefulCopyStop::TimesNotSet);
    }
    struct stat written;
    const bool statOk = fstat(out.get(), &written) == 0;
    if (out.close() != 0) return stopAt(CarefulCopyStop::CloseFailed);
    if (!statOk) return stopAt(CarefulCopyStop::TargetUnstatable);
    if (written.st_size != sourceStat.st_size) return stopAt(CarefulCopyStop::WrongSize);
    if (noOverwrite) {
        switch (publishNoReplace(writePath, target)) {
        case PublishResult::Done:
            break;
        case PublishResult::Exists:
            return stopAt(CarefulCopyStop::WouldOverwrite);
        case PublishResult::Failed:
            return stopAt(CarefulCopyStop::RenameFailed);
        }
    } else if (rename(writePath.c_str(), target) != 0) {
        return stopAt(CarefulCopyStop::RenameFailed);
    }
    partial.published();
    return outcome;
}

CarefulCopyReport commonCarefulCopyReport(CarefulCopyStop stop, const char* target) {
    const std::string path = target ? target : "";
    switch (stop) {
    case CarefulCopyStop::WouldOverwrite:
        return {"\nAttempt to overwrite file " + path + "\n", "will not overwrite file"};
    case CarefulCopyStop::SameFile:
        return {"\nAttempt to copy a file onto itself: " + path + "\n", "source and target are the same file"};
    case CarefulCopyStop::Cancelled:
        return {std::string(), "Stopped"};
    case CarefulCopyStop::ReadError:
        return {std::string(), "read error copying file"};
    case CarefulCopyStop::CloseFailed:
        return {std::string(), "close error copying file"};
    case CarefulCopyStop::TargetUnstatable:
        return {path + "\n", "stat unconverted target"};
    case CarefulCopyStop::WrongSize:
    case CarefulCopyStop::SourceChanged:
        return {path + "\n", "Written file is wrong size."};
    case CarefulCopyStop::SourceRewritten:
        return {path + "\n", "source changed while copied"};
    case CarefulCopyStop::Done:
    case CarefulCopyStop::SourceUnreadable:
    case CarefulCopyStop::TargetUncreatable:
    case CarefulCopyStop::WriteError:
    case CarefulCopyStop::TimesNotSet:
    case CarefulCopyStop::RenameFailed:
        break;
    }
    return {std::string(), "copy failed"};
}

bool sameFile(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool syncFileSystemOf(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0) return false;
    const bool ok = syncfs(fd) == 0;
    ::close(fd);
    return ok;
}
