// A copy whose free name another program (on another machine sharing the
// disk, say) takes before the copy stands there: it is named again as
// between slots.  The picture now there is its duplicate, or it goes on to
// the next free number; its sidecar goes with it.  Shown once with the
// name taken at the moment of publishing, then with two real processes
// ingesting cards of one name into one root (or one primary and one backup
// root) at once, each copy's sidecar or packet the one made for its picture.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "share/FVP/ingest/image_data_match.h"
#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/FVP/macro/macro.h"
#include "share/util/childproc.h"
#include "tests/support/camera_raws.h"
#include "tests/support/card_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/self_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"
#include "tests/support/tiff_builder.h"

namespace {

using fvtest::contains;
using fvtest::IngestionArgsBuilder;

const std::string kTemplate = std::string(FV_SOURCE_DIR) + "/resources/Ferrovale-IPTC.3.4.xmp";
constexpr time_t kFileTime = 1710496860;

// A camera JPEG taken at `second` past 10:01, `seed` choosing its picture.
std::string cameraJpeg(int second, uint32_t seed) {
    const std::string taken = "2024:03:15 10:01:" + std::string(second < 10 ? "0" : "") + std::to_string(second);
    return fvtest::asText(fvtest::canonJpeg(taken, seed));
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Puts a publish hook in place for one scope.
class PublishRace {
public:
    explicit PublishRace(std::function<void(const std::string&)> takeName) {
        setPublishRaceForTests(std::move(takeName));
    }
    ~PublishRace() { setPublishRaceForTests({}); }
    PublishRace(const PublishRace&) = delete;
    PublishRace& operator=(const PublishRace&) = delete;
};

struct TakenName {
    const char* what;
    bool backup;          // first copies under "backup", second copies under "primary"
                          // and, when `root` is "post", third copies there
    const char* root;     // where the other program takes IMG_0001.JPG
    bool samePicture;     // it puts this very picture there (else another one)
    bool mergeXmp;        // XMP into JPEG (else a sidecar beside each copy)
    bool theirSidecar = false;   // it puts its picture's sidecar beside it, at the
                                 // first moment either name is published
    // The backup root holds another camera's picture as IMG_0001.JPG before
    // the run, so the image's copies are named IMG_0001_00001.JPG under every
    // root, and the other program takes that name.
    bool backupHoldsAnother = false;
};

// The sidecar the other program makes for its own picture.
const std::string kTheirSidecar =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>theirs</dc:format>"
    "</rdf:Description></rdf:RDF></x:xmpmeta>\n";

void PrintTo(const TakenName& row, std::ostream* out) { *out << row.what; }

class NameTakenAtPublishTest : public ::testing::TestWithParam<TakenName> {
protected:
    void SetUp() override { macroSetImageFieldReader(nullptr); }
    TempFolder tmp_;
    MacroFixtureScope macros_;
};

TEST_P(NameTakenAtPublishTest, TheCopyIsNamedAgain) {
    const TakenName& row = GetParam();
    const std::string card = tmp_.file("card");
    const std::string mine = cameraJpeg(1, 1);
    const std::string theirs = cameraJpeg(1, 2);
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.JPG", mine, kFileTime));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.JPG", cameraJpeg(2, 3), kFileTime + 1));
    const std::string root = tmp_.file(row.root);
    // The name the copy is about to take, and the one the search for a free
    // name starts from (the name the image's format made).
    const std::string takenName = row.backupHoldsAnother ? "IMG_0001_00001" : "IMG_0001";
    const std::string elsewhereName = row.backupHoldsAnother ? "IMG_0001" : "IMG_0001_00001";
    if (row.backupHoldsAnother) {
        ASSERT_TRUE(fvtest::writeCardFile(tmp_.file("backup"), "IMG_0001.JPG", cameraJpeg(5, 4), kFileTime - 60));
    }
    const std::string taken = root + "/" + takenName + ".JPG";
    std::atomic<bool> done{false};
    std::atomic<bool> sidecarBeforeImage{false};
    const std::string takenSidecar = root + "/" + takenName + ".xmp";
    PublishRace race([&](const std::string& target) {
        if ((target != taken && !(row.theirSidecar && target == takenSidecar)) || done.exchange(true)) return;
        // The other program would find a sidecar standing under the name it
        // takes and take it for its own picture's.
        sidecarBeforeImage = exists(takenSidecar);
        EXPECT_TRUE(fvtest::writeCardFile(root, takenName + ".JPG", row.samePicture ? mine : theirs, kFileTime));
        if (row.theirSidecar) {
            EXPECT_TRUE(fvtest::writeCardFile(root, takenName + ".xmp", kTheirSidecar, kFileTime));
        }
    });
    IngestionArgsBuilder builder(card, tmp_.file("primary"));
    builder.set(kArgSidecarTemplate, kTemplate);
    if (row.mergeXmp) builder.set(kArgXmpToJpeg, "1");
    if (row.backup) builder.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp_.file("backup"));
    const bool thirdCopy = std::string(row.root) == "post";
    if (thirdCopy) builder.set(kArgWantBackupPost, "1").set(kArgBackupFolderPost, tmp_.file("post"));
    const JobOutcome outcome = runJob(builder.build(), card);
    ASSERT_TRUE(done.load());
    EXPECT_FALSE(sidecarBeforeImage.load()) << "a sidecar stood under the name before its image";
    EXPECT_TRUE(outcome.ok) << outcome.log;
    EXPECT_FALSE(contains(outcome.log, "ERROR")) << outcome.log;
    EXPECT_FALSE(contains(outcome.log, "overwrite")) << outcome.log;

    const std::string elsewhere = root + "/" + elsewhereName + ".JPG";
    const std::string source = thirdCopy ? tmp_.file("primary/" + takenName + ".JPG")
                               : std::string(row.root) == "backup" || !row.backup
                                   ? card + "/IMG_0001.JPG"
                                   : tmp_.file("backup/" + takenName + ".JPG");
    if (row.samePicture) {
        // The picture now under the name is this one: no second file of it.
        EXPECT_FALSE(exists(elsewhere)) << outcome.log;
        EXPECT_FALSE(contains(outcome.log, "was taken by another program")) << outcome.log;
        EXPECT_EQ(compareImageData(source.c_str(), taken.c_str()), ImageDataMatch::Same);
    } else {
        EXPECT_TRUE(contains(outcome.log, "\"" + taken + "\" was taken by another program meanwhile; \"" + source +
                                              "\" is copied to \"" + elsewhere + "\" instead.\n"))
            << outcome.log;
        EXPECT_EQ(fvtest::readWholeFile(taken), theirs);
        EXPECT_EQ(compareImageData(source.c_str(), elsewhere.c_str()), ImageDataMatch::Same);
    }
    // The sidecar is beside the copy of its picture, never beside the other
    // program's; the other program's sidecar stays beside its picture, and
    // neither the copy nor its sidecar carries it.
    if (row.theirSidecar) {
        EXPECT_EQ(fvtest::readWholeFile(takenSidecar), kTheirSidecar);
        const std::string own = row.mergeXmp ? elsewhere : root + "/" + elsewhereName + ".xmp";
        EXPECT_TRUE(contains(fvtest::readWholeFile(own), "XMP sidecar constructed by FerrovalePro")) << own;
        EXPECT_FALSE(contains(fvtest::readWholeFile(own), "<dc:format>theirs</dc:format>")) << own;
        EXPECT_EQ(exists(root + "/" + elsewhereName + ".xmp"), !row.mergeXmp);
    } else if (row.mergeXmp) {
        for (const std::string& name : fvtest::listTree(root)) EXPECT_FALSE(contains(name, ".xmp")) << name;
    } else {
        EXPECT_EQ(exists(root + "/" + takenName + ".xmp"), row.samePicture);
        EXPECT_EQ(exists(root + "/" + elsewhereName + ".xmp"), !row.samePicture);
    }
    // Every other root holds the image once, under its own name.
    if (row.backup && !thirdCopy) {
        const std::string other = tmp_.file(std::string(row.root) == "backup" ? "primary" : "backup");
        int copies = 0;
        for (const std::string& name : fvtest::listTree(other)) {
            if (compareImageData((card + "/IMG_0001.JPG").c_str(), (other + "/" + name).c_str()) ==
                ImageDataMatch::Same)
                ++copies;
        }
        EXPECT_EQ(copies, 1) << other;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FirstAndSecondCopies, NameTakenAtPublishTest,
    ::testing::Values(TakenName{"a first copy, another picture", false, "primary", false, false},
                      TakenName{"a first copy, another picture, XMP into JPEG", false, "primary", false, true},
                      TakenName{"a first copy, the same picture", false, "primary", true, false},
                      TakenName{"a first copy, the same picture, XMP into JPEG", false, "primary", true, true},
                      TakenName{"a first copy, another picture with its sidecar", false, "primary", false, false,
                                true},
                      TakenName{"a first copy, another picture with its sidecar, XMP into JPEG", false, "primary",
                                false, true, true},
                      TakenName{"a first copy with a backup, another picture", true, "backup", false, false},
                      TakenName{"a first copy with a backup, another picture with its sidecar", true, "backup", false,
                                false, true},
                      TakenName{"a second copy, another picture", true, "primary", false, false},
                      TakenName{"a second copy, another picture, XMP into JPEG", true, "primary", false, true},
                      TakenName{"a second copy, the same picture", true, "primary", true, false},
                      TakenName{"a third copy, another picture", true, "post", false, false},
                      TakenName{"a third copy, the same picture", true, "post", true, false},
                      TakenName{"a numbered second copy, another picture", true, "primary", false, false, false,
                                true},
                      TakenName{"a numbered second copy, the same picture", true, "primary", true, false, false,
                                true},
                      TakenName{"a numbered second copy, the same picture, XMP into JPEG", true, "primary", true,
                                true, false, true},
                      TakenName{"a numbered third copy, another picture", true, "post", false, false, false, true},
                      TakenName{"a numbered third copy, the same picture", true, "post", true, false, false,
                                true}),
    [](const ::testing::TestParamInfo<TakenName>& info) { return "Row" + std::to_string(info.index); });

// The DNG of a raw whose first copy took a numbered name (the backup root
// holds another camera's raw under the card's name), while another program
// converting the same card puts its DNG under that name first: the same
// DNG stands there once; another file there keeps the name and this DNG
// takes the name its format made.  The third copy follows the second.
TEST(NameTakenAtPublishDngTest, TheFileThereIsComparedBeforeAnotherName) {
    for (const bool samePicture : {true, false}) {
        SCOPED_TRACE(samePicture ? "the same DNG" : "another file");
        MacroFixtureScope macros;
        macroSetImageFieldReader(nullptr);
        TempFolder tmp;
        const std::string card = tmp.file("card");
        const std::string raw =
            fvtest::asText(fvtest::cameraTiffRaw("Canon", "Canon EOS 5D", "2024:03:15 10:01:01", 1));
        ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.CR2", raw, kFileTime));
        ASSERT_TRUE(fvtest::writeCardFile(
            tmp.file("backup"), "IMG_0001.CR2",
            fvtest::asText(fvtest::cameraTiffRaw("NIKON CORPORATION", "NIKON D700", "2024:03:15 09:00:00", 9)),
            kFileTime - 3600));
        const std::string primary = tmp.file("primary");
        const std::string taken = primary + "/IMG_0001_00001.dng";
        std::string converted;   // the bytes of the DNG this run publishes
        std::atomic<bool> done{false};
        PublishRace race([&](const std::string& target) {
            if (target != taken || done.exchange(true)) return;
            // The converter's output, still in its working folder.
            for (const std::string& name : fvtest::listTree(primary)) {
                if (name.size() > 19 && name.compare(name.size() - 19, 19, "/IMG_0001_00001.dng") == 0)
                    converted = fvtest::readWholeFile(primary + "/" + name);
            }
            EXPECT_FALSE(converted.empty());
            EXPECT_TRUE(fvtest::writeCardFile(primary, "IMG_0001_00001.dng",
                                              samePicture ? converted : "another program's file", kFileTime));
        });
        const JobOutcome outcome = runJob(IngestionArgsBuilder(card, primary)
                                              .set(kArgWantBackup, "1")
                                              .set(kArgBackupFolder, tmp.file("backup"))
                                              .set(kArgConverterPath,
                                                   std::string(FV_TEST_TOOLS_DIR) + "/dng_converter_standin")
                                              .set(kArgWantBackupPost, "1")
                                              .set(kArgBackupFolderPost, tmp.file("post"))
                                              .build(),
                                          card);
        ASSERT_TRUE(done.load());
        EXPECT_TRUE(outcome.ok) << outcome.log;
        EXPECT_FALSE(contains(outcome.log, "ERROR")) << outcome.log;
        const std::vector<std::string> expected =
            samePicture ? std::vector<std::string>{"IMG_0001_00001.dng"}
                        : std::vector<std::string>{"IMG_0001.dng", "IMG_0001_00001.dng"};
        EXPECT_EQ(fvtest::listTree(primary), expected) << outcome.log;
        const std::string ours = primary + (samePicture ? "/IMG_0001_00001.dng" : "/IMG_0001.dng");
        EXPECT_EQ(fvtest::readWholeFile(ours), converted);
        EXPECT_EQ(fvtest::listTree(tmp.file("post")),
                  std::vector<std::string>{samePicture ? "IMG_0001_00001.dng" : "IMG_0001.dng"})
            << outcome.log;
    }
}

// A name lost again and again: after 100 the file fails, named, and the run
// goes on with the other files.
TEST(NameTakenEveryTimeTest, TheFileFailsNamedAndTheRunGoesOn) {
    MacroFixtureScope macros;
    macroSetImageFieldReader(nullptr);
    TempFolder tmp;
    const std::string card = tmp.file("card");
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.JPG", cameraJpeg(1, 1), kFileTime));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.JPG", cameraJpeg(2, 3), kFileTime + 1));
    const std::string root = tmp.file("primary");
    std::atomic<int> takenCount{0};
    PublishRace race([&](const std::string& target) {
        const std::string name = target.substr(target.find_last_of('/') + 1);
        if (name.rfind("IMG_0001", 0) != 0) return;
        const int n = ++takenCount;
        EXPECT_TRUE(fvtest::writeCardFile(root, name, fvtest::jpegBytes(static_cast<uint32_t>(100 + n)), kFileTime));
    });
    const JobOutcome outcome = runJob(IngestionArgsBuilder(card, root).build(), card);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(contains(outcome.log, "ERROR: Can't make unique name. Change file name preference.\n"))
        << outcome.log;
    EXPECT_TRUE(contains(outcome.log, card + "/IMG_0001.JPG")) << outcome.log;
    EXPECT_FALSE(contains(outcome.log, "SUCCESSFUL INGESTION")) << outcome.log;
    EXPECT_EQ(takenCount.load(), 101);
    EXPECT_EQ(fvtest::readWholeFile(root + "/IMG_0002.JPG"), cameraJpeg(2, 3));
}

// Two processes at once, each ingesting a card of its own into one root (or
// into one primary and one backup root): the cards' pictures differ, their
// names are the same, their capture dates a year apart.
constexpr int kRaceImages = 12;
constexpr int kRaceRounds = 6;

// A template that carries each picture's own capture time, so a sidecar or a
// packet read back tells which picture it was made for.
constexpr const char* kDatedTemplate =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "<rdf:Description rdf:about=\"\"\n xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
    "<xmp:Label>{@exif.DateTimeOriginal}</xmp:Label>\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n";

// The capture time of picture `i` of card `card` (1 or 2), as Exif writes it.
std::string raceTaken(int card, int i) {
    char taken[32];
    snprintf(taken, sizeof taken, "%d:03:15 10:01:%02d", 2022 + card, i);
    return taken;
}

// The same time as the template writes it.
std::string raceStamp(int card, int i) {
    char stamp[32];
    snprintf(stamp, sizeof stamp, "%d0315_1001%02d", 2022 + card, i);
    return stamp;
}

std::string raceCard(const std::string& folder, int card) {
    for (int i = 1; i <= kRaceImages; ++i) {
        char name[32];
        snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        EXPECT_TRUE(fvtest::writeCardFile(folder, name,
                                          fvtest::asText(fvtest::canonJpeg(raceTaken(card, i),
                                                                           static_cast<uint32_t>(card * 1000 + i))),
                                          kFileTime + i));
    }
    return folder;
}

struct RaceMode {
    const char* what;
    bool backup;     // first copies under "backup", second copies under "primary"
    bool sidecars;   // sidecars from the dated template
    bool mergeXmp;   // XMP into JPEG
};

constexpr RaceMode kRaceModes[] = {
    {"plain copies", false, false, false},
    {"XMP into JPEG", false, true, true},
    {"template sidecars, with a backup", true, true, false},
    {"XMP into JPEG, with a backup", true, true, true},
    {"plain copies, with a backup", true, false, false},
};
constexpr int kPlainCopiesWithABackup = 4;

// The arguments of one run of `card` in race mode `mode` with the roots under
// `folder`.
IngestionArgs raceArguments(const std::string& card, const std::string& folder, int mode) {
    const RaceMode& m = kRaceModes[mode];
    IngestionArgsBuilder builder(card, folder + "/primary");
    if (m.backup) builder.set(kArgWantBackup, "1").set(kArgBackupFolder, folder + "/backup");
    if (m.sidecars) builder.set(kArgSidecarTemplate, folder + "/template.xmp");
    if (m.mergeXmp) builder.set(kArgXmpToJpeg, "1");
    return builder.build();
}

// Played in the child processes only: waits until both are ready, then
// ingests the card the environment names.
TEST(NameTakenByAnotherProcessChild, IngestsTheCardTheParentNames) {
    const char* card = getenv("FV_NAME_RACE_CARD");
    if (!card) GTEST_SKIP() << "played only in a child of the two-process test";
    MacroFixtureScope macros;
    macroSetImageFieldReader(nullptr);
    const std::string barrier = getenv("FV_NAME_RACE_BARRIER");
    ASSERT_TRUE(fvtest::writeCardFile(barrier, getenv("FV_NAME_RACE_ME"), "ready", kFileTime));
    const std::string other = barrier + "/" + getenv("FV_NAME_RACE_OTHER");
    while (!exists(other)) std::this_thread::yield();
    const JobOutcome outcome =
        runJob(raceArguments(card, getenv("FV_NAME_RACE_ROOTS"), atoi(getenv("FV_NAME_RACE_MODE"))), card);
    EXPECT_TRUE(outcome.ok) << outcome.log;
    EXPECT_FALSE(contains(outcome.log, "overwrite")) << outcome.log;
    // The parent shows both job logs when the roots are not as they should be.
    EXPECT_TRUE(fvtest::writeCardFile(barrier, std::string(getenv("FV_NAME_RACE_ME")) + ".log", outcome.log,
                                      kFileTime));
}

// Each file name under `root` with the XMP label ExifTool reads from it ("-"
// when it has none), the sidecars' and the JPEGs' packets alike.
std::map<std::string, std::string> labelsUnder(const std::string& root) {
    fv::ChildOptions options;
    options.argv = {"/usr/bin/exiftool", "-q", "-q", "-f", "-ext", "jpg", "-ext", "xmp",
                    "-p", "$FileName|$XMP-xmp:Label", root};
    options.captureStdout = true;
    const fv::ChildResult result = fv::runChild(options);
    std::map<std::string, std::string> labels;
    std::istringstream lines(result.stdoutText);
    for (std::string line; std::getline(lines, line);) {
        const size_t bar = line.find('|');
        if (bar != std::string::npos) labels[line.substr(0, bar)] = line.substr(bar + 1);
    }
    return labels;
}

// Checks one root after a race: each picture of both cards once, nothing
// else; with sidecars, each copy's sidecar (or, with XMP into JPEG, its
// packet) is the one made for its own picture.
void expectRootAfterRace(const std::string& root, const std::string (&cards)[2], const RaceMode& mode) {
    SCOPED_TRACE(root);
    std::vector<std::string> images;
    int sidecars = 0;
    for (const std::string& name : fvtest::listTree(root)) {
        if (contains(name, ".xmp")) {
            ++sidecars;
        } else {
            images.push_back(name);
        }
    }
    EXPECT_EQ(images.size(), static_cast<size_t>(2 * kRaceImages)) << ::testing::PrintToString(images);
    EXPECT_EQ(sidecars, mode.sidecars && !mode.mergeXmp ? 2 * kRaceImages : 0);
    const std::map<std::string, std::string> labels =
        mode.sidecars ? labelsUnder(root) : std::map<std::string, std::string>();
    for (int c = 0; c < 2; ++c) {
        for (int i = 1; i <= kRaceImages; ++i) {
            char image[32];
            snprintf(image, sizeof image, "IMG_%04d.JPG", i);
            int copies = 0;
            for (const std::string& name : images) {
                if (compareImageData((cards[c] + "/" + image).c_str(), (root + "/" + name).c_str()) !=
                    ImageDataMatch::Same)
                    continue;
                ++copies;
                if (!mode.sidecars) continue;
                const std::string carrier =
                    mode.mergeXmp ? name : name.substr(0, name.size() - 3) + "xmp";
                const auto label = labels.find(carrier);
                EXPECT_TRUE(label != labels.end() && label->second == raceStamp(c + 1, i))
                    << carrier << " (the copy of " << cards[c] << "/" << image << ") reads "
                    << (label == labels.end() ? std::string("nothing") : label->second);
            }
            EXPECT_EQ(copies, 1) << cards[c] << "/" << image;
        }
    }
}

// Plays the child test in two processes at once, the one ingesting
// `cards[0]`, the other `cards[1]`, in race mode `mode` with the roots under
// `tmp`; both must end well.
void raceTwoProcesses(const std::string (&cards)[2], const TempFolder& tmp, int mode) {
    SelfProcessResult results[2];
    std::thread children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = std::thread([&, c] {
            results[c] = runSelfWithEnvironment({{"FV_NAME_RACE_CARD", cards[c]},
                                                 {"FV_NAME_RACE_ROOTS", tmp.path()},
                                                 {"FV_NAME_RACE_MODE", std::to_string(mode)},
                                                 {"FV_NAME_RACE_BARRIER", tmp.file("barrier")},
                                                 {"FV_NAME_RACE_ME", c == 0 ? "a" : "b"},
                                                 {"FV_NAME_RACE_OTHER", c == 0 ? "b" : "a"}},
                                                "NameTakenByAnotherProcessChild.*");
        });
    }
    for (std::thread& child : children) child.join();
    for (const SelfProcessResult& result : results)
        EXPECT_EQ(result.exitStatus, 0) << result.standardError.substr(0, 20000);
}

// Shows the job logs of both processes of a race that went wrong.
void showRaceJobLogs(const TempFolder& tmp) {
    for (const char* me : {"a", "b"})
        ADD_FAILURE() << "job log " << me << ":\n" << fvtest::readWholeFile(tmp.file("barrier") + "/" + me + ".log");
}

// The same card by two processes at once, into a fresh primary root and a
// backup root that holds another camera's pictures under the card's names:
// the copies take numbered names under both roots, and each root holds
// each picture of the card once.
TEST(NameTakenByAnotherProcessTest, TheSameCardTwiceIsCopiedOnceUnderEachRoot) {
    constexpr int kSameCardRounds = 5;
    for (int round = 0; round < kSameCardRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempFolder tmp;
        const std::string card = raceCard(tmp.file("card"), 1);
        const std::string otherCamera = raceCard(tmp.file("backup"), 2);
        const std::string root = tmp.file("primary");
        raceTwoProcesses({card, card}, tmp, kPlainCopiesWithABackup);
        for (const auto& [folder, files] : {std::pair<std::string, size_t>{root, kRaceImages},
                                            std::pair<std::string, size_t>{otherCamera, 2 * kRaceImages}}) {
            const std::vector<std::string> names = fvtest::listTree(folder);
            EXPECT_EQ(names.size(), files) << folder << ": " << ::testing::PrintToString(names);
            for (const std::string& image : fvtest::listTree(card)) {
                int copies = 0;
                for (const std::string& name : names) {
                    if (compareImageData((card + "/" + image).c_str(), (folder + "/" + name).c_str()) ==
                        ImageDataMatch::Same)
                        ++copies;
                }
                EXPECT_EQ(copies, 1) << folder << ": " << image;
            }
        }
        if (HasFailure()) {
            showRaceJobLogs(tmp);
            return;
        }
    }
}

TEST(NameTakenByAnotherProcessTest, BothCardsAreCopiedWholeAndNothingIsOverwritten) {
    // The sidecars and packets are read back with ExifTool.
    const bool exiftool = access("/usr/bin/exiftool", X_OK) == 0;
    for (int mode = 0; mode < static_cast<int>(std::size(kRaceModes)); ++mode) {
        const RaceMode& m = kRaceModes[mode];
        if (m.sidecars && !exiftool) continue;
        for (int round = 0; round < kRaceRounds; ++round) {
            SCOPED_TRACE(std::string(m.what) + ", round " + std::to_string(round));
            TempFolder tmp;
            const std::string cards[2] = {raceCard(tmp.file("cardA"), 1), raceCard(tmp.file("cardB"), 2)};
            ASSERT_TRUE(fvtest::writeCardFile(tmp.path(), "template.xmp", kDatedTemplate, kFileTime));
            raceTwoProcesses(cards, tmp, mode);
            expectRootAfterRace(tmp.file("primary"), cards, m);
            if (m.backup) expectRootAfterRace(tmp.file("backup"), cards, m);
            // The same cards again, one after the other in this program:
            // everything stands where it should, and each run succeeds.
            {
                MacroFixtureScope macros;
                macroSetImageFieldReader(nullptr);
                for (const std::string& card : cards) {
                    const JobOutcome again = runJob(raceArguments(card, tmp.path(), mode), card);
                    EXPECT_TRUE(again.ok) << card << ":\n" << again.log;
                    EXPECT_FALSE(contains(again.log, "ERROR")) << card << ":\n" << again.log;
                }
            }
            if (HasFailure()) {
                showRaceJobLogs(tmp);
                return;
            }
        }
    }
    if (!exiftool) GTEST_SKIP() << "exiftool is not installed: the races with sidecars were not run";
}

}  // namespace
