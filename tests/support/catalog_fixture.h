// A catalog in a temporary folder for each test, with a clock the test sets,
// and a second connection to look at the file behind the catalog's back.
#pragma once

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace fvtest {

// Local time in the fixture's zone (UTC) as seconds since the epoch.
std::time_t localTime(int year, int month, int day, int hour = 12, int minute = 0,
                      int second = 0);

// Opens `path` with its own connection for statements and queries that the
// catalog layer has no call for (breaking references, adding triggers,
// reading back what was stored).
class SideConnection {
 public:
  explicit SideConnection(const std::string& path);
  ~SideConnection();
  SideConnection(const SideConnection&) = delete;
  SideConnection& operator=(const SideConnection&) = delete;

  // Runs statements; a failure fails the test.
  void exec(const std::string& sql);
  // The first cell of the first row ("<none>" without a row, "<null>" for a
  // null value, "<error: ...>" on failure).
  std::string value(const std::string& sql);
  int count(const std::string& sql);
  // Every row, cells joined by "|".
  std::vector<std::string> rows(const std::string& sql);

 private:
  ::sqlite3* db_ = nullptr;
};

// A second program (tests/tools/catalog_locker) holding an exclusive
// transaction on a catalog file, as another application might. The lock is
// taken when the constructor returns; it is released after `holdMilliseconds`
// or by release() (or the destructor), which also waits for the program.
class CatalogLockHolder {
 public:
  CatalogLockHolder(const std::string& path, int holdMilliseconds);
  ~CatalogLockHolder();
  CatalogLockHolder(const CatalogLockHolder&) = delete;
  CatalogLockHolder& operator=(const CatalogLockHolder&) = delete;

  bool locked() const { return locked_; }
  // Ends the hold at once and waits for the program; its exit status.
  int release();

 private:
  int pid_ = -1;
  int input_ = -1;  // the program's standard input; closing it releases the lock
  bool locked_ = false;
};

// Writes a catalog as the first releases made it: the base tables without
// the `hidden` columns, no metadata tables, no `params` column.
void writeOldCatalog(const std::string& path);

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the catalog on `catalogPath()` and gives it its default rows.
  void openCatalog();
  void setNow(std::time_t when);
  // Closes the catalog and forgets every loaded row; the fixture clock stays.
  void resetLayer();

  const std::string& folder() const { return folder_; }
  const std::string& catalogPath() const { return path_; }
  SideConnection& side();

 private:
  std::string folder_;
  std::string path_;
  std::unique_ptr<SideConnection> side_;
};

}  // namespace fvtest
