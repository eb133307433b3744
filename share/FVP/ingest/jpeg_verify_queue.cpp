#include "share/FVP/ingest/jpeg_verify_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct JpegVerifyQueue::Job {
    Finding finding;
    Verify verify;
    bool started = false;
    bool finished = false;
    bool dropped = false;
};

namespace {

// How long a waiting run sleeps before it looks at its cancel flag again.
constexpr auto kCancelPoll = std::chrono::milliseconds(100);

// The process-wide decoder threads. Started on first use and joined at exit;
// by then every queue has waited for its own decodes.
class DecoderPool {
public:
    static DecoderPool& instance() {
        static DecoderPool pool;
        return pool;
    }

    ~DecoderPool() {
        {
            // At exit nothing new is decoded; a queue still waiting is told
            // its jobs were dropped.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            for (const std::shared_ptr<JpegVerifyQueue::Job>& job : queue) job->dropped = true;
            queue.clear();
        }
        workReady.notify_all();
        jobFinished.notify_all();
        for (std::thread& thread : threads) thread.join();
    }

    void post(std::shared_ptr<JpegVerifyQueue::Job> job) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping) {
                job->dropped = true;
                return;
            }
            if (threads.size() < static_cast<size_t>(JpegVerifyQueue::decoderThreads()))
                threads.emplace_back([this] { serve(); });
            queue.push_back(std::move(job));
        }
        workReady.notify_one();
    }

    std::mutex mutex;                       // guards the queue and every job's flags
    std::condition_variable jobFinished;    // a decode ended (or a job was dropped)

private:
    DecoderPool() = default;

    void serve() {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            workReady.wait(lock, [this] { return stopping || !queue.empty(); });
            if (stopping) return;
            std::shared_ptr<JpegVerifyQueue::Job> job = std::move(queue.front());
            queue.pop_front();
            if (job->dropped) continue;
            job->started = true;
            lock.unlock();
            std::string messages;
            const bool good = job->verify && job->verify(job->finding.path, messages);
            lock.lock();
            job->finding.good = good;
            job->finding.decoderMessages = std::move(messages);
            job->finished = true;
            jobFinished.notify_all();
        }
    }

    std::condition_variable workReady;
    std::deque<std::shared_ptr<JpegVerifyQueue::Job>> queue;
    std::vector<std::thread> threads;
    bool stopping = false;
};

}  // namespace

int JpegVerifyQueue::decoderThreads() {
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 8u));
}

JpegVerifyQueue::JpegVerifyQueue(Verify verify, Cancelled cancelled)
    : verify_(std::move(verify)), cancelled_(std::move(cancelled)) {}

JpegVerifyQueue::~JpegVerifyQueue() {
    DecoderPool& pool = DecoderPool::instance();
    std::unique_lock<std::mutex> lock(pool.mutex);
    for (const std::shared_ptr<Job>& job : jobs_)
        if (!job->started) job->dropped = true;
    pool.jobFinished.wait(lock, [this] {
        return std::all_of(jobs_.begin(), jobs_.end(),
                           [](const std::shared_ptr<Job>& job) { return job->dropped || job->finished; });
    });
}

bool JpegVerifyQueue::cancelledUnlocked(std::unique_lock<std::mutex>& lock) const {
    // The cancel flag has locks of its own; none is taken under the pool's.
    lock.unlock();
    const bool cancelled = cancelled_();
    lock.lock();
    return cancelled;
}

bool JpegVerifyQueue::submit(int imageIndex, const std::string& path) {
    DecoderPool& pool = DecoderPool::instance();
    const size_t mostWaiting = 2 * static_cast<size_t>(decoderThreads());
    {
        std::unique_lock<std::mutex> lock(pool.mutex);
        for (;;) {
            // Decodes end roughly in queue order, so the oldest unfinished
            // job moves along and the count stays short.
            while (oldestUnfinished_ < jobs_.size() &&
                   (jobs_[oldestUnfinished_]->finished || jobs_[oldestUnfinished_]->dropped))
                ++oldestUnfinished_;
            const size_t waiting = static_cast<size_t>(
                std::count_if(jobs_.begin() + static_cast<std::ptrdiff_t>(oldestUnfinished_), jobs_.end(),
                              [](const std::shared_ptr<Job>& job) { return !job->finished && !job->dropped; }));
            if (waiting < mostWaiting) break;
            if (cancelledUnlocked(lock)) return false;
            pool.jobFinished.wait_for(lock, kCancelPoll);
        }
    }
    auto job = std::make_shared<Job>();
    job->finding.imageIndex = imageIndex;
    job->finding.path = path;
    job->verify = verify_;
    jobs_.push_back(job);
    pool.post(std::move(job));
    return true;
}

bool JpegVerifyQueue::collect(const std::function<void(int imageIndex)>& waiting,
                              const std::function<void(const Finding&)>& found) {
    DecoderPool& pool = DecoderPool::instance();
    for (; collected_ < jobs_.size(); ++collected_) {
        Job& job = *jobs_[collected_];
        if (waiting) waiting(job.finding.imageIndex);   // set before the job was posted
        Finding finding;
        {
            std::unique_lock<std::mutex> lock(pool.mutex);
            while (!job.finished) {
                if (job.dropped || cancelledUnlocked(lock)) return false;
                pool.jobFinished.wait_for(lock, kCancelPoll);
            }
            finding = job.finding;
        }
        found(finding);
    }
    return true;
}
