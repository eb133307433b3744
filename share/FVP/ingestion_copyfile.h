// The byte mover under every copy of the engine: bounded blocks, a cancel
// test before each block, and targets that never replace a file by accident.
#pragma once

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

// Creates a new file beside `target` with mode 0666 (less the umask), for a
// replacement that is renamed over the target once complete.  -1 on failure.
int createTemporaryBeside(const std::string& target, std::string& tempPath);

// True when the two paths name the same existing file.
bool sameFile(const char* a, const char* b);

// Flushes the file system that holds `path` to the device.
bool syncFileSystemOf(const std::string& path);
