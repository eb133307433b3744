// Thumbnails made by the chooser's loader from files built in code.
// First: the TIFF builder has a member that Qt's "emit" keyword would hide.
#include "tests/app/sources/chooser_test_files.h"

#include <gtest/gtest.h>

#include "app/sources/ThumbnailMaker.h"
#include "share/imagefile/TV_TIFF.h"
#include "tests/support/temp_folder.h"

namespace {

void quiet(const char *, ...) {}

QImage thumbnailOf(const std::string &path, int cellSize) {
    TV_TIFF reader(nullptr, quiet, cellSize > 160);
    if (!reader.open(path.c_str(), true, false, false, true, false)) return QImage();
    return makeThumbnail(reader, cellSize);
}

TEST(ChooserThumbnailTest, ExifThumbnailStripTurnedUprightAndStripPromisingTooMuch) {
    TempFolder tmp;
    ASSERT_TRUE(fvtest::writeBytes(tmp.file("a.jpg"), chooserfiles::jpegWithThumbnail()));
    ASSERT_TRUE(fvtest::writeBytes(tmp.file("raw.tif"), chooserfiles::tiffWithStrip(6)));
    ASSERT_TRUE(fvtest::writeBytes(tmp.file("liar.tif"), chooserfiles::tiffWithStrip(1, 4000, 3000)));
    ASSERT_TRUE(fvtest::writeBytes(tmp.file("tall.tif"), chooserfiles::tiffWithStrip(1, 160, 121)));

    // Small cells take the Exif thumbnail as it is.
    EXPECT_EQ(thumbnailOf(tmp.file("a.jpg"), 160).size(), QSize(64, 48));
    // Large cells take the whole image, decoded down to the cell.
    EXPECT_EQ(thumbnailOf(tmp.file("a.jpg"), 500).size(), QSize(500, 375));

    // Orientation 6: the top (red) of the stored picture is on the right.
    const QImage upright = thumbnailOf(tmp.file("raw.tif"), 160);
    ASSERT_EQ(upright.size(), QSize(120, 160));
    EXPECT_GT(qRed(upright.pixel(110, 80)), 200);
    EXPECT_GT(qBlue(upright.pixel(10, 80)), 200);

    // Sizes promising more bytes than the strip holds: no picture.
    EXPECT_TRUE(thumbnailOf(tmp.file("liar.tif"), 160).isNull());
    EXPECT_TRUE(thumbnailOf(tmp.file("tall.tif"), 160).isNull());
}

TEST(ChooserThumbnailTest, StripBytesAreCheckedInSixtyFourBits) {
    const std::vector<unsigned char> bytes(16 * 8 * 3, 0x40);
    struct Case {
        int width, height, samples, bits;
        bool made;
    };
    const Case cases[] = {
        {16, 8, 3, 8, true},
        {8, 8, 3, 16, true},
        {16, 8, 1, 8, true},
        {16, 8, 4, 8, false},  // needs 512 bytes
        {16, 8, 2, 8, false},  // two samples are no picture
        {16, 8, 3, 12, false},
        {0x10000, 0x10000, 4, 16, false},  // 2^35 bytes: wraps in 32 bits
        {-16, 8, 3, 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.samples << "x" << c.bits);
        const QImage image = imageFromStrips(bytes.data(), bytes.size(), c.width, c.height, c.samples, c.bits, false);
        EXPECT_EQ(!image.isNull(), c.made);
    }
}

TEST(ChooserThumbnailTest, Dates) {
    EXPECT_EQ(cameraDate("2024:05:06 07:08:09"), "2024/05/06");
    EXPECT_EQ(cameraDate(""), "unknown");
    EXPECT_EQ(cameraDate(nullptr), "unknown");
    EXPECT_EQ(fileDate("/no/such/file"), "");
    EXPECT_EQ(rotationForOrientation(3), 180);
    EXPECT_EQ(rotationForOrientation(6), -90);
    EXPECT_EQ(rotationForOrientation(8), 90);
    EXPECT_EQ(rotationForOrientation(9), 0);
}

}  // namespace
