/*
 * Gives each catalog test a temporary folder, a clock it can set, and ways to reach the database
 * from outside the layer under test. SetUp() prepares these but opens no catalog; openCatalog()
 * does that, and side() adds a separate SQLite connection on first use. CatalogLockHolder starts a
 * helper process to lock the file, and its release() ends that process. The clock's time is shared
 * by the whole test program, so SetUp() sets it anew.
 */
#include "tests/support/catalog_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <filesystem>

#include "share/FVP/catalog/dbif.h"

namespace fvtest {
namespace {

// The clock is a free function and carries no state of its own, so its time lives here. It is
// atomic so that another thread may read it while setNow() stores.
std::atomic<std::time_t> fixtureNow{0};
std::time_t fixtureClock() { return fixtureNow.load(); }

}  // namespace

// The result depends on TZ, which SetUp() fixes to UTC. The fields of std::tm count years from
// 1900 and months from 0, so 2008, 6 becomes 108, 5; -1 leaves daylight saving time to mktime().
std::time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

SideConnection::SideConnection(const std::string& path) {
  // SQLite normally hands back a handle even when opening fails, which is why the message can be
  // read from it and the destructor closes it either way.
  if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
  }
}

SideConnection::~SideConnection() { sqlite3_close(db_); }

void SideConnection::exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (error ? error : "?");
  }
  sqlite3_free(error);
}

std::vector<std::string> SideConnection::rows(const std::string& sql) {
  std::vector<std::string> out;
  char** cells = nullptr;
  int nRows = 0, nColumns = 0;
  char* error = nullptr;
  if (sqlite3_get_table(db_, sql.c_str(), &cells, &nRows, &nColumns, &error) != SQLITE_OK) {
    // The error becomes the only row, so a comparison with expected rows fails and shows the
    // message.
    out.push_back(std::string("<error: ") + (error ? error : "?") + ">");
    sqlite3_free(error);
    return out;
  }
  // The cells lie in one flat array with the column names as row 0, so data starts at row 1: with
  // two columns, its cells are at 2 and 3.
  for (int r = 1; r <= nRows; ++r) {
    std::string row;
    for (int c = 0; c < nColumns; ++c) {
      if (c) row += "|";
      const char* cell = cells[r * nColumns + c];
      row += cell ? cell : "<null>";
    }
    out.push_back(row);
  }
  sqlite3_free_table(cells);
  return out;
}

// Yields the first column of the first row: "7|abc" gives "7". A text that itself holds a bar is
// cut there too.
std::string SideConnection::value(const std::string& sql) {
  std::vector<std::string> all = rows(sql);
  if (all.empty()) return "<none>";
  std::string first = all.front();
  return first.substr(0, first.find('|'));
}

int SideConnection::count(const std::string& sql) { return std::atoi(value(sql).c_str()); }

CatalogLockHolder::CatalogLockHolder(const std::string& path, int holdMilliseconds) {
  int toChild[2], fromChild[2];
  // Close-on-exec keeps the child from inheriting the raw pipe ends; the copies made by dup2 lose
  // the flag and survive. Otherwise the child would hold the write end of its own input and never
  // see it end.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
  const std::string program = std::string(FV_TEST_TOOLS_DIR) + "/catalog_locker";
  const std::string hold = std::to_string(holdMilliseconds);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()),
                  const_cast<char*>(hold.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // With our copy of the child's output end still open, the read below would wait forever if the
  // child died without answering.
  close(toChild[0]);
  close(fromChild[1]);
  input_ = toChild[1];
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
    close(fromChild[0]);
    return;
  }
  pid_ = pid;
  char answer[16] = {};
  ssize_t got = 0;
  // Blocks until the child answers or exits, so a test continues only once the outcome of locking
  // is known.
  do {
    got = read(fromChild[0], answer, sizeof answer - 1);
  } while (got < 0 && errno == EINTR);
  close(fromChild[0]);
  locked_ = got > 0 && std::string(answer, static_cast<size_t>(got)) == "locked\n";
  if (!locked_) ADD_FAILURE() << "catalog_locker did not lock " << path;
}

// Closing the input gives the child end of file, so it must come before the wait. Returns the exit
// code, or -1 when the child did not exit normally or none is left to wait for, which makes a
// second call, such as the destructor's, harmless.
int CatalogLockHolder::release() {
  if (input_ >= 0) close(input_);
  input_ = -1;
  if (pid_ < 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  locked_ = false;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

CatalogLockHolder::~CatalogLockHolder() { release(); }

void writeOldCatalog(const std::string& path) {
  SideConnection old(path);
  old.exec(
      "create table card (card_sk integer not null primary key autoincrement, "
      "name text not null unique, description text, inservice_dt text not null);"
      "create table ingestion (ingestion_sk integer not null primary key autoincrement, "
      "card_id integer, project_id integer, number_start integer, number_stop integer, "
      "image_count integer, notes text, ingested_dt text not null, result text);"
      "create table project (project_sk integer not null primary key autoincrement, "
      "client_id integer, name text not null, description text, created_dt text not null, "
      "checklist text);"
      "create table client (client_sk integer not null primary key autoincrement, "
      "name text not null unique, description text, created_dt text not null);"
      "create table step (ingestion_id integer not null, name text not null, "
      "is_checked integer, primary key(ingestion_id, name));");
}

void CatalogTest::SetUp() {
  // The time zone has to be in place before localTime() is called below.
  setenv("TZ", "UTC", 1);
  tzset();
  char pattern[] = "/tmp/fv_catalog_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  folder_ = pattern;
  path_ = folder_ + "/fv_main.sqlite3";
  DbResetForTests();
  setNow(localTime(2008, 6, 3, 14, 5, 9));
  DbSetClock(fixtureClock);
}

void CatalogTest::TearDown() {
  // The side connection closes before the layer is reset and the folder with the database is
  // deleted.
  side_.reset();
  DbResetForTests();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void CatalogTest::openCatalog() {
  ASSERT_TRUE(DbInit(path_.c_str()));
  ASSERT_TRUE(DbInstallAddDefaultEntities());
}

// Keeps the folder, the database file and the current time, so a test can open the same catalog
// again as a new run would. References obtained from side() end here.
void CatalogTest::resetLayer() {
  side_.reset();
  DbResetForTests();
  DbSetClock(fixtureClock);
}

void CatalogTest::setNow(std::time_t when) { fixtureNow = when; }

SideConnection& CatalogTest::side() {
  if (!side_) side_ = std::make_unique<SideConnection>(path_);
  return *side_;
}

}  // namespace fvtest
