#pragma once

// Writes an extracted preview as a JPEG file of its own: SOI, a fresh Exif
// APP1 segment built from the source image's collected fields (IFD0 and the
// Exif directory, big-endian), the XMP sidecar as a second APP1 segment when
// there is one, then the preview's own stream. No ICC profile is written.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One collected field as the reader gives it: tag, TIFF type, the stored value
// (a single value, -1 for several values in the entry, or an offset), the
// value's size in bytes, its location (1 IFD0, 2 Exif directory, 0 other) and
// its listing text.
struct JpegExifField {
    int tag = 0;
    int type = 0;
    int val = 0;
    int size = 0;
    int loc = 0;
    std::string value;
};

class TV_TIFF;

// The collected fields of an opened reader, in the order it collected them.
std::vector<JpegExifField> jpegFieldsOf(TV_TIFF &reader);

class JPEGutil {
public:
    JPEGutil() = default;

    // Writes the whole JPEG to `stream`, positioned at its start, and flushes
    // it. `data`/`len` is the preview's JPEG stream (its own SOI, if any, is
    // not copied twice); `xmpPath` the sidecar to embed (null, missing or
    // unreadable: none). On failure `msg` names the step and the result is
    // false.
    bool writeJPEG(FILE *stream, const unsigned char *data, std::size_t len, const std::vector<JpegExifField> &fields,
                   const char *&msg, const char *xmpPath);

    // Writes the Exif APP1 segment at the current position; nothing when no
    // field can be written.
    bool writeAPP1(FILE *stream, const std::vector<JpegExifField> &fields, const char *&msg);

    // Adds an entry to the directory under construction. ASCII: `value` is the
    // text, cut or filled with NUL bytes to `count` (always ending in NUL).
    // RATIONAL and SRATIONAL: a text "numerator/denominator" (denominator 1
    // without "/"). SHORT and LONG: `value` points to `count` 32-bit numbers
    // (at most 4 bytes in all). False for other types or bad input.
    bool ifdPut(int tag, int type, uint32_t count, const void *value);

    // Appends the directory and its data area to `segment`, where the
    // directory starts at TIFF offset `ifdPosition`; adds the bytes written to
    // `*length` and clears the entries.
    bool ifdWrite(std::vector<unsigned char> &segment, uint32_t ifdPosition, uint32_t *length);

    std::size_t entryCount() const { return entries_.size(); }

    static bool write2bytes(FILE *stream, unsigned value);
    static bool write4bytes(FILE *stream, uint32_t value);

private:
    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        std::vector<unsigned char> bytes; // the value, big-endian
    };
    // Adds the fields of location `loc` while their bytes fit `room`, the
    // segment space left, which shrinks by what each entry takes.
    bool buildDirectory(const std::vector<JpegExifField> &fields, int loc, bool withExifPointer,
                        std::size_t *pointerIndex, std::size_t &room);
    std::vector<Entry> entries_;
};

// Writes the JPEG into the open, empty file `fd`, then flushes and closes
// it, checking each step. On failure `msg` says why and the result is false;
// the caller removes the file. `fd` is closed either way.
bool writeJPEGToDescriptor(int fd, const unsigned char *data, std::size_t len,
                           const std::vector<JpegExifField> &fields, const char *&msg, const char *xmpPath);

// Creates `path` (never replacing an existing file), writes the JPEG into it,
// then flushes and closes it, checking each step. On any failure the
// partly written file is removed, `msg` says why and the result is false.
bool writeJPEGFile(const char *path, const unsigned char *data, std::size_t len,
                   const std::vector<JpegExifField> &fields, const char *&msg, const char *xmpPath);
