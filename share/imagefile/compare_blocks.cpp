/*
 * Keeps one pair of read buffers per thread and hands the same pair out again until a larger size
 * is asked for. Growing replaces both blocks, so pointers from an earlier call are then no longer
 * valid.
 */
#include "share/imagefile/compare_blocks.h"

#include <memory>
#include <new>

namespace {

class KeptBlocks {
public:
    CompareBlocks reserve(std::size_t bytes) {
        if (bytes > capacity_) {
            std::unique_ptr<unsigned char[]> a(new (std::nothrow) unsigned char[bytes]);
            std::unique_ptr<unsigned char[]> b(new (std::nothrow) unsigned char[bytes]);
            if (!a || !b)
                return {};
            // The old pair is replaced only after both allocations succeeded; a failure leaves it
            // and capacity_ as they were.
            a_ = std::move(a);
            b_ = std::move(b);
            capacity_ = bytes;
        }
        return {a_.get(), b_.get()};
    }

private:
    std::unique_ptr<unsigned char[]> a_, b_;
    std::size_t capacity_ = 0;
};

thread_local KeptBlocks keptBlocks;

} // namespace

// Zero is raised to 1, since a first request of 0 would allocate nothing and return the null pair
// that means memory ran out.
CompareBlocks threadCompareBlocks(std::size_t bytes) { return keptBlocks.reserve(bytes > 0 ? bytes : 1); }
