// The database window's current table: reading, editing, adding and deleting
// rows, and purging old ingestions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "share/FVP/catalog/dbif_internal.h"

using namespace dbif;

namespace {

// Lets a window work on one catalog table at a time: DbSetCurrentTable picks it, DbGetCurrentData
// loads its rows, and the other DbGetCurrent functions read the loaded rows or the column
// descriptions without touching the database. An edit is written to the database by the row's key
// and then to the loaded cell, while adding and deleting change the database and load the table
// again. Row numbers are therefore positions in the last load and must not be kept across one.
bool isNameList(const TableSpec* spec) {
  return spec == &clientTableSpec() || spec == &projectTableSpec() || spec == &cardTableSpec();
}

// The row's own key, or -1 when the row is not loaded.
int rowKey(const TableSpec& spec, int row) {
  const char* cell = cellText(spec, row, spec.keyCell);
  // The marker texts for a missing cell begin with "?", and a null key is loaded as "". Both have
  // to be caught here, since atoi would turn them into key 0.
  if (cell[0] == '?' || cell[0] == '\0') return -1;
  return std::atoi(cell);
}

// Matches the cell's text against the choices without regard to case: with choices "Yes" and "No",
// a cell "no" gives 1. Text outside the list gives -1, as does a column that is not enumerated.
int enumIndex(const TableSpec* spec, int row, int column) {
  if (!spec || column < 0 || column >= spec->numColumns) return -1;
  const ColumnSpec& columnSpec = spec->columns[column];
  if (!columnSpec.enumerated || !columnSpec.choices) return -1;
  const char* text = cellText(*spec, row, column);
  for (int k = 0; columnSpec.choices[k]; ++k) {
    if (sameText(columnSpec.choices[k], text)) return k;
  }
  return -1;
}

}  // namespace

void DbSetCurrentTable(const char* name, const char* param) {
  CatalogLock lock(catalogMutex());
  state().currentTable = DbFindTable(name);
  // Kept apart from the text because an empty parameter is a real one, while a null means that
  // none was given.
  state().hasCurrentParam = param != nullptr;
  state().currentParam = param ? param : "";
}

bool DbGetCurrentData(const char* param, char** error, const char* dateColumn,
                      const char* period) {
  CatalogLock lock(catalogMutex());
  TableSpec* spec = state().currentTable;
  if (!spec) {
    if (error) *error = ownedError("No table chosen");
    return false;
  }
  // A parameter passed in wins; the one stored with the table only fills in for null.
  if (!param && state().hasCurrentParam) param = state().currentParam.c_str();
  return DbGetTableDataParam(spec, param, nullptr, nullptr, error, dateColumn, period);
}

int DbGetCurrentNumColumns() {
  CatalogLock lock(catalogMutex());
  return state().currentTable ? state().currentTable->numColumns : 0;
}

int DbGetCurrentNumRows() {
  CatalogLock lock(catalogMutex());
  return state().currentTable ? state().currentTable->numRows : 0;
}

const ColumnSpec* DbGetCurrentColumnSpec(int i) {
  CatalogLock lock(catalogMutex());
  const TableSpec* spec = state().currentTable;
  if (!spec || i < 0 || i >= spec->numColumns) return nullptr;
  return &spec->columns[i];
}

const char* DbGetCurrentColumnValue(int row, int column) {
  CatalogLock lock(catalogMutex());
  const TableSpec* spec = state().currentTable;
  if (!spec) return kDbNoData;
  // Only a row that is really loaded gets this marker. For other rows cellText decides what to
  // return.
  if (column >= spec->numColumns && spec->loaded && row >= 0 && row < spec->numRows) {
    return kDbUnallocCell;  // the row's own key is not a shown column
  }
  return cellText(*spec, row, column);
}

const char* DbGetCurrentColumnEnumString(int column, int k) {
  CatalogLock lock(catalogMutex());
  const ColumnSpec* columnSpec = DbGetCurrentColumnSpec(column);
  if (!columnSpec || !columnSpec->enumerated || !columnSpec->choices || k < 0) return nullptr;
  // Walking up to k, rather than indexing with it, keeps a k past the end of the null-ended list
  // from reading beyond it.
  for (int i = 0; columnSpec->choices[i]; ++i) {
    if (i == k) return columnSpec->choices[i];
  }
  return nullptr;
}

int DbGetCurrentColumnEnumIndex(int row, int column) {
  CatalogLock lock(catalogMutex());
  return enumIndex(state().currentTable, row, column);
}

int DbGetTableColumnEnumIndex(const TableSpec* spec, int row, int column) {
  CatalogLock lock(catalogMutex());
  return enumIndex(spec, row, column);
}

bool DbPutCurrentColumnValue(int row, int column, const char* text, char** error) {
  CatalogLock lock(catalogMutex());
  TableSpec* spec = state().currentTable;
  // With no rows loaded there is nothing to store, and this counts as success.
  if (!spec || !spec->loaded || spec->numRows == 0) return true;
  int key = rowKey(*spec, row);
  if (key < 0 || column < 0 || column >= spec->numColumns) {
    if (error) *error = ownedError("Can't store column value");
    return false;
  }
  // Only editable columns are stored: the others are shown from joined
  // tables or are keys, and writing them would change a different field.
  if (!spec->columns[column].editable) {
    if (error) *error = ownedError("Column can't be edited");
    return false;
  }
  // Table and column names come from the table description and go in bare; the user's text goes
  // through %Q. A null text is stored as SQL NULL and shown as "".
  SqlText sql = sqlFormat("update %s set %s = %Q where %s_sk = %d", spec->table,
                          spec->columns[column].column, text, spec->table, key);
  if (!sql) {
    if (error) *error = ownedError("Out of memory");
    return false;
  }
  std::string message;
  if (exec(sql.get(), &message) != SQLITE_OK) {
    if (error) *error = ownedError(message.c_str());
    return false;
  }
  try {
    // The loaded cell changes only after the database took the value, so a refused update leaves
    // the old text on show. The index is in range because rowKey found a key in this row.
    spec->rows[static_cast<size_t>(row)][static_cast<size_t>(column)] = text ? text : "";
  } catch (const std::bad_alloc&) {
    if (error) *error = ownedError("Out of memory");
    return false;
  }
  return true;
}

bool DbAddGeneric(const char* table, int* row, int* column) {
  CatalogLock lock(catalogMutex());
  TableSpec* spec = findTableReported(table);
  if (!spec) return false;
  int seq = DbGetSeq(spec->table);
  if (seq < 0) return false;

  const char* base = spec->table;
  if (std::strncmp(base, "IPTC", 4) == 0) base += 4;
  char name[128];
  // The name carries the number the next key is expected to have: for table "client" with a
  // highest key of 11 it is "client_0012", and the next line makes it "Client_0012".
  std::snprintf(name, sizeof name, "%s_%04d", base, seq + 1);
  if (name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');

  if (row) *row = -1;
  if (column) *column = 0;
  SqlText sql = sqlFormat("insert into %s (%s) values(%Q)", spec->table, spec->columns[0].column,
                          name);
  if (!execReported(sql)) return false;
  // The new row is looked up by its actual key after the reload, because its position depends on
  // the order in which the query returns rows.
  long long key = sqlite3_last_insert_rowid(db());
  if (!DbGetGeneric(spec->table, true)) return false;
  for (int r = 0; r < spec->numRows; ++r) {
    if (rowKey(*spec, r) == key) {
      if (row) *row = r;
      return true;
    }
  }
  return false;
}

bool DbDeleteRowFromTable(const char* table, const char* param, int row, char* message,
                          int messageSize) {
  CatalogLock lock(catalogMutex());
  TableSpec* spec = DbFindTable(table);
  if (!spec) {
    writeLogText("\nERROR: Invalid table name\n");
    return false;
  }
  int key = rowKey(*spec, row);
  if (key < 0) {
    writeLogText("\nERROR: Can't find row ID.\n");
    return false;
  }

  struct Dependants {
    const TableSpec* spec;
    const char* countQuery;
    const char* refusal;
  };
  const Dependants dependants[] = {
      {&clientTableSpec(), "select count(*) from project where client_id = %d",
       "Projects for client exist."},
      {&projectTableSpec(), "select count(*) from ingestion where project_id = %d",
       "Ingestion data for project exists."},
      {&cardTableSpec(), "select count(*) from ingestion where card_id = %d",
       "Ingestion data for card exists."},
  };
  // Only the entry for this table applies, so a table without an entry is deleted from without a
  // count. A count that fails also stops the delete. `message` is filled just for a refusal; other
  // failures go to the log.
  for (const Dependants& d : dependants) {
    if (d.spec != spec) continue;
    SqlText count = sqlFormat(d.countQuery, key);
    int n = 0;
    if (!count || !getSingleValueInt(count.get(), &n, true, false)) return false;
    if (n > 0) {
      if (message && messageSize > 0) {
        std::snprintf(message, static_cast<size_t>(messageSize), "%s", d.refusal);
      }
      return false;
    }
  }

  SqlText sql = sqlFormat("delete from %s where %s_sk = %d", spec->table, spec->table, key);
  if (!execReported(sql)) return false;
  char* loadError = nullptr;
  // The parameter is passed on for the name lists alone; other tables are loaded again without
  // one.
  bool ok = DbGetTableDataParam(spec, isNameList(spec) ? param : nullptr, nullptr, nullptr,
                                &loadError, nullptr, nullptr);
  DbFreeErrMsg(loadError);
  return ok;
}

bool DbPurgeIngestionRecords() {
  CatalogLock lock(catalogMutex());
  std::string clause = getWhereClause("ingested_dt", "1 year", "<");
  if (clause.empty()) {  // without a date the statement would delete every ingestion
    writeLogText("\nERROR: Can't read the current time\n");
    return false;
  }
  // The clause is finished SQL, so it goes in with %s; %Q would turn it into a string literal.
  // Rows already loaded stay as they are until the next load.
  SqlText sql = sqlFormat("delete from ingestion %s", clause.c_str());
  if (!sql) {
    writeLogText("\nDatabase error: out of memory");
    return false;
  }
  return execReported(sql);
}
