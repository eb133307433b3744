// The two blocks a comparison of two files reads into, side by side.
//
// A card ingested again compares hundreds of pairs, most of them small.
// Fresh buffers for every pair would be allocated, zeroed or faulted in and
// handed back each time, costing more than the bytes compared; these are
// kept for the thread's later comparisons, grow only to the largest block
// asked for, and are never cleared, since a comparison reads every byte it
// looks at first.
#pragma once

#include <cstddef>

// The block size the comparisons read in: blocks this small stay in the
// processor's cache between the read that fills them and the comparison that
// reads them back (128 KiB and more made comparisons of files held in memory
// several times slower).
inline constexpr std::size_t kCompareBlockSize = 64 * 1024;

struct CompareBlocks {
    unsigned char *a = nullptr;
    unsigned char *b = nullptr;
};

// The calling thread's two blocks, each at least `bytes` long (callers ask
// for at most kCompareBlockSize). Both null when memory ran out.
CompareBlocks threadCompareBlocks(std::size_t bytes);
