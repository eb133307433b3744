/*
 * Runs the ingestion engine and its path helpers on small made-up inputs and compares the outcome
 * with literal expectations. The engine tests share one path: files with a fixed modification time
 * are written to a card folder, an argument builder sets the name and folder formats, runJob does
 * the copy, and the destination tree, the log or the recorded number ranges are then checked. A
 * MacroFixtureScope has to exist before each runJob call and stay alive through it, because it
 * holds the macro data the formats draw on. The remaining tests call the helpers for mount lookup,
 * folder confinement, numbering and name filtering directly, so a failure there points at one rule
 * rather than at the whole engine.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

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
#include "tests/support/volume_fixture.h"

namespace {

using fvtest::IngestionArgsBuilder;

using fvtest::contains;

// One row is one complete run on a fresh card and destination. Card files are filled with "new "
// plus their name and existing ones with "old", so the checks can tell which file ended up under a
// name.
struct NamingCase {
    const char* what;
    std::vector<std::string> files;          // on the card, in listing order
    const char* nameFormat;
    const char* folderFormat;
    // Kept as text because it is passed on as an argument string, which lets a row supply "abc" as
    // well as a number.
    const char* partitionSize;
    std::vector<std::string> existing;       // files already in the destination
    // Compared element by element with listTree, so the order counts: "IMG_0001.CR2" comes before
    // "IMG_0001_00001.CR2" because "." sorts below "_".
    std::vector<std::string> expected;       // the destination afterwards
    // Only the core of the message; the check adds the "ERROR: " in front and the line end behind.
    const char* error;                       // null: success
};

TEST(IngestionNamingTest, NamesAndFolders) {
    // The dates follow from the card files' time, 1700000000, which is 2023-11-14 22:13:20 UTC:
    // characters 1 to 4 give 2023 and 1 to 8 give 20231114. With a partition size of 2, a.jpg and
    // b.jpg fill 0000-0000 and c.jpg opens 0000-0001. If that folder is already there, c.jpg goes
    // to 0000-0002 instead, so images of two runs don't mix.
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
        {"empty and dot components are dropped", {"a.jpg"}, "", "a//./b", "0", {}, {"a/b/a.jpg"}, nullptr},
        {"an empty macro value adds no folder level", {"a.jpg"}, "", "{@client}/{@datetime,1,4}", "0", {},
         {"2023/a.jpg"}, nullptr},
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
        {"the suffix goes before an extension of any length", {"IMG_0001.JPEG", "x.tiff", "y.dng"}, "", "", "0",
         {"IMG_0001.JPEG", "x.tiff", "y.dng"},
         {"IMG_0001.JPEG", "IMG_0001_00001.JPEG", "x.tiff", "x_00001.tiff", "y.dng", "y_00001.dng"}, nullptr},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.what);
        MacroFixtureScope macros;
        // Feeds the row whose {@prefix} value tries to climb: "../.." followed by "/x" must come
        // out as "__/__/x", so confinement has to act on the expanded text and not just on the
        // format.
        macros.env->shellData["prefix"] = "../..";
        // An empty value leaves "/2023" after expansion, and the empty first component must vanish
        // rather than make the path absolute.
        macros.env->shellData["client"] = "";
        TempFolder tmp;
        const std::string card = tmp.file("card");
        const std::string dest = tmp.file("dest");
        tmp.makeFolder("card");
        for (const std::string& f : c.files) ASSERT_TRUE(fvtest::writeCardFile(card, f, "new " + f, 1700000000));
        // Existing files differ from the card's in size, content and time, so none of them can
        // pass for a duplicate. The engine has to pick a free name: with IMG_0001.CR2 and
        // IMG_0001_00001.CR2 taken, the new file becomes IMG_0001_00002.CR2.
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
        // Checked for the failing row too, where the expected list is empty: a folder format that
        // is refused must not leave an image behind.
        EXPECT_EQ(fvtest::listTree(dest), c.expected);
        // The tree check sees names only. This one catches an existing file that was overwritten
        // under its own name.
        for (const std::string& f : c.existing) EXPECT_EQ(TempFolder::read(dest + "/" + f), "old") << f;
    }
    // Repeats the failing format of the table outside the loop, because that failure logs two
    // messages: the table checks the general one about the folder path, this run the one that
    // names the cause.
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
    // Source "1" reads the numbers from the file names and "2" counts up from the control's
    // starting number. In the first row the files come as 42, 40, 47, so the range must be the
    // true minimum and maximum, 40 to 47, and not the first and last number seen. Source "2" with
    // two files starting at 41 gives 41 to 42.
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
        // Created here rather than left to runJob, because the ranges and the advanced starting
        // number are read from it after the run.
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
        // An assertion that ends the test, since ranges[0] is read next and an empty list would
        // make that invalid.
        ASSERT_EQ(ranges.size(), 1u);
        // The recorded path still carries the zeros of the placeholder. The real numbers are found
        // only in lowest and highest.
        EXPECT_EQ(ranges[0].folderPath, tmp.file("dest/") + c.placeholder);
        EXPECT_EQ(ranges[0].lowest, c.lowest);
        EXPECT_EQ(ranges[0].highest, c.highest);
        // The starting number moves on by one for each file even when the range came from the
        // names: three files take it from 41 to 44 in the first row.
        EXPECT_EQ(control->getStartingNumber(), 41 + static_cast<int>(c.files.size()));
    }
}

TEST(IngestionNamingTest, ASecondRunOfTheSameCardFindsOnlyDuplicates) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    // The same seed and flag must give the same bytes each time, as a later check rebuilds an
    // image to compare it with its copy. The Exif time equals the file time 1700000000 read as
    // UTC, so images with and without Exif compete for one name.
    auto jpeg = [](uint32_t seed, bool exif) {
        fvtest::TiffBuilder tiff(false);
        tiff.ifd0().ascii(271, "Canon").ascii(306, "2023:11:14 22:13:20");
        tiff.ifd0().exif().ascii(36867, "2023:11:14 22:13:20");
        fvtest::JpegOptions options;
        if (exif) options.exifTiff = tiff.build();
        options.seed = seed;
        const fvtest::Bytes bytes = fvtest::buildJpeg(options);
        return std::string(bytes.begin(), bytes.end());
    };
    // Every image is named after its capture second, so a burst's frames
    // share a name: same size and time, only the bytes tell them apart.
    // Without Exif no duplicate key can be made at all.
    ASSERT_TRUE(fvtest::writeCardFile(card, "A/x.jpg", jpeg(1, true), 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "B/x.jpg", jpeg(2, true), 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "B/y.jpg", jpeg(3, true), 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "C/plain1.jpg", jpeg(4, false), 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "C/plain2.jpg", jpeg(5, false), 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "D/v.jpeg", jpeg(6, true), 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "D/w.jpeg", jpeg(7, false), 1700000000));
    const IngestionArgs args = IngestionArgsBuilder(card, tmp.file("dest")).set(kArgNameFormat, "{@datetime}").build();
    // Seven images share the base name 20231114_221320, but the two extensions are numbered apart:
    // five .jpg files take the plain name and 00001 to 00004, two .jpeg files the plain name and
    // 00001.
    const std::vector<std::string> copied = {
        "20231114_221320.jpeg",       "20231114_221320.jpg",       "20231114_221320_00001.jpeg",
        "20231114_221320_00001.jpg",  "20231114_221320_00002.jpg", "20231114_221320_00003.jpg",
        "20231114_221320_00004.jpg"};
    const JobOutcome first = runJob(args, card);
    ASSERT_TRUE(first.ok) << first.log;
    EXPECT_EQ(fvtest::listTree(tmp.file("dest")), copied);
    // Suffixes are handed out in card order, A/x, B/x, B/y, C/plain1, C/plain2, so the fifth .jpg,
    // the one with seed 5, must be the one numbered 00004.
    EXPECT_EQ(TempFolder::read(tmp.file("dest/20231114_221320_00004.jpg")), jpeg(5, false));
    // Each image has to be recognised under whichever suffix it got, not just under the plain
    // name. The third pass shows that the second left nothing behind that changes the result.
    for (int run = 2; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const JobOutcome again = runJob(args, card);
        ASSERT_TRUE(again.ok) << again.log;
        EXPECT_TRUE(contains(again.log, "Files skipped because of duplication: 7\n")) << again.log;
        EXPECT_TRUE(contains(again.log, "0 files copied from card")) << again.log;
        EXPECT_EQ(fvtest::listTree(tmp.file("dest")), copied);
    }
}

// Cameras that know no date write Exif's unknown date, blanks and colons, in
// DateTimeOriginal (some beside a CreateDate they do know). Filed by capture
// date, the copy takes its folder and name from the next date the file
// gives, down to the file's own time, never from the blanks.
TEST(IngestionNamingTest, ABlankCaptureDateIsNoDate) {
    // Has the 19 characters of a real date such as "2023:11:14 22:13:20", with the colons in the
    // same places, so neither length nor layout can tell it from a date.
    const std::string blank = "    :  :     :  :  ";
    const struct {
        const char* what;
        std::string original, digitized, changed;  // "" : no such tag
        std::string expected;
    } rows[] = {
        {"a blank original date and no other", blank, "", "", "2023/November/20231114/IMG_20231114_0001.JPG"},
        {"a blank original date beside a CreateDate", blank, "2003:09:10 08:07:06", "",
         "2003/September/20030910/IMG_20030910_0001.JPG"},
        {"blank original and CreateDate, a modify date", blank, blank, "2004:01:02 03:04:05",
         "2004/January/20040102/IMG_20040102_0001.JPG"},
        {"every date blank", blank, blank, blank, "2023/November/20231114/IMG_20231114_0001.JPG"},
        {"a date without its time", "2003:09:10", "", "", "2023/November/20231114/IMG_20231114_0001.JPG"},
    };
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MacroFixtureScope macros;
        macroSetImageFieldReader(nullptr);  // the real reader
        fvtest::TiffBuilder tiff(false);
        tiff.ifd0().ascii(271, "FUJIFILM").ascii(272, "SP-2500");
        // An empty string leaves the tag out, which is a different case from a tag that is present
        // but holds blanks.
        if (!row.changed.empty()) tiff.ifd0().ascii(306, row.changed);
        fvtest::TiffDir& exif = tiff.ifd0().exif();
        if (!row.original.empty()) exif.ascii(36867, row.original);
        if (!row.digitized.empty()) exif.ascii(36868, row.digitized);
        fvtest::JpegOptions options;
        options.exifTiff = tiff.build();
        const fvtest::Bytes jpeg = fvtest::buildJpeg(options);
        TempFolder tmp;
        const std::string card = tmp.file("card" + std::to_string(index));
        // The increment belongs on this line, after the card path has used the same index, so that
        // card0 goes with dest0.
        const std::string dest = tmp.file("dest" + std::to_string(index++));
        ASSERT_TRUE(fvtest::writeCardFile(card, "DSCF0001.JPG", std::string(jpeg.begin(), jpeg.end()), 1700000000));
        // For DSCF0001.JPG without a usable Exif date, the pieces give "IMG_", "20231114", "_" and
        // the last four characters "0001", and the extension is kept: IMG_20231114_0001.JPG.
        // Folder and name both use the datetimeany macros, so they must agree on which date was
        // chosen.
        const JobOutcome out =
            runJob(IngestionArgsBuilder(card, dest)
                       .set(kArgNameFormat, "{@prefix,1,-1,_}{@datetimeany,1,8}_{@filename,-4}")
                       .set(kArgFolderFormat, "{@datetimeany,1,4}/{@datetimeanymonth}/{@datetimeany,1,8}")
                       .build(),
                   card);
        ASSERT_TRUE(out.ok) << out.log;
        EXPECT_EQ(fvtest::listTree(dest), std::vector<std::string>{row.expected});
    }
}

TEST(IngestionNamingTest, NoFoldersForAnUnmountedVolume) {
    MacroFixtureScope macros;
    TempFolder tmp;
    tmp.makeFolder("card");
    // Relies on a user folder that does not exist on the machine running the test. The message
    // must name the volume, two levels below /media, and not the Pictures folder inside it.
    const std::string volume = "/media/fv-no-such-user-7f3a/CARD";
    const JobOutcome out = runJob(IngestionArgsBuilder(tmp.file("card"), volume + "/Pictures").build(), tmp.file("card"));
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(contains(out.log, "\nERROR: " + volume + " is unmounted\n"));
    EXPECT_TRUE(contains(out.log, "ERROR: can't create folder\n"));
    struct stat st;
    // Looks at the parent of the volume: a refused run must not have created even the first
    // missing folder, or images could later land on the system disk.
    EXPECT_NE(stat("/media/fv-no-such-user-7f3a", &st), 0);
}

// Whether a folder under /media or /run/media lies on a mounted disk is read
// from the mount table, whatever the layout of the mount points.
TEST(IngestionNamingTest, RemovableVolumesAreKnownByTheMountTable) {
    VolumeFixture fixture;
    fixture.addMount(0, 30, "/", "/media", "tmpfs", "tmpfs");   // covers nothing below it by itself
    fixture.addMount(8, 17, "/", "/media/usb0", "vfat", "/dev/sdb1");
    // Covers a mount point with a space in its name, which the kernel's mount table writes as the
    // escape \040.
    fixture.addMount(8, 33, "/", "/media/pat/EOS DIGITAL", "exfat", "/dev/sdc1");
    fixture.addMount(8, 49, "/", "/run/media/pat/CARD", "vfat", "/dev/sdd1");
    fixture.install();
    // When no mount covers the path, the answer is the folder two levels below /media or
    // /run/media, or the path itself if it is no deeper: /media/usb0x/a/b gives /media/usb0x/a.
    // Paths elsewhere, such as /home/pat/Pictures, are not checked against mounts and give "".
    const struct {
        const char* path;
        const char* unmounted;   // "" when the folder may be made
    } cases[] = {
        {"/media/usb0", ""},
        {"/media/usb0/NewPhotos", ""},
        {"/media/usb0/2026/03/14", ""},
        {"/media/pat/EOS DIGITAL/Pictures", ""},
        {"/run/media/pat/CARD/x", ""},
        {"/home/pat/Pictures", ""},
        {"/media/usb1/NewPhotos", "/media/usb1/NewPhotos"},
        {"/media/usb0x/a/b", "/media/usb0x/a"},   // shares the text of a mount point, not its folder
        {"/media/pat/OTHER/Pictures", "/media/pat/OTHER"},
        {"/run/media/pat/GONE/x", "/run/media/pat/GONE"},
    };
    for (const auto& c : cases) EXPECT_EQ(unmountedVolumeFolder(c.path), c.unmounted) << c.path;
}

// The same through the engine, on real mounts in a private mount namespace:
// a disk mounted right at /media/NAME and one at /media/USER/LABEL take the
// images; a folder whose disk is not mounted is refused.
TEST(IngestionNamingTest, DisksMountedUnderMediaTakeImagesWhateverTheirLayout) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting needs root; the mount-table fixture covers the rule";
    TempFolder tmp;
    const std::string card = tmp.file("card");
    ASSERT_TRUE(fvtest::writeCardFile(card, "a.jpg", "a", 1700000000));
    const std::string report = tmp.file("report");
    // The mounts are made in a child process so that the test process keeps its own view of the
    // file system. Results come back through the report file, because a failed expectation in the
    // child would not reach the parent's test result.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::ofstream out(report);
        // A folder that already exists is fine, as only the mount on it matters. errno is read
        // only after mkdir has failed, so an old value can't decide the outcome.
        const auto mountTmpfs = [](const char* where) {
            return mkdir(where, 0755) == 0 || errno == EEXIST ? mount("tmpfs", where, "tmpfs", 0, "size=4m") == 0
                                                              : false;
        };
        // Everything below /media lives in the namespace's own tmpfs.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            !mountTmpfs("/media") || !mountTmpfs("/media/fvusb0") || mkdir("/media/pat", 0755) != 0 ||
            !mountTmpfs("/media/pat/LABEL") || mkdir("/media/pat/GONE", 0755) != 0) {
            // Reached when any setup step fails, for example for a root user in a container
            // without the right to mount. Exit code 77 lets the parent skip the test with this
            // text instead of failing it.
            out << "no namespace: " << strerror(errno) << "\n";
            // _exit runs no destructors, so the buffered text would be lost without this close. It
            // also means the child does not run the cleanup of the temporary folder that the
            // parent still needs.
            out.close();
            _exit(77);
        }
        MacroFixtureScope macros;
        // The order matters: the second destination is the parent of the first, so its listing
        // also shows NewPhotos/2023/a.jpg from the run before.
        for (const char* dest : {"/media/fvusb0/NewPhotos", "/media/fvusb0", "/media/pat/LABEL/Pictures",
                                 "/media/pat/GONE/Pictures"}) {
            const JobOutcome job =
                runJob(IngestionArgsBuilder(card, dest).set(kArgFolderFormat, "{@datetime,1,4}").build(), card);
            out << dest << " ok=" << job.ok;
            for (const std::string& f : fvtest::listTree(dest)) out << " " << f;
            // /media/pat/GONE exists as a plain folder, and /media itself is a mount, yet the run
            // must be refused: only a mount at or above the destination and below /media counts.
            if (contains(job.log, std::string("\nERROR: /media/pat/GONE is unmounted\n"))) out << " unmounted";
            out << "\n";
        }
        out.close();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that crashed has no exit code to read, so this has to hold before WEXITSTATUS is
    // used.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << TempFolder::read(report);
    EXPECT_EQ(TempFolder::read(report),
              "/media/fvusb0/NewPhotos ok=1 2023/a.jpg\n"
              "/media/fvusb0 ok=1 2023/a.jpg NewPhotos/2023/a.jpg\n"
              "/media/pat/LABEL/Pictures ok=1 2023/a.jpg\n"
              "/media/pat/GONE/Pictures ok=0 unmounted\n");
}

TEST(IngestionNamingTest, ConfinedFolders) {
    // Both separators split the path, empty and "." parts are dropped, and each ".." turns into
    // "__" without removing the part before it: "a/../../b" becomes "a/__/__/b". Only the exact
    // names count, so "..." and ". " pass unchanged.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"a/b", "a/b"}, {"a\\b", "a/b"}, {"..", "__"}, {"a/../../b", "a/__/__/b"}, {"/x", "x"},
                 {"a/", "a"}, {"", ""}, {"...", "..."}, {". /x", ". /x"}, {"a//./b", "a/b"}, {"./..", "__"},
                 {".", ""}, {"//", ""}};
    for (const Case& c : cases) EXPECT_EQ(confineRelativeFolder(c.in), c.out) << c.in;
}

TEST(IngestionNamingTest, NumberedNamesKeepTheExtension) {
    // The counter is padded to five digits and goes before the last dot of the file name:
    // "a.b.tiff" with 42 gives "a.b_00042.tiff". A dot in a folder name, as in /r.d/noext, or at
    // the start of the name, as in .hidden, does not begin an extension, so the counter goes at
    // the end.
    struct Case {
        const char* in;
        int counter;
        const char* out;
    } cases[] = {{"/r/IMG_1.JPG", 1, "/r/IMG_1_00001.JPG"},       {"/r/a.b.tiff", 42, "/r/a.b_00042.tiff"},
                 {"/r/noext", 7, "/r/noext_00007"},              {"/r.d/noext", 2, "/r.d/noext_00002"},
                 {"/r/.hidden", 3, "/r/.hidden_00003"},          {"name.dng", 99999, "name_99999.dng"},
                 {"a\\b.dng", 1, "a\\b_00001.dng"}};
    for (const Case& c : cases) EXPECT_EQ(numberedPath(c.in, c.counter), c.out) << c.in;
}

}  // namespace

#include "tests/support/fake_shell_host.h"

namespace {

TEST(IngestionNamingTest, ShellFolderMakerAndSafeNames) {
    // Has to be in place before mkpath runs, as the refusal message is read back from its results
    // text.
    FakeShellHost host;
    TempFolder tmp;
    EXPECT_TRUE(mkpath(tmp.file("a/b\\c").c_str(), true));
    struct stat st;
    EXPECT_EQ(stat(tmp.file("a/b\\c").c_str(), &st), 0);   // "\" separates too; the last part is a folder
    // The folder maker must apply the same volume rule as the engine and report the same text.
    EXPECT_FALSE(mkpath("/media/fv-no-such-user-7f3a/CARD/x", true));
    EXPECT_TRUE(contains(host.resultsText(), "\nERROR: /media/fv-no-such-user-7f3a/CARD is unmounted\n"));
    EXPECT_STREQ(filter_special("Smith & Co: 50% <off>/*\\"), "Smith & Co- 50- -off----");
}

}  // namespace
