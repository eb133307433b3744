#pragma once

// JPEG fixtures compressed by libjpeg, with Exif and XMP APP1 segments, and
// the damaged variants that verification and the reader must cope with.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace fvtest {

using Bytes = std::vector<uint8_t>;

struct JpegOptions {
    int width = 32;
    int height = 24;
    int quality = 85;
    bool progressive = false;
    bool grayscale = false;
    bool cmyk = false;  // four components (wins over grayscale)
    bool jfif = false;  // a JFIF APP0 segment right after SOI
    Bytes exifTiff;     // a TIFF structure to carry in an Exif APP1; empty: none
    std::string xmp;    // an XMP packet for a second APP1; empty: none
    uint32_t seed = 1;  // picks the noise pattern, so two images can differ
    bool arithmetic = false;      // arithmetic coding (SOF9, or SOF10 when progressive)
    bool optimizeCoding = false;  // Huffman tables made for this picture
    bool flat = false;            // every sample mid-gray instead of noise
    bool fullChroma = false;      // colour sampled 4:4:4 (as ImageMagick's finer qualities) instead of 4:2:0
    // Progressive, gray: every coefficient in scans of its own, refined one
    // bit at a time from this many bits, some hundreds of scans in all; 0:
    // libjpeg's own script.
    int refinedBits = 0;
};

// A complete JPEG. The Exif segment, when given, is the first segment after
// SOI (after the JFIF APP0 when `jfif`), so the TIFF header of a file without
// JFIF starts at byte 12. Throws std::length_error when a segment is too long.
Bytes buildJpeg(const JpegOptions &options);

// The builder's default small JPEG with the noise pattern `seed`, as the text
// writeCardFile takes.
inline std::string jpegBytes(uint32_t seed) {
    JpegOptions options;
    options.seed = seed;
    const Bytes jpeg = buildJpeg(options);
    return std::string(jpeg.begin(), jpeg.end());
}

// The file position of the first byte of entropy-coded data (after the first
// SOS header); 0 when there is none.
std::size_t scanDataOffset(const Bytes &jpeg);

// The same file cut `bytesKept` bytes into its scan data.
Bytes truncatedInScan(const Bytes &jpeg, std::size_t bytesKept = 16);

// The same file with a run of scan data replaced by stuffed 0xFF bytes: sixteen
// one bits in a row are no code of the standard Huffman tables.
Bytes withBadHuffmanData(const Bytes &jpeg);

// The same file with `junk` inserted right before the first marker of the
// given kind (e.g. 0xDB, the quantisation tables) after SOI.
Bytes withBytesBeforeMarker(const Bytes &jpeg, uint8_t marker, const Bytes &junk);

// The same file with its frame header (SOF0, SOF1, SOF2, SOF9 or SOF10) claiming `width`
// x `height` pixels: the scan data stays that of the real, small picture, so
// only a decoder that trusts the header pays for the claimed size. Throws
// std::invalid_argument when the file has no frame header.
Bytes withFrameClaiming(const Bytes &jpeg, uint16_t width, uint16_t height);

// A JPEG of the builder's defaults at `width` x `height` (progressive when
// asked) whose frame then claims `claimedWidth` x `claimedHeight`.
Bytes jpegClaiming(uint16_t claimedWidth, uint16_t claimedHeight, bool progressive, int width = 64, int height = 48);

// One segment: the marker, its length and `payload`. Throws std::length_error
// when the payload does not fit a segment.
Bytes jpegSegment(uint8_t marker, const Bytes &payload);

// Where a camera's JPEG may hold metadata among (or after) what a decoder
// reads.
enum class JpegMetadataPlace {
    XmpAfterFrame,        // an XMP APP1 segment between the frame header and the scan
    IptcBetweenTables,    // a Photoshop APP13 segment (IPTC) before the Huffman tables
    BytePastEnd,          // one byte after the end marker
};

// The same file with metadata at `place`.
Bytes withMetadataAt(const Bytes &jpeg, JpegMetadataPlace place);

struct MultiPictureOptions {
    bool bigEndian = false;  // the index's byte order
    Bytes afterIndex;        // bytes placed right after the index segment
};

// A multi-picture file: `first` with an MPF index (an APP2 segment before its
// tables, then `options.afterIndex`) that places `second` after `first`'s end
// and `between`, then `between`, then `second`.
Bytes multiPictureJpeg(const Bytes &first, const Bytes &between, const Bytes &second,
                       const MultiPictureOptions &options = {});

// The main XMP packet of a current phone's JPEG with a gain map, as the
// phone writes it: the gain map's version (hdrgm), the GUID of the Extended
// XMP (xmpNote:HasExtendedXMP) and a Container directory of the primary
// picture and the gain map. "{GUID}" stands for the GUID and "{LENGTH}" for
// the gain map's length in bytes.
std::string phoneMainPacket();

struct PhoneJpegOptions {
    std::string mainPacket = phoneMainPacket();  // with the stand-ins above
    std::size_t extendedBytes = 90000;  // about the extended packet's size: two segments
    // The top-level properties of the extended packet's description, as
    // attributes, with the namespaces they need; "{DATA}" stands for a
    // base64-like text of about `extendedBytes`. Empty: a camera maker note
    // (GCamera:HdrPlusMakernote).
    std::string extendedProperties;
    bool gainMap = true;  // a gain map after the primary picture, placed by a multi-picture index
};

struct PhoneJpeg {
    Bytes file;
    std::string mainPacket;      // as written, stand-ins replaced
    std::string extendedPacket;  // whole, as its segments carry it in parts
    std::string guid;            // its MD5, as the main packet names it
    Bytes gainMap;               // the second picture
};

// A phone's JPEG with a gain map: Exif, the main packet, the Extended XMP
// (a packet of GCamera:HdrPlusMakernote, or of `extendedProperties`) in as
// many APP1 segments as it takes, a multi-picture index, the primary
// picture, then the gain map (a gray JPEG with its own hdrgm packet) right
// after it. Without `gainMap`: no index and no second picture.
PhoneJpeg phoneJpeg(const PhoneJpegOptions &options = {});

// The main packets of a phone's photo sphere (its GPano description as
// attributes, beside a rating), of a 360 camera's (GPano as elements, in a
// description of its own), and of a phone's depth photo (GFocus, GImage,
// GDepth and the GUID "{GUID}" of its Extended XMP, beside a rating); and
// the depth photo's extended properties (PhoneJpegOptions) with its
// original picture's and depth map's data.
std::string photoSpherePacket();
std::string sphereCameraPacket();
std::string depthPhotoPacket();
extern const char kDepthPhotoData[];
// A phone's VR photo: a photo sphere (GPano) whose right eye's picture
// (GImage) and sound (GAudio) lie in its Extended XMP, and those data.
std::string vrPhotoPacket();
extern const char kVrPhotoData[];

// A camera's Exif as the least a reader takes it for one: a big-endian TIFF
// whose IFD0 holds Make "Canon" and nothing else.
Bytes cameraMakeTiff();

// How a block of a flat picture is coded in sparseBlocksJpeg: arithmetic
// coding, or Huffman tables holding one one-bit code for DC and one for AC
// (libjpeg's optimised tables of a flat picture).
enum class BlockCoding { Arithmetic, OneBitHuffman };

// A flat mid-gray JPEG with a camera's Exif (Make only), gray or colour (4:2:0), whose frame claims
// `claimedWidth` x `claimedHeight` and whose scan data is zero bytes, so that
// the whole file is `fileBytes` long. Arithmetic coding decodes those bytes
// as blocks of next to no bits each, the one-bit Huffman tables as blocks of
// two bits each (DC unchanged, end of block).
Bytes sparseBlocksJpeg(BlockCoding coding, bool colour, uint16_t claimedWidth, uint16_t claimedHeight,
                       std::size_t fileBytes);

// Writes `bytes` to `path`, replacing any file there. False on failure.
bool writeBytes(const std::string &path, const Bytes &bytes);

// The tests' temporary folder, under the name the image tests use.
using ::TempFolder;

} // namespace fvtest
