/*
 * Opens a stored file without blocking, checks its kind, and reads it in chunks to its end.
 * readRegularFile tells a missing path from other failures by the errno that openRegularFile
 * leaves, so errno must survive from the one to the other.
 */
#include "share/util/readfile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int openRegularFile(const std::string &path, std::string &problem) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        problem = std::strerror(errno);
        return -1;
    }
    // close may change errno, so the cause is set again after it.
    const auto fail = [&](const char *reason, int cause) {
        close(fd);
        problem = reason;
        errno = cause;
        return -1;
    };
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the file read.
    if (fstat(fd, &info) != 0) return fail(std::strerror(errno), errno);
    if (S_ISDIR(info.st_mode)) return fail("a folder, not a file", EISDIR);
    if (!S_ISREG(info.st_mode)) return fail("not a regular file", EINVAL);
    return fd;
}

ReadFileResult readRegularFile(const std::string &path, std::string &contents, std::string &problem) {
    // Kept apart so that `problem` stays untouched when the file is merely missing.
    std::string refused;
    const int fd = openRegularFile(path, refused);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return ReadFileResult::Missing;
    if (fd < 0) {
        problem = refused;
        return ReadFileResult::Failed;
    }
    char chunk[8192];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int cause = errno;
            problem = std::strerror(cause);
            close(fd);
            errno = cause;
            return ReadFileResult::Failed;
        }
        // Appends, so what `contents` held before stays in front.
        contents.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return ReadFileResult::Read;
}
