// Where the picture lies in each kind of image file that this program (or
// ExifTool for it) rewrites after copying: the byte ranges a metadata writer
// keeps as they are, however it moves them.  Each kind is read by its own
// structure:
// - JPEG: the segments a decoder reads (the tables, the frame, the scans
//   with their data up to the end marker), without the application and
//   comment segments wherever they stand, with what those say of the colour
//   space; a picture stored after the end marker as well.  The same goes for
//   each JPEG embedded in the kinds below.
// - TIFF-based files with the standard header (TIFF, DNG, CR2, NEF, ARW,
//   PEF...) and Olympus ORF ("IIRO", "IIRS", "MMOR"): the strips, tiles and
//   JPEG streams of every directory of the IFD0 chain and its SubIFDs, with
//   every other entry of each directory but its metadata.
// - Panasonic RW2, RAW and RWL ("IIU\0"): the picture of the embedded JPEG
//   and the sensor data, which runs from RawDataOffset (or StripOffsets) to
//   the end of the file, whatever StripByteCounts says, with every other
//   entry of its first directory but its metadata; a RawDataOffset of
//   another type than LONG leaves the start not known.
// - Fujifilm RAF: the picture of the embedded JPEG (its Exif is where tags
//   are written) and everything from the CFA header on, with the header's
//   camera fields and where the CFA data lies after the CFA header (CFA
//   data placed before it cannot be compared).
// - Minolta MRW: the picture-dimensions, white balance and rendering blocks
//   and the pixel data after the header blocks (the Exif lives in the TTW
//   block).
// - Sigma X3F: every section in directory order, whole, the full-size JPEG
//   preview (where tags are written) by its picture only.
// - Phase One IIQ: the images of its TIFF directories and its Phase One
//   block, which holds the sensor data: the block's directory and every
//   place it names (image_data_phase_one.h).
// Bytes after an embedded JPEG's end marker (a writer pads them anew) are
// left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "share/imagefile/xfile.h"

// What reading one file has cost: what its reads were charged where they
// took bytes from the file (window fills included; see X_READ_COST), the
// reads of the file itself, and the TIFF directories its walk queued.
// Tests and benchmarks hold the comparison to its bounds with it.
struct ImageDataEffort {
    uint64_t bytesRead = 0;
    uint64_t sourceReads = 0;
    std::size_t directoriesQueued = 0;
};

// One file (or a block of memory) read at chosen offsets; every read is
// checked against its size, and all of them together against the file's
// read budget of a few times that size, kept where the file layer takes the
// bytes (the same budget the image reader's walk is held to), so a
// structure that names the same bytes over and over costs no more than a
// few reads of the file.
class ImageDataSource {
public:
    ImageDataSource() = default;
    ImageDataSource(const ImageDataSource&) = delete;
    ImageDataSource& operator=(const ImageDataSource&) = delete;

    // A disk or camera path; false when it cannot be opened or sized.
    bool open(const char* path);
    // The bytes stay the caller's and must outlive the reads.
    void openMemory(const unsigned char* data, std::size_t length);
    uint64_t size() const { return size_ < 0 ? 0 : static_cast<uint64_t>(size_); }
    // False unless all `length` bytes at `offset` were read.  A read past the
    // budget is refused, and so is every read after it.
    bool readAt(uint64_t offset, void* out, std::size_t length);
    // The bytes the budget still allows.
    uint64_t readRoom() const { return x_readLeft(&file_); }
    // Whether a read was refused for the budget: whatever was walked then is
    // not known to be the whole picture.
    bool budgetSpent() const { return x_limitReached(&file_); }

    ImageDataEffort effort() const;
    void noteDirectoriesQueued(std::size_t count) { directoriesQueued_ = count; }

private:
    X_FILE file_;
    int64_t size_ = -1;
    std::size_t directoriesQueued_ = 0;
};

// A run of bytes that belongs to the picture.
struct ImageDataBlock {
    uint64_t offset;
    uint64_t length;
};

enum class ImageDataKind { Unknown, Jpeg, Tiff, PanasonicRaw, FujiRaf, MinoltaMrw, SigmaX3f, PhaseOneRaw };

// The kind of the file, its picture's blocks in the order its structure
// gives them, and the values that decode them (image_data_values.h);
// Unknown (no blocks, no values) when the file is none of the kinds above,
// or when any part of its structure that may lead to the picture or decode
// it cannot be walked whole (an entry that cannot be read or is listed
// twice in its directory, a limit reached with directories or sections
// still to visit, the read budget spent).
ImageDataKind locateImageData(ImageDataSource& source, std::vector<ImageDataBlock>& blocks,
                              std::vector<uint8_t>& decodeValues);

// The picture of a JPEG stream that starts at `offset` and ends at `end`,
// appended to `blocks`: what a decoder reads of it, in order (the frame
// header, the tables, the restart interval, each scan header with its
// entropy-coded data), without its application and comment segments
// wherever they stand, and the same of each further picture stored right
// after its end marker; what else follows the end marker (padding, a
// trailer) is not the picture.  False when the stream cannot be walked to
// the end of its scans, or is a multi-picture file whose next picture is not
// right after its end marker.  With `soiOptional`, a stream without its SOI
// marker is walked from its first byte.
bool jpegPictureBlocks(ImageDataSource& source, uint64_t offset, uint64_t end, bool soiOptional,
                       std::vector<ImageDataBlock>& blocks);
// The same, appending to `decodeValues` what the application segments of
// each picture tell a decoder of its colour space (image_data_values.h);
// false too when they name it twice.
bool jpegPictureBlocks(ImageDataSource& source, uint64_t offset, uint64_t end, bool soiOptional,
                       std::vector<ImageDataBlock>& blocks, std::vector<uint8_t>& decodeValues);
