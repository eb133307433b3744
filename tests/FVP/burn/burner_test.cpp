/*
 * Runs Burner::Go on folders of test files and checks how it spreads them over discs. A
 * RecordingBurnStep stands in for the recorder and turns the plan it receives into strings, which
 * the tests compare with the expected ones. Large files are sparse, so sizes of several gigabytes
 * cost no space. The last test checks the two static naming functions without a plan.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "share/FVP/burn/burner.h"
#include "share/util/StringArray.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/temp_folder.h"

namespace {

// Decimal gigabytes, not 1024-based ones; the expected splits below are worked out in these.
constexpr std::int64_t GB = 1000000000LL;

// Keeps what the burn step was handed.
class RecordingBurnStep : public DiscBurnStep {
public:
    // Writes each folder as "name[file,file]", so a whole plan compares as nested lists and a
    // mismatch prints readably. The arguments are copied into strings, so they can be checked
    // after Go has returned.
    bool burn(const char* label, const char* volumeBase, const char* root, int numDiscs, const Disc* discs,
              bool standalone, const char** msg) override {
        ++calls;
        this->label = label;
        this->volumeBase = volumeBase;
        this->root = root;
        this->standalone = standalone;
        // The plan is that of the latest call, while `calls` goes on counting.
        plan.clear();
        for (int i = 0; i < numDiscs; ++i) {
            std::vector<std::string> folders;
            for (const auto& f : discs[i].folders) {
                std::string files;
                for (const std::string& n : f->files) files += (files.empty() ? "" : ",") + n;
                folders.push_back(f->name + "[" + files + "]");
            }
            plan.push_back(folders);
        }
        // `msg` is set on refusal alone, so a test can see whether Go passes this text on.
        if (!result) *msg = "recorder refused";
        return result;
    }
    int calls = 0;
    bool result = true;
    std::string label, volumeBase, root;
    bool standalone = false;
    std::vector<std::vector<std::string>> plan;
};

// A sparse file of the given size: no disc space, the size the planner sees.
void sparseFile(const std::string& path, std::int64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT leaves just this helper; the calling test carries on and fails later on the
    // missing file.
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

struct SparseEntry {
    std::string path;  // relative to the test folder
    std::int64_t size;
};

// One row of the planner's table: files to create, folders to choose, and either the expected plan
// or the expected message. `plan` has one list per disc, in disc order.
struct PlanCase {
    const char* what;
    std::vector<SparseEntry> files;
    std::vector<std::string> folders;  // relative to the test folder, in the order given
    bool ok;
    const char* message;  // on failure
    std::vector<std::vector<std::string>> plan;
};

TEST(BurnPlanTest, FoldersArePlacedOntoDiscsAndSplitWhenLargerThanOne) {
    // The rows rest on a capacity of at least 4 GB and less than 4600000001 bytes: four 1 GB files
    // share a disc and a fifth goes to the next. The row with both "r/b" and "r/B" needs a file
    // system that tells case apart, or the two would be one folder.
    const PlanCase cases[] = {
        {"two 3 GB folders need two discs",
         {{"r/a/1.cr2", 3 * GB}, {"r/b/1.cr2", 3 * GB}},
         {"r/a", "r/b"},
         true, nullptr,
         {{"a[1.cr2]"}, {"b[1.cr2]"}}},
        {"a 10 GB folder after 4 GB: empty first segment, then 4, 4 and 2 files",
         {{"r/a/1", GB}, {"r/a/2", GB}, {"r/a/3", GB}, {"r/a/4", GB},
          {"r/b/01", GB}, {"r/b/02", GB}, {"r/b/03", GB}, {"r/b/04", GB}, {"r/b/05", GB},
          {"r/b/06", GB}, {"r/b/07", GB}, {"r/b/08", GB}, {"r/b/09", GB}, {"r/b/10", GB}},
         {"r/b", "r/a"},
         true, nullptr,
         {{"a[1,2,3,4]", "b[]"}, {"b[01,02,03,04]"}, {"b[05,06,07,08]"}, {"b[09,10]"}}},
        {"a file larger than a disc",
         {{"r/a/huge.mov", 4600000001LL}},
         {"r/a"},
         false, "File size exceeds disc capacity.",
         {}},
        {"folders in case-insensitive order, ties by bytes; files by name; hidden system files skipped",
         {{"r/b/x", 1}, {"r/B/x", 1}, {"r/A/y", 1}, {"r/A/X", 1}, {"r/A/.DS_Store", 1}, {"r/c/z", 1}},
         {"r/c", "r/b", "r/A", "r/B"},
         true, nullptr,
         {{"A[X,y]", "B[x]", "b[x]", "c[z]"}}},
        {"a folder chosen twice is planned once",
         {{"r/a/1", 1}},
         {"r/a", "r/a/", "r//a"},
         true, nullptr,
         {{"a[1]"}}},
        {"a name longer than 199 characters",
         {{"r/a/" + std::string(200, 'n'), 1}},
         {"r/a"},
         false, "File name too long.",
         {}},
        {"a missing folder",
         {},
         {"r/none"},
         false, "Can't access folder - error other than permissions.",
         {}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.what);
        FakeShellHost host;
        // A fresh folder for each row, so files of one row cannot enter the plan of another.
        TempFolder dir;
        for (const SparseEntry& f : c.files) {
            std::string full = dir.file(f.path);
            // Creates the parent first, since opening with O_CREAT makes no folders.
            dir.makeFolder(f.path.substr(0, f.path.rfind('/')));
            sparseFile(full, f.size);
        }
        StringArray folders;
        // Added in the row's own order, which in some rows differs from the planned order, so the
        // sorting is tested too.
        for (const std::string& f : c.folders) folders.add(dir.file(f).c_str());
        RecordingBurnStep step;
        Burner burner(Burner::kDiscCapacity, &step);
        const char* msg = nullptr;
        bool ok = burner.Go("Primary Folders", 57, dir.file("r").c_str(), &folders, false, &msg);
        ASSERT_EQ(ok, c.ok) << (msg ? msg : "");
        if (!c.ok) {
            EXPECT_STREQ(msg, c.message);
            // A plan that fails must not reach the burn step, not even for the discs that would
            // have fitted.
            EXPECT_EQ(step.calls, 0);
            continue;
        }
        EXPECT_EQ(step.calls, 1);
        EXPECT_EQ(step.plan, c.plan);
        EXPECT_EQ(step.volumeBase, "57A");
        // Holds the planner to the capacity on each disc, apart from the exact layout compared
        // above.
        for (int i = 0; i < burner.numDiscs(); ++i) EXPECT_LE(burner.disc(i).bytes, burner.capacity());
    }
}

// Chooses a folder and its own subfolder, with a third level that is not chosen by itself. The
// plan must hold the three folders once, named by their path below the root.
TEST(BurnPlanTest, ChosenTreesAddTheirSubfoldersOnce) {
    FakeShellHost host;
    TempFolder dir;
    dir.makeFolder("r/a/sub/deeper");
    dir.write("r/a/1.jpg", "1");
    dir.write("r/a/sub/2.jpg", "22");
    dir.write("r/a/sub/deeper/3.jpg", "333");
    StringArray folders;
    // The subfolder is chosen as well as the folder that holds it.
    folders.add(dir.file("r/a/sub").c_str());
    folders.add(dir.file("r/a").c_str());
    RecordingBurnStep step;
    Burner burner(Burner::kDiscCapacity, &step);
    const char* msg = nullptr;
    ASSERT_TRUE(burner.Go("Selected Folders", -1, dir.file("r").c_str(), &folders, true, &msg));
    ASSERT_EQ(step.calls, 1);
    EXPECT_EQ(step.plan, (std::vector<std::vector<std::string>>{{"a[1.jpg]", "a/sub[2.jpg]", "a/sub/deeper[3.jpg]"}}));
    EXPECT_EQ(step.volumeBase, "Disc");
    EXPECT_TRUE(step.standalone);
    // The three files hold 1, 2 and 3 bytes.
    EXPECT_EQ(burner.disc(0).bytes, 6);
    // Go changes the caller's list: two folders went in and three come out, sorted, with r/a first
    // although it was added second.
    ASSERT_EQ(folders.count, 3);
    EXPECT_EQ(std::string(folders.at(0)), dir.file("r/a"));
}

// Covers the ends without a burned disc: an empty choice, a step that refuses, and a Burner that
// was given no step.
TEST(BurnPlanTest, NothingToBurnAndRefusedBurns) {
    FakeShellHost host;
    StringArray none;
    RecordingBurnStep step;
    const char* msg = nullptr;
    Burner burner(Burner::kDiscCapacity, &step);
    // An empty choice counts as success, yet it alerts the user and leaves the burn step uncalled.
    EXPECT_TRUE(burner.Go("Primary Folders", 3, "/", &none, false, &msg));
    EXPECT_EQ(step.calls, 0);
    EXPECT_EQ(host.alerts(), std::vector<std::string>{"No images to burn."});

    TempFolder dir;
    // One small file is enough to get past the empty case and reach the burn step.
    dir.write("f", "x");
    StringArray one;
    one.add(dir.path().c_str());
    step.result = false;
    EXPECT_FALSE(burner.Go("Pre-Conversion Backup", 3, dir.path().c_str(), &one, false, &msg));
    EXPECT_STREQ(msg, "recorder refused");
    // The step stores its arguments before it refuses, so the volume name can still be checked
    // after the failure.
    EXPECT_EQ(step.volumeBase, "3B");

    // Without a disc recorder a plan cannot be burned, and says so.
    Burner unwired(Burner::kDiscCapacity);
    EXPECT_FALSE(unwired.Go("Primary Folders", 3, dir.path().c_str(), &one, false, &msg));
    EXPECT_STREQ(msg, "Error burning disc(s).");
}

TEST(BurnPlanTest, RelativeNamesAndVolumeNames) {
    // The root matches with or without a final slash and with either kind of slash. It must end at
    // a folder boundary, so /x/photos2/a is not under /x/photos; a path outside the root comes
    // back whole.
    struct Case {
        const char* path;
        const char* root;
        const char* relative;
    } cases[] = {
        {"/x/photos/2008/a", "/x/photos", "2008/a"},
        {"/x/photos/2008/a", "/x/photos/", "2008/a"},
        {"\\x\\photos\\2008", "/x/photos", "2008"},
        {"/x/photos", "/x/photos", ""},
        {"/x/photos2/a", "/x/photos", "/x/photos2/a"},
        {"/elsewhere/a", "/x/photos", "/elsewhere/a"},
        {"/x/a", "/", "x/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " under " + c.root);
        EXPECT_EQ(Burner::relativeName(c.path, c.root), c.relative);
    }
    // The letter follows the kind of burn, A for primary folders and B for the backup. Numbers 0
    // and -1 give plain "Disc", even for primary folders.
    EXPECT_EQ(Burner::volumeBaseName("Primary Folders", 57), "57A");
    EXPECT_EQ(Burner::volumeBaseName("Pre-Conversion Backup", 57), "57B");
    EXPECT_EQ(Burner::volumeBaseName("Selected Folders", -1), "Disc");
    EXPECT_EQ(Burner::volumeBaseName("Primary Folders", 0), "Disc");
}

}  // namespace
