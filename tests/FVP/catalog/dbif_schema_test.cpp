// Opening, installing and upgrading the catalog.
#include <gtest/gtest.h>

#include "share/FVP/catalog/dbif.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/fake_shell_host.h"

namespace fvtest {
namespace {

using CatalogSchemaTest = CatalogTest;

TEST_F(CatalogSchemaTest, FreshCatalogGetsEveryTableAndOneDefaultOfEach) {
  openCatalog();
  for (const char* table : {"card", "ingestion", "project", "client", "step", "IPTCcontact",
                            "IPTCcontent", "IPTCimage", "IPTCstatus", "UserData"}) {
    EXPECT_EQ(side().value(std::string("select count(*) from ") + table).rfind("<error", 0),
              std::string::npos)
        << table;
  }
  EXPECT_EQ(side().rows("select client_sk, name, hidden from client"),
            std::vector<std::string>{"1|Client_001|<null>"});
  EXPECT_EQ(side().rows("select project_sk, name, client_id, checklist from project"),
            std::vector<std::string>{"1|Project_001|1|"});
  EXPECT_EQ(side().rows("select card_sk, name, inservice_dt from card"),
            std::vector<std::string>{"1|#001|2008-06-03 14:05:09"});
  // The parameter column is added only when first used.
  EXPECT_EQ(side().value("select params from ingestion").rfind("<error", 0), 0u);
}

TEST_F(CatalogSchemaTest, SecondStartAddsNothing) {
  openCatalog();
  ASSERT_TRUE(DbTerm());
  openCatalog();
  EXPECT_EQ(side().count("select count(*) from client"), 1);
  EXPECT_EQ(side().count("select count(*) from project"), 1);
  EXPECT_EQ(side().count("select count(*) from card"), 1);
}

TEST_F(CatalogSchemaTest, OldCatalogIsUpgradedAndKeepsItsRows) {
  writeOldCatalog(catalogPath());
  side().exec(
      "insert into client (name, created_dt) values('Smith', '2005-01-01 00:00:00');"
      "insert into project (client_id, name, created_dt) values(1, 'Wedding', "
      "'2005-01-01 00:00:00');"
      "insert into card (name, inservice_dt) values('CF-1', '2005-01-01 00:00:00');"
      "insert into card (name, inservice_dt) values('[unknown]', '2005-01-01 00:00:00');"
      "insert into ingestion (card_id, project_id, ingested_dt, result) "
      "values(1, 1, '2005-02-02 10:00:00', 'SUCCESS');");
  openCatalog();

  EXPECT_EQ(side().count("select count(*) from IPTCcontact"), 0);
  EXPECT_EQ(side().rows("select name, hidden from client"),
            std::vector<std::string>{"Smith|<null>"});
  EXPECT_EQ(side().rows("select name, hidden from card order by card_sk"),
            (std::vector<std::string>{"CF-1|<null>", "[unknown]|1"}));
  EXPECT_EQ(side().rows("select result from ingestion"), std::vector<std::string>{"SUCCESS"});
  // A catalog that already has a client gets no default rows.
  EXPECT_EQ(side().count("select count(*) from project"), 1);

  ASSERT_TRUE(DbGetCards(true));
  ASSERT_EQ(DbGetNumCards(), 1);
  EXPECT_STREQ(DbGetCardName(0), "CF-1");
}

TEST_F(CatalogSchemaTest, SchemaListThatFailsIsRolledBackWhole) {
  writeOldCatalog(catalogPath());
  // A table of the metadata list already exists, so that list fails part way.
  side().exec("create table IPTCimage (x text)");
  FakeShellHost host;
  EXPECT_FALSE(DbInit(catalogPath().c_str()));
  EXPECT_NE(host.resultsText().find(
                "\n\nERROR: Can't build database schema; table IPTCimage already exists\n"),
            std::string::npos)
      << host.resultsText();
  EXPECT_EQ(side().value("select count(*) from IPTCcontact").rfind("<error", 0), 0u)
      << "tables created before the failure must be rolled back";
  EXPECT_EQ(side().value("select count(*) from card where hidden = 1").rfind("<error", 0), 0u)
      << "later lists are not tried";
}

TEST_F(CatalogSchemaTest, FailedOpenLeavesTheCatalogClosed) {
  // Conversion characters in the path are shown as they are.
  std::string unreachable = folder() + "/missing%s%n/fv_main.sqlite3";
  FakeShellHost host;
  EXPECT_FALSE(DbInit(unreachable.c_str()));
  EXPECT_EQ(host.resultsText(), "\n\nERROR: Can't initialize SQLite database: " + unreachable +
                                    "\nSQLite3 Error: unable to open database file\n");
  EXPECT_FALSE(DbGetClients(true));
  EXPECT_EQ(DbGetSeq("client"), -1);
  EXPECT_EQ(DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr), -1);
}

TEST_F(CatalogSchemaTest, SequenceOfUnusedTableIsZero) {
  openCatalog();
  EXPECT_EQ(DbGetSeq("IPTCstatus"), 0);
  EXPECT_EQ(DbGetSeq("client"), 1);
}

}  // namespace
}  // namespace fvtest
