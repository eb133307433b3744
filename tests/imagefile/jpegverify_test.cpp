#include "share/imagefile/jpegverify.h"

#include "tests/support/jpeg_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using fvtest::Bytes;
using fvtest::JpegOptions;

const Bytes kTinyTiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};

Bytes jpegWith(void (*adjust)(JpegOptions &)) {
    JpegOptions options;
    adjust(options);
    return fvtest::buildJpeg(options);
}

struct VerifyCase {
    const char *name;
    Bytes bytes;
    bool passes;
};

std::vector<VerifyCase> verifyCases() {
    Bytes baseline = jpegWith([](JpegOptions &) {});
    Bytes progressive = jpegWith([](JpegOptions &o) { o.progressive = true; });
    Bytes withSegments = jpegWith([](JpegOptions &o) {
        o.jfif = true;
        o.exifTiff = kTinyTiff;
        o.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    });
    Bytes gray = jpegWith([](JpegOptions &o) { o.grayscale = true; });
    return {
        {"baseline", baseline, true},
        {"progressive", progressive, true},
        {"jfif_exif_xmp", withSegments, true},
        {"grayscale", gray, true},
        {"cut_in_scan", fvtest::truncatedInScan(baseline), false},
        {"progressive_cut_in_scan", fvtest::truncatedInScan(progressive), false},
        {"bad_huffman", fvtest::withBadHuffmanData(baseline), false},
        {"junk_before_marker", fvtest::withBytesBeforeMarker(baseline, 0xDB, {0x12, 0x34, 0x56}), false},
        {"cut_in_header", Bytes(baseline.begin(), baseline.begin() + 20), false},
        {"not_a_jpeg", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, false},
        {"empty", Bytes{}, false},
    };
}

TEST(JpegVerify, PassesOnlyCleanFiles) {
    fvtest::TempFolder dir;
    for (const VerifyCase &c : verifyCases()) {
        std::string path = dir.file(std::string(c.name) + ".jpg");
        ASSERT_TRUE(fvtest::writeBytes(path, c.bytes)) << c.name;
        EXPECT_EQ(checkjpeg(path.c_str()), c.passes) << c.name;
    }
}

TEST(JpegVerify, MissingFileFails) {
    fvtest::TempFolder dir;
    EXPECT_FALSE(checkjpeg(dir.file("absent.jpg").c_str()));
    EXPECT_FALSE(checkjpeg(dir.path().c_str())); // a folder is no JPEG either
    EXPECT_FALSE(checkjpeg(nullptr));
}


// libjpeg's own words about a failing file are handed to the caller (the
// engine puts them in the job log beside the file's name); nothing goes to
// the process's standard error.
TEST(JpegVerify, DecoderMessagesGoToTheCallerNotToStandardError) {
    fvtest::TempFolder dir;
    const std::string cut = dir.file("cut.jpg");
    const std::string good = dir.file("good.jpg");
    const Bytes baseline = jpegWith([](JpegOptions &) {});
    ASSERT_TRUE(fvtest::writeBytes(cut, fvtest::truncatedInScan(baseline)));
    ASSERT_TRUE(fvtest::writeBytes(good, baseline));

    testing::internal::CaptureStderr();
    std::string messages;
    const bool cutPasses = checkjpeg(cut.c_str(), &messages);
    const bool plainPasses = checkjpeg(cut.c_str());
    std::string goodMessages;
    const bool goodPasses = checkjpeg(good.c_str(), &goodMessages);
    const std::string stderrText = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(cutPasses);
    EXPECT_FALSE(plainPasses);
    EXPECT_EQ(messages, "Premature end of JPEG file\n");
    EXPECT_TRUE(goodPasses);
    EXPECT_EQ(goodMessages, "");
    EXPECT_EQ(stderrText, "");
}

// A frame claiming far more than its data fills is not decoded: the reason
// and the sizes are the decoder's words, and nothing of the claimed size is
// allocated. Progressive or baseline, its blocks are far more than its data
// codes. A real-size progressive file of the same shape still passes.
TEST(JpegVerify, FramesClaimingMoreThanTheFileHoldsAreNotDecoded) {
    fvtest::TempFolder dir;
    struct Claim {
        const char *name;
        Bytes bytes;
        bool passes;
        const char *words;  // how the decoder's messages begin
    };
    JpegOptions real;
    real.width = 2048;
    real.height = 1536;
    real.progressive = true;
    const Claim claims[] = {
        {"progressive_6000", fvtest::jpegClaiming(6000, 6000, true), false,
         "Not decoded: its 6000 x 6000 frame has 843750 blocks to decode; a "},
        {"progressive_45000", fvtest::jpegClaiming(45000, 45000, true), false,
         "Not decoded: its 45000 x 45000 frame has 47477814 blocks to decode; a "},
        {"progressive_65500", fvtest::jpegClaiming(65500, 65500, true), false,
         "Not decoded: its 65500 x 65500 frame has 100565016 blocks to decode; a "},
        {"baseline_45000", fvtest::jpegClaiming(45000, 45000, false), false, "Not decoded: its 45000 x 45000 frame has 47477814 blocks to decode; a "},
        {"progressive_real_size", fvtest::buildJpeg(real), true, ""},
    };
    for (const Claim &c : claims) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".jpg");
        ASSERT_TRUE(fvtest::writeBytes(path, c.bytes));
        std::string messages;
        EXPECT_EQ(checkjpeg(path.c_str(), &messages), c.passes);
        EXPECT_EQ(messages.rfind(c.words, 0), 0u) << messages;
        if (!c.passes) {
            EXPECT_EQ(messages.back(), '\n');
        }
    }
}

// Frames whose blocks take next to no bits (arithmetic coding fed zero bytes,
// or Huffman tables of one-bit codes) under claims their data cannot fill
// are not decoded, with the reason; real pictures of the same codings, flat
// or detailed, baseline or progressive, still pass.
TEST(JpegVerify, FramesOfMoreBlocksThanTheirDataCodesAreNotDecoded) {
    using fvtest::BlockCoding;
    fvtest::TempFolder dir;
    const auto real = [](int width, int height, void (*adjust)(JpegOptions &)) {
        JpegOptions options;
        options.width = width;
        options.height = height;
        adjust(options);
        return fvtest::buildJpeg(options);
    };
    struct Case {
        const char *name;
        Bytes bytes;
        bool passes;
        const char *words;  // how the decoder's messages begin
    };
    const Case cases[] = {
        {"arithmetic_gray", fvtest::sparseBlocksJpeg(BlockCoding::Arithmetic, false, 8192, 8192, 16 << 10), false,
         "Not decoded: its 8192 x 8192 frame has 1048576 blocks to decode; a 16384-byte file codes at most 131072\n"},
        {"arithmetic_colour", fvtest::sparseBlocksJpeg(BlockCoding::Arithmetic, true, 16384, 8192, 64 << 10), false,
         "Not decoded: its 16384 x 8192 frame has 3145728 blocks to decode; a 65536-byte file codes at most 327680\n"},
        {"one_bit_gray", fvtest::sparseBlocksJpeg(BlockCoding::OneBitHuffman, false, 8192, 8192, 16 << 10), false,
         "Not decoded: its 8192 x 8192 frame has 1048576 blocks to decode; a 16384-byte file codes at most 131072\n"},
        {"one_bit_colour", fvtest::sparseBlocksJpeg(BlockCoding::OneBitHuffman, true, 65496, 65500, 64 << 10), false,
         "Not decoded: its 65496 x 65500 frame has 100565016 blocks to decode; a 65536-byte file codes at most "
         "327680\n"},
        {"real_one_bit_flat", real(4096, 2048, [](JpegOptions &o) { o.flat = true; o.optimizeCoding = true; }), true,
         ""},
        {"real_arithmetic", real(1024, 768, [](JpegOptions &o) { o.arithmetic = true; }), true, ""},
        {"real_arithmetic_progressive",
         real(1024, 768, [](JpegOptions &o) { o.arithmetic = true; o.progressive = true; }), true, ""},
        {"real_baseline", real(2048, 1536, [](JpegOptions &) {}), true, ""},
        {"real_progressive_gray", real(2048, 1536, [](JpegOptions &o) { o.progressive = true; o.grayscale = true; }),
         true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".jpg");
        ASSERT_TRUE(fvtest::writeBytes(path, c.bytes));
        std::string messages;
        EXPECT_EQ(checkjpeg(path.c_str(), &messages), c.passes);
        EXPECT_EQ(messages, c.words);
    }
}

// A progressive file of hundreds of scans over flat blocks visits its
// blocks far more often than its bits allow: it is refused at once, from a
// walk of its markers before anything is decoded or held from the budget,
// with the reason. A detailed picture of the same scans, and one of libjpeg's
// own script, still pass.
TEST(JpegVerify, ScansVisitingMoreBlocksThanTheirDataCodesAreNotDecoded) {
    fvtest::TempFolder dir;
    const auto picture = [](int side, bool flat, int refinedBits) {
        JpegOptions options;
        options.width = side;
        options.height = side;
        options.grayscale = true;
        options.progressive = true;
        options.optimizeCoding = true;
        options.flat = flat;
        options.refinedBits = refinedBits;
        return fvtest::buildJpeg(options);
    };
    struct Case {
        const char *name;
        Bytes bytes;
        bool passes;
    };
    const Case cases[] = {
        {"flat_704_scans", picture(1024, true, 10), false},
        {"detailed_704_scans", picture(512, false, 10), true},
        {"flat_libjpeg_script", picture(1024, true, 0), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".jpg");
        ASSERT_TRUE(fvtest::writeBytes(path, c.bytes));
        std::string messages;
        jpegVerifyTakePeakHeld();
        EXPECT_EQ(checkjpeg(path.c_str(), &messages), c.passes) << messages;
        if (c.passes) {
            EXPECT_EQ(messages, "");
            continue;
        }
        EXPECT_EQ(jpegVerifyTakePeakHeld(), 0u);
        // The walk stops once past the bound of the file's bits.
        const uint64_t bound = uint64_t{4} * 8 * c.bytes.size() + 65536;
        const std::string words = "Not decoded: its scans visit at least ";
        ASSERT_EQ(messages.rfind(words, 0), 0u) << messages;
        EXPECT_NE(messages.find("-byte file codes at most " + std::to_string(bound) + "\n"), std::string::npos)
            << messages;
    }
}

// Flat progressive frames as real encoders write them (a lens-cap dark frame,
// a one-colour export: libjpeg's own script, blocks of about two bits each)
// need a coefficient buffer hundreds of times their file. Each passes without
// a message, gray, colour 4:2:0 (cjpeg, jpegtran) and colour 4:4:4
// (ImageMagick), up to 8000 x 6000, holding its whole buffer from the budget;
// the 4:4:4 one at 8000 x 6000 needs more than all verifications at once may
// hold and is decoded alone.
TEST(JpegVerify, FlatProgressiveFramesOfRealEncodersPass) {
    struct Case {
        const char *name;
        int width, height;
        bool grayscale, fullChroma;
        uint64_t coefficientBytes;
    };
    const Case cases[] = {
        {"gray_6000x4000", 6000, 4000, true, false, uint64_t{750} * 500 * 128},
        {"colour_6000x4000", 6000, 4000, false, false, uint64_t{6} * 375 * 250 * 128},
        {"gray_8000x6000", 8000, 6000, true, false, uint64_t{1000} * 750 * 128},
        {"colour_8000x6000", 8000, 6000, false, false, uint64_t{6} * 500 * 375 * 128},
        {"colour_444_8000x6000", 8000, 6000, false, true, uint64_t{3} * 1000 * 750 * 128},
    };
    fvtest::TempFolder dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JpegOptions o;
        o.width = c.width;
        o.height = c.height;
        o.grayscale = c.grayscale;
        o.fullChroma = c.fullChroma;
        o.progressive = o.flat = true;
        const std::string path = dir.file(std::string(c.name) + ".jpg");
        ASSERT_TRUE(fvtest::writeBytes(path, fvtest::buildJpeg(o)));
        jpegVerifyTakePeakHeld();
        std::string messages;
        EXPECT_TRUE(checkjpeg(path.c_str(), &messages));
        EXPECT_EQ(messages, "");
        EXPECT_EQ(jpegVerifyTakePeakHeld(), c.coefficientBytes);
    }
}

// Flat frames whose blocks take less than two bits each cannot be told from
// a claim their data does not fill: arithmetic-coded ones, baseline or
// progressive, of a few hundred bytes, are refused at once with the reason.
TEST(JpegVerify, FlatArithmeticFramesAreRefusedAtOnceWithTheReason) {
    fvtest::TempFolder dir;
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "sequential");
        JpegOptions o;
        o.width = 6000;
        o.height = 4000;
        o.grayscale = o.arithmetic = o.flat = true;
        o.progressive = progressive;
        const Bytes bytes = fvtest::buildJpeg(o);
        EXPECT_LT(bytes.size(), 1000u);
        const std::string path = dir.file(progressive ? "arithmetic_p.jpg" : "arithmetic.jpg");
        ASSERT_TRUE(fvtest::writeBytes(path, bytes));
        jpegVerifyTakePeakHeld();
        std::string messages;
        EXPECT_FALSE(checkjpeg(path.c_str(), &messages));
        EXPECT_EQ(messages, "Not decoded: its 6000 x 4000 frame has 375000 blocks to decode; a " +
                                std::to_string(bytes.size()) + "-byte file codes at most " +
                                std::to_string(65536 + 4 * bytes.size()) + "\n");
        EXPECT_EQ(jpegVerifyTakePeakHeld(), 0u);
    }
}

// One decode's memory has a fixed ceiling whatever its file: a progressive
// frame whose blocks a file of a megabyte could code, but whose coefficients
// alone pass 512 MiB, is refused at once, with the reason.
TEST(JpegVerify, AFrameNeedingMoreThanOneDecodeMayHoldIsRefusedAtOnce) {
    fvtest::TempFolder dir;
    JpegOptions o;
    o.width = 64;
    o.height = 48;
    o.grayscale = o.progressive = true;
    Bytes bytes = fvtest::withFrameClaiming(fvtest::buildJpeg(o), 16384, 16384);
    bytes.resize(1100000, 0);  // bytes after the end of the image give the file its size
    const std::string path = dir.file("claims_16384_gray.jpg");
    ASSERT_TRUE(fvtest::writeBytes(path, bytes));
    jpegVerifyTakePeakHeld();
    std::string messages;
    EXPECT_FALSE(checkjpeg(path.c_str(), &messages));
    EXPECT_EQ(messages, "Not decoded: its 16384 x 16384 frame would need 536887296 bytes to decode; one decode may "
                        "hold at most 536870912\n");
    EXPECT_EQ(jpegVerifyTakePeakHeld(), 0u);
}

} // namespace
