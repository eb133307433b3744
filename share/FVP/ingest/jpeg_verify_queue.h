// JPEG verification beside the copies. Decoding a camera JPEG costs many
// times its copy, so a run hands each finished copy to a few background
// threads, shared by every card of the process, and goes on copying; the
// findings are collected in copy order once the copies are done.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class JpegVerifyQueue {
public:
    using Verify = std::function<bool(const std::string& path, std::string& decoderMessages)>;
    using Cancelled = std::function<bool()>;

    struct Finding {
        int imageIndex = -1;
        std::string path;
        bool good = false;
        std::string decoderMessages;
    };

    JpegVerifyQueue(Verify verify, Cancelled cancelled);
    // Drops what has not started and waits for the decodes under way, so no
    // decode outlives the run that asked for it.
    ~JpegVerifyQueue();
    JpegVerifyQueue(const JpegVerifyQueue&) = delete;
    JpegVerifyQueue& operator=(const JpegVerifyQueue&) = delete;

    // Queues one copy. While many of this run's copies are still waiting it
    // waits for the decoders first, so they never fall far behind the copies
    // (the files are still in the page cache when they are read back).
    // False when the run was cancelled meanwhile.
    bool submit(int imageIndex, const std::string& path);

    // Waits for every queued copy in queue order; `waiting` is given each
    // one's image index before it is waited for, `found` gets each finding.
    // False (some findings untold) when the run was cancelled.
    bool collect(const std::function<void(int imageIndex)>& waiting,
                 const std::function<void(const Finding&)>& found);

    // Decoder threads shared by all runs of the process.
    static int decoderThreads();

    // One queued copy, shared with the decoder that takes it.
    struct Job;

private:
    bool cancelledUnlocked(std::unique_lock<std::mutex>& lock) const;

    Verify verify_;
    Cancelled cancelled_;
    std::vector<std::shared_ptr<Job>> jobs_;
    size_t collected_ = 0;          // findings told so far
    size_t oldestUnfinished_ = 0;   // no job before it is still waiting
};
