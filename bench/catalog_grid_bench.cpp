// The catalog window's grid over a large catalog: fills a fresh catalog with
// N ingestions (default 10,000), then times the window showing "Ingestions"
// with the period "All" (load and grid reset), drawing the first screenful,
// and drawing the last screenful after a jump to the end.
//
//   catalog_grid_bench [--count N] [--rounds R]
//
// Goal: each step under 0.5 s for 10,000 ingestions; the grid reads only the
// rows it draws, so drawing does not grow with the catalog.
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QTableView>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/tools/DatabaseController.h"
#include "share/FVP/catalog/dbif.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

bool fill(const std::string &path, int count) {
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    bool ok = sqlite3_exec(db, "begin", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt *insert = nullptr;
    ok = ok && sqlite3_prepare_v2(db,
                                  "insert into ingestion (project_id, card_id, number_start, number_stop, "
                                  "image_count, notes, result, ingested_dt) values (1, 1, ?, ?, ?, ?, 'SUCCESS', ?)",
                                  -1, &insert, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < count; ++i) {
        char notes[64], when[32];
        std::snprintf(notes, sizeof notes, "Shoot number %d", i);
        std::snprintf(when, sizeof when, "20%02d-%02d-%02d %02d:%02d:00", 10 + i % 15, 1 + i % 12, 1 + i % 28,
                      i % 24, i % 60);
        sqlite3_bind_int(insert, 1, i * 10);
        sqlite3_bind_int(insert, 2, i * 10 + 9);
        sqlite3_bind_int(insert, 3, 10);
        sqlite3_bind_text(insert, 4, notes, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 5, when, -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ok = ok && sqlite3_exec(db, "commit", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    int count = 10000;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--count") == 0) count = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char folderTemplate[] = "/tmp/fv_grid_bench_XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) return 1;
    const std::string folder = folderTemplate;
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    QApplication app(argc, argv);

    const std::string path = folder + "/fv_main.sqlite3";
    if (!DbInit(path.c_str()) || !DbInstallAddDefaultEntities()) return 1;
    // The parameter column, as a catalog that has stored parameters has it.
    DbAddIngestionArgs(-1, "none");
    if (!fill(path, count)) {
        std::fprintf(stderr, "could not fill the catalog\n");
        return 1;
    }

    double best[3] = {1e9, 1e9, 1e9};
    int shown = 0;
    for (int round = 0; round < rounds; ++round) {
        DatabaseController window;
        window.resize(1325, 800);
        window.show();
        QApplication::processEvents();
        auto start = Clock::now();
        window.selectTable("Ingestions", "All");
        best[0] = std::min(best[0], seconds(start));
        auto *grid = window.findChild<QTableView *>("tableView");
        shown = grid->model()->rowCount();
        start = Clock::now();
        grid->grab();
        best[1] = std::min(best[1], seconds(start));
        start = Clock::now();
        grid->scrollToBottom();
        grid->grab();
        best[2] = std::min(best[2], seconds(start));
    }
    std::printf("ingestions in catalog:      %d (shown %d)\n", count, shown);
    std::printf("load \"All\" into the grid:   %.3f s\n", best[0]);
    std::printf("draw first screenful:       %.3f s\n", best[1]);
    std::printf("jump to end and draw:       %.3f s\n", best[2]);
    DbTerm();
    std::filesystem::remove_all(folder);
    return shown == count ? 0 : 1;
}
