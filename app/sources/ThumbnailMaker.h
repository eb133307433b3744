// One chooser cell's picture and facts, made off the UI thread from the
// image reader: the embedded JPEG preview decoded straight to the cell's
// size, or an uncompressed RGB strip image built by hand, turned upright by
// the file's orientation.  Only the decoded picture is kept.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>

class TV_TIFF;

// Longest preview or strip data the chooser decodes.
inline constexpr uint64_t kMaxThumbnailBytes = 10000000;

// The picture of the file the reader has open; a null image when there is
// none that can be used.  `cellSize`: the side of a cell.
QImage makeThumbnail(TV_TIFF &reader, int cellSize);

// An image reader for chooser pictures; its structure listing is discarded.
std::unique_ptr<TV_TIFF> makeThumbnailReader();
// Opens `path` (a file, or a camera file path) with the reader and makes its
// picture for cells of `cellSize` (above 160 the largest preview is taken);
// a null image when the file cannot be opened or has no usable picture.
// `opened` tells which.  The reader stays open for the caller to read more
// and clean up.
QImage thumbnailOfFile(TV_TIFF &reader, const std::string &path, int cellSize, bool *opened = nullptr);

// The JPEG held in `bytes` decoded straight down to fit a square of `side`
// pixels (never enlarged), keeping proportions; a null image when it cannot be
// decoded, or when what its decode would hold (jpegDecodeNeed) passes what a
// file of `length` bytes allows or one decode's ceiling (jpegDecodeFitsFile),
// or its frame has more blocks than such a file codes (jpegBlocksFitFile): a
// frame header claiming a picture its data cannot fill is refused at once,
// before any decoding.
QImage decodeJpegToFit(const unsigned char *bytes, uint64_t length, int side);

// What decoding that JPEG to fit `side` holds at its peak: the coefficient
// buffer of a file of several scans, the picture at the scale the JPEG reader
// decodes at and the picture brought to its final size, 32-bit pixels each.
// 0 when the header cannot be read.
uint64_t jpegDecodeNeed(const unsigned char *bytes, uint64_t length, int side);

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
// with ":" made "/", or "unknown" when the field holds no date.
std::string cameraDate(const char *dateTime);
