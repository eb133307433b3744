// TV_IFD_CRW: the heap tree of a Canon CRW raw file. A heap block ends with
// the offset of its directory; each 10-byte directory entry holds a value
// inside the block, a value of its own 8 bytes, or a sub-heap. The walker
// lists the tree and collects Make, Model, Artist, ISOSpeedRatings,
// FocalLength and DateTimeOriginal.
//
// Heaps come from outside: every block, directory and value is checked
// against the file and its enclosing block before it is read, sub-heaps must
// lie strictly inside the block that names them, nesting is limited, and one
// file yields a bounded number of heap blocks.
#pragma once

#include <cstdint>
#include <memory>

#include "share/imagefile/TV_IFD.h"

class TV_IFD_CRW : public TV_IFD {
public:
    using TV_IFD::TV_IFD;

    // Not supported for heaps: says so and returns false.
    bool read(int64_t offset) override;
    // Reads the heap block from `offset` to the end of the file.
    bool readAll(int64_t offset, const char* label, bool quick, bool collect, bool skipMakerNote) override;
    // Reads the heap block [start, start + length) and its sub-heaps.
    bool readAllDirBlock(int64_t start, int64_t length, const char* label, bool quick, bool collect,
                         bool skipMakerNote);

    // Deepest nesting of heaps below the root that is followed.
    static constexpr int kMaxHeapDepth = 8;
    // Heap blocks read from one file at most.
    static constexpr int kMaxHeapBlocks = 256;

private:
    struct Walk {
        int blocks = 0;
        bool quick = false;
        bool collect = false;
        bool skipMakerNote = false;
    };
    bool readBlock(int64_t start, int64_t length, const char* label, int depth, Walk& walk);
    bool readSubHeap(int64_t start, int64_t length, int64_t offset, uint32_t size, int id, int depth,
                     Walk& walk);
    // Checks the value of `size` bytes lies in its block; reads its first
    // `wanted` bytes (none: nothing read, no value).
    bool readValue(int64_t start, int64_t length, int64_t offset, uint32_t size, uint32_t wanted,
                   const unsigned char*& value);
    // Shows and collects a value of `size` bytes of which `read` are at hand.
    void handleValue(int id, const unsigned char* value, uint32_t size, uint32_t read);
    bool fail(const char* message);
};

// Makes the root reader of a CRW file (installed as the reader's CRW seam).
std::unique_ptr<TV_IFD> TV_makeCRWDirectory(X_FILE* file, const char*& errmsg, TV_Header& header);
