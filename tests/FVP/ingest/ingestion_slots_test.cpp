// Several slots of one batch ingesting at once into the same roots.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "share/FVP/ingest/ingest.h"
#include "tests/support/card_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"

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
// `raws` every second one a raw.
void writeCard(const std::string& card, int count, bool raws) {
    for (int i = 0; i < count; ++i) {
        const bool raw = raws && i % 2 == 1;
        char name[32];
        snprintf(name, sizeof name, "100CANON/IMG_%04d.%s", i + 1, raw ? "CR2" : "JPG");
        const std::string bytes =
            raw ? "raw sensor data " + std::to_string(i) : fvtest::jpegBytes(static_cast<uint32_t>(i + 1));
        ASSERT_TRUE(fvtest::writeCardFile(card, name, bytes, 1710496800 + i));
    }
}

struct SlotRun {
    std::vector<std::string> logs;
    int totalImages = 0;
    bool anyError = false;
};

// Starts one worker per source in slots 0.. of one batch and waits for all.
SlotRun runSlots(const std::vector<std::string>& sources, const std::string& primary, const std::string& backup,
                 bool convert) {
    auto control = std::make_shared<Control>();
    control->setMulti(sources.size() > 1);
    std::vector<std::shared_ptr<Ingest>> jobs;
    for (size_t slot = 0; slot < sources.size(); ++slot) {
        const std::string name = "Slot " + std::to_string(slot);
        auto job = std::make_shared<Ingest>(control, static_cast<int>(slot), name.c_str());
        IngestionArgsBuilder args(sources[slot], primary);
        args.set(kArgNameFormat, "{@filename}").set(kArgFolderFormat, "{@datetime,1,8}");
        if (!backup.empty()) args.set(kArgWantBackup, "1").set(kArgBackupFolder, backup);
        if (convert) args.set(kArgConverterPath, std::string(FV_TEST_TOOLS_DIR) + "/dng_converter_standin");
        job->setArguments(args.build());
        job->setSourceRoot(sources[slot].c_str());
        jobs.push_back(job);
    }
    for (int slot = static_cast<int>(sources.size()); slot < kControlSlots; ++slot)
        control->setState(slot, CONTROL_NOT_TAKING_PART);
    for (size_t slot = 0; slot < sources.size(); ++slot) EXPECT_TRUE(control->prepareStart(static_cast<int>(slot)));
    for (const auto& job : jobs) EXPECT_EQ(Ingest::startDetached(job), 0);
    waitUntilDone(*control);
    EXPECT_TRUE(control->areAllStatesExited());
    SlotRun run;
    for (size_t slot = 0; slot < sources.size(); ++slot) {
        run.logs.push_back(jobs[slot]->getWriteLog());
        run.anyError = run.anyError || control->getError(static_cast<int>(slot));
    }
    run.totalImages = control->getTotalImageCount();
    return run;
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

}  // namespace
