// Pictures the comparison cannot tell apart (a CRW, whose picture it does
// not find): the same bytes under another file time are the image already
// there, under every root; another file of that name gets a numbered copy,
// and the job log says why.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "share/FVP/macro/macro.h"
#include "tests/support/camera_raws.h"
#include "tests/support/card_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::contains;
using fvtest::IngestionArgsBuilder;

constexpr time_t kFileTime = 1710496860;

struct TwoRuns {
    const char* what;
    bool firstWithBackup;
    bool secondWithBackup;
};

void PrintTo(const TwoRuns& runs, std::ostream* out) { *out << runs.what; }

class UncomparableSameBytesTest : public ::testing::TestWithParam<TwoRuns> {
protected:
    void SetUp() override { macroSetImageFieldReader(nullptr); }

    IngestionArgs args(const std::string& card, bool backup) const {
        IngestionArgsBuilder builder(card, tmp_.file("primary"));
        if (backup) builder.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp_.file("backup"));
        return builder.build();
    }

    TempFolder tmp_;
    MacroFixtureScope macros_;
};

TEST_P(UncomparableSameBytesTest, TheSameBytesUnderAnotherFileTimeAreNotCopiedAgain) {
    const TwoRuns& runs = GetParam();
    const std::string crw = fvtest::asText(fvtest::cameraCrw("Ann Owner"));
    const std::string first = tmp_.file("first"), again = tmp_.file("again");
    ASSERT_TRUE(fvtest::writeCardFile(first, "IMG_0001.CRW", crw, kFileTime));
    // The same file, its time moved (copied by a tool that does not keep it).
    ASSERT_TRUE(fvtest::writeCardFile(again, "IMG_0001.CRW", crw, kFileTime + 3600));

    const JobOutcome one = runJob(args(first, runs.firstWithBackup), first);
    ASSERT_TRUE(one.ok) << one.log;
    const JobOutcome two = runJob(args(again, runs.secondWithBackup), again);
    EXPECT_TRUE(two.ok) << two.log;
    EXPECT_FALSE(contains(two.log, "ERROR")) << two.log;
    EXPECT_FALSE(contains(two.log, "cannot be compared")) << two.log;
    std::vector<std::string> roots{tmp_.file("primary")};
    if (runs.firstWithBackup || runs.secondWithBackup) roots.push_back(tmp_.file("backup"));
    for (const std::string& root : roots) {
        EXPECT_EQ(fvtest::listTree(root), std::vector<std::string>{"IMG_0001.CRW"}) << root;
    }
    // Every root the second run writes to held the image already.
    if (runs.firstWithBackup || !runs.secondWithBackup) {
        EXPECT_TRUE(contains(two.log, "Files skipped because of duplication: 1\n")) << two.log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FirstAndSecondCopies, UncomparableSameBytesTest,
    ::testing::Values(TwoRuns{"a primary root alone", false, false}, TwoRuns{"with a backup", true, true},
                      TwoRuns{"a primary root alone, then with a new backup root", false, true}),
    [](const ::testing::TestParamInfo<TwoRuns>& info) { return "Runs" + std::to_string(info.index); });

// Another CRW of that name and size: it cannot be compared with the one
// there, so it gets a numbered copy, and the job log says why, for a first
// copy as for a second.
TEST(UncomparableNumberedCopyTest, ANumberedCopyHasItsJobLogLine) {
    for (const bool backup : {false, true}) {
        SCOPED_TRACE(backup ? "with a backup" : "a primary root alone");
        MacroFixtureScope macros;
        macroSetImageFieldReader(nullptr);
        TempFolder tmp;
        const std::string first = tmp.file("first"), second = tmp.file("second");
        ASSERT_TRUE(fvtest::writeCardFile(first, "IMG_0001.CRW", fvtest::asText(fvtest::cameraCrw("Ann Owner")),
                                          kFileTime));
        ASSERT_TRUE(fvtest::writeCardFile(second, "IMG_0001.CRW", fvtest::asText(fvtest::cameraCrw("Bob Owner")),
                                          kFileTime));
        const auto args = [&](const std::string& card) {
            IngestionArgsBuilder builder(card, tmp.file("primary"));
            if (backup) builder.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp.file("backup"));
            return builder.build();
        };
        const JobOutcome one = runJob(args(first), first);
        ASSERT_TRUE(one.ok) << one.log;
        const JobOutcome two = runJob(args(second), second);
        EXPECT_TRUE(two.ok) << two.log;
        EXPECT_FALSE(contains(two.log, "ERROR")) << two.log;
        const std::string root = tmp.file(backup ? "backup" : "primary");
        const std::string why = "\"" + root + "/IMG_0001.CRW\" is there already and its picture cannot be "
                                "compared with \"" + second + "/IMG_0001.CRW\"; this image is copied to \"" +
                                root + "/IMG_0001_00001.CRW\" instead.\n";
        EXPECT_TRUE(contains(two.log, why)) << two.log;
        EXPECT_EQ(fvtest::listTree(tmp.file("primary")),
                  (std::vector<std::string>{"IMG_0001.CRW", "IMG_0001_00001.CRW"}));
    }
}

}  // namespace
