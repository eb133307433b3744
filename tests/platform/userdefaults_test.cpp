/*
 * Puts the settings store through real files in a temporary folder and compares both its answers
 * and the bytes on disk. A store reads its file when it is opened and writes the file again with
 * each successful change, so a second store opened on the same path shows what was really saved.
 * Failures and damage are reported through an optional message string, whose text is checked for
 * the words a user needs. Each test has its own folder and so starts without settings.
 */
#include "share/platform/userdefaults.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

// Gives the names in the order of readdir, which is unspecified, so a whole list can only be
// compared where a single entry is expected. A folder that cannot be opened gives the same empty
// list as an empty one.
std::vector<std::string> folderEntries(const std::string &path)
{
    std::vector<std::string> names;
    if (DIR *dir = opendir(path.c_str())) {
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(dir);
    }
    return names;
}

TEST(UserDefaults, ValuesSurviveARoundTripWhateverTheirCharacters)
{
    TempFolder folder;
    const std::string path = folder.file("FerrovalePro/defaults.conf");
    // These values hold what a file of key=value lines must escape: line ends, backslashes that
    // look like escapes, and "=" in the value and in the key.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Plain", "value"},
        {"Empty", ""},
        {"Lines", "one\ntwo\r\nthree"},
        {"Backslashes", "C:\\path\\n\\"},
        {"Equals", "a=b=c"},
        {"Key=With=Equals", "x"},
        {"Utf8", "Caf\xC3\xA9"},
    };
    {
        // The inner scope ends this store before the file is read again, so the answers below
        // cannot come from its memory.
        UserDefaults store;
        ASSERT_TRUE(store.open(path));
        for (const auto &[key, value] : values) {
            std::string message;
            ASSERT_TRUE(store.set(key, value, &message)) << message;
        }
    }
    UserDefaults reread;
    ASSERT_TRUE(reread.open(path));
    for (const auto &[key, value] : values) {
        EXPECT_EQ(reread.get(key), value) << key;
    }
    // An absent key has no value at all, while "Empty" has a value of length zero. The two must
    // stay apart on disk as well.
    EXPECT_FALSE(reread.get("Absent").has_value());
    ASSERT_TRUE(reread.remove("Plain"));
    UserDefaults third;
    ASSERT_TRUE(third.open(path));
    EXPECT_FALSE(third.get("Plain").has_value());
    EXPECT_EQ(third.get("Empty"), "");
}

TEST(UserDefaults, RewriteReplacesTheFileWholeAndLeavesNoTemporaryFiles)
{
    TempFolder folder;
    const std::string path = folder.file("defaults.conf");
    UserDefaults store;
    ASSERT_TRUE(store.open(path));
    ASSERT_TRUE(store.set("A", "1"));
    // The old and the new file exist side by side until the rename, so their inode numbers differ.
    // Writing in place would keep the number.
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_TRUE(store.set("B", "2"));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "the file must be replaced by rename, not rewritten in place";
    EXPECT_EQ(after.st_mode & 0777, 0600u);
    EXPECT_EQ(TempFolder::read(path), "A=1\nB=2\n");
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"defaults.conf"});
}

TEST(UserDefaults, AFailedWriteKeepsTheOldFileAndSaysWhy)
{
    TempFolder folder;
    const std::string path = folder.file("defaults.conf");
    folder.write("defaults.conf", "A=old\n");
    UserDefaults store;
    ASSERT_TRUE(store.open(path));
    EXPECT_EQ(store.get("A"), "old");
    // A folder put in the way of the file's name after it was read makes
    // the rename fail (a folder there before is refused when reading).
    UserDefaults blocked;
    folder.makeFolder("sub");
    // Opening succeeds although the file does not exist yet; the store just starts empty.
    ASSERT_TRUE(blocked.open(folder.file("sub/defaults.conf")));
    folder.makeFolder("sub/defaults.conf/inner");
    std::string message;
    EXPECT_FALSE(blocked.set("A", "new", &message));
    EXPECT_NE(message.find("defaults.conf"), std::string::npos) << message;
    // The one entry left is the folder in the way, so the failed write has removed its temporary
    // file.
    EXPECT_EQ(folderEntries(folder.file("sub")), std::vector<std::string>{"defaults.conf"});
    EXPECT_EQ(TempFolder::read(path), "A=old\n");
}

TEST(UserDefaults, LinesThatAreNotSettingsAreIgnored)
{
    TempFolder folder;
    // The first "=" divides a line: "K=v=w" is key "K" with value "v=w", and "=empty key" is a
    // setting whose key is empty. The two lines without "=" are dropped.
    folder.write("defaults.conf", "# comment\nno separator\n=empty key\nK=v=w\n");
    UserDefaults store;
    ASSERT_TRUE(store.open(folder.file("defaults.conf")));
    EXPECT_EQ(store.get("K"), "v=w");
    EXPECT_EQ(store.get(""), "empty key");
}

// A settings file damaged by hand opens with every setting still readable and
// names the damage; a whole file names nothing.
TEST(UserDefaults, ADamagedFileKeepsItsReadableSettingsAndSaysSo)
{
    // The length is given because the bytes include a zero, where a string made from the pointer
    // alone would end. The literal is split after \x7f because "E" would otherwise be read as
    // another hex digit.
    const std::string binary("\x7f" "ELF\x00\x01\xff", 7);
    const struct {
        const char *name;
        std::string text;
        const char *damage;  // null: the file is whole
    } cases[] = {
        {"whole", "A=1\nStartingNumber=33\n", nullptr},
        {"cut short", "A=1\nStartingNumber=33\nZ=long val", "cut short"},
        {"binary bytes after", "A=1\nStartingNumber=33\n" + binary + "\n", "binary data"},
        {"binary bytes before", binary + "\nA=1\nStartingNumber=33\n", "binary data"},
        {"a line without a setting", "A=1\ngarbage\nStartingNumber=33\n", "holds no setting"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.write("defaults.conf", c.text);
        UserDefaults store;
        std::string message;
        // Damage does not make opening fail; it is told only through the message.
        ASSERT_TRUE(store.open(folder.file("defaults.conf"), &message));
        EXPECT_EQ(store.get("StartingNumber"), "33");
        EXPECT_EQ(store.get("A"), "1");
        if (c.damage == nullptr) {
            EXPECT_EQ(message, "");
        } else {
            EXPECT_NE(message.find(folder.file("defaults.conf")), std::string::npos) << message;
            EXPECT_NE(message.find(c.damage), std::string::npos) << message;
        }
        // The file is left as it is until a setting changes.
        EXPECT_EQ(TempFolder::read(folder.file("defaults.conf")), c.text);
    }
}

}  // namespace
