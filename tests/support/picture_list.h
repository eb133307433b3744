// The picture list of a multi-picture JPEG read the way a viewer reads it,
// so tests can follow where the file's later pictures stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fvtest {

// Where the TIFF header of the "MPF" APP2 segment starts, and each
// picture's size and offset from there, in the order of the list. `found`
// is false when the header has no such segment.
struct PictureList {
    bool found = false;
    std::size_t tiffAt = 0;
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> offsets;
};

PictureList pictureListOf(const std::vector<uint8_t> &jpeg);

} // namespace fvtest
