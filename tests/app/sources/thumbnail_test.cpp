// Thumbnails made by the chooser's loader from files built in code.
// First: the TIFF builder has a member that Qt's "emit" keyword would hide.
#include "tests/app/sources/chooser_test_files.h"

#include <gtest/gtest.h>

#include "app/sources/ThumbnailMaker.h"
#include "share/imagefile/TV_TIFF.h"
#include "share/imagefile/jpegdecodecost.h"
#include "tests/support/temp_folder.h"

namespace {

using fvtest::Bytes;

void quiet(const char *, ...) {}

const Bytes kNotAJpeg = {'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'};

QImage thumbnailOf(const std::string &path, int cellSize) {
    TV_TIFF reader(nullptr, quiet, cellSize > 160);
    if (!reader.open(path.c_str(), true, false, false, true, false)) return QImage();
    return makeThumbnail(reader, cellSize);
}

// A file handed to the loader and the thumbnail it should give.
struct FileCase {
    const char *name;
    Bytes bytes;
    QSize shown;  // 0 x 0: no thumbnail
};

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

// A frame claiming a picture its data cannot fill is refused before any
// decoding, as a file and as a raw's preview; real-size files, baseline and
// progressive, are decoded down to the cell.
TEST(ChooserThumbnailTest, FramesClaimingMoreThanTheirFileHoldsAreRefusedAndRealSizesKept) {
    TempFolder tmp;
    const Bytes progressive = chooserfiles::claimingJpeg(12000, 12000, true);
    const Bytes baseline = chooserfiles::claimingJpeg(45000, 45000, false);
    const FileCase cases[] = {
        {"claims_progressive.jpg", progressive, QSize(0, 0)},
        {"claims_baseline.jpg", baseline, QSize(0, 0)},
        {"claims_progressive_preview.tif", chooserfiles::tiffWithJpegPreview(progressive), QSize(0, 0)},
        {"claims_baseline_preview.tif", chooserfiles::tiffWithJpegPreview(baseline), QSize(0, 0)},
        {"real_progressive.jpg", chooserfiles::realSizeJpeg(true), QSize(160, 120)},
        {"real_baseline.jpg", chooserfiles::realSizeJpeg(false), QSize(160, 120)},
        {"real_preview.tif", chooserfiles::tiffWithJpegPreview(chooserfiles::realSizeJpeg(true)), QSize(160, 120)},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fvtest::writeBytes(tmp.file(c.name), c.bytes));
        EXPECT_EQ(thumbnailOf(tmp.file(c.name), 160).size(), c.shown);
    }
}

// Flat progressive frames as real encoders write them, whose coefficients
// take hundreds of times their file, are decoded down to the cell, gray and
// colour, up to 8000 x 6000, as files and as a raw's preview; a frame that
// claims them in a small file is still refused at once.
TEST(ChooserThumbnailTest, FlatProgressiveFramesOfRealEncodersAreShown) {
    TempFolder tmp;
    const Bytes colour = chooserfiles::flatProgressiveJpeg(8000, 6000, false);
    const FileCase cases[] = {
        {"gray_6000x4000.jpg", chooserfiles::flatProgressiveJpeg(6000, 4000, true), QSize(160, 106)},
        {"colour_6000x4000.jpg", chooserfiles::flatProgressiveJpeg(6000, 4000, false), QSize(160, 106)},
        {"gray_8000x6000.jpg", chooserfiles::flatProgressiveJpeg(8000, 6000, true), QSize(160, 120)},
        {"colour_8000x6000.jpg", colour, QSize(160, 120)},
        {"colour_444_8000x6000.jpg", chooserfiles::flatProgressiveJpeg(8000, 6000, false, true), QSize(160, 120)},
        {"colour_8000x6000_preview.tif", chooserfiles::tiffWithJpegPreview(colour), QSize(160, 120)},
        {"claims_8000x6000.jpg", chooserfiles::claimingJpeg(8000, 6000, true), QSize(0, 0)},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fvtest::writeBytes(tmp.file(c.name), c.bytes));
        const QImage image = thumbnailOf(tmp.file(c.name), 160);
        EXPECT_EQ(image.size(), c.shown);
        // A flat mid-gray picture.
        if (!image.isNull()) {
            EXPECT_NEAR(qGray(image.pixel(80, 50)), 128, 4);
        }
    }
}

// What a decode to fit a cell holds: the coefficient buffer of a progressive
// file, libjpeg's picture at the reader's scale and the fitted picture, four
// bytes a pixel; held against 512 times the JPEG's size plus 64 MiB, at most
// 512 MiB.
TEST(ChooserThumbnailTest, DecodeNeedAndItsBound) {
    const Bytes claimsProgressive = fvtest::jpegClaiming(45000, 45000, true);
    const Bytes claimsBaseline = fvtest::jpegClaiming(45000, 45000, false);
    const Bytes small = fvtest::buildJpeg({});  // 32 x 24, shown as it is
    const Bytes real = chooserfiles::realSizeJpeg(true);
    struct Case {
        const char *name;
        const Bytes &bytes;
        int side;
        uint64_t need;
        bool fits;
    };
    // 45000 / 8 = 5625 at an eighth, 160 x 160 fitted.
    const uint64_t eighth = uint64_t{5625} * 5625 * 4;
    const uint64_t fitted = 160 * 160 * 4;
    const uint64_t coefficients = uint64_t{2813} * 2813 * 6 * 128;
    const Case cases[] = {
        {"claims_progressive", claimsProgressive, 160, coefficients + eighth + fitted, false},
        {"claims_baseline", claimsBaseline, 160, eighth + fitted, false},
        {"small_unscaled", small, 160, 32 * 24 * 4, true},
        // 2048 / 160 = 12.8: libjpeg's eighth, 256 x 192, then 160 x 120.
        {"real_progressive", real, 160, 128 * 96 * 6 * 128 + 256 * 192 * 4 + 160 * 120 * 4, true},
        // 2048 / 500 = 4.1: two eighths, 512 x 384, then 500 x 375.
        {"real_progressive_large_cell", real, 500, 128 * 96 * 6 * 128 + 512 * 384 * 4 + 500 * 375 * 4, true},
        {"not_a_jpeg", kNotAJpeg, 160, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t need = jpegDecodeNeed(c.bytes.data(), c.bytes.size(), c.side);
        EXPECT_EQ(need, c.need);
        EXPECT_EQ(need != 0 && jpegDecodeFitsFile(need, c.bytes.size()), c.fits);
        EXPECT_EQ(!decodeJpegToFit(c.bytes.data(), c.bytes.size(), c.side).isNull(), c.fits);
    }
}

// Frames whose blocks take next to no bits, or whose scans visit their
// blocks far more often than their bits allow, get no thumbnail whatever
// their memory at an eighth: their work is the same at any scale. Real
// pictures of the same codings and scans keep theirs.
TEST(ChooserThumbnailTest, FramesOfMoreBlocksThanTheirDataCodesAreNotDecoded) {
    using fvtest::BlockCoding;
    const auto real = [](void (*adjust)(fvtest::JpegOptions &)) {
        fvtest::JpegOptions options;
        options.width = 1024;
        options.height = 768;
        adjust(options);
        return fvtest::buildJpeg(options);
    };
    struct Case {
        const char *name;
        Bytes bytes;
        bool shown;
    };
    const Case cases[] = {
        {"arithmetic_gray", fvtest::sparseBlocksJpeg(BlockCoding::Arithmetic, false, 8192, 8192, 16 << 10), false},
        {"arithmetic_colour", fvtest::sparseBlocksJpeg(BlockCoding::Arithmetic, true, 16384, 8192, 64 << 10), false},
        {"one_bit_gray", fvtest::sparseBlocksJpeg(BlockCoding::OneBitHuffman, false, 8192, 8192, 16 << 10), false},
        {"one_bit_colour", fvtest::sparseBlocksJpeg(BlockCoding::OneBitHuffman, true, 16384, 8192, 64 << 10), false},
        {"real_one_bit_flat", real([](fvtest::JpegOptions &o) { o.flat = true; o.optimizeCoding = true; }), true},
        {"real_arithmetic", real([](fvtest::JpegOptions &o) { o.arithmetic = true; }), true},
        {"real_progressive", real([](fvtest::JpegOptions &o) { o.progressive = true; }), true},
        // Hundreds of scans over flat blocks, and over a detailed picture.
        {"flat_704_scans", real([](fvtest::JpegOptions &o) {
             o.progressive = o.grayscale = o.optimizeCoding = o.flat = true;
             o.refinedBits = 10;
         }),
         false},
        {"detailed_704_scans", real([](fvtest::JpegOptions &o) {
             o.progressive = o.grayscale = o.optimizeCoding = true;
             o.refinedBits = 10;
         }),
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each is well within the memory bound at an eighth.
        const uint64_t need = jpegDecodeNeed(c.bytes.data(), c.bytes.size(), 160);
        ASSERT_NE(need, 0u);
        EXPECT_TRUE(jpegDecodeFitsFile(need, c.bytes.size()));
        EXPECT_EQ(!decodeJpegToFit(c.bytes.data(), c.bytes.size(), 160).isNull(), c.shown);
    }
}

TEST(ChooserThumbnailTest, Dates) {
    EXPECT_EQ(cameraDate("2024:05:06 07:08:09"), "2024/05/06");
    EXPECT_EQ(cameraDate(""), "unknown");
    EXPECT_EQ(cameraDate(nullptr), "unknown");
    // A date field that holds no date shows as none.
    for (const char *noDate : {"    :  :     :  :  ", "    :  :     :  :", "2024:05:06", "unknown date"})
        EXPECT_EQ(cameraDate(noDate), "unknown") << "[" << noDate << "]";
    EXPECT_EQ(fileDate("/no/such/file"), "");
    EXPECT_EQ(rotationForOrientation(3), 180);
    EXPECT_EQ(rotationForOrientation(6), -90);
    EXPECT_EQ(rotationForOrientation(8), 90);
    EXPECT_EQ(rotationForOrientation(9), 0);
}

}  // namespace
