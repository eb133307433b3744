// A second program holding the catalog: catalog_locker PATH MILLISECONDS
// opens the SQLite file PATH, begins an exclusive transaction, writes
// "locked\n" to standard output and holds the lock until MILLISECONDS have
// passed or its standard input is closed, whichever comes first; then it
// commits and exits 0. Any failure exits 1 with SQLite's message.
#include <poll.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: catalog_locker PATH MILLISECONDS\n");
        return 1;
    }
    sqlite3 *db = nullptr;
    char *error = nullptr;
    if (sqlite3_open(argv[1], &db) != SQLITE_OK ||
        sqlite3_exec(db, "begin exclusive", nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "catalog_locker: %s\n", error != nullptr ? error : sqlite3_errmsg(db));
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    pollfd input{STDIN_FILENO, POLLIN, 0};
    poll(&input, 1, std::atoi(argv[2]));
    const int rc = sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : 1;
}
