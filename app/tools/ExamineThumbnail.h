// The embedded thumbnail of an examined file, fetched once and checked
// before anything is drawn from it: a JPEG preview's bytes, or the rows of an
// uncompressed strip image whose strips hold the whole picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TV_TIFF;

struct ExamineThumbnail {
    enum class Kind { None, Jpeg, Pixels };
    Kind kind = Kind::None;
    std::vector<unsigned char> bytes;  // the JPEG stream, or the strips' rows of samples
    int width = 0;
    int height = 0;
    int samplesPerPixel = 0;  // 1, 3 or 4 for pixels
    int bitsPerSample = 8;    // 8, or 16 (drawn from their high bytes)
    bool bigEndian = false;   // the order of 16-bit samples
    int orientation = 1;      // the file's Orientation
    // With Kind::None: the line the report gets instead of a picture.
    std::string failure;
};

// Largest uncompressed thumbnail read, in bytes.
inline constexpr std::int64_t kMaxThumbnailPixelBytes = 64ll << 20;

inline constexpr const char *kJpegThumbnailFailure = "\n[Can't access JPEG-compressed thumbnail.]\n";
inline constexpr const char *kStripThumbnailFailure = "\n[Can't access uncompressed thumbnail.]\n";

// Works also on a reader whose file could not be opened (no thumbnail then).
ExamineThumbnail fetchThumbnail(TV_TIFF &reader);
