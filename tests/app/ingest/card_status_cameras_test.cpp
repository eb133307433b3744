// Batches of several cards through the card-status core and the real engine,
// checked file by file against the cards and the catalog: cameras of one
// maker whose pictures share names, cards that share raws stopped during
// their conversion, and a number-range run killed midway.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "app/ingest/CardStatusCore.h"
#include "share/FVP/catalog/dbif.h"
#include "tests/app/ingest/card_status_batch_fixture.h"
#include "tests/app/ingest/ingest_window_fixture.h"
#include "tests/support/card_builder.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

using namespace fvtest;

namespace {

// Cards mounted at tmp/cardN, each with its pictures in DCIM.
std::vector<MountedCard> cardsAt(const TempFolder& tmp, int count) {
    std::vector<MountedCard> cards;
    for (int i = 0; i < count; ++i) {
        const std::string name = "card" + std::to_string(i);
        cards.push_back(MountedCard{name, "Reader", tmp.file(name), "sd" + std::string(1, static_cast<char>('b' + i))});
    }
    return cards;
}

// What a copy holds of a card picture: its bytes, or for the converter
// stand-in's DNG the raw's bytes it carries.
std::string pictureOf(const std::string& bytes) {
    static const std::string kMark = "DNG-STANDIN\n";
    const size_t mark = bytes.rfind(kMark);
    if (bytes.rfind("II*", 0) == 0 && mark != std::string::npos) return bytes.substr(mark + kMark.size());
    return bytes;
}

// How many copies under `root` hold each picture.
std::map<std::string, int> copiesUnder(const std::string& root) {
    std::map<std::string, int> copies;
    for (const std::string& relative : listTree(root)) ++copies[pictureOf(readWholeFile(root + "/" + relative))];
    return copies;
}

// Runs one Cards batch of `cards` into the roots and returns its pass.
PassRecord runCards(const TempFolder& tmp, int cards, const IngestionArgs& args, int id) {
    CardStatusCore core(args, true);
    core.listCards(cardsAt(tmp, cards));
    core.setRunValues(1, id, false, false);
    core.startAll();
    return finishBatch(core);
}

}  // namespace

// Cameras of one maker all write IMG_0001.JPG ...: three or eight cards of
// one batch clash over every name.  Each picture gets one copy under every
// root (a numbered name never numbered again), the catalog counts them, and
// the same cards again add nothing and count nothing.
TEST(CardStatusCamerasThreadTest, CardsWhosePicturesShareNamesGiveOneCopyEachAndTheSameCardsAgainNothing) {
    setenv("TZ", "UTC", 1);
    constexpr int kNamed = 10;
    struct Case {
        const char* what;
        int cards;
        bool backup;
        int batches;
    };
    const Case cases[] = {
        {"three cards", 3, false, 15},
        {"three cards with backup", 3, true, 15},
        {"eight cards with backup", kControlSlots, true, 10},
    };
    static const std::regex numberedTwice("_[0-9]{5}_[0-9]{5}");
    for (const Case& c : cases) {
        CatalogScope catalog;
        ASSERT_TRUE(catalog.ok());
        ShellScope shell;
        TempFolder tmp;
        std::vector<std::string> pictures;
        for (int card = 0; card < c.cards; ++card) {
            for (int i = 1; i <= kNamed; ++i) {
                const std::string bytes = jpegBytes(static_cast<uint32_t>(100 * card + i));
                char name[32];
                snprintf(name, sizeof name, "DCIM/100CANON/IMG_%04d.JPG", i);
                ASSERT_TRUE(writeCardFile(tmp.file("card" + std::to_string(card)), name, bytes, kShot + i));
                pictures.push_back(bytes);
            }
        }
        for (int batch = 0; batch < c.batches; ++batch) {
            SCOPED_TRACE(std::string(c.what) + ", batch " + std::to_string(batch));
            const std::string primary = tmp.file("primary" + std::to_string(batch));
            const std::string backup = tmp.file("backup" + std::to_string(batch));
            const auto argsFor = [&](int id) {
                IngestionArgsBuilder args(tmp.file("card0"), primary);
                args.set(kArgFolderFormat, "{@datetime,1,8}").set(kArgIngestionId, std::to_string(id));
                if (c.backup) args.set(kArgWantBackup, "1").set(kArgBackupFolder, backup).set(kArgConverterPath, "none");
                return args.build();
            };
            const int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
            const PassRecord pass = runCards(tmp, c.cards, argsFor(id), id);
            EXPECT_EQ(pass.outcome.result, 1) << pass.jobLogs;
            EXPECT_EQ(catalogRow(catalog, id), std::to_string(pictures.size()) + "|SUCCESS");
            std::vector<std::string> roots = {primary};
            if (c.backup) roots.push_back(backup);
            std::map<std::string, std::vector<std::string>> trees;
            for (const std::string& root : roots) {
                trees[root] = listTree(root);
                EXPECT_EQ(trees[root].size(), pictures.size()) << root;
                for (const std::string& relative : trees[root])
                    EXPECT_FALSE(std::regex_search(relative, numberedTwice)) << root << "/" << relative;
                const std::map<std::string, int> copies = copiesUnder(root);
                for (const std::string& picture : pictures) {
                    const auto found = copies.find(picture);
                    EXPECT_EQ(found == copies.end() ? 0 : found->second, 1) << root;
                }
            }

            const int againId = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
            const PassRecord again = runCards(tmp, c.cards, argsFor(againId), againId);
            EXPECT_EQ(again.outcome.result, 1) << again.jobLogs;
            EXPECT_EQ(catalogRow(catalog, againId), "0|SUCCESS");
            for (const std::string& root : roots) EXPECT_EQ(listTree(root), trees[root]) << root;
            if (HasFailure()) return;
        }
    }
}

// Two cards share raws (the same pictures under the same names).  A batch
// stopped while the converter works, then the same cards again: every
// picture has one DNG under the primary root, and the catalog counts each
// picture the second batch gave a DNG once, whichever slot converted it.
TEST(CardStatusCamerasThreadTest, SharedRawsStoppedInConversionThenAgainAreCountedOnce) {
    setenv("TZ", "UTC", 1);
    CatalogScope catalog;
    ASSERT_TRUE(catalog.ok());
    ShellScope shell;
    TempFolder tmp;
    // card0 holds raws 1 to 6, card1 raws 3 to 9: 9 pictures, 4 on both.
    const auto raw = [](int n) { return "raw sensor data " + std::to_string(n); };
    for (int n = 1; n <= 9; ++n) {
        char name[32];
        snprintf(name, sizeof name, "DCIM/100CANON/IMG_%04d.CR2", n);
        if (n <= 6) {
            ASSERT_TRUE(writeCardFile(tmp.file("card0"), name, raw(n), kShot + n));
        }
        if (n >= 3) {
            ASSERT_TRUE(writeCardFile(tmp.file("card1"), name, raw(n), kShot + n));
        }
    }
    const auto argsFor = [&](int id) { return convertingWithBackup(tmp, "card0", id).build(); };
    const int stoppedId = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
    {
        ScopedEnv sleep("FVDNG_SLEEP", "1");
        ScopedEnv log("FVDNG_LOG", tmp.file("converter.log"));
        CardStatusCore core(argsFor(stoppedId), true);
        core.listCards(cardsAt(tmp, 2));
        core.setRunValues(1, stoppedId, false, false);
        core.startAll();
        // Both slots are converting: their first copies are all made.
        waitUntil([&] {
            const std::string runs = TempFolder::read(tmp.file("converter.log"));
            return std::count(runs.begin(), runs.end(), '\n') >= 2;
        });
        core.requestStop();
        const PassRecord pass = finishBatch(core);
        EXPECT_TRUE(pass.outcome.stopped);
    }
    EXPECT_EQ(listTree(tmp.file("backup")).size(), 9u);
    // The first copies made were counted by the stopped batch.
    EXPECT_EQ(catalogRow(catalog, stoppedId).substr(0, 2), "9|");

    const int againId = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
    const PassRecord again = runCards(tmp, 2, argsFor(againId), againId);
    EXPECT_EQ(again.outcome.result, 1) << again.jobLogs;
    const std::map<std::string, int> copies = copiesUnder(tmp.file("primary"));
    EXPECT_EQ(copies.size(), 9u);
    for (int n = 1; n <= 9; ++n) {
        const auto found = copies.find(raw(n));
        EXPECT_EQ(found == copies.end() ? 0 : found->second, 1) << n;
    }
    EXPECT_EQ(catalogRow(catalog, againId), "9|SUCCESS") << again.jobLogs;

    const int thirdId = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
    const PassRecord third = runCards(tmp, 2, argsFor(thirdId), thirdId);
    EXPECT_EQ(third.outcome.result, 1) << third.jobLogs;
    EXPECT_EQ(catalogRow(catalog, thirdId), "0|SUCCESS");
    EXPECT_EQ(listTree(tmp.file("primary")).size(), 9u);
}

// A number-range run killed while its raws are converted (a crash, a power
// loss) leaves its placeholder folders under both roots.  The next run of
// the card names each of them in its job log, takes a range of its own, and
// the catalog records what it copied.
TEST(CardStatusCamerasThreadTest, AKilledRangeRunIsNamedByTheNextRun) {
    setenv("TZ", "UTC", 1);
    ShellScope shell;
    TempFolder tmp;
    ASSERT_TRUE(writeRaws(tmp.file("card"), 3));
    const auto argsFor = [&](int id) {
        return convertingWithBackup(tmp, "card", id).set(kArgFolderFormat, "{@numberrange}").build();
    };
    {
        ScopedEnv sleep("FVDNG_SLEEP", "1");
        ScopedEnv log("FVDNG_LOG", tmp.file("converter.log"));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            runJob(argsFor(-1), tmp.file("card"));
            _exit(3);
        }
        waitUntil([&] { return !TempFolder::read(tmp.file("converter.log")).empty(); });
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    ASSERT_EQ(listTree(tmp.file("backup/0000-0000")).size(), 3u);
    struct stat st;
    ASSERT_EQ(lstat(tmp.file("primary/0000-0000").c_str(), &st), 0);

    CatalogScope catalog;
    ASSERT_TRUE(catalog.ok());
    const int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
    CardStatusCore core(argsFor(id), false);
    core.listSingleSource(tmp.file("card"));
    core.setRunValues(1, id, false, false);
    core.startAll();
    const PassRecord pass = finishBatch(core);
    EXPECT_EQ(pass.outcome.result, 1) << pass.jobLogs;
    for (const char* root : {"backup", "primary"}) {
        EXPECT_TRUE(contains(pass.jobLogs, "A number-range folder left by an earlier run keeps its placeholder name: \"" +
                                               tmp.file(root) + "/0000-0000\""))
            << pass.jobLogs;
    }
    EXPECT_EQ(listTree(tmp.file("primary/0001-0003")),
              (std::vector<std::string>{"IMG_0001.dng", "IMG_0002.dng", "IMG_0003.dng"}));
    EXPECT_EQ(listTree(tmp.file("backup/0001-0003")).size(), 3u);
    EXPECT_EQ(catalogRow(catalog, id), "3|SUCCESS");
}

// With number ranges every image takes its number, and so its range folder,
// before anything is copied: a picture that two cards of one batch hold is
// copied into each card's range when the cards' images fall into different
// range folders (partitions), and once when they share one.
TEST(CardStatusCamerasThreadTest, APictureOnTwoCardsOfARangeBatchIsCopiedIntoEachCardsRange) {
    setenv("TZ", "UTC", 1);
    struct Case {
        const char* partitionSize;
        std::vector<std::string> primary;
    };
    const Case cases[] = {
        {"3", {"0001-0003/IMG_0001.JPG", "0001-0003/IMG_0002.JPG", "0001-0003/IMG_0003.JPG",
               "0004-0006/IMG_0002.JPG", "0004-0006/IMG_0004.JPG", "0004-0006/IMG_0005.JPG"}},
        {"0", {"0001-0006/IMG_0001.JPG", "0001-0006/IMG_0002.JPG", "0001-0006/IMG_0003.JPG",
               "0001-0006/IMG_0004.JPG", "0001-0006/IMG_0005.JPG"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("partition size ") + c.partitionSize);
        CatalogScope catalog;
        ASSERT_TRUE(catalog.ok());
        ShellScope shell;
        TempFolder tmp;
        // card0 holds pictures 1 to 3, card1 pictures 2, 4 and 5.
        for (int n : {1, 2, 3})
            ASSERT_TRUE(writeCardFile(tmp.file("card0"), "DCIM/IMG_000" + std::to_string(n) + ".JPG",
                                      jpegBytes(static_cast<uint32_t>(n)), kShot + n));
        for (int n : {2, 4, 5})
            ASSERT_TRUE(writeCardFile(tmp.file("card1"), "DCIM/IMG_000" + std::to_string(n) + ".JPG",
                                      jpegBytes(static_cast<uint32_t>(n)), kShot + n));
        const int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
        const IngestionArgs args = IngestionArgsBuilder(tmp.file("card0"), tmp.file("primary"))
                                       .set(kArgFolderFormat, "{@numberrange}")
                                       .set(kArgPartitionSize, c.partitionSize)
                                       .set(kArgIngestionId, std::to_string(id))
                                       .build();
        const PassRecord pass = runCards(tmp, 2, args, id);
        EXPECT_EQ(pass.outcome.result, 1) << pass.jobLogs;
        EXPECT_EQ(listTree(tmp.file("primary")), c.primary);
        EXPECT_EQ(catalogRow(catalog, id), std::to_string(c.primary.size()) + "|SUCCESS");
    }
}
