// What a JPEG's decode needs, told from its header: the coefficient buffer of
// a file of several scans, the picture at the scale asked, and "cannot tell"
// for a header that cannot be read.
#include "share/imagefile/jpegdecodecost.h"

#include "tests/support/jpeg_builder.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using fvtest::Bytes;
using fvtest::JpegOptions;

constexpr uint64_t kMaxVisits = std::numeric_limits<uint64_t>::max();

uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The coefficient buffer worked out from the sampling the builder writes:
// colour is 4:2:0 (a 16 x 16 MCU of four luminance blocks and one block of
// each chroma component), gray and CMYK one block a component per 8 x 8.
uint64_t colourBuffer(uint64_t w, uint64_t h) { return 6 * ceilDiv(w, 16) * ceilDiv(h, 16) * 128; }
uint64_t flatBuffer(uint64_t w, uint64_t h, uint64_t components) {
    return components * ceilDiv(w, 8) * ceilDiv(h, 8) * 128;
}

Bytes jpeg(int width, int height, bool progressive, bool grayscale = false, bool cmyk = false) {
    JpegOptions o;
    o.width = width;
    o.height = height;
    o.progressive = progressive;
    o.grayscale = grayscale;
    o.cmyk = cmyk;
    return fvtest::buildJpeg(o);
}

struct CostCase {
    const char *name;
    Bytes bytes;
    JpegDecodeScale scale;
    bool known;
    bool multiScan;
    uint32_t outputWidth, outputHeight;
    int outputComponents;
    uint64_t coefficientBytes;
    uint64_t pictureBytes;
};

std::vector<CostCase> costCases() {
    const Bytes baseline = jpeg(64, 48, false);
    return {
        {"baseline", baseline, {}, true, false, 64, 48, 3, 0, 64 * 48 * 3},
        {"progressive", jpeg(64, 48, true), {}, true, true, 64, 48, 3, colourBuffer(64, 48), 64 * 48 * 3},
        {"progressive_gray", jpeg(40, 24, true, true), {}, true, true, 40, 24, 1, flatBuffer(40, 24, 1), 40 * 24},
        {"progressive_cmyk", jpeg(40, 24, true, false, true), {}, true, true, 40, 24, 4, flatBuffer(40, 24, 4),
         40 * 24 * 4},
        {"baseline_cmyk", jpeg(40, 24, false, false, true), {}, true, false, 40, 24, 4, 0, 40 * 24 * 4},
        // The picture at an eighth, four bytes a pixel (as a 32-bit image holds it).
        {"baseline_eighth", jpeg(640, 480, false), {1, 8, 4}, true, false, 80, 60, 3, 0, 80 * 60 * 4},
        {"baseline_odd_eighth", jpeg(641, 481, false), {1, 8, 4}, true, false, 81, 61, 3, 0, 81 * 61 * 4},
        // Scaling shrinks the picture, never the coefficient buffer.
        {"progressive_half", jpeg(64, 48, true), {1, 2, 0}, true, true, 32, 24, 3, colourBuffer(64, 48),
         32 * 24 * 3},
        // A small file whose frame claims a huge picture: the claim is what counts.
        {"claims_45000_progressive", fvtest::jpegClaiming(45000, 45000, true), {}, true, true, 45000, 45000, 3,
         colourBuffer(45000, 45000), uint64_t{45000} * 45000 * 3},
        {"claims_45000_baseline_eighth", fvtest::jpegClaiming(45000, 45000, false), {1, 8, 4}, true, false, 5625,
         5625, 3, 0, uint64_t{5625} * 5625 * 4},
        // Past 32 bits whichever way it is multiplied: 17 GB of coefficients.
        {"claims_65500_cmyk", fvtest::withFrameClaiming(jpeg(40, 24, true, false, true), 65500, 65500), {}, true,
         true, 65500, 65500, 4, flatBuffer(65500, 65500, 4), uint64_t{65500} * 65500 * 4},
        {"claims_65500_gray_8_bytes", fvtest::withFrameClaiming(jpeg(40, 24, true, true), 65500, 65500),
         {1, 1, 8}, true, true, 65500, 65500, 1, flatBuffer(65500, 65500, 1), uint64_t{65500} * 65500 * 8},
        // Cannot tell.
        {"claims_past_the_decoders_most", fvtest::withFrameClaiming(baseline, 65535, 65535), {}, false, false, 0, 0,
         0, 0, 0},
        {"claims_zero_height", fvtest::withFrameClaiming(baseline, 64, 0), {}, false, false, 0, 0, 0, 0, 0},
        {"cut_in_header", Bytes(baseline.begin(), baseline.begin() + 20), {}, false, false, 0, 0, 0, 0, 0},
        {"cut_before_scan", Bytes(baseline.begin(), baseline.begin() + static_cast<std::ptrdiff_t>(
                                                                         fvtest::scanDataOffset(baseline) - 4)),
         {}, false, false, 0, 0, 0, 0, 0},
        {"not_a_jpeg", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, {}, false, false, 0, 0, 0, 0, 0},
        {"scale_below_an_eighth_is_an_eighth", baseline, {1, 64, 0}, true, false, 8, 6, 3, 0, 8 * 6 * 3},
    };
}

TEST(JpegDecodeCost, TellsTheCoefficientBufferAndThePictureFromTheHeader) {
    for (const CostCase &c : costCases()) {
        SCOPED_TRACE(c.name);
        const JpegDecodeCost cost = jpegDecodeCost(c.bytes.data(), c.bytes.size(), c.scale);
        EXPECT_EQ(cost.known, c.known);
        EXPECT_EQ(cost.multiScan, c.multiScan);
        EXPECT_EQ(cost.outputWidth, c.outputWidth);
        EXPECT_EQ(cost.outputHeight, c.outputHeight);
        EXPECT_EQ(cost.outputComponents, c.outputComponents);
        EXPECT_EQ(cost.coefficientBytes, c.coefficientBytes);
        EXPECT_EQ(cost.pictureBytes, c.pictureBytes);
        EXPECT_EQ(cost.wholePicture(), c.coefficientBytes + c.pictureBytes);
        if (c.known && c.outputHeight != 0) {
            EXPECT_EQ(cost.rowByRow(), c.coefficientBytes + c.pictureBytes / c.outputHeight);
        }
    }
}

TEST(JpegDecodeCost, NoBytesCannotTell) {
    const Bytes baseline = jpeg(16, 16, false);
    EXPECT_FALSE(jpegDecodeCost(nullptr, 100).known);
    EXPECT_FALSE(jpegDecodeCost(baseline.data(), 0).known);
}

// The bound: 512 bytes for each byte of the file (the coefficients of the
// four blocks a byte may code) plus 64 MiB, never more than what one decode
// may hold, 512 MiB; saturating instead of wrapping. Every frame whose blocks
// its file codes is admitted up to that ceiling.
TEST(JpegDecodeCost, TheBoundFollowsTheBlocksTheFileCodesUpToOneDecodesCeiling) {
    constexpr uint64_t MiB = uint64_t{1} << 20;
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    EXPECT_EQ(kJpegDecodeCeiling, 512 * MiB);
    EXPECT_EQ(jpegDecodeBound(0), 64 * MiB);
    EXPECT_EQ(jpegDecodeBound(MiB / 8), 128 * MiB);
    EXPECT_EQ(jpegDecodeBound(MiB), 512 * MiB);
    EXPECT_EQ(jpegDecodeBound(kMax / 16), 512 * MiB);
    EXPECT_TRUE(jpegDecodeFitsFile(128 * MiB, MiB / 8));
    EXPECT_FALSE(jpegDecodeFitsFile(128 * MiB + 1, MiB / 8));
    EXPECT_FALSE(jpegDecodeFitsFile(kMax, kMax));
    for (const uint64_t fileBytes : {uint64_t{0}, uint64_t{200}, uint64_t{141295}, uint64_t{563516}, 4 * MiB}) {
        SCOPED_TRACE(fileBytes);
        // The most blocks the file codes, their coefficients and the widest output row.
        const uint64_t need = jpegBlocksBound(fileBytes) * 128 + 65500 * 4;
        EXPECT_TRUE(jpegDecodeFitsFile(std::min(need, kJpegDecodeCeiling), fileBytes));
    }
}

// Camera-sized pictures at the sizes their files really have pass, flat
// frames included; the same frames claimed by a file of a megabyte or a few
// do not.
TEST(JpegDecodeCost, RealSizesPassAndClaimsTheDataCannotFillDoNot) {
    constexpr uint64_t MB = 1000 * 1000;
    struct Judged {
        const char *name;
        uint16_t width, height;
        bool progressive;
        uint64_t fileBytes;
        bool fits;
    };
    const Judged cases[] = {
        // Smallest files a camera or an editor makes of such a frame: about
        // one bit a pixel, far below a camera's fine quality.
        {"12mp_progressive", 4000, 3000, true, 12 * MB / 8, true},
        {"24mp_progressive", 6000, 4000, true, 24 * MB / 8, true},
        {"50mp_progressive", 8688, 5792, true, 50 * MB / 8, true},
        {"61mp_progressive_0_8_bits", 9504, 6336, true, 61 * MB / 10, true},
        {"50mp_baseline_tiny", 8688, 5792, false, 200 * 1000, true},
        // Flat frames at libjpeg's progressive script (cjpeg, jpegtran): about two bits a block.
        {"24mp_progressive_flat", 6000, 4000, true, 141295, true},
        {"48mp_progressive_flat", 8000, 6000, true, 282075, true},
        {"45000_progressive_1mb", 45000, 45000, true, 1 * MB, false},
        {"65500_progressive_4mb", 65500, 65500, true, 4 * MB, false},
        {"16000_progressive_1mb", 16000, 16000, true, 1 * MB, false},
    };
    for (const Judged &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes header = fvtest::jpegClaiming(c.width, c.height, c.progressive);
        const JpegDecodeCost cost = jpegDecodeCost(header.data(), header.size());
        ASSERT_TRUE(cost.known);
        EXPECT_EQ(jpegDecodeFitsFile(cost.rowByRow(), c.fileBytes), c.fits)
            << cost.rowByRow() << " bytes for a file of " << c.fileBytes;
    }
}

// The blocks a file's scans visit, told from a walk of its markers in
// memory and from the file read in pieces (a detailed picture of more than
// a megabyte crosses the pieces' edges): libjpeg's own script of ten
// scans over 4:2:0 colour, one interleaved baseline scan, 704 scans of one
// gray component; a walk asked to stop stops at the first scan past it.
TEST(JpegDecodeCost, ScanVisitsFromMemoryAndFromTheFileAgree) {
    JpegOptions detailed;
    detailed.width = 2048;
    detailed.height = 1536;
    detailed.progressive = true;
    JpegOptions scans;
    scans.width = scans.height = 64;
    scans.grayscale = scans.progressive = scans.optimizeCoding = scans.flat = true;
    scans.refinedBits = 10;
    const Bytes detailedBytes = fvtest::buildJpeg(detailed);
    ASSERT_GT(detailedBytes.size(), 3 * 256 * 1024u);  // several of the file walk's pieces
    struct Case {
        const char *name;
        Bytes bytes;
        uint64_t stopAbove;
        uint64_t visits;
    };
    // 64 x 48 in 4:2:0: 48 luminance blocks, 12 of each chroma component.
    const Case cases[] = {
        {"libjpeg_script", jpeg(64, 48, true), kMaxVisits, 2 * 72 + 4 * 48 + 4 * 12},
        {"baseline", jpeg(64, 48, false), kMaxVisits, 72},
        {"detailed_libjpeg_script", detailedBytes, kMaxVisits, 2 * 73728 + 4 * 49152 + 4 * 12288},
        {"704_scans", fvtest::buildJpeg(scans), kMaxVisits, 704 * 64},
        {"704_scans_stopped", fvtest::buildJpeg(scans), 100, 128},
        {"not_a_jpeg", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, kMaxVisits, 0},
    };
    TempFolder dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const JpegDecodeCost cost = jpegDecodeCost(c.bytes.data(), c.bytes.size());
        if (c.stopAbove == kMaxVisits) {
            EXPECT_EQ(jpegScanVisits(c.bytes.data(), c.bytes.size(), cost), c.visits);
        }
        const std::string path = dir.file(std::string(c.name) + ".jpg");
        ASSERT_TRUE(fvtest::writeBytes(path, c.bytes));
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(jpegScanVisitsOfFile(fd, cost, c.stopAbove), c.visits);
        close(fd);
    }
}

} // namespace
