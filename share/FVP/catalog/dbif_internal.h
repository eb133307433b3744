// Shared inside the catalog layer only: the connection, the catalog lock,
// statement helpers and the single-value queries.
#pragma once

#include <sqlite3.h>

#include <cstdarg>
#include <ctime>
#include <mutex>
#include <string>

#include "share/FVP/catalog/dbif.h"

namespace dbif {

// The catalog lock: recursive, because catalog functions call each other.
std::recursive_mutex& catalogMutex();
using CatalogLock = std::lock_guard<std::recursive_mutex>;

struct CatalogState {
  sqlite3* db = nullptr;
  char dbpath_save[1000] = {};
  std::time_t (*now)() = nullptr;
  int busyTimeoutMs = kDbBusyTimeoutMs;  // how long a statement waits for another program's lock
  // The running statement's work, counted by the connection's progress
  // handler; statements only run under the catalog lock.
  long long statementWorkLimit = kDbStatementWorkLimit;
  long long statementWork = 0;
  std::string initFailurePath;           // the path of the last DbInit when it failed
  std::string initFailure;               // and SQLite's reason; empty after a good DbInit
  std::string busyFailure;  // SQLite's reason when the last ingestion record found the catalog held
  std::string goneFailure;  // SQLite's reason when it could not be written because its file went away
  TableSpec* currentTable = nullptr;  // the database window's table
  std::string currentParam;           // its load parameter
  bool hasCurrentParam = false;
};
CatalogState& state();
inline sqlite3* db() { return state().db; }

std::time_t now();
// The local time of `when` as "%Y-%m-%d %H:%M:%S".
std::string formatLocal(std::time_t when, const char* format);
// The current local time as "%Y-%m-%d %H:%M:%S".
std::string currentDate();

// A statement text made by sqlite3_mprintf, freed on scope exit.
class SqlText {
 public:
  SqlText() = default;
  explicit SqlText(char* text) : text_(text) {}
  SqlText(const SqlText&) = delete;
  SqlText& operator=(const SqlText&) = delete;
  SqlText(SqlText&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
  SqlText& operator=(SqlText&& other) noexcept {
    if (this != &other) {
      sqlite3_free(text_);
      text_ = other.text_;
      other.text_ = nullptr;
    }
    return *this;
  }
  ~SqlText() { sqlite3_free(text_); }
  const char* get() const { return text_; }
  explicit operator bool() const { return text_ != nullptr; }

 private:
  char* text_ = nullptr;
};

// SQLite's own formatting: %q, %Q and %w beside the printf conversions.
SqlText sqlFormat(const char* format, ...);
SqlText sqlFormatV(const char* format, va_list args);

// A copy of `text` for an error out-parameter the caller frees with
// DbFreeErrMsg (sqlite3_free).
inline char* ownedError(const char* text) { return sqlite3_mprintf("%s", text); }

// The cells of one sqlite3_get_table run, freed on scope exit. Cell (r, c)
// of the data rows; a null value reads as an empty text.
class SqlTable {
 public:
  SqlTable() = default;
  SqlTable(const SqlTable&) = delete;
  SqlTable& operator=(const SqlTable&) = delete;
  ~SqlTable() { sqlite3_free_table(cells_); }
  // Runs `sql`; on failure `error` receives SQLite's message.
  bool run(const char* sql, std::string* error);
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  const char* cell(int r, int c) const;
  bool isNull(int r, int c) const { return cells_[(r + 1) * columns_ + c] == nullptr; }

 private:
  char** cells_ = nullptr;
  int rows_ = 0;
  int columns_ = 0;
};

// SQLite's message of a failure with result code `rc`. A statement stopped
// past its work limit keeps SQLite's "interrupted" and says why.
std::string failureText(const char* message, int rc);

// Runs one statement without callback. The SQLite result code comes back;
// on failure `error` (when given) receives SQLite's message.
int exec(const char* sql, std::string* error);

// One transaction, rolled back on scope exit unless committed. It is
// rolled back at most once, and only while SQLite still has it open (a
// trigger's RAISE(ROLLBACK) may already have ended it). A transaction that
// changed rows the loaded lists may hold marks them unloaded on roll-back.
class Transaction {
 public:
  enum class Rollback { ForgetsLoadedRows, KeepsLoadedRows };
  explicit Transaction(Rollback onRollback = Rollback::ForgetsLoadedRows)
      : onRollback_(onRollback) {}
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() { rollback(); }

  // "begin transaction", or another begin statement ("begin immediate").
  bool begin(const char* statement = "begin transaction");
  bool commit();
  void rollback();
  // SQLite's message and result code of a failed begin or commit.
  const std::string& error() const { return error_; }
  int code() const { return code_; }

 private:
  Rollback onRollback_;
  bool active_ = false;
  int code_ = SQLITE_OK;
  std::string error_;
};

// Hands text to the results view (the shell queues it; never waits).
void writeLogText(const std::string& text);
// Runs a statement made by sqlFormat; a statement that could not be made or
// that fails is reported to the results view. False on either.
bool execReported(const SqlText& sql);
// "\nERROR: " + message + "\n" to the results view, the message as data.
void reportSqlError(const std::string& message);
// DbFindTable that logs "can't find table" when there is no such table.
TableSpec* findTableReported(const char* table);
// The connection's own last error text, or a fixed text without connection.
std::string lastSqliteMessage();

// Writes "\n\nERROR: ", message, detail and, with the flag, SQLite's last
// error text to the results view; always false.
bool fatal(const char* message, const char* detail, bool withSqliteMessage);

bool getSingleValueString(const char* query, char* buffer, int size, bool zeroWhenNone,
                          bool acceptEqualRows);
bool getSingleValueInt(const char* query, int* value, bool zeroWhenNone, bool acceptEqualRows);
// The same without a size limit.
bool getSingleValue(const char* query, std::string* value, bool zeroWhenNone,
                    bool acceptEqualRows);

// The descriptions of the name lists and of the ingestions.
TableSpec& clientTableSpec();
TableSpec& projectTableSpec();
TableSpec& cardTableSpec();
TableSpec& ingestionTableSpec();
// Every description, in display order.
TableSpec* tables(int* count);

// Marks every loaded table unloaded (after a rolled-back change).
void forgetLoadedRows();
// Forgets the current table and the look-up cache.
void resetCursor();

// The where clause of a period on a date column ("" for "All").
std::string getWhereClause(const char* column, const char* period, const char* op);

// The {@table.column} look-up: `keyFor` gives the last-used key of a table
// part when no key is given.
bool lookUpMacro(const char* name, char* out, int size, const char* key,
                 std::string (*keyFor)(const std::string& tablePart, void* context),
                 void* context);

// Cell text of a loaded row, or its marker.
const char* cellText(const TableSpec& spec, int row, int column);
// Case-insensitive ASCII equality; null equals nothing.
bool sameText(const char* a, const char* b);

}  // namespace dbif
