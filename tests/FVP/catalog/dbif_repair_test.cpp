// Verify and repair of the catalog's references.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "share/FVP/catalog/dbif.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/temp_folder.h"

namespace fvtest {
namespace {

namespace fs = std::filesystem;

// The helpers turn the C-style reports into strings and free them, so a test that fails halfway
// leaks nothing. The others look at the catalog and its folder from outside the layer under test.
class CatalogRepairTest : public CatalogTest {
 protected:
  std::string verify(bool* sound) {
    // The pointer starts as null, so takeReport can tell when no report was made.
    char* report = nullptr;
    *sound = DBVerify(&report);
    return takeReport(report);
  }

  // The two flags answer different questions: a sound catalog gives ok without repaired, because
  // there was nothing to mend.
  std::string repair(bool* ok, bool* repaired) {
    char* report = nullptr;
    *ok = DBRepair(&report, repaired);
    return takeReport(report);
  }

  // The report's text ("<null>" when none was made); the report is freed.
  static std::string takeReport(char* report) {
    std::string text = report ? report : "<null>";
    // The text has been copied by now, and freeing null is allowed.
    std::free(report);
    return text;
  }

  // Every row of the tables the repair touches, to compare before and after.
  std::string contents() {
    std::string all;
    // The sequence table is included, so a key used up by a repair that was undone would show as a
    // change too.
    for (const char* table : {"client", "project", "card", "ingestion", "sqlite_sequence"}) {
      for (const auto& row : side().rows(std::string("select * from ") + table)) {
        // The table's name goes before each row, so the same values in two tables are not mistaken
        // for each other.
        all += std::string(table) + ": " + row + "\n";
      }
    }
    return all;
  }

  int backups() {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder())) {
      // The catalog itself is left out. A journal beside it ends in ".sqlite3-journal", which is a
      // different extension, so it is not counted as a copy.
      if (entry.path().filename() != "fv_main.sqlite3" &&
          entry.path().extension() == ".sqlite3") {
        ++n;
      }
    }
    return n;
  }
};

constexpr const char* kIngestion =
    "insert into ingestion (card_id, project_id, ingested_dt) values(%d, %d, '2008-01-01')";

// The keys need not exist. ingestion(7, 1) makes an orphan, since a new catalog has card 1 and
// project 1 but no card 7.
std::string ingestion(int card, int project) {
  char sql[200];
  std::snprintf(sql, sizeof sql, kIngestion, card, project);
  return sql;
}

// When nothing is broken, the repair must not write at all: no backup copy, no "[unknown]" rows
// and no change to any row or sequence.
TEST_F(CatalogRepairTest, SoundCatalogIsLeftAsItIs) {
  openCatalog();
  side().exec(ingestion(1, 1));
  bool sound = false;
  EXPECT_EQ(verify(&sound),
            "Ingestion records referencing nonexistent cards: 0\n"
            "Ingestion records referencing nonexistent projects: 0\n"
            "Project records referencing nonexistent clients: 0\n"
            "Client records with no projects: 0\n"
            "\nVerified - No errors detected.\n");
  EXPECT_TRUE(sound);

  std::string before = contents();
  // The flags start as the opposite of what is expected, so a call that failed to set them would
  // be noticed.
  bool ok = false, repaired = true;
  EXPECT_EQ(repair(&ok, &repaired), "Verified - No errors detected or repaired.\n");
  EXPECT_TRUE(ok);
  EXPECT_FALSE(repaired);
  EXPECT_EQ(backups(), 0);
  EXPECT_EQ(contents(), before);
}

struct BrokenCase {
  const char* name;
  // The SQL that does the damage runs on the side connection, past the layer's own checks.
  std::string breakIt;
  const char* countLine;
  const char* afterRepair;  // a query that shows where the orphan went
  std::vector<std::string> expected;
};

// Each case breaks a new catalog in one way, checks that verify counts it, repairs it, and then
// checks where the orphan went, the backup and a second verify. Orphans are not deleted but moved
// to rows named "[unknown]".
TEST_F(CatalogRepairTest, EachKindOfBrokenReferenceIsFoundAndMended) {
  // An ingestion without its project needs two new rows, an "[unknown]" project and an "[unknown]"
  // client above it. Only the client carries the hidden flag, and that is enough to keep the
  // project out of sight. The name in the last case holds a comma and quotes, which must come
  // through the repair unchanged.
  const BrokenCase cases[] = {
      {"ingestion without its card", ingestion(7, 1),
       "Ingestion records referencing nonexistent cards: 1\n",
       "select card.name, card.hidden from ingestion join card on card_id = card_sk",
       {"[unknown]|1"}},
      {"ingestion without its project", ingestion(1, 7),
       "Ingestion records referencing nonexistent projects: 1\n",
       "select client.name, client.hidden, project.name, project.hidden from ingestion "
       "join project on project_id = project_sk join client on client_id = client_sk",
       {"[unknown]|1|[unknown]|<null>"}},
      {"project without its client", "update project set client_id = 7",
       "Project records referencing nonexistent clients: 1\n",
       "select client.name, project.name from project join client on client_id = client_sk "
       "order by project_sk",
       // The orphan goes to the "[unknown]" client; its old client, left
       // without projects, gets an "[unknown]" project of its own.
       {"[unknown]|Project_001", "Client_001|[unknown]"}},
      {"client without projects",
       "insert into client (name, created_dt) values('Loner, \"the\" first', '2008-01-01')",
       "Client records with no projects: 1\n",
       "select client.name, project.name from project join client on client_id = client_sk "
       "where client_sk = 2",
       {"Loner, \"the\" first|[unknown]"}},
  };
  for (const BrokenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case keeps the backup of one case from being found by the next, as the
    // clock gives both the same file name.
    TearDown();
    SetUp();
    openCatalog();
    side().exec(c.breakIt);

    bool sound = true;
    std::string report = verify(&sound);
    EXPECT_FALSE(sound);
    EXPECT_NE(report.find(c.countLine), std::string::npos) << report;
    EXPECT_NE(report.find("\nWARNING: Verification errors detected.\n"), std::string::npos);

    bool ok = false, repaired = false;
    report = repair(&ok, &repaired);
    EXPECT_TRUE(ok) << report;
    EXPECT_TRUE(repaired);
    // The copy's name is the catalog's name with the time from the test clock, here 2008-06-03
    // 14:05:09.
    EXPECT_NE(report.find("Existing (unrepaired) database backed up to " + folder() +
                          "/fv_main_20080603_140509.sqlite3\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Verification errors repaired OK.\n"), std::string::npos);
    EXPECT_EQ(side().rows(c.afterRepair), c.expected);

    // The copy is the catalog as it was before the repair.
    SideConnection copy(folder() + "/fv_main_20080603_140509.sqlite3");
    // The client is looked for in the copy, where it must be missing; finding it would mean that
    // the copy was made after the repair had begun to write.
    EXPECT_EQ(copy.count("select count(*) from client where name = '[unknown]'"), 0);

    // This call is made for its flag; the text only has to exist.
    EXPECT_TRUE(verify(&sound).size() > 0);
    EXPECT_TRUE(sound);
    // The "[unknown]" rows stay out of the name lists.
    ASSERT_TRUE(DbGetClients(true));
    ASSERT_TRUE(DbGetCards(true));
    EXPECT_EQ(DbFindClientName("[unknown]", nullptr), -1);
    EXPECT_EQ(DbFindCardName("[unknown]", nullptr), -1);
  }
}

// The second repair must find the "[unknown]" card of the first instead of adding another. Cards 7
// and 8 are both missing, and both records end up at the same card.
TEST_F(CatalogRepairTest, UnknownRowsAreReusedByLaterRepairs) {
  openCatalog();
  side().exec(ingestion(7, 1));
  bool ok = false, repaired = false;
  repair(&ok, &repaired);
  ASSERT_TRUE(ok);
  side().exec(ingestion(8, 1));
  // The clock moves on by one second, so a second copy gets a name of its own.
  setNow(localTime(2008, 6, 3, 14, 5, 10));
  repair(&ok, &repaired);
  ASSERT_TRUE(ok);
  EXPECT_EQ(side().count("select count(*) from card where name = '[unknown]'"), 1);
  EXPECT_EQ(side().count("select count(distinct card_id) from ingestion"), 1);
}

// A failure inside the transaction, forced by a trigger on the catalog, must
// leave the catalog exactly as it was, however SQLite ends the statement.
TEST_F(CatalogRepairTest, FailureInsideTheTransactionChangesNothing) {
  // In SQLite "abort" undoes the statement and leaves the transaction open, "fail" also keeps what
  // the statement had changed so far, and "rollback" ends the whole transaction. The repair has to
  // come out clean from all three, even when there is nothing left to roll back.
  for (const char* how : {"abort", "rollback", "fail"}) {
    SCOPED_TRACE(how);
    TearDown();
    SetUp();
    openCatalog();
    // Together with the next statement this breaks the references to the card, the project and the
    // client, so there is more than one thing to undo.
    side().exec(ingestion(7, 7));
    side().exec("update project set client_id = 9");
    side().exec(std::string("create trigger refuse before update of project_id on ingestion "
                            "begin select raise(") +
                how + ", 'forced failure'); end");
    // The list is loaded beforehand so that the test can see the failed repair throw it away.
    ASSERT_TRUE(DbGetClients(true));
    std::string before = contents();

    bool ok = true, repaired = false;
    std::string report = repair(&ok, &repaired);
    EXPECT_FALSE(ok);
    EXPECT_NE(report.find("\nERROR: forced failure\n"), std::string::npos) << report;
    EXPECT_EQ(contents(), before);
    // The loaded lists may have held rows that were rolled back.
    EXPECT_STREQ(DbGetClientName(0), "?NoData");
    // The copy is made before the transaction, so it stays when the changes are undone.
    EXPECT_EQ(backups(), 1);

    // The catalog is still usable: nothing is left of the transaction.
    side().exec("drop trigger refuse");
    // With the trigger gone the same damage can be mended, which also shows that the failed
    // attempt left no lock or open transaction.
    report = repair(&ok, &repaired);
    EXPECT_TRUE(ok) << report;
  }
}

// Without a copy there is no repair: when the backup fails, the report holds just the reason, the
// damage stays and no "[unknown]" card is added.
TEST_F(CatalogRepairTest, BackupProblemsStopTheRepairBeforeAnyChange) {
  struct Case {
    std::string path;
    std::string inTheWay;  // a folder where the copy would go
    const char* report;
  };
  const Case cases[] = {
      {folder() + "/fv_main.db", "", "Can't backup database - path has wrong extension"},
      {folder() + "/fv_main.sqlite3", folder() + "/fv_main_20080603_140509.sqlite3",
       "Can't backup database - copying error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    // Both cases share one folder, so the layer has to let go of the first catalog before it opens
    // the second.
    resetLayer();
    ASSERT_TRUE(DbInit(c.path.c_str()));
    ASSERT_TRUE(DbInstallAddDefaultEntities());
    // A folder with the copy's exact name makes the copying fail, and the fixed clock is what
    // makes that name known in advance.
    if (!c.inTheWay.empty()) fs::create_directory(c.inTheWay);
    SideConnection catalog(c.path);
    catalog.exec(ingestion(7, 1));

    bool repaired = false;
    char* report = nullptr;
    EXPECT_FALSE(DBRepair(&report, &repaired));
    EXPECT_STREQ(report, c.report);
    std::free(report);
    EXPECT_EQ(catalog.count("select count(*) from card"), 1);
    char* verifyReport = nullptr;
    // Verify must still find the damage, as the repair stopped before touching it.
    EXPECT_FALSE(DBVerify(&verifyReport));
    std::free(verifyReport);
  }
}

// A query that fails must not be counted as zero broken references. Verify therefore reports an
// error in place of its counts, and the repair passes on SQLite's own message.
TEST_F(CatalogRepairTest, UnreadableCatalogFailsVerifyAndRepairWithoutChange) {
  openCatalog();
  side().exec("drop table card");
  bool sound = true;
  std::string report = verify(&sound);
  EXPECT_FALSE(sound);
  EXPECT_EQ(report, "\nERROR accessing database.\n");

  std::string before = contents();
  bool ok = true, repaired = true;
  report = repair(&ok, &repaired);
  EXPECT_FALSE(ok);
  EXPECT_NE(report.find("\nERROR: no such table: card\n"), std::string::npos) << report;
  EXPECT_EQ(contents(), before);
}

// Overwrites the first page of `table` with bytes no page can hold.
void damagePageOf(const std::string& path, const std::string& table) {
  int page = 0, pageSize = 0;
  {
    // The inner block closes this connection before the file is overwritten from outside SQLite.
    SideConnection catalog(path);
    page = catalog.count("select rootpage from sqlite_master where name = '" + table + "'");
    pageSize = catalog.count("pragma page_size");
  }
  // Page 1 holds the file header and the schema, which must survive so that only the chosen table
  // is damaged.
  ASSERT_GT(page, 1);
  // Opening for both reading and writing keeps the rest of the file; writing alone would empty it.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  // SQLite numbers its pages from 1, so page 5 with a size of 4096 starts at byte 16384.
  file.seekp(static_cast<std::streamoff>(page - 1) * pageSize);
  const std::string garbage(static_cast<size_t>(pageSize), '\xff');
  file.write(garbage.data(), pageSize);
  ASSERT_TRUE(file.good());
}

// A damage the repair cannot mend is copied once, however often the catalog
// is opened and repaired again: the copy of the unrepaired catalog is made
// once per damage, not at every start.
TEST_F(CatalogRepairTest, RepeatedStartsOnADamagedCatalogMakeOneBackupCopy) {
  enum class Damage { RefusingTrigger, DamagedPage };
  for (Damage damage : {Damage::RefusingTrigger, Damage::DamagedPage}) {
    SCOPED_TRACE(damage == Damage::RefusingTrigger ? "a trigger refusing the repair" : "a damaged page");
    TearDown();
    SetUp();
    openCatalog();
    side().exec(ingestion(7, 1));
    side().exec(ingestion(7, 1));
    if (damage == Damage::RefusingTrigger) {
      side().exec("create trigger refuse before update of card_id on ingestion "
                  "begin select raise(abort, 'refused'); end");
    }
    // The layer is reset before the file is damaged and read whole, so nothing it still holds can
    // change the bytes afterwards.
    resetLayer();
    if (damage == Damage::DamagedPage) damagePageOf(catalogPath(), "ingestion");
    const std::string damaged = TempFolder::read(catalogPath());

    // The starts are a minute apart, at 14:05, 14:06 and 14:07. A new copy would get a new name,
    // so a report that keeps naming the first one shows that it was used again.
    for (int start = 0; start < 3; ++start) {
      SCOPED_TRACE(start);
      resetLayer();
      setNow(localTime(2008, 6, 3, 14, 5 + start, 9));
      // The results of these two calls are not checked; what counts is that the repair afterwards
      // reports the same thing at each start.
      DbInit(catalogPath().c_str());
      DbInstallAddDefaultEntities();
      bool ok = true, repaired = false;
      const std::string report = repair(&ok, &repaired);
      EXPECT_FALSE(ok);
      EXPECT_NE(report.find("Existing (unrepaired) database backed up to " + folder() +
                            "/fv_main_20080603_140509.sqlite3\n"),
                std::string::npos)
          << report;
      EXPECT_EQ(backups(), 1);
    }
    // Both files are compared byte for byte: the copy holds the damaged catalog as it was, and the
    // failed repairs have not written to the original.
    EXPECT_EQ(TempFolder::read(folder() + "/fv_main_20080603_140509.sqlite3"), damaged);
    EXPECT_EQ(TempFolder::read(catalogPath()), damaged);

    // A catalog changed since is copied again.
    resetLayer();
    // One more client makes the catalog differ from its copy, so the next repair has to keep this
    // state as well.
    side().exec("insert into client (name, created_dt) values('Smith', '2008-06-03')");
    resetLayer();
    // Another day gives the second copy a different name, so it can't replace the first.
    setNow(localTime(2008, 6, 4));
    DbInit(catalogPath().c_str());
    bool ok = true, repaired = false;
    repair(&ok, &repaired);
    EXPECT_EQ(backups(), 2);
  }
}

// The first ".sqlite3" anywhere in the path ends the name, even when it belongs to a folder. Here
// "b.sqlite3.old/fv_main.sqlite3" is cut to "b", so the copy lands in the outer folder and not
// beside the catalog.
TEST_F(CatalogRepairTest, BackupNameIsCutAtTheFirstExtension) {
  std::string inner = folder() + "/b.sqlite3.old";
  fs::create_directory(inner);
  std::string path = inner + "/fv_main.sqlite3";
  ASSERT_TRUE(DbInit(path.c_str()));
  ASSERT_TRUE(DbInstallAddDefaultEntities());
  SideConnection catalog(path);
  catalog.exec(ingestion(7, 1));
  bool ok = false, repaired = false;
  char* report = nullptr;
  ok = DBRepair(&report, &repaired);
  // The copy would be "<folder>/b_<time>.sqlite3", beside the inner folder.
  EXPECT_TRUE(ok) << (report ? report : "");
  std::free(report);
  EXPECT_TRUE(fs::exists(folder() + "/b_20080603_140509.sqlite3"));
}

}  // namespace
}  // namespace fvtest
