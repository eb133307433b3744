// What the tests of the card-status core's batches share: the pictures' shot
// time, raws for the DNG converter stand-in and the stand-in itself, a wait
// without a deadline, the completion pass of a finished batch as its hooks
// saw it, and the catalog's record of a run.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "app/ingest/CardStatusCore.h"
#include "tests/app/ingest/ingest_window_fixture.h"
#include "tests/support/card_builder.h"
#include "tests/support/catalog_fixture.h"
#include "tests/support/temp_folder.h"

namespace fvtest {

inline constexpr time_t kShot = 1710496800;  // 2024-03-15 10:00:00 UTC

inline std::string standin() { return std::string(FV_TEST_TOOLS_DIR) + "/dng_converter_standin"; }

// Waits (without a deadline of its own: ctest's timeout ends a hang) until
// `done` holds.
template <typename Done>
void waitUntil(Done done) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct PassRecord {
    CardStatusCore::PassOutcome outcome;
    bool renameFailedShown = false;
    bool batchFailedShown = false;
    std::string jobLogs;
};

// Waits for the workers of the started batch, then runs the completion pass.
inline PassRecord finishBatch(CardStatusCore& core) {
    waitUntil([&] { return core.batchDone(); });
    PassRecord record;
    CardStatusCore::PassHooks hooks;
    hooks.results = [&record](const std::string& text) { record.jobLogs += text; };
    hooks.renameFailed = [&record] { record.renameFailedShown = true; };
    hooks.batchFailed = [&record] { record.batchFailedShown = true; };
    record.outcome = core.completionPass(hooks);
    return record;
}

// The image count and result the catalog keeps of ingestion `id`.
inline std::string catalogRow(const CatalogScope& catalog, int id) {
    SideConnection side(catalog.path());
    const std::vector<std::string> rows =
        side.rows("select image_count, result from ingestion where ingestion_sk = " + std::to_string(id));
    return rows.empty() ? "<none>" : rows[0];
}

// Raws IMG_0001.CR2 to IMG_000`count`.CR2 on `card` (count below 10),
// each holding "raw sensor data N"; false when one cannot be written.
inline bool writeRaws(const std::string& card, int count) {
    for (int n = 1; n <= count; ++n)
        if (!writeCardFile(card, "IMG_000" + std::to_string(n) + ".CR2", "raw sensor data " + std::to_string(n),
                           kShot + n))
            return false;
    return true;
}

// A run of ingestion `id` from tmp/`card` into tmp/primary and tmp/backup
// whose raws the converter stand-in turns into DNGs without previews.
inline IngestionArgsBuilder convertingWithBackup(const TempFolder& tmp, const std::string& card, int id) {
    IngestionArgsBuilder args(tmp.file(card), tmp.file("primary"));
    args.set(kArgWantBackup, "1")
        .set(kArgBackupFolder, tmp.file("backup"))
        .set(kArgConverterPath, standin())
        .set(kArgPreview, "-p0")
        .set(kArgIngestionId, std::to_string(id));
    return args;
}

}  // namespace fvtest
