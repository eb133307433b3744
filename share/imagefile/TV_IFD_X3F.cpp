/*
 * Lists the section directory of an X3F file and collects camera details from its property
 * section. readAll steps through the directory and only notes where the PROP section lies;
 * readProperties then loads the offset table and the characters as one block, and collect turns
 * known names into fields. The property section is read after the directory loop because the
 * entries are taken from the current file position, which a seek would move. The methods share the
 * header's listing, limits, temporary buffer and fields, and report errors through errmsg.
 */
#include "share/imagefile/TV_IFD_X3F.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "share/imagefile/TV_Header.h"
#include "share/imagefile/bytereader.h"

namespace {

constexpr size_t kDirectoryHeaderSize = 12;
constexpr size_t kEntrySize = 12;
constexpr size_t kPropHeaderSize = 24;

// Pairs a property name of the file with the field it is collected as.
struct PropertyField {
    const char* property;
    const char* field;
};

constexpr PropertyField kPropertyFields[] = {
    {"CAMMANUF", "Make"},        {"CAMMODEL", "Model"},        {"ISO", "ISOSpeedRatings"},
    {"FIRMVERS", "Software"},    {"SH_DESC", "ShutterSpeedValue"}, {"AP_DESC", "FNumber"},
    {"FLENGTH", "FocalLength"},  {"WB_DESC", "WhiteBalance"},  {"FLASH", "Flash"},
};

// A text of the character data: from character `offset` up to a zero
// character or the end of the data, each character's low byte, at most
// kMaxText characters kept.
std::string textAt(ByteReader& chars, uint64_t offset) {
    // Offsets count 16-bit characters, so character 5 starts at byte 10. Unlike a text with
    // another one packed behind it, nothing here needs the true end, so the loop may stop as soon
    // as the text is full.
    std::string text;
    for (uint64_t at = 2 * offset; ByteReader::fits(at, 2, chars.size()); at += 2) {
        const uint16_t c = chars.u16At(at);
        if (c == 0 || text.size() == TV_IFD_X3F::kMaxText) break;
        text += static_cast<char>(c & 0xFF);
    }
    return text;
}

}  // namespace

std::unique_ptr<TV_IFD> TV_makeX3FDirectory(X_FILE* file, const char*& errmsg, TV_Header& header) {
    return std::make_unique<TV_IFD_X3F>(file, errmsg, header);
}

// Keeps the pointer and not a copy, so the message has to be a literal or live as long.
bool TV_IFD_X3F::fail(const char* message) {
    errmsg = message;
    return false;
}

bool TV_IFD_X3F::read(int64_t) {
    header.show("TV_IFD_X3F::read not supported\n");
    return fail("TV_IFD_X3F::read not supported");
}

// The label and the three flags are unnamed because this reader behaves the same whatever they
// are.
bool TV_IFD_X3F::readAll(int64_t offset, const char*, bool, bool, bool) {
    header.show("Directoryoffset = %d\n", static_cast<int>(offset));
    if (offset < 0 || offset > header.fileSize || x_fseek(file, offset, SEEK_SET) != 0)
        return fail("Seek error (Directory) - file may be short");
    unsigned char head[kDirectoryHeaderSize];
    if (x_fread(head, 1, sizeof head, file) != static_cast<int64_t>(sizeof head))
        return fail("Read error - file may be short (reading directory header)");
    ByteReader h(head, sizeof head, header.bigEndian);
    // The count is taken as signed, so 0xFFFFFFFF becomes -1, the loop is skipped and the
    // directory counts as empty. Nothing is allocated from it; a count too large for the file ends
    // at the first short read.
    const int count = static_cast<int32_t>(h.u32At(8));
    header.show("Directory Section: %c%c%c%c\n", head[0], head[1], head[2], head[3]);
    header.show("Number of Entries: %d\n", count);

    int64_t propOffset = -1;
    int64_t propLength = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char entry[kEntrySize];
        if (x_fread(entry, 1, sizeof entry, file) != static_cast<int64_t>(sizeof entry))
            return fail("Read error - file may be short (reading directory entry)");
        ByteReader e(entry, sizeof entry, header.bigEndian);
        const uint32_t sectionOffset = e.u32At(0);
        const uint32_t sectionLength = e.u32At(4);
        // The fifth byte ends the four-character type so that it can be printed as a string.
        char type[5] = {static_cast<char>(entry[8]), static_cast<char>(entry[9]), static_cast<char>(entry[10]),
                        static_cast<char>(entry[11]), 0};
        header.show("Entry %d: offset: %u; length: %u; type: %s\n", i, sectionOffset, sectionLength, type);
        if (std::memcmp(type, "PROP", 4) == 0) {
            // A later PROP entry replaces an earlier one. Offsets or lengths of 2^31 and more turn
            // negative here and are treated below as if there were no such section.
            propOffset = static_cast<int32_t>(sectionOffset);
            propLength = static_cast<int32_t>(sectionLength);
        }
    }
    // A file without properties is not an error.
    if (propOffset < 0 || propLength <= 0) return true;
    return readProperties(propOffset);
}

bool TV_IFD_X3F::readProperties(int64_t offset) {
    // The caller has already ruled out a negative offset, so only the upper end is tested.
    if (offset > header.fileSize || x_fseek(file, offset, SEEK_SET) != 0)
        return fail("Seek error (PROP section) - file may be short");
    unsigned char head[kPropHeaderSize];
    if (x_fread(head, 1, sizeof head, file) != static_cast<int64_t>(sizeof head))
        return fail("Read error - file may be short (reading PROP header)");
    ByteReader h(head, sizeof head, header.bigEndian);
    // Widened to 64 bits before multiplying: two 32-bit counts times 8 and 2 stay far below
    // overflow.
    const uint64_t properties = h.u32At(8);
    const uint64_t characters = h.u32At(20);
    const uint64_t tableSize = 8 * properties;
    // With 3 properties and 40 characters the table takes 24 bytes and the text 80, so the block
    // is 104 bytes and the text begins at byte 24.
    const uint64_t blockSize = tableSize + 2 * characters;
    // Checked against the file before anything is allocated for it.
    if (!ByteReader::fits(static_cast<uint64_t>(offset) + kPropHeaderSize, blockSize,
                          static_cast<uint64_t>(header.fileSize)))
        return fail("Read error - file may be short (reading PROP data)");
    if (!header.fitsReadBudget(blockSize)) return header.stopAtLimit();
    unsigned char* block = header.copyToTmp(nullptr, static_cast<size_t>(blockSize));
    // A null buffer is a failure only if bytes were wanted; an empty section passes through.
    if (block == nullptr && blockSize > 0) return false;  // "Out of memory" is set
    if (blockSize > 0 && x_fread(block, 1, static_cast<size_t>(blockSize), file) != static_cast<int64_t>(blockSize))
        return fail("Read error - file may be short (reading PROP data)");
    header.show("Number of Properties: %d; Property Table Size = %d; Block Size = %d\n",
                static_cast<int>(properties), static_cast<int>(tableSize), static_cast<int>(blockSize));

    ByteReader table(block, tableSize, header.bigEndian);
    // The characters follow the table directly. The test avoids computing an address from a null
    // block.
    ByteReader chars(blockSize > 0 ? block + tableSize : nullptr, 2 * characters, header.bigEndian);
    for (uint64_t i = 0; i < properties; ++i) {
        // Each table row is eight bytes, the name's offset and then the value's, both counted in
        // characters; the listing doubles them to show bytes.
        const uint32_t nameOffset = table.u32At(8 * i);
        const uint32_t valueOffset = table.u32At(8 * i + 4);
        header.show("Property %d: name offset %d; value offset %d\n", static_cast<int>(i),
                    static_cast<int>(2 * nameOffset), static_cast<int>(2 * valueOffset));
        // One bad row costs only that property; the loop goes on with the others.
        if (nameOffset >= characters || valueOffset >= characters) {
            header.show("\tlies outside the property data; skipped\n");
            continue;
        }
        const std::string name = textAt(chars, nameOffset);
        const std::string value = textAt(chars, valueOffset);
        header.show("\t%s = %s\n", name.c_str(), value.c_str());
        collect(name, value);
        // Checked after each property, as collect has no result to report a limit with.
        if (header.limitReached()) return header.stopAtLimit();
    }
    return true;
}

void TV_IFD_X3F::collect(const std::string& name, const std::string& value) {
    for (const PropertyField& p : kPropertyFields) {
        // Names are compared without regard to case, and the first match ends the search.
        if (strcasecmp(p.property, name.c_str()) == 0) {
            header.fields->add(p.field, value.c_str(), 0, 0, 0, 0, 0);
            return;
        }
    }
    if (strcasecmp("TIME", name.c_str()) != 0) return;
    // Seconds since 1970 of the camera's clock, shown without any zone shift.
    const time_t seconds = static_cast<time_t>(std::strtoll(value.c_str(), nullptr, 10));
    struct tm calendar {};
    char text[32];
    // If either step fails, neither date field is added. The value 86400 becomes 19700102_000000,
    // and both fields get that same text.
    if (gmtime_r(&seconds, &calendar) == nullptr ||
        std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &calendar) == 0)
        return;
    header.fields->add("DateTimeOriginal", text, 0, 0, 0, 0, 0);
    header.fields->add("DateTimeDigitized", text, 0, 0, 0, 0, 0);
}
