/*
 * Lists a heap tree by starting at the end of each block: the last four bytes locate the
 * directory, which is read whole, and its entries are then handled in order. readBlock sorts the
 * entries into values, which go through readValue to handleValue, and nested blocks, which go
 * through readSubHeap back into readBlock. One Walk record is passed by reference through that
 * recursion, so its block count covers the whole tree. An error sets errmsg and returns false
 * through every level, while a refused sub-heap leaves a warning and its siblings are still read.
 * Text and numbers go to the header's listing, and a few of them also to its fields.
 */
#include "share/imagefile/TV_IFD_CRW.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "share/imagefile/TV_Header.h"
#include "share/imagefile/bytereader.h"
#include "share/imagefile/tagnames.h"

namespace {

// Two bytes of tag word, four of size and four of offset.
constexpr int kEntrySize = 10;
// The location is the top two bits of the tag word; readBlock rejects the values 2 and 3.
constexpr uint32_t kLocationInHeap = 0;
constexpr uint32_t kLocationInEntry = 1;

// Names of the camera-information lists, one per value; "?" where the
// meaning of a position is not known.
constexpr const char* kShotInfoNames[] = {
    "Size", "AutoISO", "BaseISO", "MeasuredEV", "TargetAperture", "TargetExposureTime",
    "ExposureCompensation", "WhiteBalance", "SlowShutter", "SequenceNumber", "OpticalZoomCode", "?", "?",
    "FlashGuideNumber", "AFPointsUsed2", "FlashExposureComp", "AutoExposureBracketing", "AEBBracketValue", "?",
    "FocusDistanceUpper", "FocusDistanceLower", "FNumber", "ExposureTime", "?", "BulbDuration", "?",
    "CameraType", "AutoRotate", "NDFilter", "Self-timer2"};
constexpr const char* kCameraSettingsNames[] = {
    "Size", "MacroMode", "Self-timer", "Quality", "CanonFlashMode", "ContinuousDrive", "?", "FocusMode", "?",
    "RecordMode", "CanonImageSize", "EasyMode", "DigitalZoom", "Contrast", "Saturation", "Sharpness",
    "CameraISO", "MeteringMode", "FocusRange", "AFPoint", "CanonExposureMode", "?", "LensType", "LongFocal",
    "ShortFocal", "FocalUnits", "MaxAperture", "MinAperture", "FlashActivity", "FlashBits", "?", "?",
    "FocusContinuous", "AESetting", "ImageStabilization", "DisplayAperture", "ZoomSourceWidth",
    "ZoomTargetWidth", "?", "?", "PhotoEffect", "?", "ColorTone"};
constexpr const char* kSensorInfoNames[] = {"Size", "SensorWidth", "SensorHeight", "?", "?", "SensorLeftBorder",
                                            "SensorTopBorder", "SensorRightBorder", "SensorBottomBorder"};
constexpr const char* kImageInfoNames[] = {"ImageWidth",        "ImageHeight ",  "PixelAspectRatio", "Rotation",
                                           "ComponentBitDepth", "ColorBitDepth", "ColorBW"};

// N is deduced from the array, so adding a name to a table needs no change here. A list longer
// than its table is still shown, with "?" for the items past the end.
template <size_t N>
const char* nameAt(const char* const (&names)[N], uint64_t index) {
    return index < N ? names[index] : "?";
}

// Bits 11 to 13 of the tag word tell a sub-heap from a value: 0x300A gives 0x3000 and is a heap,
// 0x1810 gives 0x1800 and is a value. The mask leaves out the location bits, so the caller has to
// test those itself.
bool isSubHeap(uint32_t word) {
    const uint32_t type = word & 0x3800;
    return type == 0x2800 || type == 0x3000;
}

// The tags whose value bytes are shown or collected; every other value is
// only checked to lie inside its block.
bool needsValueBytes(int id) {
    // Keep this list in step with handleValue: a tag decoded there but absent here arrives from
    // the heap with a null pointer and no bytes. Tags for which only the size is shown are left
    // out on purpose.
    switch (id) {
    case 0x0805: case 0x080A: case 0x080B: case 0x080C: case 0x080D: case 0x0810: case 0x0815: case 0x0816:
    case 0x0817: case 0x100A: case 0x1010: case 0x1011: case 0x1016: case 0x101C: case 0x1028: case 0x1029:
    case 0x102A: case 0x102D: case 0x1031: case 0x10AE: case 0x10B4: case 0x1803: case 0x1804: case 0x1806:
    case 0x1807: case 0x180B: case 0x180E: case 0x1810: case 0x1814: case 0x1817: case 0x1834: case 0x183B:
        return true;
    default:
        return false;
    }
}

// Longest text kept from a value, in characters (as the X3F reader keeps).
constexpr uint32_t kMaxText = 199;
// Items of a camera-information list shown at most.
constexpr uint64_t kMaxListItems = 256;

// Bytes of a value of tag `id` that are shown or collected: texts (two for
// Make and Model) to well past their cut, the lists to their shown items,
// numbers to their last field.
uint32_t crwValueBytesUsed(int id, uint32_t size) {
    // Enough for the widest number case, 0x180E, which reads three 32-bit fields, 12 bytes in all.
    uint32_t used = 16;
    switch (id) {
    case 0x0805: case 0x080A: case 0x080B: case 0x080C: case 0x080D: case 0x0810: case 0x0815: case 0x0816:
    case 0x0817:
        // Two texts of 199 characters with their zero bytes take 400 bytes, so both fit.
        used = 512;
        break;
    case 0x102A: case 0x102D: case 0x1031:
        used = 2 * kMaxListItems;
        break;
    case 0x1810:
        used = 4 * kMaxListItems;
        break;
    default:
        break;
    }
    // A value shorter than the allowance is read only to its own end; a 6-byte text gives 6, not
    // 512.
    return std::min(size, used);
}

// The text at `from` up to its zero byte or the end of the value, at most
// kMaxText characters kept. `end` gets the position of the zero byte (or the
// end of the value).
std::string textAt(const unsigned char* value, uint32_t size, uint32_t from, uint32_t* end = nullptr) {
    std::string text;
    uint32_t i = from;
    // The scan goes on after the text is full, because `end` must be the real zero byte and not
    // the place of the cut; the model is looked up right behind it. If `from` is already at or
    // past `size`, the text is empty and `end` equals `from`.
    for (; i < size && value[i] != 0; ++i) {
        if (text.size() < kMaxText) text += static_cast<char>(value[i]);
    }
    if (end != nullptr) *end = i;
    return text;
}

}  // namespace

// The directory keeps errmsg and header as references and file as a plain pointer, so all three
// must outlive it.
std::unique_ptr<TV_IFD> TV_makeCRWDirectory(X_FILE* file, const char*& errmsg, TV_Header& header) {
    return std::make_unique<TV_IFD_CRW>(file, errmsg, header);
}

// Only the pointer is stored, so the message must outlive this call, as a string literal does. The
// constant false lets callers fail in one return statement.
bool TV_IFD_CRW::fail(const char* message) {
    errmsg = message;
    return false;
}

bool TV_IFD_CRW::read(int64_t) {
    header.show("TV_IFD_CRW::read not supported\n");
    return fail("TV_IFD_CRW::read not supported");
}

// The root heap has no recorded length, so the file's end supplies it: offset 26 in a file of 1000
// bytes gives a block of 974 bytes whose directory offset sits at 996. An offset past the end
// makes the length negative, which readBlock refuses.
bool TV_IFD_CRW::readAll(int64_t offset, const char* label, bool quick, bool collect, bool skipMakerNote) {
    if (x_fseek(file, 0, SEEK_END) != 0) return fail("Seek error - file may be short");
    const int64_t size = x_ftell(file);
    if (size < 0) return fail("Seek error - file may be short");
    return readAllDirBlock(offset, size - offset, label, quick, collect, skipMakerNote);
}

// Each call starts a new Walk, so the block count begins at zero and the given block is depth 0.
bool TV_IFD_CRW::readAllDirBlock(int64_t start, int64_t length, const char* label, bool quick, bool collect,
                                 bool skipMakerNote) {
    Walk walk;
    walk.quick = quick;
    walk.collect = collect;
    walk.skipMakerNote = skipMakerNote;
    return readBlock(start, length, label, 0, walk);
}

bool TV_IFD_CRW::readBlock(int64_t start, int64_t length, const char* label, int depth, Walk& walk) {
    // Counted before the checks, so a block that fails them counts too. The root is number 1.
    ++walk.blocks;
    const uint64_t fileSize = static_cast<uint64_t>(header.fileSize);
    // The block, and so its closing directory offset, must lie in the file.
    if (start < 0 || length < 4 || !ByteReader::fits(static_cast<uint64_t>(start), static_cast<uint64_t>(length),
                                                     fileSize)) {
        return fail("Read error - file may be short (reading DirStart)");
    }
    if (x_fseek(file, start + length - 4, SEEK_SET) != 0)
        return fail("Seek error (to end of block) - file may be short");
    unsigned char word[4];
    if (x_fread(word, 1, 4, file) != 4) return fail("Read error - file may be short (reading DirStart)");
    // The offset counts from the start of the block, not of the file: with start 26 and offset 900
    // the entry count is at 926 and the first entry at 928.
    const uint32_t dirOffset = ByteReader(word, 4, header.bigEndian).u32();
    const uint64_t dirStart = static_cast<uint64_t>(start) + dirOffset;
    if (!ByteReader::fits(dirStart, 2, fileSize)) return fail("Read error - file may be short (reading num_entries)");
    if (x_fseek(file, static_cast<int64_t>(dirStart), SEEK_SET) != 0)
        return fail("Seek error (to DirStart) - file may be short");
    unsigned char countBytes[2];
    if (x_fread(countBytes, 1, 2, file) != 2) return fail("Read error - file may be short (reading num_entries)");
    const uint32_t count = ByteReader(countBytes, 2, header.bigEndian).u16();
    header.show("\n%s Directory Block at offset %d (%d entries)\n", label, static_cast<int>(start),
                static_cast<int>(count));

    const uint64_t entryBytes = static_cast<uint64_t>(kEntrySize) * count;
    if (!ByteReader::fits(dirStart + 2, entryBytes, fileSize))
        return fail("Read error - file may be short (reading directory entry)");
    // Being inside the file is not enough: a sub-heap's directory must not reach into the bytes of
    // the block around it.
    if (!ByteReader::fits(static_cast<uint64_t>(dirOffset) + 2, entryBytes, static_cast<uint64_t>(length)))
        return fail("Bad heap - directory lies outside its block");
    // The budget is asked before the vector is allocated; a 16-bit count limits the table to
    // 655350 bytes.
    if (!header.fitsReadBudget(entryBytes)) return header.stopAtLimit();
    // The table is held in a buffer of its own because reading values and sub-heaps moves the file
    // position and uses the header's temporary buffer while this loop is still running.
    std::vector<unsigned char> entries(static_cast<size_t>(entryBytes));
    if (x_fread(entries.data(), 1, entries.size(), file) != static_cast<int64_t>(entries.size()))
        return fail("Read error - file may be short (reading directory entry)");

    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* entry = entries.data() + static_cast<size_t>(i) * kEntrySize;
        ByteReader r(entry, kEntrySize, header.bigEndian);
        const uint32_t tagWord = r.u16();
        const uint32_t size = r.u32();
        const uint32_t offset = r.u32();
        // A tag word of 0x580B splits into id 0x180B and location 1, a value inside the entry.
        const int id = static_cast<int>(tagWord & 0x3FFF);
        const uint32_t location = tagWord >> 14;
        const unsigned char* value = nullptr;
        uint32_t valueSize = 0;
        uint32_t valueRead = 0;
        if (location == kLocationInEntry) {
            // Here the eight bytes after the tag word are the value itself, so the size and offset
            // decoded above mean nothing for this entry.
            value = entry + 2;
            valueSize = 8;
            valueRead = 8;
        } else if (location == kLocationInHeap && isSubHeap(tagWord)) {
            if (!readSubHeap(start, length, offset, size, id, depth, walk)) return false;
            continue;
        } else if (location == kLocationInHeap) {
            // With zero bytes wanted, readValue still checks the extent but does not touch the
            // file, so large values that are not shown cost no reading.
            valueRead = needsValueBytes(id) ? crwValueBytesUsed(id, size) : 0;
            if (!readValue(start, length, offset, size, valueRead, value)) return false;
            valueSize = size;
        } else {
            // An unknown location ends the whole walk, not just this entry.
            return fail("Read error - invalid DataLocation value");
        }
        handleValue(id, value, valueSize, valueRead);
        // handleValue returns nothing, so a limit reached while it was showing or collecting is
        // noticed here.
        if (header.limitReached()) return header.stopAtLimit();
    }
    return true;
}

// Returns true for a sub-heap that is refused but lies in the file, so that readBlock goes on with
// the next entry. False means an error and stops every enclosing block.
bool TV_IFD_CRW::readSubHeap(int64_t start, int64_t length, int64_t offset, uint32_t size, int id, int depth,
                             Walk& walk) {
    const char* name = tagDefinitionCRW(static_cast<uint32_t>(id), true, nameBuf);
    const int64_t childStart = start + offset;
    // A sub-heap lies strictly inside the block that names it: that alone
    // keeps it from leading back to this block or any enclosing one.
    const char* refusal = nullptr;
    // The second test refuses a heap as large as its parent: in a block of 1000 bytes, offset 0
    // with size 1000 fits but is turned down, while size 999 is followed.
    if (!ByteReader::fits(static_cast<uint64_t>(offset), size, static_cast<uint64_t>(length)) ||
        static_cast<int64_t>(size) >= length) {
        refusal = "lies outside its enclosing block";
    } else if (depth + 1 > kMaxHeapDepth) {
        // The root is depth 0, so levels 1 to 8 are followed and a ninth is not.
        refusal = "is nested too deeply";
    } else if (walk.blocks >= kMaxHeapBlocks) {
        // The depth limit alone would still allow very many sibling heaps; this count is shared by
        // the whole tree.
        refusal = "is one heap block too many";
    }
    if (refusal != nullptr) {
        // A refused heap that also runs past the end of the file is treated as a short file and
        // ends the walk.
        if (!ByteReader::fits(static_cast<uint64_t>(childStart), size, static_cast<uint64_t>(header.fileSize)))
            return fail("Read error - file may be short (reading DirStart)");
        header.show("\nWARNING: %s heap block at offset %" PRId64 " %s; not followed.\n", name, childStart,
                    refusal);
        return true;
    }
    // A typed pointer is kept because `next` is a TV_IFD, which has no readBlock. Assigning `next`
    // destroys the sub-heap followed before, so only the last one stays attached. The label was
    // made with this object's nameBuf and the child has its own, so the child's look-ups do not
    // disturb it.
    auto child = std::make_unique<TV_IFD_CRW>(file, errmsg, header);
    TV_IFD_CRW* reader = child.get();
    next = std::move(child);
    return reader->readBlock(childStart, size, name, depth + 1, walk);
}

bool TV_IFD_CRW::readValue(int64_t start, int64_t length, int64_t offset, uint32_t size, uint32_t wanted,
                           const unsigned char*& value) {
    value = nullptr;
    const uint64_t at = static_cast<uint64_t>(start) + static_cast<uint64_t>(offset);
    // The whole recorded size is checked, even when only the first bytes are wanted.
    if (!ByteReader::fits(at, size, static_cast<uint64_t>(header.fileSize)))
        return fail("Read error - file may be short (reading value)");
    if (!ByteReader::fits(static_cast<uint64_t>(offset), size, static_cast<uint64_t>(length)))
        return fail("Bad heap - value lies outside its block");
    if (wanted == 0) return true;
    unsigned char* buffer = header.copyToTmp(nullptr, wanted);
    if (buffer == nullptr) return false;  // "Out of memory" is set
    if (x_fseek(file, static_cast<int64_t>(at), SEEK_SET) != 0)
        return fail("Seek error (for value) - file may be short");
    // Only the bytes really read are charged, not the recorded size.
    if (!header.fitsReadBudget(wanted)) return header.stopAtLimit();
    if (x_fread(buffer, 1, wanted, file) != static_cast<int64_t>(wanted))
        return fail("Read error - file may be short (reading value)");
    // Set last, so after any failure the caller's pointer is still null.
    value = buffer;
    return true;
}

// `size` is the recorded length and serves the listing and item counts; `read` is the number of
// bytes present and bounds the text scans.
void TV_IFD_CRW::handleValue(int id, const unsigned char* value, uint32_t size, uint32_t read) {
    const char* name = tagDefinitionCRW(static_cast<uint32_t>(id), true, nameBuf);
    ByteReader r(value, value != nullptr ? read : 0, header.bigEndian);
    char number[16];
    switch (id) {
    case 0x0805: case 0x080B: case 0x080C: case 0x080D: case 0x0815: case 0x0816: case 0x0817:
        header.show("\t\t%s: %s\n", name, textAt(value, read, 0).c_str());
        break;
    case 0x080A: {
        uint32_t makeEnd = 0;
        const std::string make = textAt(value, read, 0, &makeEnd);
        // For "Canon", a zero byte and the model, makeEnd is 5 and the model starts at 6. Without
        // a zero byte makeEnd equals `read`, and the model comes out empty.
        const std::string model = textAt(value, read, makeEnd + 1);
        header.show("\t\t%s: %s - %s\n", name, make.c_str(), model.c_str());
        header.fields->add("Make", make.c_str(), 0, 0, 0, 0, 0);
        header.fields->add("Model", model.c_str(), 0, 0, 0, 0, 0);
        break;
    }
    case 0x0810: {
        const std::string artist = textAt(value, read, 0);
        header.show("\t\t%s: %s\n", name, artist.c_str());
        header.fields->add("Artist", artist.c_str(), 0, 0, 0, 0, 0);
        break;
    }
    case 0x100A: case 0x1010: case 0x1011: case 0x1016: case 0x10AE: case 0x10B4:
        header.show("\t\t%s: %d\n", name, static_cast<int>(r.u16At(0)));
        break;
    case 0x101C:
        std::snprintf(number, sizeof number, "%d", static_cast<int>(r.u16At(0)));
        header.show("\t\t%s: %s\n", name, number);
        header.fields->add("ISOSpeedRatings", number, 0, 0, 0, 0, 0);
        break;
    case 0x1028: case 0x1029:
        header.show("\t\t%s:", name);
        for (uint64_t i = 0; i < 4; ++i) {
            header.show(" %d", static_cast<int>(r.u16At(2 * i)));
            // The second number is the focal length, so values 2, 50, 907, 605 print as "2 50mm
            // 907 605". It is the same number, at byte 2, that is collected below.
            if (id == 0x1029 && i == 1) header.show("mm");
        }
        header.show("\n");
        if (id == 0x1029) {
            std::snprintf(number, sizeof number, "%d", static_cast<int>(r.u16At(2)));
            header.fields->add("FocalLength", number, 0, 0, 0, 0, 0);
        }
        break;
    case 0x102A: case 0x102D: case 0x1031:
        header.show("\t\t%s (size=%d):\n", name, static_cast<int>(size));
        // An odd last byte is dropped. The limit of 256 items matches the 512 bytes
        // crwValueBytesUsed asks for, so the two must change together.
        for (uint64_t i = 0; i < size / 2 && i < kMaxListItems; ++i) {
            const char* item = id == 0x102A   ? nameAt(kShotInfoNames, i)
                               : id == 0x102D ? nameAt(kCameraSettingsNames, i)
                                              : nameAt(kSensorInfoNames, i);
            // The items are signed 16-bit numbers; going through int16_t shows 0xFFE0 as -32
            // instead of 65504.
            header.show("\t\t\t%s: %d\n", item, static_cast<int>(static_cast<int16_t>(r.u16At(2 * i))));
        }
        break;
    case 0x1810:
        header.show("\t\t%s (size=%d):\n", name, static_cast<int>(size));
        // These items are 32 bits wide, so 256 of them need the 1024 bytes allowed for this tag.
        for (uint64_t i = 0; i < size / 4 && i < kMaxListItems; ++i)
            header.show("\t\t\t%s: %d\n", nameAt(kImageInfoNames, i), static_cast<int>(r.u32At(4 * i)));
        break;
    case 0x102C: case 0x1030: case 0x1033: case 0x1038: case 0x1039: case 0x1093: case 0x10A8: case 0x10A9:
    case 0x10AA: case 0x10B5: case 0x10C0: case 0x10C1: case 0x1813: case 0x1818: case 0x1835:
        header.show("\t\t%s (size=%d):\n", name, static_cast<int>(size));
        break;
    case 0x1803: case 0x1804: case 0x1806: case 0x1807: case 0x180B: case 0x1814: case 0x1817: case 0x1834:
    case 0x183B:
        header.show("\t\t%s: %d\n", name, static_cast<int>(r.u32At(0)));
        break;
    case 0x180E: {
        // The camera's clock time, stored as if it were UTC.
        const time_t seconds = static_cast<time_t>(r.u32At(0));
        struct tm calendar {};
        char text[32] = "";
        // If the conversion fails, the text stays empty and is shown and collected that way. A
        // stored 86400 gives "1970:01:02 00:00:00".
        if (gmtime_r(&seconds, &calendar) != nullptr)
            std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &calendar);
        header.show("\t\t%s:\n", name);
        header.show("\t\t\tDateTimeOriginal: %s\n", text);
        header.show("\t\t\tTimeZoneCode: %d\n", static_cast<int>(r.u32At(4)));
        header.show("\t\t\tTimeZoneInfo: %u\n", static_cast<unsigned>(r.u32At(8)));
        header.fields->add("DateTimeOriginal", text, 0, 0, 0, 0, 0);
        break;
    }
    // Other tags leave no line in the listing, though the extent of their heap values has been
    // checked.
    default:
        break;
    }
}
