#include "share/FVP/ingest/image_data_values.h"

#include <algorithm>
#include <iterator>

#include "share/FVP/ingest/image_data_layout.h"
#include "share/imagefile/bytereader.h"

namespace {

// Tags of a standard directory that are not compared as values, in
// increasing order: the places of its data and of the directories below it,
// which are compared by what they name, and the metadata that tagging and
// merging write or move (dates, text, the Exif and GPS directories, XMP,
// IPTC, the maker note).  Every other entry, known or not, may change how
// the data decodes, so it is compared.
constexpr uint16_t kTiffUncomparedTags[] = {
    269,     // DocumentName
    270,     // ImageDescription
    273,     // StripOffsets
    279,     // StripByteCounts
    285,     // PageName
    305,     // Software
    306,     // DateTime
    315,     // Artist
    316,     // HostComputer
    324,     // TileOffsets
    325,     // TileByteCounts
    330,     // SubIFDs
    513,     // JPEGInterchangeFormat
    514,     // JPEGInterchangeFormatLength
    700,     // XMP
    18246,   // Rating
    18249,   // RatingPercent
    33432,   // Copyright
    33723,   // IPTC-NAA
    34377,   // Photoshop image resources (IPTC)
    34665,   // Exif directory
    34853,   // GPS directory
    34858,   // TimeZoneOffset
    36867,   // DateTimeOriginal
    36868,   // DateTimeDigitized
    37500,   // MakerNote
    40091,   // XPTitle
    40092,   // XPComment
    40093,   // XPAuthor
    40094,   // XPKeywords
    40095,   // XPSubject
    40965,   // Interoperability directory
    50740,   // DNGPrivateData (the maker note's place)
    50827,   // OriginalRawFileName: names the raw's file, which a copy may rename
    50971,   // PreviewDateTime
    59932,   // Padding
    59933,   // OffsetSchema
};

// JPEGQTables, JPEGDCTables and JPEGACTables: offsets of tables of an
// old-style JPEG whose lengths the directory does not give.
constexpr uint16_t kTiffTablePointerTags[] = {519, 520, 521};

// Tags of a Panasonic raw's first directory that are not compared as
// values beside those of a standard directory, in increasing order: the
// places of its embedded JPEG and sensor data, compared by what they name.
constexpr uint16_t kPanasonicPlaceTags[] = {
    46,    // JpgFromRaw
    280,   // RawDataOffset
};

template <size_t N>
bool listed(const uint16_t (&tags)[N], uint16_t tag) {
    return std::binary_search(std::begin(tags), std::end(tags), tag);
}

// The bytes of one value of a TIFF type; 0 for a type not known.
size_t typeSize(uint16_t type) {
    switch (type) {
    case 1: case 2: case 6: case 7:
        return 1;
    case 3: case 8:
        return 2;
    case 4: case 9: case 11: case 13:
        return 4;
    case 5: case 10: case 12: case 16: case 17: case 18:
        return 8;
    default:
        return 0;
    }
}

}  // namespace

void putBigEndian(std::vector<uint8_t>& record, uint64_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) record.push_back(static_cast<uint8_t>(value >> shift));
}

DecodeTag tiffDecodeTag(uint16_t tag) {
    if (listed(kTiffTablePointerTags, tag)) return DecodeTag::Pointer;
    return listed(kTiffUncomparedTags, tag) ? DecodeTag::No : DecodeTag::Value;
}

DecodeTag panasonicDecodeTag(uint16_t tag) {
    return listed(kPanasonicPlaceTags, tag) || listed(kTiffUncomparedTags, tag) ? DecodeTag::No : DecodeTag::Value;
}

bool appendDecodeBytes(const void* data, size_t length, std::vector<uint8_t>& record) {
    if (length > kMaxDecodeValueBytes - record.size()) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    record.insert(record.end(), bytes, bytes + length);
    return true;
}

size_t JpegColourSegments::bytesToNote(uint8_t marker) {
    constexpr size_t kJfifHead = 14;    // "JFIF\0", version, units, density, thumbnail size
    constexpr size_t kAdobeHead = 12;   // "Adobe", version, two flags, transform
    return marker == 0xE0 ? kJfifHead : marker == 0xEE ? kAdobeHead : 0;
}

bool JpegColourSegments::note(uint8_t marker, const uint8_t* data, size_t length) {
    if (length < bytesToNote(marker) || bytesToNote(marker) == 0) return true;
    if (marker == 0xE0 && std::equal(data, data + 5, "JFIF")) jfif_ = true;
    if (marker == 0xEE && std::equal(data, data + 5, "Adobe")) {
        if (adobe_) return false;
        adobe_ = true;
        transformed_ = data[11] != 0;
    }
    return true;
}

bool JpegColourSegments::appendTo(std::vector<uint8_t>& record) const {
    const uint8_t hints[] = {'J', jfif_, adobe_, transformed_};
    return appendDecodeBytes(hints, sizeof hints, record);
}

bool appendDecodeValues(ImageDataSource& source, bool bigEndian, std::vector<const uint8_t*> entries,
                        std::vector<uint8_t>& record, std::vector<ImageDataBlock>& blocks) {
    const auto tagOf = [bigEndian](const uint8_t* entry) { return ByteReader(entry, 2, bigEndian).u16(); };
    std::sort(entries.begin(), entries.end(),
              [&](const uint8_t* x, const uint8_t* y) { return tagOf(x) < tagOf(y); });
    constexpr size_t kHead = 3, kEntryHead = 8, kHeldInEntry = 4;
    if (kHead + entries.size() * (kEntryHead + kHeldInEntry) > kMaxDecodeValueBytes - record.size()) return false;
    record.push_back(bigEndian ? 'M' : 'I');
    putBigEndian(record, entries.size(), 2);
    for (const uint8_t* entry : entries) {
        ByteReader reader(entry, 12, bigEndian);
        const uint16_t tag = reader.u16();
        const uint16_t type = reader.u16();
        const uint32_t count = reader.u32();
        const uint64_t at = reader.u32();
        const uint64_t bytes = static_cast<uint64_t>(typeSize(type)) * count;
        if (!reader.ok() || typeSize(type) == 0) return false;
        putBigEndian(record, tag, 2);
        putBigEndian(record, type, 2);
        putBigEndian(record, count, 4);
        if (bytes <= kHeldInEntry) {
            record.insert(record.end(), entry + 8, entry + 8 + bytes);
        } else {
            if (!ByteReader::fits(at, bytes, source.size())) return false;
            blocks.push_back({at, bytes});
        }
    }
    return true;
}
