// What the chooser offers from a folder tree, without a display.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/sources/ChooserListing.h"
#include "share/FVP/ingest/ingestion_listing.h"
#include "tests/support/temp_folder.h"

namespace {

// Builds a small card tree in a temporary folder and checks which paths listChooserFolder returns,
// in what order, and how many it counts as skipped. The extension filter is set separately by
// setupExtensions and outlasts a listing, so tests set it before they list and TearDown puts a
// neutral one back. The last test covers the helpers that take paths and names apart.
void writeFile(const std::string &path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "x";
}

class ChooserListingTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = tmp.path() + "/card";
        for (const char *file : {".hidden.jpg", ".top/x.jpg", "sub/.cache/y.jpg", "sub/a.jpg", "sub2/b.jpg", "c.jpg",
                                 "README", "song.mp3"})
            writeFile(root + "/" + file);
        // The pipe and the links carry names the filter would accept, so only their file type can
        // keep them out. Following linkdir would also list the files of sub a second time.
        ASSERT_EQ(mkfifo((root + "/pipe.jpg").c_str(), 0600), 0);
        ASSERT_EQ(symlink((root + "/c.jpg").c_str(), (root + "/link.jpg").c_str()), 0);
        ASSERT_EQ(symlink((root + "/sub").c_str(), (root + "/linkdir").c_str()), 0);
    }
    void TearDown() override { setupExtensions("  ", false); }

    TempFolder tmp;
    std::string root;
};

TEST_F(ChooserListingTest, RegularVisibleFilesInEngineOrderWithFilterCounts) {
    struct Case {
        const char *list;
        bool include;
        std::string source;
        std::vector<std::string> files;
        int skipped;
    };
    // A folder's own files come before its subfolders, and c.jpg sorts before README, so case is
    // ignored. The hidden .top at the root is left out, yet .cache inside sub is entered. The one
    // skipped file is song.mp3.
    const std::vector<std::string> all = {"c.jpg", "README", "sub/a.jpg", "sub/.cache/y.jpg", "sub2/b.jpg"};
    const std::vector<std::string> jpegs = {"c.jpg", "sub/a.jpg", "sub/.cache/y.jpg", "sub2/b.jpg"};
    const Case cases[] = {
        {" BC MP3 SYS ", false, root, all, 1},
        {" BC MP3 SYS ", false, root + "/", all, 1},
        // Include mode: a name without extension is left out uncounted.
        {" JPG ", true, root, jpegs, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.list) + (c.include ? " include " : " exclude ") + c.source);
        setupExtensions(c.list, c.include);
        const ChooserListing listing = listChooserFolder(c.source);
        EXPECT_TRUE(listing.folderExists);
        std::vector<std::string> expected;
        // The source with a trailing slash must give these same paths, without a doubled
        // separator.
        for (const std::string &file : c.files) expected.push_back(root + "/" + file);
        EXPECT_EQ(listing.files, expected);
        EXPECT_EQ(listing.skipped, c.skipped);
        EXPECT_EQ(listing.folders, (std::vector<std::string>{"sub", "sub2"}));
    }
}

// Copies still being written, or left by a killed run, sit in destination
// folders under hidden temporary names, files and folders of DNGs alike.
TEST_F(ChooserListingTest, TemporariesOfCopiesAreNeverListed) {
    // Being hidden is not enough to keep this one out, since sub/.cache/y.jpg is listed; the
    // temporary name itself has to be recognised.
    writeFile(root + "/sub/.fvtmp-4242-7/IMG_0009.dng");
    writeFile(root + "/sub/.fvtmp-4242-8");
    setupExtensions(" BC MP3 SYS ", false);
    const ChooserListing listing = listChooserFolder(root);
    for (const std::string &file : listing.files) EXPECT_EQ(file.find(".fvtmp-"), std::string::npos) << file;
    EXPECT_EQ(listing.folders, (std::vector<std::string>{"sub", "sub2"}));
}

TEST_F(ChooserListingTest, MissingFolderAndFolderRows) {
    EXPECT_FALSE(listChooserFolder(root + "/nothing").folderExists);
    EXPECT_TRUE(listChooserFolder(root + "/nothing").files.empty());

    EXPECT_TRUE(chooserPathInFolder(root + "/", "sub", root + "/sub/a.jpg"));
    // The folder must match as a whole path component: "sub" is also the start of "sub2".
    EXPECT_FALSE(chooserPathInFolder(root, "sub", root + "/sub2/b.jpg"));
    EXPECT_EQ(chooserFileName("ptp/DCIM/100TEST/IMG_1.JPG"), "IMG_1.JPG");
    EXPECT_EQ(chooserExtension("IMG_1.JPG"), "JPG");
    // A name without a dot comes back whole, not as an empty extension.
    EXPECT_EQ(chooserExtension("README"), "README");
}

}  // namespace
