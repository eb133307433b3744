/*
 * Runs ingestion jobs on small temporary cards and checks what they leave behind: the job log, the
 * status text, the error flag, the state and the roots handed back. Most tests build an argument
 * vector with IngestionArgsBuilder, pass it to runJob and read the JobOutcome. Where a step must
 * fail, be counted or do nothing, a StepsOverride replaces it before the job starts. The error
 * text tests call Ingestion::fatal directly, without a card. The last test drives Ingest and
 * Control by hand, because it has to give up on the worker while Go is still running.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <vector>

#include "share/FVP/ingest/ingestion.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/card_builder.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::IngestionArgsBuilder;

using fvtest::contains;

// Each row must be refused with exactly one error, yet still leave a finished job: the heading in
// the log, the error in log and status, the flag set and the state at CONTROL_FINISHED.
TEST(IngestionJobTest, ArgumentVectorChecks) {
    TempFolder tmp;
    const std::string card = tmp.file("card");
    const std::string dest = tmp.file("dest");
    tmp.makeFolder("card");
    struct Case {
        const char* what;
        IngestionArgs args;
        const char* error;   // the whole error text
        // With a backup, `pre` is the backup folder and `primary` the primary one. Without a
        // backup the primary folder is itself the first root, so it comes back in `pre` and
        // `primary` stays empty, as in the second "equal to primary" row.
        std::string pre, primary;   // the roots handed back even so
    };
    IngestionArgs shortVector = IngestionArgsBuilder(card, dest).build();
    // Must come before the table, which copies the vector. One entry less than the builder makes
    // gives the 30 of the first row.
    shortVector.text.pop_back();
    // The row that uses this path needs a process that may not create folders below /media,
    // otherwise the root would be made and the expected error would not come.
    const std::string gone = "/media/fv-no-such-user-7f3a/CARD/Pictures";
    const Case cases[] = {
        {"30 entries", shortVector, "arg count", "", ""},
        {"backup equal to primary",
         IngestionArgsBuilder(card, dest).set(kArgWantBackup, "1").set(kArgBackupFolder, dest).build(),
         "Backup and primary folders must be different", dest, dest},
        {"post-conversion backup equal to primary",
         IngestionArgsBuilder(card, dest).set(kArgWantBackupPost, "1").set(kArgBackupFolderPost, dest).build(),
         "Backup and primary folders must be different", dest, ""},
        {"post-conversion backup equal to the second root",
         IngestionArgsBuilder(card, dest)
             .set(kArgWantBackup, "1")
             .set(kArgWantBackupPost, "1")
             .set(kArgBackupFolderPost, dest)
             .build(),
         "Backup and primary folders must be different", dest + "-backup", dest},
        {"first root that cannot be made",
         IngestionArgsBuilder(card, dest).set(kArgWantBackup, "1").set(kArgBackupFolder, gone).build(),
         "can't create folder", gone, dest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const JobOutcome out = runJob(c.args, card);
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(contains(out.log, "\n------ Card A ------\n"));
        EXPECT_TRUE(contains(out.log, std::string("ERROR: ") + c.error + "\n"));
        // Compared whole, unlike the log: a second failure joined to the first with " / " would
        // make this fail.
        EXPECT_EQ(out.status, std::string("ERROR: ") + c.error + "\n");
        EXPECT_TRUE(out.errorFlag);
        EXPECT_EQ(out.state, CONTROL_FINISHED);
        EXPECT_FALSE(contains(out.log, "SUCCESSFUL INGESTION"));
        EXPECT_EQ(out.pre, c.pre);
        EXPECT_EQ(out.primary, c.primary);
    }
    // The short vector runs once more because the usage text belongs to the argument count error
    // alone and has no column in the table.
    const JobOutcome usage = runJob(shortVector, card);
    EXPECT_TRUE(contains(usage.log, "arg count -- copycard copy card_folder backup_folder primary_folder"));
}

// The check for equal roots compares their text, so "dest/" and "dest" pass as two roots although
// they lead to one folder. The slash also survives in the root handed back.
TEST(IngestionJobTest, RootsThatDifferOnlyByATrailingSlashAreNotEqual) {
    TempFolder tmp;
    tmp.makeFolder("card");
    StepsOverride override;
    // Replaces the copy to the second root with a plain success, so the outcome rests on the check
    // of the roots and not on copying a folder onto itself.
    override.steps().copyToPrimary = [](Ingestion&, std::string&) { return true; };
    const JobOutcome out = runJob(IngestionArgsBuilder(tmp.file("card"), tmp.file("dest"))
                                      .set(kArgWantBackup, "1")
                                      .set(kArgBackupFolder, tmp.file("dest") + "/")
                                      .build(),
                                  tmp.file("card"));
    EXPECT_TRUE(out.ok) << out.log;
    EXPECT_EQ(out.pre, tmp.file("dest") + "/");
    EXPECT_EQ(out.primary, tmp.file("dest"));
}

TEST(IngestionJobTest, EmptySourceEndsWithAFullReport) {
    StepsOverride override;
    int ejects = 0;
    override.steps().ejectCard = [&ejects] { ++ejects; };
    TempFolder tmp;
    tmp.makeFolder("card");
    const JobOutcome out = runJob(IngestionArgsBuilder(tmp.file("card"), tmp.file("dest")).build(), tmp.file("card"));
    ASSERT_TRUE(out.ok) << out.log;
    // The long middle text is matched as one piece, which pins the order, the indentation and the
    // zeros of the counters, not just their presence.
    const char* lines[] = {"0 files copied from card took 0 min. 0 sec.\n",
                           "\nCopying:\n    Files skipped because of extension: 0\n"
                           "    Files skipped because of duplication: 0\n"
                           "    Raws converted to DNGs: 0\n"
                           "    Files copied without conversion: 0\n"
                           "    JPEGs extracted: 0\n"
                           "\nVerification:\n    Raws verified: 0\n    JPEGs verified: 0\n"
                           "    Files copied without error but unverified: 0\n",
                           "\nSUCCESSFUL INGESTION - no errors detected\n"};
    for (const char* line : lines) EXPECT_TRUE(contains(out.log, line)) << line << "\n--- in ---\n" << out.log;
    EXPECT_EQ(out.status, "Successful ingestion (0 images)");
    EXPECT_EQ(out.pre, tmp.file("dest"));
    // No backup was asked for, so there is no second root to hand back.
    EXPECT_TRUE(out.primary.empty());
    struct stat st;
    EXPECT_EQ(stat(tmp.file("dest").c_str(), &st), 0);   // the first root is made
    EXPECT_EQ(ejects, 1);   // a single source offers its card for eject
}

TEST(IngestionJobTest, CardsRunNeverEjectsFromTheEngine) {
    StepsOverride override;
    int ejects = 0;
    override.steps().ejectCard = [&ejects] { ++ejects; };
    TempFolder tmp;
    tmp.makeFolder("card");
    auto control = std::make_shared<Control>();
    // The multi flag has to be set on the Control before the job gets it. It is the one difference
    // from the run above that ends with one eject, and here the count must stay 0.
    control->setMulti(true);
    EXPECT_TRUE(runJob(IngestionArgsBuilder(tmp.file("card"), tmp.file("dest")).build(), tmp.file("card"), control).ok);
    EXPECT_EQ(ejects, 0);
}

// Verification runs on the decode queue's threads, side by side: what the
// override counts is shared with them, so the suite runs under ThreadSanitizer.
TEST(IngestionJobThreadTest, FailuresAreJoinedAndACorruptJpegFailsTheReport) {
    FakeShellHost host;
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    ASSERT_TRUE(fvtest::writeCardFile(card, "a.jpg", "not really a jpeg", 1700000000));
    ASSERT_TRUE(fvtest::writeCardFile(card, "b.jpg", "nor this one", 1700000000));
    StepsOverride override;
    std::atomic<int> verified{0};
    // `verified` counts calls, not good files. The answer is true for b.jpg alone, so a.jpg
    // becomes the corrupt one whatever bytes the files hold.
    override.steps().verifyJpeg = [&verified](const std::string& path, std::string&) {
        ++verified;
        return path.find("/b.jpg") != std::string::npos;
    };
    // A missing step is recorded without ending the flow.
    override.steps().extractJpeg = nullptr;
    const JobOutcome out = runJob(IngestionArgsBuilder(card, tmp.file("dest"))
                                      .set(kArgWantJpegVerify, "1")
                                      .set(kArgExtractJpeg, "1")
                                      .build(),
                                  card);
    EXPECT_FALSE(out.ok);
    // Both copies were checked, so the failure of one did not keep the other from being verified.
    EXPECT_EQ(verified.load(), 2);
    EXPECT_TRUE(contains(out.log, "    JPEGs verified: 1\n    JPEGs corrupt: 1\n"));
    EXPECT_TRUE(contains(out.log, "Corrupt JPEG: \"" + tmp.file("dest") + "/a.jpg\"\n"));
    // Two failures in one text, in the order they happened: the missing extraction step first,
    // then the summary of the corrupt files.
    EXPECT_TRUE(contains(out.log, "ERROR: JPEG extraction not available / One or more image files were corrupt.\n"));
    EXPECT_FALSE(contains(out.log, "SUCCESSFUL INGESTION"));
}

TEST(IngestionJobTest, ErrorTextNeverExceeds499Characters) {
    auto control = std::make_shared<Control>();
    Ingest ingest(control, 2, "x");
    Ingestion ingestion(ingest);
    const std::string chunk(150, 'e');
    // The digit keeps the five messages different, as equal ones would be folded into one with a
    // count. Joined they would take 5 * 151 + 4 * 3 = 767 characters, well past the limit.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(ingestion.fatal((chunk + std::to_string(i)).c_str()));
    EXPECT_EQ(ingestion.errorText().size(), kIngestionErrorSize - 1);
    // The text is cut at its end, so the first message stays whole: 150 letters, the digit and the
    // three characters of " / " make 154.
    EXPECT_EQ(ingestion.errorText().substr(0, 154), chunk + "0 / ");
    EXPECT_TRUE(control->getError(2));
}

// The same failure of many images is told once, with its count, beside the
// other failures in the order they first happened.
TEST(IngestionJobTest, ErrorTextTellsEachFailureOnceWithItsCount) {
    auto control = std::make_shared<Control>();
    Ingest ingest(control, 0, "x");
    Ingestion ingestion(ingest);
    // "can't open" comes first, third and fourth. It keeps its first place and gets the count 3,
    // while the two messages told once carry no count.
    for (const char* message : {"can't open", "read error", "can't open", "can't open", "Stopped"})
        ingestion.fatal(message);
    EXPECT_EQ(ingestion.errorText(), "can't open (3 times) / read error / Stopped");
}

}  // namespace

namespace {

// Gives up on the slot's worker from inside the naming of its first image,
// as the window does with a worker that does not end after a Stop.
class AbandoningEnvironment : public FakeMacroEnvironment {
public:
    // Must be set before the environment is put to use, since the first lookup of "card" goes
    // through it.
    std::shared_ptr<Control> control;
    bool dataForKey(const std::string& key, std::string& out) override {
        // The base class still answers after this, so the naming under way gets its value and goes
        // on. What stops the worker is the abandoned slot, not a failed lookup.
        if (key == "card") control->abandon(0, "Abandoned");
        return FakeMacroEnvironment::dataForKey(key, out);
    }
};

// A worker the window gave up on touches nothing of the next batch: no
// running number, no number range, no roots.
TEST(IngestionJobTest, AnAbandonedWorkerStopsNamingAndHandsBackNoRoots) {
    MacroFixtureScope macros;
    auto control = std::make_shared<Control>();
    auto env = std::make_shared<AbandoningEnvironment>();
    env->control = control;
    env->shellData["card"] = "x";
    macroSetEnvironment(env);
    TempFolder tmp;
    const std::string card = tmp.file("card");
    for (const char* f : {"a.jpg", "b.jpg", "c.jpg"}) ASSERT_TRUE(fvtest::writeCardFile(card, f, f, 1700000000));
    auto ingest = std::make_shared<Ingest>(control, 0, "Card A");
    // {@card} in the name format brings on the lookup that abandons the slot, and {@numberrange}
    // in the folder format would leave a range in the Control if the worker went on to record one.
    ingest->setArguments(IngestionArgsBuilder(card, tmp.file("dest"))
                             .set(kArgNameFormat, "{@card}{@filename}")
                             .set(kArgFolderFormat, "{@numberrange}")
                             .build());
    ingest->setSourceRoot(card.c_str());
    control->setStartingNumber(1);
    control->prepareStart(0);
    std::string primary, pre, post;
    EXPECT_FALSE(ingest->Go(primary, pre, post, 1));
    // Numbering began at 1 and the card holds three images. A worker that went on naming would
    // have taken the count to 4.
    EXPECT_EQ(control->getStartingNumber(), 2);   // only the image being named when it happened
    EXPECT_TRUE(control->ranges().empty());
    // The question marks show whether getRoots writes at all: `keptPre` must come back empty, not
    // untouched.
    std::string keptPrimary = "?", keptPre = "?", keptPost = "?";
    ingest->getRoots(keptPrimary, keptPre, keptPost);
    EXPECT_EQ(keptPre, "");
    EXPECT_TRUE(fvtest::listTree(tmp.file("dest")).empty());
    // The worker's own ending must not replace the text that abandon put there.
    EXPECT_EQ(control->getStatus(0), "Abandoned");
}

}  // namespace
