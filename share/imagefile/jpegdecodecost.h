#pragma once

// What decoding a JPEG will take, told from its header alone, before any
// decoder allocates it. A file of several scans (progressive, or sequential
// with the components in separate scans) is decoded through a buffer that
// holds the whole image's DCT coefficients, 128 bytes for each 8 x 8 block of
// every component, whatever the scale the picture is wanted at; the picture
// itself is the output size at that scale times its bytes per pixel. A frame
// header may claim up to 65,535 x 65,535 pixels in a file of a few hundred
// bytes, so callers that decode outside files hold this need against the
// file's own size and a fixed ceiling (jpegDecodeFitsFile), and its blocks
// against the file (jpegBlocksFitFile), and decode nothing that passes them.
//
// Only libjpeg's header reader runs here (jpeg_read_header, then the output
// size for the scale asked); no scan data is read and nothing is allocated in
// proportion to the claimed size. Sums are 64-bit and saturate, so no claim
// wraps to a small number. Safe on several threads at once.

#include <cstddef>
#include <cstdint>

struct jpeg_decompress_struct;

struct JpegDecodeCost {
    // False when the header could not be read ("cannot tell"); every other
    // field is then 0.
    bool known = false;
    // True for a file of several scans: the whole coefficient buffer is held.
    bool multiScan = false;
    uint32_t width = 0;   // as the frame header claims
    uint32_t height = 0;
    int components = 0;
    uint32_t outputWidth = 0;   // at the scale asked
    uint32_t outputHeight = 0;
    int outputComponents = 0;
    uint64_t blocks = 0;            // 8 x 8 blocks of every component, in whole MCUs: the entropy decoder's work
    // Each component's identifier and blocks, in whole MCUs, as its scans visit them.
    int componentIds[4] = {};
    uint64_t componentBlocks[4] = {};
    uint64_t coefficientBytes = 0;  // the whole-image coefficient buffer; 0 when decoded row by row
    uint64_t rowBytes = 0;          // one output row at the scale asked, at the bytes per pixel asked
    uint64_t pictureBytes = 0;      // the whole output picture at the scale asked

    // What a decode that keeps the whole picture holds at its peak.
    uint64_t wholePicture() const;
    // What a decode that reads the picture a row at a time and keeps none of it holds.
    uint64_t rowByRow() const;
};

// The scale asked for: libjpeg's output is `num`/`denom` of the full size
// (its IDCT scaling), each pixel `pixelBytes` bytes (0: the decoder's own
// output components, e.g. 3 for colour, 1 for gray).
struct JpegDecodeScale {
    unsigned num = 1;
    unsigned denom = 1;
    unsigned pixelBytes = 0;
};

// Reads the header of the JPEG held in `bytes` and tells what its decode
// needs at `scale`. Not known when the bytes hold no readable frame and scan
// header, or `bytes` is null or empty.
JpegDecodeCost jpegDecodeCost(const unsigned char *bytes, std::size_t length, JpegDecodeScale scale = {});

// The same for a decompressor whose header its caller has just read
// (jpeg_read_header gave JPEG_HEADER_OK), at the scale already set on it;
// `pixelBytes` as above. Computes the output size (jpeg_calc_output_dimensions)
// and changes nothing else. The caller keeps its own error handling around it.
JpegDecodeCost jpegDecodeCostOfHeader(jpeg_decompress_struct *cinfo, unsigned pixelBytes = 0);

// The most a decode of a file of `encodedBytes` bytes may take. What a
// decode holds grows with its blocks: 128 bytes of coefficients for each
// block of a file of several scans, and rows or a scaled picture of a few
// bytes a block. The block bound below already limits the blocks by the file
// (four for each of its bytes), so the memory bound admits the coefficients
// of every frame whose blocks the file codes, a flat progressive frame of a
// few hundred kilobytes (a lens-cap dark frame, a one-colour export) with
// its buffer of a few hundred megabytes included: 512 bytes for each byte of
// the file plus a fixed allowance for rows, pictures and the blocks the
// block bound's own allowance lets through. Whatever its file, one decode
// never holds more than `kJpegDecodeCeiling`: a frame that would (at 128
// bytes a block, a colour 4:4:4 frame past about 89 megapixels, 4:2:0 past
// about 179) is not decoded.
inline constexpr uint64_t kJpegCoefficientBytesPerBlock = 128;
inline constexpr uint64_t kJpegEncodedBitsPerBlock = 2;
inline constexpr uint64_t kJpegDecodeBytesPerFileByte = kJpegCoefficientBytesPerBlock * 8 / kJpegEncodedBitsPerBlock;
inline constexpr uint64_t kJpegDecodeAllowance = uint64_t{64} << 20;
inline constexpr uint64_t kJpegDecodeCeiling = uint64_t{512} << 20;
uint64_t jpegDecodeBound(uint64_t encodedBytes);

// True when `needed` bytes of decode memory stay within the bound of a file
// of `encodedBytes` bytes.
bool jpegDecodeFitsFile(uint64_t needed, uint64_t encodedBytes);

// The work of a decode is its blocks: each is entropy-decoded, transformed
// and converted, whatever its data. A Huffman-coded block takes at least two
// bits of the entropy-coded data (a code for its DC and one for the end of
// its block, or a progressive file's first DC scan and its refinement, as
// libjpeg's own scripts write them); a frame that claims more than its data
// fills, or an arithmetic coder fed past its data, gives blocks that take
// less. A decode is bounded by its file when its blocks are at most one for
// every `kJpegEncodedBitsPerBlock` bits of the file, plus a fixed allowance
// that lets the smallest files through. A frame of almost uniform content
// coded in fewer bits (arithmetic coding: cjpeg -arithmetic writes a
// one-colour 8000 x 6000 frame in about 200 bytes; or a progressive DC in a
// single scan, a bit a block) is not decoded: its blocks cannot be told from
// a crafted claim's, whose work the file does not bound.
inline constexpr uint64_t kJpegBlocksAllowance = uint64_t{1} << 16;
uint64_t jpegBlocksBound(uint64_t encodedBytes);

// True when a frame of `blocks` blocks may be decoded from a file of
// `encodedBytes` bytes.
bool jpegBlocksFitFile(uint64_t blocks, uint64_t encodedBytes);

// Both bounds at once: the decode's memory (`needed`) and its blocks.
bool jpegDecodeBoundedByFile(const JpegDecodeCost &cost, uint64_t needed, uint64_t encodedBytes);

// A file of several scans visits the blocks of each scan's components once
// per scan: a real progressive file has ten or so scans over blocks of many
// bits each, while a file of hundreds of scans over flat blocks makes each
// bit cost many visits. Its decode is bounded by its file when the scans
// visit at most `kJpegScanVisitsPerEncodedBit` blocks for each bit of the
// file, plus the allowance.
inline constexpr uint64_t kJpegScanVisitsPerEncodedBit = 4;
uint64_t jpegScanVisitsBound(uint64_t encodedBytes);

// The blocks the scan the decompressor is reading visits: one component's
// blocks, or every MCU of an interleaved scan. 0 when no scan is set up.
uint64_t jpegBlocksInScan(const jpeg_decompress_struct *cinfo);

// The blocks the scans of the JPEG held in `bytes` visit, summed over the
// scans: the blocks of the components each scan names. Told from the frame
// that `cost` read and a walk of the file's markers, skipping the scan data
// undecoded; a scan naming no component of the frame visits none.
uint64_t jpegScanVisits(const unsigned char *bytes, std::size_t length, const JpegDecodeCost &cost);

// The same for the file open at descriptor `fd`, read from its start in
// blocks with pread (the descriptor's offset, and a stream reading it, are
// left as they are). The walk stops as soon as the sum passes `stopAbove`,
// so a file of too many scans is not read to its end; a read error ends it
// with what was counted so far.
uint64_t jpegScanVisitsOfFile(int fd, const JpegDecodeCost &cost, uint64_t stopAbove);
