// Opening, installing and upgrading the catalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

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

// Every table of the catalog with its columns in order: name, declared
// type, not null, place in the primary key; and the columns that must be
// unique. `params` comes only with the first parameter text.
const std::vector<std::pair<std::string, std::vector<std::string>>>& expectedSchema() {
  static const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
      {"card",
       {"card_sk|integer|1|1", "name|text|1|0|unique", "description|text|0|0", "inservice_dt|text|1|0",
        "hidden|integer|0|0"}},
      {"ingestion",
       {"ingestion_sk|integer|1|1", "card_id|integer|0|0", "project_id|integer|0|0", "number_start|integer|0|0",
        "number_stop|integer|0|0", "image_count|integer|0|0", "notes|text|0|0", "ingested_dt|text|1|0",
        "result|text|0|0"}},
      {"project",
       {"project_sk|integer|1|1", "client_id|integer|0|0", "name|text|1|0", "description|text|0|0",
        "created_dt|text|1|0", "checklist|text|0|0", "hidden|integer|0|0"}},
      {"client",
       {"client_sk|integer|1|1", "name|text|1|0|unique", "description|text|0|0", "created_dt|text|1|0",
        "hidden|integer|0|0"}},
      {"step", {"ingestion_id|integer|1|1", "name|text|1|2", "is_checked|integer|0|0"}},
      {"IPTCcontact",
       {"IPTCcontact_sk|integer|1|1", "creator|text|1|0", "title|text|0|0", "address|text|0|0", "city|text|0|0",
        "state|text|0|0", "post|text|0|0", "country|text|0|0", "phones|text|0|0", "emails|text|0|0",
        "websites|text|0|0"}},
      {"IPTCcontent",
       {"IPTCcontent_sk|integer|1|1", "id|text|1|0", "headline|text|0|0", "description|text|0|0",
        "keywords|text|0|0", "subjectcode|text|0|0", "writer|text|0|0"}},
      {"IPTCimage",
       {"IPTCimage_sk|integer|1|1", "id|text|1|0", "genre|text|0|0", "scene|text|0|0", "location|text|0|0",
        "city|text|0|0", "state|text|0|0", "country|text|0|0", "countrycode|text|0|0"}},
      {"IPTCstatus",
       {"IPTCstatus_sk|integer|1|1", "id|text|1|0", "title|text|0|0", "job|text|0|0", "instructions|text|0|0",
        "provider|text|0|0", "source|text|0|0", "copyright|text|0|0", "rights|text|0|0"}},
      {"UserData",
       {"UserData_sk|integer|1|1", "id|text|1|0", "field1|text|0|0", "field2|text|0|0", "field3|text|0|0",
        "field4|text|0|0", "field5|text|0|0", "field6|text|0|0", "field7|text|0|0", "field8|text|0|0"}},
  };
  return tables;
}

// The catalog's schema as the file holds it, in the form of expectedSchema().
void expectSchema(SideConnection& side, const char* what) {
  std::vector<std::string> tables;
  for (const auto& table : expectedSchema()) tables.push_back(table.first);
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(side.rows("select name from sqlite_master where type = 'table' and name not like 'sqlite%' "
                      "order by name"),
            tables)
      << what;
  for (const auto& [table, expected] : expectedSchema()) {
    std::vector<std::string> columns;
    for (const std::string& column :
         side.rows("select name, lower(type), \"notnull\", pk from pragma_table_info('" + table + "') order by cid")) {
      const std::string name = column.substr(0, column.find('|'));
      const bool unique =
          side.count("select count(*) from pragma_index_list('" + table + "') as l where l.\"unique\" = 1 and " +
                     "l.origin = 'u' and (select count(*) from pragma_index_info(l.name)) = 1 and " +
                     "(select name from pragma_index_info(l.name)) = '" + name + "'") > 0;
      columns.push_back(column + (unique ? "|unique" : ""));
    }
    EXPECT_EQ(columns, expected) << what << ": " << table;
  }
  // Keys that are handed out once: autoincrement on every table but step.
  for (const auto& [table, expected] : expectedSchema()) {
    const std::string sql = side.value("select sql from sqlite_master where name = '" + table + "'");
    EXPECT_EQ(sql.find("autoincrement") != std::string::npos, table != "step") << what << ": " << table;
  }
}

TEST_F(CatalogSchemaTest, FreshAndUpgradedCatalogsHoldEveryColumnInOrder) {
  openCatalog();
  expectSchema(side(), "fresh catalog");
  // The parameter text brings its column, last of the ingestion table.
  const int id = DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(DbAddIngestionArgs(id, "a: b"));
  EXPECT_EQ(side().rows("select name from pragma_table_info('ingestion') order by cid").back(), "params");

  // A catalog of the first releases, opened by this one.
  resetLayer();
  const std::string old = folder() + "/old.sqlite3";
  writeOldCatalog(old);
  ASSERT_TRUE(DbInit(old.c_str()));
  ASSERT_TRUE(DbInstallAddDefaultEntities());
  SideConnection upgraded(old);
  expectSchema(upgraded, "upgraded catalog");
}

TEST_F(CatalogSchemaTest, SecondStartAddsNothing) {
  openCatalog();
  ASSERT_TRUE(DbTerm());
  openCatalog();
  EXPECT_EQ(side().count("select count(*) from client"), 1);
  EXPECT_EQ(side().count("select count(*) from project"), 1);
  EXPECT_EQ(side().count("select count(*) from card"), 1);
}

// A start stopped between the default rows (here a trigger refuses the
// second or the third insert) leaves none of them; the next start makes all
// three, and an ingestion finds its project and card.
TEST_F(CatalogSchemaTest, DefaultRowsComeWholeOrNotAtAll) {
  for (const char* refused : {"project", "card"}) {
    SCOPED_TRACE(std::string("the insert into ") + refused + " fails");
    resetLayer();
    const std::string path = folder() + "/" + refused + ".sqlite3";
    ASSERT_TRUE(DbInit(path.c_str()));
    SideConnection catalog(path);
    catalog.exec(std::string("create trigger stopped before insert on ") + refused +
                 " begin select raise(abort, 'start stopped'); end;");
    {
      FakeShellHost host;
      EXPECT_FALSE(DbInstallAddDefaultEntities());
      EXPECT_NE(host.resultsText().find("start stopped"), std::string::npos) << host.resultsText();
    }
    EXPECT_EQ(catalog.count("select count(*) from client"), 0);
    EXPECT_EQ(catalog.count("select count(*) from project"), 0);
    EXPECT_EQ(catalog.count("select count(*) from card"), 0);
    catalog.exec("drop trigger stopped");

    ASSERT_TRUE(DbTerm());
    FakeShellHost host;
    ASSERT_TRUE(DbInit(path.c_str()));
    ASSERT_TRUE(DbInstallAddDefaultEntities()) << host.resultsText();
    EXPECT_EQ(catalog.rows("select client_sk, name from client"), std::vector<std::string>{"1|Client_001"});
    EXPECT_EQ(catalog.rows("select name, client_id from project"), std::vector<std::string>{"Project_001|1"});
    EXPECT_EQ(catalog.rows("select name from card"), std::vector<std::string>{"#001"});
    EXPECT_GT(DbInsertIngestion("Client_001", "Project_001", "#001", 1, 2, 2, nullptr), 0) << host.resultsText();
    EXPECT_EQ(catalog.rows("select project_id, card_id, image_count from ingestion"),
              std::vector<std::string>{"1|1|2"});
    EXPECT_EQ(host.resultsText(), "");
  }
}

// An older version stopped part way through its first start left a client
// without its project, or without the card: the next opening adds what is
// missing, under the client that is there, and adds no second client.
TEST_F(CatalogSchemaTest, ACatalogLeftWithoutItsProjectOrCardGetsThem) {
  struct Case {
    const char* what;
    std::string rows;             // what the interrupted start left
    const char* client;           // the client an ingestion names
    std::vector<std::string> projects;
    std::vector<std::string> cards;
  };
  const std::string client = "insert into client (name, created_dt) values('Client_001', '2008-01-01 00:00:00');";
  const Case cases[] = {
      {"a client alone", client, "Client_001", {"Project_001|1"}, {"#001"}},
      {"a client and its project",
       client + "insert into project (client_id, name, created_dt) values(1, 'Project_001', '2008-01-01 00:00:00');",
       "Client_001", {"Project_001|1"}, {"#001"}},
      {"a user's client beside a hidden one",
       "insert into client (name, created_dt, hidden) values('[unknown]', '2008-01-01 00:00:00', 1);"
       "insert into client (name, created_dt) values('Smith', '2008-01-01 00:00:00');",
       "Smith", {"Project_001|2"}, {"#001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetLayer();
    const std::string path = folder() + "/left.sqlite3";
    std::remove(path.c_str());
    ASSERT_TRUE(DbInit(path.c_str()));
    ASSERT_TRUE(DbTerm());
    SideConnection catalog(path);
    catalog.exec(c.rows);
    const std::vector<std::string> clients = catalog.rows("select name from client order by client_sk");

    FakeShellHost host;
    ASSERT_TRUE(DbInit(path.c_str()));
    ASSERT_TRUE(DbInstallAddDefaultEntities()) << host.resultsText();
    EXPECT_EQ(catalog.rows("select name from client order by client_sk"), clients);
    EXPECT_EQ(catalog.rows("select name, client_id from project"), c.projects);
    EXPECT_EQ(catalog.rows("select name from card"), c.cards);
    EXPECT_GT(DbInsertIngestion(c.client, "Project_001", "#001", 1, 2, 2, nullptr), 0) << host.resultsText();
    EXPECT_EQ(catalog.count("select count(*) from ingestion"), 1);
    EXPECT_EQ(host.resultsText(), "");
    ASSERT_TRUE(DbTerm());
  }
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
  // An index holds the name of a table of the metadata list, so that list
  // fails part way.
  side().exec("create index IPTCimage on card(name)");
  FakeShellHost host;
  EXPECT_FALSE(DbInit(catalogPath().c_str()));
  EXPECT_NE(host.resultsText().find(
                "\n\nERROR: Can't build database schema; there is already an index named IPTCimage\n"),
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

// Another program holding the catalog: a short hold is waited for; one
// longer than the busy timeout ends the opening with the catalog's path and
// SQLite's reason, and Start's record then says the catalog is unavailable.
TEST_F(CatalogSchemaTest, AnotherProgramsLockIsWaitedForOrNamedWithPathAndReason) {
  openCatalog();
  struct Case {
    const char* what;
    int holdMilliseconds;
    int busyTimeoutMilliseconds;
    bool opens;
  };
  const Case cases[] = {
      {"held for 1 s", 1000, kDbBusyTimeoutMs, true},
      // Held for 30 s; the timeout is lowered so the test need not wait it out.
      {"held for 30 s", 30000, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetLayer();
    DbSetBusyTimeout(c.busyTimeoutMilliseconds);
    FakeShellHost host;
    CatalogLockHolder other(catalogPath(), c.holdMilliseconds);
    ASSERT_TRUE(other.locked());
    const bool opened = DbInit(catalogPath().c_str());
    if (c.opens) {
      EXPECT_TRUE(opened) << host.resultsText();
      EXPECT_TRUE(DbInstallAddDefaultEntities());
      EXPECT_EQ(host.resultsText(), "");
      EXPECT_EQ(side().count("select count(*) from client"), 1);
      continue;
    }
    EXPECT_FALSE(opened);
    EXPECT_EQ(host.resultsText(), "\n\nERROR: Can't initialize SQLite database: " + catalogPath() +
                                      "\nSQLite3 Error: database is locked\n");
    std::string path, reason;
    EXPECT_TRUE(DbUnavailable(&path, &reason));
    EXPECT_EQ(path, catalogPath());
    EXPECT_EQ(reason, "database is locked");

    // Start asks for a record: the answer names the catalog, not the project.
    EXPECT_EQ(DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr), -1);
    EXPECT_NE(host.resultsText().find("\nERROR: The catalog " + catalogPath() +
                                      " is unavailable: database is locked\n"),
              std::string::npos)
        << host.resultsText();
    EXPECT_EQ(host.resultsText().find("Selected project"), std::string::npos);
    EXPECT_EQ(other.release(), 0);
  }
}

// A catalog held past the wait at its opening is opened again once it is
// free; reopening while it is still held names nothing itself (the record
// that needed the catalog names it). Held past the wait while open, the
// catalog refuses an ingestion record as busy, and makes it once free.
TEST_F(CatalogSchemaTest, AHeldCatalogOpensAgainOnceFreeAndIsNamedBusyWhileOpen) {
  openCatalog();
  resetLayer();
  DbSetBusyTimeout(200);
  FakeShellHost host;
  const std::string held = "The catalog " + catalogPath() + " is ";
  {
    CatalogLockHolder other(catalogPath(), 30000);
    ASSERT_TRUE(other.locked());
    EXPECT_FALSE(DbInit(catalogPath().c_str()));
    const std::string afterInit = host.resultsText();
    EXPECT_FALSE(DbReopen());
    EXPECT_EQ(host.resultsText(), afterInit);
    EXPECT_EQ(DbUnavailableText(), held + "unavailable: database is locked");
    EXPECT_EQ(other.release(), 0);
  }
  EXPECT_TRUE(DbReopen());
  EXPECT_EQ(DbUnavailableText(), "");
  EXPECT_FALSE(DbReopen()) << "an open catalog is left as it is";
  EXPECT_TRUE(DbGetClients(true));
  EXPECT_EQ(DbGetNumClients(), 1);

  {
    CatalogLockHolder other(catalogPath(), 30000);
    ASSERT_TRUE(other.locked());
    const size_t before = host.resultsText().size();
    EXPECT_EQ(DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr), -1);
    EXPECT_EQ(host.resultsText().substr(before), "\nERROR: " + held + "busy: database is locked\n");
    EXPECT_EQ(DbUnavailableText(), held + "busy: database is locked");
    EXPECT_EQ(other.release(), 0);
  }
  EXPECT_GT(DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr), 0);
  EXPECT_EQ(DbUnavailableText(), "");
  EXPECT_EQ(side().count("select count(*) from ingestion"), 1);
}

// A catalog that lost a table (any of them) gets it again, with every
// column, and keeps the rows of the others.
TEST_F(CatalogSchemaTest, ATableMissingFromTheCatalogIsMadeAgain) {
  for (const auto& [table, columns] : expectedSchema()) {
    SCOPED_TRACE(table);
    resetLayer();
    const std::string path = folder() + "/" + table + ".sqlite3";
    ASSERT_TRUE(DbInit(path.c_str()));
    ASSERT_TRUE(DbInstallAddDefaultEntities());
    ASSERT_TRUE(DbTerm());
    {
      SideConnection damage(path);
      damage.exec("drop table " + table);
    }
    FakeShellHost host;
    EXPECT_TRUE(DbInit(path.c_str())) << host.resultsText();
    EXPECT_TRUE(DbInstallAddDefaultEntities());
    SideConnection catalog(path);
    expectSchema(catalog, table.c_str());
    if (table != "client") {
      EXPECT_EQ(catalog.rows("select name from client"), std::vector<std::string>{"Client_001"});
    }
  }
}

// A catalog whose table is a view is refused at its opening, before any of
// the program's reads runs the view's query (one that recurses for ever
// would hold the start-up there), and is named as a damaged catalog is.
TEST_F(CatalogSchemaTest, ATableThatIsAViewIsRefusedBeforeItIsRead) {
  struct Case {
    const char* what;
    const char* table;
    const char* view;
  };
  const Case cases[] = {
      {"card recursing for ever", "card",
       "create view card as with recursive r(n) as (select 1 union all select n + 1 from r) "
       "select n as card_sk, 'c' || n as name, null as description, '' as inservice_dt, "
       "null as hidden from r"},
      {"a metadata table over another", "IPTCstatus",
       "create view IPTCstatus as select * from IPTCcontent"},
      {"a name spelt in other case", "userdata", "create view USERDATA as select * from IPTCimage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetLayer();
    const std::string path = folder() + "/" + c.table + "_view.sqlite3";
    ASSERT_TRUE(DbInit(path.c_str()));
    ASSERT_TRUE(DbInstallAddDefaultEntities());
    ASSERT_TRUE(DbTerm());
    {
      SideConnection damage(path);
      damage.exec(std::string("drop table ") + c.table);
      damage.exec(c.view);
    }
    FakeShellHost host;
    EXPECT_FALSE(DbInit(path.c_str()));
    std::string name = c.table;
    if (name == "userdata") name = "UserData";
    const std::string reason = "the catalog's \"" + name + "\" is a view, not a table";
    EXPECT_EQ(host.resultsText(),
              "\n\nERROR: Can't initialize SQLite database: " + path + "\nSQLite3 Error: " + reason + "\n");
    std::string failedPath, failure;
    EXPECT_TRUE(DbUnavailable(&failedPath, &failure));
    EXPECT_EQ(failedPath, path);
    EXPECT_EQ(failure, reason);
    EXPECT_EQ(DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr), -1);
    EXPECT_FALSE(DbReopen()) << "the view is still there";
  }
}

// A query that never ends, and one that ends after a few hundred rows.
constexpr const char* kEndlessQuery =
    "select count(*) from (with recursive r(n) as (select 1 union all select n + 1 from r) "
    "select n from r)";
constexpr const char* kShortQuery =
    "select count(*) from (with recursive r(n) as (select 1 union all select n + 1 from r "
    "where n < 300) select n from r)";

std::string trigger(const char* name, const char* event, const char* body) {
  return std::string("create trigger ") + name + " after " + event + " begin " + body + "; end;";
}

// `count` clients, each with a project: rows for statements to work through.
std::string clientsWithProjects(int count) {
  const std::string rows = "with recursive r(n) as (select 1 union all select n + 1 from r where n < " +
                           std::to_string(count) + ") ";
  return "delete from project; delete from client;" + rows +
         "insert into client (client_sk, name, created_dt) select n, 'Client_' || printf('%03d', n), '' from r;" +
         rows + "insert into project (client_id, name, created_dt) select n, 'Project_' || printf('%03d', n), '' "
         "from r;";
}

// A trigger of the catalog's own (a hostile file) that runs a query without
// end inside one of the program's statements: the statement is stopped once
// its work, the triggers' included, passes the bound, and fails as any
// statement does, saying why. The same catalog with a query that ends works.
TEST_F(CatalogSchemaTest, AStatementThatRunsTooLongIsStoppedAndNamed) {
  enum class Call { Open, DefaultRows, IngestionRecord };
  struct Case {
    const char* what;
    Call call;
    std::string stopped;  // the catalog's damage
    std::string ends;     // the same catalog with work that ends
  };
  const std::string unknownCard =
      "insert into card (name, inservice_dt) values('[unknown]', '2008-01-01 00:00:00');";
  const std::string noDefaults = "delete from card; delete from project; delete from client;";
  // One update of many rows, each firing a short trigger: the triggers'
  // work adds up within the one statement.
  const std::string everyClient =
      trigger("t", "insert on ingestion", "update client set description = 'x'") +
      trigger("u", "update on client", kShortQuery);
  const Case cases[] = {
      {"an update of card at the opening", Call::Open,
       unknownCard + trigger("t", "update on card", kEndlessQuery),
       unknownCard + trigger("t", "update on card", kShortQuery)},
      {"an insert into client of the default rows", Call::DefaultRows,
       noDefaults + trigger("t", "insert on client", kEndlessQuery),
       noDefaults + trigger("t", "insert on client", kShortQuery)},
      {"an insert into card of the default rows", Call::DefaultRows,
       noDefaults + trigger("t", "insert on card", kEndlessQuery),
       noDefaults + trigger("t", "insert on card", kShortQuery)},
      {"an ingestion record", Call::IngestionRecord, trigger("t", "insert on ingestion", kEndlessQuery),
       trigger("t", "insert on ingestion", kShortQuery)},
      {"an ingestion record updating every client", Call::IngestionRecord,
       clientsWithProjects(3000) + everyClient, clientsWithProjects(2) + everyClient},
  };
  const std::string stoppedReason = "interrupted: the statement was stopped because it ran too long";
  for (const Case& c : cases) {
    for (const bool stopped : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (stopped ? ", without end" : ", with an end"));
      resetLayer();
      const std::string path = folder() + "/trigger.sqlite3";
      std::remove(path.c_str());
      ASSERT_TRUE(DbInit(path.c_str()));
      ASSERT_TRUE(DbInstallAddDefaultEntities());
      ASSERT_TRUE(DbTerm());
      {
        SideConnection damage(path);
        damage.exec(stopped ? c.stopped : c.ends);
      }
      // Far above the work of any statement here but the damage's.
      DbSetStatementWorkLimit(1000000);
      FakeShellHost host;
      bool done = DbInit(path.c_str());
      if (c.call == Call::Open) {
        EXPECT_EQ(done, !stopped) << host.resultsText();
        if (stopped) {
          std::string reason;
          EXPECT_TRUE(DbInitFailure(nullptr, &reason));
          EXPECT_EQ(reason, stoppedReason);
        }
      } else {
        ASSERT_TRUE(done) << host.resultsText();
        done = c.call == Call::DefaultRows
                   ? DbInstallAddDefaultEntities()
                   : DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, nullptr) > 0;
        EXPECT_EQ(done, !stopped) << host.resultsText();
      }
      SideConnection catalog(path);
      if (stopped) {
        EXPECT_NE(host.resultsText().find(stoppedReason + "\n"), std::string::npos) << host.resultsText();
        EXPECT_EQ(catalog.count("select count(*) from ingestion"), 0) << "the record is rolled back";
      } else {
        EXPECT_EQ(host.resultsText(), "");
        EXPECT_EQ(catalog.count("select count(*) from ingestion"), c.call == Call::IngestionRecord ? 1 : 0);
      }
    }
  }
}

// The bound is far above the work of the program's own statements on a
// large catalog: the database window's whole-table reads, the verification
// and an update that reads every card.
TEST_F(CatalogSchemaTest, ALargeCatalogIsReadAndVerifiedWhole) {
  openCatalog();
  constexpr int kRows = 100000;
  const std::string rows = "with recursive r(n) as (select 2 union all select n + 1 from r where n < " +
                           std::to_string(kRows) + ") ";
  side().exec(rows + "insert into client (name, created_dt) select 'c' || n, '' from r;" + rows +
              "insert into project (client_id, name, created_dt) select n, 'p' || n, '' from r;" + rows +
              "insert into card (name, inservice_dt) select 'k' || n, '' from r;" + rows +
              "insert into ingestion (card_id, project_id, ingested_dt) select n, n, '' from r;");
  FakeShellHost host;
  struct Case {
    const char* table;
    const char* dateColumn;
    int rows;
  };
  const Case cases[] = {{"Ingestions", "ingested_dt", kRows - 1}, {"Clients", nullptr, kRows}, {"Cards", nullptr, kRows}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    DbSetCurrentTable(c.table, nullptr);
    char* error = nullptr;
    EXPECT_TRUE(DbGetCurrentData(nullptr, &error, c.dateColumn, "All")) << (error ? error : "");
    DbFreeErrMsg(error);
    EXPECT_EQ(DbGetCurrentNumRows(), c.rows);
  }
  char* report = nullptr;
  EXPECT_TRUE(DBVerify(&report)) << (report ? report : "");
  std::free(report);
  EXPECT_TRUE(DbAddCard(nullptr, nullptr, nullptr, "CF-2", nullptr)) << host.resultsText();
  EXPECT_EQ(host.resultsText(), "");
}

TEST_F(CatalogSchemaTest, SequenceOfUnusedTableIsZero) {
  openCatalog();
  EXPECT_EQ(DbGetSeq("IPTCstatus"), 0);
  EXPECT_EQ(DbGetSeq("client"), 1);
}

}  // namespace
}  // namespace fvtest
