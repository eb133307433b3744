// One running application per user: a lock file in the support folder,
// held (flock) for as long as the process lives.
#pragma once

#include <string>

class SingleInstanceLock {
public:
    // The lock file in the support folder (made when missing).
    SingleInstanceLock();
    explicit SingleInstanceLock(std::string path);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    // True when this process now holds the lock; false when another holds it.
    // A lock file that cannot be made at all does not stop the start.
    bool acquire();
    const std::string &path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};
