// One card ingested again after its roots changed: a post-conversion root
// added later, emptied or swapped for another disk, a third copy lost to a
// run cut short, a primary or backup root emptied, conversion switched on or
// off between runs.  Whatever a root held before, it ends holding the copy
// of every picture of the card that a first run with it would make, the
// raw's DNG included, the run succeeds, and the same card once more adds
// and changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "share/FVP/macro/macro.h"
#include "tests/support/camera_raws.h"
#include "tests/support/card_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"
#include "tests/support/tiff_builder.h"

namespace {

using fvtest::contains;
using fvtest::IngestionArgsBuilder;

constexpr time_t kShotTime = 1710496800;

std::string standin() { return std::string(FV_TEST_TOOLS_DIR) + "/dng_converter_standin"; }

// What a run does with the card's raw.
enum class Raws {
    Copied,      // no converter
    Converted,   // a DNG under the primary root
    Verified,    // converted for verification only, copied as it is
};

// One run of the card.
struct CardRun {
    const char* removedBefore;   // a root, or a file under one, gone before the run ("" for none)
    const char* post;            // the post-conversion root, nullptr for none
    Raws raws;
};

constexpr Raws kCopied = Raws::Copied;
constexpr Raws kConverted = Raws::Converted;
constexpr Raws kVerified = Raws::Verified;

struct Shape {
    const char* what;
    std::vector<CardRun> runs;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.what; }

using Tree = std::map<std::string, std::string>;   // relative path -> bytes

Tree snapshot(const std::string& root) {
    Tree tree;
    for (const std::string& relative : fvtest::listTree(root))
        tree[relative] = fvtest::readWholeFile(root + "/" + relative);
    return tree;
}

class RootsChangedTest : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override {
        macroSetImageFieldReader(nullptr);
        card_ = tmp_.file("card");
        // Two camera JPEGs around a raw: the raw is converted, the JPEGs copied.
        card_files_["IMG_0001.JPG"] = fvtest::asText(fvtest::canonJpeg("2024:03:15 10:01:00", 1));
        card_files_["IMG_0002.CR2"] =
            fvtest::asText(fvtest::cameraTiffRaw("Canon", "Canon EOS 5D", "2024:03:15 10:02:00", 2));
        card_files_["IMG_0003.JPG"] = fvtest::asText(fvtest::canonJpeg("2024:03:15 10:03:00", 3));
        time_t at = kShotTime;
        for (const auto& [name, bytes] : card_files_) ASSERT_TRUE(fvtest::writeCardFile(card_, name, bytes, at += 60));
    }

    IngestionArgs args(const CardRun& run) const {
        IngestionArgsBuilder builder(card_, tmp_.file("primary"));
        builder.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp_.file("backup")).set(kArgPreview, "-p0");
        builder.set(kArgConverterPath, run.raws == Raws::Copied ? "none" : standin());
        if (run.raws == Raws::Verified) builder.set(kArgVerifyOnly, "verifyOnly");
        if (run.post) builder.set(kArgWantBackupPost, "1").set(kArgBackupFolderPost, tmp_.file(run.post));
        return builder.build();
    }

    // True when `bytes` are the stand-in converter's DNG of the card's raw.
    bool isDngOfRaw(const std::string& bytes) const {
        const std::string tail = "DNG-STANDIN\n" + card_files_.at("IMG_0002.CR2");
        return bytes.size() > tail.size() && bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
    }

    // Every copy a first run with `run`'s settings makes under `root`
    // stands there, whatever else the root holds from earlier runs.
    void expectEveryCopy(const std::string& root, const CardRun& run) const {
        SCOPED_TRACE(root);
        const Tree tree = snapshot(tmp_.file(root));
        for (const auto& [name, bytes] : card_files_) {
            if (run.raws == Raws::Converted && name == "IMG_0002.CR2") {
                ASSERT_EQ(tree.count("IMG_0002.dng"), 1u) << ::testing::PrintToString(tree.size());
                EXPECT_TRUE(isDngOfRaw(tree.at("IMG_0002.dng")));
                continue;
            }
            ASSERT_EQ(tree.count(name), 1u) << name;
            EXPECT_EQ(tree.at(name), bytes) << name;
        }
        for (const auto& entry : tree) EXPECT_FALSE(contains(entry.first, "_00001")) << entry.first;
    }

    TempFolder tmp_;
    MacroFixtureScope macros_;
    std::string card_;
    std::map<std::string, std::string> card_files_;   // name -> bytes
};

TEST_P(RootsChangedTest, EveryRootEndsWhole) {
    const std::vector<CardRun>& runs = GetParam().runs;
    for (size_t r = 0; r < runs.size(); ++r) {
        const CardRun& run = runs[r];
        SCOPED_TRACE("run " + std::to_string(r + 1));
        if (*run.removedBefore) {
            std::error_code ec;
            ASSERT_GT(std::filesystem::remove_all(tmp_.file(run.removedBefore), ec), 0u) << run.removedBefore;
        }
        const JobOutcome outcome = runJob(args(run), card_);
        EXPECT_TRUE(outcome.ok) << outcome.log;
        EXPECT_TRUE(contains(outcome.log, "SUCCESSFUL INGESTION")) << outcome.log;
        EXPECT_FALSE(contains(outcome.log, "ERROR")) << outcome.log;
        EXPECT_EQ(snapshot(tmp_.file("backup")), Tree(card_files_.begin(), card_files_.end()));
        expectEveryCopy("primary", run);
        if (run.post) expectEveryCopy(run.post, run);
    }

    // The same card once more: every root holds it already.
    const CardRun& last = runs.back();
    std::vector<std::string> roots{"backup", "primary"};
    if (last.post) roots.emplace_back(last.post);
    std::vector<Tree> before;
    for (const std::string& root : roots) before.push_back(snapshot(tmp_.file(root)));
    const JobOutcome again = runJob(args(last), card_);
    EXPECT_TRUE(again.ok) << again.log;
    EXPECT_FALSE(contains(again.log, "ERROR")) << again.log;
    EXPECT_TRUE(contains(again.log, "\n0 files copied from card")) << again.log;
    EXPECT_TRUE(contains(again.log, "Files skipped because of duplication: 3\n")) << again.log;
    for (size_t i = 0; i < roots.size(); ++i) EXPECT_TRUE(snapshot(tmp_.file(roots[i])) == before[i]) << roots[i];
}

INSTANTIATE_TEST_SUITE_P(
    CardAgain, RootsChangedTest,
    ::testing::Values(
        Shape{"a post-conversion root added after the raws were converted",
              {{"", nullptr, kConverted}, {"", "post", kConverted}}},
        Shape{"a post-conversion root emptied", {{"", "post", kConverted}, {"post", "post", kConverted}}},
        Shape{"a post-conversion root swapped for another disk", {{"", "post", kConverted}, {"", "post2", kConverted}}},
        Shape{"a run cut short between conversion and third copy",
              {{"", "post", kConverted}, {"post/IMG_0002.dng", "post", kConverted}}},
        Shape{"a primary emptied after a backup run", {{"", nullptr, kConverted}, {"primary", "post", kConverted}}},
        Shape{"a primary emptied, its post-conversion root kept",
              {{"", "post", kConverted}, {"primary", "post", kConverted}}},
        Shape{"a backup root emptied", {{"", "post", kConverted}, {"backup", "post", kConverted}}},
        Shape{"conversion switched on later with a post-conversion root",
              {{"", nullptr, kCopied}, {"", "post", kConverted}}},
        Shape{"conversion switched on later, the post-conversion root kept",
              {{"", "post", kCopied}, {"", "post", kConverted}}},
        Shape{"conversion switched off later", {{"", "post", kConverted}, {"", "post", kCopied}}},
        Shape{"verification only after the raws were converted", {{"", "post", kConverted}, {"", "post", kVerified}}},
        Shape{"a post-conversion root added with verification only",
              {{"", nullptr, kConverted}, {"", "post", kVerified}}},
        Shape{"a post-conversion root added, then a primary emptied and the root swapped",
              {{"", nullptr, kConverted}, {"", "post", kConverted}, {"primary", "post2", kConverted}}}),
    [](const ::testing::TestParamInfo<Shape>& info) { return "Shape" + std::to_string(info.index); });

}  // namespace
