// Verifications on several threads at once: each keeps its own decoder, and
// the whole-image buffers of progressive files share one budget.
#include "share/imagefile/jpegverify.h"

#include "tests/support/jpeg_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using fvtest::Bytes;
using fvtest::JpegOptions;

struct Fixture {
    std::string path;
    bool passes;
};

// 256 x 192 pixels in 4:2:0 colour: 32 x 24 luminance blocks and 16 x 12 of
// each chroma component, 128 bytes each.
constexpr std::size_t kProgressiveBuffer = (32 * 24 + 2 * 16 * 12) * 128;

// Every good file passes, whatever the budget: a buffer larger than the
// whole budget is decoded alone.
std::vector<Fixture> writeFixtures(const fvtest::TempFolder &dir) {
    std::vector<Fixture> out;
    for (int i = 0; i < 4; ++i) {
        JpegOptions o;
        o.width = 256;
        o.height = 192;
        o.seed = static_cast<uint32_t>(i + 1);
        o.progressive = i % 2 == 0;
        const Bytes good = fvtest::buildJpeg(o);
        const std::string name = dir.file("image" + std::to_string(i));
        EXPECT_TRUE(fvtest::writeBytes(name + ".jpg", good));
        out.push_back({name + ".jpg", true});
        // A damaged file gives its share of the budget back as well.
        EXPECT_TRUE(fvtest::writeBytes(name + "_cut.jpg", fvtest::truncatedInScan(good, 200)));
        out.push_back({name + "_cut.jpg", false});
        EXPECT_TRUE(fvtest::writeBytes(name + "_junk.jpg", fvtest::withBytesBeforeMarker(good, 0xDB, {1, 2, 3})));
        out.push_back({name + "_junk.jpg", false});
    }
    return out;
}

// Every thread verifies every fixture several times; returns the wrong results.
int verifyOnThreads(const std::vector<Fixture> &fixtures, int threads) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                for (size_t k = 0; k < fixtures.size(); ++k) {
                    const Fixture &f = fixtures[(k + static_cast<size_t>(t)) % fixtures.size()];
                    std::string messages;
                    if (checkjpeg(f.path.c_str(), &messages) != f.passes)
                        ++wrong;
                    if (!f.passes && messages.empty())
                        ++wrong;  // every damaged file is reported with the decoder's words
                }
            }
        });
    }
    for (std::thread &w : workers)
        w.join();
    return wrong.load();
}

class JpegVerifyThreadTest : public ::testing::TestWithParam<std::size_t> {
protected:
    ~JpegVerifyThreadTest() override { jpegVerifySetBudget(0); }
};

// The budget is never passed, whether it holds several buffers or one; when
// it holds less than one, each progressive file is decoded alone, so no two
// buffers are ever held at once. Every result stays right.
TEST_P(JpegVerifyThreadTest, DecodesAtOnceStayWithinTheBudgetAndFindEveryDamagedFile) {
    fvtest::TempFolder dir;
    const std::size_t budget = GetParam();
    const std::vector<Fixture> fixtures = writeFixtures(dir);
    jpegVerifySetBudget(budget);
    jpegVerifyTakePeakHeld();
    EXPECT_EQ(verifyOnThreads(fixtures, 8), 0);
    const std::size_t peak = jpegVerifyTakePeakHeld();
    EXPECT_LE(peak, std::max(budget, kProgressiveBuffer));
    // The progressive files were counted.
    EXPECT_GE(peak, kProgressiveBuffer);
}

INSTANTIATE_TEST_SUITE_P(Budgets, JpegVerifyThreadTest,
                         ::testing::Values(3 * kProgressiveBuffer - 1, kProgressiveBuffer, kProgressiveBuffer / 2));

// Small buffers share the budget while a buffer larger than all of it is
// held alone: whatever the order the threads meet them in, the most held at
// once is that one buffer, and every file passes.
TEST(JpegVerifyBudgetThreadTest, ABufferLargerThanTheBudgetIsNeverHeldBesideAnother) {
    fvtest::TempFolder dir;
    std::vector<Fixture> fixtures;
    for (int i = 0; i < 3; ++i) {
        JpegOptions o;
        o.width = i == 0 ? 512 : 256;  // four times the small buffer
        o.height = i == 0 ? 384 : 192;
        o.seed = static_cast<uint32_t>(i + 1);
        o.progressive = true;
        const std::string path = dir.file("progressive" + std::to_string(i) + ".jpg");
        ASSERT_TRUE(fvtest::writeBytes(path, fvtest::buildJpeg(o)));
        fixtures.push_back({path, true});
    }
    jpegVerifySetBudget(2 * kProgressiveBuffer);
    jpegVerifyTakePeakHeld();
    EXPECT_EQ(verifyOnThreads(fixtures, 8), 0);
    EXPECT_EQ(jpegVerifyTakePeakHeld(), 4 * kProgressiveBuffer);
    jpegVerifySetBudget(0);
}

// Baseline files are decoded row by row and take nothing from the budget.
TEST(JpegVerifyBudget, BaselineFilesTakeNothing) {
    fvtest::TempFolder dir;
    JpegOptions o;
    o.width = 256;
    o.height = 192;
    ASSERT_TRUE(fvtest::writeBytes(dir.file("baseline.jpg"), fvtest::buildJpeg(o)));
    jpegVerifyTakePeakHeld();
    EXPECT_TRUE(checkjpeg(dir.file("baseline.jpg").c_str()));
    EXPECT_EQ(jpegVerifyTakePeakHeld(), 0u);
    o.progressive = true;
    ASSERT_TRUE(fvtest::writeBytes(dir.file("progressive.jpg"), fvtest::buildJpeg(o)));
    EXPECT_TRUE(checkjpeg(dir.file("progressive.jpg").c_str()));
    EXPECT_EQ(jpegVerifyTakePeakHeld(), kProgressiveBuffer);
}

// A buffer larger than the whole budget (but within what one decode may
// hold) is decoded alone, without a message, and its whole buffer is counted.
TEST(JpegVerifyBudget, ABufferLargerThanTheWholeBudgetIsDecodedAlone) {
    fvtest::TempFolder dir;
    JpegOptions o;
    o.width = 256;
    o.height = 192;
    o.progressive = true;
    ASSERT_TRUE(fvtest::writeBytes(dir.file("progressive.jpg"), fvtest::buildJpeg(o)));
    jpegVerifySetBudget(kProgressiveBuffer - 1);
    jpegVerifyTakePeakHeld();
    std::string messages;
    EXPECT_TRUE(checkjpeg(dir.file("progressive.jpg").c_str(), &messages));
    EXPECT_EQ(messages, "");
    EXPECT_EQ(jpegVerifyTakePeakHeld(), kProgressiveBuffer);
    jpegVerifySetBudget(0);
}

} // namespace
