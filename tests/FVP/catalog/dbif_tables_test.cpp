// Loading tables through their descriptions and the database window's cursor.
#include <gtest/gtest.h>

#include <string>

#include "share/FVP/catalog/dbif.h"
#include "share/FVP/catalog/dbif_internal.h"
#include "tests/support/catalog_fixture.h"

namespace fvtest {
namespace {

using CatalogTablesTest = CatalogTest;

// The cutoff keeps the day and the time of now and changes only month and year, so 10 January 2027
// less 3 months is 10 October 2026. The day is not clamped: 31 March less 1 month gives
// '2026-02-31', which as text still sorts after each real February date and before March. "All"
// and "3months", which lacks the space, give an empty clause and so no limit.
TEST_F(CatalogTablesTest, PeriodClauseGoesWholeCalendarMonthsBack) {
  struct Case {
    std::time_t now;
    const char* period;
    const char* op;
    const char* clause;
  };
  const Case cases[] = {
      {localTime(2026, 11, 20, 9, 30, 0), "6 months", ">=",
       "where ingested_dt >= '2026-05-20 09:30:00'"},
      {localTime(2027, 1, 10, 23, 59, 58), "3 months", ">=",
       "where ingested_dt >= '2026-10-10 23:59:58'"},
      {localTime(2026, 2, 28), "1 year", "<", "where ingested_dt < '2025-02-28 12:00:00'"},
      {localTime(2026, 3, 31), "1 month", ">=", "where ingested_dt >= '2026-02-31 12:00:00'"},
      {localTime(2026, 3, 31), "All", ">=", ""},
      {localTime(2026, 3, 31), "3months", ">=", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    // The clause counts back from this set time, so the expected texts hold on whatever day the
    // test runs.
    setNow(c.now);
    EXPECT_EQ(dbif::getWhereClause("ingested_dt", c.period, c.op), c.clause);
  }
}

TEST_F(CatalogTablesTest, PeriodLoadKeepsTheIngestionsInsideIt) {
  openCatalog();
  // The third row lies exactly on the cutoff for 6 months before 2026-11-20 09:30:00 and must
  // stay, since the comparison is >=; the second is a day too old. The two rows kept are expected
  // newest first.
  side().exec(
      "insert into ingestion (card_id, project_id, ingested_dt) values(1, 1, '2025-11-19 23:00:00');"
      "insert into ingestion (card_id, project_id, ingested_dt) values(1, 1, '2026-05-19 09:00:00');"
      "insert into ingestion (card_id, project_id, ingested_dt) values(1, 1, '2026-05-20 09:30:00');"
      "insert into ingestion (card_id, project_id, ingested_dt) values(1, 1, '2026-11-01 08:00:00');");
  setNow(localTime(2026, 11, 20, 9, 30, 0));
  DbSetCurrentTable("ingestions", nullptr);
  char* error = nullptr;
  ASSERT_TRUE(DbGetCurrentData(nullptr, &error, "ingested_dt", "6 months"));
  ASSERT_EQ(DbGetCurrentNumRows(), 2);
  EXPECT_STREQ(DbGetCurrentColumnValue(0, 1), "2026-11-01 08:00:00");
  EXPECT_STREQ(DbGetCurrentColumnValue(1, 1), "2026-05-20 09:30:00");
  EXPECT_STREQ(DbGetCurrentColumnValue(0, 2), "Client_001");

  ASSERT_TRUE(DbGetCurrentData(nullptr, &error, "ingested_dt", "All"));
  EXPECT_EQ(DbGetCurrentNumRows(), 4);

  // Purging removes what is more than a year old.
  ASSERT_TRUE(DbPurgeIngestionRecords());
  // With the clock still at 2026-11-20 09:30, only the row of 2025-11-19 23:00 is more than a year
  // old, so three of the four stay.
  EXPECT_EQ(side().count("select count(*) from ingestion"), 3);
  // Dates are compared as text here: a value that starts with 2025 sorts before '2026'.
  EXPECT_EQ(side().count("select count(*) from ingestion where ingested_dt < '2026'"), 0);
}

TEST_F(CatalogTablesTest, ProjectsWithoutAClientNameLoadNoRows) {
  openCatalog();
  DbSetCurrentTable("Projects", nullptr);
  char* error = nullptr;
  // A missing client name is not an error: the load succeeds and simply yields no rows.
  ASSERT_TRUE(DbGetCurrentData(nullptr, &error, nullptr, nullptr));
  EXPECT_EQ(DbGetCurrentNumRows(), 0);
  ASSERT_TRUE(DbGetCurrentData("Client_001", &error, nullptr, nullptr));
  ASSERT_EQ(DbGetCurrentNumRows(), 1);
  EXPECT_STREQ(DbGetCurrentColumnValue(0, 0), "Project_001");
  EXPECT_STREQ(DbGetCurrentColumnValue(0, 2), "Client_001");
}

// Two markers tell two states apart: "?NoData" when nothing has been loaded, with or without a
// known table, and "?BadRowRef" when a load has run but the row asked for does not exist.
TEST_F(CatalogTablesTest, CursorWithoutTableOrRowsAnswersWithMarkers) {
  openCatalog();
  DbSetCurrentTable("no such table", nullptr);
  EXPECT_EQ(DbGetCurrentNumColumns(), 0);
  EXPECT_STREQ(DbGetCurrentColumnValue(0, 0), "?NoData");
  char* error = nullptr;
  EXPECT_FALSE(DbGetCurrentData(nullptr, &error, nullptr, nullptr));
  DbFreeErrMsg(error);

  DbSetCurrentTable("userdata", nullptr);
  EXPECT_EQ(DbGetCurrentNumColumns(), 9);
  EXPECT_STREQ(DbGetCurrentColumnValue(0, 0), "?NoData");
  ASSERT_TRUE(DbGetCurrentData(nullptr, &error, nullptr, nullptr));
  EXPECT_STREQ(DbGetCurrentColumnValue(0, 0), "?BadRowRef");
  // Nine columns have the indexes 0 to 8, so 9 is the first one past the end.
  EXPECT_EQ(DbGetCurrentColumnSpec(9), nullptr);
  EXPECT_STREQ(DbGetCurrentColumnSpec(8)->column, "field8");
}

TEST_F(CatalogTablesTest, NewRowsAreNamedAfterTheHighestKeyEverGiven) {
  openCatalog();
  int row = 0, column = -1;
  ASSERT_TRUE(DbAddGeneric("IPTCstatus", &row, &column));
  ASSERT_TRUE(DbAddGeneric("IPTCstatus", &row, &column));
  // Emptying the table would make a name built from the row count, or from the highest key still
  // present, start again at 0001. The third add must give 0003.
  side().exec("delete from IPTCstatus");
  ASSERT_TRUE(DbAddGeneric("IPTCstatus", &row, &column));
  DbSetCurrentTable("IPTCstatus", nullptr);
  EXPECT_STREQ(DbGetCurrentColumnValue(row, 0), "Status_0003");
  EXPECT_EQ(column, 0);

  ASSERT_TRUE(DbAddGeneric("UserData", &row, nullptr));
  ASSERT_TRUE(DbAddGeneric("iptccontact", &row, nullptr));
  EXPECT_EQ(side().value("select id from UserData"), "UserData_0001");
  EXPECT_EQ(side().value("select creator from IPTCcontact"), "Contact_0001");
}

// Rows of the user's tables may share the text of their first column; an edit
// or a delete must still reach only the row the user chose.
TEST_F(CatalogTablesTest, EditAndDeleteReachOnlyTheChosenRow) {
  openCatalog();
  side().exec(
      "insert into IPTCcontent (id, headline) values('shared', 'first');"
      "insert into IPTCcontent (id, headline) values('shared', 'second');");
  DbSetCurrentTable("IPTCcontent", nullptr);
  char* error = nullptr;
  ASSERT_TRUE(DbGetCurrentData(nullptr, &error, nullptr, nullptr));
  ASSERT_EQ(DbGetCurrentNumRows(), 2);
  // Both rows have the same first column, so the test looks up which index holds the second one
  // and relies on no order between them.
  int second = std::string(DbGetCurrentColumnValue(0, 1)) == "second" ? 0 : 1;

  ASSERT_TRUE(DbPutCurrentColumnValue(second, 1, "It's \"new\"", &error));
  EXPECT_STREQ(DbGetCurrentColumnValue(second, 1), "It's \"new\"");
  EXPECT_EQ(side().rows("select headline from IPTCcontent order by IPTCcontent_sk"),
            (std::vector<std::string>{"first", "It's \"new\""}));

  // A null value is stored as SQL NULL, not as an empty string; the side connection shows it as
  // "<null>".
  ASSERT_TRUE(DbPutCurrentColumnValue(second, 2, nullptr, &error));
  EXPECT_EQ(side().value("select description from IPTCcontent where IPTCcontent_sk = 2"),
            "<null>");

  char message[100] = "";
  ASSERT_TRUE(DbDeleteRowFromTable("IPTCcontent", nullptr, second, message, sizeof message));
  EXPECT_EQ(side().rows("select headline from IPTCcontent"),
            std::vector<std::string>{"first"});
  // The loaded rows follow the delete without another DbGetCurrentData call.
  EXPECT_EQ(DbGetCurrentNumRows(), 1);
}

TEST_F(CatalogTablesTest, EditsOutsideTheEditableCellsAreRefused) {
  openCatalog();
  ASSERT_NE(DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, "old"), -1);
  DbSetCurrentTable("Ingestions", nullptr);
  char* error = nullptr;
  ASSERT_TRUE(DbGetCurrentData(nullptr, &error, nullptr, nullptr));

  struct Case {
    int row, column;
    bool ok;
  };
  // Only column 9 of the single loaded row takes an edit. The refused cells are two other columns
  // of that row, a row and a column just past the end, and a negative row.
  for (const Case& c : {Case{0, 9, true}, Case{0, 2, false}, Case{0, 0, false},
                        Case{1, 9, false}, Case{0, 10, false}, Case{-1, 9, false}}) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column));
    EXPECT_EQ(DbPutCurrentColumnValue(c.row, c.column, "edited", &error), c.ok);
    if (!c.ok) {
      ASSERT_NE(error, nullptr);
      DbFreeErrMsg(error);
      // Cleared after the release so that the next refusal has to set a message of its own.
      error = nullptr;
    }
  }
  EXPECT_EQ(side().value("select notes from ingestion"), "edited");
  EXPECT_EQ(side().value("select name from client"), "Client_001");
  EXPECT_STREQ(DbGetCurrentColumnValue(0, 9), "edited");
}

TEST_F(CatalogTablesTest, FindTableAcceptsLabelOrTableNameInAnyCase) {
  EXPECT_EQ(DbFindTable("clients"), DbFindTable("CLIENT"));
  // Rules out that the two lookups above were equal only because both found nothing.
  EXPECT_NE(DbFindTable("Clients"), nullptr);
  EXPECT_EQ(DbFindTable("Client_s"), nullptr);
  EXPECT_EQ(DbFindTable(nullptr), nullptr);
  EXPECT_EQ(DbGetTableSpecIngestion(), DbFindTable("ingestion"));
}

}  // namespace
}  // namespace fvtest
