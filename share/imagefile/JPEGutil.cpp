#include "share/imagefile/JPEGutil.h"

#include "share/imagefile/TV_TIFF.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSRational = 10;
constexpr uint16_t kExifPointer = 34665;
constexpr uint16_t kGpsPointer = 34853;
constexpr int kFirstExifTag = 34666;
constexpr std::size_t kMaxSegmentLength = 65535; // the 16-bit length field counts itself
constexpr std::size_t kTiffHeaderSize = 8;

// Values that are offsets into the source file mean nothing in the new one.
bool isSourceOffsetTag(int tag) {
    switch (tag) {
    case kExifPointer:
    case kGpsPointer:
    case 40965: // Interoperability directory
    case 273:   // StripOffsets
    case 288:   // FreeOffsets
    case 324:   // TileOffsets
    case 330:   // SubIFDs
    case 513:   // JPEGInterchangeFormat
        return true;
    default:
        return false;
    }
}

unsigned typeSize(int type) {
    switch (type) {
    case kAscii:
        return 1;
    case kShort:
        return 2;
    case kLong:
        return 4;
    case kRational:
    case kSRational:
        return 8;
    default:
        return 0;
    }
}

// Bytes one entry adds to the segment: its 12 directory bytes and, for a
// value past 4 bytes, the value in the data area at an even length.
std::size_t entryBytes(std::size_t valueBytes) { return 12 + (valueBytes > 4 ? valueBytes + valueBytes % 2 : 0); }

// Room in the Exif segment for the entries of both directories: the segment
// less its length field, "Exif" and two zero bytes, the TIFF header, each
// directory's count and next link, IFD0's pointer to the Exif directory and
// the padding of each data area to a multiple of 4.
constexpr std::size_t kEntryRoom = 65535 - 2 - 6 - 8 - 2 * (2 + 4) - 12 - 2 * 3;

void put16(std::vector<unsigned char> &out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v >> 8));
    out.push_back(static_cast<unsigned char>(v));
}

void put32(std::vector<unsigned char> &out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

void set16(std::vector<unsigned char> &out, std::size_t at, unsigned v) {
    out[at] = static_cast<unsigned char>(v >> 8);
    out[at + 1] = static_cast<unsigned char>(v);
}

void set32(std::vector<unsigned char> &out, std::size_t at, uint32_t v) {
    set16(out, at, v >> 16);
    set16(out, at + 2, v & 0xFFFF);
}

// "1/250" -> 1 and 250; "8" -> 8 and 1. Only whole decimal numbers are taken.
bool parseRational(const char *text, bool isSigned, uint32_t &num, uint32_t &den) {
    if (text == nullptr)
        return false;
    char *end = nullptr;
    errno = 0;
    long long n = std::strtoll(text, &end, 10);
    if (end == text || errno != 0)
        return false;
    long long d = 1;
    if (*end == '/') {
        const char *start = end + 1;
        d = std::strtoll(start, &end, 10);
        if (end == start || errno != 0)
            return false;
    }
    while (*end == ' ')
        ++end;
    if (*end != '\0')
        return false; // several values, or "..." after the eleventh
    const long long lo = isSigned ? INT32_MIN : 0, hi = isSigned ? INT32_MAX : UINT32_MAX;
    if (n < lo || n > hi || d < lo || d > hi)
        return false;
    num = static_cast<uint32_t>(n);
    den = static_cast<uint32_t>(d);
    return true;
}

// The numbers of a listing text such as "2 1"; false unless exactly `count`
// numbers in range are there.
bool parseNumbers(const std::string &text, uint32_t count, uint32_t maxValue, uint32_t *out) {
    const char *p = text.c_str();
    for (uint32_t i = 0; i < count; ++i) {
        char *end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(p, &end, 10);
        if (end == p || errno != 0 || v > maxValue || *p == '-')
            return false;
        out[i] = static_cast<uint32_t>(v);
        p = end;
        while (*p == ' ')
            ++p;
    }
    return *p == '\0';
}

bool writeAll(FILE *stream, const void *bytes, std::size_t n) {
    return n == 0 || std::fwrite(bytes, 1, n, stream) == n;
}

// The packet of a sidecar, up to its first NUL byte; empty when there is none
// or it cannot be read whole.
std::string readSidecar(const char *path, std::size_t maxBytes) {
    if (path == nullptr || *path == '\0')
        return {};
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file)
        return {};
    struct stat st;
    if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > maxBytes)
        return {};
    std::string packet(static_cast<std::size_t>(st.st_size), '\0');
    if (std::fread(packet.data(), 1, packet.size(), file.get()) != packet.size())
        return {};
    packet.resize(std::strlen(packet.c_str()));
    return packet;
}

// The signature that marks XMP in a JPEG APP1 segment, written with its NUL.
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";
constexpr std::size_t kXmpOverhead = 2 + sizeof kXmpSignature; // 31: length field and signature

} // namespace

namespace {

// The most bytes the entries of both directories can take in one segment:
// the segment less its length field, "Exif" and two zero bytes, the TIFF
// header and one directory's count and next link.
constexpr std::size_t kMostEntryBytes = kMaxSegmentLength - 2 - 6 - kTiffHeaderSize - (2 + 4);

// Fields the writer never looks at: other directories, empty values, offsets
// into the source, and types it does not write.
bool mayBeWritten(int tag, int type, int size, int loc) {
    return (loc == 1 || loc == 2) && size > 0 && type >= 1 && type <= 12 && !isSourceOffsetTag(tag) &&
           typeSize(type) != 0;
}

// The value bytes of a field the writer adds whatever room is left (a text
// kept whole by the reader, a single SHORT or LONG); 0 for the others, which
// it adds only when they fit or can be read.
std::size_t bytesAlwaysWritten(const JpegExifField &f) {
    const uint32_t count = static_cast<uint32_t>(f.size) / typeSize(f.type);
    if (f.type == kAscii) return count <= f.value.size() + 1 ? count : 0;
    if ((f.type == kShort || f.type == kLong) && count == 1) return typeSize(f.type);
    return 0;
}

} // namespace

std::vector<JpegExifField> jpegFieldsOf(TV_TIFF &reader) {
    std::vector<JpegExifField> fields;
    // A file may name one long text tens of thousands of times; only what
    // one segment can hold is worth copying. Once the fields the writer is
    // bound to add pass it, the segment fails whatever follows, so the copy
    // ends there and the writer fails on it as it would on them all.
    std::size_t boundBytes = 0;
    reader.fieldStart();
    const char *name = nullptr, *value = nullptr;
    int tag = 0, type = 0, val = 0, size = 0, loc = 0;
    while (reader.fieldNext(&name, &value, &tag, &type, &val, &size, &loc)) {
        if (!mayBeWritten(tag, type, size, loc))
            continue;
        const char *text = value != nullptr ? value : "";
        JpegExifField field{tag, type, val, size, loc, {}};
        // The writer reads no more of a text than its count.
        if (type == kAscii)
            field.value.assign(text, strnlen(text, static_cast<std::size_t>(size)));
        else
            field.value = text;
        if (const std::size_t bytes = bytesAlwaysWritten(field); bytes != 0)
            boundBytes += entryBytes(bytes);
        else if (type == kAscii && field.value.size() > kMostEntryBytes)
            // Cut to its listing text, it would still not fit: left out either way.
            field.value.resize(kMostEntryBytes + 1);
        fields.push_back(std::move(field));
        if (boundBytes > kMostEntryBytes)
            break;
    }
    return fields;
}

bool JPEGutil::write2bytes(FILE *stream, unsigned value) {
    unsigned char b[2] = {static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return writeAll(stream, b, 2);
}

bool JPEGutil::write4bytes(FILE *stream, uint32_t value) {
    return write2bytes(stream, value >> 16) && write2bytes(stream, value & 0xFFFF);
}

bool JPEGutil::ifdPut(int tag, int type, uint32_t count, const void *value) {
    unsigned size = typeSize(type);
    if (size == 0 || count == 0 || value == nullptr || tag < 0 || tag > 0xFFFF)
        return false;
    Entry e{static_cast<uint16_t>(tag), static_cast<uint16_t>(type), count, {}};
    switch (type) {
    case kAscii: {
        const char *text = static_cast<const char *>(value);
        std::size_t n = strnlen(text, count);
        e.bytes.assign(text, text + n);
        e.bytes.resize(count, 0);
        e.bytes[count - 1] = 0; // a value cut at its count still ends its text
        break;
    }
    case kShort:
    case kLong: {
        if (uint64_t(count) * size > 4)
            return false;
        const uint32_t *numbers = static_cast<const uint32_t *>(value);
        for (uint32_t i = 0; i < count; ++i) {
            if (type == kShort) {
                if (numbers[i] > 0xFFFF)
                    return false;
                put16(e.bytes, numbers[i]);
            } else {
                put32(e.bytes, numbers[i]);
            }
        }
        break;
    }
    case kRational:
    case kSRational: {
        uint32_t num = 0, den = 0;
        if (!parseRational(static_cast<const char *>(value), type == kSRational, num, den))
            return false;
        e.count = 1;
        put32(e.bytes, num);
        put32(e.bytes, den);
        break;
    }
    }
    entries_.push_back(std::move(e));
    return true;
}

bool JPEGutil::ifdWrite(std::vector<unsigned char> &segment, uint32_t ifdPosition, uint32_t *length) {
    const std::size_t dirSize = 12 * entries_.size() + 6;
    std::vector<unsigned char> data;
    std::vector<unsigned char> dir;
    put16(dir, static_cast<unsigned>(entries_.size()));
    for (const Entry &e : entries_) {
        put16(dir, e.tag);
        put16(dir, e.type);
        put32(dir, e.count);
        if (e.bytes.size() <= 4) {
            std::vector<unsigned char> field = e.bytes;
            field.resize(4, 0);
            dir.insert(dir.end(), field.begin(), field.end());
        } else {
            put32(dir, static_cast<uint32_t>(ifdPosition + dirSize + data.size()));
            data.insert(data.end(), e.bytes.begin(), e.bytes.end());
            if (data.size() % 2 != 0)
                data.push_back(0);
        }
    }
    put32(dir, 0); // no next directory
    while (data.size() % 4 != 0)
        data.push_back(0);
    segment.insert(segment.end(), dir.begin(), dir.end());
    segment.insert(segment.end(), data.begin(), data.end());
    if (length != nullptr)
        *length += static_cast<uint32_t>(dir.size() + data.size());
    entries_.clear();
    return true;
}

bool JPEGutil::buildDirectory(const std::vector<JpegExifField> &fields, int loc, bool withExifPointer,
                              std::size_t *pointerIndex, std::size_t &room) {
    entries_.clear();
    bool pointerAdded = !withExifPointer;
    auto addPointer = [&] {
        uint32_t zero = 0;
        *pointerIndex = entries_.size();
        pointerAdded = true;
        return ifdPut(kExifPointer, kLong, 1, &zero);
    };
    for (const JpegExifField &f : fields) {
        if (f.loc != loc || f.size <= 0 || f.type < 1 || f.type > 12 || isSourceOffsetTag(f.tag))
            continue;
        if (!pointerAdded && f.tag >= kFirstExifTag && !addPointer())
            return false;
        const unsigned size = typeSize(f.type);
        if (size == 0)
            continue; // BYTE, UNDEFINED, FLOAT and the like are left out
        uint32_t count = static_cast<uint32_t>(f.size) / size;
        // The segment is filled as it goes. A text whose value holds more
        // than the reader kept of it (its listing text) and that does not
        // fit whole is cut to that text, and left out, as an XMP packet too
        // long for its segment is, when even that does not fit. Whole values
        // are written as they are; too many of them fail the segment check.
        if (f.type == kAscii && entryBytes(count) > room && count > f.value.size() + 1) {
            count = static_cast<uint32_t>(f.value.size() + 1);
            if (entryBytes(count) > room)
                continue;
        }
        const std::size_t before = entries_.size();
        if (f.type == kAscii) {
            ifdPut(f.tag, kAscii, count, f.value.c_str());
        } else if (f.type == kShort || f.type == kLong) {
            if (f.size > 4)
                continue;
            uint32_t numbers[2] = {static_cast<uint32_t>(f.val), 0};
            // Several values in one entry: the stored value is no number of
            // them, so they come from the listing text, or not at all.
            if (count != 1 && !parseNumbers(f.value, count, f.type == kShort ? 0xFFFF : UINT32_MAX, numbers))
                continue;
            ifdPut(f.tag, f.type, count, numbers);
        } else if (count == 1) {
            ifdPut(f.tag, f.type, 1, f.value.c_str());
        }
        if (entries_.size() > before)
            room -= std::min(room, entryBytes(entries_.back().bytes.size()));
    }
    if (!pointerAdded && !addPointer())
        return false;
    // A source whose tags are out of order must still give a valid directory.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (withExifPointer && entries_[i].tag == kExifPointer)
            *pointerIndex = i;
    return true;
}

bool JPEGutil::writeAPP1(FILE *stream, const std::vector<JpegExifField> &fields, const char *&msg) {
    // The Exif directory first, to know whether IFD0 needs a pointer to it.
    msg = "Error writing JPEG file (2).";
    std::size_t unused = 0;
    std::size_t room = kEntryRoom;
    if (!buildDirectory(fields, 2, false, &unused, room))
        return false;
    std::vector<Entry> exifEntries = std::move(entries_);
    const bool haveExif = !exifEntries.empty();

    std::size_t pointerIndex = 0;
    if (!buildDirectory(fields, 1, haveExif, &pointerIndex, room))
        return false;
    if (entries_.empty())
        return true; // nothing to write: no segment rather than an empty directory

    std::vector<unsigned char> tiff = {'M', 'M', 0, 42, 0, 0, 0, 8};
    uint32_t length = static_cast<uint32_t>(kTiffHeaderSize);
    ifdWrite(tiff, kTiffHeaderSize, &length);
    if (haveExif) {
        const uint32_t exifPosition = static_cast<uint32_t>(tiff.size());
        set32(tiff, kTiffHeaderSize + 2 + 12 * pointerIndex + 8, exifPosition);
        entries_ = std::move(exifEntries);
        ifdWrite(tiff, exifPosition, &length);
    }

    const std::size_t segmentLength = 2 + 6 + tiff.size();
    if (segmentLength > kMaxSegmentLength) {
        msg = "Error writing JPEG file (3).";
        return false;
    }
    static const unsigned char exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (!write2bytes(stream, 0xFFE1) || !write2bytes(stream, static_cast<unsigned>(segmentLength)) ||
        !writeAll(stream, exifHeader, sizeof exifHeader) || !writeAll(stream, tiff.data(), tiff.size())) {
        msg = "Error writing JPEG file (2).";
        return false;
    }
    return true;
}

bool JPEGutil::writeJPEG(FILE *stream, const unsigned char *data, std::size_t len,
                         const std::vector<JpegExifField> &fields, const char *&msg, const char *xmpPath) {
    try {
        if (stream == nullptr || data == nullptr || len == 0) {
            msg = "Error writing JPEG file (8).";
            return false;
        }
        if (!write2bytes(stream, 0xFFD8)) {
            msg = "Error writing JPEG file (1).";
            return false;
        }
        if (len >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
            data += 2;
            len -= 2;
        }
        if (!writeAPP1(stream, fields, msg))
            return false;
        // A packet too long for one segment is left out; the sidecar keeps it.
        std::string packet = readSidecar(xmpPath, kMaxSegmentLength - kXmpOverhead);
        if (!packet.empty()) {
            if (!write2bytes(stream, 0xFFE1)) {
                msg = "Error writing JPEG file (4).";
                return false;
            }
            if (!write2bytes(stream, static_cast<unsigned>(packet.size() + kXmpOverhead))) {
                msg = "Error writing JPEG file (5).";
                return false;
            }
            if (!writeAll(stream, kXmpSignature, sizeof kXmpSignature)) {
                msg = "Error writing JPEG file (6).";
                return false;
            }
            if (!writeAll(stream, packet.data(), packet.size())) {
                msg = "Error writing JPEG file (7).";
                return false;
            }
        }
        if (!writeAll(stream, data, len) || std::fflush(stream) != 0) {
            msg = "Error writing JPEG file (8).";
            return false;
        }
        return true;
    } catch (const std::bad_alloc &) {
        msg = "Out of memory";
        return false;
    }
}

bool writeJPEGToDescriptor(int fd, const unsigned char *data, std::size_t len,
                           const std::vector<JpegExifField> &fields, const char *&msg, const char *xmpPath) {
    FILE *stream = ::fdopen(fd, "wb");
    if (stream == nullptr) {
        ::close(fd);
        msg = "Can't create JPEG file";
        return false;
    }
    JPEGutil writer;
    bool ok = writer.writeJPEG(stream, data, len, fields, msg, xmpPath);
    if (std::fclose(stream) != 0 && ok) {
        msg = "Error closing JPEG file.";
        ok = false;
    }
    return ok;
}

bool writeJPEGFile(const char *path, const unsigned char *data, std::size_t len,
                   const std::vector<JpegExifField> &fields, const char *&msg, const char *xmpPath) {
    if (path == nullptr) {
        msg = "Can't create JPEG file";
        return false;
    }
    int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        msg = errno == EEXIST ? "JPEG file already exists" : "Can't create JPEG file";
        return false;
    }
    const bool ok = writeJPEGToDescriptor(fd, data, len, fields, msg, xmpPath);
    if (!ok)
        ::unlink(path);
    return ok;
}
