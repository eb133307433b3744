// The {@table.column} look-ups, their help text and the CSV export.
#include <gtest/gtest.h>

#include <strings.h>

#include <cstdlib>
#include <string>

#include "share/FVP/catalog/dbif.h"
#include "share/FVP/catalog/dbif_internal.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/fake_shell_host.h"
#include "tests/support/temp_folder.h"
#include "share/util/proper.h"

namespace fvtest {
namespace {

using CatalogMacrosTest = CatalogTest;

// The last-used keys as the Master preset would hold them.
std::string lastUsedKey(const std::string& tablePart, void*) {
  // The comparison ignores case, so "CLIENT.description" gets the same key as
  // "client.description".
  if (strcasecmp(tablePart.c_str(), "client") == 0) return "Smith";
  if (strcasecmp(tablePart.c_str(), "project") == 0) return "Wedding";
  if (strcasecmp(tablePart.c_str(), "ingestion") == 0) return "1";
  // Tables without a last-used key get this text, and the UserData row added below has it as its
  // id.
  return "???";
}

struct LookUp {
  std::string name;
  const char* key;  // null: the last-used key
  // This tells whether the name was accepted, not whether a value was found. A missing row or
  // column still counts as accepted and gives an empty value.
  bool ok;
  const char* value;
};

// A look-up splits the name at the dot, checks both parts, takes the given or the last-used key
// and reads one column of that row. It can end in a value, in an empty value, or in a refusal that
// leaves the caller's buffer alone.
TEST_F(CatalogMacrosTest, LookUpsReadTheRowOfTheLastUsedKey) {
  openCatalog();
  ASSERT_TRUE(DbAddClient(nullptr, nullptr, false, nullptr, "Smith", "Portraits, \"fine\""));
  ASSERT_TRUE(DbAddClient(nullptr, nullptr, false, nullptr, "Jones", nullptr));
  ASSERT_TRUE(DbAddProject(nullptr, nullptr, "Smith", nullptr, "Wedding", "June"));
  ASSERT_TRUE(DbAddProject(nullptr, nullptr, "Jones", nullptr, "Wedding", "July"));
  ASSERT_TRUE(DbAddProject(nullptr, nullptr, "Smith", nullptr, "Gala", "same"));
  ASSERT_TRUE(DbAddProject(nullptr, nullptr, "Jones", nullptr, "Gala", "same"));
  // The first record gets key 1, which is what lastUsedKey answers for ingestions.
  ASSERT_GT(DbInsertIngestion("Smith", "Wedding", "#001", 0, 0, 0, "first roll"), 0);
  // The backslashes keep the question marks and the quote after them from being read as a
  // trigraph.
  side().exec("insert into UserData (id, field3) values('?\?\?', 'fallback')");

  // The two kinds of unknown name differ: an unknown column is accepted and gives an empty value,
  // while an unknown table is refused.
  const LookUp cases[] = {
      {"client.description", nullptr, true, "Portraits, \"fine\""},
      {"CLIENT.description", nullptr, true, "Portraits, \"fine\""},
      {"client.description", "Nobody", true, ""},
      {"client.description", "Jones", true, ""},
      // Two projects of that name with different descriptions: no single value.
      {"project.description", nullptr, true, ""},
      {"project.description", "Gala", true, "same"},
      {"ingestion.notes", nullptr, true, "first roll"},
      {"Ingestions.notes", "1", true, "first roll"},
      {"userdata.field3", nullptr, true, "fallback"},
      {"client.no_such_column", nullptr, true, ""},
      // Refused before the catalog is asked.
      {"client", nullptr, false, "untouched"},
      {"client.", nullptr, false, "untouched"},
      {".name", nullptr, false, "untouched"},
      {"client.na me", nullptr, false, "untouched"},
      {"client.name'", nullptr, false, "untouched"},
      {"client.name from client; drop table client --", nullptr, false, "untouched"},
      // Each part holds at most 49 characters.
      {"client." + std::string(49, 'a'), nullptr, true, ""},
      {"client." + std::string(50, 'a'), nullptr, false, "untouched"},
      {std::string(50, 'a') + ".name", nullptr, false, "untouched"},
      {"nosuchtable.name", nullptr, false, "untouched"},
  };
  for (const LookUp& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer is filled anew for each case, so a refusal can be told from a look-up that wrote
    // an empty string.
    char out[2000] = "untouched";
    EXPECT_EQ(dbif::lookUpMacro(c.name.c_str(), out, sizeof out, c.key, lastUsedKey, nullptr), c.ok);
    EXPECT_STREQ(out, c.value);
  }
  // The default client, Smith and Jones are all still there, so the "drop table" text never
  // reached the catalog as a statement.
  EXPECT_EQ(side().count("select count(*) from client"), 3);
}

// Here the keys come from properties of the preset, named "LastDB_" and the table part. A property
// that is not set gives an empty value and still counts as success.
TEST_F(CatalogMacrosTest, MasterPresetSuppliesTheLastUsedKeys) {
  openCatalog();
  ASSERT_TRUE(DbUpdateClient(1, "Client_001", "from the master"));
  int id = DbInsertIngestion("Client_001", "Project_001", "#001", 0, 0, 0, "roll 7");
  ASSERT_GT(id, 0);
  PropSetPtr master = PropRead("Preset_Master", nullptr);
  ASSERT_TRUE(master);
  ASSERT_TRUE(PropPutStr(master.get(), "LastDB_Client", 0, "Client_001"));
  // The record's key is stored as a number under a name in lower case, and the look-up must find
  // it all the same.
  ASSERT_TRUE(PropPutInt(master.get(), "lastdb_ingestion", 0, id));
  ASSERT_TRUE(PropPutStr(master.get(), "LastDB_Clients", 0, "Client_001"));

  struct Case {
    const char* name;
    const char* value;
  };
  for (const Case& c : {Case{"client.description", "from the master"},
                        Case{"ingestion.notes", "roll 7"},
                        // The key follows the table part as written: "LastDB_Card" is unset.
                        Case{"card.name", ""},
                        Case{"Clients.description", "from the master"}}) {
    SCOPED_TRACE(c.name);
    char out[2000] = "untouched";
    EXPECT_TRUE(DBGetDataForKey(master.get(), c.name, out, sizeof out, nullptr));
    EXPECT_STREQ(out, c.value);
  }
  char out[100];
  // With a key given by the caller no preset is needed, so null is allowed here.
  EXPECT_TRUE(DBGetDataForKey(nullptr, "client.name", out, sizeof out, "Client_001"));
  EXPECT_STREQ(out, "Client_001");
  EXPECT_FALSE(DBGetDataForKey(master.get(), "client", out, sizeof out, nullptr));
  PropFree(master);
}

// Five bytes hold "Clie" and the closing zero; cutting the value is not a failure.
TEST_F(CatalogMacrosTest, LookUpValueIsCutToTheCallersBuffer) {
  openCatalog();
  char out[5];
  EXPECT_TRUE(dbif::lookUpMacro("client.name", out, sizeof out, "Client_001", nullptr, nullptr));
  EXPECT_STREQ(out, "Clie");
}

TEST_F(CatalogMacrosTest, UnknownColumnIsReportedAsData) {
  FakeShellHost host;
  openCatalog();
  char out[100];
  // A percent sign is not allowed in a column name, so this one is refused at once.
  EXPECT_TRUE(dbif::lookUpMacro("client.x%s%n", out, sizeof out, "k", nullptr, nullptr) ==
              false);
  EXPECT_TRUE(dbif::lookUpMacro("client.nothere", out, sizeof out, "k", nullptr, nullptr));
  // A well-formed but unknown column is accepted, and the catalog's own message goes to the
  // results text between line breaks.
  EXPECT_NE(host.resultsText().find("\nERROR: no such column: nothere\n"), std::string::npos)
      << host.resultsText();
}

// The help text has one block per table: the table's name, a tab-indented line for each column,
// then an empty line. openCatalog is not called first, so the text must not depend on it.
TEST_F(CatalogMacrosTest, HelpTextListsEveryMacroColumnTableByTable) {
  char* sample = DBGetMacroSample();
  ASSERT_NE(sample, nullptr);
  std::string text = sample;
  // The caller owns the returned text and frees it once it has been copied.
  std::free(sample);
  // The cut before the client heading leaves the card block alone, so its lines are compared
  // exactly.
  EXPECT_EQ(text.substr(0, text.find("client\n")),
            "card\n"
            "\tcard.name: {@card.name}\n"
            "\tcard.inservice_dt: {@card.inservice_dt}\n"
            "\tcard.description: {@card.description}\n"
            "\n");
  EXPECT_NE(text.find("ingestion\n\tingestion.ingestion_sk: {@ingestion.ingestion_sk}\n"
                      "\tingestion.ingested_dt: {@ingestion.ingested_dt}\n"
                      "\tingestion.notes: {@ingestion.notes}\n\n"),
            std::string::npos);
  EXPECT_NE(text.find("\tUserData.field8: {@UserData.field8}\n\n"), std::string::npos);
  // Not every key is offered as a macro: ingestion_sk is listed above, client_sk is not.
  EXPECT_EQ(text.find("client_sk"), std::string::npos);
}

// Cells are put in quotes, so the comma in the name does not split it, and each inner quote is
// doubled: "Jr" becomes ""Jr"". A null description becomes an empty quoted cell.
TEST_F(CatalogMacrosTest, CsvDoublesQuotesInsideQuotedCells) {
  openCatalog();
  ASSERT_TRUE(DbUpdateClient(1, "Smith, \"Jr\"", nullptr));
  // The order matters: the table is chosen first, then its rows are loaded, and the export writes
  // what was loaded.
  DbSetCurrentTable("Clients", nullptr);
  char* error = nullptr;
  ASSERT_TRUE(DbGetCurrentData(nullptr, &error, nullptr, nullptr));
  std::string path = folder() + "/clients.csv";
  const char* message = nullptr;
  ASSERT_TRUE(DbExportCurrent(path.c_str(), &message));
  EXPECT_EQ(TempFolder::read(path),
            "\"Name\", \"ID\", \"Time Record Created\", \"Description\"\n"
            "\"Smith, \"\"Jr\"\"\", \"1\", \"2008-06-03 14:05:09\", \"\"\n");
}

TEST_F(CatalogMacrosTest, CsvFailuresAreReportedNotHidden) {
  openCatalog();
  DbSetCurrentTable("Clients", nullptr);
  char* error = nullptr;
  ASSERT_TRUE(DbGetCurrentData(nullptr, &error, nullptr, nullptr));

  // One case fails when the file is opened, because its folder does not exist, and the other only
  // when it is written. Each must give its own message.
  struct Case {
    std::string path;
    const char* message;
  };
  const Case cases[] = {
      {folder() + "/missing/out.csv", "Can't open file for writing"},
      // Accepts the open, fails every write with "no space left".
      {"/dev/full", "Can't write file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const char* message = nullptr;
    EXPECT_FALSE(DbExportCurrent(c.path.c_str(), &message));
    EXPECT_STREQ(message, c.message);
  }
}

// Without a table there are no columns, so the heading is a bare line break and the export still
// succeeds.
TEST_F(CatalogMacrosTest, CsvWithoutCurrentTableIsOneEmptyLine) {
  DbSetCurrentTable(nullptr, nullptr);
  std::string path = folder() + "/empty.csv";
  const char* message = nullptr;
  ASSERT_TRUE(DbExportCurrent(path.c_str(), &message));
  EXPECT_EQ(TempFolder::read(path), "\n");
}

}  // namespace
}  // namespace fvtest
