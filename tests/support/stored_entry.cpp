/*
 * Creates the awkward things a stored path may hold and runs a read against them under a watchdog
 * thread. The thread and stop() share two flags guarded by lock_; stop() joins the thread before
 * its answer is used.
 */
#include "tests/support/stored_entry.h"

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

// thread_ is declared last, so the lock and flags exist before watch() starts using them.
FifoWatchdog::FifoWatchdog(std::vector<std::string> fifos, std::chrono::seconds grace)
    : fifos_(std::move(fifos)), thread_([this, grace] { watch(grace); }) {}

FifoWatchdog::~FifoWatchdog() { stop(); }

bool FifoWatchdog::stop() {
    {
        // Setting the flag under the lock keeps the wake-up from falling between the watcher's
        // check and its sleep.
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
    }
    wake_.notify_all();
    // The destructor calls stop() again after an explicit call; joinable() makes that second call
    // harmless.
    if (thread_.joinable()) thread_.join();
    return freed_;
}

void FifoWatchdog::watch(std::chrono::seconds grace) {
    std::unique_lock<std::mutex> guard(lock_);
    if (wake_.wait_for(guard, grace, [this] { return stopped_; })) return;
    while (!stopped_) {
        for (const std::string &fifo : fifos_) {
            // Succeeds only while a reader waits on the FIFO.
            const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                freed_ = true;
                close(fd);
            }
        }
        // Looking again every 100 ms also frees a reader that opens a FIFO a second time.
        wake_.wait_for(guard, std::chrono::milliseconds(100), [this] { return stopped_; });
    }
}

bool makeStoredEntry(const std::string &path, StoredEntry entry) {
    switch (entry) {
    case StoredEntry::Missing: return true;
    case StoredEntry::Fifo: return mkfifo(path.c_str(), 0600) == 0;
    case StoredEntry::Folder: return mkdir(path.c_str(), 0700) == 0;
    case StoredEntry::Unreadable: {
        std::ofstream(path) << "Version\t1\nDate\tMon Jan  1 00:00:00 2024\nPrimaryFolder\t/srv/photos\n";
        return chmod(path.c_str(), 0) == 0;
    }
    }
    return false;
}

bool readWaited(const std::string &path, StoredEntry entry, const std::function<void()> &read) {
    const bool asNobody = entry == StoredEntry::Unreadable && geteuid() == 0;
    // setfsuid returns the former id, which is put back after the read.
    const int previous = asNobody ? setfsuid(kNobodyId) : 0;
    FifoWatchdog watchdog({path});
    read();
    const bool waited = watchdog.stop();
    if (asNobody) setfsuid(previous);
    return waited;
}
