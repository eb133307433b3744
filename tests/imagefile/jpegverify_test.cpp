#include "share/imagefile/jpegverify.h"

#include "tests/support/jpeg_builder.h"

#include <gtest/gtest.h>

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
// allocated. A real-size progressive file of the same shape still passes, as
// does a baseline file of any claim, which is decoded a row at a time (and
// then fails only on its missing data).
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
         "Not decoded: its 6000 x 6000 frame would need 108018000 bytes to decode; a "},
        {"progressive_45000", fvtest::jpegClaiming(45000, 45000, true), false,
         "Not decoded: its 45000 x 45000 frame would need 6077295192 bytes to decode; a "},
        {"progressive_65500", fvtest::jpegClaiming(65500, 65500, true), false,
         "Not decoded: its 65500 x 65500 frame would need 12872518548 bytes to decode; a "},
        {"baseline_45000", fvtest::jpegClaiming(45000, 45000, false), false, "Corrupt JPEG data: premature end of data segment"},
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

} // namespace
