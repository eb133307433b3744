// Ingestion records: made before a run starts, completed by the workers and
// the card-status window while it runs, and read by the database window.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "share/FVP/catalog/dbif_internal.h"
#include "share/util/strutil.h"

using namespace dbif;

namespace {

constexpr int kProjectNameCell = 0;
constexpr int kProjectKeyCell = 1;
constexpr int kProjectClientCell = 2;

int projectId(const char* clientName, const char* projectName) {
  if (!projectName || !DbGetProjects(clientName, true)) return -1;
  const TableSpec& projects = projectTableSpec();
  for (int r = 0; r < projects.numRows; ++r) {
    if (sameText(cellText(projects, r, kProjectClientCell), clientName) &&
        sameText(cellText(projects, r, kProjectNameCell), projectName)) {
      return std::atoi(cellText(projects, r, kProjectKeyCell));
    }
  }
  return -1;
}

int cardId(const char* cardName) {
  if (!cardName || !DbGetCards(false)) return -1;
  int id = -1;
  return DbFindCardName(cardName, &id) >= 0 ? id : -1;
}

// True when the open catalog's file was deleted, renamed or moved away
// since it was opened: SQLite then refuses every write ("attempt to write a
// readonly database"), which alone names neither the file nor the cause.
bool catalogFileGone() {
  int moved = 0;
  return db() && sqlite3_file_control(db(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

// A statement of the insertion that failed: a lock another program held past
// the wait names the catalog as busy, a file that went away names the file
// and what happened to it; anything else is SQLite's message. Always -1.
int reportInsertFailure(int code, const std::string& error) {
  const int primary = code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    state().busyFailure = error;
    reportSqlError(DbUnavailableText());
  } else if (catalogFileGone()) {
    state().goneFailure = error;
    reportSqlError(DbUnavailableText());
  } else {
    reportSqlError(error);
  }
  return -1;
}

int reportBusyOrError(const Transaction& txn) { return reportInsertFailure(txn.code(), txn.error()); }

std::string withoutTrailingSpace(const char* text) {
  std::string result = text ? text : "";
  // The white space of the POSIX locale, whatever locale the process runs in.
  while (!result.empty() && result.back() != '\0' &&
         std::strchr(" \t\n\v\f\r", result.back()) != nullptr) {
    result.pop_back();
  }
  return result;
}

// One part of a result text: a failure and how often it happened, written
// "text" once or "text (N times)".
struct ResultPart {
  std::string text;
  long count = 1;
};

constexpr char kPartSeparator[] = " / ";
constexpr char kTimesSuffix[] = " times)";
// Longest result text kept: every distinct failure is there once, so only a
// run of many different failures reaches it.
constexpr size_t kResultLimit = 2000;

ResultPart parsePart(const std::string& part) {
  ResultPart parsed{part, 1};
  const size_t suffix = sizeof kTimesSuffix - 1;
  if (part.size() <= suffix || part.compare(part.size() - suffix, suffix, kTimesSuffix) != 0) return parsed;
  const size_t open = part.rfind(" (");
  if (open == std::string::npos) return parsed;
  const std::string digits = part.substr(open + 2, part.size() - suffix - open - 2);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
    return parsed;
  parsed.text = part.substr(0, open);
  parsed.count = std::atol(digits.c_str());
  return parsed;
}

// Adds the parts of `text` to `parts`: a failure already there counts up.
void mergeParts(std::vector<ResultPart>& parts, const std::string& text) {
  const size_t separator = sizeof kPartSeparator - 1;
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find(kPartSeparator, at);
    if (end == std::string::npos) end = text.size();
    const ResultPart part = parsePart(text.substr(at, end - at));
    at = end + separator;
    if (part.text.empty()) continue;
    auto same = std::find_if(parts.begin(), parts.end(),
                             [&part](const ResultPart& p) { return p.text == part.text; });
    if (same == parts.end()) {
      parts.push_back(part);
    } else {
      same->count += part.count;
    }
  }
}

// The parts, oldest first, each one that still fits whole within the bound.
std::string joinParts(const std::vector<ResultPart>& parts) {
  std::string result;
  for (const ResultPart& part : parts) {
    std::string text = part.text;
    if (part.count > 1) text += " (" + std::to_string(part.count) + kTimesSuffix;
    const std::string separator = result.empty() ? "" : kPartSeparator;
    if (result.size() + separator.size() + text.size() > kResultLimit) {
      if (result.empty()) {
        result = text;
        cutUtf8(result, kResultLimit);
      }
      continue;
    }
    result += separator + text;
  }
  return result;
}

}  // namespace

int DbInsertIngestion(const char* clientName, const char* projectName, const char* cardName,
                      int numberStart, int numberStop, int imageCount, const char* notes) {
  CatalogLock lock(catalogMutex());
  state().busyFailure.clear();
  state().goneFailure.clear();
  // Without a catalog every look-up fails; say so rather than blame the
  // project the user chose.
  if (!db()) {
    writeLogText("\nERROR: " + DbUnavailableText() + "\n");
    return -1;
  }
  // The look-ups and the new row go in one write transaction taken before
  // anything is read, so a catalog that another program holds past the wait
  // is named as busy rather than read as missing the chosen project.
  Transaction txn(Transaction::Rollback::KeepsLoadedRows);
  if (!txn.begin("begin immediate")) return reportBusyOrError(txn);
  int project = projectId(clientName, projectName);
  int card = cardId(cardName);
  if (project < 0) {
    writeLogText("\nERROR: Selected project does not exist in database.\n");
    return -1;
  }
  if (card < 0) {
    writeLogText("\nERROR: Selected card does not exist in database.\n");
    return -1;
  }
  std::string date = currentDate();
  SqlText sql = sqlFormat(
      "insert into ingestion (project_id, card_id, number_start, number_stop, image_count, "
      "notes, ingested_dt) values(%d, %d, %d, %d, %d, %Q, %Q)",
      project, card, numberStart, numberStop, imageCount, notes, date.c_str());
  if (!sql) {
    reportSqlError("Can't allocate sql memory");
    return -1;
  }
  std::string error;
  if (const int rc = exec(sql.get(), &error); rc != SQLITE_OK) return reportInsertFailure(rc, error);
  const int id = static_cast<int>(sqlite3_last_insert_rowid(db()));
  if (!txn.commit()) return reportBusyOrError(txn);
  return id;
}

bool DbAddIngestionArgs(int ingestionId, const char* text) {
  CatalogLock lock(catalogMutex());
  SqlText sql = sqlFormat("update ingestion set params = %Q where ingestion_sk = %d",
                          text ? text : "none", ingestionId);
  if (!sql) return false;
  std::string error;
  int rc = exec(sql.get(), &error);
  // Catalogs made before parameters were kept lack the column.
  if (rc == SQLITE_ERROR &&
      exec("alter table ingestion add column params text", nullptr) == SQLITE_OK) {
    error.clear();
    rc = exec(sql.get(), &error);
  }
  if (rc != SQLITE_OK) {
    reportSqlError(error);
    return false;
  }
  return true;
}

bool DbAddIngestionResult(int ingestionId, const char* text) {
  // The read and the update run under one hold of the catalog lock, so
  // appends from several workers never lose each other's text.
  CatalogLock lock(catalogMutex());
  SqlText query = sqlFormat("select result from ingestion where ingestion_sk = %d", ingestionId);
  if (!query) {
    reportSqlError("Can't allocate sql memory");
    return false;
  }
  SqlTable old;
  std::string error;
  if (!old.run(query.get(), &error)) {
    reportSqlError(error);
    return false;
  }
  std::vector<ResultPart> parts;
  mergeParts(parts, old.rows() > 0 ? old.cell(0, 0) : "");
  mergeParts(parts, withoutTrailingSpace(text));
  const std::string result = joinParts(parts);
  return execReported(sqlFormat("update ingestion set result = %Q where ingestion_sk = %d",
                                result.c_str(), ingestionId));
}

bool DbAddIngestionData(int ingestionId, int numberStart, int numberStop, int imageCount) {
  CatalogLock lock(catalogMutex());
  if (imageCount != -1) {
    return execReported(sqlFormat("update ingestion set image_count = %d where ingestion_sk = %d",
                                  imageCount, ingestionId));
  }
  return execReported(sqlFormat(
      "update ingestion set number_start = %d, number_stop = %d where ingestion_sk = %d",
      numberStart, numberStop, ingestionId));
}

std::string DbGetIngestionParams(int ingestionId) {
  CatalogLock lock(catalogMutex());
  SqlText sql = sqlFormat("select params from ingestion where ingestion_sk = %d", ingestionId);
  std::string text;
  if (!sql || !getSingleValue(sql.get(), &text, false, true)) return "No parameters stored.";
  return text;
}

void DbGetIngestionParams(int ingestionId, char* buffer, int size) {
  if (!buffer || size <= 0) return;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", DbGetIngestionParams(ingestionId).c_str());
}
