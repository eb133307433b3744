#pragma once

// Maker notes: the camera maker's own block behind Exif tag 37500. Twelve
// makes are understood well enough to list their entries and take out the
// shutter count, the serial number and the position of a JPEG preview.

#include <cstdint>
#include <string>

struct X_FILE;

// What a maker note yields besides its listing.
struct MakerNoteFacts {
    long shutterCount = 0;  // 0 when the make's notes give none
    long previewOffset = 0; // as the note states it (see showMakerNotes)
    long previewLength = 0;
    std::string serial;     // empty when none was found; at most 24 characters
    // In: the most the note may cost, in bytes its reads of the file are
    // charged (as the file layer charges them) and listing text made
    // together. Out: what it cost, and whether it was cut
    // at that budget (the entries after the cut are neither listed nor read,
    // and one bracketed line says so).
    uint64_t budget = UINT64_MAX;
    uint64_t bytesUsed = 0;
    bool cut = false;
};

// Lists the maker note `block` (`size` bytes, a copy of the tag's value) into
// `listing` and fills `facts`. `make` and `model` are the file's Make and
// Model texts (either may be null), `bigEndian` the file's byte order.
// Values that lie outside their entry (texts, bytes, rationals) are read where
// the make counts their offsets from: the block itself for Nikon, Fujifilm and
// every note behind the FUJIFILM signature; for the other makes `file` at
// `tiffBase` + the offset, as every TIFF offset is relative to the TIFF
// header. `file` may be null, and its read position is kept. Every offset and count is checked against the block or the file
// before it is used; a note that cannot be read gives one bracketed line and
// never a failure. Warnings about unsupported versions go to standard error.
void showMakerNotes(const unsigned char *block, uint64_t size, std::string &listing, const char *make,
                    const char *model, bool bigEndian, X_FILE *file, int64_t tiffBase, MakerNoteFacts &facts);

// Numbers in a byte order (true: big-endian).
uint16_t exif2byte(const unsigned char *bytes, bool bigEndian);
uint32_t exif4byte(const unsigned char *bytes, bool bigEndian);
int32_t exif4sbyte(const unsigned char *bytes, bool bigEndian);

// Greatest common divisor by Euclid's algorithm; gcd(a, 0) = a.
uint64_t gcd(uint64_t a, uint64_t b);

// The text a maker-note rational is shown as: "0", "Infinite", a whole
// number, one decimal, or the reduced fraction; never a division by zero.
std::string makerNoteRational(int64_t numerator, int64_t denominator);
