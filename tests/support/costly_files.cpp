/*
 * Writes TIFF, CRW, X3F and RW2 files in which many entries reuse the same stretches of bytes. The
 * big-endian TIFFs are laid out by hand: bigEndianTable sizes the buffer, the entries are filled
 * in place, and linkOverlappingDirectories chains the directories that share them. The other TIFFs
 * reserve padding at offset 8, aim raw entries at it and write the content there after build().
 * The CRW files store a real value first and repeat it through raw entries that carry its offset
 * within the heap.
 */
#include "tests/support/costly_files.h"

#include <algorithm>
#include <string>

#include "tests/support/byte_order.h"
#include "tests/support/crw_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/x3f_builder.h"

namespace fvtest {
namespace {

constexpr uint16_t kUnknownTag = 65000;
constexpr uint32_t kPaddingStart = 8;  // the TIFF builder's padding follows the header

// Overwrites bytes that already exist, so the buffer has to be sized before the call.
void putBig16(Bytes& out, size_t at, uint16_t v) {
    out[at] = static_cast<uint8_t>(v >> 8);
    out[at + 1] = static_cast<uint8_t>(v);
}

void putBig32(Bytes& out, size_t at, uint32_t v) {
    putBig16(out, at, static_cast<uint16_t>(v >> 16));
    putBig16(out, at + 2, static_cast<uint16_t>(v));
}

// `end` zero bytes that open as a big-endian TIFF whose first directory,
// at `table`, counts `entries` entries.
Bytes bigEndianTable(size_t end, uint32_t table, uint16_t entries) {
    Bytes out(end, 0);
    out[0] = 'M';
    out[1] = 'M';
    putBig16(out, 2, 42);
    putBig32(out, 4, table);
    putBig16(out, table, entries);
    return out;
}

// Ends directory k of `directories` overlapping the table at `table` (each
// starting 12 bytes after the last) with its next link: the slot after its
// `entries` entries.
void linkOverlappingDirectories(Bytes& out, uint32_t table, uint16_t entries, unsigned directories) {
    for (unsigned k = 0; k < directories; ++k) {
        // With table 8, 3 entries and 2 directories, the links go to 46 and 58. The first holds
        // 20, where directory 1 starts: its count is the last two bytes of entry 0. Directory 1
        // also reads the link at 46 as the tag and type of its own last entry. Each later
        // directory needs an entry before it to supply its count, so the chain holds for at most
        // `entries` + 1 directories.
        const size_t at = table + 2 + 12 * (static_cast<size_t>(entries) + k);
        putBig32(out, at, k + 1 < directories ? table + 12 * (k + 1) : 0);
    }
}

void fillText(Bytes& bytes, size_t from, size_t count, char first) {
    for (size_t i = 0; i < count; ++i) bytes[from + i] = static_cast<uint8_t>(first + i % 26);
}

}  // namespace

Bytes overlappingDirectoriesTiff(uint16_t entries, unsigned directories, size_t fileBytes, uint32_t valueBytes) {
    const uint32_t table = 8;
    const size_t slots = static_cast<size_t>(entries) + directories;
    // Room for the count, every entry and every link, whatever `fileBytes` asks for. With 3
    // entries and 2 directories the minimum is 74 bytes, and the last link ends at 62.
    const size_t end = std::max(fileBytes, table + 2 + 12 * slots + 4);
    Bytes out = bigEndianTable(end, table, entries);
    // The value offset is `entries`: its low half, the last two bytes of each
    // entry, is the count of the directory that starts right there.
    const uint32_t valueOffset = entries;
    for (size_t j = 0; j < entries; ++j) {
        const size_t at = table + 2 + 12 * j;
        putBig16(out, at, kUnknownTag);
        putBig16(out, at + 2, kUndefined);
        // A length of 0 selects values that reach exactly to the file's end, counted from the
        // shared value offset.
        putBig32(out, at + 4, valueBytes != 0 ? valueBytes : static_cast<uint32_t>(end - valueOffset));
        putBig32(out, at + 8, valueOffset);
    }
    linkOverlappingDirectories(out, table, entries, directories);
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
    // This has to be the first entry: build() lays values out in entry order, so the text lands at
    // heap offset 0, where the raw entries point.
    root.text(0x0810, text);
    // Starts at 1 because text() made the first entry; the extra byte in the size is the zero that
    // text() appends.
    for (unsigned i = 1; i < entries; ++i) root.rawEntry(0x0810, static_cast<uint32_t>(textBytes + 1), 0);
    return buildCrw(root);
}

Bytes repeatedShotInfoCrw(unsigned entries, size_t valueBytes, size_t paddingBytes) {
    Bytes value(valueBytes);
    for (size_t i = 0; i < valueBytes; ++i) value[i] = static_cast<uint8_t>(i);
    CrwHeap root;
    root.value(0x102A, value);
    for (unsigned i = 1; i < entries; ++i) root.rawEntry(0x102A, static_cast<uint32_t>(valueBytes), 0);
    // Added after the shared value so that value stays at heap offset 0. It takes one directory
    // entry of its own beyond `entries`.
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
    // Fills all `valueBytes` without a closing zero, so the count in each entry covers letters
    // only.
    fillText(out, kPaddingStart, valueBytes, 'A');
    return out;
}

Bytes repeatedTextsTiff(unsigned entriesPerDirectory, uint32_t textBytes, const Bytes& preview, size_t fileBytes) {
    TiffBuilder b(false);
    // A generous estimate of everything but the padding: 12 bytes per entry and 64 spare for each
    // of two directories, the preview, and 256 more. With 100 entries and a 1,000-byte preview it
    // is 3,784.
    const size_t tables = 2 * (12 * size_t{entriesPerDirectory} + 64) + preview.size() + 256;
    // The size is compared before subtracting because the unsigned difference would wrap for a
    // small `fileBytes`. The padding never gets shorter than the text that has to fit in it.
    const size_t padding = std::max<size_t>(textBytes, fileBytes > tables ? fileBytes - tables : 0);
    b.padding(padding);
    TiffDir& ifd0 = b.ifd0();
    ifd0.ascii(271, "Canon").ascii(272, "Canon EOS 5D");
    for (unsigned i = 0; i < entriesPerDirectory; ++i) ifd0.rawEntry(270, kAscii, textBytes, kPaddingStart);
    TiffDir& exif = ifd0.exif();
    exif.ascii(36868, "2024:03:04 05:06:07");
    for (unsigned i = 0; i < entriesPerDirectory; ++i) exif.rawEntry(42016, kAscii, textBytes, kPaddingStart);
    ifd0.next().blob(513, preview, 514);
    Bytes out = b.build();
    fillText(out, kPaddingStart, textBytes, 'T');
    // The closing NUL replaces the last letter, as `textBytes` already counts it; the length
    // therefore has to be at least 1.
    out[kPaddingStart + textBytes - 1] = 0;
    return out;
}

Bytes chainedWholeFileDirectoriesTiff(unsigned directories, size_t fileBytes) {
    TiffBuilder b(false);
    // Sets aside 64 bytes per directory, enough for three 12-byte entries with count and link (42
    // bytes), and 1,024 for the rest. For 10 directories and 100,000 bytes the region is 98,336; a
    // file too small for this gets a region of 1,024.
    const size_t region = fileBytes > 64 * directories + 1024 ? fileBytes - 64 * directories - 1024 : 1024;
    b.padding(region);
    TiffDir* dir = &b.ifd0();
    for (unsigned k = 0; k < directories; ++k) {
        // The count is in 2-byte values, so half the region's size makes this entry span the same
        // bytes as the two below.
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
    // Copied out first because assign() must not be given a reference to an element of the vector
    // it replaces.
    const auto row = props.table.front();
    props.table.assign(properties, row);
    return X3fBuilder().properties(props).build();
}

Bytes repeatedOwnerNameNote(uint16_t entries, uint32_t valueBytes, uint32_t valueOffset, bool bigEndian) {
    Bytes note;
    // The note is a count, 12 bytes per entry and a zero next link, so 3 entries make 42 bytes.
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

Bytes farValuesTiff(uint16_t entries, unsigned directories, size_t fileBytes) {
    constexpr size_t kStretch = 64 * 1024;
    constexpr uint16_t kDateTime = 306;
    const char date[] = "2024:03:04 05:06:07";   // 20 bytes with its zero
    const uint32_t table = 8;
    const size_t slots = static_cast<size_t>(entries) + directories;
    const size_t tableEnd = table + 2 + 12 * slots + 4;
    // Every value offset keeps `entries` as its low half, so each later
    // directory (starting 12 bytes on) again counts `entries` entries.
    const size_t firstStretch = (tableEnd + kStretch - 1) / kStretch;
    // At least two stretches follow the table, so neighbouring entries can always point into
    // different ones. With 100 entries and 10 directories the table ends at 1,334, the first
    // stretch is number 1, and the file has at least 196,608 bytes.
    const size_t end = std::max(fileBytes, (firstStretch + 2) * kStretch);
    const size_t stretches = end / kStretch - firstStretch;
    Bytes out = bigEndianTable(end, table, entries);
    for (size_t k = 0; k < stretches; ++k) {
        const size_t at = (firstStretch + k) * kStretch + entries;
        // Skips a text that would cross the file's end, which can happen in the last stretch when
        // `entries` is close to 65,536.
        if (at + sizeof date <= out.size()) std::copy(date, date + sizeof date, out.begin() + static_cast<long>(at));
    }
    for (size_t j = 0; j < entries; ++j) {
        const size_t at = table + 2 + 12 * j;
        const size_t stretch = firstStretch + j % stretches;
        putBig16(out, at, kDateTime);
        putBig16(out, at + 2, kAscii);
        putBig32(out, at + 4, sizeof date);
        // In the example above the offsets are 65,636, then 131,172 and so on; the low 16 bits are
        // 100 each time, which is the entry count the overlapping directories read.
        putBig32(out, at + 8, static_cast<uint32_t>(stretch * kStretch + entries));
    }
    linkOverlappingDirectories(out, table, entries, directories);
    return out;
}

Bytes alternatingValuesCrw(uint16_t entries, unsigned places, size_t distance) {
    constexpr uint16_t kTimeStamp = 0x180E;
    constexpr uint16_t kUnread = 0x0001;   // a heap value the reader never looks at
    const std::vector<uint32_t> stamp = {1709528767u, 0u, 0u, 0u};  // 16 bytes
    CrwHeap root;
    std::vector<uint32_t> offsets;
    for (unsigned p = 0; p < places; ++p) {
        // Each earlier copy takes 16 bytes plus the filler, so a distance of 1,000 gives 0, 1,016,
        // 2,032. `distance` has to be even: CrwHeap::build pads odd values by a byte, which would
        // shift the later copies.
        offsets.push_back(static_cast<uint32_t>(p * (distance + 16)));
        root.longs(kTimeStamp, stamp);
        if (p + 1 < places) root.value(kUnread, Bytes(distance, 0x5A));
    }
    // The first `places` entries were made by longs() above. The remaining ones cycle through the
    // recorded offsets, so `places` has to be at least 1.
    for (uint32_t i = places; i < entries; ++i) root.rawEntry(kTimeStamp, 16, offsets[i % places]);
    return buildCrw(root);
}

Bytes repeatedJpegRw2(const std::string& taken, uint16_t names, unsigned segments, uint32_t seed) {
    JpegOptions options;
    options.seed = seed;
    const Bytes picture = buildJpeg(options);
    Bytes jpeg = {0xFF, 0xD8};
    for (unsigned s = 0; s < segments; ++s) {
        const size_t at = jpeg.size();
        // A segment is its 2-byte marker plus 0xFFFF bytes, the largest length the field can hold,
        // which counts the length field itself.
        jpeg.resize(at + 2 + 0xFFFF, static_cast<uint8_t>('a' + s % 26));
        jpeg[at] = 0xFF;
        jpeg[at + 1] = 0xE1;
        putBig16(jpeg, at + 2, 0xFFFF);
    }
    // Skips the picture's own start marker, since `jpeg` already opens with one.
    jpeg.insert(jpeg.end(), picture.begin() + 2, picture.end());
    const auto layout = [&](uint32_t rawAt) {
        TiffBuilder rw2(false);
        rw2.magic(0x55);
        rw2.padding(jpeg.size());
        TiffDir& ifd0 = rw2.ifd0();
        ifd0.ascii(271, "Panasonic").ascii(272, "DMC-GH4").ascii(306, taken);
        for (uint16_t n = 0; n < names; ++n)
            ifd0.rawEntry(46, kUndefined, static_cast<uint32_t>(jpeg.size()), kPaddingStart);
        // A single LONG fits in the entry, so `rawAt` is the value itself and not the place of
        // one.
        ifd0.rawEntry(280, kLong, 1, rawAt);
        return rw2.build();
    };
    // The first layout, with a dummy offset, only measures the file; the second has the same size
    // because the entry's width is fixed. Rounding up to a multiple of 4 turns 1,001 into 1,004,
    // and the resize below fills the gap with zeros.
    const uint32_t rawAt = static_cast<uint32_t>((layout(0).size() + 3) / 4 * 4);
    Bytes out = layout(rawAt);
    std::copy(jpeg.begin(), jpeg.end(), out.begin() + kPaddingStart);
    out.resize(rawAt, 0);
    for (uint32_t i = 0; i < 4096; ++i) out.push_back(static_cast<uint8_t>((i * 31 + seed) & 0xFF));
    return out;
}

}  // namespace fvtest
