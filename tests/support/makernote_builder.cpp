/*
 * Collects directory entries and serialises them as one block: a signature, a directory of 12-byte
 * entries, then the values too long to sit inside it. The typed helpers encode values in the order
 * bigEndian() reports and pass them to add, which keeps the order of the calls. build() changes no
 * member, so one builder can be serialised again with another bias.
 */
#include "tests/support/makernote_builder.h"

#include <cstring>

#include "tests/support/byte_order.h"

namespace fvtest {
namespace {

// Overwrites four bytes already in the buffer; nothing checks the range, so `at + 4` must not pass
// its end.
void set32(Bytes &out, std::size_t at, uint32_t v, bool big) {
    Bytes tmp;
    put32(tmp, v, big);
    std::memcpy(&out[at], tmp.data(), 4);
}

// The length is explicit because signatures contain NULs, which would end a C string early.
void putText(Bytes &out, const char *text, std::size_t length) { out.insert(out.end(), text, text + length); }

} // namespace

// The style overrides the constructor's flag, so the helpers and build() agree on one order.
bool MakerNoteBuilder::bigEndian() const { return style_ == MakerStyle::Fujifilm ? false : bigEndian_; }

MakerNoteBuilder &MakerNoteBuilder::add(uint16_t tag, uint16_t type, uint32_t count, Bytes value) {
    entries_.push_back({tag, type, count, std::move(value)});
    return *this;
}

MakerNoteBuilder &MakerNoteBuilder::addShorts(uint16_t tag, const std::vector<uint16_t> &values) {
    Bytes bytes;
    for (uint16_t v : values)
        put16(bytes, v, bigEndian());
    return add(tag, 3, static_cast<uint32_t>(values.size()), bytes);
}

MakerNoteBuilder &MakerNoteBuilder::addLong(uint16_t tag, uint32_t value) {
    Bytes bytes;
    put32(bytes, value, bigEndian());
    return add(tag, 4, 1, bytes);
}

MakerNoteBuilder &MakerNoteBuilder::addAscii(uint16_t tag, const std::string &text) {
    Bytes bytes(text.begin(), text.end());
    bytes.push_back(0);
    return add(tag, 2, static_cast<uint32_t>(bytes.size()), bytes);
}

MakerNoteBuilder &MakerNoteBuilder::addRational(uint16_t tag, uint32_t numerator, uint32_t denominator,
                                                bool isSigned) {
    Bytes bytes;
    put32(bytes, numerator, bigEndian());
    put32(bytes, denominator, bigEndian());
    // A signed value is passed as its two's complement bits; only the type number differs.
    return add(tag, isSigned ? 10 : 5, 1, bytes);
}

MakerNoteBuilder &MakerNoteBuilder::addBytes(uint16_t tag, const Bytes &bytes) {
    return add(tag, 1, static_cast<uint32_t>(bytes.size()), bytes);
}

Bytes MakerNoteBuilder::build(uint64_t valueBias) const {
    const bool big = bigEndian();
    Bytes out;
    std::size_t origin = 0;
    switch (style_) {
    case MakerStyle::Plain:
        break;
    case MakerStyle::Olympus:
        putText(out, "OLYMP\0\1\0", 8);
        break;
    case MakerStyle::Fujifilm:
        putText(out, "FUJIFILM", 8);
        put16(out, 12, false);
        // Pads to the directory offset just written, so the two 12s must change together.
        out.resize(12, 0);
        break;
    case MakerStyle::NikonV2:
        putText(out, "Nikon\0\2\x10\0\0", 10);
        origin = 10;
        putText(out, big ? "MM" : "II", 2);
        put16(out, 42, big);
        put32(out, 8, big);
        break;
    case MakerStyle::NikonV1:
        putText(out, "Nikon\0\1\0", 8);
        break;
    case MakerStyle::CasioQvc:
        putText(out, "QVC\0\0\0", 6);
        break;
    case MakerStyle::Sanyo:
        putText(out, "SANYO\0\1\0", 8);
        break;
    case MakerStyle::AsahiAoc:
        putText(out, big ? "AOC\0  " : "AOC\0\0\0", 6);
        break;
    case MakerStyle::Leica:
        putText(out, "LEICA\0\0\0", 8);
        break;
    case MakerStyle::Panasonic:
        putText(out, "Panasonic\0\0\0", 12);
        break;
    case MakerStyle::Sigma:
        putText(out, "SIGMA\0\0\0\1\0", 10);
        break;
    case MakerStyle::Foveon:
        putText(out, "FOVEON\0\0\1\0", 10);
        break;
    }

    const std::size_t directory = out.size();
    put16(out, static_cast<uint16_t>(entries_.size()), big);
    std::vector<std::size_t> valueFields;
    for (const MakerEntry &e : entries_) {
        put16(out, e.tag, big);
        put16(out, e.type, big);
        put32(out, e.count, big);
        // Where a long value lands is unknown until the directory is complete, so its field is
        // remembered and patched below.
        valueFields.push_back(out.size());
        // Short values are left-aligned: a single big-endian short 5 becomes 00 05 00 00.
        Bytes field = e.value.size() <= 4 ? e.value : Bytes{};
        field.resize(4, 0);
        out.insert(out.end(), field.begin(), field.end());
    }
    put32(out, 0, big); // no next directory
    (void)directory;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const Bytes &value = entries_[i].value;
        if (value.size() <= 4)
            continue;
        if (out.size() % 2 != 0)
            out.push_back(0);
        // One 6-byte value in a Plain block follows 2 + 12 + 4 directory bytes, so its offset is
        // 18, or 118 with a bias of 100.
        set32(out, valueFields[i], static_cast<uint32_t>(valueBias + (out.size() - origin)), big);
        out.insert(out.end(), value.begin(), value.end());
    }
    return out;
}

} // namespace fvtest
