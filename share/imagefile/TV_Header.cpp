/*
 * Recognizes the container an image starts with, finds the TIFF header or maker directory inside
 * it and starts the directory walk there. read() runs readStructure(), whose JPEG and MRW helpers
 * replace the eight header bytes and set base, so that the common byte-order test can go on from
 * them; CRW and X3F files leave earlier, through replaceable factories. Both ways end in
 * readFirstDirectory(). The directories get this object by reference and share its read and kept
 * budgets and its set of visited positions. A refused budget request is remembered, and read()
 * turns it into the limit error even when the walk itself seemed to succeed.
 */
#include "share/imagefile/TV_Header.h"

#include <cinttypes>
#include <cstring>
#include <mutex>
#include <new>

#include "share/imagefile/TV_IFD.h"
#include "share/imagefile/TV_IFD_CRW.h"
#include "share/imagefile/TV_IFD_X3F.h"
#include "share/imagefile/bytereader.h"

namespace {

std::mutex gFactoryMutex;
TV_DirectoryFactory gCRWFactory = TV_makeCRWDirectory;
TV_DirectoryFactory gX3FFactory = TV_makeX3FDirectory;

// Takes the slot by reference so that the pointer is read under the lock; passed by value, it
// would be read before the lock is held. The factory itself is called later, with the lock
// released.
TV_DirectoryFactory factory(const TV_DirectoryFactory& slot) {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    return slot;
}

constexpr const char kShortHeader[] = "Read error - file may be short (reading header)";

// Indexed by the adjustment kind stored in an X3F header, 1 to 10. Entry 0 is a null placeholder,
// so a kind must be range-checked before it is used here, and each text must take exactly one
// double.
const char* const kX3FAdjustments[] = {
    nullptr,
    "Exposure adjust: %f\n",
    "Contrast adjust: %f\n",
    "Shadow adjust: %f\n",
    "Highlight adjust: %f\n",
    "Saturation adjust: %f\n",
    "Sharpness adjust: %f\n",
    "Color adjust red: %f\n",
    "Color adjust green: %f\n",
    "Color adjust blue: %f\n",
    "X3 Fill Light adjust: %f\n",
};

}  // namespace

// Affects the headers read after the call. A null factory turns such files away with an error
// instead of reading their directory.
void TV_setCRWDirectoryFactory(TV_DirectoryFactory f) {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    gCRWFactory = f;
}

void TV_setX3FDirectoryFactory(TV_DirectoryFactory f) {
    std::lock_guard<std::mutex> lock(gFactoryMutex);
    gX3FFactory = f;
}

// A negative size from x_fsize leaves fileSize at its initial value. The budget is started here,
// before the first read, so that the header bytes count too.
TV_Header::TV_Header(X_FILE* f, const char*& err, TV_Listing& out, TV_KeyValFn kv)
    : file(f), errmsg(err), listing(out), keyval(kv), fields(std::make_unique<TV_FieldList>()) {
    const int64_t size = x_fsize(file);
    if (size >= 0) fileSize = size;
    x_startBudget(file);
}

TV_Header::~TV_Header() = default;

void TV_Header::show(const char* format, ...) {
    va_list args;
    va_start(args, format);
    listing.vshow(format, args);
    va_end(args);
}

// The buffer is shared by all callers and grows but does not shrink: the next call overwrites the
// bytes and may move them, so a returned pointer must not be kept across calls. Null data just
// makes room. When memory runs out, errmsg is set and the result is null.
unsigned char* TV_Header::copyToTmp(const void* data, size_t size) {
    try {
        if (scratch.size() < size) scratch.resize(size);
    } catch (const std::bad_alloc&) {
        errmsg = "Out of memory";
        return nullptr;
    } catch (const std::length_error&) {
        errmsg = "Out of memory";
        return nullptr;
    }
    if (data != nullptr && size > 0) std::memcpy(scratch.data(), data, size);
    return scratch.data();
}

TV_ReadCost TV_Header::cost() const {
    TV_ReadCost c;
    c.bytesRead = x_readCost(file).charged();
    c.bytesKept = bytesKept_ + (fields ? fields->bytes() : 0);
    return c;
}

uint64_t TV_Header::readBudget() const { return x_readCost(file).budget; }

uint64_t TV_Header::keptBudget() const {
    // A source whose size cannot be learned has nothing to bound it by.
    if (fileSize < 0 || fileSize == INT64_MAX) return UINT64_MAX;
    return kBudgetFactor * static_cast<uint64_t>(fileSize) + kBudgetConstant;
}

uint64_t TV_Header::readLeft() const { return x_readLeft(file); }

// Asks without charging anything. A refusal sets overBudget_, so read() ends with the limit error
// even if the caller carries on.
bool TV_Header::fitsReadBudget(uint64_t bytes) {
    if (bytes > readLeft()) {
        overBudget_ = true;
        return false;
    }
    return true;
}

bool TV_Header::chargeKept(uint64_t bytes) {
    const uint64_t kept = cost().bytesKept;
    const uint64_t budget = keptBudget();
    // The first test keeps the subtraction from wrapping below zero, and subtracting instead of
    // adding keeps a huge request from overflowing. With a budget of 1000 and 900 kept, 100 more
    // bytes pass and 101 are refused.
    if (kept > budget || bytes > budget - kept) {
        overBudget_ = true;
        return false;
    }
    bytesKept_ += bytes;
    return true;
}

bool TV_Header::limitReached() const {
    // Field texts are counted as they are added, so the kept budget is also
    // looked at here.
    return overBudget_ || x_limitReached(file) || cost().bytesKept > keptBudget();
}

// Returns false so that a caller can return its result directly. The warning is listed once
// however often this is called, while errmsg is set on each call.
bool TV_Header::stopAtLimit() {
    overBudget_ = true;
    if (!limitShown_) {
        const TV_ReadCost c = cost();
        show("\nWARNING: reading stopped at the limit for this file (%" PRIu64 " bytes read, %" PRIu64
             " bytes kept; the file holds %" PRId64 "); the rest is not read.\n",
             c.bytesRead, c.bytesKept, fileSize);
        limitShown_ = true;
    }
    errmsg = kLimitReached;
    return false;
}

TV_Header::Visit TV_Header::visitDirectory(int64_t position) {
    // Looked up before the count is tested, so a known position gives Again even when the set is
    // full. Positions are counted from the start of the file, with base already added.
    if (visited_.count(position) != 0) return Visit::Again;
    if (static_cast<int>(visited_.size()) >= kMaxDirectories) return Visit::TooMany;
    visited_.insert(position);
    return Visit::First;
}

// The failure text is kept by pointer, not copied, so it must outlive the call, as a string
// literal does. After a short read the buffer may be partly overwritten.
bool TV_Header::readExact(void* buffer, size_t count, const char* failure) {
    if (x_fread(buffer, 1, count, file) != static_cast<int64_t>(count)) {
        errmsg = failure;
        return false;
    }
    return true;
}

// Success has three forms: an Exif segment was found, and head and base now describe its TIFF
// header; done is set, and the caller stops without a directory; or head is unchanged, and the
// caller's byte-order test rejects it.
bool TV_Header::readJFIF(unsigned char* head, bool collect, bool* done) {
    *done = false;
    unsigned char app0[20];
    std::memcpy(app0, head, 8);
    if (!readExact(app0 + 8, 12, kShortHeader)) return false;
    ByteReader r(app0, sizeof app0, true);
    const unsigned headerLength = r.u16At(4);
    show("JPEG/JFIF (not TIFF compatible)\n");
    show("\tHeader length: %u\n", headerLength);
    show("\tVersion: %u.%u\n", app0[11], app0[12]);
    show("\tUnits: %u\n", app0[13]);
    show("\tXdensity: %u\n", static_cast<unsigned>(r.u16At(14)));
    show("\tYdensity: %u\n", static_cast<unsigned>(r.u16At(16)));
    show("\tXthumbnail: %u\n", app0[18]);
    show("\tYthumbnail: %u\n", app0[19]);
    const int64_t thumbnail = static_cast<int64_t>(app0[18]) * app0[19] * 3;
    if (x_fseek(file, thumbnail, SEEK_CUR) != 0) {
        errmsg = "Seek error - file may be short";
        return false;
    }
    // The length counts its own two bytes but not the start marker and the segment marker, two
    // bytes each. The usual length of 16 puts the next segment at 20.
    int64_t position = static_cast<int64_t>(headerLength) + 4;
    // The cap ends the scan on a long chain of segments, even one whose zero lengths move it just
    // two bytes at a time.
    for (int segment = 0; segment < 100; ++segment) {
        unsigned char seg[10];
        if (x_fseek(file, position, SEEK_SET) != 0) {
            errmsg = "seek error";
            return false;
        }
        // A segment past the end is found missing when it is read.
        if (position > fileSize || x_fread(seg, 1, 10, file) != 10) {
            errmsg = "read error";
            return false;
        }
        if (seg[0] == 0xFF && seg[1] == 0xE1 && std::memcmp(seg + 4, "Exif", 4) == 0) {
            // Marker, length and the six-byte Exif signature take 10 bytes, which are already
            // read, so the TIFF header follows without a seek. A segment at 20 gives base 30.
            base = position + 10;
            if (!readExact(head, 8, kShortHeader)) return false;
            return true;
        }
        if (seg[5] == 0) {
            if (collect) {
                *done = true;
                return true;
            }
            return true;  // goes on with the JFIF bytes, which are no TIFF header
        }
        // The marker's two bytes are added because the length leaves them out: a segment at 20
        // with length 67 is followed by one at 89.
        position += 2 + ByteReader(seg, 10, true).u16At(2);
    }
    return true;
}

bool TV_Header::readExifFirst(unsigned char* head) {
    const long b4 = head[4];
    const long b5 = head[5];
    // The length is listed in both byte orders and not used further: bytes 0x12 and 0x34 show as
    // 4660 or 13330.
    show("\tLength in EXIF header: @4=0x%lx @5=0x%lx (%ld or %ld)\n", b4, b5, (b4 << 8) | b5, (b5 << 8) | b4);
    unsigned char rest[4];
    if (!readExact(rest, 4, kShortHeader)) return false;
    // Completes the signature whose first two letters readStructure() has matched. Reading four
    // bytes here leaves the file at offset 12, where the TIFF header starts and which becomes
    // base.
    if (rest[0] != 'i' || rest[1] != 'f' || rest[2] != 0) {
        errmsg = "Bad header - doesn't start with recognizable markers";
        return false;
    }
    if (!readExact(head, 8, kShortHeader)) return false;
    base = 12;
    show("JPEG in EXIF format\n");
    return true;
}

bool TV_Header::readMRW(unsigned char* head) {
    if (x_fseek(file, 8, SEEK_SET) != 0) {
        errmsg = "seek error";
        return false;
    }
    for (int block = 0; block < 5; ++block) {
        unsigned char b[8];
        if (x_fread(b, 1, 8, file) != 8) {
            errmsg = "read error";
            return false;
        }
        if (b[0] == 0 && b[1] == 'T' && b[2] == 'T' && b[3] == 'W') break;
        // The length leaves out the block's own 8-byte header: a block at 8 with length 24 is
        // followed by one at 40. Held in 64 bits, it cannot wrap the sum below.
        const int64_t length = ByteReader(b, 8, true).u32At(4);
        // A block that runs past the end leaves nothing to read after it.
        if (x_ftell(file) + length > fileSize) {
            errmsg = "read error";
            return false;
        }
        if (x_fseek(file, length, SEEK_CUR) != 0) {
            errmsg = "seek error";
            return false;
        }
    }
    // Offsets count from the byte after the TTW block's header. If five blocks pass without one,
    // the bytes after the fifth are taken instead, and the byte-order test in readStructure()
    // judges them.
    base = x_ftell(file);
    if (x_fread(head, 1, 8, file) != 8) {
        errmsg = "read error";
        return false;
    }
    return true;
}

bool TV_Header::readX3F(bool all, bool quick, bool collect, bool skipMakerNote) {
    bigEndian = false;
    show("X3F\n");
    // Sized for the extended header: 32 kind bytes from 72 and 32 four-byte values from 104, the
    // last ending at 232. The shorter fields of older versions are read from the same buffer.
    unsigned char h[232] = {};
    if (x_fseek(file, 0, SEEK_SET) != 0 ||
        !readExact(h, sizeof h, "Read error - file may be short (reading X3F header)")) {
        errmsg = "Read error - file may be short (reading X3F header)";
        return false;
    }
    ByteReader r(h, sizeof h, false);
    const uint32_t version = r.u32At(4);
    // The high half is the major version: 0x00020001 is 2.1. Label and adjustments are listed for
    // versions above 2.0.
    const unsigned major = version >> 16;
    const unsigned minor = version & 0xFFFF;
    show("File Format Version: %d.%d\n", static_cast<int>(major), static_cast<int>(minor));
    show("Unique Identifier: ");
    for (int i = 0; i < 16; ++i) show("%02x", h[8 + i]);
    show("\n");
    show("Image Columns: %d\n", static_cast<int>(r.u32At(28)));
    show("Image Rows: %d\n", static_cast<int>(r.u32At(32)));
    show("Rotation: %d\n", static_cast<int>(r.u32At(36)));
    if (major > 2 || (major == 2 && minor != 0)) {
        // One byte more than the field, so that a label filling all 32 bytes still ends in a zero.
        char label[33] = {};
        std::memcpy(label, h + 40, 32);
        show("White Balance Label: %s\n", label);
        for (int slot = 0; slot < 32; ++slot) {
            const unsigned kind = h[72 + slot];
            if (kind < 1 || kind > 10) continue;
            ByteReader value(h + 104 + 4 * slot, 4, false);
            show(kX3FAdjustments[kind], static_cast<double>(value.f32()));
        }
    }
    unsigned char pointer[4];
    // The file's last four bytes hold the directory's offset, little-endian.
    if (x_fseek(file, -4, SEEK_END) != 0) {
        errmsg = "Seek error - file may be short";
        return false;
    }
    if (!readExact(pointer, 4, "Read error - file may be short (reading X3F DirectoryPointer)")) return false;
    const uint32_t directory = ByteReader(pointer, 4, false).u32();
    if (directory == 0) {
        errmsg = "Bad header - missing DirectoryPointer";
        return false;
    }
    TV_DirectoryFactory make = factory(gX3FFactory);
    if (make == nullptr) {
        errmsg = "X3F directories cannot be read";
        return false;
    }
    return readFirstDirectory(make(file, errmsg, *this), directory, all, quick, collect, skipMakerNote);
}

bool TV_Header::readFirstDirectory(std::unique_ptr<TV_IFD> dir, int64_t offset, bool all, bool quick, bool collect,
                                   bool skipMakerNote) {
    if (!dir) {
        errmsg = "Out of memory";
        return false;
    }
    // The header takes ownership before the walk starts, so the directory stays reachable through
    // firstIFD even when reading it fails.
    firstIFD = std::move(dir);
    // Recorded before reading, so that a later link back to the first directory is answered with
    // Again. With base 30 and offset 8 the position is 38, while the directory itself is given the
    // 8.
    visitDirectory(base + offset);
    if (all) return firstIFD->readAll(offset, "First", quick, collect, skipMakerNote);
    return firstIFD->read(offset);
}

bool TV_Header::read(bool all, bool quick, bool collect, bool skipMakerNote) {
    const bool whole = readStructure(all, quick, collect, skipMakerNote);
    // A read the file layer refused may have been taken for a short file or
    // a link not followed on its way up: once the budget refused anything,
    // the walk is cut there, whatever else it found.
    if (limitReached()) return stopAtLimit();
    return whole;
}

bool TV_Header::readStructure(bool all, bool quick, bool collect, bool skipMakerNote) {
    unsigned char head[8];
    if (x_fread(head, 1, 8, file) != 8) {
        errmsg = kShortHeader;
        return false;
    }
    if (std::memcmp(head, "FUJIFILM", 8) == 0) {
        if (x_fseek(file, 160, SEEK_SET) != 0) {
            errmsg = "seek error";
            return false;
        }
        if (x_fread(head, 1, 8, file) != 8) {
            errmsg = "Read error - FUJI file may be short (reading header)";
            return false;
        }
        base = 160;
    }
    if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xE0 && head[6] == 'J' && head[7] == 'F') {
        isJPEG = true;
        bool done = false;
        if (!readJFIF(head, collect, &done)) return false;
        if (done) return true;
    } else if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xE1 && head[6] == 'E' &&
               head[7] == 'x') {
        isJPEG = true;
        if (!readExifFirst(head)) return false;
    } else if (head[0] == 0 && head[1] == 'M' && head[2] == 'R' && head[3] == 'M') {
        if (!readMRW(head)) return false;
    } else if (std::memcmp(head, "II\x1a\0\0\0HE", 8) == 0) {
        bigEndian = false;
        // These four bytes are part of the signature just matched, 1a 00 00 00, which gives 26.
        // The signature has to be tested before the byte order, since its II would pass for a
        // little-endian TIFF.
        const uint32_t root = ByteReader(head, 8, false).u32At(2);
        if (root == 0) {
            errmsg = "Bad header - missing Directory Block Structure";
            return false;
        }
        TV_DirectoryFactory make = factory(gCRWFactory);
        if (make == nullptr) {
            errmsg = "CRW directories cannot be read";
            return false;
        }
        return readFirstDirectory(make(file, errmsg, *this), root, all, quick, collect, skipMakerNote);
    } else if (std::memcmp(head, "FOVb", 4) == 0) {
        return readX3F(all, quick, collect, skipMakerNote);
    }

    if (head[0] == 'M' && head[1] == 'M') {
        bigEndian = true;
        show("Big Endian\n");
    } else if (head[0] == 'I' || head[1] == 'I') {
        bigEndian = false;
        show("Little Endian\n");
    } else {
        isJPEG = true;
        errmsg = "Bad header - invalid byte-order designation";
        return false;
    }
    ByteReader r(head, 8, bigEndian);
    const unsigned magic = r.u16At(2);
    // Another number is listed but not refused: 49 49 52 00 gives 82, and the walk still goes on
    // to the first directory.
    if (magic != 42) show("Magic number (%d) not TIFF standard\n", static_cast<int>(magic));
    const uint32_t first = r.u32At(4);
    if (first == 0) {
        errmsg = "Bad header - missing Image File Directory";
        return false;
    }
    return readFirstDirectory(std::make_unique<TV_IFD>(file, errmsg, *this), first, all, quick, collect,
                              skipMakerNote);
}
