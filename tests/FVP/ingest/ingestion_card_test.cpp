// Whole ingestions of generated cards, run on worker threads the way the
// card-status window starts them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "share/FVP/ingest/ingest.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/card_builder.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/memory_camera.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::IngestionArgsBuilder;
using namespace std::chrono_literals;

using fvtest::contains;

// Polls every 10 ms for at most 3000 turns, about 30 seconds, and returns silently when the time
// runs out. A caller therefore has to check the states or the status itself afterwards, or a hung
// worker would go unnoticed.
void waitUntilDone(const Control& control) {
    for (int i = 0; i < 3000 && !control.areAllStatesExited(); ++i) std::this_thread::sleep_for(10ms);
}

// Gives whole seconds, or -1 when the path can't be read; none of the times set here is -1, so a
// missing copy fails the comparison.
time_t mtimeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

TEST(IngestionCardThreadTest, SingleCardIntoADatedTree) {
    MacroFixtureScope macros;   // TZ=UTC
    TempFolder tmp;
    const std::string card = tmp.file("DCIM");
    const time_t march15 = 1710496800;   // 2024-03-15 10:00:00 UTC
    const time_t march16 = march15 + 86400;
    fvtest::JpegOptions jpegOptions;
    const fvtest::Bytes jpeg = fvtest::buildJpeg(jpegOptions);
    const std::string jpegBytes(jpeg.begin(), jpeg.end());
    ASSERT_TRUE(fvtest::writeCardFile(card, "100CANON/IMG_0001.CR2", "raw one", march15));
    ASSERT_TRUE(fvtest::writeCardFile(card, "100CANON/b.JPG", jpegBytes, march16));
    ASSERT_TRUE(fvtest::writeCardFile(card, "100CANON/A.jpg", jpegBytes, march16));
    ASSERT_TRUE(fvtest::writeCardFile(card, "100CANON/sub/c.cr2", "raw c", march15));
    ASSERT_TRUE(fvtest::writeCardFile(card, "MISC/song.mp3", "la", march15));

    auto control = std::make_shared<Control>();
    control->setStartingNumber(7);
    // Slot 0 is the one card here. The others are marked before the start, so that neither the
    // worker nor the wait below is held up by a slot that will not run.
    for (int slot = 1; slot < kControlSlots; ++slot) control->setState(slot, CONTROL_NOT_TAKING_PART);
    auto ingest = std::make_shared<Ingest>(control, 0, "EOS_DIGITAL");
    // The sequence starts at 7 and has six digits, so A.jpg becomes A_000007.jpg. In the folder
    // format the two numbers pick characters of the date and time by first position and length:
    // 1,4 gives 2024 and 1,8 gives 20240315.
    ingest->setArguments(IngestionArgsBuilder(card, tmp.file("Pictures"))
                             .set(kArgNameFormat, "{@filename}_{@sequence}")
                             .set(kArgFolderFormat, "{@datetime,1,4}/{@datetime,1,8}")
                             .set(kArgWantJpegVerify, "1")
                             .build());
    ingest->setSourceRoot(card.c_str());
    // The order matters: arguments and source root are in place first, then the slot is flagged as
    // started, and the worker thread comes last.
    ASSERT_TRUE(control->prepareStart(0));
    ASSERT_EQ(Ingest::startDetached(ingest), 0);
    waitUntilDone(*control);
    ASSERT_TRUE(control->areAllStatesExited());

    const std::string log = ingest->getWriteLog();
    EXPECT_FALSE(control->getError(0)) << log;
    // Numbers follow the names without regard to case, with the subfolder's file last: A 7, b 8,
    // IMG_0001 9, c 10. The files of the 16th get the lower numbers, so file times do not set the
    // order within this card.
    EXPECT_EQ(fvtest::listTree(tmp.file("Pictures")),
              (std::vector<std::string>{"2024/20240315/IMG_0001_000009.CR2", "2024/20240315/c_000010.cr2",
                                        "2024/20240316/A_000007.jpg", "2024/20240316/b_000008.JPG"}));
    EXPECT_EQ(TempFolder::read(tmp.file("Pictures/2024/20240315/c_000010.cr2")), "raw c");
    EXPECT_EQ(TempFolder::read(tmp.file("Pictures/2024/20240316/b_000008.JPG")), jpegBytes);
    EXPECT_EQ(mtimeOf(tmp.file("Pictures/2024/20240316/A_000007.jpg")), march16);
    EXPECT_EQ(mtimeOf(tmp.file("Pictures/2024/20240315/IMG_0001_000009.CR2")), march15);
    // The five card files add up: two JPEGs verified, two raws copied but not verified, and the
    // mp3 skipped for its extension.
    for (const char* line : {"\n------ EOS_DIGITAL ------\n", "4 files copied from card took 0 min.",
                             "    Files skipped because of extension: 1\n", "    JPEGs verified: 2\n",
                             "    Files copied without error but unverified: 2\n",
                             "\nSUCCESSFUL INGESTION - no errors detected\n"})
        EXPECT_TRUE(contains(log, line)) << line << "\n--- in ---\n" << log;
    EXPECT_EQ(control->getStatus(0), "Successful ingestion (4 images)");
    EXPECT_EQ(control->getTotalImageCount(), 4);
    EXPECT_EQ(control->getStartingNumber(), 11);
    EXPECT_EQ(ingest->getNewestFolder(), tmp.file("Pictures/2024/20240316"));
    EXPECT_EQ(control->primaryFolders(),
              (std::vector<std::string>{tmp.file("Pictures/2024/20240316"), tmp.file("Pictures/2024/20240315")}));
    std::string primary, pre, post;
    ingest->getRoots(primary, pre, post);
    EXPECT_EQ(pre, tmp.file("Pictures"));
}

// Three workers share one control block and one target folder. Numbers must run on from card to
// card in the order of the cards' file times: older 1 to 6, middle 7 to 12, newer 13 to 18. The
// slots are filled in another order, so numbering by slot would fail the test.
TEST(IngestionCardThreadTest, CardsAreNamedOneAfterAnotherOldestFirst) {
    MacroFixtureScope macros;
    TempFolder tmp;
    struct CardSpec {
        const char* name;
        time_t firstTime;
    } cards[] = {{"newer", 1700000500}, {"older", 1700000000}, {"middle", 1700000200}};
    auto control = std::make_shared<Control>();
    std::vector<std::shared_ptr<Ingest>> jobs;
    for (int slot = 0; slot < 3; ++slot) {
        const std::string card = tmp.file(cards[slot].name);
        for (int i = 0; i < 6; ++i) {
            const std::string file = std::string(cards[slot].name) + "_" + std::to_string(i) + ".jpg";
            // The text of each file is its name, and its time is i seconds after the card's first.
            // A card spans 5 seconds and the cards start at least 200 seconds apart, so their
            // times do not overlap.
            ASSERT_TRUE(fvtest::writeCardFile(card, file, file, cards[slot].firstTime + i));
        }
        auto job = std::make_shared<Ingest>(control, slot, cards[slot].name);
        // Takes two characters of the six-digit sequence from the fifth on: 000007 gives 07.
        job->setArguments(IngestionArgsBuilder(card, tmp.file("dest")).set(kArgNameFormat, "{@sequence,5,2}_{@filename}").build());
        job->setSourceRoot(card.c_str());
        jobs.push_back(job);
    }
    control->setMulti(true);
    control->setState(3, CONTROL_NOT_TAKING_PART);   // an unticked card
    for (int slot = 4; slot < kControlSlots; ++slot) control->setState(slot, CONTROL_NOT_TAKING_PART);
    // Every participant is flagged before the first worker runs.
    for (int slot = 0; slot < 3; ++slot) ASSERT_TRUE(control->prepareStart(slot));
    for (int slot = 0; slot < 3; ++slot) ASSERT_EQ(Ingest::startDetached(jobs[static_cast<size_t>(slot)]), 0);
    waitUntilDone(*control);
    ASSERT_TRUE(control->areAllStatesExited());
    for (int slot = 0; slot < 3; ++slot) EXPECT_FALSE(control->getError(slot)) << jobs[static_cast<size_t>(slot)]->getWriteLog();

    std::vector<std::string> expected;
    int number = 1;
    for (const char* name : {"older", "middle", "newer"}) {
        for (int i = 0; i < 6; ++i, ++number) {
            char prefix[8];
            // The leading zero makes text order equal number order; without it, 10_ would sort
            // before 2_.
            snprintf(prefix, sizeof prefix, "%02d_", number);
            expected.push_back(prefix + std::string(name) + "_" + std::to_string(i) + ".jpg");
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fvtest::listTree(tmp.file("dest")), expected);
    EXPECT_EQ(control->getTotalImageCount(), 18);
}

// Slot 0 has an empty card, so what keeps its worker running is the wait for slot 1. A cancel must
// end that wait and be reported in the job log.
TEST(IngestionCardThreadTest, StopEndsAWorkerWaitingForClearance) {
    MacroFixtureScope macros;
    TempFolder tmp;
    tmp.makeFolder("card");
    auto control = std::make_shared<Control>();
    auto job = std::make_shared<Ingest>(control, 0, "card");
    job->setArguments(IngestionArgsBuilder(tmp.file("card"), tmp.file("dest")).build());
    job->setSourceRoot(tmp.file("card").c_str());
    ASSERT_TRUE(control->prepareStart(0));
    ASSERT_TRUE(control->prepareStart(1));   // started but never runs: slot 0 must wait
    for (int slot = 2; slot < kControlSlots; ++slot) control->setState(slot, CONTROL_NOT_TAKING_PART);
    ASSERT_EQ(Ingest::startDetached(job), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(control->getState(0), CONTROL_RUNNING);
    control->cancel(0);
    // This loop looks at slot 0 alone, for up to about 5 seconds, because slot 1 still counts as
    // started and waitUntilDone() would run into its limit.
    for (int i = 0; i < 500 && control->getState(0) != CONTROL_FINISHED; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(control->getState(0), CONTROL_FINISHED);
    EXPECT_TRUE(contains(job->getWriteLog(), "ERROR: Stopped\n"));
    // The window gives up on slot 1 and lets go of the control block; the
    // finished worker holds nothing that dies with it.
    control->abandon(1, "Stopped");
    EXPECT_TRUE(control->areAllStatesExited());
}

}  // namespace

namespace {

// A camera whose reads wait until the test lets them go: a worker stuck on a
// dead device.
class StuckCamera : public MemoryCamera {
public:
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    // Atomic because the test thread polls it while the worker sets it outside the lock.
    std::atomic<bool> entered{false};
    // Reports its arrival before it blocks, so the test can tell a stuck read from one not yet
    // begun. Since released stays true, reads after the release go straight through to the stored
    // pattern.
    int64_t read(uint32_t object, void* buffer, uint64_t count, uint64_t offset) override {
        entered = true;
        std::unique_lock lk(m);
        cv.wait(lk, [this] { return released; });
        return MemoryCamera::read(object, buffer, count, offset);
    }
    void release() {
        {
            // Setting the flag under the lock keeps the wake-up from falling between a reader's
            // check of the flag and its going to sleep, where it would be lost.
            std::lock_guard lk(m);
            released = true;
        }
        cv.notify_all();
    }
};

TEST(IngestionCardThreadTest, AWorkerLeftBehindNeverDisturbsTheNextStart) {
    MacroFixtureScope macros;
    TempFolder tmp;
    auto camera = std::make_shared<StuckCamera>();
    camera->addPatternFile("ptp/STUCK.JPG", 3 * 1024 * 1024);
    x_setCameraAccess(camera);
    StepsOverride override;
    override.steps().cameraFiles = [](const std::string&, std::vector<std::string>& files) {
        files = {"ptp/STUCK.JPG"};
        return true;
    };
    auto control = std::make_shared<Control>();
    for (int slot = 1; slot < kControlSlots; ++slot) control->setState(slot, CONTROL_NOT_TAKING_PART);
    auto job = std::make_shared<Ingest>(control, 0, "camera");
    job->setArguments(IngestionArgsBuilder("Device: cam", tmp.file("dest1")).build());
    job->setSourceRoot("ptp");
    ASSERT_TRUE(control->prepareStart(0));
    ASSERT_EQ(Ingest::startDetached(job), 0);
    // A cancel before the worker is inside read() would test an ordinary stop, so the test first
    // waits for entered, up to about 5 seconds.
    for (int i = 0; i < 500 && !camera->entered; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(camera->entered);

    // Stop: the worker does not come back, so the window gives up on it.
    control->cancel(0);
    // The cancel can't end a read that is blocked in the device; abandon() is what lets the slot
    // count as exited while that thread is still there.
    control->abandon(0, "Stopped");
    EXPECT_TRUE(control->areAllStatesExited());

    // The same slot starts again on a card while the old worker still hangs.
    control->reset();
    for (int slot = 1; slot < kControlSlots; ++slot) control->setState(slot, CONTROL_NOT_TAKING_PART);
    tmp.makeFolder("card");
    ASSERT_TRUE(fvtest::writeCardFile(tmp.file("card"), "a.jpg", "a", 1700000000));
    // The same job object serves both starts, now with new arguments: dest1 belongs to the stuck
    // worker and dest2 to the second one, so their files can be told apart.
    job->setArguments(IngestionArgsBuilder(tmp.file("card"), tmp.file("dest2")).build());
    job->setSourceRoot(tmp.file("card").c_str());
    ASSERT_TRUE(control->prepareStart(0));
    ASSERT_EQ(Ingest::startDetached(job), 0);
    waitUntilDone(*control);
    EXPECT_EQ(control->getStatus(0), "Successful ingestion (1 images)");

    // The old worker wakes, sees it is no longer wanted, and leaves the slot
    // alone; on a loaded machine it may take a while to remove its partial copy.
    camera->release();
    for (int i = 0; i < 500 && !fvtest::listTree(tmp.file("dest1")).empty(); ++i) std::this_thread::sleep_for(10ms);
    // Leaves time for a late write to the slot, which the checks below would then catch; an empty
    // dest1 alone doesn't show that the old worker has ended.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(control->getStatus(0), "Successful ingestion (1 images)");
    EXPECT_FALSE(control->getError(0));
    EXPECT_EQ(control->getState(0), CONTROL_FINISHED);
    EXPECT_TRUE(fvtest::listTree(tmp.file("dest1")).empty());
    // The camera set above would otherwise stay in force for later tests in this process.
    x_setCameraAccess(nullptr);
}

}  // namespace
