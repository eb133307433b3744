#include "share/FVP/ingest/image_data_layout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "share/FVP/ingest/image_data_phase_one.h"
#include "share/FVP/ingest/image_data_values.h"
#include "share/imagefile/bytereader.h"
#include "share/imagefile/jpeg_picture_index.h"

namespace {

constexpr int kMaxJpegSegments = 1000;
// Pictures of one JPEG file, its own and those stored after its end marker
// (a multi-picture file's).
constexpr int kMaxJpegFrames = 16;
// Directories a TIFF walk queues (and visits), the IFD0 chain and SubIFDs
// together; a camera writes fewer than ten.  A SubIFDs entry may list no
// more, since each of its offsets would be one more to visit.
constexpr size_t kMaxDirectories = 64;
constexpr uint32_t kMaxDirectoryEntries = 4096;
// Blocks of one file, and values of one offsets or lengths array: a camera
// writes a few (a tiled 100-megapixel DNG about 2,500), a TIFF of one row per
// strip may have 65,536 rows.  The two files' block lists then take 2 MiB.
constexpr uint32_t kMaxBlocks = 1 << 16;
constexpr uint32_t kMaxX3fSections = 1000;
constexpr int kMaxMrwBlocks = 1000;

// The trailing zeros of a section are read backwards in chunks of this size
// after a first short read (most sections and JPEGs end in data); reads of
// this size go straight to the buffer, without the disk layer's window.
constexpr size_t kTrimChunk = kDiskReadAhead;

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
constexpr uint16_t kLongType = 4;

// The 16 first bytes of the header of an X3F section that holds a JPEG:
// "SECi", version 2.0, type 2, format 18.
constexpr unsigned char kX3fJpegSection[16] = {'S', 'E', 'C', 'i', 0, 0, 2, 0, 2, 0, 0, 0, 18, 0, 0, 0};
constexpr uint64_t kX3fImageHeaderSize = 28;

// `block` without the zero bytes that end it.
bool trimTrailingZeros(ImageDataSource& source, ImageDataBlock& block) {
    uint8_t tail[256];
    uint8_t* buffer = tail;
    size_t bufferSize = sizeof tail;
    std::unique_ptr<uint8_t[]> chunk;   // once the first read was all zeros
    while (block.length > 0) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(bufferSize, block.length));
        if (!source.readAt(block.offset + block.length - part, buffer, part)) return false;
        size_t kept = part;
        for (uint64_t word = 0; kept >= sizeof word; kept -= sizeof word) {
            memcpy(&word, buffer + kept - sizeof word, sizeof word);
            if (word != 0) break;
        }
        while (kept > 0 && buffer[kept - 1] == 0) --kept;
        block.length -= part - kept;
        if (kept > 0) break;
        if (!chunk && block.length > 0) {
            bufferSize = static_cast<size_t>(std::min<uint64_t>(kTrimChunk, block.length));
            chunk.reset(new uint8_t[bufferSize]);
            buffer = chunk.get();
        }
    }
    return true;
}

// An embedded JPEG's picture and its colour values.  A stream without an
// end marker is read to the end of its place, less the zero bytes a writer
// pads it with.
bool embeddedJpegBlocks(ImageDataSource& source, uint64_t offset, uint64_t end, std::vector<ImageDataBlock>& blocks,
                        std::vector<uint8_t>& values) {
    if (!jpegPictureBlocks(source, offset, end, false, blocks, values)) return false;
    ImageDataBlock& last = blocks.back();
    return last.offset + last.length != end || trimTrailingZeros(source, last);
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

// The values of one directory entry of type SHORT, LONG or IFD, at most
// `most` of them; false when there are none, more, or not all can be read.
bool entryValues(ImageDataSource& source, bool bigEndian, const uint8_t* entry, uint32_t most,
                 std::vector<uint32_t>& values) {
    ByteReader reader(entry, 12, bigEndian);
    reader.skip(2);
    const uint16_t type = reader.u16();
    const uint32_t count = reader.u32();
    const uint64_t at = reader.u32();
    const size_t width = type == 3 ? 2 : (type == 4 || type == 13) ? 4 : 0;
    if (!reader.ok() || width == 0 || count == 0 || count > most) return false;
    const uint64_t bytes = static_cast<uint64_t>(width) * count;
    if (bytes > 4 && !ByteReader::fits(at, bytes, source.size())) return false;
    values.clear();
    values.reserve(count);
    // An array outside the entry is read in small pieces, so its bytes are
    // held only as the values they give.
    uint8_t piece[4096];
    for (uint64_t done = 0; done < bytes;) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(sizeof piece, bytes - done));
        if (bytes <= 4) {
            memcpy(piece, entry + 8, part);
        } else if (!source.readAt(at + done, piece, part)) {
            return false;
        }
        ByteReader items(piece, part, bigEndian);
        for (size_t i = 0; i < part / width; ++i) values.push_back(width == 2 ? items.u16() : items.u32());
        done += part;
    }
    return true;
}

uint16_t entryTag(const uint8_t* entry, bool bigEndian) { return ByteReader(entry, 2, bigEndian).u16(); }
uint32_t entryCount(const uint8_t* entry, bool bigEndian) { return ByteReader(entry, 12, bigEndian).u32At(4); }

bool locatesData(uint16_t tag) {
    for (const DataTags& data : kDataTags) {
        if (tag == data.offsets || tag == data.lengths) return true;
    }
    return false;
}

// The tags of one directory that the walk or the decoding uses, each of
// which it may list once: of two entries of one tag, a decoder may take
// either, so the picture would not be known.
class UsedTags {
public:
    bool firstTime(uint16_t tag) {
        if (std::find(tags_.begin(), tags_.end(), tag) != tags_.end()) return false;
        tags_.push_back(tag);
        return true;
    }

private:
    std::vector<uint16_t> tags_;
};

// The bytes a TIFF decoder reads from the one strip of an uncompressed
// directory whatever its count says: every row of the image (of the first
// sample plane when the samples are planar).  0 when the directory is
// compressed or does not give the image's size; false when a value it needs
// cannot be read or the size passes 64 bits.
bool uncompressedImageBytes(ImageDataSource& source, bool bigEndian, const std::vector<const uint8_t*>& entries,
                            uint64_t& bytes) {
    bytes = 0;
    std::vector<uint32_t> values;
    // The first value of `tag`, or `absent` when the directory has none.
    const auto first = [&](uint16_t tag, uint64_t absent, uint64_t& out) {
        for (const uint8_t* entry : entries) {
            if (entryTag(entry, bigEndian) != tag) continue;
            if (!entryValues(source, bigEndian, entry, kMaxBlocks, values)) return false;
            out = values.front();
            return true;
        }
        out = absent;
        return true;
    };
    uint64_t compression = 0, width = 0, height = 0, samples = 0, bits = 0, planar = 0;
    if (!first(259, 1, compression)) return false;
    if (compression != 1) return true;
    if (!first(256, 0, width) || !first(257, 0, height) || !first(277, 1, samples) || !first(258, 1, bits) ||
        !first(284, 1, planar))
        return false;
    if (width == 0 || height == 0) return true;
    if (planar == 2) samples = 1;
    uint64_t rowBits = 0;
    if (__builtin_mul_overflow(width, samples, &rowBits) || __builtin_mul_overflow(rowBits, bits, &rowBits))
        return false;
    const uint64_t rowBytes = rowBits / 8 + (rowBits % 8 != 0 ? 1 : 0);
    return !__builtin_mul_overflow(rowBytes, height, &bytes);
}

// The strips, tiles and JPEG streams of every directory, in the order met:
// the directories of the IFD0 chain and their SubIFDs, each visited once in
// the order it was first named, and the values that decode them.  False
// when any of them is out of reach: a directory, SubIFDs, offsets, lengths
// or decode entry that cannot be read whole or is listed twice, a strip or
// tile of count 0 at an offset other than 0, a single uncompressed strip
// shorter than the image's rows, or more directories than the walk visits.
bool tiffBlocks(ImageDataSource& source, const TiffHeader& header, std::vector<ImageDataBlock>& blocks,
                std::vector<uint8_t>& values) {
    const bool bigEndian = header.bigEndian;
    std::vector<uint64_t> directories;   // every directory named so far, at most kMaxDirectories
    const auto queue = [&](uint64_t at) {
        if (at == 0 || std::find(directories.begin(), directories.end(), at) != directories.end()) return true;
        if (directories.size() >= kMaxDirectories) return false;
        directories.push_back(at);
        source.noteDirectoriesQueued(directories.size());
        return true;
    };
    if (!queue(header.firstDirectory)) return false;
    std::vector<uint32_t> subIfds, found[3], lengths[3];
    for (size_t next = 0; next < directories.size(); ++next) {
        TiffDirectory directory;
        if (!readTiffDirectory(source, bigEndian, directories[next], directory)) return false;
        for (size_t k = 0; k < 3; ++k) {
            found[k].clear();
            lengths[k].clear();
        }
        UsedTags used;
        std::vector<const uint8_t*> decodeEntries;
        for (uint32_t i = 0; i < directory.count; ++i) {
            const uint8_t* entry = directory.entry(i);
            const uint16_t tag = entryTag(entry, bigEndian);
            const DecodeTag decodes = tiffDecodeTag(tag);
            if ((decodes != DecodeTag::No || tag == kSubIfdsTag || locatesData(tag)) && !used.firstTime(tag))
                return false;
            if (decodes == DecodeTag::Pointer) return false;
            if (decodes == DecodeTag::Value) {
                decodeEntries.push_back(entry);
                continue;
            }
            if (tag == kSubIfdsTag) {
                if (entryCount(entry, bigEndian) == 0) continue;   // names no directory
                if (!entryValues(source, bigEndian, entry, kMaxDirectories, subIfds)) return false;
                for (uint32_t at : subIfds) {
                    if (!queue(at)) return false;
                }
                continue;
            }
            for (size_t k = 0; k < 3; ++k) {
                if (tag == kDataTags[k].offsets && !entryValues(source, bigEndian, entry, kMaxBlocks, found[k]))
                    return false;
                if (tag == kDataTags[k].lengths && !entryValues(source, bigEndian, entry, kMaxBlocks, lengths[k]))
                    return false;
            }
        }
        // A single uncompressed strip whose count falls short of the rows
        // is read by a TIFF decoder as far as the rows need, past what the
        // walk would compare.
        if (found[0].size() == 1 && lengths[0].size() == 1) {
            uint64_t rows = 0;
            if (!uncompressedImageBytes(source, bigEndian, decodeEntries, rows) || lengths[0][0] < rows)
                return false;
        }
        if (!appendDecodeValues(source, bigEndian, std::move(decodeEntries), values, blocks) ||
            blocks.size() > kMaxBlocks)
            return false;
        for (size_t k = 0; k < 3; ++k) {
            if (found[k].size() != lengths[k].size()) return false;
            for (size_t i = 0; i < found[k].size(); ++i) {
                // A strip or tile count of 0 names nothing only where the
                // offset does too: a TIFF decoder reads a single strip whose
                // count is 0 as far as the image's rows need, bytes the walk
                // cannot bound.  (A JPEG stream of length 0 is left out as
                // before.)
                if (lengths[k][i] == 0) {
                    if (k < 2 && found[k][i] != 0) return false;
                    continue;
                }
                if (blocks.size() >= kMaxBlocks) return false;
                blocks.push_back({found[k][i], lengths[k][i]});
            }
        }
        if (!queue(ByteReader(directory.entry(directory.count), 4, bigEndian).u32())) return false;
    }
    return !blocks.empty();
}

// A Panasonic raw: its embedded JPEG's picture, then the sensor data, which
// a writer copies from its offset to the end of the file as one block, and
// the values that decode it.
bool panasonicBlocks(ImageDataSource& source, const TiffHeader& header, std::vector<ImageDataBlock>& blocks,
                     std::vector<uint8_t>& values) {
    const bool bigEndian = header.bigEndian;
    TiffDirectory directory;
    if (!readTiffDirectory(source, bigEndian, header.firstDirectory, directory)) return false;
    uint64_t rawData = 0;
    uint64_t stripData = 0;
    std::vector<uint32_t> offsets;
    UsedTags used;
    std::vector<const uint8_t*> decodeEntries;
    for (uint32_t i = 0; i < directory.count; ++i) {
        const uint8_t* entry = directory.entry(i);
        const uint16_t tag = entryTag(entry, bigEndian);
        const bool locates =
            tag == kPanasonicJpgFromRawTag || tag == kPanasonicRawDataOffsetTag || tag == kStripOffsetsTag;
        const DecodeTag decodes = panasonicDecodeTag(tag);
        if ((locates || decodes != DecodeTag::No) && !used.firstTime(tag)) return false;
        if (decodes == DecodeTag::Value) {
            decodeEntries.push_back(entry);
        } else if (tag == kPanasonicJpgFromRawTag) {
            ByteReader reader(entry, 12, bigEndian);
            const uint32_t length = reader.u32At(4);
            const uint64_t offset = reader.u32At(8);
            if (length <= 4) continue;
            if (!embeddedJpegBlocks(source, offset, offset + length, blocks, values)) return false;
        } else if (tag == kPanasonicRawDataOffsetTag || tag == kStripOffsetsTag) {
            // Either may be where the sensor data starts.  Decoders differ
            // on a RawDataOffset of another type than LONG (some pass it
            // over for StripOffsets), so where the data starts is not known.
            if (tag == kPanasonicRawDataOffsetTag && ByteReader(entry, 12, bigEndian).u16At(2) != kLongType)
                return false;
            if (!entryValues(source, bigEndian, entry, kMaxBlocks, offsets)) return false;
            (tag == kStripOffsetsTag ? stripData : rawData) = offsets.front();
        }
    }
    if (!appendDecodeValues(source, bigEndian, std::move(decodeEntries), values, blocks)) return false;
    // Some models write 0xFFFFFFFF as StripOffsets and the offset only as
    // RawDataOffset.
    if (rawData == 0 && stripData != 0xFFFFFFFFu) rawData = stripData;
    if (rawData == 0 || rawData >= source.size()) return false;
    blocks.push_back({rawData, source.size() - rawData});
    return true;
}

// A RAF: the embedded JPEG's picture, then everything from the CFA header
// on, which a writer moves as one block when the JPEG grows.  Its decode
// values are the header's camera fields, which a decoder reads the CFA data
// by, and where the CFA data lies within that block.
bool rafBlocks(ImageDataSource& source, std::vector<ImageDataBlock>& blocks, std::vector<uint8_t>& values) {
    constexpr size_t kCameraFields = 84;   // format, camera ID, model, version
    uint8_t header[108];
    if (!source.readAt(0, header, sizeof header) || memcmp(header, "FUJIFILM", 8) != 0) return false;
    ByteReader reader(header, sizeof header, true);
    const uint64_t jpegAt = reader.u32At(84);
    const uint64_t jpegLength = reader.u32At(88);
    const uint64_t cfaHeaderAt = reader.u32At(92);
    const uint64_t cfaAt = reader.u32At(100);
    if (!reader.ok() || jpegLength == 0 || cfaHeaderAt < jpegAt + jpegLength || cfaHeaderAt >= source.size())
        return false;
    // CFA data before its header lies among what is not compared (the
    // embedded JPEG's metadata, the padding after it): a decoder reads it
    // there, so the picture cannot be told.
    if (cfaAt < cfaHeaderAt || cfaAt >= source.size()) return false;
    if (!embeddedJpegBlocks(source, jpegAt, jpegAt + jpegLength, blocks, values)) return false;
    blocks.push_back({cfaHeaderAt, source.size() - cfaHeaderAt});
    // The CFA header's and the CFA data's lengths as they are, the CFA
    // data's offset from the CFA header.
    const uint32_t cfaFromHeader = static_cast<uint32_t>(cfaAt - cfaHeaderAt);
    uint8_t placement[12];
    memcpy(placement, header + 96, 4);
    for (int i = 0; i < 4; ++i) placement[4 + i] = static_cast<uint8_t>(cfaFromHeader >> (24 - 8 * i));
    memcpy(placement + 8, header + 104, 4);
    return appendDecodeBytes(header, kCameraFields, values) && appendDecodeBytes(placement, sizeof placement, values);
}

// An MRW: the picture-dimensions, white balance and rendering blocks, then
// the pixel data after the header blocks.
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
        // The picture's dimensions, its white balance and its rendering
        // settings, which a raw decoder reads beside the pixels.
        if (memcmp(head, "\0PRD", 4) == 0 || memcmp(head, "\0WBG", 4) == 0 || memcmp(head, "\0RIF", 4) == 0)
            blocks.push_back({body, length});
        at = body + length;
    }
    blocks.push_back({pixelsAt, source.size() - pixelsAt});
    return true;
}

// An X3F: its sections in directory order, each whole, a JPEG section by
// its header and picture (and the JPEG's colour values).
bool x3fBlocks(ImageDataSource& source, std::vector<ImageDataBlock>& blocks, std::vector<uint8_t>& values) {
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
                blocks.push_back({offset, kX3fImageHeaderSize});
                if (!embeddedJpegBlocks(source, offset + kX3fImageHeaderSize, offset + length, blocks, values))
                    return false;
                continue;
            }
        }
        // A decoder may read any byte of the section, its trailing zeros too.
        blocks.push_back({offset, length});
    }
    return true;
}

// A Phase One raw: the images of its TIFF directories, when its block lies
// after a TIFF header, and its block with everything the block names.
bool phaseOneFileBlocks(ImageDataSource& source, uint64_t base, std::vector<ImageDataBlock>& blocks,
                        std::vector<uint8_t>& values) {
    if (base != 0) {
        TiffHeader header;
        if (!readTiffHeader(source, header) || header.magic != kTiffMagic ||
            !tiffBlocks(source, header, blocks, values))
            return false;
    }
    return phaseOneBlocks(source, base, blocks, values) && blocks.size() <= kMaxBlocks;
}

ImageDataKind kindOf(ImageDataSource& source, std::vector<ImageDataBlock>& blocks, std::vector<uint8_t>& values) {
    if (jpegPictureBlocks(source, 0, source.size(), false, blocks, values)) return ImageDataKind::Jpeg;
    blocks.clear();
    values.clear();
    if (rafBlocks(source, blocks, values)) return ImageDataKind::FujiRaf;
    blocks.clear();
    values.clear();
    if (mrwBlocks(source, blocks)) return ImageDataKind::MinoltaMrw;
    blocks.clear();
    if (x3fBlocks(source, blocks, values)) return ImageDataKind::SigmaX3f;
    blocks.clear();
    values.clear();
    uint64_t phaseOneAt = 0;
    if (findPhaseOneBlock(source, phaseOneAt)) {
        return phaseOneFileBlocks(source, phaseOneAt, blocks, values) ? ImageDataKind::PhaseOneRaw
                                                                      : ImageDataKind::Unknown;
    }
    TiffHeader header;
    if (!readTiffHeader(source, header)) return ImageDataKind::Unknown;
    switch (header.magic) {
    case kTiffMagic:
    case kOrfMagic:
    case kOrfOlderMagic:
        return tiffBlocks(source, header, blocks, values) ? ImageDataKind::Tiff : ImageDataKind::Unknown;
    case kPanasonicMagic:
        return panasonicBlocks(source, header, blocks, values) ? ImageDataKind::PanasonicRaw
                                                               : ImageDataKind::Unknown;
    default:
        return ImageDataKind::Unknown;
    }
}

}  // namespace

bool ImageDataSource::open(const char* path) {
    directoriesQueued_ = 0;
    if (!x_fopen(path, &file_)) return false;
    size_ = x_fsize(&file_);
    return size_ >= 0;
}

void ImageDataSource::openMemory(const unsigned char* data, size_t length) {
    directoriesQueued_ = 0;
    x_fmemopen(data, static_cast<int64_t>(length), &file_);
    size_ = x_fsize(&file_);
}

ImageDataEffort ImageDataSource::effort() const {
    const X_READ_COST cost = x_readCost(&file_);
    ImageDataEffort e;
    e.bytesRead = cost.charged();
    e.sourceReads = cost.sourceReads;
    e.directoriesQueued = directoriesQueued_;
    return e;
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

namespace {

bool isApplicationOrComment(uint8_t marker) { return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE; }
bool isRestart(uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

// Where the entropy-coded data that starts at `at` ends: at the first marker
// other than a restart (stuffed zeros and restarts belong to the data), or at
// `end` when none comes.  Fill bytes before that marker are left to the
// marker walk.
bool entropyDataEnd(ImageDataSource& source, uint64_t at, uint64_t end, uint64_t& dataEnd) {
    uint8_t buffer[4096];
    bool pendingFf = false;   // the last byte of the previous piece was 0xFF
    uint64_t ffAt = 0;        // the first 0xFF of the run before a marker
    while (at < end) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(sizeof buffer, end - at));
        if (!source.readAt(at, buffer, part)) return false;
        for (size_t i = 0; i < part; ++i) {
            const uint8_t byte = buffer[i];
            if (!pendingFf) {
                if (byte == 0xFF) {
                    pendingFf = true;
                    ffAt = at + i;
                }
                continue;
            }
            if (byte == 0xFF) continue;   // fill bytes
            pendingFf = false;
            if (byte == 0x00 || isRestart(byte)) continue;
            dataEnd = ffAt;
            return true;
        }
        at += part;
    }
    dataEnd = end;
    return true;
}

// Where a multi-picture index (the data of an APP2 segment of `length`
// bytes at `at`, "MPF\0" and a TIFF structure) says the pictures after the
// first start; other APP2 segments add nothing.  False when the index cannot
// be read.
bool notePicturesStored(ImageDataSource& source, uint64_t at, uint16_t length, std::vector<uint64_t>& starts) {
    uint8_t signature[4];
    if (length < sizeof signature) return true;
    if (!source.readAt(at, signature, sizeof signature)) return false;
    if (!isJpegPictureIndexSegment(signature, sizeof signature)) return true;
    std::vector<uint8_t> data(length);
    if (!source.readAt(at, data.data(), data.size())) return false;
    const uint64_t tiffAt = at + sizeof signature;
    JpegPictureIndex index;
    if (!readJpegPictureIndex(data.data() + sizeof signature, data.size() - sizeof signature, index).empty()) {
        return false;
    }
    for (const JpegPictureIndex::Picture& picture : index.pictures) {
        if (picture.offset != 0) starts.push_back(tiffAt + picture.offset);
    }
    return true;
}

}  // namespace

bool jpegPictureBlocks(ImageDataSource& source, uint64_t offset, uint64_t end, bool soiOptional,
                       std::vector<ImageDataBlock>& blocks) {
    std::vector<uint8_t> decodeValues;
    return jpegPictureBlocks(source, offset, end, soiOptional, blocks, decodeValues);
}

bool jpegPictureBlocks(ImageDataSource& source, uint64_t offset, uint64_t end, bool soiOptional,
                       std::vector<ImageDataBlock>& blocks, std::vector<uint8_t>& decodeValues) {
    if (end > source.size() || end < offset) return false;
    uint8_t bytes[4];
    uint64_t at = offset + 2;
    if (end - offset < 2 || !source.readAt(offset, bytes, 2) || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        if (!soiOptional) return false;
        at = offset;
    }
    const size_t firstBlock = blocks.size();
    // Where a multi-picture index places the pictures after the first, and
    // where pictures were found after an end marker.
    std::vector<uint64_t> storedAt, foundAt;
    for (int frame = 0; frame < kMaxJpegFrames; ++frame) {
        JpegColourSegments colour;
        bool frameSeen = false;
        bool ended = false;
        for (int segment = 0; segment < kMaxJpegSegments && !ended; ++segment) {
            if (at == end && frameSeen) break;   // a stream cut after its scans: read to its end
            if (at + 2 > end || !source.readAt(at, bytes, 2) || bytes[0] != 0xFF) return false;
            const uint8_t marker = bytes[1];
            if (marker == 0xFF) {   // a fill byte before the marker
                ++at;
                continue;
            }
            if (marker == 0xD9) {
                at += 2;
                ended = true;
                break;
            }
            // A second SOI, a restart or TEM outside a scan: not a stream a
            // decoder reads as one picture.
            if (marker == 0xD8 || marker == 0x01 || isRestart(marker)) return false;
            if (at + 4 > end || !source.readAt(at + 2, bytes, 2)) return false;
            const uint16_t length = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
            if (length < 2 || at + 2 + length > end) return false;
            if (isApplicationOrComment(marker)) {
                // Metadata wherever it stands, but for what tells a decoder
                // the colour space, and whether the stream holds more
                // pictures after its end.
                const size_t noted = std::min<size_t>(JpegColourSegments::bytesToNote(marker), length - 2u);
                if (noted > 0) {
                    uint8_t head[16];
                    if (!source.readAt(at + 4, head, noted) || !colour.note(marker, head, noted)) return false;
                }
                if (marker == 0xE2 && !notePicturesStored(source, at + 4, length - 2u, storedAt)) return false;
                at += 2 + length;
                continue;
            }
            if (blocks.size() >= kMaxBlocks) return false;
            if (marker == 0xDA) {
                // The scan header with its entropy-coded data.
                uint64_t dataEnd = 0;
                if (!entropyDataEnd(source, at + 2 + length, end, dataEnd)) return false;
                blocks.push_back({at, dataEnd - at});
                frameSeen = true;
                at = dataEnd;
                continue;
            }
            blocks.push_back({at, 2u + length});
            at += 2 + length;
        }
        if (!frameSeen) return false;
        if (!colour.appendTo(decodeValues)) return false;
        if (!ended) return at == end;
        // After the end marker: padding or a trailer (which metadata writers
        // rewrite or drop), or another picture the camera stored there,
        // right after it or where the index places it (cameras pad the gap
        // or fill it with data of their own).
        const auto startsPicture = [&](uint64_t start) {
            return start + 3 <= end && source.readAt(start, bytes, 3) && bytes[0] == 0xFF && bytes[1] == 0xD8 &&
                   bytes[2] == 0xFF;
        };
        const auto found = [&](uint64_t start) {
            return std::find(foundAt.begin(), foundAt.end(), start) != foundAt.end();
        };
        uint64_t next = at;
        if (!startsPicture(next)) {
            next = end;
            for (uint64_t start : storedAt) {
                if (start > at && start < next && !found(start)) next = start;
            }
        }
        if (next == end || !startsPicture(next)) {
            // A picture the index places in the file but not where a picture
            // starts, or behind the pictures already walked, leaves the
            // file's pictures not known whole; one it places past the end is
            // not there.
            for (uint64_t start : storedAt) {
                if (start < end && !found(start)) return false;
            }
            return blocks.size() > firstBlock;
        }
        foundAt.push_back(next);
        at = next + 2;
    }
    return false;
}

ImageDataKind locateImageData(ImageDataSource& source, std::vector<ImageDataBlock>& blocks,
                              std::vector<uint8_t>& decodeValues) {
    blocks.clear();
    decodeValues.clear();
    ImageDataKind kind = kindOf(source, blocks, decodeValues);
    if (source.budgetSpent()) kind = ImageDataKind::Unknown;
    if (kind == ImageDataKind::Unknown) {
        blocks.clear();
        decodeValues.clear();
    }
    return kind;
}

