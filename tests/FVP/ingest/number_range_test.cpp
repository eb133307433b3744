// The completion pass: number-range folders renamed to their ranges with
// their twins under the other roots, the folder lists following them, the
// range shown and recorded, and the burn hand-off.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "share/FVP/burn/burner.h"
#include "share/FVP/ingest/control.h"
#include "share/FVP/ingest/ingest.h"
#include "share/FVP/ingest/ingestion_temporary.h"
#include "share/FVP/catalog/dbif.h"
#include "share/FVP/ingest/rootpaths.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/card_builder.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"

namespace {

using fvtest::IngestionArgsBuilder;
using fvtest::listTree;
using fvtest::readWholeFile;
using fvtest::writeCardFile;

constexpr time_t kShotTime = 1600000000;

using fvtest::contains;

// The roots of a run, as the completion pass hands them to the renaming pass.
struct RunRoots {
    std::string first;
    std::string primary;
    std::string post;
};

bool renameNumberRanges(Control& control, const RunRoots& roots, bool* catalogFailed = nullptr) {
    bool error = true;
    const bool ok = control.store_range(nullptr, 'R', nullptr, &error, nullptr, roots.first.c_str(),
                                        roots.primary.c_str(), roots.post.c_str());
    if (catalogFailed) *catalogFailed = error;
    return ok;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder holding one file whose content names the folder, so a test sees
// which folder ended up where.
void makeMarkedFolder(const std::string& path) {
    ASSERT_TRUE(writeCardFile(path, "marker", path, kShotTime));
}

std::string markerOf(const std::string& folder) { return readWholeFile(folder + "/marker"); }

TEST(NumberRangeTest, JoinedPathsUnderRootsWithOrWithoutTrailingSeparators) {
    struct Case {
        const char* path;
        const char* from;
        const char* to;
        bool mapped;
        const char* expected;
    };
    const Case cases[] = {
        {"/b/2024/0000-0000", "/b", "/p", true, "/p/2024/0000-0000"},
        {"/b/2024/0000-0000", "/b/", "/p//", true, "/p/2024/0000-0000"},
        {"/b//2024/0000-0000", "/b", "/p", true, "/p/2024/0000-0000"},
        {"\\b\\x", "/b", "/p", true, "/p/x"},
        {"/b", "/b/", "/p/", true, "/p"},
        {"/bb/x", "/b", "/p", false, ""},   // a sibling that shares the root's text is not under it
        {"/x/y", "/b", "/p", false, ""},
        {"/b/x", "/b", "", false, ""},
        {"/b/x", "", "/p", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " from " + c.from + " to " + c.to);
        std::string out;
        EXPECT_EQ(Control::makePath(c.path, c.from, c.to, out), c.mapped);
        if (c.mapped) {
            EXPECT_EQ(out, c.expected);
        }
    }
}

// A run with backup and post-conversion backup whose folders come from the
// number-range macro, then the completion pass the window runs.
TEST(NumberRangeTest, RunRenamesTheRangeFolderUnderAllThreeRoots) {
    MacroFixtureScope macros;
    FakeShellHost host;
    TempFolder tmp;
    const std::string card = tmp.file("card");
    for (const char* name : {"A.JPG", "B.JPG", "C.JPG"}) ASSERT_TRUE(writeCardFile(card, name, name, kShotTime));
    auto control = std::make_shared<Control>();
    control->setStartingNumber(12);
    const JobOutcome out = runJob(IngestionArgsBuilder(card, tmp.file("primary"))
                                      .set(kArgWantBackup, "1")
                                      .set(kArgBackupFolder, tmp.file("backup") + "/")
                                      .set(kArgConverterPath, "none")
                                      .set(kArgWantBackupPost, "1")
                                      .set(kArgBackupFolderPost, tmp.file("post"))
                                      .set(kArgFolderFormat, "{@numberrange}")
                                      .build(),
                                  card, control);
    ASSERT_TRUE(out.ok) << out.log;
    ASSERT_TRUE(isFolder(tmp.file("primary/0000-0000")));

    EXPECT_TRUE(renameNumberRanges(*control, RunRoots{out.pre, out.primary, out.post}));
    const std::vector<std::string> files = {"0012-0014/A.JPG", "0012-0014/B.JPG", "0012-0014/C.JPG"};
    for (const char* root : {"backup", "primary", "post"}) EXPECT_EQ(listTree(tmp.file(root)), files) << root;
    EXPECT_EQ(control->preFolders(), std::vector<std::string>{tmp.file("backup/0012-0014")});
    EXPECT_EQ(control->primaryFolders(), std::vector<std::string>{tmp.file("primary/0012-0014")});
    EXPECT_EQ(control->newestFolder(), tmp.file("primary/0012-0014"));
    EXPECT_TRUE(contains(host.resultsText(), "\nNumber range: 12 through 14\n")) << host.resultsText();
}

TEST(NumberRangeTest, FinalNameFromTheRangeWithALetterWhenTaken) {
    struct Case {
        const char* what;
        int digits;
        std::vector<int> numbers;
        std::vector<std::string> taken;
        const char* placeholder;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"plain", 4, {347, 12, 100}, {}, "0000-0000", "0012-0347"},
        {"name taken", 4, {1, 24}, {"0001-0024"}, "0000-0000", "0001-0024a"},
        {"two names taken", 4, {1, 24}, {"0001-0024", "0001-0024a"}, "0000-0000", "0001-0024b"},
        {"six-digit numbers in the four-digit form", 4, {123450, 123456}, {}, "0000-0001", "3450-3456"},
        {"six-digit form", 6, {5, 123456}, {}, "000000-000000", "000005-123456"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeShellHost host;
        TempFolder tmp;
        Control control;
        control.setupNumberRangeParams(c.digits);
        const std::string placeholder = tmp.file(std::string("dest/") + c.placeholder);
        makeMarkedFolder(placeholder);
        for (const std::string& name : c.taken) makeMarkedFolder(tmp.file("dest/" + name));
        for (int n : c.numbers) control.addToRange(placeholder, std::to_string(n).c_str());
        control.saveFolders(nullptr, placeholder.c_str(), placeholder.size(), true);

        EXPECT_TRUE(renameNumberRanges(control, RunRoots{tmp.file("dest"), "", ""}));
        const std::string renamed = tmp.file(std::string("dest/") + c.expected);
        EXPECT_EQ(markerOf(renamed), placeholder);
        for (const std::string& name : c.taken) EXPECT_EQ(markerOf(tmp.file("dest/" + name)), tmp.file("dest/" + name));
        EXPECT_FALSE(isFolder(placeholder));
        EXPECT_EQ(control.primaryFolders(), std::vector<std::string>{renamed});
        EXPECT_EQ(control.newestFolder(), renamed);
    }
}

TEST(NumberRangeTest, AFailedTwinRenameIsShownAndFailsThePass) {
    FakeShellHost host;
    TempFolder tmp;
    Control control;
    control.setupNumberRangeParams(4);
    const RunRoots roots{tmp.file("backup"), tmp.file("primary") + "/", tmp.file("post")};
    // An older range that is unaffected, then the one whose primary twin is missing.
    for (const char* root : {"backup", "primary", "post"}) makeMarkedFolder(tmp.file(root) + "/0000-0001");
    control.addToRange(tmp.file("backup/0000-0001"), "7");
    makeMarkedFolder(tmp.file("backup/0000-0000"));
    makeMarkedFolder(tmp.file("post/0000-0000"));
    control.addToRange(tmp.file("backup/0000-0000"), "1");
    control.addToRange(tmp.file("backup/0000-0000"), "2");

    EXPECT_FALSE(renameNumberRanges(control, roots));
    EXPECT_TRUE(control.rangeRenameFailed());
    const std::string results = host.resultsText();
    EXPECT_TRUE(contains(results, "ERROR: failed to rename \"" + tmp.file("primary/0000-0000") + "\" to \"" +
                                      tmp.file("primary/0001-0002") + "\" (No such file"))
        << results;
    // The missing twin holds nothing to point at.
    EXPECT_FALSE(contains(results, "The images of this number range are in")) << results;
    EXPECT_TRUE(contains(results, "\nNumber range: 1 through 7\n"));

    EXPECT_EQ(markerOf(tmp.file("backup/0001-0002")), tmp.file("backup/0000-0000"));
    for (const std::string& folder : control.primaryFolders()) EXPECT_TRUE(isFolder(folder)) << folder;
    // The post twin waits for its primary twin, and the older range is renamed everywhere.
    EXPECT_TRUE(isFolder(tmp.file("post/0000-0000")));
    for (const char* root : {"backup", "primary", "post"})
        EXPECT_EQ(markerOf(tmp.file(root) + "/0007-0007"), tmp.file(root) + "/0000-0001") << root;
}

// A range folder under the first root that cannot be renamed (here it was
// moved away meanwhile) still has its twins renamed and its list entries
// updated; the failure is shown and the pass fails.
TEST(NumberRangeTest, AFirstRootFolderThatCannotBeRenamedStillHasItsTwinsRenamed) {
    FakeShellHost host;
    TempFolder tmp;
    Control control;
    control.setupNumberRangeParams(4);
    const RunRoots roots{tmp.file("backup"), tmp.file("primary"), tmp.file("post")};
    tmp.makeFolder("backup");
    for (const char* root : {"primary", "post"}) makeMarkedFolder(tmp.file(root) + "/0000-0000");
    const std::string pre = tmp.file("backup/0000-0000"), primary = tmp.file("primary/0000-0000");
    control.addToRange(pre, "3");
    control.addToRange(pre, "5");
    control.saveFolders(nullptr, pre.c_str(), pre.size(), false);
    control.saveFolders(nullptr, primary.c_str(), primary.size(), true);

    EXPECT_FALSE(renameNumberRanges(control, roots));
    EXPECT_TRUE(contains(host.resultsText(), "ERROR: failed to rename \"" + pre + "\" to \"" +
                                                 tmp.file("backup/0003-0005") + "\" (No such file"))
        << host.resultsText();
    for (const char* root : {"primary", "post"})
        EXPECT_EQ(markerOf(tmp.file(root) + "/0003-0005"), tmp.file(root) + "/0000-0000") << root;
    EXPECT_EQ(control.preFolders(), std::vector<std::string>{tmp.file("backup/0003-0005")});
    EXPECT_EQ(control.primaryFolders(), std::vector<std::string>{tmp.file("primary/0003-0005")});
    EXPECT_TRUE(contains(host.resultsText(), "\nNumber range: 3 through 5\n"));
}

TEST(NumberRangeTest, RunWithoutRangesShowsMinusOne) {
    FakeShellHost host;
    Control control;
    EXPECT_TRUE(renameNumberRanges(control, RunRoots{"/nonexistent/first", "", ""}));
    EXPECT_EQ(host.resultsText(), "\nNumber range: -1 through -1\n");
}

class NumberRangeCatalogTest : public fvtest::CatalogTest {};

TEST_F(NumberRangeCatalogTest, RangeIsRecordedAndAFailedRecordIsReported) {
    FakeShellHost host;
    openCatalog();
    const int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, nullptr);
    ASSERT_GT(id, 0);
    TempFolder tmp;
    Control control;
    control.setIngestionId(id);
    control.setupNumberRangeParams(4);
    makeMarkedFolder(tmp.file("0000-0000"));
    control.addToRange(tmp.file("0000-0000"), "5");
    control.addToRange(tmp.file("0000-0000"), "9");
    bool catalogFailed = true;
    EXPECT_TRUE(renameNumberRanges(control, RunRoots{tmp.path(), "", ""}, &catalogFailed));
    EXPECT_FALSE(catalogFailed);
    EXPECT_EQ(side().rows("select number_start, number_stop from ingestion"), std::vector<std::string>{"5|9"});

    resetLayer();   // the catalog is closed: the record cannot be written
    control.clearRanges();
    control.addToRange(tmp.file("0000-0000"), "3");
    EXPECT_FALSE(renameNumberRanges(control, RunRoots{tmp.path(), "", ""}, &catalogFailed));
    EXPECT_TRUE(catalogFailed);
}

// Cancels slot 0 of `control` as the `count`th first copy under `root` is
// published (that copy still stands), as Stop does midway through a card.
class StopAfterCopies {
public:
    StopAfterCopies(std::shared_ptr<Control> control, const std::string& root, int count) {
        auto copies = std::make_shared<std::atomic<int>>(0);
        setPublishRaceForTests([control, prefix = root + "/", count, copies](const std::string& target) {
            if (target.compare(0, prefix.size(), prefix) == 0 && ++*copies == count) control->cancel(0);
        });
    }
    ~StopAfterCopies() { setPublishRaceForTests({}); }
    StopAfterCopies(const StopAfterCopies&) = delete;
    StopAfterCopies& operator=(const StopAfterCopies&) = delete;
};

std::string pictureName(int number) {
    char name[32];
    snprintf(name, sizeof name, "IMG_%04d.JPG", number);
    return name;
}

// The pictures under a root by the folder they stand in (its first level);
// hidden files (half-written copies) are no pictures.
std::map<std::string, std::vector<std::string>> picturesByFolder(const std::string& root) {
    std::map<std::string, std::vector<std::string>> folders;
    for (const std::string& file : listTree(root)) {
        const size_t slash = file.find('/');
        const std::string name = file.substr(file.rfind('/') + 1);
        if (slash == std::string::npos || name[0] == '.') continue;
        folders[file.substr(0, slash)].push_back(name);
    }
    return folders;
}

// A range folder an earlier run left, as a kill leaves it: the pictures
// first to last, and with `halfWritten` a copy still under its temporary name.
struct LeftFolder {
    const char* root;     // "primary" or "backup"
    const char* folder;
    int first, last;
    bool halfWritten;
};

// The range folders of a run under `root`, as the completion pass named
// them: what was there `before` stays as it was, and every other folder is
// the run's.  Each holds the pictures its name gives, at most `partition`,
// and together they hold every picture of the card, each once.
std::vector<std::string> checkRunFolders(const std::string& root,
                                         std::map<std::string, std::vector<std::string>> before, int partition,
                                         int pictures) {
    std::map<std::string, std::vector<std::string>> made = picturesByFolder(root);
    for (const auto& [folder, files] : before) {
        EXPECT_EQ(made[folder], files) << folder;
        made.erase(folder);
    }
    std::vector<std::string> names;
    size_t found = 0;
    for (const auto& [folder, files] : made) {
        names.push_back(folder);
        const int lowest = std::stoi(folder.substr(0, 4)), highest = std::stoi(folder.substr(5, 4));
        std::vector<std::string> expected;
        for (int n = lowest; n <= highest; ++n) expected.push_back(pictureName(n));
        EXPECT_EQ(files, expected) << folder;
        EXPECT_LE(files.size(), static_cast<size_t>(partition)) << folder;
        found += files.size();
    }
    EXPECT_EQ(found, static_cast<size_t>(pictures));
    return names;
}

// The range names of `pictures` pictures numbered from 1 in groups of
// `partition`, each followed by `letter` (none when 0).
std::vector<std::string> rangeNames(int pictures, int partition, char letter = 0) {
    std::vector<std::string> names;
    for (int lowest = 1; lowest <= pictures; lowest += partition) {
        char name[32];
        snprintf(name, sizeof name, "%04d-%04d", lowest, std::min(lowest + partition - 1, pictures));
        names.push_back(letter ? name + std::string(1, letter) : name);
    }
    return names;
}

// The partition size the user set holds whatever an earlier run of the card
// left: stopped or killed midway (its folders keep their placeholder names,
// some perhaps renamed by a pass that did not end) or completed.  The next
// run of the same card gives each group a range folder of its own, stepping
// past the folders left over, and every picture of the card reaches one of
// them; the completion pass names each after its range and records the
// run's range.
TEST_F(NumberRangeCatalogTest, TheSameCardAgainKeepsEveryRangeFolderWithinThePartition) {
    constexpr int kPictures = 150;
    struct Shape {
        const char* what;
        int partition;
        bool backup;                        // first copies under "backup", second under "primary"
        std::vector<int> stops;             // earlier runs, each stopped after so many copies
        bool completed;                     // an earlier run that ended and was renamed
        std::vector<LeftFolder> left;       // folders a killed run left
        std::vector<std::string> expected;  // the range folders the run makes, as renamed
    };
    const std::vector<std::string> plain = rangeNames(kPictures, 40);
    const std::vector<Shape> shapes = {
        {"stopped after 21 copies", 40, false, {21}, false, {}, plain},
        {"killed after 130 copies", 40, false, {}, false,
         {{"primary", "0000-0000", 1, 40, false},
          {"primary", "0000-0001", 41, 80, false},
          {"primary", "0000-0002", 81, 120, false},
          {"primary", "0000-0003", 121, 130, true}},
         plain},
        {"killed while its range folders were renamed", 40, false, {}, false,
         {{"primary", "0000-0000", 1, 40, false},
          {"primary", "0000-0001", 41, 80, false},
          {"primary", "0081-0120", 81, 120, false},
          {"primary", "0121-0150", 121, 150, false}},
         {"0001-0040", "0041-0080", "0081-0120a", "0121-0150a"}},
        {"a twin under the primary root kept its placeholder name", 40, true, {}, false,
         {{"backup", "0001-0040", 1, 40, false},
          {"backup", "0000-0001", 41, 80, false},
          {"primary", "0000-0000", 1, 40, false},
          {"primary", "0000-0001", 41, 80, false}},
         {"0001-0040a", "0041-0080", "0081-0120", "0121-0150"}},
        {"stopped with a backup", 40, true, {21}, false, {}, plain},
        {"stopped twice in a row", 40, false, {21, 55}, false, {}, plain},
        {"completed", 40, false, {}, true, {}, rangeNames(kPictures, 40, 'a')},
        {"partitions of one picture, stopped", 1, false, {21}, false, {}, rangeNames(kPictures, 1)},
        {"a partition larger than the card, stopped", 200, false, {21}, false, {}, {"0001-0150"}},
    };
    openCatalog();
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        MacroFixtureScope macros;
        FakeShellHost host;
        TempFolder tmp;
        const std::string card = tmp.file("card");
        for (int n = 1; n <= kPictures; ++n)
            ASSERT_TRUE(writeCardFile(card, pictureName(n), "picture " + std::to_string(n), kShotTime + n));
        IngestionArgsBuilder builder(card, tmp.file("primary"));
        builder.set(kArgFolderFormat, "{@numberrange}").set(kArgPartitionSize, std::to_string(shape.partition));
        if (shape.backup)
            builder.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp.file("backup")).set(kArgConverterPath, "none");
        const IngestionArgs args = builder.build();
        const std::vector<std::string> roots =
            shape.backup ? std::vector<std::string>{"backup", "primary"} : std::vector<std::string>{"primary"};

        for (const LeftFolder& left : shape.left) {
            const std::string folder = tmp.file(std::string(left.root) + "/" + left.folder);
            for (int n = left.first; n <= left.last; ++n)
                ASSERT_TRUE(writeCardFile(folder, pictureName(n), "picture " + std::to_string(n), kShotTime + n));
            if (left.halfWritten) {
                ASSERT_TRUE(writeCardFile(folder, ".fvtmp-1-1", "pict", kShotTime));
            }
        }
        for (int copies : shape.stops) {
            const std::string first = tmp.file(roots.front());
            const auto before = picturesByFolder(first);
            auto control = std::make_shared<Control>();
            StopAfterCopies stop(control, first, copies);
            const JobOutcome stopped = runJob(args, card, control);
            ASSERT_FALSE(stopped.ok) << stopped.log;
            // The stopped run's own folders keep to the partition too.
            size_t earlier = 0, now = 0;
            for (const auto& entry : before) earlier += entry.second.size();
            for (const auto& [folder, files] : picturesByFolder(first)) {
                EXPECT_LE(files.size(), static_cast<size_t>(shape.partition)) << folder;
                now += files.size();
            }
            ASSERT_EQ(now, earlier + static_cast<size_t>(copies));
        }
        if (shape.completed) {
            auto control = std::make_shared<Control>();
            const JobOutcome first = runJob(args, card, control);
            ASSERT_TRUE(first.ok) << first.log;
            ASSERT_TRUE(renameNumberRanges(*control, RunRoots{first.pre, first.primary, first.post}));
        }
        std::map<std::string, std::map<std::string, std::vector<std::string>>> before;
        for (const std::string& root : roots) before[root] = picturesByFolder(tmp.file(root));
        host.clearResults();

        const int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, nullptr);
        ASSERT_GT(id, 0);
        auto control = std::make_shared<Control>();
        control->setIngestionId(id);
        const JobOutcome again = runJob(args, card, control);
        ASSERT_TRUE(again.ok) << again.log;
        bool catalogFailed = true;
        EXPECT_TRUE(renameNumberRanges(*control, RunRoots{again.pre, again.primary, again.post}, &catalogFailed));
        EXPECT_FALSE(catalogFailed);
        EXPECT_TRUE(contains(host.resultsText(), "\nNumber range: 1 through 150\n")) << host.resultsText();
        EXPECT_EQ(side().rows("select number_start, number_stop from ingestion where ingestion_sk = " +
                              std::to_string(id)),
                  std::vector<std::string>{"1|150"});
        for (const std::string& root : roots) {
            SCOPED_TRACE(root);
            EXPECT_EQ(checkRunFolders(tmp.file(root), before[root], shape.partition, kPictures), shape.expected);
        }
    }
}

// Two cards of one batch share the groups of the run: the second card's
// first images join the group the first card's last ones began, in the
// folder that group was given, past the folders an earlier run left.
TEST(NumberRangeThreadTest, TwoCardsOfABatchShareTheirGroupsFolders) {
    using namespace std::chrono_literals;
    constexpr int kPictures = 150, kFirstCard = 70;
    struct Shape {
        const char* what;
        std::vector<std::string> left;   // placeholder folders an earlier run left, each with one picture
    };
    const Shape shapes[] = {
        {"nothing left", {}},
        {"the folders of groups 0 and 2 left", {"0000-0000", "0000-0002"}},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.what);
        MacroFixtureScope macros;
        FakeShellHost host;
        TempFolder tmp;
        const std::string primary = tmp.file("primary");
        for (const std::string& folder : shape.left)
            ASSERT_TRUE(writeCardFile(primary + "/" + folder, pictureName(1), "picture 1", kShotTime + 1));
        const auto before = picturesByFolder(primary);
        auto control = std::make_shared<Control>();
        std::vector<std::shared_ptr<Ingest>> jobs;
        for (int slot = 0; slot < 2; ++slot) {
            const std::string card = tmp.file("card" + std::to_string(slot));
            const int first = slot == 0 ? 1 : kFirstCard + 1, last = slot == 0 ? kFirstCard : kPictures;
            for (int n = first; n <= last; ++n)
                ASSERT_TRUE(writeCardFile(card, pictureName(n), "picture " + std::to_string(n), kShotTime + n));
            auto job = std::make_shared<Ingest>(control, slot, "card");
            job->setArguments(IngestionArgsBuilder(card, primary)
                                  .set(kArgFolderFormat, "{@numberrange}")
                                  .set(kArgPartitionSize, "40")
                                  .build());
            job->setSourceRoot(card.c_str());
            jobs.push_back(job);
        }
        control->setMulti(true);
        for (int slot = 2; slot < kControlSlots; ++slot) control->setState(slot, CONTROL_NOT_TAKING_PART);
        for (int slot = 0; slot < 2; ++slot) ASSERT_TRUE(control->prepareStart(slot));
        for (const auto& job : jobs) ASSERT_EQ(Ingest::startDetached(job), 0);
        for (int i = 0; i < 6000 && !control->areAllStatesExited(); ++i) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(control->areAllStatesExited());
        for (int slot = 0; slot < 2; ++slot) EXPECT_FALSE(control->getError(slot)) << jobs[slot]->getWriteLog();

        EXPECT_TRUE(renameNumberRanges(*control, RunRoots{primary, "", ""}));
        EXPECT_TRUE(contains(host.resultsText(), "\nNumber range: 1 through 150\n")) << host.resultsText();
        EXPECT_EQ(checkRunFolders(primary, before, 40, kPictures), rangeNames(kPictures, 40));
    }
}

// Keeps the label, root and folders of every burn it is handed.
class RecordingBurnStep : public DiscBurnStep {
public:
    bool burn(const char* label, const char* /*volumeBase*/, const char* root, int numDiscs, const Disc* discs,
              bool /*standalone*/, const char** msg) override {
        std::string text = std::string(label) + " @ " + root + ":";
        for (int i = 0; i < numDiscs; ++i)
            for (const auto& folder : discs[i].folders) text += " " + folder->name;
        burns.push_back(text);
        if (!succeed) *msg = "no blank disc";
        return succeed;
    }
    bool succeed = true;
    std::vector<std::string> burns;
};

TEST(NumberRangeTest, BurnHandsOverTheListsTheUserAskedFor) {
    FakeShellHost host;
    TempFolder tmp;
    for (const char* f : {"backup/B", "backup/a", "primary/B", "primary/a"}) makeMarkedFolder(tmp.file(f));
    RecordingBurnStep step;
    setDiscBurnStep(&step);
    struct Case {
        const char* what;
        bool backup;
        bool burnPrimary, burnPre;
        bool succeed;
        std::vector<std::string> burns;
    };
    const std::vector<Case> cases = {
        {"with backup, both", true, true, true, true,
         {"Pre-Conversion Backup @ @T/backup: a B", "Primary Folders @ @T/primary: a B"}},
        {"without backup the first root is primary", false, true, true, true, {"Primary Folders @ @T/backup: a B"}},
        {"nothing wanted", true, false, false, true, {}},
        {"a failed burn is shown", true, true, false, false, {"Primary Folders @ @T/primary: a B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        step.burns.clear();
        step.succeed = c.succeed;
        Control control;
        control.setBurnFlags(c.burnPrimary, c.burnPre);
        for (const char* f : {"B", "a"}) {
            const std::string pre = tmp.file(std::string("backup/") + f), primary = tmp.file(std::string("primary/") + f);
            control.saveFolders(nullptr, pre.c_str(), pre.size(), !c.backup);
            if (c.backup) control.saveFolders(nullptr, primary.c_str(), primary.size(), true);
        }
        control.burn(c.backup ? tmp.file("primary") : "", tmp.file("backup"));
        std::vector<std::string> expected;
        for (std::string b : c.burns) expected.push_back(b.replace(b.find("@T"), 2, tmp.path()));
        EXPECT_EQ(step.burns, expected);
        if (!c.succeed) {
            EXPECT_EQ(host.alerts(), std::vector<std::string>{"no blank disc"});
        }
    }
    setDiscBurnStep(nullptr);
}

}  // namespace
