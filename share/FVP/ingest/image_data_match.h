// Whether two files hold the same picture apart from the metadata this
// program writes into its copies after making them: GPS tags (ExifTool
// rewrites the metadata in place and moves the image data to make room) and
// an XMP packet merged into a JPEG.  A copy changed so is still the image it
// was made from, and a later ingestion of the same card must find it in
// place.  What counts as the picture of each kind of file is set out in
// image_data_layout.h, and the values that must be the same for the
// picture to be the same in image_data_values.h.  What is left out of the
// comparison is named there (metadata segments, the metadata entries of a
// directory, what follows a JPEG's end); a part of the file a decoder may
// read is never left out unnoticed.
#pragma once

#include <cstddef>

enum class ImageDataMatch {
    Same,           // both of one kind, with the same picture
    Different,      // of different kinds, or different pictures (other
                    // bytes, or the same bytes decoded by other values)
    Uncomparable,   // either file is of a kind whose picture cannot be found
                    // (another format, or a structure that cannot be walked,
                    // such as a directory that lists a tag it uses twice)
};

class ImageDataSource;
struct ImageDataEffort;

// How the pictures of two files compare.  Either path may be a camera path.
// The reads of both files together stay within a few times their sizes and
// the memory within a few MB: a file whose structure claims more is
// Uncomparable.  With `effort`, what the two files cost (bytes read by both,
// the most TIFF directories either walk queued) is set, for tests and
// benchmarks.
ImageDataMatch compareImageData(const char* pathA, const char* pathB, ImageDataEffort* effort = nullptr);
// The same for two sources already open (files or bytes in memory).
ImageDataMatch compareImageData(ImageDataSource& a, ImageDataSource& b);

// True when the file at `path` is a JPEG whose picture is that of the JPEG
// stream `data`, whose SOI marker may be left out: a JPEG written from that
// stream with metadata segments of its own.
bool sameJpegImageData(const unsigned char* data, std::size_t length, const char* path);
