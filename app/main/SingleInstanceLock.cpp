/*
 * Takes an exclusive flock without waiting and keeps the descriptor open in fd_, since closing it
 * gives the lock up.
 */
#include "app/main/SingleInstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "share/platform/xdgfolders.h"

SingleInstanceLock::SingleInstanceLock() : path_(supportFolder() + "/ferrovalepro.lock") {}

SingleInstanceLock::SingleInstanceLock(std::string path) : path_(std::move(path)) {}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool SingleInstanceLock::acquire() {
    if (fd_ >= 0) return true;
    const size_t slash = path_.rfind('/');
    // A slash at position 0 means the root folder, which needs no making.
    if (slash != std::string::npos && slash > 0) makeFolders(path_.substr(0, slash), 0700);
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return true;  // start-up reports the unusable support folder itself
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    // Read before close, which may overwrite errno.
    const bool heldElsewhere = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
    return !heldElsewhere;
}
