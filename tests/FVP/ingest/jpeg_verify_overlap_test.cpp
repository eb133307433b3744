// JPEG verification runs beside the copies: the run goes on copying while
// earlier copies decode, the findings still reach the counters and the job
// log in copy order, and a Stop leaves no decode running past the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "share/FVP/ingest/ingestion.h"
#include "tests/support/card_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::contains;
using fvtest::IngestionArgsBuilder;
using namespace std::chrono_literals;

std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool copyExists(const std::string& root, const std::string& name) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->path().filename() == name) return true;
    return false;
}

TEST(JpegVerifyOverlapThreadTest, CopiesGoOnWhileEarlierJpegsDecodeAndFindingsKeepCopyOrder) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    const std::string dest = tmp.file("dest");
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        ASSERT_TRUE(fvtest::writeCardFile(card, name, name, 1700000000));
    StepsOverride override;
    std::atomic<bool> secondCopySeenDuringFirstDecode{false};
    override.steps().verifyJpeg = [&](const std::string& path, std::string& messages) {
        const std::string name = baseName(path);
        if (name == "a.jpg") {
            // The first decode holds on until the run has copied the next
            // image; a run that decodes in line never gets there.
            const auto giveUp = std::chrono::steady_clock::now() + 20s;
            while (!copyExists(dest, "b.jpg") && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for(5ms);
            secondCopySeenDuringFirstDecode = copyExists(dest, "b.jpg");
            messages = "Corrupt JPEG data: bad Huffman code";
            return false;
        }
        if (name == "d.jpg") {
            messages = "Premature end of JPEG file";
            return false;
        }
        return true;
    };

    const JobOutcome out =
        runJob(IngestionArgsBuilder(card, dest).set(kArgWantJpegVerify, "1").build(), card);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(secondCopySeenDuringFirstDecode);
    EXPECT_TRUE(contains(out.log, "    JPEGs verified: 2\n    JPEGs corrupt: 2\n")) << out.log;
    EXPECT_TRUE(contains(out.status, "One or more image files were corrupt.")) << out.status;
    // Each finding names its file, and the first copy's comes first although
    // its decode ended last.
    const size_t first = out.log.find("a.jpg\"\n\tJPEG decoder: Corrupt JPEG data: bad Huffman code (");
    const size_t last = out.log.find("d.jpg\"\n\tJPEG decoder: Premature end of JPEG file (");
    ASSERT_NE(first, std::string::npos) << out.log;
    ASSERT_NE(last, std::string::npos) << out.log;
    EXPECT_LT(first, last);
    EXPECT_EQ(out.log.find("SUCCESSFUL INGESTION"), std::string::npos);
}

TEST(JpegVerifyOverlapThreadTest, AStopEndsTheRunWithNoDecodeLeftRunning) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    for (int i = 0; i < 24; ++i)
        ASSERT_TRUE(fvtest::writeCardFile(card, "img" + std::to_string(100 + i) + ".jpg", "x", 1700000000));
    auto control = std::make_shared<Control>();
    StepsOverride override;
    std::atomic<int> running{0};
    std::atomic<int> started{0};
    override.steps().verifyJpeg = [&](const std::string&, std::string&) {
        ++running;
        if (++started == 2) control->cancel(0);
        std::this_thread::sleep_for(50ms);
        --running;
        return true;
    };

    const JobOutcome out =
        runJob(IngestionArgsBuilder(card, tmp.file("dest")).set(kArgWantJpegVerify, "1").build(), card, control);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(contains(out.status, "Stopped")) << out.status;
    // The run waited for the decodes it started and dropped the rest.
    EXPECT_EQ(running.load(), 0);
    const int decodedByTheEnd = started.load();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(started.load(), decodedByTheEnd);
    EXPECT_LT(decodedByTheEnd, 24);
}

}  // namespace
