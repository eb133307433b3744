// Builds TIFF structures in code for the reader's tests and for the fixtures
// that wrap one (JPEG Exif segments, raw containers): either byte order,
// nested directories (Exif, GPS, SubIFDs, the next-directory chain), blobs
// pointed to by offset tags, and deliberately malformed entries.
//
// Offsets inside the result are relative to its first byte (the TIFF header),
// which is how every container that embeds a TIFF structure stores them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fvtest {

using Bytes = std::vector<uint8_t>;

enum TiffType : uint16_t {
    kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSByte = 6,
    kUndefined = 7, kSShort = 8, kSLong = 9, kSRational = 10, kFloat = 11, kDouble = 12,
};

class TiffDir {
public:
    explicit TiffDir(bool bigEndian) : big_(bigEndian) {}

    // Typed values; the count follows from the values given.
    TiffDir& ascii(uint16_t tag, const std::string& text);  // adds the closing zero
    TiffDir& bytes(uint16_t tag, const Bytes& values, uint16_t type = kByte);
    TiffDir& shorts(uint16_t tag, const std::vector<uint16_t>& values, uint16_t type = kShort);
    TiffDir& longs(uint16_t tag, const std::vector<uint32_t>& values, uint16_t type = kLong);
    TiffDir& rationals(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& values,
                       uint16_t type = kRational);
    TiffDir& floats(uint16_t tag, const std::vector<float>& values);
    TiffDir& doubles(uint16_t tag, const std::vector<double>& values);
    TiffDir& shortValue(uint16_t tag, uint16_t value) { return shorts(tag, {value}); }
    TiffDir& longValue(uint16_t tag, uint32_t value) { return longs(tag, {value}); }

    // An entry written exactly as given: type, count and the 4-byte value
    // field (a value or an offset, in the file's byte order). For malformed
    // files: counts that lie, offsets past the end or back into a directory.
    TiffDir& rawEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t valueField);

    // A blob placed in the file; `offsetTag` gets its offset (LONG) and, when
    // `lengthTag` is not 0, `lengthTag` its length (LONG). E.g. 513/514.
    TiffDir& blob(uint16_t offsetTag, const Bytes& data, uint16_t lengthTag = 0);
    // Several blobs; `offsetTag` lists their offsets and `countsTag` (when not
    // 0) their lengths, e.g. StripOffsets/StripByteCounts.
    TiffDir& blobs(uint16_t offsetTag, const std::vector<Bytes>& data, uint16_t countsTag = 0);

    // An uncompressed RGB strip image: width, height, 8-bit samples, strips
    // of rowsPerStrip rows filled with `fill`.
    TiffDir& stripImage(uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint8_t fill = 0x80);

    // Child directories, written after this one. Each call to subIFD adds
    // one more entry to the SubIFDs list (tag 330).
    TiffDir& exif();
    TiffDir& gps();
    // A directory that any other LONG pointer leads to, e.g. the Exif
    // directory's Interoperability directory (40965).
    TiffDir& child(uint16_t pointerTag);
    TiffDir& subIFD();
    // The type the SubIFDs entry is written with (LONG unless set; a camera
    // may write IFD, a damaged file anything).
    TiffDir& subIFDsType(uint16_t type);
    TiffDir& next();
    // Overrides the next-directory offset with a raw value (0 ends the chain).
    TiffDir& nextOffset(uint32_t offset);

    // Filled by TiffBuilder::build(): where this directory landed.
    uint32_t offset() const { return offset_; }

private:
    friend class TiffBuilder;
    enum class Kind { Inline, Raw, Blob, Blobs, Child, SubIFDs };
    struct Entry {
        uint16_t tag = 0;
        uint16_t type = 0;
        uint32_t count = 0;
        Kind kind = Kind::Inline;
        Bytes value;                 // Inline: value bytes in file order
        uint32_t rawField = 0;       // Raw
        std::vector<Bytes> blobs;    // Blob(s)
        TiffDir* child = nullptr;    // Child
    };
    Entry& add(uint16_t tag, uint16_t type, uint32_t count, Bytes value);
    void put16(Bytes& b, uint16_t v) const;
    void put32(Bytes& b, uint32_t v) const;
    TiffDir& makeChild(uint16_t pointerTag);

    bool big_;
    std::vector<Entry> entries_;
    std::vector<std::unique_ptr<TiffDir>> children_;  // exif, gps, sub-directories in order
    std::vector<TiffDir*> subIFDs_;
    uint16_t subIFDsType_ = kLong;
    std::unique_ptr<TiffDir> next_;
    bool nextOverride_ = false;
    uint32_t nextRaw_ = 0;
    uint32_t offset_ = 0;
};

class TiffBuilder {
public:
    explicit TiffBuilder(bool bigEndian = false) : big_(bigEndian), ifd0_(bigEndian) {}
    TiffDir& ifd0() { return ifd0_; }
    // The 16-bit magic number (42 in a standard file).
    TiffBuilder& magic(uint16_t value) { magic_ = value; return *this; }
    // Overrides the IFD0 offset in the header (e.g. 0 or an odd offset).
    TiffBuilder& ifd0Offset(uint32_t offset) { ifd0Override_ = true; ifd0Raw_ = offset; return *this; }
    // Bytes placed between the header and IFD0 (IFD0 then starts after them).
    TiffBuilder& padding(size_t count) { padding_ = count; return *this; }

    // Lays the structure out and returns it. Directory offsets are then
    // readable through TiffDir::offset().
    Bytes build();

private:
    void emit(TiffDir& dir, Bytes& out);
    bool big_;
    TiffDir ifd0_;
    uint16_t magic_ = 42;
    bool ifd0Override_ = false;
    uint32_t ifd0Raw_ = 0;
    size_t padding_ = 0;
};

}  // namespace fvtest
