// The pieces the main window uses around an ingestion, without a window: the
// card scan with its notification rules, the eject through udisksctl, and
// the viewer launch.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/ingest/CardEjector.h"
#include "app/ingest/CardScanner.h"
#include "app/ingest/MountedCards.h"
#include "app/ingest/ViewerLauncher.h"
#include "share/util/logfmt.h"
#include "tests/app/ingest/ingest_window_fixture.h"
#include "tests/support/volume_fixture.h"

using namespace fvtest;

namespace {

// The mount point is built from the name, so card("B", "sdc1") sits at /media/u/B and its pictures
// are expected in /media/u/B/DCIM.
MountedCard card(const std::string& name, const std::string& device = "sdb1") {
    return MountedCard{name, "Generic Reader", "/media/u/" + name, device};
}

}  // namespace

TEST(CardScannerTest, ScansFollowTheMountedCards) {
    struct Step {
        const char* what;
        std::vector<MountedCard> cards;
        bool changed;
        std::string cardLine;
        std::string cardFolder;   // the current card's DCIM folder after the scan
        bool insertPrompt;
    };
    // One scanner runs through all the rows, so their order matters. The first row counts as a
    // change even with no card, because a fresh scanner has reported nothing yet. The third row
    // repeats the second's card and must report no change; its empty card line is never compared.
    const std::vector<Step> steps = {
        {"no card", {}, true, "No image card mounted", "", true},
        {"one card", {card("EOS \"<b>DIGITAL")}, true, "Mounted: EOS \"<b>DIGITAL (Generic Reader)",
         "/media/u/EOS \"<b>DIGITAL/DCIM", false},
        {"the same card again", {card("EOS \"<b>DIGITAL")}, false, "", "/media/u/EOS \"<b>DIGITAL/DCIM", false},
        {"two cards", {card("A"), card("B", "sdc1")}, true, "Multiple image cards mounted", "", false},
        {"back to one", {card("B", "sdc1")}, true, "Mounted: B (Generic Reader)", "/media/u/B/DCIM", false},
    };
    CardScanner scanner;
    for (const Step& step : steps) {
        const CardScanner::Scan scan = scanner.scan(step.cards);
        EXPECT_EQ(scan.changed, step.changed) << step.what;
        if (scan.changed) {
            EXPECT_EQ(scan.cardLine, step.cardLine) << step.what;
            EXPECT_EQ(scan.insertCardPrompt, step.insertPrompt) << step.what;
            // Eject is expected exactly when there is one current card: with two mounted the
            // folder is empty, so eject must be off as well.
            EXPECT_EQ(scan.ejectEnabled, !step.cardFolder.empty()) << step.what;
        }
        // Checked after unchanged scans too: a repeated scan must keep the current card, not clear
        // it.
        EXPECT_EQ(scanner.cardFolder(), step.cardFolder) << step.what;
    }
    EXPECT_EQ(scanner.device(), "sdc1");
    EXPECT_TRUE(scanner.isOnCurrentCard("/media/u/B/DCIM/100"));
    // /media/u/BB begins with the characters of the mount point /media/u/B, so a bare prefix
    // comparison would wrongly accept it; the match has to end at a folder boundary.
    EXPECT_FALSE(scanner.isOnCurrentCard("/media/u/BB/DCIM"));
    scanner.forgetCard();
    EXPECT_FALSE(scanner.hasCurrentCard());
    EXPECT_TRUE(scanner.cardFolder().empty());
}

TEST(CardScannerTest, OnlyANewlyMountedSingleCardStartsAnIngestionWhileIdle) {
    struct Step {
        const char* what;
        std::vector<MountedCard> cards;
        bool idle;
        bool autoIngest;
        bool start;
    };
    // The rows share one scanner's memory. A card seen while busy must not be used up: A is
    // refused in the first row and starts in the second, once idle. B, alone in the fourth row,
    // does not start because it was already seen beside A in the third.
    const std::vector<Step> steps = {
        {"card inserted during an ingestion", {card("A")}, false, true, false},
        {"the same card, now idle", {card("A")}, true, true, true},
        {"a second card", {card("A"), card("B", "sdc1")}, true, true, false},
        {"the first card removed", {card("B", "sdc1")}, true, true, false},
        {"without AutoIngest", {}, true, false, false},
        {"a card inserted without AutoIngest", {card("C", "sdd1")}, true, false, false},
    };
    CardScanner scanner;
    for (const Step& step : steps)
        EXPECT_EQ(scanner.mountSeen(step.cards, step.idle, step.autoIngest, nullptr), step.start) << step.what;
}

TEST(CardScannerTest, AVolumeWithoutDcimOrNotRemovableIsNoCard) {
    VolumeFixture volumes;
    volumes.addDisk({"sda", 8, 0, "ATA", "System Disk", "", false, false}, 1);
    volumes.addDisk({"sdb", 8, 16, "Generic", "Reader", "", true, true}, 1);
    volumes.addDisk({"mmcblk0", 179, 0, "", "", "SD16G", false, false}, 1);
    const std::string fixed = volumes.folder("fixed");
    const std::string card = volumes.folder("CARD ONE");
    const std::string stick = volumes.folder("stick");
    // The stick gets no DCIM folder. The fixed disk does get one, so it has to be refused for its
    // disk and not for its contents.
    for (const std::string& folder : {fixed, card}) std::filesystem::create_directories(folder + "/DCIM");
    // The device numbers tie each mount to its disk: 8:17 is the first partition of sdb at 8:16,
    // and 179:1 the first of mmcblk0 at 179:0.
    volumes.addMount(8, 1, "/", fixed, "ext4", "/dev/sda1");
    volumes.addMount(8, 17, "/", card, "vfat", "/dev/sdb1");
    volumes.addMount(179, 1, "/", stick, "vfat", "/dev/mmcblk0p1");
    volumes.install();
    const std::vector<MountedCard> cards = mountedCards();
    // Stops the test here on a wrong count, since the lines below index the first card.
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].name, "CARD ONE");
    EXPECT_EQ(cards[0].mountPoint, card);
    EXPECT_EQ(cards[0].device, "sdb1");
    EXPECT_EQ(cards[0].dcimFolder(), card + "/DCIM");
}

class CardEjectorTest : public ::testing::Test {
protected:
    // The log goes into the test's own folder so that a test can read back the line of a failed
    // eject. The bin folder starts empty, which the test without udisksctl relies on.
    void SetUp() override {
        tmp.makeFolder("bin");
        logfmt_reset_for_tests();
        logfmt_setpath(tmp.file("fv_log.txt").c_str());
        logfmt_enable(true);
    }
    void TearDown() override { logfmt_reset_for_tests(); }
    // A udisksctl that records its arguments and exits with `status` for `failVerb`.
    void standIn(const std::string& failVerb, int status) {
        ASSERT_TRUE(writeScript(tmp.file("bin/udisksctl"),
                                "echo \"$*\" >> '" + tmp.file("calls") + "'\n" + "if [ \"$1\" = '" + failVerb +
                                    "' ]; then echo \"Error unmounting $3: target is busy\" >&2; exit " +
                                    std::to_string(status) + "; fi\nexit 0\n"));
    }
    TempFolder tmp;
};

TEST_F(CardEjectorTest, UnmountsThenPowersOffAndAFailureOnlyLogsALine) {
    PathFirst path(tmp.file("bin"));
    // No verb is called "none", so every call succeeds.
    standIn("none", 0);
    EXPECT_TRUE(CardEjector::eject("sdb1"));
    EXPECT_EQ(TempFolder::read(tmp.file("calls")), "unmount -b /dev/sdb1\npower-off -b /dev/sdb1\n");

    standIn("unmount", 1);
    EXPECT_FALSE(CardEjector::eject("sdb1"));
    // The first two lines are from the successful eject. The failed one adds only its unmount:
    // power-off must not follow when unmounting fails.
    EXPECT_EQ(TempFolder::read(tmp.file("calls")),
              "unmount -b /dev/sdb1\npower-off -b /dev/sdb1\nunmount -b /dev/sdb1\n");
    const std::string log = TempFolder::read(tmp.file("fv_log.txt"));
    EXPECT_TRUE(contains(log, "Can't eject /dev/sdb1: Error unmounting /dev/sdb1: target is busy")) << log;
}

TEST_F(CardEjectorTest, WithoutUdisksctlNothingHappens) {
    const char* old = getenv("PATH");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string saved = old ? old : "";
    // PATH holds nothing but the empty bin folder, so a udisksctl installed on the machine cannot
    // be found either.
    setenv("PATH", tmp.file("bin").c_str(), 1);
    const bool ejected = CardEjector::eject("sdb1");
    setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(ejected);
    EXPECT_TRUE(contains(TempFolder::read(tmp.file("fv_log.txt")), "Can't eject /dev/sdb1: udisksctl not found"));
}

TEST(ViewerLauncherTest, StartsTheChosenViewerWithTheFolderAsItsOneArgument) {
    struct Case {
        const char* what;
        const char* viewer;
        int withFolder;
        const char* folder;
        std::string results;
        bool started;
        std::string arguments;   // one per line
    };
    TempFolder tmp;
    tmp.makeFolder("bin");
    // The blank and the quotes would be split or lost if the folder passed through a shell
    // unquoted. The string must outlive the cases, which keep only a pointer to its characters.
    const std::string withBlank = tmp.file("Pictures/0001-0002 \"x\"");
    // An empty folder gives the same result as a folder not wanted. For a missing viewer the
    // launching line still comes first, followed by the failure.
    const std::vector<Case> cases = {
        {"no viewer chosen", "[none]", 1, "/p", "\n(No viewer chosen in Preferences)\n", false, ""},
        {"with the folder", "fvviewer", 1, withBlank.c_str(),
         "\nLaunching fvviewer with folder " + withBlank + "\n", true, "1 " + withBlank + "\n"},
        {"an empty folder is none", "fvviewer", 1, "", "\nLaunching fvviewer\n", true, "0 \n"},
        {"folder not wanted", "fvviewer", 0, "/p", "\nLaunching fvviewer\n", true, "0 \n"},
        {"a viewer that is not there", "no-such-viewer", 1, "/p",
         "\nLaunching no-such-viewer with folder /p\n\nCan't launch viewer app: no-such-viewer\n", false, ""},
    };
    // Writes the argument count, a blank and the arguments, so one folder with blanks in it still
    // begins with "1 ". The file is written under another name and then moved, so the waiting test
    // never reads half a line.
    ASSERT_TRUE(writeScript(tmp.file("bin/fvviewer"), "printf '%s %s\\n' \"$#\" \"$*\" > '" + tmp.file("args.part") +
                                                          "' && mv '" + tmp.file("args.part") + "' '" +
                                                          tmp.file("args") + "'\n"));
    PathFirst path(tmp.file("bin"));
    for (const Case& c : cases) {
        // Each case has its own shell, because the results text is compared whole.
        ShellScope shell;
        shell.set("ViewerApp", c.viewer);
        shell.set("ViewerFolder", c.withFolder);
        // Without this the wait below would end at once on the arguments left by the case before.
        std::remove(tmp.file("args").c_str());
        ViewerLauncher launcher;
        EXPECT_EQ(launcher.launch(shell.master(), c.folder), c.started) << c.what;
        EXPECT_EQ(shell.host.resultsText(), c.results) << c.what;
        if (c.started) {
            // The viewer runs as a process of its own and may write its arguments only after
            // launch has returned.
            ASSERT_TRUE(waitFor([&] { return !TempFolder::read(tmp.file("args")).empty(); })) << c.what;
            EXPECT_EQ(TempFolder::read(tmp.file("args")), c.arguments) << c.what;
        }
    }
}
