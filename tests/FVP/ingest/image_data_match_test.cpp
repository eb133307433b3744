// The image data of a copy against its original: the real ExifTool's GPS
// tags leave a JPEG's and a TIFF-based raw's picture as it was (in a raw it
// moves the strips), while another picture never matches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "share/FVP/ingest/image_data_match.h"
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
    bool same;
};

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
    const Case cases[] = {
        {"JPEG tagged", jpeg(1), tagged(jpeg(1)), true},
        {"JPEG of another picture, tagged", jpeg(1), tagged(jpeg(2)), false},
        {"raw tagged, its strips moved", raw(0x80), tagged(raw(0x80)), true},
        {"raw of another picture, tagged", raw(0x80), tagged(raw(0x81)), false},
        {"raw against the JPEG", raw(0x80), written(jpeg(1)), false},
        {"files that are no image", "plain words", written("plain words"), false},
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
        if (c.same) {
            EXPECT_NE(copied, c.original);
        }
        EXPECT_EQ(sameImageData(original.c_str(), copy.c_str()), c.same);
        EXPECT_EQ(sameImageData(copy.c_str(), original.c_str()), c.same);
    }
}

}  // namespace
