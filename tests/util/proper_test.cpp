#include "share/util/proper.h"

#include "share/util/ec.h"

#include "tests/support/stored_entry.h"
#include "tests/support/setfile_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PropStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(PropInit(root().c_str())); }
    void TearDown() override {
        PropReset();
        ec_reset_for_tests();  // the refusals above are expected failures
    }

    std::string root() const { return temp_.file("prefs"); }
    std::string setPath(const std::string &category, const std::string &name) const {
        return root() + "/" + category + "/" + name;
    }

    static std::vector<std::string> propNames(const PROPSET *set) {
        std::vector<std::string> names;
        for (const auto &prop : set->props) names.push_back(prop->propname);
        return names;
    }
    static std::vector<std::string> strings(const PROPSET *set, const char *name) {
        std::vector<std::string> values;
        for (int i = 0; i < PropCount(set, name); ++i) {
            const char *v = PropGetStr(set, name, i, "<absent>");
            values.push_back(v != nullptr ? v : "<int>");
        }
        return values;
    }

    TempFolder temp_;
};

TEST_F(PropStoreTest, SavedSetReadsBackWithHeaderMultiValuesMruOrderAndLongValues) {
    const std::string longValue(100000, 'k');
    PropSetPtr set = PropRead("Preset_File", nullptr);
    ASSERT_TRUE(set);
    PropPutStr(set.get(), "NameFormat", 0, "{@prefix}\t{@filename}");  // a TAB belongs to the value
    PropPutInt(set.get(), "KeepRaw", 0, 1);
    PropPutStr(set.get(), "Vocabulary", 0, "01* Places");
    PropPutStr(set.get(), "Vocabulary", 1, "02  Paris");
    PropPutStr(set.get(), "Vocabulary", 7, longValue.c_str());  // appended as value 2
    PropPutMRU(set.get(), "ExtensionsMRU", "Include: NEF");
    PropPutMRU(set.get(), "ExtensionsMRU", "Exclude: [none]");
    PropPutMRU(set.get(), "ExtensionsMRU", "include: nef");  // moves the stored spelling to the front
    PropPutStr(set.get(), "Notes", 0, "line one\r\nline two");
    ASSERT_TRUE(PropSaveAs(set.get(), "Studio"));
    EXPECT_FALSE(set->dirty);

    const std::vector<std::string> expected = {
        "Version\t1",
        "NameFormat\t{@prefix}\t{@filename}",
        "KeepRaw\t1",
        "Vocabulary\t01* Places",
        "Vocabulary\t02  Paris",
        "Vocabulary\t" + longValue,
        "ExtensionsMRU\tInclude: NEF",
        "ExtensionsMRU\tExclude: [none]",
        "Notes\tline one  line two",
    };
    EXPECT_EQ(setFileLinesWithoutDate(setPath("Preset_File", "Studio")), expected);

    PropSetPtr back = PropRead("Preset_File", "Studio");
    ASSERT_TRUE(back);
    EXPECT_EQ(propNames(back.get()), (std::vector<std::string>{"Version", "Date", "NameFormat", "KeepRaw",
                                                              "Vocabulary", "ExtensionsMRU", "Notes"}));
    EXPECT_STREQ(PropGetStr(back.get(), "version", 0, nullptr), "1");
    EXPECT_EQ(strings(back.get(), "Vocabulary"), (std::vector<std::string>{"01* Places", "02  Paris", longValue}));
    EXPECT_EQ(PropGetInt(back.get(), "KeepRaw", 0, 0), 1);
    EXPECT_STREQ(PropGetStr(back.get(), "NameFormat", 0, nullptr), "{@prefix}\t{@filename}");

    // Written again, the file is the same apart from its date line.
    ASSERT_TRUE(PropSave(back.get()));
    EXPECT_EQ(setFileLinesWithoutDate(setPath("Preset_File", "Studio")), expected);
}

TEST_F(PropStoreTest, HandWrittenFileGroupsRepeatedNamesAndIsWrittenBackGrouped) {
    SetFileBuilder()
        .header()
        .line("A", "x")
        .line("B", "1")
        .line("A", "y")
        .line("Empty", "")
        .raw("\t\tIndented\tvalue")
        .raw("no tab on this line")
        .raw("\tonly a leading tab")
        .raw(std::string("\0nameless\tvalue", 15))
        .line("Crlf", "dos\r")
        .writeTo(root(), "Preset_Master", "Hand");

    PropSetPtr set = PropRead("Preset_Master", "Hand");
    ASSERT_TRUE(set);
    EXPECT_TRUE(set->dirty);
    EXPECT_EQ(propNames(set.get()),
              (std::vector<std::string>{"Version", "Date", "A", "B", "Empty", "Indented", "Crlf"}));
    EXPECT_EQ(strings(set.get(), "a"), (std::vector<std::string>{"x", "y"}));
    EXPECT_STREQ(PropGetStr(set.get(), "Empty", 0, "dflt"), "");
    EXPECT_STREQ(PropGetStr(set.get(), "Indented", 0, nullptr), "value");
    EXPECT_STREQ(PropGetStr(set.get(), "Date", 0, nullptr), "Tue Dec 15 04:47:51 2026");
    EXPECT_STREQ(PropGetStr(set.get(), "Crlf", 0, nullptr), "dos ");

    ASSERT_TRUE(PropSave(set.get()));
    EXPECT_EQ(setFileLinesWithoutDate(setPath("Preset_Master", "Hand")),
              (std::vector<std::string>{"Version\t1", "A\tx", "A\ty", "B\t1", "Empty\t", "Indented\tvalue",
                                        "Crlf\tdos "}));
}

TEST_F(PropStoreTest, LinesOfAnyLengthReadBackWhole) {
    for (size_t length : {2122u, 2123u, 2124u, 5000u, 1u << 20}) {
        const std::string value(length, 'v');
        SetFileBuilder().header().line("Long", value).line("After", "z").writeTo(root(), "Preset_Meta", "L");
        PropSetPtr set = PropRead("Preset_Meta", "L");
        ASSERT_TRUE(set) << length;
        EXPECT_EQ(PropCount(set.get(), "Long"), 1) << length;
        EXPECT_EQ(std::string(PropGetStr(set.get(), "Long", 0, "")), value) << length;
        EXPECT_STREQ(PropGetStr(set.get(), "After", 0, nullptr), "z") << length;
        EXPECT_EQ(set->props.size(), 4u) << length;
    }
}

TEST_F(PropStoreTest, RefusedSetNamesNeverReachTheFileSystem) {
    // A file beside the store that a crafted name would reach.
    SetFileBuilder().header().line("K", "v").writeTo(root(), "Preset_Meta", "Good");
    temp_.write("victim", "keep me");
    temp_.write("prefs/victim", "keep me too");

    const char *refused[] = {"", ".", "..", ".hidden", "../victim", "../../victim", "a/b", "a\\b", "\\"};
    for (const char *name : refused) {
        SCOPED_TRACE(std::string("name \"") + name + "\"");
        EXPECT_FALSE(PropNameIsValid(name));
        EXPECT_FALSE(PropRead("Preset_Meta", name));
        PropSetPtr set = PropRead("Preset_Meta", "Good");
        ASSERT_TRUE(set);
        EXPECT_FALSE(PropSaveAs(set.get(), name));
        EXPECT_STREQ(set->setname->c_str(), "Good");  // a refused name is not taken
        EXPECT_FALSE(PropSetDelete("Preset_Meta", name));
    }
    EXPECT_FALSE(PropNameIsValid(std::string("a\0b", 3)));
    EXPECT_FALSE(PropNameIsValid(static_cast<const char *>(nullptr)));
    EXPECT_EQ(TempFolder::read(temp_.file("victim")), "keep me");
    EXPECT_EQ(TempFolder::read(temp_.file("prefs/victim")), "keep me too");
    EXPECT_EQ(PropSetCount("Preset_Meta"), 1);

    for (const char *name : {"Default", "My Studio", "a.b", "x..", "Café", "-p"}) {
        EXPECT_TRUE(PropNameIsValid(name)) << name;
    }
}

TEST_F(PropStoreTest, SavingReplacesTheFileInsteadOfRewritingIt) {
    PropSetPtr set = PropRead("Preset_Rights", nullptr);
    PropPutStr(set.get(), "Copyright", 0, "old");
    ASSERT_TRUE(PropSaveAs(set.get(), "Mine"));
    const std::string path = setPath("Preset_Rights", "Mine");

    // A reader holding the old file keeps seeing all of it while a save goes on.
    const int oldFile = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(oldFile, 0);
    PropPutStr(set.get(), "Copyright", 0, "new");
    ASSERT_TRUE(PropSave(set.get()));
    char bytes[256] = {};
    ASSERT_GT(pread(oldFile, bytes, sizeof bytes - 1, 0), 0);
    close(oldFile);
    EXPECT_NE(std::strstr(bytes, "Copyright\told\n"), nullptr);
    EXPECT_NE(TempFolder::read(path).find("Copyright\tnew\n"), std::string::npos);
}

TEST_F(PropStoreTest, SaveThatCannotBeWrittenLeavesTheOldFileAndNoTemporary) {
    PropSetPtr set = PropRead("Preset_Content", nullptr);
    PropPutStr(set.get(), "Caption", 0, "small");
    ASSERT_TRUE(PropSaveAs(set.get(), "Job"));
    const std::string path = setPath("Preset_Content", "Job");
    const std::string before = TempFolder::read(path);

    // The disk fills up in the middle of the save.
    PropPutStr(set.get(), "Caption", 0, std::string(1 << 16, 'c').c_str());
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved_ok = PropSave(set.get());
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    EXPECT_TRUE(set->dirty);
    EXPECT_EQ(TempFolder::read(path), before);
    EXPECT_EQ(PropSetCount("Preset_Content"), 1);
    std::vector<std::string> entries;
    if (DIR *dir = opendir((root() + "/Preset_Content").c_str())) {
        while (dirent *e = readdir(dir)) entries.emplace_back(e->d_name);
        closedir(dir);
    }
    std::erase_if(entries, [](const std::string &n) { return n == "." || n == ".."; });
    EXPECT_EQ(entries, std::vector<std::string>{"Job"});
}

TEST_F(PropStoreTest, SaveWritesOnlyChangedNamedSets) {
    PropSetPtr unnamed = PropRead("Preset_Photog", nullptr);
    EXPECT_TRUE(PropSave(unnamed.get()));  // unchanged: nothing to write
    PropPutStr(unnamed.get(), "Creator", 0, "Ann");
    EXPECT_FALSE(PropSave(unnamed.get()));  // changed but has no name

    ASSERT_TRUE(PropSaveAs(unnamed.get(), "Ann"));
    const std::string path = setPath("Preset_Photog", "Ann");
    ASSERT_EQ(unlink(path.c_str()), 0);
    EXPECT_TRUE(PropSave(unnamed.get()));  // clean since the last save: not written again
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    // Save As keeps the file of the old name.
    ASSERT_TRUE(PropSaveAs(unnamed.get(), "Ann"));
    ASSERT_TRUE(PropSaveAs(unnamed.get(), "Bob"));
    EXPECT_EQ(PropSetCount("Preset_Photog"), 2);
}

TEST_F(PropStoreTest, ListingShowsOnlyVisibleRegularFilesInNameOrder) {
    temp_.makeFolder("prefs/Preset_Master/Folder");
    for (const char *name : {".Default", "Default", "b", "A", "a", "C"}) {
        SetFileBuilder().header().writeTo(root(), "Preset_Master", name);
    }
    std::vector<std::string> listed;
    const int count = PropSetCount("Preset_Master");
    for (int i = 0; i <= count; ++i) {
        std::optional<std::string> name;
        ASSERT_TRUE(PropSetGet("Preset_Master", i, name));
        if (i == count) {
            EXPECT_FALSE(name);
        } else {
            ASSERT_TRUE(name);
            listed.push_back(*name);
        }
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"A", "a", "b", "C", "Default"}));

    EXPECT_EQ(PropSetCount("Preset_Nowhere"), 0);
    std::optional<std::string> none;
    EXPECT_TRUE(PropSetGet("Preset_Nowhere", 0, none));
    EXPECT_FALSE(none);
}

// A set file that is there but cannot be read fails at once, with its path
// and the reason, whatever stands in its place; a missing one fails without
// a reason. Root reads every file, so the unreadable case runs with the
// file-system rights of an ordinary user (only this thread reads).
TEST_F(PropStoreTest, AStoredEntryThatCannotBeReadFailsAtOnceAndSaysWhy) {
    struct Case {
        const char *what;
        StoredEntry entry;
        const char *reason;  // "" for none
    };
    const Case cases[] = {{"fifo", StoredEntry::Fifo, "not a regular file"},
                          {"folder", StoredEntry::Folder, "a folder, not a file"},
                          {"unreadable", StoredEntry::Unreadable, "Permission denied"},
                          {"missing", StoredEntry::Missing, ""}};
    temp_.makeFolder("prefs/Preset_Destination");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = setPath("Preset_Destination", c.what);
        ASSERT_TRUE(makeStoredEntry(path, c.entry));
        std::string problem = "untouched";
        PropSetPtr set;
        EXPECT_FALSE(readWaited(path, c.entry, [&] { set = PropRead("Preset_Destination", c.what, &problem); }))
            << "the read waited on the FIFO";
        EXPECT_FALSE(set);
        EXPECT_EQ(problem, *c.reason ? path + ": " + c.reason : "");
    }
    // Such entries are no sets.
    EXPECT_EQ(PropSetCount("Preset_Destination"), 1);
}

TEST_F(PropStoreTest, ReadingAMissingSetFails) {
    EXPECT_FALSE(PropRead("Preset_Master", "Nothing"));
    EXPECT_FALSE(PropSetDelete("Preset_Master", "Nothing"));
}

TEST(PropValueTest, PutAndGetFollowIndexAndTypeRules) {
    PropSetPtr set = PropRead("Preset_Test", nullptr);
    ASSERT_TRUE(set);
    EXPECT_FALSE(set->dirty);

    PropPutInt(set.get(), "Count", 0, 7);
    EXPECT_EQ(PropGetStr(set.get(), "Count", 0, "dflt"), nullptr);  // an integer is no text
    EXPECT_EQ(PropGetInt(set.get(), "COUNT", 0, -1), 7);

    struct {
        const char *text;
        int number;
    } numbers[] = {{"12abc", 12}, {"  -4", -4}, {"abc", 0}, {"", 0}, {"99999999999", 2147483647},
                   {"-99999999999", -2147483647 - 1}};
    for (const auto &c : numbers) {
        PropPutStr(set.get(), "N", 0, c.text);
        EXPECT_EQ(PropGetInt(set.get(), "N", 0, -1), c.number) << c.text;
    }

    PropPutStr(set.get(), "List", 0, "a");
    PropPutStr(set.get(), "List", 1, "b");
    PropPutStr(set.get(), "List", 5, "c");  // past the end: appended as value 2
    PropPutStr(set.get(), "List", -1, "d");
    PropPutStr(set.get(), "List", 1, nullptr);  // null is the empty text
    EXPECT_EQ(PropCount(set.get(), "List"), 4);
    EXPECT_STREQ(PropGetStr(set.get(), "List", 1, "x"), "");
    EXPECT_STREQ(PropGetStr(set.get(), "List", 2, "x"), "c");
    EXPECT_STREQ(PropGetStr(set.get(), "List", 4, "x"), "x");
    EXPECT_STREQ(PropGetStr(set.get(), "Missing", 0, "x"), "x");

    PropPutStr(set.get(), "Text", 0, "a\rb\nc");
    EXPECT_STREQ(PropGetStr(set.get(), "Text", 0, nullptr), "a b c");

    // A text handed out stays valid while other values are added.
    const char *kept = PropGetStr(set.get(), "List", 0, nullptr);
    for (int i = 0; i < 100; ++i) PropPutStr(set.get(), "List", -1, "more");
    EXPECT_STREQ(kept, "a");

    set->dirty = false;
    PropDelete(set.get(), "Absent");
    EXPECT_FALSE(set->dirty);
    PropDelete(set.get(), "list");
    EXPECT_TRUE(set->dirty);
    EXPECT_EQ(PropCount(set.get(), "List"), 0);

    EXPECT_EQ(PropCount(nullptr, "List"), 0);
    EXPECT_TRUE(PropPutStr(nullptr, "List", 0, "x"));
    EXPECT_TRUE(PropPutMRU(nullptr, "List", "x"));
    EXPECT_EQ(PropGetInt(nullptr, "List", 0, 42), 42);
}

TEST(PropValueTest, MostRecentlyUsedListKeepsTenNewestFirst) {
    PropSetPtr set = PropRead("Preset_Test", nullptr);
    PropPutMRU(set.get(), "MRU", "Exclude: DB");
    PropPutMRU(set.get(), "MRU", "Exclude: SYS");
    PropPutMRU(set.get(), "MRU", "Include: NEF");
    PropPutMRU(set.get(), "MRU", "Exclude: ICO");

    PropPutMRU(set.get(), "MRU", "include: nef");
    EXPECT_STREQ(PropGetStr(set.get(), "MRU", 0, nullptr), "Include: NEF");
    EXPECT_STREQ(PropGetStr(set.get(), "MRU", 1, nullptr), "Exclude: ICO");
    EXPECT_EQ(PropCount(set.get(), "MRU"), 4);

    set->dirty = false;
    PropPutMRU(set.get(), "MRU", "INCLUDE: NEF");  // already first: nothing changes
    EXPECT_FALSE(set->dirty);

    for (int i = 0; i < 12; ++i) PropPutMRU(set.get(), "MRU", ("Include: X" + std::to_string(i)).c_str());
    EXPECT_EQ(PropCount(set.get(), "MRU"), kPropMruMax);
    EXPECT_STREQ(PropGetStr(set.get(), "MRU", 0, nullptr), "Include: X11");
    EXPECT_STREQ(PropGetStr(set.get(), "MRU", 9, nullptr), "Include: X2");
}

// Every property of a set as "name=value|value..." ("#n" for an integer),
// in the set's order.
std::vector<std::string> contents(const PROPSET &set) {
    std::vector<std::string> lines;
    for (const auto &prop : set.props) {
        std::string line = prop->propname + "=";
        for (size_t i = 0; i < prop->values.size(); ++i) {
            const PROPVAL &value = *prop->values[i];
            if (i > 0) line += "|";
            line += value.type == PROPVAL::TYPE_INT ? "#" + std::to_string(value.v) : value.strval;
        }
        lines.push_back(line);
    }
    return lines;
}

// A set of `count` properties named prefix0, prefix1, ..., one value each.
PropSetPtr manyNames(const std::string &prefix, int count) {
    PropSetPtr set = PropRead("Preset_Test", nullptr);
    for (int i = 0; i < count; ++i) PropPutStr(set.get(), (prefix + std::to_string(i)).c_str(), 0, "v");
    return set;
}

// Copying keeps the destination's order and spelling, appends new names in
// the source's order, overwrites index by index and appends past the end; a
// source name that repeats in another case lands on the same property.
TEST(PropValueTest, CopyAllMergesByNameWithoutRegardToCase) {
    struct Case {
        const char *what;
        std::vector<std::vector<std::string>> dst;  // name, values...
        std::vector<std::vector<std::string>> src;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"into an empty set", {}, {{"B", "1"}, {"A", "2", "3"}}, {"B=1", "A=2|3"}},
        {"same names in another case", {{"List", "d0", "d1", "d2"}, {"Other", "o"}}, {{"LIST", "s0", "s1"}},
         {"List=s0|s1|d2", "Other=o"}},
        {"longer source appends", {{"k", "d0"}}, {{"K", "s0", "s1", "s2"}, {"new", "n"}}, {"k=s0|s1|s2", "new=n"}},
        {"a repeated source name", {{"z", "d"}}, {{"x", "1", "2"}, {"X", "3"}, {"Z", "4"}}, {"z=4", "x=3|2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PropSetPtr dst = PropRead("Preset_Test", nullptr);
        for (const auto &prop : c.dst)
            for (size_t i = 1; i < prop.size(); ++i) PropPutStr(dst.get(), prop[0].c_str(), -1, prop[i].c_str());
        // The source is put together by hand, so it may hold one name twice.
        PROPSET src;
        for (const auto &prop : c.src) {
            auto made = std::make_unique<PROP>();
            made->propname = prop[0];
            for (size_t i = 1; i < prop.size(); ++i) {
                auto value = std::make_unique<PROPVAL>();
                value->strval = prop[i];
                made->values.push_back(std::move(value));
            }
            src.props.push_back(std::move(made));
        }
        dst->dirty = false;
        PropCopyAll(dst.get(), &src);
        EXPECT_EQ(contents(*dst), c.expected);
        EXPECT_TRUE(dst->dirty);
    }
}

// A linked preset of many names copies into a master of many others with
// each name looked up once, not against every name before it.
TEST(PropValueTest, CopyAllComparesNamesInProportionToTheirNumber) {
    struct Case {
        const char *what;
        int dstNames;
        int srcNames;
        bool sameNames;
    };
    const Case cases[] = {
        {"new names into an empty set", 0, 6000, false},
        {"new names after many others", 4000, 4000, false},
        {"the same names again", 5000, 5000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PropSetPtr dst = manyNames("master", c.dstNames);
        PropSetPtr src = manyNames(c.sameNames ? "MASTER" : "linked", c.srcNames);
        uint64_t comparisons = 0;
        PropCopyAll(dst.get(), src.get(), &comparisons);
        const uint64_t names = static_cast<uint64_t>(c.dstNames + c.srcNames);
        EXPECT_LE(comparisons, 4 * names + 64);
        EXPECT_EQ(dst->props.size(), static_cast<size_t>(c.sameNames ? c.dstNames : c.dstNames + c.srcNames));
        EXPECT_EQ(dst->props.back()->propname, (c.sameNames ? "master" : "linked") + std::to_string(c.srcNames - 1));
    }
}

TEST(PropValueTest, CopyAllKeepsTypesIndicesAndExtras) {
    PropSetPtr src = PropRead("Preset_Test", nullptr);
    PropSetPtr dst = PropRead("Preset_Test", nullptr);
    PropPutInt(src.get(), "ShowFolderMacros", 0, 1);
    PropPutStr(src.get(), "List", 0, "s0");
    PropPutStr(dst.get(), "List", 0, "d0");
    PropPutStr(dst.get(), "List", 1, "d1");
    PropPutStr(dst.get(), "OnlyDst", 0, "kept");

    PropCopyAll(dst.get(), src.get());
    EXPECT_EQ(PropGetStr(dst.get(), "ShowFolderMacros", 0, "x"), nullptr);
    EXPECT_EQ(PropGetInt(dst.get(), "ShowFolderMacros", 0, 0), 1);
    EXPECT_STREQ(PropGetStr(dst.get(), "List", 0, nullptr), "s0");
    EXPECT_STREQ(PropGetStr(dst.get(), "List", 1, nullptr), "d1");
    EXPECT_STREQ(PropGetStr(dst.get(), "OnlyDst", 0, nullptr), "kept");
}

}  // namespace
