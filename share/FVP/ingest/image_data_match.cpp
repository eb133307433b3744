#include "share/FVP/ingest/image_data_match.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "share/imagefile/bytereader.h"
#include "share/imagefile/xfile.h"

namespace {

constexpr size_t kCompareChunk = 1 << 20;
constexpr int kMaxJpegSegments = 1000;
constexpr size_t kMaxDirectories = 64;
constexpr uint32_t kMaxDirectoryEntries = 4096;
constexpr uint32_t kMaxBlocks = 1 << 18;

// TIFF tags that locate image data, each with the tag of its lengths.
struct DataTags {
    uint16_t offsets;
    uint16_t lengths;
};
constexpr DataTags kDataTags[] = {{273, 279}, {324, 325}, {513, 514}};
constexpr uint16_t kSubIfdsTag = 330;

struct Block {
    uint64_t offset;
    uint64_t length;
};

// One file read at chosen offsets; every read is checked against its size.
class Source {
public:
    bool open(const char* path) {
        if (!x_fopen(path, &file_)) return false;
        size_ = x_fsize(&file_);
        return size_ >= 0;
    }
    // The bytes stay the caller's and must outlive the reads.
    void openMemory(const unsigned char* data, size_t length) {
        x_fmemopen(data, static_cast<int64_t>(length), &file_);
        size_ = x_fsize(&file_);
    }
    uint64_t size() const { return static_cast<uint64_t>(size_); }
    bool readAt(uint64_t offset, void* out, size_t length) {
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

private:
    X_FILE file_;
    int64_t size_ = -1;
};

enum class Soi { Required, Optional };

// The offset of the first marker after the application and comment
// segments of a JPEG; false when the file is no JPEG or its segments
// cannot be walked.  With `Soi::Optional` a stream without its SOI marker
// is walked from its first byte.
bool jpegImageDataStart(Source& source, uint64_t& start, Soi soi = Soi::Required) {
    uint8_t bytes[4];
    uint64_t at = 2;
    if (!source.readAt(0, bytes, 2) || bytes[0] != 0xFF || bytes[1] != 0xD8) {
        if (soi == Soi::Required) return false;
        at = 0;
    }
    for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
        if (!source.readAt(at, bytes, 2) || bytes[0] != 0xFF) return false;
        if (bytes[1] == 0xFF) {   // a fill byte before the marker
            ++at;
            continue;
        }
        const uint8_t marker = bytes[1];
        if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE)) {
            start = at;
            return true;
        }
        if (!source.readAt(at + 2, bytes, 2)) return false;
        const uint16_t length = static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
        if (length < 2) return false;
        at += 2 + length;
    }
    return false;
}

// The values of one directory entry of type SHORT, LONG or IFD.
bool entryValues(Source& source, bool bigEndian, const uint8_t* entry, std::vector<uint64_t>& values) {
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

// The image data blocks of a TIFF-based file, directory by directory in the
// order met; false when the file is no TIFF or holds no image data.
bool tiffImageBlocks(Source& source, std::vector<Block>& blocks) {
    uint8_t header[8];
    if (!source.readAt(0, header, sizeof header)) return false;
    bool bigEndian;
    if (header[0] == 'I' && header[1] == 'I') {
        bigEndian = false;
    } else if (header[0] == 'M' && header[1] == 'M') {
        bigEndian = true;
    } else {
        return false;
    }
    ByteReader head(header, sizeof header, bigEndian);
    head.skip(2);
    if (head.u16() != 42) return false;
    std::vector<uint64_t> directories{head.u32()};
    std::set<uint64_t> seen;
    for (size_t next = 0; next < directories.size() && seen.size() < kMaxDirectories; ++next) {
        const uint64_t at = directories[next];
        if (at == 0 || !seen.insert(at).second) continue;
        uint8_t countBytes[2];
        if (!source.readAt(at, countBytes, 2)) return false;
        const uint32_t count = ByteReader(countBytes, 2, bigEndian).u16();
        if (count > kMaxDirectoryEntries) return false;
        std::vector<uint8_t> entries(count * 12 + 4);
        if (!source.readAt(at + 2, entries.data(), entries.size())) return false;
        std::vector<uint64_t> found[3], lengths[3];
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* entry = entries.data() + i * 12;
            const uint16_t tag = ByteReader(entry, 2, bigEndian).u16();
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
        directories.push_back(ByteReader(entries.data() + count * 12, 4, bigEndian).u32());
    }
    return !blocks.empty();
}

enum class Kind { Unknown, Jpeg, Tiff };

// The kind of one file and its image data.
Kind imageBlocks(Source& source, std::vector<Block>& blocks) {
    uint64_t start = 0;
    if (jpegImageDataStart(source, start)) {
        blocks.push_back({start, source.size() - start});
        return Kind::Jpeg;
    }
    return tiffImageBlocks(source, blocks) ? Kind::Tiff : Kind::Unknown;
}

bool sameBlocks(Source& a, const std::vector<Block>& blocksA, Source& b, const std::vector<Block>& blocksB) {
    if (blocksA.size() != blocksB.size()) return false;
    std::vector<char> bufferA(kCompareChunk), bufferB(kCompareChunk);
    for (size_t i = 0; i < blocksA.size(); ++i) {
        if (blocksA[i].length != blocksB[i].length) return false;
        for (uint64_t done = 0; done < blocksA[i].length;) {
            const size_t part = static_cast<size_t>(std::min<uint64_t>(kCompareChunk, blocksA[i].length - done));
            if (!a.readAt(blocksA[i].offset + done, bufferA.data(), part) ||
                !b.readAt(blocksB[i].offset + done, bufferB.data(), part) ||
                memcmp(bufferA.data(), bufferB.data(), part) != 0)
                return false;
            done += part;
        }
    }
    return true;
}

}  // namespace

bool sameImageData(const char* pathA, const char* pathB) {
    if (pathA == nullptr || pathB == nullptr) return false;
    try {
        Source a, b;
        if (!a.open(pathA) || !b.open(pathB)) return false;
        std::vector<Block> blocksA, blocksB;
        const Kind kind = imageBlocks(a, blocksA);
        if (kind == Kind::Unknown || imageBlocks(b, blocksB) != kind) return false;
        return sameBlocks(a, blocksA, b, blocksB);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool sameJpegImageData(const unsigned char* data, size_t length, const char* path) {
    if (data == nullptr || length == 0 || path == nullptr) return false;
    try {
        Source stream, file;
        stream.openMemory(data, length);
        if (!file.open(path)) return false;
        uint64_t streamStart = 0, fileStart = 0;
        if (!jpegImageDataStart(stream, streamStart, Soi::Optional) || !jpegImageDataStart(file, fileStart))
            return false;
        return sameBlocks(stream, {{streamStart, stream.size() - streamStart}}, file,
                          {{fileStart, file.size() - fileStart}});
    } catch (const std::bad_alloc&) {
        return false;
    }
}
