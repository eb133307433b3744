// The image data of a copy against its original: the real ExifTool's GPS
// tags leave the picture of a JPEG and of every maker's raw as it was (in a
// raw it moves the sensor data or rewrites the embedded JPEG), while another
// picture never matches, and a file whose picture cannot be found is told
// apart from both.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "share/FVP/ingest/image_data_layout.h"
#include "share/FVP/ingest/image_data_match.h"
#include "share/FVP/xmp/xmpjpeg.h"
#include "share/imagefile/xfile.h"
#include "tests/support/camera_raws.h"
#include "tests/support/card_builder.h"
#include "tests/support/costly_files.h"
#include "tests/support/image_data_match_text.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/raw_wrappers.h"
#include "tests/support/process_reads.h"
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

// A TIFF of one grey strip image 8 pixels wide and `height` rows in IFD0,
// taken at `taken`: the values that decode the strip as given, `extra`
// adding entries after them.
struct GreyTiff {
    bool bigEndian = false;
    uint32_t height = 8;   // rows; the strip holds them all
    uint16_t bitsPerSample = 8;
    uint16_t compression = 1;
    fvtest::Bytes strip = fvtest::Bytes(64, 0x5A);
    std::function<void(fvtest::TiffDir&)> extra;
};

fvtest::Bytes greyTiff(const std::string& taken, const GreyTiff& grey) {
    fvtest::TiffBuilder tiff(grey.bigEndian);
    tiff.ifd0()
        .longValue(256, 8)
        .longValue(257, grey.height)
        .shortValue(258, grey.bitsPerSample)
        .shortValue(259, grey.compression)
        .shortValue(262, 1)
        .blob(273, grey.strip, 279)
        .shortValue(277, 1)
        .longValue(278, 8)
        .ascii(306, taken);
    if (grey.extra) grey.extra(tiff.ifd0());
    return tiff.build();
}

// A Phase One block header right after the TIFF header, followed by sensor
// data `sensor` where the block's directory offset should be, so the block
// names no directory in the file; and a one-pixel preview.
fvtest::Bytes phaseOneRaw(uint8_t sensor) {
    fvtest::TiffBuilder tiff;
    tiff.padding(24);
    tiff.ifd0()
        .longValue(256, 1)
        .longValue(257, 1)
        .shortValue(258, 8)
        .shortValue(259, 1)
        .shortValue(262, 1)
        .blob(273, {0x80}, 279)
        .shortValue(277, 1)
        .longValue(278, 1)
        .ascii(306, kTaken);
    fvtest::Bytes bytes = tiff.build();
    const uint8_t blockHeader[] = {'I', 'I', 'I', 'I', 'C', 'w', 'a', 'R'};
    std::copy(std::begin(blockHeader), std::end(blockHeader), bytes.begin() + 8);
    std::fill(bytes.begin() + 16, bytes.begin() + 32, sensor);
    return bytes;
}

// A Phase One IIQ taken at `taken` (seed 1) of `shape`.
fvtest::Bytes iiq(const std::string& taken, const fvtest::IiqShape& shape = {}) {
    return fvtest::cameraIiq(taken, 1, shape);
}

// The IIQ with its sensor data's byte `at` inverted.
fvtest::Bytes withSensorByteFlipped(fvtest::Bytes bytes, size_t at) {
    bytes.at(fvtest::kIiqSensorAt + at) ^= 0xFF;
    return bytes;
}

// The same grey TIFF with entries added by `extra`.
GreyTiff greyWith(std::function<void(fvtest::TiffDir&)> extra) {
    GreyTiff grey;
    grey.extra = std::move(extra);
    return grey;
}

// A JPEG-compressed grey TIFF (Compression 7) whose strip is one abbreviated
// stream and whose tables are `tables`.
GreyTiff jpegCompressed(const fvtest::Bytes& tables) {
    GreyTiff grey;
    grey.compression = 7;
    grey.strip = fvtest::abbreviatedJpegStrip();
    grey.extra = [tables](fvtest::TiffDir& ifd0) { ifd0.bytes(347, tables, fvtest::kUndefined); };
    return grey;
}

// A raw of a grey thumbnail in IFD0 and its sensor data in a SubIFD whose
// colour filter pattern is `pattern` (2 x 2), with the linearization table,
// black and white levels of a DNG.
GreyTiff rawWithCfa(const fvtest::Bytes& pattern) {
    return greyWith([pattern](fvtest::TiffDir& ifd0) {
        std::vector<uint16_t> linearization(64);
        for (size_t i = 0; i < linearization.size(); ++i) linearization[i] = static_cast<uint16_t>(i * i);
        ifd0.subIFD()
            .longValue(256, 16)
            .longValue(257, 16)
            .shortValue(258, 16)
            .shortValue(259, 1)
            .shortValue(262, 32803)
            .blob(273, fvtest::Bytes(512, 0x33), 279)
            .shortValue(277, 1)
            .shorts(33421, {2, 2})
            .bytes(33422, pattern)
            .shorts(50712, linearization)
            .shorts(50713, {2, 2})
            .rationals(50714, {{256, 1}, {257, 1}, {255, 1}, {256, 1}})
            .longValue(50717, 4095);
    });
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
    ImageDataMatch expected;
};

// An ICC profile of 1.6 MB, as large ones are (a printer's or a scanner's):
// a header and tables of varied bytes; with `changedAt` not 0, the byte
// there is another.
fvtest::Bytes iccProfile(size_t changedAt) {
    fvtest::Bytes profile(1600000);
    uint32_t state = 12345;
    for (uint8_t& byte : profile) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    const uint32_t size = static_cast<uint32_t>(profile.size());
    for (int i = 0; i < 4; ++i) profile[i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    std::copy_n("acsp", 4, profile.begin() + 36);
    if (changedAt != 0) profile[changedAt] ^= 0xFF;
    return profile;
}

// The grey TIFF with `profile` as its InterColorProfile (34675).
GreyTiff withIccProfile(const fvtest::Bytes& profile) {
    return greyWith([profile](fvtest::TiffDir& d) { d.bytes(34675, profile, fvtest::kUndefined); });
}

fvtest::Bytes withoutLastByte(fvtest::Bytes bytes) {
    bytes.pop_back();
    return bytes;
}

fvtest::Bytes withLastByte(fvtest::Bytes bytes, uint8_t last) {
    bytes.back() = last;
    return bytes;
}

std::string iiqText(const fvtest::IiqShape& shape) { return text(fvtest::cameraIiq(kTaken, 1, shape)); }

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
        {"IIQ tagged", iiqText(fvtest::IiqShape{}), tagged(iiqText(fvtest::IiqShape{})), same},
        {"big-endian IIQ tagged", iiqText({.bigEndian = true}), tagged(iiqText({.bigEndian = true})), same},
        {"IIQ of one sensor byte other, tagged", iiqText(fvtest::IiqShape{}),
         tagged(text(withSensorByteFlipped(fvtest::cameraIiq(kTaken, 1), 2000))), different},
        {"IIQ of another picture, tagged", iiqText(fvtest::IiqShape{}), tagged(fvtest::asText(fvtest::cameraIiq(kTaken, 2))),
         different},
        {"TIFF with a 1.6 MB ICC profile tagged", text(greyTiff(kTaken, withIccProfile(iccProfile(0)))),
         tagged(text(greyTiff(kTaken, withIccProfile(iccProfile(0))))), same},
        {"TIFF with a 1.6 MB ICC profile, one byte of it other, tagged",
         text(greyTiff(kTaken, withIccProfile(iccProfile(0)))),
         tagged(text(greyTiff(kTaken, withIccProfile(iccProfile(800000))))), different},
        {"X3F whose sensor section ends in zeros, tagged", fvtest::asText(fvtest::cameraX3fEndingInZeros(kTaken, 1, 16)),
         tagged(fvtest::asText(fvtest::cameraX3fEndingInZeros(kTaken, 1, 16))), same},
        {"JPEG-compressed TIFF tagged, its tables moved", text(greyTiff(kTaken, jpegCompressed(fvtest::jpegTablesOnly(2)))),
         tagged(text(greyTiff(kTaken, jpegCompressed(fvtest::jpegTablesOnly(2))))), same},
        {"raw with a CFA pattern, linearization and levels, tagged",
         text(greyTiff(kTaken, rawWithCfa({0, 1, 1, 2}))), tagged(text(greyTiff(kTaken, rawWithCfa({0, 1, 1, 2})))),
         same},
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
        EXPECT_STREQ(fvtest::matchName(compareImageData(original.c_str(), copy.c_str())), fvtest::matchName(c.expected));
        EXPECT_STREQ(fvtest::matchName(compareImageData(copy.c_str(), original.c_str())), fvtest::matchName(c.expected));
    }
}

// Two files built in memory and the verdict their comparison must give.
struct Pair {
    const char* what;
    fvtest::Bytes a, b;
    ImageDataMatch expected;
};

// Writes the pair as the card files "a" and "b", of one modification time.
bool writePair(const TempFolder& tmp, const Pair& pair) {
    return fvtest::writeCardFile(tmp.path(), "a", text(pair.a), 1710496860) &&
           fvtest::writeCardFile(tmp.path(), "b", text(pair.b), 1710496860);
}

// Writes each pair and compares it both ways; `costs`, when given, is shown
// what each comparison cost.
template <size_t N>
void expectVerdicts(const Pair (&pairs)[N],
                    const std::function<void(const Pair&, const ImageDataEffort&)>& costs = {}) {
    TempFolder tmp;
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.what);
        ASSERT_NE(pair.a, pair.b);
        ASSERT_TRUE(writePair(tmp, pair));
        const std::string a = tmp.file("a"), b = tmp.file("b");
        for (const auto& [first, second] : {std::pair(a, b), std::pair(b, a)}) {
            ImageDataEffort effort;
            EXPECT_STREQ(fvtest::matchName(compareImageData(first.c_str(), second.c_str(), &effort)),
                         fvtest::matchName(pair.expected));
            if (costs) costs(pair, effort);
        }
    }
}

// An 8 x 8 grey strip image in IFD0, its first byte 0x55 and the rest
// `fill`, whose StripByteCounts is `byteCount`, and a second image in the
// next directory. A TIFF decoder takes a single uncompressed strip whose
// count is 0, or less than its rows take, as running as far as the rows
// need.
fvtest::Bytes stripOfNoLength(uint8_t fill, uint32_t byteCount = 0) {
    fvtest::Bytes strip(64, fill);
    strip[0] = 0x55;
    fvtest::TiffBuilder tiff(false);
    tiff.ifd0()
        .longValue(256, 8)
        .longValue(257, 8)
        .shortValue(258, 8)
        .shortValue(259, 1)
        .shortValue(262, 1)
        .blob(273, strip)
        .rawEntry(279, fvtest::kLong, 1, byteCount)
        .shortValue(277, 1)
        .longValue(278, 8)
        .ascii(306, kTaken);
    tiff.ifd0().next().stripImage(16, 8, 8, 0x77);
    return tiff.build();
}

// Pairs of damaged files in which the picture lies where the walk cannot
// follow: a walk that stops at one of its limits, or meets an entry that
// leads to the picture and cannot be read whole, never calls them the same.
// Each pair's second file differs from the first in the part the walk cannot
// reach (or, as a control, in the part it can).
TEST(ImageDataMatchTest, PartialWalksAreNeverTheSame) {
    constexpr ImageDataMatch different = ImageDataMatch::Different;
    constexpr ImageDataMatch uncomparable = ImageDataMatch::Uncomparable;
    const Pair pairs[] = {
        {"a chain of 64 directories, the last strips differ", fvtest::tiffDirectoryChain(kTaken, 64, 0x80),
         fvtest::tiffDirectoryChain(kTaken, 64, 0x81), different},
        {"a chain of 65 directories, the last strips differ", fvtest::tiffDirectoryChain(kTaken, 65, 0x80),
         fvtest::tiffDirectoryChain(kTaken, 65, 0x81), uncomparable},
        {"a NEF whose SubIFDs are LONG, other sensor data", fvtest::nefLikeRaw(kTaken, 1, fvtest::kLong),
         fvtest::nefLikeRaw(kTaken, 2, fvtest::kLong), different},
        {"a NEF whose SubIFDs are IFD, other sensor data", fvtest::nefLikeRaw(kTaken, 1, 13),
         fvtest::nefLikeRaw(kTaken, 2, 13), different},
        {"a NEF whose SubIFDs are SLONG, other sensor data", fvtest::nefLikeRaw(kTaken, 1, fvtest::kSLong),
         fvtest::nefLikeRaw(kTaken, 2, fvtest::kSLong), uncomparable},
        {"SubIFDs listed past the end of the file, other sensor data", fvtest::rawWithSubIfdsPastEnd(kTaken, 1),
         fvtest::rawWithSubIfdsPastEnd(kTaken, 2), uncomparable},
        {"a strip of byte count 0 beside a second image, the strips differ", stripOfNoLength(0x11),
         stripOfNoLength(0x22), uncomparable},
        {"the same strip with its byte count, the strips differ", stripOfNoLength(0x11, 64),
         stripOfNoLength(0x22, 64), different},
        {"the one strip's byte count 1 of the 64 its rows take, the rows after the first byte differ",
         stripOfNoLength(0x11, 1), stripOfNoLength(0x22, 1), uncomparable},
        {"the one strip's byte count 65, past its rows, the strips differ", stripOfNoLength(0x11, 65),
         stripOfNoLength(0x22, 65), different},
    };
    expectVerdicts(pairs);
}

// A RAF of `model` whose header places its CFA data `shift` bytes further
// into the block that starts at its CFA header.
fvtest::Bytes rafOf(const std::string& model, uint32_t shift) {
    fvtest::TiffBuilder exif(false);
    exif.ifd0().ascii(271, "FUJIFILM").ascii(272, model).ascii(306, kTaken);
    fvtest::RafOptions options;
    options.cameraName = model;
    options.cfaData = fvtest::Bytes(4096, 0x5C);
    fvtest::Bytes raf = fvtest::wrapRaf(exif.build(), options);
    constexpr size_t kCfaOffsetField = 100;
    uint32_t cfaAt = 0;
    for (size_t i = 0; i < 4; ++i) cfaAt = cfaAt << 8 | raf[kCfaOffsetField + i];
    cfaAt += shift;
    for (size_t i = 0; i < 4; ++i) raf[kCfaOffsetField + i] = static_cast<uint8_t>(cfaAt >> (24 - 8 * i));
    return raf;
}

// A camera JPEG taken at `taken` (seed 1) with an Adobe segment before its
// tables for each of `transforms`.
fvtest::Bytes jpegWithAdobe(const std::string& taken, const std::vector<uint8_t>& transforms) {
    fvtest::TiffBuilder exif(true);
    exif.ifd0().ascii(271, "Nikon").ascii(306, taken);
    fvtest::JpegOptions options;
    options.exifTiff = exif.build();
    fvtest::Bytes segments;
    for (uint8_t transform : transforms) {
        segments.insert(segments.end(), {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0x00, 0x00,
                                         0x00, 0x00, transform});
    }
    return fvtest::withBytesBeforeMarker(fvtest::buildJpeg(options), 0xDB, segments);
}

// Pairs whose strips and tiles are the same bytes while the values that tell
// a decoder how to read them differ, or are listed twice so that a decoder
// and the comparison may take different ones: never "same".  Beside each,
// pairs that differ only in metadata keep their verdict.
TEST(ImageDataMatchTest, TheSamePictureNeedsTheSameDecodeValues) {
    const char* later = "2024:03:15 10:01:01";
    constexpr ImageDataMatch same = ImageDataMatch::Same;
    constexpr ImageDataMatch different = ImageDataMatch::Different;
    constexpr ImageDataMatch uncomparable = ImageDataMatch::Uncomparable;
    const fvtest::Bytes first(64, 0x11), other(64, 0x22);
    // Two strip lists: a decoder takes the first, which differs.
    const auto twoStripLists = [](const fvtest::Bytes& firstStrip) {
        GreyTiff grey;
        grey.strip = firstStrip;
        grey.extra = [](fvtest::TiffDir& ifd0) { ifd0.blob(273, fvtest::Bytes(64, 0x5A), 279); };
        return grey;
    };
    const auto oneStripList = [](const fvtest::Bytes& strip) {
        GreyTiff grey;
        grey.strip = strip;
        return grey;
    };
    const auto bigEndian = [] {
        GreyTiff grey;
        grey.bigEndian = true;
        grey.bitsPerSample = 16;
        grey.height = 4;
        return grey;
    };
    // The same 64 bytes as 4 rows of 16-bit samples.
    GreyTiff sixteenBits;
    sixteenBits.bitsPerSample = 16;
    sixteenBits.height = 4;
    const auto predictor = [](uint16_t value) {
        return greyWith([value](fvtest::TiffDir& d) { d.shortValue(317, value); });
    };
    const auto rw2Bits = [](uint16_t bits) {
        return [bits](fvtest::TiffDir& ifd0) { ifd0.shortValue(10, bits); };
    };
    const Pair pairs[] = {
        {"StripOffsets and StripByteCounts listed twice, the first strips differ",
         greyTiff(kTaken, twoStripLists(first)), greyTiff(kTaken, twoStripLists(other)), uncomparable},
        {"StripOffsets and StripByteCounts listed twice, other capture times",
         greyTiff(kTaken, twoStripLists(first)), greyTiff(later, twoStripLists(first)), uncomparable},
        {"one strip list, other strips", greyTiff(kTaken, oneStripList(first)),
         greyTiff(kTaken, oneStripList(other)), different},
        {"one strip list, other capture times", greyTiff(kTaken, oneStripList(first)),
         greyTiff(later, oneStripList(first)), same},
        {"JPEG-compressed, the same strip, other JPEGTables", greyTiff(kTaken, jpegCompressed(fvtest::jpegTablesOnly(2))),
         greyTiff(kTaken, jpegCompressed(fvtest::jpegTablesOnly(9))), different},
        {"JPEG-compressed, the same strip and tables, other capture times",
         greyTiff(kTaken, jpegCompressed(fvtest::jpegTablesOnly(2))), greyTiff(later, jpegCompressed(fvtest::jpegTablesOnly(2))), same},
        {"JPEGTables listed twice",
         greyTiff(kTaken, greyWith([](fvtest::TiffDir& d) {
             d.bytes(347, fvtest::jpegTablesOnly(2), fvtest::kUndefined).bytes(347, fvtest::jpegTablesOnly(2), fvtest::kUndefined);
         })),
         greyTiff(later, greyWith([](fvtest::TiffDir& d) {
             d.bytes(347, fvtest::jpegTablesOnly(2), fvtest::kUndefined).bytes(347, fvtest::jpegTablesOnly(2), fvtest::kUndefined);
         })),
         uncomparable},
        {"ImageWidth listed twice", greyTiff(kTaken, greyWith([](fvtest::TiffDir& d) { d.longValue(256, 16); })),
         greyTiff(later, greyWith([](fvtest::TiffDir& d) { d.longValue(256, 16); })), uncomparable},
        {"BitsPerSample 8 and 16", greyTiff(kTaken, GreyTiff{}), greyTiff(kTaken, sixteenBits), different},
        {"16-bit samples in either byte order", greyTiff(kTaken, sixteenBits), greyTiff(kTaken, bigEndian()),
         different},
        {"Predictor 1 and 2", greyTiff(kTaken, predictor(1)), greyTiff(kTaken, predictor(2)), different},
        {"a Predictor in one file only", greyTiff(kTaken, GreyTiff{}), greyTiff(kTaken, predictor(2)), different},
        {"FillOrder 1 and 2", greyTiff(kTaken, greyWith([](fvtest::TiffDir& d) { d.shortValue(266, 1); })),
         greyTiff(kTaken, greyWith([](fvtest::TiffDir& d) { d.shortValue(266, 2); })), different},
        {"a SubIFD's CFA pattern changed", greyTiff(kTaken, rawWithCfa({0, 1, 1, 2})),
         greyTiff(kTaken, rawWithCfa({1, 0, 2, 1})), different},
        {"a SubIFD's CFA pattern kept, other capture times", greyTiff(kTaken, rawWithCfa({0, 1, 1, 2})),
         greyTiff(later, rawWithCfa({0, 1, 1, 2})), same},
        {"JPEGTables past the end of the file",
         greyTiff(kTaken, greyWith([](fvtest::TiffDir& d) { d.rawEntry(347, fvtest::kUndefined, 600, 0x7FFFFFF0u); })),
         greyTiff(later, greyWith([](fvtest::TiffDir& d) { d.rawEntry(347, fvtest::kUndefined, 600, 0x7FFFFFF0u); })),
         uncomparable},
        {"a Predictor of a type whose size is not known",
         greyTiff(kTaken, greyWith([](fvtest::TiffDir& d) { d.rawEntry(317, 99, 1, 2); })),
         greyTiff(later, greyWith([](fvtest::TiffDir& d) { d.rawEntry(317, 99, 1, 2); })), uncomparable},
        // A value of any size is compared whole, within the read budget.
        {"JPEGTables of 1.5 MiB, other capture times", greyTiff(kTaken, jpegCompressed(fvtest::Bytes(3u << 19, 0x11))),
         greyTiff(later, jpegCompressed(fvtest::Bytes(3u << 19, 0x11))), same},
        {"JPEGTables of 1.5 MiB, their last byte other", greyTiff(kTaken, jpegCompressed(fvtest::Bytes(3u << 19, 0x11))),
         greyTiff(kTaken, jpegCompressed(withLastByte(fvtest::Bytes(3u << 19, 0x11), 0x12))), different},
        {"ICC profiles of 1.6 MB, other capture times", greyTiff(kTaken, withIccProfile(iccProfile(0))),
         greyTiff(later, withIccProfile(iccProfile(0))), same},
        {"ICC profiles of 1.6 MB, one byte in the middle other", greyTiff(kTaken, withIccProfile(iccProfile(0))),
         greyTiff(kTaken, withIccProfile(iccProfile(800000))), different},
        {"ICC profiles of 1.6 MB and 1.6 MB less one byte", greyTiff(kTaken, withIccProfile(iccProfile(0))),
         greyTiff(kTaken, withIccProfile(withoutLastByte(iccProfile(0)))),
         different},
        {"RAFs of two camera models, the same CFA data", rafOf("X-T2", 0), rafOf("X-T3", 0), different},
        {"RAF whose CFA data starts 2 bytes further after its CFA header", rafOf("X-T2", 0), rafOf("X-T2", 2),
         different},
        {"JPEGs of one scan, Adobe transforms 1 (YCbCr) and 0 (RGB)", jpegWithAdobe(kTaken, {1}),
         jpegWithAdobe(kTaken, {0}), different},
        {"JPEGs of one scan, Adobe transform 0, other capture times", jpegWithAdobe(kTaken, {0}),
         jpegWithAdobe(later, {0}), same},
        {"JPEGs with two Adobe segments", jpegWithAdobe(kTaken, {1, 0}), jpegWithAdobe(later, {1, 0}),
         uncomparable},
        {"RW2 of 12- and 14-bit samples", fvtest::cameraRw2(kTaken, 1, rw2Bits(12)),
         fvtest::cameraRw2(kTaken, 1, rw2Bits(14)), different},
        {"RW2 of 12-bit samples, other capture times", fvtest::cameraRw2(kTaken, 1, rw2Bits(12)),
         fvtest::cameraRw2(later, 1, rw2Bits(12)), same},
        {"RW2 whose RawDataOffset is listed twice",
         fvtest::cameraRw2(kTaken, 1, [](fvtest::TiffDir& d) { d.rawEntry(280, fvtest::kLong, 1, 8); }),
         fvtest::cameraRw2(later, 1, [](fvtest::TiffDir& d) { d.rawEntry(280, fvtest::kLong, 1, 8); }),
         uncomparable},
    };
    expectVerdicts(pairs);
}

// Crafted pairs whose structure claims far more than the files hold: the
// verdict stays what the pictures are (or "cannot be compared"), and the
// comparison reads a few times the two files at most and queues no more
// directories than a walk visits, whatever the fields say.
// A grey TIFF taken at `taken` with 4,000 private decode values that all
// name one run of 1 MiB: each the whole run, or with `shifted` the i-th from
// i bytes in to its end.
fvtest::Bytes valuesOverOneRun(const std::string& taken, bool shifted) {
    constexpr uint32_t kValues = 4000;
    constexpr uint32_t kRun = 1u << 20;
    fvtest::Bytes run(kRun);
    for (uint32_t i = 0; i < kRun; ++i) run[i] = static_cast<uint8_t>(i * 7 + i / 251);
    // The run's place is known once the file is laid out; the entries'
    // offsets do not move it.
    const auto build = [&](uint32_t runAt) {
        return greyTiff(taken, greyWith([&](fvtest::TiffDir& d) {
            d.bytes(59000, run, fvtest::kUndefined);
            for (uint32_t i = 0; i < kValues; ++i) {
                const uint32_t skip = shifted ? i : 0;
                d.rawEntry(static_cast<uint16_t>(60000 + i), fvtest::kUndefined, kRun - skip, runAt + skip);
            }
        }));
    };
    const fvtest::Bytes laidOut = build(0);
    const auto at = std::search(laidOut.begin(), laidOut.end(), run.begin(), run.begin() + 64);
    return build(static_cast<uint32_t>(at - laidOut.begin()));
}

TEST(ImageDataMatchTest, CraftedLayoutsCostAFewReadsOfTheFiles) {
    const char* later = "2024:03:15 10:01:01";
    constexpr ImageDataMatch same = ImageDataMatch::Same;
    constexpr ImageDataMatch different = ImageDataMatch::Different;
    constexpr ImageDataMatch uncomparable = ImageDataMatch::Uncomparable;
    constexpr uint32_t kStrips = 1u << 16;   // as many as a file's blocks may be
    constexpr size_t kMiB = 1u << 20;
    const Pair pairs[] = {
        {"SubIFDs entries that each list 2^18 offsets of one array of zeros",
         fvtest::subIfdsBomb(kTaken, 1u << 18, 0x80), fvtest::subIfdsBomb(later, 1u << 18, 0x80), uncomparable},
        {"2^16 strips that are all the same 1 MiB, the same picture",
         fvtest::overlappingStrips(kTaken, kStrips, kMiB, 1, false),
         fvtest::overlappingStrips(later, kStrips, kMiB, 1, false), same},
        {"2^16 strips that are all the same 1 MiB, another picture",
         fvtest::overlappingStrips(kTaken, kStrips, kMiB, 1, false),
         fvtest::overlappingStrips(later, kStrips, kMiB, 2, false), different},
        {"2^16 strips that each start one byte further into the same 1 MiB",
         fvtest::overlappingStrips(kTaken, kStrips, kMiB, 1, true),
         fvtest::overlappingStrips(later, kStrips, kMiB, 1, true), uncomparable},
        {"2^18 strips, more than a file's blocks may be, all the same 1 MiB",
         fvtest::overlappingStrips(kTaken, 4 * kStrips, kMiB, 1, false),
         fvtest::overlappingStrips(later, 4 * kStrips, kMiB, 1, false), uncomparable},
        {"X3Fs whose 1,000 sections all name the same 4 MiB of zeros, other capture times",
         fvtest::x3fRepeatedZeroSections(kTaken, 1, 997, 4 * kMiB),
         fvtest::x3fRepeatedZeroSections(later, 1, 997, 4 * kMiB), different},
        {"an X3F whose 1,000 sections each start one byte further into the same 4 MiB of zeros",
         fvtest::x3fRepeatedZeroSections(kTaken, 1, 997, 4 * kMiB, 4096, true),
         fvtest::x3fRepeatedZeroSections(later, 1, 997, 4 * kMiB, 4096, true), uncomparable},
        {"4,000 decode values that all name the same 1 MiB, other capture times", valuesOverOneRun(kTaken, false),
         valuesOverOneRun(later, false), same},
        {"4,000 decode values that each start one byte further into the same 1 MiB",
         valuesOverOneRun(kTaken, true), valuesOverOneRun(later, true), uncomparable},
    };
    expectVerdicts(pairs, [&](const Pair& pair, const ImageDataEffort& effort) {
        const uint64_t bound = 4 * static_cast<uint64_t>(pair.a.size() + pair.b.size()) + 2 * kMiB;
        EXPECT_GT(effort.bytesRead, 0u);
        EXPECT_LE(effort.bytesRead, bound);
        EXPECT_LE(effort.directoriesQueued, 64u);
    });
}


// Walks that read a few bytes far apart, over and over: each such read is
// charged where it takes bytes from the file (its window included), so what
// the comparison takes from the disk or memory stays within the two files'
// budgets, the reads of them within what those budgets buy in small
// windows, and a pair whose walks reach a budget cannot be compared.
TEST(ImageDataMatchTest, ScatteredReadsAreChargedWhereTheyLeaveTheFiles) {
    constexpr ImageDataMatch same = ImageDataMatch::Same;
    constexpr ImageDataMatch uncomparable = ImageDataMatch::Uncomparable;
    const char* later = "2024:03:15 10:01:01";
    const Pair pairs[] = {
        {"RW2s naming one JPEG of 30 APP segments of 64 KiB 300 times, the same picture",
         fvtest::repeatedJpegRw2(kTaken, 300, 30, 1), fvtest::repeatedJpegRw2(later, 300, 30, 1), uncomparable},
        {"RW2s naming that JPEG once, the same picture", fvtest::repeatedJpegRw2(kTaken, 1, 30, 1),
         fvtest::repeatedJpegRw2(later, 1, 30, 1), same},
        {"camera-like RW2s of one picture", fvtest::cameraRw2(kTaken, 1), fvtest::cameraRw2(later, 1), same},
    };
    TempFolder tmp;
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.what);
        ASSERT_NE(pair.a, pair.b);
        const uint64_t budgets = x_budgetFor(static_cast<int64_t>(pair.a.size())) +
                                 x_budgetFor(static_cast<int64_t>(pair.b.size()));
        const uint64_t mostReads = budgets / kScatteredReadAhead + 32;

        ImageDataSource a, b;
        a.openMemory(pair.a.data(), pair.a.size());
        b.openMemory(pair.b.data(), pair.b.size());
        EXPECT_STREQ(fvtest::matchName(compareImageData(a, b)), fvtest::matchName(pair.expected));
        EXPECT_LE(a.effort().bytesRead + b.effort().bytesRead, budgets);
        EXPECT_LE(a.effort().sourceReads + b.effort().sourceReads, mostReads);

        ASSERT_TRUE(writePair(tmp, pair));
        const std::string pathA = tmp.file("a"), pathB = tmp.file("b");
        ImageDataEffort effort;
        const fvtest::ProcessReads before = fvtest::processReads();
        const ImageDataMatch match = compareImageData(pathA.c_str(), pathB.c_str(), &effort);
        const fvtest::ProcessReads taken = fvtest::readsSince(before, fvtest::processReads());
        EXPECT_STREQ(fvtest::matchName(match), fvtest::matchName(pair.expected));
        ASSERT_TRUE(taken.known);
        EXPECT_GT(taken.bytes, 0u);
        EXPECT_LE(taken.bytes, budgets);
        EXPECT_LE(taken.calls, mostReads);
        EXPECT_GT(effort.sourceReads, 0u);
        EXPECT_LE(effort.sourceReads, mostReads);
    }
}

// A camera JPEG (seed `seed`) with metadata where cameras put it among the
// segments a decoder reads, or after them.
std::string shapedJpeg(fvtest::JpegMetadataPlace place, uint32_t seed) {
    return text(fvtest::withMetadataAt(fvtest::buildJpeg([seed] {
                                           fvtest::JpegOptions options;
                                           options.exifTiff = cameraExif();
                                           options.seed = seed;
                                           return options;
                                       }()),
                                       place));
}

// Copies of camera JPEGs whose metadata stands between or after the segments
// a decoder reads, tagged by ExifTool (which rewrites it where it stands or
// drops what follows the end marker) or given a packet by this program's
// merge (which drops every XMP packet it finds): still the same picture.
// Another picture of the same shape, tagged or merged, never is.
TEST(ImageDataMatchTest, MetadataAmongThePictureSegmentsIsNotThePicture) {
    if (access(kExifTool, X_OK) != 0) GTEST_SKIP() << "exiftool is not installed";
    TempFolder tmp;
    const std::string sidecar = tmp.file("packet.xmp");
    const std::string packet =
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                 "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
                 "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:subject><rdf:Bag><rdf:li>alpes</rdf:li>"
                 "</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
    ASSERT_TRUE(fvtest::writeBytes(sidecar, fvtest::Bytes(packet.begin(), packet.end())));
    const auto tagged = [](const std::string& folder) { return tagWithExifTool(folder + "/copy"); };
    const auto merged = [&sidecar](const std::string& folder) {
        std::string note;
        return mergeSidecarIntoJpeg(folder + "/copy", sidecar, &note) == XmpMergeOutcome::Merged;
    };
    struct Shape {
        const char* what;
        fvtest::JpegMetadataPlace place;
    };
    const Shape shapes[] = {
        {"XMP after the frame header", fvtest::JpegMetadataPlace::XmpAfterFrame},
        {"APP13 between the tables", fvtest::JpegMetadataPlace::IptcBetweenTables},
        {"a byte past the end marker", fvtest::JpegMetadataPlace::BytePastEnd},
    };
    struct Change {
        const char* what;
        std::function<bool(const std::string& folder)> apply;
    };
    // ExifTool rewrites an XMP or IPTC segment where it stands (and adds
    // XMP beside the IPTC), and drops what follows the end marker.
    const auto rewritten = [](const std::string& folder) {
        const std::string command = std::string(kExifTool) +
                                    " -q -m -overwrite_original_in_place -xmp:GPSLatitude=45.5 -xmp:GPSLongitude=7.25 "
                                    "-iptc:Keywords=alpes -trailer:all= '" + folder + "/copy'";
        return std::system(command.c_str()) == 0;
    };
    const Change changes[] = {{"tagged", tagged}, {"merged", merged}, {"XMP and IPTC rewritten", rewritten}};
    for (const Shape& shape : shapes) {
        for (const Change& change : changes) {
            for (const uint32_t copySeed : {1u, 2u}) {
                SCOPED_TRACE(std::string(shape.what) + ", " + change.what + (copySeed == 1 ? "" : ", another picture"));
                const std::string original = shapedJpeg(shape.place, 1);
                ASSERT_TRUE(fvtest::writeCardFile(tmp.path(), "original", original, 1710496860));
                ASSERT_TRUE(fvtest::writeCardFile(tmp.path(), "copy", shapedJpeg(shape.place, copySeed), 1710496860));
                ASSERT_TRUE(change.apply(tmp.path()));
                ASSERT_NE(fvtest::readWholeFile(tmp.file("copy")), original);
                const ImageDataMatch expected = copySeed == 1 ? ImageDataMatch::Same : ImageDataMatch::Different;
                const std::string a = tmp.file("original"), b = tmp.file("copy");
                EXPECT_STREQ(fvtest::matchName(compareImageData(a.c_str(), b.c_str())), fvtest::matchName(expected));
                EXPECT_STREQ(fvtest::matchName(compareImageData(b.c_str(), a.c_str())), fvtest::matchName(expected));
            }
        }
    }
}

// A RAF whose CFA data (`cfaData` after its CFA header, or with
// `cfaBeforeHeader` the 4 KiB `gapFill` between its JPEG and its CFA header)
// is what its header names.
fvtest::Bytes rafWithGap(uint8_t gapFill, bool cfaBeforeHeader, uint8_t cfaFill = 0x5C) {
    fvtest::TiffBuilder exif(false);
    exif.ifd0().ascii(271, "FUJIFILM").ascii(272, "X-T2").ascii(306, kTaken);
    fvtest::RafOptions options;
    options.cameraName = "X-T2";
    options.cfaData = fvtest::Bytes(4096, cfaFill);
    options.beforeCfaHeader = fvtest::Bytes(4096, gapFill);
    options.cfaDataBeforeHeader = cfaBeforeHeader;
    return fvtest::wrapRaf(exif.build(), options);
}

// A camera-like MRW whose white balance block's first gain is `redGain`.
fvtest::Bytes mrwWithRedGain(uint16_t redGain) {
    fvtest::TiffBuilder exif(true);
    exif.ifd0().ascii(271, "KONICA MINOLTA").ascii(306, kTaken);
    fvtest::MrwOptions options;
    options.redGain = redGain;
    return fvtest::wrapMrw(exif.build(), options);
}

// A camera JPEG (seed 1) followed by `after`.
fvtest::Bytes jpegFollowedBy(const fvtest::Bytes& after) {
    fvtest::JpegOptions options;
    options.exifTiff = cameraExif();
    fvtest::Bytes file = fvtest::buildJpeg(options);
    file.insert(file.end(), after.begin(), after.end());
    return file;
}

fvtest::Bytes joined(fvtest::Bytes first, const fvtest::Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

fvtest::Bytes jpegOf(uint32_t seed) {
    fvtest::JpegOptions options;
    options.seed = seed;
    return fvtest::buildJpeg(options);
}

// A camera JPEG (seed `seed`) with an APP13 segment of `fill` between its
// tables.
fvtest::Bytes jpegWithApp13(uint32_t seed, uint8_t fill) {
    fvtest::JpegOptions options;
    options.exifTiff = cameraExif();
    options.seed = seed;
    return fvtest::withBytesBeforeMarker(fvtest::buildJpeg(options), 0xC4,
                                         fvtest::jpegSegment(0xED, fvtest::Bytes(40, fill)));
}

// What a decoder reads and the comparison did not know of: an entry no list
// names, a CFA data place before its header, a RawDataOffset of another
// type, the zeros that end an X3F section, an MRW's white balance, a
// picture after a JPEG's end.
// Differing there, two files are never "same"; beside each, a pair that
// differs only where no decoder reads keeps "same".
TEST(ImageDataMatchTest, WhatADecoderReadsIsThePictureWhereverItStands) {
    const char* later = "2024:03:15 10:01:01";
    constexpr ImageDataMatch same = ImageDataMatch::Same;
    constexpr ImageDataMatch different = ImageDataMatch::Different;
    constexpr ImageDataMatch uncomparable = ImageDataMatch::Uncomparable;
    const auto privateTag = [](uint32_t value) {
        return greyWith([value](fvtest::TiffDir& d) { d.longValue(65000, value); });
    };
    const Pair pairs[] = {
        {"G3 fax pages of T4Options 0 and 1, the same strip", fvtest::faxTiff(kTaken, 0, 0x5A),
         fvtest::faxTiff(kTaken, 1, 0x5A), different},
        {"G3 fax pages of T4Options 1, other strips", fvtest::faxTiff(kTaken, 1, 0x5A),
         fvtest::faxTiff(kTaken, 1, 0x5B), different},
        {"G3 fax pages of T4Options 1, other capture times", fvtest::faxTiff(kTaken, 1, 0x5A),
         fvtest::faxTiff(later, 1, 0x5A), same},
        {"a private tag of other values", greyTiff(kTaken, privateTag(1)), greyTiff(kTaken, privateTag(2)),
         different},
        {"a private tag in one file only", greyTiff(kTaken, GreyTiff{}), greyTiff(kTaken, privateTag(1)), different},
        {"a private tag of one value, other capture times", greyTiff(kTaken, privateTag(1)),
         greyTiff(later, privateTag(1)), same},
        {"RAFs whose CFA data lies before its header, other there", rafWithGap(0x11, true),
         rafWithGap(0x22, true), uncomparable},
        {"RAFs whose CFA data lies before its header, the same there", rafWithGap(0x11, true),
         rafWithGap(0x11, true, 0x5D), uncomparable},
        {"RAFs of other bytes before the CFA header, the CFA data after it", rafWithGap(0x11, false),
         rafWithGap(0x22, false), same},
        {"RAFs of other CFA data after the header", rafWithGap(0x11, false), rafWithGap(0x11, false, 0x5D),
         different},
        {"RW2s whose RawDataOffset is a SHORT, other data before it", fvtest::rw2WithShortRawDataOffset(kTaken, 1, 64, 0x11),
         fvtest::rw2WithShortRawDataOffset(kTaken, 1, 64, 0x22), uncomparable},
        {"RW2s whose RawDataOffset is a LONG, other capture times", fvtest::cameraRw2(kTaken, 1),
         fvtest::cameraRw2(later, 1), same},
        {"X3Fs whose sensor sections end in 16 and 32 zeros", fvtest::cameraX3fEndingInZeros(kTaken, 1, 16),
         fvtest::cameraX3fEndingInZeros(kTaken, 1, 32), different},
        {"Phase One raws, one sensor byte other", iiq(kTaken), withSensorByteFlipped(iiq(kTaken), 2000), different},
        {"Phase One raws, the last sensor byte other", iiq(kTaken), withSensorByteFlipped(iiq(kTaken), 4095),
         different},
        {"Phase One raws of other black levels", iiq(kTaken), iiq(kTaken, {.blackLevel = 0x41}), different},
        {"Phase One raws of either byte order", iiq(kTaken), iiq(kTaken, {.bigEndian = true}), different},
        {"Phase One block headers without their directory, other sensor data", phaseOneRaw(0x11),
         phaseOneRaw(0x22), uncomparable},
        {"Phase One raws whose sensor data runs past the end", iiq(kTaken, {.sensorPastEnd = true}),
         iiq(later, {.sensorPastEnd = true}), uncomparable},
        {"Phase One raws whose sensor data entry is shorter than the rows, other pixels past it",
         iiq(kTaken, {.sensorShort = true}), withSensorByteFlipped(iiq(kTaken, {.sensorShort = true}), 2000),
         uncomparable},
        {"Phase One raws whose sensor calibration names bytes outside it",
         iiq(kTaken, {.calibrationValueOutside = true}), iiq(later, {.calibrationValueOutside = true}), uncomparable},
        {"Phase One raws whose black level is listed twice", iiq(kTaken, {.tagTwice = true}), iiq(later, {.tagTwice = true}),
         uncomparable},
        {"MRWs of other white balance, the same pixels", mrwWithRedGain(0x0100), mrwWithRedGain(0x0180), different},
        {"JPEGs followed by other trailers", jpegFollowedBy({'A', 'X', 'S', '!', 1}),
         jpegFollowedBy({'A', 'X', 'S', '!', 2, 3}), same},
        {"JPEGs followed by other pictures", jpegFollowedBy(jpegOf(2)), jpegFollowedBy(jpegOf(3)), different},
        {"JPEGs followed by one picture, then other trailers", jpegFollowedBy(joined(jpegOf(2), {'A', 'X', 'S', '!', 1})),
         jpegFollowedBy(joined(jpegOf(2), {'A', 'X', 'S', '!', 2, 3})), same},
        {"JPEGs followed by one picture or by none", jpegFollowedBy(jpegOf(2)), jpegFollowedBy({}), different},
        {"multi-picture JPEGs, other second pictures right after the first",
         fvtest::multiPictureJpeg(jpegOf(1), {}, jpegOf(2)), fvtest::multiPictureJpeg(jpegOf(1), {}, jpegOf(3)),
         different},
        {"multi-picture JPEGs, one second picture right after the first, then other trailers",
         joined(fvtest::multiPictureJpeg(jpegOf(1), {}, jpegOf(2)), {'A', 'X', 'S', '!', 1}),
         joined(fvtest::multiPictureJpeg(jpegOf(1), {}, jpegOf(2)), {'A', 'X', 'S', '!', 2, 3}), same},
        // Cameras leave padding or data of their own between the end marker
        // and the second picture; the index says where that picture starts.
        {"multi-picture JPEGs whose second picture follows a gap, other gaps",
         fvtest::multiPictureJpeg(jpegOf(1), {'A', 'X', 'S', '!', 1}, jpegOf(2)),
         fvtest::multiPictureJpeg(jpegOf(1), {'A', 'X', 'S', '!', 2}, jpegOf(2)), same},
        {"multi-picture JPEGs whose second picture follows a gap, other second pictures",
         fvtest::multiPictureJpeg(jpegOf(1), {'A', 'X', 'S', '!', 1}, jpegOf(2)),
         fvtest::multiPictureJpeg(jpegOf(1), {'A', 'X', 'S', '!', 1}, jpegOf(3)), different},
        {"multi-picture JPEGs whose index places a picture where none starts",
         fvtest::multiPictureJpeg(jpegOf(1), {'A', 'X', 'S', '!', 1}, {'n', 'o', 'n', 'e', 1}),
         fvtest::multiPictureJpeg(jpegOf(1), {'A', 'X', 'S', '!', 1}, {'n', 'o', 'n', 'e', 2}), uncomparable},
        {"JPEGs of other APP13 segments between their tables", jpegWithApp13(1, 0x11), jpegWithApp13(1, 0x22),
         same},
        {"JPEGs of one APP13 segment between their tables, other pictures", jpegWithApp13(1, 0x11),
         jpegWithApp13(2, 0x11), different},
    };
    expectVerdicts(pairs);
}

}  // namespace
