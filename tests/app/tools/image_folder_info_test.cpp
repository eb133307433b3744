// The folder list of the multi-camera window, without a window: what counts
// as an image, how times are shown and adjusted, and the Re-Ingest order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/tools/ImageFolderInfo.h"
#include "tests/support/temp_folder.h"

namespace {

// Sets TZ with overwrite on, then calls tzset so that later local-time conversions in the process
// use the new zone. There is no destructor, so the zone stays in force after the object goes out
// of scope; a test whose expected text or order depends on local time names its own zone first.
class ZoneScope {
public:
    explicit ZoneScope(const char *zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
};

// Writes the file first and stamps it afterwards, because writing would set the modification time
// to now. Both times get the same value, and AT_SYMLINK_NOFOLLOW keeps the stamp on the named
// entry itself. The ASSERT only leaves this helper; the calling test carries on after a failure.
void writeFileAt(const TempFolder &temp, const std::string &relative, std::time_t mtime, long nsec = 0) {
    temp.write(relative, "image bytes of " + relative);
    const struct timespec times[2] = {{mtime, nsec}, {mtime, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, temp.file(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// 2008-06-03 14:05:09 UTC
constexpr std::time_t kBase = 1212501909;

}  // namespace

TEST(ImageFolderInfoTest, OnlyDirectRegularVisibleNonXmpFilesCountAndNothingElseIsOpened) {
    ZoneScope zone("UTC");
    TempFolder temp;
    temp.makeFolder("shoot/a/sub");
    writeFileAt(temp, "shoot/a/IMG_0001.JPG", kBase + 10);
    writeFileAt(temp, "shoot/a/IMG_0002.CR2", kBase + 50);
    // The three entries that must be skipped are all older than IMG_0001.JPG. Counting one by
    // mistake would therefore pull startDate below kBase + 10 as well as raise the image count.
    writeFileAt(temp, "shoot/a/IMG_0002.XMP", kBase - 500);
    writeFileAt(temp, "shoot/a/.hidden.jpg", kBase - 400);
    writeFileAt(temp, "shoot/a/sub/deep.jpg", kBase - 300);
    // The link has an image extension and points at a real image in the same folder, so following
    // it would make the count 3 instead of 2.
    ASSERT_EQ(symlink("IMG_0001.JPG", temp.file("shoot/a/link.jpg").c_str()), 0);
    // A FIFO that anything opening it for reading would block on.
    ASSERT_EQ(mkfifo(temp.file("shoot/a/pipe.jpg").c_str(), 0600), 0);
    temp.makeFolder("shoot/only-sidecars");
    writeFileAt(temp, "shoot/only-sidecars/x.xmp", kBase);
    writeFileAt(temp, "shoot/only-sidecars/.DS_Store", kBase);
    temp.write("shoot/not-a-folder", "text");

    // One folder with images and three kinds of entry without them: a folder holding only a
    // sidecar and a dot file, a plain file, and a path that does not exist. All four stay in the
    // list, the last three with no images and no times.
    ImageFolderList list;
    list.replace({temp.file("shoot/a"), temp.file("shoot/only-sidecars"), temp.file("shoot/not-a-folder"),
                  temp.file("shoot/missing")});
    list.refresh();
    ASSERT_EQ(list.folders().size(), 4u);
    // Sorted by start time; folders without times last, in the order chosen.
    const ImageFolderInfo &a = list.folders()[0];
    EXPECT_EQ(a.name(), temp.file("shoot/a"));
    EXPECT_EQ(a.numImages(), 2);
    EXPECT_EQ(a.startDate(), kBase + 10);
    EXPECT_EQ(a.stopDate(), kBase + 50);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(list.folders()[i].numImages(), 0) << list.folders()[i].name();
        EXPECT_FALSE(list.folders()[i].startDate()) << list.folders()[i].name();
        // A folder without times shows an empty cell, not a date made from zero.
        EXPECT_EQ(displayFolderDate(list.folders()[i].startDate(), false), "");
    }
    EXPECT_EQ(list.totalImages(), 2);
    // The sidecar, dot file, subfolder, link and FIFO must be missing here too, so counting and
    // collecting files follow the same rule.
    EXPECT_EQ(list.buildFileArray(),
              (std::vector<std::string>{temp.file("shoot/a/IMG_0001.JPG"), temp.file("shoot/a/IMG_0002.CR2")}));
}

TEST(ImageFolderInfoTest, TimesShowTwelveHourClockWithEnglishMarksAndPendingSign) {
    ZoneScope zone("America/New_York");
    // A locale with its own AM/PM words, when the system has one.
    const bool german = std::setlocale(LC_TIME, "de_DE.UTF-8") != nullptr;
    struct Case {
        std::time_t when;
        bool pending;
        const char *shown;
    };
    // The last two rows hit the edges of the twelve-hour clock. 10:05:09 local less 10 h 5 min 9 s
    // is midnight, shown as 12 AM and not 00; adding 2 h and taking off 5 min 9 s gives noon,
    // shown as 12 PM.
    const Case cases[] = {
        {kBase, false, "2008-06-03  10:05:09 AM"},          // 14:05:09 UTC is 10:05:09 EDT
        {kBase + 3 * 3600, true, "2008-06-03  01:05:09 PM \u00b1"},
        {kBase - 10 * 3600 - 5 * 60 - 9, false, "2008-06-03  12:00:00 AM"},
        {kBase + 2 * 3600 - 5 * 60 - 9, false, "2008-06-03  12:00:00 PM"},
    };
    for (const Case &c : cases) EXPECT_EQ(displayFolderDate(c.when, c.pending), c.shown) << c.when;
    // Without a time there is nothing to mark, so the pending sign is dropped as well.
    EXPECT_EQ(displayFolderDate(std::nullopt, true), "");
    // setlocale changes the whole process, so the C locale is put back for the tests that run
    // later.
    if (german) std::setlocale(LC_TIME, "C");
}

TEST(ImageFolderInfoTest, AdjustMessagesAndTheLimitOfAnAdjustment) {
    struct Case {
        std::int64_t delta;
        const char *start;
    };
    const char *added = " will be added to each selected Start and Stop date/time in table.\n\n"
                        "Files on disk will not be affected until you press Sync Files.";
    const char *subtracted = " will be subtracted from each selected Start and Stop date/time in table.\n\n"
                             "Files on disk will not be affected until you press Sync Files.";
    // Units that come to zero are left out: 3630 is 1 hour and 30 seconds with no minutes named,
    // and 86401 is 1 day and 1 second. The sign only picks between "added to" and "subtracted
    // from"; the amounts are always shown positive.
    const Case cases[] = {
        {3630, "1 hour(s), 30 second(s)"},
        {-86401, "1 day(s), 1 second(s)"},
        {59, "59 second(s)"},
        {-(2 * 86400 + 3 * 3600 + 4 * 60 + 5), "2 day(s), 3 hour(s), 4 minute(s), 5 second(s)"},
        {120, "2 minute(s)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(adjustmentMessage(c.delta), std::string(c.start) + (c.delta > 0 ? added : subtracted)) << c.delta;
    }

    TempFolder temp;
    temp.makeFolder("a");
    ImageFolderList list;
    // The folder is empty and the list is never refreshed, so this part tests the arithmetic of
    // pending shifts alone, with no file times involved.
    list.replace({temp.file("a")});
    const std::int64_t max = ImageFolderList::kMaxAdjustment;
    EXPECT_TRUE(list.canAdjust({0}, max));
    EXPECT_TRUE(list.canAdjust({0}, -max));
    EXPECT_FALSE(list.canAdjust({0}, max + 1));
    EXPECT_FALSE(list.canAdjust({0}, -max - 1));
    // The limit applies to the running total and not to a single step. With max - 10 pending, 10
    // more just reaches max and 11 passes it, while -max is fine because it leaves -10.
    list.adjust({0}, max - 10);
    EXPECT_TRUE(list.canAdjust({0}, 10));
    EXPECT_FALSE(list.canAdjust({0}, 11));
    EXPECT_TRUE(list.canAdjust({0}, -max));
    // Shifts add up: (max - 10) + (20 - max) = 10.
    list.adjust({0}, 20 - max);
    EXPECT_EQ(list.folders()[0].adjustment(), 10);
}

TEST(ImageFolderInfoTest, ReIngestOrderIsLocalSecondThenNameThenPath) {
    ZoneScope zone("Europe/Berlin");
    TempFolder temp;
    temp.makeFolder("shoot/cam1");
    temp.makeFolder("shoot/cam2");
    // Same second, different nanoseconds: the second decides, then the name.
    writeFileAt(temp, "shoot/cam1/B.jpg", kBase, 900000000);
    // By nanoseconds the three files of this second would run cam2/B, cam2/A, cam1/B. The expected
    // order is A, cam1/B, cam2/B: the name comes first, and the path settles the two files called
    // B.jpg.
    writeFileAt(temp, "shoot/cam2/A.jpg", kBase, 100);
    writeFileAt(temp, "shoot/cam2/B.jpg", kBase, 5);
    // One nanosecond short of kBase, yet in the second before it, so it leads although its name
    // sorts last.
    writeFileAt(temp, "shoot/cam1/Z.jpg", kBase - 1, 999999999);
    writeFileAt(temp, "shoot/cam2/C.jpg", kBase + 1);
    ImageFolderList list;
    list.replace({temp.file("shoot/cam2"), temp.file("shoot/cam1")});
    list.refresh();
    EXPECT_EQ(list.buildFileArray(), (std::vector<std::string>{
                                         temp.file("shoot/cam1/Z.jpg"),
                                         temp.file("shoot/cam2/A.jpg"),
                                         temp.file("shoot/cam1/B.jpg"),
                                         temp.file("shoot/cam2/B.jpg"),
                                         temp.file("shoot/cam2/C.jpg"),
                                     }));
}

TEST(ImageFolderInfoTest, SortColumnsAndFoldersWithoutTimesLast) {
    ZoneScope zone("UTC");
    TempFolder temp;
    for (const char *f : {"B", "a", "C", "empty"}) temp.makeFolder(f);
    // B and a start together at +100 but stop at +100 and +300, so the tie on start must be
    // settled by stop. Both hold two images, which gives the count column a tie as well.
    writeFileAt(temp, "B/1.jpg", kBase + 100);
    writeFileAt(temp, "B/2.jpg", kBase + 100);
    writeFileAt(temp, "a/1.jpg", kBase + 100);
    writeFileAt(temp, "a/2.jpg", kBase + 300);
    writeFileAt(temp, "C/1.jpg", kBase + 50);
    ImageFolderList list;
    list.replace({temp.file("empty"), temp.file("a"), temp.file("B"), temp.file("C")});
    // Cuts the temporary path and its slash off each name and puts a space after it, which is why
    // the expected strings end in a space.
    const auto order = [&] {
        std::string names;
        for (const auto &f : list.folders()) names += f.name().substr(temp.path().size() + 1) + " ";
        return names;
    };
    struct Case {
        int column;
        const char *order;
    };
    // The rows run in sequence on one list, so their order matters. Column 5 relies on B standing
    // before a from the sort by stop, and column 4, where each shift is zero, must return exactly
    // what column 5 left.
    const Case cases[] = {
        {1, "B C a empty "},      // upper case before lower case
        {2, "C B a empty "},      // start, ties by stop
        {3, "C B a empty "},      // stop, ties by start
        {5, "empty C B a "},      // image count; equal counts keep their order
        {4, "empty C B a "},      // no adjustment anywhere: nothing moves
    };
    for (const Case &c : cases) {
        list.setSortColumn(c.column);
        list.refresh();
        EXPECT_EQ(order(), c.order) << "column " << c.column;
    }
}
