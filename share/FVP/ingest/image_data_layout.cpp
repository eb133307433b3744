#include "share/FVP/ingest/image_data_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "share/imagefile/bytereader.h"

namespace {

constexpr int kMaxJpegSegments = 1000;
constexpr size_t kMaxDirectories = 64;
constexpr uint32_t kMaxDirectoryEntries = 4096;
constexpr uint32_t kMaxBlocks = 1 << 18;
constexpr uint32_t kMaxX3fSections = 1000;
constexpr int kMaxMrwBlocks = 1000;

// The 16-bit number after the byte order of a TIFF header.
constexpr uint16_t kTiffMagic = 42;
constexpr uint16_t kOrfMagic = 0x4F52;        // "IIRO", "MMOR"
constexpr uint16_t kOrfOlderMagic = 0x5352;   // "IIRS"
constexpr uint16_t kPanasonicMagic = 0x55;    // "IIU\0"

// TIFF tags that locate image data, each with the tag of its lengths.
struct DataTags {
    uint16_t offsets;
    uint16_t lengths;
};
constexpr DataTags kDataTags[] = {{273, 279}, {324, 325}, {513, 514}};
constexpr uint16_t kSubIfdsTag = 330;
constexpr uint16_t kStripOffsetsTag = 273;
constexpr uint16_t kPanasonicJpgFromRawTag = 46;
constexpr uint16_t kPanasonicRawDataOffsetTag = 280;

// The 16 first bytes of the header of an X3F section that holds a JPEG:
// "SECi", version 2.0, type 2, format 18.
constexpr unsigned char kX3fJpegSection[16] = {'S', 'E', 'C', 'i', 0, 0, 2, 0, 2, 0, 0, 0, 18, 0, 0, 0};
constexpr uint64_t kX3fImageHeaderSize = 28;

// `block` without the zero bytes that end it.
bool trimTrailingZeros(ImageDataSource& source, ImageDataBlock& block) {
    uint8_t tail[256];
    while (block.length > 0) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(sizeof tail, block.length));
        if (!source.readAt(block.offset + block.length - part, tail, part)) return false;
        size_t kept = part;
        while (kept > 0 && tail[kept - 1] == 0) --kept;
        block.length -= part - kept;
        if (kept > 0) break;
    }
    return true;
}

// An embedded JPEG's picture, its padding left out.
bool embeddedJpegBlock(ImageDataSource& source, uint64_t offset, uint64_t end, ImageDataBlock& block) {
    return jpegPictureBlock(source, offset, end, false, block) && trimTrailingZeros(source, block);
}

struct TiffHeader {
    bool bigEndian = false;
    uint16_t magic = 0;
    uint64_t firstDirectory = 0;
};

bool readTiffHeader(ImageDataSource& source, TiffHeader& header) {
    uint8_t bytes[8];
    if (!source.readAt(0, bytes, sizeof bytes)) return false;
    if (bytes[0] == 'I' && bytes[1] == 'I') {
        header.bigEndian = false;
    } else if (bytes[0] == 'M' && bytes[1] == 'M') {
        header.bigEndian = true;
    } else {
        return false;
    }
    ByteReader reader(bytes, sizeof bytes, header.bigEndian);
    header.magic = reader.u16At(2);
    header.firstDirectory = reader.u32At(4);
    return reader.ok();
}

// One directory's entries (12 bytes each) and the next directory's offset.
struct TiffDirectory {
    uint32_t count = 0;
    std::vector<uint8_t> bytes;   // the entries, then the next offset

    const uint8_t* entry(uint32_t i) const { return bytes.data() + i * 12; }
};

bool readTiffDirectory(ImageDataSource& source, bool bigEndian, uint64_t at, TiffDirectory& directory) {
    uint8_t countBytes[2];
    if (!source.readAt(at, countBytes, 2)) return false;
    directory.count = ByteReader(countBytes, 2, bigEndian).u16();
    if (directory.count > kMaxDirectoryEntries) return false;
    directory.bytes.resize(directory.count * 12 + 4);
    return source.readAt(at + 2, directory.bytes.data(), directory.bytes.size());
}

// The values of one directory entry of type SHORT, LONG or IFD.
bool entryValues(ImageDataSource& source, bool bigEndian, const uint8_t* entry, std::vector<uint64_t>& values) {
    ByteReader reader(entry, 12, bigEndian);
    reader.skip(2);
    const uint16_t type = reader.u16();
    const uint32_t count = reader.u32();
    const size_t width = type == 3 ? 2 : (type == 4 || type == 13) ? 4 : 0;
    if (width == 0 || count == 0 || count > kMaxBlocks) return false;
    const size_t bytes = width * count;
    std::vector<uint8_t> data(bytes);
    if (bytes <= 4) {
        memcpy(data.data(), entry + 8, bytes);
    } else if (!source.readAt(reader.u32(), data.data(), bytes)) {
        return false;
    }
    ByteReader items(data.data(), data.size(), bigEndian);
    values.clear();
    for (uint32_t i = 0; i < count; ++i) values.push_back(width == 2 ? items.u16() : items.u32());
    return reader.ok() && items.ok();
}

uint16_t entryTag(const uint8_t* entry, bool bigEndian) { return ByteReader(entry, 2, bigEndian).u16(); }

// The strips, tiles and JPEG streams of every directory, in the order met.
bool tiffBlocks(ImageDataSource& source, const TiffHeader& header, std::vector<ImageDataBlock>& blocks) {
    const bool bigEndian = header.bigEndian;
    std::vector<uint64_t> directories{header.firstDirectory};
    std::set<uint64_t> seen;
    for (size_t next = 0; next < directories.size() && seen.size() < kMaxDirectories; ++next) {
        const uint64_t at = directories[next];
        if (at == 0 || !seen.insert(at).second) continue;
        TiffDirectory directory;
        if (!readTiffDirectory(source, bigEndian, at, directory)) return false;
        std::vector<uint64_t> found[3], lengths[3];
        for (uint32_t i = 0; i < directory.count; ++i) {
            const uint8_t* entry = directory.entry(i);
            const uint16_t tag = entryTag(entry, bigEndian);
            std::vector<uint64_t> values;
            if (tag == kSubIfdsTag && entryValues(source, bigEndian, entry, values)) {
                directories.insert(directories.end(), values.begin(), values.end());
                continue;
            }
            for (size_t k = 0; k < 3; ++k) {
                if (tag == kDataTags[k].offsets && !entryValues(source, bigEndian, entry, found[k])) return false;
                if (tag == kDataTags[k].lengths && !entryValues(source, bigEndian, entry, lengths[k])) return false;
            }
        }
        for (size_t k = 0; k < 3; ++k) {
            if (found[k].size() != lengths[k].size()) return false;
            for (size_t i = 0; i < found[k].size(); ++i) {
                if (lengths[k][i] == 0) continue;
                if (blocks.size() >= kMaxBlocks) return false;
                blocks.push_back({found[k][i], lengths[k][i]});
            }
        }
        directories.push_back(ByteReader(directory.entry(directory.count), 4, bigEndian).u32());
    }
    return !blocks.empty();
}

// A Panasonic raw: its embedded JPEG's picture, then the sensor data, which
// a writer copies from its offset to the end of the file as one block.
bool panasonicBlocks(ImageDataSource& source, const TiffHeader& header, std::vector<ImageDataBlock>& blocks) {
    const bool bigEndian = header.bigEndian;
    TiffDirectory directory;
    if (!readTiffDirectory(source, bigEndian, header.firstDirectory, directory)) return false;
    uint64_t rawData = 0;
    uint64_t stripData = 0;
    for (uint32_t i = 0; i < directory.count; ++i) {
        const uint8_t* entry = directory.entry(i);
        const uint16_t tag = entryTag(entry, bigEndian);
        std::vector<uint64_t> values;
        if (tag == kPanasonicJpgFromRawTag) {
            ByteReader reader(entry, 12, bigEndian);
            const uint32_t length = reader.u32At(4);
            const uint64_t offset = reader.u32At(8);
            ImageDataBlock jpeg;
            if (length > 4 && embeddedJpegBlock(source, offset, offset + length, jpeg)) blocks.push_back(jpeg);
        } else if (tag == kPanasonicRawDataOffsetTag && entryValues(source, bigEndian, entry, values)) {
            rawData = values.front();
        } else if (tag == kStripOffsetsTag && entryValues(source, bigEndian, entry, values)) {
            stripData = values.front();
        }
    }
    // Some models write 0xFFFFFFFF as StripOffsets and the offset only as
    // RawDataOffset.
    if (rawData == 0 && stripData != 0xFFFFFFFFu) rawData = stripData;
    if (rawData == 0 || rawData >= source.size()) return false;
    blocks.push_back({rawData, source.size() - rawData});
    return true;
}

// A RAF: the embedded JPEG's picture, then everything from the CFA header
// on, which a writer moves as one block when the JPEG grows.
bool rafBlocks(ImageDataSource& source, std::vector<ImageDataBlock>& blocks) {
    uint8_t header[96];
    if (!source.readAt(0, header, sizeof header) || memcmp(header, "FUJIFILM", 8) != 0) return false;
    ByteReader reader(header, sizeof header, true);
    const uint64_t jpegAt = reader.u32At(84);
    const uint64_t jpegLength = reader.u32At(88);
    const uint64_t cfaHeaderAt = reader.u32At(92);
    if (!reader.ok() || jpegLength == 0 || cfaHeaderAt < jpegAt + jpegLength || cfaHeaderAt >= source.size())
        return false;
    ImageDataBlock jpeg;
    if (!embeddedJpegBlock(source, jpegAt, jpegAt + jpegLength, jpeg)) return false;
    blocks.push_back(jpeg);
    blocks.push_back({cfaHeaderAt, source.size() - cfaHeaderAt});
    return true;
}

// An MRW: the picture-dimensions block, then the pixel data after the
// header blocks.
bool mrwBlocks(ImageDataSource& source, std::vector<ImageDataBlock>& blocks) {
    uint8_t head[8];
    if (!source.readAt(0, head, sizeof head) || memcmp(head, "\0MRM", 4) != 0) return false;
    const uint64_t pixelsAt = 8 + ByteReader(head, sizeof head, true).u32At(4);
    if (pixelsAt > source.size()) return false;
    uint64_t at = 8;
    for (int count = 0; at + 8 <= pixelsAt; ++count) {
        if (count >= kMaxMrwBlocks || !source.readAt(at, head, sizeof head)) return false;
        const uint64_t body = at + 8;
        const uint64_t length = ByteReader(head, sizeof head, true).u32At(4);
        if (body + length > pixelsAt) return false;
        if (memcmp(head, "\0PRD", 4) == 0) blocks.push_back({body, length});
        at = body + length;
    }
    blocks.push_back({pixelsAt, source.size() - pixelsAt});
    return true;
}

// An X3F: its sections in directory order, a JPEG section by its header and
// picture.
bool x3fBlocks(ImageDataSource& source, std::vector<ImageDataBlock>& blocks) {
    uint8_t bytes[16];
    if (!source.readAt(0, bytes, 4) || memcmp(bytes, "FOVb", 4) != 0) return false;
    if (!source.readAt(source.size() - 4, bytes, 4)) return false;
    const uint64_t directoryAt = ByteReader(bytes, 4, false).u32();
    if (!source.readAt(directoryAt, bytes, 12) || memcmp(bytes, "SECd", 4) != 0) return false;
    const uint32_t count = ByteReader(bytes, 12, false).u32At(8);
    if (count == 0 || count > kMaxX3fSections) return false;
    std::vector<uint8_t> entries(count * 12);
    if (!source.readAt(directoryAt + 12, entries.data(), entries.size())) return false;
    for (uint32_t i = 0; i < count; ++i) {
        ByteReader entry(entries.data() + i * 12, 12, false);
        const uint64_t offset = entry.u32At(0);
        const uint64_t length = entry.u32At(4);
        if (offset + length > source.size()) return false;
        const uint8_t* type = entries.data() + i * 12 + 8;
        const bool image = memcmp(type, "IMA2", 4) == 0 || memcmp(type, "IMAG", 4) == 0;
        if (image && length > kX3fImageHeaderSize) {
            if (!source.readAt(offset, bytes, sizeof bytes)) return false;
            if (memcmp(bytes, kX3fJpegSection, sizeof kX3fJpegSection) == 0) {
                ImageDataBlock jpeg;
                if (!embeddedJpegBlock(source, offset + kX3fImageHeaderSize, offset + length, jpeg)) return false;
                blocks.push_back({offset, kX3fImageHeaderSize});
                blocks.push_back(jpeg);
                continue;
            }
        }
        ImageDataBlock section{offset, length};
        if (!trimTrailingZeros(source, section)) return false;
        blocks.push_back(section);
    }
    return true;
}

ImageDataKind kindOf(ImageDataSource& source, std::vector<ImageDataBlock>& blocks) {
    ImageDataBlock jpeg;
    if (jpegPictureBlock(source, 0, source.size(), false, jpeg)) {
        blocks.push_back(jpeg);
        return ImageDataKind::Jpeg;
    }
    if (rafBlocks(source, blocks)) return ImageDataKind::FujiRaf;
    blocks.clear();
    if (mrwBlocks(source, blocks)) return ImageDataKind::MinoltaMrw;
    blocks.clear();
    if (x3fBlocks(source, blocks)) return ImageDataKind::SigmaX3f;
    blocks.clear();
    TiffHeader header;
    if (!readTiffHeader(source, header)) return ImageDataKind::Unknown;
    switch (header.magic) {
    case kTiffMagic:
    case kOrfMagic:
    case kOrfOlderMagic:
        return tiffBlocks(source, header, blocks) ? ImageDataKind::Tiff : ImageDataKind::Unknown;
    case kPanasonicMagic:
        return panasonicBlocks(source, header, blocks) ? ImageDataKind::PanasonicRaw : ImageDataKind::Unknown;
    default:
        return ImageDataKind::Unknown;
    }
}

}  // namespace

bool ImageDataSource::open(const char* path) {
    if (!x_fopen(path, &file_)) return false;
    size_ = x_fsize(&file_);
    return size_ >= 0;
}

void ImageDataSource::openMemory(const unsigned char* data, size_t length) {
    x_fmemopen(data, static_cast<int64_t>(length), &file_);
    size_ = x_fsize(&file_);
}

bool ImageDataSource::readAt(uint64_t offset, void* out, size_t length) {
    if (!ByteReader::fits(offset, length, size())) return false;
    if (x_fseek(&file_, static_cast<int64_t>(offset), SEEK_SET) != 0) return false;
    size_t got = 0;
    while (got < length) {
        const int64_t n = x_fread(static_cast<char*>(out) + got, 1, length - got, &file_);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

bool jpegPictureBlock(ImageDataSource& source, uint64_t offset, uint64_t end, bool soiOptional,
                      ImageDataBlock& block) {
    if (end > source.size() || end < offset) return false;
    uint8_t bytes[2];
    uint64_t at = offset + 2;
    if (end - offset < 2 || !source.readAt(offset, bytes, 2) || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        if (!soiOptional) return false;
        at = offset;
    }
    for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
        if (at + 2 > end || !source.readAt(at, bytes, 2) || bytes[0] != 0xFF) return false;
        if (bytes[1] == 0xFF) {   // a fill byte before the marker
            ++at;
            continue;
        }
        const uint8_t marker = bytes[1];
        if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) {
            block = {at, end - at};
            return true;
        }
        if (at + 4 > end || !source.readAt(at + 2, bytes, 2)) return false;
        const uint16_t length = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
        if (length < 2) return false;
        at += 2 + length;
    }
    return false;
}

ImageDataKind locateImageData(ImageDataSource& source, std::vector<ImageDataBlock>& blocks) {
    blocks.clear();
    const ImageDataKind kind = kindOf(source, blocks);
    if (kind == ImageDataKind::Unknown) blocks.clear();
    return kind;
}
