// The collected fields: which entries become fields, with what text and
// facts, and the maker-note fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "share/imagefile/TV_TIFF.h"
#include "tests/support/reader_probe.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/makernote_builder.h"
#include "tests/support/tiff_builder.h"

namespace {

using fvtest::Bytes;
using fvtest::OpenFlags;
using fvtest::ReaderProbe;
using fvtest::TiffBuilder;

// One collected field with its texts copied, so a list of these can be kept and compared after the
// reader moves on to the next field or opens the file again.
struct Field {
    std::string name;  // "" for a field without a name
    std::string value;
    // In these tests loc is 1 for an entry of IFD0, 2 for one of the Exif directory and 0 for a
    // value drawn out of the maker note. val is the offset of a value stored outside its entry.
    int tag, type, val, size, loc;
};

// Walks the reader's fields from the beginning: fieldStart has to come before the first fieldNext,
// and fieldNext returns false when no field is left. Calling this again gives the same list
// without opening the file again.
std::vector<Field> fieldsOf(TV_TIFF& reader) {
    std::vector<Field> out;
    reader.fieldStart();
    const char* name = nullptr;
    const char* value = nullptr;
    Field f{};
    while (reader.fieldNext(&name, &value, &f.tag, &f.type, &f.val, &f.size, &f.loc)) {
        // A field can come without a name, as uncollectable tags do under collectAll; a
        // std::string cannot be assigned from null, so that becomes "".
        f.name = name != nullptr ? name : "";
        f.value = value;
        out.push_back(f);
    }
    return out;
}

// Builds a bare TIFF with the directories of a camera JPEG's Exif block. Collectable tags stand
// among uncollectable ones (270, 282, the SubIFD and GPS pointers, 37510), so a test can tell
// which are left out and which are taken.
Bytes jpegLikeTiff(bool big) {
    TiffBuilder b(big);
    auto& d = b.ifd0();
    d.ascii(271, "NIKON CORPORATION").ascii(272, "NIKON D3").rationals(282, {{300, 1}});
    d.ascii(306, "2021:07:08 09:10:11").ascii(270, "a description");
    d.subIFD().shortValue(256, 10);
    auto& exif = d.exif();
    exif.rationals(33434, {{1, 200}}).rationals(33437, {{28, 10}}).shorts(34855, {100, 200});
    exif.ascii(36867, "2021:07:08 09:10:11").bytes(37510, {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'h', 'i'}, fvtest::kUndefined);
    d.gps().ascii(1, "N");
    d.next().shortValue(256, 160);
    return b.build();
}

// Without collectAll, just the entries with a collectable name become fields, those of IFD0 ahead
// of those of the Exif directory. The indices into f below follow the order of the names checked
// first.
TEST(ReaderFields, CollectableFieldsComeInFileOrder) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        ReaderProbe probe(jpegLikeTiff(big));
        ASSERT_TRUE(probe.open({.collect = true})) << probe.reader().errmsg;
        std::vector<Field> f = fieldsOf(probe.reader());
        std::vector<std::string> names;
        for (const Field& x : f) names.push_back(x.name);
        EXPECT_EQ((std::vector<std::string>{"Make", "Model", "DateTimeChanged", "ExposureTime", "FNumber",
                                            "ISOSpeedRatings", "DateTimeOriginal"}),
                  names);
        EXPECT_EQ("NIKON CORPORATION", f[0].value);
        EXPECT_EQ(1, f[0].loc);
        EXPECT_EQ(2, f[0].type);
        // Size is in bytes and includes the closing NUL: 17 characters and 1. The exposure time
        // further down has 8, two 4-byte numbers.
        EXPECT_EQ(18, f[0].size);
        EXPECT_EQ("1/200", f[3].value);
        EXPECT_EQ(2, f[3].loc);
        EXPECT_EQ(8, f[3].size);
        EXPECT_EQ("100 200", f[5].value);
        EXPECT_EQ(-1, f[5].val);  // two SHORTs held in the entry itself
        // Uncollectable tags are not interpreted: no SubIFDs, no GPS
        // directory, no description; the Exif directory is still read.
        EXPECT_EQ(0, probe.first().numSubIFDs);
        EXPECT_FALSE(probe.first().gpsIFD);
        EXPECT_TRUE(probe.first().exifIFD);
        EXPECT_STREQ("", probe.header().ImageDescription);
        // The next directory is read but never collected.
        ASSERT_TRUE(probe.first().next);
        EXPECT_EQ(160, probe.first().next->ImageWidth);

        // A second pass yields the same.
        std::vector<Field> again = fieldsOf(probe.reader());
        // Must stop the test on a mismatch, since the loop below indexes both lists by the size of
        // the first.
        ASSERT_EQ(f.size(), again.size());
        for (size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i].value, again[i].value);
    }
}

// Under collectAll a tag needs no collectable name to become a field, but the limits on
// directories stay: entries of IFD0 and Exif are taken, the GPS directory is read without giving
// fields.
TEST(ReaderFields, CollectAllTakesEveryEntryOfTheFirstAndExifDirectories) {
    ReaderProbe probe(jpegLikeTiff(false));
    ASSERT_TRUE(probe.open({.collect = true, .collectAll = true}));
    std::vector<Field> f = fieldsOf(probe.reader());
    const Field* xres = nullptr;
    const Field* comment = nullptr;
    for (const Field& x : f) {
        if (x.tag == 282) xres = &x;
        if (x.tag == 37510) comment = &x;
        EXPECT_NE(34665, x.tag);  // the Exif pointer is never a field
        EXPECT_NE(1, x.tag);      // nor anything of the GPS directory
    }
    ASSERT_NE(nullptr, xres);
    // Tag 282 has no collectable name, so only its number identifies it.
    EXPECT_EQ("", xres->name);
    EXPECT_EQ(1, xres->loc);
    EXPECT_EQ(8, xres->size);
    EXPECT_EQ("300/1", xres->value);
    // The value lies elsewhere: val is its offset, and the bytes there are it.
    const Bytes& b = probe.bytes();
    // Keeps the two byte reads below inside the file: the whole 8-byte rational has to fit behind
    // the offset.
    ASSERT_LE(static_cast<size_t>(xres->val) + 8, b.size());
    // The low half of the little-endian numerator: 300 is 0x012C, stored as 0x2C, 0x01, so 44 + (1
    // << 8) = 300.
    EXPECT_EQ(300, b[static_cast<size_t>(xres->val)] | (b[static_cast<size_t>(xres->val) + 1] << 8));
    ASSERT_NE(nullptr, comment);
    EXPECT_EQ(2, comment->loc);
    // With collectAll the uncollectable tags are interpreted again.
    EXPECT_EQ(1, probe.first().numSubIFDs);
    EXPECT_TRUE(probe.first().gpsIFD);
    EXPECT_STREQ("a description", probe.header().ImageDescription);

    // The counterpart: the same bytes opened without collectAll must not give tag 37510, which
    // shows that the flag alone brought it in.
    ReaderProbe plain(jpegLikeTiff(false));
    ASSERT_TRUE(plain.open({.collect = true}));
    for (const Field& x : fieldsOf(plain.reader())) EXPECT_NE(37510, x.tag);
}

// A name is matched whole and without regard to case: "fnumber" passes, while a trailing space or
// the mere beginning of a valid name, as "DateTime" is of "DateTimeChanged", does not.
TEST(ReaderFields, ValidFieldNames) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {{"FNumber", true},     {"fnumber", true},     {"FNumber ", false}, {"GPSLatitude", false},
                 {"Actuations", true}, {"DateTime", false},   {"DateTimeChanged", true}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(c.valid, TV_TIFF::isValidField(c.name)) << c.name;
}

// A maker note yields an Actuations field even when no count can be read from it; the value is
// then "0". Here the make is unknown and the note ends right after its signature and version
// bytes.
TEST(ReaderFields, MakerNoteGivesActuationsEvenWithoutACount) {
    TiffBuilder b(false);
    b.ifd0().ascii(271, "Unknown Maker");
    b.ifd0().exif().bytes(37500, {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0}, fvtest::kUndefined);
    ReaderProbe probe(b.build());
    ASSERT_TRUE(probe.open({.collect = true}));
    std::vector<Field> f = fieldsOf(probe.reader());
    ASSERT_EQ(3u, f.size());
    EXPECT_EQ("MakerNote", f[1].name);
    // The note's own field lists its bytes as decimal numbers: 'N' is 78, 'i' is 105.
    EXPECT_EQ("78 105 107 111 110 0 2 16 0 0", f[1].value);
    EXPECT_EQ("Actuations", f[2].name);
    EXPECT_EQ("0", f[2].value);
    // Actuations has no entry of its own, so it carries the tag and size of the whole maker note;
    // loc 0 tells it apart from the MakerNote field.
    EXPECT_EQ(37500, f[2].tag);
    EXPECT_EQ(0, f[2].loc);
    EXPECT_EQ(10, f[2].size);
    EXPECT_NE(std::string::npos, probe.listing().find("\tMakerNoteBase: "));

    ASSERT_TRUE(probe.open({.collect = true, .skipMakerNote = true}));
    // Only Make remains: skipping the note drops both the MakerNote field and the Actuations
    // derived from it. It also shows that a second open starts a new list rather than adding to
    // the first.
    EXPECT_EQ(1u, fieldsOf(probe.reader()).size());
    EXPECT_NE(std::string::npos, probe.listing().find("\tMakerNote: [not shown]\n"));
}

// The preview offset in the note counts from the note's base, not from the start of the file, so
// the reader has to add makerNoteBase: the stored 4 becomes 4 + makerNoteBase. The length, 2, is
// taken as it stands.
TEST(ReaderFields, MakerNoteGivesItsPreviewPositionFromTheNoteStart) {
    TiffBuilder b(false);
    b.ifd0().ascii(271, "OLYMPUS CORPORATION");
    const Bytes note =
        fvtest::MakerNoteBuilder(fvtest::MakerStyle::Olympus, false).addLong(0x0101, 4).addLong(0x0102, 2).build();
    b.ifd0().exif().bytes(37500, note, fvtest::kUndefined);
    ReaderProbe probe(b.build());
    ASSERT_TRUE(probe.open({.collect = true}));
    EXPECT_NE(std::string::npos, probe.listing().find("\n\tMaker Notes for OLYMPUS CORPORATION\n"));
    EXPECT_STREQ("0", probe.header().fields->find("Actuations"));
    const TV_IFD& exif = *probe.first().exifIFD;
    EXPECT_EQ(static_cast<int>(note.size()), exif.makerNoteSize);
    EXPECT_EQ(4 + exif.makerNoteBase, probe.header().previewOffset);
    EXPECT_EQ(2, probe.header().previewLength);
}

// A little-endian TIFF with Make and Model in IFD0 and the note as the only Exif entry. The note's
// field therefore comes third, at index 2, with whatever is derived from it behind.
Bytes withMakerNote(const char* make, const char* model, const Bytes& note) {
    TiffBuilder b(false);
    b.ifd0().ascii(271, make).ascii(272, model);
    b.ifd0().exif().bytes(37500, note, fvtest::kUndefined);
    return b.build();
}

TEST(ReaderFields, MakerNoteShutterCountAndSerialBecomeFields) {
    // Canon: a plain directory whose tag 0x0c is the serial number.
    const Bytes canon = {1, 0, 0x0c, 0, 4, 0, 1, 0, 0, 0, 0x4E, 0x61, 0xBC, 0x00, 0, 0, 0, 0};
    // Nikon: its signature, version 2.00, then a TIFF structure of its own
    // whose tag 0xa7 counts the shutter actuations.
    const Bytes nikon = {'N', 'i', 'k', 'o', 'n', 0, 2, 0, 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                         1, 0, 0xa7, 0, 4, 0, 1, 0, 0, 0, 0x92, 0x10, 0, 0, 0, 0, 0, 0};
    // The make decides how a note is interpreted, not the note's signature: the same Nikon bytes
    // give 4242 under the Nikon make and "0" under an unknown one.
    struct Case {
        const char* make;
        Bytes note;
        const char* actuations;
        const char* serial;  // none when the note gives none
    } cases[] = {
        {"Canon", canon, "0", "12345678"},
        {"NIKON CORPORATION", nikon, "4242", nullptr},
        {"Unknown Maker", nikon, "0", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        ReaderProbe probe(withMakerNote(c.make, "Model", c.note));
        ASSERT_TRUE(probe.open({.collect = true})) << probe.reader().errmsg;
        std::vector<Field> f = fieldsOf(probe.reader());
        // Guards the fixed indices below: Make, Model, MakerNote and Actuations are there for each
        // make, and a serial number, if the note has one, follows as the fifth.
        ASSERT_GE(f.size(), 4u);
        EXPECT_EQ("MakerNote", f[2].name);
        EXPECT_EQ("Actuations", f[3].name);
        EXPECT_EQ(c.actuations, f[3].value);
        EXPECT_EQ(37500, f[3].tag);
        EXPECT_EQ(0, f[3].loc);
        EXPECT_EQ(static_cast<int>(c.note.size()), f[3].size);
        if (c.serial != nullptr) {
            ASSERT_EQ(5u, f.size());
            EXPECT_EQ("CameraSerialNumber", f[4].name);
            EXPECT_EQ(c.serial, f[4].value);
        } else {
            EXPECT_EQ(4u, f.size());
        }
        EXPECT_NE(std::string::npos, probe.listing().find(std::string("\n\tMaker Notes for ") + c.make + "\n"));
        EXPECT_EQ(static_cast<int>(c.note.size()), probe.first().exifIFD->makerNoteSize);
    }
}


// A phone JPEG whose ISO entry points far outside the file: that entry is
// skipped with a warning, and the make, model and dates that name the image
// and make its duplicate key are still read.
TEST(ReaderFields, AnEntryOutsideTheFileIsSkippedAndTheOthersCollected) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffBuilder b(big);
        b.ifd0().ascii(271, "HTC").ascii(272, "HTC Desire").ascii(306, "2011:05:01 10:00:00");
        // Four SHORTs take 8 bytes and do not fit the entry's 4-byte value slot, so 0xFEFEFEFE is
        // read as an offset, one far beyond this small file in either byte order.
        b.ifd0().exif()
            .rationals(33434, {{1, 60}})
            .rawEntry(34855, fvtest::kShort, 4, 0xFEFEFEFEu)
            .ascii(36867, "2011:05:01 09:59:58")
            .ascii(36868, "2011:05:01 09:59:58");
        fvtest::JpegOptions jpeg;
        jpeg.exifTiff = b.build();
        ReaderProbe probe(fvtest::buildJpeg(jpeg));
        // As the macro engine opens an image: quick, collecting.
        ASSERT_TRUE(probe.open({.quick = true, .collect = true})) << probe.reader().errmsg;
        const fvtest::NamedFields fields = fvtest::namedFieldsOf(probe.reader());
        const fvtest::NamedFields expected = {{"Make", "HTC"},
                                              {"Model", "HTC Desire"},
                                              {"DateTimeChanged", "2011:05:01 10:00:00"},
                                              {"ExposureTime", "1/60"},
                                              {"DateTimeOriginal", "2011:05:01 09:59:58"},
                                              {"DateTimeDigitized", "2011:05:01 09:59:58"}};
        EXPECT_EQ(expected, fields);
        EXPECT_NE(std::string::npos, probe.listing().find("\tISOSpeedRatings: [value outside the file - not read]\n"))
            << probe.listing();
        char text[200];
        // The Exif time comes before the slash and IFD0's DateTimeChanged after it. The two differ
        // by two seconds here, so a swap would show.
        ASSERT_TRUE(probe.reader().getDateTimeString("x", text, sizeof text)) << probe.reader().errmsg;
        EXPECT_STREQ("2011:05:01 09:59:58/2011:05:01 10:00:00", text);
    }
}

// Some cameras give the Exif, GPS and SubIFD pointers the TIFF type IFD (13);
// they are followed like LONG pointers.
TEST(ReaderFields, PointersOfTypeIfdAreFollowed) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffBuilder b(big);
        b.ifd0().ascii(271, "Maker");
        b.ifd0().subIFD().shortValue(256, 160);
        b.ifd0().exif().ascii(36867, "2020:01:02 03:04:05");
        b.ifd0().gps().ascii(1, "N");
        Bytes tiff = b.build();
        // Retype the three pointer entries of IFD0.
        auto get16 = [&](size_t at) { return big ? (tiff[at] << 8) | tiff[at + 1] : (tiff[at + 1] << 8) | tiff[at]; };
        // The builder puts IFD0 right behind the 8-byte TIFF header; the patching below depends on
        // that.
        const size_t ifd0 = 8;
        int retyped = 0;
        for (int i = 0; i < get16(ifd0); ++i) {
            // A directory is a 2-byte entry count followed by 12-byte entries, so entry 2 starts
            // at 8 + 2 + 24 = 34.
            const size_t entry = ifd0 + 2 + 12 * static_cast<size_t>(i);
            const int tag = get16(entry);
            if (tag == 330 || tag == 34665 || tag == 34853) {
                // The type is the 16-bit number after the tag. 13 fits in one byte, which comes
                // second in a big-endian file and first in a little-endian one.
                tiff[entry + 2] = big ? 0 : 13;
                tiff[entry + 3] = big ? 13 : 0;
                ++retyped;
            }
        }
        // Without this the test could pass on pointers that were still LONG.
        ASSERT_EQ(3, retyped);
        ReaderProbe probe(tiff);
        ASSERT_TRUE(probe.open()) << probe.reader().errmsg;
        EXPECT_TRUE(probe.first().exifIFD);
        EXPECT_TRUE(probe.first().gpsIFD);
        ASSERT_EQ(1, probe.first().numSubIFDs);
        ASSERT_TRUE(probe.first().subIFD[0].dir);
        EXPECT_EQ(160, probe.first().subIFD[0].dir->ImageWidth);
        // The collecting walk must follow a retyped Exif pointer too: DateTimeOriginal can only
        // come from that directory. The SubIFD and GPS entries give no fields, as with LONG
        // pointers.
        ASSERT_TRUE(probe.open({.collect = true})) << probe.reader().errmsg;
        const fvtest::NamedFields fields = fvtest::namedFieldsOf(probe.reader());
        const fvtest::NamedFields expected = {{"Make", "Maker"}, {"DateTimeOriginal", "2020:01:02 03:04:05"}};
        EXPECT_EQ(expected, fields);
    }
}

}  // namespace
