// The directory walk: the listing it produces, how it shows values, and how
// it copes with malformed and hostile structures.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/reader_probe.h"
#include "tests/support/tiff_builder.h"

namespace {

using fvtest::Bytes;
using fvtest::OpenFlags;
using fvtest::ReaderProbe;
using fvtest::TiffBuilder;
using fvtest::TiffDir;

// Pins the whole listing, so any change in wording or order shows here. The walk follows the
// next-directory chain before it enters the Exif directory, although the Exif pointer is an entry
// of IFD0. The closing lines of a directory come after everything below it, which is why the last
// "Number of Sub IFDs" line belongs to IFD0.
TEST(ReaderListing, SmallTiffIsListedInWalkOrder) {
    TiffBuilder b(false);
    auto& d = b.ifd0();
    // The offsets in the expected text follow from the layout. IFD0 takes 2 + 5 * 12 + 4 = 66
    // bytes from offset 8 to 74; "Nikon" with its zero takes 6 and the rational 8, so the Exif
    // directory starts at 88.
    d.longValue(256, 640).ascii(271, "Nikon").shortValue(274, 1).rationals(282, {{300, 1}});
    // This directory ends at 88 + 30 = 118. The single ISO value fits in its entry, and the date
    // with its zero takes 20 bytes, which puts the next directory at 138.
    d.exif().shorts(34855, {200}).ascii(36868, "2020:01:02 03:04:05");
    // One call makes two entries: 513 gets the offset of the bytes and 514 their length. The
    // directory is 2 + 3 * 12 + 4 = 42 bytes long, so the four bytes land at 138 + 42 = 180.
    d.next().shortValue(259, 6).blob(513, {0xFF, 0xD8, 0xFF, 0xD9}, 514);
    ReaderProbe probe(b.build());
    ASSERT_TRUE(probe.open({}, "small.tif")) << probe.reader().errmsg;
    EXPECT_EQ(
        "small.tif\n"
        "Little Endian\n"
        "\nFirst Image File Directory at offset 8 (5 entries)\n"
        "\tImageWidth: 640 \n"
        "\tMake: Nikon\n"
        "\tOrientation: 1 \n"
        "\t\t(Orientation: top left)\n"
        "\tXResolution: 300/1 \n"
        "\tExif IFD: 88 \n"
        "\nNext Image File Directory at offset 138 (3 entries)\n"
        "\tCompression: 6 \n"
        "\t\t(Compression: JPEG)\n"
        "\tJPEGInterchangeFormat: 180 \n"
        "\tJPEGInterchangeFormatLength: 4 \n"
        "\nNext Image File Directory offset is zero\n"
        "\nNumber of Sub IFDs: 0\n"
        "\nEXIF Image File Directory at offset 88 (2 entries)\n"
        "\tISOSpeedRatings: 200 \n"
        "\tDateTimeDigitized: 2020:01:02 03:04:05\n"
        "\nNext Image File Directory offset is zero\n"
        "\nNumber of Sub IFDs: 0\n"
        "\nNumber of Sub IFDs: 0\n",
        probe.listing());
    EXPECT_EQ(640, probe.first().ImageWidth);
    ASSERT_TRUE(probe.first().next);
    EXPECT_EQ(180, probe.first().next->jpegOffset);
    EXPECT_EQ(4, probe.first().next->jpegLength);
}

// Builds the same tree twice and expects equal results from both. Width is given as SHORT and
// length as LONG because the walk takes either type for them.
TEST(ReaderListing, BothByteOrdersGiveTheSameTree) {
    for (bool big : {false, true}) {
        TiffBuilder b(big);
        auto& d = b.ifd0();
        d.shortValue(256, 3000).longValue(257, 2000).shorts(258, {8, 8, 8}).ascii(306, "2001:02:03 04:05:06");
        // The bits 0xFFFFFFFF read as a signed 32-bit number are -1, so this SRATIONAL must be
        // listed as -1/3 and not as 4294967295/3.
        d.rationals(282, {{72, 1}}).rationals(37380, {{0xFFFFFFFF, 3}}, fvtest::kSRational);
        // Orientation sits in the Exif directory here, yet it must reach the header just as it
        // does from IFD0.
        d.exif().shortValue(274, 8);
        // The four version bytes have no byte order of their own and must keep their sequence in
        // both files, while each half of a rational is a 32-bit number that has to be swapped.
        d.gps().bytes(0, {2, 2, 0, 0}).rationals(2, {{51, 1}, {30, 1}, {0, 1}});
        ReaderProbe probe(b.build());
        ASSERT_TRUE(probe.open()) << probe.reader().errmsg;
        SCOPED_TRACE(big ? "MM" : "II");
        EXPECT_EQ(big, probe.header().bigEndian);
        EXPECT_EQ(3000, probe.first().ImageWidth);
        EXPECT_EQ(2000, probe.first().ImageLength);
        EXPECT_EQ(8, probe.first().BitsPerSample[2]);
        EXPECT_STREQ("2001:02:03 04:05:06", probe.header().DateTime);
        EXPECT_EQ(8, probe.header().Orientation);
        ASSERT_TRUE(probe.first().gpsIFD);
        EXPECT_NE(std::string::npos, probe.listing().find("\tGPSVersionID: 2 2 0 0 \n"));
        EXPECT_NE(std::string::npos, probe.listing().find("\tGPSLatitude: 51/1 30/1 0/1 \n"));
        EXPECT_NE(std::string::npos, probe.listing().find(": -1/3 \n"));
    }
}

// Each row builds IFD0 around one entry and states what the walk must make
// of it.
struct WalkCase {
    // Shown in the failure trace together with II or MM, so a broken row can be found.
    const char* name;
    // Runs once for each byte order on a fresh builder, so it must add the same entries every time
    // it is called.
    std::function<void(TiffDir&)> build;
    bool ok;
    const char* error;    // for !ok
    // A bare pointer: text built at run time must be held in a string that outlives the
    // runWalkCases call, as shown201 does.
    const char* listed;   // a text the listing must hold, or none
    // Extra checks on the finished probe. They run after a refused open too, so a row can state
    // what must be left behind by a failure; nullptr means there are none.
    std::function<void(ReaderProbe&)> check;
};

// Runs each row as a little-endian and a big-endian file. The checks are EXPECTs, so one broken
// row does not hide the rows after it. The error text is compared only for rows that should fail,
// but the listing and the row's own check are looked at in either case.
void runWalkCases(const std::vector<WalkCase>& cases, const OpenFlags& flags = {}) {
    for (const WalkCase& c : cases) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (big ? " MM" : " II"));
            TiffBuilder b(big);
            c.build(b.ifd0());
            ReaderProbe probe(b.build());
            EXPECT_EQ(c.ok, probe.open(flags));
            if (!c.ok) {
                EXPECT_STREQ(c.error, probe.reader().errmsg);
            }
            if (c.listed != nullptr) {
                EXPECT_NE(std::string::npos, probe.listing().find(c.listed)) << probe.listing();
            }
            if (c.check) c.check(probe);
        }
    }
}

// Covers how each type is turned into text and where long values are cut: twelve LONGs show eleven
// numbers and then dots. An entry of unknown type 14 is reported and passed over, and tag 40007
// after it must still be read, so a strange type does not end the walk. The last IPTC row claims
// 0x7FFF = 32767 bytes where four remain, and no keyword may be listed from it.
TEST(ReaderWalk, ValuesAreShownByType) {
    const std::string long300(300, 'a');
    // The cut concerns the listing alone: 201 of the 300 characters are shown, then dots, while
    // the header keeps the full text.
    const std::string shown201 = "\tImageDescription: " + std::string(201, 'a') + "...\n";
    runWalkCases({
        {"SSHORT all ones", [](TiffDir& d) { d.shorts(40000, {0xFFFF}, fvtest::kSShort); }, true, nullptr,
         "\t[Tag 40000]: -1 \n", nullptr},
        {"SBYTE 0x80", [](TiffDir& d) { d.bytes(40001, {0x80}, fvtest::kSByte); }, true, nullptr, ": -128 \n", nullptr},
        {"FLOAT one", [](TiffDir& d) { d.floats(40002, {1.0f}); }, true, nullptr, ": 1.000000 \n", nullptr},
        {"DOUBLE", [](TiffDir& d) { d.doubles(40003, {-2.5}); }, true, nullptr, ": -2.500000 \n", nullptr},
        {"RATIONAL 0/0 shown, not divided", [](TiffDir& d) { d.rationals(33434, {{0, 0}}); }, true, nullptr,
         "\tExposureTime: 0/0 \n", nullptr},
        {"ASCII of 300", [&](TiffDir& d) { d.ascii(270, long300); }, true, nullptr,
         shown201.c_str(),
         [](ReaderProbe& p) { EXPECT_EQ(std::string(300, 'a'), p.header().ImageDescription); }},
        {"ASCII unprintable", [](TiffDir& d) { d.ascii(305, std::string("a\tb\x01")); }, true, nullptr,
         "\tSoftware: a?b?\n", nullptr},
        {"LONG of 12", [](TiffDir& d) { d.longs(40004, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); }, true, nullptr,
         ": 1 2 3 4 5 6 7 8 9 10 11 ...\n", nullptr},
        {"no values", [](TiffDir& d) { d.rawEntry(40005, fvtest::kLong, 0, 0); }, true, nullptr, ": [NULL]\n",
         nullptr},
        {"unknown type", [](TiffDir& d) { d.rawEntry(40006, 14, 1, 0).shortValue(40007, 5); }, true, nullptr,
         "Unknown type = 14\n\t[Tag 40007]: 5 \n", nullptr},
        {"IFD type shown as a number", [](TiffDir& d) { d.rawEntry(40008, 13, 1, 77); }, true, nullptr,
         "\t[Tag 40008]: 77 \n", nullptr},
        {"IPTC keyword",
         [](TiffDir& d) {
             // Three datasets, each made of the marker 0x1C, record, dataset, a big-endian 16-bit
             // length and the data. Dataset 0 holds the two bytes 0, 4 and is shown as version 4;
             // dataset 25 holds the four letters of the keyword; dataset 120 is listed by its
             // numbers. These lengths stay big-endian in the II file as well.
             d.bytes(33723, {0x1C, 2, 0, 0, 2, 0, 4, 0x1C, 2, 25, 0, 4, 'A', 'l', 'p', 's', 0x1C, 2, 120, 0, 1, 'x'},
                     fvtest::kUndefined);
         },
         true, nullptr,
         "\t\t\t\tRecord Version = 4\n\t\t\t\tKeyword: Alps\n\t\t\ttag=28 rcd=2 ds=120 count=1\n", nullptr},
        {"IPTC dataset running past its block",
         [](TiffDir& d) { d.bytes(33723, {0x1C, 2, 25, 0x7F, 0xFF, 'A', 'l', 'p', 's'}, fvtest::kUndefined); }, true,
         nullptr, nullptr, [](ReaderProbe& p) { EXPECT_EQ(std::string::npos, p.listing().find("Keyword")); }},
    });
}

// Separates the tags whose wrong type or count ends the open with an error from those that are
// tolerated. Two widths are refused, but two orientations leave the walk running with Orientation
// at -1 and "Unknown" in the listing. With eleven SubIFDs the count stays 0, so a refused list
// leaves no half-filled state.
TEST(ReaderWalk, InterpretedTagsAndTheirFailures) {
    runWalkCases({
        {"SHORT width", [](TiffDir& d) { d.shortValue(256, 4000); }, true, nullptr, nullptr,
         [](ReaderProbe& p) { EXPECT_EQ(4000, p.first().ImageWidth); }},
        {"LONG width", [](TiffDir& d) { d.longValue(256, 4000); }, true, nullptr, nullptr,
         [](ReaderProbe& p) { EXPECT_EQ(4000, p.first().ImageWidth); }},
        {"width of two values", [](TiffDir& d) { d.shorts(256, {1, 2}); }, false, "Tag is missing value", nullptr,
         nullptr},
        {"bits 8 8 8", [](TiffDir& d) { d.shorts(258, {8, 8, 8}); }, true, nullptr, nullptr,
         [](ReaderProbe& p) {
             EXPECT_EQ(8, p.first().BitsPerSample[0]);
             EXPECT_EQ(8, p.first().BitsPerSample[2]);
         }},
        {"bits of four values", [](TiffDir& d) { d.shorts(258, {8, 8, 8, 8}); }, false,
         "BitsPerSample has other than 1 or 3 values", nullptr, nullptr},
        {"bits as LONG", [](TiffDir& d) { d.longs(258, {8, 8, 8}); }, false,
         "BitsPerSample has other than 16-bit values", nullptr, nullptr},
        {"orientation of two", [](TiffDir& d) { d.shorts(274, {1, 1}); }, true, nullptr,
         "\t\t(Orientation: Unknown)\n", [](ReaderProbe& p) { EXPECT_EQ(-1, p.header().Orientation); }},
        {"subfile type", [](TiffDir& d) { d.longValue(254, 1); }, true, nullptr,
         "\t\t(Subfile Type: reduced-resolution version)\n", nullptr},
        {"strip offsets as BYTE", [](TiffDir& d) { d.bytes(273, {1, 2}); }, false, "StripOffsets type not 3 or 4",
         nullptr, nullptr},
        {"Exif pointer as SHORT", [](TiffDir& d) { d.shortValue(34665, 8); }, false,
         "Exif_IFD is not type 4 and/or has more than one value", nullptr, nullptr},
        {"eleven SubIFDs", [](TiffDir& d) { d.longs(330, std::vector<uint32_t>(11, 8)); }, false, "Too many SubIFDs",
         nullptr, [](ReaderProbe& p) { EXPECT_EQ(0, p.first().numSubIFDs); }},
        {"SubIFDs as SHORT", [](TiffDir& d) { d.shortValue(330, 8); }, false,
         "SubIFD offset is not signed 32-bit number (type 4)", nullptr, nullptr},
        {"thumbnail offset as BYTE", [](TiffDir& d) { d.bytes(513, {8}); }, false,
         "JPEGInterchangeFormat type not 3 or 4", nullptr, nullptr},
        {"tags out of order", [](TiffDir& d) { d.shortValue(274, 1).shortValue(256, 10).shortValue(257, 10); }, true,
         nullptr, nullptr, [](ReaderProbe& p) {
             // Both 256 and 257 are lower than the 274 before them, yet the warning is expected
             // once.
             EXPECT_EQ(1u, p.countInListing("\nWARNING: Tags are out of order.\n"));
             // The warning changes nothing about the reading: entries behind it are still
             // interpreted.
             EXPECT_EQ(10, p.first().ImageLength);
         }},
        {"DNG version", [](TiffDir& d) { d.bytes(50706, {1, 4, 0, 0}); }, true, nullptr, "\tDNGVersion: 1 4 0 0 \n",
         [](ReaderProbe& p) { EXPECT_TRUE(p.first().isDNG); }},
    });
}

// Opens one probe twice, first quickly and then in full, so the difference comes from the flag and
// not from the file. The quick walk still has to fill DateTimeDigitized, which lives in the Exif
// directory, but leaves out the next directory and the XMP text.
TEST(ReaderWalk, QuickWalkStopsAfterTheExifDirectory) {
    TiffBuilder b(false);
    auto& d = b.ifd0();
    // Four bytes with no closing zero. The full walk has to add one, because the text is compared
    // as a C string below.
    d.ascii(271, "Make").bytes(700, Bytes{'<', 'x', '/', '>'}, fvtest::kByte);
    d.exif().ascii(36868, "2020:01:02 03:04:05");
    d.next().shortValue(256, 160);
    ReaderProbe probe(b.build());
    ASSERT_TRUE(probe.open({.quick = true}));
    EXPECT_FALSE(probe.first().next);
    EXPECT_FALSE(probe.first().xmp);
    EXPECT_TRUE(probe.first().exifIFD);
    EXPECT_STREQ("2020:01:02 03:04:05", probe.header().DateTimeDigitized);
    // Opening again with the default flags must bring in what the quick walk left out, so first()
    // is asked anew after this call and no earlier result is reused.
    ASSERT_TRUE(probe.open());
    EXPECT_TRUE(probe.first().next);
    ASSERT_TRUE(probe.first().xmp);
    EXPECT_STREQ("<x/>", probe.first().xmp.get());
    EXPECT_NE(std::string::npos, probe.listing().find("\nXMP entry:\n<x/>\n"));
}

// Hostile structures: none may loop, read outside the file, allocate from a
// count it has not checked, or end the process.
TEST(ReaderWalk, HostileStructuresEndSafely) {
    // Nearly all of these rows expect a successful open: a bad pointer or value costs its own
    // directory or entry, is noted in the listing, and the rest is still read. IFD0 lies at offset
    // 8, so a pointer of 8 leads back to it. In the wrapping row, 0xFFFFFFFC + 8 is 4 in 32-bit
    // arithmetic, which would look like an end inside the file; the range check has to be made
    // without that wrap.
    runWalkCases({
        {"next directory is itself", [](TiffDir& d) { d.shortValue(256, 1).nextOffset(8); }, true, nullptr,
         "leads to a directory already read", nullptr},
        {"Exif pointer back to IFD0", [](TiffDir& d) { d.shortValue(256, 1).rawEntry(34665, fvtest::kLong, 1, 8); },
         true, nullptr, "\nWARNING: EXIF Image File Directory offset 8 leads to a directory already read",
         [](ReaderProbe& p) { EXPECT_FALSE(p.first().exifIFD); }},
        {"SubIFD back to IFD0", [](TiffDir& d) { d.shortValue(256, 1).rawEntry(330, fvtest::kLong, 1, 8); }, true,
         nullptr, "Sub Image File Directory offset 8 leads to a directory already read", nullptr},
        {"Exif and GPS the same directory",
         [](TiffDir& d) {
             TiffDir& exif = d.exif();
             // One entry keeps this directory from being empty, since a directory without entries
             // is an error of its own.
             exif.shortValue(1, 1);
             // The sum gives 38 and holds as long as IFD0 has exactly these two pointer entries
             // and no value stored outside them; another entry would move the Exif directory.
             d.rawEntry(34853, fvtest::kLong, 1, 8 + 2 + 2 * 12 + 4);  // where the Exif directory lands
         },
         true, nullptr, "GPS Image File Directory offset 38 leads to a directory already read",
         [](ReaderProbe& p) {
             // The Exif pointer is followed first and gets the directory; the GPS pointer finds it
             // already read and stays empty.
             EXPECT_TRUE(p.first().exifIFD);
             EXPECT_FALSE(p.first().gpsIFD);
         }},
        // 26 bytes that promise 40 MB: nothing is allocated for a value
        // before it is known to lie inside the file.
        {"value far past the end",
         [](TiffDir& d) { d.rawEntry(50714, fvtest::kDouble, 5000000, 0x7FFFFFF0u); }, true, nullptr,
         "\tBlackLevel: [value outside the file - not read]\n\nWARNING: value of 40000000 bytes at offset "
         "2147483632 lies outside the file; entry skipped.\n",
         [](ReaderProbe& p) {
             // Header 8, entry count 2, one entry 12 and next offset 4 make 26 bytes. The entry
             // claims 5000000 doubles of 8 bytes, the 40000000 in the warning.
             EXPECT_EQ(26u, p.bytes().size());
             // A buffer grown before the range check would be far above this bound.
             EXPECT_LE(p.header().scratch.size(), 64u);
         }},
        {"value offset wrapping 32 bits",
         [](TiffDir& d) { d.rawEntry(282, fvtest::kRational, 1, 0xFFFFFFFCu).shortValue(283, 7); }, true, nullptr,
         "\tXResolution: [value outside the file - not read]\n\nWARNING: value of 8 bytes at offset 4294967292 "
         "lies outside the file; entry skipped.\n\tYResolution: 7 \n",
         nullptr},
        {"six million strip offsets", [](TiffDir& d) { d.rawEntry(273, fvtest::kLong, 6000000, 8).shortValue(274, 3); },
         true, nullptr, "\tStripOffsets: [>5000000 values - not displayed]\n", [](ReaderProbe& p) {
             // Count and array must agree: a strip count left at 6000000 beside an empty array
             // would send later users past its end.
             EXPECT_EQ(0, p.first().numStrips);
             EXPECT_TRUE(p.first().stripOffsets.empty());
             // The entry after the oversized one must still be read.
             EXPECT_EQ(3, p.header().Orientation);
         }},
        {"next directory past the end", [](TiffDir& d) { d.shortValue(256, 1).nextOffset(0x40000000); }, true,
         nullptr, "\nWARNING: Next Image File Directory offset 1073741824 lies outside the file; not followed.\n",
         [](ReaderProbe& p) { EXPECT_FALSE(p.first().next); }},
        {"Exif directory at the very end",
         [](TiffDir& d) { d.shortValue(256, 1).rawEntry(34665, fvtest::kLong, 1, 8 + 2 + 24 + 4); }, true, nullptr,
         "\nWARNING: EXIF Image File Directory offset 38 lies outside the file; not followed.\n",
         [](ReaderProbe& p) {
             // Two entries and no outside data make the file 8 + 2 + 24 + 4 = 38 bytes long, so
             // offset 38 is the first byte past the end. This row holds the boundary: an offset
             // equal to the file size counts as outside.
             EXPECT_FALSE(p.first().exifIFD);
             EXPECT_EQ(1, p.first().ImageWidth);
         }},
    });
}

// Every directory here has its own offset, so the check for directories already read cannot stop
// the walk and the cap has to. Reaching it is a warning and not an error: the open succeeds and
// the directories read so far are kept.
TEST(ReaderWalk, DirectoryChainIsCapped) {
    TiffBuilder b(true);
    TiffDir* d = &b.ifd0();
    // Each pass fills the current directory and links a new one behind it, so 150 passes leave 151
    // directories, well above the cap.
    for (int i = 0; i < 150; ++i) {
        d->shortValue(256, static_cast<uint16_t>(i + 1));
        d = &d->next();
    }
    // The last pass ends on a directory that has no entries yet; it gets one so that the chain is
    // valid to its end.
    d->shortValue(256, 999);
    ReaderProbe probe(b.build());
    ASSERT_TRUE(probe.open()) << probe.reader().errmsg;
    // The text matches the headings of first and following directories alike, but not the "offset
    // is zero" lines or the warning, so the count is the number of directories walked.
    EXPECT_EQ(static_cast<size_t>(TV_Header::kMaxDirectories), probe.countInListing(" Image File Directory at offset "));
    EXPECT_EQ(1u, probe.countInListing("WARNING: more than 100 Image File Directories"));
}

// Two failures in the directory itself, which end the open with an error, unlike a bad value or
// pointer inside an entry.
TEST(ReaderWalk, EmptyDirectoryAndShortEntries) {
    // A complete 14-byte file: the 8-byte header pointing to offset 8, an entry count of zero and
    // a next offset of zero. It is refused for the empty directory and not for being short.
    Bytes noEntries = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ReaderProbe empty(noEntries);
    EXPECT_FALSE(empty.open());
    EXPECT_STREQ("Image File Directory has no entries", empty.reader().errmsg);

    Bytes cut = TiffBuilder(false).build();
    TiffBuilder b(false);
    b.ifd0().shortValue(256, 1).shortValue(257, 1);
    cut = b.build();
    // The full file has 38 bytes and this leaves 28: header, count, the whole first entry and half
    // of the second.
    cut.resize(8 + 2 + 12 + 6);  // the second entry is cut short
    ReaderProbe shortEntry(cut);
    EXPECT_FALSE(shortEntry.open());
    EXPECT_STREQ("Read error - file may be short (reading entry)", shortEntry.reader().errmsg);
    EXPECT_EQ(1, shortEntry.first().ImageWidth);  // what was read stays
}

}  // namespace
