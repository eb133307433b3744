// The byte mover under every copy of the engine: bounded blocks, a cancel
// test before each block, and targets that never replace a file by accident.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct X_FILE;

enum class CopyResult { Done, Cancelled, ReadError, WriteError };

// Copies from `in` (a disk descriptor) or `camera` (when not null) into `out`
// until the source ends, in blocks of at most `bufferSize` bytes through
// `buffer`.  `cancelled` is asked before every block.  errno tells why a
// read or write failed.
CopyResult copyFileData(int in, X_FILE* camera, int out, char* buffer, size_t bufferSize,
                        const std::function<bool()>& cancelled);

// How a copy of a file of known size ended.
enum class SizedCopyResult {
    Done,
    Cancelled,
    ReadError,   // errno tells why
    WriteError,  // errno tells why
    Shrank,      // the source ended before its size
    Grew,        // the source held more than its size
};

// Copies the `size` bytes of the disk file `in`, from where it stands, into
// `out`, in blocks as copyFileData does, and never reads further than one
// byte past them: a source that another program writes to meanwhile ends
// the copy as soon as the bytes it had are taken, whatever it grows to.
SizedCopyResult copySizedFileData(int in, int out, int64_t size, char* buffer, size_t bufferSize,
                                  const std::function<bool()>& cancelled);

// Removes a file this copy created when the copy does not complete.
class PartialFileGuard {
public:
    explicit PartialFileGuard(std::string path) : path_(std::move(path)) {}
    ~PartialFileGuard();
    void keep() { path_.clear(); }
    PartialFileGuard(const PartialFileGuard&) = delete;
    PartialFileGuard& operator=(const PartialFileGuard&) = delete;

private:
    std::string path_;
};

// Owns a descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    int get() const { return fd_; }
    // Closes now; the result of close (0, or -1 with errno).
    int close();

private:
    int fd_;
};

// Where a careful copy stopped; Done when the target is complete.
enum class CarefulCopyStop {
    Done,
    WouldOverwrite,     // the target exists and must not be replaced
    SameFile,           // source and target are one file
    SourceUnreadable,   // the source could not be opened
    TargetUncreatable,  // the target (or its temporary) could not be created
    Cancelled,
    ReadError,
    WriteError,
    TimesNotSet,        // only when the times are required
    CloseFailed,
    TargetUnstatable,
    WrongSize,
    RenameFailed,       // the complete temporary could not replace the target
    SourceChanged,      // the source grew or shrank while read (`change` says which)
    SourceRewritten,    // the source was written to while read, its size unchanged
};

// How a source that changed size while read changed.
enum class SourceChange { None, Grew, Shrank };

struct CarefulCopyOutcome {
    CarefulCopyStop stop = CarefulCopyStop::Done;
    int error = 0;          // errno of the step that failed
    bool timesSet = true;   // false when the target kept the times of its making
    SourceChange change = SourceChange::None;   // with SourceChanged
};

// Copies the disk file `source`, whose status the caller read as `sourceStat`,
// to `target` through `buffer`, by way of a hidden temporary beside it that
// takes the target's name only once complete.  With `noOverwrite` an existing
// target is refused, also one that appears meanwhile; without it the target
// is replaced only then.  Only the bytes the source had by `sourceStat` are
// read; one that grows, shrinks or is written to meanwhile is not copied.
// The target gets the source's modification time; with `timesRequired` a
// failure to set it ends the copy.  Whatever stops the copy removes the file
// it created.
CarefulCopyOutcome carefulCopyFile(const char* source, const struct stat& sourceStat, const char* target,
                                   bool noOverwrite, bool timesRequired, char* buffer, size_t bufferSize,
                                   const std::function<bool()>& cancelled);

// The same from the open descriptor `in` of a regular file, whose status is
// `sourceStat`; the caller keeps and closes it.
CarefulCopyOutcome carefulCopyDescriptor(int in, const struct stat& sourceStat, const char* target,
                                         bool noOverwrite, bool timesRequired, char* buffer, size_t bufferSize,
                                         const std::function<bool()>& cancelled);

// What every careful copy reports alike: a line for the results view (empty
// for none) and the failure message.  The callers word the other stops
// (unreadable source, uncreatable target, failed rename, write error, times)
// themselves.
struct CarefulCopyReport {
    std::string logLine;
    const char* message = nullptr;
};
CarefulCopyReport commonCarefulCopyReport(CarefulCopyStop stop, const char* target);

// True when the two paths name the same existing file.
bool sameFile(const char* a, const char* b);

// Flushes the file system that holds `path` to the device.
bool syncFileSystemOf(const std::string& path);
