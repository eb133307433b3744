// Several slots of one batch ingesting at once into the same roots.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "share/FVP/ingest/ingest.h"
#include "share/FVP/ingest/ingestion_temporary.h"
#include "tests/support/card_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::IngestionArgsBuilder;
using namespace std::chrono_literals;

constexpr int kPictures = 60;

void waitUntilDone(const Control& control) {
    for (int i = 0; i < 6000 && !control.areAllStatesExited(); ++i) std::this_thread::sleep_for(10ms);
}

// The number a report line "<label>: N" gives; -1 when the line is missing.
int reportCount(const std::string& log, const std::string& label) {
    const size_t at = log.find(label + ": ");
    if (at == std::string::npos) return -1;
    return std::atoi(log.c_str() + at + label.size() + 2);
}

// The number of the report line "N files copied from card"; -1 without one.
int copiedCount(const std::string& log) {
    std::smatch found;
    static const std::regex line("([0-9]+) files copied from card");
    return std::regex_search(log, found, line) ? std::stoi(found[1]) : -1;
}

// A card of `count` distinct pictures, one second apart: JPEGs, or with
// `raws` every second one a raw.  Cards of another `camera` hold other
// pictures under the same names, as bodies of one maker write them.
void writeCard(const std::string& card, int count, bool raws, int camera = 0) {
    for (int i = 0; i < count; ++i) {
        const bool raw = raws && i % 2 == 1;
        char name[32];
        snprintf(name, sizeof name, "100CANON/IMG_%04d.%s", i + 1, raw ? "CR2" : "JPG");
        const std::string bytes = raw ? "raw sensor data " + std::to_string(camera) + "/" + std::to_string(i)
                                      : fvtest::jpegBytes(static_cast<uint32_t>(i + 1 + 1000 * camera));
        ASSERT_TRUE(fvtest::writeCardFile(card, name, bytes, 1710496800 + i));
    }
}

struct SlotRun {
    std::vector<std::string> logs;
    std::vector<std::string> statuses;
    std::vector<bool> errors;
    int totalImages = 0;
    bool anyError = false;
};

// The workers of one batch, one per source in slots 0.., started at once.
struct SlotBatch {
    std::shared_ptr<Control> control;
    std::vector<std::shared_ptr<Ingest>> jobs;
};

// With `post`, a post-conversion backup goes there too.
SlotBatch startSlots(const std::vector<std::string>& sources, const std::string& primary, const std::string& backup,
                     bool convert, const char* nameFormat = "{@filename}", const std::string& post = "") {
    SlotBatch batch{std::make_shared<Control>(), {}};
    Control& control = *batch.control;
    control.setMulti(sources.size() > 1);
    for (size_t slot = 0; slot < sources.size(); ++slot) {
        const std::string name = "Slot " + std::to_string(slot);
        auto job = std::make_shared<Ingest>(batch.control, static_cast<int>(slot), name.c_str());
        IngestionArgsBuilder args(sources[slot], primary);
        args.set(kArgNameFormat, nameFormat).set(kArgFolderFormat, "{@datetime,1,8}");
        if (!backup.empty()) args.set(kArgWantBackup, "1").set(kArgBackupFolder, backup);
        if (convert) args.set(kArgConverterPath, std::string(FV_TEST_TOOLS_DIR) + "/dng_converter_standin");
        if (!post.empty()) args.set(kArgWantBackupPost, "1").set(kArgBackupFolderPost, post);
        job->setArguments(args.build());
        job->setSourceRoot(sources[slot].c_str());
        batch.jobs.push_back(job);
    }
    for (int slot = static_cast<int>(sources.size()); slot < kControlSlots; ++slot)
        control.setState(slot, CONTROL_NOT_TAKING_PART);
    for (size_t slot = 0; slot < sources.size(); ++slot) EXPECT_TRUE(control.prepareStart(static_cast<int>(slot)));
    for (const auto& job : batch.jobs) EXPECT_EQ(Ingest::startDetached(job), 0);
    return batch;
}

// Waits for every worker of the batch and keeps what each left.
SlotRun finishSlots(const SlotBatch& batch) {
    const Control& control = *batch.control;
    waitUntilDone(control);
    EXPECT_TRUE(control.areAllStatesExited());
    SlotRun run;
    for (size_t slot = 0; slot < batch.jobs.size(); ++slot) {
        const int index = static_cast<int>(slot);
        run.logs.push_back(batch.jobs[slot]->getWriteLog());
        run.statuses.push_back(control.getStatus(index));
        run.errors.push_back(control.getError(index));
        run.anyError = run.anyError || control.getError(index);
    }
    run.totalImages = control.getTotalImageCount();
    return run;
}

// Starts one worker per source in slots 0.. of one batch and waits for all.
SlotRun runSlots(const std::vector<std::string>& sources, const std::string& primary, const std::string& backup,
                 bool convert, const char* nameFormat = "{@filename}", const std::string& post = "") {
    return finishSlots(startSlots(sources, primary, backup, convert, nameFormat, post));
}

// Every file under `root` with its bytes.
std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const std::string& name : fvtest::listTree(root)) tree[name] = fvtest::readWholeFile(root + "/" + name);
    return tree;
}

TEST(IngestionSlotsThreadTest, APictureRecordedToTwoSlotsIsCopiedOnceUnderEveryRoot) {
    MacroFixtureScope macros;
    struct Case {
        const char* name;
        bool sameFolder;   // one card folder in every slot, or cards holding the same files
        bool backup;
        int slots;
        bool rawsConverted;   // every second picture a raw, converted to DNG under the primary root
    } cases[] = {
        {"two cards", false, false, 2, false},
        {"two cards with backup", false, true, 2, false},
        {"one card twice", true, false, 2, false},
        {"one card twice with backup", true, true, 2, false},
        {"eight cards with backup", false, true, kControlSlots, false},
        {"two cards with backup and conversion", false, true, 2, true},
    };
    for (const Case& c : cases) {
        TempFolder tmp;
        std::vector<std::string> sources;
        for (int slot = 0; slot < c.slots; ++slot) {
            const std::string card = tmp.file("card" + std::to_string(c.sameFolder ? 0 : slot));
            if (slot == 0 || !c.sameFolder) writeCard(card, kPictures, c.rawsConverted);
            sources.push_back(card);
        }
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            const std::string primary = tmp.file("primary" + std::to_string(round));
            const std::string backup = c.backup ? tmp.file("backup" + std::to_string(round)) : std::string();
            const SlotRun run = runSlots(sources, primary, backup, c.rawsConverted);
            EXPECT_FALSE(run.anyError) << run.logs[0] << run.logs[1];
            EXPECT_EQ(fvtest::listTree(primary).size(), static_cast<size_t>(kPictures));
            if (c.backup) {
                EXPECT_EQ(fvtest::listTree(backup).size(), static_cast<size_t>(kPictures));
            }
            // Each picture is copied by one slot and skipped by every other.
            EXPECT_EQ(run.totalImages, kPictures);
            int skipped = 0;
            int copied = 0;
            for (const std::string& log : run.logs) {
                skipped += reportCount(log, "    Files skipped because of duplication");
                copied += copiedCount(log);
            }
            EXPECT_EQ(skipped, kPictures * (c.slots - 1)) << run.logs[0] << run.logs[1];
            EXPECT_EQ(copied, kPictures);
            if (HasFailure()) return;
        }
    }
}

// A batch of three cards converted, then the same batch again with a
// post-conversion root added, or with that root emptied: the root gets
// every second copy the primary holds, the DNGs included, and every slot
// succeeds.  Two of the cards hold the same pictures; the third camera's
// pictures have the same names.  The batch once more adds nothing.
TEST(IngestionSlotsThreadTest, APostConversionRootAddedLaterGetsEveryDngOfTheBatch) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::vector<std::string> cards{tmp.file("card0"), tmp.file("card1"), tmp.file("card2")};
    writeCard(cards[0], kPictures, true);
    writeCard(cards[1], kPictures, true);
    writeCard(cards[2], kPictures, true, 1);
    const std::string primary = tmp.file("primary");
    const std::string backup = tmp.file("backup");
    const std::string post = tmp.file("post");
    const SlotRun converted = runSlots(cards, primary, backup, true);
    ASSERT_FALSE(converted.anyError) << converted.logs[0] << converted.logs[1] << converted.logs[2];
    const std::map<std::string, std::string> secondCopies = treeOf(primary);
    int dngs = 0;
    for (const auto& entry : secondCopies) dngs += fvtest::contains(entry.first, ".dng") ? 1 : 0;
    ASSERT_EQ(dngs, kPictures);   // half of each camera's pictures are raws

    for (const char* what : {"added", "emptied", "once more"}) {
        SCOPED_TRACE(std::string("post-conversion root ") + what);
        if (std::string(what) == "emptied") std::filesystem::remove_all(post);
        const SlotRun run = runSlots(cards, primary, backup, true, "{@filename}", post);
        for (size_t slot = 0; slot < cards.size(); ++slot) {
            EXPECT_FALSE(run.errors[slot]) << run.logs[slot];
            EXPECT_EQ(run.statuses[slot].rfind("Successful ingestion (", 0), 0u) << run.statuses[slot];
            if (std::string(what) == "once more") {
                EXPECT_EQ(copiedCount(run.logs[slot]), 0) << run.logs[slot];
            }
        }
        EXPECT_TRUE(treeOf(primary) == secondCopies);
        const std::map<std::string, std::string> third = treeOf(post);
        EXPECT_EQ(third.size(), secondCopies.size());
        EXPECT_TRUE(third == secondCopies);
        if (HasFailure()) return;
    }
}

// Waits until `ready` holds; false when it never did.
template <typename Ready>
bool waitFor(Ready ready) {
    for (int i = 0; i < 6000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return ready();
}

// True when a slot of the batch has nothing of its own left to do: it
// finished, or it waits on the pictures it left to another card.
bool aSlotIsDoneWithItsOwn(const Control& control, size_t slots) {
    for (size_t slot = 0; slot < slots; ++slot) {
        const int index = static_cast<int>(slot);
        if (control.getState(index) == CONTROL_FINISHED ||
            control.getStatus(index) == "Waiting for the other cards of the batch")
            return true;
    }
    return false;
}

enum class Disturbance { None, StopInConversion, StopInSecondCopies };

// Two cards of a batch hold the same pictures: each picture's first copy is
// made by one slot and skipped by the other, which leaves it to that slot to
// carry on to the primary root. A slot's result speaks for its whole card:
// when the carrying slot fails for a picture (the converter fails on a raw
// both cards hold) or the batch is stopped before the picture stands under
// every root, the slot that skipped it is not successful and names the
// picture. With nothing failing both slots succeed.
TEST(IngestionSlotsThreadTest, ASlotThatLeftAPictureToAnotherSucceedsOnlyWhenItStandsUnderEveryRoot) {
    MacroFixtureScope macros;
    const std::string failedLine =
        "\nERROR: not under every root; another card of this batch copied it first and failed for it: \"";
    const std::string stoppedLine =
        "\nERROR: Stopped before it stood under every root; another card of this batch copied it first: \"";
    struct Case {
        const char* what;
        int pictures;   // on each card; with conversion every second one a raw
        bool convert;
        std::vector<std::pair<std::string, std::string>> converter;
        Disturbance disturbance;
        const char* lost;   // the picture the slot that skipped it names; null when none is lost
        std::string line;   // the start of that line
    } cases[] = {
        {"nothing fails", 6, true, {}, Disturbance::None, nullptr, ""},
        {"the converter fails on the shared raw", 6, true, {{"FVDNG_BAD", "IMG_0002.CR2"}}, Disturbance::None,
         "IMG_0002.CR2", failedLine},
        // One raw: only the slot that carries it runs the converter.
        {"stopped in the conversion", 3, true, {{"FVDNG_SLEEP", "1"}}, Disturbance::StopInConversion, "IMG_0002.CR2",
         stoppedLine},
        {"stopped in the second copies", 6, false, {}, Disturbance::StopInSecondCopies, "IMG_0004.JPG", stoppedLine},
    };
    for (const Case& c : cases) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            TempFolder tmp;
            const std::vector<std::string> cards = {tmp.file("card0"), tmp.file("card1")};
            for (const std::string& card : cards) writeCard(card, c.pictures, c.convert);
            const std::string primary = tmp.file("primary");
            const std::string backup = tmp.file("backup");
            std::vector<std::pair<std::string, std::string>> environment = c.converter;
            environment.emplace_back("FVDNG_LOG", tmp.file("converter.log"));
            ScopedEnvironment converter(environment);
            // The second copy of the picture cannot take its name until the
            // test lets go of it: its slot waits there until the Stop.
            FinalNameReservation held;
            if (c.disturbance == Disturbance::StopInSecondCopies) {
                ASSERT_TRUE(held.reserve(primary + "/20240315/" + c.lost));
            }

            const SlotBatch batch = startSlots(cards, primary, backup, c.convert);
            if (c.disturbance != Disturbance::None) {
                if (c.disturbance == Disturbance::StopInConversion) {
                    EXPECT_TRUE(waitFor([&] { return !fvtest::readWholeFile(tmp.file("converter.log")).empty(); }));
                }
                EXPECT_TRUE(waitFor([&] { return aSlotIsDoneWithItsOwn(*batch.control, cards.size()); }));
                for (int slot = 0; slot < kControlSlots; ++slot) batch.control->cancel(slot);
            }
            const SlotRun run = finishSlots(batch);
            held.release();

            int skipped = 0;
            for (const std::string& log : run.logs) skipped += std::max(0, reportCount(log, "    Files skipped because of duplication"));
            if (!c.lost) {
                for (size_t slot = 0; slot < cards.size(); ++slot) {
                    EXPECT_FALSE(run.errors[slot]) << run.logs[slot];
                    EXPECT_EQ(run.statuses[slot].rfind("Successful ingestion (", 0), 0u) << run.statuses[slot];
                }
                // Each picture is copied by one slot and skipped by the other.
                EXPECT_EQ(skipped, c.pictures);
                EXPECT_EQ(run.totalImages, c.pictures);
                if (HasFailure()) return;
                continue;
            }
            int naming = 0;
            for (size_t slot = 0; slot < cards.size(); ++slot) {
                EXPECT_TRUE(run.errors[slot]) << run.logs[slot];
                EXPECT_EQ(run.statuses[slot].find("Successful"), std::string::npos) << run.statuses[slot];
                if (fvtest::contains(run.logs[slot], c.line + cards[slot] + "/100CANON/" + c.lost + "\" --> \"" +
                                                         backup + "/20240315/" + c.lost + "\"\n"))
                    ++naming;
            }
            // The slot that skipped the picture names it; the one that carried
            // it tells its own failure.
            EXPECT_EQ(naming, 1) << run.logs[0] << run.logs[1];
            if (c.disturbance == Disturbance::None) {
                // The raw without its DNG counts as neither copied nor a duplicate.
                EXPECT_EQ(skipped, c.pictures - 1) << run.logs[0] << run.logs[1];
                EXPECT_EQ(fvtest::listTree(primary).size(), static_cast<size_t>(c.pictures - 1));
            } else {
                for (const std::string& status : run.statuses)
                    EXPECT_NE(status.find("Stopped"), std::string::npos) << status;
            }
            if (HasFailure()) return;
        }
    }
}

// What a copy under a root holds of a card picture: the file's bytes, or
// for the converter stand-in's DNG the raw's bytes it carries.
std::string pictureOf(const std::string& bytes) {
    static const std::string kMark = "DNG-STANDIN\n";
    const size_t mark = bytes.rfind(kMark);
    if (bytes.rfind("II*", 0) == 0 && mark != std::string::npos) return bytes.substr(mark + kMark.size());
    return bytes;
}

// Every copy under `root`, by the picture it holds.
std::map<std::string, std::vector<std::string>> copiesByPicture(const std::string& root) {
    std::map<std::string, std::vector<std::string>> copies;
    for (const std::string& relative : fvtest::listTree(root))
        copies[pictureOf(fvtest::readWholeFile(root + "/" + relative))].push_back(relative);
    return copies;
}

// Several bodies of one maker each write IMG_0001 ...: cards of one batch
// hold different pictures under the same names.  Slots that clash over a name
// give each picture one copy under a numbered name of its own (never a
// numbered name numbered again), and the same cards again add nothing.
// Another program (on another machine sharing the disk) puts this very
// picture under the name a slot chose for it, just before the slot's copy
// would stand there.  What stands there is no copy of this batch's: the
// other slot of the batch that meets it carries it on itself, and both
// succeed.
TEST(IngestionSlotsThreadTest, APictureAnotherProgramCopiedFirstIsLeftToNoSlot) {
    MacroFixtureScope macros;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempFolder tmp;
        const std::vector<std::string> cards = {tmp.file("card0"), tmp.file("card1")};
        for (const std::string& card : cards) writeCard(card, 4, false);
        const std::string backup = tmp.file("backup");
        const std::string taken = backup + "/20240315/IMG_0001.JPG";
        std::atomic<bool> done{false};
        setPublishRaceForTests([&](const std::string& target) {
            if (target != taken || done.exchange(true)) return;
            // Published whole, as a careful program does: a file seen half
            // written would be another picture.
            EXPECT_TRUE(fvtest::writeCardFile(backup + "/20240315", ".taking.JPG",
                                              fvtest::readWholeFile(cards[0] + "/100CANON/IMG_0001.JPG"), 1710496800));
            EXPECT_EQ(rename((backup + "/20240315/.taking.JPG").c_str(), taken.c_str()), 0);
            // The other slot meets it meanwhile.
            std::this_thread::sleep_for(200ms);
        });
        const SlotRun run = runSlots(cards, tmp.file("primary"), backup, false);
        setPublishRaceForTests({});
        EXPECT_TRUE(done.load());
        for (size_t slot = 0; slot < cards.size(); ++slot) {
            EXPECT_FALSE(run.errors[slot]) << run.logs[slot];
            EXPECT_EQ(run.statuses[slot].rfind("Successful ingestion (", 0), 0u) << run.statuses[slot];
        }
        EXPECT_EQ(fvtest::listTree(tmp.file("primary")).size(), 4u);
        EXPECT_EQ(fvtest::listTree(backup).size(), 4u);
        if (HasFailure()) return;
    }
}

TEST(IngestionSlotsThreadTest, DifferentPicturesUnderOneNameGetOneCopyEachAndTheSameCardsAgainAddNothing) {
    MacroFixtureScope macros;
    constexpr int kNamed = 12;   // pictures per card
    struct Case {
        const char* name;
        int slots;
        bool backup;
        bool rawsConverted;
        int batches;
        const char* nameFormat = "{@filename}";
        bool olderCopies = false;   // the backup root holds other pictures under the same names
    } cases[] = {
        {"three cards", 3, false, false, 25},
        {"three cards with backup", 3, true, false, 25},
        {"eight cards", kControlSlots, false, false, 12},
        {"eight cards with backup", kControlSlots, true, false, 12},
        {"three cards with backup and conversion", 3, true, true, 10},
        // Every picture of a day takes one name: names clash within each
        // card as much as between the cards.
        {"three cards, one name a day", 3, false, false, 3, "{@datetime,1,8}"},
        {"three cards with a backup root that holds older copies", 3, true, false, 3, "{@filename}", true},
    };
    static const std::regex numberedTwice("_[0-9]{5}_[0-9]{5}");
    for (const Case& c : cases) {
        TempFolder tmp;
        std::vector<std::string> sources;
        std::vector<std::string> pictures;
        for (int slot = 0; slot < c.slots; ++slot) {
            const std::string card = tmp.file("card" + std::to_string(slot));
            writeCard(card, kNamed, c.rawsConverted, slot);
            sources.push_back(card);
            for (const std::string& relative : fvtest::listTree(card))
                pictures.push_back(fvtest::readWholeFile(card + "/" + relative));
        }
        const size_t total = pictures.size();
        for (int batch = 0; batch < c.batches; ++batch) {
            SCOPED_TRACE(std::string(c.name) + ", batch " + std::to_string(batch));
            const std::string primary = tmp.file("primary" + std::to_string(batch));
            const std::string backup = c.backup ? tmp.file("backup" + std::to_string(batch)) : std::string();
            std::vector<std::string> older;
            if (c.olderCopies) {
                for (int i = 1; i <= kNamed; ++i) {
                    char name[40];
                    snprintf(name, sizeof name, "20240315/IMG_%04d.JPG", i);
                    older.push_back(fvtest::jpegBytes(static_cast<uint32_t>(50000 + i)));
                    ASSERT_TRUE(fvtest::writeCardFile(backup, name, older.back(), 1700000000 + i));
                }
            }
            const SlotRun run = runSlots(sources, primary, backup, c.rawsConverted, c.nameFormat);
            EXPECT_FALSE(run.anyError) << run.logs[0];
            EXPECT_EQ(run.totalImages, static_cast<int>(total));
            std::vector<std::string> roots = {primary};
            if (c.backup) roots.push_back(backup);
            std::map<std::string, std::vector<std::string>> before;
            for (const std::string& root : roots) {
                const std::vector<std::string> tree = fvtest::listTree(root);
                EXPECT_EQ(tree.size(), total + (root == backup ? older.size() : 0)) << root;
                for (const std::string& relative : tree)
                    EXPECT_FALSE(std::regex_search(relative, numberedTwice)) << root << "/" << relative;
                const auto copies = copiesByPicture(root);
                for (const std::string& picture : pictures) {
                    const auto found = copies.find(picture);
                    EXPECT_EQ(found == copies.end() ? 0u : found->second.size(), 1u) << root;
                }
                before[root] = tree;
            }
            for (const std::string& picture : older) {
                const auto copies = copiesByPicture(backup);
                const auto found = copies.find(picture);
                EXPECT_EQ(found == copies.end() ? 0u : found->second.size(), 1u) << "an older copy";
            }
            const SlotRun again = runSlots(sources, primary, backup, c.rawsConverted, c.nameFormat);
            EXPECT_FALSE(again.anyError) << again.logs[0];
            EXPECT_EQ(again.totalImages, 0);
            int copied = 0;
            for (const std::string& log : again.logs) copied += copiedCount(log);
            EXPECT_EQ(copied, 0);
            for (const std::string& root : roots) EXPECT_EQ(fvtest::listTree(root), before[root]) << root;
            if (HasFailure()) return;
        }
    }
}

}  // namespace
