/*
 * Walks the tagged directories of a TIFF structure, each a 16-bit entry count, 12-byte entries and
 * a 32-bit link to the next directory. readAll passes the entries in file order to doEntry, which
 * fetches a value, lists it and hands it to interpret to store in this object or the header. Links
 * found on the way are only noted; readChild follows them once the entries are done. All
 * directories share one file position, so work done for an entry must leave that position as it
 * was. They also share the header's byte order, scratch buffer, visited positions and budgets.
 * getStrip works afterwards from the stored fields.
 */
#include "share/imagefile/TV_IFD.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "share/imagefile/TV_Header.h"
#include "share/imagefile/bytereader.h"
#include "share/imagefile/makernote.h"

namespace {

// Copies a value's text (up to its first zero byte or its end) into a fixed
// header field, cut to the field's size minus one.
void copyHeaderText(char* out, size_t outSize, const unsigned char* bytes, uint64_t length) {
    // The test n + 1 < outSize keeps a byte for the terminator: a 25-byte field takes at most 24
    // characters. The input needs no terminator of its own, because length is tested before
    // bytes[n] is read.
    size_t n = 0;
    while (n + 1 < outSize && n < length && bytes[n] != 0) {
        out[n] = static_cast<char>(bytes[n]);
        ++n;
    }
    out[n] = 0;
}

// The value is matched as a whole, not bit by bit, so a combination such as 3 gives Unknown.
const char* subfileTypeName(uint32_t v) {
    switch (v) {
    case 1: return "reduced-resolution version";
    case 2: return "single page of multi-page image";
    case 4: return "transparency mask";
    default: return "Unknown";
    }
}

const char* compressionName(uint32_t v) {
    switch (v) {
    case 1: return "Uncompressed";
    case 2: return "CCITT_1D";
    case 3: return "Group_3_Fax";
    case 4: return "Group_4_Fax";
    case 5: return "LZW";
    case 6: return "JPEG";
    case 7: return "JPEG_DNG";
    case 32773: return "PackBits";
    default: return "Unknown";
    }
}

// The listing shows at most 201 characters of a text and 11 values of any
// other type; the collected field and the value receiver get the same text.
uint64_t listingCut(int type, uint32_t count, uint32_t size) {
    // These limits must stay in step with displayValues, which takes that many values from the
    // buffer; its reader is bounded by the full count and would not notice that fewer bytes were
    // fetched. Eleven 8-byte values cost 88 bytes however large the count is.
    if (type == 2) return std::min<uint64_t>(count, 201);
    return static_cast<uint64_t>(std::min<uint32_t>(count, 11)) * size;
}

// The longest header text (ImageDescription, 999 characters and its end).
constexpr uint64_t kHeaderTextBytes = 1000;
// SubIFD offsets past this many make the entry fail; no more are read.
constexpr uint64_t kSubIFDBytes = 4 * 10;

const char* orientationName(int v) {
    static const char* const names[] = {"top left",  "top right",  "bottom right", "bottom left",
                                        "left top", "right top", "right bottom", "left bottom"};
    // The range test also catches the -1 that interpret stores when the entry has no single value.
    return (v >= 1 && v <= 8) ? names[v - 1] : "Unknown";
}

}  // namespace

TV_IFD::TV_IFD(X_FILE* f, const char*& err, TV_Header& h) : file(f), errmsg(err), header(h) {}

// Each pass takes a node's link out before that node is destroyed, so its own destructor finds
// next empty. Only the next chain is flattened this way.
TV_IFD::~TV_IFD() {
    // The chain may be long; unlink it iteratively so no deep recursion of
    // destructors can happen.
    std::unique_ptr<TV_IFD> rest = std::move(next);
    while (rest) rest = std::move(rest->next);
}

// Zero marks a type without a known size; doEntry skips such an entry before it computes any
// length from it.
uint32_t TV_IFD::typeSize(int type) {
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// Needs two readable bytes at p. The byte order comes from the header, so bigEndian must be
// settled before the first directory is read.
uint32_t TV_IFD::get16(const unsigned char* p) const {
    return ByteReader(p, 2, header.bigEndian).u16();
}

uint32_t TV_IFD::get32(const unsigned char* p) const {
    return ByteReader(p, 4, header.bigEndian).u32();
}

// The leading :: reaches the free function that this member hides. This lookup and the GPS one
// hand over the same nameBuf, so use up a returned name before asking for the next.
const char* TV_IFD::tagDefinition(int tag, bool asNumber) {
    return ::tagDefinition(static_cast<uint32_t>(tag), asNumber, nameBuf);
}

const char* TV_IFD::tagDefinitionGPS(int tag) { return ::tagDefinitionGPS(static_cast<uint32_t>(tag), nameBuf); }

const char* TV_IFD::tagDefinitionEXIF(int tag) { return ::tagDefinitionEXIF(static_cast<uint32_t>(tag)); }

// Leaves the file at the first entry, ready for doEntry. The offset counts from header.base, while
// ifdOffset holds the position in the whole file.
bool TV_IFD::seekToDirectory(int64_t offset, int& count) {
    ifdOffset = header.base + offset;
    unsigned char bytes[2];
    if (offset < 0 || x_fseek(file, ifdOffset, SEEK_SET) != 0) {
        errmsg = "Seek error - file may be short";
        return false;
    }
    // A directory past the end is found missing when its count is read.
    if (ifdOffset > header.fileSize || x_fread(bytes, 1, 2, file) != 2) {
        errmsg = "Read error - file may be short (reading entry count)";
        return false;
    }
    count = static_cast<int>(get16(bytes));
    // The 6 is the two-byte count plus the four-byte link behind the entries.
    ifdSize = 12 * static_cast<int64_t>(count) + 6;
    return true;
}

// Fetches a value stored away from its entry and returns the file to where it stood, so that the
// next entry can be read. The buffer must hold length bytes. After a failed read the position is
// not restored, so the caller has to end the walk, as doEntry does.
bool TV_IFD::readValueAt(uint64_t offset, unsigned char* out, uint64_t length) {
    const int64_t bookmark = x_ftell(file);
    const uint64_t at = static_cast<uint64_t>(header.base) + offset;
    // Checked before any byte is read: a value must lie inside the file.
    if (!ByteReader::fits(at, length, static_cast<uint64_t>(header.fileSize)) ||
        x_fseek(file, static_cast<int64_t>(at), SEEK_SET) != 0) {
        errmsg = "Read error - file may be short (reading value)";
        return false;
    }
    // Asked after the range check, so a value outside the file gets the read error and not the
    // limit text. The file already stands at the value here, hence the seek back.
    if (!header.fitsReadBudget(length)) {
        x_fseek(file, bookmark, SEEK_SET);
        return header.stopAtLimit();
    }
    if (x_fread(out, 1, length, file) != static_cast<int64_t>(length)) {
        errmsg = "Read error - file may be short (reading value)";
        return false;
    }
    if (x_fseek(file, bookmark, SEEK_SET) != 0) {
        errmsg = "Seek error - file may be short (seeking to bookmark)";
        return false;
    }
    return true;
}

// Reads the entries of this one directory and follows no link. It is stricter than readAll: an odd
// offset fails here but only earns a warning there. With collect off, doEntry interprets every
// entry it does not skip.
bool TV_IFD::read(int64_t offset) {
    if (offset % 2 != 0) {
        errmsg = "Image File Directory offset not at word boundary";
        return false;
    }
    int count = 0;
    if (!seekToDirectory(offset, count)) return false;
    if (count == 0) {
        errmsg = "Image File Directory has no entries";
        return false;
    }
    for (int i = 0; i < count; ++i) {
        int tag = 0;
        if (!doEntry(tag, false, false, false, false, 0)) return false;
    }
    return true;
}

// Tests a link before an object is made for it. It moves the file position, so it may run only
// when the current directory has been read to its end.
bool TV_IFD::directoryFits(int64_t offset, const char* label) {
    const uint64_t fileSize = static_cast<uint64_t>(header.fileSize);
    const int64_t position = header.base + offset;
    unsigned char bytes[2];
    if (offset < 0 || !ByteReader::fits(static_cast<uint64_t>(position), 2, fileSize) ||
        x_fseek(file, position, SEEK_SET) != 0 || x_fread(bytes, 1, 2, file) != 2) {
        if (header.limitReached()) return false;  // the budget refused the read: the walk ends
        header.show("\nWARNING: %s Image File Directory offset %" PRId64 " lies outside the file; not followed.\n",
                    label, offset);
        return false;
    }
    // The count, the entries and the link to the next directory.
    const int count = static_cast<int>(get16(bytes));
    // With 10 entries a directory takes 12 * 10 + 6 = 126 bytes, so one at position 1000 needs a
    // file of at least 1126 bytes.
    if (!ByteReader::fits(static_cast<uint64_t>(position), 12 * static_cast<uint64_t>(count) + 6, fileSize)) {
        header.show("\nWARNING: %s Image File Directory at offset %" PRId64
                    " (%d entries) runs past the end of the file; not followed.\n",
                    label, offset, count);
        return false;
    }
    return true;
}

// True does not mean that a directory was read: for a link that is not followed, child stays as it
// was, so users of it must test for null. False ends the walk, since readAll passes it up through
// each level.
bool TV_IFD::readChild(std::unique_ptr<TV_IFD>& child, int64_t offset, const char* label, bool quick,
                       bool collect, bool skipMakerNote) {
    // A link that leads nowhere sound costs only the directory it names: the
    // rest of the file keeps every value read.
    if (!directoryFits(offset, label)) return header.limitReached() ? header.stopAtLimit() : true;
    // Visits are keyed by the position in the whole file, base included. Without this test, a
    // directory whose link leads back to an earlier one would be read over and over.
    switch (header.visitDirectory(header.base + offset)) {
    case TV_Header::Visit::Again:
        header.show("\nWARNING: %s Image File Directory offset %" PRId64
                    " leads to a directory already read; not followed.\n",
                    label, offset);
        return true;
    case TV_Header::Visit::TooMany:
        header.show("\nWARNING: more than %d Image File Directories; the %s directory at offset %" PRId64
                    " is not read.\n",
                    TV_Header::kMaxDirectories, label, offset);
        return true;
    case TV_Header::Visit::First:
        break;
    }
    // The child is stored in its parent before it is read, so that what it gathered stays owned by
    // the tree even when its readAll fails.
    child = std::make_unique<TV_IFD>(file, errmsg, header);
    return child->readAll(offset, label, quick, collect, skipMakerNote);
}

bool TV_IFD::readAll(int64_t offset, const char* label, bool quick, bool collect, bool skipMakerNote) {
    if (offset % 2 != 0) header.show("\nWARNING: Image File Directory offset not at word boundary.\n");
    int count = 0;
    if (!seekToDirectory(offset, count)) return false;
    header.show("\n%s Image File Directory at offset %" PRId64 " (%d entries)\n", label, offset, count);
    // The label is more than listing text: comparing it with First, EXIF and GPS decides how an
    // empty directory is treated, which loc the collected fields get and which tag names are used.
    // Callers must keep these spellings.
    const bool first = std::strcmp(label, "First") == 0;
    if (count == 0) {
        // Without entries in IFD0 there is nothing of the file to read. A
        // directory it leads to may well be empty (a GPS directory written
        // with location off): like a link that leads nowhere sound, it costs
        // only itself, and its own link to a next directory is not read.
        if (!first) return true;
        errmsg = "Image File Directory has no entries";
        return false;
    }
    const int loc = first ? 1 : std::strcmp(label, "EXIF") == 0 ? 2 : 0;
    const bool isGPS = std::strcmp(label, "GPS") == 0;
    // Starts below the smallest possible tag, so the first entry cannot warn. Equal neighbours do
    // not warn either; only a falling tag does.
    int previous = -1;
    for (int i = 0; i < count; ++i) {
        int tag = 0;
        if (!doEntry(tag, quick, collect, isGPS, skipMakerNote, loc)) return false;
        if (tag < previous) header.show("\nWARNING: Tags are out of order.\n");
        previous = tag;
    }

    // A quick walk that found an EXIF link skips the next directory and the sub directories, and
    // ends after EXIF and GPS. Without an EXIF link it goes on like a full walk.
    const bool quickExif = quick && exifOffset > 0;
    if (!quickExif) {
        unsigned char bytes[4];
        // The link lies right behind the last entry and is read from the current position. It has
        // to be taken before any readChild call moves the file.
        if (x_fread(bytes, 1, 4, file) != 4) {
            errmsg = "Read error - file may be short (reading Image File Directory offset)";
            return false;
        }
        const uint32_t nextOffset = get32(bytes);
        if (nextOffset != 0) {
            // The chain is read by recursion, one readAll inside the other, and visitDirectory's
            // limit bounds its depth. With collect false, doEntry adds none of these values to the
            // collected fields.
            if (!readChild(next, nextOffset, "Next", false, false, false)) return false;
        } else {
            header.show("\nNext Image File Directory offset is zero\n");
        }
    }
    // An offset of 0 means that no link was found. The EXIF directory is read with quick off even
    // in a quick walk, and it alone inherits collect and skipMakerNote from its parent.
    if (exifOffset > 0 && !readChild(exifIFD, exifOffset, "EXIF", false, collect, skipMakerNote)) return false;
    if (gpsOffset > 0 && !readChild(gpsIFD, gpsOffset, "GPS", false, false, true)) return false;
    if (quickExif) return true;

    header.show("\nNumber of Sub IFDs: %d\n", numSubIFDs);
    for (int i = 0; i < numSubIFDs; ++i) {
        if (!readChild(subIFD[i].dir, subIFD[i].offset, "Sub", false, false, false)) return false;
    }
    if (xmp) header.show("\nXMP entry:\n%s\n", xmp.get());
    return true;
}

// An entry is a 2-byte tag, a 2-byte type, a 4-byte count and 4 bytes of value or offset. The
// result is true for an entry that is merely skipped; false ends the walk. The tag is handed out
// before any skip, so readAll can check the order of skipped entries too.
bool TV_IFD::doEntry(int& tag, bool quick, bool collect, bool isGPS, bool skipMakerNote, int loc) {
    unsigned char entry[12];
    if (x_fread(entry, 1, 12, file) != 12) {
        errmsg = "Read error - file may be short (reading entry)";
        return false;
    }
    tag = static_cast<int>(get16(entry));
    const int type = static_cast<int>(get16(entry + 2));
    const uint32_t count = get32(entry + 4);
    if (typeSize(type) == 0) {
        header.show("Unknown type = %d\n", type);
        return true;
    }
    // Widened before multiplying: 536870912 values of 8 bytes make 4294967296 bytes, which 32 bits
    // would hold as 0, and the value would pass for one stored inside the entry.
    const uint64_t total = static_cast<uint64_t>(typeSize(type)) * count;
    // Tag names are looked up only for someone who reads them.
    const bool listing = header.listing.active();
    if (listing) header.show("\t%s: ", isGPS ? tagDefinitionGPS(tag) : tagDefinition(tag, true));
    if (count > kMaxValues) {
        header.show("[>5000000 values - not displayed]\n");
        return true;
    }
    if (tag == 37500 && skipMakerNote) {
        header.show("[not shown]\n");
        return true;
    }

    // Up to four bytes lie in the entry itself; a longer value has its offset there. Two 16-bit
    // values (4 bytes) are inline, three (6 bytes) are not.
    const uint32_t valueOffset = total <= 4 ? 0 : get32(entry + 8);
    if (total > 4 &&
        !ByteReader::fits(static_cast<uint64_t>(header.base) + valueOffset, total, static_cast<uint64_t>(header.fileSize))) {
        // One entry whose value lies outside the file (a camera's slip) costs
        // that entry only; nothing is allocated for it.
        header.show("[value outside the file - not read]\n\nWARNING: value of %" PRIu64
                    " bytes at offset %u lies outside the file; entry skipped.\n",
                    total, static_cast<unsigned>(valueOffset));
        return true;
    }
    const char* collectName = nullptr;
    bool collected = false;
    bool interpreted = true;
    // When collecting, an entry without a collectable name is still listed but goes no further,
    // unless collectAll is set. Tag 34665 passes because readAll needs its pointer to reach the
    // EXIF directory; the pointer itself is not added as a field.
    if (collect) {
        collectName = tagDefinitionEXIF(tag);
        interpreted = collectName != nullptr || tag == 34665 || header.collectAll;
        collected = interpreted && tag != 34665;
    }
    // For example, a 5000-byte text under tag 270 is listed to 201 characters, but the header
    // field wants up to 1000 bytes, so 1000 are read. The same text under a tag with no use of its
    // own costs 201, and nothing when nobody takes the text.
    const bool textUsed = listing || collected || header.keyval != nullptr;
    // A value is read only as far as it is used: the listing's cut, a
    // header text, or the whole value for the tags that need it. Counts and
    // offsets that claim the whole file then cost what the file is worth.
    const uint64_t used = std::min(total, std::max(textUsed ? listingCut(type, count, typeSize(type)) : 0,
                                                   interpreted ? valueBytesUsed(tag, total, quick, skipMakerNote) : 0));
    // Never less than four bytes, because an inline value is copied below as a full four-byte
    // field, even when count is 0. The pointer leads into the shared scratch buffer and is good
    // only until the next copyToTmp.
    unsigned char* bytes = header.copyToTmp(nullptr, used < 4 ? 4 : static_cast<size_t>(used));
    if (bytes == nullptr) return false;  // "Out of memory" set by copyToTmp
    bool single = false;
    uint32_t singleValue = 0;
    // Goes along with a collected field: the value itself when it is single and inline, -1 for
    // other inline values, and the value's offset when it lies elsewhere.
    int val = 0;
    if (total <= 4) {
        std::memcpy(bytes, entry + 8, 4);
        if (count == 1) {
            single = true;
            // A short value fills the first bytes of the field, so it must be read at its own
            // width. In big-endian order a 16-bit 6 is stored as 0, 6, 0, 0, which get32 would
            // turn into 393216. A lone 8-byte value is not inline and leaves single false.
            singleValue = total == 1 ? entry[8] : total == 2 ? get16(entry + 8) : get32(entry + 8);
            val = static_cast<int>(singleValue);
        } else {
            val = -1;
        }
    } else {
        if (valueOffset % 2 != 0) header.show("\nWARNING: Image File Directory value offset not at word boundary.\n");
        if (used > 0 && !readValueAt(valueOffset, bytes, used)) return false;
        val = static_cast<int>(valueOffset);
    }
    if (!interpreted) return true;

    // The value text is exactly what the listing line shows; it is made only
    // when the listing, the value receiver or the collected fields take it.
    std::string text;
    if (listing || collected || header.keyval != nullptr)
        text = displayValues(tag, type, count, count == 0 ? nullptr : bytes);
    if (listing) header.show("\n");
    if (header.keyval != nullptr) header.keyval(isGPS ? tagDefinitionGPS(tag) : tagDefinition(tag, true), text.c_str());
    if (collected) {
        header.fields->add(collectName, tv_trimRight(text).c_str(), tag, type, val,
                           static_cast<int>(total), loc);
    }

    if (header.limitReached()) return header.stopAtLimit();
    // Set in advance because several cases in interpret return a bare false when their tag has no
    // single value; other failures put their own text in its place. The text remains after
    // success, so judge by the return value.
    errmsg = "Tag is missing value";
    return interpret(tag, type, count, bytes, total, single, singleValue, valueOffset, quick, skipMakerNote);
}

// Tells how many bytes interpret will take from the buffer for a tag; doEntry cuts the answer to
// the value's length. The two must change together: a case in interpret that uses more than is
// granted here would go beyond what was read from the file.
uint64_t TV_IFD::valueBytesUsed(int tag, uint64_t total, bool quick, bool skipMakerNote) {
    switch (tag) {
    case 258:
        // Three 16-bit values, the longest form interpret accepts for this tag.
        return 6;
    case 270: case 271: case 272: case 306: case 36868: case 37522: case 50827:
        return kHeaderTextBytes;
    case 273: case 700:
        return quick ? 0 : total;
    case 330:
        return kSubIFDBytes;
    case 33723:
        return total;
    case 37500:
        return skipMakerNote ? 0 : total;
    default:
        return 0;
    }
}

// Stores what one entry means for the walk or for later callers. When single is set, singleValue
// already holds the inline value; otherwise the value must be taken from bytes, which holds only
// as much as doEntry fetched. Tags without a case are accepted and ignored.
bool TV_IFD::interpret(int tag, int type, uint32_t count, const unsigned char* bytes, uint64_t total, bool single,
                       uint32_t singleValue, uint32_t valueOffset, bool quick, bool skipMakerNote) {
    char number[32];
    auto keyval = [&](const char* name, const char* value) {
        if (header.keyval != nullptr) header.keyval(name, value);
    };
    const int v = static_cast<int>(singleValue);
    switch (tag) {
    case 46:
        previewOffset = valueOffset;
        previewSize = static_cast<int64_t>(total);
        break;
    case 254: {
        // The 0 stands in for a missing single value and is shown as Unknown.
        const char* name = subfileTypeName(single ? singleValue : 0);
        header.show("\t\t(Subfile Type: %s)\n", name);
        keyval("Subfile Type", name);
        break;
    }
    case 256:
    case 257:
        if (!single) return false;
        (tag == 256 ? ImageWidth : ImageLength) = v;
        std::snprintf(number, sizeof number, "%d", v);
        keyval(tag == 256 ? "ImageWidth" : "ImageLength", number);
        break;
    case 258:
        // A single value fills only the first element, which is also the only one getStrip looks
        // at.
        if (single) {
            BitsPerSample[0] = v;
        } else if (count == 3) {
            if (typeSize(type) != 2) {
                errmsg = "BitsPerSample has other than 16-bit values";
                return false;
            }
            for (int i = 0; i < 3; ++i) BitsPerSample[i] = static_cast<int>(get16(bytes + 2 * i));
        } else {
            errmsg = "BitsPerSample has other than 1 or 3 values";
            return false;
        }
        break;
    case 259: {
        if (!single) return false;
        Compression = v;
        const char* name = compressionName(singleValue);
        header.show("\t\t(Compression: %s)\n", name);
        keyval("Compression", name);
        break;
    }
    case 262:
        if (!single) return false;
        PhotometricInterpretation = v;
        break;
    case 270:
        copyHeaderText(header.ImageDescription, sizeof header.ImageDescription, bytes, total);
        break;
    case 271:
        copyHeaderText(header.Make, sizeof header.Make, bytes, total);
        break;
    case 272:
        copyHeaderText(header.Model, sizeof header.Model, bytes, total);
        break;
    case 273:
        // The count is stored even in quick mode, when the offsets are not; getStrip therefore
        // also tests the size of stripOffsets.
        numStrips = static_cast<int>(count);
        if (!quick) {
            if (type != 3 && type != 4) {
                errmsg = "StripOffsets type not 3 or 4";
                return false;
            }
            // Charged at the width kept in memory, before anything is allocated: 1000 offsets
            // count as 4000 bytes even when the file holds them as 16-bit values.
            if (!header.chargeKept(static_cast<uint64_t>(count) * sizeof(uint32_t))) return header.stopAtLimit();
            stripOffsets.assign(count, 0);
            for (uint32_t i = 0; i < count; ++i) {
                stripOffsets[i] = type == 3 ? get16(bytes + 2 * static_cast<size_t>(i))
                                            : get32(bytes + 4 * static_cast<size_t>(i));
            }
        }
        break;
    case 274: {
        header.Orientation = single ? v : -1;
        const char* name = orientationName(header.Orientation);
        header.show("\t\t(Orientation: %s)\n", name);
        keyval("Orientation", name);
        break;
    }
    case 277:
        if (!single) return false;
        SamplesPerPixel = v;
        break;
    case 278:
        if (!single) return false;
        RowsPerStrip = v;
        break;
    case 279:
        // Kept only for a lone inline value. getStrip does not use it and works out sizes from the
        // image dimensions.
        if (single) stripByteCount = singleValue;
        break;
    case 306:
        copyHeaderText(header.DateTime, sizeof header.DateTime, bytes, total);
        keyval("DateTime", header.DateTime);
        break;
    case 330:
        // Tested before the loop so that it stays within subIFD and within the bytes fetched for
        // this tag; kMaxSubIFDs and kSubIFDBytes belong together.
        if (count > static_cast<uint32_t>(kMaxSubIFDs)) {
            errmsg = "Too many SubIFDs";
            return false;
        }
        if (type != 4 && type != 13) {
            errmsg = "SubIFD offset is not signed 32-bit number (type 4)";
            return false;
        }
        numSubIFDs = static_cast<int>(count);
        for (uint32_t i = 0; i < count; ++i) subIFD[i].offset = get32(bytes + 4 * static_cast<size_t>(i));
        break;
    case 513:
    case 514:
        // Any other count leaves the stored offset or length unchanged and is no error.
        if (count == 1) {
            if (type != 3 && type != 4) {
                errmsg = tag == 513 ? "JPEGInterchangeFormat type not 3 or 4"
                                    : "JPEGInterchangeFormatLength type not 3 or 4";
                return false;
            }
            (tag == 513 ? jpegOffset : jpegLength) = singleValue;
        }
        break;
    case 700:
        if (!quick) {
            // The extra byte is for the terminator, which the %s in readAll's listing depends on.
            if (!header.chargeKept(total + 1)) return header.stopAtLimit();
            xmp.reset(new (std::nothrow) char[total + 1]);
            if (!xmp) {
                errmsg = "Out of memory";
                return false;
            }
            std::memcpy(xmp.get(), bytes, total);
            xmp[total] = 0;
        }
        break;
    case 33723:
        doLegacyIPTC(bytes, total);
        break;
    // Only the offset is noted. readAll opens the directory after the last entry, because going
    // there now would lose the place in this one.
    case 34665:
    case 34853:
        // Some cameras give the pointers the TIFF type IFD (13).
        if (count != 1 || (type != 4 && type != 13)) {
            errmsg = tag == 34665 ? "Exif_IFD is not type 4 and/or has more than one value"
                                  : "GPS_IFD is not type 4 and/or has more than one value";
            return false;
        }
        (tag == 34665 ? exifOffset : gpsOffset) = singleValue;
        break;
    case 36868:
        copyHeaderText(header.DateTimeDigitized, sizeof header.DateTimeDigitized, bytes, total);
        keyval("DateTimeDigitized", header.DateTimeDigitized);
        break;
    case 37500:
        if (!skipMakerNote &&
            !decodeMakerNote(bytes, total, valueOffset, type, static_cast<int>(single ? singleValue : valueOffset)))
            return false;
        break;
    case 37522:
        copyHeaderText(header.SubSecTimeDigitized, sizeof header.SubSecTimeDigitized, bytes, total);
        keyval("SubSecTimeDigitized", header.SubSecTimeDigitized);
        break;
    case 50706:
        // The presence of the tag is enough; its value is not looked at.
        isDNG = true;
        break;
    case 50827: {
        char name[256];
        copyHeaderText(name, sizeof name, bytes, total);
        originalRawFileName = name;
        break;
    }
    default:
        break;
    }
    return true;
}

// Keeps a copy of the note because bytes lies in the scratch buffer, which the next copyToTmp may
// overwrite. The copy is charged before it is made, and the decoder works on the copy.
bool TV_IFD::decodeMakerNote(const unsigned char* bytes, uint64_t total, uint32_t valueOffset, int type, int val) {
    if (!header.chargeKept(total)) return header.stopAtLimit();
    makerNote.assign(bytes, bytes + total);
    makerNoteSize = static_cast<int>(total);
    makerNoteBase = total <= 4 ? 0 : valueOffset;
    header.show("\tMakerNoteBase: %" PRId64 "\n", makerNoteBase);

    // Values the note keeps outside its entries are read from the file at the
    // TIFF header's start plus their offset, like every other TIFF offset.
    std::string noteListing;
    MakerNoteFacts facts;
    // Hands the decoder what is left of the read budget, so that it can stop by itself; facts.cut
    // reports that it did.
    facts.budget = header.readLeft();
    // Make and Model come from tags 271 and 272. The entries of the first directory are finished
    // before its EXIF directory is opened, so a note found there can be decoded by camera.
    showMakerNotes(makerNote.data(), makerNote.size(), noteListing, header.Make, header.Model, header.bigEndian, file,
                   header.base, facts);
    // Shown before the budget is judged, so that whatever was decoded up to a cut still appears.
    header.show("%s", noteListing.c_str());
    // What the note read from the file was charged as it was read; the
    // listing made from it counts against the same budget. A note cut at it
    // leaves the file unread past that point.
    const bool withinBudget =
        !facts.cut && x_chargeWork(file, noteListing.size()) && !x_limitReached(file);
    if (!withinBudget) return header.stopAtLimit();
    // The note's preview offset is taken as counted from the start of the note: 2000 in a note at
    // offset 800 becomes 2800.
    if (facts.previewOffset > 0) {
        header.previewOffset = facts.previewOffset + static_cast<long>(makerNoteBase);
        header.previewLength = facts.previewLength;
    }
    char count[32];
    std::snprintf(count, sizeof count, "%ld", facts.shutterCount);
    // Actuations is added for each note that gets this far, whatever count was found; the serial
    // number only when the note gave one.
    header.fields->add("Actuations", count, 37500, type, val, static_cast<int>(total), 0);
    if (!facts.serial.empty())
        header.fields->add("CameraSerialNumber", facts.serial.c_str(), 37500, type, val, static_cast<int>(total), 0);
    return true;
}

std::string TV_IFD::displayValues(int, int type, uint32_t count, const unsigned char* bytes) {
    std::string text;
    // An entry with count 0 arrives as null. The listing then shows [NULL], while the value
    // receiver and the collected field get an empty text.
    if (bytes == nullptr) {
        header.show("[NULL]");
        return text;
    }
    // The text is built in place; the listing, when anyone receives it, gets
    // the same text in one piece.
    auto number = [&text](auto value) {
        // Room enough for any 32-bit number, the longest being -2147483648 with 11 characters. No
        // terminator is written or needed, since append gets the end pointer.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text.append(digits, end);
    };
    auto real = [&text](double value) {
        char piece[64];
        // A large double can print more than 300 digits. snprintf cuts the text but returns the
        // full length, so the append is limited to the 63 characters that are really there.
        const int n = std::snprintf(piece, sizeof piece, "%f ", value);
        if (n > 0) text.append(piece, std::min<size_t>(static_cast<size_t>(n), sizeof piece - 1));
    };
    ByteReader r(bytes, static_cast<uint64_t>(typeSize(type)) * count, header.bigEndian);
    if (type == 2) {
        const uint32_t shown = count < 201 ? count : 201;
        text.reserve(shown + 3);
        for (uint32_t i = 0; i < shown; ++i) {
            const unsigned char c = bytes[i];
            // Zero bytes are dropped and do not end the text, so several strings in one value run
            // together: ab, zero, cd becomes abcd. copyHeaderText, in contrast, stops at the first
            // zero.
            if (c == 0) continue;
            text += std::isprint(c) ? static_cast<char>(c) : '?';
        }
        if (count > shown) text += "...";
    } else {
        // The same 11 as in listingCut, which decided how many bytes were fetched.
        const uint32_t shown = count < 11 ? count : 11;
        for (uint32_t i = 0; i < shown; ++i) {
            switch (type) {
            case 1: case 7: number(static_cast<unsigned>(r.u8())); text += ' '; break;
            case 3: number(static_cast<unsigned>(r.u16())); text += ' '; break;
            case 4: case 13: number(static_cast<unsigned>(r.u32())); text += ' '; break;
            case 5: {
                // The reader moves forward with each call, so the numerator must be read first.
                // The pair is shown as it stands, such as 1/250, and never divided, so a zero
                // denominator does no harm.
                const unsigned num = r.u32();
                const unsigned den = r.u32();
                number(num);
                text += '/';
                number(den);
                text += ' ';
                break;
            }
            case 6: number(static_cast<int>(r.s8())); text += ' '; break;
            case 8: number(static_cast<int>(r.s16())); text += ' '; break;
            case 9: number(static_cast<int>(r.s32())); text += ' '; break;
            case 10: {
                const int num = r.s32();
                const int den = r.s32();
                number(num);
                text += '/';
                number(den);
                text += ' ';
                break;
            }
            case 11: real(static_cast<double>(r.f32())); break;
            case 12: real(r.f64()); break;
            default: break;
            }
        }
        if (count > shown) text += "...";
    }
    // Passed as an argument and not as the format, because text from the file may contain percent
    // signs.
    if (header.listing.active()) header.show("%s", text.c_str());
    return text;
}

// Walks a run of datasets, each with a five-byte head (marker, record, dataset, 16-bit length)
// followed by its data. The numbers are read as big-endian whatever the byte order of the file.
// Fewer than five bytes left end the run without an error.
void TV_IFD::doLegacyIPTC(const unsigned char* bytes, uint64_t length) {
    ByteReader r(bytes, length, true);
    while (r.remaining() >= 5) {
        const unsigned marker = r.u8();
        const unsigned record = r.u8();
        const unsigned dataset = r.u8();
        const unsigned dataLength = r.u16();
        // A length beyond the rest of the value ends the run; what was shown before it stands.
        if (dataLength > r.remaining()) break;
        const uint8_t* data = r.view(dataLength);
        if (record == 2 && dataset == 0) {
            if (dataLength == 2) {
                const int version = (data[0] << 8) | data[1];
                header.show("\t\t\t\tRecord Version = %d\n", version);
                char number[16];
                std::snprintf(number, sizeof number, "%d", version);
                if (header.keyval != nullptr) header.keyval("Record Version", number);
            }
        } else if (record == 2 && dataset == 25) {
            header.show("\t\t\t\tKeyword: ");
            // Built with an explicit length, because the data has no terminator and the next
            // dataset follows directly.
            std::string keyword(reinterpret_cast<const char*>(data), dataLength);
            for (char c : keyword) header.show("%c", c);
            header.show("\n");
            if (header.keyval != nullptr) header.keyval("Keyword", keyword.c_str());
        } else {
            header.show("\t\t\ttag=%u rcd=%u ds=%u count=%u\n", marker, record, dataset, dataLength);
        }
    }
}

// Returns the size of strip i in bytes, or 0 when it cannot be had. With a null buffer it only
// reports the size, so a caller can ask first, allocate that much and call again. It needs the
// strip offsets, which a quick read does not keep.
unsigned long TV_IFD::getStrip(int i, unsigned char* buffer) {
    if (i < 0 || stripOffsets.empty() || i >= numStrips || static_cast<size_t>(i) >= stripOffsets.size()) return 0;
    if (ImageWidth <= 0 || ImageLength <= 0 || SamplesPerPixel <= 0 || BitsPerSample[0] <= 0) return 0;
    // Sizes in 64 bits: width x samples x bits from the file can pass 32 bits.
    // Values that pass even 64 bits describe no strip any file can hold.
    int64_t rowBits = 0, stripSize = 0, imageSize = 0, before = 0;
    const int64_t rows = RowsPerStrip == 0x7FFFFFFF ? 1 : RowsPerStrip;
    if (rows <= 0) return 0;
    if (__builtin_mul_overflow(static_cast<int64_t>(ImageWidth), static_cast<int64_t>(SamplesPerPixel), &rowBits) ||
        __builtin_mul_overflow(rowBits, static_cast<int64_t>(BitsPerSample[0]), &rowBits))
        return 0;
    const int64_t rowSize = rowBits / 8;
    if (__builtin_mul_overflow(rowSize, rows, &stripSize) ||
        __builtin_mul_overflow(rowSize, static_cast<int64_t>(ImageLength), &imageSize) ||
        __builtin_mul_overflow(stripSize, static_cast<int64_t>(i), &before))
        return 0;
    // The last strip takes what the others leave. With rows of 300 bytes, 50 rows and 20 rows per
    // strip, strips 0 and 1 have 6000 bytes and strip 2 has 15000 - 12000 = 3000. For a lone strip
    // this is the whole image, whatever rows is.
    const int64_t size = i >= numStrips - 1 ? imageSize - before : stripSize;
    if (size <= 0) return 0;
    const uint64_t at = static_cast<uint64_t>(header.base) + stripOffsets[static_cast<size_t>(i)];
    // Tested even without a buffer, so no size is reported for a strip that the file cannot hold.
    if (!ByteReader::fits(at, static_cast<uint64_t>(size), static_cast<uint64_t>(header.fileSize))) {
        errmsg = "Read error - file may be short (reading value)";
        return 0;
    }
    // readValueAt adds header.base itself, so it is given the bare strip offset and not at.
    if (buffer != nullptr && !readValueAt(stripOffsets[static_cast<size_t>(i)], buffer, static_cast<uint64_t>(size))) {
        return 0;
    }
    return static_cast<unsigned long>(size);
}
