/*
 * Builds small synthetic maker notes in memory, runs them through showMakerNotes and compares the
 * listing text and the facts it fills in. Most tests hand over the note alone through show().
 * Where a value lies outside its entry and is counted from the TIFF header, the note is first
 * embedded in a memory file by NoteInFile, and that file's handle and TIFF base go along with it.
 * Rational texts are also checked directly through makerNoteRational. The failure cases matter as
 * much as the readable ones: a bad note must still yield a definite line or an empty fact.
 */
#include "share/imagefile/makernote.h"

#include "share/imagefile/xfile.h"
#include "tests/support/makernote_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fvtest::Bytes;
using fvtest::MakerNoteBuilder;
using fvtest::MakerStyle;

// A maker note placed in a file the way an Exif block places it: the TIFF
// header at `tiffBase`, the note `noteBase` bytes after it.
struct NoteInFile {
    Bytes file;
    Bytes note;
    X_FILE handle;
    int64_t tiffBase;

    // The builder is told `noteBase` so that the offsets it writes count from the TIFF header, not
    // from the note. With the defaults the note starts at file byte 12 + 100 = 112, and a value at
    // offset 130 lies at file byte 142.
    NoteInFile(const MakerNoteBuilder &builder, int64_t base = 12, uint64_t noteBase = 100) : tiffBase(base) {
        note = builder.build(noteBase);
        // The filler is nonzero, so a read that forgets `base` and lands before the note gives
        // 0xEE bytes instead of harmless-looking zeros.
        file.assign(static_cast<std::size_t>(base) + noteBase, 0xEE);
        file.insert(file.end(), note.begin(), note.end());
        // The handle takes the buffer's address and size, so the file must be complete here: a
        // later insert could move the vector's storage.
        x_fmemopen(file.data(), static_cast<int64_t>(file.size()), &handle);
    }
};

struct Listed {
    std::string listing;
    MakerNoteFacts facts;
};

// The defaults stand for a little-endian file with no handle, which is enough when the values fit
// in their entries or are found inside the note. Each call starts with a fresh listing and fresh
// facts, so nothing carries over between cases.
Listed show(const Bytes &note, const char *make, const char *model = "", bool bigEndian = false,
            X_FILE *file = nullptr, int64_t tiffBase = 0) {
    Listed out;
    showMakerNotes(note.data(), note.size(), out.listing, make, model, bigEndian, file, tiffBase, out.facts);
    return out;
}

// Every make's reader finds its directory behind its own signature and names
// the entries of its own table only.
TEST(MakerNotes, EachMakeListsItsOwnTags) {
    // A make may occur with several styles because the note's own signature, not the make alone,
    // picks the layout and the tag table: a LEICA note in Fujifilm style must be listed with Fuji
    // names.
    struct Case {
        const char *make;
        MakerStyle style;
        bool bigEndian;
        uint16_t tag;
        const char *name;
    } cases[] = {
        {"Canon", MakerStyle::Plain, false, 0x0006, "ImageType"},
        {"OLYMPUS IMAGING CORP.", MakerStyle::Olympus, false, 0x0200, "OlympusShootMode"},
        {"OLYMPUS OPTICAL", MakerStyle::Plain, true, 0x0201, "OlympusQuality"},
        {"FUJIFILM", MakerStyle::Fujifilm, true, 0x1001, "FujiSharpness"},
        {"NIKON CORPORATION", MakerStyle::NikonV2, true, 0x0002, "NikonISOUsed"},
        {"NIKON CORPORATION", MakerStyle::NikonV2, false, 0x0083, "NikonLensType"},
        {"NIKON", MakerStyle::NikonV1, false, 0x0004, "NikonColor"},
        {"NIKON", MakerStyle::Plain, false, 0x0092, "NikonHueAdjust"},
        {"CASIO COMPUTER CO.,LTD", MakerStyle::Plain, false, 0x0014, "CasioSensitive"},
        {"CASIO", MakerStyle::CasioQvc, false, 0x3006, "CasioASCII3"},
        {"Minolta Co., Ltd.", MakerStyle::Plain, true, 0x0040, "MinoltaCompImgSz"},
        {"SANYO Electric Co.,Ltd.", MakerStyle::Sanyo, false, 0x0225, "SanyoFlash"},
        {"Asahi Optical Co.,Ltd", MakerStyle::AsahiAoc, true, 0x0019, "AsahiWhiteB"},
        {"PENTAX Corporation", MakerStyle::AsahiAoc, false, 0x0021, "AsahiSharp"},
        {"LEICA", MakerStyle::Leica, false, 0x001f, "LeicaAperture"},
        {"LEICA", MakerStyle::Fujifilm, false, 0x1030, "FujiSlowSync"},
        {"Panasonic", MakerStyle::Panasonic, false, 0x0024, "PanasonicFlashBias"},
        {"SIGMA", MakerStyle::Sigma, false, 0x0016, "SigmaQuality"},
        {"SIGMA", MakerStyle::Foveon, false, 0x0017, "SigmaFirmware"},
    };
    for (const Case &c : cases) {
        MakerNoteBuilder builder(c.style, c.bigEndian);
        // No row's table names tag 0x7777, and the listing is compared whole, so printing anything
        // for it would fail the test. The tag under test holds one SHORT, which fits in the entry
        // and needs no file.
        builder.addShorts(0x7777, {1}).addShorts(c.tag, {7});
        // Minolta wants at least two entries; Asahi without "AOC" at least ten.
        Listed out = show(builder.build(), c.make, "", c.bigEndian);
        std::string expected = "\n\tMaker Notes for " + std::string(c.make) + "\n\t\t" + c.name + ": 7\n\n";
        EXPECT_EQ(out.listing, expected) << c.make << " " << c.name;
        EXPECT_EQ(out.facts.shutterCount, 0) << c.make;
    }
}

TEST(MakerNotes, UnknownOrUnreadableNotesSayWhy) {
    Bytes plain = MakerNoteBuilder(MakerStyle::Plain, false).addShorts(1, {1}).build();
    // Two refusals are told apart: a make that matches no reader gives "Can't interpret", while a
    // known make whose note lacks the expected signature, is cut short or promises too much gives
    // "Error interpreting". The single-byte Canon note cannot even hold the two-byte entry count.
    struct Case {
        const char *make;
        Bytes note;
        const char *line;
    } cases[] = {
        {"Kodak", plain, "[Can't interpret Maker Notes.]"},
        {"", plain, "[Can't interpret Maker Notes.]"},
        {"Panasonic", plain, "[Error interpreting Maker Notes.]"},
        {"SIGMA", plain, "[Error interpreting Maker Notes.]"},
        {"Minolta", Bytes{'+', 'M', 0, 0, 0, 0}, "[Error interpreting Maker Notes.]"},
        {"Minolta", plain, "[Error interpreting Maker Notes.]"}, // one entry is too few
        {"PENTAX", plain, "[Error interpreting Maker Notes.]"},  // fewer than ten entries
        {"NIKON", Bytes{'N', 'i', 'k', 'o', 'n', 0, 3, 0}, "[Error interpreting Maker Notes.]"},
        {"NIKON", Bytes{'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0, 'X', 'X', 0, 42, 0, 0, 0, 8},
         "[Error interpreting Maker Notes.]"},
        {"NIKON", Bytes{'N', 'i', 'k', 'o', 'n', 0, 2, 0x10}, "[Error interpreting Maker Notes.]"},
        {"Canon", Bytes{0x05}, "[Error interpreting Maker Notes.]"},
        {"Canon", Bytes{0x40, 0x00, 1, 0, 3, 0}, "[Error interpreting Maker Notes.]"}, // 64 entries promised
        {"FUJIFILM", Bytes{'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M', 0xF0, 0xFF},
         "[Error interpreting Maker Notes.]"},
    };
    for (const Case &c : cases) {
        Listed out = show(c.note, c.make);
        EXPECT_NE(out.listing.find(c.line), std::string::npos) << c.make << ": " << out.listing;
    }
    // A null make must be accepted and shown as "?" in the heading.
    EXPECT_NE(show(plain, nullptr).listing.find("Maker Notes for ?"), std::string::npos);
}

TEST(MakerNotes, NikonShutterCountAndSerialFromInnerHeader) {
    for (bool big : {true, false}) {
        // The serial takes 11 bytes with its terminator, too many for the entry, yet no file is
        // passed: this style's offsets must be resolved inside the note. The empty text at 0x001d
        // must not displace the serial from 0x00a0.
        Bytes note = MakerNoteBuilder(MakerStyle::NikonV2, big)
                         .addLong(0x00a7, 1234)
                         .addAscii(0x00a0, "NO 3012345")
                         .addAscii(0x001d, "")
                         .build();
        // The file's own order is the other one: the inner header decides.
        Listed out = show(note, "NIKON CORPORATION", "NIKON D200", !big);
        EXPECT_EQ(out.facts.shutterCount, 1234) << big;
        EXPECT_EQ(out.facts.serial, "NO 3012345") << big;
        EXPECT_NE(out.listing.find("\t\tNikonActuations: 1234\n"), std::string::npos) << out.listing;
        EXPECT_NE(out.listing.find("\t\tNikonSerial: NO 3012345\n"), std::string::npos) << out.listing;
    }
}

TEST(MakerNotes, NikonSerialIsCutAndValuesOutsideTheBlockAreEmpty) {
    // The first text has 30 characters. The second claims 40 ASCII bytes at offset 0x0000FF00,
    // which is 65280 in the note's big-endian order.
    Bytes note = MakerNoteBuilder(MakerStyle::NikonV2, true)
                     .addAscii(0x00a0, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123")
                     .add(0x001d, 2, 40, {0x00, 0x00, 0xFF, 0x00}) // offset far outside
                     .build();
    Listed out = show(note, "NIKON", "", true);
    // The fact keeps 24 characters, A to X, of the 30.
    EXPECT_EQ(out.facts.serial, "ABCDEFGHIJKLMNOPQRSTUVWX");
    // An unreachable text is still listed under its name, with nothing after the colon, instead of
    // turning the whole note into an error.
    EXPECT_NE(out.listing.find("\t\tNikonSerial2: \n"), std::string::npos) << out.listing;
}

// Canon keeps values outside their entry at offsets from the TIFF header; in
// a JPEG that header lies 12 bytes into the file.
TEST(MakerNotes, CanonShutterCountIsReadRelativeToTheTiffHeader) {
    struct Case {
        const char *model;
        int64_t tiffBase;
        long shutterCount;
    } cases[] = {
        {"Canon EOS-1D Mark II", 12, 181072},
        {"Canon EOS-1Ds Mark III", 0, 181072},
        {"Canon EOS-1D Mark II", 160, 181072},
        {"Canon EOS 5D", 12, 0}, // only the -1D models count their shutter releases here
    };
    for (const Case &c : cases) {
        MakerNoteBuilder builder(MakerStyle::Plain, false);
        // The count is split over the second and third SHORT, high half first: 2 * 65536 + 50000 =
        // 181072. Four SHORTs need eight bytes, so they lie outside the entry and have to be
        // fetched through the file.
        builder.addShorts(0x0093, {0, 2, 50000, 9}).addLong(0x000c, 1234567);
        NoteInFile in(builder, c.tiffBase);
        Listed out = show(in.note, "Canon", c.model, false, &in.handle, in.tiffBase);
        EXPECT_EQ(out.facts.shutterCount, c.shutterCount) << c.model << " base " << c.tiffBase;
        // The serial is a LONG turned into decimal text, and is expected for every model here, the
        // 5D included.
        EXPECT_EQ(out.facts.serial, "1234567");
        EXPECT_EQ(x_ftell(&in.handle), 0) << "the file position is kept";
    }
}

TEST(MakerNotes, CanonShutterCountOutsideTheFileIsNotRead) {
    MakerNoteBuilder builder(MakerStyle::Plain, false);
    builder.addShorts(0x0093, {0, 2, 50000});
    NoteInFile in(builder, 12);
    Bytes cut(in.file.begin(), in.file.end() - 3); // the value's last bytes are missing
    X_FILE shortFile;
    x_fmemopen(cut.data(), static_cast<int64_t>(cut.size()), &shortFile);
    // The note passed in is still whole; only the file is short. A count of 0 therefore shows that
    // the value is taken from the file and checked against its end, and without a handle the
    // result is the same.
    EXPECT_EQ(show(in.note, "Canon", "EOS-1D", false, &shortFile, 12).facts.shutterCount, 0);
    EXPECT_EQ(show(in.note, "Canon", "EOS-1D", false, nullptr, 12).facts.shutterCount, 0);
}

TEST(MakerNotes, OlympusPreviewPosition) {
    Bytes note = MakerNoteBuilder(MakerStyle::Olympus, false).addLong(0x0101, 5000).addLong(0x0102, 20000).build();
    Listed out = show(note, "OLYMPUS CORPORATION");
    EXPECT_EQ(out.facts.previewOffset, 5000);
    EXPECT_EQ(out.facts.previewLength, 20000);
}

TEST(MakerNotes, ValuesShownByType) {
    // Big-endian order matters for ImageType below: the entry then holds its offset with the high
    // half first, which is 0 in so small a file.
    MakerNoteBuilder builder(MakerStyle::Plain, true);
    // Three bytes fit in the entry. Seven do not, so they are read through the file, and only the
    // first five are shown.
    builder.addBytes(0x0001, {1, 2, 3})
        .addBytes(0x0004, {9, 8, 7, 6, 5, 4, 3})
        .addShorts(0x0006, {10, 20, 30})
        .add(0x0007, 4, 2, {0, 0, 0, 1}) // two LONGs cannot be shown
        .add(0x0008, 12, 1, {0, 0, 0, 0}) // DOUBLE is not interpreted
        .addLong(0x0009, 0xFFFFFFFFu);
    // With a base of 0, offsets from the TIFF header are file positions as they stand.
    NoteInFile in(builder, 0);
    Listed out = show(in.note, "Canon", "", true, &in.handle, in.tiffBase);
    // A single LONG is shown as a signed number, so 0xFFFFFFFF becomes -1.
    const char *lines[] = {"\t\tCanon1Tag: 1 2 3 \n", "\t\tCanon4Tag: 9 8 7 6 5 \n",
                           "\t\tFirmwareVer: [Can't interpret value (TIFF_LONG count = 2).]\n",
                           "\t\tImgNum: [Can't interpret value (type = 12).]\n", "\t\tOwnerName: -1\n"};
    for (const char *line : lines)
        EXPECT_NE(out.listing.find(line), std::string::npos) << line << "\n" << out.listing;
    // Three SHORTs lie outside the entry; the entry's own two halves are shown.
    EXPECT_NE(out.listing.find("\t\tImageType: 0 "), std::string::npos) << out.listing;
}

TEST(MakerNotes, RationalTexts) {
    // A fraction that reduces to a numerator of 1 stays a fraction, as 10/20 gives 1/2; other
    // uneven ones get one decimal, as 7/3 gives 2.3. A zero numerator is tested before a zero
    // denominator, so 0/0 is "0" and not "Infinite".
    struct Case {
        // 64 bits hold both negative values and the full unsigned LONG range, up to 4294967295.
        int64_t num, den;
        const char *text;
    } cases[] = {{10, 20, "1/2"}, {300, 10, "30"},      {1, 300, "1/300"}, {7, 3, "2.3"},   {0, 5, "0"},
                 {5, 0, "Infinite"}, {0, 0, "0"},      {-4, 4, "-1"},     {-7, 3, "-2.3"}, {3, 10, "0.3"},
                 {1, 20, "1/20"},    {4294967295, 1, "4294967295"}};
    for (const Case &c : cases)
        EXPECT_EQ(makerNoteRational(c.num, c.den), c.text) << c.num << "/" << c.den;
}

// Sanyo cameras count the offsets of values outside their entries from the
// TIFF header, rationals included.
TEST(MakerNotes, RationalOffsetMustLeaveEightBytes) {
    MakerNoteBuilder builder(MakerStyle::Sanyo, false);
    // The second entry's offset is 0x7FFFFFF0, or 2147483632, far past the end of the file; it
    // must be reported with that value and not followed.
    builder.addRational(0x0223, 7, 3).add(0x0219, 5, 1, {0xF0, 0xFF, 0xFF, 0x7F});
    NoteInFile in(builder, 12);
    Listed out = show(in.note, "SANYO", "", false, &in.handle, in.tiffBase);
    EXPECT_NE(out.listing.find("\t\tSanyoFocalDist: 2.3\n"), std::string::npos) << out.listing;
    EXPECT_NE(out.listing.find("\t\tSanyoOpticalZoom: [Can't interpret rational value (count = 1; value = "
                               "2147483632; maxlen = "),
              std::string::npos)
        << out.listing;
    EXPECT_EQ(x_ftell(&in.handle), 0) << "the file position is kept";
}

} // namespace
