#pragma once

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

// Makes a FIFO at `path`; false on failure.
bool makeFifo(const std::string &path);
