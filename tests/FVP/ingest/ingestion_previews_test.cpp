// Preview extraction during an ingestion: the largest embedded JPEG of each
// copy lands in a "JPEG" folder beside it, decodable and carrying the raw's
// Exif fields and its sidecar; nothing is ever replaced, and a preview that
// cannot be written (another file has its name) fails the ingestion.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "share/imagefile/jpegverify.h"
#include "share/imagefile/xfile.h"
#include "tests/support/exiftool_probe.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/card_builder.h"
#include "tests/support/process_reads.h"
#include "tests/support/costly_files.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/tiff_builder.h"

namespace {

using fvtest::IngestionArgsBuilder;

constexpr time_t kShotTime = 1700000000;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

std::string tag(const ExiftoolReading& r, const std::string& name) {
    const auto found = r.tags.find(name);
    return found == r.tags.end() ? std::string("(missing)") : found->second;
}

// ExifTool's warnings, without the validator's notes on tags the writer
// leaves out by design (the UNDEFINED-typed version tags): a plain read of
// the file shows none of those.
std::string warnings(const ExiftoolReading& r) {
    std::string kept;
    size_t start = 0;
    while (start < r.problems.size()) {
        size_t end = r.problems.find('\n', start);
        if (end == std::string::npos) end = r.problems.size();
        const std::string line = r.problems.substr(start, end - start);
        if (line.find("Missing required JPEG ExifIFD tag") == std::string::npos) kept += line + "\n";
        start = end + 1;
    }
    return kept;
}

std::string text(const fvtest::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

fvtest::Bytes jpegOfSize(int width, int height) {
    fvtest::JpegOptions o;
    o.width = width;
    o.height = height;
    return fvtest::buildJpeg(o);
}

// A raw shaped like a camera's: IFD0 with the camera's fields, an Exif
// directory, a large JPEG preview in a SubIFD and a small thumbnail in the
// next directory. Entries in tag order, as cameras write them.
std::string cameraRaw(int previewWidth = 320) {
    using fvtest::kUndefined;
    fvtest::TiffBuilder raw(false);
    fvtest::TiffDir& ifd0 = raw.ifd0();
    ifd0.ascii(271, "Canon").ascii(272, "Canon EOS 5D").rationals(282, {{72, 1}}).rationals(283, {{72, 1}});
    ifd0.shortValue(296, 2).ascii(306, "2023:11:14 22:13:20");
    ifd0.subIFD().shortValue(259, 6).blob(513, jpegOfSize(previewWidth, 240), 514);
    ifd0.shortValue(531, 1);
    ifd0.exif()
        .rationals(33434, {{1, 250}})
        .shorts(34855, {400})
        .bytes(36864, {'0', '2', '3', '0'}, kUndefined)
        .ascii(36867, "2023:11:14 22:13:20")
        .bytes(37121, {1, 2, 3, 0}, kUndefined)
        .bytes(40960, {'0', '1', '0', '0'}, kUndefined)
        .shortValue(40961, 1)
        .longValue(40962, 320)
        .longValue(40963, 240);
    ifd0.next().shortValue(259, 6).blob(513, jpegOfSize(32, 24), 514);
    return text(raw.build());
}

const char kSidecar[] =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
    "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
    "<dc:subject><rdf:Bag><rdf:li>harbour</rdf:li></rdf:Bag></dc:subject>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";

struct Layout {
    const char* what;
    bool backup;
    const char* jpegFolder;  // relative to the temporary folder
};

TEST(IngestionPreviewsTest, LargestPreviewIsWrittenBesideEachCopy) {
    const Layout layouts[] = {
        {"first copies without a backup", false, "primary/JPEG"},
        {"second copies named after the raw", true, "primary/JPEG"},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string card = tmp.file("card");
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.CR2", cameraRaw(), kShotTime));
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.xmp", kSidecar, kShotTime));
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.JPG", text(jpegOfSize(16, 16)), kShotTime));
        IngestionArgsBuilder args(card, tmp.file("primary"));
        args.set(kArgExtractJpeg, "1").set(kArgNameFormat, "{@filename}");
        if (layout.backup) args.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp.file("backup"));
        const JobOutcome out = runJob(args.build(), card);
        ASSERT_TRUE(out.ok) << out.log;
        EXPECT_TRUE(contains(out.log, "    JPEGs extracted: 1\n")) << out.log;

        const std::string folder = tmp.file(layout.jpegFolder);
        // The JPEG copy has no preview of its own: nothing is made for it.
        EXPECT_EQ(fvtest::listTree(folder), std::vector<std::string>{"IMG_0001.jpg"});
        const std::string preview = folder + "/IMG_0001.jpg";
        EXPECT_TRUE(checkjpeg(preview.c_str()));
        const ExiftoolReading r = readWithExiftool(preview);
        ASSERT_TRUE(r.ran);
        EXPECT_EQ(warnings(r), "") << r.output;
        EXPECT_EQ(tag(r, "File:ImageWidth"), "320") << r.output;
        EXPECT_EQ(tag(r, "IFD0:Make"), "Canon");
        EXPECT_EQ(tag(r, "IFD0:Model"), "Canon EOS 5D");
        EXPECT_EQ(tag(r, "ExifIFD:DateTimeOriginal"), "2023:11:14 22:13:20");
        EXPECT_EQ(tag(r, "XMP-dc:Subject"), "harbour");
        EXPECT_EQ(r.tags.count("ICC_Profile:ProfileDescription"), 0u);
    }
}

// A second copy that takes a numbered name (the primary holds another
// camera's raw of that name, with its preview) has its preview named after
// it, beside the other raw's, which stays.
TEST(IngestionPreviewsTest, ANumberedCopysPreviewIsNamedAfterIt) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string other = tmp.file("other");
    const std::string card = tmp.file("card");
    ASSERT_TRUE(fvtest::writeCardFile(other, "IMG_0001.CR2", cameraRaw(400), kShotTime));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.CR2", cameraRaw(), kShotTime));
    IngestionArgsBuilder args(other, tmp.file("primary"));
    args.set(kArgExtractJpeg, "1").set(kArgNameFormat, "{@filename}");
    const JobOutcome first = runJob(args.build(), other);
    ASSERT_TRUE(first.ok) << first.log;
    const std::string othersPreview = fvtest::readWholeFile(tmp.file("primary/JPEG/IMG_0001.jpg"));

    args.set(kArgCardFolder, card).set(kArgWantBackup, "1").set(kArgBackupFolder, tmp.file("backup"));
    const JobOutcome out = runJob(args.build(), card);
    EXPECT_TRUE(out.ok) << out.log;
    EXPECT_TRUE(contains(out.log, "    JPEGs extracted: 1\n")) << out.log;
    EXPECT_EQ(fvtest::listTree(tmp.file("primary/JPEG")),
              (std::vector<std::string>{"IMG_0001.jpg", "IMG_0001_00001.jpg"}));
    EXPECT_EQ(fvtest::readWholeFile(tmp.file("primary/JPEG/IMG_0001.jpg")), othersPreview);
    const ExiftoolReading r = readWithExiftool(tmp.file("primary/JPEG/IMG_0001_00001.jpg"));
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(tag(r, "File:ImageWidth"), "320") << r.output;
}

TEST(IngestionPreviewsTest, APreviewThatCannotBeWrittenFailsTheIngestionAndReplacesNothing) {
    fvtest::JpegOptions otherPicture;
    otherPicture.width = 320;
    otherPicture.height = 240;
    otherPicture.seed = 7;
    struct Case {
        const char* what;
        std::string blocker;  // relative to the primary root
        std::string content;
    } cases[] = {{"a file of the preview's name exists", "JPEG/IMG_0001.jpg", "earlier work"},
                 {"another picture's preview of that name exists", "JPEG/IMG_0001.jpg",
                  text(fvtest::buildJpeg(otherPicture))},
                 {"the JPEG folder cannot be made", "JPEG", "earlier work"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string card = tmp.file("card");
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.CR2", cameraRaw(), kShotTime));
        const std::string primary = tmp.file("primary");
        ASSERT_TRUE(fvtest::writeCardFile(primary, c.blocker, c.content, kShotTime));
        const JobOutcome out = runJob(IngestionArgsBuilder(card, primary)
                                          .set(kArgExtractJpeg, "1")
                                          .set(kArgNameFormat, "{@filename}")
                                          .build(),
                                      card);
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(out.errorFlag);
        EXPECT_TRUE(contains(out.log, "Can't write extracted JPEG file")) << out.log;
        // The job log names the image whose preview is missing, and where.
        EXPECT_TRUE(contains(out.log, "\nERROR: Can't write extracted JPEG file (") &&
                    contains(out.log, "\"" + primary + "/IMG_0001.CR2\" --> \"" + primary + "/JPEG/IMG_0001.jpg\"\n"))
            << out.log;
        EXPECT_FALSE(contains(out.log, "SUCCESSFUL INGESTION"));
        EXPECT_TRUE(contains(out.log, "    JPEGs extracted: 0\n"));
        EXPECT_TRUE(fvtest::readWholeFile(primary + "/" + c.blocker) == c.content);
        // The copy itself is there and whole.
        EXPECT_EQ(fvtest::readWholeFile(primary + "/IMG_0001.CR2"), cameraRaw());
    }
}

// Files whose fields claim far more than the file holds cost the reader only
// what the file is worth: each is copied whole; one the reader stops at its
// limit is named in the job log with the reason, one it can read gets its
// preview with the Exif that fits one segment; the other images are not
// touched and the run succeeds.
TEST(IngestionPreviewsTest, FilesWhoseFieldsClaimMoreThanTheFileAreCopiedAndNamed) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    const std::string chained = text(fvtest::chainedWholeFileDirectoriesTiff(20, 512 << 10));
    const std::string descriptions = text(fvtest::repeatedDescriptionTiff(300, 64 << 10, jpegOfSize(64, 48)));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.CR2", cameraRaw(), kShotTime));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.NEF", chained, kShotTime));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0003.NEF", descriptions, kShotTime));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0004.JPG", text(jpegOfSize(16, 16)), kShotTime));
    const std::string primary = tmp.file("primary");
    const JobOutcome out = runJob(
        IngestionArgsBuilder(card, primary).set(kArgExtractJpeg, "1").set(kArgNameFormat, "{@filename}").build(), card);
    EXPECT_TRUE(out.ok) << out.log;
    EXPECT_TRUE(contains(out.log, "SUCCESSFUL INGESTION")) << out.log;
    EXPECT_TRUE(contains(out.log, "\nWARNING: no JPEG preview was extracted; the file could not be read whole "
                                  "(Read limit reached - file may be damaged): \"" + primary + "/IMG_0002.NEF\"\n"))
        << out.log;
    EXPECT_EQ(1u, occurrences(out.log, "WARNING")) << out.log;
    EXPECT_TRUE(contains(out.log, "    JPEGs extracted: 2\n")) << out.log;
    EXPECT_EQ(fvtest::readWholeFile(primary + "/IMG_0001.CR2"), cameraRaw());
    EXPECT_EQ(fvtest::readWholeFile(primary + "/IMG_0002.NEF"), chained);
    EXPECT_EQ(fvtest::readWholeFile(primary + "/IMG_0003.NEF"), descriptions);
    EXPECT_EQ(fvtest::listTree(primary + "/JPEG"), (std::vector<std::string>{"IMG_0001.jpg", "IMG_0003.jpg"}));
    const std::string preview = primary + "/JPEG/IMG_0003.jpg";
    EXPECT_TRUE(checkjpeg(preview.c_str()));
    const ExiftoolReading r = readWithExiftool(preview);
    ASSERT_TRUE(r.ran);
    EXPECT_EQ(tag(r, "IFD0:Make"), "Canon") << r.output;
    EXPECT_EQ(tag(r, "ExifIFD:CreateDate"), "2024:03:04 05:06:07") << r.output;
}

// A file whose every value lies far from its table costs each of the
// engine's reads of it (the naming's capture date, the duplicate key, the
// preview step) no more than its budget, counted where the bytes leave the
// disk: it is copied whole and named in the job log, and the run succeeds.
TEST(IngestionPreviewsTest, FilesReadFarApartCostTheirBudgetAndAreCopiedWhole) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    const std::string far = text(fvtest::farValuesTiff(2000, 4, 1 << 20));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.CR2", cameraRaw(), kShotTime));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.NEF", far, kShotTime));
    const std::string primary = tmp.file("primary");
    const fvtest::ProcessReads before = fvtest::processReads();
    const JobOutcome out = runJob(
        IngestionArgsBuilder(card, primary).set(kArgExtractJpeg, "1").set(kArgNameFormat, "{@filename}").build(), card);
    const fvtest::ProcessReads taken = fvtest::readsSince(before, fvtest::processReads());
    EXPECT_TRUE(out.ok) << out.log;
    EXPECT_TRUE(contains(out.log, "\nWARNING: no JPEG preview was extracted; the file could not be read whole "
                                  "(Read limit reached - file may be damaged): \"" + primary + "/IMG_0002.NEF\"\n"))
        << out.log;
    EXPECT_EQ(fvtest::readWholeFile(primary + "/IMG_0001.CR2"), cameraRaw());
    EXPECT_EQ(fvtest::readWholeFile(primary + "/IMG_0002.NEF"), far);
    EXPECT_EQ(fvtest::listTree(primary + "/JPEG"), (std::vector<std::string>{"IMG_0001.jpg"}));
    // The copies, and a few passes of the reader over each file at most.
    ASSERT_TRUE(taken.known);
    const uint64_t bound = 8 * (x_budgetFor(static_cast<int64_t>(far.size())) +
                                x_budgetFor(static_cast<int64_t>(cameraRaw().size())));
    EXPECT_LE(taken.bytes, bound);
    EXPECT_LE(taken.calls, bound / kScatteredReadAhead);
}

}  // namespace
