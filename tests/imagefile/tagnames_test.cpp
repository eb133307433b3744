#include "share/imagefile/tagnames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Counts up to the row whose text is null, which ends a table and is not counted itself. A table
// without that row would be read past its end.
std::size_t rowCount(const TagDef *rows) {
    std::size_t n = 0;
    while (rows[n].text != nullptr)
        ++n;
    return n;
}

// A row lost or doubled while the tables are edited shows here first.
TEST(TagNames, TablesHoldEveryRow) {
    EXPECT_EQ(rowCount(tag_def), 242u);
    EXPECT_EQ(rowCount(tag_def_GPS), 31u);
    EXPECT_EQ(rowCount(tag_def_CRW), 60u);
    EXPECT_EQ(rowCount(tag_def_EXIF), 42u);
}

struct NameCase {
    const char *table;
    uint32_t tag;
    // Matters only for a tag without a row: true gives "[Tag 16384]" for 0x4000, false gives
    // "[Unknown tag]". The GPS lookup takes no such flag, so "gps" rows leave it unused.
    bool asNumber;
    const char *expected;
};

const NameCase kNameCases[] = {
    {"main", 306, true, "DateTimeChanged"},  {"main", 34665, true, "Exif IFD"},
    {"main", 33723, true, "IPTC"},           {"main", 41730, true, "CFAPattern?"},
    {"main", 33422, true, "CFAPattern?"},    {"main", 46, true, "RW2preview"},
    {"main", 37399, true, "SensingMethod"},  {"main", 50829, true, "ActiveArea"},
    {"main", 40000, true, "[Tag 40000]"},    {"main", 40000, false, "[Unknown tag]"},
    {"main", 0xFFFFFFFFu, true, "[Tag 4294967295]"},
    {"gps", 0, true, "GPSVersionID"},        {"gps", 30, true, "GPSDifferential"},
    {"gps", 31, true, "[Tag 31]"},           {"gps", 306, true, "[Tag 306]"},
    {"crw", 0x0, true, "NullRecord"},        {"crw", 0x2008, true, "ThumbnailImage"},
    {"crw", 0x1039, true, "?"},              {"crw", 0x300b, true, "ExifInformation"},
    {"crw", 0x4000, false, "[Unknown tag]"}, {"crw", 0x4000, true, "[Tag 16384]"},
};

TEST(TagNames, NamesEveryKindOfTag) {
    for (const NameCase &c : kNameCases) {
        TagNameBuf buf;
        std::string table = c.table;
        // Any table text other than "main" and "gps" goes to the CRW lookup.
        const char *name = table == "main" ? tagDefinition(c.tag, c.asNumber, buf)
                           : table == "gps" ? tagDefinitionGPS(c.tag, buf)
                                            : tagDefinitionCRW(c.tag, c.asNumber, buf);
        ASSERT_NE(name, nullptr) << c.table << " " << c.tag;
        EXPECT_STREQ(name, c.expected) << c.table << " " << c.tag;
    }
}

TEST(TagNames, EachBufferKeepsItsOwnUnknownName) {
    TagNameBuf first, second;
    const char *a = tagDefinition(40001, true, first);
    const char *b = tagDefinition(40002, true, second);
    // Compared only after both calls: with storage shared between them, the first name would now
    // read "[Tag 40002]".
    EXPECT_STREQ(a, "[Tag 40001]");
    EXPECT_STREQ(b, "[Tag 40002]");
}

TEST(TagNames, CollectableNames) {
    EXPECT_STREQ(tagDefinitionEXIF(306), "DateTimeChanged");
    EXPECT_STREQ(tagDefinitionEXIF(167), "Actuations");
    EXPECT_STREQ(tagDefinitionEXIF(37500), "MakerNote");
    EXPECT_EQ(tagDefinitionEXIF(37510), nullptr); // UserComment is not collected
    EXPECT_EQ(tagDefinitionEXIF(34665), nullptr);

    struct {
        const char *name;
        bool valid;
    } cases[] = {{"FNumber", true},  {"fnumber", true},          {"FNumber ", false},
                 {"GPSLatitude", false}, {"", false},            {"camerasERIALnumber", true},
                 {"Actuations", true},   {"DateTime", false},    {"DateTimeChanged", true}};
    for (const auto &c : cases)
        EXPECT_EQ(isCollectableFieldName(c.name), c.valid) << c.name;
    EXPECT_FALSE(isCollectableFieldName(nullptr));
}

} // namespace
