// Clients, projects and cards: the name lists, adding, renaming and hiding.
// Rows are never deleted here: a removed row is hidden so that the
// ingestions filed under it keep their reference.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "share/FVP/catalog/dbif_internal.h"

using namespace dbif;

namespace {

// Maintains the client, project and card lists by changing the database first and then loading the
// affected list again, so that counts and row numbers match what is stored. Additions of clients
// and cards share addNamed, and most updates and hides share reloadAfter. The finders and the name
// and description readers see only loaded rows, so a list has to be loaded with its DbGet function
// before they are of use. A row number holds until the next load of its list, whereas an id is the
// database key and stays the same. Public functions call one another under the recursive lock.
constexpr const char* kUnknown = "[unknown]";
constexpr int kNameCell = 0;
// The queries of all three lists must return the name first and the key second, because the
// lookups below use these positions for each of them.
constexpr int kKeyCell = 1;

// The error text is freed here and only success or failure is passed on.
bool load(TableSpec& spec, const char* param) {
  char* error = nullptr;
  bool ok = DbGetTableDataParam(&spec, param, nullptr, nullptr, &error, nullptr, nullptr);
  DbFreeErrMsg(error);
  return ok;
}

// The index of the loaded row whose key is `key`, or -1.
int rowWithKey(const TableSpec& spec, long long key) {
  char text[32];
  // Loaded cells are text, so the key is turned into text once and compared as such.
  std::snprintf(text, sizeof text, "%lld", key);
  for (int r = 0; r < spec.numRows; ++r) {
    if (std::strcmp(cellText(spec, r, kKeyCell), text) == 0) return r;
  }
  return -1;
}

// Returns the row number, and the key through `id`. Case is ignored and the first match wins;
// without a match `id` is left untouched.
int findName(const TableSpec& spec, const char* name, int* id) {
  for (int r = 0; r < spec.numRows; ++r) {
    if (sameText(cellText(spec, r, kNameCell), name)) {
      if (id) *id = std::atoi(cellText(spec, r, kKeyCell));
      return r;
    }
  }
  return -1;
}

bool isUnknown(const char* name) { return name && std::strcmp(name, kUnknown) == 0; }

// Adds a client or a card; both are unique by name and "[unknown]" is hidden
// the moment it is stored.
struct NamedTable {
  TableSpec& spec;
  const char* table;
  const char* defaultName;    // takes the number the new row's key will be
  const char* defaultInsert;  // takes the number and the date
  const char* namedInsert;    // takes name, date and description
  // Run only after a row named "[unknown]" was stored, and finds that row by its name.
  const char* hideUnknown;
};

// Stores the row, loads the list again and finds the row by key. A null `name` asks for the
// numbered default. `storedName` receives the name used, which DbAddClient needs to file a project
// under the new client.
bool addNamed(const NamedTable& t, int* row, int* column, int* id, const char* name,
              const char* description, std::string* storedName) {
  int seq = DbGetSeq(t.table);
  if (seq < 0) return false;
  if (column) *column = 0;
  std::string date = currentDate();
  char defaultName[32];
  SqlText sql;
  if (name) {
    sql = sqlFormat(t.namedInsert, name, date.c_str(), description);
    *storedName = name;
  } else {
    // The same number goes into the statement and into the copy of the name below, and the two
    // must agree: with a highest key of 11, both give "Client_012".
    sql = sqlFormat(t.defaultInsert, seq + 1, date.c_str());
    std::snprintf(defaultName, sizeof defaultName, t.defaultName, seq + 1);
    *storedName = defaultName;
  }
  if (!execReported(sql)) return false;
  // Has to be read before anything else is inserted on this connection, since SQLite remembers
  // only the latest key.
  long long key = sqlite3_last_insert_rowid(db());
  if (id) *id = static_cast<int>(key);
  if (!load(t.spec, nullptr)) return false;
  int index = rowWithKey(t.spec, key);
  if (row) *row = index;
  if (index < 0) return false;
  // Hiding waits until the row has been found. Done earlier, a list that leaves out hidden rows
  // would not contain it, and the add would count as failed.
  if (isUnknown(storedName->c_str())) {
    exec(t.hideUnknown, nullptr);
    return load(t.spec, nullptr);
  }
  return true;
}

// A failed or unallocated statement is reported and the loaded list stays as it was.
bool reloadAfter(const SqlText& sql, TableSpec& spec, const char* param) {
  if (!execReported(sql)) return false;
  return load(spec, param);
}

}  // namespace

bool DbGetClients(bool force) {
  CatalogLock lock(catalogMutex());
  if (clientTableSpec().loaded && !force) return true;
  return load(clientTableSpec(), nullptr);
}

bool DbGetCards(bool force) {
  CatalogLock lock(catalogMutex());
  if (cardTableSpec().loaded && !force) return true;
  return load(cardTableSpec(), nullptr);
}

bool DbGetProjects(const char* clientName, bool force) {
  CatalogLock lock(catalogMutex());
  TableSpec& spec = projectTableSpec();
  // The test looks only at whether a list is loaded, not for which client. After a change of
  // client the caller must pass `force`, or the former client's projects stay in place.
  if (spec.loaded && !force) return true;
  if (!clientName || !*clientName) {
    freeData(&spec);
    // Having no client counts as a loaded, empty list, so the count is 0 and later calls without
    // `force` return at once.
    spec.loaded = true;
    return true;
  }
  return load(spec, clientName);
}

int DbGetNumClients() {
  CatalogLock lock(catalogMutex());
  return clientTableSpec().numRows;
}
int DbGetNumProjects() {
  CatalogLock lock(catalogMutex());
  return projectTableSpec().numRows;
}
int DbGetNumCards() {
  CatalogLock lock(catalogMutex());
  return cardTableSpec().numRows;
}

const char* DbGetClientName(int row) {
  CatalogLock lock(catalogMutex());
  return cellText(clientTableSpec(), row, 0);
}
const char* DbGetClientDesc(int row) {
  CatalogLock lock(catalogMutex());
  return cellText(clientTableSpec(), row, 3);
}
const char* DbGetProjectName(int row) {
  CatalogLock lock(catalogMutex());
  return cellText(projectTableSpec(), row, 0);
}
const char* DbGetProjectDesc(int row) {
  CatalogLock lock(catalogMutex());
  // Descriptions sit in cell 4 for projects but in cell 3 for clients and cards. These positions
  // have to follow the order of columns in each list's query.
  return cellText(projectTableSpec(), row, 4);
}
const char* DbGetCardName(int row) {
  CatalogLock lock(catalogMutex());
  return cellText(cardTableSpec(), row, 0);
}
const char* DbGetCardDesc(int row) {
  CatalogLock lock(catalogMutex());
  return cellText(cardTableSpec(), row, 3);
}

int DbFindClientName(const char* name, int* id) {
  CatalogLock lock(catalogMutex());
  return findName(clientTableSpec(), name, id);
}
// Searches just the projects of the client whose list was loaded last, so the same name under
// another client is not found.
int DbFindProjectName(const char* name, int* id) {
  CatalogLock lock(catalogMutex());
  return findName(projectTableSpec(), name, id);
}
int DbFindCardName(const char* name, int* id) {
  CatalogLock lock(catalogMutex());
  return findName(cardTableSpec(), name, id);
}

bool DbAddClient(int* row, int* column, bool withDefaultProject, int* id, const char* name,
                 const char* description) {
  CatalogLock lock(catalogMutex());
  const NamedTable clients{clientTableSpec(), "client", "Client_%03d",
                           "insert into client (name, created_dt) values('Client_%03d', %Q)",
                           "insert into client (name, created_dt, description) "
                           "values(%Q, %Q, %Q)",
                           "update client set hidden = 1 where name = '[unknown]'"};
  std::string storedName;
  if (!addNamed(clients, row, column, id, name, description, &storedName)) return false;
  if (!withDefaultProject) return true;
  // The null name and description give the project its numbered default name. DbAddProject finds
  // the client again by its stored name. When this step fails the result is false, but the client
  // row has already been stored.
  return DbAddProject(nullptr, nullptr, storedName.c_str(), nullptr, nullptr, nullptr);
}

bool DbAddCard(int* row, int* column, int* id, const char* name, const char* description) {
  CatalogLock lock(catalogMutex());
  const NamedTable cards{cardTableSpec(), "card", "#%03d",
                         "insert into card (name, inservice_dt) values('#%03d', %Q)",
                         "insert into card (name, inservice_dt, description) values(%Q, %Q, %Q)",
                         "update card set hidden = 1 where name = '[unknown]'"};
  std::string storedName;
  return addNamed(cards, row, column, id, name, description, &storedName);
}

bool DbAddProject(int* row, int* column, const char* clientName, int* id, const char* name,
                  const char* description) {
  CatalogLock lock(catalogMutex());
  int seq = DbGetSeq("project");
  if (seq < 0) return false;
  if (column) *column = 0;

  // The query does not look at `hidden`, so a project can be filed under a hidden client. No
  // match, or more than one, ends the call before the insert; a missing client is not read as key
  // 0.
  SqlText clientQuery = sqlFormat("select client_sk from client where name = %Q", clientName);
  int clientKey = 0;
  if (!clientQuery || !getSingleValueInt(clientQuery.get(), &clientKey, false, false)) {
    return false;
  }
  std::string date = currentDate();
  // The checklist starts as an empty text, not as NULL. The default form leaves out the
  // description, so one passed without a name is not stored.
  SqlText sql =
      name ? sqlFormat("insert into project (name, client_id, created_dt, checklist, description) "
                       "values(%Q, %d, %Q, %Q, %Q)",
                       name, clientKey, date.c_str(), "", description)
           : sqlFormat("insert into project (name, client_id, created_dt, checklist) "
                       "values('Project_%03d', %d, %Q, %Q)",
                       seq + 1, clientKey, date.c_str(), "");
  if (!execReported(sql)) return false;
  long long key = sqlite3_last_insert_rowid(db());
  if (id) *id = static_cast<int>(key);
  // This replaces the loaded project list with that of `clientName`, whichever client it showed
  // before.
  if (!load(projectTableSpec(), clientName)) return false;
  int index = rowWithKey(projectTableSpec(), key);
  if (row) *row = index;
  // A project of a hidden client is stored but not listed; only the
  // repair's "[unknown]" project is meant to live there.
  return index >= 0 || isUnknown(name);
}

// Both fields are written each time: a null description becomes SQL NULL and does not keep the old
// text. An id without a row changes nothing and still returns true if the reload works.
bool DbUpdateClient(int id, const char* name, const char* description) {
  CatalogLock lock(catalogMutex());
  return reloadAfter(
      sqlFormat("update client set name = %Q, description = %Q where client_sk = %d", name,
                description, id),
      clientTableSpec(), nullptr);
}

bool DbUpdateCard(int id, const char* name, const char* description) {
  CatalogLock lock(catalogMutex());
  return reloadAfter(sqlFormat("update card set name = %Q, description = %Q where card_sk = %d",
                               name, description, id),
                     cardTableSpec(), nullptr);
}

bool DbUpdateProject(int id, const char* name, const char* description) {
  CatalogLock lock(catalogMutex());
  if (!execReported(sqlFormat("update project set name = %Q, description = %Q "
                              "where project_sk = %d",
                              name, description, id))) {
    return false;
  }
  // The project list is loaded by client name, but the caller gives only the project's id, so the
  // name is looked up through the join. An id without a project finds no name and returns false.
  SqlText clientQuery = sqlFormat(
      "select client.name from client join project on client_sk = client_id "
      "where project_sk = %d",
      id);
  std::string clientName;
  if (!clientQuery || !getSingleValue(clientQuery.get(), &clientName, false, false)) return false;
  return load(projectTableSpec(), clientName.c_str());
}

// The key is added to the name so that the old name is free for a new client: "Acme" with key 7
// becomes "Acme_(7)". Name and flag change in one statement, so neither can change without the
// other.
bool DbHideClient(int id) {
  CatalogLock lock(catalogMutex());
  return reloadAfter(sqlFormat("update client set name = name || '_(' || client_sk || ')', "
                               "hidden = 1 where client_sk = %d",
                               id),
                     clientTableSpec(), nullptr);
}

bool DbHideCard(int id) {
  CatalogLock lock(catalogMutex());
  return reloadAfter(sqlFormat("update card set name = name || '_(' || card_sk || ')', "
                               "hidden = 1 where card_sk = %d",
                               id),
                     cardTableSpec(), nullptr);
}

// The update goes by `id` alone; `clientName` only says which client's list is loaded afterwards.
bool DbHideProject(const char* clientName, int id) {
  CatalogLock lock(catalogMutex());
  return reloadAfter(sqlFormat("update project set name = name || '_(' || project_sk || ')', "
                               "hidden = 1 where project_sk = %d",
                               id),
                     projectTableSpec(), clientName);
}
