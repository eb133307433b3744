#include "tests/support/costly_files.h"

#include <algorithm>
#include <string>

#include "tests/support/byte_order.h"
#include "tests/support/crw_builder.h"
#include "tests/support/x3f_builder.h"

namespace fvtest {
namespace {

constexpr uint16_t kUnknownTag = 65000;
constexpr uint32_t kPaddingStart = 8;  // the TIFF builder's padding follows the header

void putBig16(Bytes& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

void putBig32(Bytes& out, size_t at, uint32_t v) {
    putBig16(out, at, static_cast<uint16_t>(v >> 16));
    putBig16(out, at + 2, static_cast<uint16_t>(v));
}

void fillText(Bytes& bytes, size_t from, size_t count, char first) {
    for (size_t i = 0; i < count; ++i) bytes[from + i] = static_cast<uint8_t>(first + i % 26);
}

}  // namespace

Bytes overlappingDirectoriesTiff(uint16_t entries, unsigned directories, size_t fileBytes, uint32_t valueBytes) {
    const uint32_t table = 8;
    const size_t slots = static_cast<size_t>(entries) + directories;
    const size_t end = std::max(fileBytes, table + 2 + 12 * slots + 4);
    Bytes out(end, 0);
    out[0] = 'M';
    out[1] = 'M';
    putBig16(out, 2, 42);
    putBig32(out, 4, table);
    putBig16(out, table, entries);
    // The value offset is `entries`: its low half, the last two bytes of each
    // entry, is the count of the directory that starts right there.
    const uint32_t valueOffset = entries;
    for (size_t j = 0; j < entries; ++j) {
        const size_t at = table + 2 + 12 * j;
        putBig16(out, at, kUnknownTag);
        putBig16(out, at + 2, kUndefined);
        putBig32(out, at + 4, valueBytes != 0 ? valueBytes : static_cast<uint32_t>(end - valueOffset));
        putBig32(out, at + 8, valueOffset);
    }
    // Directory k ends with the slot `entries` + k: its next link.
    for (unsigned k = 0; k < directories; ++k) {
        const size_t at = table + 2 + 12 * (static_cast<size_t>(entries) + k);
        putBig32(out, at, k + 1 < directories ? table + 12 * (k + 1) : 0);
    }
    return out;
}

Bytes valuesOutsideTiff(uint16_t entries, unsigned directories, size_t fileBytes) {
    // The values start at offset `entries` and run past the file's end.
    const size_t claimed = std::max<size_t>(fileBytes, 12 * (static_cast<size_t>(entries) + directories) + 16) + 1;
    return overlappingDirectoriesTiff(entries, directories, fileBytes, static_cast<uint32_t>(claimed));
}

Bytes repeatedArtistCrw(unsigned entries, size_t textBytes) {
    std::string text(textBytes, 'a');
    for (size_t i = 0; i < textBytes; ++i) text[i] = static_cast<char>('a' + i % 26);
    CrwHeap root;
    root.text(0x0810, text);
    for (unsigned i = 1; i < entries; ++i) root.rawEntry(0x0810, static_cast<uint32_t>(textBytes + 1), 0);
    return buildCrw(root);
}

Bytes repeatedShotInfoCrw(unsigned entries, size_t valueBytes, size_t paddingBytes) {
    Bytes value(valueBytes);
    for (size_t i = 0; i < valueBytes; ++i) value[i] = static_cast<uint8_t>(i);
    CrwHeap root;
    root.value(0x102A, value);
    for (unsigned i = 1; i < entries; ++i) root.rawEntry(0x102A, static_cast<uint32_t>(valueBytes), 0);
    if (paddingBytes > 0) root.value(0x2005, Bytes(paddingBytes, 0));
    return buildCrw(root);
}

Bytes repeatedDescriptionTiff(unsigned entries, size_t valueBytes, const Bytes& preview) {
    TiffBuilder b(false);
    b.padding(valueBytes);
    TiffDir& ifd0 = b.ifd0();
    ifd0.ascii(271, "Canon").ascii(272, "Canon EOS 5D");
    for (unsigned i = 0; i < entries; ++i)
        ifd0.rawEntry(270, kAscii, static_cast<uint32_t>(valueBytes), kPaddingStart);
    ifd0.exif().ascii(36868, "2024:03:04 05:06:07");
    ifd0.next().blob(513, preview, 514);
    Bytes out = b.build();
    fillText(out, kPaddingStart, valueBytes, 'A');
    return out;
}

Bytes chainedWholeFileDirectoriesTiff(unsigned directories, size_t fileBytes) {
    TiffBuilder b(false);
    const size_t region = fileBytes > 64 * directories + 1024 ? fileBytes - 64 * directories - 1024 : 1024;
    b.padding(region);
    TiffDir* dir = &b.ifd0();
    for (unsigned k = 0; k < directories; ++k) {
        dir->rawEntry(273, kShort, static_cast<uint32_t>(region / 2), kPaddingStart);
        dir->rawEntry(700, kByte, static_cast<uint32_t>(region), kPaddingStart);
        dir->rawEntry(37500, kUndefined, static_cast<uint32_t>(region), kPaddingStart);
        if (k + 1 < directories) dir = &dir->next();
    }
    Bytes out = b.build();
    fillText(out, kPaddingStart, region, 'a');
    return out;
}

Bytes repeatedPropertyX3f(unsigned properties, size_t valueChars, const char* name) {
    X3fProperties props;
    props.add(name, std::string(valueChars, 'S'));
    const auto row = props.table.front();
    props.table.assign(properties, row);
    return X3fBuilder().properties(props).build();
}

Bytes repeatedOwnerNameNote(uint16_t entries, uint32_t valueBytes, uint32_t valueOffset, bool bigEndian) {
    Bytes note;
    put16(note, entries, bigEndian);
    for (uint16_t i = 0; i < entries; ++i) {
        put16(note, 0x0009, bigEndian);
        put16(note, kAscii, bigEndian);
        put32(note, valueBytes, bigEndian);
        put32(note, valueOffset, bigEndian);
    }
    put32(note, 0, bigEndian);
    return note;
}

Bytes repeatedOwnerNameTiff(uint16_t entries, uint32_t valueBytes) {
    TiffBuilder b(false);
    b.padding(valueBytes);
    TiffDir& ifd0 = b.ifd0();
    ifd0.ascii(271, "Canon").ascii(272, "Canon EOS 5D");
    ifd0.exif()
        .ascii(36868, "2024:03:04 05:06:07")
        .bytes(37500, repeatedOwnerNameNote(entries, valueBytes, kPaddingStart, false), kUndefined);
    Bytes out = b.build();
    fillText(out, kPaddingStart, valueBytes, 'O');
    return out;
}

}  // namespace fvtest
