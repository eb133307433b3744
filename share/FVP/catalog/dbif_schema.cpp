// Opening and closing the catalog, and installing or upgrading its schema.
#include <cstdio>
#include <string>

#include "share/FVP/catalog/dbif_internal.h"

namespace dbif {
namespace {

// The base tables.
const char* const kBaseTables[] = {
    "begin transaction",
    "create table card (card_sk integer not null primary key autoincrement, "
    "name text not null unique, description text, inservice_dt text not null)",
    "create table ingestion (ingestion_sk integer not null primary key autoincrement, "
    "card_id integer, project_id integer, number_start integer, number_stop integer, "
    "image_count integer, notes text, ingested_dt text not null, result text)",
    "create table project (project_sk integer not null primary key autoincrement, "
    "client_id integer, name text not null, description text, created_dt text not null, "
    "checklist text)",
    "create table client (client_sk integer not null primary key autoincrement, "
    "name text not null unique, description text, created_dt text not null)",
    "create table step (ingestion_id integer not null, name text not null, "
    "is_checked integer, primary key(ingestion_id, name))",
    "commit",
    nullptr,
};

// The user's metadata tables.
const char* const kMetadataTables[] = {
    "begin transaction",
    "create table IPTCcontact (IPTCcontact_sk integer not null primary key autoincrement, "
    "creator text not null, title text, address text, city text, state text, post text, "
    "country text, phones text, emails text, websites text)",
    "create table IPTCcontent (IPTCcontent_sk integer not null primary key autoincrement, "
    "id text not null, headline text, description text, keywords text, subjectcode text, "
    "writer text)",
    "create table IPTCimage (IPTCimage_sk integer not null primary key autoincrement, "
    "id text not null, genre text, scene text, location text, city text, state text, "
    "country text, countrycode text)",
    "create table IPTCstatus (IPTCstatus_sk integer not null primary key autoincrement, "
    "id text not null, title text, job text, instructions text, provider text, source text, "
    "copyright text, rights text)",
    "create table UserData (UserData_sk integer not null primary key autoincrement, "
    "id text not null, field1 text, field2 text, field3 text, field4 text, field5 text, "
    "field6 text, field7 text, field8 text)",
    "commit",
    nullptr,
};

// Catalogs made before rows could be hidden.
const char* const kHiddenUpgrade[] = {
    "begin transaction",
    "alter table card add column hidden integer",
    "alter table client add column hidden integer",
    "alter table project add column hidden integer",
    "commit",
    nullptr,
};

// Runs a list whole or not at all.
bool runStatementList(const char* const* statements) {
  for (const char* const* statement = statements; *statement; ++statement) {
    std::string error;
    if (exec(*statement, &error) != SQLITE_OK) {
      std::string sqliteText = lastSqliteMessage();
      exec("rollback transaction", nullptr);
      std::string text = "\n\nERROR: Can't build database schema; " + error + "\n" +
                         "SQLite3 Error: " + sqliteText + "\n";
      writeLogText(text);
      return false;
    }
  }
  return true;
}

bool probe(const char* sql) { return exec(sql, nullptr) == SQLITE_OK; }

bool DbInstall() {
  if (!probe("select count(*) from card") && !runStatementList(kBaseTables)) return false;
  if (!probe("select count(*) from IPTCcontact") && !runStatementList(kMetadataTables)) {
    return false;
  }
  if (!probe("select count(*) from card where hidden = 1") && !runStatementList(kHiddenUpgrade)) {
    return false;
  }
  // The repair files orphans under rows named "[unknown]"; catalogs made
  // before hiding existed still list them.
  exec("update card set hidden = 1 where name = '[unknown]'", nullptr);
  exec("update client set hidden = 1 where name = '[unknown]'", nullptr);
  return true;
}

void closeConnection() {
  if (state().db) sqlite3_close_v2(state().db);
  state().db = nullptr;
}

}  // namespace
}  // namespace dbif

using namespace dbif;

bool DbInit(const char* path) {
  CatalogLock lock(catalogMutex());
  closeConnection();
  sqlite3* connection = nullptr;
  int rc = sqlite3_open(path ? path : "", &connection);
  if (rc != SQLITE_OK) {
    // The message belongs to the connection: read it before closing.
    std::string message = connection ? sqlite3_errmsg(connection) : sqlite3_errstr(rc);
    sqlite3_close(connection);
    std::string text = std::string("\n\nERROR: Can't initialize SQLite database: ") +
                       (path ? path : "") + "\nSQLite3 Error: " + message + "\n";
    writeLogText(text);
    return false;
  }
  state().db = connection;
  std::snprintf(state().dbpath_save, sizeof state().dbpath_save, "%s", path ? path : "");
  return DbInstall();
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

bool DbInstallAddDefaultEntities() {
  CatalogLock lock(catalogMutex());
  int clients = 0;
  if (!getSingleValueInt("select count(*) from client", &clients, true, false)) return false;
  if (clients > 0) return true;
  if (!DbAddClient(nullptr, nullptr, true, nullptr, nullptr, nullptr)) return false;
  return DbAddCard(nullptr, nullptr, nullptr, nullptr, nullptr);
}

void DbResetForTests() {
  CatalogLock lock(catalogMutex());
  closeConnection();
  forgetLoadedRows();
  resetCursor();
  state() = CatalogState{};
}
