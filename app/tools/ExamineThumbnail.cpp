/*
 * Fetches a file's embedded thumbnail from a reader and returns either its data or a line saying
 * why there is none. fetchThumbnail takes the orientation and byte order from the header, then
 * lets readJpeg or readStrips fill the result. A false return or a failed allocation leads to the
 * same end, a fresh result holding just the failure line.
 */
#include "app/tools/ExamineThumbnail.h"

#include <cstdlib>
#include <new>

#include "share/imagefile/TV_TIFF.h"

namespace {

bool readJpeg(TV_TIFF &reader, TV_IFD *dir, ExamineThumbnail &out) {
    unsigned long length = 0;
    // The returned block is released with free on both paths; the result keeps its own copy.
    unsigned char *data = reader.JPEGthumb(dir, length);
    if (data == nullptr || length == 0) {
        std::free(data);
        return false;
    }
    out.bytes.assign(data, data + length);
    std::free(data);
    out.kind = ExamineThumbnail::Kind::Jpeg;
    return true;
}

// Reads the strips only when they are 8- or 16-bit samples, 1, 3 or 4 per
// pixel, together exactly the picture's size, and that size is within the
// limit.
bool readStrips(TV_IFD &dir, ExamineThumbnail &out) {
    const int samples = dir.SamplesPerPixel;
    const int bits = dir.BitsPerSample[0];
    if (dir.ImageWidth <= 0 || dir.ImageLength <= 0 || (bits != 8 && bits != 16)) return false;
    if (samples != 1 && samples != 3 && samples != 4) return false;
    std::int64_t rowBytes = 0;
    std::int64_t imageBytes = 0;
    // A 160x120 picture with three 8-bit samples has rows of 480 bytes and 57600 bytes in all. The
    // limit is tested before anything is allocated.
    if (__builtin_mul_overflow(static_cast<std::int64_t>(dir.ImageWidth), static_cast<std::int64_t>(samples * bits / 8),
                               &rowBytes) ||
        __builtin_mul_overflow(rowBytes, static_cast<std::int64_t>(dir.ImageLength), &imageBytes) ||
        imageBytes > kMaxThumbnailPixelBytes)
        return false;
    // This first pass asks for strip sizes alone, so the buffer is allocated after the strips are
    // known to add up to the picture.
    std::int64_t total = 0;
    for (int i = 0; i < dir.numStrips; ++i) {
        const unsigned long size = dir.getStrip(i, nullptr);
        if (size == 0) return false;
        total += static_cast<std::int64_t>(size);
        if (total > imageBytes) return false;
    }
    if (total != imageBytes) return false;
    out.bytes.resize(static_cast<size_t>(imageBytes));
    std::int64_t at = 0;
    for (int i = 0; i < dir.numStrips; ++i) {
        const unsigned long size = dir.getStrip(i, nullptr);
        // The size is asked for again and tested against the space left before the strip is
        // copied.
        if (at + static_cast<std::int64_t>(size) > imageBytes || dir.getStrip(i, out.bytes.data() + at) != size)
            return false;
        at += static_cast<std::int64_t>(size);
    }
    out.kind = ExamineThumbnail::Kind::Pixels;
    out.width = dir.ImageWidth;
    out.height = dir.ImageLength;
    out.samplesPerPixel = samples;
    out.bitsPerSample = bits;
    return true;
}

}  // namespace

ExamineThumbnail fetchThumbnail(TV_TIFF &reader) {
    ExamineThumbnail out;
    if (reader.header) {
        out.orientation = reader.header->Orientation;
        out.bigEndian = reader.header->bigEndian;
    }
    bool isJPEG = true;
    TV_IFD *dir = reader.thumbIFD(isJPEG);
    // readStrips needs a directory to dereference, so a null one takes the JPEG path, which passes
    // it on to the reader.
    if (dir == nullptr) isJPEG = true;
    try {
        const bool ok = isJPEG ? readJpeg(reader, dir, out) : readStrips(*dir, out);
        if (ok) return out;
    } catch (const std::bad_alloc &) {
    }
    // Drops whatever a failed attempt had filled in, including the orientation.
    out = ExamineThumbnail{};
    out.failure = isJPEG ? kJpegThumbnailFailure : kStripThumbnailFailure;
    return out;
}
