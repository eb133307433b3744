/*
 * Checks how an outline of numbered, ticked lines becomes two texts of list items, one for catalog
 * sets and one for keywords, and how quick field names map to property names. Most tests hand the
 * builder a plain vector; the last one takes the same path from a preset's property set through
 * calls that fill C strings. The names of the levels are kept outside the chunks, so tests that
 * compare built text reset them first.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "share/FVP/macro/vocabulary.h"
#include "share/util/proper.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Outline = std::vector<std::optional<std::string>>;
// Stands only between items, so the text around a chunk has to supply the first opening and the
// last closing tag.
constexpr const char* kSep = "</rdf:li>\n<rdf:li>";

// Keeps a chunk that was never made ("absent") apart from one holding a single empty item ("[]").
std::string shown(const std::optional<std::string>& chunk) {
  return chunk ? "[" + *chunk + "]" : "absent";
}

// An item joins the names from level 2 down to the ticked node, so Italy under Travel gives
// "Travel|Italy" and a ticked level 1 node gives an empty item. An unticked node adds no item but
// still names the path: B in "B|C". Each Keywords node moves what was gathered since the last one
// to the catalog sets, which is why B replaces A there.
TEST(VocabularyTest, TickedNodesBecomeCatalogSetAndKeywordChunks) {
  const struct {
    const char* what;
    Outline outline;
    std::string catalogSets;
    std::string keywords;
  } cases[] = {
      {"nodes before Keywords are catalog sets",
       {"01  Catalog Sets", "02* Travel", "03* Italy", "01  Keywords", "02* Night"},
       "[Travel" + std::string(kSep) + "Travel|Italy]", "[Night]"},
      {"no outline", {}, "absent", "absent"},
      {"no Keywords node: everything is keywords", {"01  Top", "02* A", "02  B", "03* C"},
       "absent", "[A" + std::string(kSep) + "B|C]"},
      {"a ticked top-level node adds an empty item", {"01* Top"}, "absent", "[]"},
      {"lower-case keywords does not split", {"01  keywords", "02* A"}, "absent", "[A]"},
      {"a second Keywords node replaces the catalog sets",
       {"02* A", "01  Keywords", "02* B", "01  Keywords", "02* C"}, "[B]", "[C]"},
      {"names pass unchanged", {"01  T", "02* Rock & <Roll>"}, "absent", "[Rock & <Roll>]"},
      {"a level outside 1..99 is ignored", {"00* Zero", "xx* Bad", "01  T", "02* ok"}, "absent",
       "[ok]"},
  };
  for (const auto& c : cases) {
    vocabularyResetLevelNames();
    VocabularyChunks chunks;
    EXPECT_TRUE(buildVocabularyChunks(c.outline, chunks)) << c.what;
    EXPECT_EQ(shown(chunks.catalogSets), c.catalogSets) << c.what;
    EXPECT_EQ(shown(chunks.keywords), c.keywords) << c.what;
  }
}

TEST(VocabularyTest, MalformedValueStopsTheBuilding) {
  // "01*" ends before the column where a name starts, and nullopt is a value that is missing
  // altogether. A was ticked before the bad line, yet no keywords come out.
  for (const Outline& outline : {Outline{"01  Keywords", "02* A", "01*"}, Outline{std::nullopt}}) {
    VocabularyChunks chunks;
    EXPECT_FALSE(buildVocabularyChunks(outline, chunks));
    EXPECT_FALSE(chunks.keywords.has_value());
  }
}

// Every ticked node repeats the names above it: 98 levels of long names
// and a run of ticked leaves under them, five bytes each in the outline.
Outline deepOutline(int leaves) {
  Outline outline = {"01  Keywords"};
  for (int level = 2; level <= 99; ++level) {
    char head[8];
    std::snprintf(head, sizeof head, "%02d  ", level);
    outline.push_back(head + std::string(1990, static_cast<char>('a' + level % 26)));
  }
  // A leaf takes the place of the level 99 name, so its item holds levels 2 to 98 and one digit.
  // The modulo keeps all items equally long.
  for (int i = 0; i < leaves; ++i) outline.push_back("99* " + std::to_string(i % 10));
  return outline;
}

TEST(VocabularyTest, ChunksStayWithinTheirLimit) {
  const size_t item = 97 * 1991 + 1;  // 97 long names, their 97 "|", one digit
  // A deep outline whose items still fit: built whole.
  vocabularyResetLevelNames();
  VocabularyChunks fits;
  // This charges every item a separator although the last has none, so the expected total stays at
  // least one separator below the limit.
  const int fitting = static_cast<int>(kVocabularyChunkMax / (item + std::strlen(kSep)));
  ASSERT_TRUE(buildVocabularyChunks(deepOutline(fitting), fits));
  ASSERT_TRUE(fits.keywords.has_value());
  EXPECT_EQ(fits.keywords->size(), fitting * item + (fitting - 1) * std::strlen(kSep));
  const std::string lastItemEnd =
      std::string(1, static_cast<char>('a' + 98 % 26)) + "|" + std::to_string((fitting - 1) % 10);
  EXPECT_EQ(fits.keywords->substr(fits.keywords->size() - 3), lastItemEnd);

  // One more leaf than fits, and many more: the building fails instead of
  // making a chunk hundreds of times the outline's size.
  for (const int leaves : {fitting + 1, 400}) {
    vocabularyResetLevelNames();
    VocabularyChunks chunks;
    EXPECT_FALSE(buildVocabularyChunks(deepOutline(leaves), chunks)) << leaves;
    EXPECT_FALSE(chunks.keywords.has_value()) << leaves;
  }
}

TEST(VocabularyTest, QuickFieldPropertyNames) {
  EXPECT_EQ(quickFieldPropertyName("qf.subject"), std::optional<std::string>("qf_subject"));
  EXPECT_EQ(quickFieldPropertyName("qf"), std::nullopt);
  // The limit of 99 characters includes the "qf_" in front.
  EXPECT_EQ(quickFieldPropertyName("qf." + std::string(200, 'x'))->size(), 99u);
}

}  // namespace

namespace {

TEST(VocabularyPropSetTest, ChunksAndQuickFieldsFromAPreset) {
  PropSetPtr master = PropRead("Preset_Master", nullptr);
  ASSERT_TRUE(master);
  for (const char* v : {"01  Sets", "02* Travel", "01  Keywords", "02* Night"}) {
    ASSERT_TRUE(PropPutStr(master.get(), "Vocabulary", -1, v));
  }
  ASSERT_TRUE(PropPutStr(master.get(), "QF_Subject", 0, "wedding"));
  vocabularyResetLevelNames();
  char* sets = nullptr;
  char* keywords = nullptr;
  ASSERT_TRUE(VocabGetXMPChunks(master.get(), "Vocabulary", &sets, &keywords));
  ASSERT_NE(sets, nullptr);
  ASSERT_NE(keywords, nullptr);
  EXPECT_STREQ(sets, "Travel");
  EXPECT_STREQ(keywords, "Night");
  std::free(sets);
  std::free(keywords);

  // Both pointers still hold the freed addresses here, so the null checks also prove that the call
  // overwrites them when the key has no values.
  ASSERT_TRUE(VocabGetXMPChunks(master.get(), "NoSuchKey", &sets, &keywords));
  EXPECT_EQ(sets, nullptr);
  EXPECT_EQ(keywords, nullptr);

  // Room for four characters and the terminating zero: "wedding" is cut to "wedd" and the call
  // still succeeds.
  char out[5];
  EXPECT_TRUE(VocabGetDataForKey(master.get(), "qf.subject", out, sizeof out));
  EXPECT_STREQ(out, "wedd");
  EXPECT_TRUE(VocabGetDataForKey(master.get(), "qf.absent", out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_FALSE(VocabGetDataForKey(master.get(), "qf", out, sizeof out));
}

}  // namespace
