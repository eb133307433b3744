#include "share/FVP/ingest/image_data_phase_one.h"

#include <algorithm>
#include <cstring>

#include "share/FVP/ingest/image_data_layout.h"
#include "share/FVP/ingest/image_data_values.h"
#include "share/imagefile/bytereader.h"

namespace {

// The first bytes of the file where a decoder looks for the block.
constexpr size_t kSearchedBytes = 32;
// Block header: byte order (4), "?waR" or "Raw?" (4), directory offset (4).
constexpr size_t kHeaderBytes = 12;
// A directory: entry count (4), 4 bytes unused, then the entries.
constexpr size_t kDirectoryHead = 8;
constexpr size_t kEntryBytes = 16;             // tag, format size, size, value or offset
constexpr size_t kCalibrationEntryBytes = 12;  // tag, size, value or offset
// Cameras write a few hundred entries.
constexpr uint32_t kMaxEntries = 4096;

constexpr uint32_t kSensorDataTag = 0x10f;
constexpr uint32_t kRawWidthTag = 0x108;
constexpr uint32_t kRawHeightTag = 0x109;
constexpr uint32_t kRawFormatTag = 0x10e;
// Formats below this hold 16-bit samples uncompressed, row after row.
constexpr uint32_t kFirstCompressedFormat = 3;
constexpr uint32_t kSensorCalibrationTag = 0x110;
// Tags whose value a decoder takes as the offset of what it reads, whatever
// their size says: the sensor data, the sensor calibration, the row offsets
// of compressed data, the black-level columns and rows.
constexpr uint32_t kPlaceTags[] = {kSensorDataTag, kSensorCalibrationTag, 0x21c, 0x223, 0x225};

bool isPlaceTag(uint32_t tag) { return std::find(std::begin(kPlaceTags), std::end(kPlaceTags), tag) != std::end(kPlaceTags); }

// The sensor calibration (`length` bytes at `at`): its own header
// ("IIII", 1 or "MMMM", 1), directory and values, all inside it, so that
// comparing it whole compares everything it names.
bool calibrationInside(ImageDataSource& source, uint64_t at, uint64_t length) {
    uint8_t head[kHeaderBytes];
    if (length < sizeof head || !source.readAt(at, head, sizeof head)) return false;
    const bool bigEndian = memcmp(head, "MMMM\0\0\0\x01", 8) == 0;
    if (!bigEndian && memcmp(head, "IIII\x01\0\0\0", 8) != 0) return false;
    const uint64_t directory = ByteReader(head, sizeof head, bigEndian).u32At(8);
    if (!ByteReader::fits(directory, kDirectoryHead, length)) return false;
    uint8_t countBytes[4];
    if (!source.readAt(at + directory, countBytes, sizeof countBytes)) return false;
    const uint32_t count = ByteReader(countBytes, sizeof countBytes, bigEndian).u32();
    const uint64_t entriesAt = directory + kDirectoryHead;
    if (count > kMaxEntries || !ByteReader::fits(entriesAt, uint64_t{count} * kCalibrationEntryBytes, length))
        return false;
    std::vector<uint8_t> entries(count * kCalibrationEntryBytes);
    if (!source.readAt(at + entriesAt, entries.data(), entries.size())) return false;
    ByteReader reader(entries.data(), entries.size(), bigEndian);
    for (uint32_t i = 0; i < count; ++i) {
        reader.skip(4);
        const uint32_t size = reader.u32();
        const uint32_t offset = reader.u32();
        if (size > 4 && !ByteReader::fits(offset, size, length)) return false;
    }
    return reader.ok();
}

}  // namespace

bool findPhaseOneBlock(ImageDataSource& source, uint64_t& base) {
    uint8_t head[kSearchedBytes];
    const size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof head, source.size()));
    if (!source.readAt(0, head, length)) return false;
    // Big-endian first, as decoders look.
    for (const char* order : {"MMMM", "IIII"}) {
        const uint8_t* found = std::search(head, head + length, order, order + 4);
        if (found != head + length) {
            base = static_cast<uint64_t>(found - head);
            return true;
        }
    }
    return false;
}

bool phaseOneBlocks(ImageDataSource& source, uint64_t base, std::vector<ImageDataBlock>& blocks,
                    std::vector<uint8_t>& decodeValues) {
    uint8_t head[kHeaderBytes];
    if (!source.readAt(base, head, sizeof head)) return false;
    const bool bigEndian = head[0] == 'M';
    if (bigEndian ? memcmp(head + 4, "Raw", 3) != 0 : memcmp(head + 5, "waR", 3) != 0) return false;
    const uint64_t directory = base + ByteReader(head, sizeof head, bigEndian).u32At(8);
    uint8_t countBytes[4];
    if (!source.readAt(directory, countBytes, sizeof countBytes)) return false;
    const uint32_t count = ByteReader(countBytes, sizeof countBytes, bigEndian).u32();
    if (count == 0 || count > kMaxEntries) return false;
    std::vector<uint8_t> entries(count * kEntryBytes);
    if (!source.readAt(directory + kDirectoryHead, entries.data(), entries.size())) return false;

    struct Entry {
        uint32_t tag, format, size, value;
    };
    std::vector<Entry> sorted(count);
    ByteReader reader(entries.data(), entries.size(), bigEndian);
    for (Entry& entry : sorted) entry = {reader.u32(), reader.u32(), reader.u32(), reader.u32()};
    if (!reader.ok()) return false;
    std::sort(sorted.begin(), sorted.end(), [](const Entry& x, const Entry& y) { return x.tag < y.tag; });
    // Of two entries of one tag a decoder may take either.
    for (size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i].tag == sorted[i - 1].tag) return false;
    }

    // Uncompressed sensor data is read for as many rows as the image has,
    // whatever its entry's size says: an entry shorter than that leaves
    // pixels a decoder reads outside what would be compared.
    const auto inlineValue = [&sorted](uint32_t tag, uint32_t absent) {
        const auto found = std::lower_bound(sorted.begin(), sorted.end(), tag,
                                            [](const Entry& entry, uint32_t t) { return entry.tag < t; });
        return found != sorted.end() && found->tag == tag && found->size <= 4 ? found->value : absent;
    };
    if (inlineValue(kRawFormatTag, 0) < kFirstCompressedFormat) {
        const uint64_t rowsNeed = uint64_t{inlineValue(kRawWidthTag, 0)} * inlineValue(kRawHeightTag, 0) * 2;
        for (const Entry& entry : sorted) {
            if (entry.tag == kSensorDataTag && entry.size < rowsNeed) return false;
        }
    }

    std::vector<uint8_t> record(head, head + 8);
    putBigEndian(record, count, 4);
    for (const Entry& entry : sorted) {
        putBigEndian(record, entry.tag, 4);
        putBigEndian(record, entry.format, 4);
        putBigEndian(record, entry.size, 4);
        if (entry.size <= 4) {
            if (isPlaceTag(entry.tag)) return false;
            putBigEndian(record, entry.value, 4);
            continue;
        }
        const uint64_t at = base + entry.value;
        if (!ByteReader::fits(at, entry.size, source.size())) return false;
        if (entry.tag == kSensorCalibrationTag && !calibrationInside(source, at, entry.size)) return false;
        blocks.push_back({at, entry.size});
    }
    return appendDecodeBytes(record.data(), record.size(), decodeValues);
}
