// Clients, projects and cards: adding, renaming, hiding, and the refusals.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "share/FVP/catalog/dbif.h"
#include "tests/support/catalog_fixture.h"

namespace fvtest {
namespace {

using CatalogEntitiesTest = CatalogTest;

// The test sets the client sequence to 7, so the next key is 8, and the default name is built from
// that key padded to three digits: Client_008. The name must match the key really given, not a
// count of the rows in the table.
TEST_F(CatalogEntitiesTest, DefaultNamesCarryTheKeyTheRowReceives) {
  openCatalog();
  // Keys given earlier count even when their rows are hidden.
  side().exec("update sqlite_sequence set seq = 7 where name = 'client'");
  // The start value -2 is none of the expected results, so an output that the call forgot to write
  // would show.
  int row = -2, column = -2, id = -2;
  ASSERT_TRUE(DbAddClient(&row, &column, true, &id, nullptr, nullptr));
  EXPECT_EQ(id, 8);
  EXPECT_EQ(column, 0);
  EXPECT_STREQ(DbGetClientName(row), "Client_008");
  // A null description is stored as SQL null, which the side connection prints as "<null>".
  EXPECT_EQ(side().value("select description from client where client_sk = 8"), "<null>");
  // Adding a client adds a project for it as well. The default project already holds key 1, so
  // this one becomes Project_002.
  EXPECT_EQ(side().rows("select name from project where client_id = 8"),
            std::vector<std::string>{"Project_002"});
}

// Hiding keeps the row but sets its flag and appends the key to its name: "Smith" with key 12
// becomes "Smith_(12)". The plain name is then free, so a second Smith can be added while the
// first row is still there.
TEST_F(CatalogEntitiesTest, HidingFreesTheNameForReuse) {
  openCatalog();
  side().exec("update sqlite_sequence set seq = 11 where name = 'client'");
  int id = 0;
  ASSERT_TRUE(DbAddClient(nullptr, nullptr, false, &id, "Smith", "portraits"));
  ASSERT_EQ(id, 12);
  ASSERT_TRUE(DbHideClient(id));
  EXPECT_EQ(side().rows("select name, hidden from client where client_sk = 12"),
            std::vector<std::string>{"Smith_(12)|1"});
  EXPECT_EQ(DbFindClientName("Smith", nullptr), -1);
  EXPECT_TRUE(DbAddClient(nullptr, nullptr, false, nullptr, "Smith", nullptr));
}

// Two markers must be kept apart: "?NoData" while no list has been loaded, "?BadRowRef" when a
// list is loaded but has no such row. The test calls DbInit itself and asks for a name before
// DbGetClients, because the first marker can be seen only then.
TEST_F(CatalogEntitiesTest, NameListsAnswerWithMarkersOutsideTheirRows) {
  ASSERT_TRUE(DbInit(catalogPath().c_str()));
  EXPECT_STREQ(DbGetClientName(0), "?NoData");
  ASSERT_TRUE(DbGetClients(false));
  EXPECT_EQ(DbGetNumClients(), 0);
  EXPECT_STREQ(DbGetClientName(0), "?BadRowRef");
  ASSERT_TRUE(DbInstallAddDefaultEntities());
  ASSERT_TRUE(DbAddClient(nullptr, nullptr, false, nullptr, "Smith", nullptr));
  int id = 0;
  // The search ignores case, yet the list still gives the name as it was stored. The key is 2
  // because the default client took 1.
  int row = DbFindClientName("smith", &id);
  ASSERT_GE(row, 0);
  EXPECT_STREQ(DbGetClientName(row), "Smith");
  EXPECT_EQ(id, 2);
  EXPECT_STREQ(DbGetClientName(-1), "?BadRowRef");
  // Valid rows run from 0 to the count less one, so the count itself is the first row past the
  // end.
  EXPECT_STREQ(DbGetClientName(DbGetNumClients()), "?BadRowRef");
  // A null description reads as an empty string through the list, so callers get no null pointer
  // for it.
  EXPECT_STREQ(DbGetClientDesc(row), "");
}

TEST_F(CatalogEntitiesTest, ListsAreSortedWithoutRegardToCaseAndLeaveHiddenRowsOut) {
  openCatalog();
  for (const char* name : {"beta", "Alpha", "gamma"}) {
    ASSERT_TRUE(DbAddCard(nullptr, nullptr, nullptr, name, nullptr));
  }
  int gamma = 0;
  // The search supplies the key, because DbHideCard takes a key and not a row number.
  ASSERT_GE(DbFindCardName("GAMMA", &gamma), 0);
  ASSERT_TRUE(DbHideCard(gamma));
  // The default card and the three added ones make four; without the hidden gamma three are left.
  ASSERT_EQ(DbGetNumCards(), 3);
  EXPECT_STREQ(DbGetCardName(0), "#001");
  EXPECT_STREQ(DbGetCardName(1), "Alpha");
  EXPECT_STREQ(DbGetCardName(2), "beta");
}

// Each change in turn, with what it must report and what it must leave behind.
struct ChangeCase {
  const char* name;
  std::function<bool()> change;
  // Some changes join several calls with &&, so this is the result of the whole chain.
  bool expected;
  const char* check;     // a query on the catalog afterwards
  const char* checkRows; // its rows joined by ","
};

// The comma is added only once there is text, so {"a", "b"} gives "a,b" and an empty list gives
// "".
std::string joined(const std::vector<std::string>& rows) {
  std::string out;
  for (const auto& row : rows) out += (out.empty() ? "" : ",") + row;
  return out;
}

// A false result does not always mean that nothing was stored: the project "Late" is in the table
// although the call reports false. That is why each case checks the rows as well as the result.
TEST_F(CatalogEntitiesTest, ChangesAndTheirRefusals) {
  const ChangeCase cases[] = {
      {"duplicate client name is refused by the catalog",
       [] { return DbAddClient(nullptr, nullptr, false, nullptr, "Client_001", "x"); }, false,
       "select count(*) from client", "1"},
      {"duplicate card name is refused",
       [] { return DbAddCard(nullptr, nullptr, nullptr, "#001", nullptr); }, false,
       "select count(*) from card", "1"},
      {"project of an unknown client is refused",
       [] { return DbAddProject(nullptr, nullptr, "Nobody", nullptr, "P", nullptr); }, false,
       "select count(*) from project", "1"},
      {"project of a hidden client is stored but reported unlisted",
       [] {
         // A hidden client can still be reached, but by its changed name, here "Client_001_(1)".
         DbHideClient(1);
         return DbAddProject(nullptr, nullptr, "Client_001_(1)", nullptr, "Late", nullptr);
       },
       false, "select name from project order by project_sk", "Project_001,Late"},
      {"the repair's [unknown] project under a hidden client is accepted",
       [] {
         DbHideClient(1);
         return DbAddProject(nullptr, nullptr, "Client_001_(1)", nullptr, "[unknown]", nullptr);
       },
       true, "select name from project order by project_sk", "Project_001,[unknown]"},
      {"a card named [unknown] is stored hidden",
       [] { return DbAddCard(nullptr, nullptr, nullptr, "[unknown]", nullptr) &&
                   DbGetCards(false) && DbFindCardName("[unknown]", nullptr) == -1; },
       true, "select name, hidden from card order by card_sk", "#001|<null>,[unknown]|1"},
      {"a client named [unknown] is stored hidden",
       [] { return DbAddClient(nullptr, nullptr, false, nullptr, "[unknown]", nullptr) &&
                   DbFindClientName("[unknown]", nullptr) == -1; },
       true, "select name, hidden from client order by client_sk",
       "Client_001|<null>,[unknown]|1"},
      {"renaming a client keeps a quote as typed",
       [] { return DbUpdateClient(1, "O'Brien", nullptr); }, true,
       "select name, description from client", "O'Brien|<null>"},
      {"renaming a card to a taken name is refused",
       [] {
         // The false must come from the rename and not from the add. The check query proves it,
         // since CF-2 is in the table and card 1 is still #001.
         return DbAddCard(nullptr, nullptr, nullptr, "CF-2", nullptr) &&
                DbUpdateCard(1, "CF-2", nullptr);
       },
       false, "select name from card order by card_sk", "#001,CF-2"},
      {"renaming a project of a hidden client",
       [] {
         // The update goes by the project's key, so the hidden client does not stand in its way.
         DbHideClient(1);
         return DbUpdateProject(1, "Renamed", "d");
       },
       true, "select name, description from project", "Renamed|d"},
      {"hiding a project renames it",
       [] { return DbHideProject("Client_001", 1) && DbGetNumProjects() == 0; }, true,
       "select name, hidden from project", "Project_001_(1)|1"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // GoogleTest prepares the fixture once for the whole test. Repeating both steps by hand gives
    // each case a new catalog whose default rows have key 1 again.
    TearDown();
    SetUp();
    openCatalog();
    EXPECT_EQ(c.change(), c.expected);
    EXPECT_EQ(joined(side().rows(c.check)), c.checkRows);
  }
}

// The new name is written before the missing client makes the call report false, so a caller must
// not take false for "unchanged".
TEST_F(CatalogEntitiesTest, UpdateProjectReportsFalseWhenItsClientRowIsMissing) {
  openCatalog();
  side().exec("delete from client");
  EXPECT_FALSE(DbUpdateProject(1, "Renamed", nullptr));
  EXPECT_EQ(side().value("select name from project"), "Renamed");
}

struct DeleteCase {
  // Both spellings are accepted, the heading "Clients" and the catalog's own "client".
  const char* table;
  const char* setup;
  bool expected;
  const char* message;
};

// A row may go only when nothing refers to it any more. Hidden rows count too: in the first case
// the project is hidden and still blocks its client.
TEST_F(CatalogEntitiesTest, DeletingRefusesRowsThatOthersStillName) {
  const DeleteCase cases[] = {
      {"Clients", "update project set hidden = 1", false, "Projects for client exist."},
      {"client", "delete from project", true, ""},
      {"Projects",
       "insert into ingestion (card_id, project_id, ingested_dt) values(1, 1, '2008-01-01')",
       false, "Ingestion data for project exists."},
      {"Projects", "", true, ""},
      {"Cards",
       "insert into ingestion (card_id, project_id, ingested_dt) values(1, 1, '2008-01-01')",
       false, "Ingestion data for card exists."},
      {"card", "", true, ""},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " after: " + c.setup);
    TearDown();
    SetUp();
    openCatalog();
    if (*c.setup) side().exec(c.setup);
    ASSERT_TRUE(DbGetClients(true));
    ASSERT_TRUE(DbGetProjects("Client_001", true));
    ASSERT_TRUE(DbGetCards(true));
    // The text starts empty, so a successful delete passes whether it clears the field or leaves
    // it alone.
    char message[200] = "";
    EXPECT_EQ(DbDeleteRowFromTable(c.table, "Client_001", 0, message, sizeof message),
              c.expected);
    EXPECT_STREQ(message, c.message);
    TableSpec* spec = DbFindTable(c.table);
    ASSERT_NE(spec, nullptr);
    // The table specification turns either spelling into the name that SQL needs. A new catalog
    // has one row per table, so 0 means deleted and 1 means refused.
    int remaining = side().count(std::string("select count(*) from ") + spec->table);
    EXPECT_EQ(remaining, c.expected ? 0 : 1);
  }
}

// Nine bytes hold eight characters and the closing zero, so "Projects for client exist." is cut to
// "Projects". The client name may be null when the table is Clients.
TEST_F(CatalogEntitiesTest, RefusalTextIsCutToTheCallersField) {
  openCatalog();
  ASSERT_TRUE(DbGetClients(true));
  char message[9];
  EXPECT_FALSE(DbDeleteRowFromTable("Clients", nullptr, 0, message, sizeof message));
  EXPECT_STREQ(message, "Projects");
}

}  // namespace
}  // namespace fvtest
