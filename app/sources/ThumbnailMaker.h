// One chooser cell's picture and facts, made off the UI thread from the
// image reader: the embedded JPEG preview decoded straight to the cell's
// size, or an uncompressed RGB strip image built by hand, turned upright by
// the file's orientation.  Only the decoded picture is kept.
#pragma once

#include <QImage>

#include <cstdint>
#include <string>

class TV_TIFF;

// Longest preview or strip data the chooser decodes.
inline constexpr uint64_t kMaxThumbnailBytes = 10000000;

// The picture of the file the reader has open; a null image when there is
// none that can be used.  `cellSize`: the side of a cell.
QImage makeThumbnail(TV_TIFF &reader, int cellSize);

// An RGB image from gathered strip bytes, or a null image when width,
// height, samples (1, 3 or 4) and bits (8, or 16 taken as their high byte)
// promise more than `length` bytes.  `bigEndian`: the order of 16-bit samples.
QImage imageFromStrips(const unsigned char *bytes, uint64_t length, int width, int height, int samples, int bits,
                       bool bigEndian);

// Degrees the picture is turned by for an Exif orientation: 180 for 3, -90
// for 6, 90 for 8, 0 otherwise.
int rotationForOrientation(int orientation);

// The local modification date "%Y-%m-%d" of a file on disk, empty when it
// cannot be examined.
std::string fileDate(const std::string &path);
// A camera file's date from the reader's DateTime: its first 10 characters
// with ":" made "/", or "unknown".
std::string cameraDate(const char *dateTime);
