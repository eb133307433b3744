// Planned discs become disc trees: relative paths, split folders, root
// files, empty discs, duplicates and the limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/burn/burndiscs.h"
#include "share/FVP/burn/burner.h"
#include "tests/support/temp_folder.h"

namespace {

using PlannedFolder = std::pair<std::string, std::vector<std::string>>;  // relative name, file names
using PlannedDisc = std::vector<PlannedFolder>;

// Turns the table's plain pairs into the Disc array that build() takes, one Disc per planned disc,
// in order. Only the folder lists are filled in; bytes keeps its default, so nothing in these
// tests depends on planned sizes.
std::vector<Disc> makePlan(const std::vector<PlannedDisc>& plan) {
    std::vector<Disc> discs(plan.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        for (const PlannedFolder& f : plan[i]) {
            auto folder = std::make_unique<DiscFolder>();
            folder->name = f.first;
            folder->files = f.second;
            discs[i].folders.push_back(std::move(folder));
        }
    }
    return discs;
}

// Makes every planned file under `root` (a few bytes each), except `.DS_Store`.
void makeFiles(const TempFolder& root, const std::vector<PlannedDisc>& plan) {
    for (const PlannedDisc& disc : plan) {
        for (const PlannedFolder& f : disc) {
            // Trailing slashes come off first, so "day/" gives "day/d.jpg" and not "day//d.jpg".
            // The root's own entry is the empty name: it needs no folder, and its files are
            // written straight under the root.
            std::string folder = f.first;
            while (!folder.empty() && folder.back() == '/') folder.pop_back();
            if (!folder.empty()) root.makeFolder(folder);
            for (const std::string& name : f.second) {
                // The plan still lists this name although no file exists for it. The build must
                // succeed all the same, so the builder has to skip it before it checks for missing
                // files.
                if (name == ".DS_Store") continue;
                root.write(folder.empty() ? name : folder + "/" + name, "bytes of " + name);
            }
        }
    }
}

}  // namespace

TEST(BurnDiscBuilder, PlannedDiscsBecomeTreesUnderTheirRelativePaths) {
    struct Case {
        const char* what;
        std::vector<PlannedDisc> plan;
        // Folders end in "/" and every parent has its own entry. The lists must be in plain string
        // order, because the built paths are sorted before they are compared.
        std::vector<std::vector<std::string>> trees;  // per built disc, in tree order
    };
    // The split folder repeats its parents on both discs. The longest name is 195 + 4 = 199
    // characters; the failure test below uses 196 + 4 = 200.
    const Case cases[] = {
        {"a split folder sits on each of its discs",
         {{{"2024/0301", {"a.jpg", "b.jpg"}}}, {{"2024/0301", {"c.jpg"}}}},
         {{"2024/", "2024/0301/", "2024/0301/a.jpg", "2024/0301/b.jpg"}, {"2024/", "2024/0301/", "2024/0301/c.jpg"}}},
        {"the root's files go in the disc root; a name ending in / takes the file directly",
         {{{"", {"notes.txt"}}, {"day/", {"d.jpg"}}}},
         {{"day/", "day/d.jpg", "notes.txt"}}},
        {"a planned disc without files yields no disc",
         {{{"empty", {}}}, {{"full", {".DS_Store", "f.jpg"}}}},
         {{"full/", "full/f.jpg"}}},
        {"a file planned twice is kept once",
         {{{"twice", {"t.jpg", "t.jpg"}}}},
         {{"twice/", "twice/t.jpg"}}},
        {"the longest name allowed",
         {{{"long", {std::string(195, 'n') + ".jpg"}}}},
         {{"long/", "long/" + std::string(195, 'n') + ".jpg"}}},
    };
    for (const Case& c : cases) {
        TempFolder root;
        makeFiles(root, c.plan);
        std::vector<Disc> plan = makePlan(c.plan);
        BurnDiscBuilder builder("57A", root.path());
        std::string msg;
        ASSERT_TRUE(builder.build(static_cast<int>(plan.size()), plan.data(), &msg)) << c.what << ": " << msg;
        // Stops here on a mismatch, since the loop below indexes both lists. The count is of built
        // discs: the plan with an empty first disc has two entries but yields one tree.
        ASSERT_EQ(builder.discs().size(), c.trees.size()) << c.what;
        for (std::size_t i = 0; i < c.trees.size(); ++i) {
            char name[32];
            // Numbers start at 001 and follow the built discs, not the planned ones. When the
            // empty first disc is dropped, the second planned disc becomes 57A_001.
            std::snprintf(name, sizeof name, "57A_%03zu", i + 1);
            EXPECT_EQ(builder.discs()[i]->volumeId(), name) << c.what;
            std::vector<std::string> paths = builder.discs()[i]->paths();
            std::sort(paths.begin(), paths.end());
            EXPECT_EQ(paths, c.trees[i]) << c.what << ", disc " << i + 1;
        }
    }
}

TEST(BurnDiscBuilder, AFolderOutsideTheRootIsReadFromItsWholePath) {
    TempFolder root;
    TempFolder elsewhere;
    elsewhere.makeFolder("o");
    elsewhere.write("o/w.jpg", "outside");
    // The folder name here is an absolute path under a different temporary folder, so joining it
    // to the builder's root would not find the file.
    std::vector<Disc> plan = makePlan({{{elsewhere.file("o"), {"w.jpg"}}}});
    BurnDiscBuilder builder("Disc", root.path());
    std::string msg;
    ASSERT_TRUE(builder.build(1, plan.data(), &msg)) << msg;
    ASSERT_EQ(builder.discs().size(), 1u);
    EXPECT_EQ(builder.discs()[0]->fileCount(), 1);
    // The disc path is the whole source path without its leading slash. The list is not sorted
    // here, so the check also relies on the builder placing the file after its parent folders.
    EXPECT_EQ(builder.discs()[0]->paths().back(), elsewhere.file("o/w.jpg").substr(1));
}

TEST(BurnDiscBuilder, BuildingStopsWithTheMessageBeforeAnythingIsBurned) {
    struct Case {
        const char* what;
        int discs;
        std::string name;
        bool makeFile;
        std::string message;  // with "ROOT" for the root folder
    };
    // The 200-character name is never created on disk, yet the length message is expected, so the
    // length check must come before the check for a missing file.
    const Case cases[] = {
        {"the 201st disc", 201, "x.jpg", true, "Maximum number of discs exceeded"},
        {"a 200-character name", 1, std::string(196, 'n') + ".jpg", false, "File name too long."},
        {"a file gone before the discs are built", 1, "gone.jpg", false,
         "The file does not exist in the filesystem: ROOT/f/gone.jpg"},
    };
    for (const Case& c : cases) {
        TempFolder root;
        root.makeFolder("f");
        if (c.makeFile) root.write("f/" + c.name, "x");
        // Every disc plans the same file, so one file on disk serves all 201, and none of them is
        // dropped for being empty.
        std::vector<PlannedDisc> planned(static_cast<std::size_t>(c.discs), PlannedDisc{{"f", {c.name}}});
        std::vector<Disc> plan = makePlan(planned);
        BurnDiscBuilder builder("Disc", root.path());
        std::string msg;
        EXPECT_FALSE(builder.build(c.discs, plan.data(), &msg)) << c.what;
        std::string expected = c.message;
        // The temporary folder's path is known only at run time, so it replaces the four
        // characters of "ROOT" here. Messages without that word are compared as they stand.
        if (auto at = expected.find("ROOT"); at != std::string::npos) expected.replace(at, 4, root.path());
        EXPECT_EQ(msg, expected) << c.what;
    }
}
