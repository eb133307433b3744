// Where the picture lies in a copy that a metadata writer changed: arbitrary
// bytes located as a file from memory, every block read back, and the bytes
// compared with themselves.  The memory source counts its reads as the disk
// does (window fills included), so an input whose reads would cost the disk
// more than the file's budget traps.  The seeds are camera files of each
// kind, so mutations stay near those structures, and damaged or crafted
// files whose fields claim far more than the file holds.  Run with -max_len
// of 1 MiB or more so the larger seeds are kept whole (see README.md).
#include "share/FVP/ingest/image_data_layout.h"
#include "share/FVP/ingest/image_data_match.h"
#include "share/FVP/ingest/image_data_values.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ImageDataSource source;
    source.openMemory(data, size);
    std::vector<ImageDataBlock> blocks;
    std::vector<uint8_t> decodeValues;
    const ImageDataKind kind = locateImageData(source, blocks, decodeValues);
    if (kind == ImageDataKind::Unknown && (!blocks.empty() || !decodeValues.empty()))
        __builtin_trap();
    if (decodeValues.size() > kMaxDecodeValueBytes)
        __builtin_trap();
    // The walk's reads leave the rest of the budget to the comparison, so the
    // blocks are checked through sources of their own: one for each block,
    // since a few bytes at each end of thousands of blocks far apart pass a
    // small file's budget while the comparison, which reads every block,
    // stops at that budget and calls the file uncomparable.
    for (const ImageDataBlock &block : blocks) {
        ImageDataSource ends;
        ends.openMemory(data, size);
        const bool inside = block.offset <= size && block.length <= size - block.offset;
        // Only the strips and tiles a TIFF directory names (in a TIFF or an
        // IIQ) are left for the comparison to check; every other block lies
        // inside the file.
        if (!inside && kind != ImageDataKind::Tiff && kind != ImageDataKind::PhaseOneRaw)
            __builtin_trap();
        uint8_t bytes[2];
        if (inside && block.length > 0 &&
            (!ends.readAt(block.offset, bytes, 1) || !ends.readAt(block.offset + block.length - 1, bytes + 1, 1)))
            __builtin_trap();
    }
    // The same bytes twice: never another picture, and every read of each
    // side together within a few times the size.
    ImageDataSource a, b;
    a.openMemory(data, size);
    b.openMemory(data, size);
    if (compareImageData(a, b) == ImageDataMatch::Different)
        __builtin_trap();
    const uint64_t bound = 4 * static_cast<uint64_t>(size) + (1u << 20);
    const uint64_t mostReads = bound / kScatteredReadAhead + 64;
    for (const ImageDataSource *side : {&source, &a, &b}) {
        const ImageDataEffort effort = side->effort();
        if (effort.bytesRead > bound || effort.sourceReads > mostReads || effort.directoriesQueued > 64)
            __builtin_trap();
    }
    return 0;
}
