// Opening and closing the catalog, and installing or upgrading its schema.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "share/FVP/catalog/dbif_internal.h"

namespace dbif {
namespace {

// One table of the schema and the statement that makes it.
struct TableDef {
  const char* name;
  const char* create;
};

// The base tables.
const TableDef kBaseTables[] = {
    {"card",
     "create table card (card_sk integer not null primary key autoincrement, "
     "name text not null unique, description text, inservice_dt text not null)"},
    {"ingestion",
     "create table ingestion (ingestion_sk integer not null primary key autoincrement, "
     "card_id integer, project_id integer, number_start integer, number_stop integer, "
     "image_count integer, notes text, ingested_dt text not null, result text)"},
    {"project",
     "create table project (project_sk integer not null primary key autoincrement, "
     "client_id integer, name text not null, description text, created_dt text not null, "
     "checklist text)"},
    {"client",
     "create table client (client_sk integer not null primary key autoincrement, "
     "name text not null unique, description text, created_dt text not null)"},
    {"step",
     "create table step (ingestion_id integer not null, name text not null, "
     "is_checked integer, primary key(ingestion_id, name))"},
};

// The user's metadata tables.
const TableDef kMetadataTables[] = {
    {"IPTCcontact",
     "create table IPTCcontact (IPTCcontact_sk integer not null primary key autoincrement, "
     "creator text not null, title text, address text, city text, state text, post text, "
     "country text, phones text, emails text, websites text)"},
    {"IPTCcontent",
     "create table IPTCcontent (IPTCcontent_sk integer not null primary key autoincrement, "
     "id text not null, headline text, description text, keywords text, subjectcode text, "
     "writer text)"},
    {"IPTCimage",
     "create table IPTCimage (IPTCimage_sk integer not null primary key autoincrement, "
     "id text not null, genre text, scene text, location text, city text, state text, "
     "country text, countrycode text)"},
    {"IPTCstatus",
     "create table IPTCstatus (IPTCstatus_sk integer not null primary key autoincrement, "
     "id text not null, title text, job text, instructions text, provider text, source text, "
     "copyright text, rights text)"},
    {"UserData",
     "create table UserData (UserData_sk integer not null primary key autoincrement, "
     "id text not null, field1 text, field2 text, field3 text, field4 text, field5 text, "
     "field6 text, field7 text, field8 text)"},
};

// Tables that gained a `hidden` column when rows could first be hidden.
const TableDef kHiddenUpgrade[] = {
    {"card", "alter table card add column hidden integer"},
    {"client", "alter table client add column hidden integer"},
    {"project", "alter table project add column hidden integer"},
};

void reportSchemaFailure(const std::string& error, const std::string& sqliteText) {
  state().initFailurePath = state().dbpath_save;
  state().initFailure = error;
  writeLogText("\n\nERROR: Can't build database schema; " + error + "\n" +
               "SQLite3 Error: " + sqliteText + "\n");
}

// Runs the statements in one transaction, whole or not at all.
bool runStatementList(const std::vector<const char*>& statements) {
  std::vector<const char*> all{"begin transaction"};
  all.insert(all.end(), statements.begin(), statements.end());
  all.push_back("commit");
  for (const char* statement : all) {
    std::string error;
    if (exec(statement, &error) != SQLITE_OK) {
      std::string sqliteText = lastSqliteMessage();
      exec("rollback transaction", nullptr);
      reportSchemaFailure(error, sqliteText);
      return false;
    }
  }
  return true;
}

// Whether a probe found what it asks for. Only SQLite's plain error (no such
// table or column) means that something is missing; a busy, damaged or
// unreadable file is a failure of its own and ends the installation.
enum class Probe { Present, Missing, Failed };
Probe probe(const std::string& sql) {
  std::string error;
  int rc = exec(sql.c_str(), &error);
  if (rc == SQLITE_OK) return Probe::Present;
  if (rc == SQLITE_ERROR) return Probe::Missing;
  reportSchemaFailure(error, lastSqliteMessage());
  return Probe::Failed;
}

// Gives every table of the group that is missing (a fresh file: all of them)
// its create statement, and the upgrade's columns to the tables that lack
// them, so a catalog missing a table gets it again.
template <size_t N>
bool addMissing(const TableDef (&group)[N], const char* probeFormat) {
  std::vector<const char*> statements;
  for (const TableDef& table : group) {
    char sql[200];
    std::snprintf(sql, sizeof sql, probeFormat, table.name);
    switch (probe(sql)) {
      case Probe::Failed: return false;
      case Probe::Missing: statements.push_back(table.create); break;
      case Probe::Present: break;
    }
  }
  return statements.empty() || runStatementList(statements);
}

bool DbInstall() {
  if (!addMissing(kBaseTables, "select count(*) from %s")) return false;
  if (!addMissing(kMetadataTables, "select count(*) from %s")) return false;
  if (!addMissing(kHiddenUpgrade, "select count(*) from %s where hidden = 1")) return false;
  // The repair files orphans under rows named "[unknown]"; catalogs made
  // before hiding existed still list them. Rows already hidden are left
  // alone, so opening a catalog writes nothing to it.
  // A failed update is left for the next opening (a user's trigger may
  // refuse it), but one stopped for running too long fails the opening: the
  // catalog holds a query that does not end.
  static const char* const kHideUnknown[] = {
      "update card set hidden = 1 where name = '[unknown]' and hidden is not 1",
      "update client set hidden = 1 where name = '[unknown]' and hidden is not 1",
  };
  for (const char* hide : kHideUnknown) {
    std::string error;
    if (exec(hide, &error) == SQLITE_INTERRUPT) {
      reportSchemaFailure(error, lastSqliteMessage());
      return false;
    }
  }
  return true;
}

// Every name the program reads as a table must be one. A view under such a
// name runs whatever query it holds at each read, and one that recurses for
// ever would hold the start-up in its first probe; it is refused before any
// of them. An index under the name is left to the installation, which names
// it when it cannot make the table. The result says what is wrong, or is
// empty when nothing is.
std::string objectNotATable(sqlite3* connection) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(connection,
                         "select type from sqlite_master where name = ?1 collate nocase "
                         "and type not in ('table', 'index', 'trigger')",
                         -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return sqlite3_errmsg(connection);
  }
  std::string problem;
  const auto check = [&](const TableDef& table) {
    if (!problem.empty()) return;
    sqlite3_reset(statement);
    sqlite3_bind_text(statement, 1, table.name, -1, SQLITE_STATIC);
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      problem = std::string("the catalog's \"") + table.name + "\" is a " + (type ? type : "?") +
                ", not a table";
    } else if (rc != SQLITE_DONE) {
      problem = sqlite3_errmsg(connection);
    }
  };
  for (const TableDef& table : kBaseTables) check(table);
  for (const TableDef& table : kMetadataTables) check(table);
  sqlite3_finalize(statement);
  return problem;
}

// How often, in VM instructions, the progress handler weighs a statement's
// work.
constexpr int kProgressInterval = 1000;

// Counts the running statement's work; past the limit SQLite stops it with
// SQLITE_INTERRUPT. Statements run under the catalog lock, which the caller
// of sqlite3_step holds here.
int stopWhenTooLong(void* context) {
  auto& catalog = *static_cast<CatalogState*>(context);
  catalog.statementWork += kProgressInterval;
  return catalog.statementWork > catalog.statementWorkLimit ? 1 : 0;
}

// A statement starting afresh gets the whole limit. A trigger's program is
// traced too, its text an SQL comment ("-- TRIGGER name"): it is part of the
// statement that fired it and shares its limit, so triggers fired row after
// row cannot each start the count again.
int countFromStatementStart(unsigned type, void* context, void* /*statement*/, void* text) {
  const auto* sql = static_cast<const char*>(text);
  if (type == SQLITE_TRACE_STMT && !(sql && sql[0] == '-' && sql[1] == '-')) {
    static_cast<CatalogState*>(context)->statementWork = 0;
  }
  return 0;
}

void closeConnection() {
  if (state().db) sqlite3_close_v2(state().db);
  state().db = nullptr;
}

}  // namespace
}  // namespace dbif

using namespace dbif;

namespace {

// Records why the catalog could not be opened and, when asked, reports it;
// always false.
bool openFailed(const std::string& path, const std::string& reason, bool report) {
  state().initFailurePath = path;
  state().initFailure = reason;
  if (report) {
    writeLogText("\n\nERROR: Can't initialize SQLite database: " + path + "\nSQLite3 Error: " +
                 reason + "\n");
  }
  return false;
}

bool openCatalog(const std::string& catalogPath, bool reportOpenFailure) {
  CatalogLock lock(catalogMutex());
  closeConnection();
  state().initFailurePath.clear();
  state().initFailure.clear();
  state().busyFailure.clear();
  // SQLite would open a FIFO or a device and then wait on it for ever.
  struct stat info {};
  if (stat(catalogPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    return openFailed(catalogPath,
                      S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file",
                      reportOpenFailure);
  }
  sqlite3* connection = nullptr;
  int rc = sqlite3_open(catalogPath.c_str(), &connection);
  if (rc == SQLITE_OK) {
    // Another program may hold the catalog for a moment: wait for it rather
    // than report a locked catalog as missing tables.
    sqlite3_busy_timeout(connection, state().busyTimeoutMs);
    // A query of the catalog's own that never ends (a trigger may hold one)
    // is stopped rather than holding the program.
    sqlite3_progress_handler(connection, kProgressInterval, stopWhenTooLong, &state());
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, countFromStatementStart, &state());
    // sqlite3_open reads nothing; the first read tells whether the file is a
    // catalog that can be read now.
    rc = sqlite3_exec(connection, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    // The message belongs to the connection: read it before closing.
    std::string message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(rc);
    sqlite3_close(connection);
    return openFailed(catalogPath, message, reportOpenFailure);
  }
  if (const std::string problem = objectNotATable(connection); !problem.empty()) {
    sqlite3_close(connection);
    return openFailed(catalogPath, problem, reportOpenFailure);
  }
  state().db = connection;
  std::snprintf(state().dbpath_save, sizeof state().dbpath_save, "%s", catalogPath.c_str());
  return DbInstall();
}

}  // namespace

bool DbInit(const char* path) { return openCatalog(path ? path : "", true); }

bool DbReopen() {
  CatalogLock lock(catalogMutex());
  if (db() || state().initFailure.empty()) return false;
  // Opening starts by forgetting the last failure: keep its path apart. A
  // new failure is named where the catalog was needed.
  const std::string path = state().initFailurePath;
  return openCatalog(path, false);
}

bool DbInitFailure(std::string* path, std::string* reason) {
  CatalogLock lock(catalogMutex());
  if (state().initFailure.empty()) return false;
  if (path) *path = state().initFailurePath;
  if (reason) *reason = state().initFailure;
  return true;
}

bool DbUnavailable(std::string* path, std::string* reason) {
  CatalogLock lock(catalogMutex());
  if (db()) return false;
  if (!DbInitFailure(path, reason) && reason) *reason = "catalog is not open";
  return true;
}

std::string DbUnavailableText() {
  CatalogLock lock(catalogMutex());
  std::string path, reason;
  const char* condition = "is unavailable";
  if (!DbUnavailable(&path, &reason)) {
    path = state().dbpath_save;
    if (!state().goneFailure.empty()) {
      reason = state().goneFailure;
      condition = "was deleted or moved while the program ran";
    } else if (!state().busyFailure.empty()) {
      reason = state().busyFailure;
      condition = "is busy";
    } else {
      return "";
    }
  }
  return "The catalog " + (path.empty() ? std::string() : path + " ") + condition + ": " + reason;
}

void DbSetBusyTimeout(int milliseconds) {
  CatalogLock lock(catalogMutex());
  state().busyTimeoutMs = milliseconds;
}

void DbSetStatementWorkLimit(long long instructions) {
  CatalogLock lock(catalogMutex());
  state().statementWorkLimit = instructions;
}

bool DbTerm() {
  CatalogLock lock(catalogMutex());
  if (!state().db) return true;
  if (sqlite3_close(state().db) != SQLITE_OK) {
    return fatal("Can't terminate SQLite database", nullptr, true);
  }
  state().db = nullptr;
  return true;
}

namespace {

// The earliest client a user can see; empty when every client is hidden.
bool firstVisibleClient(std::string* name) {
  SqlTable result;
  std::string error;
  if (!result.run("select name from client where hidden is not 1 order by client_sk limit 1",
                  &error)) {
    reportSqlError(error);
    return false;
  }
  name->assign(result.rows() > 0 ? result.cell(0, 0) : "");
  return true;
}

int rowCount(const char* table) {
  SqlText sql = sqlFormat("select count(*) from %s", table);
  int count = -1;
  if (!sql || !getSingleValueInt(sql.get(), &count, true, false)) return -1;
  return count;
}

// How many clients, projects and cards the catalog holds, hidden ones too.
struct DefaultRows {
  int clients = -1;
  int projects = -1;
  int cards = -1;

  bool read() {
    clients = rowCount("client");
    projects = rowCount("project");
    cards = rowCount("card");
    return clients >= 0 && projects >= 0 && cards >= 0;
  }
  bool whole() const { return clients > 0 && projects > 0 && cards > 0; }
};

// Adds what `rows` lacks: a client with its project, or a project for the
// first client a user can see, and a card.
bool addMissingDefaults(const DefaultRows& rows) {
  if (rows.clients == 0 || rows.projects == 0) {
    std::string client;
    if (rows.clients > 0 && !firstVisibleClient(&client)) return false;
    const bool added =
        client.empty() ? DbAddClient(nullptr, nullptr, true, nullptr, nullptr, nullptr)
                       : DbAddProject(nullptr, nullptr, client.c_str(), nullptr, nullptr, nullptr);
    if (!added) return false;
  }
  return rows.cards > 0 || DbAddCard(nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

// The default client, its project and the default card go in together: a
// start stopped part way leaves none of them, and the next start makes them
// all. A catalog that an interrupted start of an older version left with a
// client and no project or no card gets what it lacks. Rows are never
// deleted, only hidden, so an empty table means its default was never made.
bool DbInstallAddDefaultEntities() {
  CatalogLock lock(catalogMutex());
  DefaultRows rows;
  if (!rows.read()) return false;
  // Opening a catalog that has its rows writes nothing to it.
  if (rows.whole()) return true;
  Transaction txn;
  if (!txn.begin("begin immediate")) {
    reportSqlError(txn.error());
    return false;
  }
  // Another program may have made them since the first look.
  if (!rows.read()) return false;
  if (!rows.whole() && !addMissingDefaults(rows)) return false;
  if (!txn.commit()) {
    reportSqlError(txn.error());
    return false;
  }
  return true;
}

void DbResetForTests() {
  CatalogLock lock(catalogMutex());
  closeConnection();
  forgetLoadedRows();
  resetCursor();
  state() = CatalogState{};
}
