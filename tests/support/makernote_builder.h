#pragma once

// Maker-note blocks in the layouts of the twelve makes the reader knows.

#include "tests/support/jpeg_builder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fvtest {

// How the block begins: the signature and where the directory sits.
enum class MakerStyle {
    Plain,     // directory at 0 (Canon, and the makes without a signature)
    Olympus,   // "OLYMP\0", directory at 8
    Fujifilm,  // "FUJIFILM", little-endian, directory at the offset in bytes 8-9
    NikonV2,   // "Nikon\0" 0x0210, inner TIFF header at 10, offsets relative to it
    NikonV1,   // "Nikon\0" 0x0100, directory at 8
    CasioQvc,  // "QVC\0\0\0", directory at 6
    Sanyo,     // "SANYO\0", directory at 8
    AsahiAoc,  // "AOC\0" and two blanks (big-endian) or two zero bytes, directory at 6
    Leica,     // "LEICA", directory at 8
    Panasonic, // "Panasonic\0\0\0", directory at 12
    Sigma,     // "SIGMA\0\0\0", directory at 10
    Foveon,    // "FOVEON\0\0", directory at 10
};

struct MakerEntry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    Bytes value; // the value's bytes in the note's byte order
};

class MakerNoteBuilder {
public:
    MakerNoteBuilder(MakerStyle style, bool bigEndian) : style_(style), bigEndian_(bigEndian) {}

    MakerNoteBuilder &add(uint16_t tag, uint16_t type, uint32_t count, Bytes value);
    MakerNoteBuilder &addShorts(uint16_t tag, const std::vector<uint16_t> &values);
    MakerNoteBuilder &addLong(uint16_t tag, uint32_t value);
    MakerNoteBuilder &addAscii(uint16_t tag, const std::string &text); // with its NUL
    MakerNoteBuilder &addRational(uint16_t tag, uint32_t numerator, uint32_t denominator, bool isSigned = false);
    MakerNoteBuilder &addBytes(uint16_t tag, const Bytes &bytes);

    // The block. A value longer than 4 bytes goes after the directory; its
    // offset is `valueBias` plus its position from the note's origin (the block
    // start, or the inner TIFF header of a NikonV2 note). Pass the note's
    // offset from the TIFF header as `valueBias` when the reader takes such
    // values from the file.
    Bytes build(uint64_t valueBias = 0) const;

    bool bigEndian() const;

private:
    MakerStyle style_;
    bool bigEndian_;
    std::vector<MakerEntry> entries_;
};

} // namespace fvtest
