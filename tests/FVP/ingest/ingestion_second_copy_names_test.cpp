// Cards whose different pictures share one name, ingested in turn into a
// primary root alone, with a backup root, and with a post-conversion root
// added later: every root ends with one file per picture, none numbered
// twice, and every run succeeds.  A second or third copy that meets another
// picture under the name its first copy got searches from the name the
// image's format makes, so it meets the copy of its own picture wherever
// that stands under the root.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "share/FVP/macro/macro.h"
#include "tests/support/camera_raws.h"
#include "tests/support/card_builder.h"
#include "tests/support/ingestion_test_util.h"
#include "tests/support/jpeg_builder.h"
#include "tests/support/macro_test_env.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text_checks.h"
#include "tests/support/tiff_builder.h"

namespace {

using fvtest::contains;
using fvtest::IngestionArgsBuilder;

// A camera JPEG taken at `minute` past ten, `seed` choosing its picture.
std::string cameraJpeg(int minute, uint32_t seed) {
    const std::string taken = "2024:03:15 10:0" + std::to_string(minute) + ":00";
    return fvtest::asText(fvtest::canonJpeg(taken, seed));
}

// Which roots one run writes to.
enum class Roots { PrimaryAlone, WithBackup, WithBackupAndPost };

struct CardRun {
    char card;   // 'X', 'Y' or 'Z': each card holds one picture, all named IMG_0001.JPG
    Roots roots;
};

struct Shape {
    const char* what;
    std::vector<CardRun> runs;
    // The card whose picture the post-conversion root holds as IMG_0001.JPG
    // before the first run (copied there from elsewhere); 0 for none.
    char postRootHolds = 0;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.what; }

constexpr Roots P = Roots::PrimaryAlone;
constexpr Roots B = Roots::WithBackup;
constexpr Roots BP = Roots::WithBackupAndPost;

class SecondCopyNamesTest : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override { macroSetImageFieldReader(nullptr); }

    std::string picture(char card) const { return cameraJpeg(card - 'W', static_cast<uint32_t>(card) * 7); }

    std::string cardFolder(char card) {
        const std::string folder = tmp_.file(std::string("card") + card);
        if (fvtest::listTree(folder).empty()) {
            EXPECT_TRUE(fvtest::writeCardFile(folder, "IMG_0001.JPG", picture(card), 1710496860 + card));
        }
        return folder;
    }

    IngestionArgs args(const std::string& card, Roots roots) const {
        IngestionArgsBuilder builder(card, tmp_.file("primary"));
        if (roots != Roots::PrimaryAlone)
            builder.set(kArgWantBackup, "1").set(kArgBackupFolder, tmp_.file("backup"));
        if (roots == Roots::WithBackupAndPost)
            builder.set(kArgWantBackupPost, "1").set(kArgBackupFolderPost, tmp_.file("post"));
        return builder.build();
    }

    TempFolder tmp_;
    MacroFixtureScope macros_;
};

TEST_P(SecondCopyNamesTest, EveryRootHoldsOneFilePerPicture) {
    std::map<std::string, std::vector<char>> cardsUnder;   // root, the cards ingested into it
    if (const char held = GetParam().postRootHolds) {
        ASSERT_TRUE(fvtest::writeCardFile(tmp_.file("post"), "IMG_0001.JPG", picture(held), 1710496000));
        cardsUnder["post"].push_back(held);
    }
    for (const CardRun& run : GetParam().runs) {
        SCOPED_TRACE(std::string("card ") + run.card);
        const JobOutcome outcome = runJob(args(cardFolder(run.card), run.roots), cardFolder(run.card));
        EXPECT_TRUE(outcome.ok) << outcome.log;
        EXPECT_TRUE(contains(outcome.log, "SUCCESSFUL INGESTION")) << outcome.log;
        EXPECT_FALSE(contains(outcome.log, "ERROR")) << outcome.log;
        EXPECT_FALSE(contains(outcome.log, "overwrite")) << outcome.log;
        cardsUnder["primary"].push_back(run.card);
        if (run.roots != Roots::PrimaryAlone) cardsUnder["backup"].push_back(run.card);
        if (run.roots == Roots::WithBackupAndPost) cardsUnder["post"].push_back(run.card);
    }
    for (const auto& [root, cards] : cardsUnder) {
        SCOPED_TRACE(root);
        std::map<std::string, int> copiesOf;   // picture bytes, how many files hold them
        for (const std::string& name : fvtest::listTree(tmp_.file(root))) {
            EXPECT_FALSE(contains(name, "_00001_")) << name;
            ++copiesOf[fvtest::readWholeFile(tmp_.file(root) + "/" + name)];
        }
        std::map<std::string, int> expected;
        for (const char card : cards) expected[picture(card)] = 1;
        EXPECT_EQ(copiesOf.size(), expected.size());
        for (const auto& [bytes, count] : copiesOf) {
            EXPECT_EQ(expected.count(bytes), 1u) << "a file of no card's picture";
            EXPECT_EQ(count, 1) << "a picture held twice";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    CardsOfOneName, SecondCopyNamesTest,
    ::testing::Values(
        Shape{"two cards into the primary alone, then with a new backup root in the other order",
              {{'X', P}, {'Y', P}, {'Y', B}, {'X', B}}},
        Shape{"the same with a post-conversion root", {{'X', P}, {'Y', P}, {'Y', BP}, {'X', BP}}},
        Shape{"a post-conversion root added later", {{'X', P}, {'Y', P}, {'Y', B}, {'X', B}, {'X', BP}, {'Y', BP}}},
        Shape{"a backup root that already holds a card", {{'X', P}, {'Y', BP}, {'X', BP}}},
        Shape{"three cards, the primary ahead of the backup",
              {{'Y', BP}, {'X', P}, {'Z', P}, {'Z', BP}, {'X', BP}, {'Y', BP}}},
        Shape{"three cards, the backup ahead of the primary",
              {{'Z', P}, {'X', B}, {'Y', B}, {'Z', BP}, {'Y', BP}, {'X', BP}}},
        Shape{"a post-conversion root that holds another card's picture under the name",
              {{'X', P}, {'X', BP}, {'Y', BP}},
              'Y'},
        Shape{"a post-conversion root that holds another card's picture, a third card after",
              {{'X', BP}, {'Z', P}, {'Z', BP}, {'Y', BP}},
              'Y'}),
    [](const ::testing::TestParamInfo<Shape>& info) { return "Shape" + std::to_string(info.index); });

}  // namespace

namespace {

// Raws of one name from two cards, converted, with third copies: the DNG of
// a raw whose first copy is named otherwise under a new backup root (so its
// DNG names another original) is still the DNG of that picture, found where
// it stands under the primary and the post-conversion root.
TEST(SecondCopyNamesDngTest, EachRawHasOneDngUnderThePrimaryWhateverItsFirstCopyIsCalled) {
    MacroFixtureScope macros;
    TempFolder tmp;
    const std::string converter = std::string(FV_TEST_TOOLS_DIR) + "/dng_converter_standin";
    const auto raw = [](char card) { return std::string("raw sensor data of card ") + card; };
    const auto cardFolder = [&](char card) { return tmp.file(std::string("card") + card); };
    for (const char card : {'X', 'Y'})
        ASSERT_TRUE(fvtest::writeCardFile(cardFolder(card), "IMG_0001.CR2", raw(card), 1710496860 + card));
    const auto run = [&](char card, const std::string& backup) {
        SCOPED_TRACE(std::string("card ") + card + " with " + backup);
        const IngestionArgs args = IngestionArgsBuilder(cardFolder(card), tmp.file("primary"))
                                       .set(kArgWantBackup, "1")
                                       .set(kArgBackupFolder, tmp.file(backup))
                                       .set(kArgConverterPath, converter)
                                       .set(kArgWantBackupPost, "1")
                                       .set(kArgBackupFolderPost, tmp.file("post"))
                                       .build();
        const JobOutcome outcome = runJob(args, cardFolder(card));
        EXPECT_TRUE(outcome.ok) << outcome.log;
        EXPECT_FALSE(contains(outcome.log, "ERROR")) << outcome.log;
    };
    run('X', "backup1");
    run('Y', "backup1");
    run('Y', "backup2");
    run('X', "backup2");
    for (const char* root : {"primary", "post"}) {
        SCOPED_TRACE(root);
        std::map<char, int> dngsOf;
        for (const std::string& name : fvtest::listTree(tmp.file(root))) {
            EXPECT_FALSE(contains(name, "_00001_")) << name;
            const std::string bytes = fvtest::readWholeFile(tmp.file(root) + "/" + name);
            for (const char card : {'X', 'Y'}) {
                const std::string tail = "DNG-STANDIN\n" + raw(card);
                if (bytes.size() > tail.size() && bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0)
                    ++dngsOf[card];
            }
        }
        EXPECT_EQ(dngsOf['X'], 1);
        EXPECT_EQ(dngsOf['Y'], 1);
        EXPECT_EQ(fvtest::listTree(tmp.file(root)).size(), 2u);
    }
}

}  // namespace
