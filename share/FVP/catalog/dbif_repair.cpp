// Verify and repair of the catalog's references. The references are plain
// integer columns that nothing enforces; the repair files every orphan under
// a client, project or card named "[unknown]", inside one transaction and
// after a copy of the unrepaired catalog.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "share/FVP/catalog/dbif_internal.h"
#include "share/FVP/ingest/ingestion_shell.h"
#include "share/util/strutil.h"

using namespace dbif;

namespace {

constexpr const char* kUnknownName = "[unknown]";

// Report text gathered here and handed to the caller's growable text once.
class Report {
 public:
  explicit Report(char** holder) : holder_(holder) {}
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  ~Report() {
    if (holder_) appendStr(holder_, text_.c_str());
  }
  void add(const std::string& text) { text_ += text; }
  void addFmt(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char piece[1000];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    text_ += piece;
  }

 private:
  char** holder_;
  std::string text_;
};

// Runs one formatted statement with `run`; a failure is reported and rolls
// back.
template <typename Run>
bool runReported(Report& report, Transaction& txn, const SqlText& sql, Run run) {
  std::string error;
  if (!sql) {
    report.add("\nERROR: Can't allocate sql memory\n");
  } else if (!run(sql.get(), &error)) {
    report.add("\nERROR: " + error + "\n");
  } else {
    return true;
  }
  txn.rollback();
  return false;
}

// Formats and runs one statement; a failure is reported and rolls back.
bool execFmt(Report& report, Transaction& txn, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SqlText sql = sqlFormatV(format, args);
  va_end(args);
  return runReported(report, txn, sql,
                     [](const char* text, std::string* error) { return exec(text, error) == SQLITE_OK; });
}

// As execFmt for a query whose rows go to `result`.
bool tableFmt(Report& report, Transaction& txn, SqlTable& result, const char* format, ...) {
  va_list args;
  va_start(args, format);
  SqlText sql = sqlFormatV(format, args);
  va_end(args);
  return runReported(report, txn, sql,
                     [&result](const char* text, std::string* error) { return result.run(text, error); });
}

// The key named by a query that must give exactly one row with a key above 0.
int existingKey(const char* query) {
  int key = 0;
  return getSingleValueInt(query, &key, false, false) && key > 0 ? key : -1;
}

int getUnknownClientID(Report& report, Transaction& txn) {
  int key = existingKey("select client_sk from client where name = '[unknown]'");
  if (key > 0) return key;
  int id = -1;
  if (DbAddClient(nullptr, nullptr, false, &id, kUnknownName, nullptr) && id > 0) return id;
  report.add("\nERROR: Can't add client to database.\n");
  txn.rollback();
  return -1;
}

int getUnknownProjectID(Report& report, Transaction& txn, int clientId) {
  if (clientId == -1) clientId = getUnknownClientID(report, txn);
  if (clientId < 0) return -1;

  // The whole name: a cut name would file the project under another client
  // or under none.
  SqlText nameQuery = sqlFormat("select name from client where client_sk = %d", clientId);
  std::string clientName;
  if (!nameQuery || !getSingleValue(nameQuery.get(), &clientName, false, false)) {
    report.add("\nERROR: Can't get client name from ID.\n");
    txn.rollback();
    return -1;
  }
  SqlText projectQuery = sqlFormat(
      "select project_sk from project where name = '[unknown]' and client_id = %d", clientId);
  int key = projectQuery ? existingKey(projectQuery.get()) : -1;
  if (key > 0) return key;
  int id = -1;
  if (DbAddProject(nullptr, nullptr, clientName.c_str(), &id, kUnknownName, nullptr) && id > 0) {
    return id;
  }
  report.add("\nERROR: Can't add project to database.\n");
  txn.rollback();
  return -1;
}

int getUnknownCardID() {
  int key = existingKey("select card_sk from card where name = '[unknown]'");
  if (key > 0) return key;
  int id = -1;
  if (DbAddCard(nullptr, nullptr, &id, kUnknownName, nullptr) && id > 0) return id;
  return -1;
}

// Whether two files hold the same bytes.
bool sameBytes(const std::string& a, const std::string& b) {
  struct stat infoA {}, infoB {};
  if (stat(a.c_str(), &infoA) != 0 || stat(b.c_str(), &infoB) != 0) return false;
  if (!S_ISREG(infoA.st_mode) || !S_ISREG(infoB.st_mode) || infoA.st_size != infoB.st_size) {
    return false;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> fileA(std::fopen(a.c_str(), "rbe"), std::fclose);
  std::unique_ptr<FILE, int (*)(FILE*)> fileB(std::fopen(b.c_str(), "rbe"), std::fclose);
  if (!fileA || !fileB) return false;
  std::vector<char> chunkA(1 << 16), chunkB(1 << 16);
  for (;;) {
    size_t gotA = std::fread(chunkA.data(), 1, chunkA.size(), fileA.get());
    size_t gotB = std::fread(chunkB.data(), 1, chunkB.size(), fileB.get());
    if (gotA != gotB || std::memcmp(chunkA.data(), chunkB.data(), gotA) != 0) return false;
    if (gotA < chunkA.size()) return !std::ferror(fileA.get()) && !std::ferror(fileB.get());
  }
}

// An earlier backup copy ("<prefix><time stamp>.sqlite3") that holds exactly
// the catalog's bytes, or "". A damage the repair cannot mend is then copied
// once, not at every start.
std::string existingCopy(const std::string& catalog, const std::string& prefix) {
  const size_t slash = prefix.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
  const std::string stem = slash == std::string::npos ? prefix : prefix.substr(slash + 1);
  const std::string extension = ".sqlite3";
  const size_t stampLength = std::strlen("YYYYmmdd_HHMMSS");
  std::vector<std::string> copies;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() == stem.size() + stampLength + extension.size() &&
          name.compare(0, stem.size(), stem) == 0 &&
          name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
        copies.push_back((slash == std::string::npos ? "" : folder) + name);
      }
    }
    closedir(dir);
  }
  // The newest first: the stamps sort as times.
  std::sort(copies.rbegin(), copies.rend());
  for (const std::string& copy : copies) {
    if (copy != catalog && sameBytes(catalog, copy)) return copy;
  }
  return "";
}

// Copies the catalog beside itself before anything is changed.
bool backUp(Report& report) {
  const char* path = state().dbpath_save;
  std::string stamp = formatLocal(now(), "%Y%m%d_%H%M%S");
  if (std::strlen(path) + 1 + stamp.size() > 999) {
    report.add("Can't backup database - path too long");
    return false;
  }
  const char* extension = std::strstr(path, ".sqlite3");
  if (!extension) {
    report.add("Can't backup database - path has wrong extension");
    return false;
  }
  const std::string prefix = std::string(path, static_cast<size_t>(extension - path)) + "_";
  std::string copy = existingCopy(path, prefix);
  if (!copy.empty()) {
    report.addFmt("Existing (unrepaired) database backed up to %s\n", copy.c_str());
    return true;
  }
  copy = prefix + stamp + ".sqlite3";
  if (!safe_copy_file(path, copy.c_str(), false, false, false)) {
    report.add("Can't backup database - copying error");
    return false;
  }
  report.addFmt("Existing (unrepaired) database backed up to %s\n", copy.c_str());
  return true;
}

struct Orphans {
  const char* query;   // the keys of the rows whose reference is broken
  const char* update;  // takes the new reference and the row's key
};

}  // namespace

bool DBVerify(char** report) {
  CatalogLock lock(catalogMutex());
  Report out(report);
  struct Check {
    const char* query;
    const char* line;
  };
  static const Check checks[] = {
      {"select count(*) from ingestion left join card on card_id = card_sk where card_sk is null",
       "Ingestion records referencing nonexistent cards: %d\n"},
      {"select count(*) from ingestion left join project on project_id = project_sk "
       "where project_sk is null",
       "Ingestion records referencing nonexistent projects: %d\n"},
      {"select count(*) from project left join client on client_id = client_sk "
       "where client_sk is null",
       "Project records referencing nonexistent clients: %d\n"},
      {"select count(*) from client left join project on client_sk = client_id "
       "where client_id is null",
       "Client records with no projects: %d\n"},
  };
  bool sound = true;
  for (const Check& check : checks) {
    int count = 0;
    if (!getSingleValueInt(check.query, &count, true, false)) {
      out.add("\nERROR accessing database.\n");
      return false;
    }
    out.addFmt(check.line, count);
    if (count != 0) sound = false;
  }
  out.add(sound ? "\nVerified - No errors detected.\n"
                : "\nWARNING: Verification errors detected.\n");
  return sound;
}

bool DBRepair(char** report, bool* repaired) {
  CatalogLock lock(catalogMutex());
  Report out(report);
  // A catalog that is not open has nothing to repair and nothing to copy.
  if (!db()) {
    out.add("\nERROR: " + DbUnavailableText() + "\n");
    return false;
  }

  char* verifyReport = nullptr;
  bool sound = DBVerify(&verifyReport);
  std::free(verifyReport);
  if (!sound && !backUp(out)) return false;

  Transaction txn;
  if (!txn.begin()) {
    out.add("\nERROR: " + txn.error() + "\n");
    return false;
  }
  bool found = false;

  // Ingestions whose card is gone.
  SqlTable rows;
  if (!tableFmt(out, txn, rows, "%s",
                "select ingestion_sk from ingestion left join card on card_id = card_sk "
                "where card_sk is null")) {
    return false;
  }
  if (rows.rows() > 0) {
    found = true;
    int card = getUnknownCardID();
    if (card < 0) {
      out.add("\nERROR: Can't add card to database.\n");
      return false;
    }
    for (int r = 0; r < rows.rows(); ++r) {
      if (!execFmt(out, txn, "update ingestion set card_id = %d where ingestion_sk = %d", card,
                   std::atoi(rows.cell(r, 0)))) {
        return false;
      }
    }
  }

  // Ingestions whose project is gone, projects whose client is gone.
  const Orphans orphans[] = {
      {"select ingestion_sk from ingestion left join project on project_id = project_sk "
       "where project_sk is null",
       "update ingestion set project_id = %d where ingestion_sk = %d"},
      {"select project_sk from project left join client on client_id = client_sk "
       "where client_sk is null",
       "update project set client_id = %d where project_sk = %d"},
  };
  for (size_t kind = 0; kind < 2; ++kind) {
    if (!tableFmt(out, txn, rows, "%s", orphans[kind].query)) return false;
    if (rows.rows() == 0) continue;
    found = true;
    int target = kind == 0 ? getUnknownProjectID(out, txn, -1) : getUnknownClientID(out, txn);
    if (target < 0) return false;
    for (int r = 0; r < rows.rows(); ++r) {
      if (!execFmt(out, txn, orphans[kind].update, target, std::atoi(rows.cell(r, 0)))) {
        return false;
      }
    }
  }

  // Clients without any project.
  if (!tableFmt(out, txn, rows, "%s",
                "select client_sk from client left join project on client_sk = client_id "
                "where client_id is null")) {
    return false;
  }
  for (int r = 0; r < rows.rows(); ++r) {
    found = true;
    if (getUnknownProjectID(out, txn, std::atoi(rows.cell(r, 0))) < 0) return false;
  }

  if (!txn.commit()) {
    out.add("\nERROR: " + txn.error() + "\n");
    return false;
  }
  if (repaired) *repaired = found;
  out.add(found ? "Verification errors repaired OK.\n"
                : "Verified - No errors detected or repaired.\n");
  return true;
}
