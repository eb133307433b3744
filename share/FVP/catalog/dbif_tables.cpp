// The table descriptions and loading their rows.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "share/FVP/catalog/dbif_internal.h"

namespace dbif {
namespace {

// Closes each column array with a null label and a null column. The column counts in tableList
// leave this entry out, so adding a column means raising the count there too.
constexpr ColumnSpec kEnd = {nullptr, nullptr, 0, false, nullptr, false, false, nullptr};

// Builds a column that is not editable: the fourth field is fixed to false, and the caller chooses
// just the width and whether the column is offered as a macro.
ColumnSpec shown(const char* label, const char* column, int width, bool macro) {
  return {label, column, width, false, nullptr, false, macro, nullptr};
}

// A column of the user's metadata tables: labelled by its name, editable,
// offered as a macro.
ColumnSpec userColumn(const char* column) {
  return {column, column, 200, true, nullptr, false, true, nullptr};
}

// The entries stand in the order of the select list in tableList, since loaded cells are found by
// position. Changing one order without the other puts values under the wrong label.
ColumnSpec clientColumns[] = {
    shown("Name", "name", 200, true),
    shown("ID", "client_sk", 25, false),
    shown("Time Record Created", "created_dt", 120, true),
    shown("Description", "description", 300, true),
    kEnd,
};

ColumnSpec projectColumns[] = {
    shown("Name", "name", 200, true),
    shown("ID", "project_sk", 25, false),
    shown("Client", "name", 200, false),
    shown("Time Record Created", "created_dt", 120, true),
    shown("Description", "description", 300, true),
    kEnd,
};

ColumnSpec cardColumns[] = {
    shown("Name", "name", 200, true),
    shown("ID", "card_sk", 25, false),
    shown("Time Record Created", "inservice_dt", 120, true),
    shown("Description", "description", 300, true),
    kEnd,
};

// Notes is written out in full because shown() cannot make an editable column. The three "name"
// entries are the client, the project and the card, in the order INGESTION_SELECT fetches them.
ColumnSpec ingestionColumns[] = {
    shown("ID", "ingestion_sk", 25, true),
    shown("Time Ingested", "ingested_dt", 120, true),
    shown("Client", "name", 120, false),
    shown("Project", "name", 120, false),
    shown("Card", "name", 120, false),
    shown("Start", "number_start", 40, false),
    shown("Stop", "number_stop", 40, false),
    shown("Images", "image_count", 40, false),
    shown("Result", "result", 200, false),
    {"Notes", "notes", 300, true, nullptr, false, true, nullptr},
    kEnd,
};

// Ten columns are described, but the query fetches an eleventh, IPTCcontact_sk, at index 10. That
// is the last number of this table's entry in tableList; a new column here moves the key along by
// one.
ColumnSpec contactColumns[] = {
    userColumn("creator"), userColumn("title"),   userColumn("address"), userColumn("city"),
    userColumn("state"),   userColumn("post"),    userColumn("country"), userColumn("phones"),
    userColumn("emails"),  userColumn("websites"), kEnd,
};

ColumnSpec contentColumns[] = {
    userColumn("id"),       userColumn("headline"),    userColumn("description"),
    userColumn("keywords"), userColumn("subjectcode"), userColumn("writer"),
    kEnd,
};

ColumnSpec imageColumns[] = {
    userColumn("id"),    userColumn("genre"),   userColumn("scene"),       userColumn("location"),
    userColumn("city"),  userColumn("state"),   userColumn("country"),     userColumn("countrycode"),
    kEnd,
};

ColumnSpec statusColumns[] = {
    userColumn("id"),       userColumn("title"),  userColumn("job"),       userColumn("instructions"),
    userColumn("provider"), userColumn("source"), userColumn("copyright"), userColumn("rights"),
    kEnd,
};

ColumnSpec userDataColumns[] = {
    userColumn("id"),     userColumn("field1"), userColumn("field2"), userColumn("field3"),
    userColumn("field4"), userColumn("field5"), userColumn("field6"), userColumn("field7"),
    userColumn("field8"), kEnd,
};

// A macro rather than a constant, so that the compiler can join it to the literals that follow.
// The joins are inner: an ingestion whose card, project or client row is missing does not appear,
// while one whose client is merely hidden still does.
#define INGESTION_SELECT                                                                       \
  "select ingestion_sk, ingested_dt, client.name, project.name, card.name, number_start, "   \
  "number_stop, image_count, result, notes from ingestion join card on card_sk = card_id "   \
  "join project on project_sk = project_id join client on client_sk = client_id"

// The %s takes a whole where clause from getWhereClause, or an empty string for no limit in time.
// It must not become %Q, which would quote the clause as a text value.
const char* const kIngestionPeriodQuery = INGESTION_SELECT " %s order by ingested_dt desc";

// The user's metadata tables select their own key after the described
// columns, so that an edit or a delete reaches exactly the row chosen even
// when several rows share the text of the first column.
TableSpec tableList[] = {
    {"Clients", "client", 4, clientColumns,
     "select name, client_sk, created_dt, description from client where hidden is null "
     "order by name collate NOCASE",
     nullptr, 1},
    {"Projects", "project", 5, projectColumns,
     "select project.name, project_sk, client.name, project.created_dt, project.description "
     "from project join client on client_id = client_sk where client.name = %Q and "
     "project.hidden is null and client.hidden is null order by project.name collate NOCASE",
     nullptr, 1},
    {"Cards", "card", 4, cardColumns,
     "select name, card_sk, inservice_dt, description from card where hidden is null "
     "order by name collate NOCASE",
     nullptr, 1},
    {"Ingestions", "ingestion", 10, ingestionColumns,
     INGESTION_SELECT
     " where client.name = %Q and project.name = %Q and result like %Q order by ingested_dt desc",
     INGESTION_SELECT " order by ingested_dt desc limit 1000", 0},
    {"IPTCcontact", "IPTCcontact", 10, contactColumns,
     "select creator, title, address, city, state, post, country, phones, emails, websites, "
     "IPTCcontact_sk from IPTCcontact order by creator collate NOCASE",
     nullptr, 10},
    {"IPTCcontent", "IPTCcontent", 6, contentColumns,
     "select id, headline, description, keywords, subjectcode, writer, IPTCcontent_sk "
     "from IPTCcontent order by id collate NOCASE",
     nullptr, 6},
    {"IPTCimage", "IPTCimage", 8, imageColumns,
     "select id, genre, scene, location, city, state, country, countrycode, IPTCimage_sk "
     "from IPTCimage order by id collate NOCASE",
     nullptr, 8},
    {"IPTCstatus", "IPTCstatus", 8, statusColumns,
     "select id, title, job, instructions, provider, source, copyright, rights, IPTCstatus_sk "
     "from IPTCstatus order by id collate NOCASE",
     nullptr, 8},
    {"UserData", "UserData", 9, userDataColumns,
     "select id, field1, field2, field3, field4, field5, field6, field7, field8, UserData_sk "
     "from UserData order by id collate NOCASE",
     nullptr, 9},
};

constexpr int kTableCount = sizeof tableList / sizeof tableList[0];

// The look-up cache of DbFindTable: the last name found.
struct FindCache {
  char name[64] = {};
  TableSpec* spec = nullptr;
};
FindCache& findCache() {
  static FindCache cache;
  return cache;
}

}  // namespace

// Hands out the live array, not a copy, so rows loaded or freed later show through the pointer.
// The count may be null.
TableSpec* tables(int* count) {
  if (count) *count = kTableCount;
  return tableList;
}

// These four accessors rely on the order of tableList. DbGetTableDataParam also compares against
// the ingestion entry's address, so moving entries without changing the indexes would apply the
// period filter to another table.
TableSpec& clientTableSpec() { return tableList[0]; }
TableSpec& projectTableSpec() { return tableList[1]; }
TableSpec& cardTableSpec() { return tableList[2]; }
TableSpec& ingestionTableSpec() { return tableList[3]; }

void forgetLoadedRows() {
  for (TableSpec& spec : tableList) freeData(&spec);
}

// Empties the look-up cache, so the next DbFindTable searches the list again. It takes no lock
// itself; DbResetForTests holds the catalog lock around it.
void resetCursor() {
  findCache() = FindCache{};
}

// Gives a placeholder text instead of failing when the table is not loaded or the position is out
// of range. The pointer leads into the stored string and dies when the table is freed or reloaded,
// and no lock is taken here.
const char* cellText(const TableSpec& spec, int row, int column) {
  if (!spec.loaded) return kDbNoData;
  if (row < 0 || row >= spec.numRows) return kDbBadRowRef;
  const std::vector<std::string>& cells = spec.rows[static_cast<size_t>(row)];
  if (cells.empty()) return kDbUnallocRow;
  if (column < 0 || static_cast<size_t>(column) >= cells.size()) return kDbUnallocCell;
  return cells[static_cast<size_t>(column)].c_str();
}

// Turns a period such as "6 months" or "2 years" into a where clause that compares the column with
// the moment that long ago, in local time. A null period, "All" or a text without a blank gives an
// empty string, which means no limit.
std::string getWhereClause(const char* column, const char* period, const char* op) {
  if (!period || std::strcmp(period, "All") == 0) return "";
  const char* blank = std::strchr(period, ' ');
  if (!blank) return "";
  int months = std::atoi(period);
  while (*blank == ' ') ++blank;
  // Just the first letter of the unit counts: "2 years" becomes 24 months, and a unit that does
  // not start with a small y is taken as months.
  if (*blank == 'y') months *= 12;

  std::time_t when = now();
  std::tm local{};
  if (!localtime_r(&when, &local)) return "";
  // Whole months back on the calendar; the day and the time of day stay as
  // they are even where the earlier month is shorter, which only widens the
  // range by a day or two and keeps text order equal to time order.
  int month = local.tm_mon - months;
  int year = local.tm_year + 1900;
  // tm_mon runs from 0 to 11. Six months back from March is 2 - 6 = -4; adding 12 gives 8,
  // September, in the year before.
  while (month < 0) {
    month += 12;
    --year;
  }
  // Reached when the number in the period is negative, which moves the month forward: 14 becomes 2
  // in the next year.
  while (month > 11) {
    month -= 12;
    ++year;
  }
  char moment[40];
  // The zero padding matters because the column holds text: without it, month 9 would sort after
  // month 10.
  std::snprintf(moment, sizeof moment, "%04d-%02d-%02d %02d:%02d:%02d", year, month + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return std::string("where ") + column + " " + op + " '" + moment + "'";
}

}  // namespace dbif

using namespace dbif;

// Accepts either the label or the table name, so "Clients" and "client" lead to the same entry.
// The result points into the static list and is not the caller's to free.
TableSpec* DbFindTable(const char* name) {
  CatalogLock lock(catalogMutex());
  if (!name) return nullptr;
  FindCache& cache = findCache();
  if (cache.spec && sameText(cache.name, name)) return cache.spec;
  for (TableSpec& spec : tableList) {
    if (sameText(spec.label, name) || sameText(spec.table, name)) {
      // The name is copied because the caller's string may be gone by the next look-up.
      std::snprintf(cache.name, sizeof cache.name, "%s", name);
      cache.spec = &spec;
      return &spec;
    }
  }
  return nullptr;
}

TableSpec* dbif::findTableReported(const char* table) {
  TableSpec* spec = DbFindTable(table);
  // A null name is replaced before joining, since adding a null pointer to a std::string is
  // undefined.
  if (!spec) writeLogText(std::string("\nERROR: can't find table ") + (table ? table : "") + "\n");
  return spec;
}

// Drops the rows and keeps the description, so the table can be loaded again. It takes the catalog
// lock even when a caller such as DbGetTableDataParam already holds it, so that lock must allow
// nesting.
void freeData(TableSpec* spec) {
  if (!spec) return;
  CatalogLock lock(catalogMutex());
  spec->rows.clear();
  spec->rows.shrink_to_fit();
  spec->numRows = 0;
  spec->loaded = false;
}

// Replaces the table's rows with the result of its query. On failure the table stays unloaded and,
// if asked for, error receives a text that the caller releases with DbFreeErrMsg. On success error
// is not written, so callers set it to null first.
bool DbGetTableDataParam(TableSpec* spec, const char* p1, const char* p2, const char* p3,
                         char** error, const char* dateColumn, const char* period) {
  CatalogLock lock(catalogMutex());
  if (!spec) {
    if (error) *error = ownedError("No such table");
    return false;
  }
  // The old rows go before the query runs, so a failed load cannot leave earlier rows looking
  // current.
  freeData(spec);

  SqlText sql;
  // With this date column the ingestions are chosen by period alone, and p1, p2 and p3 are
  // ignored.
  if (dateColumn && std::strcmp(dateColumn, "ingested_dt") == 0 &&
      spec == &ingestionTableSpec()) {
    std::string clause = getWhereClause("ingested_dt", period, ">=");
    sql = sqlFormat(kIngestionPeriodQuery, clause.c_str());
  } else {
    // Without p1, a table that has an unfiltered query uses it; ingestions then give the newest
    // 1000. Other tables run their normal query with empty texts. For ingestions filtered by
    // client, an empty p3 matches just an empty result, so "%" is needed to accept any result
    // text.
    bool filtered = (p1 && *p1) || !spec->unfilteredQuery;
    sql = sqlFormat(filtered ? spec->query : spec->unfilteredQuery, p1 ? p1 : "", p2 ? p2 : "",
                    p3 ? p3 : "");
  }
  if (!sql) {
    if (error) *error = ownedError("Out of memory");
    return false;
  }

  SqlTable result;
  std::string message;
  if (!result.run(sql.get(), &message)) {
    reportSqlError(message);
    if (error) *error = ownedError(message.c_str());
    return false;
  }
  // The rows are built aside and moved in when complete, so running out of memory midway leaves
  // the table empty and unloaded.
  try {
    std::vector<std::vector<std::string>> rows(static_cast<size_t>(result.rows()));
    for (int r = 0; r < result.rows(); ++r) {
      auto& cells = rows[static_cast<size_t>(r)];
      cells.reserve(static_cast<size_t>(result.columns()));
      for (int c = 0; c < result.columns(); ++c) cells.emplace_back(result.cell(r, c));
    }
    spec->rows = std::move(rows);
  } catch (const std::bad_alloc&) {
    if (error) *error = ownedError("Out of memory");
    return false;
  }
  spec->numRows = result.rows();
  spec->loaded = true;
  return true;
}

// Without force, rows already loaded are kept, even if they came from a filtered
// DbGetTableDataParam call.
bool DbGetGeneric(const char* table, bool force) {
  CatalogLock lock(catalogMutex());
  TableSpec* spec = findTableReported(table);
  if (!spec) return false;
  if (spec->loaded && !force) return true;
  char* error = nullptr;
  bool ok = DbGetTableDataParam(spec, nullptr, nullptr, nullptr, &error, nullptr, nullptr);
  // The text is dropped here because a failed query has already gone to reportSqlError.
  DbFreeErrMsg(error);
  return ok;
}

// The count covers the described columns, without the closing entry or a key fetched after them.
const ColumnSpec* DbGetTableColumnSpecs(const TableSpec* spec, int* count) {
  if (count) *count = spec ? spec->numColumns : 0;
  return spec ? spec->columns : nullptr;
}

TableSpec* DbGetTableSpecIngestion() { return &ingestionTableSpec(); }

// Reads a cell as a number, or gives -1 when the table is not loaded or the position does not
// exist. The column is checked against the cells fetched, not the described columns, so index 10
// reaches the key of IPTCcontact.
int findIDWithRow(const TableSpec* spec, int column, int row) {
  CatalogLock lock(catalogMutex());
  if (!spec || !spec->loaded || row < 0 || row >= spec->numRows) return -1;
  const auto& cells = spec->rows[static_cast<size_t>(row)];
  if (column < 0 || static_cast<size_t>(column) >= cells.size()) return -1;
  return std::atoi(cells[static_cast<size_t>(column)].c_str());
}
