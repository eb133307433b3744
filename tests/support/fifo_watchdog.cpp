/*
 * Runs a background thread that sits out the grace period, then polls the FIFOs every 100 ms until
 * stop() sets the flag, wakes it and joins it.
 */
#include "tests/support/fifo_watchdog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// thread_ is declared last, so the members that watch() uses exist before it starts.
FifoWatchdog::FifoWatchdog(std::vector<std::string> fifos, std::chrono::seconds grace)
    : fifos_(std::move(fifos)), thread_([this, grace] { watch(grace); }) {}

FifoWatchdog::~FifoWatchdog() { stop(); }

bool FifoWatchdog::stop() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
    }
    wake_.notify_all();
    // The destructor calls stop() again, when nothing is left to join. After the join, freed_
    // needs no lock.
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
        wake_.wait_for(guard, std::chrono::milliseconds(100), [this] { return stopped_; });
    }
}

bool makeFifo(const std::string &path) { return mkfifo(path.c_str(), 0600) == 0; }
