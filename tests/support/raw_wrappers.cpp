/*
 * Builds two raw-file containers around a caller's TIFF block: wrapRaf carries it as the Exif data
 * of an embedded JPEG, wrapMrw as the last of a run of named blocks ahead of the pixel data.
 * Container numbers are written big-endian whatever order the TIFF uses. Both finish by checking
 * the result against the expected offsets and throw std::logic_error on a mismatch.
 */
#include "tests/support/raw_wrappers.h"

#include <cstring>
#include <stdexcept>

namespace fvtest {
namespace {

void putBE32(Bytes &out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void putBE16(Bytes &out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Cuts or zero-pads the text to exactly `width` bytes, so the fields after it keep their
// positions.
void putText(Bytes &out, const std::string &text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

void setBE32(Bytes &out, std::size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v >> 24);
    out[at + 1] = static_cast<uint8_t>(v >> 16);
    out[at + 2] = static_cast<uint8_t>(v >> 8);
    out[at + 3] = static_cast<uint8_t>(v);
}

// A block is a zero byte, three name letters, a 32-bit length and the data; the length leaves out
// the 8-byte head.
void putBlock(Bytes &out, const char (&name)[4], const Bytes &data) {
    out.push_back(0);
    out.insert(out.end(), name, name + 3);
    putBE32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

constexpr std::size_t kMrwBlockHead = 8;
// Shared by mrwTiffOffset and wrapMrw, so the computed offset follows any change to a block's
// size.
constexpr std::size_t kPrdSize = 24, kWbgSize = 12, kRifSize = 16, kPadSize = 8;

} // namespace

Bytes wrapRaf(const Bytes &tiff, const RafOptions &options) {
    JpegOptions jpegOptions;
    jpegOptions.width = 16;
    jpegOptions.height = 16;
    jpegOptions.exifTiff = tiff;
    Bytes jpeg = buildJpeg(jpegOptions);

    Bytes raf;
    putText(raf, "FUJIFILMCCD-RAW ", 16);
    putText(raf, "0201", 4);
    putText(raf, "FF383501", 8);
    putText(raf, options.cameraName, 32);
    putText(raf, "0100", 4);
    // The fields so far take 64 bytes; zeros fill up to 84, where the offset and length pairs
    // start.
    raf.resize(84, 0);
    // Offsets are worked out before anything is appended, so they must follow the order of the
    // inserts below. With 10 bytes ahead of the CFA header, the header stands at gapOffset + 10
    // and the data 12 bytes later, at gapOffset + 22.
    const std::size_t gapOffset = kRafJpegOffset + jpeg.size();
    const std::size_t cfaHeaderOffset = gapOffset + options.beforeCfaHeader.size();
    const Bytes cfaHeader = {0, 0, 0, 1, 0x01, 0x00, 0, 2, 0, 16, 0, 16};
    const std::size_t cfaOffset = options.cfaDataBeforeHeader ? gapOffset : cfaHeaderOffset + cfaHeader.size();
    putBE32(raf, static_cast<uint32_t>(kRafJpegOffset));
    putBE32(raf, static_cast<uint32_t>(jpeg.size()));
    putBE32(raf, static_cast<uint32_t>(cfaHeaderOffset));
    putBE32(raf, static_cast<uint32_t>(cfaHeader.size()));
    putBE32(raf, static_cast<uint32_t>(cfaOffset));
    // With cfaDataBeforeHeader the bytes ahead of the header are declared as the CFA data;
    // options.cfaData is still appended but no entry points to it.
    putBE32(raf, static_cast<uint32_t>(options.cfaDataBeforeHeader ? options.beforeCfaHeader.size() : options.cfaData.size()));
    raf.resize(kRafJpegOffset, 0);
    raf.insert(raf.end(), jpeg.begin(), jpeg.end());
    raf.insert(raf.end(), options.beforeCfaHeader.begin(), options.beforeCfaHeader.end());
    raf.insert(raf.end(), cfaHeader.begin(), cfaHeader.end());
    raf.insert(raf.end(), options.cfaData.begin(), options.cfaData.end());
    // The size test comes first so that the comparison stays inside the buffer. The 6 skips the
    // JPEG start marker, the segment marker and its length.
    if (raf.size() < kRafTiffOffset + 8 || std::memcmp(&raf[kRafJpegOffset + 6], "Exif", 4) != 0)
        throw std::logic_error("RAF preview does not start with its Exif segment");
    return raf;
}

std::size_t mrwTiffOffset(const MrwOptions &options) {
    // A negative count becomes zero, matching the loop in wrapMrw, which then adds no pads.
    std::size_t pads = static_cast<std::size_t>(options.padBlocks > 0 ? options.padBlocks : 0);
    // Without pads this is 8 + 32 + 20 + 24 + 8 = 92, the last 8 being the head of the TIFF's own
    // block; two pads make it 124.
    return 8 + (kMrwBlockHead + kPrdSize) + (kMrwBlockHead + kWbgSize) + (kMrwBlockHead + kRifSize) +
           pads * (kMrwBlockHead + kPadSize) + kMrwBlockHead;
}

Bytes wrapMrw(const Bytes &tiff, const MrwOptions &options) {
    Bytes prd;
    putText(prd, "21810002", 8); // firmware-style version text
    putBE16(prd, 16);           // sensor height
    putBE16(prd, 16);           // sensor width
    putBE16(prd, 16);           // image height
    putBE16(prd, 16);           // image width
    prd.push_back(12);          // data size in bits
    prd.push_back(12);          // pixel size in bits
    prd.push_back(0x59);        // storage method: unpacked
    prd.push_back(0);
    putBE16(prd, 0);
    putBE16(prd, 0x0001);       // Bayer pattern RGGB
    prd.resize(kPrdSize, 0);

    Bytes wbg(kWbgSize, 0);
    // The gain is stored high byte first: 0x0180 becomes 01 80.
    wbg[4] = static_cast<uint8_t>(options.redGain >> 8);
    wbg[5] = static_cast<uint8_t>(options.redGain & 0xFF);
    Bytes rif(kRifSize, 0);
    Bytes pad(kPadSize, 0);

    Bytes blocks;
    putBlock(blocks, "PRD", prd);
    putBlock(blocks, "WBG", wbg);
    putBlock(blocks, "RIF", rif);
    for (int i = 0; i < options.padBlocks; ++i)
        putBlock(blocks, "PAD", pad);
    // Coming last, the TIFF has an offset that depends only on the number of pads.
    putBlock(blocks, "TTW", tiff);

    Bytes mrw = {0, 'M', 'R', 'M'};
    // Covers the blocks alone, so the pixel data starts at this length plus 8.
    putBE32(mrw, static_cast<uint32_t>(blocks.size()));
    mrw.insert(mrw.end(), blocks.begin(), blocks.end());
    mrw.insert(mrw.end(), options.pixelData.begin(), options.pixelData.end());
    if (mrw.size() < mrwTiffOffset(options) + tiff.size())
        throw std::logic_error("MRW layout does not match its offsets");
    setBE32(mrw, 4, static_cast<uint32_t>(blocks.size()));
    return mrw;
}

} // namespace fvtest
