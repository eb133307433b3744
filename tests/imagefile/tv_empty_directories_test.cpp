// Directories with no entries below IFD0, as phones and cameras write them:
// a GPS directory with location off, an empty Interoperability or maker-note
// directory. An empty directory costs only itself: the walk reads every
// other value, the capture time and the duplicate key with it. Only an IFD0
// without entries leaves nothing to read, and fails the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "share/imagefile/imagehash.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/makernote_builder.h"
#include "tests/support/reader_probe.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tiff_builder.h"

namespace {

using fvtest::Bytes;
using fvtest::OpenFlags;
using fvtest::ReaderProbe;
using fvtest::TiffBuilder;
using fvtest::TiffDir;

const std::string kTaken = "2014:06:01 12:34:56";
const std::string kSubSec = "25";
// The duplicate key's time text of a file with all three times read.
const std::string kTimeText = kTaken + "." + kSubSec;

// The reader's walks: the examine window's, the macro engine's (which names
// the folders) and the duplicate key's.
const OpenFlags kExamine{};
const OpenFlags kMacroEngine{true, true, true, false, false};
const OpenFlags kDuplicateKey{true, true, false, false, false};

// IFD0 and its Exif directory as a phone writes them; `shape` then adds the
// empty directory.
struct Shape {
    const char* name;
    const char* make;
    // Adds the empty directory (and what goes with it) to IFD0 and Exif.
    std::function<void(TiffDir& ifd0, TiffDir& exif)> add;
    // The listing line that names the empty directory ("" when the walk
    // does not list it as a directory).
    const char* label;
    // The duplicate key's time text, and whether the Exif times are read.
    std::string timeText = kTimeText;
    bool exifTimes = true;
    // A listing line that shows a directory after the empty one was read.
    const char* alsoListed = nullptr;
};

Bytes jpegOf(const Shape& shape, bool big) {
    TiffBuilder b(big);
    TiffDir& ifd0 = b.ifd0();
    ifd0.ascii(271, shape.make).ascii(272, "One").ascii(306, kTaken);
    if (shape.exifTimes) {
        TiffDir& exif = ifd0.exif();
        exif.ascii(36867, kTaken).ascii(36868, kTaken).ascii(37522, kSubSec);
        shape.add(ifd0, exif);
    } else {
        TiffDir exifUnused(big);
        shape.add(ifd0, exifUnused);
    }
    fvtest::JpegOptions options;
    options.exifTiff = b.build();
    return fvtest::buildJpeg(options);
}

Bytes emptyMakerNote(fvtest::MakerStyle style, bool big) { return fvtest::MakerNoteBuilder(style, big).build(); }

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> list = {
        {"an empty GPS directory (location off)", "HTC",
         [](TiffDir& ifd0, TiffDir&) { ifd0.gps(); }, "GPS"},
        {"an empty GPS directory whose next-directory link is not 0", "NIKON",
         [](TiffDir& ifd0, TiffDir&) { ifd0.gps().next().ascii(270, "never read"); }, "GPS"},
        {"an empty GPS directory whose next-directory link lies past the end", "NIKON",
         [](TiffDir& ifd0, TiffDir&) { ifd0.gps().nextOffset(0x3A800000u); }, "GPS"},
        {"an empty GPS directory, then a SubIFD", "NIKON",
         [](TiffDir& ifd0, TiffDir&) {
             // Read after the GPS directory, wherever its entry stands.
             ifd0.subIFD().longValue(256, 160).longValue(257, 120);
             ifd0.gps();
         },
         "GPS", kTimeText, true, "\tImageWidth: 160 \n"},
        {"an empty Interoperability directory", "HTC",
         [](TiffDir&, TiffDir& exif) { exif.child(40965); }, ""},
        {"an empty Interoperability directory and an empty GPS directory", "HTC",
         [](TiffDir& ifd0, TiffDir& exif) {
             exif.child(40965);
             ifd0.gps();
         },
         "GPS"},
        {"a Canon maker note with no entries", "Canon",
         [](TiffDir&, TiffDir& exif) {
             exif.bytes(37500, emptyMakerNote(fvtest::MakerStyle::Plain, false), fvtest::kUndefined);
         },
         ""},
        {"a Nikon maker note with no entries", "NIKON CORPORATION",
         [](TiffDir&, TiffDir& exif) {
             exif.bytes(37500, emptyMakerNote(fvtest::MakerStyle::NikonV2, true), fvtest::kUndefined);
         },
         ""},
        {"a maker note with no entries and an empty GPS directory", "Canon",
         [](TiffDir& ifd0, TiffDir& exif) {
             exif.bytes(37500, emptyMakerNote(fvtest::MakerStyle::Plain, false), fvtest::kUndefined);
             ifd0.gps();
         },
         "GPS"},
        {"an empty next directory (IFD1)", "HTC",
         [](TiffDir& ifd0, TiffDir&) { ifd0.next(); }, "Next"},
        {"an empty SubIFD", "NIKON",
         [](TiffDir& ifd0, TiffDir&) { ifd0.subIFD(); }, "Sub"},
        {"an empty SubIFD, then a sound one", "NIKON",
         [](TiffDir& ifd0, TiffDir&) {
             ifd0.subIFD();
             ifd0.subIFD().longValue(256, 160).longValue(257, 120);
         },
         "Sub", kTimeText, true, "\tImageWidth: 160 \n"},
        {"an empty next directory linking on to another", "HTC",
         [](TiffDir& ifd0, TiffDir&) { ifd0.next().next().ascii(270, "never read"); }, "Next"},
        {"an empty Exif directory beside a sound GPS directory", "HTC",
         [](TiffDir& ifd0, TiffDir&) {
             ifd0.exif();
             ifd0.gps().bytes(0, {2, 2, 0, 0});
         },
         "EXIF", "/" + kTaken, false, "\tGPSVersionID: 2 2 0 0 \n"},
    };
    return list;
}

bool hasField(const fvtest::NamedFields& fields, const std::string& name, const std::string& value) {
    return std::find(fields.begin(), fields.end(), std::make_pair(name, value)) != fields.end();
}

TEST(ReaderEmptyDirectories, AnEmptyDirectoryBelowIfd0CostsOnlyItself) {
    TempFolder tmp;
    ImageHash hash;
    for (const Shape& shape : shapes()) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::string(shape.name) + (big ? ", MM" : ", II"));
            const Bytes jpeg = jpegOf(shape, big);
            ReaderProbe probe(jpeg);
            for (const OpenFlags& flags : {kExamine, kMacroEngine, kDuplicateKey}) {
                ASSERT_TRUE(probe.open(flags, "IMAG0001.jpg")) << probe.reader().errmsg << "\n" << probe.listing();
                EXPECT_STREQ(shape.make, probe.header().Make);
                EXPECT_STREQ(kTaken.c_str(), probe.header().DateTime);
                if (shape.exifTimes) {
                    EXPECT_STREQ(kTaken.c_str(), probe.header().DateTimeDigitized);
                    EXPECT_STREQ(kSubSec.c_str(), probe.header().SubSecTimeDigitized);
                }
            }
            // The examine window lists the empty directory as it is, and the
            // walk goes on past it without a warning.
            ASSERT_TRUE(probe.open(kExamine, "IMAG0001.jpg"));
            if (shape.label[0] != '\0') {
                // One directory line says 0 entries, and it is the empty one's.
                EXPECT_EQ(1u, probe.countInListing(" (0 entries)\n")) << probe.listing();
                const std::string& listing = probe.listing();
                const size_t empty = listing.find(" (0 entries)\n");
                const size_t line = empty == std::string::npos ? 0 : listing.rfind('\n', empty);
                const std::string start = std::string("\n") + shape.label + " Image File Directory at offset ";
                EXPECT_EQ(start, listing.substr(line, start.size())) << listing;
            }
            if (shape.alsoListed != nullptr) {
                EXPECT_EQ(1u, probe.countInListing(shape.alsoListed)) << probe.listing();
            }
            EXPECT_EQ(probe.countInListing("\nWARNING: Tags are out of order.\n"), probe.countInListing("WARNING"))
                << probe.listing();
            EXPECT_EQ(0u, probe.countInListing("never read")) << probe.listing();
            EXPECT_EQ(0u, probe.countInListing("has no entries")) << probe.listing();

            // The macro engine has the capture time to name folders with.
            ASSERT_TRUE(probe.open(kMacroEngine, "IMAG0001.jpg"));
            if (shape.exifTimes) {
                EXPECT_TRUE(hasField(fvtest::namedFieldsOf(probe.reader()), "DateTimeOriginal", kTaken));
            }

            // The duplicate key holds the capture time, and is made.
            const std::string path = tmp.file(std::string("IMAG0001") + (big ? "_mm" : "_ii") + ".jpg");
            tmp.write(path.substr(tmp.path().size() + 1), std::string(jpeg.begin(), jpeg.end()));
            char key[300];
            EXPECT_TRUE(hash.GetKeyAndHash(path.c_str(), key, sizeof key, false)) << key;
            const std::string keyText = key;
            const std::string tail = "/" + shape.timeText;
            EXPECT_TRUE(keyText.size() > tail.size() &&
                        keyText.compare(keyText.size() - tail.size(), tail.size(), tail) == 0)
                << keyText;
        }
    }
}

// What the examine window shows of a phone's JPEG with location off.
TEST(ReaderEmptyDirectories, TheListingShowsTheEmptyGpsDirectoryAndGoesOn) {
    TiffBuilder b(false);
    b.ifd0().ascii(271, "HTC").ascii(306, kTaken);
    b.ifd0().exif().ascii(36868, kTaken);
    b.ifd0().gps();
    ReaderProbe probe(b.build());
    ASSERT_TRUE(probe.open({}, "IMAG0001.tif")) << probe.reader().errmsg;
    EXPECT_EQ(
        "IMAG0001.tif\n"
        "Little Endian\n"
        "\nFirst Image File Directory at offset 8 (4 entries)\n"
        "\tMake: HTC\n"
        "\tDateTimeChanged: 2014:06:01 12:34:56\n"
        "\tExif IFD: 82 \n"
        "\tGPS IFD: 120 \n"
        "\nNext Image File Directory offset is zero\n"
        "\nEXIF Image File Directory at offset 82 (1 entries)\n"
        "\tDateTimeDigitized: 2014:06:01 12:34:56\n"
        "\nNext Image File Directory offset is zero\n"
        "\nNumber of Sub IFDs: 0\n"
        "\nGPS Image File Directory at offset 120 (0 entries)\n"
        "\nNumber of Sub IFDs: 0\n",
        probe.listing());
    ASSERT_TRUE(probe.first().exifIFD);
    EXPECT_STREQ(kTaken.c_str(), probe.header().DateTimeDigitized);
}

// IFD0 is where the file begins: without entries there is nothing to read.
TEST(ReaderEmptyDirectories, AnEmptyIfd0StillFailsTheFile) {
    TempFolder tmp;
    ImageHash hash;
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MM" : "II");
        TiffBuilder b(big);
        fvtest::JpegOptions options;
        options.exifTiff = b.build();
        const Bytes jpeg = fvtest::buildJpeg(options);
        ReaderProbe probe(jpeg);
        for (const OpenFlags& flags : {kExamine, kMacroEngine, kDuplicateKey}) {
            EXPECT_FALSE(probe.open(flags, "IMAG0001.jpg")) << probe.listing();
            EXPECT_STREQ("Image File Directory has no entries", probe.reader().errmsg);
        }
        ReaderProbe tiff(b.build());
        EXPECT_FALSE(tiff.open());
        EXPECT_STREQ("Image File Directory has no entries", tiff.reader().errmsg);

        tmp.write("IMAG0001.jpg", std::string(jpeg.begin(), jpeg.end()));
        char key[300];
        EXPECT_FALSE(hash.GetKeyAndHash(tmp.file("IMAG0001.jpg").c_str(), key, sizeof key, false));
        EXPECT_NE(nullptr, std::strstr(key, "/[no exif time]")) << key;
    }
}

}  // namespace
