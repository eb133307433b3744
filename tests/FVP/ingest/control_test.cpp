/*
 * Exercises one Control object from several threads the way the workers of a window use it, then
 * its slot table, number ranges and folder lists from one thread. A slot is prepared with
 * prepareStart, set running, waits in rounds for clearance, releases it and ends as finished.
 * Clearance goes to one slot at a time and waits until the prepared slots have registered or
 * dropped out, so the thread tests prepare their slots before they start a worker. In the
 * carried-picture tests a slot claims pictures under its current generation, ends its carrying,
 * and then another slot can hear how each picture ended. Results written by a thread are read
 * after its join, or are atomic.
 */
#include "share/FVP/ingest/control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Contender {
    int slot;
    int64_t firstImageTime;
    // Such a contender is prepared and set running but goes straight to finished without ever
    // asking for clearance, so it must be missing from the expected order.
    bool failsBeforeRegistering = false;
};

struct ClearanceCase {
    const char* what;
    // Their order here is the order the threads are started in, which must not influence the order
    // of the grants.
    std::vector<Contender> contenders;
    std::vector<int> notTakingPart;   // listed slots the window did not start
    std::vector<int> expectedOrder;
};

// Runs every contender on a thread of its own the way a worker does: wait in
// rounds until granted, hold clearance briefly, release, finish.
std::vector<int> runClearance(Control& control, const ClearanceCase& c) {
    // The slots that are out are marked before anyone waits, so no contender can be held up by one
    // of them.
    for (int slot : c.notTakingPart) control.setState(slot, CONTROL_NOT_TAKING_PART);
    // Every contender is prepared before the first thread exists. Otherwise an early thread could
    // find itself the sole participant and be granted at once: slot 5 with time 100 could go ahead
    // of slot 2 with the same time.
    for (const Contender& k : c.contenders) EXPECT_TRUE(control.prepareStart(k.slot));
    std::mutex orderMutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (const Contender& k : c.contenders) {
        // The contender is copied into the thread; the control, the mutex and the list are shared
        // by reference, which holds because the threads are joined before this function returns.
        threads.emplace_back([&control, &orderMutex, &order, k] {
            control.setState(k.slot, CONTROL_RUNNING);
            if (!k.failsBeforeRegistering) {
                // False means either that the 20 ms round ran out or that the slot was cancelled,
                // so the loop has to ask which one before it tries again.
                while (!control.waitForClearanceAndLock(k.slot, k.firstImageTime, 20ms)) {
                    if (control.isCancelled(k.slot)) break;
                }
                // The loop also ends through the break, in which case the slot holds no clearance
                // and must neither be listed nor release anything.
                if (!control.isCancelled(k.slot)) {
                    {
                        std::lock_guard lk(orderMutex);
                        // Listed while clearance is still held, so the next slot cannot get its
                        // entry in first and the list shows the true order of the grants.
                        order.push_back(k.slot);
                    }
                    std::this_thread::sleep_for(5ms);
                    control.clearanceUnlock(k.slot);
                }
            }
            // Reached on every path. For a contender that never registered, this is the step that
            // lets the others stop waiting for it.
            control.setState(k.slot, CONTROL_FINISHED);
        });
    }
    for (auto& t : threads) t.join();
    return order;
}

// Lowest time first, then lowest slot: times 100, 100 and 200 in slots 5, 2 and 1 give 2, 5, 1.
// The signed case tells wrong widths apart: cut to 32 bits its times would be 0, -5, 0 and -1 and
// give 1, 3, 0, 2, while unsigned comparison would put slot 1 last.
TEST(ClearanceThreadTest, GrantsInOrderOfFirstImageTime) {
    const ClearanceCase cases[] = {
        {"equal times go to the lower slot", {{5, 100}, {2, 100}, {1, 200}}, {}, {2, 5, 1}},
        {"an unticked card does not hold the others up", {{0, 30}, {2, 10}}, {1}, {2, 0}},
        {"a participant failing before it registers does not block",
         {{0, 50, true}, {1, 10}, {3, 5}}, {}, {3, 1}},
        {"times compare as signed 64-bit numbers",
         {{0, 0}, {1, -5}, {2, int64_t{5} << 32}, {3, (int64_t{5} << 32) - 1}}, {}, {1, 0, 3, 2}},
        {"a single source is served at once", {{0, 0}}, {1, 2, 3, 4, 5, 6, 7}, {0}},
    };
    for (const ClearanceCase& c : cases) {
        SCOPED_TRACE(c.what);
        Control control;
        std::vector<int> order;
        std::thread runner([&] { order = runClearance(control, c); });
        runner.join();
        EXPECT_EQ(order, c.expectedOrder);
        // -1 stands for no holder: the last slot served has given clearance back.
        EXPECT_EQ(control.clearanceHolder(), -1);
    }
}

TEST(ClearanceThreadTest, SlotStartedAgainTakesPartAfresh) {
    // Both runs share this control with no reset between them. Slot 0 stays finished from the
    // first run and is not prepared again, so it must not hold up slot 1 in the second.
    Control control;
    std::vector<int> first = runClearance(control, {"first batch", {{0, 10}, {1, 20}}, {}, {}});
    EXPECT_EQ(first, (std::vector<int>{0, 1}));
    // A per-card Start of slot 1 later in the same window: its old, served
    // record must not keep it from clearance.
    std::vector<int> again = runClearance(control, {"slot 1 again", {{1, 99}}, {}, {}});
    EXPECT_EQ(again, (std::vector<int>{1}));
}

TEST(ClearanceThreadTest, CancelEndsAWaitPromptly) {
    Control control;
    ASSERT_TRUE(control.prepareStart(0));
    ASSERT_TRUE(control.prepareStart(1));   // never registers: slot 0 cannot be served
    control.setState(0, CONTROL_RUNNING);
    std::atomic<bool> granted{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // One long wait: only the cancel can end it early.
        granted = control.waitForClearanceAndLock(0, 1, 60s);
        done = true;
    });
    // Gives the worker time to enter its wait, so that the cancel meets a thread that is already
    // blocked.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(done);
    control.cancel(0);
    // Returns early if the cancel woke the worker; otherwise the join would last until the 60 s
    // wait ran out.
    worker.join();
    EXPECT_FALSE(granted);
    EXPECT_EQ(control.clearanceHolder(), -1);
}

TEST(ClearanceThreadTest, FailedThreadCreationLeavesTheParticipants) {
    Control control;
    ASSERT_TRUE(control.prepareStart(0));
    ASSERT_TRUE(control.prepareStart(1));
    std::atomic<bool> granted{false};
    std::thread worker([&] {
        control.setState(0, CONTROL_RUNNING);
        // Each 10 ms round fails as long as slot 1 is prepared but has neither registered nor
        // dropped out.
        while (!control.waitForClearanceAndLock(0, 5, 10ms)) {
        }
        granted = true;
        control.clearanceUnlock(0);
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(granted);   // slot 1 still counts as a participant
    // Takes slot 1 out of the participants and back to idle, after which slot 0 is the one left to
    // serve and its loop can end.
    control.startFailed(1);
    worker.join();
    EXPECT_TRUE(granted);
    EXPECT_EQ(control.getState(1), CONTROL_IDLE);
}

TEST(ClearanceThreadTest, AbandonedHolderReleasesClearance) {
    Control control;
    ASSERT_TRUE(control.prepareStart(0));
    ASSERT_TRUE(control.prepareStart(1));
    control.setState(0, CONTROL_RUNNING);
    control.setState(1, CONTROL_RUNNING);
    // Tried before the other thread exists, so slot 1 cannot have registered and the refusal does
    // not depend on timing.
    ASSERT_FALSE(control.waitForClearanceAndLock(0, 1, 1ms));   // slot 1 not registered yet
    std::thread other([&] {
        while (!control.waitForClearanceAndLock(1, 2, 10ms)) {
        }
        control.clearanceUnlock(1);
        control.setState(1, CONTROL_FINISHED);
    });
    // Slot 0 has the earlier time, 1 against 2, so it is served first and slot 1 keeps going round
    // its loop until clearance is freed.
    while (!control.waitForClearanceAndLock(0, 1, 10ms)) {
    }
    // Slot 0 holds clearance and hangs; the window gives up on it.
    control.abandon(0, "Stopped");
    // The other thread ends only after slot 1 was granted clearance, so this join returning shows
    // that the abandoned slot gave it up.
    other.join();
    EXPECT_EQ(control.getState(0), CONTROL_FINISHED);
    EXPECT_TRUE(control.getError(0));
    // The late worker's own release must not free someone else's clearance.
    control.clearanceUnlock(0);
    EXPECT_EQ(control.clearanceHolder(), -1);
}

// Two slots that each carry pictures the other skipped settle their own
// before they wait: neither waits on the other for ever, and each hears how
// every picture it left ended.
TEST(CarriedPicturesThreadTest, SlotsThatCarryEachOthersPicturesNeverWaitOnEachOther) {
    // Repeated because the two threads may interleave differently in each round.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        Control control;
        for (int slot : {0, 1}) {
            ASSERT_TRUE(control.prepareStart(slot));
            control.setState(slot, CONTROL_RUNNING);
        }
        const uint64_t first = control.generation(0), second = control.generation(1);
        // The claims are made before either thread starts, so no slot can ask about a picture that
        // its carrier has yet to claim.
        control.carryFirstCopy(0, first, "/b/a.JPG");
        control.carryFirstCopy(0, first, "/b/a.CR2");
        control.carryFirstCopy(1, second, "/b/b.JPG");
        // Starts as a value other than the expected one, so the check fails if no answer is
        // stored.
        CarriedOutcome heardByFirst = CarriedOutcome::Failed;
        std::vector<CarriedOutcome> heardBySecond;
        std::thread one([&] {
            // The list names the pictures that stand, and the outcome applies to the claimed ones
            // left out: a.JPG is heard as Standing, a.CR2 as Failed. Ending its own carrying
            // before waiting is what keeps the two slots from blocking each other.
            control.endCarrying(0, first, {"/b/a.JPG"}, CarriedOutcome::Failed);
            heardByFirst = control.awaitCarried(0, first, "/b/b.JPG");
        });
        std::thread two([&] {
            control.endCarrying(1, second, {}, CarriedOutcome::Stopped);
            for (const char* path : {"/b/a.JPG", "/b/a.CR2"}) heardBySecond.push_back(control.awaitCarried(1, second, path));
        });
        one.join();
        two.join();
        EXPECT_EQ(heardByFirst, CarriedOutcome::Stopped);
        EXPECT_EQ(heardBySecond, (std::vector<CarriedOutcome>{CarriedOutcome::Standing, CarriedOutcome::Failed}));
    }
}

// A wait on a picture another slot carries ends whatever becomes of that
// slot: given up on after a Stop, started again, never claiming it, or the
// waiting slot itself stopped.
TEST(CarriedPicturesThreadTest, AWaitEndsWhateverBecomesOfTheCarryingSlot) {
    struct Case {
        const char* what;
        bool claimed;
        // What happens to the carrier, or to the waiter, around the wait. Null selects the restart
        // that is played out before the waiter starts.
        void (*end)(Control& control);
        CarriedOutcome heard;
    };
    const Case cases[] = {
        {"the carrier is given up on", true, [](Control& c) { c.abandon(1, "Stopped"); }, CarriedOutcome::Stopped},
        // Started again before the wait: the waiter may not see the moment
        // between its end and its new start, when it ended without a word.
        {"the carrier's slot starts again", true, nullptr, CarriedOutcome::Stopped},
        {"the carrier finishes without a word", true, [](Control& c) { c.setState(1, CONTROL_FINISHED); },
         CarriedOutcome::Failed},
        {"no slot claims it", false, [](Control& c) { c.endCarrying(1, c.generation(1), {}, CarriedOutcome::Failed); },
         CarriedOutcome::Failed},
        {"the waiting slot is stopped", true, [](Control& c) { c.cancel(0); }, CarriedOutcome::WaiterStopped},
        {"the carrier settles it", true,
         [](Control& c) { c.endCarrying(1, c.generation(1), {"/b/x.JPG"}, CarriedOutcome::Failed); },
         CarriedOutcome::Standing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Control control;
        for (int slot : {0, 1}) {
            ASSERT_TRUE(control.prepareStart(slot));
            control.setState(slot, CONTROL_RUNNING);
        }
        if (c.claimed) control.carryFirstCopy(1, control.generation(1), "/b/x.JPG");
        control.endCarrying(0, control.generation(0), {}, CarriedOutcome::Failed);
        // The carrier finishes with its claim unsettled and is prepared again, all before the
        // wait. The waiter must hear Stopped here, whereas a carrier that merely finishes is heard
        // as Failed.
        if (!c.end) {
            control.setState(1, CONTROL_FINISHED);
            ASSERT_TRUE(control.prepareStart(1));
        }
        CarriedOutcome heard = CarriedOutcome::Standing;
        std::thread waiter([&] { heard = control.awaitCarried(0, control.generation(0), "/b/x.JPG"); });
        // Runs alongside the waiter, so it may come before or after the wait begins; the answer
        // must be the same both ways.
        if (c.end) c.end(control);
        waiter.join();
        EXPECT_EQ(heard, c.heard);
    }
}

// A settled answer reaches a slot that was stopped meanwhile; a new batch
// forgets the last one's pictures, and hears nothing of its workers.
TEST(CarriedPicturesThreadTest, ASettledAnswerOutlivesAStopAndNotABatch) {
    Control control;
    for (int slot : {0, 1}) {
        ASSERT_TRUE(control.prepareStart(slot));
        control.setState(slot, CONTROL_RUNNING);
    }
    control.carryFirstCopy(1, control.generation(1), "/b/x.JPG");
    control.endCarrying(1, control.generation(1), {"/b/x.JPG"}, CarriedOutcome::Stopped);
    // The picture was settled before this stop, so the answer is still given. In the test above
    // the stop meets an unsettled picture and the waiter hears WaiterStopped.
    control.cancel(0);
    EXPECT_EQ(control.awaitCarried(0, control.generation(0), "/b/x.JPG"), CarriedOutcome::Standing);
    // Taken before the reset, as a worker of the old batch would still hold it.
    const uint64_t lastBatch = control.generation(1);
    control.reset();
    for (int slot : {0, 1}) ASSERT_TRUE(control.prepareStart(slot));
    // A worker of the last batch, given up on, still copying: its claim is not heard.
    control.carryFirstCopy(1, lastBatch, "/b/x.JPG");
    // Were this heard, the wait below would answer Standing, since the picture is in the list of
    // those that stand.
    control.endCarrying(1, lastBatch, {"/b/x.JPG"}, CarriedOutcome::Stopped);
    // The slot's current worker carried nothing of it.
    control.endCarrying(1, control.generation(1), {}, CarriedOutcome::Stopped);
    // Nobody claimed the picture in this batch, so the answer is Failed and not the Stopped that
    // slot 1 just ended with.
    EXPECT_EQ(control.awaitCarried(0, control.generation(0), "/b/x.JPG"), CarriedOutcome::Failed);
}

TEST(ControlTest, SlotNumbersOutsideTheTableAreIgnored) {
    Control control;
    // -1 and 8 lie directly on either side of the valid slots 0 to 7, where an off-by-one check
    // would show.
    for (int slot : {-1, 8, 9, 1000}) {
        SCOPED_TRACE(slot);
        control.setState(slot, CONTROL_RUNNING);
        control.setStatus(slot, "x");
        control.setError(slot, true);
        control.cancel(slot);
        control.setImageCount(slot, 5);
        control.setVolume(slot, "CARD");
        EXPECT_EQ(control.getState(slot), CONTROL_IDLE);
        EXPECT_FALSE(control.getError(slot));
        EXPECT_FALSE(control.isCancelled(slot));
        // Differs from the "[none]" of a valid slot whose volume was not set.
        EXPECT_EQ(control.getVolume(slot), "[volume unknown]");
        EXPECT_FALSE(control.prepareStart(slot));
        EXPECT_FALSE(control.waitForClearanceAndLock(slot, 0, std::chrono::milliseconds(1)));
    }
    // Four slot numbers were given 5 images each; a total of 20 would mean they had been counted.
    EXPECT_EQ(control.getTotalImageCount(), 0);
    for (int slot = 0; slot < kControlSlots; ++slot) EXPECT_EQ(control.getState(slot), CONTROL_IDLE);
}

TEST(ControlTest, ResetKeepsRunValuesAndClearsSlots) {
    Control control;
    EXPECT_EQ(control.getVolume(3), "[none]");
    control.setVolume(3, "EOS_DIGITAL");
    control.setStartingNumber(41);
    control.setStatus(2, "busy");
    control.setState(2, CONTROL_FINISHED);
    control.setError(2, true);
    control.setImageCount(2, 7);
    control.cancel(2);
    EXPECT_EQ(control.getNextAutoIncr(), 1);
    EXPECT_EQ(control.getNextAutoIncr(), 2);
    control.setupNumberRangeParams(5);
    control.addToRange("/p/00000-00000", "12");

    control.reset();
    for (int slot = 0; slot < kControlSlots; ++slot) {
        EXPECT_EQ(control.getStatus(slot), "Ready");
        EXPECT_FALSE(control.getError(slot));
        EXPECT_FALSE(control.isCancelled(slot));
    }
    // Slot 2 was finished before the reset; the slots now wait for a new start, which does not
    // count as exited.
    EXPECT_FALSE(control.areAllStatesExited());
    EXPECT_EQ(control.getTotalImageCount(), 0);
    EXPECT_EQ(control.getVolume(3), "EOS_DIGITAL");
    // Hands out the number as it stood before the increment, so the 41 set before the reset comes
    // back unchanged.
    EXPECT_EQ(control.getAndIncrementStartingNumber(), 41);
    EXPECT_EQ(control.getNextAutoIncr(), 3);   // the run counter spans batches
    EXPECT_TRUE(control.ranges().empty());
    // -1 is the answer while no range is recorded.
    EXPECT_EQ(control.rangeLowest(), -1);
    // The form is chosen afresh for the next batch.
    control.setupNumberRangeParams(6);
    EXPECT_STREQ(control.getNumberRangeParams().placeholder, "000000-000000");
}

TEST(ControlTest, StatusIsCutAndCopiedOutBounded) {
    Control control;
    const std::string longText(700, 'x');
    control.setStatus(0, longText.c_str());
    // One byte of the size goes to the terminating null.
    EXPECT_EQ(control.getStatus(0).size(), kControlStatusSize - 1);
    // A multi-byte character is never split by the cut.
    std::string accented(497, 'a');
    accented += "\xC3\xA9\xC3\xA9";
    control.setStatus(1, accented.c_str());
    // 497 letters and the first two-byte character make 499 bytes. The second character would
    // reach byte 501, so it is dropped whole.
    EXPECT_EQ(control.getStatus(1), std::string(497, 'a') + "\xC3\xA9");
    char small[6];
    // Six bytes hold five characters and the terminating null.
    control.getStatus(0, small, sizeof small);
    EXPECT_STREQ(small, "xxxxx");
}

TEST(ControlTest, AllStatesExitedOnlyWhenEverySlotIsDoneOrOut) {
    Control control;
    for (int slot = 0; slot < kControlSlots; ++slot) control.setState(slot, CONTROL_NOT_TAKING_PART);
    EXPECT_TRUE(control.areAllStatesExited());
    for (CONTROL_STATE busy : {CONTROL_IDLE, CONTROL_STARTED, CONTROL_RUNNING}) {
        // The other slots are out throughout, so slot 4 alone decides the answer.
        control.setState(4, busy);
        EXPECT_FALSE(control.areAllStatesExited()) << busy;
    }
    control.setState(4, CONTROL_FINISHED);
    EXPECT_TRUE(control.areAllStatesExited());
}

TEST(ControlTest, NumberRangeFormsAndRegistry) {
    struct FormCase {
        int digits;
        const char* marker;
        const char* placeholder;
        int limit;
    } forms[] = {{4, "#NNN-RRR#", "0000-0000", 10000},
                 {5, "#NNNN-RRRR#", "00000-00000", 100000},
                 {6, "#NNNNN-RRRRR#", "000000-000000", 1000000},
                 {7, "#NNN-RRR#", "0000-0000", 10000},
                 {0, "#NNN-RRR#", "0000-0000", 10000}};
    for (const FormCase& f : forms) {
        SCOPED_TRACE(f.digits);
        Control control;
        control.setupNumberRangeParams(f.digits);
        // 6 after a first choice of 5, and 5 after any other, so the second call asks for a
        // different form each time and must change nothing.
        control.setupNumberRangeParams(f.digits == 5 ? 6 : 5);   // the first choice holds
        const NumberRangeForm form = control.getNumberRangeParams();
        EXPECT_STREQ(form.marker, f.marker);
        EXPECT_STREQ(form.placeholder, f.placeholder);
        // Marker and placeholder are equally long, 9 characters each in the four-digit form, so
        // one length serves for both.
        EXPECT_EQ(form.markerLength, static_cast<int>(strlen(f.placeholder)));
        // One more than the highest number the digits can show: four digits end at 9999. Counts of
        // 7 and 0 fall back to the four-digit form.
        EXPECT_EQ(form.limit, f.limit);
    }

    Control control;
    control.addToRange("/r/0000-0000", "0042");
    control.addToRange("/r/0000-0001", "7");
    control.addToRange("/r/0000-0000", "0040");
    control.addToRange("/r/0000-0000", "0045");
    EXPECT_TRUE(control.hasRange("/r/0000-0000"));
    EXPECT_FALSE(control.hasRange("/r/0000-0002"));
    const auto ranges = control.ranges();
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0].folderPath, "/r/0000-0001");   // newest first
    // The numbers are read as decimal in spite of their leading zeros: 0042, then 0040 and 0045,
    // widen the range to 40 to 45.
    EXPECT_EQ(ranges[1].lowest, 40);
    EXPECT_EQ(ranges[1].highest, 45);
    // Spans all folders: the 7 comes from the second folder, the 45 below from the first.
    EXPECT_EQ(control.rangeLowest(), 7);
    EXPECT_EQ(control.rangeHighest(), 45);
}

TEST(ControlTest, FolderListsKeepOneEntryAndFollowRenames) {
    Control control;
    // 19 is the length of "/pre/2024\0000-0000", so the file name is cut off. The backslash
    // becomes a slash, which makes this the same folder as the next call and leaves one entry for
    // the two.
    control.saveFolders(nullptr, "/pre/2024\\0000-0000/a.CR2", 19, false);
    // A length beyond the end of the path takes the whole path.
    control.saveFolders(nullptr, "/pre/2024/0000-0000", 1000, false);
    control.saveFolders(nullptr, "/pre/2024/0000-0000/sub", 1000, false);
    EXPECT_EQ(control.preFolders(),
              (std::vector<std::string>{"/pre/2024/0000-0000", "/pre/2024/0000-0000/sub"}));
    // With an old name given, the entry is replaced and the folder below it follows:
    // "0000-0000/sub" becomes "0001-0024/sub". The old name matches although it is written with a
    // backslash.
    control.saveFolders("/pre/2024\\0000-0000", "/pre/2024/0001-0024", 0, false);
    EXPECT_EQ(control.preFolders(),
              (std::vector<std::string>{"/pre/2024/0001-0024", "/pre/2024/0001-0024/sub"}));
    // The calls above pass false as their last argument, which files the folders in the other
    // list.
    EXPECT_TRUE(control.primaryFolders().empty());
}

}  // namespace
