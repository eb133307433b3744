// The fixture builders place the TIFF structure where the format puts it;
// every reader test of these formats depends on that.
#include "tests/support/raw_wrappers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using fvtest::Bytes;

// A complete little-endian TIFF in 26 bytes: header, one directory with one entry, and a zero
// offset for the next directory. The text fits in the entry, so nothing lies outside the
// directory.
const Bytes kTiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x0F, 0x01, 2, 0, 4, 0, 0, 0, 'A', 'B', 'C', 0, 0, 0, 0, 0};

// The size test comes first and short-circuits, so a part that would run past the end gives false
// and std::equal never reads beyond the file.
bool holdsAt(const Bytes &file, std::size_t at, const Bytes &part) {
    return at + part.size() <= file.size() && std::equal(part.begin(), part.end(), file.begin() + static_cast<long>(at));
}

TEST(FixtureBuilders, ExifJpegPutsTiffAtTwelve) {
    fvtest::JpegOptions options;
    options.exifTiff = kTiff;
    Bytes jpeg = fvtest::buildJpeg(options);
    ASSERT_TRUE(holdsAt(jpeg, 0, {0xFF, 0xD8, 0xFF, 0xE1}));
    EXPECT_TRUE(holdsAt(jpeg, 6, {'E', 'x', 'i', 'f', 0, 0}));
    EXPECT_TRUE(holdsAt(jpeg, 12, kTiff));
    // A segment's length is big-endian and counts its own two bytes but not the marker: 2 + 6 + 26
    // = 34 here.
    std::size_t length = (std::size_t(jpeg[4]) << 8) | jpeg[5];
    EXPECT_EQ(length, 2 + 6 + kTiff.size());
}

TEST(FixtureBuilders, JfifComesBeforeExifAndXmp) {
    fvtest::JpegOptions options;
    options.jfif = true;
    options.exifTiff = kTiff;
    options.xmp = "<x/>";
    Bytes jpeg = fvtest::buildJpeg(options);
    ASSERT_TRUE(holdsAt(jpeg, 0, {0xFF, 0xD8, 0xFF, 0xE0}));
    EXPECT_TRUE(holdsAt(jpeg, 6, {'J', 'F', 'I', 'F', 0}));
    // The first segment's length field lies at byte 4 and counts itself, so the next marker
    // follows at 4 plus that length; a length of 16 would put it at 20.
    std::size_t app1 = 4 + ((std::size_t(jpeg[4]) << 8) | jpeg[5]);
    EXPECT_TRUE(holdsAt(jpeg, app1, {0xFF, 0xE1}));
    EXPECT_TRUE(holdsAt(jpeg, app1 + 10, kTiff));
    std::size_t xmp = app1 + 2 + ((std::size_t(jpeg[app1 + 2]) << 8) | jpeg[app1 + 3]);
    EXPECT_TRUE(holdsAt(jpeg, xmp, {0xFF, 0xE1}));
    // The array's terminating zero belongs to the signature, which is why sizeof is used and not
    // the text's length.
    const char signature[] = "http://ns.adobe.com/xap/1.0/";
    EXPECT_TRUE(holdsAt(jpeg, xmp + 4, Bytes(signature, signature + sizeof signature)));
    EXPECT_TRUE(holdsAt(jpeg, xmp + 4 + sizeof signature, {'<', 'x', '/', '>'}));
}

TEST(FixtureBuilders, DifferentSeedsGiveDifferentScans) {
    fvtest::JpegOptions a, b;
    b.seed = 2;
    EXPECT_NE(fvtest::buildJpeg(a), fvtest::buildJpeg(b));
    EXPECT_EQ(fvtest::buildJpeg(a), fvtest::buildJpeg(a));
}

TEST(FixtureBuilders, RafHoldsTiffAt160) {
    Bytes raf = fvtest::wrapRaf(kTiff);
    EXPECT_TRUE(holdsAt(raf, 0, {'F', 'U', 'J', 'I', 'F', 'I', 'L', 'M'}));
    EXPECT_TRUE(holdsAt(raf, fvtest::kRafJpegOffset, {0xFF, 0xD8, 0xFF, 0xE1}));
    EXPECT_TRUE(holdsAt(raf, fvtest::kRafTiffOffset, kTiff));
    // Each byte is widened before the shift, since a byte of 128 or more shifted by 24 would
    // overflow a signed int.
    uint32_t jpegOffset = (uint32_t(raf[84]) << 24) | (uint32_t(raf[85]) << 16) | (uint32_t(raf[86]) << 8) | raf[87];
    EXPECT_EQ(jpegOffset, fvtest::kRafJpegOffset);
}

TEST(FixtureBuilders, MrwHoldsTiffAfterItsBlocks) {
    for (int pads : {0, 2}) {
        fvtest::MrwOptions options;
        options.padBlocks = pads;
        Bytes mrw = fvtest::wrapMrw(kTiff, options);
        std::size_t at = fvtest::mrwTiffOffset(options);
        EXPECT_TRUE(holdsAt(mrw, 0, {0, 'M', 'R', 'M'}));
        // The block's four-byte name and four-byte length come directly before the TIFF data, with
        // or without padding blocks.
        EXPECT_TRUE(holdsAt(mrw, at - 8, {0, 'T', 'T', 'W'})) << pads;
        EXPECT_TRUE(holdsAt(mrw, at, kTiff)) << pads;
    }
}

} // namespace
