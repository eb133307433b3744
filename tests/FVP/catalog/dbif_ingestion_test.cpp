// Ingestion records: made at the start of a run, completed while it runs.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "share/FVP/catalog/dbif.h"
#include "tests/support/catalog_fixture.h"

namespace fvtest {
namespace {

using CatalogIngestionTest = CatalogTest;

// A record stores keys, not names: "project_001" finds Project_001 and is saved as 1. The result
// column stays null until the first text is appended.
TEST_F(CatalogIngestionTest, InsertionFindsNamesInAnyCaseButNotHiddenCards) {
  openCatalog();
  // The clock is fixed so that the stored time can be compared exactly.
  setNow(localTime(2009, 7, 1, 8, 0, 0));
  int id = DbInsertIngestion("Client_001", "project_001", "#001", 0, 0, 0, "notes 'quoted'");
  ASSERT_GT(id, 0);
  EXPECT_EQ(side().rows("select project_id, card_id, number_start, number_stop, image_count, "
                        "notes, ingested_dt, result from ingestion"),
            std::vector<std::string>{"1|1|0|0|0|notes 'quoted'|2009-07-01 08:00:00|<null>"});

  ASSERT_TRUE(DbAddCard(nullptr, nullptr, nullptr, "CF-9", nullptr));
  int card = 0;
  ASSERT_GE(DbFindCardName("cf-9", &card), 0);
  // The same card is accepted here and refused after hiding, so the -1 below can only come from
  // the hidden state.
  EXPECT_GT(DbInsertIngestion("Client_001", "Project_001", "cf-9", 0, 0, 0, nullptr), 0);
  ASSERT_TRUE(DbHideCard(card));
  EXPECT_EQ(DbInsertIngestion("Client_001", "Project_001", "CF-9", 0, 0, 0, nullptr), -1);

  // A null in the place of the client, the project or the card is refused, and so is a client name
  // that is not in the catalog.
  const char* missing[][3] = {{"Client_001", nullptr, "#001"},
                              {"Client_001", "Project_001", nullptr},
                              {"Nobody", "Project_001", "#001"},
                              {nullptr, "Project_001", "#001"}};
  for (auto& names : missing) {
    EXPECT_EQ(DbInsertIngestion(names[0], names[1], names[2], 0, 0, 0, nullptr), -1);
  }
  // Only the two accepted calls left a record; a refused call must not leave a half-filled one
  // behind.
  EXPECT_EQ(side().count("select count(*) from ingestion"), 2);
}

// Texts are joined with " / " in the order they arrive. A failure that comes again raises a count
// instead of being repeated, null and empty texts add nothing, and white space at the end is
// dropped.
TEST_F(CatalogIngestionTest, ResultsAreAppendedOldestFirst) {
  struct Case {
    std::vector<const char*> texts;
    const char* stored;
  };
  // In the fifth case the stored count of 30 is read back, so one more "can't open" makes 31, the
  // second "Stopped" makes 2, and "write error" is put at the end. In the seventh case "(b)" is no
  // count and stays part of its text.
  const Case cases[] = {
      {{"Terminated with error", "Stopped by user"}, "Terminated with error / Stopped by user"},
      {{"SUCCESS\n"}, "SUCCESS"},
      {{"A", ""}, "A"},
      // Each distinct failure once, with how often it happened.
      {{"can't open", "can't open"}, "can't open (2 times)"},
      {{"can't open (30 times) / Stopped", "can't open / Stopped", "write error"},
       "can't open (31 times) / Stopped (2 times) / write error"},
      {{"SUCCESS", "Stopped by user"}, "SUCCESS / Stopped by user"},
      {{"a (b) / a (2 times)"}, "a (b) / a (2 times)"},
      {{"it's \"done\" \t\r\n"}, "it's \"done\""},
      {{nullptr, "B"}, "B"},
  };
  openCatalog();
  for (const Case& c : cases) {
    // Each case gets a record of its own, so counts from one case can't reach the next.
    int id = DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr);
    ASSERT_GT(id, 0);
    for (const char* text : c.texts) ASSERT_TRUE(DbAddIngestionResult(id, text));
    EXPECT_EQ(side().value("select result from ingestion where ingestion_sk = " +
                           std::to_string(id)),
              c.stored);
  }
  // An id without a row changes nothing and is no failure.
  EXPECT_TRUE(DbAddIngestionResult(999, "lost"));

  // However many different failures a record collects, its text stays bounded.
  const int id = DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr);
  ASSERT_GT(id, 0);
  // A hundred texts of about 43 characters, with their separators, would come to some 4,600, well
  // over the limit of 2,000.
  for (int i = 0; i < 100; ++i) {
    const std::string text = "can't open \"/card/DCIM/100CANON/IMG_" + std::to_string(i) + ".JPG\"";
    ASSERT_TRUE(DbAddIngestionResult(id, text.c_str()));
  }
  const std::string stored = side().value("select result from ingestion where ingestion_sk = " + std::to_string(id));
  EXPECT_LE(stored.size(), 2000u);
  // Searching backwards from position 0 can match only at the very start. The oldest failure must
  // therefore survive when the text is kept short.
  EXPECT_EQ(stored.rfind("can't open \"/card/DCIM/100CANON/IMG_0.JPG\" / ", 0), 0u) << stored;
}

// The old catalog has to be written before openCatalog, so that the layer meets a file without the
// parameter column. Reading from it gives a fixed text and does not fail; the first write adds the
// column.
TEST_F(CatalogIngestionTest, ParametersGetTheirColumnOnFirstUse) {
  writeOldCatalog(catalogPath());
  openCatalog();
  int id = DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr);
  ASSERT_GT(id, 0);
  char buffer[64];
  DbGetIngestionParams(id, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "No parameters stored.");

  ASSERT_TRUE(DbAddIngestionArgs(id, "Primary: /photos"));
  DbGetIngestionParams(id, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Primary: /photos");

  // Null is stored as the word "none", which keeps a run without parameters apart from one that
  // never recorded them.
  ASSERT_TRUE(DbAddIngestionArgs(id, nullptr));
  DbGetIngestionParams(id, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "none");

  // Five bytes leave room for four characters and the closing zero.
  char small[5];
  ASSERT_TRUE(DbAddIngestionArgs(id, "longer than five"));
  DbGetIngestionParams(id, small, sizeof small);
  EXPECT_STREQ(small, "long");

  // An id without a record gives the same answer as a missing column.
  DbGetIngestionParams(id + 1, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "No parameters stored.");
}

// The form that returns a string gives the text whole, while the form with a buffer cuts it to the
// buffer's size.
TEST_F(CatalogIngestionTest, TheWholeParameterTextReadsBackUncut) {
  openCatalog();
  int id = DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr);
  EXPECT_EQ(DbGetIngestionParams(id), "No parameters stored.");
  // Each line carries the length reached so far: the first ends in 0 and is 23 characters long, so
  // the second ends in 23. A lost or repeated piece would therefore show in the comparison.
  std::string text;
  while (text.size() < 6000) text += "Destination: /photos/" + std::to_string(text.size()) + "\n";
  ASSERT_TRUE(DbAddIngestionArgs(id, text.c_str()));
  EXPECT_EQ(DbGetIngestionParams(id), text);
  char buffer[2000];
  DbGetIngestionParams(id, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), text.substr(0, sizeof buffer - 1));
  // The column exists by now, so a record that never set it reads as empty, while an id without a
  // record still gives the fixed text.
  int unset = DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr);
  EXPECT_EQ(DbGetIngestionParams(unset), "");
  EXPECT_EQ(DbGetIngestionParams(unset + 1), "No parameters stored.");
}

// A value of -1 leaves its column alone. The first call changes 1 and 2 to 12 and 48 and keeps the
// count of 3; the second changes only the count.
TEST_F(CatalogIngestionTest, EndOfRunNumbersSetOnlyWhatTheyName) {
  openCatalog();
  int id = DbInsertIngestion("Client_001", "Project_001", "#001", 1, 2, 3, nullptr);
  ASSERT_TRUE(DbAddIngestionData(id, 12, 48, -1));
  EXPECT_EQ(side().rows("select number_start, number_stop, image_count from ingestion"),
            std::vector<std::string>{"12|48|3"});
  ASSERT_TRUE(DbAddIngestionData(id, -1, -1, 60));
  EXPECT_EQ(side().rows("select number_start, number_stop, image_count from ingestion"),
            std::vector<std::string>{"12|48|60"});
}

// Eight workers append to one record at once, as the slots of a run do.
using CatalogIngestionThreadTest = CatalogTest;

TEST_F(CatalogIngestionThreadTest, EightWorkersAppendingLoseNothing) {
  openCatalog();
  int id = DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr);
  ASSERT_GT(id, 0);
  constexpr int kWorkers = 8;
  constexpr int kEach = 10;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // The worker number is captured by value, because the loop changes w while the threads are
    // running.
    workers.emplace_back([id, w] {
      for (int i = 0; i < kEach; ++i) {
        std::string text = "slot" + std::to_string(w) + "-" + std::to_string(i);
        // EXPECT suits a worker thread, since ASSERT would only leave the lambda and not the test.
        EXPECT_TRUE(DbAddIngestionResult(id, text.c_str()));
        // Readers of the name lists run beside the appends.
        EXPECT_TRUE(DbGetCards(true));
      }
    });
  }
  // All threads must be joined before the text is read, and before the vector destroys them, which
  // would end the program.
  for (auto& worker : workers) worker.join();

  std::string stored = side().value("select result from ingestion");
  std::set<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t end = stored.find(" / ", start);
    // For the last part end is npos, and substr limits the huge length to what is left.
    parts.insert(stored.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 3;
  }
  // The 80 texts all differ, so an append that overwrote another one would make the set smaller.
  EXPECT_EQ(parts.size(), static_cast<size_t>(kWorkers * kEach));
  for (int w = 0; w < kWorkers; ++w) {
    // Each worker's texts keep their own order.
    size_t previous = 0;
    for (int i = 0; i < kEach; ++i) {
      std::string text = "slot" + std::to_string(w) + "-" + std::to_string(i);
      // A text is followed by the space of its separator, except for the last one in the record,
      // which the second search finds.
      size_t at = stored.find(text + " ");
      if (at == std::string::npos) at = stored.rfind(text);
      ASSERT_NE(at, std::string::npos) << text;
      // Equality is allowed because the first text may stand at position 0, where previous starts.
      EXPECT_GE(at, previous) << text;
      previous = at;
    }
  }
}

}  // namespace
}  // namespace fvtest
