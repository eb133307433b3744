/*
 * Hands picture requests from the UI thread to one worker through a queue guarded by lock_:
 * request() replaces the queue and wakes run(), which takes one entry at a time and decodes it
 * with the lock released.
 */
#include "app/sources/ThumbnailRemaker.h"

#include "app/sources/ThumbnailMaker.h"
#include "share/imagefile/TV_TIFF.h"

ThumbnailRemaker::ThumbnailRemaker(QObject *parent) : QObject(parent) {}

ThumbnailRemaker::~ThumbnailRemaker() {
    {
        // Setting quit_ under the lock keeps run() from missing it between testing its condition
        // and going to sleep.
        std::lock_guard<std::mutex> guard(lock_);
        quit_ = true;
        waiting_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ThumbnailRemaker::request(int generation, int cellSize, std::vector<Request> requests) {
    const bool any = !requests.empty();
    {
        std::lock_guard<std::mutex> guard(lock_);
        generation_ = generation;
        cellSize_ = cellSize;
        waiting_.assign(std::make_move_iterator(requests.begin()), std::make_move_iterator(requests.end()));
    }
    if (!thread_.joinable() && any) thread_ = std::thread(&ThumbnailRemaker::run, this);
    wake_.notify_all();
}

void ThumbnailRemaker::run() {
    const std::unique_ptr<TV_TIFF> reader = makeThumbnailReader();
    for (;;) {
        Request next;
        int generation = 0;
        int cellSize = 0;
        {
            std::unique_lock<std::mutex> guard(lock_);
            wake_.wait(guard, [this] { return quit_ || !waiting_.empty(); });
            if (quit_) return;
            next = std::move(waiting_.front());
            waiting_.pop_front();
            // Copied under the same lock as the entry, so a request() arriving during the decode
            // cannot put its generation or cell size on this older picture.
            generation = generation_;
            cellSize = cellSize_;
        }
        const QImage picture = thumbnailOfFile(*reader, next.path, cellSize);
        reader->cleanup();
        emit remade(generation, next.index, picture);
    }
}
