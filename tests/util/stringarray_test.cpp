/*
 * Checks a growable list of C strings by filling a separate array in each test and comparing its
 * count, capacity, stored pointers and texts with expected values. Pointers handed out must stay
 * valid while further texts arrive, and an index outside the count reads as null. The folder tests
 * build a real tree on disk and examine which paths the walk adds.
 */
#include "share/util/StringArray.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Copies the texts out so that vectors compare by content, not by pointer. at() must be non-null
// for each index below count, since a std::string cannot be built from null.
std::vector<std::string> contents(const StringArray &array)
{
    std::vector<std::string> out;
    for (int i = 0; i < array.count; ++i) {
        out.emplace_back(array.at(i));
    }
    return out;
}

TEST(StringArray, TextsKeepTheirAddressWhileTheArrayGrows)
{
    StringArray array;
    const char *first = nullptr;
    ASSERT_TRUE(array.addIfNeeded("first", &first));
    ASSERT_TRUE(array.add("second"));
    const char *second = array.at(1);
    for (int i = 0; i < 250; ++i) {
        ASSERT_TRUE(array.add(std::to_string(i).c_str()));
    }
    // Two texts before the loop and 250 in it make 252, so the capacity is ahead of the count
    // here.
    EXPECT_EQ(array.capacity, 300);
    EXPECT_EQ(array.at(0), first);
    EXPECT_EQ(array.at(1), second);
    EXPECT_STREQ(first, "first");
    EXPECT_STREQ(second, "second");
    // The loop's texts start at index 2, so index 251 holds the text for i = 249.
    EXPECT_STREQ(array.at(251), "249");
}

TEST(StringArray, AddIfNeededInternsEqualTexts)
{
    StringArray array;
    const char *a1 = nullptr;
    const char *a2 = nullptr;
    const char *b = nullptr;
    ASSERT_TRUE(array.addIfNeeded("a", &a1));
    ASSERT_TRUE(array.addIfNeeded("b", &b));
    ASSERT_TRUE(array.addIfNeeded("a", &a2));
    EXPECT_EQ(a1, a2);
    EXPECT_NE(a1, b);
    EXPECT_EQ(array.count, 2);
    ASSERT_TRUE(array.addIfNeeded("A"));  // byte comparison: a different text
    EXPECT_EQ(array.count, 3);
}

TEST(StringArray, ResetTruncateAndAt)
{
    StringArray array;
    for (const char *text : {"one", "two", "three"}) {
        array.add(text);
    }
    // A length equal to the count, or a negative one, leaves the three texts in place.
    array.truncate(3);
    array.truncate(-1);
    EXPECT_EQ(contents(array), (std::vector<std::string>{"one", "two", "three"}));
    array.truncate(1);
    EXPECT_EQ(contents(array), (std::vector<std::string>{"one"}));
    EXPECT_EQ(array.at(1), nullptr);
    EXPECT_EQ(array.at(-1), nullptr);

    array.reset();
    EXPECT_EQ(array.count, 0);
    EXPECT_EQ(array.at(0), nullptr);
    array.add("a much longer text than before");  // reuses and resizes the kept buffer
    array.add("x");
    EXPECT_EQ(contents(array), (std::vector<std::string>{"a much longer text than before", "x"}));
    array.truncate(0);
    EXPECT_EQ(array.count, 0);
}

TEST(StringArray, SortIgnoresCase)
{
    StringArray array;
    for (const char *text : {"b", "A", "c", "B10", "a"}) {
        array.add(text);
    }
    array.sort();
    const std::vector<std::string> sorted = contents(array);
    ASSERT_EQ(sorted.size(), 5u);
    // Plain byte order would give A, B10, a, b, c, with "a" at this index; ignoring case moves "b"
    // here and "B10" after it.
    EXPECT_EQ(sorted[2], "b");
    EXPECT_EQ(sorted[3], "B10");
    EXPECT_EQ(sorted[4], "c");
    // The two spellings compare equal, so either order is accepted.
    EXPECT_TRUE((sorted[0] == "A" && sorted[1] == "a") || (sorted[0] == "a" && sorted[1] == "A"));
}

TEST(StringArray, AddTreeListsFoldersDepthFirst)
{
    TempFolder root;
    root.makeFolder("x/y");
    root.makeFolder(".h");
    root.makeFolder(".Trashes/inside");
    root.makeFolder("z.Trashes");
    root.write("f", "file");
    root.write("x/g", "file");
    ASSERT_EQ(symlink(root.file("x").c_str(), root.file("link").c_str()), 0);  // never followed

    StringArray array;
    ASSERT_TRUE(array.addTree((root.path() + "/").c_str()));  // a trailing "/" makes no double slash
    std::vector<std::string> found = contents(array);
    // One directory's entries come in listing order; check the depth-first shape.
    const auto indexOf = [&](const std::string &path) {
        for (size_t i = 0; i < found.size(); ++i) {
            if (found[i] == path) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    // Only x, x/y and .h count: the files, the link, both names ending in .Trashes and the folder
    // inside one of them stay out.
    EXPECT_EQ(found.size(), 3u);
    const int x = indexOf(root.file("x"));
    const int y = indexOf(root.file("x/y"));
    // Needed before the next check: a missing x gives -1, and y at index 0 would then still equal
    // x + 1.
    EXPECT_GE(x, 0);
    EXPECT_EQ(y, x + 1);
    EXPECT_GE(indexOf(root.file(".h")), 0);
    EXPECT_EQ(indexOf(root.file(".Trashes")), -1);
    EXPECT_EQ(indexOf(root.file("z.Trashes")), -1);
}

TEST(StringArray, AddTreeOfAMissingFolderFails)
{
    TempFolder root;
    StringArray array;
    EXPECT_FALSE(array.addTree(root.file("missing").c_str()));
    EXPECT_EQ(array.count, 0);
}

}  // namespace
