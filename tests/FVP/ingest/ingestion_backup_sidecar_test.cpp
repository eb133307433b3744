// A backup copy without its sidecar (the user deleted it, or the backup was
// made while sidecars were off) and a new or emptied primary root, or one
// that kept the copy alone: the second copy gets the sidecar its picture
// should have, made as its first copy's would be (from the card's sidecar,
// else the template), the run succeeds, and the same card again succeeds
// too.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/camera_raws.h"
#include "tests/support/card_builder.h"
#include "tests/support/card_rows.h"
#include "tests/support/exiftool_probe.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::contains;
using fvtest::IngestionArgsBuilder;

// A template that carries the picture's own capture time, so a sidecar
// read back tells which picture it was made for.
constexpr const char* kDatedTemplate =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\"\n xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
    "<xmp:Label>{@exif.DateTimeOriginal}</xmp:Label>\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n";
constexpr const char* kTaken = "2023:06:01 12:30:45";
constexpr const char* kStamp = "20230601_123045";   // kTaken as the template writes it
constexpr time_t kFileTime = 1685622645;

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

struct Row {
    const char* what;
    bool firstRunSidecars;   // the first run, which fills the backup, makes sidecars
    bool cardSidecar;        // the card holds IMG_0001.xmp (always carried)
    bool primaryKept = false;   // the primary keeps its copy, without its sidecar
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

class BackupWithoutSidecarTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { macroSetImageFieldReader(nullptr); }
    TempFolder tmp_;
    MacroFixtureScope macros_;
};

TEST_P(BackupWithoutSidecarTest, TheSecondCopyGetsItsPicturesSidecar) {
    const Row& row = GetParam();
    const std::string card = tmp_.file("card");
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.JPG", fvtest::asText(fvtest::canonJpeg(kTaken, 7)), kFileTime));
    const std::string cardSidecar = fvtest::dcSidecar("<dc:format>card</dc:format>");
    if (row.cardSidecar) {
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.xmp", cardSidecar, kFileTime));
    }
    ASSERT_TRUE(fvtest::writeCardFile(tmp_.path(), "template.xmp", kDatedTemplate, kFileTime));
    const std::string backup = tmp_.file("backup");
    const std::string primary = tmp_.file("primary");
    const auto args = [&](bool sidecars) {
        IngestionArgsBuilder builder(card, primary);
        builder.set(kArgWantBackup, "1").set(kArgBackupFolder, backup);
        if (sidecars) builder.set(kArgSidecarTemplate, tmp_.file("template.xmp"));
        return builder.build();
    };

    // The backup copy loses whatever sidecar it got, and the primary root
    // goes (or keeps its copy alone, as an earlier failed run left it).
    const JobOutcome first = runJob(args(row.firstRunSidecars), card);
    ASSERT_TRUE(first.ok) << first.log;
    for (const std::string& sidecar : {backup + "/IMG_0001.xmp", primary + "/IMG_0001.xmp"}) {
        if (exists(sidecar)) {
            ASSERT_EQ(unlink(sidecar.c_str()), 0);
        }
    }
    if (!row.primaryKept) std::filesystem::remove_all(primary);

    for (const char* run : {"fresh primary", "the same card again"}) {
        SCOPED_TRACE(run);
        const JobOutcome again = runJob(args(true), card);
        EXPECT_TRUE(again.ok) << again.log;
        EXPECT_FALSE(contains(again.log, "ERROR")) << again.log;
        EXPECT_TRUE(contains(again.log, "SUCCESS")) << again.log;
        ASSERT_TRUE(exists(primary + "/IMG_0001.JPG")) << again.log;
        ASSERT_TRUE(exists(primary + "/IMG_0001.xmp")) << again.log;
        if (row.cardSidecar) {
            EXPECT_EQ(fvtest::readWholeFile(primary + "/IMG_0001.xmp"), cardSidecar);
        } else {
            const ExiftoolReading read = readWithExiftool(primary + "/IMG_0001.xmp");
            ASSERT_TRUE(read.ran);
            EXPECT_EQ(read.problems, "");
            const auto label = read.tags.find("XMP-xmp:Label");
            ASSERT_NE(label, read.tags.end()) << read.output;
            EXPECT_EQ(label->second, kStamp);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    SidecarGoneOrNeverMade, BackupWithoutSidecarTest,
    ::testing::Values(Row{"the backup copy's sidecar deleted", true, false},
                      Row{"a backup made while sidecars were off", false, false},
                      Row{"the backup copy's sidecar deleted, the card holds one", true, true},
                      Row{"a backup made while sidecars were off, the card holds one", false, true},
                      Row{"the backup copy's and the primary copy's sidecars deleted", true, false, true}),
    [](const ::testing::TestParamInfo<Row>& info) { return "Row" + std::to_string(info.index); });

}  // namespace
