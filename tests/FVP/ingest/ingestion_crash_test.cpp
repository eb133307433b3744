// A run killed in the middle of its first copies, or while it writes a
// preview, then the same card again: nothing half-written under a final name,
// and every image under every root.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "share/FVP/ingest/ingestion.h"
#include "share/imagefile/jpegverify.h"
#include "tests/support/camera_raws.h"
#include "tests/support/card_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using fvtest::IngestionArgsBuilder;

const std::string kTemplate = std::string(FV_SOURCE_DIR) + "/resources/Ferrovale-IPTC.3.4.xmp";

bool waitForFile(const std::string& path, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    struct stat st;
    while (stat(path.c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits until the child says it holds (the file `holding` stands), then
// kills it: true when it held and the kill ended it.
bool killOnceHeld(pid_t child, const std::string& holding) {
    const bool held = waitForFile(holding, std::chrono::seconds(60));
    kill(child, SIGKILL);
    int status = 0;
    return waitpid(child, &status, 0) == child && held && WIFSIGNALED(status);
}

// Runs an ingestion in a child process whose engine steps `adjust` has
// changed (to hold the run, or to cut it short); the child never returns.
pid_t runJobInChild(const IngestionArgs& args, const std::string& card,
                    const std::function<void(IngestionSteps&)>& adjust) {
    const pid_t child = fork();
    if (child != 0) return child;
    MacroFixtureScope macros;
    StepsOverride override;
    adjust(override.steps());
    runJob(args, card);
    _exit(3);
}

// Checks one root after the second run: each card image exactly once by its
// bytes, nothing else that poses as an image, no temporary.
void expectWholeRoot(const std::string& root, const std::map<std::string, std::string>& card) {
    std::map<std::string, int> found;   // card name -> copies with its bytes
    for (const std::string& relative : fvtest::listTree(root)) {
        // Hidden files and what hidden folders hold are temporaries.
        const bool hidden = relative[0] == '.' || relative.find("/.") != std::string::npos;
        EXPECT_FALSE(hidden) << "a temporary was left: " << root << "/" << relative;
        const std::string name = fs::path(relative).filename().string();
        if (fs::path(name).extension() == ".xmp") continue;
        const std::string bytes = fvtest::readWholeFile(root + "/" + relative);
        bool known = false;
        for (const auto& [cardName, cardBytes] : card) {
            if (bytes == cardBytes) {
                ++found[cardName];
                known = true;
            }
        }
        EXPECT_TRUE(known) << root << "/" << relative << " holds " << bytes.size()
                           << " bytes that are no image of the card";
    }
    for (const auto& [cardName, bytes] : card) EXPECT_EQ(found[cardName], 1) << cardName << " under " << root;
}

// Where the first run is held and killed: in the first copies (the primary
// root still empty) or in the second copies (the primary root half filled).
struct HoldPoint {
    const char* what;
    bool inSecondCopies;
};

TEST(IngestionCrashTest, KilledMidRunThenTheSameCardAgain) {
    for (const HoldPoint hold : {HoldPoint{"first copies", false}, HoldPoint{"second copies", true}}) {
        SCOPED_TRACE(hold.what);
        TempFolder tmp;
        const std::string card = tmp.file("card");
        std::map<std::string, std::string> cardImages;
        for (int i = 1; i <= 6; ++i) {
            const std::string name = "IMG_000" + std::to_string(i) + ".JPG";
            ASSERT_TRUE(fvtest::writeSizedFile(card + "/" + name, 300000 + 170000 * i, static_cast<unsigned>(i),
                                               1700000000 + i));
            cardImages[name] = fvtest::readWholeFile(card + "/" + name);
        }
        const std::string primary = tmp.file("primary");
        const std::string backup = tmp.file("backup");
        const IngestionArgs args = IngestionArgsBuilder(card, primary)
                                       .set(kArgWantBackup, "1")
                                       .set(kArgBackupFolder, backup)
                                       .set(kArgSidecarTemplate, kTemplate)
                                       .set(kArgExtractJpeg, hold.inSecondCopies ? "1" : "0")
                                       .build();
        const std::string holding = tmp.file("holding");
        const auto holdHere = [&](const std::string& path) {
            if (path.find("IMG_0004") == std::string::npos) return;
            fvtest::writeCardFile(tmp.path(), "holding", "", 0);
            for (;;) pause();
        };

        // First copies: held once the fourth copy's sidecar is made, while
        // the image itself is to be written.  Second copies: held at the
        // fourth one's preview step, the later ones not yet made.
        const pid_t child = runJobInChild(args, card, [&](IngestionSteps& steps) {
            const auto made = steps.sidecarFromTemplate;
            steps.sidecarFromTemplate = [&, made](Ingestion& ing, const IngestionSteps::SidecarRequest& r,
                                                  bool& wasMade, const char** message) {
                const bool ok = made(ing, r, wasMade, message);
                if (!hold.inSecondCopies) holdHere(r.sourcePath);
                return ok;
            };
            steps.extractJpeg = [&](Ingestion&, const std::string& copy, const std::string&) {
                holdHere(copy);
                return true;
            };
        });
        ASSERT_GE(child, 0);
        ASSERT_TRUE(killOnceHeld(child, holding)) << "the first run never reached the fourth image";
        if (!hold.inSecondCopies) {
            EXPECT_TRUE(fvtest::listTree(primary).empty()) << "the kill came too late";
        }

        // What the killed run left: an image missing under either root gets
        // a copy from the second run, which counts it as copied; one under
        // both is a duplicate.
        int missing = 0;
        const std::vector<std::string> backupBefore = fvtest::listTree(backup);
        const std::vector<std::string> primaryBefore = fvtest::listTree(primary);
        for (const auto& [name, bytes] : cardImages) {
            const auto has = [&name = name](const std::vector<std::string>& tree) {
                return std::find(tree.begin(), tree.end(), name) != tree.end();
            };
            if (!has(backupBefore) || !has(primaryBefore)) ++missing;
        }
        ASSERT_GT(missing, 0);

        MacroFixtureScope macros;
        StepsOverride override;
        override.steps().extractJpeg = [](Ingestion&, const std::string&, const std::string&) { return true; };
        auto control = std::make_shared<Control>();
        const JobOutcome again = runJob(args, card, control);
        EXPECT_TRUE(again.ok) << again.log;
        EXPECT_TRUE(again.log.find("SUCCESSFUL INGESTION") != std::string::npos) << again.log;
        const int duplicates = static_cast<int>(cardImages.size()) - missing;
        for (const std::string& line :
             {"\n" + std::to_string(missing) + " files copied from card took ",
              "    Files skipped because of duplication: " + std::to_string(duplicates) + "\n"})
            EXPECT_NE(again.log.find(line), std::string::npos) << line << "\n--- in ---\n" << again.log;
        EXPECT_EQ(again.status, "Successful ingestion (" + std::to_string(missing) + " images)");
        EXPECT_EQ(control->getTotalImageCount(), missing);
        expectWholeRoot(backup, cardImages);
        expectWholeRoot(primary, cardImages);
        // Each copy has its sidecar beside it.
        for (const auto& [name, bytes] : cardImages) {
            const std::string stem = name.substr(0, name.size() - 4);
            EXPECT_TRUE(fs::exists(backup + "/" + stem + ".xmp")) << stem;
            EXPECT_TRUE(fs::exists(primary + "/" + stem + ".xmp")) << stem;
        }
    }
}

// Where the second run's preview write is cut: about half of it.
constexpr rlim_t kHalfAPreview = 12000;

// A raw whose JPEG preview is large enough to be cut halfway through.
std::string rawWithLargePreview(int minute, uint32_t seed) {
    const std::string taken = "2024:03:15 10:0" + std::to_string(minute) + ":00";
    return fvtest::asText(fvtest::cameraTiffRaw("Canon", "Canon EOS 5D", taken, seed, {320, 240, 95}));
}

TEST(IngestionCrashTest, KilledWhileWritingAPreviewThenTheSameCardAgain) {
    struct Layout {
        const char* what;
        bool backup;
    };
    for (const Layout layout : {Layout{"with a backup", true}, Layout{"without a backup", false}}) {
        SCOPED_TRACE(layout.what);
        TempFolder tmp;
        const std::string card = tmp.file("card");
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_000" + std::to_string(i) + ".CR2",
                                              rawWithLargePreview(i, static_cast<uint32_t>(i)), 1710496800 + 60 * i));
        const std::string primary = tmp.file("primary");
        IngestionArgsBuilder builder(card, primary);
        builder.set(kArgExtractJpeg, "1").set(kArgNameFormat, "{@filename}");
        std::vector<std::string> roots{primary};
        if (layout.backup) {
            builder.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp.file("backup"));
            roots.push_back(tmp.file("backup"));
        }
        const IngestionArgs args = builder.build();

        // The second image's preview runs into a file-size limit halfway: the
        // kernel ends the run in the middle of the write, as a kill or a
        // power cut would.
        const pid_t child = runJobInChild(args, card, [&](IngestionSteps& steps) {
            const auto extract = steps.extractJpeg;
            steps.extractJpeg = [extract](Ingestion& ing, const std::string& copy, const std::string& second) {
                if (copy.find("IMG_0002") != std::string::npos) {
                    const struct rlimit noCore = {0, 0};
                    const struct rlimit half = {kHalfAPreview, kHalfAPreview};
                    setrlimit(RLIMIT_CORE, &noCore);
                    setrlimit(RLIMIT_FSIZE, &half);
                }
                return extract(ing, copy, second);
            };
        });
        ASSERT_GE(child, 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the first run was not cut short";
        bool partialLeft = false;
        for (const std::string& relative : fvtest::listTree(primary + "/JPEG")) {
            struct stat st;
            if (stat((primary + "/JPEG/" + relative).c_str(), &st) == 0 && st.st_size == kHalfAPreview)
                partialLeft = true;
        }
        ASSERT_TRUE(partialLeft) << "no preview was cut halfway";

        MacroFixtureScope macros;
        const JobOutcome again = runJob(args, card);
        EXPECT_TRUE(again.ok) << again.log;
        EXPECT_NE(again.log.find("SUCCESSFUL INGESTION"), std::string::npos) << again.log;
        // Every preview there is whole; with a backup the second copies make
        // the missing ones.
        const std::vector<std::string> previews = fvtest::listTree(primary + "/JPEG");
        EXPECT_NE(std::find(previews.begin(), previews.end(), "IMG_0001.jpg"), previews.end());
        if (layout.backup) {
            EXPECT_EQ(previews, (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"}));
        }
        for (const std::string& name : previews) {
            EXPECT_NE(name[0], '.') << "a temporary was left: " << name;
            EXPECT_TRUE(checkjpeg((primary + "/JPEG/" + name).c_str())) << name << " does not decode";
        }
        for (const std::string& root : roots) {
            for (const std::string& relative : fvtest::listTree(root)) {
                const bool hidden = relative[0] == '.' || relative.find("/.") != std::string::npos;
                EXPECT_FALSE(hidden) << "a temporary was left: " << root << "/" << relative;
            }
        }
    }
}

// A run with a post-conversion root killed after the raw's DNG stands under
// the primary root and before its third copy, then the same card again: the
// DNG reaches the post-conversion root, its preview is made, and the run
// that does so succeeds; once more, nothing is added.
TEST(IngestionCrashTest, KilledBetweenConversionAndThirdCopyThenTheSameCardAgain) {
    TempFolder tmp;
    const std::string card = tmp.file("card");
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0001.JPG",
                                      fvtest::asText(fvtest::canonJpeg("2024:03:15 10:01:00", 1)), 1710496860));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0002.CR2", rawWithLargePreview(2, 2), 1710496920));
    ASSERT_TRUE(fvtest::writeCardFile(card, "IMG_0003.JPG",
                                      fvtest::asText(fvtest::canonJpeg("2024:03:15 10:03:00", 3)), 1710496980));
    const std::string primary = tmp.file("primary");
    const std::string post = tmp.file("post");
    const IngestionArgs args = IngestionArgsBuilder(card, primary)
                                   .set(kArgWantBackup, "1")
                                   .set(kArgBackupFolder, tmp.file("backup"))
                                   .set(kArgConverterPath, std::string(FV_TEST_TOOLS_DIR) + "/dng_converter_standin")
                                   .set(kArgWantBackupPost, "1")
                                   .set(kArgBackupFolderPost, post)
                                   .set(kArgExtractJpeg, "1")
                                   .build();
    const std::string holding = tmp.file("holding");
    // Held at the DNG's preview, the step between its conversion and its
    // third copy.
    const pid_t child = runJobInChild(args, card, [&](IngestionSteps& steps) {
        steps.extractJpeg = [&](Ingestion&, const std::string&, const std::string& second) {
            if (second.size() > 4 && second.compare(second.size() - 4, 4, ".dng") == 0) {
                fvtest::writeCardFile(tmp.path(), "holding", "", 0);
                for (;;) pause();
            }
            return true;
        };
    });
    ASSERT_GE(child, 0);
    ASSERT_TRUE(killOnceHeld(child, holding)) << "the first run never reached the DNG";
    ASSERT_TRUE(fs::exists(primary + "/IMG_0002.dng"));
    ASSERT_FALSE(fs::exists(post + "/IMG_0002.dng")) << "the kill came too late";

    MacroFixtureScope macros;
    const JobOutcome again = runJob(args, card);
    EXPECT_TRUE(again.ok) << again.log;
    EXPECT_NE(again.log.find("SUCCESSFUL INGESTION"), std::string::npos) << again.log;
    EXPECT_EQ(again.log.find("ERROR"), std::string::npos) << again.log;
    // The DNG and the third JPEG reached the post-conversion root now; the
    // first JPEG stood everywhere already.
    EXPECT_NE(again.log.find("\n2 files copied from card took "), std::string::npos) << again.log;
    EXPECT_NE(again.log.find("    Files skipped because of duplication: 1\n"), std::string::npos) << again.log;
    const std::vector<std::string> copies{"IMG_0001.JPG", "IMG_0002.dng", "IMG_0003.JPG"};
    EXPECT_EQ(fvtest::listTree(post), copies);
    for (const std::string& name : copies)
        EXPECT_TRUE(fvtest::readWholeFile(post + "/" + name) == fvtest::readWholeFile(primary + "/" + name)) << name;
    std::vector<std::string> withPreviews = copies;
    withPreviews.emplace_back("JPEG/IMG_0002.jpg");
    EXPECT_EQ(fvtest::listTree(primary), withPreviews);
    EXPECT_TRUE(checkjpeg((primary + "/JPEG/IMG_0002.jpg").c_str()));

    const JobOutcome once = runJob(args, card);
    EXPECT_TRUE(once.ok) << once.log;
    EXPECT_NE(once.log.find("\n0 files copied from card took "), std::string::npos) << once.log;
    EXPECT_NE(once.log.find("    Files skipped because of duplication: 3\n"), std::string::npos) << once.log;
    EXPECT_EQ(fvtest::listTree(post), copies);
    EXPECT_EQ(fvtest::listTree(primary), withPreviews);
}

}  // namespace
