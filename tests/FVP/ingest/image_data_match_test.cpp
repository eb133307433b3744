// The image data of a copy against its original: the real ExifTool's GPS
// tags leave the picture of a JPEG and of every maker's raw as it was (in a
// raw it moves the sensor data or rewrites the embedded JPEG), while another
// picture never matches, and a file whose picture cannot be found is told
// apart from both.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "share/FVP/ingest/image_data_match.h"
#include "tests/support/camera_raws.h"
#include "tests/support/card_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tiff_builder.h"

namespace {

const char* kExifTool = "/usr/bin/exiftool";

std::string text(const fvtest::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

fvtest::Bytes cameraExif() {
    fvtest::TiffBuilder tiff(true);
    tiff.ifd0().ascii(271, "Nikon").ascii(306, "2024:03:15 10:01:00");
    tiff.ifd0().exif().ascii(36867, "2024:03:15 10:01:00");
    return tiff.build();
}

std::string jpeg(uint32_t seed) {
    fvtest::JpegOptions options;
    options.exifTiff = cameraExif();
    options.seed = seed;
    return text(fvtest::buildJpeg(options));
}

// A raw shaped like a camera's: a small image in IFD0, the large one in a
// SubIFD, the capture time in the Exif directory.
std::string raw(uint8_t fill) {
    fvtest::TiffBuilder tiff(false);
    tiff.ifd0().ascii(271, "Nikon").ascii(272, "D700").ascii(306, "2024:03:15 10:01:00").stripImage(16, 8, 8);
    tiff.ifd0().exif().ascii(36867, "2024:03:15 10:01:00");
    tiff.ifd0().subIFD().stripImage(64, 48, 16, fill);
    return text(tiff.build());
}

const char* kTaken = "2024:03:15 10:01:00";
std::string orf(uint32_t seed) { return fvtest::asText(fvtest::cameraOrf(kTaken, seed)); }
std::string rw2(uint32_t seed) { return fvtest::asText(fvtest::cameraRw2(kTaken, seed)); }
std::string raf(uint32_t seed) { return fvtest::asText(fvtest::cameraRaf(kTaken, seed)); }
std::string mrw(uint32_t seed) { return fvtest::asText(fvtest::cameraMrw(kTaken, seed)); }
std::string x3f(uint32_t seed) { return fvtest::asText(fvtest::cameraX3f(kTaken, seed)); }

bool tagWithExifTool(const std::string& path) {
    const std::string command = std::string(kExifTool) +
                                " -q -m -overwrite_original_in_place -gps:GPSLatitudeRef=N -gps:GPSLatitude=45.5 "
                                "-gps:GPSLongitudeRef=E -gps:GPSLongitude=7.25 '" + path + "'";
    return std::system(command.c_str()) == 0;
}

struct Case {
    const char* what;
    std::string original;
    // Writes folder/copy and returns its bytes ("" on failure).
    std::function<std::string(const std::string& folder)> copy;
    ImageDataMatch expected;
};

const char* nameOf(ImageDataMatch match) {
    switch (match) {
    case ImageDataMatch::Same:
        return "same";
    case ImageDataMatch::Different:
        return "different";
    case ImageDataMatch::Uncomparable:
        return "uncomparable";
    }
    return "?";
}

TEST(ImageDataMatchTest, TaggedCopiesMatchOtherPicturesDoNot) {
    if (access(kExifTool, X_OK) != 0) GTEST_SKIP() << "exiftool is not installed";
    const auto tagged = [](const std::string& original) {
        return [original](const std::string& folder) {
            return fvtest::writeCardFile(folder, "copy", original, 1710496860) && tagWithExifTool(folder + "/copy")
                       ? fvtest::readWholeFile(folder + "/copy")
                       : std::string();
        };
    };
    const auto written = [](const std::string& bytes) {
        return [bytes](const std::string& folder) {
            return fvtest::writeCardFile(folder, "copy", bytes, 1710496860) ? bytes : std::string();
        };
    };
    const auto cutShort = [](const std::string& original, size_t kept) {
        return [original, kept](const std::string& folder) {
            const std::string bytes = original.substr(0, kept);
            return fvtest::writeCardFile(folder, "copy", bytes, 1710496860) ? bytes : std::string();
        };
    };
    constexpr ImageDataMatch same = ImageDataMatch::Same;
    constexpr ImageDataMatch different = ImageDataMatch::Different;
    constexpr ImageDataMatch uncomparable = ImageDataMatch::Uncomparable;
    const Case cases[] = {
        {"JPEG tagged", jpeg(1), tagged(jpeg(1)), same},
        {"JPEG of another picture, tagged", jpeg(1), tagged(jpeg(2)), different},
        {"raw tagged, its strips moved", raw(0x80), tagged(raw(0x80)), same},
        {"raw of another picture, tagged", raw(0x80), tagged(raw(0x81)), different},
        {"raw against the JPEG", raw(0x80), written(jpeg(1)), different},
        {"ORF tagged", orf(1), tagged(orf(1)), same},
        {"ORF of another picture, tagged", orf(1), tagged(orf(2)), different},
        {"RW2 tagged", rw2(1), tagged(rw2(1)), same},
        {"RW2 of another picture, tagged", rw2(1), tagged(rw2(2)), different},
        {"RAF tagged, its CFA moved", raf(1), tagged(raf(1)), same},
        {"RAF of another picture, tagged", raf(1), tagged(raf(2)), different},
        {"MRW tagged, its pixels moved", mrw(1), tagged(mrw(1)), same},
        {"MRW of another picture, tagged", mrw(1), tagged(mrw(2)), different},
        {"X3F tagged, its preview rewritten", x3f(1), tagged(x3f(1)), same},
        {"X3F of another picture, tagged", x3f(1), tagged(x3f(2)), different},
        {"RW2 cut short in its sensor data", rw2(1), cutShort(rw2(1), rw2(1).size() - 100), different},
        {"ORF cut short in its strips", orf(1), cutShort(orf(1), orf(1).size() / 2), uncomparable},
        {"files that are no image", "plain words", written("other words"), uncomparable},
    };
    TempFolder tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string original = tmp.file("original");
        const std::string copy = tmp.file("copy");
        ASSERT_TRUE(fvtest::writeCardFile(tmp.path(), "original", c.original, 1710496860));
        const std::string copied = c.copy(tmp.path());
        ASSERT_FALSE(copied.empty());
        // A match is never a plain byte-for-byte copy here.
        EXPECT_NE(copied, c.original);
        EXPECT_STREQ(nameOf(compareImageData(original.c_str(), copy.c_str())), nameOf(c.expected));
        EXPECT_STREQ(nameOf(compareImageData(copy.c_str(), original.c_str())), nameOf(c.expected));
    }
}

}  // namespace
