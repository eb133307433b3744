#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_paths.h"
#include "share/FVP/ingest/ingestion_shell.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/card_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/text_checks.h"
#include "tests/support/tiff_builder.h"
#include "tests/support/temp_folder.h"

namespace {

using fvtest::IngestionArgsBuilder;

using fvtest::contains;

struct NamingCase {
    const char* what;
    std::vector<std::string> files;          // on the card, in listing order
    const char* nameFormat;
    const char* folderFormat;
    const char* partitionSize;
    std::vector<std::string> existing;       // files already in the destination
    std::vector<std::string> expected;       // the destination afterwards
    const char* error;                       // null: success
};

TEST(IngestionNamingTest, NamesAndFolders) {
    const NamingCase cases[] = {
        {"empty name format keeps the base name", {"IMG_0001.CR2"}, "", "", "0", {}, {"IMG_0001.CR2"}, nullptr},
        {"separators and specials in a name become dashes", {"IMG_0001.CR2"}, "a/b:c%d*e<f>g\\h", "", "0", {},
         {"a-b-c-d-e-f-g-h.CR2"}, nullptr},
        {"a name of .. cannot address a folder", {"README"}, "..", "", "0", {}, {"__"}, nullptr},
        {"dated folders", {"a.jpg"}, "{@filename}", "{@datetime,1,4}/{@datetime,1,8}", "0", {},
         {"2023/20231114/a.jpg"}, nullptr},
        {"leading separators of the format are skipped", {"a.jpg"}, "", " /:\\x", "0", {}, {"x/a.jpg"}, nullptr},
        {"a literal climb stays inside the root", {"a.jpg"}, "", "../../etc", "0", {}, {"__/__/etc/a.jpg"}, nullptr},
        {"a macro value cannot climb out", {"a.jpg"}, "", "{@prefix}/x", "0", {}, {"__/__/x/a.jpg"}, nullptr},
        {"empty and dot components are replaced", {"a.jpg"}, "", "a//./b", "0", {}, {"a/_/_/b/a.jpg"}, nullptr},
        {"a format that yields only a dot is the root", {"a.jpg"}, "", "{@sourcepath}", "0", {}, {"a.jpg"}, nullptr},
        {"partitions of a number range", {"a.jpg", "b.jpg", "c.jpg"}, "", "{@numberrange}", "2", {},
         {"0000-0000/a.jpg", "0000-0000/b.jpg", "0000-0001/c.jpg"}, nullptr},
        {"a range folder left by an earlier run is not reused", {"a.jpg", "b.jpg", "c.jpg"}, "",
         "{@numberrange}", "2", {"0000-0001/old.jpg"},
         {"0000-0000/a.jpg", "0000-0000/b.jpg", "0000-0001/old.jpg", "0000-0002/c.jpg"}, nullptr},
        {"a partition size that is no number means one group", {"a.jpg", "b.jpg", "c.jpg"}, "",
         "{@numberrange}", "abc", {}, {"0000-0000/a.jpg", "0000-0000/b.jpg", "0000-0000/c.jpg"}, nullptr},
        {"subfolders below the range folder", {"a.jpg"}, "", "{@numberrange}/raw", "0", {}, {"0000-0000/raw/a.jpg"},
         nullptr},
        {"text right after the range", {"a.jpg"}, "", "{@numberrange}x", "0", {}, {}, "can't make image folder path"},
        {"an existing different file gets a numbered twin", {"IMG_0001.CR2"}, "", "", "0",
         {"IMG_0001.CR2", "IMG_0001_00001.CR2"}, {"IMG_0001.CR2", "IMG_0001_00001.CR2", "IMG_0001_00002.CR2"}, nullptr},
        {"a four-letter extension takes the suffix at the end", {"IMG_0001.JPEG"}, "", "", "0", {"IMG_0001.JPEG"},
         {"IMG_0001.JPEG", "IMG_0001.JPEG_00001"}, nullptr},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.what);
        MacroFixtureScope macros;
        macros.env->shellData["prefix"] = "../..";
        TempFolder tmp;
        const std::string card = tmp.file("card");
        const std::string dest = tmp.file("dest");
        tmp.makeFolder("card");
        for (const std::string& f : c.files) ASSERT_TRUE(fvtest::writeCardFile(card, f, "new " + f, 1700000000));
        for (const std::string& f : c.existing) ASSERT_TRUE(fvtest::writeCardFile(dest, f, "old", 1600000000));
        const JobOutcome out = runJob(IngestionArgsBuilder(card, dest)
                                          .set(kArgNameFormat, c.nameFormat)
                                          .set(kArgFolderFormat, c.folderFormat)
                                          .set(kArgPartitionSize, c.partitionSize)
                                          .build(),
                                      card);
        EXPECT_EQ(out.ok, c.error == nullptr) << out.log;
        if (c.error) {
            EXPECT_TRUE(contains(out.log, std::string("ERROR: ") + c.error + "\n")) << out.log;
        }
        EXPECT_EQ(fvtest::listTree(dest), c.expected);
        for (const std::string& f : c.existing) EXPECT_EQ(TempFolder::read(dest + "/" + f), "old") << f;
    }
    MacroFixtureScope macros;
    TempFolder tmp;
    tmp.makeFolder("card");
    ASSERT_TRUE(fvtest::writeCardFile(tmp.file("card"), "a.jpg", "a", 1700000000));
    const JobOutcome after = runJob(IngestionArgsBuilder(tmp.file("card"), tmp.file("dest"))
                                        .set(kArgFolderFormat, "{@numberrange}x")
                                        .build(),
                                    tmp.file("card"));
    EXPECT_TRUE(contains(after.log, "\nERROR: Text appears after {@numberrange} macro.\n"));
}

TEST(IngestionNamingTest, ImageNumbersFromFileNamesOrRunningNumbers) {
    struct Case {
        const char* source;
        const char* digits;
        std::vector<std::string> files;
        const char* placeholder;
        int lowest, highest;
    } cases[] = {
        {"1", "6", {"IMG_0042.CR2", "IMG_0040.CR2", "IMG_0047.CR2"}, "0000-0000", 40, 47},
        {"1", "4", {"DSC1.JPG"}, "0000-0000", 0, 0},   // too short for digits
        {"2", "5", {"a.jpg", "b.jpg"}, "00000-00000", 41, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front());
        MacroFixtureScope macros;
        TempFolder tmp;
        tmp.makeFolder("card");
        for (const std::string& f : c.files) ASSERT_TRUE(fvtest::writeCardFile(tmp.file("card"), f, f, 1700000000));
        auto control = std::make_shared<Control>();
        control->setStartingNumber(41);
        const JobOutcome out = runJob(IngestionArgsBuilder(tmp.file("card"), tmp.file("dest"))
                                          .set(kArgFolderFormat, "{@numberrange}")
                                          .set(kArgNumberRangeSource, c.source)
                                          .set(kArgNumberRangeDigits, c.digits)
                                          .build(),
                                      tmp.file("card"), control);
        ASSERT_TRUE(out.ok) << out.log;
        const auto ranges = control->ranges();
        ASSERT_EQ(ranges.size(), 1u);
        EXPECT_EQ(ranges[0].folderPath, tmp.file("dest/") + c.placeholder);
        EXPECT_EQ(ranges[0].lowest, c.lowest);
        EXPECT_EQ(ranges[0].highest, c.highest);
        EXPECT_EQ(control->getStartingNumber(), 41 + static_cast<int>(c.files.size()));
    }
}

TEST(IngestionNamingTest, ASecondRunOfTheSameCardFindsOnlyDuplicates) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    auto jpeg = [](uint32_t seed) {
        fvtest::TiffBuilder tiff(false);
        tiff.ifd0().ascii(271, "Canon").ascii(306, "2023:11:14 22:13:20");
        tiff.ifd0().exif().ascii(36867, "2023:11:14 22:13:20");
        fvtest::JpegOptions options;
        options.exifTiff = tiff.build();
        options.seed = seed;
        const fvtest::Bytes bytes = fvtest::buildJpeg(options);
        return std::string(bytes.begin(), bytes.end());
    };
    // Same name, size and time, different pictures: only the bytes tell them apart.
    ASSERT_TRUE(fvtest::writeCardFile(card, "A/x.jpg", jpeg(1), 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "B/x.jpg", jpeg(2), 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "B/y.jpg", jpeg(3), 1700000000));
    const IngestionArgs args = IngestionArgsBuilder(card, tmp.file("dest")).build();
    const JobOutcome first = runJob(args, card);
    ASSERT_TRUE(first.ok) << first.log;
    EXPECT_EQ(fvtest::listTree(tmp.file("dest")), (std::vector<std::string>{"x.jpg", "x_00001.jpg", "y.jpg"}));
    const JobOutcome second = runJob(args, card);
    ASSERT_TRUE(second.ok) << second.log;
    EXPECT_TRUE(contains(second.log, "Files skipped because of duplication: 2\n")) << second.log;
    EXPECT_TRUE(contains(second.log, "1 files copied from card")) << second.log;
    // Only the file at the name as made is compared; its numbered twin is not.
    EXPECT_EQ(fvtest::listTree(tmp.file("dest")),
              (std::vector<std::string>{"x.jpg", "x_00001.jpg", "x_00002.jpg", "y.jpg"}));
    EXPECT_EQ(TempFolder::read(tmp.file("dest/x_00002.jpg")), jpeg(2));
}

TEST(IngestionNamingTest, NoFoldersForAnUnmountedVolume) {
    MacroFixtureScope macros;
    TempFolder tmp;
    tmp.makeFolder("card");
    const std::string volume = "/media/fv-no-such-user-7f3a/CARD";
    const JobOutcome out = runJob(IngestionArgsBuilder(tmp.file("card"), volume + "/Pictures").build(), tmp.file("card"));
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(contains(out.log, "\nERROR: " + volume + " is unmounted\n"));
    EXPECT_TRUE(contains(out.log, "ERROR: can't create folder\n"));
    struct stat st;
    EXPECT_NE(stat("/media/fv-no-such-user-7f3a", &st), 0);
}

TEST(IngestionNamingTest, ConfinedFolders) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"a/b", "a/b"}, {"a\\b", "a/b"}, {"..", "__"}, {"a/../../b", "a/__/__/b"}, {"/x", "_/x"},
                 {"a/", "a"}, {"", ""}, {"...", "..."}, {". /x", ". /x"}};
    for (const Case& c : cases) EXPECT_EQ(confineRelativeFolder(c.in), c.out) << c.in;
}

}  // namespace

#include "tests/support/fake_shell_host.h"

namespace {

TEST(IngestionNamingTest, ShellFolderMakerAndSafeNames) {
    FakeShellHost host;
    TempFolder tmp;
    EXPECT_TRUE(mkpath(tmp.file("a/b\\c").c_str(), true));
    struct stat st;
    EXPECT_EQ(stat(tmp.file("a/b\\c").c_str(), &st), 0);   // "\" separates too; the last part is a folder
    EXPECT_FALSE(mkpath("/media/fv-no-such-user-7f3a/CARD/x", true));
    EXPECT_TRUE(contains(host.resultsText(), "\nERROR: /media/fv-no-such-user-7f3a/CARD is unmounted\n"));
    EXPECT_STREQ(filter_special("Smith & Co: 50% <off>/*\\"), "Smith & Co- 50- -off----");
}

}  // namespace
