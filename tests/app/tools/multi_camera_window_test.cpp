// The multi-camera window driven as a user would: choose folders, line the
// cameras up, write the shifts into the files and re-ingest in time order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/tools/MultiCameraController.h"
#include "app/tools/ReIngestTarget.h"
#include "tests/app/tools/tool_test_env.h"
#include "tests/support/app/screenshot.h"
#include "tests/support/card_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"

namespace {

// 2008-06-03 14:05:09 UTC
constexpr std::time_t kBase = 1212501909;

// Holds whole timespecs, so that a test can tell a lost nanosecond part or a changed access time
// from the intended shift of seconds.
struct FileTimes {
    struct timespec atime;
    struct timespec mtime;
};

// Uses lstat, so a link reports its own times and not its target's, and a FIFO can be examined
// without opening it. If the call fails, the test is marked failed and zeroed times are returned.
FileTimes timesOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return {st.st_atim, st.st_mtim};
}

// The access time defaults to a moment well away from the modification time, with 5 ns of its own.
// A sync that copied one time over the other, or set the access time to now, would then show.
void writeFileAt(const TempFolder &temp, const std::string &relative, std::time_t mtime, long nsec = 0,
                 std::time_t atime = kBase - 7777) {
    temp.write(relative, "bytes of " + relative);
    const struct timespec times[2] = {{atime, 5}, {mtime, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, temp.file(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Takes the place of the real ingest. It notes the calls in the order they arrive and keeps the
// file list, so a test can check both what was handed over and when.
class RecordingTarget : public ReIngestTarget {
public:
    void setFileArray(std::vector<std::string> files) override {
        calls.push_back("setFileArray");
        this->files = std::move(files);
    }
    void ingest(bool forCards, const std::string &folder) override {
        calls.push_back(std::string("ingest ") + (forCards ? "cards " : "folder ") + folder);
        // The hook gets the list stored by setFileArray, so that call has to come first or the
        // hook would work on an empty list.
        if (run) run(files);
    }
    std::vector<std::string> calls;
    std::vector<std::string> files;
    // Left empty, ingest only records the call. A test that wants files really copied puts a job
    // in here.
    std::function<void(const std::vector<std::string> &)> run;
};

// The window is declared after env, so it is built once the defaults, log and time zone are in
// place and is destroyed before they go. It is shown in the constructor because the tests drive it
// with real mouse clicks.
class MultiCameraWindowTest : public ::testing::Test {
protected:
    MultiCameraWindowTest() : env("UTC") {
        window.showWindow();
        settle();
    }

    // Looks a widget up by its object name. EXPECT is used because ASSERT cannot return from a
    // function with a result, so a missing widget is reported and null is still handed back.
    template <typename T>
    T *child(const char *name) {
        T *found = window.findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QTableWidget *table() { return child<QTableWidget>("tableViewFiles"); }
    void click(const char *button) { QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton); }

    // The folders are queued before the click, since the picker is answered while the click is
    // being handled. When the list already has folders, the caller must also queue the answer to
    // "Replace listed folders?" beforehand.
    void choose(const std::vector<std::string> &relatives) {
        QStringList paths;
        for (const auto &r : relatives) paths << QString::fromStdString(env.temp.file(r));
        env.ui.queueFolders(paths);
        click("buttonChoose");
    }
    // Rows change places when times change or another column is sorted, so tests find a row by
    // folder name and not by a fixed index. An unknown name marks the test failed and gives -1.
    int rowOf(const std::string &lastComponent) {
        for (int r = 0; r < table()->rowCount(); ++r)
            if (table()->item(r, 0)->text().toStdString() == lastComponent) return r;
        ADD_FAILURE() << "no row " << lastComponent;
        return -1;
    }
    // The first click is plain and so replaces an earlier selection; the following ones hold
    // Control and add to it. Clicks go to the viewport because visualItemRect gives positions in
    // its coordinates.
    void selectRows(const std::vector<std::string> &names) {
        bool first = true;
        for (const auto &name : names) {
            const int row = rowOf(name);
            const QRect cell = table()->visualItemRect(table()->item(row, 0));
            QTest::mouseClick(table()->viewport(), Qt::LeftButton, first ? Qt::NoModifier : Qt::ControlModifier,
                              cell.center());
            first = false;
        }
    }
    // Sets the picker of the first selected folder `delta` seconds from its start and adjusts.
    void adjustBy(std::int64_t delta, int answer = 2) {
        auto *picker = child<QDateTimeEdit>("datePicker");
        ASSERT_TRUE(child<QGroupBox>("boxAdjustment")->isVisible());
        // The delta is counted from what the picker shows now. That is the folder's start only
        // after a fresh selection or a Reset; after a skipped or refused adjustment the picker
        // still holds the earlier change.
        picker->setDateTime(picker->dateTime().addSecs(delta));
        // Answer 2 confirms the adjustment and 1 skips it. Where the window refuses with a plain
        // message, 1 is the button that closes it, so such callers pass 1.
        env.ui.queueAlert(answer);
        click("buttonAdjust");
    }
    // A sync shows two dialogs in turn, the question and the result. When some writes fail a third
    // one follows, and extraAlerts supplies its answer.
    void sync(int extraAlerts = 0) {
        env.ui.queueAlert(2);  // Sync
        env.ui.queueAlert(1);  // Synchronized ...
        for (int i = 0; i < extraAlerts; ++i) env.ui.queueAlert(1);
        click("buttonSyncFiles");
    }
    QString lastAlert() const { return env.ui.alerts().empty() ? QString() : env.ui.alerts().back().message; }

    ToolWindowEnv env;
    MultiCameraController window;
};

}  // namespace

TEST_F(MultiCameraWindowTest, SyncShiftsOnlyImageModificationTimesKeepingNanoseconds) {
    env.temp.makeFolder("shoot/cam1/sub");
    env.temp.makeFolder("shoot/cam2");
    env.temp.makeFolder("outside");
    // The odd nanosecond values let the checks after the sync notice a write that keeps whole
    // seconds only.
    writeFileAt(env.temp, "shoot/cam1/IMG_0001.JPG", kBase, 123456789);
    writeFileAt(env.temp, "shoot/cam1/IMG_0002.CR2", kBase + 30, 987654321);
    writeFileAt(env.temp, "shoot/cam1/IMG_0002.xmp", kBase + 40);
    writeFileAt(env.temp, "shoot/cam1/.hidden.jpg", kBase + 50);
    writeFileAt(env.temp, "shoot/cam1/sub/deep.jpg", kBase + 60);
    writeFileAt(env.temp, "outside/target.jpg", kBase + 70);
    // The link points outside the chosen folders. Writing through it would shift
    // outside/target.jpg, so the target and the link are both on the untouched list.
    ASSERT_EQ(symlink(env.temp.file("outside/target.jpg").c_str(), env.temp.file("shoot/cam1/link.jpg").c_str()), 0);
    ASSERT_EQ(mkfifo(env.temp.file("shoot/cam1/pipe.jpg").c_str(), 0600), 0);
    writeFileAt(env.temp, "shoot/cam2/DSC_0100.NEF", kBase + 90000, 42);
    const std::vector<std::string> untouched = {"shoot/cam1/IMG_0002.xmp", "shoot/cam1/.hidden.jpg",
                                                "shoot/cam1/sub/deep.jpg", "outside/target.jpg",
                                                "shoot/cam1/link.jpg", "shoot/cam1/pipe.jpg"};
    // Taken before the window sees the folders, so a change made while merely listing them would
    // be caught too.
    std::map<std::string, FileTimes> before;
    for (const auto &f : untouched) before[f] = timesOf(env.temp.file(f));
    for (const char *f : {"shoot/cam1/IMG_0001.JPG", "shoot/cam1/IMG_0002.CR2", "shoot/cam2/DSC_0100.NEF"})
        before[f] = timesOf(env.temp.file(f));

    // Chosen in the reverse of their time order, so finding cam1 in row 0 proves that the window
    // sorts by start.
    choose({"shoot/cam2", "shoot/cam1"});
    // The path label shows the parent that the chosen folders share, not one of the folders.
    EXPECT_EQ(child<QLabel>("textfieldPath")->text().toStdString(), env.temp.file("shoot"));
    EXPECT_EQ(child<QLabel>("textfieldLegend")->text(), "Folders added manually.");
    ASSERT_EQ(table()->rowCount(), 2);
    EXPECT_EQ(table()->item(0, 0)->text(), "cam1");  // earlier start first
    EXPECT_EQ(table()->item(0, 1)->text(), "2008-06-03  02:05:09 PM");
    EXPECT_EQ(table()->item(0, 2)->text(), "2008-06-03  02:05:39 PM");
    // Only the JPG and the CR2 count in cam1; the sidecar, dot file, subfolder, link and FIFO do
    // not.
    EXPECT_EQ(table()->item(0, 4)->text(), "2");
    EXPECT_EQ(table()->item(1, 4)->text(), "1");
    EXPECT_FALSE(child<QPushButton>("buttonSyncFiles")->isEnabled());

    selectRows({"cam1"});
    adjustBy(3630);
    EXPECT_EQ(env.ui.alerts().back().message, "Adjust Date/Time?");
    EXPECT_EQ(env.ui.alerts().back().informativeText.toStdString(),
              "1 hour(s), 30 second(s) will be added to each selected Start and Stop date/time in table.\n\n"
              "Files on disk will not be affected until you press Sync Files.");
    // 02:05:09 PM plus 3630 seconds is 03:05:39 PM, and the sign marks a time that is not yet on
    // disk.
    EXPECT_EQ(table()->item(rowOf("cam1"), 1)->text(), "2008-06-03  03:05:39 PM \u00b1");
    EXPECT_EQ(table()->item(rowOf("cam1"), 3)->text(), "3630");
    selectRows({"cam2"});
    // cam2 starts at kBase + 90000, so this leaves it at kBase + 3599, or 03:05:08 PM. That is
    // earlier than cam1's shifted 03:05:39 PM, so the rows may swap and later checks look them up
    // by name.
    adjustBy(-86401);
    EXPECT_TRUE(child<QPushButton>("buttonSyncFiles")->isEnabled());
    // Nothing on disk moves before Sync Files.
    EXPECT_EQ(timesOf(env.temp.file("shoot/cam1/IMG_0001.JPG")).mtime.tv_sec, kBase);
    saveScreenshot(window, "multi_camera_adjusted");

    sync();
    EXPECT_EQ(lastAlert(), "Synchronized 2 folder(s) containing 3 total images.");
    struct Expect {
        const char *file;
        std::time_t shift;
    };
    for (const Expect &e : {Expect{"shoot/cam1/IMG_0001.JPG", 3630}, Expect{"shoot/cam1/IMG_0002.CR2", 3630},
                            Expect{"shoot/cam2/DSC_0100.NEF", -86401}}) {
        const FileTimes now = timesOf(env.temp.file(e.file));
        const FileTimes &was = before[e.file];
        EXPECT_EQ(now.mtime.tv_sec, was.mtime.tv_sec + e.shift) << e.file;
        EXPECT_EQ(now.mtime.tv_nsec, was.mtime.tv_nsec) << e.file;
        EXPECT_EQ(now.atime.tv_sec, was.atime.tv_sec) << e.file;
        EXPECT_EQ(now.atime.tv_nsec, was.atime.tv_nsec) << e.file;
        // The content is read last because reading can itself move the access time, which the
        // checks just above compare.
        EXPECT_EQ(TempFolder::read(env.temp.file(e.file)), std::string("bytes of ") + e.file);
    }
    for (const auto &f : untouched) {
        const FileTimes now = timesOf(env.temp.file(f));
        EXPECT_EQ(now.mtime.tv_sec, before[f].mtime.tv_sec) << f;
        EXPECT_EQ(now.mtime.tv_nsec, before[f].mtime.tv_nsec) << f;
        // The access time of a skipped file should stand still as well, since a sync has no reason
        // to touch that file.
        EXPECT_EQ(now.atime.tv_sec, before[f].atime.tv_sec) << f;
    }
    // The listed times are those now on disk, and nothing is pending.
    EXPECT_EQ(table()->item(rowOf("cam1"), 1)->text(), "2008-06-03  03:05:39 PM");
    EXPECT_EQ(table()->item(rowOf("cam2"), 1)->text(), "2008-06-03  03:05:08 PM");
    // The shift is now part of the file times, so the pending amount returns to zero. If it
    // stayed, a second sync would apply it again.
    EXPECT_EQ(table()->item(rowOf("cam2"), 3)->text(), "0");
    EXPECT_FALSE(child<QPushButton>("buttonSyncFiles")->isEnabled());
    EXPECT_TRUE(env.ui.allAnswered());
    saveScreenshot(window, "multi_camera_synced");
}

TEST_F(MultiCameraWindowTest, FailedWritesAreNotCountedAndAreLoggedAndAGoneFolderKeepsItsShift) {
    for (const char *f : {"shoot/cam1", "shoot/cam2", "shoot/cam3"}) env.temp.makeFolder(f);
    writeFileAt(env.temp, "shoot/cam1/A.JPG", kBase);
    writeFileAt(env.temp, "shoot/cam1/LOCKED.JPG", kBase + 5);
    writeFileAt(env.temp, "shoot/cam2/B.JPG", kBase + 100);
    writeFileAt(env.temp, "shoot/cam3/C.JPG", kBase + 200);
    // Fails for one file name and passes the rest to the real call, so the failure does not depend
    // on file permissions or on the user running the test. The writer gets a bare file name
    // relative to an open folder, which is why comparing it with "LOCKED.JPG" works.
    window.setTimeWriter([](int fd, const char *name, const struct timespec times[2], int flags) {
        if (std::strcmp(name, "LOCKED.JPG") == 0) {
            errno = EPERM;
            return -1;
        }
        return utimensat(fd, name, times, flags);
    });
    choose({"shoot/cam1", "shoot/cam2", "shoot/cam3"});
    selectRows({"cam1", "cam2", "cam3"});
    adjustBy(600);
    ASSERT_EQ(table()->item(rowOf("cam3"), 3)->text(), "600");
    // The third camera's card goes away before the Sync.
    ASSERT_EQ(unlink(env.temp.file("shoot/cam3/C.JPG").c_str()), 0);
    // rmdir accepts only an empty folder, so the image had to be unlinked first.
    ASSERT_EQ(rmdir(env.temp.file("shoot/cam3").c_str()), 0);

    // The extra answer closes the message about dates that could not be changed.
    sync(1);
    const auto &alerts = env.ui.alerts();
    ASSERT_GE(alerts.size(), 2u);
    // Images count one by one: A.JPG and B.JPG were written, which makes 2. A folder counts only
    // when it had no failure, which leaves cam2, since cam1 holds the locked file and cam3 is
    // gone.
    EXPECT_EQ(alerts[alerts.size() - 2].message, "Synchronized 1 folder(s) containing 2 total images.");
    // The two failures are the locked file and the missing folder; a folder that cannot be reached
    // counts as one.
    EXPECT_EQ(alerts.back().message, "Some dates could not be changed (2 failure(s)). See the log for details.");
    const std::string log = env.logText();
    // The log names the full path of each failure, the file for a refused write and the folder for
    // one that has gone.
    EXPECT_NE(log.find(env.temp.file("shoot/cam1/LOCKED.JPG")), std::string::npos) << log;
    EXPECT_NE(log.find(env.temp.file("shoot/cam3")), std::string::npos) << log;
    EXPECT_EQ(timesOf(env.temp.file("shoot/cam1/LOCKED.JPG")).mtime.tv_sec, kBase + 5);
    EXPECT_EQ(timesOf(env.temp.file("shoot/cam1/A.JPG")).mtime.tv_sec, kBase + 600);
    // Listed from disk: the locked file kept its time, so it is the first.
    EXPECT_EQ(table()->item(rowOf("cam1"), 1)->text(), "2008-06-03  02:05:14 PM");
    // A.JPG moved by 600 seconds, from 02:05:09 to 02:15:09 PM, and is now the later of the two.
    // Start and stop are thus read from the files again and not worked out from the old times.
    EXPECT_EQ(table()->item(rowOf("cam1"), 2)->text(), "2008-06-03  02:15:09 PM");
    // Nothing in cam3 was written, so its shift stays pending and Sync Files stays enabled, ready
    // for another try once the folder is back.
    EXPECT_EQ(table()->item(rowOf("cam3"), 3)->text(), "600");
    EXPECT_TRUE(child<QPushButton>("buttonSyncFiles")->isEnabled());
    saveScreenshot(window, "multi_camera_sync_failures");
}

TEST_F(MultiCameraWindowTest, AFolderChosenTwiceThroughALinkAndAHardLinkedFileShiftOnce) {
    env.temp.makeFolder("shoot/cam1");
    env.temp.makeFolder("shoot/cam2");
    writeFileAt(env.temp, "shoot/cam1/SHARED.JPG", kBase);
    writeFileAt(env.temp, "shoot/cam2/OWN.JPG", kBase + 10);
    // SHARED.JPG is now one file under two names, in two folders that will both be shifted.
    ASSERT_EQ(link(env.temp.file("shoot/cam1/SHARED.JPG").c_str(), env.temp.file("shoot/cam2/SHARED.JPG").c_str()), 0);
    ASSERT_EQ(symlink(env.temp.file("shoot/cam1").c_str(), env.temp.file("shoot/cam1-alias").c_str()), 0);

    choose({"shoot/cam1-alias", "shoot/cam1", "shoot/cam2"});
    // Three paths give two rows: the alias and cam1 lead to the same folder, and the path chosen
    // first is the one kept. With both listed, the folder's files would be open to a double shift.
    ASSERT_EQ(table()->rowCount(), 2);
    EXPECT_NO_FATAL_FAILURE(rowOf("cam1-alias"));  // kept as chosen
    selectRows({"cam1-alias", "cam2"});
    adjustBy(60);
    sync();
    // The shared file counts once although both folders list it, so SHARED.JPG and OWN.JPG make 2.
    EXPECT_EQ(lastAlert(), "Synchronized 2 folder(s) containing 2 total images.");
    // A shift applied through each name would have left the file at kBase + 120.
    EXPECT_EQ(timesOf(env.temp.file("shoot/cam1/SHARED.JPG")).mtime.tv_sec, kBase + 60);
    EXPECT_EQ(timesOf(env.temp.file("shoot/cam2/OWN.JPG")).mtime.tv_sec, kBase + 70);
}

TEST_F(MultiCameraWindowTest, PendingShiftsStayCountedAcrossRefreshesAndRefuseReIngest) {
    env.temp.makeFolder("shoot/cam1");
    env.temp.makeFolder("shoot/cam2");
    writeFileAt(env.temp, "shoot/cam1/B.JPG", kBase + 3);
    writeFileAt(env.temp, "shoot/cam2/A.JPG", kBase + 3);
    writeFileAt(env.temp, "shoot/cam2/C.JPG", kBase);
    RecordingTarget target;
    window.setReIngestTarget(&target);
    choose({"shoot/cam1", "shoot/cam2"});
    selectRows({"cam1"});
    adjustBy(100);
    // A click on a column title refreshes the list; the shift is still pending.
    QTest::mouseClick(table()->horizontalHeader()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(table()->horizontalHeader()->sectionViewportPosition(0) + 5, 5));
    // The title clicked is section 0, yet the sort column is 1: sort columns count from one and
    // table columns from zero.
    EXPECT_EQ(window.folderList().sortColumn(), 1);
    EXPECT_TRUE(child<QPushButton>("buttonSyncFiles")->isEnabled());
    env.ui.queueAlert(1);
    click("buttonGo");
    EXPECT_EQ(lastAlert(), "There are pending adjustments.");
    EXPECT_EQ(env.ui.alerts().back().informativeText,
              "You must Sync Files or Clear Adjustments before you can Re-Ingest.");
    // The refusal comes before anything is handed to the target, so not even the file list has
    // been set.
    EXPECT_TRUE(target.calls.empty());

    // Clearing the adjustments asks nothing, so no answer is queued. It drops the pending shift
    // and Go is allowed again.
    click("buttonClearAdjustments");
    EXPECT_FALSE(child<QPushButton>("buttonSyncFiles")->isEnabled());
    click("buttonGo");
    // The files must be set before ingest is called, and the folder passed is the shared parent of
    // the two cameras.
    EXPECT_EQ(target.calls,
              (std::vector<std::string>{"setFileArray", "ingest folder " + env.temp.file("shoot")}));
    // C.JPG is three seconds older than the others and leads. A and B share a second, so the name
    // decides and A comes first although its folder, cam2, sorts after cam1.
    EXPECT_EQ(target.files, (std::vector<std::string>{env.temp.file("shoot/cam2/C.JPG"),
                                                      env.temp.file("shoot/cam2/A.JPG"),
                                                      env.temp.file("shoot/cam1/B.JPG")}));
    EXPECT_TRUE(env.ui.allAnswered());
}

TEST_F(MultiCameraWindowTest, TooLargeAnAdjustmentIsRefusedAndEmptyFoldersWarn) {
    env.temp.makeFolder("shoot/cam1");
    env.temp.makeFolder("shoot/empty");
    // A lone sidecar makes the folder count as having no images. It is listed all the same, after
    // the warning.
    writeFileAt(env.temp, "shoot/empty/only.xmp", kBase);
    env.ui.queueAlert(1);
    choose({"shoot/empty"});
    EXPECT_EQ(lastAlert(), "Folder(s) chosen contain no images.");
    EXPECT_EQ(env.ui.alerts().back().informativeText,
              "Choose folders that contain images directly. Subfolders will not be traversed.");
    // With no start time there is nothing to set the picker to, so the legend gives the reason and
    // the adjustment box stays hidden.
    selectRows({"empty"});
    EXPECT_EQ(child<QLabel>("textfieldLegend")->text(), "First selection has no Start Date/Time.");
    EXPECT_FALSE(child<QGroupBox>("boxAdjustment")->isVisible());

    writeFileAt(env.temp, "shoot/cam1/A.JPG", kBase);
    env.ui.queueAlert(1);  // Keep
    // Clicked directly and not through choose, because after Keep no picker opens and queued
    // folders would be left unused.
    click("buttonChoose");
    EXPECT_EQ(lastAlert(), "Replace listed folders?");
    EXPECT_EQ(table()->rowCount(), 1);
    env.ui.queueAlert(2);  // Replace
    choose({"shoot/cam1"});
    selectRows({"cam1"});
    adjustBy(2000000000);
    selectRows({"cam1"});
    // The second step adds to the first: 2000000000 + 147483647 = 2147483647, exactly the largest
    // shift allowed.
    adjustBy(147483647);
    EXPECT_EQ(table()->item(0, 3)->text(), "2147483647");
    selectRows({"cam1"});
    // A picker left on the start gives a shift of zero, which is turned down with a message of its
    // own and not stored.
    adjustBy(0, 1);
    EXPECT_EQ(lastAlert(), "No adjustment necessary.");
    // No new selection is needed, as the refused zero left the picker on the start. One more
    // second would make 2147483648, just over the limit.
    adjustBy(1, 1);
    EXPECT_EQ(lastAlert(), "Adjustment is too large.");
    // The refused step left the picker one second ahead. Without Reset the next delta would come
    // to -4294967294 in all, which is allowed, and the refusal expected below would not happen.
    click("buttonReset");
    // 2147483647 - 4294967295 = -2147483648, one past the lower limit. The limit is the same size
    // in both directions.
    adjustBy(-4294967295LL, 1);
    EXPECT_EQ(lastAlert(), "Adjustment is too large.");
    EXPECT_EQ(table()->item(0, 3)->text(), "2147483647");
    click("buttonReset");
    // One second less than the refused step lands on -2147483647 exactly, so a single adjustment
    // may cross the whole allowed range.
    adjustBy(-4294967294LL);
    EXPECT_EQ(lastAlert(), "Adjust Date/Time?") << child<QDateTimeEdit>("datePicker")->dateTime().toString().toStdString();
    EXPECT_EQ(table()->item(0, 3)->text(), "-2147483647");
    EXPECT_TRUE(env.ui.allAnswered());
}

TEST_F(MultiCameraWindowTest, ReIngestOfFoldersInsideThePrimaryRootLeavesEverySourceAsItWas) {
    MacroFixtureScope macros;
    env.temp.makeFolder("Pictures/shoot/cam1");
    env.temp.makeFolder("Pictures/shoot/cam2");
    writeFileAt(env.temp, "Pictures/shoot/cam1/IMG_0001.JPG", kBase + 20, 11);
    writeFileAt(env.temp, "Pictures/shoot/cam1/IMG_0002.JPG", kBase + 40, 22);
    // Shares its name with a file in cam1, so the two would clash in one target folder if they
    // kept their names. The sequence number used as the name format below keeps them apart.
    writeFileAt(env.temp, "Pictures/shoot/cam2/IMG_0001.JPG", kBase + 30, 33);
    const std::vector<std::string> before = fvtest::listTree(env.temp.file("Pictures"));
    std::map<std::string, std::string> bytes;
    std::map<std::string, FileTimes> times;
    for (const auto &f : before) {
        bytes[f] = TempFolder::read(env.temp.file("Pictures/" + f));
        times[f] = timesOf(env.temp.file("Pictures/" + f));
    }
    RecordingTarget target;
    JobOutcome outcome;
    // The job runs inside the click on Go, so outcome is filled in by the time the click returns.
    // Captures by reference are fine because the lambda is called only while this test body is
    // running.
    target.run = [&](const std::vector<std::string> &files) {
        // The source folder lies inside the destination root, so the copies land in the same tree
        // as the originals. That is the case in which a source could be overwritten or moved.
        const IngestionArgs args = fvtest::IngestionArgsBuilder(env.temp.file("Pictures/shoot"), env.temp.file("Pictures"))
                                       .set(kArgFolderFormat, "ingested")
                                       .set(kArgNameFormat, "{@sequence}")
                                       .files(files)
                                       .build();
        outcome = runJob(args, env.temp.file("Pictures/shoot"));
    };
    window.setReIngestTarget(&target);
    choose({"Pictures/shoot/cam1", "Pictures/shoot/cam2"});
    click("buttonGo");
    ASSERT_TRUE(outcome.ok) << outcome.log;
    const std::vector<std::string> after = fvtest::listTree(env.temp.file("Pictures"));
    // Three more files, one copy for each source. A move would leave the number unchanged.
    EXPECT_EQ(after.size(), before.size() + 3) << outcome.log;
    for (const auto &f : before) {
        EXPECT_EQ(TempFolder::read(env.temp.file("Pictures/" + f)), bytes[f]) << f;
        // Only the modification time is compared, since both the ingest and this test read the
        // files and may change their access times.
        const FileTimes now = timesOf(env.temp.file("Pictures/" + f));
        EXPECT_EQ(now.mtime.tv_sec, times[f].mtime.tv_sec) << f;
        EXPECT_EQ(now.mtime.tv_nsec, times[f].mtime.tv_nsec) << f;
    }
    saveScreenshot(window, "multi_camera_reingest");
}

// Every button that rewrites something asks first; a "Skip" or "Keep" leaves
// everything as it was, and Clear drops the list.
TEST_F(MultiCameraWindowTest, SkipAndKeepChangeNothingAndClearEmptiesTheList) {
    env.temp.makeFolder("shoot/cam1");
    env.temp.makeFolder("shoot/cam2");
    writeFileAt(env.temp, "shoot/cam1/A.JPG", kBase);
    writeFileAt(env.temp, "shoot/cam2/B.JPG", kBase + 100);
    choose({"shoot/cam1", "shoot/cam2"});
    ASSERT_EQ(env.ui.picks().size(), 1u);
    EXPECT_FALSE(env.ui.picks()[0].canCreateFolders);  // a shoot's folders are chosen, never made here
    const QString startBefore = table()->item(rowOf("cam1"), 1)->text();

    selectRows({"cam1"});
    // Skip must leave the shown start and the pending amount alone, but it does not put the picker
    // back.
    adjustBy(600, 1);  // Skip
    EXPECT_EQ(env.ui.alerts().back().message, "Adjust Date/Time?");
    EXPECT_EQ(table()->item(rowOf("cam1"), 1)->text(), startBefore);
    EXPECT_EQ(table()->item(rowOf("cam1"), 3)->text(), "0");
    EXPECT_FALSE(child<QPushButton>("buttonSyncFiles")->isEnabled());

    env.ui.queueAlert(2);  // the picker still says +600: Adjust this time
    // Clicked directly because adjustBy would move the picker another 600 seconds and store 1200.
    click("buttonAdjust");
    ASSERT_EQ(table()->item(rowOf("cam1"), 3)->text(), "600");
    env.ui.queueAlert(1);  // Skip
    // Turning down the sync must neither write to disk nor drop the shift, so the user can still
    // sync or clear it later.
    click("buttonSyncFiles");
    EXPECT_EQ(env.ui.alerts().back().message, "Permanently synchronize file date/times to match adjustments?");
    EXPECT_EQ(timesOf(env.temp.file("shoot/cam1/A.JPG")).mtime.tv_sec, kBase);
    EXPECT_EQ(timesOf(env.temp.file("shoot/cam2/B.JPG")).mtime.tv_sec, kBase + 100);
    EXPECT_EQ(table()->item(rowOf("cam1"), 3)->text(), "600");  // still pending
    EXPECT_TRUE(child<QPushButton>("buttonSyncFiles")->isEnabled());

    env.ui.queueAlert(1);  // Keep
    click("buttonChoose");
    EXPECT_EQ(env.ui.alerts().back().message, "Replace listed folders?");
    // The question comes before the picker, so after Keep the number of picks is still the one
    // from the first choice.
    EXPECT_EQ(env.ui.picks().size(), 1u);  // no picker
    EXPECT_EQ(table()->rowCount(), 2);

    // Clear asks nothing, even with 600 seconds still pending, so no answer is queued for it.
    click("buttonClear");
    EXPECT_EQ(table()->rowCount(), 0);
    EXPECT_EQ(child<QLabel>("textfieldPath")->text(), "[none selected]");
    // With an empty list there is nothing to clear, sync or ingest, so all four buttons must be
    // off, including Sync Files, which the pending shift had enabled.
    for (const char *button : {"buttonClear", "buttonGo", "buttonSyncFiles", "buttonClearAdjustments"})
        EXPECT_FALSE(child<QPushButton>(button)->isEnabled()) << button;
    EXPECT_FALSE(child<QGroupBox>("boxAdjustment")->isVisible());
    EXPECT_EQ(timesOf(env.temp.file("shoot/cam1/A.JPG")).mtime.tv_sec, kBase);  // Clear touches no file
    saveScreenshot(window, "multi_camera_cleared");
    EXPECT_TRUE(env.ui.allAnswered());
}
