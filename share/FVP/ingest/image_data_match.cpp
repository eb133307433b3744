/*
 * Decides whether two image files carry the same picture by comparing the places their structure
 * names, not the whole files. Each source is first walked into a list of blocks and, for general
 * files, a record of decode values; kinds and records are compared in memory before picture bytes
 * are read. The block lists are then matched by position, so the walk of both files must list
 * blocks in the same order. The JPEG entry point skips the kind and value steps and goes straight
 * to the blocks.
 */
#include "share/FVP/ingest/image_data_match.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "share/FVP/ingest/image_data_layout.h"
#include "share/imagefile/compare_blocks.h"

namespace {

// Subtracts instead of adding, since offset + length could wrap past 64 bits and seem to fit. With
// a size of 100, offset 90 and length 20, 20 > 10 fails; the first test keeps the subtraction from
// going below zero.
bool inside(const ImageDataBlock& block, const ImageDataSource& source) {
    return block.offset <= source.size() && block.length <= source.size() - block.offset;
}

// Compares the blocks pair by pair.  A pair a file's structure names more
// than once is compared once, and all the bytes to compare must fit both
// sources' read budgets before the first is read, so blocks that claim a
// file many times over make the files uncomparable instead of slow.
ImageDataMatch compareBlocks(ImageDataSource& a, const std::vector<ImageDataBlock>& blocksA, ImageDataSource& b,
                             const std::vector<ImageDataBlock>& blocksB) {
    if (blocksA.size() != blocksB.size()) return ImageDataMatch::Different;
    for (size_t i = 0; i < blocksA.size(); ++i) {
        if (blocksA[i].length != blocksB[i].length) return ImageDataMatch::Different;
    }
    for (size_t i = 0; i < blocksA.size(); ++i) {
        if (!inside(blocksA[i], a) || !inside(blocksB[i], b)) return ImageDataMatch::Uncomparable;
    }
    // The pairs in the order of their places in the first file, so equal
    // pairs come together and the first file is read front to back.  (The
    // walks give 65,536 blocks a file at most.)
    std::vector<uint32_t> order(blocksA.size());
    // Indexes are sorted rather than the blocks, so block i of one file stays paired with block i
    // of the other.
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    const auto before = [&](uint32_t x, uint32_t y) {
        if (blocksA[x].offset != blocksA[y].offset) return blocksA[x].offset < blocksA[y].offset;
        if (blocksB[x].offset != blocksB[y].offset) return blocksB[x].offset < blocksB[y].offset;
        // The first file's length stands for both, as paired lengths were found equal above.
        return blocksA[x].length < blocksA[y].length;
    };
    const auto equal = [&](uint32_t x, uint32_t y) { return !before(x, y) && !before(y, x); };
    if (!std::is_sorted(order.begin(), order.end(), before)) std::sort(order.begin(), order.end(), before);
    // Pairs (100, 40), (20, 60), (100, 40) of one length sort to indexes 1, 0, 2, and index 2 is
    // dropped.
    order.erase(std::unique(order.begin(), order.end(), equal), order.end());
    const uint64_t room = std::min(a.readRoom(), b.readRoom());
    uint64_t total = 0, largest = 0;
    for (uint32_t i : order) {
        // total never exceeds room, so the subtraction cannot wrap. With room 100 and total 70, a
        // block of 40 is refused because 40 > 30.
        if (blocksA[i].length > room - total) return ImageDataMatch::Uncomparable;
        total += blocksA[i].length;
        largest = std::max(largest, blocksA[i].length);
    }
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(kCompareBlockSize, largest));
    // Zero when there are no blocks or they are all empty: nothing can differ, and no buffers are
    // needed.
    if (chunk == 0) return ImageDataMatch::Same;
    const CompareBlocks blocks = threadCompareBlocks(chunk);
    if (blocks.a == nullptr) return ImageDataMatch::Uncomparable;
    unsigned char* bufferA = blocks.a;
    unsigned char* bufferB = blocks.b;
    for (uint32_t i : order) {
        for (uint64_t done = 0; done < blocksA[i].length;) {
            // The last part may be short: a length of 10 with a chunk of 4 is read as 4, 4 and 2.
            const size_t part = static_cast<size_t>(std::min<uint64_t>(chunk, blocksA[i].length - done));
            if (!a.readAt(blocksA[i].offset + done, bufferA, part) ||
                !b.readAt(blocksB[i].offset + done, bufferB, part))
                return ImageDataMatch::Uncomparable;
            if (memcmp(bufferA, bufferB, part) != 0) return ImageDataMatch::Different;
            done += part;
        }
    }
    return ImageDataMatch::Same;
}

}  // namespace

ImageDataMatch compareImageData(ImageDataSource& a, ImageDataSource& b) {
    try {
        std::vector<ImageDataBlock> blocksA, blocksB;
        std::vector<uint8_t> valuesA, valuesB;
        const ImageDataKind kindA = locateImageData(a, blocksA, valuesA);
        const ImageDataKind kindB = locateImageData(b, blocksB, valuesB);
        // Tested before the kinds are compared, so an unknown file is never reported as Different.
        if (kindA == ImageDataKind::Unknown || kindB == ImageDataKind::Unknown) return ImageDataMatch::Uncomparable;
        // The same bytes decoded by other values are another picture.
        if (kindA != kindB || valuesA != valuesB) return ImageDataMatch::Different;
        return compareBlocks(a, blocksA, b, blocksB);
    } catch (const std::bad_alloc&) {
        return ImageDataMatch::Uncomparable;
    }
}

ImageDataMatch compareImageData(const char* pathA, const char* pathB, ImageDataEffort* effort) {
    // Cleared first, so the early returns below leave zeros rather than an earlier call's figures.
    if (effort != nullptr) *effort = {};
    if (pathA == nullptr || pathB == nullptr) return ImageDataMatch::Uncomparable;
    ImageDataSource a, b;
    if (!a.open(pathA) || !b.open(pathB)) return ImageDataMatch::Uncomparable;
    const ImageDataMatch match = compareImageData(a, b);
    if (effort != nullptr) {
        effort->bytesRead = a.effort().bytesRead + b.effort().bytesRead;
        effort->sourceReads = a.effort().sourceReads + b.effort().sourceReads;
        // The larger of the two walks, not their sum, unlike the reads above.
        effort->directoriesQueued = std::max(a.effort().directoriesQueued, b.effort().directoriesQueued);
    }
    return match;
}

bool sameJpegImageData(const unsigned char* data, size_t length, const char* path) {
    if (data == nullptr || length == 0 || path == nullptr) return false;
    try {
        ImageDataSource stream, file;
        stream.openMemory(data, length);
        if (!file.open(path)) return false;
        std::vector<ImageDataBlock> streamPicture, filePicture;
        if (!jpegPictureBlocks(stream, 0, stream.size(), true, streamPicture) ||
            !jpegPictureBlocks(file, 0, file.size(), false, filePicture))
            return false;
        // Uncomparable also gives false, so false does not prove that the pictures differ.
        return compareBlocks(stream, streamPicture, file, filePicture) == ImageDataMatch::Same;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
