// The Sigma X3F section directory and property list: the listing, the
// collected fields, and property blocks that lie about their sizes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "share/imagefile/TV_IFD_X3F.h"
#include "tests/support/reader_probe.h"
#include "tests/support/x3f_builder.h"

namespace {

using fvtest::Bytes;
using fvtest::ReaderProbe;
using fvtest::X3fBuilder;
using fvtest::X3fProperties;

using Fields = fvtest::NamedFields;

Fields fieldsOf(TV_TIFF& reader) { return fvtest::namedFieldsOf(reader); }

// The listing from the section directory on (the header part is the
// reader core's).
std::string directoryListing(const ReaderProbe& probe) {
    const std::string& l = probe.listing();
    const size_t at = l.find("Directoryoffset");
    // Without a section directory the whole listing is returned, so a failed comparison shows what
    // was listed instead of an empty text.
    return at == std::string::npos ? l : l.substr(at);
}

// Follows eleven properties from the file to the listing and on to the collected fields. Names are
// mapped to the field names used for other formats, and TIME fills two of them. BRACKET is listed
// but gives no field, so being listed and being collected are separate matters.
TEST(X3fReader, ListsSectionsAndPropertiesAndCollectsCameraFields) {
    X3fProperties props;
    // TIME counts seconds since 1970: 1199268672 is 2 January 2008, 10:11:12 UTC, and the expected
    // fields hold that time without a shift to the local zone.
    props.add("CAMMANUF", "SIGMA").add("CAMMODEL", "SIGMA DP1").add("ISO", "100").add("TIME", "1199268672");
    props.add("FIRMVERS", "1.02").add("SH_DESC", "1/250").add("AP_DESC", "5.6").add("FLENGTH", "16.6");
    props.add("WB_DESC", "Auto").add("FLASH", "OFF").add("BRACKET", "0");
    X3fBuilder b;
    b.section("IMA2", Bytes(16, 0xAB)).properties(props);
    const Bytes file = b.build();
    ReaderProbe probe(file);
    ASSERT_TRUE(probe.open({.collect = true}, "a.x3f")) << probe.reader().errmsg;
    // Offsets are listed in bytes at two per character. CAMMANUF and its zero take 9 characters,
    // so its value is at 18; SIGMA and its zero take 6 more, so the next name is at 30. The table
    // has 11 * 8 = 88 bytes and the characters 288, together the block size of 376; the section
    // length of 400 is 24 more.
    const std::string expected =
        "Directoryoffset = " + std::to_string(b.directoryOffset()) + "\n" +
        "Directory Section: SECd\nNumber of Entries: 2\n"
        "Entry 0: offset: 232; length: 16; type: IMA2\n"
        "Entry 1: offset: 248; length: 400; type: PROP\n"
        "Number of Properties: 11; Property Table Size = 88; Block Size = 376\n"
        "Property 0: name offset 0; value offset 18\n\tCAMMANUF = SIGMA\n"
        "Property 1: name offset 30; value offset 48\n\tCAMMODEL = SIGMA DP1\n"
        "Property 2: name offset 68; value offset 76\n\tISO = 100\n"
        "Property 3: name offset 84; value offset 94\n\tTIME = 1199268672\n"
        "Property 4: name offset 116; value offset 134\n\tFIRMVERS = 1.02\n"
        "Property 5: name offset 144; value offset 160\n\tSH_DESC = 1/250\n"
        "Property 6: name offset 172; value offset 188\n\tAP_DESC = 5.6\n"
        "Property 7: name offset 196; value offset 212\n\tFLENGTH = 16.6\n"
        "Property 8: name offset 222; value offset 238\n\tWB_DESC = Auto\n"
        "Property 9: name offset 248; value offset 260\n\tFLASH = OFF\n"
        "Property 10: name offset 268; value offset 284\n\tBRACKET = 0\n";
    EXPECT_EQ(expected, directoryListing(probe));
    const Fields fields = {{"Make", "SIGMA"},
                           {"Model", "SIGMA DP1"},
                           {"ISOSpeedRatings", "100"},
                           {"DateTimeOriginal", "20080102_101112"},
                           {"DateTimeDigitized", "20080102_101112"},
                           {"Software", "1.02"},
                           {"ShutterSpeedValue", "1/250"},
                           {"FNumber", "5.6"},
                           {"FocalLength", "16.6"},
                           {"WhiteBalance", "Auto"},
                           {"Flash", "OFF"}};
    EXPECT_EQ(fields, fieldsOf(probe.reader()));
}

// Covers the choice of section and the matching of names. Case is ignored when a name is matched,
// but the listing keeps the spelling of the file. With two property sections the model from the
// later one is the one that remains.
TEST(X3fReader, PropertySectionsAndNames) {
    // Longer than the 199 characters that are kept of a name. The cut must not disturb the value,
    // which is still listed after it.
    const std::string longName(250, 'N');
    struct Case {
        const char* what;
        X3fBuilder file;
        Fields fields;
        std::string inListing;
    } cases[] = {
        {"names in any case", X3fBuilder().properties(X3fProperties().add("cammodel", "dp2").add("Iso", "50")),
         {{"Model", "dp2"}, {"ISOSpeedRatings", "50"}}, "\tcammodel = dp2\n"},
        {"the last of two property sections",
         X3fBuilder()
             .properties(X3fProperties().add("CAMMODEL", "first"))
             .properties(X3fProperties().add("CAMMODEL", "second")),
         {{"Model", "second"}}, "Number of Entries: 2\n"},
        {"no property section", X3fBuilder().section("IMA2", Bytes(8, 1)), {}, "type: IMA2\n"},
        {"a long name cut to 199 characters", X3fBuilder().properties(X3fProperties().add(longName, "v")),
         {}, "\t" + std::string(199, 'N') + " = v\n"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderProbe probe(c.file.build());
        ASSERT_TRUE(probe.open({.collect = true}, "a.x3f")) << probe.reader().errmsg;
        EXPECT_EQ(c.fields, fieldsOf(probe.reader()));
        EXPECT_NE(std::string::npos, probe.listing().find(c.inListing)) << probe.listing();
    }
}

// Each file claims more than it holds, in the property block, the directory or the pointers to
// them. Unlike a bad text offset inside a valid block, these claims make the open fail, and the
// error names the step that could not be read.
TEST(X3fReader, PropertyBlocksThatLieAreReadOnlyInsideTheFile) {
    X3fProperties manyProperties;
    manyProperties.add("ISO", "100");
    // At 8 bytes per table entry the size is 2^33, which is 0 in 32-bit arithmetic. A size
    // computed that way would pass as an empty table, so the error expected below also guards the
    // width of the calculation.
    manyProperties.countField = 0x40000000;  // a table of 8 GiB
    X3fProperties manyCharacters;
    manyCharacters.add("ISO", "100");
    // Changes the stated length and not the characters themselves. At two bytes each the claim is
    // close to 8 GiB.
    manyCharacters.charLengthField = 0xFFFFFFF0u;
    struct Case {
        const char* what;
        Bytes file;
        const char* error;
    } cases[] = {
        {"a property count past the file", X3fBuilder().properties(manyProperties).build(),
         "Read error - file may be short (reading PROP data)"},
        {"a character count past the file", X3fBuilder().properties(manyCharacters).build(),
         "Read error - file may be short (reading PROP data)"},
        {"a directory past the file", X3fBuilder().directoryPointer(0x7FFFFFF0).build(),
         "Seek error (Directory) - file may be short"},
        {"more entries than the file holds", [] {
             X3fBuilder b;
             b.section("IMA2", Bytes(4, 0));
             Bytes f = b.build();
             // Sets the low byte of the entry count, which is 8 bytes into the directory. Nine
             // entries are claimed and one is there, so the reading runs out of file while it
             // looks for the others.
             f[b.directoryOffset() + 8] = 9;
             return f;
         }(),
         "Read error - file may be short (reading directory entry)"},
        {"a property section past the file", [] {
             X3fBuilder b;
             b.properties(X3fProperties().add("ISO", "1"));
             Bytes f = b.build();
             // The first entry starts 12 bytes into the directory with its section offset. Byte 3
             // is the highest one in little-endian order, so 0x70 moves the section to beyond 1.8
             // billion.
             f[b.directoryOffset() + 12 + 3] = 0x70;  // the section's offset
             return f;
         }(),
         "Seek error (PROP section) - file may be short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderProbe probe(c.file);
        EXPECT_FALSE(probe.open({.collect = true}, "a.x3f"));
        EXPECT_STREQ(c.error, probe.reader().errmsg);
    }
}

// Here the block sizes are true and single table entries are wrong. A text that starts outside
// costs that one property, and a text without a closing zero ends with the data, so the open
// succeeds and the good property is kept.
TEST(X3fReader, TextsAreReadOnlyInsideTheCharacterData) {
    X3fProperties props;
    props.add("CAMMODEL", "kept");
    // Table offsets count characters, so 5000 appears in the listing as byte 10000.
    props.table.emplace_back(0, 5000);  // value far past the character data
    // The name offset given here is replaced below, once the position of the name is known. Value
    // offset 0 points at the first text of the data, CAMMODEL, which therefore appears as the
    // value.
    props.table.emplace_back(9, 0);     // name runs on without its zero character
    props.chars.append(u"FLASHON");     // no closing zero: ends at the end of the data
    // Has to follow the append: CAMMODEL and kept take 9 + 5 = 14 characters with their zeros, the
    // total is then 21, and 21 - 7 = 14 is where FLASHON begins.
    props.table.back().first = static_cast<uint32_t>(props.chars.size() - 7);
    ReaderProbe probe(X3fBuilder().properties(props).build());
    ASSERT_TRUE(probe.open({.collect = true}, "a.x3f")) << probe.reader().errmsg;
    EXPECT_NE(std::string::npos, probe.listing().find("Property 1: name offset 0; value offset 10000\n"
                                                      "\tlies outside the property data; skipped\n"));
    EXPECT_NE(std::string::npos, probe.listing().find("\tFLASHON = CAMMODEL\n"));
    // FLASHON is listed but matches no known name; a match on the leading FLASH would add a field
    // here.
    const Fields fields = {{"Model", "kept"}};
    EXPECT_EQ(fields, fieldsOf(probe.reader()));
}

// With all set to false the open must fail with this message, even though the file itself is
// valid.
TEST(X3fReader, ReadingOnlyTheFirstDirectoryIsRefused) {
    ReaderProbe probe(X3fBuilder().properties(X3fProperties().add("ISO", "1")).build());
    EXPECT_FALSE(probe.open({.all = false}, "a.x3f"));
    EXPECT_STREQ("TV_IFD_X3F::read not supported", probe.reader().errmsg);
}

}  // namespace
