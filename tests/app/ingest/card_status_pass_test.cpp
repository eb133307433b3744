// The completion pass of the card-status core after runs of the real engine:
// number-range folders whose final name is taken under one root, a rename
// that fails, a stopped run, and what the catalog keeps of each.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/ingest/CardStatusCore.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/ingest/ingestion_steps.h"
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

bool isFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

PassRecord runBatch(CardStatusCore& core) {
    core.startAll();
    return finishBatch(core);
}

void writeJpegs(const std::string& card, int count) {
    for (int i = 1; i <= count; ++i)
        ASSERT_TRUE(writeCardFile(card, "IMG_000" + std::to_string(i) + ".JPG", jpegBytes(static_cast<uint32_t>(i)),
                                  kShot + i));
}

}  // namespace

// The range's final name is taken under one root only: the folders take the
// first name free under every root, so the twins keep one name and the batch
// succeeds; a rename that fails all the same fails the batch, names the
// folder that holds the images, and the catalog does not call it a success.
TEST(CardStatusPassTest, RangeFoldersTakeANameFreeUnderEveryRootOrFailTheBatch) {
    setenv("TZ", "UTC", 1);
    struct Case {
        const char* what;
        bool backup;
        const char* takenUnder;   // a folder "0001-0004" there before the run
        bool everyLetterTaken;    // and "0001-0004a" to "0001-0004z" too
        bool succeeds;
        const char* finalName;
    };
    const Case cases[] = {
        {"taken under the primary root, with backup", true, "primary", false, true, "0001-0004a"},
        {"taken under the backup root, with backup", true, "backup", false, true, "0001-0004a"},
        {"taken under the only root", false, "primary", false, true, "0001-0004a"},
        {"every name taken under the primary root", true, "primary", true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CatalogScope catalog;
        ASSERT_TRUE(catalog.ok());
        ShellScope shell;
        TempFolder tmp;
        writeJpegs(tmp.file("card"), 4);
        std::vector<std::string> taken = {"0001-0004"};
        for (char letter = 'a'; c.everyLetterTaken && letter <= 'z'; ++letter) taken.push_back(taken[0] + letter);
        for (const std::string& name : taken)
            ASSERT_TRUE(writeCardFile(tmp.file(c.takenUnder) + "/" + name, "other.txt", "x", kShot));
        const int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
        IngestionArgsBuilder args(tmp.file("card"), tmp.file("primary"));
        args.set(kArgFolderFormat, "{@numberrange}").set(kArgIngestionId, std::to_string(id));
        if (c.backup) args.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp.file("backup")).set(kArgConverterPath, "none");
        CardStatusCore core(args.build(), false);
        core.listSingleSource(tmp.file("card"));
        core.setRunValues(1, id, false, false);
        const PassRecord pass = runBatch(core);

        const std::vector<const char*> roots = c.backup ? std::vector<const char*>{"backup", "primary"}
                                                        : std::vector<const char*>{"primary"};
        EXPECT_EQ(pass.outcome.result, c.succeeds ? 1 : 0);
        EXPECT_EQ(pass.batchFailedShown, !c.succeeds);
        EXPECT_EQ(pass.renameFailedShown, !c.succeeds);
        const std::string results = shell.host.resultsText();
        if (c.succeeds) {
            for (const char* root : roots) {
                EXPECT_EQ(listTree(tmp.file(root) + "/" + c.finalName).size(), 4u) << root;
                EXPECT_FALSE(isFolder(tmp.file(root) + "/0000-0000")) << root;
            }
            EXPECT_EQ(catalogRow(catalog, id), "4|SUCCESS");
        } else {
            EXPECT_EQ(listTree(tmp.file(c.takenUnder) + "/0000-0000").size(), 4u);
            EXPECT_TRUE(contains(results, "The images of this number range are in \"" + tmp.file(c.takenUnder) +
                                              "/0000-0000\"")) << results;
            EXPECT_EQ(catalogRow(catalog, id), "4|Error occurred renaming number-range folder");
        }
        for (const std::string& name : taken)
            EXPECT_EQ(listTree(tmp.file(c.takenUnder) + "/" + name), std::vector<std::string>{"other.txt"}) << name;
    }
}

// A run stopped while the converter works keeps its placeholder folder: the
// pass names it, and the catalog counts the first copies made.  The same card
// again then goes in whole.
TEST(CardStatusPassTest, AStoppedRangeRunNamesItsPlaceholderAndCountsItsCopies) {
    setenv("TZ", "UTC", 1);
    CatalogScope catalog;
    ASSERT_TRUE(catalog.ok());
    ShellScope shell;
    TempFolder tmp;
    ASSERT_TRUE(writeRaws(tmp.file("card"), 3));
    const auto argsFor = [&](int id) {
        return convertingWithBackup(tmp, "card", id).set(kArgFolderFormat, "{@numberrange}").build();
    };

    const int stoppedId = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
    {
        ScopedEnv sleep("FVDNG_SLEEP", "1");
        ScopedEnv log("FVDNG_LOG", tmp.file("converter.log"));
        CardStatusCore core(argsFor(stoppedId), false);
        core.listSingleSource(tmp.file("card"));
        core.setRunValues(1, stoppedId, false, false);
        core.startAll();
        waitUntil([&] { return !TempFolder::read(tmp.file("converter.log")).empty(); });
        core.requestStop();
        const PassRecord pass = finishBatch(core);
        EXPECT_TRUE(pass.outcome.stopped);
        EXPECT_EQ(pass.outcome.result, 0);
    }
    EXPECT_EQ(listTree(tmp.file("backup/0000-0000")).size(), 3u);
    const std::string results = shell.host.resultsText();
    EXPECT_TRUE(contains(results, "number-range folder \"" + tmp.file("backup/0000-0000") +
                                      "\" keeps its placeholder name")) << results;
    EXPECT_EQ(catalogRow(catalog, stoppedId).substr(0, 2), "3|");

    const int againId = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
    CardStatusCore core(argsFor(againId), false);
    core.listSingleSource(tmp.file("card"));
    core.setRunValues(4, againId, false, false);
    const PassRecord again = runBatch(core);
    EXPECT_EQ(again.outcome.result, 1) << again.jobLogs;
    EXPECT_EQ(listTree(tmp.file("primary/0004-0006")),
              (std::vector<std::string>{"IMG_0001.dng", "IMG_0002.dng", "IMG_0003.dng"}));
    EXPECT_EQ(catalogRow(catalog, againId), "3|SUCCESS");
}

// A card pulled while its images are copied: every image that was copied is
// counted in the catalog, and the images that could not be read are one
// failure with its count in the record, not one entry each.
TEST(CardStatusPassTest, ACardPulledMidwayIsCountedAndItsFailureToldOnce) {
    setenv("TZ", "UTC", 1);
    CatalogScope catalog;
    ASSERT_TRUE(catalog.ok());
    ShellScope shell;
    TempFolder tmp;
    constexpr int kImages = 30;
    writeJpegs(tmp.file("card"), 9);
    for (int i = 10; i <= kImages; ++i)
        ASSERT_TRUE(writeCardFile(tmp.file("card"), "IMG_00" + std::to_string(i) + ".JPG",
                                  jpegBytes(static_cast<uint32_t>(i)), kShot + i));
    // The card leaves the reader while its first image is being finished.
    StepsOverride steps;
    std::atomic<bool> pulled{false};
    steps.steps().xmpIntoJpeg = [&](Ingestion&, const std::string&, const std::string&, const std::string&,
                                    bool& merged) {
        merged = false;
        if (!pulled.exchange(true)) rename(tmp.file("card").c_str(), tmp.file("pulled").c_str());
        return true;
    };
    const int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "");
    CardStatusCore core(IngestionArgsBuilder(tmp.file("card"), tmp.file("primary"))
                            .set(kArgXmpToJpeg, "1")
                            .set(kArgIngestionId, std::to_string(id))
                            .build(),
                        false);
    core.listSingleSource(tmp.file("card"));
    core.setRunValues(1, id, false, false);
    const PassRecord pass = runBatch(core);

    EXPECT_EQ(pass.outcome.result, 0);
    EXPECT_TRUE(pass.batchFailedShown);
    EXPECT_EQ(listTree(tmp.file("primary")), std::vector<std::string>{"IMG_0001.JPG"});
    EXPECT_EQ(catalogRow(catalog, id), "1|can't open (" + std::to_string(kImages - 1) + " times)");
}
