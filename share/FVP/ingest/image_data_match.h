// Whether two files hold the same picture apart from the metadata this
// program writes into its copies after making them: GPS tags (ExifTool
// rewrites the metadata in place, and in a TIFF-based file moves the image
// data to make room) and an XMP packet merged into a JPEG.  A copy changed so
// is still the image it was made from, and a later ingestion of the same card
// must find it in place.
//
// What is compared, byte for byte:
// - JPEG: everything from the first marker that is neither an application
//   segment nor a comment (the tables, the frame and the scans) to the end.
// - TIFF-based files (TIFF, DNG and the raws built on TIFF): the image data
//   blocks of every directory of the IFD0 chain and its SubIFDs, in the order
//   met: strips, tiles and the embedded JPEG stream.
// Any other kind of file, or one whose structure cannot be read, never
// matches: the caller then treats it as a different image.
#pragma once

#include <cstddef>

// True when both files are of one of the kinds above and their image data
// is the same.  Either path may be a camera path.
bool sameImageData(const char* pathA, const char* pathB);

// True when the file at `path` is a JPEG whose image data (as above) is that
// of the JPEG stream `data`, whose SOI marker may be left out: a JPEG written
// from that stream with metadata segments of its own.
bool sameJpegImageData(const unsigned char* data, std::size_t length, const char* path);
