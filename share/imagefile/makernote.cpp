/*
 * Turns the private block a camera maker stores in Exif data into listing lines, and picks out
 * facts such as the serial number, shutter count and preview position. showMakerNotes matches the
 * make by name prefix, and that make's reader finds the directory of 12-byte entries, settling the
 * byte order and whether offsets count from the note or from the TIFF header. listEntry then
 * decodes the entries one by one, with getValue fetching values from the entry, the note in memory
 * or the file. The readers must finish before any entry is decoded, because the Block they leave
 * in the Directory governs every later read. A budget of file reads and listing bytes can end the
 * loop early.
 */
#include "share/imagefile/makernote.h"

#include "share/imagefile/bytereader.h"
#include "share/imagefile/makernote_tables.h"
#include "share/imagefile/xfile.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// TIFF field type numbers as they stand in an entry. A number not listed here, such as 6, reaches
// the default case in listEntry and is reported as not interpretable.
enum Type : uint16_t {
    kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5,
    kUndefined = 7, kSShort = 8, kSLong = 9, kSRational = 10,
};

// A longer value is shortened, not refused: an entry claiming 5000 bytes yields its first 1000.
constexpr uint64_t kMaxValueBytes = 1000;  // no value is taken longer than this
constexpr std::size_t kMaxTextChars = 999;
constexpr std::size_t kMaxSerialChars = 24;
// The most one entry can cost: a value look-up and a listing line of at most
// appendf's piece, its name and its text.
constexpr uint64_t kMaxEntryCost = kMaxValueBytes + 2 * 1100 + 64;

void appendf(std::string &out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// vsnprintf returns the length the whole text needed, which may exceed the buffer, so the append
// is capped at the 1099 characters really written. A negative result, meaning a format error,
// appends nothing.
void appendf(std::string &out, const char *format, ...) {
    char text[1100];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0)
        out.append(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

void warn(const char *text) { std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text); }

// The block as a make's reader leaves it: a start that may have moved to an
// inner TIFF header and a byte order of its own. Every offset inside the note
// is relative to `start`.
struct Block {
    // Borrowed from the caller of showMakerNotes, never copied or freed, so the data must outlive
    // the block.
    const unsigned char *start = nullptr;
    uint64_t size = 0;
    bool bigEndian = false;

    ByteReader reader() const { return ByteReader(start, size, bigEndian); }
    // The size test comes first, so memcmp never reads past a short note. The length is passed
    // separately because signatures contain zero bytes, at which strlen would stop.
    bool startsWith(const char *signature, std::size_t length) const {
        return size >= length && std::memcmp(start, signature, length) == 0;
    }
};

struct Directory {
    // A copy taken by readifd after the make's reader has settled start and byte order; later
    // steps use this one.
    Block block;
    uint64_t entriesOffset = 0;
    unsigned count = 0;
    const MakerTagTable *table = nullptr;
    // Where the offsets of values outside their entries count from: the
    // note's own start (Nikon, Fujifilm and the notes behind the FUJIFILM
    // signature), else the TIFF header, as every other Exif offset.
    bool offsetsFromNote = false;
};

// Accepts a directory only if its count and all its entries lie inside the block, which lets
// listEntry point into entries without checking again. With offset 8 and count 3 the entries begin
// at 10 and take 36 bytes, so the block needs at least 46. On failure `dir` is left untouched.
bool readifd(uint64_t offset, const Block &block, const MakerTagTable &table, Directory &dir) {
    ByteReader r = block.reader();
    uint16_t count = r.u16At(offset);
    if (r.failed() || !ByteReader::fits(offset + 2, uint64_t(count) * 12, block.size))
        return false;
    dir.block = block;
    dir.entriesOffset = offset + 2;
    dir.count = count;
    dir.table = &table;
    return true;
}

enum class Make { Unknown, Canon, Olympus, Fujifilm, Nikon, Casio, Minolta, Sanyo, Asahi, Leica, Panasonic, Sigma };

struct MakeRow {
    const char *name;
    Make make;
};

// Rows are tried in order; the first whose name begins the lower-cased Make
// wins. "unknown" has no reader.
const MakeRow kMakers[] = {
    {"unknown", Make::Unknown}, {"canon", Make::Canon},     {"olympus", Make::Olympus},
    {"fujifilm", Make::Fujifilm}, {"nikon", Make::Nikon},   {"casio", Make::Casio},
    {"minolta", Make::Minolta}, {"sanyo", Make::Sanyo},     {"asahi", Make::Asahi},
    {"pentax", Make::Asahi},    {"leica", Make::Leica},     {"panasonic", Make::Panasonic},
    {"sigma", Make::Sigma},
};

Make makeOf(const char *make) {
    if (make == nullptr)
        return Make::Unknown;
    // One more than the 24 characters copied, so the text stays zero-terminated even for a longer
    // make.
    char lower[25] = {};
    for (std::size_t i = 0; i < 24 && make[i] != '\0'; ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(make[i])));
    // Only the row's own length is compared, so "NIKON CORPORATION" matches "nikon". An empty make
    // matches no row.
    for (const MakeRow &row : kMakers)
        if (std::strncmp(lower, row.name, std::strlen(row.name)) == 0)
            return row.make;
    return Make::Unknown;
}

// This layout is little-endian whatever the Exif byte order, and the two bytes after the 8-byte
// signature give the directory's offset: 0C 00 means 12. The caller has already matched the
// signature.
bool readFujifilm(Block &block, Directory &dir, const MakerTagTable &table) {
    block.bigEndian = false;
    if (block.size < 10)
        return false;
    if (!readifd(exif2byte(block.start + 8, false), block, table, dir))
        return false;
    dir.offsetsFromNote = true;
    return true;
}

// Handles three layouts: without a signature the directory is at 0, version 1 has it at 8, and
// version 2 embeds a whole TIFF header at 10 with its own byte order and directory offset.
bool readNikon(Block &block, Directory &dir) {
    if (!block.startsWith("Nikon\0", 6))
        return readifd(0, block, kNikonTags, dir);
    if (block.size < 8)
        return false;
    // Read big-endian whatever the note's order: the bytes 02 10 give 0x0210.
    uint16_t version = exif2byte(block.start + 6, true);
    if (version == 0x0100)
        return readifd(8, block, kNikonV1Tags, dir);
    if (version != 0x0200 && version != 0x0210) {
        warn("Nikon maker note version not supported");
        return false;
    }
    // Ten bytes of signature and version come before the 8-byte TIFF header; this check covers the
    // reads of the header's fields below.
    if (block.size < 18) {
        warn("invalid Nikon TIFF header");
        return false;
    }
    Block inner{block.start + 10, block.size - 10, block.bigEndian};
    if (inner.startsWith("MM", 2))
        inner.bigEndian = true;
    else if (inner.startsWith("II", 2))
        inner.bigEndian = false;
    else {
        warn("invalid Nikon TIFF header");
        return false;
    }
    if (exif2byte(inner.start + 2, inner.bigEndian) != 42) {
        warn("invalid Nikon TIFF header");
        return false;
    }
    // The block must move before readifd copies it into `dir`, since the directory offset and all
    // value offsets count from the inner header.
    block = inner;
    return readifd(exif4byte(inner.start + 4, inner.bigEndian), block, kNikonTags, dir);
}

bool readAsahi(Block &block, Directory &dir) {
    // Two spaces after the signature select big-endian, two zero bytes keep the order passed in,
    // and any other pair is refused.
    if (block.startsWith("AOC\0", 4)) {
        if (block.size < 6)
            return false;
        if (block.start[4] == ' ' && block.start[5] == ' ')
            block.bigEndian = true;
        else if (block.start[4] != 0 || block.start[5] != 0)
            return false;
        return readifd(6, block, kAsahiTags, dir);
    }
    if (block.size < 2 || exif2byte(block.start, block.bigEndian) < 10) {
        warn("Asahi maker note version not supported");
        return false;
    }
    block.bigEndian = true;
    return readifd(0, block, kAsahiTags, dir);
}

bool readMinolta(Block &block, Directory &dir) {
    if (block.startsWith("+M\0", 3))
        return false;
    // The count doubles as a plausibility test. Twenty entries read in the wrong byte order would
    // appear as 0x1400, or 5120, and be refused; a note too short to hold a count gives 0 and is
    // refused too.
    uint16_t count = block.size >= 2 ? exif2byte(block.start, block.bigEndian) : 0;
    if (count < 2 || count > 255) {
        warn("Minolta maker note version not supported");
        return false;
    }
    return readifd(0, block, kMinoltaTags, dir);
}

// The make's reader: finds the directory and may move the block's start or
// change its byte order.
bool readMakerDirectory(Make make, Block &block, Directory &dir) {
    switch (make) {
    case Make::Canon:
        return readifd(0, block, kCanonTags, dir);
    case Make::Olympus:
        // The signature test proves only six bytes; readifd itself checks that a directory at 8
        // fits. Without the signature the same table is used from offset 0.
        return readifd(block.startsWith("OLYMP\0", 6) ? 8 : 0, block, kOlympusTags, dir);
    case Make::Fujifilm:
        if (block.startsWith("FUJIFILM", 8))
            return readFujifilm(block, dir, kFujifilmTags);
        if (!readifd(0, block, kFujifilmTags, dir))
            return false;
        dir.offsetsFromNote = true;
        return true;
    case Make::Nikon:
        if (!readNikon(block, dir))
            return false;
        // Set here for all three Nikon layouts, and only after success, so getValue looks inside
        // the note instead of the file.
        dir.offsetsFromNote = true;
        return true;
    case Make::Casio:
        if (block.startsWith("QVC\0\0\0", 6))
            return readifd(6, block, kCasioQvcTags, dir);
        return readifd(0, block, kCasioTags, dir);
    case Make::Minolta:
        return readMinolta(block, dir);
    case Make::Sanyo:
        return readifd(block.startsWith("SANYO\0", 6) ? 8 : 0, block, kSanyoTags, dir);
    case Make::Asahi:
        return readAsahi(block, dir);
    case Make::Leica:
        // A Leica note may carry the Fujifilm signature; it then takes that layout, tag table and
        // offset base.
        if (block.startsWith("FUJIFILM", 8))
            return readFujifilm(block, dir, kFujifilmTags);
        return readifd(block.startsWith("LEICA", 5) ? 8 : 0, block, kLeicaTags, dir);
    case Make::Panasonic:
        if (block.startsWith("Panasonic\0\0\0", 12))
            return readifd(12, block, kPanasonicTags, dir);
        warn("Maker note format not supported");
        return false;
    case Make::Sigma:
        if (block.startsWith("SIGMA\0\0\0", 8) || block.startsWith("FOVEON\0\0", 8))
            return readifd(10, block, kSigmaTags, dir);
        warn("Sigma maker note version not supported");
        return false;
    case Make::Unknown:
        break;
    }
    return false;
}

// The bytes of a value: the entry's own 4 bytes when it fits there, else at
// most kMaxValueBytes from the block (in memory) or from the file at the TIFF
// header's start plus the offset. Empty when they cannot be had.
struct ValueSource {
    // Refers to the Directory's block, which must outlive this object.
    const Block &block;
    X_FILE *file;
    // File position of the TIFF header; a negative value rules out reads from the file.
    int64_t tiffBase;
    uint64_t chargedBefore = 0; // what the file's reads had cost when the note began

    // What the note's reads of the file have cost so far, as the file layer
    // charges them (window fills included).
    uint64_t fileBytes() const { return file != nullptr ? x_readCost(file).charged() - chargedBefore : 0; }

    // Bytes an offset can reach: the note's, or the file's from the TIFF header on.
    uint64_t reach(bool inMemory) const {
        // Serves only the message for an unreadable rational; getValue makes its own bounds
        // checks. In a 5000-byte file with the TIFF header at 12, the reach is 4988.
        if (inMemory)
            return block.size;
        int64_t fileSize = file != nullptr ? x_fsize(file) : -1;
        return fileSize > tiffBase && tiffBase >= 0 ? static_cast<uint64_t>(fileSize - tiffBase) : 0;
    }
};

std::vector<unsigned char> getValue(const unsigned char *valueField, uint64_t length, const ValueSource &src,
                                    bool inMemory) {
    // Short values fill the field from its first byte in either byte order; a length of 0 gives an
    // empty result.
    if (length <= 4)
        return std::vector<unsigned char>(valueField, valueField + length);
    uint64_t offset = exif4byte(valueField, src.block.bigEndian);
    uint64_t wanted = std::min(length, kMaxValueBytes);
    if (inMemory) {
        // The shortened length is what must fit, so a value claiming 5000 bytes with 1200 left in
        // the note still yields 1000.
        if (!ByteReader::fits(offset, wanted, src.block.size))
            return {};
        return std::vector<unsigned char>(src.block.start + offset, src.block.start + offset + wanted);
    }
    if (src.file == nullptr || src.tiffBase < 0)
        return {};
    int64_t fileSize = x_fsize(src.file);
    // The base is not negative and the offset has 32 bits, so this unsigned sum cannot wrap.
    uint64_t position = static_cast<uint64_t>(src.tiffBase) + offset;
    if (fileSize < 0 || !ByteReader::fits(position, wanted, static_cast<uint64_t>(fileSize)))
        return {};
    // The file position is shared with the caller, so it is put back after the read, whether that
    // succeeded or not.
    int64_t bookmark = x_ftell(src.file);
    std::vector<unsigned char> bytes(wanted);
    bool ok = x_fseek(src.file, static_cast<int64_t>(position), SEEK_SET) == 0 &&
              x_fread(bytes.data(), 1, bytes.size(), src.file) == static_cast<int64_t>(bytes.size());
    x_fseek(src.file, bookmark, SEEK_SET);
    if (!ok)
        return {};
    return bytes;
}

// Stops at the first zero byte, so padding after the text is dropped, and needs no terminator to
// be present.
std::string textOf(const std::vector<unsigned char> &bytes) {
    std::size_t n = 0;
    while (n < bytes.size() && n < kMaxTextChars && bytes[n] != 0)
        ++n;
    return std::string(reinterpret_cast<const char *>(bytes.data()), n);
}

void setSerial(MakerNoteFacts &facts, const std::string &serial) {
    facts.serial = serial.substr(0, kMaxSerialChars);
}

// Decodes one entry: tag at byte 0, type at 2, count at 4, and at 8 the value or its offset.
void listEntry(Make make, const char *model, const Directory &dir, uint64_t at, const ValueSource &src,
               std::string &listing, MakerNoteFacts &facts) {
    ByteReader r = dir.block.reader();
    uint16_t tag = r.u16At(at);
    uint16_t type = r.u16At(at + 2);
    uint32_t count = r.u32At(at + 4);
    const unsigned char *valueField = dir.block.start + at + 8; // readifd checked the entry fits
    const char *name = dir.table->nameOf(tag);
    // An unnamed tag leaves before anything else happens, so facts too come only from tags in the
    // make's table.
    if (name == nullptr)
        return;
    const bool big = dir.block.bigEndian;
    const bool nikon = make == Make::Nikon;
    const bool inMemory = dir.offsetsFromNote;
    std::string text;

    switch (type) {
    case kByte:
    case kUndefined: {
        std::vector<unsigned char> bytes = getValue(valueField, count, src, inMemory);
        // At most five bytes are shown, though up to kMaxValueBytes may have been fetched.
        for (std::size_t i = 0; i < bytes.size() && i < 5; ++i)
            appendf(text, "%d ", bytes[i]);
        break;
    }
    case kAscii: {
        text = textOf(getValue(valueField, count, src, inMemory));
        // Either tag may give the serial; if both hold text, the later entry wins.
        if (nikon && (tag == 0x1d || tag == 0xa0) && !text.empty())
            setSerial(facts, text);
        break;
    }
    case kShort:
    case kSShort:
        if (count == 1)
            appendf(text, "%d", exif2byte(valueField, big));
        else if (count >= 2)
            appendf(text, "%d %d", exif2byte(valueField, big), exif2byte(valueField + 2, big));
        if (make == Make::Canon && tag == 0x93 && count >= 3 && model != nullptr && std::strstr(model, "-1D")) {
            std::vector<unsigned char> shorts = getValue(valueField, uint64_t(count) * 2, src, inMemory);
            // The first short is skipped; the second is the high half and the third the low half.
            // 0x0001 and 0x86A0 give 65536 + 34464 = 100000.
            if (shorts.size() >= 6)
                facts.shutterCount = (long(exif2byte(&shorts[2], big)) << 16) | exif2byte(&shorts[4], big);
        }
        break;
    case kLong:
    case kSLong:
        if (count == 1) {
            long value = exif4sbyte(valueField, big);
            appendf(text, "%ld", value);
            if (nikon && tag == 0xa7)
                facts.shutterCount = value;
            // Offset and length come from separate entries, and each is stored as read, without
            // adding tiffBase.
            if (make == Make::Olympus && tag == 0x101)
                facts.previewOffset = value;
            if (make == Make::Olympus && tag == 0x102)
                facts.previewLength = value;
            if (make == Make::Canon && tag == 0x0c) {
                std::string serial;
                appendf(serial, "%ld", value);
                setSerial(facts, serial);
            }
        } else {
            appendf(text, "[Can't interpret value (TIFF_%sLONG count = %u).]", type == kSLong ? "S" : "",
                    static_cast<unsigned>(count));
        }
        break;
    case kRational:
    case kSRational: {
        // Always outside the entry, at the same base as the make's other values.
        std::vector<unsigned char> value = getValue(valueField, 8, src, inMemory);
        // Only the first pair is read, whatever the count. An empty result means its offset led
        // outside the note or file, or the read failed.
        if (value.size() != 8) {
            appendf(text, "[Can't interpret rational value (count = %u; value = %lu; maxlen = %llu).]",
                    static_cast<unsigned>(count), static_cast<unsigned long>(exif4byte(valueField, big)),
                    static_cast<unsigned long long>(src.reach(inMemory)));
            break;
        }
        const unsigned char *pair = value.data();
        // Unsigned parts widen to 64 bits without changing sign, so 4294967295 stays positive; the
        // signed type goes through exif4sbyte.
        if (type == kRational)
            text = makerNoteRational(exif4byte(pair, big), exif4byte(pair + 4, big));
        else
            text = makerNoteRational(exif4sbyte(pair, big), exif4sbyte(pair + 4, big));
        break;
    }
    default:
        appendf(text, "[Can't interpret value (type = %d).]", type);
        break;
    }
    appendf(listing, "\t\t%s: ", name);
    listing += text;
    listing += "\n";
}

} // namespace

// Does no bounds check; the caller must have two readable bytes. The bytes 01 02 give 258
// big-endian and 513 little-endian.
uint16_t exif2byte(const unsigned char *b, bool bigEndian) {
    return bigEndian ? static_cast<uint16_t>((b[0] << 8) | b[1]) : static_cast<uint16_t>((b[1] << 8) | b[0]);
}

uint32_t exif4byte(const unsigned char *b, bool bigEndian) {
    // Each byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted by
    // 24 would overflow int.
    if (bigEndian)
        return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return (uint32_t(b[3]) << 24) | (uint32_t(b[2]) << 16) | (uint32_t(b[1]) << 8) | b[0];
}

int32_t exif4sbyte(const unsigned char *b, bool bigEndian) { return static_cast<int32_t>(exif4byte(b, bigEndian)); }

// Euclid's method: 48 and 18 go through 18, 12 and 12, 6 to 6. With one argument zero the result
// is the other, and two zeros give 0.
uint64_t gcd(uint64_t a, uint64_t b) {
    while (b != 0) {
        uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// Reduces the fraction, then picks the shortest fitting form: 28/10 becomes 14/5 and prints "2.8",
// 10/1250 prints "1/125". A zero numerator is tested first, so 0/0 prints "0", while 5/0 prints
// "Infinite".
std::string makerNoteRational(int64_t num, int64_t den) {
    uint64_t divisor = gcd(static_cast<uint64_t>(std::llabs(num)), static_cast<uint64_t>(std::llabs(den)));
    // Also keeps 0/0, whose divisor is 0, from dividing by zero.
    if (divisor > 1) {
        num /= static_cast<int64_t>(divisor);
        den /= static_cast<int64_t>(divisor);
    }
    const int64_t absNum = std::llabs(num), absDen = std::llabs(den);
    std::string text;
    if (num == 0)
        text = "0";
    else if (den == 0)
        text = "Infinite";
    else if (absNum == absDen || absDen == 1)
        appendf(text, "%" PRId64, num / den);
    else {
        double quotient = double(num) / double(den);
        // Values above one get a decimal, and so do those from 0.1 up unless the numerator is 1 or
        // the denominator 2: 3/10 prints "0.3", but 1/2 and 3/100 stay fractions.
        if (absNum > absDen || (absDen > 2 && absNum > 1 && std::abs(quotient) >= 0.1))
            appendf(text, "%.1f", quotient);
        else
            appendf(text, "%" PRId64 "/%" PRId64, num, den);
    }
    // Two 32-bit parts need at most 23 characters, so this cuts only larger arguments.
    if (text.size() > 31)
        text.resize(31);
    return text;
}

// The caller sets facts.budget beforehand. The two early returns leave bytesUsed and cut as they
// were, and facts other than the shutter count are changed only when an entry supplies them.
void showMakerNotes(const unsigned char *data, uint64_t size, std::string &listing, const char *make,
                    const char *model, bool bigEndian, X_FILE *file, int64_t tiffBase, MakerNoteFacts &facts) {
    facts.shutterCount = 0;
    appendf(listing, "\n\tMaker Notes for %s\n", make != nullptr && make[0] != '\0' ? make : "?");
    Make which = makeOf(make);
    if (which == Make::Unknown || data == nullptr) {
        listing += "\t\t[Can't interpret Maker Notes.]\n\n";
        return;
    }
    Block block{data, size, bigEndian};
    Directory dir;
    if (!readMakerDirectory(which, block, dir)) {
        listing += "\t\t[Error interpreting Maker Notes.]\n\n";
        return;
    }
    // Taking the cost so far as the baseline keeps earlier reads of the same file from being
    // charged to this note.
    ValueSource src{dir.block, file, tiffBase, x_readCost(file).charged()};
    // Measured after the heading, so only what the entries add counts against the budget.
    const std::size_t listed = listing.size();
    for (unsigned i = 0; i < dir.count; ++i) {
        // The cost is known only after an entry is done, so room for the worst case, 3264 bytes,
        // is required beforehand: with a budget of 10000, an entry starts only while at most 6736
        // are used. Testing for overspending first keeps the unsigned subtraction from wrapping.
        facts.bytesUsed = src.fileBytes() + (listing.size() - listed);
        // One entry costs at most a value look-up and its listing line.
        if (facts.bytesUsed > facts.budget || facts.budget - facts.bytesUsed < kMaxEntryCost) {
            facts.cut = true;
            listing += "\t\t[Maker Notes cut at the limit for this file.]\n";
            break;
        }
        listEntry(which, model, dir, dir.entriesOffset + uint64_t(i) * 12, src, listing, facts);
    }
    // Taken again to include the last entry or the cut notice; the closing blank line is not
    // counted.
    facts.bytesUsed = src.fileBytes() + (listing.size() - listed);
    listing += "\n";
}
