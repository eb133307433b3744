// Maker notes as the reader meets them inside a file's Exif directory.
#include "share/imagefile/TV_TIFF.h"

#include "tests/support/jpeg_builder.h"
#include "tests/support/makernote_builder.h"
#include "tests/support/raw_wrappers.h"
#include "tests/support/tiff_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

using fvtest::Bytes;

// A TIFF whose Exif directory holds `note` as its MakerNote. Most makes give
// the values kept outside their entries offsets from the TIFF header, so the
// note is laid out twice: once to learn where it lands, once with that
// position. Nikon's offsets are the note's own (`offsetsFromTiffHeader` false).
Bytes tiffWithNote(bool bigEndian, const char *make, const char *model, const fvtest::MakerNoteBuilder &note,
                   bool offsetsFromTiffHeader = true) {
    auto build = [&](const Bytes &noteBytes) {
        fvtest::TiffBuilder tiff(bigEndian);
        tiff.ifd0().ascii(271, make).ascii(272, model);
        tiff.ifd0().exif().ascii(36868, "2008:05:01 10:00:00").bytes(37500, noteBytes, fvtest::kUndefined);
        return tiff.build();
    };
    Bytes probe = note.build(0);
    Bytes first = build(probe);
    if (!offsetsFromTiffHeader)
        return first;
    auto at = std::search(first.begin(), first.end(), probe.begin(), probe.end());
    if (at == first.end())
        return {};
    return build(note.build(static_cast<uint64_t>(at - first.begin())));
}

std::map<std::string, std::string> collectedFields(const Bytes &file, std::string *listing = nullptr) {
    fvtest::TempFolder dir;
    std::string path = dir.file("image");
    EXPECT_TRUE(fvtest::writeBytes(path, file));
    TV_TIFF reader;
    std::string text;
    reader.setListingSink([&](std::string_view piece) { text.append(piece); });
    EXPECT_TRUE(reader.open(path.c_str(), true, false, true, false, false)) << reader.errmsg;
    std::map<std::string, std::string> fields;
    reader.fieldStart();
    const char *name, *value;
    int tag, type, val, size, loc;
    while (reader.fieldNext(&name, &value, &tag, &type, &val, &size, &loc))
        if (name != nullptr && fields.count(name) == 0)
            fields[name] = value;
    if (listing != nullptr)
        *listing = text;
    return fields;
}

// The shutter count of a Canon -1D lies outside its entry. Read at the TIFF
// header's start plus its offset, it is right in a JPEG (header at 12), a RAF
// (header at 160) and a bare TIFF alike.
TEST(MakerNoteInFile, CanonShutterCountInEveryContainer) {
    fvtest::MakerNoteBuilder note(fvtest::MakerStyle::Plain, false);
    note.addShorts(0x0093, {0, 2, 50000, 0}).addLong(0x000c, 1234567);
    Bytes tiff = tiffWithNote(false, "Canon", "Canon EOS-1D Mark II", note);
    ASSERT_FALSE(tiff.empty());
    fvtest::JpegOptions jpeg;
    jpeg.exifTiff = tiff;
    struct Case {
        const char *name;
        Bytes file;
    } cases[] = {{"tiff", tiff}, {"jpeg", fvtest::buildJpeg(jpeg)}, {"raf", fvtest::wrapRaf(tiff)},
                 {"mrw", fvtest::wrapMrw(tiff)}};
    for (const Case &c : cases) {
        std::string listing;
        auto fields = collectedFields(c.file, &listing);
        EXPECT_EQ(fields["Actuations"], "181072") << c.name;
        EXPECT_EQ(fields["CameraSerialNumber"], "1234567") << c.name;
        EXPECT_NE(listing.find("\n\tMaker Notes for Canon\n"), std::string::npos) << c.name;
    }
}

TEST(MakerNoteInFile, NikonNoteInABigEndianFile) {
    fvtest::MakerNoteBuilder note(fvtest::MakerStyle::NikonV2, false);
    note.addLong(0x00a7, 1234).addAscii(0x00a0, "3012345");
    Bytes tiff = tiffWithNote(true, "NIKON CORPORATION", "NIKON D200", note, false);
    auto fields = collectedFields(tiff);
    EXPECT_EQ(fields["Actuations"], "1234");
    EXPECT_EQ(fields["CameraSerialNumber"], "3012345");
}

TEST(MakerNoteInFile, UnknownMakeStillGivesActuations) {
    fvtest::MakerNoteBuilder note(fvtest::MakerStyle::Plain, false);
    note.addShorts(1, {1});
    std::string listing;
    auto fields = collectedFields(tiffWithNote(false, "Kodak", "DCS", note), &listing);
    EXPECT_EQ(fields["Actuations"], "0");
    EXPECT_EQ(fields.count("CameraSerialNumber"), 0u);
    EXPECT_NE(listing.find("\t\t[Can't interpret Maker Notes.]\n"), std::string::npos);
}


// Values outside their entries are read where the make counts their offsets
// from: Fujifilm notes (and every note behind the FUJIFILM signature) and
// Nikon's from the note, the others from the TIFF header. Texts and rationals
// alike.
TEST(MakerNoteInFile, TextsAndRationalsAreReadAtTheMakesOwnBase) {
    struct Case {
        const char *make;
        fvtest::MakerStyle style;
        bool offsetsFromTiffHeader;
        uint16_t textTag, rationalTag;
        const char *textName, *rationalName;
    } cases[] = {
        {"FUJIFILM", fvtest::MakerStyle::Fujifilm, false, 0x1000, 0x1011, "FujiQuality", "FujiFlashStrength"},
        {"LEICA", fvtest::MakerStyle::Fujifilm, false, 0x1000, 0x1011, "FujiQuality", "FujiFlashStrength"},
        {"NIKON CORPORATION", fvtest::MakerStyle::NikonV2, false, 0x00a0, 0x0086, "NikonSerial", "NikonDigiZoom"},
        {"OLYMPUS OPTICAL CO.,LTD", fvtest::MakerStyle::Olympus, true, 0x0207, 0x0204, "FirmwareVer",
         "OlympusDigiZoom"},
        {"SANYO Electric Co.,Ltd.", fvtest::MakerStyle::Sanyo, true, 0x0207, 0x0204, "SanyoFirmware",
         "SanyoDigiZoom"},
        {"CASIO COMPUTER CO.,LTD", fvtest::MakerStyle::Plain, true, 0x0001, 0x000a, "CasioRecord", "CasioDZoom"},
    };
    for (const Case &c : cases) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(c.make) + (big ? " MM" : " II"));
            fvtest::MakerNoteBuilder note(c.style, big);
            if (c.textTag < c.rationalTag)
                note.addAscii(c.textTag, "NORMAL ").addRational(c.rationalTag, 3, 2);
            else
                note.addRational(c.rationalTag, 3, 2).addAscii(c.textTag, "NORMAL ");
            Bytes tiff = tiffWithNote(big, c.make, "Model", note, c.offsetsFromTiffHeader);
            ASSERT_FALSE(tiff.empty());
            std::string listing;
            collectedFields(tiff, &listing);
            EXPECT_NE(listing.find(std::string("\t\t") + c.textName + ": NORMAL \n"), std::string::npos) << listing;
            EXPECT_NE(listing.find(std::string("\t\t") + c.rationalName + ": 1.5\n"), std::string::npos) << listing;
        }
    }
}

} // namespace
