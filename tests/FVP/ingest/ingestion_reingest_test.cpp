// A card ingested again (re-inserted to pick up new pictures) after the
// program changed its copies, with GPS tags written by the real ExifTool or
// the sidecar's packet merged into the JPEG, or with the raws' previews
// extracted beside them: the copies already there are that card's images, so
// nothing is added, changed or refused, whatever the maker's raw format.  A
// different picture that merely shares a name still gets a copy of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "share/FVP/gps/gpx.h"
#include "share/FVP/gps/gpxtag.h"
#include "share/FVP/macro/macro.h"
#include "share/util/logfmt.h"
#include "tests/support/camera_raws.h"
#include "tests/support/card_builder.h"
#include "tests/support/crw_builder.h"
#include "tests/support/gpx_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/raw_wrappers.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"
#include "tests/support/tiff_builder.h"

namespace {

using fvtest::contains;
using fvtest::IngestionArgsBuilder;

const char* kExifTool = "/usr/bin/exiftool";
const std::string kTemplate = std::string(FV_SOURCE_DIR) + "/resources/Ferrovale-IPTC.3.4.xmp";
constexpr int kImages = 6;

// The capture time of the card's image taken at minute M.
std::string takenAt(int minute) { return "2024:03:15 10:0" + std::to_string(minute) + ":00"; }

// A camera JPEG taken at minute `minute`, with `seed` choosing its picture.
std::string cameraJpeg(int minute, uint32_t seed) {
    const std::string taken = takenAt(minute);
    return fvtest::asText(fvtest::canonJpeg(taken, seed));
}

// A camera JPEG as above with metadata at `place` among (or after) the
// segments a decoder reads, as some cameras write it.
std::string shapedCameraJpeg(int minute, uint32_t seed, fvtest::JpegMetadataPlace place) {
    const std::string plain = cameraJpeg(minute, seed);
    return fvtest::asText(fvtest::withMetadataAt(fvtest::Bytes(plain.begin(), plain.end()), place));
}

// One kind of camera file: the start of its names, its extension and how an
// image taken at minute M is made.
struct CameraFile {
    const char* prefix;      // names are prefix, a 4-digit number, "." and extension
    const char* extension;
    std::string (*image)(int minute, uint32_t seed);
};

const CameraFile kJpeg{"IMG_", "JPG", cameraJpeg};
const CameraFile kXmpAfterFrameJpeg{"DSCN", "JPG", [](int minute, uint32_t seed) {
                                        return shapedCameraJpeg(minute, seed, fvtest::JpegMetadataPlace::XmpAfterFrame);
                                    }};
const CameraFile kIptcBetweenTablesJpeg{"DSC_", "JPG", [](int minute, uint32_t seed) {
                                            return shapedCameraJpeg(minute, seed,
                                                                    fvtest::JpegMetadataPlace::IptcBetweenTables);
                                        }};
const CameraFile kBytePastEndJpeg{"PICT", "JPG", [](int minute, uint32_t seed) {
                                      return shapedCameraJpeg(minute, seed, fvtest::JpegMetadataPlace::BytePastEnd);
                                  }};
const CameraFile kCr2{"IMG_", "CR2", [](int minute, uint32_t seed) {
                          return fvtest::asText(fvtest::cameraTiffRaw("Canon", "Canon EOS 5D", takenAt(minute), seed));
                      }};
const CameraFile kNef{"DSC_", "NEF", [](int minute, uint32_t seed) {
                          return fvtest::asText(fvtest::cameraTiffRaw("NIKON CORPORATION", "NIKON D700",
                                                                      takenAt(minute), seed));
                      }};
const CameraFile kOrf{"P_", "ORF", [](int minute, uint32_t seed) {
                          return fvtest::asText(fvtest::cameraOrf(takenAt(minute), seed));
                      }};
const CameraFile kRw2{"P_", "RW2", [](int minute, uint32_t seed) {
                          return fvtest::asText(fvtest::cameraRw2(takenAt(minute), seed));
                      }};
const CameraFile kRaf{"DSCF", "RAF", [](int minute, uint32_t seed) {
                          return fvtest::asText(fvtest::cameraRaf(takenAt(minute), seed));
                      }};
const CameraFile kMrw{"PICT", "MRW", [](int minute, uint32_t seed) {
                          return fvtest::asText(fvtest::cameraMrw(takenAt(minute), seed));
                      }};
const CameraFile kX3f{"SDIM", "X3F", [](int minute, uint32_t seed) {
                          return fvtest::asText(fvtest::cameraX3f(takenAt(minute), seed));
                      }};
const CameraFile kIiq{"CF", "IIQ", [](int minute, uint32_t seed) {
                          return fvtest::asText(fvtest::cameraIiq(takenAt(minute), seed));
                      }};
// A JPEG whose Exif holds only DateTimeOriginal: tagging finds its time, the
// duplicate key none.
const CameraFile kOriginalTimeOnly{"DSC", "JPG", [](int minute, uint32_t seed) {
                                       fvtest::TiffBuilder tiff(true);
                                       tiff.ifd0().ascii(271, "Canon");
                                       tiff.ifd0().exif().ascii(36867, takenAt(minute));
                                       fvtest::JpegOptions options;
                                       options.exifTiff = tiff.build();
                                       options.seed = seed;
                                       return fvtest::asText(fvtest::buildJpeg(options));
                                   }};
// A phone's JPEG taken with location off: its Exif holds a GPS directory
// with no entries, which ExifTool fills when it tags the copy.
const CameraFile kLocationOffJpeg{"IMAG", "JPG", [](int minute, uint32_t seed) {
                                      fvtest::TiffBuilder tiff(false);
                                      tiff.ifd0().ascii(271, "HTC").ascii(272, "HTC One").ascii(306, takenAt(minute));
                                      tiff.ifd0().exif().ascii(36867, takenAt(minute)).ascii(36868, takenAt(minute));
                                      tiff.ifd0().gps();
                                      fvtest::JpegOptions options;
                                      options.exifTiff = tiff.build();
                                      options.seed = seed;
                                      return fvtest::asText(fvtest::buildJpeg(options));
                                  }};
// A JPEG without Exif, as a scanner or an export writes it: no capture time.
const CameraFile kScan{"SCAN", "JPG", [](int, uint32_t seed) { return fvtest::jpegBytes(seed); }};

// What a card holds: the kind of each of its images, in order.
using CardKind = std::array<const CameraFile*, kImages>;
const CardKind kJpegCard{&kJpeg, &kJpeg, &kJpeg, &kJpeg, &kJpeg, &kJpeg};
const CardKind kOrfCard{&kOrf, &kOrf, &kOrf, &kOrf, &kOrf, &kOrf};
const CardKind kRw2Card{&kRw2, &kRw2, &kRw2, &kRw2, &kRw2, &kRw2};
const CardKind kRafCard{&kRaf, &kRaf, &kRaf, &kRaf, &kRaf, &kRaf};
const CardKind kMixedCard{&kJpeg, &kCr2, &kNef, &kOrf, &kRw2, &kRaf};
const CardKind kIiqCard{&kIiq, &kIiq, &kIiq, &kIiq, &kIiq, &kIiq};
const CardKind kOtherRawsCard{&kMrw, &kX3f, &kIiq, &kMrw, &kX3f, &kIiq};
const CardKind kScanCard{&kScan, &kScan, &kScan, &kScan, &kScan, &kScan};
const CardKind kOriginalTimeOnlyCard{&kOriginalTimeOnly, &kOriginalTimeOnly, &kOriginalTimeOnly,
                                     &kOriginalTimeOnly, &kOriginalTimeOnly, &kOriginalTimeOnly};
const CardKind kLocationOffCard{&kLocationOffJpeg, &kLocationOffJpeg, &kLocationOffJpeg,
                                &kLocationOffJpeg, &kLocationOffJpeg, &kLocationOffJpeg};
const CardKind kShapedJpegCard{&kXmpAfterFrameJpeg, &kIptcBetweenTablesJpeg, &kBytePastEndJpeg,
                               &kXmpAfterFrameJpeg, &kIptcBetweenTablesJpeg, &kBytePastEndJpeg};

// The name of the card's image `number` (from 1), with `suffix` before the
// extension.
std::string imageName(const CardKind& kind, int number, const std::string& suffix = "") {
    const CameraFile& file = *kind.at(number - 1);
    return std::string(file.prefix) + "000" + std::to_string(number) + suffix + "." + file.extension;
}

// The XMP sidecar a card holds beside its image `number`.
std::string cardSidecar(int number) {
    return "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"" +
           std::to_string(number % 5) + "\"/></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>\n";
}

std::string cardImage(const CardKind& kind, int number, uint32_t seed) {
    return kind.at(number - 1)->image(number, seed);
}

using Tree = std::map<std::string, std::string>;   // relative path -> bytes

Tree snapshot(const std::string& root) {
    Tree tree;
    for (const std::string& relative : fvtest::listTree(root)) tree[relative] = fvtest::readWholeFile(root + "/" + relative);
    return tree;
}

std::vector<std::string> names(const Tree& tree) {
    std::vector<std::string> out;
    for (const auto& entry : tree) out.push_back(entry.first);
    return out;
}

struct Row {
    const char* what;
    bool backup;
    bool tagging;
    bool mergeXmp;
    bool thirdCopies = false;   // a post-conversion backup too
    const CardKind* card = &kJpegCard;
    bool previews = false;      // the raws' JPEG previews extracted beside them
    bool cardSidecars = false;  // an XMP sidecar beside each image on the card
    int runsAgain = 1;          // how many times the same card goes in again
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

class IngestionReingestTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        if (access(kExifTool, X_OK) != 0) GTEST_SKIP() << "exiftool is not installed";
        // The capture times come out of the JPEGs through the image reader.
        macroSetImageFieldReader(nullptr);
        GPXresetForTests();
        GPXsetpathExifTool(kExifTool);
    }
    void TearDown() override { GPXresetForTests(); }

    // Loads a track over the whole shoot, written as a GPS unit writes it.
    void loadTrack() {
        std::string message;
        ASSERT_TRUE(fvtest::loadTheShootsTrack(tmp_.path(), message)) << message;
    }

    IngestionArgs args(const std::string& card) const {
        const Row& row = GetParam();
        IngestionArgsBuilder builder(card, tmp_.file("primary"));
        if (row.backup) builder.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp_.file("backup"));
        if (row.thirdCopies) builder.set(kArgWantBackupPost, "1").set(kArgBackupFolderPost, tmp_.file("post"));
        if (row.mergeXmp) builder.set(kArgSidecarTemplate, kTemplate).set(kArgXmpToJpeg, "1");
        if (row.previews) builder.set(kArgExtractJpeg, "1");
        return builder.build();
    }

    std::vector<std::string> roots() const {
        const Row& row = GetParam();
        if (row.thirdCopies) return {tmp_.file("backup"), tmp_.file("primary"), tmp_.file("post")};
        if (row.backup) return {tmp_.file("backup"), tmp_.file("primary")};
        return {tmp_.file("primary")};
    }

    TempFolder tmp_;
    MacroFixtureScope macros_;
};

TEST_P(IngestionReingestTest, TheSameCardAgainAddsAndChangesNothing) {
    const Row& row = GetParam();
    const CardKind& kind = *row.card;
    const std::string card = tmp_.file("card");
    for (int i = 1; i <= kImages; ++i) {
        ASSERT_TRUE(fvtest::writeCardFile(card, imageName(kind, i), cardImage(kind, i, i), 1710496800 + 60 * i));
        if (row.cardSidecars) {
            const std::string name = imageName(kind, i);
            ASSERT_TRUE(fvtest::writeCardFile(card, name.substr(0, name.size() - 3) + "xmp", cardSidecar(i),
                                              1710496800 + 60 * i));
        }
    }
    if (row.tagging) loadTrack();

    const JobOutcome first = runJob(args(card), card);
    ASSERT_TRUE(first.ok) << first.log;
    if (row.tagging) {
        ASSERT_TRUE(contains(first.log, "\t6 tagged\n")) << first.log;
    }
    if (row.previews) {
        // Three of the card's raws hold a JPEG preview the reader finds.
        ASSERT_TRUE(contains(first.log, "    JPEGs extracted: 3\n")) << first.log;
    }
    // The program changed the copies it made under the primary root.
    for (int i = 1; i <= kImages; ++i) {
        const std::string name = imageName(kind, i);
        ASSERT_NE(fvtest::readWholeFile(tmp_.file("primary/" + name)), fvtest::readWholeFile(card + "/" + name))
            << name;
    }
    std::vector<Tree> before;
    for (const std::string& root : roots()) before.push_back(snapshot(root));

    // The same card again, and for tagging once more with tagging off.
    const int runs = row.tagging ? 2 : row.runsAgain;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run == 0 ? "the same card again" : row.tagging ? "again with tagging off" : "once more");
        if (run == 1 && row.tagging) GPXcleanup();
        const JobOutcome again = runJob(args(card), card);
        EXPECT_TRUE(again.ok) << again.log;
        EXPECT_TRUE(contains(again.log, "SUCCESSFUL INGESTION")) << again.log;
        EXPECT_FALSE(contains(again.log, "ERROR")) << again.log;
        EXPECT_TRUE(contains(again.log, "\n0 files copied from card")) << again.log;
        EXPECT_TRUE(contains(again.log, "Files skipped because of duplication: 6\n")) << again.log;
        EXPECT_EQ(again.status, "Successful ingestion (0 images)");
        for (size_t r = 0; r < roots().size(); ++r) {
            const Tree now = snapshot(roots()[r]);
            EXPECT_EQ(names(now), names(before[r])) << roots()[r];
            EXPECT_TRUE(now == before[r]) << "a file changed under " << roots()[r];
        }
    }

    // Another camera's first image, taken at the same second: its own copy.
    if (row.tagging) loadTrack();
    const std::string other = tmp_.file("other");
    ASSERT_TRUE(fvtest::writeCardFile(other, imageName(kind, 1), cardImage(kind, 1, 99), 1710496800 + 60));
    const JobOutcome second = runJob(args(other), other);
    EXPECT_TRUE(second.ok) << second.log;
    EXPECT_TRUE(contains(second.log, "\n1 files copied from card")) << second.log;
    EXPECT_TRUE(contains(second.log, "Files skipped because of duplication: 0\n")) << second.log;
    for (size_t r = 0; r < roots().size(); ++r) {
        const Tree now = snapshot(roots()[r]);
        EXPECT_EQ(now.count(imageName(kind, 1, "_00001")), 1u) << roots()[r];
        EXPECT_EQ(now.at(imageName(kind, 1)), before[r].at(imageName(kind, 1))) << roots()[r];
    }
}

INSTANTIATE_TEST_SUITE_P(BackupAndChanges, IngestionReingestTest,
                         ::testing::Values(Row{"BackupTagged", true, true, false},
                                           Row{"BackupMerged", true, false, true},
                                           Row{"BackupTaggedAndMerged", true, true, true},
                                           Row{"ThreeRootsTagged", true, true, false, true},
                                           Row{"NoBackupTagged", false, true, false},
                                           Row{"NoBackupMerged", false, false, true},
                                           Row{"NoBackupTaggedAndMerged", false, true, true},
                                           Row{"OrfBackupTagged", true, true, false, false, &kOrfCard},
                                           Row{"OrfNoBackupTagged", false, true, false, false, &kOrfCard},
                                           Row{"Rw2BackupTagged", true, true, false, false, &kRw2Card},
                                           Row{"Rw2NoBackupTagged", false, true, false, false, &kRw2Card},
                                           Row{"RafBackupTagged", true, true, false, false, &kRafCard},
                                           Row{"RafNoBackupTagged", false, true, false, false, &kRafCard},
                                           Row{"ShapedJpegBackupTagged", true, true, false, false, &kShapedJpegCard},
                                           Row{"ShapedJpegNoBackupTagged", false, true, false, false, &kShapedJpegCard},
                                           Row{"ShapedJpegBackupMerged", true, false, true, false, &kShapedJpegCard},
                                           Row{"ShapedJpegNoBackupMerged", false, false, true, false, &kShapedJpegCard},
                                           Row{"MixedBackupTaggedAndMerged", true, true, true, false, &kMixedCard},
                                           Row{"MixedNoBackupTaggedAndMerged", false, true, true, false, &kMixedCard},
                                           Row{"MixedBackupTaggedMergedAndPreviews", true, true, true, false,
                                               &kMixedCard, true},
                                           Row{"IiqBackupTagged", true, true, false, false, &kIiqCard},
                                           Row{"IiqNoBackupTagged", false, true, false, false, &kIiqCard},
                                           Row{"OtherRawsBackupTagged", true, true, false, false, &kOtherRawsCard},
                                           Row{"OtherRawsNoBackupTagged", false, true, false, false, &kOtherRawsCard},
                                           Row{"NoCaptureTimeBackupMergedWithSidecars", true, false, true, false,
                                               &kScanCard, false, true, 3},
                                           Row{"NoCaptureTimeNoBackupMergedWithSidecars", false, false, true, false,
                                               &kScanCard, false, true, 3},
                                           Row{"NoCaptureTimeNoBackupMerged", false, false, true, false, &kScanCard,
                                               false, false, 3},
                                           Row{"OriginalTimeOnlyBackupTaggedAndMerged", true, true, true, false,
                                               &kOriginalTimeOnlyCard},
                                           Row{"OriginalTimeOnlyNoBackupTaggedAndMerged", false, true, true, false,
                                               &kOriginalTimeOnlyCard},
                                           Row{"LocationOffBackupTagged", true, true, false, false, &kLocationOffCard},
                                           Row{"LocationOffNoBackupTagged", false, true, false, false,
                                               &kLocationOffCard},
                                           Row{"LocationOffNoBackupTaggedAndMerged", false, true, true, false,
                                               &kLocationOffCard}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.what); });

// A raw shaped like a camera's, taken at `taken`, its JPEG preview with a
// JFIF segment of its own when `jfif`, `seed` choosing its picture.
std::string rawWithPreview(const std::string& taken, uint32_t seed, bool jfif) {
    fvtest::RawPreview preview;
    preview.width = 160;
    preview.height = 120;
    preview.jfif = jfif;
    return fvtest::asText(fvtest::cameraTiffRaw("Canon", "Canon EOS 5D", taken, seed, preview));
}

// Each file below `root` with its modification time, to the nanosecond.
std::map<std::string, std::string> modificationTimes(const std::string& root) {
    std::map<std::string, std::string> times;
    for (const std::string& relative : fvtest::listTree(root)) {
        struct stat st;
        if (stat((root + "/" + relative).c_str(), &st) != 0) continue;
        times[relative] = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
    }
    return times;
}

// Writes the application's log to `path` while it lives.
class AppLogScope {
public:
    explicit AppLogScope(const std::string& path) {
        logfmt_enable(true);
        logfmt_setpath(path.c_str());
    }
    ~AppLogScope() { logfmt_reset_for_tests(); }
    AppLogScope(const AppLogScope&) = delete;
    AppLogScope& operator=(const AppLogScope&) = delete;
};

TEST(IngestionReingestPreviewsTest, TheSameCardAgainFindsItsPreviewsAlreadyThere) {
    struct Layout {
        const char* what;
        bool backup;
    } layouts[] = {{"with a backup", true}, {"without a backup", false}};
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string card = tmp.file("card");
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.CR2", rawWithPreview("2024:03:15 10:01:00", 1, false),
                                          1710496860));
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.CR2", rawWithPreview("2024:03:15 10:02:00", 2, true),
                                          1710496920));
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0003.JPG", cameraJpeg(3, 3), 1710496980));
        // Raws copied as they are, previews extracted beside the copies.
        IngestionArgsBuilder builder(card, tmp.file("primary"));
        builder.set(kArgExtractJpeg, "1").set(kArgNameFormat, "{@filename}");
        std::vector<std::string> roots{tmp.file("primary")};
        if (layout.backup) {
            builder.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp.file("backup"));
            roots.push_back(tmp.file("backup"));
        }
        const IngestionArgs args = builder.build();

        const JobOutcome first = runJob(args, card);
        ASSERT_TRUE(first.ok) << first.log;
        ASSERT_TRUE(contains(first.log, "    JPEGs extracted: 2\n")) << first.log;
        ASSERT_EQ(fvtest::listTree(tmp.file("primary/JPEG")),
                  (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002.jpg"}));
        // The previews carry the time they were written; dated back, any
        // preview written again shows.
        for (const std::string& name : fvtest::listTree(tmp.file("primary/JPEG"))) {
            const struct timespec past[2] = {{1600000000, 0}, {1600000000, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, tmp.file("primary/JPEG/" + name).c_str(), past, 0), 0) << name;
        }
        std::vector<Tree> before;
        std::vector<std::map<std::string, std::string>> timesBefore;
        for (const std::string& root : roots) {
            before.push_back(snapshot(root));
            timesBefore.push_back(modificationTimes(root));
        }

        JobOutcome again;
        {
            // The application's log says what became of each preview.
            const AppLogScope appLog(tmp.file("fv_log.txt"));
            again = runJob(args, card);
        }
        EXPECT_TRUE(again.ok) << again.log;
        EXPECT_TRUE(contains(again.log, "SUCCESSFUL INGESTION")) << again.log;
        EXPECT_FALSE(contains(again.log, "ERROR")) << again.log;
        EXPECT_TRUE(contains(again.log, "\n0 files copied from card")) << again.log;
        EXPECT_TRUE(contains(again.log, "    JPEGs extracted: 0\n")) << again.log;
        if (layout.backup) {
            const std::string appLog = fvtest::readWholeFile(tmp.file("fv_log.txt"));
            EXPECT_TRUE(contains(appLog, "/JPEG/IMG_0001.jpg -- \n")) << appLog;
            EXPECT_TRUE(contains(appLog, "/JPEG/IMG_0002.jpg -- \n")) << appLog;
            size_t found = 0;
            for (size_t at = appLog.find("]: JPEG found, already there\n"); at != std::string::npos;
                 at = appLog.find("]: JPEG found, already there\n", at + 1))
                ++found;
            EXPECT_EQ(found, 2u) << appLog;
        }
        EXPECT_EQ(again.status, "Successful ingestion (0 images)");
        for (size_t r = 0; r < roots.size(); ++r) {
            EXPECT_TRUE(snapshot(roots[r]) == before[r]) << "a file changed under " << roots[r];
            EXPECT_EQ(modificationTimes(roots[r]), timesBefore[r]) << roots[r];
        }
    }
}

// Ingests a card holding `image` as `name`, then another card holding
// `other` under the same name and modification time, with a backup and
// without: `other` is another image and gets a copy of its own under every
// root, the first copy left as it was.
void expectOwnCopyFromSecondCard(const std::string& name, const std::string& image, const std::string& other) {
    const size_t dot = name.rfind('.');
    const std::string numbered = name.substr(0, dot) + "_00001" + name.substr(dot);
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "with a backup" : "without a backup");
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string first = tmp.file("first"), second = tmp.file("second");
        ASSERT_TRUE(fvtest::writeCardFile(first, name, image, 1710496860));
        ASSERT_TRUE(fvtest::writeCardFile(second, name, other, 1710496860));
        std::vector<std::string> roots{tmp.file("primary")};
        const auto args = [&](const std::string& card) {
            IngestionArgsBuilder builder(card, tmp.file("primary"));
            if (backup) builder.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp.file("backup"));
            return builder.build();
        };
        if (backup) roots.push_back(tmp.file("backup"));

        const JobOutcome one = runJob(args(first), first);
        ASSERT_TRUE(one.ok) << one.log;
        const JobOutcome two = runJob(args(second), second);
        EXPECT_TRUE(two.ok) << two.log;
        EXPECT_TRUE(contains(two.log, "\n1 files copied from card")) << two.log;
        EXPECT_TRUE(contains(two.log, "Files skipped because of duplication: 0\n")) << two.log;
        for (const std::string& root : roots) {
            const Tree now = snapshot(root);
            EXPECT_EQ(names(now), (std::vector<std::string>{name, numbered})) << root;
            if (now.size() != 2) continue;
            EXPECT_EQ(now.at(name), image) << root;
            EXPECT_EQ(now.at(numbered), other) << root;
        }
    }
}

// A frame of a burst next to one already copied: the same name, size,
// modification time and capture time, one byte of its picture different.
// Only its bytes tell it apart, and it gets a copy of its own under every
// root.
TEST(IngestionReingestBurstTest, AFrameOfTheSameSizeAndTimeIsCopiedUnderItsOwnName) {
    const std::string frame = cameraJpeg(1, 1);
    std::string next = frame;
    const size_t at = fvtest::scanDataOffset(fvtest::Bytes(frame.begin(), frame.end())) + 20;
    next[at] = next[at] == '\x11' ? '\x22' : '\x11';
    expectOwnCopyFromSecondCard("IMG_0001.JPG", frame, next);
}

// A picture of the same name, size, modification time, capture time and
// strip as the copy already there, decoded with other JPEGTables: another
// image, which gets a copy of its own under every root.
TEST(IngestionReingestDecodeValuesTest, AnImageWithOtherJpegTablesIsCopiedUnderItsOwnName) {
    const std::string image = fvtest::asText(fvtest::jpegCompressedTiff(takenAt(1), 2));
    const std::string other = fvtest::asText(fvtest::jpegCompressedTiff(takenAt(1), 9));
    ASSERT_EQ(image.size(), other.size());
    ASSERT_NE(image, other);
    expectOwnCopyFromSecondCard("IMG_0001.TIF", image, other);
}

std::string cameraCrw(const std::string& owner) { return fvtest::asText(fvtest::cameraCrw(owner)); }

TEST(IngestionReingestFallbackTest, ACopyChangedBeyondComparisonGetsItsOwnNameAndTheRunSucceeds) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    const std::string crw = cameraCrw("Ann Owner");
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.CRW", crw, 1710496860));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.JPG", cameraJpeg(2, 2), 1710496920));
    const IngestionArgs args = IngestionArgsBuilder(card, tmp.file("primary"))
                                   .set(kArgWantBackup, "1")
                                   .set(kArgBackupFolder, tmp.file("backup"))
                                   .build();
    const JobOutcome first = runJob(args, card);
    ASSERT_TRUE(first.ok) << first.log;

    // The primary copy is changed the way a metadata writer changes a raw,
    // and this kind's picture data is not one the program compares.
    const std::string changed = cameraCrw("Bob Owner");
    ASSERT_EQ(changed.size(), crw.size());
    ASSERT_TRUE(fvtest::writeCardFile(tmp.file("primary"), "IMG_0001.CRW", changed, 1710496860));
    const Tree backupBefore = snapshot(tmp.file("backup"));

    const JobOutcome again = runJob(args, card);
    EXPECT_TRUE(again.ok) << again.log;
    EXPECT_TRUE(contains(again.log, "SUCCESSFUL INGESTION")) << again.log;
    EXPECT_FALSE(contains(again.log, "ERROR")) << again.log;
    EXPECT_FALSE(contains(again.log, "overwrite")) << again.log;
    // The job log says why the image got a name of its own.
    const std::string why = "\"" + tmp.file("primary/IMG_0001.CRW") +
                            "\" is there already and its picture cannot be compared with \"" +
                            tmp.file("backup/IMG_0001.CRW") + "\"; this image is copied to \"" +
                            tmp.file("primary/IMG_0001_00001.CRW") + "\" instead.\n";
    EXPECT_TRUE(contains(again.log, why)) << again.log;
    EXPECT_TRUE(contains(again.log, "\n1 files copied from card")) << again.log;
    const Tree primary = snapshot(tmp.file("primary"));
    EXPECT_EQ(names(primary), (std::vector<std::string>{"IMG_0001.CRW", "IMG_0001_00001.CRW", "IMG_0002.JPG"}));
    EXPECT_EQ(primary.at("IMG_0001.CRW"), changed);
    EXPECT_EQ(primary.at("IMG_0001_00001.CRW"), crw);
    EXPECT_TRUE(snapshot(tmp.file("backup")) == backupBefore);
}

// A Group 3 fax page of the same name, size, modification time, capture
// time and strip as the copy already there, coded with other T4Options:
// another picture, which gets a copy of its own under every root; as does
// a page that differs in one byte of its strip.
TEST(IngestionReingestDecodeValuesTest, AFaxPageOfOtherCodingOptionsIsCopiedUnderItsOwnName) {
    expectOwnCopyFromSecondCard("IMG_0001.TIF", fvtest::asText(fvtest::faxTiff(takenAt(1), 0, 0x5A)),
                                fvtest::asText(fvtest::faxTiff(takenAt(1), 1, 0x5A)));
    expectOwnCopyFromSecondCard("IMG_0001.TIF", fvtest::asText(fvtest::faxTiff(takenAt(1), 1, 0x5A)),
                                fvtest::asText(fvtest::faxTiff(takenAt(1), 1, 0x5B)));
}

// A RAF taken at minute 1 whose CFA data is `cfaFill`, or with
// `cfaBeforeHeader` the `gapFill` bytes its header places between its JPEG
// and its CFA header.
std::string rafWithGap(uint8_t gapFill, bool cfaBeforeHeader, uint8_t cfaFill = 0x5C) {
    fvtest::TiffBuilder exif(true);
    exif.ifd0().ascii(271, "FUJIFILM").ascii(272, "X-T2").ascii(306, takenAt(1));
    exif.ifd0().exif().ascii(36867, takenAt(1)).ascii(36868, takenAt(1));
    fvtest::RafOptions options;
    options.cameraName = "X-T2";
    options.cfaData = fvtest::Bytes(4096, cfaFill);
    options.beforeCfaHeader = fvtest::Bytes(4096, gapFill);
    options.cfaDataBeforeHeader = cfaBeforeHeader;
    return fvtest::asText(fvtest::wrapRaf(exif.build(), options));
}

// A RAF whose CFA data lies before its CFA header and differs there from the
// copy already there: its own copy under every root, as a RAF whose CFA data
// after its header differs.
TEST(IngestionReingestDecodeValuesTest, ARafOfOtherCfaDataBeforeItsHeaderIsCopiedUnderItsOwnName) {
    expectOwnCopyFromSecondCard("DSCF0001.RAF", rafWithGap(0x11, true), rafWithGap(0x22, true));
    expectOwnCopyFromSecondCard("DSCF0001.RAF", rafWithGap(0x11, false), rafWithGap(0x11, false, 0x5D));
}

// A JPEG taken at minute 1, `seed` choosing its picture. Unless `walkable`,
// its GPS directory, after the capture times, holds an entry the reader
// refuses (an ImageWidth of two values), so it has no duplicate key;
// `software` names the program that wrote its metadata last.
std::string oneKeyJpeg(bool walkable, uint32_t seed, const std::string& software) {
    fvtest::TiffBuilder tiff(false);
    tiff.ifd0().ascii(271, "Canon").ascii(272, "Canon EOS 5D").ascii(306, takenAt(1));
    if (!software.empty()) tiff.ifd0().ascii(305, software);
    tiff.ifd0().exif().ascii(36867, takenAt(1)).ascii(36868, takenAt(1)).ascii(37522, "25");
    fvtest::TiffDir& gps = tiff.ifd0().gps();
    gps.bytes(0, {2, 2, 0, 0});
    if (!walkable) gps.rawEntry(256, fvtest::kShort, 2, 0x00100010);
    fvtest::JpegOptions options;
    options.exifTiff = tiff.build();
    options.seed = seed;
    return fvtest::asText(fvtest::buildJpeg(options));
}

struct OneKeyPair {
    const char* what;
    bool cardWalkable;      // the card's file has a duplicate key
    uint32_t seedAgain;     // the picture of the card's file the second time
    bool duplicate;         // the second run finds it in place
};

void PrintTo(const OneKeyPair& pair, std::ostream* out) { *out << pair.what; }

class IngestionReingestOneKeyTest : public ::testing::TestWithParam<OneKeyPair> {};

// A card ingested, its copies' metadata then rewritten by another program
// (so the copies differ from the card's files in size and bytes), and the
// card's file again: one of the two files of that name has a duplicate key
// and the other none, their capture times the same. Their pictures decide:
// the same picture is the image already there under every root; another
// picture gets a copy of its own.
TEST_P(IngestionReingestOneKeyTest, ThePicturesDecideWhenOnlyOneFileHasAKey) {
    const OneKeyPair& pair = GetParam();
    for (const bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "with a backup" : "without a backup");
        MacroFixtureScope macros;
        macroSetImageFieldReader(nullptr);
        TempFolder tmp;
        const std::string card = tmp.file("card"), again = tmp.file("again");
        const std::string image = oneKeyJpeg(pair.cardWalkable, 1, "");
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.JPG", image, 1710496860));
        ASSERT_TRUE(fvtest::writeCardFile(again, "IMG_0001.JPG", oneKeyJpeg(pair.cardWalkable, pair.seedAgain, ""),
                                          1710496860));
        std::vector<std::string> roots{tmp.file("primary")};
        const auto args = [&](const std::string& from) {
            IngestionArgsBuilder builder(from, tmp.file("primary"));
            if (backup) builder.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp.file("backup"));
            return builder.build();
        };
        if (backup) roots.push_back(tmp.file("backup"));

        const JobOutcome first = runJob(args(card), card);
        ASSERT_TRUE(first.ok) << first.log;
        // Each copy's metadata rewritten as a metadata tool does: the other
        // walkability, the same picture and capture time.
        const std::string rewritten = oneKeyJpeg(!pair.cardWalkable, 1, "Metadata Tool 1.0");
        std::vector<Tree> before;
        for (const std::string& root : roots) {
            const std::vector<std::string> copies = fvtest::listTree(root);
            ASSERT_EQ(copies.size(), 1u) << root;
            ASSERT_EQ(fvtest::readWholeFile(root + "/" + copies[0]), image) << root;
            const size_t slash = copies[0].rfind('/');
            const std::string folder = slash == std::string::npos ? root : root + "/" + copies[0].substr(0, slash);
            ASSERT_TRUE(fvtest::writeCardFile(folder, copies[0].substr(slash + 1), rewritten, 1710496860));
            before.push_back(snapshot(root));
        }

        const JobOutcome two = runJob(args(again), again);
        EXPECT_TRUE(two.ok) << two.log;
        EXPECT_FALSE(contains(two.log, "ERROR")) << two.log;
        EXPECT_FALSE(contains(two.log, "cannot be compared")) << two.log;
        if (pair.duplicate) {
            EXPECT_TRUE(contains(two.log, "\n0 files copied from card")) << two.log;
            EXPECT_TRUE(contains(two.log, "Files skipped because of duplication: 1\n")) << two.log;
            for (size_t r = 0; r < roots.size(); ++r) {
                EXPECT_TRUE(snapshot(roots[r]) == before[r]) << "a file changed under " << roots[r];
            }
        } else {
            EXPECT_TRUE(contains(two.log, "\n1 files copied from card")) << two.log;
            for (size_t r = 0; r < roots.size(); ++r) {
                const Tree now = snapshot(roots[r]);
                EXPECT_EQ(now.size(), 2u) << roots[r];
                for (const auto& entry : before[r]) {
                    const auto kept = now.find(entry.first);
                    EXPECT_TRUE(kept != now.end() && kept->second == entry.second) << entry.first;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    OneKeyOnly, IngestionReingestOneKeyTest,
    ::testing::Values(OneKeyPair{"CardWalkedCopyNotSamePicture", true, 1, true},
                      OneKeyPair{"CopyWalkedCardNotSamePicture", false, 1, true},
                      OneKeyPair{"CardWalkedCopyNotOtherPicture", true, 2, false},
                      OneKeyPair{"CopyWalkedCardNotOtherPicture", false, 2, false}),
    [](const ::testing::TestParamInfo<OneKeyPair>& info) { return std::string(info.param.what); });

}  // namespace
