// The catalog connection's shared machinery: the lock, the clock, statement
// helpers, error reporting and the single-value queries.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "share/FVP/catalog/dbif_internal.h"
#include "share/shell/shell.h"

namespace dbif {

// Carries the catalog's SQL from formatted text to a checked result: sqlFormat quotes and builds a
// statement, exec or SqlTable runs it, failureText words a failure, and reportSqlError writes it
// to the log. The single-value queries sit on top of SqlTable, and Transaction on top of exec. One
// recursive mutex and one state object are shared throughout, both made on first use. The helpers
// in the namespace take no lock themselves, so a caller must already hold catalogMutex, as
// DbGetSeq does.
std::recursive_mutex& catalogMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

CatalogState& state() {
  static CatalogState catalog;
  return catalog;
}

std::time_t now() {
  auto clock = state().now;
  return clock ? clock() : std::time(nullptr);
}

// A time that can't be converted gives the fixed zero date. A result too long for the 64 bytes
// comes back empty, because strftime then returns 0.
std::string formatLocal(std::time_t when, const char* format) {
  std::tm local{};
  if (!localtime_r(&when, &local)) return "0000-00-00 00:00:00";
  char text[64];
  size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

std::string currentDate() { return formatLocal(now(), "%Y-%m-%d %H:%M:%S"); }

// %Q puts a value in quotes, doubles the quotes inside it and writes NULL for a null pointer, so
// O'Hara becomes 'O''Hara'. The result is null when memory runs out, which has to be tested before
// use.
SqlText sqlFormatV(const char* format, va_list args) {
  return SqlText(sqlite3_vmprintf(format, args));
}

SqlText sqlFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SqlText text = sqlFormatV(format, args);
  va_end(args);
  return text;
}

std::string failureText(const char* message, int rc) {
  std::string text = message ? message : sqlite3_errstr(rc);
  // Extended result codes keep the primary code in their low byte, so the mask catches an
  // interrupt in either form.
  if ((rc & 0xff) == SQLITE_INTERRUPT) text += ": the statement was stopped because it ran too long";
  return text;
}

bool SqlTable::run(const char* sql, std::string* error) {
  // The earlier result is dropped first, so a failed run leaves an empty table instead of stale
  // cells.
  sqlite3_free_table(cells_);
  cells_ = nullptr;
  rows_ = columns_ = 0;
  if (!db()) {
    if (error) *error = "catalog is not open";
    return false;
  }
  char* message = nullptr;
  int rc = sqlite3_get_table(db(), sql, &cells_, &rows_, &columns_, &message);
  if (rc != SQLITE_OK) {
    if (error) *error = failureText(message ? message : sqlite3_errmsg(db()), rc);
    sqlite3_free(message);
    sqlite3_free_table(cells_);
    cells_ = nullptr;
    rows_ = columns_ = 0;
    return false;
  }
  sqlite3_free(message);
  return true;
}

const char* SqlTable::cell(int r, int c) const {
  if (r < 0 || r >= rows_ || c < 0 || c >= columns_) return "";
  // sqlite3_get_table puts the column names ahead of the data, hence r + 1: with 3 columns,
  // cell(1, 2) is entry (1 + 1) * 3 + 2 = 8.
  const char* text = cells_[(r + 1) * columns_ + c];
  return text ? text : "";
}

int exec(const char* sql, std::string* error) {
  if (!db()) {
    if (error) *error = "catalog is not open";
    return SQLITE_MISUSE;
  }
  char* message = nullptr;
  int rc = sqlite3_exec(db(), sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK && error) *error = failureText(message ? message : sqlite3_errmsg(db()), rc);
  sqlite3_free(message);
  return rc;
}

bool Transaction::begin(const char* statement) {
  code_ = exec(statement, &error_);
  active_ = code_ == SQLITE_OK;
  return active_;
}

bool Transaction::commit() {
  code_ = exec("commit transaction", &error_);
  // A failed commit leaves active_ set, so that rollback can still undo the work.
  if (code_ != SQLITE_OK) return false;
  active_ = false;
  return true;
}

void Transaction::rollback() {
  if (!active_) return;
  active_ = false;
  // Some errors make SQLite roll back by itself. Autocommit is then on again, and a second
  // rollback would only fail.
  if (db() && !sqlite3_get_autocommit(db())) exec("rollback transaction", nullptr);
  if (onRollback_ == Rollback::ForgetsLoadedRows) forgetLoadedRows();
}

void writeLogText(const std::string& text) { writeLog(text.c_str()); }

void reportSqlError(const std::string& message) { writeLogText("\nERROR: " + message + "\n"); }

bool execReported(const SqlText& sql) {
  if (!sql) {
    reportSqlError("Can't allocate sql memory");
    return false;
  }
  std::string error;
  if (exec(sql.get(), &error) != SQLITE_OK) {
    reportSqlError(error);
    return false;
  }
  return true;
}

std::string lastSqliteMessage() {
  return db() ? failureText(sqlite3_errmsg(db()), sqlite3_errcode(db())) : "catalog is not open";
}

static bool fatalWith(const char* message, const char* detail, const std::string* sqliteText) {
  std::string text = "\n\nERROR: ";
  text += message ? message : "";
  if (detail) text += detail;
  text += "\n";
  if (sqliteText) text += "SQLite3 Error: " + *sqliteText + "\n";
  writeLogText(text);
  return false;
}

bool fatal(const char* message, const char* detail, bool withSqliteMessage) {
  std::string sqliteText = lastSqliteMessage();
  return fatalWith(message, detail, withSqliteMessage ? &sqliteText : nullptr);
}

// Only a failed query is reported; an unsuitable number of rows just returns false and leaves
// `value` alone. With acceptEqualRows, several rows of one column count as one when their texts
// agree: "5", "5" gives "5", but "5", "6" gives false.
bool getSingleValue(const char* query, std::string* value, bool zeroWhenNone,
                    bool acceptEqualRows) {
  SqlTable result;
  std::string error;
  if (!query || !result.run(query, &error)) {
    reportSqlError(query ? error : "Can't allocate sql memory");
    return false;
  }
  if (result.rows() == 1) {
    *value = result.cell(0, 0);
    return true;
  }
  if (result.rows() >= 2 && result.columns() == 1 && acceptEqualRows) {
    for (int r = 1; r < result.rows(); ++r) {
      if (std::strcmp(result.cell(r, 0), result.cell(0, 0)) != 0) return false;
    }
    *value = result.cell(0, 0);
    return true;
  }
  if (result.rows() == 0 && zeroWhenNone) {
    *value = "0";
    return true;
  }
  return false;
}

bool getSingleValueString(const char* query, char* buffer, int size, bool zeroWhenNone,
                          bool acceptEqualRows) {
  std::string value;
  if (!buffer || size <= 0) return false;
  if (!getSingleValue(query, &value, zeroWhenNone, acceptEqualRows)) return false;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", value.c_str());
  return true;
}

bool getSingleValueInt(const char* query, int* value, bool zeroWhenNone, bool acceptEqualRows) {
  char buffer[100];
  if (!getSingleValueString(query, buffer, sizeof buffer, zeroWhenNone, acceptEqualRows)) {
    return false;
  }
  *value = std::atoi(buffer);
  return true;
}

bool sameText(const char* a, const char* b) {
  return a && b && strcasecmp(a, b) == 0;
}

}  // namespace dbif

using namespace dbif;

void DbFreeErrMsg(char* message) { sqlite3_free(message); }

int DbGetSeq(const char* table) {
  CatalogLock lock(catalogMutex());
  // SQLite adds a table's sqlite_sequence row at its first insert, so a missing row is read as 0.
  SqlText sql = sqlFormat("select seq from sqlite_sequence where name = %Q", table);
  int seq = 0;
  if (!sql || !getSingleValueInt(sql.get(), &seq, true, false)) return -1;
  return seq;
}

void DbSetClock(std::time_t (*clock)()) {
  CatalogLock lock(catalogMutex());
  state().now = clock;
}
