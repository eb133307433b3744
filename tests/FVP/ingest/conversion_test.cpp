// Second copies through the converter stand-in: what each kind of converter
// failure does to the ingestion, batches, verify-only scratch folders,
// descriptors leaking into the child, and the three trees of a backup run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "share/FVP/ingest/ingestion.h"
#include "share/FVP/xmp/sidecar.h"
#include "share/imagefile/jpegverify.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/card_builder.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::IngestionArgsBuilder;
using fvtest::listTree;
using fvtest::readWholeFile;
using fvtest::writeCardFile;

constexpr time_t kShotTime = 1600000000;

using fvtest::contains;

std::string standin() { return std::string(FV_TEST_TOOLS_DIR) + "/dng_converter_standin"; }


// One converter run as the stand-in logged it.
struct ConverterRun {
    std::vector<std::string> options;   // before "-d"
    std::string outputFolder;
    std::vector<std::string> files;
    std::string fds;
};

std::vector<ConverterRun> converterRuns(const std::string& logPath) {
    std::vector<ConverterRun> runs;
    std::istringstream lines(readWholeFile(logPath));
    std::string line;
    while (std::getline(lines, line)) {
        ConverterRun run;
        std::istringstream fields(line);
        std::string field;
        bool afterD = false;
        while (std::getline(fields, field, '\t')) {
            if (field.rfind("fds:", 0) == 0) {
                run.fds = field.substr(4);
            } else if (!afterD && field == "-d") {
                afterD = true;
            } else if (afterD && run.outputFolder.empty()) {
                run.outputFolder = field;
            } else if (afterD) {
                run.files.push_back(field);
            } else {
                run.options.push_back(field);
            }
        }
        runs.push_back(run);
    }
    return runs;
}

// A backup run: first copies into tmp/backup, second copies into tmp/primary.
IngestionArgsBuilder backupRun(const TempFolder& tmp, const std::string& card) {
    IngestionArgsBuilder args(card, tmp.file("primary"));
    args.set(kArgWantBackup, "1")
        .set(kArgBackupFolder, tmp.file("backup"))
        .set(kArgConverterPath, standin())
        .set(kArgPreview, "-p0");
    return args;
}

std::string rawBytes(int n) { return "raw sensor data " + std::to_string(n); }

// The stand-in's DNG of raw `n`: a TIFF that carries the raw's bytes at its end.
bool isStandinDngOf(const std::string& bytes, int n) {
    const std::string tail = "DNG-STANDIN\n" + rawBytes(n);
    return bytes.rfind("II*", 0) == 0 && bytes.size() > tail.size() &&
           bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0;
}

void writeRaws(const std::string& card, int count) {
    for (int i = 1; i <= count; ++i) {
        char name[32];
        snprintf(name, sizeof name, "IMG_%04d.CR2", i);
        ASSERT_TRUE(writeCardFile(card, name, rawBytes(i), kShotTime + i));
    }
}

// tmp/card, holding `count` raws from IMG_0001.CR2 on.
std::string cardOfRaws(const TempFolder& tmp, int count) {
    const std::string card = tmp.file("card");
    writeRaws(card, count);
    return card;
}

struct FailureCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    bool unexecutableConverter;
    std::vector<std::string> logParts;   // "@B" stands for the backup root, "@P" for the primary root
    std::vector<std::string> primaryTree;
    int runs;
    const char* olderInPrimary = nullptr;   // a file already in the primary folder
};

std::string expand(std::string text, const TempFolder& tmp) {
    for (const auto& [mark, root] : {std::pair<std::string, std::string>{"@B", tmp.file("backup")},
                                     std::pair<std::string, std::string>{"@P", tmp.file("primary")}}) {
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), root);
    }
    return text;
}

TEST(ConversionTest, EveryConverterFailureFailsTheIngestion) {
    const std::vector<FailureCase> cases = {
        {"bad raw is skipped and counted corrupt",
         {{"FVDNG_BAD", "IMG_0002.CR2"}},
         false,
         {"Error while converting file: \"@B/IMG_0002.CR2\"", "    Raws verified: 2\n", "    Raws corrupt: 1\n",
          "ERROR: One or more image files were corrupt.\n"},
         {"IMG_0001.dng", "IMG_0003.dng"},
         2},
        {"unsupported raw is skipped and counted corrupt",
         {{"FVDNG_UNSUPPORTED", "IMG_0001.CR2"}},
         false,
         {"Not a supported raw file: \"@B/IMG_0001.CR2\"", "    Raws corrupt: 1\n"},
         {"IMG_0002.dng", "IMG_0003.dng"},
         2},
        {"silent non-zero exit",
         {{"FVDNG_EXIT", "3"}},
         false,
         {"\nERROR: Adobe DNG Converter exited with an error (Code 3) converting \"@B/IMG_0001.CR2\"\n",
          "ERROR: DNG Converter error\n"},
         {},
         1},
        {"names a file it was not given",
         {{"FVDNG_UNKNOWN_FILE", "1"}},
         false,
         {"ERROR: DNG Converter reported a file it was not given: \"/nonexistent/folder/NOTGIVEN.CR2\"\n",
          "ERROR: DNG Converter error\n"},
         {},
         1},
        {"succeeds without writing one DNG",
         {{"FVDNG_SKIP", "IMG_0002.CR2"}},
         false,
         {"ERROR: Converted file \"@P/IMG_0002.dng\" does not exist, probably because of conversion error.\n"},
         {"IMG_0001.dng", "IMG_0003.dng"},
         1},
        {"message that cannot be parsed",
         {{"FVDNG_FLOOD", "3000"}, {"FVDNG_EXIT", "4"}},
         false,
         {"\nERROR: xxxxxxxx", "ERROR: DNG Converter error\n"},
         {},
         1},
        {"converter that cannot be run", {}, true, {"ERROR: can't execute DNG Converter\n"}, {}, 0},
        {"a file that is no DNG", {{"FVDNG_TINY", "1"}}, false,
         {"ERROR: the converter's file for \"@B/IMG_0001.CR2\" is not a DNG of it\n",
          "ERROR: the converter's file for \"@B/IMG_0003.CR2\" is not a DNG of it\n",
          "ERROR: Converted file is not a DNG (3 times)\n"},
         {},
         1},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string card = cardOfRaws(tmp, 3);
        auto env = c.env;
        env.emplace_back("FVDNG_LOG", tmp.file("converter.log"));
        ScopedEnvironment scope(env);
        IngestionArgsBuilder args = backupRun(tmp, card);
        if (c.unexecutableConverter) {
            ASSERT_TRUE(writeCardFile(tmp.path(), "not-a-program", "text", kShotTime));
            args.set(kArgConverterPath, tmp.file("not-a-program"));
        }
        if (c.olderInPrimary) {
            ASSERT_TRUE(writeCardFile(tmp.file("primary"), c.olderInPrimary, "older", kShotTime));
        }
        const JobOutcome out = runJob(args.build(), card);

        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(out.errorFlag);
        if (c.olderInPrimary) {
            EXPECT_EQ(readWholeFile(tmp.file("primary/") + c.olderInPrimary), "older");
        }
        EXPECT_FALSE(contains(out.log, "SUCCESS")) << out.log;
        for (const std::string& part : c.logParts) EXPECT_TRUE(contains(out.log, expand(part, tmp))) << part << "\n" << out.log;
        EXPECT_EQ(listTree(tmp.file("primary")), c.primaryTree);
        EXPECT_EQ(static_cast<int>(converterRuns(tmp.file("converter.log")).size()), c.runs);
        // The first copies are never touched by a failing conversion.
        EXPECT_EQ(listTree(tmp.file("backup")),
                  (std::vector<std::string>{"IMG_0001.CR2", "IMG_0002.CR2", "IMG_0003.CR2"}));
    }
}

// A raw that the converter skipped without a word costs that raw alone: every other file of its
// folder and of every later folder gets its primary and post copies.
TEST(ConversionTest, OneClashingOrMissingDngCostsOnlyThatFile) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        bool olderDng;
        const char* logged;   // "@P" stands for the primary root
    };
    const Case cases[] = {
        {"a raw the converter skipped", {{"FVDNG_SKIP", "IMG_0001.CR2"}}, false,
         "Converted file \"@P/CR2/IMG_0001.dng\" does not exist, probably because of conversion error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string card = tmp.file("card");
        ASSERT_TRUE(writeCardFile(card, "IMG_0001.CR2", rawBytes(1), kShotTime));
        ASSERT_TRUE(writeCardFile(card, "IMG_0002.CR2", rawBytes(2), kShotTime));
        ASSERT_TRUE(writeCardFile(card, "IMG_0003.NEF", rawBytes(3), kShotTime));
        ASSERT_TRUE(writeCardFile(card, "IMG_0004.JPG", "jpeg bytes", kShotTime));
        if (c.olderDng) {
            ASSERT_TRUE(writeCardFile(tmp.file("primary"), "CR2/IMG_0001.dng", "older", kShotTime));
        }
        auto env = c.env;
        env.emplace_back("FVDNG_LOG", tmp.file("converter.log"));
        ScopedEnvironment scope(env);
        const JobOutcome out = runJob(backupRun(tmp, card)
                                          .set(kArgFolderFormat, "{@extension}")
                                          .set(kArgWantBackupPost, "1")
                                          .set(kArgBackupFolderPost, tmp.file("post"))
                                          .build(),
                                      card);
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(out.errorFlag);
        EXPECT_FALSE(contains(out.log, "SUCCESS")) << out.log;
        EXPECT_TRUE(contains(out.log, expand(c.logged, tmp))) << out.log;
        const std::vector<std::string> others = {"CR2/IMG_0002.dng", "JPG/IMG_0004.JPG", "NEF/IMG_0003.dng"};
        std::vector<std::string> primary = others;
        if (c.olderDng) primary.insert(primary.begin(), "CR2/IMG_0001.dng");
        EXPECT_EQ(listTree(tmp.file("primary")), primary);
        EXPECT_EQ(listTree(tmp.file("post")), others);
        if (c.olderDng) {
            EXPECT_EQ(readWholeFile(tmp.file("primary/CR2/IMG_0001.dng")), "older");
        }
    }
}

// Hidden entries (files or folders) anywhere under `root`.
std::vector<std::string> hiddenEntries(const std::string& root) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().filename().string().rfind('.', 0) == 0) found.push_back(it->path().string());
    }
    return found;
}

// A DNG converted from a raw and another DNG of that name (the card's own, or
// one already in the primary folder) never contend for the name: the later
// one takes a numbered name, each keeps its picture, and the same card again
// adds nothing.
TEST(ConversionTest, AConvertedRawAndAnotherDngOfItsNameBothKeepTheirPictures) {
    struct Case {
        const char* what;
        bool cardDng;       // the card holds IMG_0001.dng beside IMG_0001.CR2
        bool convertDngs;   // and DNGs are converted too
        bool olderDng;      // the primary folder holds an IMG_0001.dng already
        std::vector<std::string> backup;
        std::vector<std::string> primary;
        const char* convertedAt;
        const char* otherAt;
    };
    const Case cases[] = {
        {"the card's own DNG", true, false, false, {"IMG_0001.CR2", "IMG_0001.dng"},
         {"IMG_0001.dng", "IMG_0001_00001.dng"}, "IMG_0001.dng", "IMG_0001_00001.dng"},
        {"the card's own DNG, converted too", true, true, false, {"IMG_0001.CR2", "IMG_0001.dng"},
         {"IMG_0001.dng", "IMG_0001_00001.dng"}, "IMG_0001.dng", "IMG_0001_00001.dng"},
        {"a DNG already in the primary folder", false, false, true, {"IMG_0001.CR2"},
         {"IMG_0001.dng", "IMG_0001_00001.dng"}, "IMG_0001_00001.dng", "IMG_0001.dng"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string card = tmp.file("card");
        ASSERT_TRUE(writeCardFile(card, "IMG_0001.CR2", rawBytes(1), kShotTime));
        if (c.cardDng) {
            ASSERT_TRUE(writeCardFile(card, "IMG_0001.dng", "the card's own DNG", kShotTime));
        }
        if (c.olderDng) {
            ASSERT_TRUE(writeCardFile(tmp.file("primary"), "IMG_0001.dng", "the card's own DNG", kShotTime));
        }
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first run" : "the same card again");
            const JobOutcome out =
                runJob(backupRun(tmp, card).set(kArgConvertDngs, c.convertDngs ? "1" : "0").build(), card);
            EXPECT_TRUE(out.ok) << out.log;
            EXPECT_TRUE(contains(out.log, "SUCCESSFUL INGESTION")) << out.log;
            EXPECT_EQ(listTree(tmp.file("backup")), c.backup);
            EXPECT_EQ(listTree(tmp.file("primary")), c.primary);
            EXPECT_TRUE(isStandinDngOf(readWholeFile(tmp.file("primary/") + c.convertedAt), 1));
            const std::string other = readWholeFile(tmp.file("primary/") + c.otherAt);
            if (c.convertDngs) {
                const std::string tail = "DNG-STANDIN\nthe card's own DNG";
                EXPECT_EQ(other.substr(other.size() - std::min(other.size(), tail.size())), tail);
            } else {
                EXPECT_EQ(other, "the card's own DNG");
            }
        }
    }
}

// What the converter leaves is judged, not its exit status alone: a folder
// of its own in its working folder is cleared away with it and fails
// nothing; a file that does not read as a DNG, or as the DNG of another raw,
// is no DNG of its raw.
TEST(ConversionTest, TheConvertersWorkingFolderGoesWholeAndOnlyADngIsPublished) {
    struct Case {
        const char* what;
        const char* env;
        bool ok;
        std::vector<std::string> primary;
    };
    const Case cases[] = {
        {"a folder left in the working folder", "FVDNG_SUBFOLDER", true, {"IMG_0001.dng", "IMG_0002.dng"}},
        {"a small file that is no DNG", "FVDNG_TINY", false, {}},
        {"each DNG under the name of the next raw", "FVDNG_SWAP", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string card = cardOfRaws(tmp, 2);
        ScopedEnvironment scope(std::vector<std::pair<std::string, std::string>>{{c.env, "1"}});
        const JobOutcome out = runJob(backupRun(tmp, card).build(), card);
        EXPECT_EQ(out.ok, c.ok) << out.log;
        EXPECT_EQ(listTree(tmp.file("primary")), c.primary);
        EXPECT_EQ(hiddenEntries(tmp.file("primary")), std::vector<std::string>{});
        EXPECT_FALSE(contains(out.log, "rmdir_all")) << out.log;
        EXPECT_EQ(listTree(tmp.file("backup")), (std::vector<std::string>{"IMG_0001.CR2", "IMG_0002.CR2"}));
    }
}

// Two raws share a DNG name (IMG_0001.CR2 beside IMG_0001.NEF, or beside the
// card's own IMG_0001.dng) and the converter fails on the first in a first
// run: the same card again converts it, since the DNG of its name is not its
// own, and gives its DNG a numbered name; a third run adds nothing.
TEST(ConversionTest, ARawIsConvertedAgainUnlessItsOwnDngIsThere) {
    struct Case {
        const char* what;
        const char* other;        // the other file of the raw's stem
        std::string otherBytes;
        const char* otherDngAt;   // where the other file's DNG or copy stands
    };
    const Case cases[] = {
        {"another raw of the stem", "IMG_0001.NEF", rawBytes(2), "IMG_0001.dng"},
        {"the card's own DNG", "IMG_0001.dng", "the card's own DNG", "IMG_0001.dng"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string card = tmp.file("card");
        ASSERT_TRUE(writeCardFile(card, "IMG_0001.CR2", rawBytes(1), kShotTime));
        ASSERT_TRUE(writeCardFile(card, c.other, c.otherBytes, kShotTime));
        {
            ScopedEnvironment failing(std::vector<std::pair<std::string, std::string>>{{"FVDNG_BAD", "IMG_0001.CR2"}});
            const JobOutcome first = runJob(backupRun(tmp, card).build(), card);
            EXPECT_FALSE(first.ok);
            EXPECT_TRUE(contains(first.log, "    Raws corrupt: 1\n")) << first.log;
            EXPECT_EQ(listTree(tmp.file("primary")), std::vector<std::string>{c.otherDngAt});
        }
        ScopedEnvironment logged(std::vector<std::pair<std::string, std::string>>{{"FVDNG_LOG", tmp.file("converter.log")}});
        const JobOutcome again = runJob(backupRun(tmp, card).build(), card);
        EXPECT_TRUE(again.ok) << again.log;
        EXPECT_TRUE(contains(again.log, "    Files skipped because of duplication: 1\n")) << again.log;
        EXPECT_EQ(listTree(tmp.file("primary")), (std::vector<std::string>{"IMG_0001.dng", "IMG_0001_00001.dng"}));
        EXPECT_TRUE(isStandinDngOf(readWholeFile(tmp.file("primary/IMG_0001_00001.dng")), 1));
        const std::string other = readWholeFile(tmp.file("primary/IMG_0001.dng"));
        if (c.otherBytes == rawBytes(2)) {
            EXPECT_TRUE(isStandinDngOf(other, 2));
        } else {
            EXPECT_EQ(other, c.otherBytes);
        }

        const JobOutcome third = runJob(backupRun(tmp, card).build(), card);
        EXPECT_TRUE(third.ok) << third.log;
        EXPECT_TRUE(contains(third.log, "    Files skipped because of duplication: 2\n")) << third.log;
        EXPECT_TRUE(contains(third.log, "\n0 files copied from card")) << third.log;
        EXPECT_EQ(listTree(tmp.file("primary")), (std::vector<std::string>{"IMG_0001.dng", "IMG_0001_00001.dng"}));
        // The second run converted the CR2 alone; the third converted nothing.
        const std::vector<ConverterRun> runs = converterRuns(tmp.file("converter.log"));
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].files, std::vector<std::string>{tmp.file("backup/IMG_0001.CR2")});
    }
}

// A converter may name the raw in another case or behind the folder it read
// it from: that is still the DNG of the raw, published, and found again by
// the next run of the card.
TEST(ConversionTest, ADngNamingItsRawInAnotherCaseOrBehindAFolderIsItsDng) {
    for (const char* form : {"lower", "folder"}) {
        SCOPED_TRACE(form);
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string card = cardOfRaws(tmp, 2);
        ScopedEnvironment scope(
            std::vector<std::pair<std::string, std::string>>{{"FVDNG_ORIGINAL", form}, {"FVDNG_LOG", tmp.file("converter.log")}});
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first run" : "the same card again");
            const JobOutcome out = runJob(backupRun(tmp, card).build(), card);
            EXPECT_TRUE(out.ok) << out.log;
            EXPECT_FALSE(contains(out.log, "not a DNG")) << out.log;
            EXPECT_EQ(listTree(tmp.file("primary")), (std::vector<std::string>{"IMG_0001.dng", "IMG_0002.dng"}));
            EXPECT_TRUE(isStandinDngOf(readWholeFile(tmp.file("primary/IMG_0002.dng")), 2));
        }
        EXPECT_EQ(converterRuns(tmp.file("converter.log")).size(), 1u);
    }
}

// A converter that leaves links (to files elsewhere that may change or go)
// has nothing published: each link is named and the run fails.
TEST(ConversionTest, ALinkTheConverterLeavesIsRefusedAndNamed) {
    for (const char* kind : {"FVDNG_LINK", "FVDNG_HARDLINK"}) {
        SCOPED_TRACE(kind);
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string card = cardOfRaws(tmp, 2);
        ASSERT_EQ(mkdir(tmp.file("elsewhere").c_str(), 0777), 0);
        ScopedEnvironment scope(std::vector<std::pair<std::string, std::string>>{{kind, tmp.file("elsewhere")}});
        const JobOutcome out = runJob(backupRun(tmp, card).build(), card);
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(out.errorFlag);
        EXPECT_FALSE(contains(out.log, "SUCCESS")) << out.log;
        for (const char* raw : {"IMG_0001.CR2", "IMG_0002.CR2"})
            EXPECT_TRUE(contains(out.log, "ERROR: the converter left a link for \"" + tmp.file("backup/") + raw))
                << out.log;
        EXPECT_TRUE(contains(out.log, "ERROR: Converted file is a link (2 times)")) << out.log;
        EXPECT_EQ(listTree(tmp.file("primary")), std::vector<std::string>{});
        EXPECT_EQ(hiddenEntries(tmp.file("primary")), std::vector<std::string>{});
        EXPECT_EQ(listTree(tmp.file("backup")), (std::vector<std::string>{"IMG_0001.CR2", "IMG_0002.CR2"}));
    }
}

// True while a process with this pid runs (a zombie no longer does).
bool processRuns(pid_t pid) {
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    return stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// A converter that leaves a process behind writing to its DNGs: that process
// has ended before the DNGs are looked at, so what is published stays as the
// converter wrote it.
TEST(ConversionTest, WhatTheConverterLeftRunningEndsBeforeItsDngsArePublished) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = cardOfRaws(tmp, 2);
    ScopedEnvironment scope(std::vector<std::pair<std::string, std::string>>{{"FVDNG_CHILD", tmp.file("writer.pid")}});
    const JobOutcome out = runJob(backupRun(tmp, card).build(), card);
    EXPECT_TRUE(out.ok) << out.log;
    const pid_t writer = static_cast<pid_t>(std::atol(readWholeFile(tmp.file("writer.pid")).c_str()));
    ASSERT_GT(writer, 0);
    EXPECT_FALSE(processRuns(writer));
    if (processRuns(writer)) kill(writer, SIGKILL);
    EXPECT_EQ(listTree(tmp.file("primary")), (std::vector<std::string>{"IMG_0001.dng", "IMG_0002.dng"}));
    for (int n = 1; n <= 2; ++n)
        EXPECT_TRUE(isStandinDngOf(readWholeFile(tmp.file("primary/IMG_000" + std::to_string(n) + ".dng")), n));
}

TEST(ConversionTest, BatchesOfAHundredRestartAfterABadRawAndLeakNoDescriptors) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = cardOfRaws(tmp, 250);
    // A descriptor the test holds open without close-on-exec must not reach the child.
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    ScopedEnvironment scope({{"FVDNG_LOG", tmp.file("converter.log")}, {"FVDNG_BAD", "IMG_0010.CR2"}});
    const JobOutcome out =
        runJob(backupRun(tmp, card).set(kArgConverterParams, "-c   -fl  -cr7.1 -dng1.4 -extra").build(), card);
    close(stray);

    EXPECT_FALSE(out.ok);   // a corrupt raw fails the ingestion at its report
    const std::vector<ConverterRun> runs = converterRuns(tmp.file("converter.log"));
    ASSERT_EQ(runs.size(), 4u);
    const size_t sizes[] = {100, 90, 100, 50};
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].files.size(), sizes[i]) << "run " << i;
        EXPECT_EQ(runs[i].fds, " 0 1 2") << "run " << i;
        EXPECT_EQ(runs[i].options, (std::vector<std::string>{"-c", "-fl", "-cr7.1", "-dng1.4", "-p0"}));
        // The DNGs are made in a hidden temporary folder of the primary
        // folder and take their places from there.
        EXPECT_EQ(runs[i].outputFolder.rfind(tmp.file("primary/.fvtmp-"), 0), 0u) << runs[i].outputFolder;
        EXPECT_EQ(runs[i].outputFolder.find('/', tmp.file("primary/").size()), std::string::npos);
    }
    EXPECT_EQ(runs[1].files.front(), tmp.file("backup/IMG_0011.CR2"));
    EXPECT_EQ(runs[3].files.back(), tmp.file("backup/IMG_0250.CR2"));
    EXPECT_TRUE(contains(out.log, "    Raws verified: 249\n    Raws corrupt: 1\n")) << out.log;
    const std::vector<std::string> primary = listTree(tmp.file("primary"));
    EXPECT_EQ(primary.size(), 249u);
    EXPECT_EQ(std::count(primary.begin(), primary.end(), "IMG_0010.dng"), 0);
}

struct ModeCase {
    const char* what;
    std::string converter;   // "@S" for the stand-in
    bool verifyOnly;
    std::vector<std::string> primaryTree;
    const char* announcement;
    const char* convertedLine;
};

TEST(ConversionTest, ConvertVerifyOnlyOrPlainCopy) {
    const std::vector<ModeCase> cases = {
        {"convert", "@S", false, {"IMG_0001.dng", "IMG_0002.dng", "NOTE.JPG"}, "Running Adobe DNG Converter\n\n",
         "    Raws converted to DNGs: 2\n    Files copied without conversion: 1\n"},
        {"verify only", "@S", true, {"IMG_0001.CR2", "IMG_0002.CR2", "NOTE.JPG"},
         "Running Adobe DNG Converter for verification only\n\n",
         "    Raws converted to DNGs: 0\n    Files copied without conversion: 3\n"},
        {"no converter", "none", false, {"IMG_0001.CR2", "IMG_0002.CR2", "NOTE.JPG"}, "Skipping Adobe DNG Converter\n\n",
         "    Raws converted to DNGs: 0\n    Files copied without conversion: 3\n"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string card = cardOfRaws(tmp, 2);
        ASSERT_TRUE(writeCardFile(card, "NOTE.JPG", "jpeg bytes", kShotTime));
        ScopedEnvironment scope({{"FVDNG_LOG", tmp.file("converter.log")}});
        IngestionArgsBuilder args = backupRun(tmp, card);
        args.set(kArgConverterPath, c.converter == "@S" ? standin() : c.converter);
        if (c.verifyOnly) args.set(kArgVerifyOnly, "verifyOnly");
        const JobOutcome out = runJob(args.build(), card);

        ASSERT_TRUE(out.ok) << out.log;
        EXPECT_TRUE(contains(out.log, c.announcement)) << out.log;
        EXPECT_TRUE(contains(out.log, c.convertedLine)) << out.log;
        EXPECT_EQ(listTree(tmp.file("primary")), c.primaryTree);
        const std::vector<ConverterRun> runs = converterRuns(tmp.file("converter.log"));
        if (c.converter == "none") {
            EXPECT_TRUE(runs.empty());
            continue;
        }
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].files, (std::vector<std::string>{tmp.file("backup/IMG_0001.CR2"), tmp.file("backup/IMG_0002.CR2")}));
        if (c.verifyOnly) {
            // The converter wrote into a scratch folder inside the primary
            // folder (the stand-in fails when it cannot), which is gone now.
            EXPECT_EQ(runs[0].outputFolder, tmp.file("primary/.Temp1"));
            struct stat st;
            EXPECT_NE(lstat(tmp.file("primary/.Temp1").c_str(), &st), 0);
            EXPECT_EQ(readWholeFile(tmp.file("primary/IMG_0002.CR2")), rawBytes(2));
            EXPECT_TRUE(contains(out.log, "    Raws verified: 2\n")) << out.log;
        } else {
            EXPECT_TRUE(isStandinDngOf(readWholeFile(tmp.file("primary/IMG_0002.dng")), 2));
        }
    }
}

// The same raw twice on one card under one name (in two of its folders): the
// first file's copy carries the second on. The second stands or fails with
// it: converted, it counts as a duplicate; when the converter fails on the
// raw, the second file is named too.
TEST(ConversionTest, TheSamePictureTwiceOnOneCardStandsOrFailsWithItsFirstCopy) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        bool ok;
    };
    const Case cases[] = {
        {"converted", {}, true},
        {"the converter fails on it", {{"FVDNG_BAD", "IMG_0002.CR2"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MacroFixtureScope macros;
        TempFolder tmp;
        const std::string card = tmp.file("card");
        for (const char* folder : {"100CANON", "101CANON"})
            ASSERT_TRUE(writeCardFile(card, std::string(folder) + "/IMG_0002.CR2", rawBytes(2), kShotTime));
        ScopedEnvironment scope(c.env);
        const JobOutcome out = runJob(backupRun(tmp, card).build(), card);
        EXPECT_EQ(out.ok, c.ok) << out.log;
        EXPECT_EQ(listTree(tmp.file("backup")), std::vector<std::string>{"IMG_0002.CR2"});
        const std::string named = "\nERROR: not under every root; the copy of the same picture made first from this card "
                                  "failed: \"" + card + "/101CANON/IMG_0002.CR2\" --> \"" + tmp.file("backup") +
                                  "/IMG_0002.CR2\"\n";
        if (c.ok) {
            EXPECT_TRUE(contains(out.log, "    Files skipped because of duplication: 1\n")) << out.log;
            EXPECT_EQ(listTree(tmp.file("primary")), std::vector<std::string>{"IMG_0002.dng"});
            EXPECT_EQ(out.status, "Successful ingestion (1 images)");
        } else {
            EXPECT_TRUE(contains(out.log, "Error while converting file: \"" + tmp.file("backup") + "/IMG_0002.CR2\""))
                << out.log;
            EXPECT_TRUE(contains(out.log, named)) << out.log;
            EXPECT_TRUE(contains(out.log, "    Files skipped because of duplication: 0\n")) << out.log;
            EXPECT_TRUE(listTree(tmp.file("primary")).empty());
        }
    }
}

TEST(ConversionTest, BackupRunMakesThreeTreesWithTimesAndSidecars) {
    MacroFixtureScope macros;
    FakeShellHost host;
    TempFolder tmp;
    const std::string card = cardOfRaws(tmp, 2);
    ASSERT_TRUE(writeCardFile(card, "IMG_0003.JPG", "jpeg bytes", kShotTime + 3));
    ASSERT_TRUE(writeCardFile(card, "IMG_0003.xmp", "<x:xmpmeta/>", kShotTime + 3));
    auto control = std::make_shared<Control>();
    const JobOutcome out = runJob(backupRun(tmp, card)
                                      .set(kArgBackupFolder, tmp.file("backup") + "/")
                                      .set(kArgFolderFormat, "{@extension}")
                                      .set(kArgWantBackupPost, "1")
                                      .set(kArgBackupFolderPost, tmp.file("post") + "//")
                                      .build(),
                                  card, control);
    ASSERT_TRUE(out.ok) << out.log;
    EXPECT_TRUE(contains(out.log, "SUCCESSFUL INGESTION")) << out.log;

    EXPECT_EQ(listTree(tmp.file("backup")), (std::vector<std::string>{"CR2/IMG_0001.CR2", "CR2/IMG_0002.CR2",
                                                                      "JPG/IMG_0003.JPG", "JPG/IMG_0003.xmp"}));
    const std::vector<std::string> converted = {"CR2/IMG_0001.dng", "CR2/IMG_0002.dng", "JPG/IMG_0003.JPG",
                                                "JPG/IMG_0003.xmp"};
    EXPECT_EQ(listTree(tmp.file("primary")), converted);
    EXPECT_EQ(listTree(tmp.file("post")), converted);
    for (const char* root : {"primary", "post"}) {
        const std::string base = tmp.file(root);
        EXPECT_TRUE(isStandinDngOf(readWholeFile(base + "/CR2/IMG_0001.dng"), 1)) << root;
        EXPECT_EQ(readWholeFile(base + "/JPG/IMG_0003.xmp"), "<x:xmpmeta/>");
        struct stat st;
        ASSERT_EQ(stat((base + "/CR2/IMG_0002.dng").c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, kShotTime + 2) << root;
    }
    EXPECT_EQ(control->primaryFolders(),
              (std::vector<std::string>{tmp.file("primary/CR2"), tmp.file("primary/JPG")}));
    EXPECT_EQ(out.primary, tmp.file("primary"));
}

// A JPEG whose sidecar went into the file itself has no sidecar left to
// follow it into the primary folder; that is no failure.
TEST(ConversionTest, MergedJpegSidecarIsNotMissedInTheSecondCopy) {
    FakeShellHost host;
    MacroFixtureScope macros;
    sidecarResetCache();
    TempFolder tmp;
    const std::string card = cardOfRaws(tmp, 1);
    const fvtest::Bytes jpeg = fvtest::buildJpeg({});
    ASSERT_TRUE(writeCardFile(card, "IMG_0002.JPG", std::string(jpeg.begin(), jpeg.end()), kShotTime));
    const JobOutcome out =
        runJob(backupRun(tmp, card)
                   .set(kArgSidecarTemplate, std::string(FV_SOURCE_DIR) + "/resources/Ferrovale-IPTC.3.4.xmp")
                   .set(kArgXmpToJpeg, "1")
                   .build(),
               card);
    ASSERT_TRUE(out.ok) << out.log;
    EXPECT_EQ(listTree(tmp.file("backup")), (std::vector<std::string>{"IMG_0001.CR2", "IMG_0001.xmp", "IMG_0002.JPG"}));
    EXPECT_EQ(listTree(tmp.file("primary")), (std::vector<std::string>{"IMG_0001.dng", "IMG_0002.JPG"}));
    EXPECT_EQ(readWholeFile(tmp.file("primary/IMG_0002.JPG")), readWholeFile(tmp.file("backup/IMG_0002.JPG")));
    EXPECT_TRUE(checkjpeg(tmp.file("primary/IMG_0002.JPG").c_str()));
}

TEST(ConversionCancelThreadTest, CancelStopsTheConverterAndFailsTheIngestion) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string card = cardOfRaws(tmp, 2);
    ScopedEnvironment scope({{"FVDNG_LOG", tmp.file("converter.log")}, {"FVDNG_SLEEP", "1"}});
    auto control = std::make_shared<Control>();
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        // Cancel once the converter is running (it logs before it sleeps).
        while (!done && readWholeFile(tmp.file("converter.log")).empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        control->cancel(0);
    });
    const JobOutcome out = runJob(backupRun(tmp, card).build(), card, control);
    done = true;
    canceller.join();

    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.errorFlag);
    EXPECT_TRUE(contains(out.log, "Adobe DNG Converter terminated abnormally (Code 15)\n")) << out.log;
    EXPECT_TRUE(contains(out.log, "ERROR: Stopped\n")) << out.log;
    EXPECT_FALSE(contains(out.log, "SUCCESS"));
    EXPECT_TRUE(listTree(tmp.file("primary")).empty());
}

}  // namespace
