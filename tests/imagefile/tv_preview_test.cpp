// Choosing the embedded preview to show or extract, and fetching it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "share/imagefile/TV_TIFF.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/memory_camera.h"
#include "tests/support/tiff_builder.h"

namespace {

using fvtest::Bytes;
using fvtest::TiffBuilder;
using fvtest::TiffDir;

// The picture is square, so `width` sets both sides. A test that must tell two previews apart by
// their bytes gives each its own width and seed.
Bytes smallJpeg(int width, uint32_t seed = 1) {
    fvtest::JpegOptions o;
    o.width = width;
    o.height = width;
    o.seed = seed;
    return fvtest::buildJpeg(o);
}

// JPEGthumb hands its buffer over to the caller, who must release it with free; the default
// deleter of unique_ptr would call delete on it.
struct FreeDeleter {
    void operator()(unsigned char* p) const { std::free(p); }
};
using Thumb = std::unique_ptr<unsigned char, FreeDeleter>;

// Writes the bytes under the given name and opens a reader on them.
class Opened {
public:
    // Uses EXPECT because the ASSERT macros return from the function, which a constructor does not
    // allow. A failed open is therefore reported, but the object still comes into being.
    Opened(const Bytes& bytes, const std::string& name, bool wantLargest) : bytes_(bytes) {
        path_ = folder_.file(name);
        EXPECT_TRUE(fvtest::writeBytes(path_, bytes));
        reader_ = std::make_unique<TV_TIFF>(nullptr, nullptr, wantLargest);
        EXPECT_TRUE(reader_->open(path_.c_str(), true, false, false, false, false)) << reader_->errmsg;
    }
    TV_TIFF& reader() { return *reader_; }
    // Valid only when the open produced a directory; neither pointer is checked.
    TV_IFD& first() { return *reader_->header->firstIFD; }
    Bytes fetch(TV_IFD* dir) {
        // Starts at a value no test expects, so a JPEGthumb that returns null without setting the
        // length to 0 is noticed. An empty result from fetch thus means null and zero together.
        unsigned long length = 12345;
        Thumb data(reader_->JPEGthumb(dir, length));
        if (!data) {
            EXPECT_EQ(0ul, length);
            return {};
        }
        return Bytes(data.get(), data.get() + length);
    }
    const Bytes& bytes() const { return bytes_; }

private:
    // Declared first and so destroyed last: the reader goes before the folder that holds its file.
    fvtest::TempFolder folder_;
    std::string path_;
    Bytes bytes_;
    std::unique_ptr<TV_TIFF> reader_;
};

TEST(ReaderPreview, JpegGivesItsExifThumbnailOrItself) {
    const Bytes thumbnail = smallJpeg(8);
    TiffBuilder b(true);
    b.ifd0().ascii(271, "Canon");
    // The thumbnail sits in the second directory: compression 6 marks it as JPEG, tag 513 gives
    // its offset and 514 its length.
    b.ifd0().next().shortValue(259, 6).blob(513, thumbnail, 514);
    fvtest::JpegOptions o;
    o.exifTiff = b.build();
    const Bytes jpeg = fvtest::buildJpeg(o);

    Opened small(jpeg, "IMG_1.JPG", false);
    bool isJPEG = false;
    TV_IFD* dir = small.reader().thumbIFD(isJPEG);
    ASSERT_EQ(small.first().next.get(), dir);
    EXPECT_TRUE(isJPEG);
    EXPECT_EQ(thumbnail, small.fetch(dir));

    Opened large(jpeg, "IMG_1.JPG", true);
    // When the largest is wanted, a JPEG is its own best preview. A null directory from thumbIFD
    // says so, and JPEGthumb takes that null as a request for the whole file.
    EXPECT_EQ(nullptr, large.reader().thumbIFD(isJPEG));
    EXPECT_EQ(jpeg, large.fetch(nullptr));
}

// The first directory describes an uncompressed strip image of the given size, the second a JPEG
// preview, so the choice between them depends on width and height alone.
Bytes rawWithStripAndPreview(uint32_t width, uint32_t height, const Bytes& preview) {
    TiffBuilder b(false);
    b.ifd0().stripImage(width, height, 64);
    b.ifd0().next().shortValue(259, 6).blob(513, preview, 514);
    return b.build();
}

// Both sides must be below 200 for the strip image to win: 199x199 does, while 200x133 and 133x200
// each lose through one side.
TEST(ReaderPreview, SmallStripImageWinsOverAJpegOnlyBelow200Pixels) {
    const Bytes preview = smallJpeg(16);
    struct Case {
        uint32_t width, height;
        bool stripWins;
    } cases[] = {{160, 120, true}, {199, 199, true}, {200, 133, false}, {133, 200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Opened f(rawWithStripAndPreview(c.width, c.height, preview), "a.nef", false);
        // Starts as true so that the strip cases pass only if thumbIFD really sets it to false.
        bool isJPEG = true;
        TV_IFD* dir = f.reader().thumbIFD(isJPEG);
        EXPECT_EQ(c.stripWins ? &f.first() : f.first().next.get(), dir);
        EXPECT_EQ(!c.stripWins, isJPEG);
    }
}

// IFD0 with a SubIFD holding a small preview, IFD1 a larger one.
Bytes twoPreviews(const Bytes& small, const Bytes& large, uint16_t ifd0Compression = 1) {
    // Compression 1 means uncompressed. A caller that passes 6 makes the first directory itself
    // look like a JPEG image, though it has no 513 or 514 entry.
    TiffBuilder b(true);
    b.ifd0().ascii(271, "Maker").shortValue(259, ifd0Compression);
    b.ifd0().subIFD().blob(513, small, 514);
    b.ifd0().next().blob(513, large, 514);
    return b.build();
}

TEST(ReaderPreview, LargestPreviewWhenAskedAndFirstOtherwise) {
    const Bytes small = smallJpeg(16, 1);
    const Bytes large = smallJpeg(64, 2);
    // The cases mean something only if the preview in the second directory is also the longer one
    // in bytes.
    ASSERT_LT(small.size(), large.size());
    struct Case {
        const char* name;
        bool wantLargest;
        bool expectLarge;
    } cases[] = {
        {"a.nef", false, false},
        {"a.nef", true, true},
        {"a.mef", true, false},  // this make's largest is not the one to show
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.wantLargest ? " largest" : ""));
        Opened f(twoPreviews(small, large), c.name, c.wantLargest);
        bool isJPEG = false;
        TV_IFD* dir = f.reader().thumbIFD(isJPEG);
        ASSERT_NE(nullptr, dir);
        EXPECT_TRUE(isJPEG);
        EXPECT_EQ(c.expectLarge ? large : small, f.fetch(dir));
    }
}

TEST(ReaderPreview, Cr2TakesIfd0BeforeAnySubDirectory) {
    // The largest is asked for and the second directory holds a bigger preview, yet in a CR2 the
    // first directory wins once its compression is 6.
    Opened f(twoPreviews(smallJpeg(16), smallJpeg(64), 6), "IMG_2.CR2", true);
    bool isJPEG = false;
    EXPECT_EQ(&f.first(), f.reader().thumbIFD(isJPEG));
    EXPECT_TRUE(isJPEG);
}

TEST(ReaderPreview, Rw2PreviewComesFromItsOwnTag) {
    const Bytes preview = smallJpeg(24);
    TiffBuilder b(false);
    // Tag 46 holds the JPEG bytes themselves, not an offset and length pair. Compression 1 alone
    // would speak against a JPEG, so the true `isJPEG` below has to come from this tag.
    b.ifd0().shortValue(259, 1).bytes(46, preview, fvtest::kUndefined);
    Opened f(b.build(), "P100.RW2", true);
    bool isJPEG = false;
    ASSERT_EQ(&f.first(), f.reader().thumbIFD(isJPEG));
    EXPECT_TRUE(isJPEG);
    EXPECT_EQ(preview, f.fetch(&f.first()));
}

TEST(ReaderPreview, LargeOlympusStripImageIsNotUsed) {
    // The two files differ only in the make: for PENTAX the 2048x1536 strip image is returned, for
    // OLYMPUS no directory at all.
    for (const char* make : {"OLYMPUS IMAGING CORP.", "PENTAX"}) {
        TiffBuilder b(false);
        // Only the directory facts matter for the choice; one strip stands for the image.
        b.ifd0().ascii(271, make).longValue(256, 2048).longValue(257, 1536).shortValue(259, 1).longs(273, {8});
        Opened f(b.build(), "P1.ORF", false);
        bool isJPEG = true;
        TV_IFD* dir = f.reader().thumbIFD(isJPEG);
        EXPECT_FALSE(isJPEG);
        // rfind with position 0 can match only at the very start, which makes it a prefix test.
        EXPECT_EQ(std::string(make).rfind("OLYMPUS", 0) == 0 ? nullptr : &f.first(), dir) << make;
    }
}

TEST(ReaderPreview, StripsAreSizedAndReadInside64BitChecks) {
    TiffBuilder b(false);
    b.ifd0().stripImage(100, 50, 20, 0x5A);
    Opened f(b.build(), "s.tif", false);
    TV_IFD& d = f.first();
    // Without a buffer getStrip only tells the size. A full strip is 100 pixels x 3 bytes x 20
    // rows = 6000; the third has the 10 rows left of 50, so 3000. An index outside 0 to 2 gives 0.
    EXPECT_EQ(6000ul, d.getStrip(0, nullptr));
    EXPECT_EQ(6000ul, d.getStrip(1, nullptr));
    EXPECT_EQ(3000ul, d.getStrip(2, nullptr));
    EXPECT_EQ(0ul, d.getStrip(3, nullptr));
    EXPECT_EQ(0ul, d.getStrip(-1, nullptr));
    Bytes strip(3000, 0);
    ASSERT_EQ(3000ul, d.getStrip(2, strip.data()));
    EXPECT_EQ(Bytes(3000, 0x5A), strip);

    // Dimensions whose product passes 32 bits, or strips past the end of the
    // file, give nothing.
    TiffBuilder huge(false);
    // Four samples of 16 bits make 8 bytes a pixel, so the image would need 2147483647 x 4 x 8 =
    // 68,719,476,704 bytes, which 32 bits cannot hold.
    huge.ifd0().longValue(256, 0x7FFFFFFF).longValue(257, 4).shorts(258, {16, 16, 16}).shortValue(277, 4);
    huge.ifd0().longs(273, {8});
    Opened g(huge.build(), "h.tif", false);
    Bytes small(16);
    // Asked with a 16-byte buffer and without one: a size that cannot be right must give 0 in
    // both, before anything is written.
    EXPECT_EQ(0ul, g.first().getStrip(0, small.data()));
    EXPECT_EQ(0ul, g.first().getStrip(0, nullptr));
}

TEST(ReaderPreview, MissingOrLyingPreviewsAreNotFound) {
    const Bytes jpeg = smallJpeg(8);
    struct Case {
        const char* name;
        // Fills the second directory. In the last case the length is so near 2^32 that adding the
        // offset in 32 bits would wrap: 100 + 0xFFFFFFF0 comes to 84, which looks as if it lay
        // inside the file.
        std::function<void(TiffDir&)> build;
    } cases[] = {
        {"zero length", [&](TiffDir& d) { d.blob(513, jpeg).longValue(514, 0); }},
        {"past the end", [&](TiffDir& d) { d.longValue(513, 0x10000).longValue(514, 100); }},
        {"length past the end", [&](TiffDir& d) { d.blob(513, jpeg).longValue(514, 0xFFFFFFF0u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiffBuilder b(false);
        b.ifd0().shortValue(256, 1);
        c.build(b.ifd0().next());
        Opened f(b.build(), "x.nef", false);
        TV_IFD* dir = f.first().next.get();
        ASSERT_NE(nullptr, dir);
        EXPECT_TRUE(f.fetch(dir).empty());
    }
    // A raw without maker-note preview has nothing to give without a directory.
    TiffBuilder b(false);
    b.ifd0().shortValue(256, 1);
    Opened f(b.build(), "x.nef", false);
    // For a JPEG a null directory means the whole file; for a raw it must not, or the raw data
    // would be passed off as a preview.
    EXPECT_TRUE(f.fetch(nullptr).empty());
}

TEST(ReaderPreview, NothingAfterClose) {
    TiffBuilder b(false);
    b.ifd0().blob(513, smallJpeg(8), 514);
    Opened f(b.build(), "x.tif", false);
    f.reader().close();
    unsigned long length = 7;
    // The directory outlives close, so the argument is still valid; only the file behind it is
    // gone.
    EXPECT_EQ(nullptr, f.reader().JPEGthumb(&f.first(), length));
    EXPECT_EQ(0ul, length);
    EXPECT_STREQ("File not opened", f.reader().errmsg);
}

}  // namespace

namespace {

TEST(ReaderPreview, ExtractedPreviewCarriesTheRawsExifFields) {
    const Bytes preview = smallJpeg(32, 7);
    TiffBuilder b(false);
    b.ifd0().ascii(271, "PENTAX").ascii(272, "K-1").rationals(282, {{300, 1}});
    b.ifd0().exif().rationals(33434, {{1, 250}}).ascii(36867, "2022:03:04 05:06:07");
    b.ifd0().next().blob(513, preview, 514);
    fvtest::TempFolder folder;
    const std::string raw = folder.file("IMGP0001.PEF");
    ASSERT_TRUE(fvtest::writeBytes(raw, b.build()));

    TV_TIFF reader(nullptr, nullptr, true);
    // Collecting is on (the fourth argument), so the reader holds the raw's fields by the time
    // writeJPEG needs them.
    ASSERT_TRUE(reader.open(raw.c_str(), true, false, true, false, true)) << reader.errmsg;
    bool isJPEG = false;
    TV_IFD* dir = reader.thumbIFD(isJPEG);
    ASSERT_NE(nullptr, dir);
    unsigned long length = 0;
    Thumb data(reader.JPEGthumb(dir, length));
    ASSERT_TRUE(data);
    const std::string out = folder.file("IMGP0001.JPG");
    FILE* stream = std::fopen(out.c_str(), "wb");
    ASSERT_NE(nullptr, stream);
    EXPECT_TRUE(reader.writeJPEG(stream, data.get(), length, nullptr));
    // Buffered bytes may reach the disk only now, so a failure here matters as much as one while
    // writing, and the file must be closed before it is read back.
    ASSERT_EQ(0, std::fclose(stream));
    reader.close();

    TV_TIFF written;
    ASSERT_TRUE(written.open(out.c_str(), true, false, true, false, false)) << written.errmsg;
    EXPECT_TRUE(written.header->isJPEG);
    EXPECT_STREQ("PENTAX", written.header->fields->find("Make"));
    EXPECT_STREQ("K-1", written.header->fields->find("Model"));
    EXPECT_STREQ("1/250", written.header->fields->find("ExposureTime"));
    EXPECT_STREQ("2022:03:04 05:06:07", written.header->fields->find("DateTimeOriginal"));
    // The picture itself follows the new segments unchanged.
    unsigned long whole = 0;
    Thumb file(written.JPEGthumb(nullptr, whole));
    ASSERT_TRUE(file);
    // Shows that segments were added, and keeps the subtraction below from going under zero.
    ASSERT_GT(whole, preview.size());
    // Leaves out the preview's two-byte start marker, since the new segments stand between it and
    // the rest. For a preview of 1000 bytes, the last 998 bytes of the file must match.
    EXPECT_TRUE(std::equal(preview.begin() + 2, preview.end(), file.get() + whole - (preview.size() - 2)));
}

}  // namespace

namespace {

TEST(ReaderPreview, AVideoIsNeverReadWholeAsItsOwnPreview) {
    // An unrecognised file counts as a JPEG whose preview is the whole file;
    // past the longest preview handed out nothing is read at all.
    MemoryCamera::Installed camera;
    // 3 GiB; the ull suffix matters, as 3 << 30 does not fit a 32-bit int.
    camera->addPatternFile("ptp/MVI_0001.MOV", 3ull << 30);
    camera->addPatternFile("ptp/MVI_0002.MOV", 4096);
    TV_TIFF reader;
    EXPECT_FALSE(reader.open("ptp/MVI_0001.MOV", true, false, false, false, false));
    ASSERT_TRUE(reader.header);
    EXPECT_TRUE(reader.header->isJPEG);
    // Forgets what open read, so the check below counts only the reads of JPEGthumb.
    camera->clearReads();
    unsigned long length = 1;
    EXPECT_EQ(nullptr, reader.JPEGthumb(nullptr, length));
    EXPECT_EQ(0ul, length);
    EXPECT_TRUE(camera->reads().empty());

    EXPECT_FALSE(reader.open("ptp/MVI_0002.MOV", true, false, false, false, false));
    Thumb small(reader.JPEGthumb(nullptr, length));
    ASSERT_TRUE(small);
    EXPECT_EQ(4096ul, length);
    // In the pattern the byte at offset 250 is 250, so the copy starts at the file's first byte.
    EXPECT_EQ(250, small.get()[250]);
}

}  // namespace
