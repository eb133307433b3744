// The values beside a picture's blocks that tell a decoder how to read
// them: in a TIFF-based file every entry of every directory the walk visits
// and in a Panasonic raw every entry of its first directory, but for the
// places of the data (compared by what they name) and the metadata that
// tagging and merging write (dates, text, XMP, IPTC, the Exif and GPS
// directories, the maker note), so an entry not known here still keeps two
// pictures apart; in a RAF the
// header that names the camera and where the CFA data lies within its block;
// in a JPEG, and each JPEG a raw embeds, what its application segments say
// of its colour space.
// The same bytes read with other values are another picture, so two files
// hold the same picture only when these are the same as well.  A metadata
// writer (GPS tags, an XMP merge) moves them but never changes them.
//
// Each file's values are kept as one record of bytes, compared whole: for
// each directory, its byte order and the number of its decode entries, then
// each entry sorted by tag as tag, type, count (big-endian) and, for a value
// held in the entry, its bytes as the file holds them (so the byte order,
// which also decides how 16-bit samples read, is compared with them).  A
// value held elsewhere in the file (an ICC profile, a colour map, curves) is
// compared where it lies, as a block of the picture is, however large: the
// comparison's read budget bounds it, not a size of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ImageDataSource;
struct ImageDataBlock;

// The bytes one file's record may take: entry heads and the values held in
// entries (cameras write a few hundred entries); a file whose structure
// claims more cannot be compared.
constexpr std::size_t kMaxDecodeValueBytes = 1 << 20;

// What a tag of a directory the walk visits is to the decoding of its data.
enum class DecodeTag {
    No,        // a place compared by what it names, or metadata
    Value,     // its value may decode it, and is compared
    Pointer,   // it points to tables of a length it does not give (the
               // tables of an old-style JPEG), so it cannot be compared
};

// For a directory of a standard TIFF structure (TIFF, DNG, CR2, NEF, ARW,
// ORF...) and for the first directory of a Panasonic raw, whose tags below
// 0x100 are Panasonic's own.
DecodeTag tiffDecodeTag(uint16_t tag);
DecodeTag panasonicDecodeTag(uint16_t tag);

// Appends one directory's decode entries (12-byte entries in the file's
// byte order, no tag twice) to `record` as described above, and each value
// held outside its entry to `blocks`, in the order of the record.  False
// when a value lies outside the file, is of a type whose size is not known,
// or the record would pass its bound.
bool appendDecodeValues(ImageDataSource& source, bool bigEndian, std::vector<const uint8_t*> entries,
                        std::vector<uint8_t>& record, std::vector<ImageDataBlock>& blocks);

// Appends `length` bytes to `record`; false past its bound.
bool appendDecodeBytes(const void* data, std::size_t length, std::vector<uint8_t>& record);

// Appends the low `bytes` bytes of `value` to `record`, most significant
// first, so a record reads the same whatever the file's byte order.
void putBigEndian(std::vector<uint8_t>& record, uint64_t value, int bytes);

// What the application segments before a JPEG stream's tables tell a
// decoder of its colour space, beside the frame's components: a JFIF
// segment (YCbCr), and an Adobe segment's transform, zero (RGB or CMYK) or
// not (YCbCr or YCCK).
class JpegColourSegments {
public:
    // The bytes at the start of an application segment `marker`'s data that
    // tell it (0 for a segment that does not).
    static std::size_t bytesToNote(uint8_t marker);
    // Notes a segment from the first `length` bytes of its data; false for a
    // second Adobe segment, since decoders differ on which one they take.
    bool note(uint8_t marker, const uint8_t* data, std::size_t length);
    bool appendTo(std::vector<uint8_t>& record) const;

private:
    bool jfif_ = false;
    bool adobe_ = false;
    bool transformed_ = false;
};
