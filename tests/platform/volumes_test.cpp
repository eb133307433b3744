/*
 * Follows mounted volumes from the text of the mount table to the list shown to the user.
 * parseMountInfo turns lines into entries, isLocalVolume sorts out network and virtual file
 * systems, and ImageVolumeDescription joins what is left with the names of the disks. The volume
 * tests describe disks and mounts in a VolumeFixture and must install it before they ask for a
 * list. The watcher test works on the kernel's real mount table instead.
 */
#include "share/platform/volumes.h"

#include "share/platform/mountinfo.h"
#include "tests/support/volume_fixture.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Holds its own copies of the strings, so a record can still be compared after the list it came
// from is freed.
struct Record {
    std::string name, bsdName, description, mountPoint;
    bool hasDCIM;
    dev_t device;
};

// Takes over the list: it copies the entries up to the one with a null name and then frees the
// whole list, so the caller must not use the pointer again. A null list gives an empty vector.
std::vector<Record> records(VolumeToBSDNodeInfo *list)
{
    std::vector<Record> out;
    for (VolumeToBSDNodeInfo *r = list; r != nullptr && r->name != nullptr; ++r) {
        out.push_back({r->name, r->bsdName, r->description, r->mountPoint, r->hasDCIM, r->device});
    }
    FreeImageVolumeDescription(list);
    return out;
}

TEST(MountInfo, ParsesFieldsAndUndoesEscapes)
{
    // An escape is a backslash and three octal digits: \040 is a blank, \011 a tab, \134 a
    // backslash. The first three lines carry one, three and no optional fields before the "-", so
    // the parser has to look for the dash and cannot count columns.
    const std::string text =
        "36 35 98:0 /mnt1 /mnt/parent\\040dir rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "37 1 8:17 / /media/u/EOS\\040DIGITAL rw shared:3 master:4 propagate_from:5 - vfat /dev/sdb1 rw\n"
        "38 1 8:18 / /a\\011b\\134c rw - vfat /dev/sdb2 rw\n"
        "garbage line\n"
        "39 1 8:19 / /no/dash rw vfat /dev/sdb3 rw\n"
        "40 1 x:y / /bad/device rw - vfat /dev/sdb4 rw\n"
        "41 1 8:20 / /short rw -\n";
    const std::vector<MountEntry> entries = parseMountInfo(text);
    // Four of the seven lines are skipped without harm to the others: one is no entry, one has no
    // dash, one has a device that is not a number, and one ends at the dash.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].root, "/mnt1");
    EXPECT_EQ(entries[0].mountPoint, "/mnt/parent dir");
    EXPECT_EQ(entries[0].fsType, "ext3");
    EXPECT_EQ(entries[0].major, 98u);
    EXPECT_EQ(entries[1].mountPoint, "/media/u/EOS DIGITAL");
    EXPECT_EQ(entries[1].source, "/dev/sdb1");
    EXPECT_EQ(entries[1].minor, 17u);
    EXPECT_EQ(entries[2].mountPoint, "/a\tb\\c");

    EXPECT_EQ(unescapeMountField("a\\04"), "a\\04");  // a cut escape stays as it is
    // Only three digits belong to an escape, so \0400 is a blank followed by the digit 0.
    EXPECT_EQ(unescapeMountField("\\0400"), " 0");
}

TEST(MountInfo, OnlyLocalVolumesCount)
{
    // Major number 0 stands with both btrfs and the network and virtual file systems, so it cannot
    // decide the answer alone. The btrfs row counts as local with a source under /dev.
    struct Case {
        unsigned major;
        const char *fsType;
        const char *source;
        bool local;
    } cases[] = {
        {8, "vfat", "/dev/sdb1", true},
        {179, "exfat", "/dev/mmcblk0p1", true},
        {0, "btrfs", "/dev/sda2", true},  // btrfs reports an anonymous device number
        {0, "nfs4", "nas:/export", false},
        {0, "cifs", "//server/share", false},
        {0, "fuse.sshfs", "u@host:", false},
        {0, "tmpfs", "tmpfs", false},
        {0, "proc", "proc", false},
        {0, "overlay", "overlay", false},
    };
    for (const Case &c : cases) {
        MountEntry entry;
        entry.major = c.major;
        entry.fsType = c.fsType;
        entry.source = c.source;
        EXPECT_EQ(isLocalVolume(entry), c.local) << c.fsType << " " << c.source;
    }
}

TEST(Volumes, CardsReadersAndSharesFromTheMountTable)
{
    VolumeFixture fixture;
    // The last argument is the number of partitions. Mounts refer to them by device number: sdb is
    // 8:16, so its first partition, sdb1, is 8:17.
    fixture.addDisk({"sda", 8, 0, "ATA", "Samsung SSD 860", "", false, false}, 2);
    fixture.addDisk({"sdb", 8, 16, "Generic", "Card Reader Media", "", true, true}, 1);
    fixture.addDisk({"sdc", 8, 32, "SanDisk", "Cruzer", "", true, true}, 1);
    // This disk has the same two flags as sda, yet its volume is expected to be a card and sda's
    // is not. Those flags alone therefore cannot settle the question.
    fixture.addDisk({"mmcblk0", 179, 0, "", "", "SL32G", false, false}, 1);
    fixture.addDisk({"sde", 8, 64, "Multi", "Reader", "", false, true}, 2);
    fixture.addDisk({"sdf", 8, 80, "", "", "", false, false}, 1);
    fixture.addDisk({"sdg", 8, 96, "", " Media", "", false, false}, 1);

    const std::string card = fixture.folder("EOS DIGITAL");
    fixture.folder("EOS DIGITAL/DCIM");
    const std::string sd = fixture.folder("sd");
    fixture.folder("sd/DCIM");
    const std::string stick = fixture.folder("stick");
    const std::string ssdData = fixture.folder("data");
    fixture.folder("data/DCIM");  // not removable: no card even with a DCIM folder

    fixture.addMount(8, 2, "/", ssdData, "ext4", "/dev/sda2");
    // Three mounts share device 8:17, and one record must come out. The bind mount shows only the
    // folder /DCIM of the volume, so it must not win by being first; of the two mounts with root
    // "/", the earlier one gives the name and mount point.
    fixture.addMount(8, 17, "/DCIM", fixture.folder("bind"), "vfat", "/dev/sdb1");  // bind mount first
    fixture.addMount(8, 17, "/", card, "vfat", "/dev/sdb1");
    fixture.addMount(8, 17, "/", fixture.folder("again"), "vfat", "/dev/sdb1");      // the same card twice
    fixture.addMount(0, 50, "/", fixture.folder("nas"), "nfs4", "nas:/export");
    fixture.addMount(0, 51, "/", fixture.folder("share"), "cifs", "//server/photos");
    fixture.addMount(0, 24, "/", fixture.folder("tmp"), "tmpfs", "tmpfs");
    fixture.addMount(179, 1, "/", sd, "exfat", "/dev/mmcblk0p1");
    fixture.addMount(8, 33, "/", stick, "vfat", "/dev/sdc1");
    fixture.addMount(8, 65, "/", fixture.folder("p1"), "vfat", "/dev/sde1");
    fixture.addMount(8, 66, "/", fixture.folder("p2"), "vfat", "/dev/sde2");
    fixture.addMount(8, 81, "/", fixture.folder("noname"), "vfat", "/dev/sdf1");
    fixture.addMount(8, 97, "/", fixture.folder("media"), "vfat", "/dev/sdg1");
    fixture.addMount(8, 112, "/", fixture.folder("gone"), "vfat", "/dev/sdh1");  // not in sysfs
    fixture.install();

    struct Expected {
        std::string name, bsdName, description, mountPoint;
        bool hasDCIM;
        dev_t device;
    };
    // The name is the last part of the mount point. The description joins vendor and model and
    // drops a final "Media", so "Generic" and "Card Reader Media" become "Generic Card Reader";
    // for sdg, where nothing else would remain, "Media" stays.
    const std::vector<Expected> expected = {
        {"data", "sda2", "ATA Samsung SSD 860", ssdData, false, makedev(8, 2)},
        {"EOS DIGITAL", "sdb1", "Generic Card Reader", card, true, makedev(8, 17)},
        {"sd", "mmcblk0p1", "SL32G", sd, true, makedev(179, 1)},
        {"stick", "sdc1", "SanDisk Cruzer", stick, false, makedev(8, 33)},
        {"p1", "sde1", "Multi Reader", fixture.folder("p1"), false, makedev(8, 65)},
        {"p2", "sde2", "Multi Reader", fixture.folder("p2"), false, makedev(8, 66)},
        {"noname", "sdf1", "???", fixture.folder("noname"), false, makedev(8, 81)},
        {"media", "sdg1", "Media", fixture.folder("media"), false, makedev(8, 97)},
        {"gone", "?", "?", fixture.folder("gone"), false, makedev(8, 112)},
    };
    // Records are compared by index, so the list must keep the order of the mount table.
    const std::vector<Record> got = records(ImageVolumeDescription());
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].bsdName, expected[i].bsdName);
        EXPECT_EQ(got[i].description, expected[i].description);
        EXPECT_EQ(got[i].mountPoint, expected[i].mountPoint);
        EXPECT_EQ(got[i].hasDCIM, expected[i].hasDCIM);
        EXPECT_EQ(got[i].device, expected[i].device);
    }

    // The plain listing leaves the device number and the card flag out.
    const std::vector<Record> plain = records(GetVolumeToBSDNodeInfo());
    ASSERT_EQ(plain.size(), expected.size());
    // Record 1 is the card that had the flag set in the full listing, so false here shows that the
    // flag was left out, not that the volume lacks a DCIM folder.
    EXPECT_FALSE(plain[1].hasDCIM);
    EXPECT_EQ(plain[1].device, 0u);
    EXPECT_EQ(plain[1].description, "Generic Card Reader");
}

TEST(Volumes, NoVolumeGivesNoList)
{
    VolumeFixture fixture;
    fixture.addMount(0, 24, "/", fixture.folder("tmp"), "tmpfs", "tmpfs");
    fixture.install();
    // Without a local volume the result is a null pointer, not an empty list, so callers must test
    // for it before reading a record. Freeing null is allowed.
    EXPECT_EQ(ImageVolumeDescription(), nullptr);
    FreeImageVolumeDescription(nullptr);
}

TEST(Volumes, DescriptionForACardPath)
{
    VolumeFixture fixture;
    const std::string card = fixture.folder("card");
    fixture.folder("card/DCIM/100CANON");
    // The lookup starts from a real path, so the invented disk is given the device number that the
    // temporary folder really has.
    struct stat info {};
    ASSERT_EQ(stat(card.c_str(), &info), 0);
    const unsigned major = ::major(info.st_dev);
    const unsigned minor = ::minor(info.st_dev);
    // No partitions here: the volume is mounted from the whole disk, and the description must be
    // found for that too.
    fixture.addDisk({"sdx", major, minor, "Lexar", "Dual-Slot Reader", "", true, true}, 0);
    fixture.addMount(major, minor, "/", card, "vfat", "/dev/sdx");
    fixture.install();

    char buffer[100];
    // The path lies two levels below the mount point and must still lead to the volume's reader.
    GetDescriptionForCard((card + "/DCIM/100CANON").c_str(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Lexar Dual-Slot Reader");
    // Six bytes hold five letters and the closing zero, so the description is cut to "Lexar".
    char small[6];
    GetDescriptionForCard(card.c_str(), small, sizeof small);
    EXPECT_STREQ(small, "Lexar");
    // The buffer still holds the first answer, so this also shows that a path that does not exist
    // overwrites it with the fallback text.
    GetDescriptionForCard((card + "/missing").c_str(), buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "unknown reader");
}

// Mounting needs a mount namespace of one's own; the check runs in a child
// process so the test process keeps its view.
TEST(MountTableWatcher, SeesAMountAndIsQuietOtherwise)
{
    TempFolder folder;
    const std::string target = folder.file("m");
    folder.makeFolder("m");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit on each path. Returning would run the rest of the tests
    // twice and delete the parent's temporary folder. The exit code names the step that failed,
    // and 77 means that mounting was refused.
    if (child == 0) {
        // A new namespace can still share mount events with the old one. Making all mounts private
        // keeps the tmpfs below out of the parent's view.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            _exit(77);
        }
        MountTableWatcher watcher;
        // The watcher is made after the change to private mounts, so nothing is pending yet and a
        // wait of zero must report no change.
        if (watcher.fd() < 0 || watcher.waitForChange(0)) {
            _exit(1);
        }
        if (mount("none", target.c_str(), "tmpfs", 0, nullptr) != 0) {
            _exit(77);
        }
        if (!watcher.waitForChange(2000)) {
            _exit(2);
        }
        if (watcher.waitForChange(0)) {
            _exit(3);  // one change is reported once
        }
        umount(target.c_str());
        // Unmounting is a change too, and it must be seen after the first one has been used up.
        _exit(watcher.waitForChange(2000) ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only if the child ended by itself; after a signal there is
    // none to read.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "mounting is not permitted here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
