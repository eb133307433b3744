/*
 * Runs ingestion jobs over small sources and checks which files are taken, in which order, and how
 * the log accounts for the rest. The folder tests build a card in a temporary folder, run the job
 * with names that carry a running number, and compare the listing of the destination with the
 * expected one. The camera tests replace the card, once by overriding the step that lists a
 * camera's files and once by a fake backend under the camera layer. The last group calls the raw
 * check and the listing sort directly, without a job.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_listing.h"
#include "tests/support/card_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/memory_camera.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::IngestionArgsBuilder;

using fvtest::contains;

// Every image is named "<running number>_<source name>", so the destination
// listing shows which files were taken and in which order.
IngestionArgsBuilder orderedNames(const std::string& card, const std::string& dest) {
    IngestionArgsBuilder b(card, dest);
    // The number comes out two digits wide (01, 02), so names sort in the order of taking for up
    // to 99 images.
    b.set(kArgNameFormat, "{@sequence,5,2}_{@filename}");
    return b;
}

struct ScanCase {
    const char* what;
    std::vector<std::string> files;   // relative to the card
    const char* include;              // "1" include mode, "0" exclude mode
    const char* extensions;
    // A sidecar shares its image's number: IMG_0001.xmp becomes 01_IMG_0001.xmp, and the next
    // image still gets 02.
    std::vector<std::string> expected;
    // Hidden files, sidecars and names without an extension don't add to this: with the include
    // list CR2, y.jpg counts and README does not, which gives 1.
    int skippedByExtension;
};

TEST(IngestionScanTest, WhatCountsAsAnImageAndInWhichOrder) {
    const ScanCase cases[] = {
        {"sidecars and hidden files are not images",
         {"100CANON/IMG_0001.CR2", "100CANON/IMG_0001.xmp", "100CANON/.hidden.JPG", "MISC/a.jpg"},
         "0", "MP3 WAV",
         {"01_IMG_0001.CR2", "01_IMG_0001.xmp", "02_a.jpg"},  // the camera's sidecar travels along
         0},
        {"exclude list", {"song.mp3", "IMG.JPG"}, "0", "MP3 WAV", {"01_IMG.JPG"}, 1},
        {"include list skips names without extension uncounted",
         {"README", "x.CR2", "y.jpg"}, "1", "CR2", {"01_x.CR2"}, 1},
        {"empty exclude list keeps everything but sidecars", {"a.bin", "b.xmp"}, "0", "[none]", {"01_a.bin"}, 0},
        {"empty include list skips everything", {"a.JPG", "b.CR2"}, "1", "[none]", {}, 2},
        {"case-insensitive order, ties by bytes", {"b.JPG", "A.jpg", "a.jpg"}, "0", "", {"01_A.jpg", "02_a.jpg", "03_b.JPG"}, 0},
        {"a folder's files come before its subfolders",
         {"z.jpg", "sub/a.jpg", "Sub2/b.jpg"}, "0", "", {"01_z.jpg", "02_a.jpg", "03_b.jpg"}, 0},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.what);
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string card = tmp.file("DCIM");
        // Each file holds its own relative path, so no two files of a case have the same bytes.
        for (const std::string& f : c.files) ASSERT_TRUE(fvtest::writeCardFile(card, f, f, 1700000000));
        const JobOutcome out = runJob(orderedNames(card, tmp.file("dest"))
                                          .set(kArgIncludeExtensions, c.include)
                                          .set(kArgExtensions, c.extensions)
                                          .build(),
                                      card);
        ASSERT_TRUE(out.ok) << out.log;
        EXPECT_EQ(fvtest::listTree(tmp.file("dest")), c.expected);
        // The line end belongs to the search, or an expected 1 would also be found in 12.
        EXPECT_TRUE(contains(out.log, "Files skipped because of extension: " + std::to_string(c.skippedByExtension) + "\n"))
            << out.log;
    }
}

// A link to a file inside the source is that file; a link to a folder, to
// anything outside the source or to nothing, and a pipe, are skipped, each
// one named and counted where the user looks.
TEST(IngestionScanTest, LinksPipesAndDevices) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("DCIM");
    ASSERT_TRUE(fvtest::writeCardFile(card, "100/a.jpg", "a", 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(tmp.path(), "outside/secret.jpg", "s", 1700000000));
    // A relative target is resolved from the folder the link stands in, so this is 100/a.jpg. The
    // copy carries the link's name and the target's bytes.
    ASSERT_EQ(symlink("a.jpg", (card + "/100/b.jpg").c_str()), 0);
    // Following this link would lead back into the folder that holds it, again and again.
    ASSERT_EQ(symlink("../100", (card + "/100/loop.jpg").c_str()), 0);   // a folder link that looks like an image
    ASSERT_EQ(symlink((tmp.path() + "/outside").c_str(), (card + "/ext").c_str()), 0);
    ASSERT_EQ(symlink("../outside/secret.jpg", (card + "/out.jpg").c_str()), 0);
    ASSERT_EQ(symlink("nowhere.jpg", (card + "/dangling.jpg").c_str()), 0);
    // Opening a pipe for reading blocks until a writer comes, and none does here, so a scan that
    // opened it would hang the test.
    ASSERT_EQ(mkfifo((card + "/pipe.jpg").c_str(), 0644), 0);
    const JobOutcome out = runJob(orderedNames(card, tmp.file("dest")).build(), card);
    ASSERT_TRUE(out.ok) << out.log;
    EXPECT_EQ(fvtest::listTree(tmp.file("dest")), (std::vector<std::string>{"01_a.jpg", "02_b.jpg"}));
    EXPECT_EQ(TempFolder::read(tmp.file("dest/02_b.jpg")), "a");
    for (const char* skipped : {"/100/loop.jpg", "/ext", "/out.jpg", "/dangling.jpg", "/pipe.jpg"})
        EXPECT_TRUE(contains(out.log, card + skipped + "\n")) << skipped << "\n" << out.log;
    // The five are loop.jpg, ext, out.jpg, dangling.jpg and pipe.jpg. The folder link counts once,
    // not once for each file behind it.
    EXPECT_TRUE(contains(out.log, "    Files skipped: 5 (links, pipes or devices)\n")) << out.log;
    EXPECT_TRUE(contains(out.status, "5 files skipped")) << out.status;
}

// The root must match as a whole folder name: a/bc/y.jpg begins with the text a/b but lies in
// another folder. In that case the valid a/b/x.jpg comes first in the list, so an empty
// destination shows that the whole list is checked before the first copy.
TEST(IngestionScanTest, FileListPathsMustLieBelowTheRoot) {
    MacroFixtureScope macros;
    TempFolder tmp;
    ASSERT_TRUE(fvtest::writeCardFile(tmp.path(), "a/b/x.jpg", "x", 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(tmp.path(), "a/bc/y.jpg", "y", 1700000000));
    struct Case {
        const char* root;
        std::vector<std::string> files;
        bool ok;
    } cases[] = {
        {"a/b", {"a/b/x.jpg"}, true},
        {"a/b/", {"a/b/x.jpg"}, true},
        {"a/b", {"a/b/x.jpg", "a/bc/y.jpg"}, false},   // same prefix, other folder
        {"a/b", {"a/x.jpg"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " " + c.files.back());
        TempFolder dest;
        std::vector<std::string> paths;
        for (const std::string& f : c.files) paths.push_back(tmp.file(f));
        const std::string root = tmp.file(c.root);
        const JobOutcome out = runJob(orderedNames(root, dest.path()).files(paths).build(), root);
        EXPECT_EQ(out.ok, c.ok) << out.log;
        if (!c.ok) {
            EXPECT_TRUE(contains(out.log, "ERROR: path outside root\n"));
            EXPECT_TRUE(fvtest::listTree(dest.path()).empty());   // nothing copied before the check
        }
    }
}

TEST(IngestionScanTest, CameraFilesComeInTheCamerasOrderUnfiltered) {
    MacroFixtureScope macros;
    MemoryCamera::Installed camera;
    camera->addFile("ptp/IMG_9.JPG", {'n', 'i', 'n', 'e'});
    // The size, 3 MiB and 17 bytes, is no whole number of megabytes, so the end of the file has to
    // come through a partly filled read.
    camera->addPatternFile("ptp/IMG_1.MP3", 3 * 1024 * 1024 + 17);
    StepsOverride override;
    std::string askedDevice;
    // Takes the place of the step that lists a camera's files and keeps the device name it is
    // given, which arrives without the "Device: " in front. IMG_9 is listed before IMG_1, so a
    // sorted result would show.
    override.steps().cameraFiles = [&askedDevice](const std::string& device, std::vector<std::string>& files) {
        askedDevice = device;
        files = {"ptp/IMG_9.JPG", "ptp/IMG_1.MP3"};
        return true;
    };
    TempFolder tmp;
    const JobOutcome out = runJob(orderedNames("Device: Nikon D3", tmp.file("dest")).build(), "ptp");
    ASSERT_TRUE(out.ok) << out.log;
    EXPECT_EQ(askedDevice, "Nikon D3");
    EXPECT_EQ(fvtest::listTree(tmp.file("dest")), (std::vector<std::string>{"01_IMG_9.JPG", "02_IMG_1.MP3"}));
    EXPECT_EQ(TempFolder::read(tmp.file("dest/01_IMG_9.JPG")), "nine");
    const std::string big = TempFolder::read(tmp.file("dest/02_IMG_1.MP3"));
    ASSERT_EQ(big.size(), 3u * 1024 * 1024 + 17);
    // Byte i holds i % 251: offset 250 is 250, offset 251 is 0 again, and the last one, 3145744,
    // is 212. The cast is needed because a signed char would turn 250 and 212 negative.
    for (size_t i : {size_t{0}, size_t{250}, size_t{251}, big.size() - 1})
        EXPECT_EQ(static_cast<unsigned char>(big[i]), i % 251) << i;
}

TEST(IngestionScanTest, RawExtensions) {
    auto control = std::make_shared<Control>();
    Ingest ingest(control, 0, "x");
    Ingestion ingestion(ingest);
    for (const char* raw : {"a.CR2", "b.tif", "c.Nef", "/x.y/IMG.IIQ"}) EXPECT_TRUE(ingestion.is_raw(raw)) << raw;
    // DNG is not counted as raw, and in /x.CR2/file the dot belongs to the folder, so the file has
    // no extension.
    for (const char* other : {"README", "a.jpg", "x.DNG", "/x.CR2/file"}) EXPECT_FALSE(ingestion.is_raw(other)) << other;
}

TEST(IngestionScanTest, ListingOrder) {
    std::vector<std::string> names = {"b", "B", "a", "_x", "A", "ab"};
    sortListing(names);
    // Letters compare as lower case: '_' (95) comes before 'a' (97), though it would follow 'A'
    // (65). Names equal but for case fall back to their bytes, so A precedes a, and both precede
    // ab.
    EXPECT_EQ(names, (std::vector<std::string>{"_x", "A", "a", "ab", "B", "b"}));
}

}  // namespace

#include "share/platform/camera.h"
#include "tests/support/fake_camera.h"

namespace {

TEST(IngestionScanTest, CameraThroughTheCameraLayer) {
    MacroFixtureScope macros;
    auto backend = std::make_shared<FakeCameraBackend>();
    backend->addCamera("EOS");
    backend->addFile("EOS", "/DCIM/100CANON", "IMG_0002.CR2", {'t', 'w', 'o'});
    // Added second and in lower case, yet expected first: by bytes IMG_0002 would precede
    // img_0001, while without regard to case 0001 wins.
    backend->addFile("EOS", "/DCIM/100CANON", "img_0001.jpg", {'o', 'n', 'e'});
    ImgCapture::setDefaultImgCapture(std::make_shared<ImgCapture>(backend));
    TempFolder tmp;
    const JobOutcome out = runJob(orderedNames("Device: EOS", tmp.file("dest")).build(), "ptp");
    EXPECT_TRUE(out.ok) << out.log;
    const std::vector<std::string> copied = fvtest::listTree(tmp.file("dest"));
    ASSERT_EQ(copied.size(), 2u);
    EXPECT_EQ(TempFolder::read(tmp.file("dest/") + copied[0]), "one");
    EXPECT_EQ(TempFolder::read(tmp.file("dest/") + copied[1]), "two");

    // A camera that is gone is an error, not an empty card.
    const JobOutcome gone = runJob(orderedNames("Device: Nikon", tmp.file("dest2")).build(), "ptp");
    EXPECT_FALSE(gone.ok);
    EXPECT_TRUE(contains(gone.log, "ERROR: error reading camera\n")) << gone.log;
    // The default outlives this test, so it is reset to keep later tests off the fake camera.
    ImgCapture::setDefaultImgCapture(nullptr);
}

}  // namespace
