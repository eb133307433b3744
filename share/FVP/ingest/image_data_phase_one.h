// Where a Phase One raw (IIQ) keeps its picture: in a block of its own that
// no TIFF directory describes.  A raw decoder finds the block by its header
// ("IIII" or "MMMM", then "waR" or "Raw") in the first 32 bytes of the file
// and reads everything from there: the block's directory, whose entries
// hold the sensor's size, margins, format, black levels and colour values,
// and the places those entries name (the sensor data, the row offsets, the
// black-level columns and rows, the sensor calibration).  In a camera's
// file the block lies right after the TIFF header as the Exif maker note,
// and a metadata writer copies it as it is, so a tagged copy keeps it whole.
#pragma once

#include <cstdint>
#include <vector>

class ImageDataSource;
struct ImageDataBlock;

// True, with where it starts, when the first 32 bytes of the file hold a
// Phase One block's byte order, as a raw decoder looks for it.
bool findPhaseOneBlock(ImageDataSource& source, uint64_t& base);

// The block at `base` as picture: every value of its directory held outside
// its entry appended to `blocks` (the sensor data among them), and the
// block's header and entries (tag, format, size and each value held in the
// entry) to `decodeValues`, sorted by tag.  False when the block cannot be
// walked whole: no block header, a directory or value outside the file, a
// tag listed twice, a place a decoder reads held in its entry, or a sensor
// calibration whose own directory or values lie outside it.
bool phaseOneBlocks(ImageDataSource& source, uint64_t base, std::vector<ImageDataBlock>& blocks,
                    std::vector<uint8_t>& decodeValues);
