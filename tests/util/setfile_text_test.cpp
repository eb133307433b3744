#include "share/util/setfile_text.h"

#include "share/util/ec.h"
#include "share/util/proper.h"

#include "tests/support/setfile_builder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Props = std::vector<std::pair<std::string, std::vector<std::string>>>;

const char kDate[] = "Tue Dec 15 04:47:51 2026";

// A set file's text and the properties it must read as, built side by side:
// every line the builder writes that holds a value is also entered into the
// expected properties, so nothing here parses the text back.
class ShapeBuilder {
public:
    ShapeBuilder() {
        file_.header(kDate);
        expect("Version", "1");
        expect("Date", kDate);
    }
    // A "name TAB value" line read under `as`, the spelling the property keeps.
    ShapeBuilder &line(const std::string &name, const std::string &value, const std::string &as,
                       const std::string &reads) {
        file_.line(name, value);
        expect(as, reads);
        return *this;
    }
    ShapeBuilder &line(const std::string &name, const std::string &value) { return line(name, value, name, value); }
    // A line that holds no value (no TAB, no name).
    ShapeBuilder &ignored(const std::string &text) {
        file_.raw(text);
        return *this;
    }
    std::string text() const { return file_.text(); }
    const Props &props() const { return props_; }

private:
    void expect(const std::string &as, const std::string &value) {
        const auto [at, added] = position_.try_emplace(as, props_.size());
        if (added) props_.push_back({as, {}});
        props_[at->second].second.push_back(value);
    }

    SetFileBuilder file_;
    Props props_;
    std::map<std::string, size_t> position_;  // where each name is in props_
};

Props readBack(const PROPSET &set) {
    Props props;
    for (const auto &prop : set.props) {
        std::vector<std::string> values;
        for (const auto &value : prop->values) {
            values.push_back(value->type == PROPVAL::TYPE_STRING ? value->strval : "<int>");
        }
        props.push_back({prop->propname, std::move(values)});
    }
    return props;
}

uint64_t lineCount(const std::string &text) {
    uint64_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// Shapes a damaged or hand-edited settings file can take, a few MB at most.
ShapeBuilder linesWithoutTab() {
    ShapeBuilder shape;
    shape.line("First", "before");
    for (size_t size = 0; size < (4u << 20);) {
        const std::string line = "no tab " + std::to_string(size);
        shape.ignored(line);
        size += line.size() + 1;
    }
    return shape.line("Last", "after");
}

ShapeBuilder distinctNames() {
    ShapeBuilder shape;
    for (int i = 0; i < 95000; ++i) shape.line("Name" + std::to_string(i), std::to_string(i));
    return shape;
}

// Twelve names, each met again and again in other spellings: every value is
// kept in file order under the spelling the name was first read with.
ShapeBuilder repeatedNames() {
    ShapeBuilder shape;
    const char *spellings[] = {"Key", "KEY", "key", "kEy"};
    for (int i = 0; i < 60000; ++i) {
        const std::string number = std::to_string(i % 12);
        const std::string value = "v" + std::to_string(i);
        shape.line(spellings[(i / 12) % 4] + number, value, "Key" + number, value);
    }
    // A header name met again adds a value to the header's property.
    return shape.line("VERSION", "2", "Version", "2");
}

// Lines of TABs alone, names without a TAB after a leading TAB, nameless
// lines; between them values whose TABs and CRs belong to the value.
ShapeBuilder tabsAndNamelessLines() {
    ShapeBuilder shape;
    for (int i = 0; i < 50000; ++i) {
        shape.ignored(std::string(1 + i % 5, '\t'));
        shape.ignored("\tname only " + std::to_string(i));
        shape.ignored(std::string("\0nameless\tvalue", 15));
        shape.ignored("");
        shape.line("\t\tValue", "a\tb\r" + std::to_string(i), "Value", "a\tb " + std::to_string(i));
    }
    const std::string longValue = std::string(1 << 20, 'v') + "\t" + std::string(1 << 20, 'w');
    shape.line("Long", longValue);
    return shape.line(std::string("Cut\0off", 7), "x", "Cut", "x");
}

struct Shape {
    const char *what;
    ShapeBuilder built;
};

// Built once for the tests below.
const std::vector<Shape> &shapes() {
    static const std::vector<Shape> built = {
        {"4 MB of lines without a TAB", linesWithoutTab()},
        {"95,000 distinct names", distinctNames()},
        {"60,000 lines of 12 names in varied case", repeatedNames()},
        {"lines of TABs, nameless lines, long values with TABs and CRs", tabsAndNamelessLines()},
    };
    return built;
}

// Each shape reads as the lines it was built from, and the work stays a small
// multiple of its size: each byte looked at at most twice, at most two name
// comparisons per line.
TEST(SetFileTextTest, EveryShapeReadsWhole_WithWorkBoundedByItsSize) {
    for (const Shape &shape : shapes()) {
        SCOPED_TRACE(shape.what);
        const ShapeBuilder &built = shape.built;
        const std::string text = built.text();
        PROPSET set;
        SetFileReadWork work;
        PropReadText(&set, text, &work);

        EXPECT_TRUE(set.dirty);
        EXPECT_EQ(readBack(set), built.props());
        EXPECT_LE(work.bytesExamined, 2 * text.size());
        EXPECT_LE(work.nameComparisons, 2 * lineCount(text) + 16);
    }
}

// The same through the store: a file read, saved and read again keeps every
// value, its names grouped in order of first appearance.
TEST(SetFileTextTest, EveryShapeSurvivesTheStoreRoundTrip) {
    TempFolder temp;
    ASSERT_TRUE(PropInit(temp.file("prefs").c_str()));
    temp.makeFolder("prefs/Preset_Shape");
    for (const Shape &shape : shapes()) {
        SCOPED_TRACE(shape.what);
        const ShapeBuilder &built = shape.built;
        temp.write("prefs/Preset_Shape/In", built.text());

        PropSetPtr in = PropRead("Preset_Shape", "In");
        ASSERT_TRUE(in);
        EXPECT_EQ(readBack(*in), built.props());
        ASSERT_TRUE(PropSaveAs(in.get(), "Out"));
        PropSetPtr out = PropRead("Preset_Shape", "Out");
        ASSERT_TRUE(out);
        Props expected = built.props();
        // The header lines of the save stand for the set's own Version and Date.
        expected[0].second = {"1"};
        expected[1].second = {PropGetStr(out.get(), "Date", 0, "")};
        EXPECT_EQ(readBack(*out), expected);
    }
    PropReset();
    ec_reset_for_tests();
}

// Reading into a set that already holds properties extends them: a name it
// holds in any case gains the values, a new name comes after them.
TEST(SetFileTextTest, ReadingIntoAFilledSetExtendsItsProperties) {
    PROPSET set;
    PropPutStr(&set, "Keep", 0, "old");
    PropPutInt(&set, "Count", 0, 3);
    set.dirty = false;
    PropReadText(&set, "count\t4\nNew\tn\nKEEP\tnew\n");
    EXPECT_TRUE(set.dirty);
    ASSERT_EQ(set.props.size(), 3u);
    EXPECT_EQ(set.props[0]->propname, "Keep");
    EXPECT_EQ(set.props[2]->propname, "New");
    EXPECT_EQ(PropGetInt(&set, "Count", 0, 0), 3);
    EXPECT_STREQ(PropGetStr(&set, "Count", 1, nullptr), "4");
    EXPECT_STREQ(PropGetStr(&set, "Keep", 1, nullptr), "new");

    PROPSET empty;
    PropReadText(&empty, "no tab\n\t\t\n\n");
    EXPECT_FALSE(empty.dirty);
    EXPECT_TRUE(empty.props.empty());
}


// What the writer makes is whole; a text cut short, with binary bytes or with
// a line that holds no setting is named as damaged.
TEST(SetFileDamage, OnlyTheWritersShapeIsWhole) {
    const struct {
        const char *name;
        std::string text;
        const char *damage;  // null: whole
    } cases[] = {
        {"written", "Version\t1\nDate\tTue Dec 15 04:47:51 2026\nCreator\tJane\nEmpty\t\n", nullptr},
        {"indented name", "Version\t1\n\tCreator\tJane\n", nullptr},
        {"empty", "", "empty"},
        {"cut short", "Version\t1\nCreator\tJa", "cut short"},
        {"binary bytes", std::string("Version\t1\nCreator\tJa\0ne\n", 24), "binary"},
        {"line without a TAB", "Version\t1\n\x7f\x45LF\xff\n", "no setting"},
        {"line without a name", "Version\t1\n\t\n", "no setting"},
        {"blank line", "Version\t1\n\nCreator\tJane\n", "no setting"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const char *damage = setFileDamage(c.text);
        if (c.damage == nullptr) {
            EXPECT_EQ(damage, nullptr) << (damage != nullptr ? damage : "");
        } else {
            ASSERT_NE(damage, nullptr);
            EXPECT_NE(std::string(damage).find(c.damage), std::string::npos) << damage;
        }
    }
}
}  // namespace
