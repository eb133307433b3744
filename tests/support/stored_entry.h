#pragma once

// What may stand where a stored file (a preset, the settings, the catalog)
// should be, and a watch that frees a reader held by a FIFO.

#include <functional>

// Frees a reader held by a FIFO, so that a test of code that must never wait
// on one fails instead of hanging:
//
//     FifoWatchdog watchdog({fifoPath});
//     codeThatMustNotWait();
//     EXPECT_FALSE(watchdog.stop()) << "waited on the FIFO";
//
// Once the grace period has passed and until it is stopped, the watchdog
// opens each FIFO for writing whenever a reader waits there and closes it
// again, so the blocked open returns and the reader sees an empty file.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FifoWatchdog {
public:
    explicit FifoWatchdog(std::vector<std::string> fifos, std::chrono::seconds grace = std::chrono::seconds(15));
    ~FifoWatchdog();
    FifoWatchdog(const FifoWatchdog &) = delete;
    FifoWatchdog &operator=(const FifoWatchdog &) = delete;

    // Stops watching; true when a reader had to be freed.
    bool stop();

private:
    void watch(std::chrono::seconds grace);

    std::vector<std::string> fifos_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopped_ = false;
    bool freed_ = false;
    std::thread thread_;
};

enum class StoredEntry { Missing, Fifo, Folder, Unreadable };

// Puts the entry at `path` (whose folder must exist): nothing, a FIFO, a
// folder, or a set file without any permission bits. False on failure.
bool makeStoredEntry(const std::string &path, StoredEntry entry);

// Runs `read` while a FifoWatchdog watches `path`; for an Unreadable entry
// in a test running as root (root reads every file) `read` runs with the
// file-system rights of the user nobody, on this thread only. True when the
// read waited on a FIFO.
bool readWaited(const std::string &path, StoredEntry entry, const std::function<void()> &read);

// The user whose rights an Unreadable entry is read with when the test runs as root.
constexpr unsigned kNobodyId = 65534;
