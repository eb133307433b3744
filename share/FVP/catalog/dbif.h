// The catalog: one SQLite database of clients, projects, cards, ingestions
// and the user's IPTC and free-form tables.
//
// Every public function takes the process-wide recursive catalog lock for its
// whole run, so the main thread and the ingestion workers may call any of them
// at any time. The catalog lock is the innermost lock of the application: no
// other lock is taken while it is held.
//
// Functions report through their result (bool, a count, or an id that is -1
// when absent). SQL failures are written to the results view; none raises an
// alert and none throws.
#pragma once

#include <ctime>
#include <string>
#include <vector>

struct PROPSET;

// ---------------------------------------------------------------------------
// Table descriptions

struct ColumnSpec {
  const char* label;           // column header
  const char* column;          // SQL column name
  int width;                   // column width in points
  bool editable;               // the database window lets the user edit it
  void* popupCell;             // the window's choice pop-up for an enumerated column
  bool enumerated;             // the column takes one of `choices`
  bool macro;                  // offered as a {@table.column} macro
  const char* const* choices;  // null-ended list, or null
};

// One catalog table as the windows see it. Rows are loaded whole, as text.
struct TableSpec {
  const char* label;            // display name, also accepted as the table's name
  const char* table;            // SQL table name
  int numColumns;               // columns described (and shown)
  const ColumnSpec* columns;    // numColumns entries, then one with null texts
  const char* query;            // select statement; its %Q places take the load parameters
  const char* unfilteredQuery;  // select statement without parameters, or null
  int keyCell;                  // where the row's own key (table + "_sk") sits in a loaded row
  int numRows = 0;              // rows loaded
  bool loaded = false;          // a load succeeded (also with no row)
  std::vector<std::vector<std::string>> rows;  // loaded cells; a null value as ""
};

// Marker texts read in place of a cell that is not there.
inline constexpr const char* kDbNoData = "?NoData";
inline constexpr const char* kDbBadRowRef = "?BadRowRef";
inline constexpr const char* kDbUnallocRow = "?UnallocRow";
inline constexpr const char* kDbUnallocCell = "?UnallocCell";

// ---------------------------------------------------------------------------
// Connection and schema

// Opening waits this long for another program's lock on the catalog before
// it gives up, and so does every later statement.
inline constexpr int kDbBusyTimeoutMs = 5000;
// A statement, with the triggers it fires, may run this many SQLite VM
// instructions; past them it is stopped and fails as "interrupted". The
// program's heaviest statement on a catalog of 100,000 rows a table takes
// about 3 million, so only a query of the catalog's own that never ends (a
// trigger in a damaged or hostile file) is stopped, within seconds rather
// than holding the program for ever.
inline constexpr long long kDbStatementWorkLimit = 100000000;

bool DbInit(const char* path);
bool DbTerm();
// True when the last DbInit failed (the file could not be opened, or its
// schema could not be installed); `path` and `reason` (either may be null)
// then receive the catalog's path and SQLite's reason.
bool DbInitFailure(std::string* path, std::string* reason);
// True when the catalog is not open; `path` and `reason` as above, the
// reason being "catalog is not open" when no DbInit failed.
bool DbUnavailable(std::string* path, std::string* reason);
// Opens the catalog again when the last DbInit could not open it (another
// program held it past the wait), on the same path, as DbInit does but
// without writing an open failure to the results view: its reason is kept
// for DbInitFailure and DbUnavailableText, which name it. True when the
// catalog was opened now and its schema installed; a catalog that is open
// is left as it is (false).
bool DbReopen();
// Why the catalog cannot take work, naming it: "The catalog <path> is
// unavailable: <reason>" while it is not open; "The catalog <path> is busy:
// <reason>" when the last ingestion record could not be made because another
// program held the catalog past the wait; "The catalog <path> was deleted or
// moved while the program ran: <reason>" when it could not be made because
// the catalog's file went away; else "".
std::string DbUnavailableText();
// The busy timeout for the next DbInit, in milliseconds (tests lower it).
void DbSetBusyTimeout(int milliseconds);
// The work limit of every statement from now on, in VM instructions (tests
// lower it).
void DbSetStatementWorkLimit(long long instructions);
bool DbInstallAddDefaultEntities();
// Releases an error text handed out through a `char** error` parameter.
void DbFreeErrMsg(char* message);
// The highest key ever given in `table`; 0 when none yet; -1 on failure.
int DbGetSeq(const char* table);

// Tests: the clock behind every date the catalog writes and every period
// clause (null restores the system clock), and a full reset of the layer's
// process-wide state (closes the connection, forgets loaded rows and the
// current table).
void DbSetClock(std::time_t (*now)());
void DbResetForTests();

// ---------------------------------------------------------------------------
// Table descriptions and the current-table cursor

TableSpec* DbFindTable(const char* name);
bool DbGetTableDataParam(TableSpec* spec, const char* p1, const char* p2, const char* p3,
                         char** error, const char* dateColumn, const char* period);
void freeData(TableSpec* spec);
bool DbGetGeneric(const char* table, bool force);
const ColumnSpec* DbGetTableColumnSpecs(const TableSpec* spec, int* count);
TableSpec* DbGetTableSpecIngestion();
int findIDWithRow(const TableSpec* spec, int column, int row);

void DbSetCurrentTable(const char* name, const char* param);
bool DbGetCurrentData(const char* param, char** error, const char* dateColumn,
                      const char* period);
int DbGetCurrentNumColumns();
int DbGetCurrentNumRows();
const ColumnSpec* DbGetCurrentColumnSpec(int i);
const char* DbGetCurrentColumnValue(int row, int column);
const char* DbGetCurrentColumnEnumString(int column, int k);
int DbGetCurrentColumnEnumIndex(int row, int column);
int DbGetTableColumnEnumIndex(const TableSpec* spec, int row, int column);
bool DbPutCurrentColumnValue(int row, int column, const char* text, char** error);
bool DbAddGeneric(const char* table, int* row, int* column);
bool DbDeleteRowFromTable(const char* table, const char* param, int row, char* message,
                          int messageSize);
bool DbPurgeIngestionRecords();

// ---------------------------------------------------------------------------
// Clients, projects and cards

bool DbGetClients(bool force);
bool DbGetProjects(const char* clientName, bool force);
bool DbGetCards(bool force);
int DbGetNumClients();
int DbGetNumProjects();
int DbGetNumCards();
const char* DbGetClientName(int row);
const char* DbGetClientDesc(int row);
const char* DbGetProjectName(int row);
const char* DbGetProjectDesc(int row);
const char* DbGetCardName(int row);
const char* DbGetCardDesc(int row);
int DbFindClientName(const char* name, int* id);
int DbFindProjectName(const char* name, int* id);
int DbFindCardName(const char* name, int* id);

bool DbAddClient(int* row, int* column, bool withDefaultProject, int* id, const char* name,
                 const char* description);
bool DbAddProject(int* row, int* column, const char* clientName, int* id, const char* name,
                  const char* description);
bool DbAddCard(int* row, int* column, int* id, const char* name, const char* description);
bool DbUpdateClient(int id, const char* name, const char* description);
bool DbUpdateCard(int id, const char* name, const char* description);
bool DbUpdateProject(int id, const char* name, const char* description);
bool DbHideClient(int id);
bool DbHideCard(int id);
bool DbHideProject(const char* clientName, int id);

// ---------------------------------------------------------------------------
// Ingestion records

int DbInsertIngestion(const char* clientName, const char* projectName, const char* cardName,
                      int numberStart, int numberStop, int imageCount, const char* notes);
bool DbAddIngestionArgs(int ingestionId, const char* text);
bool DbAddIngestionResult(int ingestionId, const char* text);
bool DbAddIngestionData(int ingestionId, int numberStart, int numberStop, int imageCount);
// The stored parameter text cut to fit `buffer`.
void DbGetIngestionParams(int ingestionId, char* buffer, int size);
// The whole stored parameter text, however long: "" for a stored null,
// "No parameters stored." when there is no row or no parameter column.
std::string DbGetIngestionParams(int ingestionId);

// ---------------------------------------------------------------------------
// Verify and repair. The report is a growable heap text (null at first) that
// the caller frees with free().

bool DBVerify(char** report);
bool DBRepair(char** report, bool* repaired);

// ---------------------------------------------------------------------------
// Catalog macros and CSV export

// The value of a {@table.column} macro ("client.description") in the row that
// `key` names, or with a null key the row last chosen for that table (the
// Master's "LastDB_" + table part). False when the name is malformed or names
// no table; otherwise true, with an empty text when no single value is found.
bool DBGetDataForKey(PROPSET* master, const char* name, char* out, int size, const char* key);
// The help text of every catalog macro; the caller frees it with free().
char* DBGetMacroSample();
bool DbExportCurrent(const char* path, const char** message);
