// Where the picture lies in a copy that a metadata writer changed: arbitrary
// bytes located as a file from memory, and every block read back.  The seeds
// are camera files of each kind, so mutations stay near those structures.
#include "share/FVP/ingest/image_data_layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ImageDataSource source;
    source.openMemory(data, size);
    std::vector<ImageDataBlock> blocks;
    const ImageDataKind kind = locateImageData(source, blocks);
    if (kind == ImageDataKind::Unknown && !blocks.empty())
        __builtin_trap();
    for (const ImageDataBlock &block : blocks) {
        const bool inside = block.offset <= size && block.length <= size - block.offset;
        // Only a TIFF directory's own offsets are left for the comparison
        // to check; every other kind's blocks lie inside the file.
        if (!inside && kind != ImageDataKind::Tiff)
            __builtin_trap();
        uint8_t ends[2];
        if (inside && block.length > 0 &&
            (!source.readAt(block.offset, ends, 1) || !source.readAt(block.offset + block.length - 1, ends + 1, 1)))
            __builtin_trap();
    }
    return 0;
}
